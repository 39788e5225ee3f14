// The languages the page speaks and the entries of the language menu, each named in itself.
export type LanguageCode = "en" | "pt" | "es" | "fr" | "de";

export const LANGUAGE_CODES: readonly LanguageCode[] = ["en", "pt", "es", "fr", "de"];

export const LANGUAGE_OPTIONS: readonly { code: LanguageCode; name: string }[] = [
  { code: "de", name: "Deutsch" },
  { code: "en", name: "English" },
  { code: "es", name: "Español" },
  { code: "fr", name: "Français" },
  { code: "pt", name: "Português" },
];
