// Profit and loss over a range of days: the totals of the range and the
// figures of each day on which something was recognised.
//
// One read-only statement per call, the same text on SQLite and PostgreSQL:
// a chain of common table expressions ending in `events` (one row per
// recognised event with its eleven line amounts), aggregated in the database.
// Which documents count, and on which day:
//   - sales on the day stock leaves on a dispatched or delivered delivery, at
//     what the line charged (its own net after its own discount, for the
//     part delivered) less the order's own discount (what the order's
//     discount holds beyond its lines') in proportion to value; tax as the
//     line's own tax plus the order's own in proportion to value;
//     cost of goods sold from the stock ledger of that delivery; charges billed
//     to the company are expenses, and charges billed to the customer and the
//     order's shipping (owed by the customer, in its total) other income,
//     both on the delivery day in proportion to delivered value;
//   - completed sales returns on their return date at their line totals, with
//     the cost coming back only for restocked goods of a return with a customer;
//   - expense documents (not cancelled, not mirroring an order charge, not of
//     the PAYROLL category) on their expense date; paid payroll runs on their
//     pay date; damage cases on their damage date at their ledger value less
//     posted supplier credits, never below zero;
//   - the booked balance: the part of every live order placed before the end of
//     the range that was not dispatched by then. It has no day, so the per-day
//     figures never carry it.
// Both ends of a range are inclusive days; the statement binds the first day
// and the day after the last one.
//
// Failures are domain::errors::CustomerProgramsError: Validation for a day
// text that does not read, Internal for a range end without a following day,
// Repository for the statement or a figure that does not read. Rules 1, 2,
// 5 and 6 of rules.hpp hold here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/row.hpp"

namespace ferrovane::persistence::reporting::pnl {

using domain::shared::Decimal;
using domain::shared::Uuid;

struct PnlFilter {
  std::optional<Uuid> location_id;  // absent: every branch
  std::vector<Uuid> product_ids;    // empty: every product
};

struct PnlTotals {
  Decimal revenue;
  Decimal returns;
  Decimal net_revenue;
  Decimal cogs;
  Decimal returned_cost;
  Decimal gross_profit;
  Decimal damage_loss;
  Decimal expenses;
  Decimal payroll;
  Decimal net_profit;
  Decimal tax_collected;
  Decimal other_income;
  Decimal booked_undispatched;
  Decimal units;
};

struct PnlDay {
  std::string date;  // "%Y-%m-%d"
  PnlTotals totals;
};

// How a statement writes the business day of a delivery: the day in the
// tenant's own zone of the moment its stock left (persistence/db/
// business_day.hpp; a tenant without a known zone counts UTC days).
struct DayRule {
  db::BackendKind backend = db::BackendKind::Sqlite;
  // The tenant's zone as db::business_zone gives it. Empty (SQLite only): each
  // delivery's own tenant's record is read, as the kept tables' triggers do,
  // which serve every tenant of the file.
  std::string zone;
};
// The rule for tenant `tenant` on `db`: its record's zone, resolved.
DayRule day_rule(db::Executor& db, const Uuid& tenant);
// The business day (a date; a "YYYY-MM-DD" text on SQLite) of delivery
// `delivery` (its alias in the statement).
std::string delivery_day(const DayRule& rule, std::string_view delivery);
// The condition that delivery `d`'s business day lies on or after day `first`
// and before day `end` (statement texts such as "$2"; either may be empty, for
// no bound). On SQLite the delivery's moment is compared with the days' first
// seconds, so the deliveries' index on the moment serves it.
std::string delivery_in_days(const DayRule& rule, std::string_view first, std::string_view end);

// " AND column IN ('id','id')" for the ids, or nothing without ids. Ids are
// UUIDs written in canonical form, so nothing from outside enters the text.
std::string product_filter_clause(const std::vector<Uuid>& ids, std::string_view column);
// order_values .. recognized_returns, comma separated, without "WITH ".
// `period_orders_only` narrows the order and delivery sums to the orders
// with a delivery or a completed return in the range (period_deliveries,
// period_orders first): the same recognised lines, without reading every
// order of the tenant; the booked balance of the profit and loss needs the
// sums of every order, so it leaves them whole. On SQLite (the rule's back
// end) every term is worked out exactly, as the kept lines' are, and is a
// decimal text: a statement that goes on with them writes the exact
// functions (persistence/db/exact_functions.hpp), never + - * / or SUM.
std::string recognized_lines_cte(const DayRule& days, const std::vector<Uuid>& product_ids,
                                 bool period_orders_only = false);
// period_orders (the orders of the range's completed returns) ..
// recognized_returns, comma separated, without "WITH ": the returns alone,
// for a statement that reads its sale lines elsewhere.
std::string recognized_returns_cte(db::BackendKind backend, const std::vector<Uuid>& product_ids);
// Every recognised sale line of orders `orders` of tenants `tenants` (SQL
// lists or subqueries; both empty: of every order), whatever its day or
// branch: line_id (its delivery line), tenant_id, so_id, soi_id,
// product_id, customer_id, location_id, date and the terms of
// recognized_sales, from the same expressions. `lines`, when given, is a
// further condition over the delivery `d` and delivery line `di`. No
// parameters, so a trigger can run it: each line's date is its business day
// in its own tenant's zone, read from the tenant's record (the kept tables
// are made again for every order of a tenant whose zone changes).
std::string recognized_sales_select(std::string_view tenants, std::string_view orders,
                                    std::string_view lines = {});
// The profit and loss's own chain ending in `events`: each part reads only
// the orders, deliveries and documents of the range (an order's value and
// charges for the orders of the range's deliveries; a delivery's quantities
// and costs, an order's average delivered cost and a line's dispatched
// quantity looked up for the row that needs them). `with_booked` adds the
// booked balance (the orders placed before the end); the per-day figures
// never carry it, so they leave it out.
// `long_range`: the values and charges of every order of the tenant, read in
// their stored order (the same figures; for ranges that hold most orders).
// `with_location`: each event also names its branch (`location_id`).
// What the desktop reads from its kept tables instead of the documents:
// the sales from the kept recognised sale lines (trading_reports.hpp, which
// carry the statement's own terms of each line, and their day sums), the
// booked balance from the kept booked spans below (those without an end
// from their kept sums, kBookedOpenDaysTable). Each part on its own: while
// the kept tables are filled in the background the lines are ready before
// the spans.
// While a part's table is filled by its build, which makes the rows of the
// sales orders in the order of their ids (migrations/local/desktop_indexes.hpp,
// kept_builds), the part is read `partly`: the kept rows of the orders up to
// the last one the build has made, read by the statement itself from the
// build's note (kKeptBuildsTable) in the same snapshot as the rows, and the
// documents of the orders after it; the kept rows one by one, not their
// sums, which still hold the rows of orders not made yet. A build that has
// finished by the time the statement reads its note leaves every kept row.
struct PnlKept {
  bool sales = false;
  bool booked = false;
  bool sales_partly = false;
  bool booked_partly = false;
};
// `kept`: the parts read from the kept tables.
std::string pnl_events_cte(const DayRule& days, const PnlFilter& filter, bool with_booked,
                           bool long_range = false, bool with_location = false, PnlKept kept = {});

// The desktop's kept booked spans: for every line of a live order that is
// neither a draft nor cancelled, what it had not yet had dispatched, at the
// booked balance's own terms, over each stretch of days on which that stays
// the same. A span (line_id, lo) holds for a balance taken before day $3
// when lo < $3 and, with an end, $3 <= hi: it starts on the order's day
// (lo is its order_date) or on a later day some of the line left, and ends
// on the next such day (hi), or never. Spans of nothing are not kept.
// `reach` tells how far before a day a span holding on it can start
// (a span of at most 2^k days has reach k), so that the balance of a day
// reads the spans near it and those without an end, not every line ever
// ordered. Kept by triggers on the orders, their lines, deliveries and
// delivery lines (migrations/local/kept_tables/booked_spans.cpp); never on
// PostgreSQL.
inline constexpr std::string_view kBookedSpansTable = "local_pnl_booked_spans";
// The desktop's kept sale days: the kept recognised sale lines' P&L terms
// added up per tenant, day and branch ('' for none), a term of no value as
// 0, and the number of lines beside them. Kept by difference: triggers on
// the kept lines add a line inserted to its day and take a line deleted away
// (a line replaced in place, INSERT OR REPLACE, is taken away first), so that
// a write costs the lines it writes, however many the day holds. Sums and
// differences of the exact terms are exact (exact_functions.hpp), so the
// sums are those a range's statement would add from the lines
// (migrations/local/kept_tables/sale_days.cpp); never on PostgreSQL.
inline constexpr std::string_view kSaleDaysTable = "local_pnl_sale_days";
// The statements that make the sums of every day afresh from the kept lines
// (`k`), or those of the lines where `where` holds (a condition on `k`).
std::string sale_days_refresh(std::string_view where = {});
// The statements (each ending in ";\n") adding (sign 1) or taking away (sign
// -1) kept line row `row` (a trigger's new or old) to or from its day's sums.
std::string sale_days_add(std::string_view row, int sign);
// The statements taking away the kept line that row `row` (a BEFORE INSERT
// trigger's new) replaces, when there is one.
std::string sale_days_take_replaced(std::string_view row);
// Whether `db` has the kept sale lines and booked spans (the desktop's file).
bool pnl_kept(db::Executor& db);
// Whether they serve tenant `tenant`: there, and neither on the days of a zone
// the tenant no longer has (trading_reports.hpp, kRecognizedSalesStaleTable,
// and kBookedSpansStaleTable below: until the next start makes them afresh,
// the statement reads the documents).
bool pnl_kept_for(db::Executor& db, const Uuid& tenant);
// The parts of the statement they serve tenant `tenant` for, each on its own.
PnlKept pnl_kept_parts_for(db::Executor& db, const Uuid& tenant);
// The tenants whose kept booked spans fell on other days since they were
// made (as kRecognizedSalesStaleTable is for the kept lines).
inline constexpr std::string_view kBookedSpansStaleTable = "local_pnl_booked_spans_stale";
// The orders (tenant_id, so_id) written since their spans were last made:
// made again, once each, when the connection empties it at the end of the
// write (db/local_tables.hpp, kSettledAtCommitTables).
inline constexpr std::string_view kBookedSpansPendingTable = db::kSettledAtCommitTables[2];
// The desktop's kept sums of the open-ended booked spans (those of lines
// never dispatched in full, which hold on every later day), by tenant,
// branch ('' for none) and the day, month or year they start in: level 0
// holds a day's sum (period is the spans' lo), level 1 a month's ("%Y-%m",
// the sum of its days' rows) and level 2 a year's ("%Y", of its months').
// The balance taken before a day adds the years before its year, the months
// of its year before its month and the days of its month before it: a
// bounded number of rows however long the history, where the spans
// themselves would be read one by one. Kept by triggers on the spans, which
// note the (tenant_id, location_id, day) of every open-ended span inserted or
// deleted in kBookedOpenDaysPendingTable; each noted day's rows are added up
// again from the spans, once, when the connection empties it at the end of
// the write, after the spans themselves were made
// (migrations/local/kept_tables/booked_spans.cpp); never on PostgreSQL.
inline constexpr std::string_view kBookedOpenDaysTable = "local_pnl_booked_open_days";
inline constexpr std::string_view kBookedOpenDaysPendingTable = db::kSettledAtCommitTables[3];
// The statements (each ending in ";\n") that add up the kept sums of the
// open-ended spans again: of the day, month and year of day `day` of branch
// `location` ('' for none) of tenant `tenant` (statement texts over a
// trigger's old row), or, all empty, of every one.
std::string booked_open_days_refresh(std::string_view tenant, std::string_view location,
                                     std::string_view day);
// The statements (each ending in ";\n") that make the spans of the lines of
// orders `orders` of tenants `tenants` again (SQL lists or subqueries over a
// trigger's old and new rows), or, both empty, of every order.
std::string booked_spans_refresh(std::string_view tenants, std::string_view orders);

// The following day of a "%Y-%m-%d" text, in the same form.
std::string next_day(std::string_view day);

// The raw rows of the totals statement (one row) or the per-day statement.
std::vector<db::Row> pnl_rows(db::Executor& db, db::BackendKind backend, const Uuid& tenant,
                              std::string_view from, std::string_view to, const PnlFilter& filter,
                              bool by_day);
// The eleven stored lines read (rounded half to even to four places) and the
// three derived ones computed.
PnlTotals pnl_row_from_row(const db::Row& row);

PnlTotals pnl_totals(db::Executor& db, db::BackendKind backend, const Uuid& tenant,
                     std::string_view from, std::string_view to, const PnlFilter& filter);
std::vector<PnlDay> pnl_by_day(db::Executor& db, db::BackendKind backend, const Uuid& tenant,
                               std::string_view from, std::string_view to, const PnlFilter& filter);

// The days of the whole tenant and of every branch from one statement grouped
// by day and branch: a branch's days are those pnl_by_day gives with that
// branch as the filter; the tenant's day adds its branches' unrounded sums
// (and those of documents naming no branch) exactly and rounds them once.
struct PnlBranchDays {
  std::vector<PnlDay> tenant;
  std::map<std::string, std::vector<PnlDay>> by_location;  // by the branch id's text
};
PnlBranchDays pnl_by_day_and_location(db::Executor& db, db::BackendKind backend, const Uuid& tenant,
                                      std::string_view from, std::string_view to);

}  // namespace ferrovane::persistence::reporting::pnl
