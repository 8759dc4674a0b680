// A confirmed sales order of one line (five "Mixer tap" at 100) for page
// tests against a fake back end, at the version and shipped quantity a test
// needs.
import type { SalesOrderRecord } from "../pages/trading/salesOrdersApi";

export interface OneLineOrderIds {
  order: string;
  line: string;
  product: string;
  customer: string;
  location: string;
  unit: string;
}

export function oneLineOrder(
  ids: OneLineOrderIds,
  version: number,
  shippedQuantity: string,
): SalesOrderRecord {
  return {
    id: ids.order,
    soNumber: "SO-2026-000001",
    customerId: ids.customer,
    locationId: ids.location,
    status: "confirmed",
    orderDate: "2026-03-01",
    amounts: {
      subtotal: "500.0000",
      tax_amount: "0.0000",
      discount_amount: "0.0000",
      shipping_amount: "0.0000",
      total_amount: "500.0000",
      paid_amount: "0.0000",
    },
    createdBy: { id: "u1", name: "Sara Khan" },
    items: [
      {
        id: ids.line,
        productId: ids.product,
        productName: "Mixer tap",
        productSku: "MT-1",
        quantity: "5.0000",
        billReference: "B-1",
        shippedQuantity,
        returnedStockQuantity: "0.0000",
        unitPrice: "100.0000",
        taxRate: "0.0000",
        discountRate: "0.0000",
        lineTotal: "500.0000",
        unitId: ids.unit,
        baseUom: "Piece",
        displayQuantity: "5.0000",
        displayUnitPrice: "100.0000",
      },
    ],
    charges: [],
    version,
    createdAt: "2026-03-01T10:00:00Z",
    updatedAt: "2026-03-01T10:00:00Z",
    estimatedWeightKg: "0",
    creditApplied: "0",
    stockWarnings: [],
  };
}
