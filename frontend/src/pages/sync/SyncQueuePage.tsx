// The sync queue page ("/sync/queue"): the local changes waiting for upload,
// with their retries and the server's refusals; a failed change can be
// retried (overwriting the server's copy after a conflict) or discarded. Each
// change is shown by the kind of record it is and the record's name where the
// user can see it.
import { Fragment, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { RefreshCw } from "lucide-react";
import { Badge, Button } from "../../components/ui";
import { GrowMoreRow, PageHeader, QueryStates, useGrowingRows } from "../../components/ListView";
import { recordKindText, referenceText } from "../../lib/activityText";
import { formatDateTime } from "../../lib/format";
import { useSession } from "../../state/session";
import { syncNow, useSyncStatus } from "../../app/syncQueries";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { useRecordNames } from "./recordNames";
import { readableSyncError } from "./syncErrorText";
import { CountCard, FilterSelect, SearchBox } from "./SyncParts";
import {
  hasActions,
  useDiscardQueueItem,
  useRetryQueueItem,
  useSyncQueue,
  type SyncQueueItem,
} from "./syncQueueApi";

type Pending = { kind: "overwrite" | "discard" | "discardChildren"; item: SyncQueueItem } | null;

// The texts of the confirmation each action asks for.
const dialogTexts = {
  overwrite: "confirmOverwrite",
  discard: "confirmDiscard",
  discardChildren: "confirmDiscardChildren",
} as const;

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

  const names = useRecordNames();
  const items = useMemo(() => query.data ?? [], [query.data]);
  const tables = useMemo(() => [...new Set(items.map((i) => i.tableName))].sort(), [items]);
  const kindOf = (table: string) => recordKindText(t, table);
  const failedCount = items.filter((i) => i.status === "failed").length;
  // The top bar says "Sync failed" for a failed cycle, which need not leave a
  // failed row: the card says so beside its count, so the two never disagree.
  const { data: syncStatus } = useSyncStatus();
  const refused = t("queue.refusedByServer");
  // A refusal the sync knows by its code is said in the page's own words,
  // naming the record and what to do; another keeps the server's message.
  const errorText = (item: SyncQueueItem) => {
    const code = item.lastErrorCode ?? "";
    if (!item.lastError && !code) return null;
    if (code.startsWith("SYNC_") || code === "FORBIDDEN") {
      const kind = kindOf(item.tableName);
      const reference = referenceText(item.recordReference, names);
      const record = reference === "—" || reference === "" ? kind : `${kind} ${reference}`;
      // A key's own words for the clash it refused (another device made
      // another price level the default first), then a table's own words for
      // a refusal, where its records meet it in a way of their own (a stock
      // count set from a stock since changed).
      const ofKey = item.refusedKey
        ? t(`queue.refusalOfKey.${item.refusedKey}`, {
            defaultValue: "",
            record,
            kind,
          })
        : "";
      const known =
        ofKey ||
        t(`queue.refusalOf.${item.tableName}.${code}`, { defaultValue: "", record, kind }) ||
        t(`queue.refusal.${code}`, { defaultValue: "", record, kind });
      return known || t("queue.refusal.other", { record, kind });
    }
    return item.lastError ? readableSyncError(item.lastError, refused) : null;
  };
  const cycleFailed = Boolean(syncStatus?.lastSyncError) || syncStatus?.state === "failed";
  const cycleNote = cycleFailed
    ? t("queue.lastSyncFailed", {
        error: syncStatus?.lastSyncError
          ? readableSyncError(syncStatus.lastSyncError, t("queue.cycleFailed"))
          : t("queue.cycleFailed"),
      })
    : undefined;
  const shown = items.filter((i) => {
    if (status !== "all" && i.status !== status) return false;
    if (operation !== "all" && i.operation !== operation) return false;
    if (table !== "all" && i.tableName !== table) return false;
    const needle = search.trim().toLowerCase();
    return (
      !needle ||
      kindOf(i.tableName).toLowerCase().includes(needle) ||
      referenceText(i.recordReference, names).toLowerCase().includes(needle)
    );
  });

  // A long queue is drawn 50 rows at a time, more as the user scrolls.
  const growing = useGrowingRows(shown, `${status}|${operation}|${table}|${search}`);

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="sync-queue">
      <PageHeader
        title={t("queue.title")}
        subtitle={t("queue.subtitle")}
        actions={
          <Button variant="secondary" onClick={() => void syncNow()}>
            <RefreshCw className="h-4 w-4" aria-hidden />
            {t("topbar.syncNow")}
          </Button>
        }
      />

      <div className="flex flex-wrap items-end gap-3">
        <CountCard
          label={t("queue.failedCount")}
          value={failedCount}
          testId="queue-failed-count"
          note={cycleNote}
        />
        <FilterSelect
          label={t("queue.filters.status")}
          allLabel={t("queue.filters.allStatuses")}
          value={status}
          options={(["pending", "failed"] as const).map((s) => ({
            value: s,
            label: t(`queue.status.${s}`),
          }))}
          onChange={setStatus}
        />
        <FilterSelect
          label={t("queue.filters.operation")}
          allLabel={t("queue.filters.allOperations")}
          value={operation}
          options={["create", "update", "delete"].map((op) => ({
            value: op,
            label: t(`queue.operation.${op}`),
          }))}
          onChange={setOperation}
        />
        <FilterSelect
          label={t("queue.filters.table")}
          allLabel={t("queue.filters.allTables")}
          value={table}
          options={tables.map((name) => ({ value: name, label: kindOf(name) }))}
          onChange={setTable}
        />
        <SearchBox label={t("queue.filters.search")} value={search} onChange={setSearch} />
      </div>

      <QueryStates
        query={query}
        isEmpty={shown.length === 0}
        loadFailed={t("queue.loadFailed")}
        empty={t("queue.empty")}
      >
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
              {growing.visible.map((item) => {
                // The command marks an entry whose retry overwrites the server's
                // copy: it refuses that retry without the right, so the
                // page offers it as "Overwrite" from the same mark.
                const conflict = item.overwrites === true;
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
                      <td className="px-3 py-2">{kindOf(item.tableName)}</td>
                      <td className="px-3 py-2">{t(`queue.operation.${item.operation}`)}</td>
                      <td className="px-3 py-2">
                        <bdi>{referenceText(item.recordReference, names)}</bdi>
                      </td>
                      <td className="px-3 py-2">
                        <Badge tone={item.status === "failed" ? "danger" : "warning"}>
                          {t(`queue.status.${item.status === "failed" ? "failed" : "pending"}`)}
                        </Badge>
                        {item.status !== "failed" && item.waitsFor && (
                          <div className="mt-1 text-xs text-muted" data-testid="queue-waits-for">
                            {t("queue.waitsFor", { name: item.waitsFor })}
                          </div>
                        )}
                        {errorText(item) && (
                          <div
                            className="mt-1 max-w-xs truncate text-xs text-muted"
                            title={errorText(item) ?? undefined}
                            data-testid="queue-last-error"
                          >
                            {errorText(item)}
                          </div>
                        )}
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
                          <div className="mt-1">{errorText(item) ?? t("queue.noErrorMessage")}</div>
                        </td>
                      </tr>
                    )}
                  </Fragment>
                );
              })}
              {growing.more && (
                <GrowMoreRow colSpan={7} label={t("queue.more")} onMore={growing.showMore} />
              )}
            </tbody>
          </table>
        </div>
      </QueryStates>

      <ConfirmDeleteDialog
        open={pending !== null}
        title={t(`queue.${dialogTexts[pending?.kind ?? "discard"]}.title`)}
        body={t(`queue.${dialogTexts[pending?.kind ?? "discard"]}.body`)}
        confirmLabel={
          pending?.kind === "overwrite"
            ? t("queue.overwrite")
            : pending?.kind === "discardChildren"
              ? t("queue.discardWithChildren")
              : t("queue.discard")
        }
        busy={retry.isPending || discard.isPending}
        disabled={pending?.kind === "overwrite" ? !mayResolve : !mayDiscard}
        onCancel={() => setPending(null)}
        onConfirm={() => {
          if (!pending) return;
          const { item, kind } = pending;
          if (kind === "overwrite") {
            retry.mutate(item.id, { onSettled: () => setPending(null) });
            return;
          }
          discard.mutate(
            { id: item.id, takeChildren: kind === "discardChildren" },
            {
              // Changes of the records that belong to this one still wait: the
              // discard is offered again, taking them along.
              onSuccess: (outcome) =>
                setPending("unsentChildren" in outcome ? { kind: "discardChildren", item } : null),
              onError: () => setPending(null),
            },
          );
        }}
      />
    </div>
  );
}
