// The activity of one record: the audit-log entries written for it, newest
// first, each with who, what and when, and the values recorded by the change.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { invoke } from "../ipc/client";
import { queryKeys } from "../ipc/queryKeys";
import { formatDateTime } from "../lib/format";
import { Alert, Spinner } from "./ui";

/** One value recorded by the change (`label` is the stored field name). */
export interface AuditFieldChange {
  label: string;
  serverValue: unknown;
}

export interface AuditEntry {
  id: string;
  occurredAt: string;
  actorName: string;
  actorInitials: string;
  actorRole?: string | null;
  actionCode: string;
  actionLabel: string;
  entityType: string;
  recordReference: string;
  fields: AuditFieldChange[];
}

interface AuditPage {
  items: AuditEntry[];
}

/** At most this many entries are shown for one record. */
export const RECORD_ACTIVITY_LIMIT = 100;

export function useRecordActivity(recordType: string, recordId: string | undefined) {
  return useQuery({
    queryKey: queryKeys.sync.recordActivity(recordType, recordId ?? ""),
    queryFn: () =>
      invoke<AuditPage>("list_audit_log", {
        filter: { resourceId: recordId, limit: RECORD_ACTIVITY_LIMIT },
      }),
    enabled: !!recordId,
  });
}

/** A recorded value as one line of text. */
export function activityValueText(value: unknown): string {
  if (value === null || value === undefined) return "—";
  if (typeof value === "string") return value;
  return JSON.stringify(value);
}

/** The values one audit entry recorded, name beside value. */
export function AuditFieldList({
  fields,
  className = "",
  wrap = false,
}: {
  fields: AuditFieldChange[];
  className?: string;
  wrap?: boolean;
}) {
  return (
    <dl className={`grid grid-cols-[max-content_1fr] gap-x-3 gap-y-1 text-xs ${className}`}>
      {fields.map((f) => (
        <div key={f.label} className="contents">
          <dt className="text-muted">{f.label}</dt>
          <dd className={`${wrap ? "break-all" : "truncate"} font-mono`} dir="ltr">
            {activityValueText(f.serverValue)}
          </dd>
        </div>
      ))}
    </dl>
  );
}

export function RecordActivity({ recordType, recordId }: { recordType: string; recordId: string }) {
  const { t } = useTranslation("common");
  const activity = useRecordActivity(recordType, recordId);
  if (activity.isPending) return <Spinner label={t("recordActivity.loading")} />;
  if (activity.isError) return <Alert>{t("recordActivity.loadFailed")}</Alert>;
  const entries = activity.data.items;
  if (entries.length === 0)
    return <p className="text-sm text-muted">{t("recordActivity.empty")}</p>;
  return (
    <ol className="space-y-3" aria-label={t("recordActivity.title")}>
      {entries.map((entry) => (
        <li key={entry.id} className="flex gap-3 rounded border border-line p-3">
          <span
            aria-hidden="true"
            className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-accent/15 text-xs font-semibold"
          >
            {entry.actorInitials}
          </span>
          <div className="min-w-0 flex-1">
            <p className="text-sm">
              <span className="font-medium">{entry.actorName}</span>
              {entry.actorRole ? (
                <span className="text-muted"> ({entry.actorRole})</span>
              ) : null}{" "}
              <span>{entry.actionLabel}</span>
            </p>
            <p className="text-xs text-muted">
              <time dateTime={entry.occurredAt}>{formatDateTime(entry.occurredAt)}</time>
            </p>
            {entry.fields.length > 0 && <AuditFieldList fields={entry.fields} className="mt-2" />}
          </div>
        </li>
      ))}
    </ol>
  );
}
