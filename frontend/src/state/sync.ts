// Progress of the running sync, fed by the back end's sync events.
import { create } from "zustand";

export type SyncPhase = "idle" | "push" | "pull" | "completed" | "error";

export interface SyncProgressState {
  isSyncing: boolean;
  isInitialSync: boolean;
  isOverlayOpen: boolean;
  overlayDismissed: boolean;
  recordsPulled: number;
  recordsPushed: number;
  phase: SyncPhase;
  statusMessage: string;
  errorMessage: string | null;
}

export const initialSyncState: SyncProgressState = {
  isSyncing: false,
  isInitialSync: false,
  isOverlayOpen: false,
  overlayDismissed: false,
  recordsPulled: 0,
  recordsPushed: 0,
  phase: "idle",
  statusMessage: "",
  errorMessage: null,
};

export const useSyncProgress = create<SyncProgressState>(() => ({ ...initialSyncState }));

type Payload = Record<string, unknown> | null | undefined;
const obj = (p: unknown): Payload =>
  typeof p === "object" && p !== null ? (p as Record<string, unknown>) : null;
const num = (v: unknown): number | undefined =>
  typeof v === "number" && Number.isFinite(v) ? v : undefined;
const str = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const phaseOf = (v: unknown): SyncPhase | undefined =>
  v === "idle" || v === "push" || v === "pull" || v === "completed" || v === "error"
    ? v
    : undefined;

export function onSyncStarted(payload: unknown): void {
  const p = obj(payload);
  const isInitialSync = p?.isInitialSync === true;
  useSyncProgress.setState((s) => ({
    isSyncing: true,
    isInitialSync,
    isOverlayOpen: isInitialSync && !s.overlayDismissed ? true : s.isOverlayOpen,
    phase: phaseOf(p?.phase) ?? "push",
    recordsPulled: 0,
    recordsPushed: 0,
    statusMessage: str(p?.message) ?? "",
    errorMessage: null,
  }));
}

export function onSyncProgress(payload: unknown): void {
  const p = obj(payload);
  useSyncProgress.setState((s) => {
    const isInitialSync = typeof p?.isInitialSync === "boolean" ? p.isInitialSync : s.isInitialSync;
    return {
      isSyncing: true,
      isInitialSync,
      isOverlayOpen: s.isOverlayOpen || (isInitialSync && !s.overlayDismissed),
      phase: phaseOf(p?.phase) ?? "pull",
      recordsPulled: num(p?.recordsPulled) ?? s.recordsPulled,
      recordsPushed: num(p?.recordsPushed) ?? s.recordsPushed,
      statusMessage: str(p?.message) ?? str(p?.statusMessage) ?? s.statusMessage,
    };
  });
}

export function onSyncCompleted(): void {
  useSyncProgress.setState({ isSyncing: false, phase: "completed", errorMessage: null });
}

export function onSyncError(payload: unknown, defaultText: string): void {
  const p = obj(payload);
  const text =
    str(p?.error) || str(p?.message) || (typeof payload === "string" && payload) || defaultText;
  useSyncProgress.setState({ isSyncing: false, phase: "error", errorMessage: text });
}

export function closeOverlay(dismissed: boolean): void {
  useSyncProgress.setState((s) => ({
    isOverlayOpen: false,
    overlayDismissed: s.overlayDismissed || dismissed,
  }));
}
