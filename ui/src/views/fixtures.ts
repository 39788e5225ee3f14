// Small product and operation records for the view tests.
import { makeTranslator } from "../i18n";
import type { OperationProgress, ProductView } from "../state";

export const t = makeTranslator("en");

export function product(overrides: Partial<ProductView> = {}): ProductView {
  return {
    id: "velsa.pomenta",
    name: "POMENTA",
    category: "effect",
    functionalType: "Saturation",
    description: "Warm tape saturation.",
    version: "1.2.0",
    availableVersion: null,
    formats: ["VST3"],
    requiredFormats: ["VST3"],
    installedFormats: [],
    artwork: "/assets/pomenta-art.png",
    accent: "#e9875f",
    nameStyle: "climate",
    state: "available",
    releaseChannel: "stable",
    productPageUrl: "",
    releaseNotesUrl: "https://velsa.test/notes",
    ...overrides,
  };
}

export function operation(phase: string, progress: number, productId = "velsa.pomenta"): OperationProgress {
  return { productId, phase, progress, message: `${phase} message` };
}
