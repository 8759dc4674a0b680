// Every dialog whose write is on its way, in the running application: Cancel and Escape
// leave it open with what was typed, the program's refusal reaches the user (as a toast or
// at its field), and the write went once. Most of these writes raise no toast of their own
// and show their refusal in the dialog: closed while the write was on its way, the dialog
// would take the refusal along and the user would never learn nothing was saved.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../test/appHarness";
import { employee } from "../test/employeeFixture";
import { pickRecord } from "../test/productPicker";
import { oneLineOrder } from "../test/salesOrderFixture";
import { piecesAndBoxes } from "../test/uomFixture";
import type { InvestorRecord } from "../pages/investors/investorsApi";
import type {
  InvestmentLedgerLine,
  InvestmentPlanRecord,
  InvestmentRecord,
} from "../pages/investors/investmentsApi";
import type { InvestmentPoolRecord } from "../pages/investors/poolsApi";
import type {
  EvaluationCategoryRecord,
  EvaluationGradeBandRecord,
} from "../pages/hr/evaluationsApi";
import type { CustomerRecord } from "../pages/parties/partiesApi";
import type { PayrollRunRecord } from "../pages/finance/payrollApi";
import type { ExpenseRecord } from "../pages/finance/expensesApi";
import type { LocationRecord } from "../pages/inventory/inventoryApi";
import type { DisplayPosition } from "../pages/inventory/displayApi";
import type { QuotationRecord } from "../pages/selling/quotationsApi";
import type { DeliveryRecord } from "../pages/logistics/deliveriesApi";
import type { TransferRecord } from "../pages/inventory/transferApi";
import type { SalesOrderRecord } from "../pages/trading/salesOrdersApi";
import type { PurchaseOrder } from "../pages/purchasing/purchaseOrdersApi";
import type { SalesReturnRecord } from "../pages/returns/salesReturnsApi";
// Loaded up front, so the routes' lazy imports find them ready on a busy machine.
import "../pages/investors/InvestorsPage";
import "../pages/investors/PoolsPage";
import "../pages/investors/InvestorWorkspacePage";
import "../pages/hr/EvaluationsPage";
import "../pages/hr/EmployeesPage";
import "../pages/parties/PartiesPage";
import "../pages/finance/PayrollPage";
import "../pages/finance/ExpensesPage";
import "../pages/inventory/LocationsPage";
import "../pages/inventory/StockTakesPage";
import "../pages/inventory/DisplayBoardPage";
import "../pages/returns/DamageCasesPage";
import "../pages/selling/QuotationsPage";
import "../pages/logistics/DeliveriesPage";
import "../pages/inventory/StockTransfersPage";
import "../pages/trading/SalesOrdersPage";
import "../pages/purchasing/PurchaseOrdersPage";
import "../pages/returns/PurchaseReturnsPage";
import "../pages/returns/SalesReturnsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

beforeEach(resetApp);
afterEach(cleanupApp);

/** One dialog: only what differs from the others. */
interface HeldDialog {
  /** The dialog, as the row's name. */
  dialog: string;
  path: string;
  permissions: string[];
  /** What the sign-in says besides the permissions. */
  session?: Record<string, unknown>;
  /** The page's reads. */
  reads: Record<string, Handler>;
  /** Reads held back until `open` lets them through, for a dialog opened while they are on their way. */
  heldReads?: string[];
  /** The write held back, and the program's refusal of it. */
  write: string;
  refusal: { code: string; message: string };
  /** Opens the dialog from the page and gives it back. */
  open: (readsArrive: () => void) => Promise<HTMLElement>;
  /** The dialog's accessible name, where it has one: the dialog found by it afterwards is the same. */
  title?: string | RegExp;
  /** Any other entry, first (a choice in a picker). */
  fill?: (dialog: HTMLElement) => Promise<void>;
  /** Fields typed into, by label: each must still hold its value afterwards. */
  typed?: [label: string, value: string][];
  save: string;
  /** The button that would leave the dialog. */
  leave?: string;
  /** Where the refusal shows: a toast's description, or a text in the dialog. */
  shows: { toast: string } | { inDialog: string };
  /** A confirmation that closes once answered, its refusal told by a toast. */
  closesOnAnswer?: true;
}

/** Presses `button` (in `scope`, else anywhere) and gives back the dialog named `title`. */
async function openBy(button: string, title?: string | RegExp, scope?: () => Promise<HTMLElement>) {
  const where = scope ? within(await scope()) : screen;
  fireEvent.click(await where.findByRole("button", { name: button }));
  return screen.findByRole("dialog", title ? { name: title } : {});
}

const inRow = (testId: string) => () => screen.findByTestId(testId);

const CHANGED_ELSEWHERE =
  "This record was changed elsewhere. It has been reloaded: check it and try again.";

const HAMID: InvestorRecord = {
  id: "i1",
  code: "INV-0001",
  name: "Hamid Qureshi",
  investorType: "individual",
  status: "active",
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

const POOL: InvestmentPoolRecord = {
  id: "p1",
  tenantId: "t1",
  name: "Main Bazaar pool",
  scope: "company",
  locationId: null,
  productIds: [],
  retainedPercent: "20.0000",
  period: "monthly",
  startDate: "2026-01-01",
  endDate: null,
  status: "active",
  notes: null,
  members: [{ id: "m1", investmentId: "v1", sharePercent: "100.0000" }],
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

const LOAN: InvestmentRecord = {
  id: "v1",
  investorId: "i1",
  investorName: "Hamid Qureshi",
  investmentKind: "loan",
  investmentNumber: "INVT-0001",
  principalAmount: "5000.0000",
  startDate: "2026-01-01",
  endDate: null,
  status: "active",
  notes: null,
  createdBy: "u1",
  equityHolderId: null,
  shareClassId: null,
  shares: null,
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

const PRINCIPAL: InvestmentLedgerLine = {
  id: "l1",
  tenantId: "t1",
  investmentId: "v1",
  investorId: "i1",
  investorName: "Hamid Qureshi",
  occurredAt: "2026-01-01T00:00:00Z",
  reference: "INVT-0001",
  referenceType: null,
  referenceId: null,
  entryType: "principal_in",
  amountIn: "5000.0000",
  amountOut: "0.0000",
  balanceAfter: "5000.0000",
  notes: null,
  version: 0,
};

const PLAN: InvestmentPlanRecord = {
  id: "p1",
  investmentId: "v1",
  method: "profit_share",
  period: "monthly",
  scope: "company",
  profitSharePercent: "10.0000",
  displayName: "Monthly share",
  targetAmount: "0.0000",
  startDate: "2026-01-01",
  status: "active",
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

/** The investor's workspace with one loan, for a user who may record, approve and change it. */
const WORKSPACE = {
  path: "/investors/i1",
  permissions: [
    "investor:list",
    "investor:read",
    "investment:list",
    "investment:create",
    "investment:approve",
    "investment:update",
    "investment_ledger:list",
    "investment_ledger:create",
  ],
  reads: {
    investor_get: () => HAMID,
    investment_list: () => [LOAN],
    investment_ledger_list: () => [PRINCIPAL],
  },
};

/** Opens a dialog of the workspace's Investments tab, by a button of the page or of the loan's row. */
const fromInvestments = (button: string, title: string, ofRow: boolean) => async () => {
  fireEvent.click(await screen.findByRole("tab", { name: "Investments" }));
  const row = await screen.findByTestId("investment-row");
  return openBy(button, title, ofRow ? async () => row : undefined);
};

const SALES: EvaluationCategoryRecord = {
  id: "c1",
  tenantId: "t1",
  name: "Sales",
  maxMarks: "10.0000",
  sortOrder: 1,
  isActive: true,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
  version: 0,
};

const GOOD: EvaluationGradeBandRecord = {
  id: "g1",
  tenantId: "t1",
  label: "Good",
  minScore: "6.0000",
  bonusPercentage: "5.0000",
  sortOrder: 1,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
  version: 0,
};

/** The evaluation scheme's page, where someone else changed the item meanwhile. */
const SCHEME = {
  path: "/evaluations",
  permissions: ["evaluation:list", "evaluation_config:manage"],
  reads: {
    hr_list_evaluation_categories: () => [SALES],
    hr_list_evaluation_grade_bands: () => [GOOD],
    hr_list_evaluations: () => [],
  },
  shows: { toast: CHANGED_ELSEWHERE },
};

const MAIN_BAZAAR = "0190b7a2-6c1e-7a3b-9c4d-5e6f70810b01";
const EMPLOYEES = [
  employee("e1", "Asad Ali", MAIN_BAZAAR),
  employee("e2", "Bilal Khan", "0190b7a2-6c1e-7a3b-9c4d-5e6f70810b02"),
  employee("e3", "Danish Raza"),
];

const AYESHA: CustomerRecord = {
  id: "c1",
  tenantId: "t1",
  code: "CUS-0001",
  name: "Ayesha Traders",
  customerType: "retail",
  contact: { phone: "0300-1234567" },
  invoiceNumbers: [],
  creditLimit: "0.0000",
  currentBalance: "0.0000",
  status: "active",
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

const RUN: PayrollRunRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-000000000d01",
  runNumber: "PR-2027-00003",
  periodStart: "2027-03-01",
  periodEnd: "2027-03-31",
  payDate: "2027-04-01",
  paidAmount: "0",
  status: "approved",
  createdBy: "u1",
  version: 2,
  createdAt: "2027-04-01T09:00:00Z",
  updatedAt: "2027-04-01T09:00:00Z",
  itemCount: 1,
  totalGross: "3000.0000",
  totalNet: "2800.0000",
};

const EXPENSE: ExpenseRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-000000000e11",
  expenseNumber: "EXP-2026-00004",
  expenseDate: "2026-03-02",
  categoryId: "0190f5a2-6c1e-7a3b-9c4d-000000000e01",
  subtotalAmount: "50.0000",
  taxAmount: "0.0000",
  totalAmount: "50.0000",
  paidAmount: "0",
  status: "approved",
  createdBy: "u1",
  version: 2,
  createdAt: "2026-03-02T10:00:00Z",
  updatedAt: "2026-03-02T10:00:00Z",
};

const EXPENSE_READS = {
  finance_get_expense_summary: () => ({}),
  finance_list_expense_categories: () => [],
  inv_list_locations: () => [],
};

const STORE: LocationRecord = {
  id: "0190a2b4-0000-7000-8000-0000000000c1",
  name: "Main store",
  code: "STORE-1",
  locationType: "store",
  isDefault: true,
  isActive: true,
  version: 2,
};

const LOCATIONS_READS = {
  inv_list_locations: () => [STORE],
  list_audit_log: () => ({ apiPending: false, items: [] }),
};

const DISPLAY_MAIN = "0190a2b4-0000-7000-8000-0000000000d1";
const STAND: DisplayPosition = {
  id: "0190a2b4-0000-7000-8000-0000000000d3",
  locationId: DISPLAY_MAIN,
  columnLabel: "A",
  rowLabel: "1",
  code: "A-1",
  notes: null,
  zone: "showroom",
  version: 1,
};

/** The display board's products not yet put out: twelve "Mixer tap" in stock. */
const DISPLAY_BOARD = {
  path: "/display?tab=notDisplayed",
  permissions: [
    "product_display:list",
    "product_display:update",
    "display_position:create",
    "location:list",
    "product:list",
  ],
  reads: {
    inv_list_locations: () => [
      {
        id: DISPLAY_MAIN,
        name: "Main",
        code: "M",
        locationType: "store",
        isDefault: true,
        isActive: true,
      },
    ],
    inv_list_display_positions: () => [STAND],
    inv_list_product_display: () => [],
    inv_list_placement_insights: () => [],
    inv_list_snapshots: () => [
      {
        id: "0190a2b4-0000-7000-8000-0000000000d4",
        productId: "0190a2b4-0000-7000-8000-0000000000d2",
        productName: "Mixer tap",
        sku: "MT-1",
        locationId: DISPLAY_MAIN,
        locationName: "Main",
        locationType: "store",
        onHand: "12.0000",
        reserved: "0.0000",
        available: "12.0000",
        lastUpdatedAt: "2026-03-01T10:00:00Z",
      },
    ],
    catalog_list_products: () => [],
  },
};

const dc = (n: number) => `0190f5a2-6c1e-7a3b-9c4d-5e6f708500${String(n).padStart(2, "0")}`;
const DAMAGE_CASE = {
  id: dc(90),
  dcNumber: "DC-1",
  kind: "in_house",
  location: { id: dc(2), code: "M", name: "Main" },
  status: "draft",
  damageDate: "2026-03-05",
  reason: "Dropped",
  notes: "Found in aisle 3",
  createdAt: "2026-03-05T09:00:00Z",
  updatedAt: "2026-03-05T09:00:00Z",
  items: [
    {
      id: dc(91),
      productId: dc(40),
      productName: "Basin",
      productSku: "B-1",
      unitId: dc(60),
      poItemId: null,
      stockQuantity: "1.0000",
      unitCost: "2500.0000",
      notes: "Cracked rim",
    },
  ],
  version: 1,
};

const TILE = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820001";
const PIECE = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820002";
const BOX = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820003";
const QUOTATION: QuotationRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70820004",
  tenantId: "t1",
  quoteNumber: "QT-2026-00001",
  customerId: "0190f5a2-6c1e-7a3b-9c4d-5e6f70820005",
  customerName: "Bilal Traders",
  status: "draft",
  quoteDate: "2026-03-01",
  validUntil: "2026-03-31",
  createdBy: "u1",
  version: 1,
  createdAt: "2026-03-01T10:00:00Z",
  updatedAt: "2026-03-01T10:00:00Z",
  amounts: {
    subtotal: "12000.0000",
    tax_amount: "0.0000",
    discount_amount: "0.0000",
    total_amount: "12000.0000",
  },
  items: [
    {
      id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70820006",
      productId: TILE,
      productName: "Floor tile",
      productSku: "TILE-1",
      quantity: "10.0000",
      unitPrice: "1200.0000",
      taxRate: "0.0000",
      discountRate: "0.0000",
      lineTotal: "12000.0000",
      unitId: BOX,
      baseUom: "Piece",
      salesUom: "Box",
      displayQuantity: "0.8333",
      displayUnitPrice: "14400.0000",
    },
  ],
  charges: [],
};
const TILE_UNITS = piecesAndBoxes(TILE, PIECE, BOX);

const IDS = {
  order: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830001",
  line: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830002",
  product: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830003",
  customer: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830004",
  location: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830005",
  unit: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830006",
};
const DRIVER = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830008";

// Five "Mixer tap" planned from the main store, with a driver.
const PLANNED: DeliveryRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830009",
  tenantId: "t1",
  deliveryNumber: "DEL-2026-00001",
  salesOrderId: IDS.order,
  salesOrderNumber: "SO-2026-000001",
  customerId: IDS.customer,
  fromLocationId: IDS.location,
  fromLocation: { id: IDS.location, code: "M", name: "Main" },
  driverId: DRIVER,
  status: "planned",
  deliveryChargeAmount: "0.0000",
  lineItems: [
    {
      id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830010",
      productId: IDS.product,
      salesOrderItemId: IDS.line,
      productName: "Mixer tap",
      productSku: "MT-1",
      unitId: IDS.unit,
      unitCode: "PCS",
      stockQuantity: "5.0000",
      deliveredQuantity: "0.0000",
    },
  ],
  activity: [],
  estimatedWeightKg: "0",
  version: 1,
  createdAt: "2026-03-01T10:00:00Z",
  updatedAt: "2026-03-01T10:00:00Z",
};

const TAP = "0190a2b4-0000-7000-8000-0000000000b1";
const TAP_PIECE = "0190a2b4-0000-7000-8000-0000000000a1";
const TAP_BOX = "0190a2b4-0000-7000-8000-0000000000a2";

// A draft transfer of 2 boxes, stored as 24 pieces.
const TRANSFER: TransferRecord = {
  id: "0190a2b4-0000-7000-8000-0000000000c1",
  transferNumber: "TRF-2026-00001",
  status: "draft",
  fromLocationId: "0190a2b4-0000-7000-8000-0000000000e1",
  fromLocationName: "Main store",
  toLocationId: "0190a2b4-0000-7000-8000-0000000000e2",
  toLocationName: "Shop",
  initiatedAt: "2026-03-01T10:00:00Z",
  version: 0,
  createdAt: "2026-03-01T10:00:00Z",
  lineCount: 1,
  lineItems: [
    {
      id: "0190a2b4-0000-7000-8000-0000000000f1",
      productId: TAP,
      productName: "Mixer tap",
      sku: "TAP-01",
      unitId: TAP_BOX,
      unitName: "Box",
      stockQuantity: "24.0000",
    },
  ],
};
const TAP_UNITS = piecesAndBoxes(TAP, TAP_PIECE, TAP_BOX, { purchase: TAP_BOX });

/** A one-line sales order's page in this status, for a user who may take the step too. */
const salesOrder = (status: SalesOrderRecord["status"], step?: string) => ({
  path: `/sales-orders/${IDS.order}`,
  permissions: [
    "sales_order:list",
    "sales_order:read",
    "sales_order:update",
    "sales_order:correct",
    "product:list",
    "customer:list",
    "location:list",
    ...(step ? [`sales_order:${step}`] : []),
  ],
  reads: {
    trading_get_sales_order: () => ({ ...oneLineOrder(IDS, 1, "0.0000"), status }),
    trading_list_customers: () => [],
    inv_list_locations: () => [
      { id: IDS.location, name: "Main", code: "M", locationType: "store", isActive: true },
    ],
    catalog_list_products: () => [],
    catalog_get_product_uom: () => null,
    catalog_get_product_uoms: () => [],
    catalog_list_price_levels: () => [],
    catalog_list_all_product_prices: () => [],
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
    finance_list_transactions: () => [],
  },
});

// A confirmed purchase order of five boxes of "Mixer tap".
const PURCHASE_ORDER: PurchaseOrder = {
  id: "0190a2b4-0000-7000-8000-0000000000c1",
  poNumber: "PO-2026-00001",
  supplierId: "0190a2b4-0000-7000-8000-0000000000d1",
  locationId: "0190a2b4-0000-7000-8000-0000000000e1",
  status: "confirmed",
  orderDate: "2026-03-01",
  amounts: {
    subtotal: "150.0000",
    tax_amount: "0.0000",
    discount_amount: "0.0000",
    shipping_amount: "0.0000",
    total_amount: "150.0000",
    paid_amount: "0.0000",
  },
  createdBy: { id: "u", name: "Sara Khan" },
  items: [
    {
      id: "0190a2b4-0000-7000-8000-0000000000f1",
      productId: TAP,
      productName: "Mixer tap",
      productSku: "TAP-01",
      quantity: "60.0000",
      receivedQuantity: "0.0000",
      damagedQuantity: "0.0000",
      returnedStockQuantity: "0.0000",
      unitPrice: "2.5000",
      taxRate: "0.0000",
      discountRate: "0.0000",
      lineTotal: "150.0000",
      unitId: TAP_BOX,
      baseUom: "Piece",
      salesUom: "Box",
      displayQuantity: "5",
      displayUnitPrice: "30.0000",
    },
  ],
  version: 1,
  createdAt: "2026-03-01T10:00:00Z",
  updatedAt: "2026-03-01T10:00:00Z",
};

/** The purchase order's page, the order as `stored`, for a user who may also do `may`. */
const purchaseOrder = (may: string[], stored = PURCHASE_ORDER) => ({
  path: `/purchase-orders/${PURCHASE_ORDER.id}`,
  permissions: ["purchase_order:list", "purchase_order:read", ...may],
  reads: {
    trading_list_purchase_orders: () => [stored],
    trading_get_purchase_order: () => stored,
    trading_list_suppliers: () => [{ id: PURCHASE_ORDER.supplierId, name: "Karachi Mills" }],
    catalog_get_product_uom: () => TAP_UNITS,
    catalog_get_product_uoms: () => [TAP_UNITS],
  },
});
const inOrderPane = () => screen.findByTestId("purchase-order-pane");

const pr = (n: number) => `0190f5a2-6c1e-7a3b-9c4d-5e6f708301${String(n).padStart(2, "0")}`;
const KARACHI_CERAMICS = { id: pr(1), code: "S-1", name: "Karachi Ceramics", status: "active" };
const RETURNS_FROM = { id: pr(2), name: "Main", code: "M", locationType: "store", isActive: true };
// 24 floor tiles received, bought in boxes of 12.
const RETURNABLE = {
  orderItemId: pr(10),
  orderId: pr(11),
  orderNumber: "PO-2026-00001",
  orderDate: "2026-03-01",
  productId: pr(3),
  productName: "Floor tile",
  productSku: "T-1",
  unitPrice: "50.0000",
  fulfilledQuantity: "24.0000",
  returnedQuantity: "0",
  remainingQuantity: "24.0000",
};
const RETURNED_TILES = piecesAndBoxes(pr(3), pr(4), pr(5), { purchase: pr(5) });
// A draft return of 2 tiles.
const PURCHASE_RETURN = {
  id: pr(92),
  prNumber: "PR-1",
  purchaseOrderId: pr(11),
  purchaseOrderNumber: "PO-2026-00001",
  supplier: { id: pr(1), code: "S-1", name: "Karachi Ceramics", phone: null },
  location: { id: pr(2), code: "M", name: "Main" },
  status: "draft",
  returnDate: "2026-03-05",
  reason: "Chipped",
  notes: "Supplier collects on Monday",
  createdAt: "2026-03-05T09:00:00Z",
  updatedAt: "2026-03-05T09:00:00Z",
  totalCost: "100.0000",
  items: [
    {
      id: pr(93),
      purchaseOrderItemId: pr(10),
      sourceOrderNumber: "PO-2026-00001",
      productId: pr(3),
      productName: "Floor tile",
      productSku: "T-1",
      unitId: pr(4),
      stockQuantity: "2.0000",
      unitCost: "50.0000",
      lineTotal: "100.0000",
      notes: "Two corners broken",
    },
  ],
  version: 2,
};
/** The draft return's page, for a user who may approve and cancel it. */
const PURCHASE_RETURN_PAGE = {
  path: `/purchase-returns/${PURCHASE_RETURN.id}`,
  permissions: [
    "purchase_return:list",
    "purchase_return:read",
    "purchase_return:approve",
    "purchase_return:cancel",
  ],
  reads: {
    returns_list_purchase_returns: () => [PURCHASE_RETURN],
    returns_get_purchase_return: () => PURCHASE_RETURN,
    catalog_get_product_uoms: () => [RETURNED_TILES],
    catalog_get_product_uom: () => RETURNED_TILES,
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
  },
};
const onReturnPage = () => screen.findByTestId("purchase-return");

const SALES_RETURN: SalesReturnRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70840001",
  srNumber: "SR-2026-00001",
  status: "approved",
  returnDate: "2026-03-05",
  refundTotal: "359.1000",
  creditAmount: "0.0000",
  settledAmount: "0.0000",
  openCredit: "0.0000",
  createdAt: "2026-03-05T10:00:00Z",
  updatedAt: "2026-03-05T10:00:00Z",
  items: [],
  activity: [],
  version: 1,
};
/** The sales return's page in this status, for a user who may take each of its steps. */
const salesReturn = (status: SalesReturnRecord["status"]) => ({
  path: `/sales-returns/${SALES_RETURN.id}`,
  permissions: [
    "sales_return:list",
    "sales_return:read",
    "sales_return:approve",
    "sales_return:cancel",
    "sales_return:process",
  ],
  reads: {
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
    returns_get_sales_return: () => ({ ...SALES_RETURN, status }),
  },
});

const CLOSED_PERIOD = { code: "VALIDATION", message: "The period of 2026-03 is closed" };

const DIALOGS: HeldDialog[] = [
  {
    dialog: "investor editor",
    path: "/investors",
    permissions: ["investor:list", "investor:update"],
    reads: { investor_list: () => [HAMID] },
    write: "investor_update",
    refusal: { code: "VALIDATION", message: "investor code already in use" },
    open: () => openBy("Edit", "Edit investor", inRow("investor-row")),
    title: "Edit investor",
    typed: [["Code", "INV-0002"]],
    save: "Save",
    shows: { toast: "investor code already in use" },
  },
  {
    // The pool was closed on another device meanwhile.
    dialog: "profit pool editor",
    path: "/investor-pools",
    permissions: ["investment_plan:list", "investment_plan:update", "investment:list"],
    reads: { investment_pool_list: () => [POOL], investment_list: () => [] },
    write: "investment_pool_update",
    refusal: { code: "VALIDATION", message: "pool status transition is not allowed" },
    open: () => openBy("Edit", "Edit profit pool", inRow("pool-row")),
    title: "Edit profit pool",
    save: "Save pool",
    shows: { toast: "pool status transition is not allowed" },
  },
  {
    ...WORKSPACE,
    dialog: "investment's record",
    write: "investment_record",
    refusal: CLOSED_PERIOD,
    open: fromInvestments("Record investment", "Record an investment", false),
    title: "Record an investment",
    typed: [["Amount", "2500"]],
    save: "Record",
    shows: { toast: CLOSED_PERIOD.message },
  },
  {
    ...WORKSPACE,
    dialog: "investment editor",
    write: "investment_update",
    refusal: { code: "VALIDATION", message: "The investment was changed by someone else" },
    open: fromInvestments("Edit", "Edit INVT-0001", true),
    title: "Edit INVT-0001",
    typed: [["Notes", "Term extended"]],
    save: "Save",
    shows: { toast: "The investment was changed by someone else" },
  },
  {
    ...WORKSPACE,
    dialog: "investment's payout",
    write: "investment_payout_create",
    refusal: CLOSED_PERIOD,
    open: fromInvestments("Pay out", "Pay Investor", true),
    title: "Pay Investor",
    typed: [["Amount", "1200"]],
    save: "Record payout",
    shows: { toast: CLOSED_PERIOD.message },
  },
  {
    dialog: "earning plan editor",
    path: "/investors/i1",
    permissions: [
      "investor:list",
      "investor:read",
      "investment:list",
      "investment_plan:list",
      "investment_plan:update",
    ],
    reads: {
      investor_get: () => HAMID,
      investment_list: () => [LOAN],
      investment_plan_list: () => [PLAN],
    },
    write: "investment_plan_update",
    refusal: { code: "VALIDATION", message: "The plan was changed by someone else" },
    open: async () => {
      fireEvent.click(await screen.findByRole("tab", { name: "Plans" }));
      return openBy("Edit", "Edit earning plan", inRow("plan-row"));
    },
    title: "Edit earning plan",
    typed: [["Name", "Yearly share"]],
    save: "Save plan",
    shows: { toast: "The plan was changed by someone else" },
  },
  {
    ...SCHEME,
    dialog: "evaluation category editor",
    write: "hr_upsert_evaluation_category",
    refusal: {
      code: "VERSION_CONFLICT",
      message: "category version mismatch: expected 0 but found 1",
    },
    open: () => openBy("Edit", "Edit category", inRow("category-item")),
    title: "Edit category",
    save: "Save",
  },
  {
    ...SCHEME,
    dialog: "evaluation grade band editor",
    write: "hr_upsert_evaluation_grade_band",
    refusal: {
      code: "VERSION_CONFLICT",
      message: "grade band version mismatch: expected 0 but found 1",
    },
    open: () => openBy("Edit", "Edit grade band", inRow("band-item")),
    title: "Edit grade band",
    save: "Save",
  },
  {
    dialog: "new employee",
    path: "/employees",
    permissions: ["employee:list", "employee:create"],
    session: { defaultLocationId: MAIN_BAZAAR },
    reads: { hr_list_employees: () => EMPLOYEES },
    write: "hr_create_employee",
    refusal: { code: "FORBIDDEN", message: "You can only create records for your own branch." },
    open: () => openBy("New employee", "New employee"),
    title: "New employee",
    typed: [["Full name", "Farah Naz"]],
    save: "Save",
    shows: { toast: "You can only create records for your own branch." },
  },
  {
    // The advance's payout books an expense, refused in a closed period.
    dialog: "employee's advance",
    path: "/employees/e1",
    permissions: ["employee:list", "employee:read", "advance:read", "advance:create"],
    reads: {
      hr_get_employee: () => EMPLOYEES[0],
      hr_list_employees: () => EMPLOYEES,
      hr_list_advances: () => [],
    },
    write: "hr_create_advance",
    refusal: CLOSED_PERIOD,
    open: async () => {
      fireEvent.click(await screen.findByRole("tab", { name: "Advances" }));
      return openBy("Give advance");
    },
    typed: [["Amount", "5000"]],
    save: "Save",
    shows: { toast: CLOSED_PERIOD.message },
  },
  {
    // A phone already in use is shown at the phone field alone: closed, the editor would take
    // the typed number along, and the old number would stay without a word.
    dialog: "customer editor",
    path: "/customers/c1",
    permissions: ["customer:list", "customer:read", "customer:update"],
    reads: { trading_list_customers: () => [AYESHA], trading_get_customer: () => AYESHA },
    write: "trading_update_customer",
    refusal: { code: "VALIDATION", message: "Phone already used by customer Bilal Khan" },
    open: () => openBy("Edit", "Edit customer", inRow("party-pane")),
    title: "Edit customer",
    typed: [["Phone", "0321-7654321"]],
    save: "Save",
    shows: { inDialog: "This phone number already belongs to another record." },
  },
  {
    dialog: "payroll run's generation",
    path: "/payroll",
    permissions: ["payroll:list", "payroll:create"],
    reads: {
      finance_list_payroll_runs: () => [],
      hr_get_active_employees: () => [],
      inv_list_locations: () => [],
    },
    write: "finance_generate_payroll_run",
    refusal: { code: "VALIDATION", message: "No active employees at this branch" },
    open: () => openBy("Generate from employees", "Generate a payroll run"),
    title: "Generate a payroll run",
    typed: [
      ["Period start", "2027-03-01"],
      ["Period end", "2027-03-31"],
      ["Pay date", "2027-04-01"],
    ],
    save: "Generate",
    shows: { toast: "No active employees at this branch" },
  },
  {
    // Another live run of March holds the employee.
    dialog: "payroll run's payment",
    path: "/payroll",
    permissions: ["payroll:list", "payroll:update"],
    reads: {
      finance_list_payroll_runs: () => [RUN],
      hr_get_active_employees: () => [],
      inv_list_locations: () => [],
    },
    write: "finance_pay_payroll_run",
    refusal: {
      code: "VALIDATION",
      message: "Ayesha Malik is in payroll run PR-2027-00002 of an overlapping period",
    },
    open: () => openBy("Mark as paid", "Mark PR-2027-00003 as paid?"),
    title: "Mark PR-2027-00003 as paid?",
    save: "Mark as paid",
    shows: { toast: "Ayesha Malik is in payroll run PR-2027-00002 of an overlapping period" },
  },
  {
    dialog: "expense category made from the expense form",
    path: "/expenses",
    permissions: ["expense:list", "expense:create", "expense_category:create", "location:list"],
    reads: { ...EXPENSE_READS, finance_list_expenses: () => [] },
    write: "finance_create_expense_category",
    refusal: { code: "VALIDATION", message: "A category named Fuel already exists" },
    open: async () => {
      fireEvent.click(await screen.findByRole("button", { name: "New expense" }));
      return openBy("New category", "New expense category");
    },
    title: "New expense category",
    typed: [["Name", "Fuel"]],
    save: "Save",
    shows: { toast: "A category named Fuel already exists" },
  },
  {
    dialog: "expense's payment",
    path: "/expenses",
    permissions: ["expense:list", "expense:update", "location:list"],
    reads: { ...EXPENSE_READS, finance_list_expenses: () => [EXPENSE] },
    write: "finance_pay_expense",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Mark as paid", "Mark EXP-2026-00004 as paid?"),
    title: "Mark EXP-2026-00004 as paid?",
    save: "Mark as paid",
    shows: { toast: CLOSED_PERIOD.message },
  },
  {
    dialog: "location editor",
    path: "/locations",
    permissions: ["location:list", "location:update"],
    reads: LOCATIONS_READS,
    write: "inv_update_location",
    refusal: { code: "DUPLICATE_LOCATION_CODE", message: "Location code already exists" },
    open: () => openBy("Edit Main store", "Edit location"),
    title: "Edit location",
    typed: [["Code", "SHOP-1"]],
    save: "Save location",
    shows: { inDialog: "Another location already has this code." },
  },
  {
    // The owners' dialog is left by its Close; the owner typed in would go with it.
    dialog: "branch's owners",
    path: "/locations",
    permissions: [
      "location:list",
      "investment_plan:list",
      "investment_plan:create",
      "investment:list",
      "investment:create",
      "investment:approve",
      "investor:list",
    ],
    reads: {
      ...LOCATIONS_READS,
      investment_plan_list: () => [],
      investment_list: () => [],
      investor_list: () => [{ id: "inv-1", name: "Imran Qureshi", status: "active" }],
    },
    write: "investment_record",
    refusal: { code: "VALIDATION", message: "The profit shares of Main store would exceed 100%" },
    open: async () => {
      const dialog = await openBy("Owners of Main store", "Main store");
      fireEvent.click(await within(dialog).findByRole("button", { name: "Add owner" }));
      return dialog;
    },
    title: "Main store",
    typed: [
      ["Investor", "inv-1"],
      ["Capital invested", "500000"],
      ["Share of net profit (%)", "60"],
      ["Start date", "2027-03-01"],
    ],
    save: "Record owner",
    leave: "Close",
    shows: { toast: "The profit shares of Main store would exceed 100%" },
  },
  {
    dialog: "new stock count",
    path: "/stock-takes",
    permissions: ["stock_take:list", "stock_take:create", "location:list"],
    session: { allLocations: true },
    reads: {
      inv_list_stock_takes: () => [],
      inv_list_locations: () => [{ id: "loc-1", name: "Main store", isActive: true }],
    },
    write: "inv_create_stock_take",
    refusal: { code: "VALIDATION", message: "Main store already has a count in progress" },
    open: () => openBy("New count", "New count"),
    title: "New count",
    fill: (dialog) => pickRecord(within(dialog).getByLabelText("Location"), "Main"),
    save: "Create count",
    shows: { toast: "Main store already has a count in progress" },
  },
  {
    ...DISPLAY_BOARD,
    dialog: "new display position",
    write: "inv_create_display_position",
    refusal: { code: "VALIDATION", message: "Position A-1 already exists at this location" },
    open: () => openBy("New position", "New position"),
    title: "New position",
    typed: [
      ["Column", "A"],
      ["Row", "1"],
    ],
    save: "Save position",
    shows: { toast: "Position A-1 already exists at this location" },
  },
  {
    ...DISPLAY_BOARD,
    dialog: "product's placing on the display",
    write: "inv_set_product_display",
    refusal: { code: "VALIDATION", message: "Mixer tap is already placed at A-1" },
    open: () => openBy("Place product", "Place product", () => screen.findByRole("table")),
    title: "Place product",
    save: "Place",
    shows: { toast: "Mixer tap is already placed at A-1" },
  },
  {
    dialog: "damage case editor",
    path: `/damage-cases/${DAMAGE_CASE.id}`,
    permissions: [
      "damage_case:list",
      "damage_case:read",
      "damage_case:update",
      "location:list",
      "product:list",
      "supplier:list",
    ],
    reads: {
      returns_list_damage_cases: () => [DAMAGE_CASE],
      returns_get_damage_case: () => DAMAGE_CASE,
      trading_list_suppliers: () => [],
      trading_list_purchase_orders: () => [],
      inv_list_locations: () => [
        { id: dc(2), name: "Main", code: "M", locationType: "store", isActive: true },
      ],
      foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
    },
    write: "returns_update_damage_case",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Edit"),
    save: "Save draft",
    shows: { inDialog: CLOSED_PERIOD.message },
  },
  {
    // Opened while the product's units are still read: reading them is no save, so the
    // editor can still be left until the save is pressed.
    dialog: "quotation editor",
    path: `/quotations/${QUOTATION.id}`,
    permissions: ["quotation:list", "quotation:read", "quotation:update"],
    reads: {
      trading_list_quotations: () => [QUOTATION],
      trading_get_quotation: () => QUOTATION,
      catalog_get_product_uom: () => TILE_UNITS,
      catalog_get_product_uoms: () => [TILE_UNITS],
    },
    heldReads: ["catalog_get_product_uom", "catalog_get_product_uoms"],
    write: "trading_update_quotation",
    refusal: { code: "CONFLICT", message: "The quotation was changed by someone else" },
    open: async (readsArrive) => {
      const dialog = await openBy("Edit", undefined, inRow("quotation-detail"));
      const editor = await within(dialog).findByTestId("quotation-editor");
      const cancel = within(editor).getByRole<HTMLButtonElement>("button", { name: "Cancel" });
      expect(cancel.disabled).toBe(false);
      act(() => readsArrive());
      const save = within(editor).getByRole<HTMLButtonElement>("button", {
        name: "Save quotation",
      });
      await waitFor(() => expect(save.disabled).toBe(false));
      return dialog;
    },
    save: "Save quotation",
    shows: { toast: "The quotation was changed by someone else" },
  },
  {
    dialog: "driver made from a delivery",
    path: `/deliveries/${PLANNED.id}`,
    permissions: [
      "delivery:list",
      "delivery:read",
      "delivery:update",
      "location:list",
      "driver:list",
      "driver:create",
    ],
    reads: {
      logistics_get_delivery: () => PLANNED,
      logistics_list_deliveries: () => [PLANNED],
      logistics_list_drivers: () => [{ id: DRIVER, name: "Bilal", status: "active" }],
      trading_get_sales_order: () => oneLineOrder(IDS, 3, "0.0000"),
      inv_list_locations: () => [{ id: IDS.location, name: "Main", code: "M", isActive: true }],
      catalog_get_product_uom: () => ({ edges: [] }),
      catalog_get_product_uoms: () => [],
    },
    write: "logistics_create_driver",
    refusal: { code: "VALIDATION", message: "Driver name is required" },
    open: () => openBy("New driver", "New driver", inRow("delivery-road")),
    title: "New driver",
    typed: [["Name", "Kamran"]],
    save: "Save",
    shows: { toast: "Driver name is required" },
  },
  {
    // Reading the product's units does not hold Cancel back.
    dialog: "stock transfer editor",
    path: "/stock-transfers",
    permissions: [
      "stock_transfer:list",
      "stock_transfer:create",
      "stock_transfer:read",
      "stock_transfer:update",
      "location:list",
      "product:list",
    ],
    session: { allLocations: true },
    reads: {
      inv_list_transfers: () => [TRANSFER],
      inv_get_transfer: () => TRANSFER,
      inv_list_locations: () => [
        { id: TRANSFER.fromLocationId, name: "Main store", isActive: true },
        { id: TRANSFER.toLocationId, name: "Shop", isActive: true },
      ],
      catalog_list_products: () => [{ id: TAP, name: "Mixer tap", sku: "TAP-01" }],
      catalog_get_product_uom: () => TAP_UNITS,
      catalog_get_product_uoms: () => [TAP_UNITS],
    },
    heldReads: ["catalog_get_product_uom", "catalog_get_product_uoms"],
    write: "inv_update_transfer",
    refusal: { code: "VALIDATION", message: "The transfer was changed by someone else" },
    open: async (readsArrive) => {
      const dialog = await openBy("Edit", undefined, inRow("transfer-row"));
      const cancel = within(dialog).getByRole<HTMLButtonElement>("button", { name: "Cancel" });
      expect(cancel.disabled).toBe(false);
      act(() => readsArrive());
      const save = within(dialog).getByRole<HTMLButtonElement>("button", {
        name: "Save transfer",
      });
      await waitFor(() => expect(save.disabled).toBe(false));
      expect(cancel.disabled).toBe(false);
      return dialog;
    },
    save: "Save transfer",
    shows: { toast: "The transfer was changed by someone else" },
  },
  {
    // The refusal comes as a toast, but closed the dialog would take the reason and the
    // figures typed in with it.
    ...salesOrder("confirmed"),
    dialog: "sales order line's correction",
    write: "trading_correct_sales_order_line",
    refusal: { code: "VALIDATION", message: "The order was changed on another device" },
    open: () => openBy("Correct", "Correct line"),
    title: "Correct line",
    typed: [
      ["Unit price", "110"],
      ["Reason", "Agreed discount"],
    ],
    save: "Apply correction",
    shows: { toast: "The order was changed on another device" },
  },
  // A sales order's confirmation closed would free the page to be left or the order read
  // again, and the editor waiting for the answer would go with its toast.
  {
    ...salesOrder("draft", "confirm"),
    dialog: "sales order's confirmation",
    write: "trading_confirm_sales_order",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Confirm", /^Confirm SO/),
    title: /^Confirm SO/,
    closesOnAnswer: true,
    save: "Confirm",
    shows: { toast: CLOSED_PERIOD.message },
  },
  {
    ...salesOrder("confirmed", "cancel"),
    dialog: "sales order's cancellation",
    write: "trading_cancel_sales_order",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Cancel order", /^Cancel SO/),
    title: /^Cancel SO/,
    closesOnAnswer: true,
    save: "Cancel order",
    shows: { toast: CLOSED_PERIOD.message },
  },
  {
    ...salesOrder("draft", "delete"),
    dialog: "sales order's deletion",
    write: "trading_delete_sales_order",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Delete", /^Delete SO/),
    title: /^Delete SO/,
    closesOnAnswer: true,
    save: "Delete",
    shows: { toast: CLOSED_PERIOD.message },
  },
  {
    ...salesOrder("confirmed", "write_off_bad_debt"),
    dialog: "sales order's bad debt write-off",
    write: "trading_write_off_bad_debt",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Write off bad debt", /^Write off .*as bad debt\?$/),
    title: /^Write off .*as bad debt\?$/,
    closesOnAnswer: true,
    save: "Write off",
    shows: { toast: CLOSED_PERIOD.message },
  },
  {
    ...purchaseOrder(["purchase_order:cancel"]),
    dialog: "purchase order's cancellation",
    write: "trading_cancel_purchase_order",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Cancel order", undefined, inOrderPane),
    save: "Cancel order",
    shows: { inDialog: CLOSED_PERIOD.message },
  },
  {
    ...purchaseOrder(["transaction:create"]),
    dialog: "purchase order's payment",
    write: "finance_create_transaction",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Pay supplier", undefined, inOrderPane),
    typed: [["Amount", "150"]],
    save: "Pay supplier",
    shows: { inDialog: CLOSED_PERIOD.message },
  },
  {
    ...purchaseOrder(["damage_case:create", "damage_case:post", "transaction:create"], {
      ...PURCHASE_ORDER,
      items: [{ ...PURCHASE_ORDER.items![0]!, receivedQuantity: "24.0000" }],
    }),
    dialog: "purchase order's damage report",
    write: "returns_create_and_complete_damage_case",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Report damage", "Report damage", inOrderPane),
    title: "Report damage",
    typed: [["Damaged quantity of Mixer tap", "2"]],
    save: "Record damage",
    shows: { inDialog: CLOSED_PERIOD.message },
  },
  {
    dialog: "new purchase return",
    path: "/purchase-returns",
    permissions: [
      "purchase_return:list",
      "purchase_return:read",
      "purchase_return:create",
      "supplier:list",
      "location:list",
      "product:list",
    ],
    reads: {
      returns_list_purchase_returns: () => [],
      trading_list_suppliers: () => [{ ...KARACHI_CERAMICS, contact: {} }],
      inv_list_locations: () => [RETURNS_FROM],
      foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
      returns_list_returnable_purchase_lines: () => [RETURNABLE],
      catalog_get_product_uoms: () => [RETURNED_TILES],
      catalog_get_product_uom: () => RETURNED_TILES,
    },
    write: "returns_create_purchase_return",
    refusal: CLOSED_PERIOD,
    open: () => openBy("New purchase return"),
    fill: async (dialog) => {
      await pickRecord(within(dialog).getByLabelText("Supplier"), "Karachi");
      await pickRecord(within(dialog).getByLabelText("Location"), "Main");
    },
    typed: [["Quantity to return of Floor tile", "6"]],
    save: "Save draft",
    shows: { inDialog: CLOSED_PERIOD.message },
  },
  // A purchase return's step closed would take its refusal along, and the return would stay a
  // draft without a word.
  {
    ...PURCHASE_RETURN_PAGE,
    dialog: "purchase return's approval",
    write: "returns_approve_purchase_return",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Approve", "Approve this purchase return?", onReturnPage),
    title: "Approve this purchase return?",
    save: "Approve",
    shows: { inDialog: CLOSED_PERIOD.message },
  },
  {
    ...PURCHASE_RETURN_PAGE,
    dialog: "purchase return's cancellation",
    write: "returns_cancel_purchase_return",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Cancel return", "Cancel this purchase return?", onReturnPage),
    title: "Cancel this purchase return?",
    save: "Cancel return",
    shows: { inDialog: CLOSED_PERIOD.message },
  },
  {
    ...salesReturn("draft"),
    dialog: "sales return's approval",
    write: "returns_approve_sales_return",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Approve", "Approve this sales return?"),
    title: "Approve this sales return?",
    save: "Approve",
    shows: { inDialog: CLOSED_PERIOD.message },
  },
  {
    ...salesReturn("draft"),
    dialog: "sales return's cancellation",
    write: "returns_cancel_sales_return",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Cancel return", "Cancel this sales return?"),
    title: "Cancel this sales return?",
    save: "Cancel return",
    shows: { inDialog: CLOSED_PERIOD.message },
  },
  {
    ...salesReturn("approved"),
    dialog: "sales return's processing",
    write: "returns_complete_sales_return",
    refusal: CLOSED_PERIOD,
    open: () => openBy("Process", "Process SR-2026-00001?"),
    title: "Process SR-2026-00001?",
    save: "Process",
    shows: { inDialog: CLOSED_PERIOD.message },
  },
  {
    ...salesOrder("confirmed"),
    dialog: "sales order's delivery",
    permissions: [...salesOrder("confirmed").permissions, "delivery:list", "delivery:create"],
    reads: {
      ...salesOrder("confirmed").reads,
      returns_list_sales_returns: () => [],
      logistics_list_deliveries: () => [],
      logistics_list_drivers: () => [],
    },
    write: "logistics_create_delivery",
    refusal: { code: "VALIDATION", message: "Main holds only 1 Mixer tap" },
    open: () => openBy("Create delivery"),
    typed: [["Quantity of Mixer tap to deliver", "2"]],
    save: "Create delivery",
    shows: { toast: "Main holds only 1 Mixer tap" },
  },
];

describe("a dialog whose write is on its way", () => {
  it.each(DIALOGS.map((row) => [row.dialog, row] as const))(
    "%s: stays open with what was typed and shows the program's refusal, whether cancelled or escaped",
    async (_, row) => {
      const shown = recordToasts();
      const held = heldBack();
      const reading = heldBack();
      const reads = Object.fromEntries(
        Object.entries(row.reads).map(([command, read]): [string, Handler] => [
          command,
          row.heldReads?.includes(command) ? (args) => reading.answer(read(args)) : read,
        ]),
      );
      const backend = startApp(row.path, {
        auth_restore_session: () => ({ ...signedIn(row.permissions), ...row.session }),
        trigger_sync: () => null,
        ...reads,
        [row.write]: async () => {
          await held.answer(null);
          throw row.refusal;
        },
      });
      const dialog = await row.open(reading.release);
      await row.fill?.(dialog);
      for (const [label, value] of row.typed ?? [])
        fireEvent.change(await within(dialog).findByLabelText(label), { target: { value } });
      const save = within(dialog).getByRole<HTMLButtonElement>("button", { name: row.save });
      await waitFor(() => expect(save.disabled).toBe(false));
      fireEvent.click(save);
      await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
      fireEvent.click(within(dialog).getByRole("button", { name: row.leave ?? "Cancel" }));
      fireEvent(dialog, new Event("cancel", { cancelable: true }));
      const named = row.title ? { name: row.title } : {};
      expect(screen.getByRole("dialog", named)).toBe(dialog);

      act(() => held.release());
      if ("toast" in row.shows) {
        const { toast } = row.shows;
        await waitFor(() => expect(shown.map((x) => x.description)).toContain(toast));
      } else {
        expect(await within(dialog).findByText(row.shows.inDialog)).toBeTruthy();
      }
      if (!row.closesOnAnswer) expect(screen.getByRole("dialog", named)).toBe(dialog);
      for (const [label, value] of row.typed ?? [])
        expect(within(dialog).getByLabelText<HTMLInputElement>(label).value).toBe(value);
      expect(backend.calls.filter((c) => c === row.write)).toHaveLength(1);
    },
  );
});
