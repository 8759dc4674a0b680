import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { noteAnswered, noteSaved } from "../shell/editGuard";
import { useShell } from "../shell/shellStore";
import { storedEditorKey, useStoredEditorKey } from "./editorKey";

const record = {
  id: "o1",
  status: "draft",
  version: 0,
  updatedAt: "2026-03-01T10:00:00Z",
  items: [{ id: "l1", quantity: "1.0000", version: 0, updatedAt: "2026-03-01T10:00:00Z" }],
};

describe("the key of a stored record's editor", () => {
  it("stays when only the version or the time stamp of the change moves", () => {
    const stamped = {
      ...record,
      version: 994,
      updatedAt: "2026-03-01T10:00:02Z",
      items: [{ ...record.items[0], version: 3, updatedAt: "2026-03-01T10:00:02Z" }],
    };
    expect(storedEditorKey(stamped)).toBe(storedEditorKey(record));
  });

  it("stays when a figure is written with other places", () => {
    const worked = { ...record, items: [{ ...record.items[0], quantity: "1", taxRate: "0" }] };
    const stored = { ...record, items: [{ ...record.items[0], taxRate: "0.0000" }] };
    expect(storedEditorKey(worked)).toBe(storedEditorKey(stored));
    // Figures and texts that only look alike stay apart.
    const ten = { ...record, note: "10" };
    const one = { ...record, note: "1" };
    expect(storedEditorKey(ten)).not.toBe(storedEditorKey(one));
  });

  it.each([
    ["the status", { ...record, status: "confirmed" }],
    ["a line's figure", { ...record, items: [{ ...record.items[0], quantity: "2.0000" }] }],
    ["a line more", { ...record, items: [...record.items, { id: "l2", quantity: "1.0000" }] }],
    ["another record", { ...record, id: "o2" }],
  ])("changes with %s", (_, changed) => {
    expect(storedEditorKey(changed)).not.toBe(storedEditorKey(record));
  });

  it("names a record not yet stored", () => {
    expect(storedEditorKey(undefined)).toBe("new");
    expect(storedEditorKey(null, "none")).toBe("none");
  });
});

describe("the key an editor keeps while it shows one record", () => {
  type Shown = { id: string; version: number; [field: string]: unknown };
  const keys = (...shown: Shown[]) => {
    const { result, rerender } = renderHook((r: Shown) => useStoredEditorKey(r), {
      initialProps: shown[0],
    });
    return shown.map((r) => {
      rerender(r);
      return result.current;
    });
  };

  it.each([
    [
      "another form of the same version (a save's answer, then the read after it)",
      { soNumber: undefined, paid: "0" },
      0,
      { soNumber: "SO-1", paid: "0.0000" },
      true,
    ],
    ["a new version holding the same (the version a push stamps)", {}, 994, {}, true],
    [
      "a save's answer with its worked-out figures, then the read after the push stamped it",
      { taxRate: "0", shipped: "0" },
      995,
      { taxRate: "0.0000", shipped: "0.0000" },
      true,
    ],
    ["a new version holding something else", {}, 995, { status: "confirmed" }, false],
  ])("%s keeps the key: %#", (_what, first, version, then, kept) => {
    const [a, b] = keys({ ...record, ...first, version: 0 }, { ...record, ...then, version });
    expect(a === b).toBe(kept);
  });

  it("starts afresh for another record", () => {
    const [a, b] = keys({ ...record }, { ...record, id: "o2" });
    expect(a).not.toBe(b);
  });
});

describe("the key of an editor of a part of one record (a card saved apart)", () => {
  type Shown = { id: string; version: number; notes?: string; status: string };
  const notesPart = (r: Shown) => r.notes;
  it.each([
    ["another part saved (the status moved)", { status: "confirmed" }, true],
    ["its own part saved", { notes: "Ring at the gate" }, false],
  ])("%s keeps the key: %#", (_what, then, kept) => {
    const { result, rerender } = renderHook((r: Shown) => useStoredEditorKey(r, "new", notesPart), {
      initialProps: record as Shown,
    });
    const first = result.current;
    act(() => noteAnswered());
    rerender({ ...record, ...then, version: 1 });
    expect(result.current === first).toBe(kept);
  });
});

describe("the key while the page holds something typed", () => {
  afterEach(() => useShell.setState({ dirtyGuardIds: [], editedGuardIds: [] }));
  const pulled = { ...record, version: 5, status: "confirmed" };
  const typed = () => act(() => useShell.getState().markEdited("page"));

  it.each([
    {
      case: "a version pulled from elsewhere keeps the editor until nothing typed is held",
      step: () => undefined,
      keptWhileTyped: true,
    },
    {
      case: "after the user's own step the program accepted, it reads afresh at once",
      step: noteSaved,
      keptWhileTyped: false,
    },
    {
      case: "after a step refused because the record changed elsewhere (reloaded), it reads afresh at once",
      step: noteAnswered,
      keptWhileTyped: false,
    },
  ])("$case", ({ step, keptWhileTyped }) => {
    const { result, rerender } = renderHook(
      (r: { id: string; version: number }) => useStoredEditorKey(r),
      { initialProps: record },
    );
    const first = result.current;
    typed();
    act(() => step());
    rerender(pulled);
    expect(result.current === first).toBe(keptWhileTyped);
    // Another reading of the same version keeps what the editor shows.
    rerender({ ...pulled });
    expect(result.current === first).toBe(keptWhileTyped);
    // Nothing typed held any more (saved or undone), the next drawing reads it afresh.
    act(() => useShell.getState().clearEdited("page"));
    rerender({ ...pulled });
    expect(result.current).toBe(storedEditorKey(pulled));
  });
});
