// The manual adjustments page ("/adjustments"): the form that adds to,
// removes from or sets the stock of one product at one location in any of
// the product's units, a review step before the irreversible posting, and the
// list of adjustments, newest first. The form shows what is available of the
// product at the chosen location, in the chosen unit. A user without access to
// every location is locked to their branch.
import { useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { RecordChoice } from "../../components/RecordChoice";
import { Alert, Badge, Button, Card, Field, Input, Modal, Select } from "../../components/ui";
import { FilterBar, PageHeader, QueryTable } from "../../components/ListView";
import { errorToast, showSuccess } from "../../ipc/errors";
import { formatDateTime, formatNumber } from "../../lib/format";
import { convertQuantity, displayQuantity } from "../../lib/uom";
import { useSession } from "../../state/session";
import { productStore } from "../catalog/productsApi";
import { ProductPicker } from "../catalog/ProductPicker";
import { useProductUom } from "../catalog/uomApi";
import { LineQuantity } from "../documents/LineQuantity";
import {
  ADJUSTMENT_TYPES,
  rowsOf,
  useAdjustments,
  useCreateAdjustment,
  type AdjustmentType,
} from "./inventoryApi";
import { useLocationChoices, useLocationNames } from "./StockDocumentParts";
import {
  adjustmentRequest,
  emptyAdjustmentForm,
  validateAdjustmentForm,
  type AdjustmentForm,
  type AdjustmentFormErrors,
} from "./adjustmentModel";
import { useSnapshots } from "./stockApi";
import { PrintButton } from "../../printing/PrintButton";

const ADJUSTMENT_COLUMNS = [
  "date",
  "product",
  "location",
  "type",
  "quantity",
  "balance",
  "note",
] as const;

export function ManualAdjustmentPage() {
  const { t } = useTranslation(["inventory", "common"]);
  const permissions = useSession((s) => s.permissions);
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  const branch = allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");
  const mayAdjust = permissions.has("inventory:adjust");

  const [filter, setFilter] = useState("");
  const adjustments = useAdjustments(filter || undefined);
  const locations = useLocationNames();
  const rows = adjustments.data ?? [];

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="adjustments">
      <PageHeader title={t("adjustments.title")} subtitle={t("adjustments.subtitle")} />

      {mayAdjust && <AdjustmentEditor branch={branch} />}

      <FilterBar title={t("adjustments.history")}>
        <div className="w-56">
          <RecordChoice
            kind="location"
            aria-label={t("adjustments.filterLocation")}
            items={locations}
            value={branch || filter}
            disabled={!!branch}
            emptyChoice={t("adjustments.allLocations")}
            onChange={setFilter}
          />
        </div>
      </FilterBar>

      <QueryTable
        query={adjustments}
        rows={rows}
        columns={ADJUSTMENT_COLUMNS}
        numeric={["quantity", "balance"]}
        label={(c) => t(`adjustments.columns.${c}`)}
        loadFailed={t("adjustments.loadFailed")}
        empty={t("adjustments.empty")}
      >
        {(a) => (
          <tr key={a.id} data-testid="adjustment-row" className="border-t border-line">
            <td className="px-3 py-2 whitespace-nowrap">{formatDateTime(a.createdAt)}</td>
            <td className="px-3 py-2">
              <div className="font-medium">{a.productName}</div>
              <div className="font-mono text-xs text-muted ltr-field">{a.sku}</div>
            </td>
            <td className="px-3 py-2">{a.locationName}</td>
            <td className="px-3 py-2">
              <Badge
                tone={
                  a.adjustmentType === "add"
                    ? "success"
                    : a.adjustmentType === "remove"
                      ? "danger"
                      : "info"
                }
              >
                {t(`adjustments.types.${a.adjustmentType}`)}
              </Badge>
            </td>
            <td className="px-3 py-2 text-end font-mono">
              <LineQuantity
                productId={a.productId}
                unitId={a.unitId}
                stockQuantity={a.stockQuantity}
              />
            </td>

            <td className="px-3 py-2 text-end font-mono">{formatNumber(a.balanceAfter)}</td>
            <td className="px-3 py-2">
              <div className="flex items-center justify-between gap-2">
                <span>{a.auditNote}</span>
                <PrintButton
                  kind="adjustment_voucher"
                  id={a.id}
                  permission="inventory:read"
                  iconOnly
                  testId="adjustment-print"
                />
              </div>
            </td>
          </tr>
        )}
      </QueryTable>
    </div>
  );
}

function AdjustmentEditor({ branch }: { branch: string }) {
  const { t } = useTranslation(["inventory", "common"]);
  const [form, setForm] = useState<AdjustmentForm>(() => emptyAdjustmentForm(branch));
  const [errors, setErrors] = useState<AdjustmentFormErrors>({});
  const [reviewing, setReviewing] = useState(false);
  const products = productStore.useListQuery();
  // The branch by its name, also for a user who may not list the branches.
  const { locations } = useLocationChoices(form.locationId);
  const uom = useProductUom(form.productId || undefined);
  const create = useCreateAdjustment();
  const units = useMemo(() => uom.data?.edges ?? [], [uom.data]);
  const unit = units.find((u) => u.unitId === form.unitId);
  const stockUnit = units.find((u) => u.isStock);
  const product = rowsOf(products.data).find((p) => p.id === form.productId);
  const location = locations.find((l) => l.id === form.locationId);
  const activeLocations = locations;
  const snapshots = useSnapshots(
    form.locationId || undefined,
    !!form.locationId && !!form.productId,
  );
  // A product never stocked at the location has no snapshot there: nothing is available.
  const available = snapshots.data
    ? (snapshots.data.find((r) => r.productId === form.productId)?.available ?? "0")
    : undefined;
  const shownUnit = unit ?? stockUnit;
  const availableText =
    available !== undefined && shownUnit && Number(shownUnit.toStockFactor) > 0
      ? `${displayQuantity(convertQuantity(available, "1", shownUnit.toStockFactor))} ${shownUnit.unitCode}`
      : available !== undefined
        ? formatNumber(available)
        : undefined;

  // A changed field drops its error, so its hint (the unit's factor) shows again.
  const set = <K extends keyof AdjustmentForm>(key: K, value: AdjustmentForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    setErrors((e) => ({ ...e, [key]: undefined }));
  };

  const review = (e: FormEvent) => {
    e.preventDefault();
    const found = validateAdjustmentForm(form);
    setErrors(found);
    if (Object.keys(found).length === 0) setReviewing(true);
  };

  const post = () =>
    create.mutate(adjustmentRequest(form), {
      onSuccess: () => {
        setReviewing(false);
        showSuccess(t("adjustments.posted"));
        setForm(emptyAdjustmentForm(branch));
        setErrors({});
      },
      onError: (err) => {
        setReviewing(false);
        errorToast(err, { errorFallbackKey: "inventory:adjustments.postFailed" });
      },
    });

  return (
    <Card>
      <form className="grid gap-3 md:grid-cols-3" onSubmit={review} noValidate>
        <Field
          id="adjustment-product"
          label={t("adjustments.form.product")}
          error={errors.productId && t(errors.productId)}
        >
          <ProductPicker
            id="adjustment-product"
            products={rowsOf(products.data)}
            value={form.productId}
            invalid={!!errors.productId}
            onChange={(productId) => {
              set("productId", productId);
              set("unitId", "");
            }}
          />
        </Field>
        <Field
          id="adjustment-location"
          label={t("adjustments.form.location")}
          error={errors.locationId && t(errors.locationId)}
        >
          <RecordChoice
            kind="location"
            id="adjustment-location"
            items={activeLocations}
            value={form.locationId}
            disabled={!!branch}
            invalid={!!errors.locationId}
            placeholder={t("adjustments.form.chooseLocation")}
            onChange={(locationId) => set("locationId", locationId)}
          />
        </Field>
        <Field id="adjustment-type" label={t("adjustments.form.type")}>
          <Select
            id="adjustment-type"
            value={form.adjustmentType}
            onChange={(e) => set("adjustmentType", e.target.value as AdjustmentType)}
          >
            {ADJUSTMENT_TYPES.map((v) => (
              <option key={v} value={v}>
                {t(`adjustments.typeLabels.${v}`)}
              </option>
            ))}
          </Select>
        </Field>
        <Field
          id="adjustment-unit"
          label={t("adjustments.form.unit")}
          hint={
            unit && stockUnit
              ? t("adjustments.form.factor", {
                  unit: unit.unitCode,
                  quantity: `${formatNumber(unit.toStockFactor)} ${stockUnit.unitCode}`,
                })
              : undefined
          }
          error={errors.unitId && t(errors.unitId)}
        >
          <Select
            id="adjustment-unit"
            value={form.unitId}
            disabled={!form.productId}
            onChange={(e) => set("unitId", e.target.value)}
          >
            <option value="">{t("adjustments.form.chooseUnit")}</option>
            {units.map((u) => (
              <option key={u.unitId} value={u.unitId}>
                {u.unitName} ({u.unitCode})
              </option>
            ))}
          </Select>
        </Field>
        <Field
          id="adjustment-quantity"
          label={t("adjustments.form.quantity")}
          error={errors.quantity && t(errors.quantity)}
        >
          <Input
            id="adjustment-quantity"
            inputMode="decimal"
            className="ltr-field"
            value={form.quantity}
            aria-invalid={!!errors.quantity}
            onChange={(e) => set("quantity", e.target.value)}
          />
        </Field>
        <Field id="adjustment-note" label={t("adjustments.form.note")}>
          <Input
            id="adjustment-note"
            value={form.auditNote}
            onChange={(e) => set("auditNote", e.target.value)}
          />
        </Field>
        <div className="flex items-center justify-end gap-3 md:col-span-3">
          {availableText !== undefined && (
            <span className="me-auto text-sm text-muted" data-testid="adjustment-available">
              {t("adjustments.form.available", { quantity: availableText })}
            </span>
          )}
          <Button type="submit">{t("adjustments.form.review")}</Button>
        </div>
      </form>

      <Modal
        open={reviewing}
        title={t("adjustments.review.title")}
        onClose={() => setReviewing(false)}
      >
        <h2 className="text-lg font-semibold">{t("adjustments.review.title")}</h2>
        <dl className="mt-3 grid grid-cols-2 gap-2 text-sm">
          <dt className="text-muted">{t("adjustments.form.product")}</dt>
          <dd>{product?.name}</dd>
          <dt className="text-muted">{t("adjustments.form.location")}</dt>
          <dd>{location?.name}</dd>
          <dt className="text-muted">{t("adjustments.form.type")}</dt>
          <dd>{t(`adjustments.typeLabels.${form.adjustmentType}`)}</dd>
          <dt className="text-muted">{t("adjustments.form.quantity")}</dt>
          <dd className="font-mono">
            {form.quantity} {unit?.unitCode}
          </dd>
          <dt className="text-muted">{t("adjustments.form.note")}</dt>
          <dd>{form.auditNote || "—"}</dd>
        </dl>
        <Alert tone="warning">{t("adjustments.review.irreversible")}</Alert>
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="secondary" onClick={() => setReviewing(false)}>
            {t("common:actions.cancel")}
          </Button>
          <Button busy={create.isPending} onClick={post}>
            {t("adjustments.review.confirm")}
          </Button>
        </div>
      </Modal>
    </Card>
  );
}
