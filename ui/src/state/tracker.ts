// The page's long-lived product work: the product list and its reloads, the operation map, install
// requests and install calls. The latest values live here; every change is pushed to the rendered copy
// through the host right after, so handlers that resume after a command always read the newest state.
import type { Translator } from "../i18n";
import { canInstall, displayedProducts, localQueuedRecord } from "./operations";
import type { InstallRequest, OperationMap, OperationProgress, ProductView, Toast } from "./types";
import { errorCode, errorText, failureAsText } from "./wording";

export interface TrackerHost {
  call(command: string, args?: Record<string, unknown>): Promise<unknown>;
  setProducts(products: ProductView[]): void;
  setOperations(operations: OperationMap): void;
  setProductsLoaded(): void;
  setInstallRequest(request: InstallRequest | null): void;
  setToast(toast: Toast | null): void;
  // requestInstall closes the open row menu and the details panel as the request starts.
  closeMenuAndDetails(): void;
}

type Outcome = { ok: true; value: unknown } | { ok: false; error: unknown };

const settle = (call: Promise<unknown>): Promise<Outcome> =>
  call.then(
    (value): Outcome => ({ ok: true, value }),
    (error: unknown): Outcome => ({ ok: false, error }),
  );

const isFinished = (record: OperationProgress | undefined) =>
  record !== undefined && (record.phase === "completed" || record.phase === "failed");

export class PageTracker {
  products: ProductView[] = [];
  operations: OperationMap = {};
  installRequest: InstallRequest | null = null;
  restarting = false;
  private pendingProducts: Promise<Outcome> | null = null;
  private readonly installTokens = new Map<string, symbol>();
  private disposed = false;

  constructor(private readonly host: TrackerHost) {}

  // Strict mode mounts the page twice in development; the second mount takes the tracker back.
  activate(): void {
    this.disposed = false;
  }

  // Late answers after the page has gone change nothing.
  dispose(): void {
    this.disposed = true;
    this.installRequest = null;
  }

  async reloadProducts(t: Translator, force = false): Promise<void> {
    const snapshot = Object.values(this.operations).filter(isFinished);
    let call = this.pendingProducts;
    if (force || call === null) {
      call = settle(this.host.call("get_products"));
      this.pendingProducts = call;
    }
    const outcome = await call;
    // A newer forced call took over, or the reload that started this call has applied it already.
    if (this.disposed || this.pendingProducts !== call) return;
    if (outcome.ok) {
      this.products = Array.isArray(outcome.value) ? (outcome.value as ProductView[]) : [];
      this.host.setProducts(this.products);
      const kept = { ...this.operations };
      let dropped = false;
      for (const record of snapshot) {
        if (kept[record.productId] === record) {
          delete kept[record.productId];
          dropped = true;
        }
      }
      if (dropped) this.replaceOperations(kept);
    } else if (errorCode(outcome.error) !== "tavlo_update_in_progress") {
      this.host.setToast({ kind: "error", message: errorText(t, outcome.error) });
    }
    this.pendingProducts = null;
    this.host.setProductsLoaded();
  }

  onOperation(t: Translator, record: OperationProgress): void {
    if (this.disposed) return;
    this.replaceOperations({ ...this.operations, [record.productId]: record });
    if (record.phase === "completed") {
      this.host.setToast({ kind: "ok", message: record.message });
      void this.reloadProducts(t, true);
    } else if (record.phase === "failed") {
      this.host.setToast({ kind: "error", message: errorText(t, record.message) });
      void this.reloadProducts(t, true);
    }
  }

  // Changes the install request only when it still is the expected one.
  swapInstallRequest(expected: InstallRequest | null, next: InstallRequest | null): boolean {
    if (this.installRequest !== expected) return false;
    this.installRequest = next;
    this.host.setInstallRequest(next);
    return true;
  }

  setRestarting(restarting: boolean): void {
    this.restarting = restarting;
    if (restarting && this.installRequest) this.swapInstallRequest(this.installRequest, null);
  }

  async requestInstall(t: Translator, ids: readonly string[]): Promise<void> {
    if (this.disposed || this.restarting || this.installRequest) return;
    const shown = new Map(displayedProducts(this.products, this.operations).map((product) => [product.id, product]));
    const kept = ids.filter((id) => {
      const product = shown.get(id);
      return product !== undefined && canInstall(product, this.operations[id]);
    });
    if (kept.length === 0) return;
    const request: InstallRequest = { productIds: kept, phase: "checking" };
    if (!this.swapInstallRequest(null, request)) return;
    this.host.closeMenuAndDetails();
    const outcome = await settle(this.host.call("install_service_status"));
    if (this.disposed || !this.swapInstallRequest(request, null)) return;
    if (outcome.ok && outcome.value === "notRequired") {
      for (const id of kept) void this.installOne(t, id);
    } else {
      // An answer the page does not know ends the request like a failed check, so it cannot hang.
      this.host.setToast({ kind: "error", message: t("installPermissionCheckFailed") });
    }
  }

  private async installOne(t: Translator, id: string): Promise<void> {
    const product = this.products.find((item) => item.id === id);
    if (!product || !canInstall(product, this.operations[id])) return;
    const token = Symbol(id);
    this.installTokens.set(id, token);
    this.replaceOperations({ ...this.operations, [id]: localQueuedRecord(id) });
    const outcome = await settle(this.host.call("install_product", { productId: id }));
    const current = this.installTokens.get(id) === token;
    if (current && !this.disposed) {
      const record = this.operations[id];
      if (outcome.ok) {
        if (record && !isFinished(record)) {
          this.onOperation(t, { productId: id, phase: "completed", progress: 1, message: t("installed") });
        }
      } else if (record?.phase !== "failed") {
        this.onOperation(t, { productId: id, phase: "failed", progress: 0, message: failureAsText(outcome.error) });
      }
    }
    if (this.installTokens.get(id) === token) this.installTokens.delete(id);
  }

  private replaceOperations(next: OperationMap): void {
    this.operations = next;
    this.host.setOperations(next);
  }
}
