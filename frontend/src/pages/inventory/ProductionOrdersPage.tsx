// The production page ("/production", an order at "/production/:id"): the
// orders, most recently changed first, with their metrics, and an editor for
// drafts: the output product, quantity and unit, the location and date, the
// material inputs (product, unit, quantity) and the charges (label, amount),
// saved as a draft or saved and posted in one step. A posted order can be
// cancelled, a draft deleted. Opened from a product's "Produce" button
// ("/production?product=<id>"), a new order for one unit of that product is
// filled from its formula, and changing the quantity rescales the inputs.
// A user without access to every location produces only at their branch.
// An audit reader sees a stored order's activity below its editor.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { RecordChoice } from "../../components/RecordChoice";
import { useNavigate, useParams, useSearchParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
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
import { RecordActivity } from "../../components/RecordActivity";
import { invoke } from "../../ipc/client";
import { errorToast, isCommandError, showSuccess } from "../../ipc/errors";
import { onPageAsked, useAnsweredMutate } from "../../ipc/writeAnswer";
import { decCompare, decMul, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { convertQuantity } from "../../lib/uom";
import { useStoredEditorKey } from "../../lib/editorKey";
import { formatDateTime, formatMoney, formatNumber, todayText } from "../../lib/format";
import { useSession } from "../../state/session";
import { productStore } from "../catalog/productsApi";
import { ProductPicker } from "../catalog/ProductPicker";
import type { ProductRecord } from "../catalog/productModel";
import { useProductUom } from "../catalog/uomApi";
import { rowsOf } from "./inventoryApi";
import {
  useProductionMutations,
  useProductionOrder,
  useProductionOrders,
  type ProductionAction,
  type ProductionOrder,
  type ProductionRequest,
  type ProductionStatus,
} from "./productionApi";
import type { StockSnapshot } from "./stockApi";
import { shortInputs } from "./productionModel";
import { useLocationNames } from "./StockDocumentParts";
import { noteEdited } from "../../shell/editGuard";

const STATUS_TONES: Record<ProductionStatus, "neutral" | "success" | "danger"> = {
  draft: "neutral",
  posted: "success",
  cancelled: "danger",
};

interface InputDraft {
  key: number;
  id?: string;
  productId: string;
  unitId: string;
  quantity: string;
  /** Quantity per one output unit when the line came from the formula. */
  perUnit?: string;
}

interface ChargeDraft {
  key: number;
  id?: string;
  label: string;
  amount: string;
}

const today = () => todayText();

export function ProductionOrdersPage() {
  const { t } = useTranslation(["inventory", "common"]);
  const { id } = useParams();
  const [search, setSearch] = useSearchParams();
  const navigate = useNavigate();
  const permissions = useSession((s) => s.permissions);
  const orders = useProductionOrders();
  const fromProduct = search.get("product");
  const [creating, setCreating] = useState(false);
  const rows = orders.data ?? [];
  const count = (status: ProductionStatus) => rows.filter((r) => r.status === status).length;

  const close = () => {
    setCreating(false);
    if (fromProduct) setSearch({}, { replace: true });
    if (id) void navigate("/production");
  };

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="production-orders">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("production.title")}</h1>
          <p className="text-sm text-muted">{t("production.subtitle")}</p>
        </div>
        {permissions.has("production:create") && (
          <PrimaryAction>
            <Button onClick={() => setCreating(true)}>{t("production.new")}</Button>
          </PrimaryAction>
        )}
      </div>

      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        {(
          [
            ["total", rows.length],
            ["draft", count("draft")],
            ["posted", count("posted")],
            ["cancelled", count("cancelled")],
          ] as const
        ).map(([key, value]) => (
          <Card key={key} className="flex flex-col gap-1">
            <span className="text-xs uppercase text-muted">{t(`production.metrics.${key}`)}</span>
            <span className="text-xl font-semibold">{formatNumber(value)}</span>
          </Card>
        ))}
      </div>

      {orders.isPending ? (
        <Spinner />
      ) : orders.isError ? (
        <LoadFailure
          error={orders.error}
          fallback={t("production.loadFailed")}
          onRetry={() => void orders.refetch()}
        />
      ) : rows.length === 0 ? (
        <Card className="text-center text-sm text-muted">{t("production.empty")}</Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                {(
                  ["number", "output", "quantity", "location", "date", "status", "actions"] as const
                ).map((c) => (
                  <th key={c} scope="col" className="px-3 py-2 text-start font-medium">
                    {t(`production.columns.${c}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.id} data-testid="production-row" className="border-t border-line">
                  <td className="px-3 py-2 font-mono ltr-field">{r.productionNumber}</td>
                  <td className="px-3 py-2">{r.outputProductName}</td>
                  <td className="px-3 py-2">
                    {formatNumber(r.outputQuantity)} {r.outputUnitName}
                  </td>
                  <td className="px-3 py-2">{r.locationName}</td>
                  <td className="px-3 py-2 whitespace-nowrap">{r.productionDate}</td>
                  <td className="px-3 py-2">
                    <Badge tone={STATUS_TONES[r.status]}>
                      {t(`production.statuses.${r.status}`)}
                    </Badge>
                  </td>
                  <td className="px-3 py-2">
                    <Button
                      size="sm"
                      variant="secondary"
                      onClick={() => void navigate(`/production/${r.id}`)}
                    >
                      {t("production.actions.open")}
                    </Button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      {id ? (
        <OrderLoader id={id} onClose={close} />
      ) : creating || fromProduct ? (
        <NewOrder productId={fromProduct ?? undefined} onClose={close} />
      ) : null}
    </div>
  );
}

function OrderLoader({ id, onClose }: { id: string; onClose: () => void }) {
  const { t } = useTranslation(["inventory", "common"]);
  const order = useProductionOrder(id);
  const editorKey = useStoredEditorKey(order.data);
  if (order.isPending) return null;
  if (!order.data)
    return (
      <Modal open title={t("production.loadFailed")} onClose={onClose}>
        <LoadFailure
          error={order.error}
          fallback={t("production.loadFailed")}
          onRetry={() => void order.refetch()}
        />
      </Modal>
    );
  return <OrderEditor key={editorKey} initial={order.data} onClose={onClose} />;
}

function NewOrder({ productId, onClose }: { productId?: string; onClose: () => void }) {
  const { t } = useTranslation(["inventory", "common"]);
  const product = useQuery({
    queryKey: ["products", "detail", productId ?? ""],
    queryFn: () => invoke<ProductRecord>("catalog_get_product", { id: productId }),
    enabled: !!productId,
  });
  if (productId && product.isPending) return null;
  if (productId && !product.data)
    return (
      <Modal open title={t("production.new")} onClose={onClose}>
        <Alert tone="danger">{t("production.formulaFailed")}</Alert>
      </Modal>
    );
  return <OrderEditor product={productId ? product.data : undefined} onClose={onClose} />;
}

function OrderEditor({
  initial,
  product,
  onClose,
}: {
  initial?: ProductionOrder;
  product?: ProductRecord;
  onClose: () => void;
}) {
  const { t } = useTranslation(["inventory", "common"]);
  const permissions = useSession((s) => s.permissions);
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  const branch = allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");
  const locations = useLocationNames();
  const products = productStore.useListQuery();
  const { save, act } = useProductionMutations();
  // A stored order is drawn afresh once what a step saved is read again, which the sync the step
  // begins may do before the step ends: each step's answer comes from its own end, and closes
  // the order only while it is still the page shown.
  const saveOrder = useAnsweredMutate(save.mutateAsync);
  const actOn = useAnsweredMutate(act.mutateAsync);
  const status = initial?.status ?? "draft";
  const editable =
    status === "draft" && permissions.has(initial ? "production:update" : "production:create");
  const canSeeCost = permissions.has("product:cost_read");

  const defaultLocation = branch || locations.find((l) => l.isDefault)?.id || "";
  const [outputProductId, setOutputProductId] = useState(
    initial?.outputProductId ?? product?.id ?? "",
  );
  const [outputUnitId, setOutputUnitId] = useState(
    initial?.outputUnitId ?? product?.uom?.stockUnitId ?? "",
  );
  const [outputQuantity, setOutputQuantity] = useState(initial?.outputQuantity ?? "1");
  const [locationId, setLocationId] = useState(initial?.locationId ?? defaultLocation);
  const [date, setDate] = useState(initial?.productionDate ?? today());
  const [notes, setNotes] = useState(initial?.notes ?? "");
  const [inputs, setInputs] = useState<InputDraft[]>(() =>
    initial
      ? initial.lineItems
          .filter((l) => l.lineKind === "input")
          .map((l, i) => ({
            key: i,
            id: l.id,
            productId: l.productId ?? "",
            unitId: l.unitId ?? "",
            quantity: l.stockQuantity ?? "",
          }))
      : (product?.formula ?? []).map((f, i) => ({
          key: i,
          productId: f.inputProductId,
          unitId: f.unitId,
          quantity: f.quantityPerUnit,
          perUnit: f.quantityPerUnit,
        })),
  );
  const [charges, setCharges] = useState<ChargeDraft[]>(() =>
    (initial?.lineItems ?? [])
      .filter((l) => l.lineKind === "charge")
      .map((l, i) => ({ key: i, id: l.id, label: l.label ?? "", amount: l.amount ?? "" })),
  );
  const [problem, setProblem] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<
    { kind: "shortage"; count: number } | { kind: "unverified" } | { kind: ProductionAction } | null
  >(null);
  const fromFormula = !initial && (product?.formula?.length ?? 0) > 0;

  useEffect(() => {
    if (!locationId && defaultLocation) setLocationId(defaultLocation);
  }, [defaultLocation, locationId]);

  // Inputs from the formula follow the output quantity in its unit: a formula
  // is for one stock unit of the output, so 2 boxes of 12 take 24 times its inputs.
  const outputUom = useProductUom(outputProductId || undefined);
  const outputFactor = (unitId: string) =>
    outputUom.data?.edges?.find((e) => e.unitId === unitId)?.toStockFactor ?? "1";
  const rescale = (quantity: string, unitId: string) => {
    setOutputQuantity(quantity);
    setOutputUnitId(unitId);
    if (!isPlainDecimal(quantity.trim())) return;
    const stock = convertQuantity(quantity.trim(), normalizeDecimal(outputFactor(unitId)), "1");
    setInputs((ls) =>
      ls.map((l) => (l.perUnit ? { ...l, quantity: decMul(l.perUnit, stock) } : l)),
    );
  };

  const request = (): ProductionRequest | null => {
    const positive = (q: string) => isPlainDecimal(q.trim()) && decCompare(q.trim(), "0") > 0;
    const filledInputs = inputs.filter((l) => l.productId || l.quantity.trim());
    const filledCharges = charges.filter((c) => c.label.trim() || c.amount.trim());
    if (!outputProductId || !locationId || !date || filledInputs.length === 0) {
      setProblem(t("production.form.summary"));
      return null;
    }
    if (
      !positive(outputQuantity) ||
      !outputUnitId ||
      filledInputs.some(
        (l) =>
          !l.productId || !l.unitId || !positive(l.quantity) || l.productId === outputProductId,
      )
    ) {
      setProblem(t("production.form.inputsInvalid"));
      return null;
    }
    if (
      filledCharges.some(
        (c) =>
          !c.label.trim() ||
          !isPlainDecimal(c.amount.trim()) ||
          decCompare(c.amount.trim(), "0") < 0,
      )
    ) {
      setProblem(t("production.form.chargesInvalid"));
      return null;
    }
    setProblem(null);
    return {
      locationId,
      productionDate: date,
      outputProductId,
      outputUnitId,
      outputQuantity: outputQuantity.trim(),
      notes: notes.trim() || null,
      lineItems: [
        ...filledInputs.map((l) => ({
          id: l.id ?? null,
          lineKind: "input" as const,
          productId: l.productId,
          unitId: l.unitId,
          stockQuantity: l.quantity.trim(),
        })),
        ...filledCharges.map((c) => ({
          id: c.id ?? null,
          lineKind: "charge" as const,
          label: c.label.trim(),
          amount: c.amount.trim(),
        })),
      ],
      ...(initial ? { version: initial.version } : {}),
    };
  };

  const failed = (err: unknown) => {
    if (isCommandError(err) && err.code === "INVALID_STATUS_TRANSITION") {
      setProblem(t("production.statusUnavailable"));
      return;
    }
    errorToast(err, { errorFallbackKey: "inventory:production.saveFailed" });
  };

  const submit = (post: boolean) => {
    const req = request();
    if (!req) return;
    const here = onPageAsked();
    saveOrder(
      { id: initial?.id, req, post },
      {
        onSuccess: () => {
          setConfirm(null);
          showSuccess(t(post ? "production.toasts.posted" : "production.toasts.saved"));
          if (here()) onClose();
        },
        onError: (err) => {
          setConfirm(null);
          failed(err);
        },
      },
    );
  };

  // Before posting: each input against the stock available at the location.
  const postWithCheck = async () => {
    const req = request();
    if (!req) return;
    try {
      const snapshots = await invoke<StockSnapshot[]>("inv_list_snapshots", { locationId });
      const short = shortInputs(req.lineItems, snapshots);
      if (short > 0) setConfirm({ kind: "shortage", count: short });
      else submit(true);
    } catch {
      setConfirm({ kind: "unverified" });
    }
  };

  const runAction = (action: ProductionAction) => {
    if (!initial) return;
    const here = onPageAsked();
    actOn(
      { id: initial.id, action },
      {
        onSuccess: () => {
          setConfirm(null);
          showSuccess(t(`production.toasts.${action}`));
          if (here()) onClose();
        },
        onError: (err) => {
          setConfirm(null);
          failed(err);
        },
      },
    );
  };

  const productRows = rowsOf(products.data);
  const activeLocations = locations.filter((l) => l.isActive || l.id === locationId);
  const title = initial
    ? t("production.detailTitle", { number: initial.productionNumber })
    : t("production.new");

  // A save or step on its way keeps the order and its confirmation open: closed, the order
  // would take the answer with it, and a refusal (these commands raise no toast of their
  // own) would reach the user nowhere.
  const stepping = save.isPending || act.isPending;

  return (
    <Modal open title={title} onClose={onClose} dismissable={!stepping}>
      <h2 className="text-lg font-semibold">{title}</h2>
      {initial && (
        <div className="mt-1 flex flex-wrap items-center gap-2 text-sm text-muted">
          <Badge tone={STATUS_TONES[status]}>{t(`production.statuses.${status}`)}</Badge>
          {initial.postedAt && (
            <span>{t("production.postedAt", { time: formatDateTime(initial.postedAt) })}</span>
          )}
        </div>
      )}
      {fromFormula && <Alert tone="info">{t("production.form.fromFormula")}</Alert>}
      <div className="mt-3 grid gap-3 md:grid-cols-2">
        <Field id="production-output" label={t("production.form.output")}>
          <ProductPicker
            id="production-output"
            products={productRows}
            value={outputProductId}
            disabled={!editable}
            onChange={(id) => {
              setOutputProductId(id);
              setOutputUnitId(productRows.find((p) => p.id === id)?.uom?.stockUnitId ?? "");
            }}
          />
        </Field>
        <UnitField
          id="production-output-unit"
          label={t("production.form.outputUnit")}
          productId={outputProductId}
          value={outputUnitId}
          disabled={!editable}
          onChange={(unitId) => rescale(outputQuantity, unitId)}
        />
        <Field id="production-quantity" label={t("production.form.outputQuantity")}>
          <Input
            id="production-quantity"
            inputMode="decimal"
            className="ltr-field"
            value={outputQuantity}
            disabled={!editable}
            onChange={(e) => rescale(e.target.value, outputUnitId)}
          />
        </Field>
        <Field id="production-location" label={t("production.form.location")}>
          <RecordChoice
            kind="location"
            id="production-location"
            items={activeLocations}
            value={locationId}
            disabled={!editable || !!branch}
            placeholder={t("production.form.chooseLocation")}
            onChange={setLocationId}
          />
        </Field>
        <Field id="production-date" label={t("production.form.date")}>
          <Input
            id="production-date"
            type="date"
            value={date}
            disabled={!editable}
            onChange={(e) => setDate(e.target.value)}
          />
        </Field>
        <Field id="production-notes" label={t("production.form.notes")}>
          <Input
            id="production-notes"
            value={notes}
            disabled={!editable}
            onChange={(e) => setNotes(e.target.value)}
          />
        </Field>
      </div>

      <h3 className="mt-4 font-medium">{t("production.form.inputs")}</h3>
      <div className="mt-2 flex flex-col gap-2" data-testid="production-inputs">
        {inputs.map((l, index) => {
          const stamped = initial?.lineItems.find((x) => x.id === l.id)?.unitCost;
          return (
            <div key={l.key} className="grid grid-cols-[2fr_1fr_1fr_auto] items-end gap-2">
              <ProductPicker
                aria-label={t("production.form.inputProduct", { index: index + 1 })}
                products={productRows}
                accept={(p) => p.id !== outputProductId}
                value={l.productId}
                disabled={!editable}
                onChange={(productId) =>
                  setInputs((ls) =>
                    ls.map((x) =>
                      x.key === l.key
                        ? {
                            ...x,
                            productId,
                            unitId:
                              productRows.find((p) => p.id === productId)?.uom?.stockUnitId ?? "",
                            perUnit: undefined,
                          }
                        : x,
                    ),
                  )
                }
              />
              <UnitField
                label={t("production.form.inputUnit", { index: index + 1 })}
                productId={l.productId}
                value={l.unitId}
                disabled={!editable}
                onChange={(unitId) =>
                  setInputs((ls) =>
                    ls.map((x) => (x.key === l.key ? { ...x, unitId, perUnit: undefined } : x)),
                  )
                }
              />
              <Input
                aria-label={t("production.form.inputQuantity", { index: index + 1 })}
                inputMode="decimal"
                className="ltr-field"
                value={l.quantity}
                disabled={!editable}
                onChange={(e) =>
                  setInputs((ls) =>
                    ls.map((x) =>
                      x.key === l.key ? { ...x, quantity: e.target.value, perUnit: undefined } : x,
                    ),
                  )
                }
              />
              {editable ? (
                <Button
                  size="sm"
                  variant="secondary"
                  onClick={(e) => {
                    noteEdited(e.currentTarget);
                    setInputs((ls) => ls.filter((x) => x.key !== l.key));
                  }}
                >
                  {t("production.form.removeLine")}
                </Button>
              ) : (
                <span className="text-xs text-muted ltr-field">
                  {canSeeCost && stamped ? formatMoney(stamped) : ""}
                </span>
              )}
            </div>
          );
        })}
        {editable && (
          <Button
            variant="secondary"
            onClick={() =>
              setInputs((ls) => [
                ...ls,
                {
                  key: ls.reduce((m, x) => Math.max(m, x.key + 1), 0),
                  productId: "",
                  unitId: "",
                  quantity: "",
                },
              ])
            }
          >
            {t("production.form.addInput")}
          </Button>
        )}
      </div>

      <h3 className="mt-4 font-medium">{t("production.form.charges")}</h3>
      <p className="text-xs text-muted">{t("production.form.chargesNote")}</p>
      <div className="mt-2 flex flex-col gap-2">
        {charges.map((c, index) => (
          <div key={c.key} className="grid grid-cols-[2fr_1fr_auto] items-end gap-2">
            <Input
              aria-label={t("production.form.chargeLabel", { index: index + 1 })}
              value={c.label}
              disabled={!editable}
              onChange={(e) =>
                setCharges((cs) =>
                  cs.map((x) => (x.key === c.key ? { ...x, label: e.target.value } : x)),
                )
              }
            />
            <Input
              aria-label={t("production.form.chargeAmount", { index: index + 1 })}
              inputMode="decimal"
              className="ltr-field"
              value={c.amount}
              disabled={!editable}
              onChange={(e) =>
                setCharges((cs) =>
                  cs.map((x) => (x.key === c.key ? { ...x, amount: e.target.value } : x)),
                )
              }
            />
            {editable && (
              <Button
                size="sm"
                variant="secondary"
                onClick={(e) => {
                  noteEdited(e.currentTarget);
                  setCharges((cs) => cs.filter((x) => x.key !== c.key));
                }}
              >
                {t("production.form.removeLine")}
              </Button>
            )}
          </div>
        ))}
        {editable && (
          <Button
            variant="secondary"
            onClick={() =>
              setCharges((cs) => [
                ...cs,
                { key: cs.reduce((m, x) => Math.max(m, x.key + 1), 0), label: "", amount: "" },
              ])
            }
          >
            {t("production.form.addCharge")}
          </Button>
        )}
      </div>

      {initial && canSeeCost && initial.materialCost && (
        <div className="mt-3 grid grid-cols-2 gap-2 text-sm" data-testid="production-costs">
          <span className="text-muted">{t("production.materialCost")}</span>
          <span className="ltr-field">{formatMoney(initial.materialCost)}</span>
          <span className="text-muted">{t("production.unitCost")}</span>
          <span className="ltr-field">{formatMoney(initial.unitCost ?? "0")}</span>
        </div>
      )}
      {problem && (
        <div className="mt-3">
          <Alert tone="danger">{problem}</Alert>
        </div>
      )}

      <div className="mt-4 flex flex-wrap justify-end gap-2">
        <Button variant="secondary" disabled={stepping} onClick={onClose}>
          {t("common:actions.close")}
        </Button>
        {initial && status === "draft" && permissions.has("production:delete") && (
          <Button variant="secondary" onClick={() => setConfirm({ kind: "delete" })}>
            {t("production.actions.delete")}
          </Button>
        )}
        {initial && status === "posted" && permissions.has("production:cancel") && (
          <Button variant="secondary" onClick={() => setConfirm({ kind: "cancel" })}>
            {t("production.actions.cancel")}
          </Button>
        )}
        {editable && (
          <Button variant="secondary" busy={save.isPending} onClick={() => submit(false)}>
            {t("production.actions.saveDraft")}
          </Button>
        )}
        {editable && permissions.has("production:post") && (
          <Button busy={save.isPending} onClick={() => void postWithCheck()}>
            {t("production.actions.saveAndPost")}
          </Button>
        )}
      </div>

      {initial && permissions.has("audit:read") && (
        <section className="mt-4 border-t border-line pt-3" data-testid="production-activity">
          <h3 className="mb-2 text-sm font-semibold">{t("common:recordActivity.title")}</h3>
          <RecordActivity recordType="production_order" recordId={initial.id} />
        </section>
      )}

      <Modal
        open={!!confirm}
        title={confirmTitle(t, confirm)}
        onClose={() => setConfirm(null)}
        dismissable={!stepping}
      >
        {confirm && (
          <>
            <h2 className="text-lg font-semibold">{confirmTitle(t, confirm)}</h2>
            <p className="mt-2 text-sm text-muted">
              {confirm.kind === "shortage"
                ? t("production.confirm.shortageBody", { count: confirm.count })
                : confirm.kind === "unverified"
                  ? t("production.confirm.unverifiedBody")
                  : t(`production.confirm.${confirm.kind}Body`)}
            </p>
            <div className="mt-4 flex justify-end gap-2">
              <Button variant="secondary" disabled={stepping} onClick={() => setConfirm(null)}>
                {t("common:actions.cancel")}
              </Button>
              <Button
                busy={stepping}
                onClick={() =>
                  confirm.kind === "shortage" || confirm.kind === "unverified"
                    ? submit(true)
                    : runAction(confirm.kind)
                }
              >
                {t("production.confirm.proceed")}
              </Button>
            </div>
          </>
        )}
      </Modal>
    </Modal>
  );
}

function confirmTitle(
  t: (key: string, options?: Record<string, unknown>) => string,
  confirm: { kind: string } | null,
): string {
  if (!confirm) return "";
  return t(`production.confirm.${confirm.kind}`);
}

function UnitField({
  id,
  label,
  productId,
  value,
  disabled,
  onChange,
}: {
  id?: string;
  label: string;
  productId: string;
  value: string;
  disabled: boolean;
  onChange: (unitId: string) => void;
}) {
  const { t } = useTranslation(["inventory"]);
  const uom = useProductUom(productId || undefined);
  const units = useMemo(() => uom.data?.edges ?? [], [uom.data]);
  const select = (
    <Select
      id={id}
      aria-label={id ? undefined : label}
      value={value}
      disabled={disabled || !productId}
      onChange={(e) => onChange(e.target.value)}
    >
      <option value="">{t("production.form.chooseUnit")}</option>
      {units.map((u) => (
        <option key={u.unitId} value={u.unitId}>
          {u.unitName} ({u.unitCode})
        </option>
      ))}
    </Select>
  );
  return id ? (
    <Field id={id} label={label}>
      {select}
    </Field>
  ) : (
    select
  );
}
