// The command client's reading of results: a result that is the text of a
// JSON object or array arrives decoded; every other text arrives as sent, so a
// decimal answered as its text (a points balance) keeps every digit. And a
// call made again before its answer (a Save clicked twice) is sent once.
import { afterEach, describe, expect, it } from "vitest";
import { getTransport, invoke, listen, setTransport } from "./client";
import type { Transport } from "./transport";

function answering(value: unknown): Transport {
  return {
    kind: "socket",
    invoke: async () => value,
    listen: async () => () => undefined,
  };
}

afterEach(() => setTransport(null));

describe("invoke", () => {
  it.each([
    ["an object's text", '{"a":1}', { a: 1 }],
    ["an array's text", '["x",2]', ["x", 2]],
    ["a plain text", "done", "done"],
    ["a decimal wider than a double", "12345678901234567.5000", "12345678901234567.5000"],
    ["a decimal with its trailing zeros", "120.5000", "120.5000"],
    ["a whole number's text", "42", "42"],
    ["the word true", "true", "true"],
    ["the word null", "null", "null"],
  ])("gives %s as %j", async (_case, sent, expected) => {
    setTransport(answering(sent));
    expect(await invoke("customer_programs_points_get_balance", { customerId: "c" })).toEqual(
      expected,
    );
  });

  it("passes results that are not texts through unchanged", async () => {
    const record = { id: "r", amount: "10.0000" };
    setTransport(answering(record));
    expect(await invoke("any_command")).toBe(record);
  });
});

describe("a call repeated before its answer", () => {
  /** A carrier that holds every answer until the test gives it, and counts what it sends. */
  function holding() {
    const sent: { command: string; args: Record<string, unknown> }[] = [];
    const waiting: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
    const transport: Transport = {
      kind: "socket",
      invoke: (command, args = {}) => {
        sent.push({ command, args });
        return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
      },
      listen: async () => () => undefined,
    };
    setTransport(transport);
    return { sent, waiting };
  }
  const payment = { req: { txType: "in", amount: "50", method: "cash" } };

  it("is the call on its way: sent once, both callers get its answer", async () => {
    const { sent, waiting } = holding();
    const first = invoke("finance_create_transaction", payment);
    const again = invoke("finance_create_transaction", {
      req: { txType: "in", amount: "50", method: "cash" },
    });
    expect(sent).toHaveLength(1);
    waiting[0].resolve('{"id":"tx-1"}');
    expect(await first).toEqual({ id: "tx-1" });
    expect(await again).toEqual({ id: "tx-1" });
  });

  it("shares a refusal, and the next call after it is sent", async () => {
    const { sent, waiting } = holding();
    const first = invoke("finance_create_transaction", payment);
    const again = invoke("finance_create_transaction", payment);
    const refusal = { code: "VALIDATION", message: "amount must be positive" };
    waiting[0].reject(refusal);
    await expect(first).rejects.toBe(refusal);
    await expect(again).rejects.toBe(refusal);
    void invoke("finance_create_transaction", payment);
    expect(sent).toHaveLength(2);
  });

  it.each([
    ["once the answer has come", "answered"],
    ["with other arguments", "other"],
    ["after another call of the same command", "between"],
  ])("is sent %s", async (_case, how) => {
    const { sent, waiting } = holding();
    // A count of 5, then (between) 6, then 5 again: the back end must end on 5.
    const count = (lineId: string, countedQuantity: string) => ({
      stockTakeId: "st1",
      lineId,
      req: { countedQuantity, note: null },
    });
    const answered = invoke("inv_update_stock_take_line", count("l1", "5"));
    if (how === "answered") {
      waiting[0].resolve(null);
      await answered;
    }
    if (how === "between") void invoke("inv_update_stock_take_line", count("l1", "6"));
    const next = how === "other" ? count("l2", "5") : count("l1", "5");
    void invoke("inv_update_stock_take_line", next);
    expect(sent.map((s) => s.args)).toEqual(
      how === "between"
        ? [count("l1", "5"), count("l1", "6"), count("l1", "5")]
        : [count("l1", "5"), next],
    );
  });

  it("is sent again after a call of another command: a read after a write reads anew", async () => {
    const { sent, waiting } = holding();
    // The queue's status read on its way, the Retry, then the read the Retry asks for.
    const before = invoke("sync_queue_status", { tenantId: "t1" });
    void invoke("retry_sync_queue_item", { id: "e1" });
    const after = invoke("sync_queue_status", { tenantId: "t1" });
    expect(sent.map((s) => s.command)).toEqual([
      "sync_queue_status",
      "retry_sync_queue_item",
      "sync_queue_status",
    ]);
    waiting[0].resolve('{"failed":1}');
    waiting[2].resolve('{"failed":0}');
    expect(await before).toEqual({ failed: 1 });
    expect(await after).toEqual({ failed: 0 });
  });

  it("is sent again after an event: a read after a cycle's pulled rows reads anew", async () => {
    const { sent, waiting } = holding();
    let announce: (payload: unknown) => void = () => undefined;
    const transport = getTransport();
    transport.listen = async (_event, handler) => {
      announce = handler;
      return () => undefined;
    };
    const seen: unknown[] = [];
    listen("db-synced", (payload) => seen.push(payload));
    await Promise.resolve();
    // The list read on its way, the cycle's rows committed and announced, the list read again.
    const before = invoke("catalog_list_products", { page: 1 });
    announce(null);
    const after = invoke("catalog_list_products", { page: 1 });
    expect(seen).toEqual([null]);
    expect(sent).toHaveLength(2);
    waiting[0].resolve("[]");
    waiting[1].resolve('[{"id":"p1"}]');
    expect(await before).toEqual([]);
    expect(await after).toEqual([{ id: "p1" }]);
  });

  it.each(["sync-progress", "updater-download-progress"])(
    "is still the call on its way after a %s event: a payment clicked twice during it is made once",
    async (event) => {
      const { sent, waiting } = holding();
      let announce: (payload: unknown) => void = () => undefined;
      getTransport().listen = async (_event, handler) => {
        announce = handler;
        return () => undefined;
      };
      listen(event, () => undefined);
      await Promise.resolve();
      const first = invoke("finance_create_transaction", payment);
      announce({ recordsPulled: 50 });
      const again = invoke("finance_create_transaction", payment);
      expect(sent).toHaveLength(1);
      waiting[0].resolve('{"id":"tx-1"}');
      expect(await first).toEqual({ id: "tx-1" });
      expect(await again).toEqual({ id: "tx-1" });
    },
  );

  it("is sent when it is another command's", () => {
    const { sent } = holding();
    void invoke("returns_approve_sales_return", { id: "r1" });
    void invoke("returns_cancel_sales_return", { id: "r1" });
    expect(sent.map((s) => s.command)).toEqual([
      "returns_approve_sales_return",
      "returns_cancel_sales_return",
    ]);
  });
});
