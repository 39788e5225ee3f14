// Interface texts of the page frame. Only English so far; the other languages join this table.
const en = {
  mainNavigation: "Main navigation",
  yourProducts: "Your Products",
  explore: "Explore",
  language: "Language",
  settings: "Settings",
} as const;

export type TextKey = keyof typeof en;
export type Translator = (key: TextKey) => string;

export function makeTranslator(_language: string): Translator {
  return (key) => en[key];
}
