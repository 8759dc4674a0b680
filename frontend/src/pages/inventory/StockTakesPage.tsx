// The stock takes page ("/stock-takes") and one stock take ("/stock-takes/:id").
// The list shows the counts with their metrics and opens a new one for a
// location (every product stocked there, each with the quantity on hand at
// that moment). A count is started, its lines are counted and saved one by
// one, and it is completed once every line has a saved count (the
// differences are posted to the stock ledger) or cancelled. A completed or
// cancelled count is read-only. A user without access to every location
// counts only their branch. An audit reader sees the count's activity.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate, useParams } from "react-router";
import { Alert, Badge, Button, Card, Field, Input, Modal, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { RecordActivity } from "../../components/RecordActivity";
import { PageHeader, QueryTable } from "../../components/ListView";
import { errorToast, showSuccess } from "../../ipc/errors";
import { decCompare, isPlainDecimal } from "../../lib/decimal";
import { formatDateTime, formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { LocationSelect, MetricCards, useBranch, useLocationChoices } from "./StockDocumentParts";
import {
  progressOf,
  useStockTake,
  useStockTakeMutations,
  useStockTakes,
  type StockTakeAction,
  type StockTakeLine,
  type StockTakeRecord,
  type StockTakeStatus,
} from "./stockTakeApi";
import { CountSheetButton } from "../../printing/StockSheets";
import { EDITOR_ATTRIBUTE } from "../../shell/editGuard";

const STATUS_TONES: Record<StockTakeStatus, "neutral" | "info" | "success" | "danger"> = {
  draft: "neutral",
  in_progress: "info",
  completed: "success",
  cancelled: "danger",
};

const isOpen = (status: StockTakeStatus) => status === "draft" || status === "in_progress";

/** A typed count equal to the saved one ("5" and "5.0000" are the same count). */
function sameCount(typed: string, saved: string): boolean {
  const value = typed.trim();
  if (value === saved) return true;
  return isPlainDecimal(value) && isPlainDecimal(saved) && decCompare(value, saved) === 0;
}

export function StockTakesPage() {
  const { id } = useParams();
  return id ? <StockTakeDetail id={id} /> : <StockTakeList />;
}

function StockTakeList() {
  const { t } = useTranslation(["inventory", "common"]);
  const navigate = useNavigate();
  const permissions = useSession((s) => s.permissions);
  const takes = useStockTakes();
  const branch = useBranch();
  const [creating, setCreating] = useState(false);
  const rows = takes.data ?? [];
  const metrics = [
    ["inView", rows.length, undefined],
    ["active", rows.filter((r) => isOpen(r.status)).length, "activeHint"],
    ["completed", rows.filter((r) => r.status === "completed").length, undefined],
    ["locations", new Set(rows.map((r) => r.locationId)).size, undefined],
  ] as const;

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="stock-takes">
      <PageHeader
        title={t("stockTakes.title")}
        subtitle={t("stockTakes.subtitle")}
        actions={
          permissions.has("stock_take:create") && (
            <div className="flex gap-2">
              <CountSheetButton initialLocation={branch} />
              <Button onClick={() => setCreating(true)}>{t("stockTakes.new")}</Button>
            </div>
          )
        }
      />

      <MetricCards
        items={metrics.map(([key, value, hint]) => ({
          key,
          label: t(`stockTakes.metrics.${key}`),
          value,
          hint: hint && t(`stockTakes.metrics.${hint}`),
        }))}
      />

      <QueryTable
        query={takes}
        rows={rows}
        columns={["number", "name", "location", "status", "progress", "started"]}
        label={(c) => t(`stockTakes.columns.${c}`)}
        loadFailed={t("stockTakes.loadFailed")}
        empty={t("stockTakes.empty")}
      >
        {(r) => {
          const { counted, total } = progressOf(r);
          return (
            <tr
              key={r.id}
              data-testid="stock-take-row"
              className="cursor-pointer border-t border-line hover:bg-surface-2"
              onClick={() => void navigate(`/stock-takes/${r.id}`)}
            >
              <td className="px-3 py-2 font-mono ltr-field">
                <Link to={`/stock-takes/${r.id}`} onClick={(e) => e.stopPropagation()}>
                  {r.stockTakeNumber ?? "—"}
                </Link>
              </td>
              <td className="px-3 py-2">{r.name}</td>
              <td className="px-3 py-2">{r.locationName}</td>
              <td className="px-3 py-2">
                <Badge tone={STATUS_TONES[r.status]}>{t(`stockTakes.statuses.${r.status}`)}</Badge>
              </td>
              <td className="px-3 py-2">
                {t("stockTakes.progress", {
                  counted: formatNumber(counted),
                  total: formatNumber(total),
                })}
              </td>
              <td className="px-3 py-2 whitespace-nowrap">{formatDateTime(r.startedAt)}</td>
            </tr>
          );
        }}
      </QueryTable>

      {creating && (
        <CreateStockTake
          onClose={() => setCreating(false)}
          onCreated={(take) => {
            setCreating(false);
            void navigate(`/stock-takes/${take.id}`);
          }}
        />
      )}
    </div>
  );
}

function CreateStockTake({
  onClose,
  onCreated,
}: {
  onClose: () => void;
  onCreated: (take: StockTakeRecord) => void;
}) {
  const { t } = useTranslation(["inventory", "common"]);
  const branch = useBranch();
  const { create } = useStockTakeMutations();
  const [name, setName] = useState("");
  const [location, setLocation] = useState(branch);
  // The branch by its name, also for a user who may not list the branches.
  const { locations } = useLocationChoices(location);
  const [problem, setProblem] = useState<string | null>(null);
  const active = locations;

  const submit = () => {
    if (!location) return setProblem(t("stockTakes.form.locationRequired"));
    setProblem(null);
    create.mutate(
      { name: name.trim(), locationId: location },
      {
        onSuccess: (take) => {
          showSuccess(t("stockTakes.toasts.created"));
          onCreated(take);
        },
        onError: (err) => errorToast(err, { errorFallbackKey: "inventory:stockTakes.saveFailed" }),
      },
    );
  };

  return (
    // The count on its way keeps the dialog open (Cancel disabled, Escape ignored): closed, it
    // would take the save's listener and the program's refusal with it.
    <Modal open title={t("stockTakes.new")} onClose={onClose} dismissable={!create.isPending}>
      <h2 className="text-lg font-semibold">{t("stockTakes.new")}</h2>
      <p className="mt-1 text-sm text-muted">{t("stockTakes.form.hint")}</p>
      <div className="mt-3 grid gap-3">
        <Field id="stock-take-name" label={t("stockTakes.form.name")}>
          <Input id="stock-take-name" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field id="stock-take-location" label={t("stockTakes.form.location")}>
          <LocationSelect
            id="stock-take-location"
            value={location}
            locations={active}
            placeholder={t("stockTakes.form.chooseLocation")}
            disabled={!!branch}
            onChange={setLocation}
          />
        </Field>
        {problem && <Alert tone="danger">{problem}</Alert>}
      </div>
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={create.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={create.isPending} onClick={submit}>
          {t("stockTakes.form.create")}
        </Button>
      </div>
    </Modal>
  );
}

function StockTakeDetail({ id }: { id: string }) {
  const { t } = useTranslation(["inventory", "common"]);
  const permissions = useSession((s) => s.permissions);
  const take = useStockTake(id);
  const { act } = useStockTakeMutations();
  const [confirm, setConfirm] = useState<StockTakeAction | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  // Lines whose typed count or note differs from the saved one: a count is
  // completed from saved lines only, so an unsaved edit holds completion back.
  const [editedLines, setEditedLines] = useState<ReadonlySet<string>>(new Set());
  const markEdited = useCallback((lineId: string, edited: boolean) => {
    setEditedLines((current) => {
      if (current.has(lineId) === edited) return current;
      const next = new Set(current);
      if (edited) next.add(lineId);
      else next.delete(lineId);
      return next;
    });
  }, []);

  if (take.isPending) return <Spinner />;
  if (!take.data) {
    return (
      <div className="p-6">
        <LoadFailure
          error={take.error}
          fallback={t("stockTakes.loadFailed")}
          onRetry={() => void take.refetch()}
        />
      </div>
    );
  }
  const record = take.data;
  const lines = record.lines ?? [];
  const { counted, total, variance } = progressOf(record);
  const open = isOpen(record.status);
  const mayCount = open && permissions.has("stock_take:update");
  const everyLineCounted = total > 0 && counted === total;
  const mayComplete = everyLineCounted && editedLines.size === 0;

  const start = () => {
    if (total === 0) return setProblem(t("stockTakes.needsProducts"));
    setProblem(null);
    setConfirm("begin");
  };
  const run = () => {
    if (!confirm) return;
    const action = confirm;
    act.mutate(
      { id, action },
      {
        onSuccess: () => {
          setConfirm(null);
          showSuccess(t(`stockTakes.toasts.${action}`));
        },
        onError: (err) => {
          setConfirm(null);
          errorToast(err, { errorFallbackKey: "inventory:stockTakes.actionFailed" });
        },
      },
    );
  };

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="stock-take-detail" data-ferrovane-editor>
      <Link to="/stock-takes" className="text-sm text-accent">
        {t("stockTakes.back")}
      </Link>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">
            <span className="font-mono ltr-field">{record.stockTakeNumber}</span> · {record.name}
          </h1>
          <p className="text-sm text-muted">
            {record.locationName} · {formatDateTime(record.startedAt)}
          </p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <Badge tone={STATUS_TONES[record.status]}>
            {t(`stockTakes.statuses.${record.status}`)}
          </Badge>
          {record.status === "draft" && permissions.has("stock_take:update") && (
            <Button onClick={start}>{t("stockTakes.actions.begin")}</Button>
          )}
          {record.status === "in_progress" && permissions.has("stock_take:complete") && (
            <Button disabled={!mayComplete} onClick={() => setConfirm("complete")}>
              {t("stockTakes.actions.complete")}
            </Button>
          )}
          {open && permissions.has("stock_take:cancel") && (
            <Button variant="secondary" onClick={() => setConfirm("cancel")}>
              {t("stockTakes.actions.cancel")}
            </Button>
          )}
        </div>
      </div>

      <div className="flex flex-wrap gap-4 text-sm">
        <span data-testid="stock-take-progress">
          {t("stockTakes.progress", { counted: formatNumber(counted), total: formatNumber(total) })}
        </span>
        <span data-testid="stock-take-variance">
          {t("stockTakes.netVariance", { value: formatNumber(variance) })}
        </span>
      </div>
      {record.status === "in_progress" && !mayComplete && (
        <p className="text-sm text-muted">{t("stockTakes.completeHint")}</p>
      )}
      {!open && <Alert tone="info">{t("stockTakes.locked")}</Alert>}
      {problem && <Alert tone="danger">{problem}</Alert>}

      {lines.length === 0 ? (
        <Card className="text-center text-sm text-muted">{t("stockTakes.noLines")}</Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("stockTakes.columns.product")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("stockTakes.columns.sku")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("stockTakes.columns.system")}
                  <span className="block text-[11px] normal-case" data-testid="system-note">
                    {t("stockTakes.systemNote", { date: formatDateTime(record.startedAt) })}
                  </span>
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("stockTakes.columns.counted")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("stockTakes.columns.discrepancy")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("stockTakes.columns.note")}
                </th>
                {mayCount && <th scope="col" className="px-3 py-2" />}
              </tr>
            </thead>
            <tbody>
              {lines.map((line) => (
                <CountRow
                  key={line.id}
                  stockTakeId={record.id}
                  line={line}
                  editable={mayCount}
                  onEdited={markEdited}
                />
              ))}
            </tbody>
          </table>
        </div>
      )}

      {permissions.has("audit:read") && (
        <section className="flex flex-col gap-2" data-testid="stock-take-activity">
          <h2 className="text-lg font-semibold">{t("common:recordActivity.title")}</h2>
          <RecordActivity recordType="stock_take" recordId={record.id} />
        </section>
      )}

      {confirm && (
        <ConfirmDeleteDialog
          open
          tone="primary"
          title={t(`stockTakes.confirm.${confirm}`)}
          body={t(`stockTakes.confirm.${confirm}Body`)}
          confirmLabel={t(`stockTakes.actions.${confirm}`)}
          busy={act.isPending}
          onCancel={() => setConfirm(null)}
          onConfirm={run}
        />
      )}
    </div>
  );
}

function CountRow({
  stockTakeId,
  line,
  editable,
  onEdited,
}: {
  stockTakeId: string;
  line: StockTakeLine;
  editable: boolean;
  onEdited: (lineId: string, edited: boolean) => void;
}) {
  const { t } = useTranslation(["inventory", "common"]);
  const { count } = useStockTakeMutations();
  const [quantity, setQuantity] = useState(line.countedQuantity ?? "");
  const [note, setNote] = useState(line.note ?? "");
  const [problem, setProblem] = useState<string | null>(null);
  const edited =
    editable && (!sameCount(quantity, line.countedQuantity ?? "") || note !== (line.note ?? ""));
  // A count or note read again replaces what the row shows (its own save's answer among them),
  // unless the row holds something typed that differs from it: a count pulled from another
  // device while one is typed here leaves the typed one, to be saved or put back. The version
  // a push stamps on the line alone changes nothing the row shows.
  const typed = useRef(false);
  const differs = useRef(edited);
  differs.current = edited;
  useEffect(() => {
    if (typed.current && differs.current) return;
    typed.current = false;
    setQuantity(line.countedQuantity ?? "");
    setNote(line.note ?? "");
  }, [line.countedQuantity, line.note]);
  useEffect(() => onEdited(line.id, edited), [onEdited, line.id, edited]);
  useEffect(() => () => onEdited(line.id, false), [onEdited, line.id]);

  const save = () => {
    if (!quantity.trim()) return setProblem(t("stockTakes.countRequired"));
    setProblem(null);
    count.mutate(
      { stockTakeId, lineId: line.id, countedQuantity: quantity.trim(), note: note.trim() || null },
      {
        onSuccess: () => showSuccess(t("stockTakes.toasts.lineSaved")),
        onError: (err) => errorToast(err, { errorFallbackKey: "inventory:stockTakes.lineFailed" }),
      },
    );
  };

  return (
    // Each line is saved on its own: an editor inside the count's, whose save leaves the other
    // lines' typed counts asked about.
    <tr
      className="border-t border-line align-top"
      data-testid="stock-take-line"
      {...(editable ? { [EDITOR_ATTRIBUTE]: "" } : {})}
    >
      <td className="px-3 py-2">{line.productName}</td>
      <td className="px-3 py-2 font-mono ltr-field">{line.sku}</td>
      <td className="px-3 py-2 ltr-field" data-testid="system-quantity">
        {formatNumber(line.systemQuantity)}
      </td>
      <td className="px-3 py-2">
        {editable ? (
          <Input
            aria-label={t("stockTakes.countedFor", { product: line.productName })}
            inputMode="decimal"
            className="ltr-field"
            value={quantity}
            onChange={(e) => {
              typed.current = true;
              setQuantity(e.target.value);
            }}
          />
        ) : (
          <span className="ltr-field">
            {line.countedQuantity ? formatNumber(line.countedQuantity) : "—"}
          </span>
        )}
        {problem && <span className="mt-1 block text-xs text-danger">{problem}</span>}
      </td>
      <td className="px-3 py-2 ltr-field" data-testid="line-discrepancy">
        {line.discrepancy ? formatNumber(line.discrepancy) : "—"}
      </td>
      <td className="px-3 py-2">
        {editable ? (
          <Input
            aria-label={t("stockTakes.noteFor", { product: line.productName })}
            value={note}
            onChange={(e) => {
              typed.current = true;
              setNote(e.target.value);
            }}
          />
        ) : (
          (line.note ?? "")
        )}
      </td>
      {editable && (
        <td className="px-3 py-2">
          <Button
            size="sm"
            variant="secondary"
            busy={count.isPending}
            aria-label={t("stockTakes.saveLineFor", { product: line.productName })}
            onClick={save}
          >
            {t("stockTakes.actions.saveLine")}
          </Button>
        </td>
      )}
    </tr>
  );
}
