// Following the self-update status: the event always wins over the answer of the status query.
import { subscribeUntilStopped, type Subscribe } from "./loading";
import type { UpdateStatus } from "./types";

export function followUpdateStatus(
  call: (command: string) => Promise<unknown>,
  subscribe: Subscribe,
  setStatus: (status: UpdateStatus) => void,
): () => void {
  let active = true;
  let eventArrived = false;
  const end = subscribeUntilStopped(async () => {
    const unsubscribe = await subscribe<unknown>("tavlo-self-update", (payload) => {
      if (!active) return;
      eventArrived = true;
      setStatus(String(payload));
    });
    if (!active) return unsubscribe;
    call("get_tavlo_update_status").then(
      (status) => {
        if (active && !eventArrived) setStatus(String(status));
      },
      () => undefined,
    );
    return unsubscribe;
  });
  return () => {
    active = false;
    end();
  };
}
