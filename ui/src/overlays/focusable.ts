// The one selector list of focusable elements shared by the dialog's Tab cycle and the popover.
export const FOCUSABLE_SELECTOR = "button:not(:disabled), input:not(:disabled), [href], [tabindex='0']";
