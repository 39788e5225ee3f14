// One line of the Your Products list.
//   <ProductRow t product operation menuOpen onOpen onAction onMenu onDismissMenu onReleaseNotes onUninstall />
//     product: the ProductView with its display state; operation: the product's OperationProgress or
//     null; menuOpen: the open-menu id is this product and the page is not restarting. The handlers
//     take no arguments: App binds them to the product.
import { useRef } from "react";
import { Ellipsis, FileText, List, Trash2 } from "lucide-react";
import type { TextKey, Translator } from "../i18n";
import { describeState, statusText, type OperationProgress, type ProductView } from "../state";
import { Popover } from "../overlays";
import { accentStyle, hasAction, isWaiting } from "./productLook";

const CATEGORY_LABELS: Readonly<Record<string, TextKey>> = {
  standalone: "standalone",
  instrument: "instrument",
  effect: "effect",
  "sound-library": "soundLibrary",
};

export function categoryLabel(t: Translator, category: string): string {
  return Object.prototype.hasOwnProperty.call(CATEGORY_LABELS, category) ? t(CATEGORY_LABELS[category]) : "";
}

export interface ProductRowProps {
  t: Translator;
  product: ProductView;
  operation: OperationProgress | null | undefined;
  menuOpen: boolean;
  onOpen: () => void;
  onAction: () => void;
  onMenu: () => void;
  onDismissMenu: () => void;
  onReleaseNotes: () => void;
  onUninstall: () => void;
}

export function ProductRow({ t, product, operation, menuOpen, ...on }: ProductRowProps) {
  const menuButton = useRef<HTMLButtonElement>(null);
  const state = product.state;
  const texts = describeState(t, state);
  const label = operation?.phase === "uninstalling" ? t("uninstalling") : texts.label;
  const options = t("productOptions", { product: product.name });
  // A menu item hands the focus to the options button first, so that a dialog opened by the item
  // gives the focus back to that button when it closes.
  const item = (handler: () => void) => () => {
    menuButton.current?.focus({ preventScroll: true });
    handler();
  };
  return (
    <article className="product-row" data-state={state} style={accentStyle(product.accent)}>
      <button
        type="button"
        className="row-hit-area"
        aria-label={t("openDetails", { product: product.name })}
        onClick={on.onOpen}
      />
      <img className="row-artwork" src={product.artwork} alt="" />
      <div className="row-copy">
        <h2 className={`product-title ${product.nameStyle}`}>{product.name}</h2>
        <div className="product-meta">
          <span>{categoryLabel(t, product.category)}</span>
          {product.formats.length > 0 ? (
            <>
              <i />
              <span>{product.formats.join(" + ")}</span>
            </>
          ) : null}
          <i />
          <span>v{product.version}</span>
          {product.releaseChannel === "beta" ? <span className="beta-tag">{t("beta")}</span> : null}
        </div>
      </div>
      <div className="product-state">
        <strong>{label}</strong>
        <span>{statusText(t, product, operation)}</span>
      </div>
      {hasAction(state) ? (
        <button type="button" className={`row-action ${state}`} disabled={isWaiting(state)} onClick={on.onAction}>
          {texts.action}
        </button>
      ) : null}
      <div className="row-menu-wrap">
        <button
          ref={menuButton}
          type="button"
          className="row-menu"
          aria-label={options}
          title={options}
          aria-expanded={menuOpen ? "true" : "false"}
          onClick={(click) => {
            click.stopPropagation();
            on.onMenu();
          }}
        >
          <Ellipsis size={19} aria-hidden="true" />
        </button>
        {menuOpen ? (
          <Popover anchor={menuButton} label={options} onClose={on.onDismissMenu} className="product-menu">
            <button type="button" onClick={item(on.onOpen)}>
              <List size={16} aria-hidden="true" />
              {t("productDetails")}
            </button>
            <button type="button" onClick={item(on.onReleaseNotes)}>
              <FileText size={16} aria-hidden="true" />
              {t("releaseNotes")}
            </button>
            {state !== "available" ? (
              <button type="button" className="danger" onClick={item(on.onUninstall)}>
                <Trash2 size={16} aria-hidden="true" />
                {t("uninstall")}
              </button>
            ) : null}
          </Popover>
        ) : null}
      </div>
      {operation && operation.progress > 0 ? (
        <span className="row-progress" aria-hidden="true" style={{ transform: `scaleX(${operation.progress})` }} />
      ) : null}
    </article>
  );
}
