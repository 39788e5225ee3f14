// The settings record the page uses until get_settings answers, and for good if it fails.
import type { TavloSettings } from "./types";

export const DEFAULT_SETTINGS: TavloSettings = {
  schema: 3,
  language: "en",
  installVst3: true,
  installAudioUnit: false,
  customVst3Enabled: false,
  customVst3Directory: "",
  contentDirectory: "",
  checkTavloUpdatesAutomatically: true,
  downloadTavloUpdatesAutomatically: false,
  installTavloUpdatesAutomatically: true,
};
