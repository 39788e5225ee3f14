// Where a popover opens beside its anchor: right edges aligned, below when it fits, inside the window.
export interface Box {
  top: number;
  right: number;
  bottom: number;
}

export const POPOVER_MARGIN = 8;
export const POPOVER_GAP = 5;

export function popoverPosition(
  anchor: Box,
  width: number,
  height: number,
  windowWidth: number,
  windowHeight: number,
): { left: number; top: number } {
  const left = Math.max(POPOVER_MARGIN, Math.min(anchor.right - width, windowWidth - width - POPOVER_MARGIN));
  const below = anchor.bottom + POPOVER_GAP;
  const candidate = below + height <= windowHeight - POPOVER_MARGIN ? below : anchor.top - height - POPOVER_GAP;
  const top = Math.max(POPOVER_MARGIN, Math.min(candidate, windowHeight - height - POPOVER_MARGIN));
  return { left, top };
}
