// Shell preferences (only the open sidebar section is stored) and shell state.
import { create } from "zustand";

export const SHELL_PREFERENCES_KEY = "ferrovane-shell-preferences";

function readExpanded(): string[] {
  try {
    const raw = window.localStorage.getItem(SHELL_PREFERENCES_KEY);
    if (!raw) return [];
    const parsed = JSON.parse(raw) as { expandedSectionIds?: unknown };
    const ids = Array.isArray(parsed.expandedSectionIds)
      ? parsed.expandedSectionIds.filter((x) => typeof x === "string")
      : [];
    return ids.slice(0, 1);
  } catch {
    return [];
  }
}

function writeExpanded(ids: string[]): void {
  try {
    window.localStorage.setItem(SHELL_PREFERENCES_KEY, JSON.stringify({ expandedSectionIds: ids }));
  } catch {
    // preference only
  }
}

interface ShellState {
  sidebarCollapsed: boolean;
  expandedSectionIds: string[];
  navigationResetNonce: number;
  searchOpen: boolean;
  calculatorOpen: boolean;
  calculatorExpanded: boolean;
  recoveryBannerDismissed: boolean;
  staleBannerDismissed: boolean;
  /** Forms with unsaved changes that are registered now. */
  dirtyGuardIds: string[];
  /** The editors among them whose fields the user changed (their guards watch the fields). */
  editedGuardIds: string[];
  /**
   * How many of the user's own steps the program answered in this window: a change it accepted
   * (a save, a confirm), or one it refused because the record changed elsewhere, which reloads it.
   */
  answeredSteps: number;
  navigationGuardOpen: boolean;
  pendingProceed: (() => void) | null;
  pendingCancel: (() => void) | null;
  toggleSidebar: () => void;
  toggleSection: (id: string) => void;
  openSection: (id: string) => void;
  triggerRouteReset: () => void;
  setSearchOpen: (open: boolean) => void;
  setCalculatorOpen: (open: boolean) => void;
  setCalculatorExpanded: (expanded: boolean) => void;
  setRecoveryBannerDismissed: (dismissed: boolean) => void;
  dismissStaleBanner: () => void;
  registerDirty: (id: string) => void;
  unregisterDirty: (id: string) => void;
  /** An editor's field changed by the user: the editor is dirty. */
  markEdited: (id: string) => void;
  /** An editor saved, closed or left: it holds nothing unsaved. */
  clearEdited: (id: string) => void;
  /** Runs `proceed` now when no form is dirty, else after the user agrees to leave. */
  confirmLeave: (proceed: () => void, cancel?: () => void) => void;
  resolveNavigationGuard: (leave: boolean) => void;
  /** A route reset that asks first when a form is dirty. */
  requestRouteReset: () => void;
}

export const isFormDirty = (s: { dirtyGuardIds: string[] }) => s.dirtyGuardIds.length > 0;

export const useShell = create<ShellState>((set, get) => ({
  sidebarCollapsed: false,
  expandedSectionIds: readExpanded(),
  navigationResetNonce: 0,
  searchOpen: false,
  calculatorOpen: false,
  calculatorExpanded: true,
  recoveryBannerDismissed: false,
  staleBannerDismissed: false,
  dirtyGuardIds: [],
  editedGuardIds: [],
  answeredSteps: 0,
  navigationGuardOpen: false,
  pendingProceed: null,
  pendingCancel: null,
  toggleSidebar: () => set((s) => ({ sidebarCollapsed: !s.sidebarCollapsed })),
  toggleSection: (id) => {
    const next = get().expandedSectionIds.includes(id) ? [] : [id];
    writeExpanded(next);
    set({ expandedSectionIds: next });
  },
  openSection: (id) => {
    writeExpanded([id]);
    set({ expandedSectionIds: [id] });
  },
  triggerRouteReset: () => set((s) => ({ navigationResetNonce: s.navigationResetNonce + 1 })),
  setSearchOpen: (open) => set({ searchOpen: open }),
  setCalculatorOpen: (open) => set({ calculatorOpen: open }),
  setCalculatorExpanded: (expanded) => set({ calculatorExpanded: expanded }),
  setRecoveryBannerDismissed: (dismissed) => set({ recoveryBannerDismissed: dismissed }),
  dismissStaleBanner: () => set({ staleBannerDismissed: true }),
  registerDirty: (id) =>
    set((s) => (s.dirtyGuardIds.includes(id) ? s : { dirtyGuardIds: [...s.dirtyGuardIds, id] })),
  unregisterDirty: (id) => set((s) => ({ dirtyGuardIds: s.dirtyGuardIds.filter((x) => x !== id) })),
  markEdited: (id) =>
    set((s) =>
      s.editedGuardIds.includes(id)
        ? s
        : {
            editedGuardIds: [...s.editedGuardIds, id],
            dirtyGuardIds: s.dirtyGuardIds.includes(id)
              ? s.dirtyGuardIds
              : [...s.dirtyGuardIds, id],
          },
    ),
  clearEdited: (id) =>
    set((s) =>
      s.editedGuardIds.includes(id)
        ? {
            editedGuardIds: s.editedGuardIds.filter((x) => x !== id),
            dirtyGuardIds: s.dirtyGuardIds.filter((x) => x !== id),
          }
        : s,
    ),
  confirmLeave: (proceed, cancel) => {
    if (!isFormDirty(get())) {
      proceed();
      return;
    }
    set({ navigationGuardOpen: true, pendingProceed: proceed, pendingCancel: cancel ?? null });
  },
  resolveNavigationGuard: (leave) => {
    const { pendingProceed, pendingCancel } = get();
    set({ navigationGuardOpen: false, pendingProceed: null, pendingCancel: null });
    if (leave) pendingProceed?.();
    else pendingCancel?.();
  },
  requestRouteReset: () => get().confirmLeave(() => get().triggerRouteReset()),
}));
