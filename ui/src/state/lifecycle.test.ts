// Start-up loading, self-update status following and activity reports, on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeTranslator } from "../i18n";
import { reportActivity } from "./activity";
import { startLoading, PRODUCT_POLL_MS } from "./loading";
import { followUpdateStatus } from "./selfUpdate";
import { PageTracker } from "./tracker";
import type { TavloSettings } from "./types";

const t = makeTranslator("en");

class FakeWindow extends EventTarget {
  setTimeout = ((handler: () => void, ms: number) => setTimeout(handler, ms)) as unknown as Window["setTimeout"];
  clearTimeout = ((id: number) => clearTimeout(id)) as Window["clearTimeout"];
  setInterval = ((handler: () => void, ms: number) => setInterval(handler, ms)) as unknown as Window["setInterval"];
  clearInterval = ((id: number) => clearInterval(id)) as Window["clearInterval"];
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

// A tracker whose view updates go nowhere: these tests watch the calls and timers only.
function trackerWithoutView(call: (command: string) => Promise<unknown>) {
  return new PageTracker({
    call,
    setProducts: () => undefined,
    setOperations: () => undefined,
    setProductsLoaded: () => undefined,
    setInstallRequest: () => undefined,
    setToast: () => undefined,
    closeMenuAndDetails: () => undefined,
  });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("startLoading", () => {
  it("reloads at start, on focus and every 15 s, reads the settings, and tears everything down", async () => {
    const log: string[] = [];
    const productCalls: ReturnType<typeof deferred<unknown>>[] = [];
    const call = (command: string) => {
      log.push(command);
      if (command === "get_products") {
        productCalls.push(deferred());
        return productCalls.at(-1)!.promise;
      }
      return Promise.reject("settings unavailable");
    };
    const tracker = trackerWithoutView(call);
    const target = new FakeWindow();
    const ended: string[] = [];
    const subscribe = async (event: string) => {
      log.push(`listen ${event}`);
      return () => ended.push(event);
    };
    let settingsLoaded = false;
    const stop = startLoading(tracker, t, {
      call,
      subscribe,
      target: target as unknown as Window,
      setSettings: () => undefined,
      setSettingsLoaded: () => (settingsLoaded = true),
    });
    expect(log).toEqual(["get_products", "get_settings", "listen tavlo-operation"]);
    await vi.advanceTimersByTimeAsync(0);
    expect(settingsLoaded).toBe(true);
    // A focus while the first call is pending joins it.
    target.dispatchEvent(new Event("focus"));
    expect(productCalls).toHaveLength(1);
    productCalls[0].resolve([]);
    await vi.advanceTimersByTimeAsync(PRODUCT_POLL_MS);
    expect(productCalls).toHaveLength(2);
    productCalls[1].resolve([]);
    await vi.advanceTimersByTimeAsync(0);
    target.dispatchEvent(new Event("focus"));
    expect(productCalls).toHaveLength(3);
    stop();
    expect(ended).toEqual(["tavlo-operation"]);
    productCalls[2].resolve([]);
    await vi.advanceTimersByTimeAsync(PRODUCT_POLL_MS * 2);
    target.dispatchEvent(new Event("focus"));
    expect(productCalls).toHaveLength(3);
  });

  it("applies the settings answer whole", async () => {
    const stored = { schema: 3, language: "fr" } as TavloSettings;
    let applied: TavloSettings | null = null;
    const call = (command: string) => (command === "get_settings" ? Promise.resolve(stored) : new Promise(() => undefined));
    const tracker = trackerWithoutView(call);
    const stop = startLoading(tracker, t, {
      call,
      subscribe: () => new Promise(() => undefined),
      target: new FakeWindow() as unknown as Window,
      setSettings: (settings) => (applied = settings),
      setSettingsLoaded: () => undefined,
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(applied).toBe(stored);
    stop();
  });
});

describe("followUpdateStatus", () => {
  it("asks for the status once subscribed, and an event wins over the answer", async () => {
    const statuses: string[] = [];
    const answer = deferred<unknown>();
    let deliver: (payload: unknown) => void = () => undefined;
    const registered = deferred<() => void>();
    const calls: string[] = [];
    const stop = followUpdateStatus(
      (command) => {
        calls.push(command);
        return answer.promise;
      },
      (_event, handler) => {
        deliver = handler as (payload: unknown) => void;
        return registered.promise;
      },
      (status) => statuses.push(status),
    );
    expect(calls).toEqual([]);
    registered.resolve(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(["get_tavlo_update_status"]);
    deliver("found");
    answer.resolve("idle");
    await vi.advanceTimersByTimeAsync(0);
    expect(statuses).toEqual(["found"]);
    stop();
    deliver("restarting");
    expect(statuses).toEqual(["found"]);
  });

  it("takes the answer when no event came, and ends a subscription registered after the page went", async () => {
    const statuses: string[] = [];
    const stop = followUpdateStatus(
      () => Promise.resolve("waiting"),
      () => Promise.resolve(() => undefined),
      (status) => statuses.push(status),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(statuses).toEqual(["waiting"]);
    stop();
    let ended = false;
    const registered = deferred<() => void>();
    const stopEarly = followUpdateStatus(
      () => Promise.resolve("found"),
      () => registered.promise,
      (status) => statuses.push(status),
    );
    stopEarly();
    registered.resolve(() => (ended = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(ended).toBe(true);
    expect(statuses).toEqual(["waiting"]);
  });
});

describe("reportActivity", () => {
  it("reports busy on every press and idle 500 ms after the last while not busy", async () => {
    const target = new FakeWindow();
    const reports: boolean[] = [];
    const stop = reportActivity(target as unknown as Window, false, (busy) => reports.push(busy));
    expect(reports).toEqual([true]);
    await vi.advanceTimersByTimeAsync(300);
    target.dispatchEvent(new Event("keydown"));
    target.dispatchEvent(new Event("pointerdown"));
    await vi.advanceTimersByTimeAsync(499);
    expect(reports).toEqual([true, true, true]);
    await vi.advanceTimersByTimeAsync(1);
    expect(reports).toEqual([true, true, true, false]);
    stop();
    target.dispatchEvent(new Event("keydown"));
    expect(reports).toHaveLength(4);
  });

  it("never reports idle while busy, and a change to busy cancels a pending idle report", async () => {
    const target = new FakeWindow();
    const reports: boolean[] = [];
    const stopIdle = reportActivity(target as unknown as Window, false, (busy) => reports.push(busy));
    await vi.advanceTimersByTimeAsync(200);
    stopIdle();
    const stopBusy = reportActivity(target as unknown as Window, true, (busy) => reports.push(busy));
    target.dispatchEvent(new Event("pointerdown"));
    await vi.advanceTimersByTimeAsync(5000);
    expect(reports).toEqual([true, true, true]);
    stopBusy();
  });
});
