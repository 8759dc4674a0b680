// The sync queue page ("/sync/queue"): the local changes waiting for upload,
// with their retries and the server's refusals; a failed change can be
// retried (overwriting the server's copy after a conflict) or discarded.
import { Fragment, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { RefreshCw } from "lucide-react";
import { Badge, Button, Card, Input, Select, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { formatDateTime } from "../../lib/format";
import { useSession } from "../../state/session";
import { syncNow } from "../../app/syncQueries";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import {
  hasActions,
  useDiscardQueueItem,
  useRetryQueueItem,
  useSyncQueue,
  type SyncQueueItem,
} from "./syncQueueApi";

type Pending = { kind: "overwrite" | "discard"; item: SyncQueueItem } | null;

export function SyncQueuePage() {
  const { t } = useTranslation(["sync", "common"]);
  const permissions = useSession((s) => s.permissions);
  const mayResolve = permissions.has("sync:resolve_conflict");
  const mayDiscard = permissions.has("sync:outbox:delete");
  const query = useSyncQueue();
  const retry = useRetryQueueItem();
  const discard = useDiscardQueueItem();
  const [status, setStatus] = useState("all");
  const [operation, setOperation] = useState("all");
  const [table, setTable] = useState("all");
  const [search, setSearch] = useState("");
  const [expanded, setExpanded] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending>(null);

  const items = useMemo(() => query.data ?? [], [query.data]);
  const tables = useMemo(() => [...new Set(items.map((i) => i.tableName))].sort(), [items]);
  const failedCount = items.filter((i) => i.status === "failed").length;
  const shown = items.filter((i) => {
    if (status !== "all" && i.status !== status) return false;
    if (operation !== "all" && i.operation !== operation) return false;
    if (table !== "all" && i.tableName !== table) return false;
    const needle = search.trim().toLowerCase();
    return (
      !needle ||
      i.tableName.toLowerCase().includes(needle) ||
      i.recordReference.toLowerCase().includes(needle)
    );
  });

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="sync-queue">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("queue.title")}</h1>
          <p className="text-sm text-muted">{t("queue.subtitle")}</p>
        </div>
        <Button variant="secondary" onClick={() => void syncNow()}>
          <RefreshCw className="h-4 w-4" aria-hidden />
          {t("topbar.syncNow")}
        </Button>
      </div>

      <div className="flex flex-wrap items-end gap-3">
        <Card className="p-4">
          <div className="text-xs uppercase text-muted">{t("queue.failedCount")}</div>
          <div className="mt-1 text-2xl font-semibold" data-testid="queue-failed-count">
            {failedCount}
          </div>
        </Card>
        <Select
          aria-label={t("queue.filters.status")}
          value={status}
          onChange={(e) => setStatus(e.target.value)}
        >
          <option value="all">{t("queue.filters.all")}</option>
          <option value="pending">{t("queue.status.pending")}</option>
          <option value="failed">{t("queue.status.failed")}</option>
        </Select>
        <Select
          aria-label={t("queue.filters.operation")}
          value={operation}
          onChange={(e) => setOperation(e.target.value)}
        >
          <option value="all">{t("queue.filters.all")}</option>
          {["create", "update", "delete"].map((op) => (
            <option key={op} value={op}>
              {t(`queue.operation.${op}`)}
            </option>
          ))}
        </Select>
        <Select
          aria-label={t("queue.filters.table")}
          value={table}
          onChange={(e) => setTable(e.target.value)}
        >
          <option value="all">{t("queue.filters.all")}</option>
          {tables.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </Select>
        <Input
          aria-label={t("queue.filters.search")}
          placeholder={t("queue.filters.search")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>

      {query.isPending && query.fetchStatus !== "idle" ? (
        <Spinner />
      ) : query.isError ? (
        <LoadFailure
          error={query.error}
          fallback={t("queue.loadFailed")}
          onRetry={() => void query.refetch()}
        />
      ) : shown.length === 0 ? (
        <Card className="text-center text-sm text-muted">{t("queue.empty")}</Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                {["table", "operation", "record", "status", "attempts", "nextRetry", "actions"].map(
                  (c) => (
                    <th key={c} scope="col" className="px-3 py-2 text-start font-medium">
                      {t(`queue.columns.${c}`)}
                    </th>
                  ),
                )}
              </tr>
            </thead>
            <tbody>
              {shown.map((item) => {
                const conflict = item.lastErrorCode === "SYNC_CONFLICT";
                const actions = hasActions(item);
                return (
                  <Fragment key={item.id}>
                    <tr
                      data-testid="queue-row"
                      className="cursor-pointer border-t border-line hover:bg-surface-2"
                      onClick={() =>
                        item.status === "failed" &&
                        setExpanded(expanded === item.id ? null : item.id)
                      }
                    >
                      <td className="px-3 py-2 font-mono ltr-field">{item.tableName}</td>
                      <td className="px-3 py-2">{t(`queue.operation.${item.operation}`)}</td>
                      <td className="px-3 py-2 font-mono text-xs ltr-field">
                        {item.recordReference}
                      </td>
                      <td className="px-3 py-2">
                        <Badge tone={item.status === "failed" ? "danger" : "warning"}>
                          {t(`queue.status.${item.status === "failed" ? "failed" : "pending"}`)}
                        </Badge>
                      </td>
                      <td className="px-3 py-2">
                        {item.attempts}/{item.maxAttempts}
                      </td>
                      <td className="px-3 py-2">
                        {item.nextRetryAt ? formatDateTime(item.nextRetryAt) : t("queue.noRetry")}
                      </td>
                      <td className="px-3 py-2" onClick={(e) => e.stopPropagation()}>
                        {actions && (
                          <div className="flex gap-2">
                            {(!conflict || mayResolve) && (
                              <Button
                                size="sm"
                                variant="secondary"
                                busy={retry.isPending && retry.variables === item.id}
                                onClick={() =>
                                  conflict
                                    ? setPending({ kind: "overwrite", item })
                                    : retry.mutate(item.id)
                                }
                              >
                                {conflict ? t("queue.overwrite") : t("queue.retry")}
                              </Button>
                            )}
                            {mayDiscard && (
                              <Button
                                size="sm"
                                variant="danger"
                                onClick={() => setPending({ kind: "discard", item })}
                              >
                                {t("queue.discard")}
                              </Button>
                            )}
                          </div>
                        )}
                      </td>
                    </tr>
                    {expanded === item.id && (
                      <tr className="border-t border-line bg-surface-2" data-testid="queue-error">
                        <td colSpan={7} className="px-3 py-2">
                          <div className="text-xs font-semibold uppercase text-muted">
                            {t("queue.errorDetails")}
                          </div>
                          <div className="mt-1">
                            {item.lastErrorCode && (
                              <span className="me-2 font-mono ltr-field">{item.lastErrorCode}</span>
                            )}
                            {item.lastError ?? t("queue.noErrorMessage")}
                          </div>
                        </td>
                      </tr>
                    )}
                  </Fragment>
                );
              })}
            </tbody>
          </table>
        </div>
      )}

      <ConfirmDeleteDialog
        open={pending !== null}
        title={
          pending?.kind === "overwrite"
            ? t("queue.confirmOverwrite.title")
            : t("queue.confirmDiscard.title")
        }
        body={
          pending?.kind === "overwrite"
            ? t("queue.confirmOverwrite.body")
            : t("queue.confirmDiscard.body")
        }
        confirmLabel={pending?.kind === "overwrite" ? t("queue.overwrite") : t("queue.discard")}
        busy={retry.isPending || discard.isPending}
        disabled={pending?.kind === "overwrite" ? !mayResolve : !mayDiscard}
        onCancel={() => setPending(null)}
        onConfirm={() => {
          if (!pending) return;
          const done = { onSettled: () => setPending(null) };
          if (pending.kind === "overwrite") retry.mutate(pending.item.id, done);
          else discard.mutate(pending.item.id, done);
        }}
      />
    </div>
  );
}
