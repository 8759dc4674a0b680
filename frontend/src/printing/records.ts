/**
 * The records more than one document kind reads (parties, order lines, sales orders, deliveries,
 * the lines of a stock slip), in the fields the builders use, and the helpers that load them.
 * A kind's own record lives in its file under kinds/.
 */

export type Call = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

/** A list an answer may leave out or send as null: empty. */
export const list = <T>(v: T[] | null | undefined): T[] => (Array.isArray(v) ? v : []);

export interface Address {
  line1?: string | null;
  city?: string | null;
  state?: string | null;
}
export interface PartyRecord {
  id: string;
  name: string;
  contact?: { phone?: string | null; mobile?: string | null } | null;
  address?: Address | null;
}

/** The customer or supplier of a document; none without an id. */
export async function optionalParty(call: Call, command: string, id: string | null | undefined) {
  if (!id) return null;
  return call<PartyRecord>(command, { id, locationId: null });
}

/** The number a party is reached at by message: the mobile first. */
export const sharePhoneOf = (p: PartyRecord | null) =>
  (p?.contact?.mobile || p?.contact?.phone || "").trim() || undefined;

export interface OrderLine {
  id: string;
  productId?: string | null;
  customName?: string | null;
  customUnit?: string | null;
  productName?: string | null;
  productSku?: string | null;
  /** Stock units. */
  quantity: string;
  receivedQuantity?: string | null;
  damagedQuantity?: string | null;
  shippedQuantity?: string | null;
  /** Per stock unit. */
  unitPrice: string;
  taxRate?: string | null;
  discountRate?: string | null;
  lineTotal: string;
  unitId?: string | null;
  baseUom?: string | null;
  salesUom?: string | null;
  billReference?: string | null;
  billDate?: string | null;
  displayQuantity?: string | null;
  displayUnitPrice?: string | null;
}

export interface Charge {
  chargeKind: string;
  amount: string;
  taxable: boolean;
  billedTo: string;
}

export interface Amounts {
  subtotal?: string;
  tax_amount?: string;
  discount_amount?: string;
  shipping_amount?: string;
  total_amount?: string;
  paid_amount?: string;
}

export interface SalesOrderDoc {
  id: string;
  soNumber?: string | null;
  customerId?: string | null;
  customerName?: string | null;
  locationId?: string | null;
  orderDate: string;
  amounts: Amounts;
  creditApplied?: string | null;
  items: OrderLine[];
  charges: Charge[];
  shippingAddress?: string | null;
}

/** A sales order as answered, its lines and charges always lists. */
export function salesOrderDoc(o: SalesOrderDoc): SalesOrderDoc {
  return { ...o, items: list(o.items), charges: list(o.charges) };
}

export interface DeliveryLine {
  id: string;
  productId?: string | null;
  salesOrderItemId: string;
  productName?: string | null;
  productSku?: string | null;
  unitId?: string | null;
  unitCode?: string | null;
  stockQuantity: string;
  deliveredQuantity?: string | null;
}

export interface DeliveryDoc {
  id: string;
  deliveryNumber?: string | null;
  reference?: string | null;
  vehicleNumber?: string | null;
  salesOrderId: string;
  salesOrderNumber?: string | null;
  customerId?: string | null;
  customer?: { id: string; name: string; phone?: string | null } | null;
  fromLocationId?: string | null;
  driver?: { name: string; phone?: string | null } | null;
  status: string;
  scheduledDate?: string | null;
  deliveryAddress?: string | null;
  estimatedWeightKg?: string | null;
  lineItems?: DeliveryLine[];
  createdAt: string;
}

/** The deliveries of a sales order, cancelled ones included. */
export async function orderDeliveries(call: Call, salesOrderId: string) {
  return list(
    await call<DeliveryDoc[]>("logistics_list_deliveries", { salesOrderId, locationId: null }),
  );
}

/** A line of a return or damage slip. */
export interface ReturnLine {
  id: string;
  productId?: string | null;
  productName?: string | null;
  productSku?: string | null;
  unitId?: string | null;
  stockQuantity: string;
  unitCost?: string | null;
  lineTotal?: string | null;
}

export interface UnitRecord {
  id: string;
  code: string;
  symbol?: string | null;
}
