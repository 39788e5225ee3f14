// The two views of the catalogue and their shared category tabs.
//   <CategoryTabs t category onChange(category) />
//   <YourProducts t products operations loaded category onCategoryChange openMenuId onOpenDetails(product)
//     onAction(id) onMenu(id) onDismissMenu() onReleaseNotes(product) onUninstall(product) onUpdateAll(ids)
//     onExplore() />
//     products: the displayed product list (display states); openMenuId: the open row menu, already
//     null while restarting.
//   <ExploreView t products loaded category onCategoryChange onOpenDetails(product) />
import { ArrowDownToLine, ChevronRight } from "lucide-react";
import type { TextKey, Translator } from "../i18n";
import { summaryLine, type Category, type OperationMap, type ProductView } from "../state";
import { ProductRow } from "./ProductRow";

export const CATEGORY_TABS: readonly { id: Category; key: TextKey }[] = [
  { id: "all", key: "all" },
  { id: "standalone", key: "standalones" },
  { id: "instrument", key: "instruments" },
  { id: "effect", key: "effects" },
  { id: "sound-library", key: "soundLibraries" },
];

export function inCategory(product: ProductView, category: Category): boolean {
  return category === "all" || product.category === category;
}

// The products that Update All hands over: every pending update or repair, whatever tab is shown.
export function pendingInstallIds(products: readonly ProductView[]): string[] {
  return products.filter((product) => product.state === "update" || product.state === "partial").map((p) => p.id);
}

export interface CategoryTabsProps {
  t: Translator;
  category: Category;
  onChange: (category: Category) => void;
}

export function CategoryTabs({ t, category, onChange }: CategoryTabsProps) {
  return (
    <div className="category-tabs" role="group" aria-label={t("categories")}>
      {CATEGORY_TABS.map((tab) => (
        <button
          key={tab.id}
          type="button"
          aria-pressed={tab.id === category ? "true" : "false"}
          onClick={() => onChange(tab.id)}
        >
          {t(tab.key)}
        </button>
      ))}
    </div>
  );
}

function LoadingStatus({ t }: { t: Translator }) {
  return (
    <div className="catalog-loading" role="status">
      <i />
      <span>{t("loadingProducts")}</span>
    </div>
  );
}

export interface YourProductsProps {
  t: Translator;
  products: readonly ProductView[];
  operations: OperationMap;
  loaded: boolean;
  category: Category;
  onCategoryChange: (category: Category) => void;
  openMenuId: string | null;
  onOpenDetails: (product: ProductView) => void;
  onAction: (id: string) => void;
  onMenu: (id: string) => void;
  onDismissMenu: () => void;
  onReleaseNotes: (product: ProductView) => void;
  onUninstall: (product: ProductView) => void;
  onUpdateAll: (ids: string[]) => void;
  onExplore: () => void;
}

export function YourProducts({ t, products, operations, loaded, category, ...on }: YourProductsProps) {
  const updates = products.filter((product) => product.state === "update").length;
  const repairs = products.filter((product) => product.state === "partial").length;
  const rows = products.filter((product) => inCategory(product, category));
  return (
    <section className="workspace">
      <div className="page-head">
        <div>
          <h1>{t("yourProducts")}</h1>
          <p>{summaryLine(t, products.length, updates, repairs)}</p>
        </div>
        {updates > 0 ? (
          <button type="button" className="update-all secondary" onClick={() => on.onUpdateAll(pendingInstallIds(products))}>
            <ArrowDownToLine size={15} aria-hidden="true" />
            {t("updateAll")}
          </button>
        ) : null}
      </div>
      <CategoryTabs t={t} category={category} onChange={on.onCategoryChange} />
      <div className="product-list">
        {rows.map((product) => (
          <ProductRow
            key={product.id}
            t={t}
            product={product}
            operation={operations[product.id]}
            menuOpen={on.openMenuId === product.id}
            onOpen={() => on.onOpenDetails(product)}
            onAction={() => on.onAction(product.id)}
            onMenu={() => on.onMenu(product.id)}
            onDismissMenu={on.onDismissMenu}
            onReleaseNotes={() => on.onReleaseNotes(product)}
            onUninstall={() => on.onUninstall(product)}
          />
        ))}
        {!loaded ? <LoadingStatus t={t} /> : null}
        {loaded && rows.length === 0 ? (
          <div className="empty-state">
            <span>{t("noLicensedProducts")}</span>
            <button type="button" onClick={on.onExplore}>
              {t("exploreVelsa")}
            </button>
          </div>
        ) : null}
      </div>
    </section>
  );
}

export function availableCount(t: Translator, count: number): string {
  return count === 1 ? t("oneAvailableProduct") : t("availableProducts", { count });
}

export interface ExploreViewProps {
  t: Translator;
  products: readonly ProductView[];
  loaded: boolean;
  category: Category;
  onCategoryChange: (category: Category) => void;
  onOpenDetails: (product: ProductView) => void;
}

export function ExploreView({ t, products, loaded, category, onCategoryChange, onOpenDetails }: ExploreViewProps) {
  const rows = products.filter((product) => product.releaseChannel === "stable" && inCategory(product, category));
  return (
    <section className="workspace explore-workspace">
      <div className="page-head">
        <div>
          <h1>{t("explore")}</h1>
          <p>{availableCount(t, rows.length)}</p>
        </div>
      </div>
      <CategoryTabs t={t} category={category} onChange={onCategoryChange} />
      <div className="product-list">
        {rows.map((product) => (
          <article key={product.id} className="explore-row">
            <img className="explore-artwork" src={product.artwork} alt="" />
            <div className="explore-copy">
              <small>{product.functionalType}</small>
              <h2 className={`product-title ${product.nameStyle}`}>{product.name}</h2>
              <p>{product.description}</p>
            </div>
            <div className="explore-action">
              <strong>{t("inYourTavlo")}</strong>
              <button
                type="button"
                className="secondary"
                aria-label={t("openDetails", { product: product.name })}
                onClick={() => onOpenDetails(product)}
              >
                {t("productDetails")}
                <ChevronRight size={16} aria-hidden="true" />
              </button>
            </div>
          </article>
        ))}
        {!loaded ? <LoadingStatus t={t} /> : null}
        {loaded && rows.length === 0 ? <div className="empty-state">{availableCount(t, 0)}</div> : null}
      </div>
    </section>
  );
}
