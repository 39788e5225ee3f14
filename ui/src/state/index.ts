// The page's state helpers: records, defaults, operation rules and wording.
export * from "./types";
export { DEFAULT_SETTINGS } from "./settings";
export { canInstall, displayState, displayedProducts, hasRunningOperation, localQueuedRecord } from "./operations";
export { STATE_TEXTS, describeState, errorCode, errorText, statusText, summaryLine } from "./wording";
export type { StateDescription, StateTexts } from "./wording";
