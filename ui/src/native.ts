// The page's only way to the native side: command calls, event subscriptions and window dragging.
// Every view goes through this module; nothing else in the page talks to the shell.

// The shell names the route of its command channel in a script it runs before the page's own: an
// address, to which each call is posted as a request (one command per path), or WEB_MESSAGE_ROUTE,
// for the web view's messages to its host. A shell that names none is reached at the default address.
const DEFAULT_COMMAND_CHANNEL = "ipc://localhost/";
export const WEB_MESSAGE_ROUTE = "web-message";

// The route the shell named, read at each call; the default address when it named none.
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

// The host side of the web view as the page sees it (window.chrome.webview).
interface HostWebView {
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
}

// A call's answer: its JSON value, or its error value.
type Answer = { ok: true; value: unknown } | { ok: false; value: unknown };

// Calls over web messages carry an id, so that answers may come in any order; the page's own mark in
// it keeps answers meant for an earlier page (before a reload) from settling this one's calls.
const pageMark = Math.random().toString(36).slice(2);
let nextCallId = 1;
const waitingCalls = new Map<string, (answer: Answer) => void>();
let answersFrom: HostWebView | undefined;

function settleAnswer(event: { data: unknown }): void {
  const message = event.data;
  if (typeof message !== "object" || message === null) return;
  const { id } = message as { id?: unknown };
  const settle = typeof id === "string" ? waitingCalls.get(id) : undefined;
  if (!settle) return;
  waitingCalls.delete(id as string);
  if ("ok" in message) settle({ ok: true, value: (message as { ok: unknown }).ok });
  else settle({ ok: false, value: (message as { error?: unknown }).error ?? null });
}

function callByWebMessage(command: string, body: string): Promise<Answer> {
  const host = typeof window !== "undefined" ? window.chrome?.webview : undefined;
  if (!host) return Promise.reject("The window offers no way to reach Velsa Tavlo.");
  if (answersFrom !== host) {
    host.addEventListener("message", settleAnswer);
    answersFrom = host;
  }
  const id = `${pageMark}-${nextCallId++}`;
  return new Promise((resolve, reject) => {
    waitingCalls.set(id, resolve);
    try {
      host.postMessage({ id, command, arguments: body });
    } catch (error) {
      waitingCalls.delete(id);
      reject(String(error));
    }
  });
}

async function callByRequest(channel: string, command: string, body: string): Promise<Answer> {
  let response: Response;
  try {
    // A plain text body keeps the call a simple cross-origin request, without a preflight.
    response = await transport(channel + encodeURIComponent(command), {
      method: "POST",
      headers: { "Content-Type": "text/plain;charset=UTF-8" },
      body,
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
  return { ok: response.ok, value };
}

// Calls a command with a JSON object of arguments. Resolves with its JSON answer, rejects with its
// error value (for every command of this application, one text).
export async function invoke<T = JsonValue>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const channel = commandChannel();
  const body = JSON.stringify(args);
  const answer =
    channel === WEB_MESSAGE_ROUTE
      ? await callByWebMessage(command, body)
      : await callByRequest(channel, command, body);
  if (!answer.ok) throw answer.value;
  return answer.value as T;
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
    chrome?: { webview?: HostWebView };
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
