// The command client's reading of results: a result that is the text of a
// JSON object or array arrives decoded; every other text arrives as sent, so a
// decimal answered as its text (a points balance) keeps every digit.
import { afterEach, describe, expect, it } from "vitest";
import { invoke, setTransport } from "./client";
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
