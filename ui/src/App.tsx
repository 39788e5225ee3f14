// The root component: holds every piece of the page's long-lived state, starts its loading, polling,
// subscriptions and activity reports, and hands data, the translator and handlers to the views.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { installDragRegions, invoke, listen } from "./native";
import { makeTranslator } from "./i18n";
import {
  DEFAULT_SETTINGS,
  PageTracker,
  SUPPORT_URL,
  displayedProducts,
  errorText,
  followUpdateStatus,
  reportActivity,
  startLoading,
  type Category,
  type InstallRequest,
  type OperationMap,
  type ProductView,
  type Subscribe,
  type TavloSettings,
  type Toast as ToastRecord,
  type UpdateStatus,
  type View,
} from "./state";
import { Toast, useToastTimer } from "./overlays";
import { RestartLayer, UpdateNotice, noticeShown } from "./update";
import {
  ExploreView,
  Header,
  PageFrame,
  ProductDetails,
  SettingsPanel,
  UninstallProductDialog,
  UninstallTavloDialog,
  YourProducts,
} from "./views";

const call = (command: string, args?: Record<string, unknown>) => invoke<unknown>(command, args);
const subscribe: Subscribe = (event, handler) => listen(event, (shellEvent) => handler(shellEvent.payload as never));
const reportBusy = (busy: boolean) => void invoke("set_update_activity", { busy }).catch(() => undefined);

export default function App() {
  const [view, setView] = useState<View>("products");
  const [category, setCategory] = useState<Category>("all");
  const [products, setProducts] = useState<ProductView[]>([]);
  const [productsLoaded, setProductsLoaded] = useState(false);
  const [settings, setSettings] = useState<TavloSettings>(DEFAULT_SETTINGS);
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const [operations, setOperations] = useState<OperationMap>({});
  const [installRequest, setInstallRequest] = useState<InstallRequest | null>(null);
  const [updateStatus, setUpdateStatus] = useState<UpdateStatus>("idle");
  const [toast, setToast] = useState<ToastRecord | null>(null);
  const [detailsProduct, setDetailsProduct] = useState<ProductView | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [languageMenuOpen, setLanguageMenuOpen] = useState(false);
  const [openMenuId, setOpenMenuId] = useState<string | null>(null);
  const [productToUninstall, setProductToUninstall] = useState<ProductView | null>(null);
  const [uninstallTavloOpen, setUninstallTavloOpen] = useState(false);

  const language = settings.language;
  const t = useMemo(() => makeTranslator(language), [language]);
  const latestT = useRef(t);
  latestT.current = t;

  const tracker = useRef<PageTracker | null>(null);
  if (tracker.current === null) {
    tracker.current = new PageTracker({
      call,
      setProducts,
      setOperations,
      setProductsLoaded: () => setProductsLoaded(true),
      setInstallRequest,
      setToast,
      closeMenuAndDetails: () => {
        setOpenMenuId(null);
        setDetailsProduct(null);
      },
    });
  }
  const pageTracker = tracker.current;

  // A language chosen before the settings have loaded is kept on the page and saved onto the loaded
  // record, so the defaults never overwrite the stored folders and update choices.
  const settingsLoadedRef = useRef(false);
  const pendingLanguage = useRef<string | null>(null);

  const saveSettingsRecord = useCallback((record: TavloSettings, onFailure?: () => void) => {
    invoke("save_settings", { settings: record }).catch((failure: unknown) => {
      setToast({ kind: "error", message: errorText(latestT.current, failure) });
      onFailure?.();
    });
  }, []);

  const applyLoadedSettings = useCallback(
    (loaded: TavloSettings) => {
      const chosen = pendingLanguage.current;
      pendingLanguage.current = null;
      if (chosen === null) {
        setSettings(loaded);
        return;
      }
      const record = { ...loaded, language: chosen };
      setSettings(record);
      // No read follows this save, so a failed one brings the stored record back itself, unless a
      // newer choice or save has replaced the record meanwhile.
      saveSettingsRecord(record, () => setSettings((current) => (current === record ? loaded : current)));
    },
    [saveSettingsRecord],
  );

  const restarting = updateStatus === "restarting";
  const bodyInert = detailsProduct !== null || settingsOpen || productToUninstall !== null || uninstallTavloOpen;
  const busy =
    !productsLoaded ||
    !settingsLoaded ||
    bodyInert ||
    languageMenuOpen ||
    openMenuId !== null ||
    installRequest !== null;

  useEffect(() => {
    document.documentElement.lang = language;
  }, [language]);

  // A row's menu goes with its row: a product that leaves the list takes its open menu along, so no
  // unseen menu keeps the page busy.
  useEffect(() => {
    setOpenMenuId((open) => (open !== null && !products.some((product) => product.id === open) ? null : open));
  }, [products]);

  useEffect(() => {
    pageTracker.activate();
    return () => pageTracker.dispose();
  }, [pageTracker]);

  useEffect(
    () =>
      startLoading(pageTracker, t, {
        call,
        subscribe,
        target: window,
        setSettings: applyLoadedSettings,
        setSettingsLoaded: (current) => {
          // The page stops waiting on the first read that settles; choices are saved at once only
          // after a read whose outcome the page took.
          if (current) settingsLoadedRef.current = true;
          setSettingsLoaded(true);
        },
      }),
    [pageTracker, t, applyLoadedSettings],
  );

  // The tracker learns of a restart at once, so no install request can start in between.
  useEffect(
    () =>
      followUpdateStatus(call, subscribe, (status) => {
        pageTracker.setRestarting(status === "restarting");
        setUpdateStatus(status);
      }),
    [pageTracker],
  );

  useEffect(() => reportActivity(window, busy, reportBusy), [busy]);

  useEffect(() => installDragRegions(document), []);

  useToastTimer(toast, setToast);

  const shown = useMemo(() => displayedProducts(products, operations), [products, operations]);

  const requestInstall = useCallback((ids: string[]) => void pageTracker.requestInstall(t, ids), [pageTracker, t]);
  const reloadProducts = useCallback(() => void pageTracker.reloadProducts(t), [pageTracker, t]);
  const openLink = (url: string) =>
    invoke("open_external", { url }).catch((failure: unknown) =>
      setToast({ kind: "error", message: errorText(latestT.current, failure) }),
    );

  const chooseLanguage = (code: string) => {
    const record = { ...settings, language: code };
    setSettings(record);
    setLanguageMenuOpen(false);
    if (settingsLoadedRef.current) {
      // The latest choice wins over one still waiting for the settings.
      pendingLanguage.current = null;
      saveSettingsRecord(record);
    } else {
      pendingLanguage.current = code;
    }
  };

  const openDetails = (product: ProductView) => {
    setOpenMenuId(null);
    setDetailsProduct(product);
  };

  const detailsShown = detailsProduct ? (shown.find((item) => item.id === detailsProduct.id) ?? detailsProduct) : null;

  const header = (
    <Header
      t={t}
      view={view}
      onViewChange={setView}
      language={language}
      languageMenuOpen={languageMenuOpen}
      restarting={restarting}
      onToggleLanguageMenu={() => setLanguageMenuOpen((open) => !open)}
      onCloseLanguageMenu={() => setLanguageMenuOpen(false)}
      onChooseLanguage={chooseLanguage}
      onOpenSettings={() => setSettingsOpen(true)}
    />
  );

  const currentView =
    view === "products" ? (
      <YourProducts
        t={t}
        products={shown}
        operations={operations}
        loaded={productsLoaded}
        category={category}
        onCategoryChange={setCategory}
        openMenuId={restarting ? null : openMenuId}
        onOpenDetails={openDetails}
        onAction={(id) => requestInstall([id])}
        onMenu={(id) => setOpenMenuId((open) => (open === id ? null : id))}
        onDismissMenu={() => setOpenMenuId(null)}
        onReleaseNotes={(product) => {
          setOpenMenuId(null);
          void openLink(product.releaseNotesUrl);
        }}
        onUninstall={(product) => {
          setOpenMenuId(null);
          setProductToUninstall(product);
        }}
        onUpdateAll={requestInstall}
        onExplore={() => setView("explore")}
      />
    ) : (
      <ExploreView
        t={t}
        products={shown}
        loaded={productsLoaded}
        category={category}
        onCategoryChange={setCategory}
        onOpenDetails={openDetails}
      />
    );

  const overlays = (
    <>
      {detailsProduct && detailsShown ? (
        <ProductDetails
          t={t}
          product={detailsShown}
          operation={operations[detailsProduct.id] ?? null}
          onClose={() => setDetailsProduct(null)}
          onAction={() => requestInstall([detailsProduct.id])}
          onReleaseNotes={() => void openLink(detailsProduct.releaseNotesUrl)}
        />
      ) : null}
      {settingsOpen ? (
        <SettingsPanel
          t={t}
          value={settings}
          onClose={() => setSettingsOpen(false)}
          onSave={(record) => {
            setSettings(record);
            setSettingsOpen(false);
            setToast({ kind: "ok", message: t("settingsSaved") });
            reloadProducts();
          }}
          onCheckUpdates={() =>
            void invoke("check_for_updates").catch((failure: unknown) =>
              setToast({ kind: "error", message: errorText(latestT.current, failure) }),
            )
          }
          onSupport={() => void openLink(SUPPORT_URL)}
          onUninstallTavlo={() => {
            setSettingsOpen(false);
            setUninstallTavloOpen(true);
          }}
        />
      ) : null}
      {productToUninstall ? (
        <UninstallProductDialog
          t={t}
          product={productToUninstall}
          onClose={() => setProductToUninstall(null)}
          onSuccess={(text) => {
            setProductToUninstall(null);
            setToast({ kind: "ok", message: text });
            reloadProducts();
          }}
        />
      ) : null}
      {uninstallTavloOpen ? <UninstallTavloDialog t={t} onClose={() => setUninstallTavloOpen(false)} /> : null}
      {toast ? <Toast toast={toast} t={t} onDismiss={() => setToast(null)} /> : null}
    </>
  );

  return (
    <PageFrame
      restarting={restarting}
      swallowInput={restarting || installRequest !== null}
      bodyInert={bodyInert}
      onRootClick={() => setOpenMenuId(null)}
      restartLayer={<RestartLayer t={t} />}
      header={header}
      notice={noticeShown(settingsLoaded, updateStatus) ? <UpdateNotice t={t} status={updateStatus} /> : null}
      view={currentView}
      overlays={overlays}
    />
  );
}
