// The "Formula" tab: the recipe of a product, as input products with their
// quantities for a chosen output quantity.
import { useCallback, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { Plus, Trash2 } from "lucide-react";
import { Button, Field, Input, Spinner } from "../../components/ui";
import { formatQuantity } from "../../lib/format";
import { nextLineKey, type FormulaDraft, type FormulaLineDraft } from "./formula";
import { ProductPicker } from "./ProductPicker";
import type { ProductRecord, UnitChoice } from "./productModel";

export function FormulaPanel({
  formula,
  productId,
  products,
  units,
  readOnly,
  error,
  onChange,
}: {
  formula: FormulaDraft;
  productId?: string;
  products: ProductRecord[];
  /** The unit catalogue, for the code of a line whose unit is not its input's stock unit. */
  units: UnitChoice[];
  readOnly: boolean;
  error?: string;
  onChange: (formula: FormulaDraft) => void;
}) {
  const { t } = useTranslation("catalog");
  const byId = useMemo(() => new Map(products.map((p) => [p.id, p])), [products]);
  // Inputs on offer: every listed product but this one, searched by name and SKU in each line.
  const offered = useCallback((p: ProductRecord) => p.id !== productId, [productId]);

  if (!formula.known) return <Spinner />;

  const set = (next: Partial<FormulaDraft>) => onChange({ ...formula, ...next, touched: true });
  const setLine = (key: string, patch: Partial<FormulaLineDraft>) =>
    set({ lines: formula.lines.map((l) => (l.key === key ? { ...l, ...patch } : l)) });
  const chooseProduct = (key: string, id: string) =>
    // A line's unit is its input's stock unit.
    setLine(key, { inputProductId: id, unitId: byId.get(id)?.uom?.stockUnitId ?? "" });
  const unitCode = (line: FormulaLineDraft) => {
    const p = byId.get(line.inputProductId);
    if (p?.uom?.stockUnitId === line.unitId) return p.uom.stockUom;
    return units.find((u) => u.id === line.unitId)?.code ?? "";
  };

  return (
    <div className="flex max-w-4xl flex-col gap-4">
      <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
        <Field
          id="formula-output"
          label={t("products.formula.outputQuantity")}
          hint={t("products.formula.outputHint")}
        >
          <Input
            id="formula-output"
            inputMode="decimal"
            className="ltr-field"
            value={formula.outputQuantity}
            readOnly={readOnly}
            onChange={(e) => set({ outputQuantity: e.target.value })}
          />
        </Field>
      </div>
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
      {formula.lines.length === 0 ? (
        <p className="text-sm text-muted">{t("products.formula.empty")}</p>
      ) : (
        <table className="w-full text-sm" data-testid="formula-lines">
          <thead className="text-xs uppercase text-muted">
            <tr>
              <th scope="col" className="py-2 text-start font-medium">
                {t("products.formula.input")}
              </th>
              <th scope="col" className="py-2 text-start font-medium">
                {t("products.formula.unit")}
              </th>
              <th scope="col" className="py-2 text-end font-medium">
                {t("products.formula.quantity")}
              </th>
              <th scope="col" className="py-2" />
            </tr>
          </thead>
          <tbody>
            {formula.lines.map((line, i) => {
              const input = byId.get(line.inputProductId);
              return (
                <tr key={line.key} className="border-t border-line">
                  <td className="py-2 pe-2">
                    {readOnly ? (
                      input ? (
                        `${input.sku} · ${input.name}`
                      ) : (
                        line.inputProductId
                      )
                    ) : (
                      <ProductPicker
                        aria-label={t("products.formula.inputOf", { number: i + 1 })}
                        products={products}
                        value={line.inputProductId}
                        accept={offered}
                        placeholder={t("products.formula.chooseInput")}
                        onChange={(id) => chooseProduct(line.key, id)}
                      />
                    )}
                  </td>
                  <td className="py-2 pe-2">{unitCode(line)}</td>
                  <td className="py-2 text-end">
                    {readOnly ? (
                      <span className="font-mono">{formatQuantity(line.quantity)}</span>
                    ) : (
                      <Input
                        aria-label={t("products.formula.quantityOf", { number: i + 1 })}
                        inputMode="decimal"
                        className="ltr-field text-end"
                        value={line.quantity}
                        onChange={(e) => setLine(line.key, { quantity: e.target.value })}
                      />
                    )}
                  </td>
                  <td className="py-2 text-end">
                    {!readOnly && (
                      <Button
                        size="sm"
                        variant="ghost"
                        aria-label={t("products.formula.removeLine")}
                        onClick={() =>
                          set({ lines: formula.lines.filter((l) => l.key !== line.key) })
                        }
                      >
                        <Trash2 className="h-4 w-4" aria-hidden />
                      </Button>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {!readOnly && (
        <div>
          <Button
            variant="secondary"
            onClick={() =>
              set({
                lines: [
                  ...formula.lines,
                  { key: nextLineKey(), inputProductId: "", unitId: "", quantity: "" },
                ],
              })
            }
          >
            <Plus className="h-4 w-4" aria-hidden />
            {t("products.formula.addLine")}
          </Button>
        </div>
      )}
    </div>
  );
}
