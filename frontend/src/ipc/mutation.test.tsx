// A write's answer to the call that asked: given while what asked is shown, or while the user is
// still on the page it was asked from though what asked was drawn over; dropped once he has
// gone elsewhere. Every write of the program goes through it.
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, render, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useMutation } from "./mutation";

afterEach(cleanup);

type Heard = Array<{ kind: "success" | "error" | "settled"; value: unknown; variables: unknown }>;

function Asker({ run, heard }: { run: () => Promise<string>; heard: Heard }) {
  const write = useMutation({ mutationFn: (_input: string) => run() });
  return (
    <button
      type="button"
      onClick={() =>
        write.mutate("input", {
          onSuccess: (value, variables) => heard.push({ kind: "success", value, variables }),
          onError: (value, variables) => heard.push({ kind: "error", value, variables }),
          onSettled: (value, _error, variables) =>
            heard.push({ kind: "settled", value, variables }),
        })
      }
    >
      save
    </button>
  );
}

describe("a write's answer to the call that asked", () => {
  it.each([
    // What asked, when the answer comes: still shown, drawn over on the page, or left behind.
    ["still shown", "shown", "saved", ["success", "settled"]],
    ["drawn over on the page that asked", "drawn over", "saved", ["success", "settled"]],
    ["drawn over, and refused", "drawn over", "refused", ["error", "settled"]],
    ["left for another page", "left", "saved", []],
  ] as const)("%s", async (_name, then, outcome, kinds) => {
    window.history.replaceState(null, "", "/customers/c1");
    const client = new QueryClient({ defaultOptions: { mutations: { retry: false } } });
    let answer: (ok: boolean) => void = () => undefined;
    const run = () =>
      new Promise<string>((resolve, reject) => {
        answer = (ok) => (ok ? resolve("stored") : reject(new Error("refused")));
      });
    const heard: Heard = [];
    const page = render(
      <QueryClientProvider client={client}>
        <Asker run={run} heard={heard} />
      </QueryClientProvider>,
    );
    act(() => page.getByRole("button").click());
    await waitFor(() => expect(client.isMutating()).toBe(1));
    if (then !== "shown") page.rerender(<QueryClientProvider client={client} />);
    if (then === "left") window.history.pushState(null, "", "/customers");
    await act(async () => answer(outcome === "saved"));
    await waitFor(() => expect(client.isMutating()).toBe(0));
    await act(async () => undefined);
    expect(heard.map((h) => h.kind)).toEqual(kinds);
    for (const h of heard) expect(h.variables).toBe("input");
    if (kinds.length > 0)
      expect(heard[0].value).toEqual(outcome === "saved" ? "stored" : new Error("refused"));
  });
});

describe("the program's writes", () => {
  it("all answer through it", () => {
    const sources = import.meta.glob<string>(["../**/*.ts", "../**/*.tsx", "!../**/*.test.*"], {
      query: "?raw",
      import: "default",
      eager: true,
    });
    const files = Object.keys(sources);
    expect(files).toContain("./entityStore.ts");
    const direct = files.filter(
      (file) =>
        file !== "./mutation.ts" &&
        /import\s*\{[^}]*\buseMutation\b[^}]*\}\s*from\s*"@tanstack\/react-query"/.test(
          sources[file],
        ),
    );
    expect(direct).toEqual([]);
  });
});
