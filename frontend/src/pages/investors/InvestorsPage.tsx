// The investors page ("/investors"): the tenant's investors with their drawn
// codes, type and status, the editor (a new investor is given no code: the
// back end draws it; an existing one's code is shown and may be edited) and
// the deletion after a confirmation, refused while an active investment
// refers to the investor. Each investor's lifetime payout is summed from the
// investment ledger (shown to a user who may list it); the name opens the
// investor's workspace. A save on its way keeps the editor open: closed, it
// would take the answer with it, and a refusal (these saves raise no toast of
// their own) would reach the user nowhere.
import { useMemo, useState, type FormEvent } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { Badge, Button, Modal } from "../../components/ui";
import { PageHeader, QueryTable } from "../../components/ListView";
import { SelectRow, TextRow } from "../../components/FormRows";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { errorToast, showSuccess } from "../../ipc/errors";
import { useSession } from "../../state/session";
import { formatMoney } from "../../lib/format";
import { useInvestmentLedger } from "./investmentsApi";
import { lifetimePayouts } from "./investmentModel";
import {
  useCreateInvestor,
  useDeleteInvestor,
  useInvestors,
  useUpdateInvestor,
  type InvestorRecord,
} from "./investorsApi";
import {
  investorFormOf,
  investorRequest,
  validateInvestorForm,
  type InvestorForm,
  type InvestorFormErrors,
} from "./investorModel";

const COLUMNS = ["code", "name", "type", "phone", "email", "status", "lifetimePayout", "actions"];

export function InvestorsPage() {
  const { t } = useTranslation(["investors", "common"]);
  const permissions = useSession((s) => s.permissions);
  const investors = useInvestors();
  const [editing, setEditing] = useState<InvestorRecord | "new" | null>(null);
  const [deleting, setDeleting] = useState<InvestorRecord | null>(null);
  const remove = useDeleteInvestor();
  const ledger = useInvestmentLedger();
  const seesPayouts = permissions.has("investment_ledger:list");
  const paid = useMemo(() => lifetimePayouts(ledger.data ?? []), [ledger.data]);

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="investors">
      <PageHeader
        title={t("list.title")}
        subtitle={t("list.subtitle")}
        actions={
          permissions.has("investor:create") && (
            <Button onClick={() => setEditing("new")}>{t("list.new")}</Button>
          )
        }
      />
      <QueryTable
        query={investors}
        rows={investors.data ?? []}
        columns={COLUMNS}
        numeric={["lifetimePayout"]}
        label={(c) => t(`list.columns.${c}`)}
        loadFailed={t("list.loadFailed")}
        empty={t("list.empty")}
      >
        {(inv) => (
          <tr key={inv.id} data-testid="investor-row" className="border-t border-line">
            <td className="px-3 py-2 font-mono ltr-field" data-testid="investor-code">
              {inv.code}
            </td>
            <td className="px-3 py-2">
              <Link to={`/investors/${inv.id}`} className="font-medium text-accent">
                {inv.name}
              </Link>
            </td>
            <td className="px-3 py-2">{t(`types.${inv.investorType}`)}</td>
            <td className="px-3 py-2 ltr-field">{inv.phone ?? ""}</td>
            <td className="px-3 py-2 ltr-field">{inv.email ?? ""}</td>
            <td className="px-3 py-2">
              <Badge tone={inv.status === "active" ? "success" : "neutral"}>
                {t(`statuses.${inv.status}`)}
              </Badge>
            </td>
            <td className="px-3 py-2 text-end ltr-field" data-testid="investor-lifetime-payout">
              {seesPayouts && ledger.isSuccess ? formatMoney(paid.get(inv.id) ?? "0") : "—"}
            </td>
            <td className="px-3 py-2">
              <div className="flex gap-1">
                {permissions.has("investor:update") && (
                  <Button size="sm" variant="secondary" onClick={() => setEditing(inv)}>
                    {t("list.edit")}
                  </Button>
                )}
                {permissions.has("investor:delete") && (
                  <Button size="sm" variant="danger" onClick={() => setDeleting(inv)}>
                    {t("list.delete")}
                  </Button>
                )}
              </div>
            </td>
          </tr>
        )}
      </QueryTable>
      {editing && (
        <InvestorEditor
          record={editing === "new" ? undefined : editing}
          onClose={() => setEditing(null)}
        />
      )}
      <ConfirmDeleteDialog
        open={!!deleting}
        title={t("list.deleteTitle", { name: deleting?.name ?? "" })}
        body={t("list.deleteBody")}
        confirmLabel={t("list.delete")}
        busy={remove.isPending}
        disabled={remove.isPending}
        onCancel={() => setDeleting(null)}
        onConfirm={() =>
          deleting &&
          remove.mutate(
            { id: deleting.id, version: deleting.version },
            {
              onSuccess: () => {
                showSuccess(t("toasts.deleted"));
                setDeleting(null);
              },
              onError: (err) => {
                setDeleting(null);
                errorToast(err, { errorFallbackKey: "investors:list.deleteFailed" });
              },
            },
          )
        }
      />
    </div>
  );
}

function InvestorEditor({ record, onClose }: { record?: InvestorRecord; onClose: () => void }) {
  const { t } = useTranslation(["investors", "common"]);
  const create = useCreateInvestor();
  const update = useUpdateInvestor();
  const [form, setForm] = useState<InvestorForm>(() => investorFormOf(record));
  const [errors, setErrors] = useState<InvestorFormErrors>({});
  const busy = create.isPending || update.isPending;
  const title = record ? t("form.editTitle") : t("form.newTitle");
  const set = (key: keyof InvestorForm) => (value: string) =>
    setForm((f) => ({ ...f, [key]: value }));
  const err = (key: keyof InvestorForm) => (errors[key] ? t(errors[key]) : undefined);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validateInvestorForm(form, !!record);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const options = {
      onSuccess: () => {
        showSuccess(t(record ? "toasts.updated" : "toasts.created"));
        onClose();
      },
      onError: (error: unknown) =>
        errorToast(error, { errorFallbackKey: "investors:form.saveFailed" }),
    };
    const req = investorRequest(form, record);
    if (record) update.mutate(req, options);
    else create.mutate(req, options);
  };

  return (
    <Modal open title={title} onClose={onClose} dismissable={!busy}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        {record && (
          <TextRow
            id="investor-code"
            label={t("form.code")}
            value={form.code}
            onChange={set("code")}
            error={err("code")}
            className="font-mono"
            dir="ltr"
          />
        )}
        <TextRow
          id="investor-name"
          label={t("form.name")}
          value={form.name}
          onChange={set("name")}
          error={err("name")}
        />
        <SelectRow
          id="investor-type"
          label={t("form.type")}
          value={form.investorType}
          onChange={set("investorType")}
          error={err("investorType")}
          placeholder={t("form.choose")}
          options={(["individual", "company"] as const).map((v) => ({
            value: v,
            label: t(`types.${v}`),
          }))}
        />
        <TextRow
          id="investor-phone"
          label={t("form.phone")}
          value={form.phone}
          onChange={set("phone")}
          dir="ltr"
        />
        <TextRow
          id="investor-email"
          label={t("form.email")}
          value={form.email}
          onChange={set("email")}
          error={err("email")}
          dir="ltr"
        />
        <TextRow
          id="investor-address"
          label={t("form.address")}
          value={form.address}
          onChange={set("address")}
        />
        {record && (
          <SelectRow
            id="investor-status"
            label={t("form.status")}
            value={form.status}
            onChange={set("status")}
            options={(["active", "inactive"] as const).map((s) => ({
              value: s,
              label: t(`statuses.${s}`),
            }))}
          />
        )}
        <TextRow
          id="investor-notes"
          label={t("form.notes")}
          value={form.notes}
          onChange={set("notes")}
        />
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={busy} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={busy}>
            {t("form.save")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
