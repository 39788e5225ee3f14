// The page's texts: tables of the five languages, the language menu's entries and the translator.
export { en, type TextKey, type TextTable } from "./en";
export { LANGUAGE_CODES, LANGUAGE_OPTIONS, type LanguageCode } from "./languages";
export { TEXT_TABLES } from "./tables";
export { fillPlaceholders, makeTranslator, type TextValues, type Translator } from "./translator";
