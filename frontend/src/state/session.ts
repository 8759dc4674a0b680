// The signed-in session of this window: one store, read field by field.
import { create } from "zustand";
import type { HeldPermissions } from "../lib/permissions";

export const ACTIVE_BRANCH_KEY = "ferrovane-active-branch";
const DEFAULT_TOKEN_LIFETIME_S = 900;
const DEFAULT_GRACE_S = 604_800;

export interface SessionUser {
  name?: string;
  email?: string;
  [field: string]: unknown;
}

/** The sign-in result of `auth_login` and `auth_restore_session`. */
export interface LoginResult {
  success: boolean;
  user?: SessionUser | null;
  permissions?: string[] | null;
  roles?: string[] | null;
  allLocations?: boolean | null;
  defaultLocationId?: string | null;
  tokenExpiresAt?: number | null;
  graceExpiresAt?: number | null;
  error?: { code: string; message: string } | null;
}

export interface LoginPayload {
  user: SessionUser;
  permissions: string[];
  roles: string[];
  allLocations: boolean;
  homeBranchId: string | null;
  tokenExpiresAt: number;
  graceExpiresAt: number;
}

const nowSeconds = () => Math.floor(Date.now() / 1000);

export function buildLoginPayload(result: LoginResult): LoginPayload {
  if (!result || result.success !== true || !result.user) {
    throw new Error("Cannot build payload from failed login result");
  }
  return {
    user: result.user,
    permissions: result.permissions ?? [],
    roles: result.roles ?? [],
    allLocations: result.allLocations ?? false,
    homeBranchId: result.defaultLocationId ?? null,
    tokenExpiresAt: result.tokenExpiresAt ?? nowSeconds() + DEFAULT_TOKEN_LIFETIME_S,
    graceExpiresAt: result.graceExpiresAt ?? nowSeconds() + DEFAULT_GRACE_S,
  };
}

export function computeIsOwner(permissions: HeldPermissions, roles: readonly string[]): boolean {
  return permissions.has("system:owner") && roles.includes("Owner");
}

/** Whether one of the roles is named admin or owner (trimmed, in any case). */
export function hasAdminOrOwnerRole(roles: readonly string[]): boolean {
  return roles.some((r) => {
    const name = r.trim().toLowerCase();
    return name === "admin" || name === "owner";
  });
}

/** Money figures are shown to holders of "finance:view_kpis" and to admins and owners. */
export function canViewKpis(permissions: HeldPermissions, roles: readonly string[]): boolean {
  return permissions.has("finance:view_kpis") || hasAdminOrOwnerRole(roles);
}

function readStoredBranch(): string | null | undefined {
  try {
    const value = window.localStorage.getItem(ACTIVE_BRANCH_KEY);
    if (value === null) return undefined;
    return value === "" ? null : value;
  } catch {
    return undefined;
  }
}

export interface SessionState {
  isAuthenticated: boolean;
  isOwner: boolean;
  permissions: HeldPermissions;
  roles: string[];
  allLocations: boolean;
  homeBranchId: string | null;
  activeBranchId: string | null;
  tokenExpiresAt: number;
  graceExpiresAt: number;
  isOnline: boolean;
  permissionsCachedAt: number;
  user: SessionUser | null;
  isRestoring: boolean;
  syncAuthRequired: boolean;

  login: (payload: LoginPayload) => void;
  logout: () => void;
  setOnline: (online: boolean) => void;
  setSyncAuthRequired: (required: boolean) => void;
  seedPermissions: (
    codes: string[],
    roles?: string[],
    cachedAt?: number,
    allLocations?: boolean,
    homeBranchId?: string | null,
  ) => void;
  setActiveBranch: (branchId: string | null) => void;
  /**
   * Starts a user who may see every branch on the tenant's default branch
   * when nothing is chosen yet (no branch active and no choice stored on this
   * device); a choice of the user, "no branch" included, is left as it is.
   */
  adoptDefaultBranch: (branchId: string) => void;
  refreshExpiry: (tokenExpiresAt: number, graceExpiresAt: number) => void;
  setRestoring: (restoring: boolean) => void;
}

const signedOut = {
  isAuthenticated: false,
  isOwner: false,
  permissions: new Set<string>() as HeldPermissions,
  roles: [] as string[],
  allLocations: false,
  homeBranchId: null,
  activeBranchId: null,
  tokenExpiresAt: 0,
  graceExpiresAt: 0,
  permissionsCachedAt: 0,
  user: null,
  syncAuthRequired: false,
};

export const useSession = create<SessionState>((set, get) => ({
  ...signedOut,
  isOnline: typeof navigator !== "undefined" ? navigator.onLine !== false : true,
  isRestoring: true,

  login: (payload) => {
    const permissions = new Set(payload.permissions);
    let activeBranchId = payload.homeBranchId;
    if (payload.allLocations) {
      const stored = readStoredBranch();
      if (stored !== undefined) activeBranchId = stored;
    }
    set({
      isAuthenticated: true,
      user: payload.user,
      permissions,
      roles: payload.roles,
      isOwner: computeIsOwner(permissions, payload.roles),
      allLocations: payload.allLocations,
      homeBranchId: payload.homeBranchId,
      activeBranchId,
      tokenExpiresAt: payload.tokenExpiresAt,
      graceExpiresAt: payload.graceExpiresAt,
      permissionsCachedAt: Date.now(),
    });
  },
  logout: () => set({ ...signedOut, permissions: new Set<string>() }),
  setOnline: (online) => set({ isOnline: online }),
  setSyncAuthRequired: (required) => set({ syncAuthRequired: required }),
  seedPermissions: (codes, roles, cachedAt, allLocations, homeBranchId) => {
    const cur = get();
    const permissions = new Set(codes);
    const nextRoles = roles ?? cur.roles;
    set({
      permissions,
      roles: nextRoles,
      permissionsCachedAt: cachedAt ?? Date.now(),
      allLocations: allLocations ?? cur.allLocations,
      homeBranchId: homeBranchId === undefined ? cur.homeBranchId : homeBranchId,
      isOwner: computeIsOwner(permissions, nextRoles),
    });
  },
  setActiveBranch: (branchId) => {
    try {
      window.localStorage.setItem(ACTIVE_BRANCH_KEY, branchId ?? "");
    } catch {
      // The choice still applies for this window's life.
    }
    set({ activeBranchId: branchId });
  },
  adoptDefaultBranch: (branchId) => {
    const cur = get();
    if (!cur.allLocations || cur.activeBranchId || readStoredBranch() !== undefined) return;
    set({ activeBranchId: branchId });
  },
  refreshExpiry: (tokenExpiresAt, graceExpiresAt) => set({ tokenExpiresAt, graceExpiresAt }),
  setRestoring: (restoring) => set({ isRestoring: restoring }),
}));
