// The small menu that opens at a button, rendered into the document body and kept beside its anchor;
// presses and focus outside it, Escape, and its anchor scrolling out of its list close it.
import { useLayoutEffect, useRef, type FocusEvent, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { FOCUSABLE_SELECTOR } from "./focusable";
import { popoverPosition } from "./placement";

export interface PopoverProps {
  anchor: RefObject<HTMLElement | null>;
  label: string;
  onClose: () => void;
  className: string;
  children?: ReactNode;
}

export function Popover({ anchor, label, onClose, className, children }: PopoverProps) {
  const element = useRef<HTMLDivElement>(null);
  const latestClose = useRef(onClose);
  latestClose.current = onClose;

  useLayoutEffect(() => {
    const close = () => latestClose.current();
    const place = (): boolean => {
      const popover = element.current;
      const button = anchor.current;
      if (!popover || !button) return true;
      const box = button.getBoundingClientRect();
      const list = button.closest(".product-list");
      if (list) {
        const view = list.getBoundingClientRect();
        if (box.bottom <= view.top || box.top >= view.bottom) {
          close();
          return false;
        }
      }
      const { left, top } = popoverPosition(
        box,
        popover.offsetWidth,
        popover.offsetHeight,
        window.innerWidth,
        window.innerHeight,
      );
      popover.style.left = `${left}px`;
      popover.style.top = `${top}px`;
      return true;
    };
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (element.current?.contains(target) || anchor.current?.contains(target)) return;
      close();
    };
    const onMove = () => {
      place();
    };

    if (place()) element.current?.querySelector<HTMLElement>(FOCUSABLE_SELECTOR)?.focus({ preventScroll: true });
    document.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("resize", onMove);
    document.addEventListener("scroll", onMove, true);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("resize", onMove);
      document.removeEventListener("scroll", onMove, true);
    };
  }, [anchor]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    anchor.current?.focus({ preventScroll: true });
    onClose();
  };

  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    const next = event.relatedTarget;
    // Focus that goes nowhere (the window lost the focus) keeps the popover open.
    if (!(next instanceof Node)) return;
    if (element.current?.contains(next) || anchor.current?.contains(next)) return;
    onClose();
  };

  return createPortal(
    <div
      ref={element}
      className={`tavlo-popover ${className}`}
      role="group"
      aria-label={label}
      onKeyDown={onKeyDown}
      onBlur={onBlur}
      onClick={(event) => event.stopPropagation()}
    >
      {children}
    </div>,
    document.body,
  );
}
