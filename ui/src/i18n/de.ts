// Placeholder until translated.
import type { TextTable } from "./en";

export const de: Partial<TextTable> = {};
