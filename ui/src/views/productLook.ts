// What the row and the details panel share about a product's look and its action button.
import type { CSSProperties } from "react";

// The product's accent reaches the style sheet only through this variable.
export function accentStyle(accent: string): CSSProperties {
  return { "--product-accent": accent } as CSSProperties;
}

// An installed product has nothing to install, update or repair.
export function hasAction(state: string): boolean {
  return state !== "installed";
}

// While the product's operation is queued or running its action button is disabled.
export function isWaiting(state: string): boolean {
  return state === "updating" || state === "queued";
}
