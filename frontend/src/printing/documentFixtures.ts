// Small records of every printable kind, shaped as the loading commands answer, for the model,
// receipt and sheet tests.
import type {
  DeliveryDoc,
  DocumentBranding,
  OrderLine,
  PartyRecord,
  PrintSource,
  SalesOrderDoc,
  UnitProfile,
} from "./documentModel";
import { readBranding } from "./documentModel";

export const LOCATION = "loc-1";

export function branding(change: Partial<DocumentBranding> = {}): DocumentBranding {
  return { ...readBranding({}), ...change };
}

export const customer: PartyRecord = {
  id: "cust-1",
  name: "Hamid Traders",
  contact: { phone: "042-1111111", mobile: "0300-1234567" },
  address: { line1: "12 Mall Road", city: "Lahore", state: "Punjab" },
};

export function line(change: Partial<OrderLine> & { id: string }): OrderLine {
  return {
    productId: `p-${change.id}`,
    productName: "Mixer tap",
    productSku: "TAP-1",
    quantity: "10",
    unitPrice: "100",
    taxRate: "0",
    discountRate: "0",
    lineTotal: "1000",
    baseUom: "pcs",
    displayQuantity: "10",
    displayUnitPrice: "100",
    ...change,
  };
}

export function order(items: OrderLine[], change: Partial<SalesOrderDoc> = {}): SalesOrderDoc {
  return {
    id: "so-1",
    soNumber: "SO-2026-000001",
    customerId: customer.id,
    customerName: "Hamid Traders",
    locationId: LOCATION,
    orderDate: "2026-06-28",
    amounts: {
      subtotal: "1000",
      tax_amount: "0",
      discount_amount: "0",
      shipping_amount: "0",
      total_amount: "1000",
      paid_amount: "0",
    },
    creditApplied: "0",
    items,
    charges: [],
    ...change,
  };
}

export function delivery(
  id: string,
  number: string,
  lines: { orderLine: string; quantity: string }[],
  change: Partial<DeliveryDoc> = {},
): DeliveryDoc {
  return {
    id,
    deliveryNumber: number,
    salesOrderId: "so-1",
    salesOrderNumber: "SO-2026-000001",
    customerId: customer.id,
    customer: { id: customer.id, name: customer.name, phone: "042-1111111" },
    fromLocationId: LOCATION,
    status: "planned",
    deliveryAddress: "12 Mall Road",
    estimatedWeightKg: "0",
    createdAt: "2026-06-28T10:00:00Z",
    lineItems: lines.map((l, i) => ({
      id: `${id}-l${i}`,
      productId: `p-${l.orderLine}`,
      salesOrderItemId: l.orderLine,
      productName: "Mixer tap",
      productSku: "TAP-1",
      unitId: "u-pcs",
      unitCode: "pcs",
      stockQuantity: l.quantity,
      deliveredQuantity: "0",
    })),
    ...change,
  };
}

/** A product counted in pieces, sold in boxes of 12. */
export function boxProfile(productId: string): UnitProfile {
  return {
    profile: {
      productId,
      stockUnitId: "u-pcs",
      defaultSalesUnitId: "u-box",
      defaultPriceUnitId: "u-box",
    },
    edges: [
      { unitId: "u-box", unitCode: "box", toStockFactor: "12", sortOrder: 0 },
      { unitId: "u-pcs", unitCode: "pcs", toStockFactor: "1", isStock: true, sortOrder: 1 },
    ],
  };
}

export function salesSource(
  o: SalesOrderDoc,
  deliveries: DeliveryDoc[] = [],
  profiles: UnitProfile[] = [],
): Extract<PrintSource, { kind: "sales_order" }> {
  return {
    kind: "sales_order",
    order: o,
    customer,
    deliveries,
    profiles: new Map(profiles.map((p) => [p.profile.productId, p])),
  };
}
