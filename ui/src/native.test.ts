// The native interface module: command calls over the channel, subscriptions and drag regions.
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  DRAG_REGION_ATTRIBUTE,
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
    vi.stubGlobal("window", { __tavloChannel: "http://ipc.localhost/" });
    await invoke("shell:events.listen", { event: "e", handler: 1 });
    vi.stubGlobal("window", { __tavloChannel: "" });
    await invoke("get_settings");
    expect(sent.map((call) => call.url)).toEqual([
      "ipc://localhost/get_settings",
      "http://ipc.localhost/shell%3Aevents.listen",
      "ipc://localhost/get_settings",
    ]);
  });

  it("answers null for an empty body", async () => {
    fakeChannel(() => [200, "null"]);
    await expect(invoke("set_update_activity", { busy: true })).resolves.toBeNull();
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
