// Product reloads, operation tracking and install requests against a scripted native side.
import { describe, expect, it } from "vitest";
import { makeTranslator } from "../i18n";
import { displayedProducts } from "./operations";
import { PageTracker } from "./tracker";
import type { InstallRequest, OperationMap, OperationProgress, ProductView, Toast } from "./types";

const t = makeTranslator("en");

interface PendingCall {
  command: string;
  args?: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

function product(id: string, state: string): ProductView {
  return {
    id,
    name: id.replace("velsa.", ""),
    category: "effect",
    functionalType: "Delay",
    description: "",
    version: "1.0.0",
    availableVersion: state === "update" ? "1.1.0" : null,
    formats: ["VST3"],
    requiredFormats: ["VST3"],
    installedFormats: state === "available" ? [] : ["VST3"],
    artwork: "/assets/talvek-art.png",
    accent: "#aab9f0",
    nameStyle: "talvek",
    state,
    releaseChannel: "stable",
    productPageUrl: "",
    releaseNotesUrl: "",
  };
}

const record = (productId: string, phase: string, message = phase): OperationProgress => ({
  productId,
  phase,
  progress: 0,
  message,
});

function setup() {
  const calls: PendingCall[] = [];
  const seen = {
    products: [] as ProductView[],
    operations: {} as OperationMap,
    loaded: false,
    request: null as InstallRequest | null,
    toasts: [] as (Toast | null)[],
    closed: 0,
  };
  const tracker = new PageTracker({
    call: (command, args) =>
      new Promise((resolve, reject) => {
        calls.push({ command, args, resolve, reject });
      }),
    setProducts: (products) => (seen.products = products),
    setOperations: (operations) => (seen.operations = operations),
    setProductsLoaded: () => (seen.loaded = true),
    setInstallRequest: (request) => (seen.request = request),
    setToast: (toast) => seen.toasts.push(toast),
    closeMenuAndDetails: () => seen.closed++,
  });
  const named = (command: string) => calls.filter((item) => item.command === command);
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  const shownState = (id: string) => displayedProducts(seen.products, seen.operations).find((p) => p.id === id)?.state;
  return { tracker, calls, seen, named, flush, shownState };
}

async function loaded(list: ProductView[]) {
  const page = setup();
  const reload = page.tracker.reloadProducts(t);
  page.named("get_products")[0].resolve(list);
  await reload;
  return page;
}

describe("reloadProducts", () => {
  it("joins a pending call unless forced; only the newest call's answer is applied", async () => {
    const { tracker, named, seen } = setup();
    const first = tracker.reloadProducts(t);
    const joined = tracker.reloadProducts(t);
    expect(named("get_products")).toHaveLength(1);
    const forced = tracker.reloadProducts(t, true);
    expect(named("get_products")).toHaveLength(2);
    named("get_products")[1].resolve([product("velsa.new", "installed")]);
    await forced;
    named("get_products")[0].resolve([product("velsa.old", "installed")]);
    await Promise.all([first, joined]);
    expect(seen.products.map((p) => p.id)).toEqual(["velsa.new"]);
    expect(seen.loaded).toBe(true);
  });

  it("shows a failure in a toast, except the refusal while updating, and still ends loading", async () => {
    const { tracker, named, seen } = setup();
    let reload = tracker.reloadProducts(t);
    named("get_products")[0].reject("tavlo_update_in_progress: Velsa Tavlo is updating. Please try again after it reopens.");
    await reload;
    expect(seen.loaded).toBe(true);
    expect(seen.toasts).toEqual([]);
    reload = tracker.reloadProducts(t);
    named("get_products")[1].reject("service_error: The Velsa service could not complete this request. Please try again.");
    await reload;
    expect(seen.toasts).toEqual([
      { kind: "error", message: "The Velsa service could not complete this request. Please try again." },
    ]);
    expect(seen.products).toEqual([]);
  });
});

describe("onOperation", () => {
  it("keeps a completed product updating until a reload that saw the record drops it", async () => {
    const { tracker, named, seen, shownState } = await loaded([product("velsa.gendal", "available")]);
    tracker.onOperation(t, record("velsa.gendal", "completed", "gendal installed"));
    expect(seen.toasts.at(-1)).toEqual({ kind: "ok", message: "gendal installed" });
    expect(named("get_products")).toHaveLength(2);
    expect(shownState("velsa.gendal")).toBe("updating");
    named("get_products")[1].resolve([product("velsa.gendal", "installed")]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(seen.operations).toEqual({});
    expect(shownState("velsa.gendal")).toBe("installed");
  });

  it("does not drop a record that replaced the one the reload saw", async () => {
    const { tracker, named, seen, flush } = await loaded([product("velsa.gendal", "available")]);
    tracker.onOperation(t, record("velsa.gendal", "failed", "rate_limited: Please wait a few seconds before trying again."));
    expect(seen.toasts.at(-1)).toEqual({ kind: "error", message: "Please wait a few seconds before trying again." });
    const newer = record("velsa.gendal", "queued");
    tracker.onOperation(t, newer);
    named("get_products")[1].resolve([product("velsa.gendal", "available")]);
    await flush();
    expect(seen.operations["velsa.gendal"]).toBe(newer);
  });
});

describe("requestInstall", () => {
  it("keeps only installable products and does nothing when none remain", async () => {
    const { tracker, named, seen } = await loaded([product("velsa.a", "installed"), product("velsa.b", "update")]);
    tracker.onOperation(t, record("velsa.b", "downloading"));
    await tracker.requestInstall(t, ["velsa.a", "velsa.b", "velsa.missing"]);
    expect(named("install_service_status")).toHaveLength(0);
    expect(seen.closed).toBe(0);
    expect(seen.request).toBeNull();
  });

  it("checks the install service once, then queues and installs every kept product", async () => {
    const { tracker, named, seen, flush, shownState } = await loaded([
      product("velsa.a", "update"),
      product("velsa.b", "partial"),
      product("velsa.c", "installed"),
    ]);
    const request = tracker.requestInstall(t, ["velsa.a", "velsa.b", "velsa.c"]);
    expect(seen.request).toEqual({ productIds: ["velsa.a", "velsa.b"], phase: "checking" });
    expect(seen.closed).toBe(1);
    await tracker.requestInstall(t, ["velsa.a"]);
    expect(named("install_service_status")).toHaveLength(1);
    named("install_service_status")[0].resolve("notRequired");
    await request;
    expect(seen.request).toBeNull();
    expect(named("install_product").map((c) => c.args)).toEqual([{ productId: "velsa.a" }, { productId: "velsa.b" }]);
    expect(shownState("velsa.a")).toBe("queued");
    // Answer before any event: the page's own completed record ends the operation.
    named("install_product")[0].resolve({ productId: "velsa.a", state: "installed", version: "1.1.0" });
    // Refused before any event: the page's own failed record carries the text.
    named("install_product")[1].reject("The product identifier is invalid.");
    await flush();
    expect(seen.operations["velsa.a"]).toMatchObject({ phase: "completed", message: "Installed" });
    expect(seen.operations["velsa.b"]).toMatchObject({ phase: "failed", message: "The product identifier is invalid." });
    expect(seen.toasts.slice(-2)).toEqual([
      { kind: "ok", message: "Installed" },
      { kind: "error", message: "The product identifier is invalid." },
    ]);
  });

  it("adds nothing when the final event came first, and ignores a superseded call's answer", async () => {
    const { tracker, named, seen, flush } = await loaded([product("velsa.a", "available")]);
    const install = async () => {
      const request = tracker.requestInstall(t, ["velsa.a"]);
      named("install_service_status").at(-1)!.resolve("notRequired");
      await request;
    };
    await install();
    const failed = record("velsa.a", "failed", "Download failed");
    tracker.onOperation(t, failed);
    await install();
    expect(named("install_product")).toHaveLength(2);
    named("install_product")[0].reject("Download failed");
    await flush();
    expect(seen.operations["velsa.a"]).toEqual(record("velsa.a", "queued", "Waiting in install queue"));
    const toasts = seen.toasts.length;
    tracker.onOperation(t, record("velsa.a", "completed", "a installed"));
    named("install_product")[1].resolve(null);
    await flush();
    expect(seen.toasts.length).toBe(toasts + 1);
  });

  it("ends the request on a failed check, and drops it silently when restarting", async () => {
    const { tracker, named, seen } = await loaded([product("velsa.a", "available")]);
    let request = tracker.requestInstall(t, ["velsa.a"]);
    named("install_service_status")[0].reject("no channel");
    await request;
    expect(seen.toasts.at(-1)).toEqual({ kind: "error", message: t("installPermissionCheckFailed") });
    request = tracker.requestInstall(t, ["velsa.a"]);
    tracker.setRestarting(true);
    expect(seen.request).toBeNull();
    named("install_service_status")[1].resolve("notRequired");
    await request;
    expect(named("install_product")).toHaveLength(0);
    await tracker.requestInstall(t, ["velsa.a"]);
    expect(named("install_service_status")).toHaveLength(2);
  });
});
