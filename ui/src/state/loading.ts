// The start-up loading: the first product reload, the settings read, the reload on focus and every
// 15,000 ms, and the operation event subscription. Torn down and run again whenever the translator changes.
import type { Translator } from "../i18n";
import type { PageTracker } from "./tracker";
import type { OperationProgress, TavloSettings } from "./types";

export const PRODUCT_POLL_MS = 15_000;

export type Subscribe = <T>(event: string, handler: (payload: T) => void) => Promise<() => void>;

export interface LoadingHost {
  call(command: string, args?: Record<string, unknown>): Promise<unknown>;
  subscribe: Subscribe;
  target: Pick<Window, "addEventListener" | "removeEventListener" | "setInterval" | "clearInterval">;
  // The answer of a read whose loading is still in force.
  setSettings(settings: TavloSettings): void;
  // Every read that settles, whatever became of it; current is false when its loading was torn down
  // meanwhile (its answer then goes nowhere: the newer read brings the record).
  setSettingsLoaded(current: boolean): void;
}

function isOperationRecord(value: unknown): value is OperationProgress {
  return typeof value === "object" && value !== null && typeof (value as OperationProgress).productId === "string";
}

// Ends a subscription once its registration has settled, whichever comes first.
export function subscribeUntilStopped(subscribe: () => Promise<() => void>): () => void {
  let stopped = false;
  let end: (() => void) | null = null;
  subscribe().then(
    (unsubscribe) => {
      if (stopped) unsubscribe();
      else end = unsubscribe;
    },
    () => undefined,
  );
  return () => {
    stopped = true;
    end?.();
  };
}

export function startLoading(tracker: PageTracker, t: Translator, host: LoadingHost): () => void {
  let active = true;
  void tracker.reloadProducts(t);
  host.call("get_settings").then(
    (settings) => {
      if (active && typeof settings === "object" && settings !== null) host.setSettings(settings as TavloSettings);
      host.setSettingsLoaded(active);
    },
    () => host.setSettingsLoaded(active),
  );
  const onFocus = () => void tracker.reloadProducts(t);
  host.target.addEventListener("focus", onFocus);
  const timer = host.target.setInterval(() => void tracker.reloadProducts(t), PRODUCT_POLL_MS);
  const endSubscription = subscribeUntilStopped(() =>
    host.subscribe<unknown>("tavlo-operation", (payload) => {
      if (active && isOperationRecord(payload)) tracker.onOperation(t, payload);
    }),
  );
  return () => {
    active = false;
    host.target.removeEventListener("focus", onFocus);
    host.target.clearInterval(timer);
    endSubscription();
  };
}
