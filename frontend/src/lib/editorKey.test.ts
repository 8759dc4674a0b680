import { renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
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
