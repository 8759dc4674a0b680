// A product choice with type-ahead search over SKU and name (the shared
// record picker, read by SKU as the code). A filter passes `emptyChoice`
// ("All products"): that choice heads the list and clears the value.
import { useTranslation } from "react-i18next";
import { RecordPicker, type RecordFieldProps } from "../../components/RecordPicker";
import type { ProductRecord } from "./productModel";
import { PRODUCT_FIELDS } from "./productPickerIndex";

export function productChoiceLabel(p: ProductRecord): string {
  return p.sku ? `${p.name} (${p.sku})` : p.name;
}

export function ProductPicker({
  products,
  placeholder,
  ...rest
}: RecordFieldProps<ProductRecord> & {
  products: readonly ProductRecord[];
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
