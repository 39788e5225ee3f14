// The translator: looks a text key up in the current language's table and fills its placeholders.
import { en, type TextKey, type TextTable } from "./en";
import { TEXT_TABLES } from "./tables";

export type TextValues = Record<string, string | number>;
export type Translator = (key: TextKey, values?: TextValues) => string;

// Fills each placeholder in the order the values are given; one without a value stays as written.
export function fillPlaceholders(text: string, values?: TextValues): string {
  if (!values) return text;
  let result = text;
  for (const [name, value] of Object.entries(values)) {
    result = result.split(`{${name}}`).join(String(value));
  }
  return result;
}

export function makeTranslator(language: string): Translator {
  const table: Partial<TextTable> = Object.prototype.hasOwnProperty.call(TEXT_TABLES, language)
    ? TEXT_TABLES[language as keyof typeof TEXT_TABLES]
    : en;
  return (key, values) => {
    const text = table[key] ?? (en as Partial<TextTable>)[key] ?? key;
    return fillPlaceholders(text, values);
  };
}
