// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { invoke } from "../native";
import { DEFAULT_SETTINGS, type TavloSettings } from "../state";
import { SettingsPanel } from "./SettingsPanel";
import { t } from "./fixtures";

vi.mock("../native", async (original) => ({ ...(await original<typeof import("../native")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => invokeMock.mockReset());
afterEach(cleanup);

const stored: TavloSettings = {
  ...DEFAULT_SETTINGS,
  language: "fr",
  installAudioUnit: true,
  customVst3Directory: "D:\\Plugins ",
  contentDirectory: "C:\\Users\\Public\\Documents\\Velsa Audio",
  downloadTavloUpdatesAutomatically: true,
};

function panel(value: TavloSettings = stored) {
  const handlers = { onClose: vi.fn(), onSave: vi.fn(), onCheckUpdates: vi.fn(), onSupport: vi.fn(), onUninstallTavlo: vi.fn() };
  const view = render(<SettingsPanel t={t} value={value} {...handlers} />);
  return { ...view, handlers };
}

const toggle = (title: string) =>
  screen.getByText(title).closest("label")?.querySelector("input") as HTMLInputElement;

const flush = () => act(async () => undefined);

describe("SettingsPanel", () => {
  it("saves the whole copy with the edits, hidden and untouched keys as they were", async () => {
    invokeMock.mockResolvedValue(null);
    const { handlers } = panel();
    fireEvent.click(toggle("Custom VST3 path"));
    expect(screen.getByLabelText("VST3 directory")).toHaveProperty("value", "D:\\Plugins ");
    fireEvent.click(toggle("Custom VST3 path"));
    expect(screen.queryByLabelText("VST3 directory")).toBeNull();
    fireEvent.click(toggle("Check automatically"));
    expect(toggle("Install automatically at launch").disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Default content installation path"), { target: { value: " E:\\Content" } });
    fireEvent.click(screen.getByRole("button", { name: "Save Settings" }));
    await flush();
    const saved = { ...stored, checkTavloUpdatesAutomatically: false, contentDirectory: " E:\\Content" };
    expect(invokeMock).toHaveBeenCalledWith("save_settings", { settings: saved });
    expect(handlers.onSave).toHaveBeenCalledWith(saved);
  });

  it("shows a refused save in its error line, scrolled into view each time, and stays open", async () => {
    // jsdom lays nothing out and has no scrolling of its own.
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    const refusal = "tavlo_update_in_progress: Velsa Tavlo is updating. Please try again after it reopens.";
    invokeMock.mockRejectedValueOnce(refusal).mockRejectedValueOnce(refusal);
    const { handlers } = panel();
    const form = document.querySelector("form.settings-dialog") as HTMLFormElement;
    fireEvent.submit(form);
    await flush();
    const line = screen.getByRole("alert");
    expect(line.textContent).toBe("Velsa Tavlo is updating. Please try again after it reopens.");
    expect(scrolled.mock.contexts).toEqual([line]);
    expect(scrolled).toHaveBeenCalledWith({ block: "nearest" });
    fireEvent.submit(form);
    await flush();
    expect(scrolled).toHaveBeenCalledTimes(2);
    expect(handlers.onSave).not.toHaveBeenCalled();
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });

  it("puts a chosen folder into its field and ignores a cancelled or failed chooser", async () => {
    panel();
    const field = screen.getByLabelText("Default content installation path") as HTMLInputElement;
    const answers = [() => Promise.resolve(null), () => Promise.resolve(""), () => Promise.reject("Could not open the folder chooser: x")];
    for (const answer of answers) {
      invokeMock.mockImplementationOnce(answer);
      fireEvent.click(screen.getByRole("button", { name: "Choose Default content installation path" }));
      await flush();
      expect(field.value).toBe(stored.contentDirectory);
    }
    invokeMock.mockResolvedValueOnce("F:\\Sounds");
    fireEvent.click(screen.getByRole("button", { name: "Choose Default content installation path" }));
    await flush();
    expect(invokeMock).toHaveBeenLastCalledWith("choose_directory");
    expect(field.value).toBe("F:\\Sounds");
  });

  it("takes the focus to its close button and hands the other buttons to App", () => {
    const { handlers } = panel();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close settings" }));
    for (const name of ["Check for Tavlo updates", "Support", "Uninstall Velsa Tavlo", "Cancel", "Close settings"]) {
      fireEvent.click(screen.getByRole("button", { name }));
    }
    expect(handlers.onCheckUpdates).toHaveBeenCalledOnce();
    expect(handlers.onSupport).toHaveBeenCalledOnce();
    expect(handlers.onUninstallTavlo).toHaveBeenCalledOnce();
    expect(handlers.onClose).toHaveBeenCalledTimes(2);
    expect(invokeMock).not.toHaveBeenCalled();
  });
});
