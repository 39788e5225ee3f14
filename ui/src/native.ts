// The page's only way to the native side: command calls, event subscriptions and window dragging.
// Every view goes through this module; nothing else in the page talks to the shell.

// Calls travel to the shell's command channel as POST requests, one command per path. The shell names
// the channel's address in a script it runs before the page's own; a shell that names none answers here.
const DEFAULT_COMMAND_CHANNEL = "ipc://localhost/";

// The address the shell named, read at each call; the default when it named none.
export function commandChannel(): string {
  const named = typeof window !== "undefined" ? window.__tavloChannel : undefined;
  return typeof named === "string" && named !== "" ? named : DEFAULT_COMMAND_CHANNEL;
}

// Built-in commands of the shell are named "shell:<group>.<command>".
const LISTEN = "shell:events.listen";
const UNLISTEN = "shell:events.unlisten";
const START_DRAGGING = "shell:windows.start_dragging";
const TOGGLE_MAXIMIZE = "shell:windows.drag_region_toggle_maximize";

// Elements carrying this attribute are drag regions: a primary press on the element itself moves the
// window, a double press maximises or restores it.
export const DRAG_REGION_ATTRIBUTE = "data-tavlo-drag-region";

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unsubscribe = () => void;

type Transport = (url: string, init: RequestInit) => Promise<Response>;
let transport: Transport = (url, init) => fetch(url, init);

// Tests replace the transport; the page never does.
export function setTransport(next: Transport): void {
  transport = next;
}

// Calls a command with a JSON object of arguments. Resolves with its JSON answer, rejects with its
// error value (for every command of this application, one text).
export async function invoke<T = JsonValue>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  let response: Response;
  try {
    // A plain text body keeps the call a simple cross-origin request, without a preflight.
    response = await transport(commandChannel() + encodeURIComponent(command), {
      method: "POST",
      headers: { "Content-Type": "text/plain;charset=UTF-8" },
      body: JSON.stringify(args),
    });
  } catch (error) {
    throw String(error);
  }
  const text = await response.text();
  let value: unknown = null;
  if (text !== "") {
    try {
      value = JSON.parse(text);
    } catch {
      value = text;
    }
  }
  if (!response.ok) throw value;
  return value as T;
}

type Handler = (event: ShellEvent<unknown>) => void;
const handlers = new Map<number, Handler>();
let nextHandlerId = 1;

interface ShellReceiver {
  deliver(handlerId: number, event: ShellEvent<unknown>): void;
}

declare global {
  interface Window {
    __tavloShell?: ShellReceiver;
    __tavloChannel?: string;
  }
}

// The shell delivers each event by calling this receiver once per subscribed handler.
const receiver: ShellReceiver = {
  deliver(handlerId, event) {
    handlers.get(handlerId)?.(event);
  },
};
if (typeof window !== "undefined") window.__tavloShell = receiver;

// Exposed for tests, which have no shell to deliver events.
export const deliverEvent = receiver.deliver;

// Subscribes to an event emitted to any target. Resolves, once the shell has registered the handler,
// to the function that ends the subscription.
export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unsubscribe> {
  const id = nextHandlerId++;
  handlers.set(id, handler as Handler);
  try {
    await invoke(LISTEN, { event, handler: id });
  } catch (error) {
    handlers.delete(id);
    throw error;
  }
  return () => {
    if (!handlers.delete(id)) return;
    invoke(UNLISTEN, { event, handler: id }).catch(() => undefined);
  };
}

// Presses that already started a drag, so the strip's own handler and the drag-region handling do not
// ask twice for the same press.
const draggedPresses = new WeakSet<Event>();

// Asks the shell to start moving the window with the pointer; a refusal is not reported.
export function startDragging(press?: Event): void {
  if (press) {
    if (draggedPresses.has(press)) return;
    draggedPresses.add(press);
  }
  invoke(START_DRAGGING).catch(() => undefined);
}

// The drag-region handling of the page: only presses on a marked element itself count, never on its
// children; a single primary press moves the window, a double press maximises or restores it.
export function installDragRegions(root: Document): () => void {
  const onPress = (press: MouseEvent) => {
    if (press.button !== 0) return;
    const target = press.target;
    if (!(target instanceof Element) || !target.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
    press.preventDefault();
    if (press.detail === 2) invoke(TOGGLE_MAXIMIZE).catch(() => undefined);
    else startDragging(press);
  };
  root.addEventListener("mousedown", onPress);
  return () => root.removeEventListener("mousedown", onPress);
}
