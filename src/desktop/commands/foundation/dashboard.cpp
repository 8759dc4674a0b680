/*
 * Gathers a tenant's dashboard from the local database into one payload: counts, money, the week's
 * revenue, the stock breakdown, alerts and the latest audit entries. The command parses the
 * optional branch id, then dashboard_payload fixes the tenant's business day once and derives the
 * week and both months from it, so the figures agree on what today is. A branch narrows orders,
 * transfers, deliveries, returns, revenue, expenses and debts, while products, customers, drivers
 * and investments stay company-wide. Helpers restate database and report errors as runtime errors
 * with the same text, which the command answers as an internal error. A failed statement therefore
 * fails the whole payload and never shows as a zero.
 */
#include "desktop/commands/foundation/dashboard.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "desktop/commands/frame.hpp"
#include "desktop/commands/sync/audit_log_labels.hpp"
#include "domain/shared/stored_amount.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "persistence/trading/party_balances.hpp"
#include "records/engine/domain_forms.hpp"
#include "records/engine/messages.hpp"

namespace ferrovane::desktop::commands::foundation::dashboard {

namespace {

namespace db = persistence::db;
namespace pnl = persistence::reporting::pnl;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::Uuid;

constexpr FrameSpec kDashboardFrame{"desktop_app_lib::commands::foundation::dashboard", Area::App};

// Indexed by days since Monday, as weekday_index counts them; another order would put the labels
// on the wrong amounts.
constexpr std::array<std::string_view, 7> kWeekdays{"Mon", "Tue", "Wed", "Thu",
                                                    "Fri", "Sat", "Sun"};

// Throws a plain runtime error, which the command turns into an internal error with this text.
// Being noreturn, it lets a function such as first_count end in its catch block without returning
// a value.
[[noreturn]] void fail(const std::string& text) {
  throw std::runtime_error(text);
}

// Rows are read by column name and a bare COUNT(*) has no alias, so the first column's name is
// asked of the row itself. COUNT without grouping gives one row even over an empty table, so
// fetch_one has a row to return.
std::int64_t first_count(db::Executor& db, const std::string& sql, const db::Values& values) {
  try {
    const db::Row row = db.fetch_one(sql, values);
    return row.i64(row.column_name(0));
  } catch (const db::Error& e) {
    fail(e.what());
  }
}

// A cell of a statement that selects texts, read whatever its storage class.
std::string cell_text(const db::Row& row, std::string_view column) {
  try {
    // Text is tried first, then integer, then real, each attempt following only when the one
    // before threw. NULL gives an empty text at once, and so does a cell that none of the three
    // can read. A flag stored as the integer 1 comes out as "1", the form activity_label compares
    // with.
    if (auto text = row.optional_text(column)) return *text;
    return {};
  } catch (const db::Error&) {
  }
  try {
    return std::to_string(row.i64(column));
  } catch (const db::Error&) {
  }
  try {
    return records::format_float(row.real(column));
  } catch (const db::Error&) {
  }
  return {};
}

// Year 2024 and month 3 give "2024-03-01 00:00:00". The time part is cut off again by date_prefix
// and period_pnl, which work on days.
std::string month_start_text(int year, unsigned month) {
  return fmt::format("{}-{:02}-01 00:00:00", domain::shared::format_year(year), month);
}

// Monday 0 .. Sunday 6.
unsigned weekday_index(const BusinessDate& day) {
  // iso_encoding counts Monday as 1 and Sunday as 7; less one, the result is both an index into
  // kWeekdays and the number of days to step back to Monday.
  return std::chrono::weekday(day.days()).iso_encoding() - 1;
}

// Used only for the percentage of change, never for an amount that is shown. A value stod cannot
// represent becomes 0, which change_pct then treats as no figure.
double to_float(const Decimal& value) {
  try {
    return std::stod(Decimal::to_text(value));
  } catch (const std::exception&) {
    return 0;
  }
}

// Growth from zero has no ratio, so it is given as 100, and zero to zero as 0; this also keeps a
// division by zero out of the payload. Otherwise 150 after 120 gives 30 / 120 * 100 = 25.
double change_pct(double now, double before) {
  if (before != 0) return (now - before) / before * 100;
  return now != 0 ? 100 : 0;
}

// The fixed texts of one alert. The views must point at text that lives as long as the program, as
// the literals in kAlerts do; dashboard_payload copies them into strings.
struct AlertRule {
  std::string_view id;
  std::string_view type;
  std::string_view title;
  std::string_view description;
  std::string_view action;
  std::string_view route;
};

// The order is tied to alert_counts in dashboard_payload, which is matched by index: moving or
// adding an entry here means doing the same there. Each description starts with a space because
// the count is put in front, as in "3 draft sales order(s) require confirmation."
constexpr std::array<AlertRule, 4> kAlerts{{
    {"orders-ready-to-confirm", "info", "Orders awaiting confirmation",
     " draft sales order(s) require confirmation.", "Review orders", "/sales-orders"},
    {"pending-deliveries", "warning", "Deliveries pending fulfillment",
     " deliveries scheduled or awaiting dispatch.", "View deliveries", "/deliveries"},
    {"low-stock", "danger", "Low stock needs reorder", " inventory items are below reorder point.",
     "View inventory", "/stock-overview"},
    {"sync-conflicts", "warning", "Sync conflicts need review",
     " local conflict records need resolution.", "Resolve now", "/sync/queue"},
}};

}  // namespace

// Counts products, not quantities, under the first label that is not empty: category, type,
// material, the template's name, then 'General Stock'. NULLIF turns an empty text into NULL so
// that COALESCE passes over it; a product with category '' and type 'Steel' counts under 'Steel'.
// The left join keeps products that have no template.
const std::string_view kBreakdownStatement = R"(
        SELECT label, COUNT(*) AS count
        FROM (
            SELECT COALESCE(
                NULLIF(json_extract(p.attributes, '$.category'), ''),
                NULLIF(json_extract(p.attributes, '$.type'), ''),
                NULLIF(json_extract(p.attributes, '$.material'), ''),
                NULLIF(at.name, ''),
                'General Stock'
            ) AS label
            FROM products p
            LEFT JOIN attribute_templates at
                ON at.tenant_id = p.tenant_id AND at.id = p.attribute_template_id
            WHERE p.tenant_id = $1 AND p.deleted_at IS NULL
        )
        WHERE label IS NOT NULL
        GROUP BY label
        ORDER BY count DESC
        )";

// Sums a product's live snapshots over all its locations and counts it when the sum is strictly
// below its threshold: with a threshold of 10, stocks of 6 and 3 count, 6 and 4 do not. The casts
// make the comparison numeric, since as text '9' would sort above '10'. The inner join leaves out
// a product without a live snapshot.
const std::string_view kLowStockStatement = R"(
        SELECT COUNT(*) FROM (
            SELECT p.id
            FROM products p
            JOIN stock_snapshots ss
                ON ss.tenant_id = p.tenant_id
               AND ss.product_id = p.id
               AND ss.deleted_at IS NULL
            WHERE p.tenant_id = $1
              AND p.deleted_at IS NULL
              AND p.low_stock_threshold IS NOT NULL
            GROUP BY p.id, p.low_stock_threshold
            HAVING CAST(SUM(CAST(ss.quantity_on_hand AS REAL)) AS REAL)
                 < CAST(p.low_stock_threshold AS REAL)
        )
        )";

// The column names are those activity_label reads, and the limit is what bounds recent_activity to
// five entries.
const std::string_view kActivityStatement =
    "SELECT id, action, resource_type, performed_at, success,\n"
    "                CAST(after_state AS TEXT) AS after_state,\n"
    "                CAST(metadata AS TEXT) AS metadata\n"
    "         FROM audit_logs\n"
    "         WHERE tenant_id = $1\n"
    "         ORDER BY performed_at DESC\n"
    "         LIMIT 5";

// The table and the condition become part of the statement, so they must be literals of this
// program; only the tenant is bound. The condition follows an AND, so one with an OR at its top
// level needs its own parentheses.
std::int64_t count_where(db::Executor& db, const std::string& tenant, std::string_view table,
                         std::string_view condition) {
  const std::string sql = "SELECT COUNT(*) FROM " + std::string(table) +
                          " WHERE tenant_id = $1 AND " + std::string(condition);
  return first_count(db, sql, {db::Value::text(tenant)});
}

namespace {
// The documents of one branch only: `columns` (the one a document is kept at,
// or a transfer's two ends) equal to the branch bound as $2; every branch's
// when there is none.
std::int64_t count_at(db::Executor& db, const std::string& tenant, std::string_view table,
                      std::string_view condition, const std::optional<Uuid>& branch,
                      std::initializer_list<std::string_view> columns = {"location_id"}) {
  // $2 is bound only when there is a branch, so the statement without one is left to count_where,
  // whose single value matches its single placeholder.
  if (!branch) return count_where(db, tenant, table, condition);
  std::string at;
  for (const auto column : columns)
    at += (at.empty() ? "" : " OR ") + std::string(column) + " = $2";
  // The parentheses keep the OR of several columns from escaping the tenant condition. For a
  // transfer they hold "from_location_id = $2 OR to_location_id = $2", so one with either end at
  // the branch is counted, and counted once.
  const std::string sql = "SELECT COUNT(*) FROM " + std::string(table) +
                          " WHERE tenant_id = $1 AND (" + at + ") AND " + std::string(condition);
  return first_count(db, sql, {db::Value::text(tenant), db::Value::text(branch->to_string())});
}
}  // namespace

// The condition is tested on the row as it stands now: a product made before the cut-off but
// deleted since is not counted. A created_at that datetime cannot read gives NULL, and that row is
// left out as well.
std::int64_t count_created_before(db::Executor& db, const std::string& tenant,
                                  std::string_view table, std::string_view condition,
                                  const db::UtcTime& cut_off) {
  // Compared as instants, whatever offset or fraction a row's time was
  // written with.
  const std::string sql = "SELECT COUNT(*) FROM " + std::string(table) +
                          " WHERE tenant_id = $1 AND datetime(created_at) < datetime($2) AND " +
                          std::string(condition);
  return first_count(
      db, sql, {db::Value::text(tenant), db::timestamp_value(db::BackendKind::Sqlite, cut_off)});
}

// Declared ahead because owed_by_customers and sum_stored_amounts call it before its definition.
std::string amount_text(const Decimal& value);

// What customers still owe: the sum of the customers' balances above zero
// (their orders less what they paid, as each customer's balance gives it);
// a customer in credit lowers no one else's debt.
std::string owed_by_customers(db::Executor& db, const Uuid& tenant,
                              const std::optional<Uuid>& branch) {
  Decimal owed = Decimal::rescale(Decimal{}, 4);
  try {
    for (const auto& [customer, balance] : persistence::trading::party_balances(
             db, persistence::trading::PartyKind::Customer, tenant, std::nullopt, branch)) {
      // Credits are skipped, not netted: balances of 120, -50 and 30 give 150, where a plain sum
      // would give 100.
      if (!balance.is_positive()) continue;
      auto sum = Decimal::checked_add(owed, balance);
      // An overflow fails the dashboard with its own message, so a wrong total is never shown.
      if (!sum) fail("Amount total overflow");
      owed = sum.value();
    }
  } catch (const db::Error& e) {
    fail(e.what());
  }
  return amount_text(owed);
}

// Selects the amounts as text and adds them as decimals here, because SUM in SQLite would take
// text amounts through floating point and could lose digits. As in count_where, table, column and
// condition must be literals.
std::string sum_stored_amounts(db::Executor& db, const std::string& tenant, std::string_view table,
                               std::string_view column, std::string_view condition) {
  const std::string sql = "SELECT CAST(" + std::string(column) + " AS TEXT) FROM " +
                          std::string(table) + "\n         WHERE tenant_id = $1 AND " +
                          std::string(condition);
  std::vector<db::Row> rows;
  try {
    rows = db.fetch_all(sql, {db::Value::text(tenant)});
  } catch (const db::Error& e) {
    fail(e.what());
  }
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const auto& row : rows) {
    // A NULL amount is no decimal either.
    std::optional<std::string> text;
    try {
      text = row.optional_text(row.column_name(0));
    } catch (const db::Error&) {
      text.reset();
    }
    // A cell that is NULL or cannot be read is kept in the list and not dropped, so checked_sum
    // judges it along with the others, and whatever error it gives is passed on below.
    texts.push_back(text.value_or(std::string()));
  }
  auto total = domain::shared::StoredAmount::checked_sum(texts, Decimal{});
  if (!total) fail(total.error());
  return amount_text(total.value());
}

// Revenue and expenses from day `from` to day `to`, for one branch or for the whole tenant. The
// callers mix two forms, "2024-04-01 00:00:00" for a month's start and "2024-04-30" for a day;
// both reach the report as ten-character days.
pnl::PnlTotals period_pnl(db::Executor& db, const std::string& tenant, std::string_view from,
                          std::string_view to, const std::optional<Uuid>& branch) {
  auto id = Uuid::parse(tenant);
  if (!id) fail(id.error());
  // Day texts only: a longer text is cut to its date part.
  const auto day = [](std::string_view text) {
    return text.size() > 10 ? text.substr(0, 10) : text;
  };
  try {
    return pnl::pnl_totals(db, db::BackendKind::Sqlite, id.value(), day(from), day(to),
                           pnl::PnlFilter{branch, {}});
  } catch (const domain::errors::CustomerProgramsError& e) {
    fail(e.what());
  }
}

std::string current_month_start(const BusinessDate& today) {
  return month_start_text(today.year(), today.month());
}

std::string previous_month_start(const BusinessDate& today) {
  // January has to step into the year before: for a day in January 2025 the result is "2024-12-01
  // 00:00:00". Month minus one would give month 0.
  if (today.month() == 1) return month_start_text(today.year() - 1, 12);
  return month_start_text(today.year(), today.month() - 1);
}

namespace {

// The zone the tenant's days are counted in.
std::string business_zone(db::Executor& db, const Uuid& tenant) {
  // Taken from the report's own day rule, so that today and the month's start here fall where the
  // revenue figures divide their days.
  try {
    return pnl::day_rule(db, tenant).zone;
  } catch (const domain::errors::CustomerProgramsError& e) {
    fail(e.what());
  }
}

}  // namespace

// The day it is now in the tenant's zone, not the device's. At 22:30 UTC on 31 March a tenant five
// hours ahead is already on 1 April, and his month figures start anew.
BusinessDate business_today(db::Executor& db, const Uuid& tenant,
                            const domain::shared::Clock& clock) {
  const std::string zone = business_zone(db, tenant);
  const auto day = BusinessDate::parse(db::business_day_of(clock.now().unix_seconds(), zone));
  if (!day) fail(day.error());
  return day.value();
}

// A text shorter than ten characters is returned whole; substr from position 0 does not throw.
std::string date_prefix(std::string_view text) {
  return std::string(text.substr(0, 10));
}

// Writes exactly four decimals, padding or cutting but never rounding: "12" becomes "12.0000",
// "12.5" becomes "12.5000" and "12.34567" becomes "12.3456". The sign is looked at last, since
// only the cut can leave a zero with a minus: "-0.00004" is first cut to "-0.0000" and then
// written "0.0000".
std::string amount_text(const Decimal& value) {
  std::string text = Decimal::to_text(value);
  const auto dot = text.find('.');
  if (dot == std::string::npos) {
    text += ".0000";
  } else {
    const std::size_t fraction = text.size() - dot - 1;
    if (fraction > 4) {
      text.resize(dot + 5);
    } else {
      text.append(4 - fraction, '0');
    }
  }
  // A small negative value cut to zero is written as zero.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

DashboardActivityItem activity_label(const db::Row& row) {
  DashboardActivityItem item;
  item.id = cell_text(row, "id");
  const std::string action = cell_text(row, "action");
  item.module = sync::audit_log::snake_to_title(cell_text(row, "resource_type"));
  item.action = sync::audit_log::screen_action_label(action);
  // The space is added only when there is a module, so an entry without a resource type does not
  // end in a blank.
  item.description = item.module.empty() ? item.action : item.action + " " + item.module;
  item.time = cell_text(row, "performed_at");
  const std::string success = cell_text(row, "success");
  // Accepts the flag as a number or as either spelling of true; anything else, an empty cell
  // included, shows as failed.
  item.status = (success == "1" || success == "true" || success == "t") ? "success" : "failed";
  item.route = "/audit-log";
  return item;
}

std::vector<InventoryBreakdownItem> inventory_breakdown_from_rows(const std::vector<db::Row>& rows,
                                                                  std::int64_t total) {
  std::vector<InventoryBreakdownItem> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    InventoryBreakdownItem item;
    item.label = cell_text(row, "label");
    item.count = row.i64("count");
    // Each share is rounded by itself, so they need not add up to 100: three labels with one
    // product each give 33, 33 and 33.
    const double pct =
        std::round(static_cast<double>(item.count) / static_cast<double>(total) * 100.0);
    // Tested first because a total of 0 with a count of 0 divides to NaN, for which both
    // comparisons below are false; it would reach the cast, whose result is then undefined.
    if (std::isnan(pct)) {
      item.percentage = 0;
    } else if (pct >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
      item.percentage = std::numeric_limits<std::int64_t>::max();
    } else if (pct <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
      item.percentage = std::numeric_limits<std::int64_t>::min();
    } else {
      item.percentage = static_cast<std::int64_t>(pct);
    }
    out.push_back(std::move(item));
  }
  return out;
}

DashboardPayload dashboard_payload(db::Executor& db, const Uuid& tenant_id,
                                   const domain::shared::Clock& clock,
                                   const std::optional<Uuid>& branch) {
  DashboardPayload payload;
  auto& k = payload.kpis;
  // The counting helpers bind the tenant as text, while the reports take the Uuid.
  const std::string tenant = tenant_id.to_string();

  // Dates: each reads the clock when it is built.
  // The tenant's own day, whatever the zone of this device's clock: the
  // sales of a day are counted on the tenant's days too.
  const BusinessDate today = business_today(db, tenant_id, clock);
  const std::string month_start = current_month_start(today);
  // The calendar week that holds today, which may cross a month: Wednesday 2024-05-01 has index 2,
  // so the week runs from 2024-04-29 to 2024-05-05. Days still to come are included.
  const BusinessDate week_start = today.add_days(-static_cast<long long>(weekday_index(today)));
  const BusinessDate week_end = week_start.add_days(6);
  auto tenant_uuid = Uuid::parse(tenant);
  if (!tenant_uuid) fail(tenant_uuid.error());

  // Weekly revenue, one statement for the whole week.
  std::vector<pnl::PnlDay> days;
  try {
    days = pnl::pnl_by_day(db, db::BackendKind::Sqlite, tenant_uuid.value(), week_start.to_text(),
                           week_end.to_text(), pnl::PnlFilter{branch, {}});
  } catch (const domain::errors::CustomerProgramsError& e) {
    fail(e.what());
  }
  // The report is searched by date because a day may be absent from it; such a day is given as
  // "0.0000". The list thus has seven entries, Monday first, which the lookup of today's revenue
  // below relies on.
  for (unsigned i = 0; i < 7; ++i) {
    const std::string day_text = week_start.add_days(i).to_text();
    std::string amount = "0.0000";
    for (const auto& day : days) {
      if (day.date == day_text) {
        amount = amount_text(day.totals.revenue);
        break;
      }
    }
    payload.weekly_revenue.push_back({std::string(kWeekdays[i]), std::move(amount)});
  }
  // Read back from the week just built and not queried again, so the figure for today and its bar
  // in the week cannot differ.
  k.today_revenue = payload.weekly_revenue[weekday_index(today)].amount;

  const std::string previous_start = previous_month_start(today);
  k.total_products = count_where(db, tenant, "products", "deleted_at IS NULL");
  k.active_customers =
      count_where(db, tenant, "customers", "status = 'active' AND deleted_at IS NULL");
  // The month so far, from its first day up to and including today.
  const pnl::PnlTotals current = period_pnl(db, tenant, month_start, today.to_text(), branch);
  k.monthly_revenue = amount_text(current.revenue);
  k.expenses_this_month = amount_text(current.expenses);
  auto month_first = records::parse_date_text(date_prefix(month_start));
  if (!month_first) fail(month_first.error());
  // What was there before the month: made before its first day began in
  // the tenant's zone, as its figures count its days.
  const db::UtcTime month_began =
      db::business_day_start_utc(month_first.value(), business_zone(db, tenant_id));
  // These conditions repeat the ones used for total_products and active_customers; if one changes,
  // the other must follow, or the percentage compares unlike sets.
  const std::int64_t products_before =
      count_created_before(db, tenant, "products", "deleted_at IS NULL", month_began);
  const std::int64_t customers_before = count_created_before(
      db, tenant, "customers", "status = 'active' AND deleted_at IS NULL", month_began);

  // Guards the step back by one day below: at the very start of the calendar the day before would
  // lie outside its range.
  if (month_first.value().days() <= std::chrono::sys_days(std::chrono::year::min() / 1 / 1)) {
    fail("Previous month date overflow");
  }
  // The whole previous month, ending the day before this one began: on 10 May it covers 1 to 30
  // April and is compared with 1 to 10 May, so the change tends to read low early in a month.
  const pnl::PnlTotals previous =
      period_pnl(db, tenant, previous_start, month_first.value().add_days(-1).to_text(), branch);

  // A user bound to a branch counts the branch's documents and money only
  // (products, customers, drivers and investors are the company's).
  k.pending_orders = count_at(db, tenant, "sales_orders",
                              "status IN ('draft', 'confirmed') AND deleted_at IS NULL", branch);
  // Drafts only, hence a part of pending_orders and never more than it. The same count feeds the
  // first alert.
  k.ready_to_confirm_count =
      count_at(db, tenant, "sales_orders", "status = 'draft' AND deleted_at IS NULL", branch);
  // Both ends are named, so a transfer shows for the branch that sent it and for the one awaiting
  // it.
  k.stock_in_transit =
      count_at(db, tenant, "stock_transfers", "status = 'in_transit' AND deleted_at IS NULL",
               branch, {"from_location_id", "to_location_id"});
  k.pending_deliveries = count_at(db, tenant, "deliveries",
                                  "status IN ('planned', 'dispatched') AND deleted_at IS NULL",
                                  branch, {"from_location_id"});
  k.active_drivers = count_where(db, tenant, "drivers", "status = 'active' AND deleted_at IS NULL");
  // Sales and purchase returns are counted in their own tables and added; only the purchase side
  // has the 'pending_approval' state.
  k.returns_pending =
      count_at(db, tenant, "sales_returns",
               "status IN ('draft', 'approved') AND deleted_at IS NULL", branch) +
      count_at(db, tenant, "purchase_returns",
               "status IN ('draft', 'pending_approval', 'approved') AND deleted_at IS NULL",
               branch);
  k.pending_invoices = owed_by_customers(db, tenant_uuid.value(), branch);
  // Takes no branch: the capital is the company's, also on a dashboard narrowed to one branch.
  k.investor_capital = sum_stored_amounts(db, tenant, "investments", "principal_amount",
                                          "status = 'active' AND deleted_at IS NULL");

  // With 23 products now and 20 of them made before the month, this gives 15.
  k.products_change_pct =
      change_pct(static_cast<double>(k.total_products), static_cast<double>(products_before));
  k.customers_change_pct =
      change_pct(static_cast<double>(k.active_customers), static_cast<double>(customers_before));
  k.revenue_change_pct = change_pct(to_float(current.revenue), to_float(previous.revenue));

  try {
    const auto rows = db.fetch_all(kBreakdownStatement, {db::Value::text(tenant)});
    // The total is taken from the groups themselves, so the shares relate to what the breakdown
    // lists. With no products there are no rows, and nothing is divided.
    std::int64_t total = 0;
    for (const auto& row : rows) total += row.i64("count");
    payload.inventory_breakdown = inventory_breakdown_from_rows(rows, total);
  } catch (const db::Error& e) {
    fail(e.what());
  }

  // One count for each rule of kAlerts, in the same order. The low-stock and conflict counts cover
  // the whole tenant even when a branch is given.
  const std::array<std::int64_t, 4> alert_counts{
      k.ready_to_confirm_count,
      k.pending_deliveries,
      first_count(db, std::string(kLowStockStatement), {db::Value::text(tenant)}),
      count_where(db, tenant, "sync_outbox",
                  "status = 'failed' AND last_error_code = 'SYNC_CONFLICT'"),
  };
  for (std::size_t i = 0; i < kAlerts.size(); ++i) {
    // A rule with nothing to report gives no alert, so the list may be empty.
    if (alert_counts[i] <= 0) continue;
    const AlertRule& rule = kAlerts[i];
    payload.alerts.emplace_back(std::string(rule.id), std::string(rule.type),
                                std::string(rule.title),
                                std::to_string(alert_counts[i]) + std::string(rule.description),
                                std::string(rule.action), std::string(rule.route));
  }

  try {
    // The rows arrive newest first and are appended in that order.
    for (const auto& row : db.fetch_all(kActivityStatement, {db::Value::text(tenant)})) {
      payload.recent_activity.push_back(activity_label(row));
    }
  } catch (const db::Error& e) {
    fail(e.what());
  }
  return payload;
}

Answer foundation_get_dashboard_stats(Engine&, const Call& call,
                                      std::shared_ptr<const CommandState> state,
                                      std::optional<std::string> location_id) {
  std::optional<Uuid> branch;
  // No location id means the whole company. One that is present but malformed is refused before
  // the frame runs, so it never falls back to company-wide figures.
  if (location_id) {
    Uuid id;
    if (auto failed = invalid_id(kDashboardFrame, call.name, *location_id, id)) return *failed;
    branch = id;
  }
  return run_frame(kDashboardFrame, call.name, *state, [&](FrameRun& run) {
    if (!run.state.db) fail("database not available");
    domain::shared::SystemClock clock;
    try {
      return records::write_text(
          dashboard_payload(*run.state.db, run.context.tenant_id, clock, branch));
    } catch (const error::CommandError&) {
      // Caught ahead of the general handler and passed on as it is, since the handler below would
      // replace it with an internal error and its own code would be lost.
      throw;
    } catch (const std::exception& e) {
      // Every failure keeps its own text.
      throw error::internal(e.what());
    }
  });
}

}  // namespace ferrovane::desktop::commands::foundation::dashboard
