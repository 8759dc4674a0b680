// The quotations page ("/quotations"): the counts by status, the list newest
// change first with a status filter and a search, the editor of a draft with
// its lines, charges and live totals, and the steps of a quotation's life:
// send, accept, reject, cancel (each after a confirmation) and convert into
// a sales order, which opens the new order. "/quotations/:id" shows one
// quotation with the same steps. Lines are entered and shown in any of the
// product's sales units (stored per stock unit).
import { useCallback, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { RecordChoice } from "../../components/RecordChoice";
import { Link, useNavigate, useParams } from "react-router";
import { Alert, Badge, Button, Card, Input, Modal, Select, Spinner } from "../../components/ui";
import { FilterBar, Metric, PageHeader, QueryTable, ShowMore } from "../../components/ListView";
import { TextRow } from "../../components/FormRows";
import { LoadFailure } from "../../components/LoadFailure";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { LineEditor, type LinePatch } from "../documents/LineEditor";
import { useLineUnits } from "../documents/lineUnits";
import { normalizeDecimal } from "../../lib/decimal";
import { displayQuantity } from "../../lib/uom";
import { productStore } from "../catalog/productsApi";
import { customerStore } from "../parties/partiesApi";
import { rowsOf } from "../inventory/inventoryApi";
import { errorText, errorToast, showSuccess } from "../../ipc/errors";
import { formatDate, formatMoney, formatQuantity, todayText } from "../../lib/format";
import { useSession } from "../../state/session";
import {
  allowedActions,
  CHARGE_KINDS,
  emptyCharge,
  emptyLine,
  emptyQuotationForm,
  expiringInDays,
  formOf,
  lineFigures,
  lineProblem,
  QUOTATION_STATUSES,
  quotationRequest,
  quotationTotals,
  validateQuotationForm,
  type ChargeForm,
  type LineForm,
  type QuotationAction,
  type QuotationForm,
  type QuotationFilter,
  type QuotationFormErrors,
} from "./quotationModel";
import { invoke } from "../../ipc/client";
import {
  useCreateQuotation,
  useQuotation,
  useQuotationCounts,
  useQuotationPages,
  useQuotationStep,
  useUpdateQuotation,
  type ChargeKind,
  type QuotationRecord,
  type QuotationStatus,
} from "./quotationsApi";
import { PrintButton } from "../../printing/PrintButton";
import { closeSaved, noteEdited } from "../../shell/editGuard";
import { newestCopy, useChangedBeneath } from "../../lib/editorKey";

const COLUMNS = ["number", "customer", "date", "validUntil", "total", "status", "actions"];
const METRICS: readonly ("all" | QuotationStatus)[] = [
  "all",
  "draft",
  "sent",
  "accepted",
  "converted",
];

const STATUS_TONE: Record<QuotationStatus, "neutral" | "info" | "success" | "danger" | "warning"> =
  {
    draft: "neutral",
    sent: "info",
    accepted: "success",
    rejected: "danger",
    expired: "warning",
    converted: "success",
    cancelled: "danger",
  };

function useActions(): (q: QuotationRecord) => QuotationAction[] {
  const permissions = useSession((s) => s.permissions);
  return (q) => allowedActions(q, (code) => permissions.has(code));
}

export function QuotationsPage() {
  const { id } = useParams();
  return id ? <QuotationDetail id={id} /> : <QuotationList />;
}

type Step = { action: QuotationAction; record: QuotationRecord };

function StatusBadge({ status }: { status: QuotationStatus }) {
  const { t } = useTranslation("quotations");
  return (
    <Badge tone={STATUS_TONE[status]}>
      <span data-testid="quotation-status">{t(`quotations.statuses.${status}`)}</span>
    </Badge>
  );
}

function QuotationList() {
  const { t } = useTranslation(["quotations", "common"]);
  const permissions = useSession((s) => s.permissions);
  const [status, setStatus] = useState<QuotationFilter>("");
  const [search, setSearch] = useState("");
  const [creating, setCreating] = useState(false);
  const [step, setStep] = useState<Step | null>(null);
  const today = todayText();
  // The program narrows, searches and counts over every quotation and answers a page at a
  // time: thousands of rows at once hold the window's memory.
  const quotations = useQuotationPages({
    ...(status === "expiring" ? { expiringOn: today } : status ? { status } : {}),
    ...(search.trim() ? { search: search.trim() } : {}),
  });
  const counts = useQuotationCounts(today);
  const figure = (m: "all" | QuotationStatus | "expiring") =>
    counts.data ? String(counts.data[m]) : "—";

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="quotations">
      <PageHeader
        title={t("quotations.title")}
        subtitle={t("quotations.subtitle")}
        actions={
          permissions.has("quotation:create") && (
            <Button onClick={() => setCreating(true)}>{t("quotations.new")}</Button>
          )
        }
      />
      <div className="grid gap-3 sm:grid-cols-6">
        {METRICS.map((m) => (
          <Metric
            key={m}
            label={t(m === "all" ? "quotations.filters.all" : `quotations.statuses.${m}`)}
            testId={`metric-${m}`}
            value={figure(m)}
          />
        ))}
        <Metric
          label={t("quotations.metrics.attention")}
          testId="metric-attention"
          value={figure("expiring")}
        />
      </div>
      <FilterBar>
        <Select
          aria-label={t("quotations.filters.status")}
          className="w-48"
          value={status}
          onChange={(e) => setStatus(e.target.value as QuotationFilter)}
        >
          <option value="">{t("quotations.filters.all")}</option>
          {QUOTATION_STATUSES.map((s) => (
            <option key={s} value={s}>
              {t(`quotations.statuses.${s}`)}
            </option>
          ))}
          <option value="expiring">{t("quotations.filters.expiring")}</option>
        </Select>
        <Input
          aria-label={t("quotations.filters.search")}
          placeholder={t("quotations.filters.search")}
          className="w-64"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </FilterBar>
      <QueryTable
        query={quotations.query}
        rows={quotations.rows}
        columns={COLUMNS}
        numeric={["total"]}
        label={(c) => t(`quotations.columns.${c}`)}
        loadFailed={t("quotations.loadFailed")}
        empty={t("quotations.empty")}
      >
        {(q) => (
          <tr key={q.id} data-testid="quotation-row" className="border-t border-line">
            <td className="px-3 py-2 font-mono ltr-field">
              <Link to={`/quotations/${q.id}`} className="text-accent">
                {q.quoteNumber ?? q.id.slice(0, 8)}
              </Link>
            </td>
            <td className="px-3 py-2">{q.customerName ?? "—"}</td>
            <td className="px-3 py-2 whitespace-nowrap">{formatDate(q.quoteDate)}</td>
            <td className="px-3 py-2 whitespace-nowrap">{formatDate(q.validUntil)}</td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(q.amounts.total_amount)}</td>
            <td className="px-3 py-2">
              <div className="flex flex-wrap items-center gap-1">
                <StatusBadge status={q.status} />
                <ExpiringChip record={q} today={today} />
              </div>
            </td>
            <td className="px-3 py-2">
              <StepButtons record={q} onStep={setStep} />
            </td>
          </tr>
        )}
      </QueryTable>
      <ShowMore list={quotations} label={t("quotations.more")} />
      {creating && <QuotationEditor onClose={() => setCreating(false)} />}
      {step && <StepDialog step={step} onClose={() => setStep(null)} />}
    </div>
  );
}

/** "Expiring in n days" beside a sent quotation with 0 to 7 days left. */
function ExpiringChip({ record, today }: { record: QuotationRecord; today: string }) {
  const { t } = useTranslation("quotations");
  const left = expiringInDays(record, today);
  if (left === null) return null;
  return (
    <Badge tone="warning">
      <span data-testid="quotation-expiring">{t("quotations.expiringIn", { count: left })}</span>
    </Badge>
  );
}

function StepButtons({ record, onStep }: { record: QuotationRecord; onStep: (s: Step) => void }) {
  const { t } = useTranslation("quotations");
  const actions = useActions()(record);
  return (
    <div className="flex flex-wrap gap-1">
      {actions.map((action) => (
        <Button
          key={action}
          size="sm"
          variant={action === "cancel" || action === "reject" ? "danger" : "secondary"}
          onClick={() => onStep({ action, record })}
        >
          {t(`quotations.actions.${action}`)}
        </Button>
      ))}
    </div>
  );
}

function QuotationDetail({ id }: { id: string }) {
  const { t } = useTranslation(["quotations", "common"]);
  const query = useQuotation(id);
  const [step, setStep] = useState<Step | null>(null);
  const q = query.data;
  if (query.isPending) return <Spinner />;
  if (!q)
    return (
      <div className="p-6">
        <LoadFailure
          error={query.error}
          fallback={t("quotations.loadFailed")}
          onRetry={() => void query.refetch()}
        />
      </div>
    );
  const amounts: Array<[string, string]> = [
    ["subtotal", q.amounts.subtotal],
    ["discount", q.amounts.discount_amount],
    ["tax", q.amounts.tax_amount],
    ["total", q.amounts.total_amount],
  ];
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="quotation-detail">
      <Link to="/quotations" className="text-sm text-accent">
        {t("quotations.back")}
      </Link>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <div className="font-mono text-xs text-muted ltr-field" data-testid="quotation-number">
            {q.quoteNumber}
          </div>
          <h1 className="text-2xl font-semibold">{q.customerName ?? "—"}</h1>
          <StatusBadge status={q.status} />
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <PrintButton
            kind="quotation"
            id={q.id}
            permission="quotation:read"
            variant="secondary"
            size="md"
            testId="print-document"
          />
          <StepButtons record={q} onStep={setStep} />
        </div>
      </div>
      {q.convertedToSoId && (
        <Link
          to={`/sales-orders/${q.convertedToSoId}`}
          className="text-sm text-accent"
          data-testid="quotation-order-link"
        >
          {t("quotations.openOrder")}
        </Link>
      )}
      <Card>
        <dl className="grid grid-cols-1 gap-3 text-sm md:grid-cols-3">
          <div>
            <dt className="text-muted">{t("quotations.fields.quoteDate")}</dt>
            <dd>{formatDate(q.quoteDate)}</dd>
          </div>
          <div>
            <dt className="text-muted">{t("quotations.fields.validUntil")}</dt>
            <dd>{formatDate(q.validUntil)}</dd>
          </div>
          <div>
            <dt className="text-muted">{t("quotations.fields.createdBy")}</dt>
            <dd>{q.createdBy}</dd>
          </div>
          <div className="md:col-span-3">
            <dt className="text-muted">{t("quotations.fields.terms")}</dt>
            <dd>{q.terms ?? "—"}</dd>
          </div>
        </dl>
      </Card>
      <Card>
        <table className="w-full text-sm" data-testid="quotation-lines">
          <thead className="text-xs uppercase text-muted">
            <tr>
              <th className="text-start">{t("quotations.lines.product")}</th>
              <th className="text-end">{t("quotations.lines.quantity")}</th>
              <th className="text-end">{t("quotations.lines.price")}</th>
              <th className="text-end">{t("quotations.lines.lineTotal")}</th>
            </tr>
          </thead>
          <tbody>
            {q.items.map((i) => (
              <tr key={i.id} className="border-t border-line">
                <td>{i.productName}</td>
                <td className="text-end font-mono">
                  {formatQuantity(i.displayQuantity, i.salesUom ?? i.baseUom ?? undefined)}
                </td>
                <td className="text-end font-mono">{formatMoney(i.displayUnitPrice)}</td>
                <td className="text-end font-mono">{formatMoney(i.lineTotal)}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <dl className="mt-3 grid grid-cols-2 gap-1 text-sm md:ms-auto md:w-72">
          {amounts.map(([key, value]) => (
            <div key={key} className="contents">
              <dt className="text-muted">{t(`quotations.totals.${key}`)}</dt>
              <dd className="text-end font-mono" data-testid={`quotation-${key}`}>
                {formatMoney(value)}
              </dd>
            </div>
          ))}
        </dl>
      </Card>
      {step && <StepDialog step={step} onClose={() => setStep(null)} />}
    </div>
  );
}

/** Edit opens the editor; the other steps ask first; conversion then opens the new order. */
function StepDialog({ step, onClose }: { step: Step; onClose: () => void }) {
  const { t } = useTranslation(["quotations", "common"]);
  const navigate = useNavigate();
  const run = useQuotationStep();
  const { action, record } = step;
  if (action === "edit") return <QuotationEditor record={record} onClose={onClose} />;
  const number = record.quoteNumber ?? "—";
  const confirm = () =>
    run.mutate(
      { step: action, id: record.id },
      {
        onSuccess: (done) => {
          onClose();
          if (action !== "convert" || !done.convertedToSoId) {
            showSuccess(t(`quotations.toasts.${action}`));
            return;
          }
          const orderId = done.convertedToSoId;
          // The toast names the new order by its number, read once it exists.
          void invoke<{ soNumber?: string | null }>("trading_get_sales_order", { id: orderId })
            .then(
              (order) => order.soNumber ?? "",
              () => "",
            )
            .then((salesOrderNumber) =>
              showSuccess(
                t("quotations.toasts.convert"),
                salesOrderNumber
                  ? t("quotations.toasts.converted", { number, salesOrderNumber })
                  : undefined,
              ),
            );
          void navigate(`/sales-orders/${orderId}`);
        },
        onError: (err: unknown) =>
          errorToast(err, { errorFallbackKey: "quotations:quotations.saveFailed" }),
      },
    );
  return (
    <ConfirmDeleteDialog
      open
      title={t(`quotations.confirm.${action}`, { number })}
      body={t(`quotations.confirm.${action}Body`, {
        customerName: record.customerName ?? "",
      })}
      confirmLabel={t(`quotations.actions.${action}`)}
      busy={run.isPending}
      disabled={run.isPending}
      onCancel={onClose}
      onConfirm={confirm}
    />
  );
}

function QuotationEditor({ record, onClose }: { record?: QuotationRecord; onClose: () => void }) {
  const { t } = useTranslation(["quotations", "common"]);
  const customers = customerStore.useListQuery();
  const products = productStore.useListQuery();
  const create = useCreateQuotation();
  const update = useUpdateQuotation();
  const [form, setForm] = useState<QuotationForm>(() =>
    record ? formOf(record) : emptyQuotationForm(todayText()),
  );
  // What it saves on: the quotation as opened, then as its save answered (a new one is an edit of
  // it once saved), or a newer copy read since; once saved it is read with the page's reads.
  const [saved, setSaved] = useState<QuotationRecord>();
  const held = useQuotation(saved?.id ?? record?.id, { read: !!saved });
  const stored = newestCopy(record, saved, held.data);
  const changedBeneath = useChangedBeneath(
    held.data,
    [saved],
    create.isPending || update.isPending,
  );
  const formRef = useRef<HTMLFormElement>(null);
  const [errors, setErrors] = useState<QuotationFormErrors>({});
  const set =
    <K extends keyof QuotationForm>(k: K) =>
    (v: QuotationForm[K]) =>
      setForm((f) => ({ ...f, [k]: v }));
  const setLine = useCallback(
    (key: string, patch: LinePatch) =>
      setForm((f) => ({
        ...f,
        lines: f.lines.map((l) => (l.key === key ? ({ ...l, ...patch } as LineForm) : l)),
      })),
    [],
  );
  const addLine = () => setForm((f) => ({ ...f, lines: [...f.lines, emptyLine()] }));
  const setCharge = (key: string, patch: Partial<ChargeForm>) =>
    setForm((f) => ({
      ...f,
      charges: f.charges.map((c) => (c.key === key ? { ...c, ...patch } : c)),
    }));
  const productRows = rowsOf(products.data);
  const totals = quotationTotals(form);
  // A quantity typed in boxes waits for the box's size, read with the product's units.
  const units = useLineUnits(form.lines);
  // The save on its way keeps the editor open (Cancel disabled, Escape ignored): the
  // editor alone listens for its answer. Reading the lines' units only makes the save wait.
  const saving = create.isPending || update.isPending;
  const busy = saving || !units.read;
  const err = (k: keyof QuotationFormErrors) => (errors[k] ? t(errors[k]) : undefined);

  const lineErrors = Object.fromEntries(
    form.lines.flatMap((l) => {
      const key = errors[`line.${l.key}`];
      const problem = key ? lineProblem(l) : null;
      return key ? [[l.key, { field: problem?.field, message: t(key) }]] : [];
    }),
  );

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!units.read) return;
    const found = validateQuotationForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const options = {
      onSuccess: (answer: QuotationRecord) => {
        showSuccess(t(stored ? "quotations.toasts.updated" : "quotations.toasts.created"));
        setSaved(answer);
        // What was typed after the save was sent stays, and closing asks about it.
        closeSaved(formRef.current, onClose);
      },
      onError: (error: unknown) =>
        errorToast(error, { errorFallbackKey: "quotations:quotations.saveFailed" }),
    };
    const req = quotationRequest({ ...form, lines: form.lines.map(units.atUnitFactor) });
    if (stored) update.mutate({ id: stored.id, req: { ...req, version: stored.version } }, options);
    else create.mutate(req, options);
  };

  const title = record ? t("quotations.editTitle") : t("quotations.newTitle");
  return (
    <Modal open wide title={title} onClose={onClose} dismissable={!saving}>
      <form
        ref={formRef}
        className="flex flex-col gap-3"
        onSubmit={submit}
        noValidate
        data-testid="quotation-editor"
      >
        <h2 className="text-lg font-semibold">{title}</h2>
        {changedBeneath && <Alert tone="warning">{t("common:dialogs.changedElsewhere")}</Alert>}
        <div className="grid gap-3 md:grid-cols-3">
          <div className="flex flex-col gap-1 text-sm">
            <label htmlFor="quotation-customer">{t("quotations.fields.customer")}</label>
            <RecordChoice
              kind="customer"
              id="quotation-customer"
              items={rowsOf(customers.data)}
              value={form.customerId}
              invalid={!!errors.customerId}
              placeholder={t("quotations.form.chooseCustomer")}
              onChange={set("customerId")}
            />

            {errors.customerId && <span className="text-xs text-danger">{err("customerId")}</span>}
          </div>
          <TextRow
            id="quotation-date"
            type="date"
            label={t("quotations.fields.quoteDate")}
            value={form.quoteDate}
            onChange={set("quoteDate")}
            error={err("quoteDate")}
          />
          <TextRow
            id="quotation-valid-until"
            type="date"
            label={t("quotations.fields.validUntil")}
            value={form.validUntil}
            onChange={set("validUntil")}
            error={err("validUntil")}
          />
        </div>

        <h3 className="font-medium">{t("quotations.lines.title")}</h3>
        <LineEditor
          lines={form.lines}
          columns={["price", "discount", "tax"]}
          unitRole="sales"
          products={productRows}
          testId="quotation-lines-editor"
          rowTestId="quotation-line"
          onChange={setLine}
          onRemove={(key) => set("lines")(form.lines.filter((l) => l.key !== key))}
          onAdd={addLine}
          onPick={(line, product) => ({
            // A price not typed yet starts at the product's sell price (per stock unit).
            unitPrice:
              product && (line.unitPrice.trim() === "" || line.unitPrice === "0")
                ? displayQuantity(normalizeDecimal(product.sellPrice))
                : line.unitPrice,
          })}
          lineTotal={(line) => lineFigures(line).net}
          errors={lineErrors}
        />
        <div>
          <Button type="button" variant="secondary" size="sm" onClick={addLine}>
            {t("quotations.lines.add")}
          </Button>
        </div>
        {errors.lines && (
          <p className="text-sm text-danger" role="alert" data-testid="quotation-lines-error">
            {t(errors.lines)}
          </p>
        )}

        <h3 className="font-medium">{t("quotations.charges.title")}</h3>
        <div className="flex flex-col gap-2">
          {form.charges.map((c, index) => (
            <div
              key={c.key}
              className="grid items-end gap-2 md:grid-cols-12"
              data-testid="quotation-charge"
            >
              <Select
                aria-label={`${t("quotations.charges.kind")} ${index + 1}`}
                className="md:col-span-3"
                value={c.chargeKind}
                onChange={(e) => setCharge(c.key, { chargeKind: e.target.value as ChargeKind })}
              >
                {CHARGE_KINDS.map((k) => (
                  <option key={k} value={k}>
                    {t(`quotations.charges.kinds.${k}`)}
                  </option>
                ))}
              </Select>
              <Input
                aria-label={`${t("quotations.charges.label")} ${index + 1}`}
                className="md:col-span-3"
                value={c.label}
                onChange={(e) => setCharge(c.key, { label: e.target.value })}
              />
              <Input
                aria-label={`${t("quotations.charges.amount")} ${index + 1}`}
                className="ltr-field md:col-span-2"
                inputMode="decimal"
                value={c.amount}
                aria-invalid={!!errors[`charge.${c.key}`]}
                onChange={(e) => setCharge(c.key, { amount: e.target.value })}
              />
              {c.chargeKind !== "round_off" && (
                <>
                  <Select
                    aria-label={`${t("quotations.charges.billedTo")} ${index + 1}`}
                    className="md:col-span-2"
                    value={c.billedTo}
                    onChange={(e) =>
                      setCharge(c.key, { billedTo: e.target.value as ChargeForm["billedTo"] })
                    }
                  >
                    <option value="customer">{t("quotations.charges.customer")}</option>
                    <option value="company">{t("quotations.charges.company")}</option>
                  </Select>
                  <label className="flex items-center gap-1 text-sm md:col-span-1">
                    <input
                      type="checkbox"
                      checked={c.taxable}
                      onChange={(e) => setCharge(c.key, { taxable: e.target.checked })}
                    />
                    {t("quotations.charges.taxable")}
                  </label>
                </>
              )}
              <Button
                type="button"
                size="sm"
                variant="secondary"
                aria-label={t("quotations.charges.remove")}
                onClick={(e) => {
                  noteEdited(e.currentTarget);
                  set("charges")(form.charges.filter((x) => x.key !== c.key));
                }}
              >
                ×
              </Button>
            </div>
          ))}
          <Button
            type="button"
            variant="secondary"
            size="sm"
            onClick={() => set("charges")([...form.charges, emptyCharge()])}
          >
            {t("quotations.charges.add")}
          </Button>
        </div>

        <div className="grid gap-3 md:grid-cols-3">
          <TextRow
            id="quotation-terms"
            label={t("quotations.fields.terms")}
            value={form.terms}
            onChange={set("terms")}
          />
          <TextRow
            id="quotation-notes"
            label={t("quotations.fields.notes")}
            value={form.notes}
            onChange={set("notes")}
          />
          <TextRow
            id="quotation-customer-notes"
            label={t("quotations.fields.customerNotes")}
            value={form.customerNotes}
            onChange={set("customerNotes")}
          />
        </div>
        <dl
          className="grid grid-cols-2 gap-1 text-sm md:ms-auto md:w-72"
          data-testid="quotation-totals"
        >
          {(
            [
              ["subtotal", totals.subtotal],
              ["discount", totals.discount],
              ["tax", totals.tax],
              ["total", totals.total],
            ] as const
          ).map(([key, value]) => (
            <div key={key} className="contents">
              <dt className="text-muted">{t(`quotations.totals.${key}`)}</dt>
              <dd className="text-end font-mono" data-testid={`editor-${key}`}>
                {formatMoney(value)}
              </dd>
            </div>
          ))}
        </dl>
        {!!units.error && <Alert tone="danger">{errorText(units.error)}</Alert>}
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={saving} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={busy}>
            {t("quotations.form.save")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
