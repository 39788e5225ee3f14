// @vitest-environment jsdom
// Focus, keys and pointer of the dialog and popover, placement, and the toast's timing.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { makeTranslator } from "../i18n";
import type { Toast as ToastRecord } from "../state";
import { Dialog } from "./Dialog";
import { popoverPosition } from "./placement";
import { Popover } from "./Popover";
import { Toast, TOAST_DURATION_MS, useToastTimer } from "./Toast";

const t = makeTranslator("en");

// jsdom lays nothing out; elements count as displayed unless marked hidden.
beforeEach(() => {
  vi.spyOn(Element.prototype, "getClientRects").mockImplementation(function (this: Element) {
    return (this.closest("[data-hidden]") ? [] : [{}]) as unknown as DOMRectList;
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function DialogHost({ initialFocus = false, onClose = () => undefined }: { initialFocus?: boolean; onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>opener</button>
      {open ? (
        <Dialog label="Sheet" onClose={() => { onClose(); setOpen(false); }}>
          <button>first</button>
          <button disabled>disabled</button>
          <span data-hidden="">
            <button>hidden</button>
          </span>
          <button data-initial-focus={initialFocus ? "" : undefined}>last</button>
        </Dialog>
      ) : null}
    </>
  );
}

describe("Dialog", () => {
  it("focuses its frame, cycles Tab over displayed enabled controls, and gives the focus back on close", async () => {
    render(<DialogHost />);
    const opener = screen.getByText("opener");
    opener.focus();
    fireEvent.click(opener);
    const frame = screen.getByRole("dialog", { name: "Sheet" });
    expect(frame.getAttribute("aria-modal")).toBe("true");
    expect(frame.parentElement!.className).toBe("overlay-layer modal");
    expect(document.activeElement).toBe(frame);
    fireEvent.keyDown(frame, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByText("last"));
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByText("first"));
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByText("last"));
    vi.useFakeTimers({ toFake: ["requestAnimationFrame"] });
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    vi.advanceTimersToNextFrame();
    expect(document.activeElement).toBe(opener);
  });

  it("focuses the marked element, closes on the scrim only, and keeps the focus put with nothing to cycle", () => {
    const onClose = vi.fn();
    const { container } = render(<DialogHost initialFocus onClose={onClose} />);
    fireEvent.click(screen.getByText("opener"));
    expect(document.activeElement).toBe(screen.getByText("last"));
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(container.querySelector(".overlay-scrim")!);
    expect(onClose).toHaveBeenCalledTimes(1);

    render(
      <Dialog label="Empty" kind="settings" alert onClose={() => undefined}>
        <p>text</p>
      </Dialog>,
    );
    const frame = screen.getByRole("alertdialog", { name: "Empty" });
    expect(frame.parentElement!.className).toBe("overlay-layer panel settings-panel");
    expect(fireEvent.keyDown(frame, { key: "Tab" })).toBe(false);
    expect(document.activeElement).toBe(frame);
  });
});

describe("popoverPosition", () => {
  it.each([
    ["below, right edges aligned", { top: 100, right: 300, bottom: 130 }, [120, 80], [1000, 700], { left: 180, top: 135 }],
    ["above when it does not fit below", { top: 600, right: 300, bottom: 630 }, [120, 80], [1000, 700], { left: 180, top: 515 }],
    ["inside a narrow window", { top: 10, right: 50, bottom: 40 }, [200, 80], [150, 700], { left: 8, top: 45 }],
    ["fits neither below nor above", { top: 40, right: 300, bottom: 60 }, [100, 690], [1000, 700], { left: 200, top: 8 }],
  ])("%s", (_name, anchor, [width, height], [windowWidth, windowHeight], expected) => {
    expect(popoverPosition(anchor, width, height, windowWidth, windowHeight)).toEqual(expected);
  });
});

function PopoverHost({ onClose }: { onClose: () => void }) {
  const anchor = useRef<HTMLButtonElement>(null);
  return (
    <div onClick={() => onClose()} data-testid="root">
      <button ref={anchor}>anchor</button>
      <button>outside</button>
      <Popover anchor={anchor} label="Menu" className="language-menu" onClose={onClose}>
        <button>item</button>
      </Popover>
    </div>
  );
}

describe("Popover", () => {
  it("focuses its first item and closes on an outside press, Escape and focus leaving", () => {
    const onClose = vi.fn();
    render(<PopoverHost onClose={onClose} />);
    const menu = screen.getByRole("group", { name: "Menu" });
    expect(menu.className).toBe("tavlo-popover language-menu");
    expect(menu.parentElement).toBe(document.body);
    expect(document.activeElement).toBe(screen.getByText("item"));
    fireEvent.click(screen.getByText("item"));
    fireEvent.pointerDown(screen.getByText("anchor"));
    fireEvent.pointerDown(screen.getByText("item"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(screen.getByText("outside"));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(screen.getByText("item"), { key: "Escape" });
    expect(document.activeElement).toBe(screen.getByText("anchor"));
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.blur(screen.getByText("item"), { relatedTarget: null });
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.blur(screen.getByText("item"), { relatedTarget: screen.getByText("outside") });
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});

function ToastHost({ first }: { first: ToastRecord }) {
  const [toast, setToast] = useState<ToastRecord | null>(first);
  useToastTimer(toast, setToast);
  return (
    <>
      <button onClick={() => setToast({ kind: "error", message: "second" })}>replace</button>
      {toast ? <Toast toast={toast} t={t} onDismiss={() => setToast(null)} /> : null}
    </>
  );
}

describe("Toast", () => {
  it("shows one record at a time, each for its own 5,200 ms, and is dismissed at once", () => {
    vi.useFakeTimers();
    render(<ToastHost first={{ kind: "ok", message: "first" }} />);
    expect(screen.getByRole("status").className).toBe("tavlo-toast ok");
    act(() => vi.advanceTimersByTime(TOAST_DURATION_MS - 1000));
    fireEvent.click(screen.getByText("replace"));
    expect(screen.getByRole("status").textContent).toBe("second");
    act(() => vi.advanceTimersByTime(TOAST_DURATION_MS - 1));
    expect(screen.queryByRole("status")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).toBeNull();
    fireEvent.click(screen.getByText("replace"));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("status")).toBeNull();
  });
});
