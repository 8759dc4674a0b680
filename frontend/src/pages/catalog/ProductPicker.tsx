// A product choice with type-ahead search over SKU and name (the shared
// record picker, read by SKU as the code). A filter passes `emptyChoice`
// ("All products"): that choice heads the list and clears the value.
import { useTranslation } from "react-i18next";
import { RecordPicker } from "../../components/RecordPicker";
import type { ProductRecord } from "./productModel";
import { PRODUCT_FIELDS } from "./productPickerIndex";

export function productChoiceLabel(p: ProductRecord): string {
  return p.sku ? `${p.name} (${p.sku})` : p.name;
}

export function ProductPicker({
  products,
  placeholder,
  ...rest
}: {
  id?: string;
  products: readonly ProductRecord[];
  /** The chosen product's id, or "". */
  value: string;
  onChange: (id: string) => void;
  /** Which products may be offered (the chosen one shows regardless). */
  accept?: (p: ProductRecord) => boolean;
  disabled?: boolean;
  invalid?: boolean;
  placeholder?: string;
  /** A first choice that clears the value (a filter's "All products"). */
  emptyChoice?: string;
  "aria-label"?: string;
  "aria-describedby"?: string;
}) {
  const { t } = useTranslation("catalog");
  return (
    <RecordPicker
      {...rest}
      items={products}
      fields={PRODUCT_FIELDS}
      display={productChoiceLabel}
      placeholder={placeholder ?? (rest.emptyChoice ? undefined : t("picker.placeholder"))}
      noMatches={t("picker.noMatches")}
    />
  );
}
