// What each report's figures are, so that the pages show them as the
// dedicated pages do: money with grouping and the currency's places (more
// when more are stored), counts as whole numbers, quantities with the places
// they have, percentages with "%", dates in the local form, codes (statuses,
// methods, kinds) in words. The back end sends every cell as the engine writes
// it ("13272.0000", "completed", "2026-03-02") and says nothing of its kind,
// so the kinds are declared here, report by report, column by column: a
// column this table does not name is shown as it came, never guessed from its
// name. The exported files keep the exact values; only the screen formats.
//
// Two reports list metrics as rows ("metric", then its value): their values
// take the kind the report gives that metric.
import { formatDate, formatDateTime, formatMoney, formatNumber } from "../../lib/format";

export type CellKind =
  | "money"
  | "count"
  | "quantity"
  | "percent"
  | "date"
  | "datetime"
  | "code"
  | "metric"
  | "metricValue"
  | "text"
  | "hidden";

export interface ReportKinds {
  columns: Readonly<Record<string, CellKind>>;
  /** The KPI tiles by id; a tile not named here is shown as it came. */
  tiles?: Readonly<Record<string, CellKind>>;
  /** For the reports whose rows are metrics: each metric's kind (tiles of the same id too). */
  metrics?: Readonly<Record<string, CellKind>>;
}

const M = "money";
const C = "count";
const Q = "quantity";
const P = "percent";
const D = "date";
const T = "text";
const K = "code";

const salesDays: ReportKinds = {
  columns: { date: D, order_count: C, total_sales: M, total_collected: M },
  tiles: { sales: M, orders: C, collected: M, revenue: M },
};

const aging = (party: "customer_name" | "supplier_name"): ReportKinds => ({
  columns: {
    [party]: T,
    city: T,
    current: M,
    days_31_60: M,
    days_61_90: M,
    days_90_plus: M,
    outstanding_balance: M,
    // The page names the customer; his id is for the statement link, not for reading.
    customer_id: "hidden",
    phone: T,
    last_payment_date: D,
    last_payment_amount: M,
  },
  tiles: { outstanding: M, overdue: M, overdue_percent: P },
});

const openLines = (extra: Record<string, CellKind>): ReportKinds => ({
  columns: {
    order_date: D,
    order_number: T,
    phone: T,
    location_name: T,
    product_name: T,
    unit: T,
    ordered_quantity: Q,
    outstanding_quantity: Q,
    ...extra,
  },
  tiles: { open_orders: C, open_lines: C },
});

const CLOSING_METRICS: Record<string, CellKind> = {
  net_profit: M,
  expenses: M,
  returns: M,
  customer_receipts: M,
  unpaid_sales: M,
  opening_cash: M,
  closing_cash: M,
  collected_cash: M,
  collected_bank: M,
  collected_card: M,
  collected_other: M,
  paid_cash: M,
  paid_bank: M,
  paid_card: M,
  paid_other: M,
  cash_in_hand: M,
  net_cash_position: M,
  sales_revenue: M,
  purchases: M,
  inventory_movement: C,
  stock_variances: C,
  orders_closed: C,
  cash_in: M,
  cash_out: M,
  transactions: C,
  inventory_in: C,
  inventory_out: C,
  active_salespeople: C,
};

const OVERVIEW_METRICS: Record<string, CellKind> = {
  revenue: M,
  returns: M,
  net_sales: M,
  cogs: M,
  gross_profit: M,
  damage_loss: M,
  expenses: M,
  payroll: M,
  net_income: M,
  discounts: M,
  total_orders: C,
  refunds: M,
};

/** Every report's figures, by the report's code. */
export const REPORT_KINDS: Readonly<Record<string, ReportKinds>> = {
  sales_register: {
    columns: { date: D, order_number: T, customer_name: T, total_amount: M, status: K },
    tiles: { revenue: M },
  },
  sales_trend: salesDays,
  daily_sales_summary: salesDays,
  top_customers: { columns: { customer_name: T, total_purchases: M, order_count: C } },
  sales_by_product: {
    columns: {
      product_name: T,
      sku: T,
      total_quantity: Q,
      unit: T,
      total_revenue: M,
      total_cost: M,
      gross_profit: M,
      margin_percent: P,
      order_count: C,
    },
    tiles: { revenue: M, cogs: M, gross_profit: M, margin: P },
  },
  product_performance: {
    columns: {
      product_name: T,
      sku: T,
      total_quantity: Q,
      total_revenue: M,
      cumulative_revenue_percent: P,
      abc_class: T,
    },
    tiles: { class_a: C, class_b: C, class_c: C, revenue: M },
  },
  sales_performance: {
    columns: { salesperson_name: T, total_sales: M, order_count: C, average_order_value: M },
    tiles: { sales: M, orders: C, average_order_value: M, salespeople: C },
  },
  customer_net_profit: {
    columns: {
      customer_name: T,
      order_count: C,
      net_sales: M,
      cogs: M,
      charge_cost: M,
      refunds: M,
      restocked_cost: M,
      net_profit: M,
      margin_percent: P,
    },
    tiles: { net_sales: M, cogs: M, charge_cost: M, refunds: M, net_profit: M },
  },
  supplier_net_profit: {
    columns: {
      product_name: T,
      sku: T,
      avg_cost: M,
      share_percent: P,
      sold_quantity: Q,
      revenue: M,
      cost: M,
      net_profit: M,
      margin_percent: P,
    },
    tiles: { revenue: M, cost: M, net_profit: M },
  },
  concessions_given: {
    columns: { month: T, customer_name: T, orders: C, round_off_amount: M },
    tiles: { round_off_amount: M, orders: C, customer_count: C, average_amount: M },
  },
  product_insight: {
    columns: {
      date: D,
      order_number: T,
      customer_name: T,
      branch_name: T,
      quantity: Q,
      unit: T,
      rate: M,
      line_total: M,
      cost: M,
      profit: M,
      margin_percent: P,
    },
    tiles: {
      quantity_sold: Q,
      order_count: C,
      customer_count: C,
      revenue: M,
      cogs: M,
      gross_profit: M,
      margin: P,
      returns: M,
      charges_share: M,
      round_off_share: M,
      net_profit: M,
      avg_daily_sales_90d: Q,
      forecast_30d: Q,
      on_hand: Q,
      reserved: Q,
      incoming: Q,
      days_of_stock: Q,
    },
  },
  pending_customer_deliveries: openLines({
    customer_name: T,
    dispatched_quantity: Q,
    delivered_quantity: Q,
  }),
  pending_supplier_receipts: openLines({
    supplier_name: T,
    expected_date: D,
    received_quantity: Q,
    damaged_quantity: Q,
  }),
  purchase_summary: {
    columns: { date: D, order_number: T, supplier_name: T, total_amount: M, status: K },
  },
  purchase_register: {
    columns: {
      date: D,
      order_number: T,
      supplier_name: T,
      product_name: T,
      sku: T,
      quantity: Q,
      unit: T,
      unit_price: M,
      line_total: M,
    },
  },
  top_suppliers: { columns: { supplier_name: T, total_purchases: M, order_count: C } },
  purchase_by_category: {
    columns: { category: T, product_count: C, order_count: C, total_cost: M },
  },
  inventory_valuation: {
    columns: {
      product_name: T,
      sku: T,
      quantity: Q,
      unit: T,
      location_name: T,
      unit_cost: M,
      total_value: M,
    },
    tiles: { inventory_value: M },
  },
  low_stock_alert: {
    columns: {
      product_name: T,
      sku: T,
      quantity_on_hand: Q,
      unit: T,
      low_stock_threshold: Q,
      location_name: T,
      stock_status: K,
    },
  },
  slow_moving_stock: {
    columns: {
      product_name: T,
      sku: T,
      quantity_on_hand: Q,
      unit: T,
      location_name: T,
      last_sale_date: D,
    },
  },
  inventory_turnover: {
    columns: { product_name: T, sku: T, units_sold: Q, current_stock: Q },
  },
  stock_movement: {
    columns: {
      date: D,
      product_name: T,
      sku: T,
      location_name: T,
      movement_type: K,
      quantity: Q,
      unit: T,
      notes: T,
    },
  },
  stock_transfer_register: {
    columns: {
      date: D,
      transfer_number: T,
      from_location: T,
      to_location: T,
      status: K,
      notes: T,
    },
  },
  stock_takeover_variance: {
    columns: {
      date: D,
      location_name: T,
      status: K,
      product_name: T,
      sku: T,
      system_quantity: Q,
      counted_quantity: Q,
      discrepancy: Q,
    },
  },
  expense_summary: {
    columns: { category_name: T, total_amount: M, count: C },
    tiles: { expenses: M },
  },
  expense_register: {
    columns: {
      date: D,
      expense_number: T,
      category_name: T,
      payee_name: T,
      payer_name: T,
      description: T,
      total_amount: M,
      payment_method: K,
      status: K,
    },
  },
  cash_flow_summary: {
    columns: { date: D, tx_type: K, method: K, total_amount: M, transaction_count: C },
    tiles: { inflow: M, outflow: M },
  },
  profit_loss_summary: {
    columns: {
      date: D,
      revenue: M,
      cogs: M,
      total_expenses: M,
      total_payroll: M,
      returns: M,
      returned_cost: M,
      damage_loss: M,
      tax_collected: M,
    },
    tiles: {
      revenue: M,
      returns: M,
      net_sales: M,
      cogs: M,
      returned_cost: M,
      gross_profit: M,
      damage_loss: M,
      expenses: M,
      payroll: M,
      net_income: M,
      tax_collected: M,
      other_income: M,
      booked_undispatched: M,
    },
  },
  financial_overview: {
    columns: { metric: "metric", amount: "metricValue" },
    metrics: OVERVIEW_METRICS,
  },
  closing_summary: {
    columns: { metric: "metric", value: "metricValue" },
    metrics: CLOSING_METRICS,
  },
  transaction_register: {
    columns: {
      date: D,
      tx_number: T,
      tx_type: K,
      party_type: K,
      method: K,
      amount: M,
      status: K,
      notes: T,
      reference_type: K,
    },
    tiles: { received: M, paid: M },
  },
  customer_statement: {
    columns: {
      date: D,
      reference: T,
      customer_name: T,
      amount: M,
      paid_amount: M,
      balance: M,
      status: K,
    },
  },
  receivables_aging: aging("customer_name"),
  payables_aging: aging("supplier_name"),
  cash_flow_forecast: {
    columns: { period: K, expected_inflow: M, expected_outflow: M, net_projection: M },
    tiles: { next_30_days: M, days_31_60: M, days_61_90: M },
  },
  cash_book: {
    columns: {
      date: D,
      tx_number: T,
      party_name: T,
      notes: T,
      received: M,
      paid: M,
      balance: M,
    },
    tiles: { opening_balance: M, total_received: M, total_paid: M, closing_balance: M },
  },
  quotation_conversion: {
    columns: {
      date: D,
      quote_number: T,
      customer_name: T,
      total_amount: M,
      status: K,
      converted: K,
    },
  },
  delivery_performance: {
    columns: {
      scheduled_date: D,
      delivery_number: T,
      customer_name: T,
      driver_name: T,
      status: K,
      dispatched_at: "datetime",
      delivered_at: "datetime",
    },
  },
  driver_activity: {
    columns: { driver_name: T, vehicle_number: T, delivery_count: C, completed_count: C },
  },
  returns_damage_summary: {
    columns: {
      date: D,
      record_type: K,
      reference_number: T,
      status: K,
      amount: M,
      reason: T,
    },
    tiles: { sales_returns: M, purchase_returns: M, damage_loss: M },
  },
  payroll_summary: {
    columns: {
      period_start: D,
      period_end: D,
      pay_date: D,
      run_number: T,
      status: K,
      employee_count: C,
      total_gross: M,
      total_net: M,
    },
  },
  investment_summary: {
    columns: {
      investor_name: T,
      principal_amount: M,
      start_date: D,
      end_date: D,
      status: K,
      investment_number: T,
    },
  },
  loyalty_points_summary: {
    columns: { customer_name: T, total_points: Q, entry_count: C },
  },
  customer_activity: {
    columns: {
      customer_name: T,
      city: T,
      order_count: C,
      total_purchased: M,
      last_order_date: D,
    },
  },
};

/** The kind of a report's column (a column the table does not name is text). */
export function columnKind(report: string | undefined, key: string): CellKind {
  return (report && REPORT_KINDS[report]?.columns[key]) || "text";
}

/** The kind of a report's KPI tile (or of a metric it lists). */
export function tileKind(report: string | undefined, id: string): CellKind {
  const kinds = report ? REPORT_KINDS[report] : undefined;
  return kinds?.tiles?.[id] ?? kinds?.metrics?.[id] ?? "text";
}

/** The kind of one metric row's value. */
export function metricKind(report: string | undefined, metric: string): CellKind {
  return (report && REPORT_KINDS[report]?.metrics?.[metric]) || "text";
}

type Translate = (key: string, options?: Record<string, unknown>) => string;

const NUMBER = /^-?\d+(\.\d+)?$/;

function words(code: string): string {
  const text = code.replace(/_/g, " ").trim();
  return text ? text[0]!.toUpperCase() + text.slice(1) : code;
}

/** A cell's text as the page shows it; anything that is not of its kind is shown as it came. */
export function cellText(t: Translate, kind: CellKind, value: unknown): string {
  if (value === null || value === undefined || value === "") return "";
  if (typeof value !== "string" && typeof value !== "number")
    return typeof value === "boolean"
      ? t(value ? "reports:codes.yes" : "reports:codes.no")
      : JSON.stringify(value);
  const text = String(value).trim();
  const numeric = NUMBER.test(text);
  switch (kind) {
    case "money":
      return numeric ? formatMoney(text) : text;
    case "count":
      return numeric ? formatNumber(text, 0) : text;
    case "quantity":
      return numeric ? formatNumber(text, 4) : text;
    case "percent":
      return numeric ? `${formatNumber(text, 2)}%` : text;
    case "date":
      // A day is itself; a moment is shown on its business day.
      return formatDate(text);
    case "datetime":
      return formatDateTime(text);
    case "code":
      return t(`reports:codes.${text}`, { defaultValue: words(text) });
    case "metric":
      return t(`reports:tiles.${text}`, { defaultValue: words(text) });
    default:
      return text;
  }
}

/** One cell of a report's row as the page shows it (a metric's value by the metric's kind). */
export function rowCellText(
  t: Translate,
  report: string | undefined,
  row: Record<string, unknown>,
  key: string,
): string {
  let kind = columnKind(report, key);
  if (kind === "metricValue") kind = metricKind(report, String(row.metric ?? row.name ?? ""));
  return cellText(t, kind, row[key]);
}

/**
 * A report's table as the page shows it: the columns it does not hide, headed in the page's
 * language, every cell in the page's form. A PDF export prints this; CSV and Excel exports
 * keep the exact values.
 */
export function shownTable(
  t: Translate,
  report: string | undefined,
  result: { columns: { key: string; label: string }[]; rows: Record<string, unknown>[] },
): { columns: string[]; rows: string[][] } {
  const columns = result.columns.filter((c) => columnKind(report, c.key) !== "hidden");
  return {
    columns: columns.map((c) => columnLabel(t, c.key, c.label)),
    rows: result.rows.map((row) => columns.map((c) => rowCellText(t, report, row, c.key))),
  };
}

/** A column's heading in the page's language (the back end's English label when none is known). */
export function columnLabel(t: Translate, key: string, fallback: string): string {
  return t(`reports:columns.${key}`, { defaultValue: fallback || words(key) });
}

/**
 * A tile's (or a metric's) name in the page's language: the report's own name
 * for it where the same id counts something else there (the financial
 * overview's "refunds" are its completed returns, whatever their settlement).
 */
export function tileLabel(t: Translate, id: string, fallback: string, report?: string): string {
  const shared = t(`reports:tiles.${id}`, {
    defaultValue: fallback && fallback !== id ? fallback : words(id),
  });
  return report ? t(`reports:reportTiles.${report}.${id}`, { defaultValue: shared }) : shared;
}

/** A report's name in the page's language (the definition's own where none is known). */
export function reportName(t: Translate, def: { code: string; name: string }): string {
  return t(`reports:names.${def.code}`, { defaultValue: def.name });
}

/** A report's description in the page's language. */
export function reportDescription(
  t: Translate,
  def: { code: string; description?: string | null },
): string {
  return t(`reports:descriptions.${def.code}`, { defaultValue: def.description ?? "" });
}
