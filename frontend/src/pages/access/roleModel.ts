// How the roles page arranges the permission catalogue.
import type { PermissionRecord } from "./accessApi";

/** The catalogue by category, categories and codes in alphabetical order. */
export function groupPermissions(
  permissions: readonly PermissionRecord[],
): [category: string, permissions: PermissionRecord[]][] {
  const groups = new Map<string, PermissionRecord[]>();
  for (const p of permissions) {
    const key = p.category || p.resource;
    groups.set(key, [...(groups.get(key) ?? []), p]);
  }
  return [...groups.entries()]
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([category, list]) => [category, [...list].sort((a, b) => a.code.localeCompare(b.code))]);
}
