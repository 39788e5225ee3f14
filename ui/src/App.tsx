// The root component: holds the page's long-lived state and renders the page frame (window strip,
// body with header, self-update notice and the current view).
import { useEffect, useMemo, useState } from "react";
import { Earth, Settings } from "lucide-react";
import { DRAG_REGION_ATTRIBUTE, installDragRegions, invoke, startDragging } from "./native";
import { makeTranslator } from "./i18n";
import { DEFAULT_SETTINGS, type TavloSettings } from "./state";

type View = "products" | "explore";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

export default function App() {
  const [view, setView] = useState<View>("products");
  const [settings, setSettings] = useState<TavloSettings>(DEFAULT_SETTINGS);
  const [languageMenuOpen, setLanguageMenuOpen] = useState(false);
  const t = useMemo(() => makeTranslator(settings.language), [settings.language]);

  useEffect(() => {
    document.documentElement.lang = settings.language;
  }, [settings.language]);

  useEffect(() => installDragRegions(document), []);

  useEffect(() => {
    let current = true;
    invoke<TavloSettings>("get_settings")
      .then((loaded) => {
        if (current) setSettings(loaded);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, []);

  return (
    <main className="app-shell">
      <div style={{ display: "contents" }}>
        <div
          className="window-chrome"
          {...dragRegion}
          onMouseDown={(press) => {
            if (press.button === 0) startDragging(press.nativeEvent);
          }}
        />
        <div className="tavlo-body">
          <header className="app-header" {...dragRegion}>
            <img
              className="brand-mark"
              src="/assets/velsa-symbol.svg"
              alt="Velsa Audio"
              width="29"
              height="28"
              draggable={false}
              {...dragRegion}
            />
            <nav className="primary-nav" aria-label={t("mainNavigation")}>
              <button
                type="button"
                aria-current={view === "products" ? "page" : undefined}
                onClick={() => setView("products")}
              >
                {t("yourProducts")}
              </button>
              <button
                type="button"
                aria-current={view === "explore" ? "page" : undefined}
                onClick={() => setView("explore")}
              >
                {t("explore")}
              </button>
            </nav>
            <div className="utilities">
              <button
                type="button"
                className="language-button"
                aria-label={t("language")}
                title={t("language")}
                aria-expanded={languageMenuOpen ? "true" : "false"}
                onClick={() => setLanguageMenuOpen((open) => !open)}
              >
                <Earth size={15} aria-hidden="true" />
                <span>{settings.language.toUpperCase()}</span>
              </button>
              <button type="button" className="icon-utility" aria-label={t("settings")} title={t("settings")}>
                <Settings size={17} aria-hidden="true" />
              </button>
            </div>
          </header>
          <div className="tavlo-update-status" role="status" aria-atomic="true" />
          <section className="view" data-view={view} />
        </div>
      </div>
    </main>
  );
}
