// The one short message at the bottom right; it clears itself 5,200 ms after it was set.
import { useEffect } from "react";
import { X } from "lucide-react";
import type { Translator } from "../i18n";
import type { Toast as ToastRecord, ToastSetter } from "../state";

export const TOAST_DURATION_MS = 5200;

// Every new record, also one with the same text, gets its own full time; any change cancels the timer.
export function useToastTimer(toast: ToastRecord | null, setToast: ToastSetter): void {
  useEffect(() => {
    if (!toast) return;
    const timer = window.setTimeout(() => setToast(null), TOAST_DURATION_MS);
    return () => window.clearTimeout(timer);
  }, [toast, setToast]);
}

export interface ToastProps {
  toast: ToastRecord;
  t: Translator;
  onDismiss: () => void;
}

export function Toast({ toast, t, onDismiss }: ToastProps) {
  return (
    <div className={`tavlo-toast ${toast.kind}`} role="status">
      <span>{toast.message}</span>
      <button type="button" aria-label={t("dismiss")} onClick={onDismiss}>
        <X size={15} aria-hidden="true" />
      </button>
    </div>
  );
}
