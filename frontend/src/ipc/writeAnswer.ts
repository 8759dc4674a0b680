// The answer a page gives one of its writes, from the write's own end.
import { useCallback } from "react";
import type { UseMutateAsyncFunction } from "@tanstack/react-query";

/** What a page does with the answer of one write. */
export interface WriteAnswer<Result> {
  onSuccess?: (saved: Result) => void;
  onError?: (error: unknown) => void;
}

/**
 * `mutate` for an editor drawn afresh once what it saved is read again. The sync a write begins
 * pulls, and every page reads again, before the write ends: the editor is then drawn over with
 * what it saved while the write's answer is still on its way, and the answer an editor gives
 * `mutate` would go with the editor drawn over (no toast, no refusal shown, a dialog left open, a
 * new record left unopened). It comes from the write's own end instead, which the editor being
 * drawn afresh does not stop; an answer that opens another page checks first that the user is
 * still on the page that asked (onPageAsked).
 */
export function useAnsweredMutate<Result, Failure, Input, Context>(
  mutateAsync: UseMutateAsyncFunction<Result, Failure, Input, Context>,
): (input: Input, answer?: WriteAnswer<Result>) => void {
  return useCallback(
    (input: Input, answer: WriteAnswer<Result> = {}) => {
      // Its variables are optional only where the write takes none.
      (mutateAsync as (input: Input) => Promise<Result>)(input).then(
        (saved) => answer.onSuccess?.(saved),
        (error: unknown) => answer.onError?.(error),
      );
    },
    [mutateAsync],
  );
}

/**
 * Whether the user is still on the page a step was asked from when its answer comes: an answer
 * that opens another page (the new record, the list after a delete) is given there only.
 */
export function onPageAsked(): () => boolean {
  const asked = window.location.pathname + window.location.search;
  return () => window.location.pathname + window.location.search === asked;
}
