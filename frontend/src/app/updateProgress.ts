// The update download's progress as the prompt's bar shows it. The back end
// sends the download's steps as one event, "updater-download-progress":
// {"event": "Started", "data": {"contentLength": n | null}}, then
// {"event": "Progress", "data": {"chunkLength": n}} per part, then
// {"event": "Finished"}.
export const UPDATE_PROGRESS_EVENT = "updater-download-progress";

export interface DownloadProgress {
  total: number | null;
  received: number;
  finished: boolean;
}

export const NO_PROGRESS: DownloadProgress = { total: null, received: 0, finished: false };

type ProgressEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished" };

export function nextProgress(state: DownloadProgress, payload: unknown): DownloadProgress {
  const e = payload as ProgressEvent | null;
  if (!e || typeof e !== "object") return state;
  switch (e.event) {
    case "Started": {
      const total = e.data?.contentLength;
      return {
        total: typeof total === "number" && total > 0 ? total : null,
        received: 0,
        finished: false,
      };
    }
    case "Progress":
      return { ...state, received: state.received + (e.data?.chunkLength ?? 0) };
    case "Finished":
      return { ...state, finished: true };
    default:
      return state;
  }
}

/** Whole per cent: 100 once finished, received ÷ total while the total is known, else 0. */
export function progressPercent(p: DownloadProgress): number {
  if (p.finished) return 100;
  if (!p.total) return 0;
  return Math.min(100, Math.round((p.received / p.total) * 100));
}
