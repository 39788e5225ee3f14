// The translator's look-up, fall-back and placeholders, and the shape of the five tables.
import { describe, expect, it } from "vitest";
import { en, LANGUAGE_CODES, TEXT_TABLES, fillPlaceholders, makeTranslator, type TextKey } from ".";

const placeholders = (text: string) => [...text.matchAll(/\{[a-z]+\}/g)].map((m) => m[0]).sort();

describe("text tables", () => {
  it("hold every English key in every language, translated, with the same placeholders", () => {
    expect(Object.keys(en)).toHaveLength(99);
    for (const code of LANGUAGE_CODES) {
      const table = TEXT_TABLES[code];
      for (const key of Object.keys(en) as TextKey[]) {
        expect(typeof table[key], `${code}.${key}`).toBe("string");
        expect(placeholders(table[key]), `${code}.${key}`).toEqual(placeholders(en[key]));
        // The second sentences of the summary line keep their leading blank.
        expect(table[key].startsWith(" "), `${code}.${key}`).toBe(en[key].startsWith(" "));
      }
    }
  });

  it("use the given texts of the telling rows", () => {
    expect(TEXT_TABLES.de.checkUpdates).toBe("Nach Tavlo-Updates suchen");
    expect(TEXT_TABLES.fr.removeProduct).toBe("Supprimer {product} ?");
    expect(TEXT_TABLES.es.removeProduct).toBe("¿Eliminar {product}?");
    expect(TEXT_TABLES.pt.loadingProducts).toBe("A carregar o teu catálogo Velsa…");
    expect(TEXT_TABLES.fr.beta).toBe("Bêta");
    expect(TEXT_TABLES.de.requestThrottled).toBe("Warte einige Sekunden, bevor du es erneut versuchst.");
  });
});

describe("makeTranslator", () => {
  it("fills placeholders in order and leaves missing ones as written", () => {
    const t = makeTranslator("en");
    expect(t("availableProducts", { count: 0 })).toBe("0 available products");
    expect(t("productCount", { count: 12345 })).toBe("12345 products on this device.");
    expect(t("openDetails")).toBe("Open {product} details");
    expect(t("openDetails", { other: "x" })).toBe("Open {product} details");
    expect(makeTranslator("de")("choosePath", { label: makeTranslator("de")("vst3Directory") })).toBe(
      "VST3-Ordner auswählen",
    );
  });

  it("replaces every occurrence of a placeholder", () => {
    // No table text repeats a placeholder, so the filling is checked on its own.
    expect(fillPlaceholders("{a}-{a}", { a: 1 })).toBe("1-1");
  });

  it("reads English for an unknown language and the key itself for an unknown key", () => {
    const t = makeTranslator("xx");
    expect(t("explore")).toBe("Explore");
    expect(makeTranslator("toString")("explore")).toBe("Explore");
    expect(t("noSuchKey" as TextKey)).toBe("noSuchKey");
  });
});
