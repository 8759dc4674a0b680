// The payments section of the order workspace: the order's total, the amount
// received and what remains; the transactions allocated to the order; a
// receipt recorded here (pre-filled for the order's customer and branch and
// allocated to it), and the reversal of a posted one after confirmation. An
// order not saved yet takes no payment. A receipt or reversal on its way keeps
// its dialog open: closed, the page would drop its answer, and a refusal (these
// commands raise no toast of their own) would reach the user nowhere.
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Alert, Button, Card, Modal, PrimaryAction } from "../../components/ui";
import { MissingRight } from "../../components/MissingRight";
import { SelectRow, TextRow } from "../../components/FormRows";
import { errorToast, refusedField, showSuccess } from "../../ipc/errors";
import { decAdd, decCompare, decSub, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { editableMoney, formatDate, formatMoney, todayText } from "../../lib/format";
import { useSession } from "../../state/session";
import {
  DEFAULT_PAYMENT_METHOD,
  MONEY_METHODS,
  writtenByDocument,
  type PaymentMethod,
} from "../finance/transactionModel";
import { useCreateTransaction, useReverseTransaction } from "../finance/transactionsApi";
import { invalidateGroup } from "../../ipc/entityStore";
import { useOrderPayments, type PaymentRecord, type SalesOrderRecord } from "./salesOrdersApi";
import { PrintButton } from "../../printing/PrintButton";

/** The order's paid amount and the customer's balance move with every payment. */
function useAfterPayment() {
  const client = useQueryClient();
  return () => invalidateGroup(client, "tradingDocument");
}

export function PaymentsSection({ order }: { order: SalesOrderRecord | null }) {
  const { t } = useTranslation(["salesOrders", "finance", "common"]);
  const permissions = useSession((s) => s.permissions);
  const mayList = permissions.has("transaction:list");
  const payments = useOrderPayments(order?.id, order?.customerId, mayList);
  const [recording, setRecording] = useState(false);
  const [reversing, setReversing] = useState<PaymentRecord | null>(null);
  if (!order) {
    return (
      <Card>
        <h2 className="text-lg font-semibold">{t("payments.title")}</h2>
        <p className="mt-2 text-sm text-muted">{t("payments.saveFirst")}</p>
      </Card>
    );
  }
  const total = normalizeDecimal(order.amounts.total_amount);
  const received = normalizeDecimal(order.amounts.paid_amount);
  const remaining = decSub(total, received);
  const mayRecord =
    (permissions.has("sales_order:receive_payment") || permissions.has("transaction:create")) &&
    order.status !== "cancelled";
  const mayReverse = permissions.has("transaction:reverse") && order.status !== "draft";
  return (
    <section data-testid="so-payments">
      <Card className="flex flex-col gap-3">
        <div className="flex items-center justify-between">
          <h2 className="text-lg font-semibold">{t("payments.title")}</h2>
          {/* A confirmed order's primary action: taking what is still owed. */}
          {mayRecord && decCompare(remaining, "0") > 0 && (
            <PrimaryAction>
              <Button size="sm" onClick={() => setRecording(true)}>
                {t("payments.record")}
              </Button>
            </PrimaryAction>
          )}
        </div>
        <dl className="grid grid-cols-3 gap-3 text-sm">
          <div>
            <dt className="text-muted">{t("payments.total")}</dt>
            <dd className="font-mono">{formatMoney(total)}</dd>
          </div>
          <div>
            <dt className="text-muted">{t("payments.received")}</dt>
            <dd className="font-mono" data-testid="so-received">
              {formatMoney(received)}
            </dd>
          </div>
          <div>
            <dt className="text-muted">{t("payments.remaining")}</dt>
            <dd
              className={`font-mono ${decCompare(remaining, "0") === 0 ? "text-success" : ""}`}
              data-testid="so-remaining"
            >
              {formatMoney(remaining)}
            </dd>
          </div>
        </dl>
        {!mayList ? (
          <MissingRight permission="transaction:list" />
        ) : (payments.data ?? []).length === 0 ? (
          <p className="text-sm text-muted">{t("payments.none")}</p>
        ) : (
          <ul className="flex flex-col gap-1 text-sm">
            {(payments.data ?? []).map((p) => {
              const allocated = (p.allocations ?? [])
                .filter((a) => a.appliesToId === order.id)
                .reduce((s, a) => decAdd(s, a.amount), "0");
              return (
                <li key={p.id} className="flex flex-wrap items-center justify-between gap-2">
                  <span className="font-mono ltr-field">{p.txNumber ?? p.id.slice(0, 8)}</span>
                  <span>{formatDate(p.txDate)}</span>
                  <span data-testid="so-payment-kind">
                    {p.method === "credit"
                      ? t("payments.creditApplied")
                      : t(`payments.statuses.${p.status}`, { defaultValue: p.status })}
                  </span>
                  <span data-testid="so-payment-method">
                    {p.method ? t(`finance:transactions.methods.${p.method}`) : "—"}
                  </span>
                  <span className="font-mono">{formatMoney(allocated)}</span>
                  <PrintButton kind="payment" id={p.id} permission="transaction:read" iconOnly />
                  {mayReverse && p.status === "posted" && !writtenByDocument(p) && (
                    <Button size="sm" variant="ghost" onClick={() => setReversing(p)}>
                      {t("payments.reverse")}
                    </Button>
                  )}
                </li>
              );
            })}
          </ul>
        )}
        {recording && (
          <RecordPayment order={order} remaining={remaining} onClose={() => setRecording(false)} />
        )}
        {reversing && <ReversePayment payment={reversing} onClose={() => setReversing(null)} />}
      </Card>
    </section>
  );
}

function RecordPayment({
  order,
  remaining,
  onClose,
}: {
  order: SalesOrderRecord;
  remaining: string;
  onClose: () => void;
}) {
  const { t } = useTranslation(["salesOrders", "finance", "common"]);
  // A receipt taken with "sales_order:receive_payment" alone carries no reference.
  const mayReference = useSession((s) => s.permissions.has("transaction:create"));
  const create = useCreateTransaction();
  const after = useAfterPayment();
  // The remaining amount as a person would type it ("13272.00", not "13272.0000").
  const [amount, setAmount] = useState(editableMoney(remaining));
  const [method, setMethod] = useState<PaymentMethod>(DEFAULT_PAYMENT_METHOD);
  const [date, setDate] = useState(todayText());
  const [reference, setReference] = useState("");
  const [notes, setNotes] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  // A payment above what is owed is marked on its amount, with what to do.
  const [overpaid, setOverpaid] = useState(false);
  const submit = () => {
    const a = normalizeDecimal(amount.trim(), "");
    if (!isPlainDecimal(a) || decCompare(a, "0") <= 0)
      return setProblem(t("payments.amountPositive"));
    setProblem(null);
    if (decCompare(a, remaining) > 0) return setOverpaid(true);
    setOverpaid(false);
    create.mutate(
      {
        txType: "in",
        txDate: date,
        partyType: "customer",
        partyId: order.customerId,
        locationId: order.locationId,
        amount: a,
        method,
        referenceType: (mayReference && reference.trim()) || null,
        notes: notes.trim() || null,
        allocations: [{ appliesToType: "sales_order", appliesToId: order.id, amount: a }],
        post: true,
      },
      {
        onSuccess: () => {
          after();
          showSuccess(t("payments.recorded"));
          onClose();
        },
        onError: (err) => {
          // Another payment may have been taken meanwhile: the amount is marked all the same.
          if (refusedField(err) === "amount") return setOverpaid(true);
          errorToast(err, { errorFallbackKey: "salesOrders:payments.failed" });
        },
      },
    );
  };
  return (
    <Modal open title={t("payments.recordTitle")} onClose={onClose} dismissable={!create.isPending}>
      <h2 className="text-lg font-semibold">{t("payments.recordTitle")}</h2>
      <div className="mt-3 grid gap-3">
        {/* The method sits beside the amount: nobody saves one without seeing the other. */}
        <div className="grid grid-cols-2 gap-3" data-testid="pay-amount-method">
          <TextRow
            id="pay-amount"
            label={t("payments.amount")}
            numeric
            value={amount}
            error={overpaid ? t("common:errors.overOutstanding") : undefined}
            onChange={(value) => {
              setOverpaid(false);
              setAmount(value);
            }}
          />
          <SelectRow
            id="pay-method"
            label={t("payments.method")}
            value={method}
            onChange={(v) => setMethod(v as PaymentMethod)}
            options={MONEY_METHODS.map((m) => ({
              value: m,
              label: t(`finance:transactions.methods.${m}`),
            }))}
          />
        </div>
        <TextRow
          id="pay-date"
          type="date"
          label={t("payments.date")}
          value={date}
          onChange={setDate}
        />
        {mayReference && (
          <TextRow
            id="pay-reference"
            label={t("payments.reference")}
            value={reference}
            onChange={setReference}
          />
        )}
        <TextRow id="pay-notes" label={t("payments.notes")} value={notes} onChange={setNotes} />
        {overpaid && (
          <Alert tone="warning">
            <span data-testid="pay-over-hint">
              {t("payments.overHint", { amount: formatMoney(remaining) })}
            </span>
          </Alert>
        )}
        {problem && <Alert tone="danger">{problem}</Alert>}
      </div>
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={create.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={create.isPending} onClick={submit}>
          {t("payments.save")}
        </Button>
      </div>
    </Modal>
  );
}

/** The reversal of a posted payment, with its reason; the purchase order's pane offers it too. */
export function ReversePayment({
  payment,
  onClose,
}: {
  payment: PaymentRecord;
  onClose: () => void;
}) {
  const { t } = useTranslation(["salesOrders", "common"]);
  const reverse = useReverseTransaction();
  const after = useAfterPayment();
  const [reason, setReason] = useState("");
  return (
    <Modal
      open
      title={t("payments.reverseTitle")}
      onClose={onClose}
      dismissable={!reverse.isPending}
    >
      <h2 className="text-lg font-semibold">{t("payments.reverseTitle")}</h2>
      <TextRow
        id="pay-reverse-reason"
        label={t("payments.reverseReason")}
        value={reason}
        onChange={setReason}
      />
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={reverse.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button
          variant="danger"
          busy={reverse.isPending}
          onClick={() =>
            reverse.mutate(
              { id: payment.id, version: payment.version, reason: reason.trim() || null },
              {
                onSuccess: () => {
                  after();
                  showSuccess(t("payments.reversed"));
                  onClose();
                },
                onError: (err) =>
                  errorToast(err, { errorFallbackKey: "salesOrders:payments.failed" }),
              },
            )
          }
        >
          {t("payments.reverse")}
        </Button>
      </div>
    </Modal>
  );
}
