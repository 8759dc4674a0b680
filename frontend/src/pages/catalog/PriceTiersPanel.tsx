// The "Units & Pricing" tab: the product's stock unit and its price tiers.
// Tiers of a product not saved yet stay with the draft and go out with the
// create request; tiers of a saved product are written and removed at once.
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Trash2 } from "lucide-react";
import { Alert, Button, Field, Input, Select } from "../../components/ui";
import { formatMoney, formatQuantity } from "../../lib/format";
import { normalizeDecimal } from "../../lib/decimal";
import { useSession } from "../../state/session";
import { noteTaken } from "../../shell/editGuard";
import {
  checkTier,
  nextTierKey,
  unitChoiceLabel,
  type DraftTier,
  type ProductPriceRecord,
  type TierErrors,
  type TierInput,
  type UnitChoice,
} from "./productModel";
import { NewUnitForm, ProfileUnitsEditor, UnitSelect } from "./ProfileUnitsEditor";
import type { ProfileUnitDraft } from "./profileUnits";
import { useDeleteProductPrice, useUpsertProductPrice } from "./productsApi";
import { usePriceLevels } from "./priceLevelsApi";
import { defaultTierUnitId, edgeChoices, type ProductUomDetail } from "./uomApi";

export interface PriceTiersPanelProps {
  mode: "create" | "detail" | "edit";
  productId?: string;
  stockUnit: UnitChoice | null;
  unitChoices: UnitChoice[];
  stockUnitError?: string;
  onStockUnitChange: (unit: UnitChoice | null) => void;
  extraUnits: ProfileUnitDraft[];
  onExtraUnitsChange: (units: ProfileUnitDraft[]) => void;
  draftTiers: DraftTier[];
  onDraftTiersChange: (tiers: DraftTier[]) => void;
  prices: ProductPriceRecord[];
  pricesError?: string;
  /** The unit set-up of a saved product, once read. */
  productUom?: ProductUomDetail | null;
}

interface Row {
  key: string;
  id?: string;
  priceLevelId: string;
  unitId: string;
  price: string;
  minQuantity: string;
}

const shortId = (id: string) => id.slice(0, 8);
const SAVED_ROLES = ["isSales", "isPurchase"] as const;

export function PriceTiersPanel(props: PriceTiersPanelProps) {
  const {
    mode,
    productId,
    stockUnit,
    unitChoices,
    stockUnitError,
    onStockUnitChange,
    draftTiers,
    onDraftTiersChange,
    prices,
    pricesError,
    extraUnits,
    onExtraUnitsChange,
    productUom,
  } = props;
  const { t } = useTranslation(["catalog", "common"]);
  const permissions = useSession((s) => s.permissions);
  const levelsQuery = usePriceLevels();
  const upsert = useUpsertProductPrice();
  const remove = useDeleteProductPrice();
  const isDraft = mode === "create";

  // Levels by priority; none while they load or when they cannot be read.
  const levels = Array.isArray(levelsQuery.data) ? levelsQuery.data : [];
  const firstLevel = levels[0]?.id ?? "";
  // A unit just created here: offered as the next further unit of the profile.
  const [createdUnit, setCreatedUnit] = useState<UnitChoice | null>(null);
  // The product's measurement profile: the draft's units, or a saved product's
  // set-up (its stock unit alone until that is read).
  const savedUnits = isDraft ? [] : edgeChoices(productUom);
  const profileUnits: UnitChoice[] = isDraft
    ? [
        ...(stockUnit ? [stockUnit] : []),
        ...extraUnits.map(
          (u) => unitChoices.find((c) => c.id === u.unitId) ?? { id: u.unitId, code: u.code },
        ),
      ]
    : savedUnits.length > 0
      ? savedUnits
      : stockUnit
        ? [stockUnit]
        : [];
  // A draft's stock unit is its default sales unit.
  const defaultUnit = (isDraft ? undefined : defaultTierUnitId(productUom)) ?? stockUnit?.id ?? "";
  const unitLabel = (id: string) =>
    profileUnits.find((u) => u.id === id)?.code ??
    unitChoices.find((u) => u.id === id)?.code ??
    shortId(id);
  // A level the list does not hold (removed meanwhile, or unreadable) shows a short form of its id.
  const levelLabel = (id: string) =>
    levels.find((l) => l.id === id)?.name ?? t("products.tiers.levelLabel", { id: shortId(id) });

  const rows: Row[] = isDraft
    ? draftTiers
    : prices.map((p) => ({
        key: p.id,
        id: p.id,
        priceLevelId: p.priceLevelId,
        unitId: p.unitId,
        price: p.price,
        minQuantity: p.minQuantity,
      }));

  const canAdd = isDraft || permissions.has("product_price:create");
  const canDelete = isDraft || permissions.has("product_price:delete");

  const emptyForm = (): TierInput => ({
    priceLevelId: firstLevel,
    unitId: defaultUnit,
    price: "",
    minQuantity: "1",
  });
  const [form, setForm] = useState<TierInput>(emptyForm);
  const entry = useRef<HTMLDivElement>(null);
  const [errors, setErrors] = useState<TierErrors>({});
  // The form's level and unit follow the defaults until the user picks one.
  const value: TierInput = {
    ...form,
    priceLevelId:
      form.priceLevelId && levels.some((l) => l.id === form.priceLevelId)
        ? form.priceLevelId
        : firstLevel,
    unitId:
      form.unitId && profileUnits.some((u) => u.id === form.unitId) ? form.unitId : defaultUnit,
  };

  const add = () => {
    const found = checkTier(value);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const tier = {
      ...value,
      price: normalizeDecimal(value.price.trim()),
      minQuantity: value.minQuantity.trim(),
    };
    if (isDraft) {
      onDraftTiersChange([...draftTiers, { key: nextTierKey(), ...tier }]);
      setForm(emptyForm());
      // Taken into the product's draft, which asks until the product is saved.
      noteTaken(entry.current);
      return;
    }
    if (!productId) return;
    upsert.mutate({ productId, ...tier }, { onSuccess: () => setForm(emptyForm()) });
  };

  const removeRow = (row: Row) => {
    if (isDraft) onDraftTiersChange(draftTiers.filter((d) => d.key !== row.key));
    else if (row.id) remove.mutate(row.id);
  };

  return (
    <div className="flex max-w-4xl flex-col gap-6">
      <section className="flex flex-col gap-3">
        <h2 className="text-lg font-semibold">{t("products.units.title")}</h2>
        {isDraft ? (
          <div className="max-w-sm">
            <Field
              id="product-stock-unit"
              label={t("products.fields.stockUnit")}
              error={stockUnitError}
              hint={unitChoices.length === 0 ? t("products.units.noneKnown") : undefined}
            >
              <UnitSelect
                id="product-stock-unit"
                units={unitChoices}
                value={stockUnit?.id ?? ""}
                invalid={!!stockUnitError}
                onChange={onStockUnitChange}
              />
            </Field>
          </div>
        ) : null}
        {isDraft && stockUnit && (
          <ProfileUnitsEditor
            stockUnit={stockUnit}
            unitChoices={unitChoices}
            units={extraUnits}
            offered={createdUnit}
            onChange={onExtraUnitsChange}
          />
        )}
        {isDraft && (
          <NewUnitForm
            onCreated={(unit) => {
              // The first unit becomes the stock unit; a later one is offered as a further unit.
              if (!stockUnit) onStockUnitChange(unit);
              else setCreatedUnit(unit);
            }}
          />
        )}
        {!isDraft && (
          <dl className="grid max-w-sm grid-cols-2 gap-2 text-sm">
            <dt className="text-muted">{t("products.fields.stockUnit")}</dt>
            <dd data-testid="stock-unit">{stockUnit?.code || t("products.units.none")}</dd>
          </dl>
        )}
        {!isDraft && productUom?.profile && (productUom.edges ?? []).some((e) => !e.isStock) && (
          <ul className="flex flex-col gap-1 text-sm" data-testid="saved-units">
            {[...(productUom.edges ?? [])]
              .filter((e) => !e.isStock)
              .sort((a, b) => a.sortOrder - b.sortOrder)
              .map((e) => (
                <li key={e.id} className="flex items-center gap-3">
                  <span className="font-medium">{e.unitCode}</span>
                  <span className="text-muted">
                    {t("products.units.holds", {
                      count: formatQuantity(e.toStockFactor),
                      unit: productUom.profile.stockUnitCode,
                    })}
                  </span>
                  <span className="text-muted">
                    {SAVED_ROLES.filter((r) => e[r])
                      .map((r) => t(`products.units.role.${r}`))
                      .join(", ")}
                  </span>
                </li>
              ))}
          </ul>
        )}
      </section>

      <section className="flex flex-col gap-3">
        <h2 className="text-lg font-semibold">{t("products.tiers.title")}</h2>
        {isDraft && <p className="text-sm text-muted">{t("products.tiers.draftNote")}</p>}
        {pricesError && <Alert>{pricesError}</Alert>}
        {rows.length === 0 ? (
          <p className="text-sm text-muted">{t("products.tiers.empty")}</p>
        ) : (
          <table className="w-full text-sm" data-testid="price-tiers">
            <thead className="text-xs uppercase text-muted">
              <tr>
                <th scope="col" className="py-2 text-start font-medium">
                  {t("products.tiers.level")}
                </th>
                <th scope="col" className="py-2 text-start font-medium">
                  {t("products.tiers.unit")}
                </th>
                <th scope="col" className="py-2 text-end font-medium">
                  {t("products.tiers.price")}
                </th>
                <th scope="col" className="py-2 text-end font-medium">
                  {t("products.tiers.minQuantity")}
                </th>
                <th scope="col" className="py-2" />
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <tr key={row.key} className="border-t border-line">
                  <td className="py-2">{levelLabel(row.priceLevelId)}</td>
                  <td className="py-2">{unitLabel(row.unitId)}</td>
                  <td className="py-2 text-end font-mono">{formatMoney(row.price)}</td>
                  <td className="py-2 text-end font-mono">{formatQuantity(row.minQuantity)}</td>
                  <td className="py-2 text-end">
                    {canDelete && (
                      <Button
                        size="sm"
                        variant="ghost"
                        aria-label={t("products.tiers.remove")}
                        disabled={remove.isPending}
                        onClick={() => removeRow(row)}
                      >
                        <Trash2 className="h-4 w-4" aria-hidden />
                      </Button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}

        {canAdd &&
          (levels.length === 0 ? (
            <p className="text-sm text-muted">{t("products.tiers.noLevels")}</p>
          ) : (
            // The tier typed is an editor of its own: it asks before it goes until it is added
            // (a saved product's tier is saved at once, a new product's goes into its draft).
            <div
              ref={entry}
              className="grid grid-cols-1 items-end gap-3 md:grid-cols-5"
              data-testid="tier-form"
              data-ferrovane-editor
            >
              <Field
                id="tier-level"
                label={t("products.tiers.level")}
                error={errors.priceLevelId && t(errors.priceLevelId)}
              >
                <Select
                  id="tier-level"
                  value={value.priceLevelId}
                  onChange={(e) => setForm({ ...value, priceLevelId: e.target.value })}
                >
                  {levels.map((level) => (
                    <option key={level.id} value={level.id}>
                      {level.name}
                    </option>
                  ))}
                </Select>
              </Field>
              <Field
                id="tier-unit"
                label={t("products.tiers.unit")}
                error={errors.unitId && t(errors.unitId)}
              >
                <Select
                  id="tier-unit"
                  value={value.unitId}
                  onChange={(e) => setForm({ ...value, unitId: e.target.value })}
                >
                  {profileUnits.length === 0 && (
                    <option value="">{t("products.units.none")}</option>
                  )}
                  {profileUnits.map((u) => (
                    <option key={u.id} value={u.id}>
                      {unitChoiceLabel(u)}
                    </option>
                  ))}
                </Select>
              </Field>
              <Field
                id="tier-price"
                label={t("products.tiers.price")}
                error={errors.price && t(errors.price)}
              >
                <Input
                  id="tier-price"
                  inputMode="decimal"
                  className="ltr-field"
                  value={value.price}
                  aria-invalid={!!errors.price}
                  onChange={(e) => setForm({ ...value, price: e.target.value })}
                />
              </Field>
              <Field
                id="tier-min"
                label={t("products.tiers.minQuantity")}
                error={errors.minQuantity && t(errors.minQuantity)}
              >
                <Input
                  id="tier-min"
                  inputMode="numeric"
                  className="ltr-field"
                  value={value.minQuantity}
                  aria-invalid={!!errors.minQuantity}
                  onChange={(e) => setForm({ ...value, minQuantity: e.target.value })}
                />
              </Field>
              <Button variant="secondary" onClick={add} busy={upsert.isPending}>
                {t("products.tiers.add")}
              </Button>
            </div>
          ))}
      </section>
    </div>
  );
}
