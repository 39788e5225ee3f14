// @vitest-environment jsdom
// The root component against a scripted native side: start-up order, language changes, activity
// reports and the restart layer.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

interface Call {
  command: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

const native = vi.hoisted(() => ({
  calls: [] as Call[],
  handlers: new Map<string, (event: { payload: unknown }) => void>(),
}));

vi.mock("./native", () => ({
  DRAG_REGION_ATTRIBUTE: "data-tavlo-drag-region",
  installDragRegions: () => () => undefined,
  startDragging: () => undefined,
  invoke: (command: string, args: Record<string, unknown> = {}) =>
    new Promise((resolve, reject) => native.calls.push({ command, args, resolve, reject })),
  listen: (event: string, handler: (event: { payload: unknown }) => void) => {
    native.calls.push({ command: `listen ${event}`, args: {}, resolve: () => undefined, reject: () => undefined });
    native.handlers.set(event, handler);
    return Promise.resolve(() => native.handlers.delete(event));
  },
}));

import App from "./App";
import { DEFAULT_SETTINGS } from "./state";

// What get_settings answers: a stored record that differs from the defaults in its content folder.
const settings = { ...DEFAULT_SETTINGS, contentDirectory: "C:\\Users\\Public\\Documents\\Velsa Audio" };

const commands = () => native.calls.map((call) => call.command);
const last = (command: string) => native.calls.filter((call) => call.command === command).at(-1)!;
const answer = async (command: string, value: unknown) => {
  await act(async () => last(command).resolve(value));
};
const busyReports = () =>
  native.calls.filter((call) => call.command === "set_update_activity").map((call) => call.args.busy);

beforeEach(() => {
  native.calls.length = 0;
  native.handlers.clear();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function started() {
  render(<App />);
  await act(async () => undefined);
  await answer("get_products", []);
  await answer("get_settings", settings);
}

describe("App", () => {
  it("makes its first calls in order and reports idle once both loads have settled", async () => {
    render(<App />);
    await act(async () => undefined);
    expect(commands()).toEqual([
      "get_products",
      "get_settings",
      "listen tavlo-operation",
      "listen tavlo-self-update",
      "set_update_activity",
      "get_tavlo_update_status",
    ]);
    expect(busyReports()).toEqual([true]);
    expect(screen.getByText("Loading your Velsa catalogue…")).toBeTruthy();
    await answer("get_products", []);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(busyReports()).toEqual([true]);
    await answer("get_settings", settings);
    expect(busyReports()).toEqual([true, true]);
    await act(async () => vi.advanceTimersByTime(500));
    expect(busyReports()).toEqual([true, true, false]);
  });

  it("switches every text at once on a language choice, saves it and loads again", async () => {
    await started();
    native.calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "Language" }));
    fireEvent.click(screen.getByRole("button", { name: /Deutsch/ }));
    expect(document.documentElement.lang).toBe("de");
    expect(screen.getByRole("button", { name: "Deine Produkte" })).toBeTruthy();
    const after = commands().filter((command) => command !== "set_update_activity");
    expect(after).toEqual(["save_settings", "get_products", "get_settings", "listen tavlo-operation"]);
    expect(last("save_settings").args).toEqual({ settings: { ...settings, language: "de" } });
    // A failed save: the toast tells it, and the stored record brings the earlier language back.
    await act(async () => last("save_settings").reject("Could not write settings.v2.json: denied"));
    expect(screen.getByText("Could not write settings.v2.json: denied")).toBeTruthy();
    await answer("get_settings", settings);
    expect(document.documentElement.lang).toBe("en");
  });

  describe("a language chosen before the settings have loaded", () => {
    const settingsReads = () => native.calls.filter((call) => call.command === "get_settings");
    const saves = () => native.calls.filter((call) => call.command === "save_settings").map((call) => call.args);
    const choose = (name: RegExp) => {
      fireEvent.click(screen.getByRole("button", { name: /^(Language|Sprache|Langue)$/ }));
      fireEvent.click(screen.getByRole("button", { name }));
    };

    it("gives way to a later choice, even when the read after it failed", async () => {
      render(<App />);
      await act(async () => undefined);
      choose(/Deutsch/);
      await act(async () => last("get_settings").reject("Could not read settings"));
      choose(/Français/);
      expect(saves()).toEqual([{ settings: { ...DEFAULT_SETTINGS, language: "fr" } }]);
      await answer("save_settings", null);
      await answer("get_settings", { ...settings, language: "fr" });
      expect(document.documentElement.lang).toBe("fr");
      expect(saves()).toHaveLength(1);
    });

    it("is saved onto the loaded record, and a failed save brings the stored language back", async () => {
      render(<App />);
      await act(async () => undefined);
      choose(/Deutsch/);
      await answer("get_settings", { ...settings, language: "fr" });
      expect(document.documentElement.lang).toBe("de");
      expect(saves()).toEqual([{ settings: { ...settings, language: "de" } }]);
      await act(async () => last("save_settings").reject("Could not write settings.v2.json: denied"));
      expect(screen.getByText("Could not write settings.v2.json: denied")).toBeTruthy();
      expect(document.documentElement.lang).toBe("fr");
    });

    it("still ends the loading wait when the first read settles and the read after it never does", async () => {
      render(<App />);
      await act(async () => undefined);
      await act(async () => native.handlers.get("tavlo-self-update")!({ payload: "found" }));
      await answer("get_products", []);
      choose(/Deutsch/);
      await answer("get_products", []);
      expect(settingsReads()).toHaveLength(2);
      await act(async () => settingsReads()[0].resolve(settings));
      await act(async () => vi.advanceTimersByTime(500));
      expect(busyReports().at(-1)).toBe(false);
      expect(document.querySelector(".tavlo-update-notice")).not.toBeNull();
    });
  });

  it("forgets the open row menu of a product that leaves the list, so the page can report idle", async () => {
    const { product } = await import("./views/fixtures");
    render(<App />);
    await act(async () => undefined);
    const gendal = product({ id: "velsa.gendal", name: "Gendal", state: "installed" });
    const ruspo = product({ id: "velsa.ruspo", name: "Ruspo", state: "installed" });
    await answer("get_products", [gendal, ruspo]);
    await answer("get_settings", settings);
    // Without layout every box is empty, which the menu would read as its button having left the list.
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 10, 100, 30));
    fireEvent.click(screen.getByRole("button", { name: "Gendal options" }));
    expect(screen.getByRole("button", { name: "Gendal options" }).getAttribute("aria-expanded")).toBe("true");
    await act(async () => vi.advanceTimersByTime(1000));
    expect(busyReports().at(-1)).toBe(true);
    await act(async () => window.dispatchEvent(new Event("focus")));
    await answer("get_products", [ruspo]);
    await act(async () => vi.advanceTimersByTime(500));
    expect(busyReports().at(-1)).toBe(false);
    // The product coming back does not bring its menu back.
    await act(async () => window.dispatchEvent(new Event("focus")));
    await answer("get_products", [gendal, ruspo]);
    expect(screen.getByRole("button", { name: "Gendal options" }).getAttribute("aria-expanded")).toBe("false");
  });

  it("shows the notice after the settings read, and the restart layer that swallows input", async () => {
    render(<App />);
    await act(async () => undefined);
    await act(async () => native.handlers.get("tavlo-self-update")!({ payload: "found" }));
    await answer("get_tavlo_update_status", "idle");
    expect(document.querySelector(".tavlo-update-notice")).toBeNull();
    await answer("get_products", []);
    await answer("get_settings", settings);
    expect(document.querySelector(".tavlo-update-message strong")!.textContent).toBe("Update available");
    await act(async () => native.handlers.get("tavlo-self-update")!({ payload: "restarting" }));
    const layer = screen.getByRole("alertdialog");
    expect(layer.className).toBe("overlay-layer modal tavlo-update-layer");
    expect(document.activeElement).toBe(layer);
    expect(document.querySelector(".tavlo-update-notice")).toBeNull();
    native.calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "Settings", hidden: true }));
    expect(document.querySelector(".settings-panel")).toBeNull();
  });

  it("installs from a row: checks the install service, queues, and ends with the event's toast", async () => {
    const { product } = await import("./views/fixtures");
    render(<App />);
    await act(async () => undefined);
    await answer("get_products", [product({ id: "velsa.gendal", name: "Gendal", state: "available" })]);
    await answer("get_settings", settings);
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    expect(last("install_service_status")).toBeTruthy();
    await answer("install_service_status", "notRequired");
    expect(last("install_product").args).toEqual({ productId: "velsa.gendal" });
    expect(screen.getAllByText("Queued").length).toBeGreaterThan(0);
    await act(async () =>
      native.handlers.get("tavlo-operation")!({
        payload: { productId: "velsa.gendal", phase: "completed", progress: 1, message: "Gendal installed" },
      }),
    );
    expect(screen.getByText("Gendal installed")).toBeTruthy();
    expect(native.calls.filter((call) => call.command === "get_products")).toHaveLength(2);
  });
});
