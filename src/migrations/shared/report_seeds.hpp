/*
 * Holds fixed text for a report catalogue in compile-time arrays and strings, with no functions
 * and no mutable state. Each row pairs a code and display text with a JSON string that gives the
 * report's category, chart type and input parameters; export templates carry a format word
 * instead. The data falls into the starting set, rows for later migrations grouped by the array
 * that carries them, and loose JSON pieces that change the schema of two reports already in the
 * starting set. Migration code that includes this header reads the rows in array order. As the
 * objects are inline constexpr, every source file shares one copy, ready before any dynamic
 * initialisation runs.
 */
#pragma once
// The report catalogue as data: the 37 definitions and three export templates
// that m0017_seed_reporting seeds into every live tenant, and the definitions
// that later migrations add on the server. parameters_schema is stored
// exactly as written here (no blanks between tokens).
#include <array>
#include <string_view>

namespace ferrovane::migrations::shared {

// One report row, filled by position. All four members have the same type, so swapping two strings
// in a row still compiles and puts the text in the wrong member. The views own nothing; they point
// at string literals, which live as long as the program, so copying a row is cheap and leaves
// nothing dangling. Category and chart type are not members: they sit inside parameters_schema,
// and reading them means parsing it. Each parameter there has name, type and required; enums add
// values, and some add label or default. In top_customers, for example, limit is an optional
// integer with default 20.
struct ReportSeed {
  std::string_view code;
  std::string_view name;
  std::string_view description;
  std::string_view parameters_schema;
};

// Same positional layout as ReportSeed, but the fourth member is a short format word, not JSON.
// Since both types are four string views, a row pasted from one array into the other compiles, and
// a whole schema would then land in format. Keep the types apart by what the fourth string holds.
// The rows use xlsx, pdf and csv, in lower case. Nothing in the type restricts the value, so a
// misspelt format is not caught at compile time.
struct ReportTemplateSeed {
  std::string_view code;
  std::string_view name;
  std::string_view description;
  std::string_view format;
};

// m0017_seed_reporting, in seeding order.
inline constexpr std::array<ReportSeed, 37> kSeedReports{
    {
        {"sales_register", "Sales Register",
         "Full list of sales transactions with line-item detail for the selected date range.",
         R"json({"category":"sales","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"customer_id","type":"uuid","required":false,"label":"Customer (optional)"},{"name":"status","type":"enum","required":false,"values":["draft","confirmed","completed","cancelled"],"label":"Status"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
        {"sales_trend", "Sales Trend",
         "Daily aggregated sales revenue and order count over time — useful for spotting peaks and "
         "slow periods.",
         R"json({"category":"sales","chartType":"line","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"top_customers", "Top Customers",
         "Top customers ranked by total purchase value within the period. Helps prioritise key "
         "accounts.",
         R"json({"category":"sales","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"limit","type":"integer","required":false,"default":20,"label":"Show top N"}]})json"},
        {"sales_by_product", "Sales by Product",
         "Revenue and quantity sold per product — identifies best-selling SKUs and "
         "underperformers.",
         R"json({"category":"sales","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"quotation_conversion", "Quotation Conversion Rate",
         "Number and value of quotations raised vs converted to confirmed orders — measures sales "
         "effectiveness.",
         R"json({"category":"trading","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"receivables_aging", "Accounts Receivable Aging",
         "Outstanding customer balances bucketed by age (0–30, 31–60, 61–90, 90+ days). Critical "
         "for cash-flow visibility.",
         R"json({"category":"finance","chartType":"bar","parameters":[{"name":"as_of_date","type":"date","required":true,"label":"As of date"}]})json"},
        {"customer_statement", "Customer Statement",
         "Full transaction history for a specific customer — orders, payments, and outstanding "
         "balance.",
         R"json({"category":"finance","chartType":"table","parameters":[{"name":"customer_id","type":"uuid","required":true,"label":"Customer"},{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"daily_sales_summary", "Daily Sales Summary",
         "Day-by-day breakdown of sales revenue, units sold, and average order value.",
         R"json({"category":"sales","chartType":"line","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
        {"purchase_summary", "Purchase Summary",
         "Aggregate purchase order values grouped by supplier for the selected date range.",
         R"json({"category":"purchasing","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"purchase_register", "Purchase Order Register",
         "Full list of purchase orders with status, supplier, and line-item totals.",
         R"json({"category":"purchasing","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"supplier_id","type":"uuid","required":false,"label":"Supplier (optional)"},{"name":"status","type":"enum","required":false,"values":["draft","confirmed","received","cancelled"]}]})json"},
        {"top_suppliers", "Top Suppliers",
         "Suppliers ranked by total purchase value — aids vendor consolidation and negotiation "
         "decisions.",
         R"json({"category":"purchasing","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"limit","type":"integer","required":false,"default":20,"label":"Show top N"}]})json"},
        {"payables_aging", "Accounts Payable Aging",
         "Outstanding supplier balances bucketed by age (0–30, 31–60, 61–90, 90+ days).",
         R"json({"category":"finance","chartType":"bar","parameters":[{"name":"as_of_date","type":"date","required":true,"label":"As of date"}]})json"},
        {"purchase_by_category", "Purchase by Product Category",
         "Proportional breakdown of purchases across product categories — supports category spend "
         "analysis.",
         R"json({"category":"purchasing","chartType":"pie","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"inventory_valuation", "Inventory Valuation",
         "Current stock quantities and estimated cost value per product and location.",
         R"json({"category":"inventory","chartType":"table","parameters":[{"name":"as_of_date","type":"date","required":false,"label":"As of date (default: today)"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
        {"stock_movement", "Stock Movement Ledger",
         "Full audit trail of all inventory movements (receipts, issues, adjustments, transfers) "
         "per product.",
         R"json({"category":"inventory","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"product_id","type":"uuid","required":false,"label":"Product (optional)"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
        {"low_stock_alert", "Low Stock Alert",
         "Products whose current on-hand quantity has fallen below their reorder level — "
         "actionable replenishment list.",
         R"json({"category":"inventory","chartType":"table","parameters":[{"name":"location_id","type":"uuid","required":false,"label":"Location (optional)"}]})json"},
        {"slow_moving_stock", "Slow Moving Stock",
         "Products with no outbound movement in the selected period — highlights dead or excess "
         "inventory.",
         R"json({"category":"inventory","chartType":"table","parameters":[{"name":"days_threshold","type":"integer","required":false,"default":90,"label":"No movement for (days)"}]})json"},
        {"stock_transfer_register", "Stock Transfer Register",
         "All inter-location stock transfers with status, quantities, and responsible parties.",
         R"json({"category":"inventory","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"from_location_id","type":"uuid","required":false,"label":"From location"},{"name":"to_location_id","type":"uuid","required":false,"label":"To location"}]})json"},
        {"inventory_turnover", "Inventory Turnover Rate",
         "Ratio of cost of goods sold to average inventory value per product — identifies fast vs "
         "slow movers.",
         R"json({"category":"inventory","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"stock_takeover_variance", "Stock Count Variance",
         "Discrepancies between system quantities and physical count results from stock-take "
         "sessions.",
         R"json({"category":"inventory","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"location_id","type":"uuid","required":false,"label":"Location (optional)"}]})json"},
        {"expense_summary", "Expense Summary",
         "Total expenditure grouped by expense category for budget monitoring and cost control.",
         R"json({"category":"finance","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
        {"expense_register", "Expense Register",
         "Itemised list of all expense entries with category, amount, approval status, and "
         "supporting reference.",
         R"json({"category":"finance","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"category_id","type":"uuid","required":false,"label":"Category (optional)"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
        {"cash_flow_summary", "Cash Flow Summary",
         "Periodic cash inflows (sales receipts) vs outflows (purchases, expenses, payroll) — "
         "liquidity overview.",
         R"json({"category":"finance","chartType":"line","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"profit_loss_summary", "Profit & Loss Summary",
         "Revenue, cost of goods sold, gross profit, operating expenses, and net income for the "
         "period.",
         R"json({"category":"finance","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
        {"payroll_summary", "Payroll Summary",
         "Gross wages, deductions, and net pay per employee grouped by payroll run.",
         R"json({"category":"hr","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
        {"transaction_register", "Transaction Register",
         "All financial transactions (payments received and made) in chronological order.",
         R"json({"category":"finance","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"type","type":"enum","required":false,"values":["payment_received","payment_made","adjustment"],"label":"Type"}]})json"},
        {"delivery_performance", "Delivery Performance",
         "On-time vs delayed delivery statistics by driver and route — supports SLA monitoring.",
         R"json({"category":"logistics","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"driver_id","type":"uuid","required":false,"label":"Driver (optional)"}]})json"},
        {"driver_activity", "Driver Activity Report",
         "Per-driver delivery counts, distances, and completion rates for payroll and performance "
         "reviews.",
         R"json({"category":"logistics","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"returns_damage_summary", "Returns & Damage Summary",
         "Volume and value of sales returns, purchase returns, and damage cases — tracks shrinkage "
         "and quality issues.",
         R"json({"category":"returns","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"loyalty_points_summary", "Loyalty Points Summary",
         "Points earned, redeemed, and outstanding per customer tier — monitors programme health.",
         R"json({"category":"customer_programs","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"customer_activity", "Customer Activity Report",
         "Purchase frequency, recency, and monetary value (RFM) breakdown per customer.", R"json({"category":"customer_programs","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"customer_id","type":"uuid","required":false,"label":"Customer (optional)"}]})json"},
        {"investment_summary", "Investment Summary",
         "Investor contributions, planned vs actual deployment, and current equity distribution.",
         R"json({"category":"governance","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"financial_overview", "Financial Overview",
         "Revenue, cost of goods sold, expenses, gross profit, and net income for the selected "
         "period.",
         R"json({"category":"finance","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
        {"product_performance", "Product Performance (ABC)",
         "Products ranked by revenue with cumulative A, B, and C classes.",
         R"json({"category":"sales","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"sales_performance", "Sales Performance",
         "Salesperson revenue, order volume, and average order value for the selected period.",
         R"json({"category":"sales","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
        {"cash_flow_forecast", "Cash Flow Forecast",
         "Expected receivable inflows and payable outflows for the next 30, 60, and 90 days.",
         R"json({"category":"finance","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json"},
        {"closing_summary", "Closing Report",
         "Inventory, cash, and sales-team activity for one period — reconciled in one place, end "
         "of day through end of year.",
         R"json({"category":"sales","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
    }};

// The declared size must match the rows. A fourth row without raising the 3 fails to compile, but
// removing a row without lowering it compiles and leaves a last element whose four views are
// empty, which a loop over the array would still visit. The same holds for the 37 in kSeedReports.
// The double braces are needed because std::array wraps a plain array: the outer pair opens the
// std::array, the inner pair the array within. Look rows up by code, not name: the name Sales
// Register appears both here, under sales_register_flat, and in kSeedReports, under
// sales_register.
inline constexpr std::array<ReportTemplateSeed, 3> kSeedReportTemplates{{
    {"inventory_snapshot_pack", "Inventory Snapshot Pack",
     "Current stock, reserved quantities, and exception items.", "xlsx"},
    {"customer_statement_bundle", "Customer Statement Bundle",
     "Printable balance statements for selected customer accounts.", "pdf"},
    {"sales_register_flat", "Sales Register",
     "Flat file export for downstream analysis and BI loads.", "csv"},
}};

// Definitions added on the server only, by migration.
inline constexpr std::array<ReportSeed, 1> kCustomerNetProfitReport{{
    {"customer_net_profit", "Customer Net Profit",
     "Net profit earned from each customer — sales minus cost of goods, charges the business "
     "absorbed, and returns.",
     R"json({"category":"sales","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"customer_id","type":"uuid","required":false,"label":"Customer (optional)"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
}};

// Here supplier_id is required, while purchase_register and pending_supplier_receipts leave it
// optional, so this report is always run for one chosen supplier. The description is built from
// adjacent literals that the compiler joins with nothing between them; the blank at the end of
// each piece, as after "costed at that", keeps words from running together when the text is
// rewrapped. The one-row array can be looped over like kSeedReports, but arrays of different sizes
// are different types, so code shared between them has to be a template or take a span or
// iterators.
inline constexpr std::array<ReportSeed, 1> kSupplierNetProfitReport{{
    {"supplier_net_profit", "Supplier Net Profit",
     "Net profit on each product bought from a supplier — sales credited by purchased-quantity "
     "share, costed at that "
     "supplier's average purchase price.",
     R"json({"category":"purchasing","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"supplier_id","type":"uuid","required":true,"label":"Supplier"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
}};
// The schema is the same text as the one for customer_net_profit and pending_customer_deliveries:
// two required dates, then optional customer_id and location_id. The three copies are separate
// literals, so a change to one does not reach the others. The "json" delimiter on the raw strings
// is needed. Labels such as "Customer (optional)" contain a closing parenthesis followed directly
// by a quote, which would end a plain raw string in the middle of the schema. With the delimiter,
// the literal ends only at a parenthesis followed by json and a quote.
inline constexpr std::array<ReportSeed, 1> kConcessionsReport{{
    {"concessions_given", "Concessions Given",
     "Round off let off to customers on sales orders, per month and customer — how much was waived "
     "to settle bills.",
     R"json({"category":"sales","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"customer_id","type":"uuid","required":false,"label":"Customer (optional)"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
}};
// Three rows that travel together, with a size of 3 to keep in step. In cash_book the method
// parameter is required and lists cash, bank and card. The method parameter for
// transaction_register, declared further down, is optional and also lists credit and other, so the
// two lists are not interchangeable even though both are labelled "Paid by". The two pending
// reports mirror each other: the customer one sits in category sales and filters by customer_id,
// the supplier one sits in purchasing and filters by supplier_id, and both filters may be left
// out.
inline constexpr std::array<ReportSeed, 3> kSimpleShopReports{{
    {"cash_book", "Daily Cash Book",
     "Cash, bank, or card movements with opening and running balances.",
     R"json({"category":"finance","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"method","type":"enum","required":true,"values":["cash","bank","card"],"label":"Paid by"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
    {"pending_customer_deliveries", "Pending Customer Deliveries",
     "Sales order lines with goods still owed to customers.",
     R"json({"category":"sales","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"customer_id","type":"uuid","required":false,"label":"Customer (optional)"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
    {"pending_supplier_receipts", "Pending Supplier Receipts",
     "Purchase order lines with goods still due from suppliers.",
     R"json({"category":"purchasing","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"supplier_id","type":"uuid","required":false,"label":"Supplier (optional)"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
}};
// product_id is required here, whereas the extended sales_by_product schema below offers it as an
// optional filter. The 30-day forecast and its 90-day basis appear only in the description; the
// schema has no parameter for either, so a caller can choose the dates, product and branch but not
// those two spans. If the calculation changes, this text has to be changed with it. Contrast
// slow_moving_stock, where the 90 days are the default of a days_threshold parameter and can be
// overridden for each run.
inline constexpr std::array<ReportSeed, 1> kProductInsightReport{{
    {"product_insight", "Product Insight",
     "Product sales, net profit, stock commitments, and a 30-day forecast based on the last 90 "
     "days of sales. Rent and salary expenses are not allocated.",
     R"json({"category":"sales","chartType":"table","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"product_id","type":"uuid","required":true,"label":"Product"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json"},
}};

// The parameter that m0055_simple_shop_reports appends to transaction_register.
inline constexpr std::string_view kTransactionRegisterMethodParameter =
    R"json({"name":"method","type":"enum","required":false,"values":["cash","bank","card","credit","other"],"label":"Paid by"})json";

// The schema of sales_by_product after m0062_product_insight_report, and
// before it (restored by its down).
inline constexpr std::string_view kSalesByProductSchemaWithProduct =
    R"json({"category":"sales","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true},{"name":"product_id","type":"uuid","required":false,"label":"Product (optional)"},{"name":"location_id","type":"uuid","label":"Branch (optional)","required":false}]})json";
// Matches, character for character, the schema that kSeedReports gives sales_by_product, written
// out a second time. Keep the two equal: if only the seed row changes, undoing the migration
// leaves a tenant with a schema other than the one it was seeded with. The extended version
// differs only by two more optional parameters, product_id and location_id, after the dates. A
// request that gives just date_from and date_to therefore meets the required parameters of both
// versions, while one that also gives product_id uses a parameter this version does not declare.
inline constexpr std::string_view kSalesByProductSchemaPlain =
    R"json({"category":"sales","chartType":"bar","parameters":[{"name":"date_from","type":"date","required":true},{"name":"date_to","type":"date","required":true}]})json";

}  // namespace ferrovane::migrations::shared
