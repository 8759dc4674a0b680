// The activity of one record: the audit-log entries written for it, newest
// first, each with who, what and when, and the values recorded by the change,
// in the user's words: field labels, named records, dates and amounts as the
// rest of the program writes them.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { invoke } from "../ipc/client";
import { queryKeys } from "../ipc/queryKeys";
import { activityFields, actionText, type RecordNames } from "../lib/activityText";
import { formatDateTime } from "../lib/format";
import { useRecordNames } from "../pages/sync/recordNames";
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

/** The time of an entry ("2024-03-05 14:07:09 UTC") as the window's language writes it. */
export function occurredAtText(occurredAt: string): string {
  return formatDateTime(occurredAt.replace(/ UTC$/, "Z").replace(" ", "T"));
}

/** The values one audit entry recorded, label beside value. */
export function AuditFieldList({
  fields,
  names,
  className = "",
  wrap = false,
}: {
  fields: AuditFieldChange[];
  names?: RecordNames;
  className?: string;
  wrap?: boolean;
}) {
  const { t } = useTranslation("common");
  const shown = activityFields(t, fields, names);
  if (shown.length === 0) return null;
  return (
    <dl
      className={`grid grid-cols-[max-content_1fr] gap-x-3 gap-y-1 text-xs ${className}`}
      data-testid="activity-fields"
    >
      {shown.map((f) => (
        <div key={f.key} className="contents">
          <dt className="text-muted">{f.label}</dt>
          <dd className={wrap ? "break-words" : "truncate"}>
            <bdi>{f.text}</bdi>
          </dd>
        </div>
      ))}
    </dl>
  );
}

export function RecordActivity({ recordType, recordId }: { recordType: string; recordId: string }) {
  const { t } = useTranslation("common");
  const activity = useRecordActivity(recordType, recordId);
  const names = useRecordNames();
  if (activity.isPending) return <Spinner label={t("recordActivity.loading")} />;
  if (activity.isError) return <Alert>{t("recordActivity.loadFailed")}</Alert>;
  const entries = activity.data.items;
  if (entries.length === 0)
    return <p className="text-sm text-muted">{t("recordActivity.empty")}</p>;
  return (
    <ol className="space-y-3" aria-label={t("recordActivity.title")} data-testid="record-activity">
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
              <span>{actionText(t, entry.actionCode, entry.actionLabel)}</span>
            </p>
            <p className="text-xs text-muted">
              <time dateTime={entry.occurredAt}>{occurredAtText(entry.occurredAt)}</time>
            </p>
            <AuditFieldList fields={entry.fields} names={names} className="mt-2" />
          </div>
        </li>
      ))}
    </ol>
  );
}
