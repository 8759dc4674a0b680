// The recovery workspace ("/sync/recovery"): the steps of a stale-client
// recovery and the changes it could not put back, each compared field by
// field with the record as the server holds it. A pending item is accepted
// (the server's data stays, the local change is given up) or skipped (set
// aside); the whole inbox can be dismissed.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Check, Circle, Loader2 } from "lucide-react";
import { Badge, Button, Card } from "../../components/ui";
import { PageHeader, QueryStates } from "../../components/ListView";
import {
  activityValue,
  fieldLabelText,
  recordKindText,
  referenceText,
} from "../../lib/activityText";
import { formatDateTime } from "../../lib/format";
import { useSession } from "../../state/session";
import { useSyncStatus } from "../../app/syncQueries";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { useRecordNames } from "./recordNames";
import { CountCard, FilterSelect, SearchBox } from "./SyncParts";
import {
  RECOVERY_STEPS,
  stepStates,
  useRecoveryAction,
  useRecoveryState,
  type RecoveryField,
  type RecoveryItem,
} from "./recoveryApi";

type Pending = { kind: "review" | "skip"; item: RecoveryItem } | { kind: "dismiss" } | null;

function FieldTable({ fields }: { fields: RecoveryField[] }) {
  const { t } = useTranslation("sync");
  const names = useRecordNames();
  // An id nobody can name still differs from the other side: it is shown, shortened.
  const shown = (label: string, value: unknown) =>
    activityValue(t, label, value, names) ??
    (typeof value === "string" ? `#${value.slice(0, 8)}` : "—");
  const changed = fields.filter((f) => f.changed);
  if (changed.length === 0) return <p className="text-sm text-muted">{t("recovery.noChanges")}</p>;
  return (
    <table className="w-full text-sm" data-testid="recovery-fields">
      <thead className="text-xs uppercase text-muted">
        <tr>
          <th className="px-2 py-1 text-start font-medium">{t("recovery.columns.field")}</th>
          <th className="px-2 py-1 text-start font-medium">{t("recovery.columns.local")}</th>
          <th className="px-2 py-1 text-start font-medium">{t("recovery.columns.server")}</th>
        </tr>
      </thead>
      <tbody>
        {changed.map((f) => (
          <tr key={f.label} className="border-t border-line" data-testid="recovery-field">
            <td className="px-2 py-1">{fieldLabelText(t, f.label)}</td>
            <td className="px-2 py-1" data-testid="recovery-local">
              <bdi>{shown(f.label, f.localValue)}</bdi>
            </td>
            <td className="px-2 py-1" data-testid="recovery-server">
              <bdi>{shown(f.label, f.serverValue)}</bdi>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function RecoveryWorkspacePage() {
  const { t } = useTranslation(["sync", "common"]);
  const permissions = useSession((s) => s.permissions);
  const mayResolve = permissions.has("sync:resolve_conflict");
  const query = useRecoveryState();
  const names = useRecordNames();
  const status = useSyncStatus();
  const review = useRecoveryAction("review", t("recovery.toasts.reviewed"));
  const skip = useRecoveryAction("skip", t("recovery.toasts.skipped"));
  const dismiss = useRecoveryAction("dismiss", t("recovery.toasts.dismissed"));
  const [statusFilter, setStatusFilter] = useState("all");
  const [typeFilter, setTypeFilter] = useState("all");
  const [search, setSearch] = useState("");
  const [open, setOpen] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending>(null);

  const items = useMemo(() => query.data?.items ?? [], [query.data]);
  // While the device is still downloading, the recovery stands at the full resync.
  const step = status.data?.recoveryActive ? "full_resync" : query.data?.currentStep;
  const states = stepStates(step);
  const counts = {
    total: items.length,
    pending: items.filter((i) => i.status === "pending").length,
    reviewed: items.filter((i) => i.status === "reviewed").length,
    skipped: items.filter((i) => i.status === "skipped").length,
  };
  const types = [...new Set(items.map((i) => i.conflictType))].sort();
  const needle = search.trim().toLowerCase();
  const visible = items.filter(
    (i) =>
      (statusFilter === "all" || i.status === statusFilter) &&
      (typeFilter === "all" || i.conflictType === typeFilter) &&
      (!needle ||
        i.entityType.toLowerCase().includes(needle) ||
        i.recordReference.toLowerCase().includes(needle)),
  );
  const busy = review.isPending || skip.isPending || dismiss.isPending;

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="recovery-workspace">
      <PageHeader
        title={t("recovery.title")}
        subtitle={t("recovery.subtitle")}
        actions={
          counts.pending > 0 && (
            <Button variant="secondary" onClick={() => setPending({ kind: "dismiss" })}>
              {t("recovery.dismiss")}
            </Button>
          )
        }
      />

      <ol className="flex flex-wrap gap-3" data-testid="recovery-steps">
        {RECOVERY_STEPS.map((s, i) => (
          <li
            key={s}
            data-state={states[i]}
            className={`flex items-center gap-2 rounded-full border px-3 py-1 text-sm ${
              states[i] === "active"
                ? "border-accent text-accent"
                : states[i] === "done"
                  ? "border-success/40 text-success"
                  : "border-line text-muted"
            }`}
          >
            {states[i] === "done" ? (
              <Check className="h-4 w-4" aria-hidden />
            ) : states[i] === "active" ? (
              <Loader2 className="h-4 w-4" aria-hidden />
            ) : (
              <Circle className="h-4 w-4" aria-hidden />
            )}
            {t(`recovery.steps.${s}`)}
          </li>
        ))}
      </ol>
      {query.data && (
        <p className="text-sm" data-testid="recovery-description">
          {recoveryDescription(t, query.data)}
        </p>
      )}

      <div className="flex flex-wrap items-end gap-3">
        {(
          [
            ["total", counts.total, undefined],
            ["pendingReview", counts.pending, undefined],
            ["reviewed", counts.reviewed, t("recovery.metrics.reviewedHint")],
            ["skipped", counts.skipped, undefined],
          ] as const
        ).map(([key, value, hint]) => (
          <CountCard
            key={key}
            label={t(`recovery.metrics.${key}`)}
            value={value}
            testId={`recovery-metric-${key}`}
            hint={hint}
          />
        ))}
        <FilterSelect
          label={t("recovery.filters.status")}
          allLabel={t("recovery.filters.all")}
          value={statusFilter}
          options={(["pending", "reviewed", "skipped"] as const).map((s) => ({
            value: s,
            label: t(`recovery.status.${s}`),
          }))}
          onChange={setStatusFilter}
        />
        <FilterSelect
          label={t("recovery.filters.conflictType")}
          allLabel={t("recovery.filters.all")}
          value={typeFilter}
          options={types.map((c) => ({
            value: c,
            label: t(`recovery.conflictType.${c}`, { defaultValue: c }),
          }))}
          onChange={setTypeFilter}
        />
        <SearchBox label={t("recovery.filters.search")} value={search} onChange={setSearch} />
      </div>

      <QueryStates
        query={query}
        isEmpty={visible.length === 0}
        loadFailed={t("recovery.loadFailed")}
        empty={t("recovery.empty")}
      >
        <ul className="flex flex-col gap-2">
          {visible.map((item) => (
            <li key={item.id} data-testid="recovery-item" data-status={item.status}>
              <Card className="p-0">
                <div className="flex flex-wrap items-center gap-3 px-4 py-3">
                  <button
                    type="button"
                    data-testid="recovery-toggle"
                    className="flex flex-1 flex-wrap items-center gap-3 text-start"
                    aria-expanded={open === item.id}
                    onClick={() => setOpen(open === item.id ? null : item.id)}
                  >
                    <span className="font-medium">{recordKindText(t, item.entityType)}</span>
                    <span className="text-xs text-muted">
                      <bdi>{referenceText(item.recordReference, names)}</bdi>
                    </span>
                    <Badge
                      tone={
                        item.status === "pending"
                          ? "warning"
                          : item.status === "reviewed"
                            ? "success"
                            : "neutral"
                      }
                    >
                      {t(`recovery.status.${item.status}`)}
                    </Badge>
                    <span className="text-xs text-muted">{formatDateTime(item.updatedAt)}</span>
                  </button>
                  {item.status === "pending" && mayResolve && (
                    <div className="flex gap-2">
                      <Button
                        size="sm"
                        variant="secondary"
                        onClick={() => setPending({ kind: "review", item })}
                      >
                        {t("recovery.accept")}
                      </Button>
                      <Button
                        size="sm"
                        variant="secondary"
                        onClick={() => setPending({ kind: "skip", item })}
                      >
                        {t("recovery.skip")}
                      </Button>
                    </div>
                  )}
                </div>
                {open === item.id && (
                  <div className="border-t border-line px-4 py-3">
                    <FieldTable fields={item.fields} />
                  </div>
                )}
              </Card>
            </li>
          ))}
        </ul>
      </QueryStates>

      <ConfirmDeleteDialog
        open={pending !== null}
        title={pending ? t(`recovery.confirm.${pending.kind}.title`) : ""}
        body={pending ? t(`recovery.confirm.${pending.kind}.body`) : ""}
        confirmLabel={
          pending?.kind === "review"
            ? t("recovery.accept")
            : pending?.kind === "skip"
              ? t("recovery.skip")
              : t("recovery.dismiss")
        }
        busy={busy}
        disabled={pending?.kind !== "dismiss" && !mayResolve}
        onCancel={() => setPending(null)}
        onConfirm={() => {
          if (!pending) return;
          const done = { onSettled: () => setPending(null) };
          if (pending.kind === "review") review.mutate(pending.item.id, done);
          else if (pending.kind === "skip") skip.mutate(pending.item.id, done);
          else dismiss.mutate(undefined, done);
        }}
      />
    </div>
  );
}

// The back end describes the recovery's state in English; the page says it in
// its own language, by the state, and keeps the back end's words only for a
// state it has none for.
function recoveryDescription(
  t: (key: string, options?: Record<string, unknown>) => string,
  state: { isActive: boolean; currentStep: string; description: string },
): string {
  const key = !state.isActive ? "none" : state.currentStep;
  return t(`recovery.description.${key}`, { defaultValue: state.description });
}
