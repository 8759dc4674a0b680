// Which permission code opens which path, and the gate built on it.
import type { HeldPermissions, PermissionCode } from "../lib/permissions";

/** Path prefix to the one code a user must hold, in the order the first-permitted search walks. */
export const ROUTE_PERMISSIONS: ReadonlyArray<readonly [path: string, code: PermissionCode]> = [
  ["/", "tenant:read"],
  ["/settings", "tenant:update"],
  ["/settings/documents", "tenant:update"],
  ["/settings/whatsapp", "whatsapp:link"],
  ["/users", "user:read"],
  ["/permissions", "permission:read"],
  ["/sessions", "session:read"],
  ["/audit-log", "audit:read"],
  ["/products", "product:list"],
  ["/attributes", "attribute_template:list"],
  ["/price-levels", "price_level:list"],
  ["/prices", "product_price:read"],
  ["/locations", "location:list"],
  ["/display", "product_display:list"],
  ["/stock-overview", "inventory:list"],
  ["/stock-ledger", "inventory:list"],
  ["/adjustments", "inventory:adjust"],
  ["/stock-transfers", "stock_transfer:list"],
  ["/production", "production:list"],
  ["/stock-takes", "stock_take:list"],
  ["/customers", "customer:list"],
  ["/suppliers", "supplier:list"],
  ["/quotations", "quotation:list"],
  ["/purchase-orders", "purchase_order:list"],
  ["/sales-orders", "sales_order:list"],
  ["/investors", "investor:list"],
  ["/investor-ledger", "investment_ledger:list"],
  ["/investor-pools", "investment_plan:list"],
  ["/expense-categories", "expense_category:list"],
  ["/expenses", "expense:list"],
  ["/transactions", "transaction:list"],
  ["/payroll", "payroll:list"],
  ["/employees", "employee:list"],
  ["/attendance", "attendance:read"],
  ["/advances", "advance:read"],
  ["/evaluations", "evaluation:list"],
  ["/reports", "report:read"],
  ["/reports/product-insight", "report:read"],
  ["/exports", "report:export"],
  ["/loyalty", "loyalty:read"],
  ["/drivers", "driver:list"],
  ["/deliveries", "delivery:list"],
  ["/sales-returns", "sales_return:list"],
  ["/purchase-returns", "purchase_return:list"],
  ["/damage-cases", "damage_case:list"],
  ["/sync/queue", "sync:force"],
  ["/sync/recovery", "sync:force"],
];

const PERMISSION_BY_PATH = new Map(ROUTE_PERMISSIONS.map(([path, code]) => [path, code]));

/** Paths that need the cloud; they and every path below them. */
export const ONLINE_ONLY_PATHS = [
  "/settings",
  "/settings/documents",
  "/users",
  "/permissions",
  "/sessions",
  "/audit-log",
];

function normalizePath(path: string): string {
  let p = path.split(/[?#]/, 1)[0] || "/";
  if (!p.startsWith("/")) p = "/" + p;
  while (p.length > 1 && p.endsWith("/")) p = p.slice(0, -1);
  return p;
}

function isAtOrBelow(path: string, base: string): boolean {
  return path === base || path.startsWith(base + "/");
}

/** The code for a path: its exact entry, else that of its longest prefix ("/" never counts as a prefix). */
export function requiredPermission(path: string): PermissionCode | null {
  const p = normalizePath(path);
  const exact = PERMISSION_BY_PATH.get(p);
  if (exact) return exact;
  const segments = p.split("/").filter(Boolean);
  for (let n = segments.length - 1; n >= 1; n--) {
    const code = PERMISSION_BY_PATH.get("/" + segments.slice(0, n).join("/"));
    if (code) return code;
  }
  return null;
}

export function canOpen(path: string, isOwner: boolean, permissions: HeldPermissions): boolean {
  if (isOwner) return true;
  const code = requiredPermission(path);
  return code !== null && permissions.has(code);
}

export function isOnlineOnly(path: string): boolean {
  const p = normalizePath(path);
  return ONLINE_ONLY_PATHS.some((base) => isAtOrBelow(p, base));
}

/** The first path of the table, "/" excluded, the user may open now. */
export function firstPermittedPath(permissions: HeldPermissions, isOnline: boolean): string | null {
  for (const [path, code] of ROUTE_PERMISSIONS) {
    if (path === "/") continue;
    if (!permissions.has(code)) continue;
    if (!isOnline && isOnlineOnly(path)) continue;
    return path;
  }
  return null;
}

export type GateDecision =
  | { kind: "offline" }
  | { kind: "allow" }
  | { kind: "redirect"; to: string }
  | { kind: "restricted"; permission: PermissionCode | null };

/** What the permission gate shows for a path. */
export function gateDecision(
  path: string,
  session: { isOwner: boolean; permissions: HeldPermissions; isOnline: boolean },
): GateDecision {
  const p = normalizePath(path);
  if (!session.isOnline && isOnlineOnly(p)) return { kind: "offline" };
  if (session.isOwner) return { kind: "allow" };
  const code = requiredPermission(p);
  if (code === null) return { kind: "restricted", permission: null };
  if (session.permissions.has(code)) return { kind: "allow" };
  if (p === "/") {
    const to = firstPermittedPath(session.permissions, session.isOnline);
    if (to) return { kind: "redirect", to };
  }
  return { kind: "restricted", permission: code };
}
