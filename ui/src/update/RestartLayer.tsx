// The full-window layer while the application closes for its own update; it cannot be dismissed and
// takes the focus back every time the page renders.
import { useLayoutEffect, useRef } from "react";
import { RefreshCw } from "lucide-react";
import type { Translator } from "../i18n";

export function RestartLayer({ t }: { t: Translator }) {
  const layer = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    layer.current?.focus({ preventScroll: true });
  });
  return (
    <div
      ref={layer}
      className="overlay-layer modal tavlo-update-layer"
      role="alertdialog"
      aria-modal="true"
      aria-labelledby="tavlo-restart-title"
      aria-describedby="tavlo-restart-description"
      tabIndex={-1}
    >
      <div className="overlay-scrim" />
      <div className="overlay-frame tavlo-restart-dialog">
        <span className="tavlo-update-icon" aria-hidden="true">
          <RefreshCw size={20} strokeWidth={1.5} />
        </span>
        <h2 id="tavlo-restart-title">{t("updatingTavlo")}</h2>
        <p id="tavlo-restart-description">{t("tavloUpdateReopening")}</p>
      </div>
    </div>
  );
}
