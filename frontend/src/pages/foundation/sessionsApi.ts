// The device sessions of the signed-in user: the list and the revocation.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import type { SessionRecord } from "./sessionModel";

export const sessionKeys = familyKeys("sessions");

export function useSessions() {
  return useQuery({
    queryKey: sessionKeys.list(),
    queryFn: () => invoke<SessionRecord[]>("foundation_list_sessions"),
    // The page shows the failure in place of the list.
    meta: { suppressErrorToast: true },
  });
}

/** Revokes one session; its row leaves the cached list at once. */
export function useRevokeSession() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (sessionId: string) => invoke("foundation_revoke_session", { sessionId }),
    meta: {
      errorFallbackKey: "sessions:revokeFailed",
      skipSyncTrigger: true,
      successToast: { titleKey: "sessions:revoked" },
    },
    onSuccess: (_result, sessionId) => {
      client.setQueryData<SessionRecord[]>(sessionKeys.list(), (list) =>
        list?.filter((s) => s.id !== sessionId),
      );
    },
  });
}
