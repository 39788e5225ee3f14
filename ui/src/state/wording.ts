// Words for product states, status lines, the summary line and failures, in the current language.
import type { TextKey, Translator } from "../i18n";
import type { OperationProgress, ProductView } from "./types";

export interface StateTexts {
  label: TextKey;
  detail: TextKey;
  action: TextKey;
}

export const STATE_TEXTS: Readonly<Record<string, StateTexts>> = {
  installed: { label: "installed", detail: "selectedFormatsDetected", action: "installed" },
  partial: { label: "incomplete", detail: "formatsMissing", action: "repair" },
  available: { label: "notInstalled", detail: "readyForDevice", action: "install" },
  update: { label: "updateAvailable", detail: "newerVersionReady", action: "update" },
  updating: { label: "updating", detail: "installingVerifiedFiles", action: "updating" },
  queued: { label: "queued", detail: "waitingForOperation", action: "queued" },
};

// Texts of the phases still under way; "installing" reads "Updating", for a first install too.
const PHASE_TEXTS: Readonly<Record<string, TextKey>> = {
  queued: "queued",
  authorising: "authorising",
  downloading: "downloading",
  verifying: "verifying",
  installing: "updating",
  uninstalling: "uninstalling",
};

export interface StateDescription {
  label: string;
  detail: string;
  action: string;
}

// A state value outside the six is shown as it comes rather than as an empty place.
export function describeState(t: Translator, state: string): StateDescription {
  const keys = Object.prototype.hasOwnProperty.call(STATE_TEXTS, state) ? STATE_TEXTS[state] : undefined;
  if (!keys) return { label: state, detail: state, action: state };
  return { label: t(keys.label), detail: t(keys.detail), action: t(keys.action) };
}

export function statusText(
  t: Translator,
  product: Pick<ProductView, "state" | "availableVersion" | "installedFormats" | "requiredFormats">,
  record: OperationProgress | null | undefined,
): string {
  if (record && record.phase !== "completed" && record.phase !== "failed") {
    const key = Object.prototype.hasOwnProperty.call(PHASE_TEXTS, record.phase) ? PHASE_TEXTS[record.phase] : undefined;
    return key ? t(key) : record.message;
  }
  if (product.state === "update" && typeof product.availableVersion === "string" && product.availableVersion !== "") {
    return t("version", { version: product.availableVersion });
  }
  if (product.state === "installed") return t("formatsDetected", { formats: product.installedFormats.join(" + ") });
  if (product.state === "partial") {
    const missing = product.requiredFormats.filter((format) => !product.installedFormats.includes(format));
    return missing.length > 0 ? t("missingFormats", { formats: missing.join(" + ") }) : t("formatsMissing");
  }
  return describeState(t, product.state).detail;
}

// Updates outrank repairs; exactly one takes the singular text, every other number the plural.
export function summaryLine(t: Translator, products: number, updates: number, repairs: number): string {
  const first = products === 1 ? t("oneProduct") : t("productCount", { count: products });
  let second: string;
  if (updates > 0) second = updates === 1 ? t("oneUpdateAvailable") : t("updatesAvailable", { count: updates });
  else if (repairs > 0) second = repairs === 1 ? t("oneRepairNeeded") : t("repairsNeeded", { count: repairs });
  else second = t("everythingCurrent");
  return first + second;
}

export function failureAsText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  try {
    return String(failure);
  } catch {
    return "";
  }
}

export function errorCode(failure: unknown): string {
  const match = /^([a-z][a-z0-9_]+)(?::|$)/.exec(failureAsText(failure));
  return match ? match[1] : "";
}

const SECURE_DATA_UNREADABLE = /secure_data_encoding|Velsa Tavlo secure data: Data is not UTF-8/i;
const SECURE_STORAGE = /secure (credential )?storage|keychain|credential manager|credential store/i;
const THROTTLED = /HTTP 429|Too Many Requests/i;
const CODED = /^([a-z][a-z0-9_]+):\s*(.+)$/s;

export function errorText(t: Translator, failure: unknown): string {
  const text = failureAsText(failure);
  if (SECURE_DATA_UNREADABLE.test(text)) return t("secureDataUnreadable");
  if (SECURE_STORAGE.test(text)) return t("secureStorageUnavailable");
  if (THROTTLED.test(text)) return t("requestThrottled");
  const coded = CODED.exec(text);
  if (coded) return coded[1] === "rate_limited" ? t("requestThrottled") : coded[2];
  return text;
}
