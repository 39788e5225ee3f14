// Rules over operation records: what counts as running, what can be installed, and the display state.
import type { OperationMap, OperationProgress, ProductView } from "./types";

// A finished "completed" record still counts as running until a reload that saw it drops it.
export function hasRunningOperation(record: OperationProgress | null | undefined): boolean {
  return record != null && record.phase !== "failed";
}

const INSTALLABLE_STATES = new Set(["available", "partial", "update"]);

export function canInstall(product: ProductView, record: OperationProgress | null | undefined): boolean {
  return !hasRunningOperation(record) && INSTALLABLE_STATES.has(product.state);
}

export function displayState(product: ProductView, record: OperationProgress | null | undefined): string {
  if (!hasRunningOperation(record)) return product.state;
  return record!.phase === "queued" ? "queued" : "updating";
}

// The product list as every view shows it: each state replaced by the display state, order kept.
export function displayedProducts(products: readonly ProductView[], operations: OperationMap): ProductView[] {
  return products.map((product) => {
    const state = displayState(product, operations[product.id]);
    return state === product.state ? product : { ...product, state };
  });
}

// The record the page stores itself when an install call starts.
export function localQueuedRecord(productId: string): OperationProgress {
  return { productId, phase: "queued", progress: 0, message: "Waiting in install queue" };
}
