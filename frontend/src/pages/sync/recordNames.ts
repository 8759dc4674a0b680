// The names of the records a change or a queued upload may point at
// (customers, suppliers, employees, locations, products), by their whole ids
// (never by a part: records made in the same minute share it). Each list is
// read only for a user who may list it, and comes from the same cache the
// pickers fill, so a page that shows them already has them.
import { useMemo } from "react";
import { byWholeId, type RecordNames } from "../../lib/activityText";
import { productStore } from "../catalog/productsApi";
import { employeeStore } from "../hr/employeesApi";
import { rowsOf } from "../inventory/inventoryApi";
import { customerStore, supplierStore } from "../parties/partiesApi";
import { useLocationNames } from "../inventory/StockDocumentParts";

export function useRecordNames(): RecordNames {
  const customers = customerStore.useListQuery();
  const suppliers = supplierStore.useListQuery();
  const employees = employeeStore.useListQuery();
  const locations = useLocationNames();
  const products = productStore.useListQuery();
  return useMemo(() => {
    const names = new Map<string, string>();
    for (const c of rowsOf(customers.data)) names.set(c.id, c.name);
    for (const s of rowsOf(suppliers.data)) names.set(s.id, s.name);
    for (const e of rowsOf(employees.data)) names.set(e.id, e.fullName);
    for (const l of locations) names.set(l.id, l.name);
    for (const p of rowsOf(products.data)) names.set(p.id, p.sku ? `${p.name} (${p.sku})` : p.name);
    return byWholeId(names);
  }, [customers.data, suppliers.data, employees.data, locations, products.data]);
}
