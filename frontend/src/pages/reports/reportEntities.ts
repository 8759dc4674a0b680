// The entity pickers of a report's parameter form: which parameters name a
// branch, customer, supplier, product or driver, and the options of each,
// labelled with the code (the SKU for products), " · " and the name. The
// lists are read whole (5,000 rows, no filter, no branch).
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../../ipc/client";

export type ReportEntity = "branch" | "customer" | "supplier" | "product" | "driver";

const ENTITY_OF_PARAMETER: Record<string, ReportEntity> = {
  location_id: "branch",
  from_location_id: "branch",
  to_location_id: "branch",
  customer_id: "customer",
  supplier_id: "supplier",
  product_id: "product",
  driver_id: "driver",
};

export function entityOf(key: string): ReportEntity | undefined {
  return ENTITY_OF_PARAMETER[key];
}

export interface EntityOption {
  value: string;
  label: string;
}

interface Coded {
  id: string;
  code?: string | null;
  sku?: string | null;
  name: string;
}

const WHOLE_LIST = { page: 1, pageSize: 5000 };

function listOf(entity: ReportEntity): Promise<Coded[]> {
  switch (entity) {
    case "branch":
      return invoke<Coded[]>("inv_list_locations");
    case "customer":
      return invoke<Coded[]>("trading_list_customers", { filter: WHOLE_LIST });
    case "supplier":
      return invoke<Coded[]>("trading_list_suppliers", { filter: WHOLE_LIST });
    case "product":
      return invoke<Coded[]>("catalog_list_products", { filter: {} });
    case "driver":
      return invoke<Coded[]>("logistics_list_drivers");
  }
}

export function entityOptions(entity: ReportEntity, rows: Coded[]): EntityOption[] {
  return rows.map((r) => {
    const code = entity === "product" ? r.sku : r.code;
    return { value: r.id, label: code ? `${code} · ${r.name}` : r.name };
  });
}

export function useEntityOptions(entity: ReportEntity, enabled: boolean) {
  return useQuery({
    queryKey: ["reports", "entities", entity],
    queryFn: async () => entityOptions(entity, await listOf(entity)),
    enabled,
    meta: { suppressErrorToast: true },
  });
}
