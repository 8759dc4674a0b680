import { describe, expect, it } from "vitest";
import { addRow, afterSend, directory, normaliseNumber, searchCandidates } from "./sendModel";

describe("the send dialog's rows", () => {
  it.each([
    ["0300-0000000", "923000000000"],
    ["+92 300 0000000", "923000000000"],
    ["12345", null],
    ["0", null],
    ["1234567890123456", null],
    ["0000000", "92000000"],
  ])("normalises %s", (text, want) => expect(normaliseNumber(text)).toBe(want));

  it("keeps the first candidate per number and drops unusable phones", () => {
    const rows = directory([
      { name: "Shop", phone: "0300-0000000", source: "party" },
      { name: "Same", phone: "+92 300 0000000", source: "customer" },
      { name: "Short", phone: "12345", source: "supplier" },
    ]);
    expect(rows.map((r) => [r.key, r.source])).toEqual([["923000000000", "party"]]);
    expect(addRow(rows, { ...rows[0], name: "x", selected: false })).toHaveLength(1);
    expect(searchCandidates(rows, "300")).toHaveLength(1);
    expect(searchCandidates(rows, "30")).toHaveLength(0);
    expect(searchCandidates(rows, "sho")).toHaveLength(1);
  });

  it("marks the rows after a send: sent ones deselected, failed ones kept", () => {
    const rows = directory([
      { name: "A", phone: "923000000001", source: "manual" },
      { name: "B", phone: "923000000002", source: "manual" },
      { name: "C", phone: "923000000003", source: "manual" },
    ]);
    const out = afterSend(
      rows,
      [
        { phone: "923000000001", sent: true },
        { phone: "923000000002", sent: true },
        { phone: "923000000003", sent: false },
      ],
      {},
    );
    expect([out.sent, out.total]).toEqual([2, 3]);
    expect(out.rows.map((r) => r.selected)).toEqual([false, false, true]);
    expect(out.outcomes).toEqual({
      "923000000001": "sent",
      "923000000002": "sent",
      "923000000003": "failed",
    });
  });
});
