import { afterEach, describe, expect, it, vi } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { createQueryClient } from "./queryClient";
import { createEntityStore, deleteTargetId, familyKeys } from "./entityStore";
import { setTransport } from "./client";
import type { Transport } from "./transport";

interface Driver {
  id: string;
  name: string;
  version: number;
}

function setup(overrides: Partial<Parameters<typeof createEntityStore<Driver>>[0]> = {}) {
  const db = new Map<string, Driver>([["d1", { id: "d1", name: "Ali", version: 2 }]]);
  const calls: string[] = [];
  const transport: Transport = {
    kind: "socket",
    invoke: async (cmd, args) => {
      calls.push(`${cmd}:${JSON.stringify(args)}`);
      return null;
    },
    listen: async () => () => undefined,
  };
  setTransport(transport);
  const store = createEntityStore<Driver>({
    queryKeys: familyKeys("drivers"),
    kind: "driver",
    entityLabel: "Driver",
    listFn: async () => [...db.values()],
    getFn: async (id) => db.get(id)!,
    createFn: async (input) => {
      const d = { id: `d${db.size + 1}`, name: (input as { name: string }).name, version: 1 };
      db.set(d.id, d);
      return d;
    },
    updateFn: async (input) => {
      const cur = db.get(input.id!)!;
      if (input.version !== cur.version) throw { code: "VERSION_CONFLICT", message: "stale" };
      const next = { ...cur, ...input, version: cur.version + 1 } as Driver;
      db.set(next.id, next);
      return next;
    },
    deleteFn: async (id) => db.delete(id),
    ...overrides,
  });
  const client = createQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  return { db, calls, store, client, wrapper };
}

afterEach(() => setTransport(null));

describe("record store", () => {
  it("repeats an update that lost a version race once, with the re-read version", async () => {
    const { db, store, wrapper, client } = setup();
    const list = renderHook(() => store.useListQuery(), { wrapper });
    await waitFor(() => expect(list.result.current.data).toHaveLength(1));
    db.set("d1", { id: "d1", name: "Ali", version: 3 }); // changed elsewhere
    const update = renderHook(() => store.useUpdateMutation(), { wrapper });
    await act(() => update.result.current.mutateAsync({ id: "d1", name: "Ali Raza", version: 2 }));
    expect(db.get("d1")).toEqual({ id: "d1", name: "Ali Raza", version: 4 });
    expect(client.getQueryData(["drivers", "detail", "d1"])).toEqual(db.get("d1"));
    expect(client.getQueryData<Driver[]>(["drivers", "list"])![0].name).toBe("Ali Raza");
  });

  it("reloads every page's data when a change meets a record changed since it was read", async () => {
    const stale = {
      code: "CONFLICT",
      message: "An unexpected error occurred. Please contact support if this persists.",
    };
    const updateFn = vi.fn(async () => Promise.reject(stale));
    const { db, store, wrapper } = setup({ updateFn });
    const list = renderHook(() => store.useListQuery(), { wrapper });
    await waitFor(() => expect(list.result.current.data).toHaveLength(1));
    db.set("d1", { id: "d1", name: "Ali", version: 1170 }); // a sync gave it the server's version
    const update = renderHook(() => store.useSilentUpdateMutation(), { wrapper });
    await expect(
      act(() => update.result.current.mutateAsync({ id: "d1", name: "Ali Raza", version: 0 })),
    ).rejects.toEqual(stale);
    await waitFor(() => expect((list.result.current.data as Driver[])[0].version).toBe(1170), {
      timeout: 10_000,
    });
  });

  it("reports a second lost race", async () => {
    const updateFn = vi.fn(async () =>
      Promise.reject({ code: "VERSION_CONFLICT", message: "stale" }),
    );
    const { store, wrapper } = setup({ updateFn });
    const update = renderHook(() => store.useSilentUpdateMutation(), { wrapper });
    await expect(
      act(() => update.result.current.mutateAsync({ id: "d1", version: 2 })),
    ).rejects.toEqual({
      code: "VERSION_CONFLICT",
      message: "stale",
    });
    expect(updateFn).toHaveBeenCalledTimes(2);
  });

  it("never triggers a sync after a create, but does after an update", async () => {
    const { store, wrapper, calls, client } = setup();
    const list = renderHook(() => store.useListQuery(), { wrapper });
    await waitFor(() => expect(list.result.current.data).toHaveLength(1));
    const create = renderHook(() => store.useCreateMutation(), { wrapper });
    await act(() => create.result.current.mutateAsync({ name: "Bilal" }));
    expect(calls.filter((c) => c.startsWith("trigger_sync"))).toEqual([]);
    expect(client.getQueryData<Driver[]>(["drivers", "list"])![0].name).toBe("Bilal"); // new records go first
    const update = renderHook(() => store.useUpdateMutation(), { wrapper });
    await act(() => update.result.current.mutateAsync({ id: "d1", name: "A", version: 2 }));
    await waitFor(() => expect(calls).toContain('trigger_sync:{"ifUrgent":true}'));
  });

  it("deletes by id or record and drops it from the cache", async () => {
    const { store, wrapper, client } = setup();
    const list = renderHook(() => store.useListQuery(), { wrapper });
    await waitFor(() => expect(list.result.current.data).toHaveLength(1));
    const del = renderHook(() => store.useDeleteMutation(), { wrapper });
    await act(() => del.result.current.mutateAsync({ id: "d1", version: 2 }));
    expect(client.getQueryData<Driver[]>(["drivers", "list"])).toEqual([]);
    expect(() => deleteTargetId(5, "Driver")).toThrow(
      "Driver delete input must be a string or carry an id",
    );
  });

  it("fails a forced detail query without an id", async () => {
    const { store, wrapper } = setup();
    const detail = renderHook(() => store.useDetailQuery(null, { force: true }), { wrapper });
    await waitFor(() => expect(detail.result.current.error?.message).toBe("Driver id is required"));
  });
});
