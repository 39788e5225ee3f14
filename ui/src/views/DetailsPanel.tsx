// The side panel with one product's details.
//   <ProductDetails t product operation onClose onAction onReleaseNotes />
//     product: the product's record in the displayed list, or the handed-over record when the list no
//     longer holds it; operation: its OperationProgress or null.
import { ArrowUpRight, FileText, X } from "lucide-react";
import type { Translator } from "../i18n";
import { describeState, statusText, type OperationProgress, type ProductView } from "../state";
import { Dialog } from "../overlays";
import { accentStyle, hasAction, isWaiting } from "./productLook";

export interface ProductDetailsProps {
  t: Translator;
  product: ProductView;
  operation: OperationProgress | null | undefined;
  onClose: () => void;
  onAction: () => void;
  onReleaseNotes: () => void;
}

export function ProductDetails({ t, product, operation, onClose, onAction, onReleaseNotes }: ProductDetailsProps) {
  const texts = describeState(t, product.state);
  const status = statusText(t, product, operation);
  return (
    <Dialog kind="panel" label={t("openDetails", { product: product.name })} onClose={onClose}>
      <aside className="product-sheet inspector-layout" style={accentStyle(product.accent)}>
        <header className="inspector-heading">
          <h2>{t("productDetails")}</h2>
          <button
            type="button"
            className="sheet-close"
            data-initial-focus=""
            aria-label={t("closeDetails")}
            onClick={onClose}
          >
            <X size={19} aria-hidden="true" />
          </button>
        </header>
        <div className="inspector-content product-inspector">
          <div className="sheet-identity">
            <img className="sheet-artwork" src={product.artwork} alt="" />
            <div>
              <small>{product.functionalType}</small>
              <h3 className={`product-title ${product.nameStyle}`}>{product.name}</h3>
              <span>
                {t("version", { version: product.version })} · {product.formats.join(" + ")}
              </span>
            </div>
          </div>
          {product.description !== "" ? <p>{product.description}</p> : null}
          <div className="sheet-state">
            <strong>{texts.label}</strong>
            <span>{status}</span>
          </div>
          <div className="sheet-links">
            <button type="button" className="secondary" onClick={onReleaseNotes}>
              <FileText size={16} aria-hidden="true" />
              {t("releaseNotes")}
              <ArrowUpRight size={14} aria-hidden="true" />
            </button>
          </div>
        </div>
        <footer className="inspector-footer">
          {hasAction(product.state) ? (
            <button type="button" className="primary" disabled={isWaiting(product.state)} onClick={onAction}>
              {operation ? status : texts.action}
            </button>
          ) : null}
        </footer>
      </aside>
    </Dialog>
  );
}
