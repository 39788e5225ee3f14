// The settings record as the page holds it, and the record used until get_settings answers.
export type LanguageCode = "en" | "pt" | "es" | "fr" | "de";

export interface TavloSettings {
  schema: number;
  language: LanguageCode;
  installVst3: boolean;
  installAudioUnit: boolean;
  customVst3Enabled: boolean;
  customVst3Directory: string;
  contentDirectory: string;
  checkTavloUpdatesAutomatically: boolean;
  downloadTavloUpdatesAutomatically: boolean;
  installTavloUpdatesAutomatically: boolean;
}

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
