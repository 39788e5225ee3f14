// Placeholder until translated.
import type { TextTable } from "./en";

export const pt: Partial<TextTable> = {};
