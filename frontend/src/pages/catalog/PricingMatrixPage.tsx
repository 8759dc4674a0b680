// The product prices page ("/prices"): every price rule of the tenant with
// its product, level, unit, price, minimum quantity and validity, and the
// rule form to add or edit one. New rules are priced in the product's default
// price unit. Every change needs the connection: offline the page is read-only.
import { useCallback, useEffect, useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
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
import { TableExportButton } from "../../components/TableExportButton";
import { errorToast, isCommandError } from "../../ipc/errors";
import {
  activeLocaleConfig,
  currencyFractionDigits,
  formatDate,
  formatMoney,
  formatNumber,
  formatQuantity,
} from "../../lib/format";
import { decCompare, decRound } from "../../lib/decimal";
import { useSession } from "../../state/session";
import { ConfirmDeleteDialog } from "./ConfirmDeleteDialog";
import type { ProductPriceRecord, ProductRecord } from "./productModel";
import { productStore } from "./productsApi";
import { ProductPicker } from "./ProductPicker";
import { usePriceLevels, type PriceLevelRecord } from "./priceLevelsApi";
import { useProductUom, useUomUnits, type UomUnitRecord } from "./uomApi";
import { useAllProductPrices, useDeleteRule, useSaveProductPrice } from "./pricingMatrixApi";
import {
  findClash,
  matchesRuleSearch,
  matrixRows,
  newRuleForm,
  priceUnitOf,
  ruleFormFrom,
  ruleRequest,
  unitLabel,
  validateRuleForm,
  type PriceRuleErrors,
  type PriceRuleForm,
  type PriceRuleRow,
} from "./priceRuleModel";

const shortId = (id: string) => id.slice(0, 8);

/**
 * A rule's price: in the money format, unless that would round it (a price
 * of 1150.75 where whole rupees are shown), then with all its places.
 */
function priceText(price: string): string {
  const digits = currencyFractionDigits(activeLocaleConfig().currencyCode);
  return decCompare(decRound(price, digits), price) === 0
    ? formatMoney(price)
    : formatNumber(price, 4);
}

/** The exported columns: the table's, with the SKU apart and without the actions. */
const EXPORT_COLUMNS = [
  "product",
  "sku",
  "level",
  "unit",
  "price",
  "minQuantity",
  "validity",
] as const;

/** The rule form being shown: a new rule, or an existing one being edited. */
type Editing = { rule?: ProductPriceRecord } | null;

export function PricingMatrixPage() {
  const { t } = useTranslation(["catalog", "common"]);
  const permissions = useSession((s) => s.permissions);
  const isOnline = useSession((s) => s.isOnline);
  const mayCreate = permissions.has("product_price:create");
  const mayUpdate = permissions.has("product_price:update");
  const mayDelete = permissions.has("product_price:delete");

  const pricesQuery = useAllProductPrices();
  const productsQuery = productStore.useListQuery();
  const levelsQuery = usePriceLevels();
  const unitsQuery = useUomUnits();
  const remove = useDeleteRule();

  const products = useMemo(
    () => (Array.isArray(productsQuery.data) ? productsQuery.data : []),
    [productsQuery.data],
  );
  const levels = useMemo(
    () => (Array.isArray(levelsQuery.data) ? levelsQuery.data : []),
    [levelsQuery.data],
  );
  const units = useMemo(
    () => (Array.isArray(unitsQuery.data) ? unitsQuery.data : []),
    [unitsQuery.data],
  );
  const rules = useMemo(
    () => (Array.isArray(pricesQuery.data) ? pricesQuery.data : []),
    [pricesQuery.data],
  );
  const rows = useMemo(
    () => matrixRows(rules, products, levels, units),
    [rules, products, levels, units],
  );

  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<Editing>(null);
  const [deleting, setDeleting] = useState<PriceRuleRow | null>(null);
  const visible = useMemo(() => rows.filter((r) => matchesRuleSearch(r, search)), [rows, search]);

  // The rules and the products they name are needed; levels and units only lend names
  // (waited for, so a row never shows an id first, but a failure leaves the id shown).
  const failed = pricesQuery.isError ? pricesQuery : productsQuery.isError ? productsQuery : null;
  const loading = [pricesQuery, productsQuery, levelsQuery, unitsQuery].some(
    (q) => q.isPending && q.fetchStatus !== "idle",
  );
  const retry = () => {
    for (const q of [pricesQuery, productsQuery, levelsQuery, unitsQuery])
      if (q.isError) void q.refetch();
  };

  const validity = (row: PriceRuleRow) => {
    const from = row.effectiveFrom ? formatDate(row.effectiveFrom.slice(0, 10)) : "";
    const until = row.effectiveUntil ? formatDate(row.effectiveUntil.slice(0, 10)) : "";
    if (from && until) return t("pricingMatrix.validity.range", { from, until });
    if (from) return t("pricingMatrix.validity.from", { from });
    if (until) return t("pricingMatrix.validity.until", { until });
    return t("pricingMatrix.validity.always");
  };
  const ruleName = (row: PriceRuleRow) =>
    `${row.productName ?? shortId(row.productId)} · ${row.levelName ?? shortId(row.priceLevelId)}`;

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="pricing-matrix">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("pricingMatrix.title")}</h1>
          <p className="text-sm text-muted">{t("pricingMatrix.subtitle")}</p>
        </div>
        <div className="flex items-center gap-2">
          <TableExportButton
            name={t("pricingMatrix.title")}
            disabled={loading || !!failed || visible.length === 0}
            table={() => ({
              columns: EXPORT_COLUMNS.map((c) => t(`pricingMatrix.columns.${c}`)),
              rows: visible.map((row) => [
                row.productName ?? shortId(row.productId),
                row.productSku ?? "",
                row.levelName ?? t("pricingMatrix.unknownLevel", { id: shortId(row.priceLevelId) }),
                row.unitLabel ?? shortId(row.unitId),
                priceText(row.price),
                formatQuantity(row.minQuantity),
                validity(row),
              ]),
            })}
          />
          <Badge tone={isOnline ? "success" : "warning"}>
            {isOnline ? t("pricingMatrix.live") : t("pricingMatrix.offline")}
          </Badge>
          {mayCreate && (
            <PrimaryAction>
              <Button onClick={() => setEditing({})} disabled={!isOnline || editing !== null}>
                <Plus className="h-4 w-4" aria-hidden />
                {t("pricingMatrix.newRule")}
              </Button>
            </PrimaryAction>
          )}
        </div>
      </div>

      {!isOnline && <Alert tone="warning">{t("pricingMatrix.readOnlyOffline")}</Alert>}

      <div className="min-w-64 max-w-xl">
        <Input
          type="search"
          aria-label={t("pricingMatrix.searchLabel")}
          placeholder={t("pricingMatrix.searchPlaceholder")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>

      {loading ? (
        <Spinner />
      ) : failed ? (
        <LoadFailure
          error={failed.error}
          fallback={t("pricingMatrix.loadFailed")}
          onRetry={retry}
        />
      ) : visible.length === 0 ? (
        <Card className="text-center text-sm text-muted">
          {rows.length === 0 ? t("pricingMatrix.empty") : t("pricingMatrix.noMatches")}
        </Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("pricingMatrix.columns.product")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("pricingMatrix.columns.level")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("pricingMatrix.columns.unit")}
                </th>
                <th scope="col" className="px-3 py-2 text-end font-medium">
                  {t("pricingMatrix.columns.price")}
                </th>
                <th scope="col" className="px-3 py-2 text-end font-medium">
                  {t("pricingMatrix.columns.minQuantity")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("pricingMatrix.columns.validity")}
                </th>
                <th scope="col" className="px-3 py-2 text-end font-medium">
                  {t("pricingMatrix.columns.actions")}
                </th>
              </tr>
            </thead>
            <tbody>
              {visible.map((row) => (
                <tr
                  key={row.id}
                  data-testid="price-rule-row"
                  className="border-t border-line hover:bg-surface-2"
                >
                  <td className="px-3 py-2">
                    <div className="font-medium">{row.productName ?? shortId(row.productId)}</div>
                    {row.productSku && (
                      <div className="font-mono text-xs text-muted ltr-field">{row.productSku}</div>
                    )}
                  </td>
                  <td className="px-3 py-2">
                    {row.levelName ??
                      t("pricingMatrix.unknownLevel", { id: shortId(row.priceLevelId) })}
                  </td>
                  <td className="px-3 py-2">{row.unitLabel ?? shortId(row.unitId)}</td>
                  <td className="px-3 py-2 text-end font-mono">{priceText(row.price)}</td>
                  <td className="px-3 py-2 text-end font-mono">
                    {formatQuantity(row.minQuantity)}
                  </td>
                  <td className="px-3 py-2">{validity(row)}</td>
                  <td className="px-3 py-2">
                    <div className="flex justify-end gap-2">
                      {mayUpdate && (
                        <Button
                          size="sm"
                          variant="secondary"
                          disabled={!isOnline || editing !== null}
                          aria-label={t("pricingMatrix.editLabel", { name: ruleName(row) })}
                          onClick={() => setEditing({ rule: row })}
                        >
                          {t("pricingMatrix.edit")}
                        </Button>
                      )}
                      {mayDelete && (
                        <Button
                          size="sm"
                          variant="danger"
                          disabled={!isOnline}
                          aria-label={t("pricingMatrix.deleteLabel", { name: ruleName(row) })}
                          onClick={() => setDeleting(row)}
                        >
                          {t("pricingMatrix.delete")}
                        </Button>
                      )}
                    </div>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      {editing && (
        <RuleDialog
          rule={editing.rule}
          rules={rules}
          products={products}
          levels={levels}
          units={units}
          canSave={isOnline}
          onClose={() => setEditing(null)}
        />
      )}

      <ConfirmDeleteDialog
        open={deleting !== null}
        title={t("pricingMatrix.confirmDelete.title")}
        body={t("pricingMatrix.confirmDelete.body", { name: deleting ? ruleName(deleting) : "" })}
        confirmLabel={t("pricingMatrix.confirmDelete.confirm")}
        busy={remove.isPending}
        disabled={!isOnline}
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          if (deleting) remove.mutate(deleting.id, { onSettled: () => setDeleting(null) });
        }}
      />
    </div>
  );
}

function RuleDialog({
  rule,
  rules,
  products,
  levels,
  units,
  canSave,
  onClose,
}: {
  rule?: ProductPriceRecord;
  rules: readonly ProductPriceRecord[];
  products: readonly ProductRecord[];
  levels: readonly PriceLevelRecord[];
  units: readonly UomUnitRecord[];
  canSave: boolean;
  onClose: () => void;
}) {
  const { t } = useTranslation(["catalog", "common"]);
  const save = useSaveProductPrice();
  const [form, setForm] = useState<PriceRuleForm>(() =>
    rule ? ruleFormFrom(rule) : newRuleForm(levels[0]?.id ?? ""),
  );
  const [errors, setErrors] = useState<PriceRuleErrors>({});
  // A new rule starts at the first level, also when the levels arrive after the form opened.
  const [levelChosen, setLevelChosen] = useState(false);
  const firstLevel = levels[0]?.id ?? "";
  useEffect(() => {
    if (!rule && !levelChosen && firstLevel)
      setForm((f) => (f.priceLevelId ? f : { ...f, priceLevelId: firstLevel }));
  }, [rule, levelChosen, firstLevel]);
  const title = rule ? t("pricingMatrix.editTitle") : t("pricingMatrix.newRule");

  // Archived products are not offered; an edited rule keeps its own product.
  const offered = useCallback((p: ProductRecord) => p.status !== "archived", []);
  const product = products.find((p) => p.id === form.productId);
  const uom = useProductUom(rule ? undefined : form.productId || undefined);
  // A new rule is priced in the product's default price unit; an edited rule keeps its unit.
  const unitId = rule ? rule.unitId : form.productId ? priceUnitOf(uom.data, product) : undefined;
  const unitPending = !rule && !!form.productId && uom.isPending;
  const unitName =
    unitId &&
    (unitLabel(units.find((u) => u.id === unitId)) ??
      uom.data?.edges?.find((e) => e.unitId === unitId)?.unitCode ??
      shortId(unitId));

  // An edited field drops its own message; any edit drops the duplicate note, and a new product its unit message.
  const set = (patch: Partial<PriceRuleForm>) => {
    setForm((f) => ({ ...f, ...patch }));
    setErrors((e) => {
      const next = { ...e, form: undefined };
      for (const key of Object.keys(patch) as (keyof PriceRuleForm)[]) delete next[key];
      if ("productId" in patch) delete next.unitId;
      return next;
    });
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validateRuleForm(form);
    if (!found.productId && !unitPending && !unitId)
      found.unitId = "pricingMatrix.form.unitMissing";
    if (
      Object.keys(found).length === 0 &&
      unitId &&
      findClash(rules, { ...form, unitId, minQuantity: form.minQuantity.trim() }, rule?.id)
    ) {
      found.form = "common:errors.PRODUCT_PRICE_DUPLICATE";
    }
    setErrors(found);
    if (Object.keys(found).length > 0 || !unitId) return;
    save.mutate(
      { req: ruleRequest(form, unitId), replacing: rule },
      {
        onSuccess: onClose,
        onError: (err) => {
          if (isCommandError(err) && err.code === "PRODUCT_PRICE_DUPLICATE")
            setErrors({ form: "common:errors.PRODUCT_PRICE_DUPLICATE" });
          errorToast(err, { errorFallbackKey: "catalog:pricingMatrix.saveFailed" });
        },
      },
    );
  };

  const fieldError = (key: keyof PriceRuleErrors) => (errors[key] ? t(errors[key]!) : undefined);

  return (
    // The save on its way keeps the dialog open (Cancel disabled, Escape ignored): the dialog
    // raises its refusal itself. Reading the product's units only makes the save wait.
    <Modal open title={title} onClose={onClose} dismissable={!save.isPending}>
      <form onSubmit={submit} aria-label={title} className="flex flex-col gap-3" noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        {errors.form && <Alert>{t(errors.form)}</Alert>}
        <Field
          id="rule-product"
          label={t("pricingMatrix.form.product")}
          error={fieldError("productId")}
        >
          <ProductPicker
            id="rule-product"
            products={products}
            value={form.productId}
            accept={offered}
            disabled={!!rule}
            invalid={!!errors.productId}
            placeholder={t("pricingMatrix.form.chooseProduct")}
            onChange={(productId) => set({ productId })}
          />
        </Field>
        <Field
          id="rule-level"
          label={t("pricingMatrix.form.level")}
          error={fieldError("priceLevelId")}
        >
          <Select
            id="rule-level"
            value={form.priceLevelId}
            aria-invalid={!!errors.priceLevelId}
            onChange={(e) => {
              setLevelChosen(true);
              set({ priceLevelId: e.target.value });
            }}
          >
            <option value="">{t("pricingMatrix.form.chooseLevel")}</option>
            {levels.map((l) => (
              <option key={l.id} value={l.id}>
                {l.name}
              </option>
            ))}
          </Select>
        </Field>
        <Field
          id="rule-price"
          label={t("pricingMatrix.form.price")}
          error={fieldError("price") ?? fieldError("unitId")}
          hint={unitName ? t("pricingMatrix.form.pricePerUnit", { unit: unitName }) : undefined}
        >
          <Input
            id="rule-price"
            inputMode="decimal"
            className="ltr-field"
            value={form.price}
            aria-invalid={!!errors.price}
            onChange={(e) => set({ price: e.target.value })}
          />
        </Field>
        <Field
          id="rule-min"
          label={t("pricingMatrix.form.minQuantity")}
          error={fieldError("minQuantity")}
        >
          <Input
            id="rule-min"
            inputMode="numeric"
            className="ltr-field"
            value={form.minQuantity}
            aria-invalid={!!errors.minQuantity}
            onChange={(e) => set({ minQuantity: e.target.value })}
          />
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field
            id="rule-from"
            label={t("pricingMatrix.form.effectiveFrom")}
            error={fieldError("effectiveFrom")}
          >
            <Input
              id="rule-from"
              type="date"
              value={form.effectiveFrom}
              aria-invalid={!!errors.effectiveFrom}
              onChange={(e) => set({ effectiveFrom: e.target.value })}
            />
          </Field>
          <Field
            id="rule-until"
            label={t("pricingMatrix.form.effectiveUntil")}
            error={fieldError("effectiveUntil")}
          >
            <Input
              id="rule-until"
              type="date"
              value={form.effectiveUntil}
              aria-invalid={!!errors.effectiveUntil}
              onChange={(e) => set({ effectiveUntil: e.target.value })}
            />
          </Field>
        </div>
        <div className="mt-2 flex justify-end gap-2">
          <Button variant="secondary" disabled={save.isPending} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={save.isPending} disabled={!canSave || unitPending}>
            {t("pricingMatrix.form.save")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
