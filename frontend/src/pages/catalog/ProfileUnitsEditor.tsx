// Further units of a new product's measurement profile: each with how many
// stock units one of it holds and its roles; and a new catalogue unit made
// from a name and a symbol.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Plus, Trash2 } from "lucide-react";
import { Button, Field, Input, Select } from "../../components/ui";
import { errorText } from "../../ipc/errors";
import { formatQuantity } from "../../lib/format";
import { toast } from "../../state/toasts";
import { checkProfileUnit, type ProfileUnitDraft, type ProfileUnitErrors } from "./profileUnits";
import { unitChoiceLabel, type UnitChoice } from "./productModel";
import { UnitCodeExhaustedError } from "./unitCode";
import { unitChoice, useCreateUnitFromName } from "./uomApi";

/** A choice among units by code, with an empty "choose" entry. */
export function UnitSelect({
  id,
  units,
  value,
  invalid,
  placeholderKey = "products.units.choose",
  onChange,
}: {
  id: string;
  units: UnitChoice[];
  value: string;
  invalid?: boolean;
  /** Catalogue key of the empty entry's text. */
  placeholderKey?: string;
  onChange: (unit: UnitChoice | null) => void;
}) {
  const { t } = useTranslation("catalog");
  return (
    <Select
      id={id}
      value={value}
      aria-invalid={invalid}
      onChange={(e) => onChange(units.find((u) => u.id === e.target.value) ?? null)}
    >
      <option value="">{t(placeholderKey)}</option>
      {units.map((u) => (
        <option key={u.id} value={u.id}>
          {unitChoiceLabel(u)}
        </option>
      ))}
    </Select>
  );
}

const ROLES = ["isStock", "isSales", "isPurchase"] as const;

const blank = (): ProfileUnitDraft => ({
  unitId: "",
  code: "",
  toStockFactor: "",
  isStock: false,
  isSales: true,
  isPurchase: true,
});

export function ProfileUnitsEditor({
  stockUnit,
  unitChoices,
  units,
  offered,
  onChange,
}: {
  stockUnit: UnitChoice;
  unitChoices: UnitChoice[];
  units: ProfileUnitDraft[];
  /** A unit just created on the page: it becomes the form's unit. */
  offered?: UnitChoice | null;
  onChange: (units: ProfileUnitDraft[]) => void;
}) {
  const { t } = useTranslation("catalog");
  const [form, setForm] = useState<ProfileUnitDraft>(blank);
  const [errors, setErrors] = useState<ProfileUnitErrors>({});
  useEffect(() => {
    if (offered && offered.id !== stockUnit.id)
      setForm((f) => ({ ...f, unitId: offered.id, code: offered.code }));
  }, [offered, stockUnit.id]);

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
              <span className="text-muted">
                {t("products.units.holds", {
                  count: formatQuantity(u.toStockFactor),
                  unit: stockUnit.code,
                })}
              </span>
              <span className="text-muted">
                {ROLES.filter((r) => u[r])
                  .map((r) => t(`products.units.role.${r}`))
                  .join(", ")}
              </span>
              <Button
                size="sm"
                variant="ghost"
                aria-label={t("products.units.remove")}
                onClick={() => onChange(units.filter((x) => x.unitId !== u.unitId))}
              >
                <Trash2 className="h-4 w-4" aria-hidden />
              </Button>
            </li>
          ))}
        </ul>
      )}
      <div className="grid grid-cols-1 items-end gap-3 md:grid-cols-4">
        <Field
          id="profile-unit"
          label={t("products.units.unit")}
          error={errors.unitId && t(errors.unitId)}
        >
          <UnitSelect
            id="profile-unit"
            placeholderKey="products.units.chooseOther"
            units={unitChoices}
            value={form.unitId}
            onChange={(unit) =>
              setForm({ ...form, unitId: unit?.id ?? "", code: unit?.code ?? "" })
            }
          />
        </Field>
        <Field
          id="profile-factor"
          label={t("products.units.factor", { unit: stockUnit.code })}
          error={errors.toStockFactor && t(errors.toStockFactor)}
        >
          <Input
            id="profile-factor"
            inputMode="decimal"
            className="ltr-field"
            value={form.toStockFactor}
            onChange={(e) => setForm({ ...form, toStockFactor: e.target.value })}
          />
        </Field>
        <fieldset className="flex flex-col gap-1 text-sm">
          <legend className="mb-1 font-medium">{t("products.units.roles")}</legend>
          <div className="flex gap-3">
            {ROLES.map((r) => (
              <label key={r} className="flex items-center gap-1">
                <input
                  type="checkbox"
                  checked={form[r]}
                  onChange={(e) => setForm({ ...form, [r]: e.target.checked })}
                />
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

/**
 * A new unit of the catalogue from a name and a symbol; its code is made from
 * them. Closed it is one button; `onCreated` receives the new unit.
 */
export function NewUnitForm({ onCreated }: { onCreated: (unit: UnitChoice) => void }) {
  const { t } = useTranslation(["catalog", "common"]);
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [symbol, setSymbol] = useState("");
  const [error, setError] = useState<string | undefined>();
  const create = useCreateUnitFromName();

  const close = () => {
    setOpen(false);
    setName("");
    setSymbol("");
    setError(undefined);
  };

  const submit = () => {
    if (create.isPending) return;
    if (name.trim() === "") {
      setError(t("products.units.new.nameRequired"));
      return;
    }
    setError(undefined);
    create.mutate(
      { name, symbol },
      {
        onSuccess: (unit) => {
          toast({
            variant: "success",
            title: t("products.units.new.created", { code: unit.code }),
          });
          close();
          onCreated(unitChoice(unit));
        },
        onError: (err) => {
          const text =
            err instanceof UnitCodeExhaustedError
              ? t("products.units.new.codeExhausted", { name: err.unitName })
              : errorText(err, t("products.units.new.failed"));
          setError(text);
          toast({ variant: "danger", title: t("products.units.new.failed"), description: text });
        },
      },
    );
  };

  if (!open) {
    return (
      <div>
        <Button variant="secondary" size="sm" onClick={() => setOpen(true)}>
          <Plus className="h-4 w-4" aria-hidden />
          {t("products.units.new.open")}
        </Button>
      </div>
    );
  }
  return (
    <div
      className="flex flex-col gap-2 rounded-md border border-line p-3"
      data-testid="new-unit-form"
    >
      <h3 className="text-sm font-semibold">{t("products.units.new.title")}</h3>
      <div className="grid grid-cols-1 items-end gap-3 md:grid-cols-4">
        <Field id="new-unit-name" label={t("products.units.new.name")} error={error}>
          <Input
            id="new-unit-name"
            value={name}
            aria-invalid={!!error}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                submit();
              }
            }}
          />
        </Field>
        <Field id="new-unit-symbol" label={t("products.units.new.symbol")}>
          <Input
            id="new-unit-symbol"
            className="ltr-field"
            value={symbol}
            onChange={(e) => setSymbol(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                submit();
              }
            }}
          />
        </Field>
        <Button onClick={submit} busy={create.isPending}>
          {t("products.units.new.create")}
        </Button>
        <Button variant="ghost" onClick={close} disabled={create.isPending}>
          {t("common:actions.cancel")}
        </Button>
      </div>
      <p className="text-xs text-muted">{t("products.units.new.hint")}</p>
    </div>
  );
}
