// How the roles page arranges the permission catalogue: by the catalogue's
// own category, then by resource, each permission under its description, and
// narrowed by a search over code, description, category and resource.
import type { PermissionRecord } from "./accessApi";

export interface ResourceGroup {
  resource: string;
  permissions: PermissionRecord[];
}

export interface CategoryGroup {
  category: string;
  resources: ResourceGroup[];
  /** Permissions of the category (all of them, not only those shown). */
  total: number;
}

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

/** Whether a permission matches every word of the search (case-insensitive; "_" counts as a space). */
export function permissionMatches(p: PermissionRecord, search: string): boolean {
  const words = search.toLowerCase().replace(/_/g, " ").split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const text = [p.code, p.description, p.category, p.resource, p.action]
    .join(" ")
    .toLowerCase()
    .replace(/_/g, " ");
  return words.every((w) => text.includes(w));
}

/**
 * The catalogue as the page shows it: the categories with at least one
 * permission that passes `keep`, each with its resources in alphabetical
 * order and their permissions in action order.
 */
export function arrangePermissions(
  permissions: readonly PermissionRecord[],
  keep: (p: PermissionRecord) => boolean,
): CategoryGroup[] {
  return groupPermissions(permissions).flatMap(([category, list]) => {
    const shown = list.filter(keep);
    if (shown.length === 0) return [];
    const byResource = new Map<string, PermissionRecord[]>();
    for (const p of shown) {
      const r = p.resource || p.code.split(":")[0]!;
      byResource.set(r, [...(byResource.get(r) ?? []), p]);
    }
    return [
      {
        category,
        total: list.length,
        resources: [...byResource.entries()]
          .sort(([a], [b]) => a.localeCompare(b))
          .map(([resource, ps]) => ({ resource, permissions: ps })),
      },
    ];
  });
}

/** A resource key as a heading: "sales_order" reads "Sales order". */
export function resourceLabel(resource: string): string {
  const text = resource.replace(/_/g, " ").trim();
  return text.charAt(0).toUpperCase() + text.slice(1);
}
