// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ProductRow, type ProductRowProps } from "./ProductRow";
import { operation, product, t } from "./fixtures";
import type { OperationProgress, ProductView } from "../state";

afterEach(cleanup);

function renderRow(item: ProductView, record: OperationProgress | null = null, extra: Partial<ProductRowProps> = {}) {
  const handlers = {
    onOpen: vi.fn(),
    onAction: vi.fn(),
    onMenu: vi.fn(),
    onDismissMenu: vi.fn(),
    onReleaseNotes: vi.fn(),
    onUninstall: vi.fn(),
  };
  const view = render(<ProductRow t={t} product={item} operation={record} menuOpen={false} {...handlers} {...extra} />);
  const row = view.container.querySelector("article.product-row") as HTMLElement;
  return { ...view, row, handlers };
}

describe("ProductRow", () => {
  it.each([
    // state, record, label, status, action (null: none), disabled
    ["installed", null, "Installed", "VST3 detected", null, false],
    ["partial", null, "Incomplete", "Missing VST3", "Repair", false],
    ["available", null, "Not installed", "Ready for this device", "Install", false],
    ["update", null, "Update available", "Version 1.3.0", "Update", false],
    ["queued", operation("queued", 0), "Queued", "Queued", "Queued", true],
    ["updating", operation("downloading", 0.4), "Updating", "Downloading signed installer", "Updating", true],
    ["updating", operation("uninstalling", 0.35), "Uninstalling", "Uninstalling", "Updating", true],
    ["updating", operation("completed", 1), "Updating", "Installing verified files", "Updating", true],
    ["available", operation("failed", 0), "Not installed", "Ready for this device", "Install", false],
  ] as const)("state %s with %j", (state, record, label, status, action, disabled) => {
    const installed = state === "installed" ? ["VST3"] : [];
    const item = product({ state, installedFormats: installed, availableVersion: state === "update" ? "1.3.0" : null });
    const { row } = renderRow(item, record);
    expect(row.dataset.state).toBe(state);
    expect(row.querySelector(".product-state strong")?.textContent).toBe(label);
    expect(row.querySelector(".product-state span")?.textContent).toBe(status);
    const button = row.querySelector<HTMLButtonElement>("button.row-action");
    if (action === null) {
      expect(button).toBeNull();
    } else {
      expect(button?.textContent).toBe(action);
      expect(button?.classList.contains(state)).toBe(true);
      expect(button?.disabled).toBe(disabled);
    }
  });

  it("draws the progress line only above 0 and carries the accent", () => {
    const { row, rerender, handlers } = renderRow(product({ state: "queued" }), operation("queued", 0));
    expect(row.querySelector(".row-progress")).toBeNull();
    expect(row.style.getPropertyValue("--product-accent")).toBe("#e9875f");
    rerender(
      <ProductRow t={t} product={product({ state: "updating" })} operation={operation("downloading", 0.5)} menuOpen={false} {...handlers} />,
    );
    const line = row.querySelector<HTMLElement>(".row-progress");
    expect(line?.style.transform).toBe("scaleX(0.5)");
    expect(line?.getAttribute("aria-hidden")).toBe("true");
  });

  it("writes the meta line with separators, the version mark and the beta tag", () => {
    const { row } = renderRow(product({ category: "odd", formats: [], releaseChannel: "beta" }));
    const meta = row.querySelector(".product-meta") as HTMLElement;
    expect([...meta.children].map((child) => `${child.tagName}:${child.textContent}`)).toEqual([
      "SPAN:",
      "I:",
      "SPAN:v1.2.0",
      "SPAN:Beta",
    ]);
    const two = renderRow(product({ category: "sound-library", formats: ["VST3", "AU"] })).row;
    expect(two.querySelector(".product-meta")?.textContent).toBe("Sound LibraryVST3 + AUv1.2.0");
  });

  it("opens details from the hit area and keeps the menu button's click from the page", () => {
    const outer = vi.fn();
    const handlers = { onOpen: vi.fn(), onAction: vi.fn(), onMenu: vi.fn(), onDismissMenu: vi.fn(), onReleaseNotes: vi.fn(), onUninstall: vi.fn() };
    render(
      <div onClick={outer}>
        <ProductRow t={t} product={product()} operation={null} menuOpen={false} {...handlers} />
      </div>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Open POMENTA details" }));
    expect(handlers.onOpen).toHaveBeenCalledOnce();
    const menu = screen.getByRole("button", { name: "POMENTA options" });
    expect(menu.getAttribute("aria-expanded")).toBe("false");
    outer.mockClear();
    fireEvent.click(menu);
    expect(handlers.onMenu).toHaveBeenCalledOnce();
    expect(outer).not.toHaveBeenCalled();
  });

  it.each([
    ["available", ["Product details", "Release notes"]],
    ["installed", ["Product details", "Release notes", "Uninstall"]],
    ["queued", ["Product details", "Release notes", "Uninstall"]],
  ])("offers the menu items of state %s", (state, items) => {
    renderRow(product({ state }), null, { menuOpen: true });
    const menu = document.querySelector(".tavlo-popover.product-menu") as HTMLElement;
    expect([...menu.querySelectorAll("button")].map((button) => button.textContent)).toEqual(items);
  });

  it("focuses the options button before a menu item's handler runs", () => {
    const seen: (Element | null)[] = [];
    const { handlers } = renderRow(product({ state: "installed", installedFormats: ["VST3"] }), null, {
      menuOpen: true,
      onUninstall: () => seen.push(document.activeElement),
    });
    fireEvent.click(screen.getByRole("button", { name: "Uninstall" }));
    expect(seen).toEqual([screen.getByRole("button", { name: "POMENTA options" })]);
    fireEvent.click(screen.getByRole("button", { name: "Release notes" }));
    expect(handlers.onReleaseNotes).toHaveBeenCalledOnce();
  });
});
