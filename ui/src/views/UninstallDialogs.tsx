// The two confirmations that end in a removal.
//   <UninstallProductDialog t product onClose onSuccess(text) />  runs uninstall_product itself
//   <UninstallTavloDialog t onClose />                            runs uninstall_tavlo itself
import { useState } from "react";
import { invoke } from "../native";
import type { Translator } from "../i18n";
import { errorText, type ProductView } from "../state";
import { Dialog } from "../overlays";
import { Toggle } from "./SettingsPanel";

interface ConfirmRemovalProps {
  t: Translator;
  error: string;
  running: boolean;
  label: string;
  runningLabel: string;
  onCancel: () => void;
  onConfirm: () => void;
}

// The failure line and the Cancel / remove buttons both confirmations end with.
function ConfirmRemoval({ t, error, running, label, runningLabel, onCancel, onConfirm }: ConfirmRemovalProps) {
  return (
    <>
      {error !== "" ? <p className="form-error">{error}</p> : null}
      <footer>
        <button type="button" className="secondary" onClick={onCancel}>
          {t("cancel")}
        </button>
        <button type="button" className="danger-action" disabled={running} onClick={onConfirm}>
          {running ? runningLabel : label}
        </button>
      </footer>
    </>
  );
}

export interface UninstallProductDialogProps {
  t: Translator;
  product: Pick<ProductView, "id" | "name">;
  onClose: () => void;
  onSuccess: (text: string) => void;
}

export function UninstallProductDialog({ t, product, onClose, onSuccess }: UninstallProductDialogProps) {
  const [removeEverything, setRemoveEverything] = useState(false);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState("");

  const remove = () => {
    setRunning(true);
    setError("");
    invoke("uninstall_product", { productId: product.id, removeEverything })
      .then(() => onSuccess(t("uninstalled", { product: product.name })))
      .catch((failure: unknown) => setError(errorText(t, failure)))
      .finally(() => setRunning(false));
  };

  return (
    <Dialog kind="modal" alert label={`${t("uninstall")} ${product.name}`} onClose={onClose}>
      <div className="confirm-dialog">
        <small>{t("uninstall").toUpperCase()}</small>
        <h2>{t("removeProduct", { product: product.name })}</h2>
        <p>{t("removeDescription")}</p>
        <Toggle
          title={t("removeCreativeData")}
          description={t("removeCreativeDataDescription")}
          checked={removeEverything}
          onChange={setRemoveEverything}
        />
        <ConfirmRemoval
          t={t}
          error={error}
          running={running}
          label={t("uninstall")}
          runningLabel={t("removing")}
          onCancel={onClose}
          onConfirm={remove}
        />
      </div>
    </Dialog>
  );
}

export interface UninstallTavloDialogProps {
  t: Translator;
  onClose: () => void;
}

export function UninstallTavloDialog({ t, onClose }: UninstallTavloDialogProps) {
  const [running, setRunning] = useState(false);
  const [error, setError] = useState("");

  // A started uninstaller closes the application shortly, so the button stays disabled on success.
  const remove = () => {
    setRunning(true);
    setError("");
    invoke("uninstall_tavlo").catch((failure: unknown) => {
      setError(errorText(t, failure));
      setRunning(false);
    });
  };

  return (
    <Dialog kind="modal" alert label={t("uninstallTavloQuestion")} onClose={onClose}>
      <div className="confirm-dialog">
        <h2>{t("uninstallTavloQuestion")}</h2>
        <p>{t("uninstallTavloDescription")}</p>
        <ConfirmRemoval
          t={t}
          error={error}
          running={running}
          label={t("uninstallTavlo")}
          runningLabel={t("removingTavlo")}
          onCancel={onClose}
          onConfirm={remove}
        />
      </div>
    </Dialog>
  );
}
