// The self-update notice under the header: a card that stays while the status moves between words that
// show a notice, with a message that is made anew (and fades in again) at every change of the status.
import { ArrowDownToLine, Check } from "lucide-react";
import type { TextKey, Translator } from "../i18n";
import type { UpdateStatus } from "../state";

export function noticeShown(settingsLoaded: boolean, status: UpdateStatus): boolean {
  return settingsLoaded && status !== "idle" && status !== "restarting";
}

function noticeTexts(status: UpdateStatus): { title: TextKey; text: TextKey; waiting: boolean } {
  if (status === "waiting") return { title: "tavloUpdateReady", text: "tavloUpdateWaitsForIdle", waiting: true };
  if (status === "downloading") {
    return { title: "tavloUpdateDownloading", text: "tavloUpdateAutomaticRestart", waiting: false };
  }
  return { title: "tavloUpdateFound", text: "tavloUpdateAutomaticRestart", waiting: false };
}

export interface UpdateNoticeProps {
  t: Translator;
  status: UpdateStatus;
}

export function UpdateNotice({ t, status }: UpdateNoticeProps) {
  const { title, text, waiting } = noticeTexts(status);
  const Icon = waiting ? Check : ArrowDownToLine;
  return (
    <div className="tavlo-update-notice">
      <div className="tavlo-update-message" key={status}>
        <span className="tavlo-update-icon" aria-hidden="true">
          <Icon size={16} strokeWidth={1.65} />
        </span>
        <div>
          <strong>{t(title)}</strong>
          <p>{t(text)}</p>
        </div>
      </div>
    </div>
  );
}
