import { describe, expect, it } from "vitest";
import {
  canOpen,
  firstPermittedPath,
  gateDecision,
  isOnlineOnly,
  requiredPermission,
} from "./routeGate";

describe("requiredPermission", () => {
  it.each([
    ["/", "tenant:read"],
    ["/settings", "tenant:update"],
    ["/settings/documents", "tenant:update"],
    ["/settings/whatsapp", "whatsapp:link"],
    ["/settings/other", "tenant:update"],
    ["/reports/history", "report:read"],
    ["/reports/product-insight", "report:read"],
    ["/employees/42", "employee:list"],
    ["/sync/queue", "sync:force"],
    ["/sync", null], // "/sync" itself has no entry
    ["/sync/other", null],
    ["/no-such-page", null],
    ["/products/", "product:list"],
    ["/products/abc?tab=prices", "product:list"],
  ] as const)("%s -> %s", (path, code) => {
    expect(requiredPermission(path)).toBe(code);
  });
});

describe("canOpen", () => {
  const perms = new Set(["product:list", "report:read"]);
  it.each([
    ["/products", false, true],
    ["/products/1", false, true],
    ["/reports/closing", false, true],
    ["/customers", false, false],
    ["/unknown", false, false],
    ["/unknown", true, true], // the owner opens every path
    ["/customers", true, true],
  ] as const)("%s owner=%s -> %s", (path, owner, expected) => {
    expect(canOpen(path, owner, perms)).toBe(expected);
  });
});

describe("gate decision", () => {
  const session = (codes: string[], isOnline = true, isOwner = false) => ({
    permissions: new Set(codes),
    isOnline,
    isOwner,
  });

  it.each([
    ["/", session(["tenant:read"]), { kind: "allow" }],
    ["/", session(["customer:list", "product:list"]), { kind: "redirect", to: "/products" }],
    ["/", session(["user:read", "product:list"]), { kind: "redirect", to: "/users" }],
    ["/", session(["user:read", "product:list"], false), { kind: "redirect", to: "/products" }], // online-only skipped offline
    ["/", session([]), { kind: "restricted", permission: "tenant:read" }],
    ["/", session(["user:read"], false), { kind: "restricted", permission: "tenant:read" }],
    ["/customers", session(["product:list"]), { kind: "restricted", permission: "customer:list" }],
    ["/unknown", session(["product:list"]), { kind: "restricted", permission: null }],
    ["/unknown", session([], true, true), { kind: "allow" }],
    ["/users", session(["user:read"], false), { kind: "offline" }],
    ["/settings/documents/x", session([], false, true), { kind: "offline" }], // before any permission check
    ["/products", session(["product:list"], false), { kind: "allow" }],
  ] as const)("%s", (path, s, expected) => {
    expect(gateDecision(path, s)).toEqual(expected);
  });

  it("knows the online-only paths and the first permitted path", () => {
    expect(
      ["/settings", "/settings/whatsapp", "/users/1", "/audit-log", "/products", "/usersx"].map(
        isOnlineOnly,
      ),
    ).toEqual([true, true, true, true, false, false]);
    expect(firstPermittedPath(new Set(["tenant:read"]), true)).toBeNull();
  });
});
