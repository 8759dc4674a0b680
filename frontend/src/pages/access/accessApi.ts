// The user, role and permission commands behind the users and roles pages,
// with their cache keys (families "users", "roles", "permissions") and the
// branch list the user form offers.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { isCommandError } from "../../ipc/errors";
import { useSession } from "../../state/session";

export interface UserRecord {
  id: string;
  tenantId?: string;
  email: string;
  fullName: string;
  phone?: string | null;
  allLocations: boolean;
  defaultLocationId?: string | null;
  /** Role names. */
  roles: string[];
  status: string;
  lastLoginAt?: string | null;
  version: number;
}

export interface RoleRecord {
  id: string;
  tenantId?: string;
  name: string;
  slug: string;
  description?: string | null;
  isSystem: boolean;
  isDefault: boolean;
  version: number;
}

export interface PermissionRecord {
  id: string;
  code: string;
  resource: string;
  action: string;
  description: string;
  category: string;
  /** Names of the roles that grant it. */
  roles: string[];
  version: number;
}

export interface BranchOption {
  id: string;
  name: string;
}

export interface CreateUserRequest {
  email: string;
  passwordPlaintext: string;
  fullName: string;
  allLocations: boolean;
  defaultLocationId: string | null;
  roleIds: string[];
}

export interface CreateRoleRequest {
  name: string;
  description: string | null;
  isDefault: boolean;
}

/** The statuses a user account can be given from the directory. */
export const USER_STATUSES = ["active", "inactive", "suspended"] as const;

export const userKeys = familyKeys("users");
export const roleKeys = familyKeys("roles");
export const permissionKeys = familyKeys("permissions");
const branchKey = ["locations", "list", "branchOptions"] as const;

/** A build without the command answers this way. */
export function notInThisBuild(err: unknown): boolean {
  return isCommandError(err) && err.message.endsWith("is not available in this build");
}

export function useUsers(enabled = true) {
  const canList = useSession((s) => s.permissions.has("user:list"));
  return useQuery({
    queryKey: userKeys.list(),
    queryFn: () =>
      invoke<UserRecord[]>("foundation_list_users", { filter: { status: null, search: null } }),
    enabled: enabled && canList,
  });
}

export function useRoles() {
  return useQuery({
    queryKey: roleKeys.list(),
    queryFn: () => invoke<RoleRecord[]>("foundation_list_roles"),
  });
}

export function useRole(id: string | null) {
  return useQuery({
    queryKey: roleKeys.detail(id ?? ""),
    queryFn: () => invoke<RoleRecord>("foundation_get_role", { id }),
    enabled: id !== null,
  });
}

export function usePermissions() {
  return useQuery({
    queryKey: permissionKeys.list(),
    queryFn: () => invoke<PermissionRecord[]>("foundation_list_permissions"),
  });
}

/**
 * The branches a new user may be placed at. A build without the location
 * commands, or a failed read, leaves only "all branches" on offer.
 */
export function useBranchOptions() {
  return useQuery({
    queryKey: branchKey,
    queryFn: async (): Promise<BranchOption[] | null> => {
      try {
        const rows = await invoke<{ id: string; name: string }[]>("inv_list_locations");
        return rows.map((r) => ({ id: r.id, name: r.name }));
      } catch (err) {
        if (notInThisBuild(err)) return null;
        throw err;
      }
    },
    meta: { suppressErrorToast: true },
  });
}

/** The administration changes; each reads the lists it touches again afterwards. */
export function useAccessMutations() {
  const client = useQueryClient();
  const refresh =
    (...families: readonly unknown[][]) =>
    () =>
      Promise.all(families.map((queryKey) => client.invalidateQueries({ queryKey }))).then(
        () => undefined,
      );
  const users = refresh(userKeys.all as unknown[]);
  const roles = refresh(
    roleKeys.all as unknown[],
    permissionKeys.all as unknown[],
    userKeys.all as unknown[],
  );

  return {
    createUser: useMutation({
      mutationFn: (request: CreateUserRequest) =>
        invoke<UserRecord>("foundation_create_user", { request }),
      meta: { errorFallbackKey: "access:users.errors.createFailed" },
      onSettled: users,
    }),
    updateStatus: useMutation({
      mutationFn: ({ user, status }: { user: UserRecord; status: string }) =>
        invoke<UserRecord>("foundation_update_user", {
          id: user.id,
          patch: { status },
          version: user.version,
        }),
      meta: { successToast: { titleKey: "access:users.toasts.statusUpdated" } },
      onSettled: users,
    }),
    deleteUser: useMutation({
      mutationFn: (user: UserRecord) => invoke("foundation_delete_user", { id: user.id }),
      meta: { successToast: { titleKey: "access:users.toasts.deleted" } },
      onSettled: users,
    }),
    assignRole: useMutation({
      mutationFn: ({ roleId, userId }: { roleId: string; userId: string }) =>
        invoke("foundation_assign_role", { roleId, userId }),
      meta: { successToast: { titleKey: "access:users.toasts.roleAssigned" } },
      onSettled: users,
    }),
    revokeRole: useMutation({
      mutationFn: ({ roleId, userId }: { roleId: string; userId: string }) =>
        invoke("foundation_revoke_role", { roleId, targetUserId: userId }),
      meta: { successToast: { titleKey: "access:users.toasts.roleRevoked" } },
      onSettled: users,
    }),
    setPermission: useMutation({
      mutationFn: ({ roleId, code, granted }: { roleId: string; code: string; granted: boolean }) =>
        invoke(granted ? "foundation_grant_permission" : "foundation_revoke_permission", {
          roleId,
          permissionCode: code,
        }),
      meta: {
        successToast: { titleKey: "access:roles.toasts.permissionUpdated" },
        errorTitleKey: "access:roles.toasts.permissionFailed",
      },
      onSettled: roles,
    }),
    createRole: useMutation({
      mutationFn: (request: CreateRoleRequest) =>
        invoke<RoleRecord>("foundation_create_role", { request }),
      meta: { successToast: { titleKey: "access:roles.toasts.created" } },
      onSettled: roles,
    }),
    deleteRole: useMutation({
      mutationFn: (role: RoleRecord) => invoke("foundation_delete_role", { id: role.id }),
      meta: { successToast: { titleKey: "access:roles.toasts.deleted" } },
      onSettled: roles,
    }),
  };
}
