// The choices of a report's entity parameters (customer_id, supplier_id,
// product_id): every record of the kind, each labelled with its code (the
// SKU for products), " · " and its name.
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../../ipc/client";

export interface EntityOption {
  value: string;
  label: string;
}

export type EntityKind = "customer" | "supplier" | "product";

/** The entity kind a parameter key names, if any. */
export function entityKindOf(key: string): EntityKind | null {
  if (key === "customer_id") return "customer";
  if (key === "supplier_id") return "supplier";
  if (key === "product_id") return "product";
  return null;
}

const WHOLE_LIST = { page: 1, pageSize: 5000 };

interface EntityRecord {
  id: string;
  code?: string;
  sku?: string;
  name: string;
}

async function listEntities(kind: EntityKind): Promise<EntityOption[]> {
  const records =
    kind === "product"
      ? await invoke<EntityRecord[]>("catalog_list_products", { filter: {} })
      : await invoke<EntityRecord[]>(
          kind === "customer" ? "trading_list_customers" : "trading_list_suppliers",
          { filter: WHOLE_LIST },
        );
  return records.map((r) => ({
    value: r.id,
    label: `${(kind === "product" ? r.sku : r.code) ?? ""} · ${r.name}`,
  }));
}

export function useEntityOptions(kind: EntityKind | null) {
  return useQuery({
    queryKey: ["reports", "entities", kind],
    queryFn: () => listEntities(kind!),
    enabled: kind !== null,
    meta: { suppressErrorToast: true },
  });
}
