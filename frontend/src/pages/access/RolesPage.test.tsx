// The roles and permissions page in the running application, against a fake
// back end that keeps roles, grants and users in memory.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { ToastInput } from "../../state/toasts";
import { useSession } from "../../state/session";
import { changeLanguage } from "../../i18n";
import {
  cleanupApp,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type FakeBackend,
  type Handler,
} from "../../test/appHarness";
import type { PermissionRecord, RoleRecord, UserRecord } from "./accessApi";
import { answerUnsaved, holdsNothing } from "../../test/unsavedChanges";
import { groupPermissions } from "./roleModel";
import "./RolesPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

type Args = Record<string, unknown>;

const ALL = [
  "permission:read",
  "permission:list",
  "role:list",
  "role:read",
  "role:create",
  "role:update",
  "role:delete",
  "user:list",
];

function role(id: string, name: string, extra: Partial<RoleRecord> = {}): RoleRecord {
  return {
    id,
    name,
    slug: name.toLowerCase(),
    isSystem: false,
    isDefault: false,
    version: 0,
    ...extra,
  };
}

function permission(code: string, category: string, roles: string[]): PermissionRecord {
  const [resource, action] = code.split(":");
  return {
    id: `p-${code}`,
    code,
    resource,
    action,
    description: `Allows ${code}`,
    category,
    roles,
    version: 0,
  };
}

function start(permissions = ALL, overrides: Record<string, Handler> = {}) {
  let roles = [
    role("r1", "Owner", { isSystem: true }),
    role("r2", "Cashier", { description: "Front counter" }),
  ];
  let catalogue = [
    permission("product:list", "Catalog", ["Owner", "Cashier"]),
    permission("product:create", "Catalog", ["Owner"]),
    permission("sales_order:create", "Selling", ["Owner"]),
  ];
  const users: UserRecord[] = [
    {
      id: "u1",
      email: "ali@example.com",
      fullName: "Ali Raza",
      allLocations: true,
      roles: ["Cashier"],
      status: "active",
      version: 0,
    },
    {
      id: "u2",
      email: "hina@example.com",
      fullName: "Hina Shah",
      allLocations: true,
      roles: ["Owner"],
      status: "active",
      version: 0,
    },
  ];
  const nameOf = (id: unknown) => roles.find((r) => r.id === id)!.name;
  const handlers: Record<string, (args: Args) => unknown> = {
    auth_restore_session: () => signedIn(permissions),
    trigger_sync: () => null,
    foundation_list_roles: () => roles,
    foundation_get_role: ({ id }) => {
      const found = roles.find((r) => r.id === id);
      if (!found) throw { code: "NOT_FOUND", message: `Role not found: ${String(id)}` };
      return found;
    },
    foundation_list_permissions: () => catalogue,
    foundation_list_users: () => users,
    foundation_grant_permission: ({ roleId, permissionCode }) => {
      catalogue = catalogue.map((p) =>
        p.code === permissionCode ? { ...p, roles: [...p.roles, nameOf(roleId)] } : p,
      );
      return null;
    },
    foundation_revoke_permission: ({ roleId, permissionCode }) => {
      catalogue = catalogue.map((p) =>
        p.code === permissionCode
          ? { ...p, roles: p.roles.filter((n) => n !== nameOf(roleId)) }
          : p,
      );
      return null;
    },
    foundation_create_role: ({ request }) => {
      const r = request as { name: string; description: string | null };
      const created = role(`r${roles.length + 1}`, r.name, { description: r.description });
      roles = [...roles, created];
      return created;
    },
    foundation_delete_role: ({ id }) => {
      roles = roles.filter((r) => r.id !== id);
      return null;
    },
    ...overrides,
  };
  return startApp("/permissions", handlers);
}

const argsOf = (backend: FakeBackend, command: string) =>
  backend.invocations.filter((c) => c.command === command).map((c) => c.args);
const box = (code: string) =>
  within(screen.getByTestId("role-detail")).getByRole("checkbox", {
    name: new RegExp(`\\(${code}\\)$`),
  }) as HTMLInputElement;

let shown: ToastInput[];
beforeEach(() => {
  resetApp();
  shown = recordToasts();
});
afterEach(cleanupApp);

async function chooseCashier() {
  fireEvent.click(await screen.findByRole("button", { name: "Cashier" }));
  await within(await screen.findByTestId("role-detail")).findByRole("heading", { name: "Cashier" });
  await waitFor(() => expect(box("product:list").checked).toBe(true));
}

describe("permission catalogue", () => {
  it("groups by category, then by code", () => {
    const grouped = groupPermissions([
      permission("user:list", "Staff", []),
      permission("product:list", "Catalog", []),
      permission("product:create", "Catalog", []),
    ]);
    expect(grouped.map(([c, list]) => [c, list.map((p) => p.code)])).toEqual([
      ["Catalog", ["product:create", "product:list"]],
      ["Staff", ["user:list"]],
    ]);
  });
});

describe("roles workspace", () => {
  it("labels each permission by its description under its category and resource, and finds it by search", async () => {
    start();
    await chooseCashier();
    const detail = screen.getByTestId("role-detail");
    const categories = within(detail).getAllByTestId("permission-category");
    expect(categories.map((c) => c.querySelector("legend span")?.textContent)).toEqual([
      "Catalog",
      "Selling",
    ]);
    expect(within(categories[0]!).getByText("1 of 2 granted")).toBeTruthy();
    expect(within(categories[0]!).getByText("Allows product:create")).toBeTruthy();
    const search = within(detail).getByRole("searchbox", { name: "Search permissions" });
    fireEvent.change(search, { target: { value: "sales order" } });
    expect(within(detail).queryByText("Allows product:create")).toBeNull();
    expect(box("sales_order:create")).toBeTruthy();
    fireEvent.change(search, { target: { value: "" } });
    fireEvent.click(within(detail).getByRole("checkbox", { name: "Granted only" }));
    expect(
      within(detail)
        .getAllByRole("checkbox")
        .filter((b) => b.getAttribute("aria-label")?.includes(":"))
        .map((b) => b.getAttribute("aria-label")),
    ).toEqual(["Allows product:list (product:list)"]);
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(within(detail).getByText("No permission matches the search.")).toBeTruthy();
  });

  it("shows a role's detail, members and granted permissions", async () => {
    const backend = start();
    await chooseCashier();
    const detail = screen.getByTestId("role-detail");
    expect(within(detail).getByText("Front counter")).toBeTruthy();
    expect(
      within(within(detail).getByRole("list", { name: "Members" })).getByText("Ali Raza"),
    ).toBeTruthy();
    expect(within(detail).queryByText("Hina Shah")).toBeNull();
    expect(box("product:create").checked).toBe(false);
    expect(argsOf(backend, "foundation_get_role").at(-1)).toEqual({ id: "r2" });
  });

  it("grants and revokes one permission at a time", async () => {
    let release = () => undefined as void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const backend = start();
    const answer = backend.transport.invoke;
    backend.transport.invoke = async (command, args) => {
      if (command === "foundation_grant_permission") await held;
      return answer(command, args);
    };
    await chooseCashier();
    fireEvent.click(box("product:create"));
    // While the grant is under way no other box can change.
    await waitFor(() => expect(box("sales_order:create").disabled).toBe(true));
    release();
    await waitFor(() => expect(box("product:create").checked).toBe(true));
    await waitFor(() => expect(box("sales_order:create").disabled).toBe(false));
    fireEvent.click(box("product:list"));
    await waitFor(() => expect(box("product:list").checked).toBe(false));
    expect(argsOf(backend, "foundation_grant_permission")).toEqual([
      { roleId: "r2", permissionCode: "product:create" },
    ]);
    expect(argsOf(backend, "foundation_revoke_permission")).toEqual([
      { roleId: "r2", permissionCode: "product:list" },
    ]);
    expect(shown.filter((s) => s.title === "Permission updated.")).toHaveLength(2);
  });

  it("reports a refused change and keeps the stored grant", async () => {
    start(ALL, {
      foundation_grant_permission: () => {
        throw { code: "FORBIDDEN", message: "Forbidden: missing permission role:update" };
      },
    });
    await chooseCashier();
    fireEvent.click(box("product:create"));
    await waitFor(() =>
      expect(shown.map((s) => s.title)).toContain("Failed to update permission."),
    );
    await waitFor(() => expect(box("product:create").checked).toBe(false));
  });

  it("creates a role and shows it, then deletes it after confirmation", async () => {
    const backend = start();
    fireEvent.click(await screen.findByRole("button", { name: "New role" }));
    const form = screen.getByRole("form", { name: "Create role" });
    fireEvent.click(within(form).getByRole("button", { name: "Create role" }));
    expect(await within(form).findByText("Role name is required")).toBeTruthy();
    fireEvent.change(within(form).getByLabelText("Role name"), {
      target: { value: " Storekeeper " },
    });
    fireEvent.click(within(form).getByRole("button", { name: "Create role" }));
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Role created."));
    expect(argsOf(backend, "foundation_create_role")).toEqual([
      { request: { name: "Storekeeper", description: null, isDefault: false } },
    ]);
    const detail = await screen.findByTestId("role-detail");
    expect(await within(detail).findByRole("heading", { name: "Storekeeper" })).toBeTruthy();
    expect(await within(detail).findByText("No users hold this role.")).toBeTruthy();

    fireEvent.click(within(detail).getByRole("button", { name: "Delete role" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete role" }));
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Role deleted."));
    expect(argsOf(backend, "foundation_delete_role")).toEqual([{ id: "r3" }]);
    await waitFor(() => expect(screen.queryByRole("button", { name: "Storekeeper" })).toBeNull());
  });

  it("never offers to delete a system role, and leaves changes out without the permissions", async () => {
    start();
    fireEvent.click(await screen.findByRole("button", { name: /Owner/ }));
    const detail = await screen.findByTestId("role-detail");
    await within(detail).findByRole("heading", { name: "Owner" });
    expect(
      (within(detail).getByRole("button", { name: "Delete role" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    await cleanupApp();

    resetApp();
    start(["permission:read", "permission:list", "role:list", "role:read"]);
    await chooseCashier();
    expect(screen.queryByRole("button", { name: "New role" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete role" })).toBeNull();
    expect(box("product:create").disabled).toBe(true);
    // Without "user:list" the members are not read.
    expect(screen.queryByText("Members")).toBeNull();
  });

  it("shows the offline view when the connection drops, in Urdu too", async () => {
    start();
    await chooseCashier();
    await act(() => changeLanguage("ur"));
    expect(await screen.findByRole("heading", { name: "کردار اور اجازتیں" })).toBeTruthy();
    act(() => useSession.getState().setOnline(false));
    await waitFor(() => expect(screen.queryByTestId("roles-page")).toBeNull());
  });
});

describe("a new role typed into", () => {
  it("asks before its cancel drops what was typed, and nothing once it is gone", async () => {
    start();
    fireEvent.click(await screen.findByRole("button", { name: "New role" }));
    const form = screen.getByRole("form", { name: "Create role" });
    const cancel = () => fireEvent.click(within(form).getByRole("button", { name: "Cancel" }));
    fireEvent.change(within(form).getByLabelText("Role name"), {
      target: { value: "Storekeeper" },
    });
    cancel();
    await answerUnsaved("Cancel");
    expect((within(form).getByLabelText("Role name") as HTMLInputElement).value).toBe(
      "Storekeeper",
    );
    cancel();
    await answerUnsaved("Leave");
    expect(screen.queryByRole("form", { name: "Create role" })).toBeNull();
    holdsNothing();
  });
});
