import { describe, expect, it } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { useRecordDraft } from "./recordDraft";

interface Order {
  id: string;
  version: number;
  qty: string;
  note: string;
  total?: string;
}

const recalculate = (o: Order) => ({ ...o, total: `${Number(o.qty) * 2}` });

describe("record working copy", () => {
  it("keeps edits and takes the new version when the record changes elsewhere while dirty", () => {
    const first: Order = { id: "o1", version: 1, qty: "1", note: "" };
    const { result, rerender } = renderHook(
      ({ source }) =>
        useRecordDraft(source, { mode: "edit", tabs: ["lines", "notes"], recalculate }),
      {
        initialProps: { source: first },
      },
    );
    expect(result.current.draft.total).toBe("2");
    expect(result.current.activeTab).toBe("lines");
    act(() => result.current.handleChange("qty", "3"));
    expect(result.current.draft.total).toBe("6");
    expect(result.current.tabDirtyState).toEqual({ lines: true });
    rerender({ source: { ...first, version: 2, note: "from elsewhere" } });
    expect(result.current.draft).toMatchObject({ qty: "3", note: "", version: 2 });
    act(() => result.current.markSaved({ ...first, version: 3, qty: "3" }));
    expect(result.current.isDirty).toBe(false);
    rerender({ source: { ...first, version: 4, qty: "9" } });
    expect(result.current.draft.qty).toBe("9"); // not dirty: the newer source replaces the copy
  });

  it("starts over on another record, and a locked record never becomes dirty", () => {
    const { result, rerender } = renderHook(
      ({ source }) => useRecordDraft(source, { mode: "edit", locked: true }),
      {
        initialProps: { source: { id: "a", version: 1, qty: "1", note: "" } as Order },
      },
    );
    act(() => result.current.setActiveTab("notes"));
    act(() => result.current.handleChange("note", "x"));
    expect(result.current.isDirty).toBe(false);
    rerender({ source: { id: "b", version: 1, qty: "5", note: "" } });
    expect(result.current.draft.qty).toBe("5");
    expect(result.current.activeTab).toBe("overview");
  });
});
