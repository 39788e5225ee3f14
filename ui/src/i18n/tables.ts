// The text tables by language code; each language is the English table with its own texts laid over.
import { en, type TextTable } from "./en";
import { de } from "./de";
import { es } from "./es";
import { fr } from "./fr";
import { pt } from "./pt";

export const TEXT_TABLES: Readonly<Record<"en" | "pt" | "es" | "fr" | "de", TextTable>> = {
  en,
  pt: { ...en, ...pt },
  es: { ...en, ...es },
  fr: { ...en, ...fr },
  de: { ...en, ...de },
};
