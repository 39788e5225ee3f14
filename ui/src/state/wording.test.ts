// Wording of states, status lines, the summary line and failures.
import { describe, expect, it } from "vitest";
import { makeTranslator } from "../i18n";
import { describeState, errorCode, errorText, statusText, summaryLine } from "./wording";
import type { OperationProgress } from "./types";

const t = makeTranslator("en");
const de = makeTranslator("de");

const product = (state: string, extra: Partial<Record<string, unknown>> = {}) => ({
  state,
  availableVersion: null as string | null,
  installedFormats: ["VST3"],
  requiredFormats: ["VST3"],
  ...extra,
});
const record = (phase: string, message = "native message"): OperationProgress => ({
  productId: "velsa.gendal",
  phase,
  progress: 0.5,
  message,
});

describe("describeState", () => {
  it("gives label, detail and action of each display state", () => {
    expect(describeState(t, "partial")).toEqual({
      label: "Incomplete",
      detail: "One or more formats are missing",
      action: "Repair",
    });
    expect(describeState(t, "queued").action).toBe("Queued");
    expect(describeState(t, "constructor")).toEqual({ label: "constructor", detail: "constructor", action: "constructor" });
  });
});

describe("statusText", () => {
  it.each([
    ["phase installing reads Updating", product("updating"), record("installing"), "Updating"],
    ["phase verifying", product("updating"), record("verifying"), "Verifying installer"],
    ["unknown phase shows the message", product("updating"), record("rebooting"), "native message"],
    ["update with a version", product("update", { availableVersion: "2.1.0" }), null, "Version 2.1.0"],
    ["update without a version", product("update"), null, "A newer version is ready"],
    ["installed formats", product("installed", { installedFormats: ["VST3", "AU"] }), null, "VST3 + AU detected"],
    ["partial missing", product("partial", { installedFormats: [] }), null, "Missing VST3"],
    ["partial with nothing missing", product("partial"), null, "One or more formats are missing"],
    ["failed record leaves the own state", product("available"), record("failed"), "Ready for this device"],
    ["completed record keeps updating", product("updating"), record("completed"), "Installing verified files"],
  ])("%s", (_name, item, operation, expected) => {
    expect(statusText(t, item, operation)).toBe(expected);
  });
});

describe("summaryLine", () => {
  it.each([
    [0, 0, 0, "0 products on this device. Everything is current."],
    [1, 0, 0, "1 product on this device. Everything is current."],
    [5, 2, 3, "5 products on this device. 2 updates available."],
    [5, 1, 0, "5 products on this device. 1 update available."],
    [5, 0, 1, "5 products on this device. 1 installation needs repair."],
    [5, 0, 4, "5 products on this device. 4 installations need repair."],
  ])("%i products, %i updates, %i repairs", (n, u, r, expected) => {
    expect(summaryLine(t, n, u, r)).toBe(expected);
  });

  it("keeps one blank between the sentences in German", () => {
    expect(summaryLine(de, 2, 1, 0)).toBe("2 Produkte auf diesem Gerät. 1 Update verfügbar.");
  });
});

describe("errorCode", () => {
  it.each([
    ["rate_limited: Please wait a few seconds before trying again.", "rate_limited"],
    ["tavlo_update_in_progress", "tavlo_update_in_progress"],
    ["tavlo_update_in_progress\nmore", ""],
    ["Could not write x: denied", ""],
    ["a: one letter", ""],
    ["bad code: blank inside", ""],
  ])("%j gives %j", (failure, expected) => {
    expect(errorCode(failure)).toBe(expected);
  });

  it("accepts values that are not texts", () => {
    expect(errorCode(new Error("rate_limited: slow down"))).toBe("rate_limited");
    expect(errorCode({ code: 1 })).toBe("");
  });
});

describe("errorText", () => {
  it.each([
    ["rate_limited: Please wait a few seconds before trying again.", "Warte einige Sekunden, bevor du es erneut versuchst."],
    ["tavlo_update_in_progress: Velsa Tavlo is updating. Please try again after it reopens.", "Velsa Tavlo is updating. Please try again after it reopens."],
    ["secure_data_encoding: Velsa Tavlo could not decode stored credentials.", de("secureDataUnreadable")],
    ["Could not read Velsa Tavlo secure data: Data is not UTF-8", de("secureDataUnreadable")],
    ["Windows Credential Manager is unavailable: locked", de("secureStorageUnavailable")],
    ["service_error: The secure storage is down", de("secureStorageUnavailable")],
    ["Request failed with HTTP 429", de("requestThrottled")],
    ["Could not write C:\\x: Access is denied.", "Could not write C:\\x: Access is denied."],
    ["service_error:", "service_error:"],
    ["service_error: line one\nline two", "line one\nline two"],
  ])("%j", (failure, expected) => {
    expect(errorText(de, failure)).toBe(expected);
  });
});
