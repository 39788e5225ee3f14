// The overlays of the page: dialog, popover and toast.
export { Dialog, type DialogKind, type DialogProps } from "./Dialog";
export { FOCUSABLE_SELECTOR } from "./focusable";
export { Popover, type PopoverProps } from "./Popover";
export { TOAST_DURATION_MS, Toast, useToastTimer, type ToastProps } from "./Toast";
