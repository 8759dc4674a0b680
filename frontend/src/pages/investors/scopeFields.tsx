// The scope of a plan or a pool: the branch it is tied to, or the products it
// counts (each chosen once, removable), as both editors ask for them.
import { useMemo } from "react";
import { Button, Field } from "../../components/ui";
import { RecordChoiceRow } from "../../components/RecordChoice";
import { ProductPicker, productChoiceLabel } from "../catalog/ProductPicker";
import { productStore } from "../catalog/productsApi";
import { rowsOf } from "../inventory/inventoryApi";
import { useLocationNames } from "../inventory/StockDocumentParts";

export function ScopeLocationField(props: {
  id: string;
  label: string;
  value: string;
  onChange: (id: string) => void;
  error?: string;
}) {
  const locations = useLocationNames();
  const rows = useMemo(() => locations, [locations]);
  return (
    <RecordChoiceRow
      id={props.id}
      kind="location"
      label={props.label}
      items={rows}
      value={props.value}
      onChange={props.onChange}
      error={props.error}
    />
  );
}

export function ScopeProductsField(props: {
  id: string;
  label: string;
  removeLabel: string;
  placeholder: string;
  value: string[];
  onChange: (ids: string[]) => void;
  error?: string;
}) {
  const { value, onChange, error } = props;
  const products = productStore.useListQuery();
  const rows = useMemo(() => rowsOf(products.data), [products.data]);
  const byId = useMemo(() => new Map(rows.map((p) => [p.id, p])), [rows]);
  const chosen = new Set(value);
  return (
    <Field id={props.id} label={props.label} error={error}>
      <div className="flex flex-col gap-2">
        <ul className="flex flex-wrap gap-2">
          {value.map((id) => {
            const p = byId.get(id);
            return (
              <li key={id} className="flex items-center gap-1 rounded border border-line px-2 py-1">
                <span className="text-sm">{p ? productChoiceLabel(p) : id}</span>
                <Button
                  size="sm"
                  variant="ghost"
                  aria-label={props.removeLabel}
                  onClick={() => onChange(value.filter((x) => x !== id))}
                >
                  ×
                </Button>
              </li>
            );
          })}
        </ul>
        <ProductPicker
          id={props.id}
          products={rows}
          value=""
          accept={(p) => !chosen.has(p.id)}
          onChange={(id) => id && onChange([...value, id])}
          invalid={!!error}
          placeholder={props.placeholder}
        />
      </div>
    </Field>
  );
}
