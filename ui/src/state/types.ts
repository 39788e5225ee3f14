// Records the page receives from the native side, as the commands and events deliver them.
import type { LanguageCode } from "../i18n/languages";

export interface TavloSettings {
  schema: number;
  language: LanguageCode | string;
  installVst3: boolean;
  installAudioUnit: boolean;
  customVst3Enabled: boolean;
  customVst3Directory: string;
  contentDirectory: string;
  checkTavloUpdatesAutomatically: boolean;
  downloadTavloUpdatesAutomatically: boolean;
  installTavloUpdatesAutomatically: boolean;
}

export type ProductCategory = "effect" | "instrument" | "sound-library" | "standalone";

// A product's own state as get_products sends it, or the page's display states while it works.
export type ProductState = "installed" | "partial" | "available" | "update" | "queued" | "updating";

export interface ProductView {
  id: string;
  name: string;
  category: ProductCategory | string;
  functionalType: string;
  description: string;
  version: string;
  availableVersion: string | null;
  formats: string[];
  requiredFormats: string[];
  installedFormats: string[];
  artwork: string;
  accent: string;
  nameStyle: string;
  state: ProductState | string;
  releaseChannel: "stable" | "beta" | string;
  productPageUrl: string;
  releaseNotesUrl: string;
}

export type OperationPhase =
  | "queued"
  | "authorising"
  | "downloading"
  | "verifying"
  | "installing"
  | "uninstalling"
  | "completed"
  | "failed";

export interface OperationProgress {
  productId: string;
  phase: OperationPhase | string;
  progress: number;
  message: string;
}

// Product id to the latest record of that product; replaced whole on every change.
export type OperationMap = Readonly<Record<string, OperationProgress>>;

export type UpdateStatus = "idle" | "found" | "downloading" | "waiting" | "restarting" | string;

export interface Toast {
  kind: "ok" | "error";
  message: string;
}

export type ToastSetter = (toast: Toast | null) => void;

export type View = "products" | "explore";
export type Category = "all" | "standalone" | "instrument" | "effect" | "sound-library";

// The one install request of the page, present only while the install-service answer is awaited.
export interface InstallRequest {
  productIds: string[];
  phase: "checking";
}
