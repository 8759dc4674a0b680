/*
 * Turns finance queries into report content. A report is declared at the end of the file as a
 * table of columns and tiles with either an executor or a statement. The expense and cash flow
 * summaries read their rows through the column table and add up the tiles on the way. The profit
 * and loss reports take finished figures from the pnl queries and place them by hand. The expense
 * register has no executor: its statement hands the rows straight to the caller's sink. Tile
 * values carry no names, so their order must follow the report's tile table.
 */
#include "application/reporting/finance_executors.hpp"

#include "application/reporting/cells.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/pnl.hpp"

namespace ferrovane::application::reporting::finance {

namespace {

namespace d = declared;
namespace fr = persistence::reporting::finance;
namespace pnl = persistence::reporting::pnl;
using domain::shared::Decimal;
using domain::shared::Uuid;
using shaping::cut_to_four_places;

// Both profit and loss reports build their filter here, so they cover the same scope. Only the
// location is set: the dates travel as separate arguments, and every other field keeps its
// default.
pnl::PnlFilter finance_filter(const params::ReportParams& p) {
  pnl::PnlFilter f;
  f.location_id = p.location_id;
  return f;
}

// The whole numbers of a column added up (a count of each row).
void add_count(Decimal& sum, const shaping::Cell& count) {
  // A cell that holds no text, or a text that does not parse, adds nothing and raises no error:
  // "12", null and "3" give 15.
  if (count.is_string())
    if (auto n = Decimal::parse_text(count.text())) sum = Decimal::add(sum, n.value());
}

// One pass over the rows fills both the table and the tiles, so the tiles describe exactly the
// rows fetched, at most what kRowCap lets through.
shaping::ReportContent run_expense_summary(const d::Report& report, persistence::db::Executor& db,
                                           const Uuid& tenant, const params::ReportParams& p) {
  const auto rows =
      fr::expense_summary_rows(db, tenant, p.date_from, p.date_to, p.location_id, cells::kRowCap);
  shaping::ReportContent out = d::content_of(report);
  const auto reads = d::column_reads(report);
  // The position is looked up by name, so columns can be reordered freely, but renaming "count" in
  // the column table means changing it here too.
  const std::size_t count_at = d::index_of(report.columns, "count");
  Decimal total = cells::four_place_zero();
  Decimal entries(0);
  for (const auto& row : rows) {
    // The sum is taken from the row's "total_scaled" field, not from the cell made for display.
    total = Decimal::add(total, cells::scaled(row, "total_scaled"));
    out.rows.push_back(cells::cells_of(row, reads));
    // The count is read back from the cells just appended, so this must come after the push_back.
    add_count(entries, out.rows.back()[count_at]);
  }
  // The "categories" tile is simply the number of rows.
  out.summary = d::tiles(report, {total, std::to_string(rows.size()), Decimal::to_text(entries)});
  return out;
}

shaping::ReportContent run_cash_flow_summary(const d::Report& report, persistence::db::Executor& db,
                                             const Uuid& tenant, const params::ReportParams& p) {
  // The end passed on is the day after date_to (31 March becomes 1 April), while the expense
  // statements get date_to itself; the two bounds are not interchangeable.
  const auto rows = fr::cash_flow_rows(db, tenant, p.date_from, p.date_to.add_days(1),
                                       p.location_id, cells::kRowCap);
  shaping::ReportContent out = d::content_of(report);
  const auto reads = d::column_reads(report);
  const std::size_t count_at = d::index_of(report.columns, "transaction_count");
  Decimal inflow = cells::four_place_zero();
  Decimal outflow = inflow;
  Decimal count(0);
  for (const auto& row : rows) {
    const Decimal amount = cells::scaled(row, "total_scaled");
    // A row whose tx_type is neither "in" nor "out" changes neither sum, yet it is still listed
    // and its transactions still counted.
    if (cells::text_is(row, "tx_type", "in")) inflow = Decimal::add(inflow, amount);
    if (cells::text_is(row, "tx_type", "out")) outflow = Decimal::add(outflow, amount);
    out.rows.push_back(cells::cells_of(row, reads));
    add_count(count, out.rows.back()[count_at]);
  }
  out.summary = d::tiles(report, {inflow, outflow, Decimal::to_text(count)});
  return out;
}

shaping::ReportContent run_profit_loss_summary(const d::Report& report,
                                               persistence::db::Executor& db, const Uuid& tenant,
                                               const params::ReportParams& p) {
  const std::string from = p.date_from.to_text();
  const std::string to = p.date_to.to_text();
  const auto filter = finance_filter(p);
  // The period's totals and the daily rows come from two separate calls with the same bounds and
  // filter. The tiles use the first and are not added up from the rows.
  const pnl::PnlTotals t = pnl::pnl_totals(db, db.backend(), tenant, from, to, filter);
  const auto days = pnl::pnl_by_day(db, db.backend(), tenant, from, to, filter);
  shaping::ReportContent out = d::content_of(report);
  for (const auto& day : days) {
    const auto& x = day.totals;
    // These cells are placed by position and must follow kProfitLossColumns, whose order differs
    // from the tiles: returns come fifth after the date here, but second among the tiles.
    out.rows.push_back({day.date, cut_to_four_places(x.revenue), cut_to_four_places(x.cogs),
                        cut_to_four_places(x.expenses), cut_to_four_places(x.payroll),
                        cut_to_four_places(x.returns), cut_to_four_places(x.returned_cost),
                        cut_to_four_places(x.damage_loss), cut_to_four_places(x.tax_collected)});
  }
  // The "net_sales" tile takes net_revenue and "net_income" takes net_profit; the other ids match
  // their fields.
  out.summary =
      d::tiles(report, {t.revenue, t.returns, t.net_revenue, t.cogs, t.returned_cost,
                        t.gross_profit, t.damage_loss, t.expenses, t.payroll, t.net_profit,
                        t.tax_collected, t.other_income, t.booked_undispatched});
  return out;
}

// The overview's metrics are its first tiles, each also a row.
constexpr std::size_t kOverviewMetrics = 9;

shaping::ReportContent run_financial_overview(const d::Report& report,
                                              persistence::db::Executor& db, const Uuid& tenant,
                                              const params::ReportParams& p) {
  const pnl::PnlTotals t = pnl::pnl_totals(db, db.backend(), tenant, p.date_from.to_text(),
                                           p.date_to.to_text(), finance_filter(p));
  const auto extra = fr::overview_figures(db, tenant, p.date_from, p.date_to, p.location_id);
  // The cost here is net of returned goods: cogs of 700 with a returned_cost of 50 shows 650. The
  // profit and loss summary shows 700 and 50 as two tiles, so the "cogs" tile differs between the
  // reports.
  const Decimal metrics[kOverviewMetrics] = {
      t.revenue,      t.returns,     t.net_revenue, Decimal::sub(t.cogs, t.returned_cost),
      t.gross_profit, t.damage_loss, t.expenses,    t.payroll,
      t.net_profit};
  shaping::ReportContent out = d::content_of(report);
  // The row's label is the id of the tile at the same index, so metrics and the first nine tiles
  // must keep one order: index 3 gives the row "cogs".
  for (std::size_t i = 0; i < kOverviewMetrics; ++i)
    out.rows.push_back({report.tiles[i].id, cut_to_four_places(metrics[i])});
  // The last three values come from overview_figures and appear as tiles only, without a row.
  out.summary = d::tiles(
      report, {metrics[0], metrics[1], metrics[2], metrics[3], metrics[4], metrics[5], metrics[6],
               metrics[7], metrics[8], extra.discounts, extra.total_orders, extra.refunds});
  return out;
}

// For the sum column, "total_scaled" is the field the executor also reads for its total.
constexpr d::Column kExpenseSummaryColumns[] = {
    d::text("category_name"), d::money_sum("total_amount", "total_scaled"), d::count("count")};
constexpr d::Tile kExpenseSummaryTiles[] = {{"expenses", "Expenses"},
                                            {"categories", "Categories", d::Kind::Count},
                                            {"entries", "Entries", d::Kind::Count}};

constexpr d::Column kExpenseRegisterColumns[] = {
    d::date("date"),          d::text("expense_number"), d::text("category_name"),
    d::text("payee_name"),    d::text("payer_name"),     d::text("description"),
    d::money("total_amount"), d::code("payment_method"), d::code("status")};

constexpr d::Column kCashFlowColumns[] = {d::date("date"), d::code("tx_type"), d::code("method"),
                                          d::money_sum("total_amount", "total_scaled"),
                                          d::count("transaction_count")};
constexpr d::Tile kCashFlowTiles[] = {{"inflow", "Cash In"},
                                      {"outflow", "Cash Out"},
                                      {"transactions", "Transactions", d::Kind::Count}};

// The executor computes these cells itself instead of reading them through column_reads, so a
// column added here needs a value at the same place in its row.
constexpr d::Column kProfitLossColumns[] = {
    d::worked("date", d::Kind::Date),           d::worked("revenue", d::Kind::Money),
    d::worked("cogs", d::Kind::Money),          d::worked("total_expenses", d::Kind::Money),
    d::worked("total_payroll", d::Kind::Money), d::worked("returns", d::Kind::Money),
    d::worked("returned_cost", d::Kind::Money), d::worked("damage_loss", d::Kind::Money),
    d::worked("tax_collected", d::Kind::Money)};
constexpr d::Tile kProfitLossTiles[] = {{"revenue", "Revenue"},
                                        {"returns", "Returns"},
                                        {"net_sales", "Net Sales"},
                                        {"cogs", "Cost of Goods Sold"},
                                        {"returned_cost", "Returned Cost"},
                                        {"gross_profit", "Gross Profit"},
                                        {"damage_loss", "Damage Loss"},
                                        {"expenses", "Expenses"},
                                        {"payroll", "Payroll"},
                                        {"net_income", "Net Income"},
                                        {"tax_collected", "Tax Collected"},
                                        {"other_income", "Other Income"},
                                        {"booked_undispatched", "Booked, not yet dispatched"}};

// The table is upright: one row per metric, with its tile id and its amount, instead of one column
// per metric.
constexpr d::Column kOverviewColumns[] = {d::worked("metric", d::Kind::Metric),
                                          d::worked("amount", d::Kind::MetricValue)};
// The value of the completed sales returns, however each was settled (paid
// back or kept as the customer's credit): named as returns, not refunds.
constexpr d::Tile kOverviewTiles[] = {{"revenue", "Revenue"},
                                      {"returns", "Returns"},
                                      {"net_sales", "Net Sales"},
                                      {"cogs", "Cost of Goods Sold"},
                                      {"gross_profit", "Gross Profit"},
                                      {"damage_loss", "Damage Loss"},
                                      {"expenses", "Expenses"},
                                      {"payroll", "Payroll"},
                                      {"net_income", "Net Income"},
                                      {"discounts", "Discounts"},
                                      {"total_orders", "Total Orders", d::Kind::Count},
                                      {"refunds", "Completed Returns"}};

}  // namespace

const d::Report profit_loss_summary{"profit_loss_summary", kProfitLossColumns, nullptr,
                                    kProfitLossTiles, &run_profit_loss_summary};
const d::Report financial_overview{"financial_overview", kOverviewColumns, nullptr, kOverviewTiles,
                                   &run_financial_overview};
const d::Report expense_summary{"expense_summary", kExpenseSummaryColumns, nullptr,
                                kExpenseSummaryTiles, &run_expense_summary};
// The row limit is the caller's cap rather than kRowCap, and this is the one finance report that
// also filters by category. The sink is dereferenced unchecked, so the call must carry one.
const d::Report expense_register{
    "expense_register", kExpenseRegisterColumns, [](const d::StatementCall& c) {
      d::hand_over(fr::expense_register_rows(c.db, c.tenant, c.p.date_from, c.p.date_to,
                                             c.p.location_id, c.p.category_id, c.cap),
                   *c.sink);
    }};
const d::Report cash_flow_summary{"cash_flow_summary", kCashFlowColumns, nullptr, kCashFlowTiles,
                                  &run_cash_flow_summary};

}  // namespace ferrovane::application::reporting::finance
