// What a sales return does for the customer's money: processing an approved
// return (its goods back in, a credit note for the customer, kept as credit
// or paid straight back), settling the open credit of a completed one (cash
// back, applied to the customer's open orders, or kept back as a
// deduction), and where the customer and the return's order stand after
// each step: the customer's balance and the order's paid amount. A step on
// its way keeps its dialog open, where its refusal is shown.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Button, Card, Field, Input, Modal, Select } from "../../components/ui";
import { errorText, showSuccess } from "../../ipc/errors";
import { decAdd, decCompare, decSub, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { formatDate, formatMoney } from "../../lib/format";
import { useSession } from "../../state/session";
import { customerStore } from "../parties/partiesApi";
import { useSalesOrder } from "../trading/salesOrdersApi";
import {
  CASH_METHODS,
  useCreditOrders,
  useSalesReturnMutations,
  type CashMethod,
  type SalesReturnRecord,
} from "./salesReturnsApi";

/** The customer's balance and the return's order's paid amount, as they stand now. */
export function CreditStanding({ record }: { record: SalesReturnRecord }) {
  const { t } = useTranslation(["returns", "parties"]);
  const permissions = useSession((s) => s.permissions);
  const branchBound = useSession((s) => !s.allLocations);
  const customer = customerStore.useDetailQuery(
    permissions.has("customer:read") ? record.customer?.id : undefined,
  );
  // A sale returns at any branch: the order may be another branch's, which this user may not
  // read; its paid amount is then left out, with no refusal shown for it.
  const order = useSalesOrder(
    permissions.has("sales_order:read") ? (record.salesOrderId ?? undefined) : undefined,
    { quiet: true },
  );
  if (!customer.data && !order.data) return null;
  return (
    <Card>
      <dl className="grid grid-cols-2 gap-2 text-sm md:grid-cols-4">
        {customer.data && (
          <>
            <dt className="text-muted">{t("sales.credit.customerBalance")}</dt>
            <dd className="font-mono" data-testid="customer-balance">
              {formatMoney(customer.data.currentBalance)}
              {/* Which balance it is: a branch-bound user is given his branch's alone. */}
              <span
                className="block font-sans text-xs text-muted"
                data-testid="customer-balance-covers"
              >
                {branchBound ? t("parties:pane.coversBranch") : t("parties:pane.coversAll")}
              </span>
            </dd>
          </>
        )}
        {order.data && (
          <>
            <dt className="text-muted">
              {t("sales.credit.orderPaid", { order: order.data.soNumber ?? "" })}
            </dt>
            <dd className="font-mono" data-testid="order-paid">
              {formatMoney(order.data.amounts.paid_amount)}
            </dd>
          </>
        )}
      </dl>
    </Card>
  );
}

/** Processing an approved return: the goods come back and the customer is credited; the credit can be paid straight back. */
export function ProcessReturnDialog({
  record,
  onClose,
}: {
  record: SalesReturnRecord;
  onClose: () => void;
}) {
  const { t } = useTranslation(["returns", "common"]);
  const permissions = useSession((s) => s.permissions);
  const { complete, settle } = useSalesReturnMutations();
  const canRefund =
    permissions.has("sales_return:refund") &&
    decCompare(normalizeDecimal(record.refundTotal), "0") > 0;
  const [choice, setChoice] = useState<"credit" | "refund">("credit");
  const [method, setMethod] = useState<CashMethod>("cash");
  const [problem, setProblem] = useState<string | null>(null);
  const busy = complete.isPending || settle.isPending;

  const submit = async () => {
    setProblem(null);
    let done: SalesReturnRecord;
    try {
      done = await complete.mutateAsync(record.id);
    } catch (err) {
      setProblem(errorText(err, t("sales.saveFailed")));
      return;
    }
    // The refund pays back what the processed return leaves open, as the answer says.
    if (choice === "refund" && decCompare(normalizeDecimal(done.openCredit), "0") <= 0) {
      setProblem(t("sales.process.nothingToRefund"));
      return;
    }
    if (choice === "refund") {
      try {
        await settle.mutateAsync({
          id: record.id,
          cashAmount: done.openCredit,
          cashMethod: method,
        });
      } catch (err) {
        // The return is processed; only the refund is left to do.
        setProblem(
          t("sales.process.refundFailed", { reason: errorText(err, t("sales.saveFailed")) }),
        );
        return;
      }
      showSuccess(t("sales.toasts.refunded"));
    } else {
      showSuccess(t("sales.toasts.processed"));
    }
    onClose();
  };

  return (
    <Modal
      open
      title={t("sales.process.title", { number: record.srNumber ?? "" })}
      onClose={onClose}
      dismissable={!busy}
    >
      <h2 className="text-lg font-semibold">
        {t("sales.process.title", { number: record.srNumber ?? "" })}
      </h2>
      <p className="mt-2 text-sm">{t("sales.process.hint")}</p>
      {canRefund && (
        <fieldset className="mt-3 flex flex-col gap-2 text-sm">
          <legend className="font-medium">{t("sales.process.choice")}</legend>
          <label className="flex items-center gap-2">
            <input
              type="radio"
              name="sales-return-process-choice"
              checked={choice === "credit"}
              onChange={() => setChoice("credit")}
            />
            {t("sales.process.keepCredit")}
          </label>
          <label className="flex items-center gap-2">
            <input
              type="radio"
              name="sales-return-process-choice"
              checked={choice === "refund"}
              onChange={() => setChoice("refund")}
            />
            {t("sales.process.refundNow", { amount: formatMoney(record.refundTotal) })}
          </label>
          {choice === "refund" && (
            <Field id="sales-return-refund-method" label={t("sales.settle.method")}>
              <Select
                id="sales-return-refund-method"
                value={method}
                onChange={(e) => setMethod(e.target.value as CashMethod)}
              >
                {CASH_METHODS.map((m) => (
                  <option key={m} value={m}>
                    {t(`sales.methods.${m}`)}
                  </option>
                ))}
              </Select>
            </Field>
          )}
        </fieldset>
      )}
      {problem && (
        <div className="mt-3" data-testid="process-error">
          <Alert tone="danger">{problem}</Alert>
        </div>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={busy} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={busy} onClick={() => void submit()}>
          {t("sales.actions.process")}
        </Button>
      </div>
    </Modal>
  );
}

const amountOk = (text: string) => text.trim() === "" || isPlainDecimal(text.trim());
const amountOf = (text: string) => (text.trim() === "" ? "0" : normalizeDecimal(text.trim()));

/** Spends the open credit of a completed return: cash back, orders, a deduction kept back. */
export function SettleCreditDialog({
  record,
  onClose,
}: {
  record: SalesReturnRecord;
  onClose: () => void;
}) {
  const { t } = useTranslation(["returns", "common"]);
  const { settle } = useSalesReturnMutations();
  const orders = useCreditOrders(record.customer?.id);
  const [cash, setCash] = useState("");
  const [method, setMethod] = useState<CashMethod>("cash");
  const [applied, setApplied] = useState<Record<string, string>>({});
  const [deduction, setDeduction] = useState("");
  const [reason, setReason] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const open = normalizeDecimal(record.openCredit);
  const due = (o: { amounts: { total_amount: string; paid_amount: string } }) =>
    decSub(normalizeDecimal(o.amounts.total_amount), normalizeDecimal(o.amounts.paid_amount));
  const candidates = (orders.data ?? []).filter((o) => decCompare(due(o), "0") > 0);

  const submit = () => {
    setProblem(null);
    const texts = [cash, deduction, ...Object.values(applied)];
    if (!texts.every(amountOk) || texts.some((x) => x.trim().startsWith("-")))
      return setProblem(t("sales.settle.invalidAmount"));
    const applications = Object.entries(applied)
      .map(([salesOrderId, amount]) => ({ salesOrderId, amount: amountOf(amount) }))
      .filter((a) => decCompare(a.amount, "0") > 0);
    for (const a of applications) {
      const order = candidates.find((o) => o.id === a.salesOrderId);
      if (order && decCompare(a.amount, due(order)) > 0)
        return setProblem(t("sales.settle.overDue", { order: order.soNumber ?? "" }));
    }
    const total = [
      amountOf(cash),
      amountOf(deduction),
      ...applications.map((a) => a.amount),
    ].reduce((sum, x) => decAdd(sum, x), "0");
    if (decCompare(total, "0") <= 0) return setProblem(t("sales.settle.nothing"));
    if (decCompare(total, open) > 0) return setProblem(t("sales.settle.exceeds"));
    settle.mutate(
      {
        id: record.id,
        cashAmount: amountOf(cash),
        cashMethod: decCompare(amountOf(cash), "0") > 0 ? method : undefined,
        applications,
        deductionAmount: amountOf(deduction),
        deductionReason: reason.trim() || undefined,
      },
      {
        onSuccess: () => {
          showSuccess(t("sales.toasts.settled"));
          onClose();
        },
        onError: (err) => setProblem(errorText(err, t("sales.saveFailed"))),
      },
    );
  };

  return (
    <Modal
      open
      wide
      title={t("sales.settle.title")}
      onClose={onClose}
      dismissable={!settle.isPending}
    >
      <h2 className="text-lg font-semibold">{t("sales.settle.title")}</h2>
      <p className="mt-1 text-sm">
        {t("sales.settle.available")}{" "}
        <span className="font-mono" data-testid="settle-available">
          {formatMoney(open)}
        </span>
      </p>
      <div className="mt-3 grid gap-3 md:grid-cols-2">
        <Field id="sales-return-settle-cash" label={t("sales.settle.cash")}>
          <Input
            id="sales-return-settle-cash"
            inputMode="decimal"
            value={cash}
            onChange={(e) => setCash(e.target.value)}
          />
        </Field>
        <Field id="sales-return-settle-method" label={t("sales.settle.method")}>
          <Select
            id="sales-return-settle-method"
            value={method}
            onChange={(e) => setMethod(e.target.value as CashMethod)}
          >
            {CASH_METHODS.map((m) => (
              <option key={m} value={m}>
                {t(`sales.methods.${m}`)}
              </option>
            ))}
          </Select>
        </Field>
      </div>
      <h3 className="mt-4 font-medium">{t("sales.settle.orders")}</h3>
      {candidates.length === 0 ? (
        <p className="text-sm text-muted">{t("sales.settle.noOrders")}</p>
      ) : (
        <table className="mt-1 w-full text-sm">
          <thead>
            <tr className="text-xs uppercase text-muted">
              <th className="px-2 py-1 text-start">{t("sales.columns.order")}</th>
              <th className="px-2 py-1 text-start">{t("sales.columns.date")}</th>
              <th className="px-2 py-1 text-start">{t("sales.settle.due")}</th>
              <th className="px-2 py-1 text-start">{t("sales.settle.apply")}</th>
            </tr>
          </thead>
          <tbody>
            {candidates.map((o) => (
              <tr key={o.id} className="border-t border-line" data-testid="credit-order">
                <td className="px-2 py-1 font-mono">{o.soNumber ?? o.id.slice(0, 8)}</td>
                <td className="px-2 py-1">{formatDate(o.orderDate)}</td>
                <td className="px-2 py-1 font-mono">{formatMoney(due(o))}</td>
                <td className="px-2 py-1">
                  <Input
                    aria-label={t("sales.settle.applyTo", { order: o.soNumber ?? "" })}
                    inputMode="decimal"
                    value={applied[o.id] ?? ""}
                    onChange={(e) => setApplied({ ...applied, [o.id]: e.target.value })}
                  />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="mt-4 grid gap-3 md:grid-cols-2">
        <Field
          id="sales-return-settle-deduction"
          label={t("sales.settle.deduction")}
          hint={t("sales.settle.deductionHint")}
        >
          <Input
            id="sales-return-settle-deduction"
            inputMode="decimal"
            value={deduction}
            onChange={(e) => setDeduction(e.target.value)}
          />
        </Field>
        <Field id="sales-return-settle-reason" label={t("sales.settle.reason")}>
          <Input
            id="sales-return-settle-reason"
            value={reason}
            onChange={(e) => setReason(e.target.value)}
          />
        </Field>
      </div>
      {problem && (
        <div className="mt-3" data-testid="settle-error">
          <Alert tone="danger">{problem}</Alert>
        </div>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={settle.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={settle.isPending} onClick={submit}>
          {t("sales.actions.settle")}
        </Button>
      </div>
    </Modal>
  );
}
