// Activity reports to the self-updater: busy at once on every press, idle 500 ms after the last report
// while the page is not busy. Installed again whenever the page's busy notion changes.
export const IDLE_REPORT_DELAY_MS = 500;

export type ActivityTarget = Pick<
  Window,
  "addEventListener" | "removeEventListener" | "setTimeout" | "clearTimeout"
>;

export function reportActivity(target: ActivityTarget, busy: boolean, report: (busy: boolean) => void): () => void {
  let idleTimer: number | undefined;
  const step = () => {
    if (idleTimer !== undefined) target.clearTimeout(idleTimer);
    idleTimer = undefined;
    report(true);
    if (!busy) {
      idleTimer = target.setTimeout(() => {
        idleTimer = undefined;
        report(false);
      }, IDLE_REPORT_DELAY_MS);
    }
  };
  // The capture phase on the window sees presses that the page itself swallows.
  const capture = { capture: true };
  target.addEventListener("pointerdown", step, capture);
  target.addEventListener("keydown", step, capture);
  step();
  return () => {
    target.removeEventListener("pointerdown", step, capture);
    target.removeEventListener("keydown", step, capture);
    if (idleTimer !== undefined) target.clearTimeout(idleTimer);
  };
}
