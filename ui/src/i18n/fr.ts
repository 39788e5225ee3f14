// Placeholder until translated.
import type { TextTable } from "./en";

export const fr: Partial<TextTable> = {};
