// The audit log ("/audit-log"): the tenant's latest 500 audit entries, newest
// first, narrowed by a date range; a row opens to the values its change
// recorded. Actions, kinds of record, field labels and dates are in the
// user's language, records by their names where the user can see them. The
// export writes the entries the back end returns for the same range into
// "audit-log.json".
import { Fragment, useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { useTranslation } from "react-i18next";
import { ChevronDown, ChevronRight, Download } from "lucide-react";
import { Button, Card, Field, Input, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { AuditFieldList, occurredAtText, type AuditEntry } from "../../components/RecordActivity";
import { invoke } from "../../ipc/client";
import { showSuccess } from "../../ipc/errors";
import { queryKeys } from "../../ipc/queryKeys";
import { downloadTextFile } from "../../lib/download";
import { activityFields, actionText, recordKindText, referenceText } from "../../lib/activityText";
import { useRecordNames } from "../sync/recordNames";
import { AUDIT_EXPORT_FILE, AUDIT_LOG_LIMIT, withinRange, type DateRange } from "./auditLogModel";

function useAuditLog() {
  return useQuery({
    queryKey: queryKeys.sync.auditLog(),
    queryFn: () =>
      invoke<{ items: AuditEntry[] }>("list_audit_log", { filter: { limit: AUDIT_LOG_LIMIT } }),
    meta: { errorFallbackKey: "auditLog:loadFailed" },
  });
}

export function AuditLogPage() {
  const { t } = useTranslation(["auditLog", "common"]);
  const query = useAuditLog();
  const names = useRecordNames();
  const [range, setRange] = useState<DateRange>({ from: "", to: "" });
  const [openId, setOpenId] = useState<string | null>(null);
  const entries = useMemo(() => query.data?.items ?? [], [query.data]);
  const visible = useMemo(
    () => entries.filter((e) => withinRange(e.occurredAt, range)),
    [entries, range],
  );
  const rangeInvalid = range.from !== "" && range.to !== "" && range.from > range.to;

  const exportLog = useMutation({
    mutationFn: () =>
      invoke<{ entries: unknown[] }>("export_audit_log", {
        ...(range.from ? { from: range.from } : {}),
        ...(range.to ? { to: range.to } : {}),
      }),
    onSuccess: (reply) => {
      downloadTextFile(AUDIT_EXPORT_FILE, JSON.stringify(reply?.entries ?? [], null, 2));
      showSuccess(t("exported"));
    },
    meta: { errorFallbackKey: "auditLog:exportFailed", skipSyncTrigger: true },
  });

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="audit-log">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("title")}</h1>
          <p className="text-sm text-muted">{t("subtitle")}</p>
        </div>
        <Button
          variant="secondary"
          onClick={() => exportLog.mutate()}
          busy={exportLog.isPending}
          disabled={rangeInvalid}
        >
          <Download className="h-4 w-4" aria-hidden />
          {t("export")}
        </Button>
      </div>

      {/* The one filter: the day each change was made, from and to. */}
      <fieldset className="flex flex-wrap items-end gap-3" data-testid="audit-date-filter">
        <legend className="mb-1 w-full text-sm font-medium">{t("dateFilter")}</legend>
        <Field id="audit-from" label={t("from")}>
          <Input
            id="audit-from"
            type="date"
            value={range.from}
            max={range.to || undefined}
            onChange={(e) => setRange({ ...range, from: e.target.value })}
          />
        </Field>
        <Field id="audit-to" label={t("to")} error={rangeInvalid ? t("rangeInvalid") : undefined}>
          <Input
            id="audit-to"
            type="date"
            value={range.to}
            min={range.from || undefined}
            aria-invalid={rangeInvalid}
            onChange={(e) => setRange({ ...range, to: e.target.value })}
          />
        </Field>
        {(range.from !== "" || range.to !== "") && (
          <Button variant="ghost" onClick={() => setRange({ from: "", to: "" })}>
            {t("clearDates")}
          </Button>
        )}
        {!query.isPending && !query.isError && (
          <p className="pb-2 text-sm text-muted" data-testid="audit-filter-summary">
            {range.from === "" && range.to === ""
              ? t("summary.all", { count: entries.length })
              : t("summary.some", { shown: visible.length, count: entries.length })}
          </p>
        )}
      </fieldset>

      {query.isPending ? (
        <Spinner label={t("loading")} />
      ) : query.isError ? (
        <LoadFailure
          error={query.error}
          fallback={t("loadFailed")}
          onRetry={() => void query.refetch()}
        />
      ) : visible.length === 0 ? (
        <Card className="text-center text-sm text-muted">
          {entries.length === 0 ? t("empty") : t("noMatches")}
        </Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                <th scope="col" className="w-10 px-3 py-2">
                  <span className="sr-only">{t("columns.details")}</span>
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("columns.when")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("columns.user")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("columns.action")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("columns.entity")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("columns.record")}
                </th>
              </tr>
            </thead>
            <tbody>
              {visible.map((entry) => {
                const open = openId === entry.id;
                const toggle = () => setOpenId(open ? null : entry.id);
                const action = actionText(t, entry.actionCode, entry.actionLabel);
                const record = referenceText(entry.recordReference, names);
                return (
                  <Fragment key={entry.id}>
                    <tr
                      data-testid="audit-row"
                      className="cursor-pointer border-t border-line hover:bg-surface-2"
                      onClick={toggle}
                    >
                      <td className="px-3 py-2">
                        <button
                          type="button"
                          className="rounded p-1 text-muted hover:text-fg"
                          aria-expanded={open}
                          aria-label={t("toggleDetails", { action, record })}
                          onClick={(e) => {
                            e.stopPropagation();
                            toggle();
                          }}
                        >
                          {open ? (
                            <ChevronDown className="h-4 w-4 rtl:rotate-0" aria-hidden />
                          ) : (
                            <ChevronRight className="h-4 w-4 rtl:rotate-180" aria-hidden />
                          )}
                        </button>
                      </td>
                      <td className="whitespace-nowrap px-3 py-2">
                        <time dateTime={entry.occurredAt}>{occurredAtText(entry.occurredAt)}</time>
                      </td>
                      <td className="px-3 py-2">
                        <span className="font-medium">{entry.actorName}</span>
                        {entry.actorRole ? (
                          <span className="text-muted"> ({entry.actorRole})</span>
                        ) : null}
                      </td>
                      <td className="px-3 py-2">{action}</td>
                      <td className="px-3 py-2">{recordKindText(t, entry.entityType)}</td>
                      <td className="px-3 py-2">
                        <bdi>{record}</bdi>
                      </td>
                    </tr>
                    {open && (
                      <tr data-testid="audit-details" className="border-t border-line bg-surface-2">
                        <td colSpan={6} className="px-6 py-3">
                          {activityFields(t, entry.fields, names).length === 0 ? (
                            <p className="text-xs text-muted">{t("noDetails")}</p>
                          ) : (
                            <AuditFieldList fields={entry.fields} names={names} wrap />
                          )}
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
    </div>
  );
}
