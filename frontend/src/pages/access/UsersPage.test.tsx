// The users page in the running application, against a fake back end that
// keeps users and roles in memory and answers like the administration commands.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { ToastInput } from "../../state/toasts";
import { changeLanguage } from "../../i18n";
import {
  cleanupApp,
  notBuilt,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type FakeBackend,
  type Handler,
} from "../../test/appHarness";
import { pickRecord } from "../../test/productPicker";
import { answerUnsaved, asksNothing, holdsNothing } from "../../test/unsavedChanges";
import type { RoleRecord, UserRecord } from "./accessApi";
import "./UsersPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

type Args = Record<string, unknown>;

const ALL = [
  "user:list",
  "user:read",
  "user:create",
  "user:update",
  "user:delete",
  "role:list",
  "role:assign",
];
const STRONG = "Copper-Lantern-Harbour-92";

const ROLES: RoleRecord[] = [
  { id: "r1", name: "Manager", slug: "manager", isSystem: false, isDefault: false, version: 0 },
  { id: "r2", name: "Cashier", slug: "cashier", isSystem: false, isDefault: true, version: 0 },
];

function user(
  id: string,
  fullName: string,
  roles: string[],
  extra: Partial<UserRecord> = {},
): UserRecord {
  return {
    id,
    email: `${id}@example.com`,
    fullName,
    allLocations: true,
    roles,
    status: "active",
    version: 0,
    ...extra,
  };
}

function start(permissions = ALL, overrides: Record<string, Handler> = {}) {
  let users = [
    user("u1", "Ali Raza", ["Manager"]),
    user("u2", "Hina Shah", ["Cashier"], { allLocations: false, defaultLocationId: "b1" }),
  ];
  const roleName = (id: unknown) => ROLES.find((r) => r.id === id)!.name;
  const handlers: Record<string, (args: Args) => unknown> = {
    auth_restore_session: () => signedIn(permissions),
    trigger_sync: () => null,
    foundation_list_users: () => users,
    foundation_list_roles: () => ROLES,
    inv_list_locations: () => [
      { id: "b1", name: "Main Branch" },
      { id: "b2", name: "Saddar" },
    ],
    foundation_create_user: ({ request }) => {
      const r = request as {
        email: string;
        fullName: string;
        roleIds: string[];
        allLocations: boolean;
        defaultLocationId: string | null;
      };
      const created = user(`u${users.length + 1}`, r.fullName, r.roleIds.map(roleName), {
        email: r.email,
        allLocations: r.allLocations,
        defaultLocationId: r.defaultLocationId,
      });
      users = [...users, created];
      return created;
    },
    foundation_update_user: ({ id, patch, version }) => {
      const cur = users.find((u) => u.id === id)!;
      if (version !== cur.version) throw { code: "VERSION_CONFLICT", message: "Version conflict" };
      const next = { ...cur, ...(patch as Partial<UserRecord>), version: cur.version + 1 };
      users = users.map((u) => (u.id === id ? next : u));
      return next;
    },
    foundation_delete_user: ({ id }) => {
      users = users.filter((u) => u.id !== id);
      return null;
    },
    foundation_assign_role: ({ roleId, userId }) => {
      users = users.map((u) =>
        u.id === userId ? { ...u, roles: [...u.roles, roleName(roleId)] } : u,
      );
      return null;
    },
    foundation_revoke_role: ({ roleId, targetUserId }) => {
      users = users.map((u) =>
        u.id === targetUserId ? { ...u, roles: u.roles.filter((n) => n !== roleName(roleId)) } : u,
      );
      return null;
    },
    ...overrides,
  };
  const backend = startApp("/users", handlers);
  return { ...backend, current: () => users };
}

const argsOf = (backend: FakeBackend, command: string) =>
  backend.invocations.filter((c) => c.command === command).map((c) => c.args);

let shown: ToastInput[];
beforeEach(() => {
  resetApp();
  shown = recordToasts();
});
afterEach(cleanupApp);

async function openForm() {
  fireEvent.click(await screen.findByRole("button", { name: "New user" }));
  const form = screen.getByRole("form", { name: "Create user" });
  // The roles arrive with the page's first reads.
  await within(form).findByLabelText("Manager");
  return form;
}

function fill(form: HTMLElement, values: { name?: string; email?: string; password?: string }) {
  if (values.name !== undefined)
    fireEvent.change(within(form).getByLabelText("Display name"), {
      target: { value: values.name },
    });
  if (values.email !== undefined)
    fireEvent.change(within(form).getByLabelText("Email"), { target: { value: values.email } });
  if (values.password !== undefined)
    fireEvent.change(within(form).getByLabelText("Temporary password"), {
      target: { value: values.password },
    });
}

describe("users directory", () => {
  it("lists users with their roles, branch and status", async () => {
    start();
    const rows = await screen.findAllByTestId("user-row");
    expect(rows).toHaveLength(2);
    expect(within(rows[0]).getByText("Ali Raza")).toBeTruthy();
    expect(within(rows[0]).getByText("All branches")).toBeTruthy();
    expect(await within(rows[1]).findByText("Main Branch")).toBeTruthy();
    expect((within(rows[1]).getByLabelText("Status of Hina Shah") as HTMLSelectElement).value).toBe(
      "active",
    );
  });

  it("hides the changes the user may not make", async () => {
    start(["user:list", "user:read", "role:list"]);
    await screen.findAllByTestId("user-row");
    expect(screen.queryByRole("button", { name: "New user" })).toBeNull();
    expect(screen.queryByLabelText("Status of Ali Raza")).toBeNull();
    expect(screen.queryByLabelText("Add a role to Ali Raza")).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete Ali Raza" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove Manager from Ali Raza" })).toBeNull();
  });
});

describe("new user form", () => {
  // Each case starts from a valid form and spoils one part of it.
  const cases: { what: string; change: (form: HTMLElement) => void; message: string }[] = [
    {
      what: "an empty display name",
      change: (f) => fill(f, { name: "   " }),
      message: "Display name is required",
    },
    {
      what: "an e-mail without domain",
      change: (f) => fill(f, { email: "zara@" }),
      message: "Enter a valid email",
    },
    {
      what: "an 11-character password",
      change: (f) => fill(f, { password: "Xq7!pL2#vR9" }),
      message: "Use at least 12 characters",
    },
    {
      what: "a long but guessable password",
      change: (f) => fill(f, { password: "password1234" }),
      message: "Choose a stronger password",
    },
    {
      what: "no role",
      change: (f) => fireEvent.click(within(f).getByLabelText("Manager")),
      message: "Pick at least one role",
    },
    {
      what: "no branch and not all branches",
      change: (f) => {
        fireEvent.focus(within(f).getByLabelText("Branch"));
        fireEvent.mouseDown(within(f).getByRole("option", { name: "Select a branch" }));
      },
      message: "Select a branch or enable all branches",
    },
  ];

  it.each(cases)("refuses $what", async ({ change, message }) => {
    const backend = start();
    const form = await openForm();
    fill(form, { name: "Zara Ahmed", email: "zara@example.com", password: STRONG });
    fireEvent.click(within(form).getByLabelText("Manager"));
    await pickRecord(within(form).getByLabelText("Branch"), "Saddar");
    change(form);
    fireEvent.click(within(form).getByRole("button", { name: "Create user" }));
    expect(await within(form).findByText(message)).toBeTruthy();
    expect(within(form).getAllByRole("alert")).toHaveLength(1);
    expect(backend.calls).not.toContain("foundation_create_user");
  });

  it("creates a user at one branch with the chosen roles", async () => {
    const backend = start();
    const form = await openForm();
    fill(form, { name: " Zara Ahmed ", email: " zara@example.com ", password: STRONG });
    fireEvent.click(within(form).getByLabelText("Manager"));
    fireEvent.click(within(form).getByLabelText("Cashier"));
    await pickRecord(within(form).getByLabelText("Branch"), "Saddar");
    fireEvent.click(within(form).getByRole("button", { name: "Create user" }));
    await waitFor(() =>
      expect(shown.map((s) => s.title)).toContain("User created for zara@example.com"),
    );
    expect(argsOf(backend, "foundation_create_user")).toEqual([
      {
        request: {
          email: "zara@example.com",
          passwordPlaintext: STRONG,
          fullName: "Zara Ahmed",
          allLocations: false,
          defaultLocationId: "b2",
          roleIds: ["r1", "r2"],
        },
      },
    ]);
    expect(await screen.findByText("Zara Ahmed")).toBeTruthy();
    expect(screen.queryByRole("form", { name: "Create user" })).toBeNull();
  });

  it("offers only all branches when the build has no location list", async () => {
    const backend = start(ALL, { inv_list_locations: notBuilt("inv_list_locations") });
    const form = await openForm();
    expect(
      await within(form).findByText(
        "Branches cannot be listed here yet. Enable all branches for this user.",
      ),
    ).toBeTruthy();
    expect(within(form).queryByLabelText("Branch")).toBeNull();
    fill(form, { name: "Zara Ahmed", email: "zara@example.com", password: STRONG });
    fireEvent.click(within(form).getByLabelText("Cashier"));
    fireEvent.click(within(form).getByRole("button", { name: "Create user" }));
    expect(await within(form).findByText("Select a branch or enable all branches")).toBeTruthy();
    fireEvent.click(within(form).getByLabelText("All branches"));
    fireEvent.click(within(form).getByRole("button", { name: "Create user" }));
    await waitFor(() => expect(argsOf(backend, "foundation_create_user")).toHaveLength(1));
    expect(argsOf(backend, "foundation_create_user")[0].request).toMatchObject({
      allLocations: true,
      defaultLocationId: null,
      roleIds: ["r2"],
    });
    // The missing command is no failure the user is told about.
    expect(shown.filter((s) => s.variant === "danger")).toEqual([]);
  });

  it("says a branch list it could not read was not read, and offers the branches once read", async () => {
    let refuse = true;
    const backend = start(ALL, {
      inv_list_locations: () => {
        if (refuse) throw { code: "TRANSIENT", message: "database is locked" };
        return [
          { id: "b1", name: "Main" },
          { id: "b2", name: "Saddar" },
        ];
      },
    });
    const form = await openForm();
    expect(
      await within(form).findByText("A temporary error occurred. Please try again in a moment."),
    ).toBeTruthy();
    // Not the answer of a build without the list, which would have all branches enabled.
    expect(
      within(form).queryByText(
        "Branches cannot be listed here yet. Enable all branches for this user.",
      ),
    ).toBeNull();
    expect(within(form).queryByLabelText("Branch")).toBeNull();

    refuse = false;
    fireEvent.click(within(form).getByRole("button", { name: "Retry" }));
    fill(form, { name: "Zara Ahmed", email: "zara@example.com", password: STRONG });
    fireEvent.click(within(form).getByLabelText("Cashier"));
    await pickRecord(await within(form).findByLabelText("Branch"), "Saddar");
    fireEvent.click(within(form).getByRole("button", { name: "Create user" }));
    await waitFor(() => expect(argsOf(backend, "foundation_create_user")).toHaveLength(1));
    expect(argsOf(backend, "foundation_create_user")[0].request).toMatchObject({
      allLocations: false,
      defaultLocationId: "b2",
    });
  });

  it("keeps the form and toasts the back end's refusal", async () => {
    start(ALL, {
      foundation_create_user: () => {
        throw { code: "VALIDATION", message: "A user with this email already exists" };
      },
    });
    const form = await openForm();
    fill(form, { name: "Zara Ahmed", email: "ali@example.com", password: STRONG });
    fireEvent.click(within(form).getByLabelText("Manager"));
    fireEvent.click(within(form).getByLabelText("All branches"));
    fireEvent.click(within(form).getByRole("button", { name: "Create user" }));
    await waitFor(() =>
      expect(shown.map((s) => s.description)).toContain("A user with this email already exists"),
    );
    expect(
      (
        within(screen.getByRole("form", { name: "Create user" })).getByLabelText(
          "Display name",
        ) as HTMLInputElement
      ).value,
    ).toBe("Zara Ahmed");
  });
});

describe("user changes", () => {
  it("changes a status with the record's version", async () => {
    const backend = start();
    await screen.findAllByTestId("user-row");
    fireEvent.change(screen.getByLabelText("Status of Ali Raza"), {
      target: { value: "suspended" },
    });
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("User status updated."));
    expect(argsOf(backend, "foundation_update_user")).toEqual([
      { id: "u1", patch: { status: "suspended" }, version: 0 },
    ]);
    await waitFor(() =>
      expect((screen.getByLabelText("Status of Ali Raza") as HTMLSelectElement).value).toBe(
        "suspended",
      ),
    );
  });

  it("assigns and revokes roles by role id", async () => {
    const backend = start();
    await screen.findAllByTestId("user-row");
    const add = await screen.findByLabelText("Add a role to Ali Raza");
    await within(add).findByRole("option", { name: "Cashier" });
    fireEvent.change(add, { target: { value: "r2" } });
    await waitFor(() =>
      expect(within(screen.getAllByTestId("user-row")[0]).getByText("Cashier")).toBeTruthy(),
    );
    expect(argsOf(backend, "foundation_assign_role")).toEqual([{ roleId: "r2", userId: "u1" }]);
    // With every role held, nothing is left to add.
    expect(screen.queryByLabelText("Add a role to Ali Raza")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Remove Manager from Ali Raza" }));
    await waitFor(() =>
      expect(screen.queryByRole("button", { name: "Remove Manager from Ali Raza" })).toBeNull(),
    );
    expect(
      await within(screen.getByLabelText("Add a role to Ali Raza")).findByRole("option", {
        name: "Manager",
      }),
    ).toBeTruthy();
    expect(argsOf(backend, "foundation_revoke_role")).toEqual([
      { roleId: "r1", targetUserId: "u1" },
    ]);
  });

  it("deletes after confirmation", async () => {
    const backend = start();
    await screen.findAllByTestId("user-row");
    fireEvent.click(screen.getByRole("button", { name: "Delete Hina Shah" }));
    let dialog = await screen.findByRole("dialog");
    expect(
      within(dialog).getByText(
        "Hina Shah (u2@example.com) will no longer be able to sign in to this workspace.",
      ),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(backend.calls).not.toContain("foundation_delete_user");
    fireEvent.click(screen.getByRole("button", { name: "Delete Hina Shah" }));
    dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete user" }));
    await waitFor(() => expect(screen.getAllByTestId("user-row")).toHaveLength(1));
    expect(argsOf(backend, "foundation_delete_user")).toEqual([{ id: "u2" }]);
  });
});

describe("users in Urdu", () => {
  it("shows the page and its checks in Urdu", async () => {
    start();
    await screen.findAllByTestId("user-row");
    await act(() => changeLanguage("ur"));
    expect(await screen.findByRole("heading", { name: "صارفین" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "نیا صارف" }));
    const form = screen.getByRole("form", { name: "صارف بنائیں" });
    fireEvent.click(within(form).getByRole("button", { name: "صارف بنائیں" }));
    expect(await within(form).findByText("ظاہری نام ضروری ہے")).toBeTruthy();
    expect(within(form).getByText("کم از کم ایک کردار چنیں")).toBeTruthy();
  });
});

describe("a new user typed into", () => {
  it("asks before its cancel drops what was typed, and nothing once it is gone", async () => {
    start();
    let form = await openForm();
    fill(form, { name: "Sara Ahmed" });
    const cancel = () => fireEvent.click(within(form).getByRole("button", { name: "Cancel" }));
    cancel();
    await answerUnsaved("Cancel");
    expect((within(form).getByLabelText("Display name") as HTMLInputElement).value).toBe(
      "Sara Ahmed",
    );
    cancel();
    await answerUnsaved("Leave");
    expect(screen.queryByRole("form", { name: "Create user" })).toBeNull();

    // What was typed went with the form: leaving the page asks nothing, nor does a form
    // opened and closed untouched.
    holdsNothing();
    form = await openForm();
    cancel();
    expect(screen.queryByRole("form", { name: "Create user" })).toBeNull();
    asksNothing();
  });
});
