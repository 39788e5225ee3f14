// The page frame and its header.
//   <PageFrame restarting swallowInput bodyInert onRootClick restartLayer header notice view overlays />
//     restarting: the restart layer is shown and everything else is inert; swallowInput: clicks and
//     key presses are swallowed in the capture phase (restarting or an install request checking);
//     bodyInert: a panel or dialog is open; onRootClick: a click that bubbled to the root (closes the row menu).
//   <Header t view onViewChange language languageMenuOpen restarting onToggleLanguageMenu
//     onCloseLanguageMenu onChooseLanguage(code) onOpenSettings />
//     onChooseLanguage runs after the focus has moved back to the language button.
import { useRef, type ReactNode, type SyntheticEvent } from "react";
import { Check, Earth, Settings } from "lucide-react";
import { DRAG_REGION_ATTRIBUTE, startDragging } from "../native";
import { LANGUAGE_OPTIONS, type Translator } from "../i18n";
import type { View } from "../state";
import { Popover } from "../overlays";
import { inertWhen } from "./inert";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

export interface PageFrameProps {
  restarting: boolean;
  swallowInput: boolean;
  bodyInert: boolean;
  onRootClick: () => void;
  restartLayer?: ReactNode;
  header: ReactNode;
  notice?: ReactNode;
  view: ReactNode;
  overlays?: ReactNode;
}

export function PageFrame(props: PageFrameProps) {
  const swallow = (event: SyntheticEvent) => {
    if (!props.swallowInput) return;
    event.preventDefault();
    event.stopPropagation();
  };
  return (
    <main className="app-shell" onClick={props.onRootClick} onClickCapture={swallow} onKeyDownCapture={swallow}>
      {props.restarting ? props.restartLayer : null}
      <div style={{ display: "contents" }} {...inertWhen(props.restarting)}>
        <div
          className="window-chrome"
          {...dragRegion}
          onMouseDown={(press) => {
            if (press.button === 0) startDragging(press.nativeEvent);
          }}
        />
        <div className="tavlo-body" {...inertWhen(props.bodyInert)}>
          {props.header}
          <div className="tavlo-update-status" role="status" aria-atomic="true">
            {props.notice}
          </div>
          {props.view}
        </div>
        {props.overlays}
      </div>
    </main>
  );
}

export interface HeaderProps {
  t: Translator;
  view: View;
  onViewChange: (view: View) => void;
  language: string;
  languageMenuOpen: boolean;
  restarting: boolean;
  onToggleLanguageMenu: () => void;
  onCloseLanguageMenu: () => void;
  onChooseLanguage: (code: string) => void;
  onOpenSettings: () => void;
}

export function Header({ t, view, onViewChange, language, languageMenuOpen, restarting, ...on }: HeaderProps) {
  const languageButton = useRef<HTMLButtonElement>(null);
  const menuShown = languageMenuOpen && !restarting;
  const navButton = (target: View, key: "yourProducts" | "explore") => (
    <button type="button" aria-current={view === target ? "page" : undefined} onClick={() => onViewChange(target)}>
      {t(key)}
    </button>
  );
  return (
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
        {navButton("products", "yourProducts")}
        {navButton("explore", "explore")}
      </nav>
      <div className="utilities">
        <button
          ref={languageButton}
          type="button"
          className="language-button"
          aria-label={t("language")}
          title={t("language")}
          aria-expanded={menuShown ? "true" : "false"}
          onClick={on.onToggleLanguageMenu}
        >
          <Earth size={15} aria-hidden="true" />
          <span>{language.toUpperCase()}</span>
        </button>
        {menuShown ? (
          <Popover anchor={languageButton} label={t("language")} onClose={on.onCloseLanguageMenu} className="language-menu">
            {LANGUAGE_OPTIONS.map((option) => (
              <button
                key={option.code}
                type="button"
                aria-pressed={option.code === language ? "true" : "false"}
                onClick={() => {
                  languageButton.current?.focus({ preventScroll: true });
                  on.onChooseLanguage(option.code);
                }}
              >
                {option.name}
                {option.code === language ? <Check size={14} aria-hidden="true" /> : null}
              </button>
            ))}
          </Popover>
        ) : null}
        <button
          type="button"
          className="icon-utility"
          aria-label={t("settings")}
          title={t("settings")}
          onClick={on.onOpenSettings}
        >
          <Settings size={17} aria-hidden="true" />
        </button>
      </div>
    </header>
  );
}
