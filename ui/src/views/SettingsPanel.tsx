// The settings panel and its folder field.
//   <SettingsPanel t value onClose onSave(record) onCheckUpdates onSupport onUninstallTavlo />
//     Edits a copy of value taken when it opens; choose_directory and save_settings are its own calls,
//     and onSave receives the record that was saved.
//   <PathField t label value onChange(text) onChoose />
import { useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from "react";
import { ArrowUpRight, FolderOpen, LifeBuoy, RefreshCw, Trash2, X } from "lucide-react";
import { invoke } from "../native";
import type { Translator } from "../i18n";
import { errorText, type TavloSettings } from "../state";
import { Dialog } from "../overlays";

export interface PathFieldProps {
  t: Translator;
  label: string;
  value: string;
  onChange: (text: string) => void;
  onChoose: () => void;
}

export function PathField({ t, label, value, onChange, onChoose }: PathFieldProps) {
  const id = useId();
  const choose = t("choosePath", { label });
  return (
    <div className="path-field">
      <label htmlFor={id}>{label}</label>
      <div>
        <input id={id} type="text" value={value} onChange={(edit) => onChange(edit.target.value)} />
        <button type="button" aria-label={choose} title={choose} onClick={onChoose}>
          <FolderOpen size={17} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}

interface ToggleProps {
  title: string;
  description: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}

export function Toggle({ title, description, checked, disabled = false, onChange }: ToggleProps) {
  return (
    <label className="toggle-row">
      <span>
        <strong>{title}</strong>
        <small>{description}</small>
      </span>
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(edit) => onChange(edit.target.checked)} />
    </label>
  );
}

export interface SettingsPanelProps {
  t: Translator;
  value: TavloSettings;
  onClose: () => void;
  onSave: (record: TavloSettings) => void;
  onCheckUpdates: () => void;
  onSupport: () => void;
  onUninstallTavlo: () => void;
}

type FolderKey = "customVst3Directory" | "contentDirectory";

export function SettingsPanel({ t, value, onClose, onSave, onCheckUpdates, onSupport, onUninstallTavlo }: SettingsPanelProps) {
  const [copy, setCopy] = useState<TavloSettings>(value);
  const [error, setError] = useState("");
  const errorLine = useRef<HTMLParagraphElement>(null);
  const edit = (change: Partial<TavloSettings>) => setCopy((current) => ({ ...current, ...change }));

  const chooseFolder = (key: FolderKey) => {
    invoke<string | null>("choose_directory")
      .then((path) => {
        if (typeof path === "string" && path !== "") edit({ [key]: path });
      })
      // A chooser that cannot open leaves the field as it was; there is nothing to add to it.
      .catch(() => undefined);
  };

  const save = (submit: FormEvent) => {
    submit.preventDefault();
    setError("");
    const record = copy;
    invoke("save_settings", { settings: record })
      .then(() => onSave(record))
      .catch((failure: unknown) => setError(errorText(t, failure)));
  };

  // The error line sits below the update settings, often out of the content's view: each refusal
  // scrolls it in, so the press on Save is seen to have an answer.
  useEffect(() => {
    if (error !== "") errorLine.current?.scrollIntoView({ block: "nearest" });
  }, [error]);

  const section = (title: string, children: ReactNode) => (
    <section>
      <h3>{title}</h3>
      {children}
    </section>
  );

  return (
    <Dialog kind="settings" label={t("settings")} onClose={onClose}>
      <form className="settings-dialog inspector-layout" onSubmit={save}>
        <header className="inspector-heading">
          <h2>{t("settings")}</h2>
          <button type="button" className="sheet-close" data-initial-focus="" aria-label={t("closeSettings")} onClick={onClose}>
            <X size={19} aria-hidden="true" />
          </button>
        </header>
        <div className="inspector-content">
          {section(
            t("pluginFormats"),
            <Toggle
              title="VST3"
              description={t("installDetectVst3")}
              checked={copy.installVst3}
              onChange={(installVst3) => edit({ installVst3 })}
            />,
          )}
          {section(
            t("locations"),
            <>
              <Toggle
                title={t("customVst3Path")}
                description={t("customVst3Description")}
                checked={copy.customVst3Enabled}
                onChange={(customVst3Enabled) => edit({ customVst3Enabled })}
              />
              {copy.customVst3Enabled ? (
                <PathField
                  t={t}
                  label={t("vst3Directory")}
                  value={copy.customVst3Directory}
                  onChange={(customVst3Directory) => edit({ customVst3Directory })}
                  onChoose={() => chooseFolder("customVst3Directory")}
                />
              ) : null}
              <PathField
                t={t}
                label={t("contentPath")}
                value={copy.contentDirectory}
                onChange={(contentDirectory) => edit({ contentDirectory })}
                onChoose={() => chooseFolder("contentDirectory")}
              />
            </>,
          )}
          {section(
            t("tavloUpdates"),
            <>
              <div className="settings-quick-actions">
                <button type="button" className="secondary" onClick={onCheckUpdates}>
                  <span>
                    <RefreshCw size={16} strokeWidth={1.6} aria-hidden="true" />
                    {t("checkUpdates")}
                  </span>
                </button>
                <button type="button" className="secondary" onClick={onSupport}>
                  <span>
                    <LifeBuoy size={16} strokeWidth={1.6} aria-hidden="true" />
                    {t("support")}
                  </span>
                  <ArrowUpRight size={14} aria-hidden="true" />
                </button>
              </div>
              <Toggle
                title={t("checkAutomatically")}
                description={t("checkAutomaticallyDescription")}
                checked={copy.checkTavloUpdatesAutomatically}
                onChange={(checkTavloUpdatesAutomatically) => edit({ checkTavloUpdatesAutomatically })}
              />
              <Toggle
                title={t("installAutomatically")}
                description={t("installAutomaticallyDescription")}
                checked={copy.installTavloUpdatesAutomatically}
                disabled={!copy.checkTavloUpdatesAutomatically}
                onChange={(installTavloUpdatesAutomatically) => edit({ installTavloUpdatesAutomatically })}
              />
            </>,
          )}
          {error !== "" ? (
            <p ref={errorLine} className="form-error" role="alert">
              {error}
            </p>
          ) : null}
          <section className="settings-maintenance">
            <button type="button" className="danger-quiet" onClick={onUninstallTavlo}>
              <Trash2 size={15} aria-hidden="true" />
              {t("uninstallTavlo")}
            </button>
          </section>
        </div>
        <footer className="inspector-footer">
          <button type="button" className="secondary" onClick={onClose}>
            {t("cancel")}
          </button>
          <button type="submit" className="primary">
            {t("saveSettings")}
          </button>
        </footer>
      </form>
    </Dialog>
  );
}
