// The damage cases page ("/damage-cases") and one case ("/damage-cases/:id").
// The list shows every case of the user's branch (of every location for a
// user with all of them). A new case is either damage found in house (any
// products of the location, cost optional) or damage in a supplier's
// delivery (the lines of one of the supplier's confirmed or received orders,
// priced at the order's prices). A draft is completed (the goods leave
// stock; a supplier case also credits the supplier and books the damage on
// the order) or cancelled with a reason; both are final.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { RecordChoice } from "../../components/RecordChoice";
import { Link, useParams } from "react-router";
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
} from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { PageHeader } from "../../components/ListView";
import { errorText, showSuccess } from "../../ipc/errors";
import { decCompare, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { formatDate, formatDateTime, formatMoney, formatNumber, todayText } from "../../lib/format";
import { useSession } from "../../state/session";
import { productStore } from "../catalog/productsApi";
import { ProductPicker } from "../catalog/ProductPicker";
import { rowsOf } from "../inventory/inventoryApi";
import { LocationSelect, useBranch, useLocationChoices } from "../inventory/StockDocumentParts";
import { supplierStore } from "../parties/partiesApi";
import { usePurchaseOrders, type PurchaseOrder } from "../purchasing/purchaseOrdersApi";
import {
  damageTotal,
  useDamageCase,
  useDamageCaseMutations,
  useDamageCases,
  type DamageCaseItemInput,
  type DamageCaseKind,
  type DamageCaseRecord,
  type DamageCaseStatus,
} from "./damageCasesApi";
import { availableForDamage } from "./ReportDamageDialog";
import { LinePrice, LineQuantity } from "../documents/LineQuantity";
import { ReturnsListShell } from "./ReturnsListShell";
import { PrintButton } from "../../printing/PrintButton";
import { noteEdited } from "../../shell/editGuard";

const STATUS_TONES: Record<DamageCaseStatus, "neutral" | "success" | "danger"> = {
  draft: "neutral",
  completed: "success",
  cancelled: "danger",
};

export function DamageCasesPage() {
  const { id } = useParams();
  return id ? <DamageCaseDetail id={id} /> : <DamageCaseList />;
}

function DamageCaseList() {
  const { t } = useTranslation(["returns", "common"]);
  return (
    <ReturnsListShell
      section="damage"
      testId="damage-cases"
      rowTestId="damage-case-row"
      route="/damage-cases"
      createPermission="damage_case:create"
      query={useDamageCases()}
      metrics={(rows) => [
        ["inView", rows.length],
        ["drafts", rows.filter((r) => r.status === "draft").length],
        ["completed", rows.filter((r) => r.status === "completed").length],
        ["supplier", rows.filter((r) => r.kind === "supplier").length],
      ]}
      columns={["number", "kind", "location", "order", "date", "lines", "status"]}
      number={(r) => r.dcNumber}
      cells={(r) => (
        <>
          <td className="px-3 py-2">{t(`damage.kinds.${r.kind}`)}</td>
          <td className="px-3 py-2">{r.location?.name ?? "—"}</td>
          <td className="px-3 py-2 font-mono">{r.purchaseOrderNumber ?? "—"}</td>
          <td className="px-3 py-2 whitespace-nowrap">{formatDate(r.damageDate)}</td>
          <td className="px-3 py-2">{formatNumber(r.items?.length ?? 0)}</td>
          <td className="px-3 py-2">
            <Badge tone={STATUS_TONES[r.status]}>{t(`damage.statuses.${r.status}`)}</Badge>
          </td>
        </>
      )}
      editor={(close, open) => (
        <DamageCaseEditor
          onClose={close}
          onSaved={(record) => {
            close();
            open(record);
          }}
        />
      )}
    />
  );
}

interface LineDraft {
  key: number;
  productId: string;
  poItemId?: string;
  label?: string;
  available?: string;
  quantity: string;
  cost: string;
  /** A stored line's notes: not shown, given back as stored (the lines are replaced whole). */
  notes?: string;
}

function orderLines(order: PurchaseOrder | undefined): LineDraft[] {
  return (order?.items ?? [])
    .filter((i) => decCompare(availableForDamage(i), "0") > 0)
    .map((i, key) => ({
      key,
      productId: i.productId,
      poItemId: i.id,
      label: `${i.productName} (${i.productSku})`,
      available: availableForDamage(i),
      quantity: "",
      cost: normalizeDecimal(i.unitPrice),
    }));
}

/** A new case, or the edit of a draft (`editing`). */
function DamageCaseEditor({
  editing,
  onClose,
  onSaved,
}: {
  editing?: DamageCaseRecord;
  onClose: () => void;
  onSaved: (record: DamageCaseRecord) => void;
}) {
  const { t } = useTranslation(["returns", "common"]);
  const permissions = useSession((s) => s.permissions);
  const branch = useBranch();
  const products = rowsOf(productStore.useListQuery().data);
  const suppliers = rowsOf(supplierStore.useListQuery().data);
  const { create, update, createAndComplete } = useDamageCaseMutations();
  const [kind, setKind] = useState<DamageCaseKind>(editing?.kind ?? "in_house");
  const [location, setLocation] = useState(editing?.location?.id ?? branch);
  // A branch user is offered his own branch by its name, which is all he may choose.
  const { locations } = useLocationChoices(location);
  const [supplierId, setSupplierId] = useState(editing?.supplier?.id ?? "");
  const [orderId, setOrderId] = useState(editing?.purchaseOrderId ?? "");
  const [damageDate, setDamageDate] = useState(editing?.damageDate ?? todayText());
  const [reason, setReason] = useState(editing?.reason ?? "");
  const [notes, setNotes] = useState(editing?.notes ?? "");
  const [lines, setLines] = useState<LineDraft[]>(
    (editing?.items ?? []).map((i, key) => ({
      key,
      productId: i.productId,
      poItemId: i.poItemId ?? undefined,
      label: `${i.productName} (${i.productSku})`,
      quantity: normalizeDecimal(i.stockQuantity),
      cost: i.unitCost ? normalizeDecimal(i.unitCost) : "",
      notes: i.notes ?? undefined,
    })),
  );
  const [problem, setProblem] = useState<string | null>(null);
  const orders = usePurchaseOrders(supplierId ? { supplierId } : {});
  const openOrders = (orders.data ?? []).filter(
    (o) => o.status === "confirmed" || o.status === "received",
  );
  // The save on its way keeps the editor open (Cancel disabled, Escape ignored), as the
  // editor alone shows its refusal.
  const busy = create.isPending || update.isPending || createAndComplete.isPending;

  const chooseOrder = (id: string) => {
    setOrderId(id);
    const order = openOrders.find((o) => o.id === id);
    setLines(orderLines(order));
    if (order && !branch) setLocation(order.locationId);
  };
  const setLine = (key: number, change: Partial<LineDraft>) =>
    setLines(lines.map((l) => (l.key === key ? { ...l, ...change } : l)));

  const submit = (completeNow: boolean) => {
    if (!location) return setProblem(t("damage.form.locationRequired"));
    const items: DamageCaseItemInput[] = [];
    for (const l of lines) {
      const quantity = l.quantity.trim();
      if (!quantity && l.poItemId) continue; // an order line left untouched
      const name = l.label ?? products.find((p) => p.id === l.productId)?.name ?? "";
      if (!l.productId) return setProblem(t("damage.form.productRequired"));
      if (!isPlainDecimal(quantity) || decCompare(quantity, "0") <= 0)
        return setProblem(t("damage.form.invalidQuantity", { product: name }));
      if (l.available && decCompare(quantity, l.available) > 0)
        return setProblem(
          t("damage.form.overAvailable", { product: name, available: formatNumber(l.available) }),
        );
      const cost = l.cost.trim();
      if (cost && (!isPlainDecimal(cost) || decCompare(cost, "0") < 0))
        return setProblem(t("damage.form.invalidCost", { product: name }));
      if (kind === "supplier" && !cost)
        return setProblem(t("damage.form.costRequired", { product: name }));
      items.push({
        productId: l.productId,
        poItemId: l.poItemId,
        stockQuantity: quantity,
        unitCost: cost || undefined,
        notes: l.notes,
      });
    }
    if (items.length === 0) return setProblem(t("damage.form.nothing"));
    if (kind === "supplier" && (!supplierId || !orderId))
      return setProblem(t("damage.form.orderRequired"));
    setProblem(null);
    const req = {
      kind,
      locationId: location,
      purchaseOrderId: kind === "supplier" ? orderId : undefined,
      supplierId: kind === "supplier" ? supplierId : undefined,
      damageDate,
      reason: reason.trim() || undefined,
      notes: notes.trim() || undefined,
      items,
    };
    const done = {
      onSuccess: (record: DamageCaseRecord) => {
        showSuccess(t(completeNow ? "damage.toasts.completed" : "damage.toasts.saved"));
        onSaved(record);
      },
      onError: (err: unknown) => setProblem(errorText(err, t("damage.saveFailed"))),
    };
    if (editing) update.mutate({ ...req, id: editing.id, version: editing.version }, done);
    else if (completeNow) createAndComplete.mutate(req, done);
    else create.mutate(req, done);
  };

  return (
    <Modal
      open
      title={editing ? t("damage.edit") : t("damage.new")}
      onClose={onClose}
      wide
      dismissable={!busy}
    >
      <h2 className="text-lg font-semibold">{editing ? t("damage.edit") : t("damage.new")}</h2>
      <div className="mt-3 grid gap-3 md:grid-cols-2">
        <Field id="damage-kind" label={t("damage.form.kind")}>
          <Select
            id="damage-kind"
            value={kind}
            onChange={(e) => {
              setKind(e.target.value as DamageCaseKind);
              setLines([]);
              setOrderId("");
            }}
          >
            <option value="in_house">{t("damage.kinds.in_house")}</option>
            <option value="supplier">{t("damage.kinds.supplier")}</option>
          </Select>
        </Field>
        <Field id="damage-location" label={t("damage.form.location")}>
          <LocationSelect
            id="damage-location"
            value={location}
            locations={locations}
            placeholder={t("damage.form.chooseLocation")}
            disabled={!!branch}
            onChange={setLocation}
          />
        </Field>
        {kind === "supplier" && (
          <>
            <Field id="damage-supplier" label={t("damage.form.supplier")}>
              <RecordChoice
                kind="supplier"
                id="damage-supplier"
                items={suppliers}
                value={supplierId}
                placeholder={t("damage.form.chooseSupplier")}
                onChange={(id) => {
                  setSupplierId(id);
                  setOrderId("");
                  setLines([]);
                }}
              />
            </Field>
            <Field id="damage-order" label={t("damage.form.order")}>
              <Select
                id="damage-order"
                value={orderId}
                disabled={!supplierId}
                onChange={(e) => chooseOrder(e.target.value)}
              >
                <option value="">{t("damage.form.chooseOrder")}</option>
                {openOrders.map((o) => (
                  <option key={o.id} value={o.id}>
                    {o.poNumber ?? o.id}
                  </option>
                ))}
              </Select>
            </Field>
          </>
        )}
        <Field id="damage-date" label={t("damage.form.date")}>
          <Input
            id="damage-date"
            type="date"
            value={damageDate}
            onChange={(e) => setDamageDate(e.target.value)}
          />
        </Field>
        <Field id="damage-reason" label={t("damage.form.reason")}>
          <Input id="damage-reason" value={reason} onChange={(e) => setReason(e.target.value)} />
        </Field>
      </div>

      <table className="mt-3 w-full text-sm">
        <thead>
          <tr className="text-xs uppercase text-muted">
            <th className="px-2 py-1 text-start">{t("damage.columns.product")}</th>
            <th className="px-2 py-1 text-start">{t("damage.columns.damaged")}</th>
            <th className="px-2 py-1 text-start">{t("damage.columns.unit")}</th>
            <th className="px-2 py-1 text-start">{t("damage.columns.unitCost")}</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {lines.map((l, index) => {
            // Damaged goods are counted in the product's stock unit.
            const unit = products.find((p) => p.id === l.productId)?.uom?.stockUom ?? "";
            return (
              <tr key={l.key} className="border-t border-line" data-testid="damage-line">
                <td className="px-2 py-1">
                  {l.poItemId || editing ? (
                    <span>
                      {l.label}
                      {l.available && (
                        <span className="ms-2 text-xs text-muted">
                          {t("damage.form.available", {
                            quantity: `${formatNumber(l.available)} ${unit}`.trim(),
                          })}
                        </span>
                      )}
                    </span>
                  ) : (
                    <ProductPicker
                      aria-label={t("damage.form.productOf", { index: index + 1 })}
                      products={products}
                      value={l.productId}
                      onChange={(productId) => setLine(l.key, { productId })}
                    />
                  )}
                </td>
                <td className="px-2 py-1">
                  <Input
                    className="w-28 ltr-field"
                    inputMode="decimal"
                    aria-label={t("damage.form.quantityOf", { index: index + 1 })}
                    value={l.quantity}
                    onChange={(e) => setLine(l.key, { quantity: e.target.value })}
                  />
                </td>
                <td
                  className="whitespace-nowrap px-2 py-1 font-mono"
                  data-testid="damage-line-unit"
                >
                  {unit}
                </td>
                <td className="px-2 py-1">
                  <Input
                    className="w-28 ltr-field"
                    inputMode="decimal"
                    aria-label={t("damage.form.costOf", { index: index + 1 })}
                    value={l.cost}
                    onChange={(e) => setLine(l.key, { cost: e.target.value })}
                  />
                </td>
                <td className="px-2 py-1">
                  <Button
                    size="sm"
                    variant="secondary"
                    onClick={(e) => {
                      noteEdited(e.currentTarget);
                      setLines(lines.filter((x) => x.key !== l.key));
                    }}
                  >
                    {t("damage.form.removeLine")}
                  </Button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {kind === "in_house" && (
        <Button
          className="mt-2"
          size="sm"
          variant="secondary"
          onClick={() =>
            setLines([...lines, { key: Date.now(), productId: "", quantity: "", cost: "" }])
          }
        >
          {t("damage.form.addLine")}
        </Button>
      )}
      <Field id="damage-notes" label={t("damage.form.notes")}>
        <Input id="damage-notes" value={notes} onChange={(e) => setNotes(e.target.value)} />
      </Field>
      {problem && (
        <Alert tone="danger">
          <span data-testid="damage-form-error">{problem}</span>
        </Alert>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={busy} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        {!editing && permissions.has("damage_case:post") && (
          <Button variant="secondary" busy={busy} onClick={() => submit(true)}>
            {t("damage.form.saveAndComplete")}
          </Button>
        )}
        <Button busy={busy} onClick={() => submit(false)}>
          {t("damage.form.saveDraft")}
        </Button>
      </div>
    </Modal>
  );
}

function DamageCaseDetail({ id }: { id: string }) {
  const { t } = useTranslation(["returns", "common"]);
  const permissions = useSession((s) => s.permissions);
  const found = useDamageCase(id);
  const { complete, cancel } = useDamageCaseMutations();
  const [editing, setEditing] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [completing, setCompleting] = useState(false);
  const [cancelReason, setCancelReason] = useState("");
  const [problem, setProblem] = useState<string | null>(null);

  if (found.isPending) return <Spinner />;
  if (!found.data) {
    return (
      <div className="p-6">
        <LoadFailure
          error={found.error}
          fallback={t("damage.loadFailed")}
          onRetry={() => void found.refetch()}
        />
      </div>
    );
  }
  const c = found.data;
  const draft = c.status === "draft";
  const items = c.items ?? [];

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="damage-case">
      <PageHeader
        title={`${t("damage.one")} ${c.dcNumber ?? ""}`}
        subtitle={t(`damage.kinds.${c.kind}`)}
        actions={
          <div className="flex gap-2">
            <Link to="/damage-cases" className="text-sm underline">
              {t("damage.back")}
            </Link>
            <PrintButton
              kind="damage_case"
              id={c.id}
              permission="damage_case:read"
              variant="secondary"
              size="md"
              testId="print-document"
            />
            {draft && permissions.has("damage_case:update") && (
              <Button variant="secondary" onClick={() => setEditing(true)}>
                {t("damage.actions.edit")}
              </Button>
            )}
            {draft && permissions.has("damage_case:post") && (
              <Button onClick={() => setCompleting(true)}>{t("damage.actions.complete")}</Button>
            )}
            {draft && permissions.has("damage_case:cancel") && (
              <Button variant="danger" onClick={() => setCancelling(true)}>
                {t("damage.actions.cancel")}
              </Button>
            )}
          </div>
        }
      />
      <Card>
        <dl className="grid grid-cols-2 gap-2 text-sm md:grid-cols-4">
          <dt className="text-muted">{t("damage.columns.status")}</dt>
          <dd>
            <Badge tone={STATUS_TONES[c.status]}>
              <span data-testid="damage-status">{t(`damage.statuses.${c.status}`)}</span>
            </Badge>
          </dd>
          <dt className="text-muted">{t("damage.columns.location")}</dt>
          <dd>{c.location?.name ?? "—"}</dd>
          <dt className="text-muted">{t("damage.columns.date")}</dt>
          <dd>{formatDate(c.damageDate)}</dd>
          <dt className="text-muted">{t("damage.form.reason")}</dt>
          <dd>{c.reason ?? "—"}</dd>
          {c.kind === "supplier" && (
            <>
              <dt className="text-muted">{t("damage.columns.value")}</dt>
              <dd className="font-mono" data-testid="damage-value">
                {formatMoney(damageTotal(items))}
              </dd>
            </>
          )}
          {c.notes && (
            <>
              <dt className="text-muted">{t("damage.form.notes")}</dt>
              <dd>{c.notes}</dd>
            </>
          )}
        </dl>
        {(c.relatedDocuments ?? []).length > 0 && (
          <div className="mt-3 flex gap-3 text-sm">
            {(c.relatedDocuments ?? []).map((d) => (
              <Link key={d.id} to={d.route} className="underline">
                {t(`damage.related.${d.type}`, { defaultValue: d.type })}: {d.label}
              </Link>
            ))}
          </div>
        )}
      </Card>
      <Card>
        <table className="w-full text-sm">
          <thead>
            <tr className="text-xs uppercase text-muted">
              <th className="px-2 py-1 text-start">{t("damage.columns.product")}</th>
              <th className="px-2 py-1 text-start">{t("damage.columns.damaged")}</th>
              <th className="px-2 py-1 text-start">{t("damage.columns.unitCost")}</th>
            </tr>
          </thead>
          <tbody>
            {items.map((i) => (
              <tr key={i.id} className="border-t border-line" data-testid="damage-item">
                <td className="px-2 py-1">
                  {i.productName}{" "}
                  <span className="font-mono text-xs text-muted">{i.productSku}</span>
                </td>
                <td className="px-2 py-1 font-mono">
                  <LineQuantity
                    productId={i.productId}
                    unitId={i.unitId}
                    stockQuantity={i.stockQuantity}
                  />
                </td>
                <td className="px-2 py-1 font-mono">
                  {i.unitCost ? (
                    <LinePrice productId={i.productId} unitId={i.unitId} stockPrice={i.unitCost} />
                  ) : (
                    "—"
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </Card>
      <Card>
        <h3 className="font-semibold">{t("damage.activity")}</h3>
        <ul className="mt-2 text-sm">
          {(c.activity ?? []).map((a) => (
            <li key={a.id} data-testid="damage-activity">
              {formatDateTime(a.occurredAt)} ·{" "}
              {t(`damage.actions.${a.action}`, { defaultValue: a.action })} · {a.actorName}
              {a.reason ? ` · ${a.reason}` : ""}
            </li>
          ))}
        </ul>
      </Card>

      {editing && (
        <DamageCaseEditor
          editing={c}
          onClose={() => setEditing(false)}
          onSaved={() => setEditing(false)}
        />
      )}
      {completing && (
        <Modal
          open
          title={t("damage.complete.title", { number: c.dcNumber ?? "" })}
          onClose={() => setCompleting(false)}
          dismissable={!complete.isPending}
        >
          <h2 className="text-lg font-semibold">
            {t("damage.complete.title", { number: c.dcNumber ?? "" })}
          </h2>
          <p className="mt-2 text-sm">
            {c.kind === "supplier" ? t("damage.complete.supplierHint") : t("damage.complete.hint")}
          </p>
          {problem && <Alert tone="danger">{problem}</Alert>}
          <div className="mt-4 flex justify-end gap-2">
            <Button
              variant="secondary"
              disabled={complete.isPending}
              onClick={() => setCompleting(false)}
            >
              {t("common:actions.cancel")}
            </Button>
            <Button
              busy={complete.isPending}
              onClick={() =>
                complete.mutate(c.id, {
                  onSuccess: () => {
                    showSuccess(t("damage.toasts.completed"));
                    setCompleting(false);
                    setProblem(null);
                  },
                  onError: (err) => setProblem(errorText(err, t("damage.saveFailed"))),
                })
              }
            >
              {t("damage.actions.complete")}
            </Button>
          </div>
        </Modal>
      )}
      {cancelling && (
        <Modal
          open
          title={t("damage.cancelDialog.title")}
          onClose={() => setCancelling(false)}
          dismissable={!cancel.isPending}
        >
          <h2 className="text-lg font-semibold">{t("damage.cancelDialog.title")}</h2>
          <Field id="damage-cancel-reason" label={t("damage.cancelDialog.reason")}>
            <Input
              id="damage-cancel-reason"
              value={cancelReason}
              onChange={(e) => setCancelReason(e.target.value)}
            />
          </Field>
          {problem && <Alert tone="danger">{problem}</Alert>}
          <div className="mt-4 flex justify-end gap-2">
            <Button
              variant="secondary"
              disabled={cancel.isPending}
              onClick={() => setCancelling(false)}
            >
              {t("common:actions.cancel")}
            </Button>
            <Button
              variant="danger"
              busy={cancel.isPending}
              onClick={() => {
                if (!cancelReason.trim())
                  return setProblem(t("damage.cancelDialog.reasonRequired"));
                cancel.mutate(
                  { id: c.id, reason: cancelReason.trim() },
                  {
                    onSuccess: () => {
                      showSuccess(t("damage.toasts.cancelled"));
                      setCancelling(false);
                      setProblem(null);
                    },
                    onError: (err) => setProblem(errorText(err, t("damage.saveFailed"))),
                  },
                );
              }}
            >
              {t("damage.actions.cancel")}
            </Button>
          </div>
        </Modal>
      )}
    </div>
  );
}
