// The dialogs of the investor pages: recording an investment that has been
// agreed and paid in (created and activated in one step), changing an
// active investment's end date and notes, and paying an investor out of an
// investment's outstanding balance. A write on its way keeps its dialog open:
// closed, it would take the answer with it, and a refusal (these writes raise
// no toast of their own) would reach the user nowhere.
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Button, Modal } from "../../components/ui";
import { SelectRow, TextRow } from "../../components/FormRows";
import { errorToast, showSuccess } from "../../ipc/errors";
import { formatMoney, todayText } from "../../lib/format";
import {
  PAYOUT_METHODS,
  usePayout,
  useRecordInvestment,
  useUpdateInvestment,
  type InvestmentKind,
  type InvestmentRecord,
  type PayoutMethod,
} from "./investmentsApi";
import {
  investmentUpdateRequest,
  payoutRequest,
  recordFormOf,
  recordRequest,
  validatePayoutForm,
  validateRecordForm,
  type PayoutChoice,
  type PayoutForm,
  type PayoutFormErrors,
  type RecordForm,
  type RecordFormErrors,
} from "./investmentModel";

const KINDS: readonly InvestmentKind[] = ["equity", "loan", "grant"];

function DialogButtons({
  busy,
  onClose,
  save,
}: {
  busy: boolean;
  onClose: () => void;
  save: string;
}) {
  const { t } = useTranslation("common");
  return (
    <div className="mt-2 flex justify-end gap-2">
      <Button type="button" variant="secondary" disabled={busy} onClick={onClose}>
        {t("actions.cancel")}
      </Button>
      <Button type="submit" busy={busy}>
        {save}
      </Button>
    </div>
  );
}

export function RecordInvestmentDialog({
  investorId,
  onClose,
}: {
  investorId: string;
  onClose: () => void;
}) {
  const { t } = useTranslation(["investors", "common"]);
  const record = useRecordInvestment();
  const [form, setForm] = useState<RecordForm>(() => recordFormOf(todayText()));
  const [errors, setErrors] = useState<RecordFormErrors>({});
  const set = (key: keyof RecordForm) => (value: string) =>
    setForm((f) => ({ ...f, [key]: value }));
  const err = (key: keyof RecordForm) => (errors[key] ? t(errors[key]) : undefined);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validateRecordForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    record.mutate(recordRequest(investorId, form), {
      onSuccess: (result) => {
        showSuccess(
          t("investments.toasts.recorded", { number: result.investment.investmentNumber ?? "" }),
        );
        onClose();
      },
      onError: (error) =>
        errorToast(error, { errorFallbackKey: "investors:investments.errors.recordFailed" }),
    });
  };

  const title = t("investments.recordTitle");
  return (
    <Modal open title={title} onClose={onClose} dismissable={!record.isPending}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        <p className="text-sm text-muted">{t("investments.recordHint")}</p>
        <SelectRow
          id="investment-kind"
          label={t("investments.fields.kind")}
          value={form.investmentKind}
          onChange={set("investmentKind")}
          options={KINDS.map((k) => ({ value: k, label: t(`investments.kinds.${k}`) }))}
        />
        <TextRow
          id="investment-amount"
          label={t("investments.fields.amount")}
          value={form.principalAmount}
          onChange={set("principalAmount")}
          error={err("principalAmount")}
          numeric
        />
        <TextRow
          id="investment-start"
          type="date"
          label={t("investments.fields.startDate")}
          value={form.startDate}
          onChange={set("startDate")}
          error={err("startDate")}
          dir="ltr"
        />
        <TextRow
          id="investment-end"
          type="date"
          label={t("investments.fields.endDate")}
          value={form.endDate}
          onChange={set("endDate")}
          error={err("endDate")}
          dir="ltr"
        />
        <TextRow
          id="investment-notes"
          label={t("investments.fields.notes")}
          value={form.notes}
          onChange={set("notes")}
        />
        <DialogButtons busy={record.isPending} onClose={onClose} save={t("investments.record")} />
      </form>
    </Modal>
  );
}

export function EditInvestmentDialog({
  investment,
  onClose,
}: {
  investment: InvestmentRecord;
  onClose: () => void;
}) {
  const { t } = useTranslation(["investors", "common"]);
  const update = useUpdateInvestment();
  const [endDate, setEndDate] = useState(investment.endDate ?? "");
  const [notes, setNotes] = useState(investment.notes ?? "");
  const [error, setError] = useState<string>();

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (endDate && endDate < investment.startDate) {
      setError("investments.errors.endBeforeStart");
      return;
    }
    update.mutate(investmentUpdateRequest(investment, { endDate, notes }), {
      onSuccess: () => {
        showSuccess(t("investments.toasts.updated"));
        onClose();
      },
      onError: (err) =>
        errorToast(err, { errorFallbackKey: "investors:investments.errors.saveFailed" }),
    });
  };

  const title = t("investments.editTitle", { number: investment.investmentNumber ?? "" });
  return (
    <Modal open title={title} onClose={onClose} dismissable={!update.isPending}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        <TextRow
          id="investment-edit-end"
          type="date"
          label={t("investments.fields.endDate")}
          value={endDate}
          onChange={setEndDate}
          error={error && t(error)}
          dir="ltr"
        />
        <TextRow
          id="investment-edit-notes"
          label={t("investments.fields.notes")}
          value={notes}
          onChange={setNotes}
        />
        <DialogButtons busy={update.isPending} onClose={onClose} save={t("investments.save")} />
      </form>
    </Modal>
  );
}

/**
 * The payout of one of `choices` (each with its outstanding balance and the
 * text it is offered by): the amount pre-filled with the chosen investment's
 * balance, the date with the workspace's business day, the method cash.
 */
export function PayoutDialog({
  choices,
  label,
  initialInvestmentId,
  onClose,
}: {
  choices: readonly PayoutChoice[];
  label: (choice: PayoutChoice) => string;
  initialInvestmentId?: string;
  onClose: () => void;
}) {
  const { t } = useTranslation(["investors", "common"]);
  const payout = usePayout();
  const first = choices.find((c) => c.investmentId === initialInvestmentId) ?? choices[0];
  const [form, setForm] = useState<PayoutForm>(() => ({
    investmentId: first?.investmentId ?? "",
    amount: first ? formatPlain(first.balance) : "",
    date: todayText(),
    method: "cash",
    notes: "",
  }));
  const [errors, setErrors] = useState<PayoutFormErrors>({});
  const balanceOf = (id: string) => choices.find((c) => c.investmentId === id)?.balance;
  const err = (key: keyof PayoutForm) => (errors[key] ? t(errors[key]) : undefined);

  const choose = (investmentId: string) => {
    const balance = balanceOf(investmentId);
    setForm((f) => ({
      ...f,
      investmentId,
      amount: balance !== undefined ? formatPlain(balance) : f.amount,
    }));
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validatePayoutForm(form, balanceOf(form.investmentId));
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    payout.mutate(payoutRequest(form), {
      onSuccess: () => {
        showSuccess(t("payouts.toasts.recorded"));
        onClose();
      },
      onError: (error) =>
        errorToast(error, { errorFallbackKey: "investors:payouts.errors.failed" }),
    });
  };

  const title = t("payouts.title");
  return (
    <Modal open title={title} onClose={onClose} dismissable={!payout.isPending}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        {choices.length === 0 ? (
          <Alert tone="info">{t("payouts.nothingOutstanding")}</Alert>
        ) : (
          <SelectRow
            id="payout-investment"
            label={t("payouts.fields.investment")}
            value={form.investmentId}
            onChange={choose}
            error={err("investmentId")}
            options={choices.map((c) => ({ value: c.investmentId, label: label(c) }))}
          />
        )}
        <TextRow
          id="payout-amount"
          label={t("payouts.fields.amount")}
          value={form.amount}
          onChange={(amount) => setForm((f) => ({ ...f, amount }))}
          error={err("amount")}
          numeric
        />
        <TextRow
          id="payout-date"
          type="date"
          label={t("payouts.fields.date")}
          value={form.date}
          onChange={(date) => setForm((f) => ({ ...f, date }))}
          error={err("date")}
          dir="ltr"
        />
        <SelectRow
          id="payout-method"
          label={t("payouts.fields.method")}
          value={form.method}
          onChange={(method) => setForm((f) => ({ ...f, method: method as PayoutMethod }))}
          options={PAYOUT_METHODS.map((m) => ({ value: m, label: t(`payouts.methods.${m}`) }))}
        />
        <TextRow
          id="payout-notes"
          label={t("payouts.fields.notes")}
          value={form.notes}
          onChange={(notes) => setForm((f) => ({ ...f, notes }))}
        />
        <DialogButtons busy={payout.isPending} onClose={onClose} save={t("payouts.submit")} />
      </form>
    </Modal>
  );
}

/** A stored amount as the user would type it: "1500.5000" becomes "1500.5". */
function formatPlain(amount: string): string {
  return amount.includes(".") ? amount.replace(/0+$/, "").replace(/\.$/, "") : amount;
}

/** The offer text of a payout choice: "<name> — <balance> outstanding". */
export function usePayoutChoiceLabel() {
  const { t } = useTranslation("investors");
  return (choice: PayoutChoice, name = choice.investorName) =>
    t("payouts.choice", { name, balance: formatMoney(choice.balance) });
}
