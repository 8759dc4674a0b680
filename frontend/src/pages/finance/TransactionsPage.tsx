// The transactions page ("/transactions"): the received, paid and
// unallocated totals, the ledger of transactions newest first, and the form
// that records a receipt or a payment with its allocations to the party's
// open documents (spread automatically over them as the amount changes),
// edits a draft, posts it, reallocates, reverses (after a confirmation) or
// deletes a draft.
import { useEffect, useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router";
import { RecordChoice, RecordChoiceRow } from "../../components/RecordChoice";
import { Alert, Badge, Button, Field, Input, Modal, Select, Spinner } from "../../components/ui";
import { FilterBar, Metric, PageHeader, QueryTable, ShowMore } from "../../components/ListView";
import { SelectRow, TextRow } from "../../components/FormRows";
import { errorToast, showSuccess } from "../../ipc/errors";
import { decAdd, decCompare } from "../../lib/decimal";
import { editableMoney, formatDate, formatMoney } from "../../lib/format";
import { useSession } from "../../state/session";
import { rowsOf } from "../inventory/inventoryApi";
import {
  customerStore,
  supplierStore,
  type CustomerRecord,
  type SupplierRecord,
} from "../parties/partiesApi";
import {
  useAllocateTransaction,
  useCreateTransaction,
  useDeleteTransaction,
  usePartyDocuments,
  useReverseTransaction,
  useTransactions,
  useTransactionSummary,
  useUpdateTransaction,
} from "./transactionsApi";
import {
  methodsFor,
  allocatedBefore,
  candidateDocuments,
  type CandidateDocument,
  createRequest,
  emptyTransactionForm,
  formOf,
  hasErrors,
  requestAllocations,
  soleBranch,
  spreadAmount,
  transactionKind,
  updateRequest,
  validateTransactionForm,
  writtenByDocument,
  type PartyType,
  type TransactionForm,
  type TransactionFormErrors,
  type TransactionRecord,
  type TxType,
} from "./transactionModel";
import { DocumentPrintDialog, PrintButton } from "../../printing/PrintButton";
import { useLocationNames } from "../inventory/StockDocumentParts";

const COLUMNS = [
  "number",
  "date",
  "type",
  "party",
  "amount",
  "allocated",
  "status",
  "actions",
] as const;

const NO_DOCUMENTS: CandidateDocument[] = [];

type Editing =
  { mode: "new"; prefill?: Prefill } | { mode: "edit" | "allocate"; record: TransactionRecord };

/** A new transaction another page asks for, with the document it settles. */
interface Prefill {
  form: Partial<TransactionForm>;
  allocateTo?: string;
}

/**
 * The new transaction the address asks for ("?record=supplierCredit&..."):
 * a supplier's credit (money out on credit, which moves no cash) for the
 * supplier, amount, branch and notes given, to be allocated to `allocateTo`.
 */
function prefillOf(params: URLSearchParams): Prefill | null {
  if (params.get("record") !== "supplierCredit") return null;
  const form: Partial<TransactionForm> = {
    txType: "out",
    partyType: "supplier",
    partyId: params.get("partyId") ?? "",
    amount: editableMoney(params.get("amount") ?? ""),
    method: "credit",
    notes: params.get("notes") ?? "",
  };
  const location = params.get("locationId");
  if (location) form.locationId = location;
  return { form, allocateTo: params.get("allocateTo") ?? undefined };
}

export function TransactionsPage() {
  const { t } = useTranslation(["finance", "common"]);
  const permissions = useSession((s) => s.permissions);
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  const branch = allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");
  const mayCreate = permissions.has("transaction:create");
  const mayUpdate = permissions.has("transaction:update");
  const mayReverse = permissions.has("transaction:reverse");
  const mayDelete = permissions.has("transaction:delete");

  const [direction, setDirection] = useState<"" | TxType>("");
  // The list is read a page at a time: thousands of rows at once hold the window's memory.
  const transactions = useTransactions(direction);
  const summary = useTransactionSummary();
  const [params, setParams] = useSearchParams();
  const [editing, setEditing] = useState<Editing | null>(() => {
    const prefill = mayCreate ? prefillOf(params) : null;
    return prefill ? { mode: "new", prefill } : null;
  });
  // The request in the address is taken once; closing the editor forgets it.
  const closeEditor = () => {
    setEditing(null);
    if (params.get("record")) setParams({}, { replace: true });
  };
  const [reversing, setReversing] = useState<TransactionRecord | null>(null);
  const [printing, setPrinting] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<TransactionRecord | null>(null);
  const update = useUpdateTransaction();

  const post = (r: TransactionRecord) =>
    update.mutate(updateRequest(formOf(r), r, "posted"), {
      onSuccess: () => showSuccess(t("transactions.toasts.posted")),
      onError: (err) => errorToast(err, { errorFallbackKey: "finance:transactions.saveFailed" }),
    });

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="transactions">
      <PageHeader
        title={t("transactions.title")}
        subtitle={t("transactions.subtitle")}
        actions={
          mayCreate && (
            <Button onClick={() => setEditing({ mode: "new" })}>{t("transactions.record")}</Button>
          )
        }
      />

      <div className="grid gap-3 sm:grid-cols-3">
        {(
          [
            ["received", summary.data?.receivedTotal],
            ["paid", summary.data?.paidTotal],
            ["unallocated", summary.data?.unallocatedTotal],
          ] as const
        ).map(([key, value]) => (
          <Metric
            key={key}
            label={t(`transactions.metrics.${key}`)}
            testId={`metric-${key}`}
            value={value === undefined ? "—" : formatMoney(value)}
          />
        ))}
      </div>

      <FilterBar>
        <Select
          aria-label={t("transactions.filters.direction")}
          className="w-48"
          value={direction}
          onChange={(e) => setDirection(e.target.value as "" | TxType)}
        >
          <option value="">{t("transactions.filters.all")}</option>
          <option value="in">{t("transactions.types.in")}</option>
          <option value="out">{t("transactions.types.out")}</option>
        </Select>
      </FilterBar>

      <QueryTable
        query={transactions.query}
        rows={transactions.rows}
        columns={COLUMNS}
        numeric={["amount", "allocated"]}
        label={(c) => t(`transactions.columns.${c}`)}
        loadFailed={t("transactions.loadFailed")}
        empty={t("transactions.empty")}
      >
        {(r) => {
          const allocated = (r.allocations ?? []).reduce((s, a) => decAdd(s, a.amount), "0");
          return (
            <tr key={r.id} data-testid="transaction-row" className="border-t border-line">
              <td className="px-3 py-2 font-mono ltr-field">{r.txNumber ?? "—"}</td>
              <td className="px-3 py-2 whitespace-nowrap">{formatDate(r.txDate.slice(0, 10))}</td>
              <td className="px-3 py-2" data-testid="transaction-kind">
                <Badge
                  tone={
                    transactionKind(r).startsWith("credit")
                      ? "neutral"
                      : r.txType === "in"
                        ? "success"
                        : "warning"
                  }
                >
                  {t(`transactions.types.${transactionKind(r)}`)}
                </Badge>
                {r.referenceType && (
                  <div className="text-xs text-muted" data-testid="transaction-source">
                    {t(`transactions.documentTypes.${r.referenceType}`, {
                      defaultValue: r.referenceType,
                    })}
                  </div>
                )}
              </td>
              <td className="px-3 py-2">
                <div>{r.partyName ?? "—"}</div>
                <div className="text-xs text-muted">
                  {(r.allocations ?? [])
                    .map((a) => a.referenceNumber ?? a.appliesToId.slice(0, 8))
                    .join(", ")}
                </div>
              </td>
              <td className="px-3 py-2 text-end font-mono">{formatMoney(r.amount)}</td>
              <td className="px-3 py-2 text-end font-mono" data-testid="transaction-allocated">
                {formatMoney(allocated)}
              </td>
              <td className="px-3 py-2">
                <Badge
                  tone={
                    r.status === "posted"
                      ? "success"
                      : r.status === "reversed"
                        ? "danger"
                        : "neutral"
                  }
                >
                  {t(`transactions.statuses.${r.status}`)}
                </Badge>
              </td>
              <td className="px-3 py-2">
                <div className="flex flex-wrap gap-1">
                  <PrintButton
                    kind="payment"
                    id={r.id}
                    permission="transaction:read"
                    iconOnly
                    testId="transaction-print"
                  />
                  {mayUpdate && r.status === "draft" && (
                    <>
                      <Button
                        size="sm"
                        variant="secondary"
                        onClick={() => setEditing({ mode: "edit", record: r })}
                      >
                        {t("transactions.actions.edit")}
                      </Button>
                      <Button size="sm" variant="secondary" onClick={() => post(r)}>
                        {t("transactions.actions.post")}
                      </Button>
                    </>
                  )}
                  {mayUpdate && r.status === "posted" && (
                    <Button
                      size="sm"
                      variant="secondary"
                      onClick={() => setEditing({ mode: "allocate", record: r })}
                    >
                      {t("transactions.actions.reallocate")}
                    </Button>
                  )}
                  {mayReverse && r.status === "posted" && !writtenByDocument(r) && (
                    <Button size="sm" variant="ghost" onClick={() => setReversing(r)}>
                      {t("transactions.actions.reverse")}
                    </Button>
                  )}
                  {r.status === "posted" && writtenByDocument(r) && (
                    <span className="text-xs text-muted" data-testid="transaction-through-document">
                      {t("transactions.throughDocument", {
                        document: t(`transactions.documentTypes.${r.referenceType}`, {
                          defaultValue: r.referenceType,
                        }).toLowerCase(),
                      })}
                    </span>
                  )}
                  {mayDelete && r.status === "draft" && (
                    <Button size="sm" variant="ghost" onClick={() => setDeleting(r)}>
                      {t("transactions.actions.delete")}
                    </Button>
                  )}
                </div>
              </td>
            </tr>
          );
        }}
      </QueryTable>
      <ShowMore list={transactions} label={t("transactions.more")} />

      {editing && (
        <TransactionEditor
          editing={editing}
          branch={branch}
          onClose={closeEditor}
          onPrint={permissions.has("transaction:read") ? setPrinting : undefined}
        />
      )}
      {printing && (
        <DocumentPrintDialog kind="payment" id={printing} open onClose={() => setPrinting(null)} />
      )}
      {reversing && <ReverseDialog record={reversing} onClose={() => setReversing(null)} />}
      {deleting && <DeleteDialog record={deleting} onClose={() => setDeleting(null)} />}
    </div>
  );
}

function TransactionEditor({
  editing,
  branch,
  onClose,
  onPrint,
}: {
  editing: Editing;
  branch: string;
  onClose: () => void;
  /** Offered for a new payment: post it, then open its printed receipt. */
  onPrint?: (id: string) => void;
}) {
  const { t } = useTranslation(["finance", "common"]);
  const record = editing.mode === "new" ? null : editing.record;
  const onlyAllocations = editing.mode === "allocate";
  const prefill = editing.mode === "new" ? editing.prefill : undefined;
  const [form, setForm] = useState<TransactionForm>(() =>
    record ? formOf(record) : { ...emptyTransactionForm(branch), ...prefill?.form },
  );
  const [errors, setErrors] = useState<TransactionFormErrors>({});
  // A transaction asked for with its document settles that one, not the oldest open.
  const [spreading, setSpreading] = useState(editing.mode === "new" && !prefill?.allocateTo);
  const customers = customerStore.useListQuery();
  const suppliers = supplierStore.useListQuery();
  const locations = useLocationNames();
  const documents = usePartyDocuments(form.partyType, form.partyId);
  const create = useCreateTransaction();
  const update = useUpdateTransaction();
  const allocate = useAllocateTransaction();

  // What this transaction already pays counts back into each document's balance.
  const already = useMemo(() => allocatedBefore(record), [record]);
  // One list until the documents are read: a new empty one each drawing would spread the amount
  // again on each, and each spreading draws the form again, for as long as the read takes.
  const partyDocs = documents.data ?? NO_DOCUMENTS;
  const candidates = useMemo(
    () => candidateDocuments(partyDocs, form.txType, form.locationId, already),
    [partyDocs, form.txType, form.locationId, already],
  );
  const needsBranch =
    !form.locationId && partyDocs.some((d) => d.locationId) && candidates.length === 0;

  // One branch among the party's open documents becomes the transaction's branch.
  useEffect(() => {
    if (form.locationId || onlyAllocations) return;
    const sole = soleBranch(candidateDocuments(partyDocs, form.txType, "", already));
    if (sole) setForm((f) => ({ ...f, locationId: sole }));
  }, [partyDocs, form.txType, form.locationId, onlyAllocations, already]);

  // The document a transaction was asked for takes its amount once it is listed.
  const [placed, setPlaced] = useState(false);
  useEffect(() => {
    const target = prefill?.allocateTo;
    if (!target || placed) return;
    const doc = candidates.find((d) => d.id === target);
    if (!doc) return;
    const take = decCompare(doc.balanceDue, form.amount) <= 0 ? doc.balanceDue : form.amount;
    setForm((f) => ({ ...f, allocations: [{ type: doc.type, id: doc.id, amount: take }] }));
    setPlaced(true);
  }, [prefill, placed, candidates, form.amount]);

  // Until the party's open documents are listed (and the one asked for has
  // taken its amount), a transaction saved now would settle none of them: the
  // form waits for them as it waits for its own save.
  const documentsLoading = documents.isPending && documents.fetchStatus !== "idle";
  const placing =
    !!prefill?.allocateTo && !placed && candidates.some((d) => d.id === prefill.allocateTo);
  // A save on its way keeps the form open: closed, the page would drop its answer, and a
  // refusal (these commands raise no toast of their own) would reach the user nowhere.
  const saving = create.isPending || update.isPending || allocate.isPending;
  const busy = saving || documentsLoading || placing;

  // New transactions spread the amount over the candidates whenever it changes.
  useEffect(() => {
    if (!spreading) return;
    setForm((f) => ({ ...f, allocations: spreadAmount(f.amount, candidates) }));
  }, [spreading, form.amount, candidates]);

  const set = <K extends keyof TransactionForm>(key: K, value: TransactionForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    setErrors((e) => ({ ...e, [key]: undefined }));
  };
  const setLine = (id: string, amount: string) => {
    setSpreading(false);
    setForm((f) => {
      const lines = f.allocations.filter((l) => l.id !== id);
      const doc = candidates.find((d) => d.id === id);
      return doc ? { ...f, allocations: [...lines, { type: doc.type, id, amount }] } : f;
    });
  };
  const lineAmount = (id: string) => form.allocations.find((l) => l.id === id)?.amount ?? "";
  const allocatedTotal = form.allocations.reduce(
    (s, l) => (l.amount.trim() && /^\d*\.?\d*$/.test(l.amount.trim()) ? decAdd(s, l.amount) : s),
    "0",
  );

  const parties =
    form.partyType === "customer"
      ? rowsOf(customers.data)
      : form.partyType === "supplier"
        ? rowsOf(suppliers.data)
        : [];

  const done = (toast: string) => {
    showSuccess(t(toast));
    onClose();
  };
  const failed = (err: unknown) =>
    errorToast(err, { errorFallbackKey: "finance:transactions.saveFailed" });

  const submit =
    (post: boolean, print = false) =>
    (e?: FormEvent) => {
      e?.preventDefault();
      if (busy) return;
      const found = validateTransactionForm(form, candidates);
      setErrors(found);
      if (hasErrors(found)) return;
      if (onlyAllocations && record) {
        allocate.mutate(
          { id: record.id, version: record.version, allocations: requestAllocations(form) },
          { onSuccess: () => done("transactions.toasts.allocated"), onError: failed },
        );
      } else if (record) {
        update.mutate(updateRequest(form, record, post ? "posted" : "draft"), {
          onSuccess: () =>
            done(post ? "transactions.toasts.posted" : "transactions.toasts.updated"),
          onError: failed,
        });
      } else {
        create.mutate(createRequest(form, post), {
          onSuccess: (created) => {
            done("transactions.toasts.recorded");
            if (print && created?.id) onPrint?.(created.id);
          },
          onError: failed,
        });
      }
    };

  const title = record
    ? t(onlyAllocations ? "transactions.actions.reallocate" : "transactions.editTitle")
    : t("transactions.newTitle");

  return (
    <Modal open title={title} onClose={onClose} dismissable={!saving}>
      <form
        className="flex flex-col gap-3"
        onSubmit={submit(true)}
        noValidate
        data-testid="transaction-form"
      >
        <h2 className="text-lg font-semibold">{title}</h2>
        <div className="grid gap-3 md:grid-cols-2">
          <Field id="tx-type" label={t("transactions.form.type")}>
            <Select
              id="tx-type"
              value={form.txType}
              disabled={!!record}
              onChange={(e) => set("txType", e.target.value as TxType)}
            >
              <option value="in">{t("transactions.types.in")}</option>
              <option value="out">{t("transactions.types.out")}</option>
            </Select>
          </Field>
          <Field id="tx-party-type" label={t("transactions.form.partyType")}>
            <Select
              id="tx-party-type"
              value={form.partyType}
              disabled={onlyAllocations}
              onChange={(e) => {
                set("partyType", e.target.value as PartyType);
                set("partyId", "");
              }}
            >
              {(["customer", "supplier", "other"] as const).map((p) => (
                <option key={p} value={p}>
                  {t(`transactions.partyTypes.${p}`)}
                </option>
              ))}
            </Select>
          </Field>
          {form.partyType !== "other" && (
            <Field
              id="tx-party"
              label={t("transactions.form.party")}
              error={errors.partyId && t(errors.partyId)}
            >
              <RecordChoice<CustomerRecord | SupplierRecord>
                kind={form.partyType === "supplier" ? "supplier" : "customer"}
                id="tx-party"
                items={parties}
                value={form.partyId}
                disabled={onlyAllocations}
                invalid={!!errors.partyId}
                placeholder={t("transactions.form.chooseParty")}
                onChange={(id) => set("partyId", id)}
              />
            </Field>
          )}
          <RecordChoiceRow
            kind="location"
            id="tx-branch"
            label={t("transactions.form.branch")}
            error={errors.locationId && t(errors.locationId)}
            value={form.locationId}
            disabled={!!branch || onlyAllocations}
            onChange={(v) => set("locationId", v)}
            placeholder={t("transactions.form.chooseBranch")}
            items={locations}
          />

          <TextRow
            id="tx-amount"
            numeric
            label={t("transactions.form.amount")}
            error={errors.amount && t(errors.amount)}
            value={form.amount}
            disabled={onlyAllocations}
            onChange={(v) => set("amount", v)}
          />
          <SelectRow
            id="tx-method"
            label={t("transactions.form.method")}
            value={form.method}
            disabled={onlyAllocations}
            error={errors.method && t(errors.method)}
            onChange={(v) => set("method", v as TransactionForm["method"])}
            options={methodsFor(form).map((m) => ({
              value: m,
              label: t(`transactions.methods.${m}`),
            }))}
          />
          <TextRow
            id="tx-date"
            type="date"
            label={t("transactions.form.date")}
            error={errors.txDate && t(errors.txDate)}
            value={form.txDate}
            disabled={onlyAllocations}
            onChange={(v) => set("txDate", v)}
          />
          <TextRow
            id="tx-reference"
            label={t("transactions.form.reference")}
            value={form.referenceType}
            disabled={onlyAllocations}
            onChange={(v) => set("referenceType", v)}
          />
          <TextRow
            id="tx-notes"
            label={t("transactions.form.notes")}
            value={form.notes}
            disabled={onlyAllocations}
            onChange={(v) => set("notes", v)}
          />
        </div>

        <section className="flex flex-col gap-2" aria-label={t("transactions.form.allocations")}>
          <h3 className="font-semibold">{t("transactions.form.allocations")}</h3>
          {documentsLoading ? (
            <Spinner />
          ) : needsBranch ? (
            <p className="text-sm text-muted">{t("transactions.form.chooseBranchFirst")}</p>
          ) : candidates.length === 0 ? (
            <p className="text-sm text-muted">{t("transactions.form.noDocuments")}</p>
          ) : (
            <table className="w-full text-sm">
              <thead className="text-xs uppercase text-muted">
                <tr>
                  <th className="px-2 py-1 text-start">{t("transactions.form.document")}</th>
                  <th className="px-2 py-1 text-end">{t("transactions.form.balanceDue")}</th>
                  <th className="px-2 py-1 text-end">{t("transactions.form.allocate")}</th>
                </tr>
              </thead>
              <tbody>
                {candidates.map((d) => (
                  <tr
                    key={d.id}
                    data-testid="allocation-candidate"
                    className="border-t border-line"
                  >
                    <td className="px-2 py-1">
                      <div className="font-mono ltr-field">{d.number}</div>
                      <div className="text-xs text-muted">
                        {t(`transactions.documentTypes.${d.type}`)}
                      </div>
                    </td>
                    <td className="px-2 py-1 text-end font-mono">{formatMoney(d.balanceDue)}</td>
                    <td className="px-2 py-1">
                      <Input
                        aria-label={`${t("transactions.form.allocate")} ${d.number}`}
                        inputMode="decimal"
                        className="ltr-field text-end"
                        value={lineAmount(d.id)}
                        aria-invalid={!!errors.lines?.[d.id]}
                        onChange={(e) => setLine(d.id, e.target.value)}
                      />
                      {errors.lines?.[d.id] && (
                        <p className="text-xs text-danger">{t(errors.lines[d.id])}</p>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <p className="text-sm text-muted" data-testid="allocated-total">
            {t("transactions.form.allocatedTotal", {
              allocated: formatMoney(allocatedTotal),
              amount: formatMoney(form.amount || "0"),
            })}
          </p>
          {errors.allocations && <Alert tone="danger">{t(errors.allocations)}</Alert>}
        </section>

        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={saving} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          {onlyAllocations ? (
            <Button type="submit" busy={busy}>
              {t("transactions.form.saveAllocations")}
            </Button>
          ) : (
            <>
              <Button type="button" variant="secondary" busy={busy} onClick={() => submit(false)()}>
                {record ? t("transactions.form.save") : t("transactions.form.saveDraft")}
              </Button>
              <Button type="submit" busy={busy}>
                {t("transactions.form.post")}
              </Button>
              {!record && onPrint && (
                <Button
                  type="button"
                  variant="secondary"
                  busy={busy}
                  onClick={() => submit(true, true)()}
                >
                  {t("transactions.form.postAndPrint")}
                </Button>
              )}
            </>
          )}
        </div>
      </form>
    </Modal>
  );
}

function ReverseDialog({ record, onClose }: { record: TransactionRecord; onClose: () => void }) {
  const { t } = useTranslation(["finance", "common"]);
  const [reason, setReason] = useState("");
  const reverse = useReverseTransaction();
  const number = record.txNumber ?? record.id.slice(0, 8);
  return (
    <Modal
      open
      title={t("transactions.reverseTitle")}
      onClose={onClose}
      dismissable={!reverse.isPending}
    >
      <h2 className="text-lg font-semibold">{t("transactions.reverseTitle")}</h2>
      <p className="mt-2 text-sm">{t("transactions.reverseBody", { number })}</p>
      <Field id="tx-reverse-reason" label={t("transactions.reverseReason")}>
        <Input id="tx-reverse-reason" value={reason} onChange={(e) => setReason(e.target.value)} />
      </Field>
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={reverse.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button
          variant="danger"
          busy={reverse.isPending}
          onClick={() =>
            reverse.mutate(
              { id: record.id, version: record.version, reason: reason.trim() || null },
              {
                onSuccess: () => {
                  showSuccess(t("transactions.toasts.reversed"));
                  onClose();
                },
                onError: (err) =>
                  errorToast(err, { errorFallbackKey: "finance:transactions.saveFailed" }),
              },
            )
          }
        >
          {t("transactions.actions.reverse")}
        </Button>
      </div>
    </Modal>
  );
}

function DeleteDialog({ record, onClose }: { record: TransactionRecord; onClose: () => void }) {
  const { t } = useTranslation(["finance", "common"]);
  const remove = useDeleteTransaction();
  const number = record.txNumber ?? record.id.slice(0, 8);
  return (
    <Modal
      open
      title={t("transactions.deleteTitle")}
      onClose={onClose}
      dismissable={!remove.isPending}
    >
      <h2 className="text-lg font-semibold">{t("transactions.deleteTitle")}</h2>
      <p className="mt-2 text-sm">{t("transactions.deleteBody", { number })}</p>
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={remove.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button
          variant="danger"
          busy={remove.isPending}
          onClick={() =>
            remove.mutate(
              { id: record.id, version: record.version },
              {
                onSuccess: () => {
                  showSuccess(t("transactions.toasts.deleted"));
                  onClose();
                },
                onError: (err) =>
                  errorToast(err, { errorFallbackKey: "finance:transactions.saveFailed" }),
              },
            )
          }
        >
          {t("transactions.actions.delete")}
        </Button>
      </div>
    </Modal>
  );
}
