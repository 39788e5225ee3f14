// The self-update notice and the restart layer.
export { RestartLayer } from "./RestartLayer";
export { UpdateNotice, noticeShown, type UpdateNoticeProps } from "./UpdateNotice";
