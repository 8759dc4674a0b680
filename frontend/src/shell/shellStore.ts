// Shell preferences (only the open sidebar section is stored) and shell state.
import { create } from "zustand";

export const SHELL_PREFERENCES_KEY = "ferrovane-shell-preferences";

function readExpanded(): string[] {
  try {
    const raw = window.localStorage.getItem(SHELL_PREFERENCES_KEY);
    if (!raw) return [];
    const parsed = JSON.parse(raw) as { expandedSectionIds?: unknown };
    const ids = Array.isArray(parsed.expandedSectionIds) ? parsed.expandedSectionIds.filter((x) => typeof x === "string") : [];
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
  recoveryBannerDismissed: boolean;
  staleBannerDismissed: boolean;
  toggleSidebar: () => void;
  toggleSection: (id: string) => void;
  openSection: (id: string) => void;
  triggerRouteReset: () => void;
  setSearchOpen: (open: boolean) => void;
  setRecoveryBannerDismissed: (dismissed: boolean) => void;
  dismissStaleBanner: () => void;
}

export const useShell = create<ShellState>((set, get) => ({
  sidebarCollapsed: false,
  expandedSectionIds: readExpanded(),
  navigationResetNonce: 0,
  searchOpen: false,
  recoveryBannerDismissed: false,
  staleBannerDismissed: false,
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
  setRecoveryBannerDismissed: (dismissed) => set({ recoveryBannerDismissed: dismissed }),
  dismissStaleBanner: () => set({ staleBannerDismissed: true }),
}));
