// The dialogs of the order workspace: a custom item detached from the
// catalogue, the "Save below minimum?" question, and the line correction
// through the cloud (edit, remove or replace, with a reason). A correction on
// its way keeps its dialog open: closed, a refusal would leave the reason and
// figures typed in gone with it.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Button, Modal } from "../../components/ui";
import { TextRow } from "../../components/FormRows";
import { decCompare, decSub, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { formatMoney, formatNumber } from "../../lib/format";
import { productStore } from "../catalog/productsApi";
import { ProductPicker } from "../catalog/ProductPicker";
import { rowsOf } from "../inventory/inventoryApi";
import { correctionProblem, lineFigures, type LineDraft } from "./salesOrderModel";
import type { SalesOrderItem, SalesOrderRecord } from "./salesOrdersApi";

/** Checks of the custom item form; the message keys of the fields that fail. */
export function customItemErrors(form: {
  name: string;
  quantity: string;
  unitPrice: string;
}): Partial<Record<"name" | "quantity" | "unitPrice", string>> {
  const errors: Partial<Record<"name" | "quantity" | "unitPrice", string>> = {};
  if (!form.name.trim()) errors.name = "custom.errors.name";
  const q = normalizeDecimal(form.quantity.trim(), "");
  if (!isPlainDecimal(q) || decCompare(q, "0") <= 0) errors.quantity = "custom.errors.quantity";
  const p = normalizeDecimal(form.unitPrice.trim(), "");
  if (!isPlainDecimal(p)) errors.unitPrice = "custom.errors.price";
  return errors;
}

export function CustomItemDialog({
  onClose,
  onAdd,
}: {
  onClose: () => void;
  onAdd: (line: Omit<LineDraft, "key">) => void;
}) {
  const { t } = useTranslation(["salesOrders", "common"]);
  const [form, setForm] = useState({
    name: "",
    unit: "",
    quantity: "1.0000",
    unitPrice: "",
    discountRate: "0",
    billReference: "",
  });
  const [errors, setErrors] = useState<ReturnType<typeof customItemErrors>>({});
  const set = (key: keyof typeof form) => (value: string) =>
    setForm((f) => ({ ...f, [key]: value }));
  const figures = lineFigures(form.quantity, form.unitPrice || "0", form.discountRate, "0");
  return (
    <Modal open title={t("custom.title")} onClose={onClose}>
      <h2 className="text-lg font-semibold">{t("custom.title")}</h2>
      <p className="text-sm text-muted">{t("custom.subtitle")}</p>
      <div className="mt-3 grid gap-3">
        <TextRow
          id="custom-name"
          label={t("custom.name")}
          value={form.name}
          error={errors.name && t(errors.name)}
          onChange={set("name")}
        />
        <div className="grid grid-cols-2 gap-3">
          <TextRow
            id="custom-quantity"
            label={t("custom.quantity")}
            numeric
            value={form.quantity}
            error={errors.quantity && t(errors.quantity)}
            onChange={set("quantity")}
          />
          <TextRow
            id="custom-unit"
            label={t("custom.unit")}
            placeholder="Each"
            value={form.unit}
            onChange={set("unit")}
          />
          <TextRow
            id="custom-price"
            label={t("custom.price")}
            numeric
            value={form.unitPrice}
            error={errors.unitPrice && t(errors.unitPrice)}
            onChange={set("unitPrice")}
          />
          <TextRow
            id="custom-discount"
            label={t("custom.discount")}
            numeric
            value={form.discountRate}
            onChange={set("discountRate")}
          />
        </div>
        <TextRow
          id="custom-bill"
          label={t("custom.bill")}
          value={form.billReference}
          onChange={set("billReference")}
        />
        <dl className="grid grid-cols-2 text-sm">
          <dt className="text-muted">{t("custom.subtotal")}</dt>
          <dd className="text-end font-mono">{formatMoney(figures.gross)}</dd>
          <dt className="text-muted">{t("custom.discountAmount")}</dt>
          <dd className="text-end font-mono">{formatMoney(figures.discount)}</dd>
          <dt className="font-semibold">{t("custom.lineTotal")}</dt>
          <dd className="text-end font-mono font-semibold">{formatMoney(figures.lineTotal)}</dd>
        </dl>
      </div>
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button
          onClick={() => {
            const found = customItemErrors(form);
            setErrors(found);
            if (Object.keys(found).length > 0) return;
            onAdd({
              id: "",
              productId: "",
              customName: form.name.trim(),
              customUnit: form.unit.trim() || "Each",
              unitId: "",
              factor: "1",
              quantity: normalizeDecimal(form.quantity.trim()),
              unitPrice: normalizeDecimal(form.unitPrice.trim()),
              taxRate: "0",
              discountRate: form.discountRate.trim() || "0",
              billReference: form.billReference.trim(),
            });
          }}
        >
          {t("custom.add")}
        </Button>
      </div>
    </Modal>
  );
}

export function MinimumPriceDialog({
  lines,
  busy,
  onCancel,
  onConfirm,
}: {
  lines: { line: LineDraft; rate: string; minimum: string }[];
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useTranslation(["salesOrders", "common"]);
  const products = productStore.useListQuery();
  const name = (id: string) => rowsOf(products.data).find((p) => p.id === id)?.name ?? id;
  const unit = (id: string) => rowsOf(products.data).find((p) => p.id === id)?.uom.stockUom ?? "";
  return (
    <Modal open title={t("minimum.title")} onClose={onCancel}>
      <h2 className="text-lg font-semibold">{t("minimum.title")}</h2>
      <p className="mt-2 text-sm text-muted">{t("minimum.body")}</p>
      <ul className="mt-3 flex flex-col gap-1 text-sm" data-testid="minimum-lines">
        {lines.map(({ line, rate, minimum }) => (
          <li key={line.key}>
            {t("minimum.line", {
              product: name(line.productId),
              rate: formatNumber(rate),
              minimum: formatNumber(minimum),
              unit: unit(line.productId),
            })}
          </li>
        ))}
      </ul>
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" onClick={onCancel}>
          {t("common:actions.cancel")}
        </Button>
        <Button variant="danger" busy={busy} onClick={onConfirm}>
          {t("minimum.confirm")}
        </Button>
      </div>
    </Modal>
  );
}

type CorrectionKind = "edit" | "remove" | "replace";

export function CorrectLineDialog({
  order,
  line,
  busy,
  onClose,
  onSubmit,
}: {
  order: SalesOrderRecord;
  line: SalesOrderItem;
  busy: boolean;
  onClose: () => void;
  onSubmit: (req: Record<string, unknown>) => void;
}) {
  const { t } = useTranslation(["salesOrders", "common"]);
  const products = productStore.useListQuery();
  const before = {
    quantity: normalizeDecimal(line.quantity),
    unitPrice: normalizeDecimal(line.unitPrice),
    taxRate: normalizeDecimal(line.taxRate),
    discountRate: normalizeDecimal(line.discountRate),
  };
  const [kind, setKind] = useState<CorrectionKind>("edit");
  const [values, setValues] = useState(before);
  const [productId, setProductId] = useState("");
  const [reason, setReason] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const set = (key: keyof typeof values) => (value: string) =>
    setValues((v) => ({ ...v, [key]: value }));
  const current = normalizeDecimal(line.lineTotal);
  const next =
    kind === "remove"
      ? "0"
      : lineFigures(values.quantity, values.unitPrice, values.discountRate, "0").lineTotal;
  const delivered = normalizeDecimal(line.shippedQuantity);
  const quantityAfter = kind === "remove" ? "0" : normalizeDecimal(values.quantity, "0");
  const returned =
    decCompare(delivered, quantityAfter) > 0 && decCompare(delivered, "0") > 0
      ? decSub(delivered, quantityAfter)
      : null;
  const deducted =
    decCompare(delivered, "0") > 0 && decCompare(quantityAfter, delivered) > 0
      ? decSub(quantityAfter, delivered)
      : null;

  const submit = () => {
    if (!reason.trim()) return setProblem(t("correct.errors.reason"));
    if (kind === "replace" && !productId) return setProblem(t("correct.errors.product"));
    if (kind !== "remove") {
      const found = correctionProblem(before, values);
      if (found && !(found === "correct.errors.noChange" && kind === "replace"))
        return setProblem(t(found));
    }
    setProblem(null);
    const figures = {
      quantity: normalizeDecimal(values.quantity),
      unitPrice: normalizeDecimal(values.unitPrice),
      taxRate: normalizeDecimal(values.taxRate),
      discountRate: normalizeDecimal(values.discountRate),
    };
    const chosen = rowsOf(products.data).find((p) => p.id === productId);
    const action =
      kind === "remove"
        ? { type: "remove" }
        : kind === "edit"
          ? { type: "edit", ...figures }
          : { type: "replace", productId, unitId: chosen?.uom.stockUnitId ?? "", ...figures };
    onSubmit({ itemId: line.id, version: order.version, reason: reason.trim(), action });
  };

  return (
    <Modal open title={t("correct.title")} onClose={onClose} dismissable={!busy}>
      <h2 className="text-lg font-semibold">{t("correct.title")}</h2>
      <p className="text-sm text-muted">{line.productName}</p>
      <div className="mt-3 flex gap-2" role="group">
        {(["edit", "remove", "replace"] as const).map((k) => (
          <Button
            key={k}
            size="sm"
            variant={kind === k ? "primary" : "secondary"}
            aria-pressed={kind === k}
            onClick={() => setKind(k)}
          >
            {t(`correct.kinds.${k}`)}
          </Button>
        ))}
      </div>
      <dl className="mt-3 grid grid-cols-2 text-sm">
        <dt className="text-muted">{t("correct.ordered")}</dt>
        <dd className="text-end font-mono">{formatNumber(line.quantity)}</dd>
        <dt className="text-muted">{t("correct.delivered")}</dt>
        <dd className="text-end font-mono">{formatNumber(delivered)}</dd>
        <dt className="text-muted">{t("correct.currentTotal")}</dt>
        <dd className="text-end font-mono">{formatMoney(current)}</dd>
        <dt className="text-muted">{t("correct.newTotal")}</dt>
        <dd className="text-end font-mono">{formatMoney(next)}</dd>
      </dl>
      {kind === "remove" ? (
        <Alert tone="warning">{t("correct.removeBody", { amount: formatMoney(current) })}</Alert>
      ) : (
        <div className="mt-3 grid grid-cols-2 gap-3">
          {kind === "replace" && (
            <div className="col-span-2">
              <ProductPicker
                aria-label={t("correct.product")}
                products={rowsOf(products.data)}
                value={productId}
                placeholder={t("correct.productHint")}
                onChange={setProductId}
              />
            </div>
          )}
          <TextRow
            id="correct-quantity"
            label={t("correct.quantity")}
            numeric
            value={values.quantity}
            onChange={set("quantity")}
          />
          <TextRow
            id="correct-price"
            label={t("correct.price")}
            numeric
            value={values.unitPrice}
            onChange={set("unitPrice")}
          />
          <TextRow
            id="correct-tax"
            label={t("correct.tax")}
            numeric
            value={values.taxRate}
            onChange={set("taxRate")}
          />
          <TextRow
            id="correct-discount"
            label={t("correct.discount")}
            numeric
            value={values.discountRate}
            onChange={set("discountRate")}
          />
        </div>
      )}
      {returned && (
        <p className="mt-2 text-sm">
          {t("correct.stockBack", { quantity: formatNumber(returned) })}
        </p>
      )}
      {deducted && (
        <p className="mt-2 text-sm">
          {t("correct.stockOut", { quantity: formatNumber(deducted) })}
        </p>
      )}
      <div className="mt-3">
        <TextRow
          id="correct-reason"
          label={t("correct.reason")}
          value={reason}
          onChange={setReason}
        />
      </div>
      {problem && (
        <div className="mt-3">
          <Alert tone="danger">{problem}</Alert>
        </div>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={busy} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={busy} onClick={submit}>
          {t("correct.apply")}
        </Button>
      </div>
    </Modal>
  );
}
