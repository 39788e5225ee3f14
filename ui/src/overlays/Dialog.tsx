// The modal layer that holds a side panel or a confirmation: focus on opening, focus back on closing,
// Escape and the scrim ask to close, Tab cycles inside the frame.
import { useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from "react";
import { FOCUSABLE_SELECTOR } from "./focusable";

export type DialogKind = "modal" | "panel" | "settings";

export interface DialogProps {
  label: string;
  onClose: () => void;
  kind?: DialogKind;
  alert?: boolean;
  children?: ReactNode;
}

const LAYER_CLASSES: Record<DialogKind, string> = {
  modal: "overlay-layer modal",
  panel: "overlay-layer panel",
  settings: "overlay-layer panel settings-panel",
};

function isDisplayed(element: Element): boolean {
  return element.getClientRects().length > 0;
}

export function Dialog({ label, onClose, kind = "modal", alert = false, children }: DialogProps) {
  const frame = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const opener = document.activeElement;
    const root = frame.current;
    if (root && !(opener && root.contains(opener))) {
      const initial = root.querySelector<HTMLElement>("[data-initial-focus]");
      (initial ?? root).focus({ preventScroll: true });
    }
    return () => {
      if (!(opener instanceof HTMLElement)) return;
      // Wait for the frame to leave, then give the focus back only if nothing else has taken it.
      requestAnimationFrame(() => {
        if (document.activeElement === document.body && opener.isConnected) opener.focus({ preventScroll: true });
      });
    };
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
      return;
    }
    if (event.key !== "Tab") return;
    const root = frame.current;
    if (!root) return;
    const cycle = [...root.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)].filter(isDisplayed);
    if (cycle.length === 0) {
      event.preventDefault();
      return;
    }
    const first = cycle[0];
    const last = cycle[cycle.length - 1];
    const active = document.activeElement;
    if (event.shiftKey && (active === first || active === root)) {
      event.preventDefault();
      last.focus({ preventScroll: true });
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus({ preventScroll: true });
    }
  };

  return (
    <div className={LAYER_CLASSES[kind]}>
      <div className="overlay-scrim" aria-hidden="true" onClick={onClose} />
      <div
        ref={frame}
        className="overlay-frame"
        role={alert ? "alertdialog" : "dialog"}
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </div>
  );
}
