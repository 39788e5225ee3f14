// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Header, PageFrame, type HeaderProps, type PageFrameProps } from "./PageFrame";
import { t } from "./fixtures";

afterEach(cleanup);

function header(extra: Partial<HeaderProps> = {}) {
  const handlers = {
    onViewChange: vi.fn(),
    onToggleLanguageMenu: vi.fn(),
    onCloseLanguageMenu: vi.fn(),
    onChooseLanguage: vi.fn(),
    onOpenSettings: vi.fn(),
  };
  render(<Header t={t} view="products" language="fr" languageMenuOpen={false} restarting={false} {...handlers} {...extra} />);
  return handlers;
}

function frame(extra: Partial<PageFrameProps> = {}) {
  const onRootClick = vi.fn();
  const view = render(
    <PageFrame
      restarting={false}
      swallowInput={false}
      bodyInert={false}
      onRootClick={onRootClick}
      restartLayer={<div className="tavlo-update-layer">restart</div>}
      header={<header className="app-header" />}
      view={<button type="button">in view</button>}
      overlays={<div className="tavlo-toast" />}
      {...extra}
    />,
  );
  const body = view.container.querySelector(".tavlo-body") as HTMLElement;
  return { ...view, body, onRootClick };
}

describe("Header", () => {
  it("marks the current view and reports the other", () => {
    const handlers = header({ view: "explore" });
    const nav = screen.getByRole("navigation", { name: "Main navigation" });
    expect([...nav.querySelectorAll("button")].map((button) => button.getAttribute("aria-current"))).toEqual([null, "page"]);
    fireEvent.click(screen.getByRole("button", { name: "Your Products" }));
    expect(handlers.onViewChange).toHaveBeenCalledWith("products");
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(handlers.onOpenSettings).toHaveBeenCalledOnce();
  });

  it("lists the languages, marks the current one and focuses the button before a choice", () => {
    const seen: unknown[] = [];
    header({ languageMenuOpen: true, onChooseLanguage: (code) => seen.push(document.activeElement, code) });
    const button = screen.getByRole("button", { name: "Language" });
    expect(button.textContent).toBe("FR");
    expect(button.getAttribute("aria-expanded")).toBe("true");
    const menu = screen.getByRole("group", { name: "Language" });
    expect([...menu.querySelectorAll("button")].map((item) => `${item.textContent}=${item.getAttribute("aria-pressed")}`)).toEqual([
      "Deutsch=false",
      "English=false",
      "Español=false",
      "Français=true",
      "Português=false",
    ]);
    expect(menu.querySelectorAll("svg")).toHaveLength(1);
    expect(document.activeElement?.textContent).toBe("Deutsch");
    fireEvent.click(screen.getByRole("button", { name: "Français" }));
    expect(seen).toEqual([button, "fr"]);
  });

  it("hides the language menu while restarting", () => {
    header({ languageMenuOpen: true, restarting: true });
    expect(screen.queryByRole("group", { name: "Language" })).toBeNull();
    expect(screen.getByRole("button", { name: "Language" }).getAttribute("aria-expanded")).toBe("false");
  });
});

describe("PageFrame", () => {
  it("makes the body inert while a dialog is open, and everything but the restart layer while restarting", () => {
    const open = frame({ bodyInert: true });
    expect(open.body.hasAttribute("inert")).toBe(true);
    expect(open.body.getAttribute("aria-hidden")).toBe("true");
    expect(open.container.querySelector(".window-chrome")?.closest("[inert]")).toBeNull();
    expect(open.container.querySelector(".tavlo-update-layer")).toBeNull();
    cleanup();
    const restarting = frame({ restarting: true });
    const shell = restarting.container.querySelector("main.app-shell") as HTMLElement;
    expect(shell.firstElementChild?.className).toBe("tavlo-update-layer");
    const wrapper = shell.children[1] as HTMLElement;
    expect(wrapper.hasAttribute("inert")).toBe(true);
    expect(wrapper.getAttribute("aria-hidden")).toBe("true");
    expect(restarting.body.hasAttribute("inert")).toBe(false);
  });

  it("passes clicks to the root handler unless input is swallowed", () => {
    const open = frame();
    fireEvent.click(screen.getByRole("button", { name: "in view" }));
    expect(open.onRootClick).toHaveBeenCalledOnce();
    cleanup();
    const inner = vi.fn();
    const swallowing = frame({ swallowInput: true, view: <button type="button" onClick={inner}>in view</button> });
    const press = new MouseEvent("click", { bubbles: true, cancelable: true });
    screen.getByRole("button", { name: "in view" }).dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(inner).not.toHaveBeenCalled();
    expect(swallowing.onRootClick).not.toHaveBeenCalled();
  });
});
