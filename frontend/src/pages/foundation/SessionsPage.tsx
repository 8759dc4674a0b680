// The sessions page ("/sessions"): the devices signed in to this account, with
// a few figures over them, which one is this device, which have gone quiet
// for two days, and revocation of the others.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Laptop, LogOut } from "lucide-react";
import { Badge, Button, Card, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { formatDateTime, formatRelative } from "../../lib/format";
import { useSession } from "../../state/session";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { sessionMetrics, sessionRows, type SessionRow, type SessionState } from "./sessionModel";
import { useRevokeSession, useSessions } from "./sessionsApi";

const STATE_TONE: Record<SessionState, "success" | "warning" | "info"> = {
  current: "info",
  stale: "warning",
  active: "success",
};

export function SessionsPage() {
  const { t } = useTranslation(["sessions", "common"]);
  const mayRevoke = useSession((s) => s.permissions.has("session:revoke"));
  const query = useSessions();
  const revoke = useRevokeSession();
  const [revoking, setRevoking] = useState<SessionRow | null>(null);

  const rows = useMemo(() => sessionRows(query.data ?? [], Date.now()), [query.data]);
  const metrics = sessionMetrics(rows);
  const figures: [string, number][] = [
    ["activeDevices", metrics.activeDevices],
    ["platforms", metrics.platforms],
    ["revokable", metrics.revokable],
    ["stale", metrics.stale],
  ];

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="sessions">
      <div>
        <h1 className="text-2xl font-semibold">{t("title")}</h1>
        <p className="text-sm text-muted">{t("subtitle")}</p>
      </div>

      {query.isPending && query.fetchStatus !== "idle" ? (
        <Spinner />
      ) : query.isError ? (
        <LoadFailure
          error={query.error}
          fallback={t("loadFailed")}
          onRetry={() => void query.refetch()}
        />
      ) : (
        <>
          <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
            {figures.map(([key, value]) => (
              <Card key={key} className="p-4">
                <div className="text-xs uppercase text-muted">{t(`metrics.${key}`)}</div>
                <div className="mt-1 text-2xl font-semibold" data-testid={`metric-${key}`}>
                  {value}
                </div>
              </Card>
            ))}
          </div>
          {rows.length === 0 ? (
            <Card className="text-center text-sm text-muted">{t("empty")}</Card>
          ) : (
            <div className="overflow-x-auto rounded-xl border border-line bg-surface">
              <table className="w-full text-sm">
                <thead className="bg-surface-2 text-xs uppercase text-muted">
                  <tr>
                    <th scope="col" className="px-3 py-2 text-start font-medium">
                      {t("columns.device")}
                    </th>
                    <th scope="col" className="px-3 py-2 text-start font-medium">
                      {t("columns.platform")}
                    </th>
                    <th scope="col" className="px-3 py-2 text-start font-medium">
                      {t("columns.ipAddress")}
                    </th>
                    <th scope="col" className="px-3 py-2 text-start font-medium">
                      {t("columns.lastActive")}
                    </th>
                    <th scope="col" className="px-3 py-2 text-start font-medium">
                      {t("columns.status")}
                    </th>
                    <th scope="col" className="px-3 py-2 text-end font-medium">
                      {t("columns.actions")}
                    </th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((row) => (
                    <tr
                      key={row.id}
                      data-testid="session-row"
                      className="border-t border-line hover:bg-surface-2"
                    >
                      <td className="px-3 py-2">
                        <div className="flex items-center gap-2 font-medium">
                          <Laptop className="h-4 w-4 text-muted" aria-hidden />
                          {row.deviceName || t("unknownDevice")}
                        </div>
                      </td>
                      <td className="px-3 py-2">{row.platform}</td>
                      <td className="px-3 py-2 font-mono ltr-field">{row.ipAddress}</td>
                      <td className="px-3 py-2" title={formatDateTime(row.lastActiveAt)}>
                        {formatRelative(row.lastActiveAt)}
                      </td>
                      <td className="px-3 py-2">
                        <Badge tone={STATE_TONE[row.state]}>{t(`state.${row.state}`)}</Badge>
                      </td>
                      <td className="px-3 py-2 text-end">
                        {mayRevoke && row.state !== "current" && (
                          <Button
                            size="sm"
                            variant="danger"
                            aria-label={t("revokeLabel", {
                              device: row.deviceName || t("unknownDevice"),
                            })}
                            onClick={() => setRevoking(row)}
                          >
                            <LogOut className="h-4 w-4" aria-hidden />
                            {t("revoke")}
                          </Button>
                        )}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </>
      )}

      <ConfirmDeleteDialog
        open={revoking !== null}
        title={t("confirm.title")}
        body={t("confirm.body")}
        confirmLabel={t("revoke")}
        busy={revoke.isPending}
        disabled={!mayRevoke}
        onCancel={() => setRevoking(null)}
        onConfirm={() => {
          if (revoking) revoke.mutate(revoking.id, { onSettled: () => setRevoking(null) });
        }}
      />
    </div>
  );
}
