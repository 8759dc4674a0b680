// The recovery inbox: the state, and accept (review), skip and dismiss.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { queryKeys } from "../../ipc/queryKeys";
import { syncNow } from "../../app/syncQueries";
import { toast } from "../../state/toasts";

export interface RecoveryField {
  changed: boolean;
  label: string;
  localValue: unknown;
  serverValue: unknown;
  type: "number" | "boolean" | "string";
}

export interface RecoveryItem {
  id: string;
  entityType: string;
  recordReference: string;
  conflictType: string;
  status: "pending" | "reviewed" | "skipped";
  updatedAt: string;
  fields: RecoveryField[];
}

export interface RecoveryState {
  isActive: boolean;
  currentStep: string;
  description: string;
  items: RecoveryItem[];
}

export const RECOVERY_STEPS = [
  "triggered",
  "data_preserved",
  "full_resync",
  "inbox_review",
  "completed",
] as const;

/** Each step's place against the current one: done before it, active at it, pending after. */
export function stepStates(current: string | undefined): Array<"done" | "active" | "pending"> {
  const at = Math.max(0, RECOVERY_STEPS.indexOf((current ?? "triggered") as never));
  return RECOVERY_STEPS.map((_, i) => (i < at ? "done" : i === at ? "active" : "pending"));
}

export function useRecoveryState() {
  return useQuery({
    queryKey: queryKeys.sync.recovery(),
    queryFn: () => invoke<RecoveryState>("get_recovery_state"),
    meta: { suppressErrorToast: true },
  });
}

type Action = "review" | "skip" | "dismiss";

const COMMANDS: Record<Action, string> = {
  review: "review_recovery_item",
  skip: "skip_recovery_item",
  dismiss: "dismiss_recovery",
};

/** One inbox action; the returned state replaces the shown one, then a sync runs. */
export function useRecoveryAction(action: Action, successTitle: string) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id?: string) =>
      invoke<RecoveryState>(COMMANDS[action], id === undefined ? {} : { id }),
    meta: { errorFallbackKey: "sync:recovery.actionFailed", skipSyncTrigger: true },
    onSuccess: (state) => {
      client.setQueryData(queryKeys.sync.recovery(), state);
      toast({ variant: "success", title: successTitle });
      void syncNow();
    },
  });
}
