/*
 * Runs seven finance reports, each a constant at the end that binds an id, its columns, its tiles
 * and the function that fills it. A run function queries persistence for the tenant and range,
 * starts from content_of, appends rows whose cells stand in the order of the declared columns, and
 * sets the summary where the report has tiles. Columns worked out here are mostly found by id with
 * index_of, so a column's id and the code that looks it up change together. Sums stay Decimals and
 * are cut to four places on their way into a cell. Nothing is kept between calls.
 */
#include "application/reporting/ledger_executors.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "application/reporting/cells.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/ledger_reports.hpp"
#include "persistence/reporting/pnl.hpp"

namespace ferrovane::application::reporting::ledger {

namespace {

namespace pl = persistence::reporting::ledger;
namespace d = declared;
using domain::errors::CustomerProgramsError;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using shaping::cut_to_four_places;
using json = nlohmann::json;

// Absent, empty and all-whitespace text count alike as no text, so notes of two spaces still get a
// caption from register_reference.
bool has_text(const std::optional<std::string>& t) {
  return t && t->find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

// The notes cell of the transaction register: the notes with the document's
// id replaced by its number, else a caption of the referenced document.
std::string register_reference(const persistence::db::Row& row) {
  const auto notes = cells::optional_text(row, "notes");
  const auto type = cells::optional_text(row, "reference_type");
  const auto id = cells::optional_text(row, "reference_id");
  const auto expense = cells::optional_text(row, "expense_number");
  const auto so = cells::optional_text(row, "so_number");
  const auto po = cells::optional_text(row, "po_number");
  if (has_text(notes)) {
    std::string out = *notes;
    // Notes without a reference id are returned as written. With one, the first number present
    // takes the id's place, and the later calls then find no id left to replace unless that number
    // itself contains it; so an expense number goes before a sales order's, and that before a
    // purchase order's.
    if (id) {
      if (expense) cells::replace_all(out, *id, *expense);
      if (so) cells::replace_all(out, *id, *so);
      if (po) cells::replace_all(out, *id, *po);
    }
    return out;
  }
  // An absent type compares unequal to these literals, so such a row falls through to the dash. A
  // known type whose number did not come with the row gets the bare caption, such as "Expense"
  // instead of "Expense 17".
  if (type == "expense") return expense ? "Expense " + *expense : "Expense";
  if (type == "sales_order") return so ? "Sales order " + *so : "Sales order";
  if (type == "purchase_order") return po ? "PO " + *po : "Purchase order";
  return "\u2014";
}

// Sums the parties into the three figures that both aging reports show, in the order of
// kAgingTiles. Overdue is what lies past 30 days: a total of 200 with 30, 15 and 5 in the three
// older buckets gives overdue 50 and 25 percent.
std::vector<json> aging_figures(const d::Report& report, const std::vector<pl::AgingRow>& rows) {
  Decimal outstanding(0);
  Decimal overdue(0);
  for (const auto& r : rows) {
    pl::add_to_total(outstanding, r.total);
    pl::add_to_total(overdue, r.days_31_60);
    pl::add_to_total(overdue, r.days_61_90);
    pl::add_to_total(overdue, r.days_90_plus);
  }
  // With nothing outstanding, as when there are no parties, the share is 0 and the division is not
  // reached.
  const Decimal percent = outstanding.is_zero()
                              ? Decimal(0)
                              : Decimal::div(Decimal::mul(overdue, Decimal(100)), outstanding);
  return d::tiles(report, {outstanding, overdue, percent});
}

// The order here is that of aging_columns: the cells carry no ids, so a bucket moved in one place
// and not in the other would show under the wrong heading. The total fills outstanding_balance.
shaping::CellRow aging_cells(const pl::AgingRow& r) {
  return {cells::text_or_null(r.party_name), cells::text_or_null(r.city),
          cut_to_four_places(r.current),     cut_to_four_places(r.days_31_60),
          cut_to_four_places(r.days_61_90),  cut_to_four_places(r.days_90_plus),
          cut_to_four_places(r.total)};
}

// Walks the declared tiles and looks up a value for each, so kClosingTiles decides which metrics
// appear and in what order. Four of them come from the profit and loss totals, the rest by name
// from closing_figures.
shaping::ReportContent run_closing_summary(const d::Report& report, persistence::db::Executor& db,
                                           const Uuid& tenant, const params::ReportParams& p) {
  const auto figures = pl::closing_figures(db, tenant, p.date_from, p.date_to, p.location_id);
  // The same location narrows both sources; without it here, the profit and loss metrics would
  // cover other ground than the closing figures beside them.
  persistence::reporting::pnl::PnlFilter filter;
  filter.location_id = p.location_id;
  const auto totals = persistence::reporting::pnl::pnl_totals(
      db, db.backend(), tenant, p.date_from.to_text(), p.date_to.to_text(), filter);
  // The transparent comparison lets a tile's string_view be looked up without building a string.
  // If a name came twice, the map would keep the first value.
  const std::map<std::string, Decimal, std::less<>> row(figures.begin(), figures.end());
  shaping::ReportContent out = d::content_of(report);
  std::vector<json> summary;
  // Each metric is a row and a tile of the same name.
  for (const auto& tile : report.tiles) {
    const std::string_view name = tile.id;
    // A tile whose name neither source knows stays at zero, so a misspelt id in kClosingTiles
    // shows as 0 and raises no error. The profit and loss names are tested first and win over a
    // closing figure of the same name. Expenses include payroll: expenses of 100 and payroll of 40
    // show as 140.
    Decimal value(0);
    if (name == "net_profit")
      value = totals.net_profit;
    else if (name == "expenses")
      value = Decimal::add(totals.expenses, totals.payroll);
    else if (name == "returns")
      value = totals.returns;
    else if (name == "sales_revenue")
      value = totals.revenue;
    else if (auto found = row.find(name); found != row.end())
      value = found->second;
    // The row holds the value cut to four places, while the tile is built from the uncut Decimal.
    out.rows.push_back({std::string(name), cut_to_four_places(value)});
    summary.push_back(shaping::decimal_kpi(name, tile.label, value));
  }
  out.summary = std::move(summary);
  return out;
}

// Lists the fetched transactions and adds up the cash ones as it goes. A row that does not count
// as cash, or whose type is neither in nor out, is still listed and counted but leaves both sums
// alone.
shaping::ReportContent run_transaction_register(const d::Report& report,
                                                persistence::db::Executor& db, const Uuid& tenant,
                                                const params::ReportParams& p) {
  const auto rows = pl::transaction_register_rows(db, tenant, p.date_from, p.date_to, p.location_id,
                                                  p.tx_type, p.method, cells::kRowCap);
  shaping::ReportContent out = d::content_of(report);
  const auto reads = d::column_reads(report);
  const std::size_t notes_at = d::index_of(report.columns, "notes");
  Decimal received(0);
  Decimal paid(0);
  for (const auto& row : rows) {
    const auto type = cells::optional_text(row, "tx_type");
    if (cells::optional_text(row, "is_cash") == "yes" && (type == "in" || type == "out")) {
      // Handlers are tried in order, so a CustomerProgramsError leaves the report before the
      // general handler can absorb it. With other read errors the row is still listed below; just
      // the sums go without it.
      try {
        pl::add_to_total(type == "in" ? received : paid,
                         persistence::db::decimal_column(row, "amount"));
      } catch (const CustomerProgramsError&) {
        throw;
      } catch (const std::exception&) {
        // an amount that cannot be read adds nothing
      }
    }
    out.rows.push_back(cells::cells_of(row, reads));
    // The notes column is declared as worked, and its text needs several fields of the row, so its
    // cell is set after cells_of has laid out the whole row.
    out.rows.back()[notes_at] = register_reference(row);
  }
  // The values follow the order of kRegisterTiles. The count is that of the fetched rows, cash or
  // not, and goes in as text beside the two Decimals.
  out.summary = d::tiles(report, {received, paid, std::to_string(rows.size())});
  out.capped = cells::at_cap(rows.size());
  return out;
}

// Works out the paid amount and the balance of each row from paid_scaled and the amount cell. The
// report declares no tiles, so no summary is set.
shaping::ReportContent run_customer_statement(const d::Report& report,
                                              persistence::db::Executor& db, const Uuid& tenant,
                                              const params::ReportParams& p) {
  const auto rows = pl::customer_statement_rows(db, tenant, p.date_from, p.date_to, p.location_id,
                                                p.customer_id, cells::kRowCap);
  shaping::ReportContent out = d::content_of(report);
  const auto reads = d::column_reads(report);
  const std::size_t amount_at = d::index_of(report.columns, "amount");
  const std::size_t paid_at = d::index_of(report.columns, "paid_amount");
  const std::size_t balance_at = d::index_of(report.columns, "balance");
  for (const auto& row : rows) {
    out.rows.push_back(cells::cells_of(row, reads));
    // This local has the name of the cells namespace. Before :: the language looks up only
    // namespaces, types and templates, so cells::scaled below still means the namespace, while
    // cells[...] means the row.
    auto& cells = out.rows.back();
    // A credit note is owed to the customer: its amount and its settled part
    // count against the balance.
    const bool credit = cells::optional_text(row, "credit") == std::optional<std::string>("1");
    Decimal paid = cells::scaled(row, "paid_scaled");
    // A reference into the row, so the sign change below alters the shown cell and the balance
    // then reads the changed value.
    shaping::Cell& amount = cells[amount_at];
    // For a credit of 50 with 20 settled, the amount becomes -50 and paid -20, which leaves a
    // balance of -30.
    if (credit) {
      paid = Decimal::sub(Decimal(0), paid);
      if (amount.is_string())
        amount = cut_to_four_places(
            Decimal::sub(Decimal(0), Decimal::parse_text(amount.text()).value()));
    }
    // This must follow the sign change, since it parses the amount cell as it now stands. When
    // that cell holds no text, amount and balance stay as cells_of left them, and the paid amount
    // is still written.
    if (amount.is_string())
      cells[balance_at] =
          cut_to_four_places(Decimal::sub(Decimal::parse_text(amount.text()).value(), paid));
    cells[paid_at] = cut_to_four_places(paid);
  }
  out.capped = cells::at_cap(rows.size());
  return out;
}

// Takes the customer side of party_aging and joins the last payment to each party by its id. A row
// has eleven cells: the seven of aging_cells, then id, phone, payment date and payment amount, as
// in kReceivablesColumns.
shaping::ReportContent run_receivables_aging(const d::Report& report, persistence::db::Executor& db,
                                             const Uuid& tenant, const params::ReportParams& p) {
  const auto aging = pl::party_aging(db, tenant, p.date_to, p.location_id, true);
  const auto last = pl::last_payments(db, tenant, p.date_to, p.location_id);
  shaping::ReportContent out = d::content_of(report);
  for (const auto& r : aging) {
    auto cells = aging_cells(r);
    cells.push_back(cells::text_or_null(r.party_id));
    cells.push_back(cells::text_or_null(r.phone));
    // A party without an id cannot be looked up and is treated like one with no payment on record.
    const auto found = r.party_id ? last.find(*r.party_id) : last.end();
    if (found == last.end()) {
      // Two nulls hold the places of date and amount, so the row keeps the length of its column
      // list.
      cells.push_back(nullptr);
      cells.push_back(nullptr);
    } else {
      cells.push_back(cells::text_or_null(found->second.date));
      // An amount that is absent or does not parse stays null, and the payment's date is shown all
      // the same.
      shaping::Cell amount = nullptr;
      if (found->second.amount)
        if (auto v = Decimal::parse_text(*found->second.amount))
          amount = cut_to_four_places(v.value());
      cells.push_back(std::move(amount));
    }
    out.rows.push_back(std::move(cells));
  }
  out.summary = aging_figures(report, aging);
  out.capped = cells::at_cap(aging.size());
  return out;
}

// The supplier side of the same aging query, chosen by the final false. Its seven cells are shown
// as they are, with no id, phone or last payment.
shaping::ReportContent run_payables_aging(const d::Report& report, persistence::db::Executor& db,
                                          const Uuid& tenant, const params::ReportParams& p) {
  const auto aging = pl::party_aging(db, tenant, p.date_to, p.location_id, false);
  shaping::ReportContent out = d::content_of(report);
  for (const auto& r : aging) out.rows.push_back(aging_cells(r));
  out.summary = aging_figures(report, aging);
  out.capped = cells::at_cap(aging.size());
  return out;
}

// Joins the open items of customers and suppliers into one list, so that forecast_buckets can set
// inflow against outflow within the same period.
shaping::ReportContent run_cash_flow_forecast(const d::Report& report,
                                              persistence::db::Executor& db, const Uuid& tenant,
                                              const params::ReportParams& p) {
  auto rows = pl::party_ledger_rows(db, tenant, p.date_to, p.location_id, true);
  auto suppliers = pl::party_ledger_rows(db, tenant, p.date_to, p.location_id, false);
  rows.insert(rows.end(), std::make_move_iterator(suppliers.begin()),
              std::make_move_iterator(suppliers.end()));
  // The bounds count from the range's last day, not from today: with 30 June they fall on 30 July,
  // 29 August and 28 September.
  const auto periods =
      pl::forecast_buckets(rows, {persistence::db::day_bound_text(p.date_to.add_days(30)),
                                  persistence::db::day_bound_text(p.date_to.add_days(60)),
                                  persistence::db::day_bound_text(p.date_to.add_days(90))});
  shaping::ReportContent out = d::content_of(report);
  std::map<std::string, Decimal, std::less<>> net;
  for (const auto& r : periods) {
    out.rows.push_back({r.period, cut_to_four_places(r.inflow), cut_to_four_places(r.outflow),
                        cut_to_four_places(r.net)});
    net[r.period] = r.net;
  }
  // Each tile is the net projection of the period of its id.
  std::vector<json> summary;
  // The tile ids must equal the period names that forecast_buckets gives. A period that is not
  // found shows as zero.
  for (const auto& tile : report.tiles) {
    const auto found = net.find(tile.id);
    summary.push_back(
        shaping::decimal_kpi(tile.id, tile.label, found == net.end() ? Decimal(0) : found->second));
  }
  out.summary = std::move(summary);
  return out;
}

// Carries one balance through the rows in the order they arrive. An opening receipt of 100, then a
// receipt of 40 and a payment of 25, gives balances of 100, 140 and 115, with received 40, paid 25
// and closing 115.
shaping::ReportContent run_cash_book(const d::Report& report, persistence::db::Executor& db,
                                     const Uuid& tenant, const params::ReportParams& p) {
  // An absent or empty method means cash. A method outside the three is refused before the
  // database is asked.
  const std::string method = p.method && !p.method->empty() ? *p.method : "cash";
  if (method != "cash" && method != "bank" && method != "card")
    throw CustomerProgramsError(CustomerProgramsError::Variant::Validation,
                                "cash_book method must be cash, bank, or card");
  Decimal balance(0);
  Decimal opening(0);
  Decimal received(0);
  Decimal paid(0);
  shaping::ReportContent out = d::content_of(report);
  const auto reads = d::column_reads(report);
  const std::size_t received_at = d::index_of(report.columns, "received");
  const std::size_t paid_at = d::index_of(report.columns, "paid");
  const std::size_t balance_at = d::index_of(report.columns, "balance");
  // Unwraps a checked sum. An overflow ends the report with a repository error that carries the
  // given text, so no wrong balance is shown.
  const auto step = [](const domain::shared::Result<Decimal>& r, const char* failure) {
    if (!r) throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, failure);
    return r.value();
  };
  // The rows are read as the engine steps them, each written as its cells.
  pl::for_each_cash_book_row(
      db, tenant, p.date_from, p.date_to, method, p.location_id,
      [&](const persistence::db::Row& row) {
        Decimal amount;
        // An unreadable amount ends the report here, unlike in the transaction register: a skipped
        // row would make each later balance wrong.
        try {
          amount = persistence::db::decimal_column(row, "amount");
        } catch (const std::exception& e) {
          throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
        }
        // Whatever is not "in" is taken as a payment and lowers the balance.
        const bool receipt = cells::text_is(row, "tx_type", "in");
        balance = step(
            receipt ? Decimal::checked_add(balance, amount) : Decimal::checked_sub(balance, amount),
            "Cash balance overflow");
        // Opening rows move the balance but give no line and join neither total. They must come
        // before the rows of the range, since opening is a copy of the running balance at that
        // moment. Without such a row it stays 0.
        if (cells::text_is(row, "period", "opening")) {
          opening = balance;
          return;
        }
        Decimal& total = receipt ? received : paid;
        total = step(Decimal::checked_add(total, amount), "Cash total overflow");
        out.rows.push_back(cells::cells_of(row, reads));
        auto& cells = out.rows.back();
        // Received and paid share the line, and the side that does not apply shows zero, not null.
        cells[received_at] = cut_to_four_places(receipt ? amount : Decimal(0));
        cells[paid_at] = cut_to_four_places(receipt ? Decimal(0) : amount);
        cells[balance_at] = cut_to_four_places(balance);
      });
  // Worked out from the three figures with checked steps, so the tiles agree among themselves. It
  // equals the last running balance, and with no rows it is 0.
  const Decimal closing = step(
      Decimal::checked_sub(
          step(Decimal::checked_add(opening, received), "Cash closing balance overflow"), paid),
      "Cash closing balance overflow");
  out.summary = d::tiles(report, {opening, received, paid, closing});
  return out;
}

// A closing metric: its id is its label.
constexpr d::Tile metric(std::string_view name, d::Kind kind) {
  return {name, name, kind};
}

constexpr d::Column kClosingColumns[] = {d::worked("metric", d::Kind::Metric),
                                         d::worked("value", d::Kind::MetricValue)};
constexpr d::Kind kM = d::Kind::Money;
constexpr d::Kind kC = d::Kind::Count;
// The list drives run_closing_summary: an entry added here becomes a row and a tile at once, and
// needs a figure of exactly that name from one of the two sources.
constexpr d::Tile kClosingTiles[] = {
    metric("net_profit", kM),        metric("expenses", kM),
    metric("returns", kM),           metric("customer_receipts", kM),
    metric("unpaid_sales", kM),      metric("opening_cash", kM),
    metric("closing_cash", kM),      metric("collected_cash", kM),
    metric("collected_bank", kM),    metric("collected_card", kM),
    metric("collected_other", kM),   metric("paid_cash", kM),
    metric("paid_bank", kM),         metric("paid_card", kM),
    metric("paid_other", kM),        metric("cash_in_hand", kM),
    metric("net_cash_position", kM), metric("sales_revenue", kM),
    metric("purchases", kM),         metric("inventory_movement", kC),
    metric("stock_variances", kC),   metric("orders_closed", kC),
    metric("cash_in", kM),           metric("cash_out", kM),
    metric("transactions", kC),      metric("inventory_in", kC),
    metric("inventory_out", kC),     metric("active_salespeople", kC)};

// Notes is worked because register_reference fills it; its id is the one run_transaction_register
// looks up.
constexpr d::Column kRegisterColumns[] = {
    d::date("date"),          d::text("tx_number"),
    d::code("tx_type"),       d::code("party_type"),
    d::code("method"),        d::money("amount"),
    d::code("status"),        d::worked("notes", d::Kind::Text),
    d::code("reference_type")};
constexpr d::Tile kRegisterTiles[] = {
    {"received", "Received"}, {"paid", "Paid"}, {"transactions", "Transactions", d::Kind::Count}};

constexpr d::Column kStatementColumns[] = {d::date("date"),
                                           d::text("reference"),
                                           d::text("customer_name"),
                                           d::money("amount"),
                                           d::worked("paid_amount", d::Kind::Money),
                                           d::worked("balance", d::Kind::Money),
                                           d::code("status")};

// The aging columns of either side (aging_cells), after the party's name.
constexpr std::array<d::Column, 7> aging_columns(std::string_view party) {
  return {d::worked(party, d::Kind::Text),
          d::worked("city", d::Kind::Text),
          d::worked("current", d::Kind::Money),
          d::worked("days_31_60", d::Kind::Money),
          d::worked("days_61_90", d::Kind::Money),
          d::worked("days_90_plus", d::Kind::Money),
          d::worked("outstanding_balance", d::Kind::Money)};
}
constexpr auto kPayablesColumns = aging_columns("supplier_name");
// The customer's side goes on with the customer's id, phone and last payment.
constexpr auto kReceivablesColumns = [] {
  // The four columns added here stand in the order in which run_receivables_aging pushes its extra
  // cells. The shared seven are copied first, so both aging reports keep the same leading columns.
  const auto aging = aging_columns("customer_name");
  std::array<d::Column, aging.size() + 4> out{};
  std::copy(aging.begin(), aging.end(), out.begin());
  out[aging.size()] = d::worked("customer_id", d::Kind::Id);
  out[aging.size() + 1] = d::worked("phone", d::Kind::Text);
  out[aging.size() + 2] = d::worked("last_payment_date", d::Kind::Date);
  out[aging.size() + 3] = d::worked("last_payment_amount", d::Kind::Money);
  return out;
}();
// Both aging reports use these tiles, which lets aging_figures serve either side.
constexpr d::Tile kAgingTiles[] = {{"outstanding", "Outstanding"},
                                   {"overdue", "Overdue"},
                                   {"overdue_percent", "Overdue %", d::Kind::Percent}};

constexpr d::Column kForecastColumns[] = {
    d::worked("period", d::Kind::Code), d::worked("expected_inflow", d::Kind::Money),
    d::worked("expected_outflow", d::Kind::Money), d::worked("net_projection", d::Kind::Money)};
// The ids double as the keys by which run_cash_flow_forecast finds a period's net projection, so
// renaming one here alone would turn its tile to zero.
constexpr d::Tile kForecastTiles[] = {{"next_30_days", "Next 30 Days"},
                                      {"days_31_60", "Days 31\u201360"},
                                      {"days_61_90", "Days 61\u201390"}};

constexpr d::Column kCashBookColumns[] = {d::date("date"),
                                          d::text("tx_number"),
                                          d::text("party_name"),
                                          d::text("notes"),
                                          d::worked("received", d::Kind::Money),
                                          d::worked("paid", d::Kind::Money),
                                          d::worked("balance", d::Kind::Money)};
constexpr d::Tile kCashBookTiles[] = {{"opening_balance", "Opening Balance"},
                                      {"total_received", "Total Received"},
                                      {"total_paid", "Total Paid"},
                                      {"closing_balance", "Closing Balance"}};

}  // namespace

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be local to this source. The nullptr stands where a plain list report gives its
// statement, as the run function does the querying itself.
const d::Report closing_summary{"closing_summary", kClosingColumns, nullptr, kClosingTiles,
                                &run_closing_summary};
const d::Report transaction_register{"transaction_register", kRegisterColumns, nullptr,
                                     kRegisterTiles, &run_transaction_register};
const d::Report customer_statement{
    "customer_statement", kStatementColumns, nullptr, {}, &run_customer_statement};
const d::Report receivables_aging{"receivables_aging", kReceivablesColumns, nullptr, kAgingTiles,
                                  &run_receivables_aging};
const d::Report payables_aging{"payables_aging", kPayablesColumns, nullptr, kAgingTiles,
                               &run_payables_aging};
const d::Report cash_flow_forecast{"cash_flow_forecast", kForecastColumns, nullptr, kForecastTiles,
                                   &run_cash_flow_forecast};
const d::Report cash_book{"cash_book", kCashBookColumns, nullptr, kCashBookTiles, &run_cash_book};

}  // namespace ferrovane::application::reporting::ledger
