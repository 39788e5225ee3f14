// The native interface module: command calls over the channel, subscriptions and drag regions.
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  DRAG_REGION_ATTRIBUTE,
  WEB_MESSAGE_ROUTE,
  commandChannel,
  deliverEvent,
  installDragRegions,
  invoke,
  listen,
  setTransport,
} from "./native";

interface Sent {
  url: string;
  body: unknown;
}

function fakeChannel(answer: (command: string, body: unknown) => [number, string]) {
  const sent: Sent[] = [];
  setTransport(async (url, init) => {
    const body = JSON.parse(String(init.body));
    sent.push({ url, body });
    const command = decodeURIComponent(url.slice(commandChannel().length));
    const [status, text] = answer(command, body);
    return new Response(text, { status });
  });
  return sent;
}

afterEach(() => {
  setTransport((url, init) => fetch(url, init));
  vi.unstubAllGlobals();
});

describe("invoke", () => {
  it("posts the arguments and resolves with the answer", async () => {
    const sent = fakeChannel(() => [200, '{"schema":3}']);
    await expect(invoke("get_settings")).resolves.toEqual({ schema: 3 });
    await expect(invoke("save_settings", { settings: { a: 1 } })).resolves.toEqual({ schema: 3 });
    expect(sent).toEqual([
      { url: "ipc://localhost/get_settings", body: {} },
      { url: "ipc://localhost/save_settings", body: { settings: { a: 1 } } },
    ]);
  });

  it("rejects with the error value, and with the transport's text when the call cannot be made", async () => {
    fakeChannel((command) => [400, JSON.stringify(`Command ${command} not found`)]);
    await expect(invoke("Get_settings")).rejects.toBe("Command Get_settings not found");
    setTransport(async () => {
      throw new TypeError("Load failed");
    });
    await expect(invoke("get_settings")).rejects.toBe("TypeError: Load failed");
  });

  it("posts to the address the shell named, and to the default one when it named none or an empty one", async () => {
    const sent = fakeChannel(() => [200, "null"]);
    await invoke("get_settings");
    vi.stubGlobal("window", { __tavloChannel: "http://channel.example/" });
    await invoke("shell:events.listen", { event: "e", handler: 1 });
    vi.stubGlobal("window", { __tavloChannel: "" });
    await invoke("get_settings");
    expect(sent.map((call) => call.url)).toEqual([
      "ipc://localhost/get_settings",
      "http://channel.example/shell%3Aevents.listen",
      "ipc://localhost/get_settings",
    ]);
  });

  it("answers null for an empty body", async () => {
    fakeChannel(() => [200, "null"]);
    await expect(invoke("set_update_activity", { busy: true })).resolves.toBeNull();
  });
});

// The host side of a web view as its vendor documents it: the page posts any JSON value, and the host's
// messages reach every "message" listener later, with the value as the event's data.
function fakeHost() {
  const posted: { id: string; command: string; arguments: string }[] = [];
  const listeners: ((event: { data: unknown }) => void)[] = [];
  const webview = {
    postMessage: (message: unknown) => posted.push(JSON.parse(JSON.stringify(message))),
    addEventListener: (_: string, listener: (event: { data: unknown }) => void) => listeners.push(listener),
  };
  vi.stubGlobal("window", { __tavloChannel: WEB_MESSAGE_ROUTE, chrome: { webview } });
  const answer = (message: unknown) => listeners.forEach((listener) => listener({ data: message }));
  return { posted, answer, listeners };
}

describe("invoke over web messages", () => {
  it("posts each call with an id and settles each by its own answer, in any order", async () => {
    const { posted, answer, listeners } = fakeHost();
    const products = invoke("get_products");
    const settings = invoke("save_settings", { settings: { a: 1.5 } });
    const refused = invoke("shell:windows.close");
    expect(posted.map(({ command, arguments: text }) => [command, text])).toEqual([
      ["get_products", "{}"],
      ["save_settings", '{"settings":{"a":1.5}}'],
      ["shell:windows.close", "{}"],
    ]);
    const ids = posted.map((call) => call.id);
    expect(new Set(ids).size).toBe(3);

    // A long answer comes whole; answers of unknown calls and other messages change nothing.
    const list = Array.from({ length: 2000 }, (_, i) => ({ id: `velsa.p${i}`, name: "x".repeat(100) }));
    answer({ id: ids[2], error: "Command shell:windows.close not allowed for this page" });
    answer({ id: "another-page-1", ok: "stale" });
    answer("not a call's answer");
    answer({ id: ids[1], ok: null });
    answer({ id: ids[0], ok: list });
    answer({ id: ids[0], ok: "again" });
    await expect(products).resolves.toEqual(list);
    await expect(settings).resolves.toBeNull();
    await expect(refused).rejects.toBe("Command shell:windows.close not allowed for this page");
    // One listener for every call.
    expect(listeners).toHaveLength(1);
  });

  it("rejects at once when the page has no host to post to, or the post fails", async () => {
    vi.stubGlobal("window", { __tavloChannel: WEB_MESSAGE_ROUTE });
    await expect(invoke("get_settings")).rejects.toBe("The window offers no way to reach Velsa Tavlo.");
    const throwing = {
      postMessage: () => {
        throw new Error("web messages are disabled");
      },
      addEventListener: () => undefined,
    };
    vi.stubGlobal("window", { __tavloChannel: WEB_MESSAGE_ROUTE, chrome: { webview: throwing } });
    await expect(invoke("get_settings")).rejects.toBe("Error: web messages are disabled");
  });
});

describe("listen", () => {
  it("delivers events to its handler until the subscription ends", async () => {
    const sent = fakeChannel(() => [200, "null"]);
    const handler = vi.fn();
    const stop = await listen("tavlo-operation", handler);
    const { handler: id } = sent[0].body as { handler: number };
    expect(sent[0]).toEqual({ url: "ipc://localhost/shell%3Aevents.listen", body: { event: "tavlo-operation", handler: id } });

    deliverEvent(id, { event: "tavlo-operation", id, payload: { phase: "queued" } });
    expect(handler).toHaveBeenCalledWith({ event: "tavlo-operation", id, payload: { phase: "queued" } });

    stop();
    stop();
    deliverEvent(id, { event: "tavlo-operation", id, payload: {} });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(sent.filter((call) => call.url.endsWith("unlisten"))).toHaveLength(1);
  });

  it("rejects and keeps no handler when the shell refuses the subscription", async () => {
    const sent = fakeChannel(() => [400, '"Command shell:events.listen not allowed for this page"']);
    const handler = vi.fn();
    await expect(listen("tavlo-self-update", handler)).rejects.toMatch("not allowed");
    const { handler: id } = sent[0].body as { handler: number };
    deliverEvent(id, { event: "tavlo-self-update", id, payload: "found" });
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("drag regions", () => {
  // A minimal document: only the listener registration matters here.
  function fakeDocument() {
    let listener: ((press: MouseEvent) => void) | undefined;
    const root = {
      addEventListener: (_: string, l: (press: MouseEvent) => void) => (listener = l),
      removeEventListener: () => (listener = undefined),
    } as unknown as Document;
    return { root, press: (press: Partial<MouseEvent>) => listener?.(press as MouseEvent) };
  }

  class FakeElement {
    constructor(private marked: boolean) {}
    hasAttribute(name: string) {
      return this.marked && name === DRAG_REGION_ATTRIBUTE;
    }
  }

  it("moves on a primary press of a marked element and toggles on a double press", async () => {
    const sent = fakeChannel(() => [200, "null"]);
    vi.stubGlobal("Element", FakeElement);
    const { root, press } = fakeDocument();
    const remove = installDragRegions(root);
    const base = { button: 0, preventDefault: () => undefined };
    press({ ...base, detail: 1, target: new FakeElement(true) as unknown as EventTarget });
    press({ ...base, detail: 2, target: new FakeElement(true) as unknown as EventTarget });
    press({ ...base, detail: 1, target: new FakeElement(false) as unknown as EventTarget });
    press({ ...base, button: 2, detail: 1, target: new FakeElement(true) as unknown as EventTarget });
    remove();
    vi.unstubAllGlobals();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent.map((call) => call.url)).toEqual([
      "ipc://localhost/shell%3Awindows.start_dragging",
      "ipc://localhost/shell%3Awindows.drag_region_toggle_maximize",
    ]);
  });
});
