/**
 * Printed documents from one data-driven model: a loader per document kind reads the records
 * (`loadPrintSource`), a builder turns them and the tenant's document branding into a
 * `PrintDocumentModel` (`buildDocumentModel`), and one sheet layout (DocumentSheet.tsx) draws
 * every model. The thermal receipts of the same records are in receiptTemplates.ts.
 *
 * Choices made here:
 * - The display unit of a line is the caller's choice for the line, else the one remembered for
 *   the document under "ferrovane.lineUnits.v1", else the line's own unit; a unit the product
 *   does not have becomes the product's default sales unit. Cascade units are not offered by the
 *   screens, so none is treated specially.
 * - The caller's lines of a sales order (the screen's unsaved lines) are given in stock units,
 *   like the stored lines; they replace the order's lines and the amounts are worked out again.
 */
import { decAdd, decCompare, decMul, decMulDiv, decSub, normalizeDecimal } from "../lib/decimal";
import { readLineUnits } from "../lib/lineUnits";
import { convertQuantity } from "../lib/uom";
import { formatDateRange, formatMoney, formatQuantity } from "../lib/format";
import { invoke } from "../ipc/client";
import {
  MISSING,
  documentDate,
  documentDateTime,
  formatAmount,
  headerWithCurrency,
  orMissing,
} from "./format";
import type { TenantRecord } from "../app/tenantQueries";
import { brandingForLocation, companyBlock, tenantOf, type DocumentBranding } from "./branding";

// ---------------------------------------------------------------------------------------------
// Kinds

export const DOCUMENT_KINDS = [
  "sales_order",
  "purchase_order",
  "purchase_order_grn",
  "delivery",
  "sales_return",
  "purchase_return",
  "damage_case",
  "quotation",
  "payment",
  "expense",
  "stock_transfer",
  "payroll_register",
  "adjustment_voucher",
  "party_statement",
  "payslip",
] as const;
export type DocumentKind = (typeof DOCUMENT_KINDS)[number];
/** The kinds loaded and built here (statements and payslips have dialogs of their own). */
export type LoadedKind = Exclude<DocumentKind, "party_statement" | "payslip">;

export class UnknownKindError extends Error {
  constructor(kind: string) {
    super(`Printing not yet implemented for document kind: ${kind}`);
    this.name = "UnknownKindError";
  }
}

// ---------------------------------------------------------------------------------------------
// Model

export interface PartyBlock {
  name: string;
  lines: string[];
}

export type BadgeVariant = "success" | "warning" | "danger" | "info" | "neutral";
export type TotalSection = "qty" | "charges" | "payment";
export type TotalEmphasis = "grand" | "highlight";

export interface DocumentColumns {
  code: string;
  billNo?: string;
  progressColumns?: { ordered: string; prev: string; thisQty: string; remaining: string };
  quantity?: string;
  unitPrice?: string;
  amounts?: string[];
  total?: string;
  notes?: string;
}

export interface DocumentItem {
  code: string;
  description?: string;
  billNo?: string;
  progress?: { ordered: string; prev: string; thisQty: string; remaining: string };
  qtyDisplay?: string;
  unitPrice?: string;
  amounts?: string[];
  lineTotal?: string;
  notes?: string[];
}

export interface DocumentGroup {
  heading?: string;
  headingRight?: string;
  items: DocumentItem[];
}

export interface TotalRow {
  label: string;
  value: string;
  section?: TotalSection;
  emphasis?: TotalEmphasis;
}

export interface PrintDocumentModel {
  company: { name: string; lines: string[]; logoDataUrl: string | null };
  title: string;
  metaRows: { label: string; value: string }[];
  partyLabel?: string;
  party?: PartyBlock;
  sharePhone?: string;
  secondary?: { label: string; party: PartyBlock };
  statusLabel?: string;
  statusBadge?: { label: string; variant: BadgeVariant };
  columns: DocumentColumns;
  groups: DocumentGroup[];
  totals: TotalRow[];
  note?: { label: string; value: string };
  signatureLabels?: string[];
  footerNote: string;
  landscape: boolean;
}

// ---------------------------------------------------------------------------------------------
// Branding

export { brandingForLocation, readBranding, type DocumentBranding } from "./branding";

export type Translate = (key: string, values?: Record<string, unknown>) => string;

/** What every builder needs besides the records. */
export interface DocumentContext {
  tenantName: string;
  currencyCode: string;
  /** The tenant's branding; the builder applies the document's location. */
  branding: DocumentBranding;
  /** Texts of the printing namespace ("titles.bill", "labels.date", ...). */
  t: Translate;
}

/** The tenant's name, currency and branding from its settings record. */
export function documentContextOf(tenant: TenantRecord | undefined, t: Translate): DocumentContext {
  const { name, currencyCode, branding } = tenantOf(tenant);
  return { tenantName: name, currencyCode, branding, t };
}

function partyBlock(name: string | null | undefined, lines: (string | null | undefined)[]) {
  return {
    name: (name ?? "").trim() || MISSING,
    lines: lines.map((l) => (l ?? "").trim()).filter((l) => l !== ""),
  };
}

// ---------------------------------------------------------------------------------------------
// Records (the fields the templates read)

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

export interface PurchaseOrderDoc {
  id: string;
  poNumber?: string | null;
  supplierId?: string | null;
  supplierName?: string | null;
  locationId?: string | null;
  orderDate: string;
  receivedDate?: string | null;
  amounts: Amounts;
  items?: OrderLine[];
}

export interface QuotationDoc {
  id: string;
  quoteNumber?: string | null;
  customerId?: string | null;
  customerName?: string | null;
  quoteDate: string;
  validUntil?: string | null;
  terms?: string | null;
  notes?: string | null;
  amounts: Amounts;
  items?: OrderLine[];
}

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

export interface ReturnDoc {
  id: string;
  number?: string | null;
  orderNumber?: string | null;
  party?: { name: string; phone?: string | null } | null;
  locationId?: string | null;
  returnDate: string;
  reason?: string | null;
  /** Refund total (sales) or total cost (purchase). */
  value: string;
  items: ReturnLine[];
}

export interface DamageDoc {
  id: string;
  dcNumber?: string | null;
  kind: string;
  purchaseOrderNumber?: string | null;
  supplier?: { name: string; phone?: string | null } | null;
  locationId?: string | null;
  damageDate: string;
  reason?: string | null;
  items: ReturnLine[];
}

export interface UnitRecord {
  id: string;
  code: string;
  symbol?: string | null;
}

export interface TransactionDoc {
  id: string;
  txNumber?: string | null;
  txType: string;
  txDate: string;
  partyName?: string | null;
  partyCode?: string | null;
  amount: string;
  method?: string | null;
  notes?: string | null;
  allocations?: { referenceNumber?: string | null; amount: string }[];
}

export interface ExpenseDoc {
  id: string;
  expenseNumber?: string | null;
  expenseDate: string;
  locationId?: string | null;
  categoryName?: string | null;
  payeeName?: string | null;
  payerName?: string | null;
  description?: string | null;
  totalAmount: string;
  paymentMethod?: string | null;
  notes?: string | null;
}

export interface TransferDoc {
  id: string;
  transferNumber?: string | null;
  fromLocationId?: string | null;
  fromLocationName?: string | null;
  toLocationName?: string | null;
  notes?: string | null;
  createdAt: string;
  lineItems?: {
    id: string;
    productId: string;
    productName?: string | null;
    sku?: string | null;
    unitId?: string | null;
    unitName?: string | null;
    stockQuantity: string;
  }[];
}

export interface PayrollDoc {
  id: string;
  runNumber?: string | null;
  periodStart: string;
  periodEnd: string;
  payDate: string;
  locationId?: string | null;
  items?: {
    id: string;
    userId: string;
    grossAmount: string;
    allowancesAmount: string;
    overtimeAmount: string;
    deductionsAmount: string;
    advanceDeductionAmount: string;
    netAmount: string;
    notes?: string | null;
  }[];
}

export interface AdjustmentDoc {
  id: string;
  productName?: string | null;
  sku?: string | null;
  locationId?: string | null;
  locationName?: string | null;
  adjustmentType: string;
  stockQuantity: string;
  auditNote?: string | null;
  createdAt: string;
}

/** One unit of a product's set-up (as `catalog_get_product_uoms` answers). */
export interface ProfileUnit {
  unitId: string;
  unitCode: string;
  unitSymbol?: string | null;
  toStockFactor: string;
  isStock?: boolean;
  sortOrder?: number;
}
export interface UnitProfile {
  profile: {
    productId: string;
    stockUnitId: string;
    defaultSalesUnitId?: string | null;
    defaultPriceUnitId?: string | null;
  };
  edges?: ProfileUnit[];
}
export type Profiles = Map<string, UnitProfile>;

export type PrintSource =
  | {
      kind: "sales_order";
      order: SalesOrderDoc;
      customer: PartyRecord | null;
      deliveries: DeliveryDoc[];
      profiles: Profiles;
    }
  | {
      kind: "purchase_order" | "purchase_order_grn";
      order: PurchaseOrderDoc;
      supplier: PartyRecord | null;
      profiles: Profiles;
    }
  | {
      kind: "delivery";
      delivery: DeliveryDoc;
      customer: PartyRecord | null;
      deliveries: DeliveryDoc[];
      order: SalesOrderDoc | null;
      profiles: Profiles;
    }
  | {
      kind: "sales_return" | "purchase_return";
      doc: ReturnDoc;
      units: UnitRecord[];
      profiles: Profiles;
    }
  | { kind: "damage_case"; doc: DamageDoc; units: UnitRecord[]; profiles: Profiles }
  | {
      kind: "quotation";
      quotation: QuotationDoc;
      customer: PartyRecord | null;
      profiles: Profiles;
    }
  | { kind: "payment"; tx: TransactionDoc }
  | { kind: "expense"; expense: ExpenseDoc }
  | { kind: "stock_transfer"; transfer: TransferDoc; profiles: Profiles }
  | {
      kind: "payroll_register";
      run: PayrollDoc;
      employees: { id: string; employeeCode?: string; fullName: string }[];
    }
  | { kind: "adjustment_voucher"; adjustment: AdjustmentDoc };

// ---------------------------------------------------------------------------------------------
// Loading

export type Call = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
const defaultCall: Call = (command, args) => invoke(command, args);

const list = <T>(v: T[] | null | undefined): T[] => (Array.isArray(v) ? v : []);

async function loadProfiles(call: Call, productIds: (string | null | undefined)[]) {
  const ids = [...new Set(productIds.filter((id): id is string => !!id))];
  const out: Profiles = new Map();
  if (ids.length === 0) return out;
  try {
    const details = await call<UnitProfile[] | null>("catalog_get_product_uoms", {
      productIds: ids,
    });
    for (const d of list(details)) if (d?.profile) out.set(d.profile.productId, d);
  } catch {
    // Without unit set-ups every line prints in its own unit.
  }
  return out;
}

async function optionalParty(call: Call, command: string, id: string | null | undefined) {
  if (!id) return null;
  return call<PartyRecord>(command, { id, locationId: null });
}

function salesOrderDoc(o: SalesOrderDoc): SalesOrderDoc {
  return { ...o, items: list(o.items), charges: list(o.charges) };
}

/** The records of one document, by kind; an unknown kind fails. */
export async function loadPrintSource(
  kind: string,
  id: string,
  call: Call = defaultCall,
): Promise<PrintSource> {
  switch (kind) {
    case "sales_order": {
      const order = salesOrderDoc(await call<SalesOrderDoc>("trading_get_sales_order", { id }));
      const [customer, deliveries, profiles] = await Promise.all([
        optionalParty(call, "trading_get_customer", order.customerId),
        call<DeliveryDoc[]>("logistics_list_deliveries", { salesOrderId: id, locationId: null }),
        loadProfiles(
          call,
          order.items.map((i) => i.productId),
        ),
      ]);
      return { kind, order, customer, deliveries: list(deliveries), profiles };
    }
    case "purchase_order":
    case "purchase_order_grn": {
      const order = await call<PurchaseOrderDoc>("trading_get_purchase_order", { id });
      const [supplier, profiles] = await Promise.all([
        optionalParty(call, "trading_get_supplier", order.supplierId),
        loadProfiles(
          call,
          list(order.items).map((i) => i.productId),
        ),
      ]);
      return { kind, order: { ...order, items: list(order.items) }, supplier, profiles };
    }
    case "delivery": {
      const delivery = await call<DeliveryDoc>("logistics_get_delivery", { id });
      const [customer, deliveries, order, profiles] = await Promise.all([
        optionalParty(call, "trading_get_customer", delivery.customerId),
        call<DeliveryDoc[]>("logistics_list_deliveries", {
          salesOrderId: delivery.salesOrderId,
          locationId: null,
        }),
        call<SalesOrderDoc>("trading_get_sales_order", { id: delivery.salesOrderId }).then(
          salesOrderDoc,
        ),
        loadProfiles(
          call,
          list(delivery.lineItems).map((l) => l.productId),
        ),
      ]);
      return { kind, delivery, customer, deliveries: list(deliveries), order, profiles };
    }
    case "sales_return": {
      const [r, units] = await Promise.all([
        call<{
          id: string;
          srNumber?: string | null;
          salesOrderNumber?: string | null;
          customer?: { name: string; phone?: string | null } | null;
          location?: { id: string } | null;
          returnDate: string;
          reason?: string | null;
          refundTotal: string;
          items?: ReturnLine[];
        }>("returns_get_sales_return", { id }),
        call<UnitRecord[]>("catalog_list_uom_units"),
      ]);
      const items = list(r.items);
      const profiles = await loadProfiles(
        call,
        items.map((l) => l.productId),
      );
      return {
        kind,
        units: list(units),
        profiles,
        doc: {
          id: r.id,
          number: r.srNumber,
          orderNumber: r.salesOrderNumber,
          party: r.customer ?? null,
          locationId: r.location?.id,
          returnDate: r.returnDate,
          reason: r.reason,
          value: r.refundTotal,
          items,
        },
      };
    }
    case "purchase_return": {
      const [r, units] = await Promise.all([
        call<{
          id: string;
          prNumber?: string | null;
          purchaseOrderNumber?: string | null;
          supplier?: { name: string; phone?: string | null } | null;
          location?: { id: string } | null;
          returnDate: string;
          reason?: string | null;
          totalCost: string;
          items?: ReturnLine[];
        }>("returns_get_purchase_return", { id }),
        call<UnitRecord[]>("catalog_list_uom_units"),
      ]);
      const items = list(r.items);
      const profiles = await loadProfiles(
        call,
        items.map((l) => l.productId),
      );
      return {
        kind,
        units: list(units),
        profiles,
        doc: {
          id: r.id,
          number: r.prNumber,
          orderNumber: r.purchaseOrderNumber,
          party: r.supplier ?? null,
          locationId: r.location?.id,
          returnDate: r.returnDate,
          reason: r.reason,
          value: r.totalCost,
          items,
        },
      };
    }
    case "damage_case": {
      const [d, units] = await Promise.all([
        call<DamageDoc & { location?: { id: string } | null }>("returns_get_damage_case", { id }),
        call<UnitRecord[]>("catalog_list_uom_units"),
      ]);
      const items = list(d.items);
      const profiles = await loadProfiles(
        call,
        items.map((i) => i.productId),
      );
      return {
        kind,
        units: list(units),
        profiles,
        doc: { ...d, locationId: d.location?.id ?? d.locationId, items },
      };
    }
    case "quotation": {
      const q = await call<QuotationDoc>("trading_get_quotation", { id });
      const items = list(q.items);
      const [customer, profiles] = await Promise.all([
        optionalParty(call, "trading_get_customer", q.customerId),
        loadProfiles(
          call,
          items.map((l) => l.productId),
        ),
      ]);
      return { kind, quotation: { ...q, items }, customer, profiles };
    }
    case "payment":
      return { kind, tx: await call<TransactionDoc>("finance_get_transaction", { id }) };
    case "expense":
      return { kind, expense: await call<ExpenseDoc>("finance_get_expense", { id }) };
    case "stock_transfer": {
      const transfer = await call<TransferDoc>("inv_get_transfer", { id });
      const lines = list(transfer.lineItems);
      const profiles = await loadProfiles(
        call,
        lines.map((l) => l.productId),
      );
      return { kind, transfer: { ...transfer, lineItems: lines }, profiles };
    }
    case "payroll_register": {
      const [run, employees] = await Promise.all([
        call<PayrollDoc>("finance_get_payroll_run", { id }),
        call<{ id: string; employeeCode?: string; fullName: string }[]>("hr_get_active_employees"),
      ]);
      return { kind, run: { ...run, items: list(run.items) }, employees: list(employees) };
    }
    case "adjustment_voucher":
      return { kind, adjustment: await call<AdjustmentDoc>("inv_get_adjustment", { id }) };
    default:
      throw new UnknownKindError(kind);
  }
}

/** The location whose branding a document prints with (none: the tenant's values). */
export function brandingLocation(source: PrintSource): string | null {
  switch (source.kind) {
    case "sales_order":
      return source.order.locationId ?? null;
    case "purchase_order":
    case "purchase_order_grn":
      return source.order.locationId ?? null;
    case "delivery":
      return source.delivery.fromLocationId ?? null;
    case "sales_return":
    case "purchase_return":
    case "damage_case":
      return source.doc.locationId ?? null;
    case "expense":
      return source.expense.locationId ?? null;
    case "stock_transfer":
      return source.transfer.fromLocationId ?? null;
    case "payroll_register":
      return source.run.locationId ?? null;
    case "adjustment_voucher":
      return source.adjustment.locationId ?? null;
    default:
      return null;
  }
}

// ---------------------------------------------------------------------------------------------
// Units of a line

export interface LineView {
  unitLabel: string;
  /** The stock quantity in the display unit. */
  quantity: string;
  quantityText: string;
  /** Per display unit. */
  unitPrice: string;
  /** Per price unit, with the price unit's code when it differs from the display unit. */
  priceUnitPrice: string;
  priceUnitLabel: string | null;
  /** The quantity in every unit of the product, in the units' order. */
  inEveryUnit: { label: string; quantity: string }[];
}

function edgesOf(profile: UnitProfile | undefined): ProfileUnit[] {
  return [...list(profile?.edges)].sort((a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0));
}

/** The line's quantity and price in its display unit; none without a unit set-up. */
export function lineView(
  profile: UnitProfile | undefined,
  line: { stockQuantity: string; unitPrice?: string | null; unitId?: string | null },
  chosenUnitId?: string | null,
): LineView | null {
  const edges = edgesOf(profile);
  if (!profile || edges.length === 0) return null;
  const byId = (id: string | null | undefined) =>
    id ? edges.find((e) => e.unitId === id) : undefined;
  const unit =
    byId(chosenUnitId) ??
    byId(line.unitId) ??
    byId(profile.profile.defaultSalesUnitId) ??
    byId(profile.profile.stockUnitId) ??
    edges[0];
  const priceUnit = byId(profile.profile.defaultPriceUnitId) ?? byId(profile.profile.stockUnitId);
  const stock = normalizeDecimal(line.stockQuantity);
  const perStock = normalizeDecimal(line.unitPrice);
  const inUnit = (factor: string) => {
    try {
      return convertQuantity(stock, "1", factor);
    } catch {
      return stock;
    }
  };
  const quantity = inUnit(unit.toStockFactor);
  return {
    unitLabel: unit.unitCode,
    quantity,
    quantityText: formatQuantity(quantity, unit.unitCode),
    unitPrice: decMul(perStock, normalizeDecimal(unit.toStockFactor)),
    priceUnitPrice: priceUnit
      ? decMul(perStock, normalizeDecimal(priceUnit.toStockFactor))
      : decMul(perStock, normalizeDecimal(unit.toStockFactor)),
    priceUnitLabel: priceUnit && priceUnit.unitId !== unit.unitId ? priceUnit.unitCode : null,
    inEveryUnit: edges.map((e) => ({ label: e.unitCode, quantity: inUnit(e.toStockFactor) })),
  };
}

/**
 * A stock line (transfer, return, damage) as printed: its stock quantity converted exactly into
 * the unit the line was entered in, with that unit's label. Without a unit set-up the product
 * has its stock unit alone, so the stock quantity stands with the line's own unit.
 */
export function stockLineQuantity(
  profile: UnitProfile | undefined,
  line: { stockQuantity: string; unitId?: string | null },
  fallbackUnit: string,
): { view: LineView | null; quantity: string; unit: string } {
  const view = lineView(profile, { stockQuantity: line.stockQuantity || "0", unitId: line.unitId });
  if (view) return { view, quantity: view.quantity, unit: view.unitLabel };
  return { view: null, quantity: normalizeDecimal(line.stockQuantity || "0"), unit: fallbackUnit };
}

/** The unit a line of an order is written in without a unit set-up. */
const ownUnit = (l: OrderLine) => l.customUnit || l.salesUom || l.baseUom || "";

function fallbackQuantity(l: OrderLine): string {
  return normalizeDecimal(l.displayQuantity || l.quantity || "0");
}

/** Rule of the quantity text: the view's, else the line's display quantity with its unit. */
function quantityText(l: OrderLine, view: LineView | null): string {
  return view ? view.quantityText : formatQuantity(fallbackQuantity(l), ownUnit(l) || undefined);
}

/**
 * An order line's quantity as every document writes it (invoice, bill, quotation, A4 and
 * receipt): in its display unit through the product's units, else its own quantity and unit.
 */
export function orderLineQuantityText(profiles: Profiles, l: OrderLine): string {
  const view = l.productId
    ? lineView(profiles.get(l.productId), {
        stockQuantity: l.quantity,
        unitPrice: l.unitPrice,
        unitId: l.unitId,
      })
    : null;
  return quantityText(l, view);
}

/** Rule of the unit price text: money, and " / unit" when the price unit differs. */
function unitPriceText(l: OrderLine, view: LineView | null): string {
  if (!view) return formatMoney(normalizeDecimal(l.displayUnitPrice || l.unitPrice));
  const money = formatMoney(view.priceUnitPrice);
  return view.priceUnitLabel ? `${money} / ${view.priceUnitLabel}` : money;
}

/** Sums per unit label, in the order the labels are first met, as `qty` total rows. */
export class QuantityTotals {
  private sums = new Map<string, string>();

  add(label: string, quantity: string) {
    this.sums.set(label, decAdd(this.sums.get(label) ?? "0", normalizeDecimal(quantity)));
  }

  addLine(view: LineView | null, quantity: string, unit: string) {
    if (view) for (const u of view.inEveryUnit) this.add(u.label, u.quantity);
    else this.add(unit, quantity);
  }

  rows(t: Translate): TotalRow[] {
    return [...this.sums].map(([unit, q]) => ({
      label: t("totals.totalQtyByUnit", { unit }),
      value: formatQuantity(q, unit || undefined),
      section: "qty" as const,
    }));
  }
}

/** Code and description of an order line; custom lines keep their own name. */
export function lineIdentity(
  l: {
    productId?: string | null;
    customName?: string | null;
    productName?: string | null;
    productSku?: string | null;
  },
  t: Translate,
): { code: string; description?: string } {
  const sku = (l.productSku ?? "").trim();
  const custom = !l.productId || !!(l.customName ?? "").trim() || sku === "CUSTOM";
  if (custom) {
    const label = t("labels.customItem");
    return {
      code:
        (l.customName ?? "").trim() || (l.productName ?? "").trim() || t("labels.customItemName"),
      description: sku && sku !== "CUSTOM" ? `${sku} · ${label}` : label,
    };
  }
  return sku
    ? { code: sku, description: l.productName ?? undefined }
    : { code: (l.productName ?? "").trim() || MISSING };
}

// ---------------------------------------------------------------------------------------------
// Sales order amounts and status

export interface SalesFigures {
  subtotal: string;
  discount: string;
  tax: string;
  taxEnabled: boolean;
  shipping: string;
  charges: string;
  roundOff: string;
  total: string;
  paid: string;
  balanceDue: string;
}

const pct = (a: string, rate: string) => decMulDiv(a, rate, "100");

/** The amounts of an order from its lines and charges. */
export function salesFigures(
  lines: readonly OrderLine[],
  charges: readonly Charge[],
  shipping: string,
  paid: string,
): SalesFigures {
  const taxed = lines.find((l) => decCompare(normalizeDecimal(l.taxRate), "0") > 0);
  const rate = taxed ? normalizeDecimal(taxed.taxRate) : "0";
  let subtotal = "0";
  let discount = "0";
  let tax = "0";
  for (const l of lines) {
    const gross = decMul(normalizeDecimal(l.quantity), normalizeDecimal(l.unitPrice));
    const off = pct(gross, normalizeDecimal(l.discountRate));
    subtotal = decAdd(subtotal, gross);
    discount = decAdd(discount, off);
    if (taxed) tax = decAdd(tax, pct(decSub(gross, off), normalizeDecimal(l.taxRate)));
  }
  let customer = "0";
  let taxable = "0";
  let roundOff = "0";
  for (const c of charges) {
    const amount = normalizeDecimal(c.amount);
    if (c.chargeKind === "round_off") roundOff = decAdd(roundOff, amount);
    else if (c.billedTo === "customer") {
      customer = decAdd(customer, amount);
      if (c.taxable) taxable = decAdd(taxable, amount);
    }
  }
  if (taxed) tax = decAdd(tax, pct(taxable, rate));
  const total = [decSub(subtotal, discount), tax, normalizeDecimal(shipping), customer].reduce(
    decAdd,
  );
  const finalTotal = decSub(total, roundOff);
  return {
    subtotal,
    discount,
    tax,
    taxEnabled: !!taxed,
    shipping: normalizeDecimal(shipping),
    charges: customer,
    roundOff,
    total: finalTotal,
    paid: normalizeDecimal(paid),
    balanceDue: decSub(finalTotal, normalizeDecimal(paid)),
  };
}

/** The figures of a stored order as the back end saved them. */
function storedFigures(order: SalesOrderDoc): SalesFigures {
  const a = order.amounts ?? {};
  const computed = salesFigures(order.items, order.charges, a.shipping_amount ?? "0", "0");
  const total = normalizeDecimal(a.total_amount);
  const paid = normalizeDecimal(a.paid_amount);
  return {
    ...computed,
    subtotal: normalizeDecimal(a.subtotal),
    discount: normalizeDecimal(a.discount_amount),
    tax: normalizeDecimal(a.tax_amount),
    total,
    paid,
    balanceDue: decSub(total, paid),
  };
}

export function paymentStatus(
  total: string,
  paid: string,
): { key: "paid" | "partial" | "unpaid"; variant: BadgeVariant } {
  const T = normalizeDecimal(total);
  const P = normalizeDecimal(paid);
  if (decCompare(T, "0") > 0 && decCompare(P, T) >= 0) return { key: "paid", variant: "success" };
  if (decCompare(P, "0") > 0) return { key: "partial", variant: "warning" };
  return { key: "unpaid", variant: "danger" };
}

// ---------------------------------------------------------------------------------------------
// Building

export interface BuildOptions {
  /** The screen's current lines of a sales order (stock units). */
  lines?: OrderLine[];
  /** The unit the screen shows per line id. */
  lineUnits?: Record<string, string>;
  /** A bill reference: the sales order prints as that bill. */
  billReference?: string | null;
}

const same = (a: string | null | undefined, b: string | null | undefined) =>
  (a ?? "").trim().toLowerCase() === (b ?? "").trim().toLowerCase() && (a ?? "").trim() !== "";

/** The unit choices of a document: the caller's, else the remembered ones. */
function unitChoices(scope: string, given?: Record<string, string>): Record<string, string> {
  return { ...readLineUnits(scope), ...(given ?? {}) };
}

function money(ctx: DocumentContext, value: string) {
  return formatAmount(value, ctx.currencyCode);
}

function header(ctx: DocumentContext, key: string) {
  return headerWithCurrency(ctx.t(key), ctx.currencyCode);
}

function base(
  ctx: DocumentContext,
  branding: DocumentBranding,
  title: string,
  metaRows: { label: string; value: string }[],
  columns: DocumentColumns,
): PrintDocumentModel {
  return {
    company: companyBlock(ctx.tenantName, branding),
    title,
    metaRows,
    columns,
    groups: [],
    totals: [],
    footerNote: branding.footerNote.trim(),
    landscape: false,
  };
}

/** The model of one document. */
export function buildDocumentModel(
  source: PrintSource,
  ctx: DocumentContext,
  options: BuildOptions = {},
): PrintDocumentModel {
  const branding = brandingForLocation(ctx.branding, brandingLocation(source));
  switch (source.kind) {
    case "sales_order":
      return options.billReference?.trim()
        ? billModel(source, ctx, branding, options)
        : invoiceModel(source, ctx, branding, options);
    case "purchase_order":
      return purchaseOrderModel(source, ctx, branding);
    case "purchase_order_grn":
      return grnModel(source, ctx, branding);
    case "delivery":
      return deliveryModel(source, ctx, branding, options);
    case "quotation":
      return quotationModel(source, ctx, branding);
    case "sales_return":
    case "purchase_return":
      return returnModel(source, ctx, branding);
    case "damage_case":
      return damageModel(source, ctx, branding);
    case "payment":
      return paymentModel(source, ctx, branding);
    case "expense":
      return expenseModel(source, ctx, branding);
    case "stock_transfer":
      return transferModel(source, ctx, branding);
    case "payroll_register":
      return payrollModel(source, ctx, branding);
    case "adjustment_voucher":
      return adjustmentModel(source, ctx, branding);
  }
}

type SalesSource = Extract<PrintSource, { kind: "sales_order" }>;

function orderWithLines(order: SalesOrderDoc, lines?: OrderLine[]): SalesOrderDoc {
  return lines ? { ...order, items: lines } : order;
}

function customerLines(
  order: SalesOrderDoc,
  customer: PartyRecord | null,
): { name: string; lines: (string | null | undefined)[] } {
  const name = order.customerName?.trim() || customer?.name;
  if (!customer) return { name: name ?? "", lines: [order.shippingAddress] };
  const a = customer.address;
  const cityState = [a?.city, a?.state]
    .map((s) => (s ?? "").trim())
    .filter(Boolean)
    .join(", ");
  return {
    name: name ?? "",
    lines: [
      customer.contact?.phone || customer.contact?.mobile,
      order.shippingAddress || a?.line1,
      cityState,
    ],
  };
}

const sharePhoneOf = (p: PartyRecord | null) =>
  (p?.contact?.mobile || p?.contact?.phone || "").trim() || undefined;

function distinctBills(lines: readonly OrderLine[]): string[] {
  const out: string[] = [];
  for (const l of lines) {
    const b = (l.billReference ?? "").trim();
    if (b && !out.includes(b)) out.push(b);
  }
  return out;
}

interface PricedRow {
  line: OrderLine;
  view: LineView | null;
}

function orderRows(
  lines: readonly OrderLine[],
  profiles: Profiles,
  units: Record<string, string>,
): PricedRow[] {
  return lines.map((line) => ({
    line,
    view: line.productId
      ? lineView(
          profiles.get(line.productId),
          { stockQuantity: line.quantity, unitPrice: line.unitPrice, unitId: line.unitId },
          units[line.id],
        )
      : null,
  }));
}

function invoiceItem(r: PricedRow, ctx: DocumentContext, withBill: boolean): DocumentItem {
  return {
    ...lineIdentity(r.line, ctx.t),
    ...(withBill ? { billNo: (r.line.billReference ?? "").trim() || MISSING } : {}),
    qtyDisplay: quantityText(r.line, r.view),
    unitPrice: unitPriceText(r.line, r.view),
    lineTotal: formatMoney(normalizeDecimal(r.line.lineTotal)),
  };
}

function qtyTotals(rows: readonly PricedRow[], t: Translate): TotalRow[] {
  const totals = new QuantityTotals();
  for (const r of rows) totals.addLine(r.view, fallbackQuantity(r.line), ownUnit(r.line));
  return totals.rows(t);
}

function invoiceModel(
  source: SalesSource,
  ctx: DocumentContext,
  branding: DocumentBranding,
  options: BuildOptions,
): PrintDocumentModel {
  const { t } = ctx;
  const order = orderWithLines(source.order, options.lines);
  const units = unitChoices(`sales-order:${order.id}`, options.lineUnits);
  const figures = options.lines
    ? salesFigures(
        order.items,
        order.charges,
        order.amounts?.shipping_amount ?? "0",
        order.amounts?.paid_amount ?? "0",
      )
    : storedFigures(order);
  const bills = distinctBills(order.items);
  const meta = [
    { label: t("labels.orderNo"), value: orMissing(order.soNumber) },
    ...(bills.length > 0 ? [{ label: t("labels.billNo"), value: bills.join(", ") }] : []),
    { label: t("labels.date"), value: documentDate(order.orderDate) },
  ];
  const model = base(ctx, branding, t("titles.salesOrder"), meta, {
    code: t("columns.code"),
    ...(bills.length > 0 ? { billNo: t("labels.billNo") } : {}),
    quantity: t("columns.quantity"),
    unitPrice: header(ctx, "columns.unitPrice"),
    total: header(ctx, "columns.total"),
  });
  const who = customerLines(order, source.customer);
  model.partyLabel = t("labels.billTo");
  model.party = partyBlock(who.name, who.lines);
  model.sharePhone = sharePhoneOf(source.customer);
  if (branding.showPaymentStatus) {
    const s = paymentStatus(figures.total, figures.paid);
    model.statusLabel = t("labels.paymentStatus");
    model.statusBadge = { label: t(`status.${s.key}`), variant: s.variant };
  }
  const rows = orderRows(order.items, source.profiles, units);
  const grouped =
    branding.showDeliveryGrouping && source.deliveries.length > 0
      ? deliveryGroups(order.items, source.deliveries, ctx)
      : null;
  model.groups = grouped ?? [{ items: rows.map((r) => invoiceItem(r, ctx, bills.length > 0)) }];
  if (grouped) {
    // Split lines carry their own quantities; the header's bill column still applies.
    if (bills.length === 0) for (const g of model.groups) for (const i of g.items) delete i.billNo;
  }
  const charges: TotalRow[] = [
    { label: t("columns.subtotal"), value: money(ctx, figures.subtotal), section: "charges" },
  ];
  const above = (v: string) => decCompare(v, "0") > 0;
  if (above(figures.discount))
    charges.push({
      label: t("totals.discount"),
      value: `- ${money(ctx, figures.discount)}`,
      section: "charges",
    });
  if (figures.taxEnabled && above(figures.tax))
    charges.push({ label: t("columns.tax"), value: money(ctx, figures.tax), section: "charges" });
  if (above(figures.shipping))
    charges.push({
      label: t("totals.shipping"),
      value: money(ctx, figures.shipping),
      section: "charges",
    });
  if (above(figures.charges))
    charges.push({
      label: t("totals.charges"),
      value: money(ctx, figures.charges),
      section: "charges",
    });
  if (above(figures.roundOff))
    charges.push({
      label: t("totals.roundOff"),
      value: `- ${money(ctx, figures.roundOff)}`,
      section: "charges",
    });
  charges.push({
    label: t("totals.grandTotal"),
    value: money(ctx, figures.total),
    section: "charges",
    emphasis: "grand",
  });
  const credit = normalizeDecimal(order.creditApplied);
  const due = decSub(figures.balanceDue, credit);
  const payment: TotalRow[] = [
    { label: t("totals.amountPaid"), value: money(ctx, figures.paid), section: "payment" },
    ...(above(credit)
      ? [
          {
            label: t("totals.creditApplied"),
            value: money(ctx, credit),
            section: "payment" as const,
          },
        ]
      : []),
    {
      label: t("totals.amountDue"),
      value: money(ctx, decCompare(due, "0") < 0 ? "0" : due),
      section: "payment",
      emphasis: "highlight",
    },
  ];
  model.totals = [...qtyTotals(rows, t), ...charges, ...payment];
  return model;
}

/**
 * The lines of an order spread over its deliveries: "Unassigned" first, then one group per
 * delivery that is not cancelled, in list order; empty groups are dropped.
 */
export function deliveryGroups(
  lines: readonly OrderLine[],
  deliveries: readonly DeliveryDoc[],
  ctx: DocumentContext,
): DocumentGroup[] {
  const active = deliveries.filter((d) => d.status !== "cancelled");
  const unassigned: { line: OrderLine; part: string; total: string }[] = [];
  const parts = new Map<string, { line: OrderLine; part: string; total: string }[]>();
  const push = (d: DeliveryDoc, e: { line: OrderLine; part: string; total: string }) =>
    parts.set(d.id, [...(parts.get(d.id) ?? []), e]);
  const byBill = (bill: string | null | undefined) =>
    active.find((d) => same(d.reference, bill) || same(d.deliveryNumber, bill));
  for (const line of lines) {
    const stock = normalizeDecimal(line.quantity);
    const lineTotal = normalizeDecimal(line.lineTotal);
    if (decCompare(stock, "0") <= 0) {
      const d = byBill(line.billReference);
      if (d) push(d, { line, part: stock, total: lineTotal });
      else unassigned.push({ line, part: stock, total: lineTotal });
      continue;
    }
    let remaining = stock;
    let remainingTotal = lineTotal;
    let any = false;
    for (const d of active) {
      if (decCompare(remaining, "0") <= 0) break;
      const delivered = list(d.lineItems)
        .filter((dl) => dl.salesOrderItemId === line.id)
        .reduce((s, dl) => decAdd(s, normalizeDecimal(dl.stockQuantity)), "0");
      if (decCompare(delivered, "0") <= 0) continue;
      any = true;
      const part = decCompare(delivered, remaining) < 0 ? delivered : remaining;
      const total =
        decCompare(part, remaining) === 0 ? remainingTotal : decMulDiv(lineTotal, part, stock);
      push(d, { line, part, total });
      remaining = decSub(remaining, part);
      remainingTotal = decSub(remainingTotal, total);
    }
    if (!any) {
      const d = byBill(line.billReference);
      if (d) {
        push(d, { line, part: remaining, total: remainingTotal });
        remaining = "0";
      }
    }
    if (decCompare(remaining, "0") > 0)
      unassigned.push({ line, part: remaining, total: remainingTotal });
  }
  const item = (e: { line: OrderLine; part: string; total: string }): DocumentItem => {
    const stock = normalizeDecimal(e.line.quantity);
    const whole = decCompare(e.part, stock) === 0;
    const shown = whole
      ? fallbackQuantity(e.line)
      : decMulDiv(fallbackQuantity(e.line), e.part, stock);
    return {
      ...lineIdentity(e.line, ctx.t),
      billNo: (e.line.billReference ?? "").trim() || MISSING,
      qtyDisplay: formatQuantity(shown, ownUnit(e.line) || undefined),
      unitPrice: formatMoney(normalizeDecimal(e.line.displayUnitPrice || e.line.unitPrice)),
      lineTotal: formatMoney(e.total),
    };
  };
  const sum = (es: { total: string }[]) => es.reduce((s, e) => decAdd(s, e.total), "0");
  const groups: DocumentGroup[] = [];
  if (unassigned.length > 0)
    groups.push({
      heading: ctx.t("groups.unassigned"),
      headingRight: money(ctx, sum(unassigned)),
      items: unassigned.map(item),
    });
  for (const d of active) {
    const es = parts.get(d.id);
    if (!es || es.length === 0) continue;
    const ref = (d.reference ?? "").trim();
    groups.push({
      heading: `${d.deliveryNumber ?? ""}${ref ? ` (${ref})` : ""}`.trim() || MISSING,
      headingRight: money(ctx, sum(es)),
      items: es.map(item),
    });
  }
  return groups;
}

function billModel(
  source: SalesSource,
  ctx: DocumentContext,
  branding: DocumentBranding,
  options: BuildOptions,
): PrintDocumentModel {
  const { t } = ctx;
  const bill = (options.billReference ?? "").trim();
  const order = orderWithLines(source.order, options.lines);
  const lines = order.items.filter((l) => (l.billReference ?? "").trim() === bill);
  const units = unitChoices(`sales-order:${order.id}`, options.lineUnits);
  const rows = orderRows(lines, source.profiles, units);
  const total = lines.reduce((s, l) => decAdd(s, normalizeDecimal(l.lineTotal)), "0");
  const model = base(
    ctx,
    branding,
    t("titles.bill"),
    [
      { label: t("labels.orderNo"), value: orMissing(order.soNumber) },
      { label: t("labels.billNo"), value: bill },
      { label: t("labels.date"), value: documentDate(lines[0]?.billDate || order.orderDate) },
    ],
    {
      code: t("columns.code"),
      quantity: t("columns.quantity"),
      unitPrice: header(ctx, "columns.unitPrice"),
      total: header(ctx, "columns.total"),
    },
  );
  const who = customerLines(order, source.customer);
  model.partyLabel = t("labels.billTo");
  model.party = partyBlock(who.name, who.lines);
  model.sharePhone = sharePhoneOf(source.customer);
  model.groups = [{ items: rows.map((r) => invoiceItem(r, ctx, false)) }];
  model.totals = [
    ...qtyTotals(rows, t),
    { label: t("columns.subtotal"), value: money(ctx, total), section: "charges" },
    {
      label: t("totals.grandTotal"),
      value: money(ctx, total),
      section: "charges",
      emphasis: "grand",
    },
  ];
  return model;
}

type PurchaseSource = Extract<PrintSource, { kind: "purchase_order" | "purchase_order_grn" }>;

function supplierLines(supplier: PartyRecord | null, cityState: boolean) {
  const a = supplier?.address;
  return [
    supplier?.contact?.phone || supplier?.contact?.mobile,
    a?.line1,
    ...(cityState
      ? [
          [a?.city, a?.state]
            .map((s) => (s ?? "").trim())
            .filter(Boolean)
            .join(", "),
        ]
      : []),
  ];
}

function purchaseOrderModel(
  source: PurchaseSource,
  ctx: DocumentContext,
  branding: DocumentBranding,
): PrintDocumentModel {
  const { t } = ctx;
  const order = source.order;
  const model = base(
    ctx,
    branding,
    t("titles.purchaseOrder"),
    [
      { label: t("labels.poNo"), value: orMissing(order.poNumber) },
      { label: t("labels.date"), value: documentDate(order.orderDate) },
    ],
    {
      code: t("columns.code"),
      quantity: t("columns.quantity"),
      unitPrice: header(ctx, "columns.unitPrice"),
      total: header(ctx, "columns.total"),
    },
  );
  model.partyLabel = t("labels.supplier");
  model.party = partyBlock(
    order.supplierName?.trim() || source.supplier?.name,
    supplierLines(source.supplier, true),
  );
  model.sharePhone = sharePhoneOf(source.supplier);
  const lines = list(order.items);
  const rows = orderRows(lines, source.profiles, {});
  const identity = (l: OrderLine) =>
    (l.productSku ?? "").trim()
      ? { code: l.productSku!.trim(), description: l.productName ?? undefined }
      : { code: (l.productName ?? "").trim() || MISSING };
  model.groups = [
    {
      items: rows.map((r) => ({
        ...identity(r.line),
        qtyDisplay: r.view
          ? r.view.quantityText
          : formatQuantity(
              fallbackQuantity(r.line),
              r.line.salesUom || r.line.baseUom || undefined,
            ),
        unitPrice: unitPriceText(r.line, r.view),
        lineTotal: formatMoney(normalizeDecimal(r.line.lineTotal)),
      })),
    },
  ];
  const damaged = rows.filter((r) => decCompare(normalizeDecimal(r.line.damagedQuantity), "0") > 0);
  if (damaged.length > 0) {
    let sum = "0";
    const items = damaged.map((r) => {
      const dq = normalizeDecimal(r.line.damagedQuantity);
      const value = decMul(dq, normalizeDecimal(r.line.unitPrice));
      sum = decAdd(sum, value);
      const price = r.view
        ? r.view.unitPrice
        : normalizeDecimal(r.line.displayUnitPrice || r.line.unitPrice);
      const unit = r.view?.unitLabel ?? (r.line.salesUom || r.line.baseUom || undefined);
      const qty = decCompare(price, "0") === 0 ? dq : decMulDiv(value, "1", price);
      return {
        ...identity(r.line),
        qtyDisplay: formatQuantity(qty, unit),
        unitPrice: formatMoney(price),
        lineTotal: formatMoney(value),
      };
    });
    model.groups.push({ heading: t("groups.damaged"), headingRight: money(ctx, sum), items });
    model.note = { label: t("labels.note"), value: t("notes.damagedIncluded") };
  }
  const a = order.amounts ?? {};
  const above = (v: string) => decCompare(v, "0") > 0;
  const discount = normalizeDecimal(a.discount_amount);
  const tax = normalizeDecimal(a.tax_amount);
  const taxEnabled = lines.some((l) => decCompare(normalizeDecimal(l.taxRate), "0") > 0);
  model.totals = [
    ...qtyTotals(rows, t),
    {
      label: t("columns.subtotal"),
      value: money(ctx, normalizeDecimal(a.subtotal)),
      section: "charges",
    },
    ...(above(discount)
      ? [{ label: t("totals.discount"), value: money(ctx, discount), section: "charges" as const }]
      : []),
    ...(taxEnabled && above(tax)
      ? [{ label: t("columns.tax"), value: money(ctx, tax), section: "charges" as const }]
      : []),
    {
      label: t("totals.grandTotal"),
      value: money(ctx, normalizeDecimal(a.total_amount)),
      section: "charges",
      emphasis: "grand",
    },
  ];
  return model;
}

function grnModel(
  source: PurchaseSource,
  ctx: DocumentContext,
  branding: DocumentBranding,
): PrintDocumentModel {
  const { t } = ctx;
  const order = source.order;
  const model = base(
    ctx,
    branding,
    t("titles.grn"),
    [
      { label: t("labels.poNo"), value: orMissing(order.poNumber) },
      { label: t("labels.date"), value: documentDate(order.receivedDate || order.orderDate) },
    ],
    {
      code: t("columns.code"),
      quantity: t("labels.received"),
      total: header(ctx, "columns.total"),
    },
  );
  model.partyLabel = t("labels.supplier");
  model.party = partyBlock(
    order.supplierName?.trim() || source.supplier?.name,
    supplierLines(source.supplier, false),
  );
  model.sharePhone = sharePhoneOf(source.supplier);
  model.groups = [
    {
      items: list(order.items).map((l) => {
        const unit = l.salesUom || l.baseUom || undefined;
        const received = normalizeDecimal(
          l.receivedQuantity || l.displayQuantity || l.quantity || "0",
        );
        const sku = (l.productSku ?? "").trim();
        const damaged = normalizeDecimal(l.damagedQuantity);
        const parts = [
          ...(sku && l.productName ? [l.productName] : []),
          ...(decCompare(damaged, "0") > 0
            ? [`${t("labels.damaged")}: ${formatQuantity(damaged, unit)}`]
            : []),
        ];
        return {
          code: sku || (l.productName ?? "").trim() || MISSING,
          ...(parts.length > 0 ? { description: parts.join(" · ") } : {}),
          qtyDisplay: formatQuantity(received, unit),
          lineTotal: formatMoney(normalizeDecimal(l.lineTotal)),
        };
      }),
    },
  ];
  model.totals = [
    {
      label: t("totals.grandTotal"),
      value: money(ctx, normalizeDecimal(order.amounts?.total_amount)),
      emphasis: "grand",
    },
  ];
  return model;
}

type DeliverySource = Extract<PrintSource, { kind: "delivery" }>;

export interface DeliveryProgress {
  ordered: string;
  prev: string;
  thisTrip: string;
  remaining: string;
}

/** Ordered, previously sent, this trip and remaining per sales order line, in stock units. */
export function deliveryProgress(
  delivery: DeliveryDoc,
  deliveries: readonly DeliveryDoc[],
  orderLines: readonly OrderLine[],
): Map<string, DeliveryProgress> {
  const out = new Map<string, DeliveryProgress>();
  const counted = [
    delivery,
    ...deliveries.filter((d) => d.id !== delivery.id && d.status !== "cancelled"),
  ];
  for (const line of orderLines) {
    const ordered = normalizeDecimal(line.quantity);
    let prev = "0";
    let thisTrip = "0";
    for (const d of counted)
      for (const dl of list(d.lineItems))
        if (dl.salesOrderItemId === line.id) {
          const q = normalizeDecimal(dl.stockQuantity);
          if (d.id === delivery.id) thisTrip = decAdd(thisTrip, q);
          else prev = decAdd(prev, q);
        }
    const left = decSub(decSub(ordered, prev), thisTrip);
    out.set(line.id, {
      ordered,
      prev,
      thisTrip,
      remaining: decCompare(left, "0") < 0 ? "0" : left,
    });
  }
  return out;
}

/** The delivery's place among its order's trips: "n of count". */
export function tripNumber(delivery: DeliveryDoc, deliveries: readonly DeliveryDoc[]) {
  const trips = deliveries
    .filter((d) => d.status !== "cancelled")
    .sort((a, b) =>
      a.createdAt === b.createdAt
        ? (a.deliveryNumber ?? "").localeCompare(b.deliveryNumber ?? "")
        : a.createdAt < b.createdAt
          ? -1
          : 1,
    );
  const at = trips.findIndex((d) => d.id === delivery.id);
  return at < 0
    ? { n: trips.length + 1, count: trips.length + 1 }
    : { n: at + 1, count: trips.length };
}

/** A delivery line's quantity in its display unit (the sales order line's choice applies too). */
export function deliveryLineView(
  source: DeliverySource,
  line: DeliveryLine,
  options: BuildOptions,
): { view: LineView | null } {
  const own = unitChoices(`delivery:${source.delivery.id}`);
  const order = unitChoices(`sales-order:${source.delivery.salesOrderId}`, options.lineUnits);
  const chosen = own[line.id] ?? order[line.salesOrderItemId];
  const profile = line.productId ? source.profiles.get(line.productId) : undefined;
  return {
    view: lineView(profile, { stockQuantity: line.stockQuantity, unitId: line.unitId }, chosen),
  };
}

export function inViewUnit(view: LineView | null, profile: UnitProfile | undefined, q: string) {
  if (!view || !profile) return q;
  const unit = edgesOf(profile).find((e) => e.unitCode === view.unitLabel);
  if (!unit) return q;
  try {
    return convertQuantity(q, "1", unit.toStockFactor);
  } catch {
    return q;
  }
}

const isCustomDeliveryLine = (l: { productId?: string | null; productSku?: string | null }) =>
  !l.productId || (l.productSku ?? "").trim() === "CUSTOM";

function deliveryModel(
  source: DeliverySource,
  ctx: DocumentContext,
  branding: DocumentBranding,
  options: BuildOptions,
): PrintDocumentModel {
  const { t } = ctx;
  const d = source.delivery;
  const trip = tripNumber(d, source.deliveries);
  const weight = normalizeDecimal(d.estimatedWeightKg);
  const meta = [
    { label: t("labels.deliveryNo"), value: orMissing(d.deliveryNumber) },
    ...(d.salesOrderNumber ? [{ label: t("labels.orderNo"), value: d.salesOrderNumber }] : []),
    {
      label: t("labels.date"),
      value: d.scheduledDate ? documentDate(d.scheduledDate) : documentDateTime(d.createdAt),
    },
    { label: t("labels.trip"), value: t("labels.tripOf", { n: trip.n, count: trip.count }) },
    ...(decCompare(weight, "0") > 0
      ? [{ label: t("labels.weight"), value: `${d.estimatedWeightKg} kg` }]
      : []),
  ];
  const model = base(ctx, branding, t("titles.delivery"), meta, {
    code: t("columns.code"),
    progressColumns: {
      ordered: t("columns.ordered"),
      prev: t("columns.prevSent"),
      thisQty: t("columns.thisTrip"),
      remaining: t("columns.remaining"),
    },
  });
  const customer = source.customer;
  model.partyLabel = t("labels.deliverTo");
  model.party = customer
    ? partyBlock(d.customer?.name || customer.name, [
        customer.contact?.phone || customer.contact?.mobile,
        d.deliveryAddress || customer.address?.line1,
      ])
    : partyBlock(d.customer?.name, [d.deliveryAddress]);
  model.sharePhone = sharePhoneOf(customer);
  if (d.driver)
    model.secondary = {
      label: t("labels.deliveryDetails"),
      party: partyBlock(d.driver.name, [
        d.driver.phone,
        d.vehicleNumber ? `${t("labels.vehicle")}: ${d.vehicleNumber}` : null,
      ]),
    };
  const orderLines = options.lines ?? source.order?.items ?? [];
  const progress = deliveryProgress(d, source.deliveries, orderLines);
  const totals = new QuantityTotals();
  model.groups = [
    {
      items: list(d.lineItems).map((line) => {
        const { view } = deliveryLineView(source, line, options);
        const profile = line.productId ? source.profiles.get(line.productId) : undefined;
        const unit = view?.unitLabel ?? line.unitCode ?? "";
        const p = progress.get(line.salesOrderItemId);
        const show = (q: string) => formatQuantity(inViewUnit(view, profile, q), unit || undefined);
        const delivered = normalizeDecimal(line.deliveredQuantity);
        const counted =
          decCompare(delivered, "0") > 0 ? delivered : normalizeDecimal(line.stockQuantity);
        const chosen = edgesOf(profile).find((e) => e.unitCode === view?.unitLabel)?.unitId;
        totals.addLine(
          lineView(profile, { stockQuantity: counted, unitId: line.unitId }, chosen),
          counted,
          unit,
        );
        const identity = isCustomDeliveryLine(line)
          ? {
              code: (line.productName ?? "").trim() || t("labels.customItemName"),
              description: t("labels.customItem"),
            }
          : (line.productSku ?? "").trim()
            ? { code: line.productSku!.trim(), description: line.productName ?? undefined }
            : { code: (line.productName ?? "").trim() || MISSING };
        return {
          ...identity,
          progress: {
            ordered: show(p?.ordered ?? "0"),
            prev: show(p?.prev ?? "0"),
            thisQty: show(p?.thisTrip ?? normalizeDecimal(line.stockQuantity)),
            remaining: show(p?.remaining ?? "0"),
          },
        };
      }),
    },
  ];
  model.totals = totals.rows(t);
  if (branding.showSignatureLine)
    model.signatureLabels = [t("labels.loader"), t("labels.driver"), t("labels.receiver")];
  return model;
}

function quotationModel(
  source: Extract<PrintSource, { kind: "quotation" }>,
  ctx: DocumentContext,
  branding: DocumentBranding,
): PrintDocumentModel {
  const { t } = ctx;
  const q = source.quotation;
  const model = base(
    ctx,
    branding,
    t("titles.quotation"),
    [
      { label: t("labels.ref"), value: orMissing(q.quoteNumber) },
      { label: t("labels.date"), value: documentDate(q.quoteDate) },
      { label: t("labels.validUntil"), value: documentDate(q.validUntil) },
    ],
    {
      code: t("columns.code"),
      quantity: t("columns.quantity"),
      unitPrice: header(ctx, "columns.unitPrice"),
      total: header(ctx, "columns.total"),
    },
  );
  model.partyLabel = t("labels.billTo");
  model.party = partyBlock(q.customerName?.trim() || source.customer?.name, [
    source.customer?.contact?.phone || source.customer?.contact?.mobile,
  ]);
  model.sharePhone = sharePhoneOf(source.customer);
  const lines = list(q.items);
  // The lines in the units they were quoted in, as an invoice writes them.
  const rows = orderRows(lines, source.profiles, {});
  model.groups = [{ items: rows.map((r) => invoiceItem(r, ctx, false)) }];
  const sum = lines.reduce((s, l) => decAdd(s, normalizeDecimal(l.lineTotal)), "0");
  model.totals = [
    ...qtyTotals(rows, t),
    { label: t("columns.subtotal"), value: money(ctx, sum) },
    {
      label: t("totals.grandTotal"),
      value: money(ctx, normalizeDecimal(q.amounts?.total_amount)),
      emphasis: "grand",
    },
  ];
  if (q.terms?.trim()) model.note = { label: t("labels.terms"), value: q.terms.trim() };
  else if (q.notes?.trim()) model.note = { label: t("labels.note"), value: q.notes.trim() };
  return model;
}

/**
 * The label of a unit of the unit list: its code, the form every document writes a unit in
 * (the product's units name theirs by code as well).
 */
export function unitListLabel(units: readonly UnitRecord[], unitId: string | null | undefined) {
  return units.find((x) => x.id === unitId)?.code ?? "";
}

function returnModel(
  source: Extract<PrintSource, { kind: "sales_return" | "purchase_return" }>,
  ctx: DocumentContext,
  branding: DocumentBranding,
): PrintDocumentModel {
  const { t } = ctx;
  const r = source.doc;
  const model = base(
    ctx,
    branding,
    t("titles.returnSlip"),
    [
      { label: t("labels.ref"), value: r.number?.trim() || r.orderNumber?.trim() || MISSING },
      { label: t("labels.date"), value: documentDate(r.returnDate) },
    ],
    {
      code: t("columns.code"),
      quantity: t("columns.quantity"),
      total: header(ctx, "labels.value"),
    },
  );
  model.partyLabel = source.kind === "sales_return" ? t("labels.billTo") : t("labels.supplier");
  model.party = partyBlock(r.party?.name, [r.party?.phone]);
  model.sharePhone = (r.party?.phone ?? "").trim() || undefined;
  const totals = new QuantityTotals();
  model.groups = [
    {
      items: r.items.map((l) => {
        const profile = l.productId ? source.profiles.get(l.productId) : undefined;
        const fallback = unitListLabel(source.units, l.unitId);
        const { quantity: qty, unit } = stockLineQuantity(profile, l, fallback);
        totals.add(unit, qty);
        return {
          code: (l.productSku ?? "").trim() || (l.productName ?? "").trim() || MISSING,
          ...((l.productSku ?? "").trim() && l.productName ? { description: l.productName } : {}),
          qtyDisplay: formatQuantity(qty, unit || undefined),
          lineTotal: formatMoney(normalizeDecimal(l.lineTotal)),
        };
      }),
    },
  ];
  model.totals = [
    ...totals.rows(t),
    {
      label: t("totals.returnValue"),
      value: money(ctx, normalizeDecimal(r.value)),
      section: "payment",
      emphasis: "highlight",
    },
  ];
  slipEnd(model, ctx, branding, r.reason);
  return model;
}

function slipEnd(
  model: PrintDocumentModel,
  ctx: DocumentContext,
  branding: DocumentBranding,
  reason: string | null | undefined,
) {
  if (reason?.trim()) model.note = { label: ctx.t("labels.reason"), value: reason.trim() };
  if (branding.showSignatureLine) model.signatureLabels = [ctx.t("labels.signatureStamp")];
  model.footerNote = branding.footerNote.trim() || ctx.t("notes.returnsInspected");
}

/** A damaged line's cost: unit cost × stock quantity, none without a unit cost. */
export function damageCost(l: ReturnLine): string | null {
  if (l.unitCost === null || l.unitCost === undefined || String(l.unitCost).trim() === "")
    return null;
  return decMul(normalizeDecimal(l.unitCost), normalizeDecimal(l.stockQuantity));
}

function damageModel(
  source: Extract<PrintSource, { kind: "damage_case" }>,
  ctx: DocumentContext,
  branding: DocumentBranding,
): PrintDocumentModel {
  const { t } = ctx;
  const d = source.doc;
  const model = base(
    ctx,
    branding,
    t("titles.damageCase"),
    [
      {
        label: t("labels.ref"),
        value: d.dcNumber?.trim() || d.purchaseOrderNumber?.trim() || MISSING,
      },
      { label: t("labels.date"), value: documentDate(d.damageDate) },
    ],
    { code: t("columns.code"), quantity: t("columns.quantity"), total: header(ctx, "labels.cost") },
  );
  if (d.kind === "supplier" && d.supplier) {
    model.partyLabel = t("labels.supplier");
    model.party = partyBlock(d.supplier.name, [d.supplier.phone]);
    model.sharePhone = (d.supplier.phone ?? "").trim() || undefined;
  }
  const totals = new QuantityTotals();
  let sum = "0";
  model.groups = [
    {
      items: d.items.map((l) => {
        const profile = l.productId ? source.profiles.get(l.productId) : undefined;
        const fallback = unitListLabel(source.units, l.unitId);
        const { view, quantity: qty, unit } = stockLineQuantity(profile, l, fallback);
        totals.addLine(view, qty, unit);
        const cost = damageCost(l);
        if (cost) sum = decAdd(sum, cost);
        return {
          code: (l.productSku ?? "").trim() || (l.productName ?? "").trim() || MISSING,
          ...((l.productSku ?? "").trim() && l.productName ? { description: l.productName } : {}),
          qtyDisplay: formatQuantity(qty, unit || undefined),
          lineTotal: cost ? formatMoney(cost) : "",
        };
      }),
    },
  ];
  model.totals = [
    ...totals.rows(t),
    {
      label: t("totals.totalCost"),
      value: money(ctx, sum),
      section: "charges",
      emphasis: "highlight",
    },
  ];
  slipEnd(model, ctx, branding, d.reason);
  return model;
}

/** A transaction's number: its own, else "TX-" and the id's first eight characters. */
export const transactionNumber = (tx: TransactionDoc) =>
  tx.txNumber?.trim() || `TX-${tx.id.slice(0, 8).toUpperCase()}`;
export const expenseNumber = (e: ExpenseDoc) =>
  e.expenseNumber?.trim() || `EXP-${e.id.slice(0, 8).toUpperCase()}`;

function paymentModel(
  source: Extract<PrintSource, { kind: "payment" }>,
  ctx: DocumentContext,
  branding: DocumentBranding,
): PrintDocumentModel {
  const { t } = ctx;
  const tx = source.tx;
  const number = transactionNumber(tx);
  const model = base(
    ctx,
    branding,
    tx.txType === "in" ? t("titles.paymentReceipt") : t("titles.paymentVoucher"),
    [
      { label: t("labels.ref"), value: number },
      { label: t("labels.date"), value: documentDate(tx.txDate) },
    ],
    { code: t("columns.code"), amounts: [header(ctx, "columns.amount")] },
  );
  model.partyLabel = t("labels.billTo");
  model.party = partyBlock(tx.partyName, [tx.partyCode]);
  model.secondary = {
    label: t("labels.paymentMethod"),
    party: partyBlock(tx.method || "other", []),
  };
  const allocations = list(tx.allocations);
  model.groups = [
    {
      items:
        allocations.length > 0
          ? allocations.map((a) => ({
              code: orMissing(a.referenceNumber),
              amounts: [formatMoney(normalizeDecimal(a.amount))],
            }))
          : [{ code: number, amounts: [formatMoney(normalizeDecimal(tx.amount))] }],
    },
  ];
  model.totals = [
    {
      label: t("totals.grandTotal"),
      value: money(ctx, normalizeDecimal(tx.amount)),
      emphasis: "grand",
    },
  ];
  if (tx.notes?.trim()) model.note = { label: t("labels.note"), value: tx.notes.trim() };
  return model;
}

function expenseModel(
  source: Extract<PrintSource, { kind: "expense" }>,
  ctx: DocumentContext,
  branding: DocumentBranding,
): PrintDocumentModel {
  const { t } = ctx;
  const e = source.expense;
  const number = expenseNumber(e);
  const model = base(
    ctx,
    branding,
    t("titles.expense"),
    [
      { label: t("labels.ref"), value: number },
      { label: t("labels.date"), value: documentDate(e.expenseDate) },
      ...(e.payerName?.trim() ? [{ label: t("labels.payer"), value: e.payerName.trim() }] : []),
    ],
    { code: t("columns.description"), amounts: [header(ctx, "columns.amount")] },
  );
  model.partyLabel = t("labels.billTo");
  model.party = partyBlock(e.payeeName, [e.categoryName]);
  model.secondary = {
    label: t("labels.paymentMethod"),
    party: partyBlock(e.paymentMethod || "cash", []),
  };
  model.groups = [
    {
      items: [
        {
          code: e.description?.trim() || e.categoryName?.trim() || number,
          amounts: [formatMoney(normalizeDecimal(e.totalAmount))],
        },
      ],
    },
  ];
  model.totals = [
    {
      label: t("totals.grandTotal"),
      value: money(ctx, normalizeDecimal(e.totalAmount)),
      emphasis: "grand",
    },
  ];
  if (e.notes?.trim()) model.note = { label: t("labels.ref"), value: e.notes.trim() };
  return model;
}

function transferModel(
  source: Extract<PrintSource, { kind: "stock_transfer" }>,
  ctx: DocumentContext,
  branding: DocumentBranding,
): PrintDocumentModel {
  const { t } = ctx;
  const tr = source.transfer;
  const model = base(
    ctx,
    branding,
    t("titles.transfer"),
    [
      { label: t("labels.ref"), value: orMissing(tr.transferNumber) },
      { label: t("labels.date"), value: documentDate(tr.createdAt) },
    ],
    { code: t("columns.code"), quantity: t("columns.quantity") },
  );
  model.partyLabel = t("labels.fromLocation");
  model.party = partyBlock(tr.fromLocationName, []);
  model.secondary = { label: t("labels.toLocation"), party: partyBlock(tr.toLocationName, []) };
  const totals = new QuantityTotals();
  model.groups = [
    {
      items: list(tr.lineItems).map((l) => {
        const { quantity: qty, unit } = stockLineQuantity(
          source.profiles.get(l.productId),
          l,
          l.unitName ?? "",
        );
        totals.add(unit, qty);
        return {
          code: (l.sku ?? "").trim() || (l.productName ?? "").trim() || MISSING,
          ...(l.productName ? { description: l.productName } : {}),
          qtyDisplay: formatQuantity(qty, unit || undefined),
        };
      }),
    },
  ];
  model.totals = totals.rows(t);
  if (tr.notes?.trim()) model.note = { label: t("labels.note"), value: tr.notes.trim() };
  if (branding.showSignatureLine)
    model.signatureLabels = [t("labels.warehouseDispatch"), t("labels.warehouseReceipt")];
  return model;
}

function payrollModel(
  source: Extract<PrintSource, { kind: "payroll_register" }>,
  ctx: DocumentContext,
  branding: DocumentBranding,
): PrintDocumentModel {
  const { t } = ctx;
  const run = source.run;
  const model = base(
    ctx,
    branding,
    t("titles.payroll"),
    [
      { label: t("labels.ref"), value: orMissing(run.runNumber) },
      { label: t("labels.period"), value: formatDateRange(run.periodStart, run.periodEnd) },
      { label: t("labels.date"), value: documentDate(run.payDate) },
    ],
    {
      code: t("columns.employee"),
      amounts: [
        header(ctx, "columns.gross"),
        header(ctx, "columns.allowances"),
        header(ctx, "columns.overtime"),
        header(ctx, "columns.deductions"),
        header(ctx, "columns.advance"),
      ],
      total: header(ctx, "totals.netPay"),
      notes: t("columns.notes"),
    },
  );
  model.landscape = true;
  const people = new Map(source.employees.map((e) => [e.id, e]));
  const items = list(run.items);
  const sums = ["0", "0", "0", "0", "0", "0"];
  model.groups = [
    {
      items: items.map((i) => {
        const e = people.get(i.userId);
        const figures = [
          i.grossAmount,
          i.allowancesAmount,
          i.overtimeAmount,
          i.deductionsAmount,
          i.advanceDeductionAmount,
          i.netAmount,
        ].map((v) => normalizeDecimal(v));
        figures.forEach((v, k) => (sums[k] = decAdd(sums[k], v)));
        return {
          code: e?.fullName ?? i.userId.slice(0, 8),
          ...(e?.employeeCode ? { description: e.employeeCode } : {}),
          amounts: figures.slice(0, 5).map((v) => formatMoney(v)),
          lineTotal: formatMoney(figures[5]),
          notes: (i.notes ?? "")
            .split(" · ")
            .map((n) => n.trim())
            .filter(Boolean),
        };
      }),
    },
  ];
  const labels = [
    "totals.totalBasic",
    "totals.totalAllowances",
    "totals.totalOvertime",
    "totals.totalDeductions",
    "totals.totalAdvance",
  ];
  model.totals = [
    ...labels.map((label, k) => ({ label: t(label), value: money(ctx, sums[k]) })),
    { label: t("totals.netPay"), value: money(ctx, sums[5]), emphasis: "grand" as const },
  ];
  return model;
}

function adjustmentModel(
  source: Extract<PrintSource, { kind: "adjustment_voucher" }>,
  ctx: DocumentContext,
  branding: DocumentBranding,
): PrintDocumentModel {
  const { t } = ctx;
  const a = source.adjustment;
  const model = base(
    ctx,
    branding,
    t("titles.adjustment"),
    [
      { label: t("labels.ref"), value: a.id },
      { label: t("labels.date"), value: documentDate(a.createdAt) },
    ],
    { code: t("columns.code"), quantity: t("columns.quantityChange") },
  );
  model.partyLabel = t("labels.location");
  model.party = partyBlock(a.locationName, []);
  const qty = formatQuantity(normalizeDecimal(a.stockQuantity));
  model.groups = [
    {
      items: [
        {
          code: (a.sku ?? "").trim() || (a.productName ?? "").trim() || MISSING,
          ...(a.productName ? { description: a.productName } : {}),
          qtyDisplay: a.adjustmentType === "remove" ? `- ${qty}` : qty,
        },
      ],
    },
  ];
  if (a.auditNote?.trim()) model.note = { label: t("labels.note"), value: a.auditNote.trim() };
  if (branding.showSignatureLine) model.signatureLabels = [t("labels.signatureStamp")];
  return model;
}
