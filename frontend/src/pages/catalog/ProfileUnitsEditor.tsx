// Further units of a new product's measurement profile: each with how many
// stock units one of it holds and its roles.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Trash2 } from "lucide-react";
import { Button, Field, Input, Select } from "../../components/ui";
import { formatQuantity } from "../../lib/format";
import { checkProfileUnit, type ProfileUnitDraft, type ProfileUnitErrors } from "./profileUnits";
import type { UnitChoice } from "./productModel";

/** A choice among units by code, with an empty "choose" entry. */
export function UnitSelect({
  id,
  units,
  value,
  invalid,
  onChange,
}: {
  id: string;
  units: UnitChoice[];
  value: string;
  invalid?: boolean;
  onChange: (unit: UnitChoice | null) => void;
}) {
  const { t } = useTranslation("catalog");
  return (
    <Select id={id} value={value} aria-invalid={invalid} onChange={(e) => onChange(units.find((u) => u.id === e.target.value) ?? null)}>
      <option value="">{t("products.units.choose")}</option>
      {units.map((u) => (
        <option key={u.id} value={u.id}>
          {u.code}
        </option>
      ))}
    </Select>
  );
}

const ROLES = ["isStock", "isSales", "isPurchase"] as const;

const blank = (): ProfileUnitDraft => ({ unitId: "", code: "", toStockFactor: "", isStock: false, isSales: true, isPurchase: true });

export function ProfileUnitsEditor({
  stockUnit,
  unitChoices,
  units,
  onChange,
}: {
  stockUnit: UnitChoice;
  unitChoices: UnitChoice[];
  units: ProfileUnitDraft[];
  onChange: (units: ProfileUnitDraft[]) => void;
}) {
  const { t } = useTranslation("catalog");
  const [form, setForm] = useState<ProfileUnitDraft>(blank);
  const [errors, setErrors] = useState<ProfileUnitErrors>({});

  const add = () => {
    const found = checkProfileUnit(form, stockUnit.id, units);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    onChange([...units, form]);
    setForm(blank());
  };

  return (
    <div className="flex flex-col gap-3" data-testid="profile-units">
      <h3 className="text-sm font-semibold">{t("products.units.other")}</h3>
      {units.length > 0 && (
        <ul className="flex flex-col gap-1 text-sm">
          {units.map((u) => (
            <li key={u.unitId} className="flex items-center gap-3">
              <span className="font-medium">{u.code}</span>
              <span className="text-muted">{t("products.units.holds", { count: formatQuantity(u.toStockFactor), unit: stockUnit.code })}</span>
              <span className="text-muted">{ROLES.filter((r) => u[r]).map((r) => t(`products.units.role.${r}`)).join(", ")}</span>
              <Button size="sm" variant="ghost" aria-label={t("products.units.remove")} onClick={() => onChange(units.filter((x) => x.unitId !== u.unitId))}>
                <Trash2 className="h-4 w-4" aria-hidden />
              </Button>
            </li>
          ))}
        </ul>
      )}
      <div className="grid grid-cols-1 items-end gap-3 md:grid-cols-4">
        <Field id="profile-unit" label={t("products.units.unit")} error={errors.unitId && t(errors.unitId)}>
          <UnitSelect id="profile-unit" units={unitChoices} value={form.unitId} onChange={(unit) => setForm({ ...form, unitId: unit?.id ?? "", code: unit?.code ?? "" })} />
        </Field>
        <Field id="profile-factor" label={t("products.units.factor", { unit: stockUnit.code })} error={errors.toStockFactor && t(errors.toStockFactor)}>
          <Input id="profile-factor" inputMode="decimal" className="ltr-field" value={form.toStockFactor} onChange={(e) => setForm({ ...form, toStockFactor: e.target.value })} />
        </Field>
        <fieldset className="flex flex-col gap-1 text-sm">
          <legend className="mb-1 font-medium">{t("products.units.roles")}</legend>
          <div className="flex gap-3">
            {ROLES.map((r) => (
              <label key={r} className="flex items-center gap-1">
                <input type="checkbox" checked={form[r]} onChange={(e) => setForm({ ...form, [r]: e.target.checked })} />
                {t(`products.units.role.${r}`)}
              </label>
            ))}
          </div>
          {errors.roles && (
            <p role="alert" className="text-xs text-danger">
              {t(errors.roles)}
            </p>
          )}
        </fieldset>
        <Button variant="secondary" onClick={add}>
          {t("products.units.add")}
        </Button>
      </div>
    </div>
  );
}
