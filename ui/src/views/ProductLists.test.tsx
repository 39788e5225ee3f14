// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ExploreView, YourProducts } from "./ProductLists";
import { product, t } from "./fixtures";
import type { Category, ProductView } from "../state";

afterEach(cleanup);

const catalogue: ProductView[] = [
  product({ id: "a.gendal", name: "GENDAL", category: "instrument", state: "update", availableVersion: "2.0" }),
  product({ id: "b.pomenta", name: "POMENTA", category: "effect", state: "partial" }),
  product({ id: "c.ruspo", name: "RUSPO", category: "effect", state: "updating", releaseChannel: "beta" }),
  product({ id: "d.talvek", name: "TALVEK", category: "sound-library", state: "update", availableVersion: "3.0" }),
];

function yourProducts(products: ProductView[], category: Category = "all", loaded = true) {
  const handlers = {
    onCategoryChange: vi.fn(),
    onOpenDetails: vi.fn(),
    onAction: vi.fn(),
    onMenu: vi.fn(),
    onDismissMenu: vi.fn(),
    onReleaseNotes: vi.fn(),
    onUninstall: vi.fn(),
    onUpdateAll: vi.fn(),
    onExplore: vi.fn(),
  };
  const view = render(
    <YourProducts t={t} products={products} operations={{}} loaded={loaded} category={category} openMenuId={null} {...handlers} />,
  );
  return { ...view, handlers };
}

const rowNames = (container: HTMLElement) =>
  [...container.querySelectorAll(".product-list .product-title")].map((title) => title.textContent);

describe("YourProducts", () => {
  it("counts over the whole list and updates every pending update and repair, whatever the tab", () => {
    const { container, handlers } = yourProducts(catalogue, "effect");
    expect(container.querySelector(".page-head p")?.textContent).toBe("4 products on this device. 2 updates available.");
    expect(rowNames(container)).toEqual(["POMENTA", "RUSPO"]);
    fireEvent.click(screen.getByRole("button", { name: "Update All" }));
    expect(handlers.onUpdateAll).toHaveBeenCalledWith(["a.gendal", "b.pomenta", "d.talvek"]);
  });

  it("shows no Update All for repairs alone", () => {
    const { container } = yourProducts([catalogue[1]]);
    expect(container.querySelector(".page-head p")?.textContent).toBe("1 product on this device. 1 installation needs repair.");
    expect(container.querySelector(".update-all")).toBeNull();
  });

  it("shows the loading status before the first load and the empty state after it", () => {
    const loading = yourProducts([], "all", false);
    expect(loading.container.querySelector(".catalog-loading[role=status]")?.textContent).toBe("Loading your Velsa catalogue…");
    expect(loading.container.querySelector(".empty-state")).toBeNull();
    expect(loading.container.querySelector(".page-head p")?.textContent).toBe("0 products on this device. Everything is current.");
    cleanup();
    const { container, handlers } = yourProducts(catalogue, "standalone");
    expect(container.querySelector(".empty-state span")?.textContent).toBe("No licensed products in this section.");
    fireEvent.click(screen.getByRole("button", { name: "Explore Velsa" }));
    expect(handlers.onExplore).toHaveBeenCalledOnce();
  });

  it("marks the current tab and reports a tab change", () => {
    const { handlers } = yourProducts(catalogue, "effect");
    const tabs = screen.getByRole("group", { name: "Product categories" });
    expect([...tabs.querySelectorAll("button")].map((tab) => `${tab.textContent}=${tab.getAttribute("aria-pressed")}`)).toEqual([
      "All=false",
      "Standalones=false",
      "Instruments=false",
      "Effects=true",
      "Sound Libraries=false",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Sound Libraries" }));
    expect(handlers.onCategoryChange).toHaveBeenCalledWith("sound-library");
  });
});

describe("ExploreView", () => {
  const explore = (category: Category, loaded = true, products = catalogue) => {
    const onOpenDetails = vi.fn();
    const view = render(
      <ExploreView t={t} products={products} loaded={loaded} category={category} onCategoryChange={vi.fn()} onOpenDetails={onOpenDetails} />,
    );
    return { ...view, onOpenDetails };
  };

  it.each([
    ["all", ["GENDAL", "POMENTA", "TALVEK"], "3 available products"],
    ["effect", ["POMENTA"], "1 available product"],
    ["standalone", [], "0 available products"],
  ] as const)("lists the stable products of tab %s", (category, names, head) => {
    const { container } = explore(category);
    expect(rowNames(container)).toEqual(names);
    expect(container.querySelector(".page-head p")?.textContent).toBe(head);
    expect(container.querySelector(".empty-state")?.textContent ?? null).toBe(names.length === 0 ? "0 available products" : null);
  });

  it("opens a product's details from its button and shows the loading status before the first load", () => {
    const { onOpenDetails } = explore("all");
    fireEvent.click(screen.getByRole("button", { name: "Open TALVEK details" }));
    expect(onOpenDetails).toHaveBeenCalledWith(catalogue[3]);
    cleanup();
    const { container } = explore("all", false, []);
    expect(container.querySelector(".catalog-loading")).not.toBeNull();
    expect(container.querySelector(".empty-state")).toBeNull();
  });
});
