// Placeholder until translated.
import type { TextTable } from "./en";

export const es: Partial<TextTable> = {};
