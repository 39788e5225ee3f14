// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ProductDetails } from "./DetailsPanel";
import { operation, product, t } from "./fixtures";
import type { OperationProgress, ProductView } from "../state";

afterEach(cleanup);

function details(item: ProductView, record: OperationProgress | null = null) {
  const handlers = { onClose: vi.fn(), onAction: vi.fn(), onReleaseNotes: vi.fn() };
  const view = render(<ProductDetails t={t} product={item} operation={record} {...handlers} />);
  const sheet = document.querySelector("aside.product-sheet") as HTMLElement;
  return { ...view, sheet, handlers };
}

describe("ProductDetails", () => {
  it.each([
    // state, record, label, status, footer button (null: none), disabled
    ["installed", null, "Installed", "VST3 detected", null, false],
    ["queued", operation("queued", 0), "Queued", "Queued", "Queued", true],
    ["updating", operation("downloading", 0.3), "Updating", "Downloading signed installer", "Downloading signed installer", true],
    ["updating", operation("uninstalling", 0.35), "Updating", "Uninstalling", "Uninstalling", true],
    ["updating", operation("completed", 1), "Updating", "Installing verified files", "Installing verified files", true],
    ["available", operation("failed", 0), "Not installed", "Ready for this device", "Ready for this device", false],
    ["update", null, "Update available", "Version 2.0.0", "Update", false],
  ] as const)("state %s with %j", (state, record, label, status, button, disabled) => {
    const item = product({
      state,
      installedFormats: state === "installed" ? ["VST3"] : [],
      availableVersion: state === "update" ? "2.0.0" : null,
    });
    const { sheet } = details(item, record);
    expect(sheet.querySelector(".sheet-state strong")?.textContent).toBe(label);
    expect(sheet.querySelector(".sheet-state span")?.textContent).toBe(status);
    const footer = sheet.querySelector("footer.inspector-footer") as HTMLElement;
    if (button === null) {
      expect(footer.childElementCount).toBe(0);
    } else {
      const primary = footer.querySelector<HTMLButtonElement>("button.primary");
      expect(primary?.textContent).toBe(button);
      expect(primary?.disabled).toBe(disabled);
    }
  });

  it("shows identity, accent and description, and hands clicks to its handlers", () => {
    const { sheet, handlers } = details(product({ formats: [], description: "", version: "1.2.0" }));
    expect(screen.getByRole("dialog", { name: "Open POMENTA details" })).not.toBeNull();
    expect(sheet.style.getPropertyValue("--product-accent")).toBe("#e9875f");
    expect(sheet.querySelector(".sheet-identity span")?.textContent).toBe("Version 1.2.0 · ");
    expect(sheet.querySelector(".sheet-identity h3")?.className).toBe("product-title climate");
    expect(sheet.querySelector(".product-inspector > p")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close product details" }));
    fireEvent.click(screen.getByRole("button", { name: "Release notes" }));
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    fireEvent.click(screen.getByRole("button", { name: "Close product details" }));
    expect([handlers.onReleaseNotes, handlers.onAction, handlers.onClose].map((spy) => spy.mock.calls.length)).toEqual([1, 1, 1]);
  });
});
