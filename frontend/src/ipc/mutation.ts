// Every page's writes: the query client's mutation, whose answer to one call reaches the page
// that asked even when the part of it that asked has been drawn over meanwhile.
import { useCallback, useEffect, useRef } from "react";
import {
  useMutation as useQueryMutation,
  useQueryClient,
  type DefaultError,
  type MutateOptions,
  type QueryClient,
  type QueryKey,
  type UseMutationOptions,
  type UseMutationResult,
} from "@tanstack/react-query";
import { onPageAsked } from "./writeAnswer";

// When each write was answered, by the record it answered with.
const answeredAt = new WeakMap<object, number>();

function noteAnswer<R>(record: R): R {
  if (record && typeof record === "object") answeredAt.set(record, Date.now());
  return record;
}

/**
 * Whether the query at `key` was read (or given another answer) after `record` was answered: the
 * sync a write begins pulls, and every page reads again, before the write ends, and a reading
 * made since the answer holds at least what was written, on the version the sync's push stamped
 * (with what it pulled from other devices). Putting the answer back over it would draw the page
 * on the answer's older version until it is read again, and its next save refused as made on a
 * record changed elsewhere.
 */
export function readSince(client: QueryClient, key: QueryKey, record: object): boolean {
  const at = answeredAt.get(record);
  return at !== undefined && (client.getQueryState(key)?.dataUpdatedAt ?? 0) > at;
}

/**
 * Puts a write's answer (the record as it stored it) at `key`, unless what is held there is
 * newer: read since the answer, or of a later version. The newer copy stays, and the page with it.
 */
export function storeAnswer<R extends { version?: unknown }>(
  client: QueryClient,
  key: QueryKey,
  record: R,
): void {
  if (readSince(client, key, record)) return;
  const held = client.getQueryData<{ version?: unknown }>(key);
  if (
    typeof held?.version === "number" &&
    typeof record.version === "number" &&
    held.version > record.version
  )
    return;
  client.setQueryData(key, record);
}

/**
 * `useMutation`, with a `mutate` whose answer (the `onSuccess`, `onError` and `onSettled` given
 * with the call) comes from the write's own end. The sync a write begins pulls, and every page
 * reads again, before the write ends: what asked may be gone by then (a customer's pane once the
 * customer deleted or purged is read away, a dialog inside it), and the query client gives a
 * call's answer only to a part still shown, so the user would see no word of his step, nor the
 * page it leads to. The answer is given while what asked is still shown, as before, or while the
 * user is still on the page the step was asked from; once he has gone elsewhere it is dropped, as
 * it always was.
 */
export function useMutation<
  TData = unknown,
  TError = DefaultError,
  TVariables = void,
  TOnMutateResult = unknown,
>(
  options: UseMutationOptions<TData, TError, TVariables, TOnMutateResult>,
  queryClient?: QueryClient,
): UseMutationResult<TData, TError, TVariables, TOnMutateResult> {
  const client = useQueryClient(queryClient);
  // Every answer keeps when it came, so that a reading made since is not written over with it.
  const { mutationFn } = options;
  const mutation = useQueryMutation(
    mutationFn
      ? { ...options, mutationFn: (input, context) => mutationFn(input, context).then(noteAnswer) }
      : options,
    client,
  );
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const { mutateAsync } = mutation;
  // As the query client's own `mutate`, one function for the page's whole life.
  const named = useRef(options);
  named.current = options;
  const mutate = useCallback(
    (variables: TVariables, answer?: MutateOptions<TData, TError, TVariables, TOnMutateResult>) => {
      const here = onPageAsked();
      const heard = () => shown.current || here();
      const { meta, mutationKey } = named.current;
      const context = { client, meta, mutationKey };
      mutateAsync(variables).then(
        (data) => {
          if (!heard()) return;
          answer?.onSuccess?.(data, variables, undefined, context);
          answer?.onSettled?.(data, null, variables, undefined, context);
        },
        (error: TError) => {
          if (!heard()) return;
          answer?.onError?.(error, variables, undefined, context);
          answer?.onSettled?.(undefined, error, variables, undefined, context);
        },
      );
    },
    [mutateAsync, client],
  );
  return { ...mutation, mutate } as UseMutationResult<TData, TError, TVariables, TOnMutateResult>;
}
