// The customers ("/customers", "/customers/:id") and suppliers ("/suppliers",
// "/suppliers/:id") pages: the list with its figures, search and status
// filter, the editor (create and edit), the record pane with the balance,
// deletion, the printed statement, and for customers the permanent purge
// through the cloud and the tabs of the pane (summary, orders, line items,
// payments, statement, returns, loyalty: CustomerSalesTabs); suppliers get
// orders, line items, payments and statement (SupplierOrderTabs). A save or a
// purge on its way keeps its dialog open: closed, it would take the answer
// with it, and a refusal shown at its field, or a purge taken, would reach the
// user nowhere.
import { useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate, useParams } from "react-router";
import { Plus } from "lucide-react";
import {
  Alert,
  Badge,
  Button,
  Card,
  Field,
  Input,
  Modal,
  Select,
  Spinner,
  PrimaryAction,
} from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { errorToast, isCommandError, showSuccess } from "../../ipc/errors";
import { decCompare, decSub, normalizeDecimal } from "../../lib/decimal";
import { activeLocaleConfig, formatMoney } from "../../lib/format";
import { useSession } from "../../state/session";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { SupplierOrderTabs } from "../purchasing/SupplierOrderTabs";
import { CustomerSalesTabs } from "../trading/CustomerSalesTabs";
import {
  storeOf,
  usePurgeCustomer,
  usePurgePreview,
  type CustomerRecord,
  type PartyKind,
  type PartyRecord,
  type PartyStatus,
} from "./partiesApi";
import {
  emptyForm,
  formOf,
  isOverCreditLimit,
  matchesParty,
  partyFigures,
  requestOf,
  validatePartyForm,
  type PartyForm,
  type PartyFormErrors,
} from "./partyModel";
import { StatementButton } from "../../printing/StatementDialog";

export function CustomersPage() {
  return <PartiesPage kind="customer" />;
}

export function SuppliersPage() {
  return <PartiesPage kind="supplier" />;
}

const STATUSES: PartyStatus[] = ["active", "inactive", "blocked"];

function PartiesPage({ kind }: { kind: PartyKind }) {
  const { t } = useTranslation(["parties", "common"]);
  const section = kind === "customer" ? "customers" : "suppliers";
  const navigate = useNavigate();
  const { id } = useParams();
  const permissions = useSession((s) => s.permissions);
  const canCreate = permissions.has(`${kind}:create`);
  const store = storeOf(kind);
  const query = store.useListQuery();
  const parties = useMemo(() => (query.data ?? []) as PartyRecord[], [query.data]);
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState<"" | PartyStatus>("");
  const [editing, setEditing] = useState<PartyRecord | "new" | null>(null);

  const visible = useMemo(
    () => parties.filter((p) => (status === "" || p.status === status) && matchesParty(p, search)),
    [parties, search, status],
  );
  const figures = useMemo(() => partyFigures(parties), [parties]);
  const selected = id ? parties.find((p) => p.id === id) : undefined;

  return (
    <div className="flex flex-col gap-4 p-6" data-testid={`${section}-page`}>
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t(`${section}.title`)}</h1>
          <p className="text-sm text-muted">{t(`${section}.subtitle`)}</p>
        </div>
        {canCreate && (
          <PrimaryAction>
            <Button onClick={() => setEditing("new")}>
              <Plus className="h-4 w-4" aria-hidden />
              {t(`${section}.new`)}
            </Button>
          </PrimaryAction>
        )}
      </div>

      <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-6">
        <Figure label={t("figures.count")} value={String(figures.count)} />
        <Figure label={t("figures.active")} value={String(figures.active)} />
        <Figure
          label={t("figures.inactive")}
          value={String(figures.inactive)}
          hint={t("figures.inactiveHint")}
        />
        {kind === "customer" && (
          <>
            <Figure label={t("figures.creditAlerts")} value={String(figures.creditAlerts)} />
            <Figure
              label={t("figures.receivable")}
              value={formatMoney(figures.receivable)}
              hint={t("figures.receivableHint")}
            />
            <Figure
              label={t("figures.advances")}
              value={formatMoney(figures.advances)}
              hint={t("figures.advancesHint", { count: figures.advanceCount })}
            />
          </>
        )}
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <div className="min-w-64 flex-1">
          <Input
            type="search"
            aria-label={t("list.searchLabel")}
            placeholder={t("list.searchPlaceholder")}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <Select
          aria-label={t("list.statusFilter")}
          value={status}
          onChange={(e) => setStatus(e.target.value as "" | PartyStatus)}
        >
          <option value="">{t("list.allStatuses")}</option>
          {STATUSES.map((s) => (
            <option key={s} value={s}>
              {t(`status.${s}`)}
            </option>
          ))}
        </Select>
      </div>

      {selected && (
        <PartyPane
          kind={kind}
          party={selected}
          onEdit={() => setEditing(selected)}
          onClose={() => navigate(`/${section}`)}
        />
      )}

      {query.isPending && query.fetchStatus !== "idle" ? (
        <Spinner />
      ) : query.isError ? (
        <LoadFailure
          error={query.error}
          fallback={t("list.loadFailed")}
          onRetry={() => void query.refetch()}
        />
      ) : visible.length === 0 ? (
        <Card className="text-center text-sm text-muted">
          {parties.length === 0 ? t(`${section}.empty`) : t("list.noMatches")}
        </Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("columns.code")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("columns.name")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("columns.phone")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("columns.status")}
                </th>
                <th scope="col" className="px-3 py-2 text-end font-medium">
                  {t("columns.balance")}
                </th>
              </tr>
            </thead>
            <tbody>
              {visible.map((p) => (
                <tr
                  key={p.id}
                  data-testid="party-row"
                  className="cursor-pointer border-t border-line hover:bg-surface-2"
                  onClick={() => navigate(`/${section}/${p.id}`)}
                >
                  <td className="px-3 py-2 font-mono ltr-field">{p.code}</td>
                  <td className="px-3 py-2 font-medium">{p.name}</td>
                  <td className="px-3 py-2 font-mono ltr-field">{p.contact.phone ?? ""}</td>
                  <td className="px-3 py-2">
                    <StatusBadge status={p.status} />
                  </td>
                  <td
                    className={`px-3 py-2 text-end font-mono ${
                      kind === "customer" && isOverCreditLimit(p as CustomerRecord)
                        ? "text-danger"
                        : ""
                    }`}
                  >
                    {formatMoney(p.currentBalance)}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      {editing && (
        <PartyEditor
          kind={kind}
          party={editing === "new" ? null : editing}
          onClose={() => setEditing(null)}
        />
      )}
    </div>
  );
}

function Figure({ label, value, hint }: { label: string; value: string; hint?: string }) {
  return (
    <Card className="!p-4">
      <div className="text-xs text-muted">{label}</div>
      <div className="mt-1 font-mono text-lg font-semibold">{value}</div>
      {hint && <div className="text-xs text-muted">{hint}</div>}
    </Card>
  );
}

function StatusBadge({ status }: { status: PartyStatus }) {
  const { t } = useTranslation("parties");
  const tone = status === "active" ? "success" : status === "blocked" ? "danger" : "neutral";
  return <Badge tone={tone}>{t(`status.${status}`)}</Badge>;
}

function PartyPane({
  kind,
  party,
  onEdit,
  onClose,
}: {
  kind: PartyKind;
  party: PartyRecord;
  onEdit: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation(["parties", "common"]);
  const permissions = useSession((s) => s.permissions);
  const branchBound = useSession((s) => !s.allLocations);
  const isOnline = useSession((s) => s.isOnline);
  const store = storeOf(kind);
  const remove = store.useDeleteMutation();
  const [deleting, setDeleting] = useState(false);
  const [purging, setPurging] = useState(false);
  const balance = normalizeDecimal(party.currentBalance);
  const customer = kind === "customer" ? (party as CustomerRecord) : null;
  const available =
    customer && decCompare(normalizeDecimal(customer.creditLimit), "0") > 0
      ? decSub(normalizeDecimal(customer.creditLimit), balance)
      : null;

  return (
    <Card className="flex flex-col gap-3">
      <div className="flex flex-wrap items-start justify-between gap-3" data-testid="party-pane">
        <div>
          <div className="font-mono text-xs text-muted ltr-field">{party.code}</div>
          <h2 className="text-xl font-semibold">{party.name}</h2>
          <div className="mt-1 flex gap-2">
            <StatusBadge status={party.status} />
          </div>
        </div>
        <div className="flex flex-wrap gap-2">
          <StatementButton
            partyType={kind}
            partyId={party.id}
            permission={kind === "customer" ? "customer:read" : "supplier:read"}
          />
          {permissions.has(`${kind}:update`) && (
            <Button variant="secondary" onClick={onEdit}>
              {t("pane.edit")}
            </Button>
          )}
          {permissions.has(`${kind}:delete`) && (
            <Button variant="danger" onClick={() => setDeleting(true)}>
              {t("pane.delete")}
            </Button>
          )}
          {customer && permissions.has("customer:purge") && (
            <Button
              variant="danger"
              disabled={!isOnline}
              title={isOnline ? undefined : t("purge.onlineOnly")}
              onClick={() => setPurging(true)}
            >
              {t("purge.action")}
            </Button>
          )}
          <Button variant="ghost" onClick={onClose}>
            {t("common:actions.close")}
          </Button>
        </div>
      </div>
      <dl className="grid grid-cols-2 gap-3 text-sm md:grid-cols-4">
        <div>
          <dt className="text-muted">
            {customer && decCompare(balance, "0") < 0 ? t("pane.credit") : t("pane.balance")}
          </dt>
          <dd className="font-mono" data-testid="party-balance">
            {formatMoney(customer && decCompare(balance, "0") < 0 ? decSub("0", balance) : balance)}
          </dd>
          {/* What the balance covers: a branch-bound user is given his branch's. */}
          <dd className="text-xs text-muted" data-testid="party-balance-covers">
            {branchBound ? t("pane.coversBranch") : t("pane.coversAll")}
          </dd>
        </div>
        {customer && (
          <div>
            <dt className="text-muted">{t("pane.availableCredit")}</dt>
            <dd
              className={`font-mono ${available !== null && decCompare(available, "0") <= 0 ? "text-danger" : ""}`}
            >
              {available === null ? "—" : formatMoney(available)}
            </dd>
          </div>
        )}
        <div>
          <dt className="text-muted">{t("columns.phone")}</dt>
          <dd className="font-mono ltr-field">{party.contact.phone ?? "—"}</dd>
        </div>
        <div>
          <dt className="text-muted">{t("form.email")}</dt>
          <dd className="ltr-field">{party.contact.email ?? "—"}</dd>
        </div>
      </dl>
      {customer && <CustomerSalesTabs customerId={customer.id} />}
      <ConfirmDeleteDialog
        open={deleting}
        title={t("delete.title", { name: party.name })}
        body={t("delete.body")}
        confirmLabel={t("pane.delete")}
        busy={remove.isPending}
        disabled={remove.isPending}
        onCancel={() => setDeleting(false)}
        onConfirm={() =>
          remove.mutate(party.id, {
            onSuccess: () => {
              setDeleting(false);
              onClose();
            },
            onError: (err) => {
              setDeleting(false);
              errorToast(err, {
                errorFallbackKey: "parties:delete.failed",
                inUseErrorKey: "parties:delete.inUse",
              });
            },
          })
        }
      />
      {customer && purging && (
        <PurgeDialog customer={customer} onClose={() => setPurging(false)} onDone={onClose} />
      )}
      {kind === "supplier" && <SupplierOrderTabs supplierId={party.id} />}
    </Card>
  );
}

const PURGE_LINES: Array<[string, string[]]> = [
  ["salesOrders", ["salesOrders"]],
  ["deliveries", ["deliveries"]],
  ["returns", ["salesReturns"]],
  ["transactions", ["transactions"]],
  ["stockMovements", ["inventoryLedger"]],
  ["quotations", ["quotations"]],
  ["allocations", ["transactionAllocations"]],
  ["commissions", ["commissionEntries"]],
  ["loyalty", ["customerPointsLedger"]],
  ["snapshots", ["stockSnapshotsRecomputed"]],
];

function PurgeDialog({
  customer,
  onClose,
  onDone,
}: {
  customer: CustomerRecord;
  onClose: () => void;
  onDone: () => void;
}) {
  const { t } = useTranslation(["parties", "common"]);
  const preview = usePurgePreview(customer.id);
  const purge = usePurgeCustomer();
  const [typed, setTyped] = useState("");
  return (
    <Modal open title={t("purge.title")} onClose={onClose} dismissable={!purge.isPending}>
      <h2 className="text-lg font-semibold">{t("purge.title")}</h2>
      {preview.isPending ? (
        <Spinner />
      ) : preview.isError ? (
        <LoadFailure
          error={preview.error}
          fallback={t("purge.previewFailed")}
          onRetry={() => void preview.refetch()}
        />
      ) : (
        <ul className="mt-3 flex flex-col gap-1 text-sm" data-testid="purge-preview">
          {PURGE_LINES.map(([label, keys]) => (
            <li key={label} className="flex justify-between">
              <span>{t(`purge.lines.${label}`)}</span>
              <span className="font-mono">
                {keys.reduce((n, k) => n + (preview.data?.[k] ?? 0), 0)}
              </span>
            </li>
          ))}
        </ul>
      )}
      <div className="mt-4">
        <Field id="purge-confirm" label={t("purge.typeToConfirm", { code: customer.code })}>
          <Input
            id="purge-confirm"
            className="ltr-field"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
          />
        </Field>
      </div>
      <div className="mt-6 flex justify-end gap-2">
        <Button variant="secondary" disabled={purge.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button
          variant="danger"
          busy={purge.isPending}
          disabled={typed !== customer.code || !preview.isSuccess}
          onClick={() =>
            purge.mutate(customer.id, {
              onSuccess: () => {
                showSuccess(t("purge.done"));
                onClose();
                onDone();
              },
              // A refusal is the query client's toast (the mutation's own fallback words).
            })
          }
        >
          {t("purge.confirm")}
        </Button>
      </div>
    </Modal>
  );
}

function PartyEditor({
  kind,
  party,
  onClose,
}: {
  kind: PartyKind;
  party: PartyRecord | null;
  onClose: () => void;
}) {
  const { t } = useTranslation(["parties", "common"]);
  const section = kind === "customer" ? "customers" : "suppliers";
  const store = storeOf(kind);
  const create = store.useCreateMutation();
  const update = store.useUpdateMutation();
  const [form, setForm] = useState<PartyForm>(() => (party ? formOf(party) : emptyForm()));
  const [errors, setErrors] = useState<PartyFormErrors>({});
  const busy = create.isPending || update.isPending;
  const set = (key: keyof PartyForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));
  const message = (key?: string) =>
    key ? t(key, { digits: activeLocaleConfig().phoneDigits }) : undefined;

  const failed = (err: unknown) => {
    if (isCommandError(err) && err.code === "VALIDATION" && err.message.startsWith("Phone"))
      setErrors({ phone: "form.errors.phoneTaken" });
    else errorToast(err, { errorFallbackKey: "parties:form.saveFailed" });
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validatePartyForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const req = requestOf(kind, form, party !== null, party);
    if (party) {
      update.mutate(
        { id: party.id, req, version: party.version },
        { onSuccess: onClose, onError: failed },
      );
    } else {
      create.mutate(req, { onSuccess: onClose, onError: failed });
    }
  };

  const text = (key: keyof PartyForm, label: string, extra: { dir?: "ltr" } = {}) => (
    <Field id={`party-${key}`} label={label} error={message(errors[key])}>
      <Input
        id={`party-${key}`}
        value={form[key]}
        className={extra.dir === "ltr" ? "ltr-field" : ""}
        aria-invalid={errors[key] ? true : undefined}
        onChange={(e) => set(key)(e.target.value)}
      />
    </Field>
  );

  return (
    <Modal
      open
      title={party ? t(`${section}.edit`) : t(`${section}.new`)}
      onClose={onClose}
      dismissable={!busy}
    >
      <form onSubmit={submit} className="flex flex-col gap-3" noValidate>
        <h2 className="text-lg font-semibold">
          {party ? t(`${section}.edit`) : t(`${section}.new`)}
        </h2>
        {text("name", t("form.name"))}
        {text("phone", t("form.phone"), { dir: "ltr" })}
        {text("mobile", t("form.mobile"), { dir: "ltr" })}
        {text("email", t("form.email"), { dir: "ltr" })}
        {kind === "supplier" && text("contactPerson", t("form.contactPerson"))}
        {kind === "customer" ? (
          <>
            <Field id="party-type" label={t("form.customerType")}>
              <Select
                id="party-type"
                value={form.customerType}
                onChange={(e) => set("customerType")(e.target.value)}
              >
                {["retail", "wholesale", "contractor", "distributor"].map((v) => (
                  <option key={v} value={v}>
                    {t(`types.${v}`)}
                  </option>
                ))}
              </Select>
            </Field>
            {text("creditLimit", t("form.creditLimit"), { dir: "ltr" })}
          </>
        ) : (
          <>
            {text("paymentTermsDays", t("form.paymentTerms"), { dir: "ltr" })}
            {text("currencyCode", t("form.currency"), { dir: "ltr" })}
          </>
        )}
        {text("taxId", t("form.taxId"), { dir: "ltr" })}
        {text("line1", t("form.address"))}
        {text("city", t("form.city"))}
        {text("notes", t("form.notes"))}
        {party && (
          <Field id="party-status" label={t("columns.status")}>
            <Select
              id="party-status"
              value={form.status}
              onChange={(e) => set("status")(e.target.value)}
            >
              {STATUSES.map((s) => (
                <option key={s} value={s}>
                  {t(`status.${s}`)}
                </option>
              ))}
            </Select>
          </Field>
        )}
        {Object.keys(errors).length > 0 && <Alert tone="danger">{t("form.fixErrors")}</Alert>}
        <div className="mt-2 flex justify-end gap-2">
          <Button variant="secondary" disabled={busy} onClick={onClose}>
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
