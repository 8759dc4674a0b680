// The attribute templates page in the running application, against a fake
// back end that keeps templates in memory and answers like the catalogue commands.
// A save on its way keeps the editor open until the program answers; one whose
// sync reads the templates again before it ends leaves the version that sync read.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { queryClient } from "../../ipc/queryClient";
import { useToastStore } from "../../state/toasts";
import { changeLanguage } from "../../i18n";
import {
  cleanupApp,
  heldBack,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import type { AttributeTemplateRecord } from "./attributeTemplateModel";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./AttributeTemplatesPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

type Args = Record<string, unknown>;

const ALL = [
  "attribute_template:list",
  "attribute_template:read",
  "attribute_template:create",
  "attribute_template:update",
  "attribute_template:delete",
];

function template(
  id: string,
  name: string,
  over: Partial<AttributeTemplateRecord> = {},
): AttributeTemplateRecord {
  return {
    id,
    tenantId: "t1",
    name,
    slug: name.toLowerCase(),
    schema: {
      fields: [{ key: "size", label: "Size", type: "text", required: true, sortOrder: 0 }],
    },
    isDefault: false,
    version: 0,
    ...over,
  };
}

function start(permissions: string[], overrides: Record<string, Handler> = {}) {
  const templates = new Map<string, AttributeTemplateRecord>([
    [
      "a1",
      template("a1", "Apparel", { isSystem: true, description: "Clothing sizes and fabrics" }),
    ],
    ["s1", template("s1", "Shoes")],
  ]);
  const handlers: Record<string, (args: Args) => unknown> = {
    auth_restore_session: () => signedIn(permissions),
    catalog_list_attribute_templates: () => [...templates.values()],
    catalog_get_attribute_template: ({ id }) => {
      const found = templates.get(id as string);
      if (!found)
        throw {
          code: "NOT_FOUND",
          message: "An unexpected error occurred. Please contact support if this persists.",
        };
      return found;
    },
    catalog_create_attribute_template: ({ req }) => {
      const r = req as Args;
      if ([...templates.values()].some((t) => t.slug === r.slug)) {
        throw {
          code: "ATTRIBUTE_TEMPLATE_NAME_DUPLICATE",
          message: `An attribute template with name '${String(r.name)}' already exists.`,
        };
      }
      const created = template(`n${templates.size}`, r.name as string, {
        slug: r.slug as string,
        schema: r.schema,
        description: (r.description as string) ?? undefined,
      });
      templates.set(created.id, created);
      return created;
    },
    catalog_update_attribute_template: ({ id, req }) => {
      const cur = templates.get(id as string)!;
      const r = req as Args;
      if (r.version !== cur.version)
        throw {
          code: "CONFLICT",
          message: "An unexpected error occurred. Please contact support if this persists.",
        };
      const next = {
        ...cur,
        name: (r.name as string) ?? cur.name,
        schema: r.schema ?? cur.schema,
        version: cur.version + 1,
      };
      templates.set(cur.id, next);
      return next;
    },
    catalog_delete_attribute_template: ({ id }) => {
      templates.delete(id as string);
      return null;
    },
    ...overrides,
  };
  const { invocations } = startApp("/attributes", handlers);
  return { calls: invocations, templates };
}

let shown: { title: string; description?: string }[] = [];
const originalPush = useToastStore.getState().push;

beforeEach(() => {
  resetApp();
  shown = [];
  useToastStore.setState({
    push: (input) => {
      shown.push(input);
      return originalPush(input);
    },
  });
});

afterEach(cleanupApp);

const rows = () => screen.queryAllByTestId("template-row");
const openTemplate = (name: string) =>
  fireEvent.click(rows().find((r) => within(r).queryByText(name))!);

describe("attribute templates page", () => {
  it("lists the templates with a system/custom filter and search", async () => {
    start(ALL);
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(within(rows()[0]).getByText("System")).toBeTruthy();
    expect(within(rows()[1]).getByText("Custom")).toBeTruthy();
    expect(within(rows()[1]).getByText("Fields: 1")).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Template type"), { target: { value: "custom" } });
    expect(rows().map((r) => r.textContent)).toEqual([expect.stringContaining("Shoes")]);
    fireEvent.change(screen.getByLabelText("Template type"), { target: { value: "all" } });
    fireEvent.change(screen.getByLabelText("Search templates"), { target: { value: "FABRIC" } });
    expect(rows().map((r) => r.textContent)).toEqual([expect.stringContaining("Apparel")]);
    fireEvent.change(screen.getByLabelText("Search templates"), {
      target: { value: "nothing like it" },
    });
    expect(screen.getByText("No attribute templates match your search.")).toBeTruthy();
  });

  it("exports the templates the filter shows, as they are listed", async () => {
    const { calls } = start(ALL, { export_table: () => true });
    await waitFor(() => expect(rows()).toHaveLength(2));
    fireEvent.change(screen.getByLabelText("Template type"), { target: { value: "system" } });
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Export as XLSX" }));
    await waitFor(() => expect(calls.some((c) => c.command === "export_table")).toBe(true));
    expect(calls.find((c) => c.command === "export_table")!.args).toEqual({
      input: {
        name: "Attribute templates",
        format: "xlsx",
        columns: ["Name", "Description", "Type", "Fields"],
        rows: [["Apparel", "Clothing sizes and fabrics", "System", "1"]],
      },
    });
    // Nothing to export when nothing matches.
    fireEvent.change(screen.getByLabelText("Search templates"), { target: { value: "nothing" } });
    expect((screen.getByRole("button", { name: "Export" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
  });

  it("checks a new template before it is sent, then creates it", async () => {
    const { calls, templates } = start(ALL);
    await waitFor(() => expect(rows()).toHaveLength(2));
    fireEvent.click(screen.getByRole("button", { name: "New template" }));
    fireEvent.change(screen.getByLabelText("Field 1 type"), { target: { value: "enum" } });
    fireEvent.click(screen.getByRole("button", { name: "Add field" }));
    fireEvent.change(screen.getByLabelText("Field 2 key"), { target: { value: "Heel Height!" } });
    expect((screen.getByLabelText("Field 2 key") as HTMLInputElement).value).toBe("heel_height_");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    for (const text of [
      "Name is required",
      "Field 1: Key is required",
      "Field 1: Label is required",
      "Enum options are required for enum fields",
      "Field 2: Label is required",
    ]) {
      expect(screen.getByText(text)).toBeTruthy();
    }
    expect(calls.map((c) => c.command)).not.toContain("catalog_create_attribute_template");

    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Boots" } });
    fireEvent.change(screen.getByLabelText("Field 1 key"), { target: { value: "heel_height_" } });
    fireEvent.change(screen.getByLabelText("Field 1 label"), { target: { value: "Fit" } });
    fireEvent.change(screen.getByLabelText("Field 2 label"), { target: { value: "Heel height" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByText('Field key "heel_height_" is used more than once')).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Field 1 key"), { target: { value: "fit" } });
    const option = screen.getByLabelText("Field 1 new option");
    for (const typed of ["  Slim ", "Slim", "Wide"]) {
      fireEvent.change(option, { target: { value: typed } });
      fireEvent.keyDown(option, { key: "Enter" });
    }
    expect(screen.getAllByTestId("enum-option").map((o) => o.textContent)).toEqual([
      "Slim",
      "Wide",
    ]);
    fireEvent.click(screen.getByRole("checkbox", { name: "Field 2 required" }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));

    await waitFor(() => expect(shown.map((t) => t.title)).toContain("Attribute template created"));
    const sent = calls.find((c) => c.command === "catalog_create_attribute_template")!.args.req;
    expect(sent).toEqual({
      name: "Boots",
      slug: "boots",
      description: null,
      isDefault: false,
      schema: {
        fields: [
          {
            key: "fit",
            label: "Fit",
            type: "enum",
            required: false,
            sortOrder: 0,
            enumOptions: ["Slim", "Wide"],
          },
          { key: "heel_height_", label: "Heel height", type: "text", required: true, sortOrder: 1 },
        ],
      },
    });
    expect(templates.size).toBe(3);
    await waitFor(() => expect(rows()).toHaveLength(3));
  });

  it("shows a duplicate answer on the form and keeps the edits", async () => {
    // Another device took the slug after this list was read.
    start(ALL, {
      catalog_create_attribute_template: ({ req }) => {
        throw {
          code: "ATTRIBUTE_TEMPLATE_NAME_DUPLICATE",
          message: `An attribute template with name '${String((req as Args).name)}' already exists.`,
        };
      },
    });
    await waitFor(() => expect(rows()).toHaveLength(2));
    fireEvent.click(screen.getByRole("button", { name: "New template" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Shoes" } });
    fireEvent.change(screen.getByLabelText("Field 1 key"), { target: { value: "size" } });
    fireEvent.change(screen.getByLabelText("Field 1 label"), { target: { value: "Size" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(screen.getByText("An attribute template with this name already exists.")).toBeTruthy(),
    );
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Shoes");
  });

  it("opens system templates read-only", async () => {
    start(ALL);
    await waitFor(() => expect(rows()).toHaveLength(2));
    openTemplate("Apparel");
    expect(await screen.findByText("System templates are read-only.")).toBeTruthy();
    expect((screen.getByLabelText("Name") as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByLabelText("Field 1 key") as HTMLInputElement).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Add field" })).toBeNull();
  });

  it("saves a change with the version it read, and deletes after confirmation", async () => {
    const { calls, templates } = start(ALL);
    await waitFor(() => expect(rows()).toHaveLength(2));
    openTemplate("Shoes");
    fireEvent.change(await screen.findByLabelText("Name"), { target: { value: "Footwear" } });
    expect((screen.getByLabelText("Description") as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(templates.get("s1")!.name).toBe("Footwear"));
    expect(calls.find((c) => c.command === "catalog_update_attribute_template")!.args).toEqual({
      id: "s1",
      req: {
        name: "Footwear",
        schema: {
          fields: [{ key: "size", label: "Size", type: "text", required: true, sortOrder: 0 }],
        },
        version: 0,
      },
    });

    fireEvent.click(await screen.findByRole("button", { name: "Delete" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete attribute template" });
    expect(
      within(dialog).getByText(
        'Delete "Footwear"? Products that use it keep their attribute values.',
      ),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete template" }));
    await waitFor(() => expect(rows()).toHaveLength(1));
    expect(templates.has("s1")).toBe(false);
    expect(shown.map((t) => t.title)).toContain("Attribute template deleted");
  });

  it("offers no changes without the permissions, and speaks Urdu", async () => {
    start(["attribute_template:list"]);
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(screen.queryByRole("button", { name: "New template" })).toBeNull();
    openTemplate("Shoes");
    await screen.findByLabelText("Name");
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete" })).toBeNull();
    await act(() => changeLanguage("ur"));
    expect(await screen.findByRole("heading", { name: "خصوصیات سانچے" })).toBeTruthy();
  });
});

describe("a template whose save is on its way", () => {
  it("keeps the editor open and shows the refusal there, whether cancelled or closed", async () => {
    // The refusal is shown in the editor alone: closed while the save is on its way, the
    // editor would take it along and the user would never learn nothing was saved.
    const held = heldBack();
    const { calls } = start(ALL, {
      catalog_update_attribute_template: async ({ req }) => {
        await held.answer(null);
        throw {
          code: "ATTRIBUTE_TEMPLATE_NAME_DUPLICATE",
          message: `An attribute template with name '${String((req as Args).name)}' already exists.`,
        };
      },
    });
    await waitFor(() => expect(rows()).toHaveLength(2));
    openTemplate("Shoes");
    fireEvent.change(await screen.findByLabelText("Name"), { target: { value: "Apparel" } });
    const save = screen.getByRole("button", { name: "Save" });
    fireEvent.click(save);
    await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Close editor" }));

    act(() => held.release());
    expect(
      await screen.findByText("An attribute template with this name already exists."),
    ).toBeTruthy();
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Apparel");
    expect(calls.filter((c) => c.command === "catalog_update_attribute_template")).toHaveLength(1);
  });
});

describe("a template typed into", () => {
  it("asks before the typed values go, by its close, its cancel or another template opened", async () => {
    start(ALL);
    await waitFor(() => expect(rows()).toHaveLength(2));
    openTemplate("Shoes");
    fireEvent.change(await screen.findByLabelText("Name"), { target: { value: "Footwear" } });
    const asked = () => screen.findByRole("dialog", { name: "Unsaved changes" });
    for (const leave of [
      () => fireEvent.click(screen.getByRole("button", { name: "Close editor" })),
      () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })),
      () => openTemplate("Apparel"),
      () => fireEvent.click(screen.getByRole("button", { name: "New template" })),
    ]) {
      leave();
      fireEvent.click(within(await asked()).getByRole("button", { name: "Cancel" }));
      await waitFor(() =>
        expect(screen.queryByRole("dialog", { name: "Unsaved changes" })).toBeNull(),
      );
      expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Footwear");
    }

    openTemplate("Apparel");
    fireEvent.click(within(await asked()).getByRole("button", { name: "Leave" }));
    await waitFor(() =>
      expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Apparel"),
    );
    // Nothing typed since: the next one opens without a question.
    openTemplate("Shoes");
    await waitFor(() =>
      expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Shoes"),
    );
    expect(screen.queryByRole("dialog", { name: "Unsaved changes" })).toBeNull();
  });
});

describe("a template saved while its sync reads the templates again", () => {
  it("saves again on the version the sync read, not the one its save answered", async () => {
    const sync = heldBack();
    let syncs = 0;
    const { templates } = start(ALL, { trigger_sync: () => (syncs++, sync.answer(null)) });
    await waitFor(() => expect(rows()).toHaveLength(2));
    openTemplate("Shoes");
    fireEvent.change(await screen.findByLabelText("Name"), { target: { value: "Footwear" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(syncs).toBe(1));
    // The push is accepted: the template takes the server's version, which the sync reads.
    templates.set("s1", { ...templates.get("s1")!, version: 40 });
    await act(() => queryClient.invalidateQueries());
    act(() => sync.release());
    await waitFor(() => expect(shown.map((t) => t.title)).toContain("Attribute template saved"));

    fireEvent.change(await screen.findByLabelText("Name"), { target: { value: "Boots" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(templates.get("s1")).toMatchObject({ name: "Boots", version: 41 }));
  });
});

describe("a template's delete question while the templates are read again", () => {
  it("stays open and deletes the template it was asked for", async () => {
    const held = heldBack();
    const { templates, calls } = start(ALL, {
      catalog_delete_attribute_template: async ({ id }) => {
        await held.answer(null);
        templates.delete(id as string);
        return null;
      },
    });
    await waitFor(() => expect(rows()).toHaveLength(2));
    openTemplate("Shoes");
    fireEvent.click(await screen.findByRole("button", { name: "Delete" }));
    await screen.findByRole("dialog", { name: "Delete attribute template" });
    // Another device adds a field to it, and the sync reads the templates again.
    const shoes = templates.get("s1")!;
    templates.set("s1", {
      ...shoes,
      version: 3,
      schema: {
        fields: [
          ...(shoes.schema as { fields: unknown[] }).fields,
          { key: "width", label: "Width", type: "text", required: false, sortOrder: 1 },
        ],
      },
    });
    await act(() => queryClient.invalidateQueries());
    const dialog = await screen.findByRole("dialog", { name: "Delete attribute template" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete template" }));
    await waitFor(() =>
      expect(
        within(dialog).getByRole("button", { name: "Delete template" }).getAttribute("aria-busy"),
      ).toBe("true"),
    );
    // Read again while the deletion is on its way: the question waits for its answer.
    await act(() => queryClient.invalidateQueries());
    expect(screen.getByRole("dialog", { name: "Delete attribute template" })).toBe(dialog);
    act(() => held.release());
    await waitFor(() => expect(rows()).toHaveLength(1));
    expect(screen.queryByRole("dialog", { name: "Delete attribute template" })).toBeNull();
    expect(calls.filter((c) => c.command === "catalog_delete_attribute_template")).toEqual([
      { command: "catalog_delete_attribute_template", args: { id: "s1" } },
    ]);
  });
});
