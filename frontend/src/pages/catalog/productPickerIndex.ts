// Type-ahead search over a product list by SKU and name (the shared picker
// index of lib/pickerIndex, read by SKU as the code).
import {
  buildPickerIndex as buildIndex,
  searchPickerIndex as searchIndex,
  type PickerIndex,
  type PickerMatches as Matches,
} from "../../lib/pickerIndex";
import type { ProductRecord } from "./productModel";

export type ProductPickerIndex = PickerIndex<ProductRecord>;
export type PickerMatches = Matches<ProductRecord>;

export const PRODUCT_FIELDS = {
  code: (p: ProductRecord) => p.sku,
  name: (p: ProductRecord) => p.name,
};

/** The index of a list, in name order. */
export function buildPickerIndex(products: readonly ProductRecord[]): ProductPickerIndex {
  return buildIndex(products, PRODUCT_FIELDS);
}

/** The products matching the query over SKU and name, best first, at most `limit`. */
export function searchPickerIndex(
  index: ProductPickerIndex,
  query: string,
  limit = 50,
  accept?: (p: ProductRecord) => boolean,
): PickerMatches {
  return searchIndex(index, query, limit, accept);
}
