// The page's state helpers: records, defaults, operation rules and wording.
export * from "./types";
export { DEFAULT_SETTINGS } from "./settings";
export { canInstall, displayState, displayedProducts, hasRunningOperation, localQueuedRecord } from "./operations";
export { STATE_TEXTS, describeState, errorCode, errorText, statusText, summaryLine } from "./wording";
export type { StateDescription, StateTexts } from "./wording";
export { PageTracker, type TrackerHost } from "./tracker";
export { PRODUCT_POLL_MS, startLoading, subscribeUntilStopped, type LoadingHost, type Subscribe } from "./loading";
export { followUpdateStatus } from "./selfUpdate";
export { IDLE_REPORT_DELAY_MS, reportActivity } from "./activity";
export { SUPPORT_URL } from "./links";
