// The stock transfers page ("/stock-transfers"): the transfers, newest first,
// with their metrics, an editor for drafts (source, destination, notes and
// lines of products in any of their units), and the workflow actions each
// status allows: ship (stock leaves the source), receive (it arrives at the
// destination), cancel and delete. A user without access to every location
// ships only from their branch, and receives only what arrives at it: the
// receipt is the destination's act.
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Badge, Button, Field, Input, Modal } from "../../components/ui";
import { ChoiceFilter, FilterBar, PageHeader, QueryTable } from "../../components/ListView";
import { matchesSearch } from "../../lib/listSearch";
import { errorText, errorToast, showSuccess } from "../../ipc/errors";
import { formatDateTime, formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import { productStore } from "../catalog/productsApi";
import { useProductUoms } from "../catalog/uomApi";
import {
  LineEditor,
  type EditorLine,
  type LineError,
  type LinePatch,
} from "../documents/LineEditor";
import { decCompare, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { rowsOf } from "./inventoryApi";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import {
  LocationSelect,
  MetricCards,
  useBranch,
  useLocationChoices,
  useLocationNames,
} from "./StockDocumentParts";
import {
  useTransferMutations,
  useTransfers,
  useTransfer,
  type TransferAction,
  type TransferRecord,
  type TransferStatus,
} from "./transferApi";
import { PrintButton } from "../../printing/PrintButton";

type LineDraft = EditorLine;

const isPositive = (text: string) => {
  const n = normalizeDecimal(text.trim(), "");
  return isPlainDecimal(n) && decCompare(n, "0") > 0;
};

let lineSeed = 0;
const emptyTransferLine = (): LineDraft => ({
  key: `tl${++lineSeed}`,
  productId: "",
  unitId: "",
  factor: "1",
  quantity: "",
});

const STATUS_TONES: Record<TransferStatus, "neutral" | "info" | "success" | "danger"> = {
  draft: "neutral",
  in_transit: "info",
  received: "success",
  cancelled: "danger",
};

const TRANSFER_STATUSES: readonly TransferStatus[] = [
  "draft",
  "in_transit",
  "received",
  "cancelled",
];

export function StockTransfersPage() {
  const { t } = useTranslation(["inventory", "common"]);
  const permissions = useSession((s) => s.permissions);
  const branch = useBranch();
  const transfers = useTransfers();
  const { act } = useTransferMutations();
  const [editing, setEditing] = useState<{ id?: string } | null>(null);
  const [confirm, setConfirm] = useState<{
    transfer: TransferRecord;
    action: TransferAction;
  } | null>(null);
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState<"" | TransferStatus>("");
  const [place, setPlace] = useState("");
  const { locations } = useLocationChoices(place);
  const loaded = transfers.data ?? [];
  const count = (s: TransferStatus) => loaded.filter((r) => r.status === s).length;
  // The filters narrow the list: a branch matches a transfer leaving it or arriving at it.
  const rows = loaded.filter(
    (r) =>
      (!status || r.status === status) &&
      (!place || r.fromLocationId === place || r.toLocationId === place) &&
      matchesSearch(search, [r.transferNumber, r.fromLocationName, r.toLocationName]),
  );
  const may = (code: "create" | "update" | "dispatch" | "receive" | "cancel" | "delete") =>
    permissions.has(`stock_transfer:${code}`);

  const run = () => {
    if (!confirm) return;
    const { transfer, action } = confirm;
    act.mutate(
      { id: transfer.id, action },
      {
        onSuccess: () => {
          setConfirm(null);
          showSuccess(t(`transfers.toasts.${action}`));
        },
        onError: (err) => {
          setConfirm(null);
          errorToast(err, { errorFallbackKey: "inventory:transfers.actionFailed" });
        },
      },
    );
  };

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="stock-transfers">
      <PageHeader
        title={t("transfers.title")}
        subtitle={t("transfers.subtitle")}
        actions={
          may("create") && <Button onClick={() => setEditing({})}>{t("transfers.new")}</Button>
        }
      />

      <MetricCards
        items={(
          [
            ["total", loaded.length, undefined],
            ["pending", count("draft"), "pendingHint"],
            ["inTransit", count("in_transit"), "inTransitHint"],
            ["received", count("received"), undefined],
          ] as const
        ).map(([key, value, hint]) => ({
          key,
          label: t(`transfers.metrics.${key}`),
          value,
          hint: hint && t(`transfers.metrics.${hint}`),
        }))}
      />

      <FilterBar>
        <Input
          aria-label={t("transfers.filters.search")}
          placeholder={t("transfers.filters.searchPlaceholder")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <ChoiceFilter
          label={t("transfers.filters.status")}
          allLabel={t("transfers.filters.allStatuses")}
          value={status}
          options={TRANSFER_STATUSES.map((s) => ({
            value: s,
            label: t(`transfers.statuses.${s}`),
          }))}
          onChange={(v) => setStatus(v as "" | TransferStatus)}
        />
        <ChoiceFilter
          label={t("transfers.filters.branch")}
          allLabel={t("transfers.filters.allBranches")}
          value={place}
          options={locations.map((l) => ({ value: l.id, label: l.name }))}
          onChange={setPlace}
        />
      </FilterBar>
      <QueryTable
        query={transfers}
        rows={rows}
        columns={["number", "from", "to", "status", "lines", "created", "actions"]}
        label={(c) => t(`transfers.columns.${c}`)}
        loadFailed={t("transfers.loadFailed")}
        empty={loaded.length === 0 ? t("transfers.empty") : t("transfers.noMatches")}
      >
        {(r) => (
          <tr key={r.id} data-testid="transfer-row" className="border-t border-line">
            <td className="px-3 py-2 font-mono ltr-field">{r.transferNumber}</td>
            <td className="px-3 py-2">{r.fromLocationName}</td>
            <td className="px-3 py-2">{r.toLocationName}</td>
            <td className="px-3 py-2">
              <Badge tone={STATUS_TONES[r.status]}>{t(`transfers.statuses.${r.status}`)}</Badge>
            </td>
            <td className="px-3 py-2">{formatNumber(r.lineCount)}</td>
            <td className="px-3 py-2 whitespace-nowrap">{formatDateTime(r.createdAt)}</td>
            <td className="px-3 py-2">
              <div className="flex flex-wrap gap-1">
                <PrintButton
                  kind="stock_transfer"
                  id={r.id}
                  permission="stock_transfer:read"
                  iconOnly
                  testId="transfer-print"
                />
                {r.status === "draft" && may("update") && (
                  <Button size="sm" variant="secondary" onClick={() => setEditing({ id: r.id })}>
                    {t("transfers.actions.edit")}
                  </Button>
                )}
                {r.status === "draft" && may("dispatch") && (
                  <Button size="sm" onClick={() => setConfirm({ transfer: r, action: "dispatch" })}>
                    {t("transfers.actions.dispatch")}
                  </Button>
                )}
                {r.status === "in_transit" &&
                  may("receive") &&
                  (!branch || r.toLocationId === branch) && (
                    <Button
                      size="sm"
                      onClick={() => setConfirm({ transfer: r, action: "receive" })}
                    >
                      {t("transfers.actions.receive")}
                    </Button>
                  )}
                {(r.status === "draft" || r.status === "in_transit") && may("cancel") && (
                  <Button
                    size="sm"
                    variant="secondary"
                    onClick={() => setConfirm({ transfer: r, action: "cancel" })}
                  >
                    {t("transfers.actions.cancel")}
                  </Button>
                )}
                {r.status === "draft" && may("delete") && (
                  <Button
                    size="sm"
                    variant="secondary"
                    onClick={() => setConfirm({ transfer: r, action: "delete" })}
                  >
                    {t("transfers.actions.delete")}
                  </Button>
                )}
              </div>
            </td>
          </tr>
        )}
      </QueryTable>

      {editing && (
        <TransferEditor id={editing.id} branch={branch} onClose={() => setEditing(null)} />
      )}
      {confirm && (
        <ConfirmDeleteDialog
          open
          tone="primary"
          title={t(`transfers.confirm.${confirm.action}`, {
            number: confirm.transfer.transferNumber,
          })}
          body={t(`transfers.confirm.${confirm.action}Body`)}
          confirmLabel={t(`transfers.actions.${confirm.action}`)}
          busy={act.isPending}
          onCancel={() => setConfirm(null)}
          onConfirm={run}
        />
      )}
    </div>
  );
}

function TransferEditor({
  id,
  branch,
  onClose,
}: {
  id?: string;
  branch: string;
  onClose: () => void;
}) {
  const { t } = useTranslation(["inventory", "common"]);
  const existing = useTransfer(id);
  if (id && existing.isPending) return null;
  return (
    <TransferForm
      id={id}
      branch={branch}
      initial={existing.data}
      onClose={onClose}
      title={id ? t("transfers.editTitle") : t("transfers.new")}
    />
  );
}

function TransferForm({
  id,
  branch,
  initial,
  onClose,
  title,
}: {
  id?: string;
  branch: string;
  initial?: TransferRecord;
  onClose: () => void;
  title: string;
}) {
  const { t } = useTranslation(["inventory", "common"]);
  // A branch user who may not list locations is sent their names: his
  // branch, the source, and every active location the stock may go to.
  const locations = useLocationNames();
  const { save } = useTransferMutations();
  const [from, setFrom] = useState(initial?.fromLocationId ?? branch);
  const [to, setTo] = useState(initial?.toLocationId ?? "");
  const [notes, setNotes] = useState(initial?.notes ?? "");
  // A stored line is shown in the unit it was entered in (its stock quantity converted once the
  // unit's factor is known).
  const [lines, setLines] = useState<LineDraft[]>(() =>
    initial?.lineItems?.length
      ? initial.lineItems.map((l) => ({
          ...emptyTransferLine(),
          productId: l.productId,
          unitId: l.unitId,
          quantity: l.stockQuantity,
          stockQuantity: l.stockQuantity,
        }))
      : [emptyTransferLine()],
  );
  const [problem, setProblem] = useState<string | null>(null);
  const [lineErrors, setLineErrors] = useState<Record<string, LineError>>({});
  const products = productStore.useListQuery();
  const active = locations.filter((l) => l.isActive || l.id === from || l.id === to);
  const setLine = useCallback(
    (key: string, change: LinePatch) =>
      setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...change } : l))),
    [],
  );
  const addLine = () => setLines((ls) => [...ls, emptyTransferLine()]);
  // A stored line holds its stock quantity until its unit's size is read; saved meanwhile, its 24
  // pieces would go back as 24 of its boxes. The save waits, and units that could not be read say so.
  const waiting = lines.filter((l) => l.stockQuantity !== undefined);
  const waitingUnits = useProductUoms([...new Set(waiting.map((l) => l.productId))]);
  const unitsFailure = waitingUnits.find((q) => q.isError)?.error;
  const unitsUnread = waiting.length > 0;

  const submit = () => {
    if (unitsUnread) return;
    // A line begun but not finished is shown, not dropped: its product, its unit (still being
    // read, or none could be) or its quantity.
    const faults: Record<string, LineError> = {};
    for (const l of lines) {
      const begun = !!l.productId || l.quantity.trim() !== "";
      if (!begun) continue;
      if (!l.productId)
        faults[l.key] = { field: "product", message: t("transfers.form.lineFault.product") };
      else if (!l.unitId)
        faults[l.key] = { field: "unit", message: t("transfers.form.lineFault.unit") };
      else if (!isPositive(l.quantity))
        faults[l.key] = { field: "quantity", message: t("transfers.form.lineFault.quantity") };
    }
    setLineErrors(faults);
    const filled = lines.filter((l) => l.productId && l.unitId && isPositive(l.quantity));
    if (!from || !to) return setProblem(t("transfers.form.locationsRequired"));
    if (Object.keys(faults).length > 0 || filled.length === 0)
      return setProblem(t("transfers.form.linesRequired"));
    setProblem(null);
    save.mutate(
      {
        id,
        req: {
          fromLocationId: from,
          toLocationId: to,
          notes: notes.trim() || null,
          lineItems: filled.map((l) => ({
            productId: l.productId,
            unitId: l.unitId,
            quantity: l.quantity.trim(),
          })),
        },
      },
      {
        onSuccess: () => {
          showSuccess(t("transfers.toasts.saved"));
          onClose();
        },
        onError: (err) => errorToast(err, { errorFallbackKey: "inventory:transfers.saveFailed" }),
      },
    );
  };

  return (
    // The save on its way keeps the editor open (Cancel disabled, Escape ignored): closed, it
    // would take the save's listener and the program's refusal with it. Reading the lines'
    // units only makes the save wait.
    <Modal open wide title={title} onClose={onClose} dismissable={!save.isPending}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <div className="mt-3 grid gap-3">
        <Field id="transfer-from" label={t("transfers.form.from")}>
          <LocationSelect
            id="transfer-from"
            value={from}
            locations={active}
            placeholder={t("transfers.form.chooseLocation")}
            disabled={!!branch}
            onChange={setFrom}
          />
        </Field>
        <Field id="transfer-to" label={t("transfers.form.to")}>
          <LocationSelect
            id="transfer-to"
            value={to}
            locations={active}
            placeholder={t("transfers.form.chooseLocation")}
            onChange={setTo}
          />
        </Field>
        <Field id="transfer-notes" label={t("transfers.form.notes")}>
          <Input id="transfer-notes" value={notes} onChange={(e) => setNotes(e.target.value)} />
        </Field>
        <div className="flex flex-col gap-2" data-testid="transfer-lines">
          <LineEditor
            lines={lines}
            columns={[]}
            unitRole="stock"
            products={rowsOf(products.data)}
            rowTestId="transfer-line"
            onChange={setLine}
            onRemove={(key) => setLines((ls) => ls.filter((x) => x.key !== key))}
            onAdd={addLine}
            errors={lineErrors}
          />
          <div>
            <Button variant="secondary" onClick={addLine}>
              {t("transfers.form.addLine")}
            </Button>
          </div>
        </div>
        {problem && <Alert tone="danger">{problem}</Alert>}
        {unitsFailure !== undefined && unitsFailure !== null && (
          <Alert tone="danger">{errorText(unitsFailure, t("transfers.saveFailed"))}</Alert>
        )}
      </div>
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={save.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={save.isPending || unitsUnread} onClick={submit}>
          {t("transfers.form.save")}
        </Button>
      </div>
    </Modal>
  );
}
