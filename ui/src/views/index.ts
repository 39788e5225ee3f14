// The views of the page: pure components that App feeds with data, the translator and handlers.
export { Header, PageFrame, type HeaderProps, type PageFrameProps } from "./PageFrame";
export { ProductRow, categoryLabel, type ProductRowProps } from "./ProductRow";
export {
  CATEGORY_TABS,
  CategoryTabs,
  ExploreView,
  YourProducts,
  inCategory,
  pendingInstallIds,
  type CategoryTabsProps,
  type ExploreViewProps,
  type YourProductsProps,
} from "./ProductLists";
export { ProductDetails, type ProductDetailsProps } from "./DetailsPanel";
export { PathField, SettingsPanel, Toggle, type PathFieldProps, type SettingsPanelProps } from "./SettingsPanel";
export {
  UninstallProductDialog,
  UninstallTavloDialog,
  type UninstallProductDialogProps,
  type UninstallTavloDialogProps,
} from "./UninstallDialogs";
