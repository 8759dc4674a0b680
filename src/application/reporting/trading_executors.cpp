/*
 * Builds the selling and buying reports: a runner fetches rows for one tenant and period, turns
 * them into cells in declared column order, fills in the worked columns and adds the summary
 * tiles. The declarations at the end join columns and tiles to a runner, or to a plain statement
 * where nothing has to be worked out. Tile values are matched by position, so a runner's list and
 * its tile array must keep one order. Sales performance is the involved one: it splits each shared
 * order over lines and salespeople, in whole ten-thousandths where the rounding is certain and in
 * decimals otherwise.
 */
#include "application/reporting/trading_executors.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "application/reporting/cells.hpp"
#include "application/reporting/declared.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/trading_reports.hpp"

namespace ferrovane::application::reporting::trading {

namespace {

namespace tr = persistence::reporting::trading;
namespace d = declared;
using domain::errors::CustomerProgramsError;
using domain::shared::Uuid;
using persistence::db::Row;
using shaping::cut_to_four_places;

// The sales register's order total: a column and the figure summed from it.
constexpr declared::Column kOrderTotal = declared::money("total_amount");

// No cap: every row, for the figures of a capped list.
constexpr std::int64_t trading_all_rows = std::numeric_limits<std::int64_t>::max();

// Tenant, both dates and the location travel together here; the customer, supplier, product and
// status filters are passed to the statements beside the period.
tr::Period trading_period(const domain::shared::Uuid& tenant, const params::ReportParams& p) {
  return {tenant, p.date_from, p.date_to, p.location_id};
}

// a * 100 / b, or 0 when b is zero.
Decimal percent_of(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) return Decimal(0);
  // The division comes last so that its rounding is not multiplied up: 50 of 400 is 5000 / 400 =
  // 12.5.
  return Decimal::div(Decimal::mul(a, Decimal(100)), b);
}

// Two fraction digits, rounded half to even.
std::string rounded_two_places(const Decimal& value) {
  // The rescale pads as well as the rounding cuts: 12.5 becomes 12.50, while 0.125 is a tie and
  // goes to the even digit, 0.12.
  return Decimal::to_text(Decimal::rescale(Decimal::round_half_even(value, 2), 2));
}

// NULL and empty text count as 0, so a sum over no rows reads as none. Text that is no number, or
// one too large for 64 bits, makes std::stoll throw and ends as a read failure that quotes the
// text.
std::int64_t count_of(const Row& row, std::string_view column) {
  const auto text = row.optional_text(column);
  if (!text || text->empty()) return 0;
  try {
    return std::stoll(*text);
  } catch (const std::exception&) {
    cells::read_failure("not a count: " + *text);
  }
}

}  // namespace

// Gives one weight per record, in the records' order. Only their ratio matters, because the caller
// divides by their sum. When all are product based, the set values are kept and the records
// without a value split what is left of 100 evenly: 60, none, none gives 60, 20, 20.
std::vector<Decimal> salesperson_weights(const std::vector<CommissionRecord>& records) {
  std::vector<Decimal> out;
  if (records.empty()) return out;
  const bool product_based = std::all_of(records.begin(), records.end(), [](const auto& r) {
    return r.type && *r.type == "product_based";
  });
  // One record of another type, or of no type, is enough to make the whole set equal: the values
  // are then ignored and each record weighs 1.
  if (!product_based) return std::vector<Decimal>(records.size(), Decimal(1));
  Decimal given(0);
  std::size_t without = 0;
  for (const auto& r : records) {
    if (r.value)
      given = Decimal::add(given, *r.value);
    else
      ++without;
  }
  Decimal left = Decimal::sub(Decimal(100), given);
  // Values that already pass 100 leave nothing for the rest: 70, 50 and none give 70, 50 and 0.
  // The set values are not cut back, since dividing by the sum of 120 brings them into proportion.
  if (left.is_negative()) left = Decimal(0);
  // With a value on every record there is nobody to split the rest among; the test avoids a
  // division by zero, and the 0 is then not used.
  const Decimal each = without == 0 ? Decimal(0) : Decimal::div(left, Decimal::from_u64(without));
  for (const auto& r : records) out.push_back(r.value ? *r.value : each);
  return out;
}

std::optional<std::int64_t> exact_share_units(std::int64_t total, std::int64_t line,
                                              std::int64_t lines, std::int64_t weight,
                                              std::int64_t weights) {
  using domain::shared::uint128_t;
  // Amounts below 2^48 ten-thousandths (some 28 billion) and weights below
  // 2^30 keep the product in 126 bits.
  constexpr std::uint64_t kAmounts = std::uint64_t{1} << 48;
  constexpr std::uint64_t kWeights = std::uint64_t{1} << 30;
  // The negation is done unsigned because the smallest int64 has no positive counterpart in the
  // signed type; there a plain -v would overflow.
  const auto magnitude = [](std::int64_t v) {
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  };
  const std::uint64_t t = magnitude(total);
  const std::uint64_t l = magnitude(line);
  const std::uint64_t s = magnitude(lines);
  const std::uint64_t w = magnitude(weight);
  const std::uint64_t ws = magnitude(weights);
  // Zero totals cannot be divided by and are left to the caller, which then splits evenly. The
  // limits are tested on magnitudes, so negative amounts meet the same ones as positive amounts.
  if (s == 0 || ws == 0 || t >= kAmounts || l >= kAmounts || s >= kAmounts || w >= kWeights ||
      ws >= kWeights)
    return std::nullopt;
  const uint128_t n = uint128_t{t} * l * w;
  const uint128_t d = uint128_t{s} * ws;
  // The quotient, twice the remainder and that one's distance from the
  // divisor, in 64 bits where they fit.
  uint128_t q = 0;
  bool up = false;
  double off = 0;
  double divisor = 0;
  // Both branches work out the same figures; this one does it with 64-bit division. The numerator
  // must fit 64 bits whole, and the divisor must stay below 2^63 because the remainder, which is
  // smaller than the divisor, is doubled in the same type.
  if ((n >> 64) == 0 && (d >> 63) == 0) {
    const auto n64 = static_cast<std::uint64_t>(n);
    const auto d64 = static_cast<std::uint64_t>(d);
    q = n64 / d64;
    const std::uint64_t twice = (n64 % d64) * 2;
    // A tie lies right on the rounding boundary, where the tiny errors of the decimal steps decide
    // the direction, so it is left to those steps.
    if (twice == d64) return std::nullopt;
    up = twice > d64;
    off = static_cast<double>(up ? twice - d64 : d64 - twice);
    divisor = static_cast<double>(d64);
  } else {
    q = n / d;
    // The remainder is below d, which is below 2^78 by the limits above, so doubling it stays far
    // inside 128 bits.
    const uint128_t twice = (n % d) * 2;
    if (twice == d) return std::nullopt;
    up = twice > d;
    off = static_cast<double>(up ? twice - d : d - twice);
    divisor = static_cast<double>(d);
  }
  // Keeps the quotient, one more for rounding up, and its negation inside int64.
  if (q >= (uint128_t{1} << 62)) return std::nullopt;
  // Each decimal step is off by at most half a unit at scale 28 plus
  // 1.3e-28 of its value; for a share x, a weight w and weights W (their
  // values) the weighed and rounded-off share is off by less than
  // 8e-28 (1 + x)(1 + w / W)(1 + w)(1 + 1 / W), taken here 100 times over.
  // The exact quotient in ten-thousandths lies off / 2d from the nearest
  // half: beyond that much the steps round it the same way.
  const double share =
      static_cast<double>(t) * static_cast<double>(l) / (static_cast<double>(s) * 1e4);
  // Only the weight is brought back to its value here. The sum stays in ten-thousandths: in w /
  // wsv the scale cancels, and 1e4 / wsv is one over the sum's value.
  const double wv = static_cast<double>(w) * 1e-4;
  const double wsv = static_cast<double>(ws);
  const double bound =
      1e-25 * (1 + share) * (1 + static_cast<double>(w) / wsv) * (1 + wv) * (1 + 1e4 / wsv);
  // off / (2 * divisor) is the distance to the nearest half in ten-thousandths, while bound is in
  // whole units, hence the factor 1e4. In the example of 1.6667, off is 2e8 against a divisor of
  // 6e8, a sixth of a step away and far beyond the bound, so the result stands.
  if (off <= 2 * divisor * 1e4 * bound) return std::nullopt;
  const auto rounded = static_cast<std::int64_t>(q + (up ? 1 : 0));
  // The rounding was done on magnitudes, which suits a rule that treats both signs alike. An odd
  // number of negative factors makes the result negative: a negative line in a negative lines
  // total cancels out.
  const int minus = (total < 0) + (line < 0) + (lines < 0) + (weight < 0) + (weights < 0);
  const bool negative = minus % 2 == 1;
  return negative ? -rounded : rounded;
}

// ---- sales orders ------------------------------------------------------------

shaping::ReportContent run_sales_register(const d::Report& report, persistence::db::Executor& db,
                                          const Uuid& tenant, const params::ReportParams& p) {
  const auto period = trading_period(tenant, p);
  const auto rows = tr::sales_register_rows(db, period, p.customer_id, p.status, cells::kRowCap);
  shaping::ReportContent out = d::content_of(report);
  const auto reads = d::column_reads(report);
  Decimal revenue = cells::four_place_zero();
  for (const auto& row : rows) {
    revenue = Decimal::add(revenue, cells::amount_value(row, kOrderTotal.name));
    out.rows.push_back(cells::cells_of(row, reads));
  }
  // At the cap there may be rows that were not fetched, so the sum of the listed ones may be
  // short. The tile is then taken from a totals statement, which has to be given the same period,
  // customer and status as the list.
  out.capped = cells::at_cap(rows.size());
  if (out.capped)
    revenue = cells::scaled(tr::sales_register_totals(db, period, p.customer_id, p.status),
                            "total_scaled");
  out.summary = d::tiles(report, {revenue});
  return out;
}

namespace {

// The figures of the day reports over all days. The collected amount is summed from the rows only
// for the daily summary, the one report of the two with a tile for it.
struct DayTotals {
  Decimal sales = cells::four_place_zero();
  std::int64_t orders = 0;
  Decimal collected = cells::four_place_zero();
};

// The common body of the sales trend and the daily summary. The flag is handed to the statement
// and also decides whether collected_scaled is read from the rows and which tiles are filled.
shaping::ReportContent sales_days(const d::Report& report, persistence::db::Executor& db,
                                  const Uuid& tenant, const params::ReportParams& p, bool summary) {
  const auto period = trading_period(tenant, p);
  const auto rows = tr::sales_by_day_rows(db, period, summary, cells::kRowCap);
  shaping::ReportContent out = d::content_of(report);
  const auto reads = d::column_reads(report);
  DayTotals t;
  for (const auto& row : rows) {
    t.sales = Decimal::add(t.sales, cells::scaled(row, "total_scaled"));
    t.orders += count_of(row, "order_count");
    if (summary) t.collected = Decimal::add(t.collected, cells::scaled(row, "collected_scaled"));
    out.rows.push_back(cells::cells_of(row, reads));
  }
  out.capped = cells::at_cap(rows.size());
  // All three figures are replaced together, so that the tiles do not mix sums of the listed days
  // with sums of the whole period.
  if (out.capped) {
    const Row all = tr::sales_by_day_totals(db, period);
    t.sales = cells::scaled(all, "total_scaled");
    t.orders = count_of(all, "order_count");
    t.collected = cells::scaled(all, "collected_scaled");
  }
  // The number of values follows the report's own tile array: three for the daily summary, one for
  // the trend.
  if (summary)
    out.summary = d::tiles(report, {t.sales, std::to_string(t.orders), t.collected});
  else
    out.summary = d::tiles(report, {t.sales});
  return out;
}

}  // namespace

// Without the summary flag only the revenue tile is filled; the order count still shows as a
// column of each day.
shaping::ReportContent run_sales_trend(const d::Report& report, persistence::db::Executor& db,
                                       const Uuid& tenant, const params::ReportParams& p) {
  return sales_days(report, db, tenant, p, false);
}

// With the summary flag the tiles are sales, orders and collected, in the order of
// kDailySalesTiles.
shaping::ReportContent run_daily_sales_summary(const d::Report& report,
                                               persistence::db::Executor& db, const Uuid& tenant,
                                               const params::ReportParams& p) {
  return sales_days(report, db, tenant, p, true);
}

// Lists the rows in the order the statement returns them, 20 at most when no limit is asked for.
// The report declares no tiles, so no summary is set.
shaping::ReportContent run_top_customers(const d::Report& report, persistence::db::Executor& db,
                                         const Uuid& tenant, const params::ReportParams& p) {
  const auto rows = tr::top_customer_rows(db, trading_period(tenant, p), p.limit.value_or(20));
  shaping::ReportContent out = d::content_of(report);
  const auto reads = d::column_reads(report);
  for (const auto& row : rows) out.rows.push_back(cells::cells_of(row, reads));
  return out;
}

// ---- products ----------------------------------------------------------------

shaping::ReportContent run_sales_by_product(const d::Report& report, persistence::db::Executor& db,
                                            const Uuid& tenant, const params::ReportParams& p) {
  const auto period = trading_period(tenant, p);
  const auto rows = tr::sales_by_product_rows(db, period, p.product_id, cells::kRowCap);
  shaping::ReportContent out = d::content_of(report);
  // Sums revenue and cost of any list of product rows, so the listed rows and the uncapped read go
  // through the same arithmetic.
  const auto totals_of = [](const std::vector<Row>& list) {
    std::pair<Decimal, Decimal> t{cells::four_place_zero(), cells::four_place_zero()};
    for (const auto& row : list) {
      t.first = Decimal::add(t.first, cells::scaled(row, "revenue_scaled"));
      t.second = Decimal::add(t.second, cells::scaled(row, "cost_scaled"));
    }
    return t;
  };
  const auto reads = d::column_reads(report);
  // cells_of makes a cell for each declared column, the worked ones included; these are then
  // overwritten by position. The positions are looked up by name once, so columns can be moved in
  // the declaration without touching the loop.
  const std::size_t profit_at = d::index_of(report.columns, "gross_profit");
  const std::size_t margin_at = d::index_of(report.columns, "margin_percent");
  for (const auto& row : rows) {
    const Decimal revenue = cells::scaled(row, "revenue_scaled");
    const Decimal profit = Decimal::sub(revenue, cells::scaled(row, "cost_scaled"));
    out.rows.push_back(cells::cells_of(row, reads));
    out.rows.back()[profit_at] = cut_to_four_places(profit);
    // A product with no revenue gets a margin of 0. Revenue 200 and cost 150 give a profit of 50
    // and a margin of 25.
    out.rows.back()[margin_at] = cut_to_four_places(percent_of(profit, revenue));
  }
  out.capped = cells::at_cap(rows.size());
  // At the cap the statement is run again without one and only its sums are kept; the list stays
  // as it was first read.
  const auto [revenue, cost] =
      out.capped ? totals_of(tr::sales_by_product_rows(db, period, p.product_id, trading_all_rows))
                 : totals_of(rows);
  // Profit and margin are worked from the sums, not averaged over products: profits of 50 on 100
  // and 30 on 300 give 80 / 400 = 20 percent, while the mean of the two margins would be 30.
  const Decimal profit = Decimal::sub(revenue, cost);
  out.summary = d::tiles(report, {revenue, cost, profit, percent_of(profit, revenue)});
  return out;
}

// Ranks products by their part in the revenue. The statement takes no cap because each share needs
// the total of all products; only the listing stops at the cap. The rows must arrive by falling
// revenue with equal names side by side, since the running total and the search for peers rely on
// that order.
shaping::ReportContent run_product_performance(const d::Report& report,
                                               persistence::db::Executor& db, const Uuid& tenant,
                                               const params::ReportParams& p) {
  const auto rows = tr::product_performance_rows(db, trading_period(tenant, p));
  shaping::ReportContent out = d::content_of(report);
  const auto reads = d::column_reads(report);
  const std::size_t share_at = d::index_of(report.columns, "cumulative_revenue_percent");
  const std::size_t class_at = d::index_of(report.columns, "abc_class");
  // Kept beside the rows because the total must be known before the first share can be worked out,
  // and the peer search compares the same figures again.
  std::vector<Decimal> revenues;
  revenues.reserve(rows.size());
  Decimal all = cells::four_place_zero();
  for (const auto& row : rows) {
    revenues.push_back(cells::scaled(row, "revenue_scaled"));
    all = Decimal::add(all, revenues.back());
  }
  // The running total in ranking order; rows equal in revenue and name are
  // peers and share the total of the last of them.
  std::size_t counts[3] = {0, 0, 0};
  Decimal running = cells::four_place_zero();
  for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(cells::kRowCap);) {
    std::size_t end = i;
    Decimal group = running;
    const shaping::Cell name = cells::text(rows[i], "product_name");
    // The search looks at all rows, even past the cap, so peers cut by the cap still get the total
    // of their last member.
    while (end < rows.size() && revenues[end] == revenues[i] &&
           cells::text(rows[end], "product_name") == name) {
      group = Decimal::add(group, revenues[end]);
      ++end;
    }
    running = group;
    const Decimal share = percent_of(running, all);
    // Up to and including 80 percent is A, up to 95 is B, the rest C. Revenues of 70, 20 and 10
    // reach 70, 90 and 100 percent and become A, B and C. When nothing was earned at all, the
    // products are in A.
    const char* abc = all.is_zero() || Decimal::compare(share, Decimal(80)) <= 0 ? "A"
                      : Decimal::compare(share, Decimal(95)) <= 0                ? "B"
                                                                                 : "C";
    for (; i < end && i < static_cast<std::size_t>(cells::kRowCap); ++i) {
      // The class letter serves as the index: A, B and C give 0, 1 and 2.
      ++counts[abc[0] - 'A'];
      out.rows.push_back(cells::cells_of(rows[i], reads));
      out.rows.back()[share_at] = cut_to_four_places(share);
      out.rows.back()[class_at] = abc;
    }
    i = end;
  }
  // All rows were read, so a list of exactly the cap is complete; only a longer one was cut.
  out.capped = rows.size() > static_cast<std::size_t>(cells::kRowCap);
  out.summary = d::tiles(report, {std::to_string(counts[0]), std::to_string(counts[1]),
                                  std::to_string(counts[2]), all});
  return out;
}

// ---- sales team --------------------------------------------------------------

namespace {

// For columns the reports cannot do without: a NULL stops the report with the column's name, while
// an empty text is let through.
std::string required_text(const Row& row, std::string_view column) {
  auto text = row.optional_text(column);
  if (!text) cells::read_failure("column " + std::string(column) + " is NULL");
  return std::move(*text);
}

// Runs one reading step so that whatever the row readers throw reaches the caller as a read
// failure. The handler for domain errors must stay first, so that such an error keeps its own kind
// and message.
template <class Read>
void performance_read(Read&& read) {
  try {
    read();
  } catch (const CustomerProgramsError&) {
    throw;
  } catch (const std::exception& e) {
    cells::read_failure(e.what());
  }
}

// A line of a shared order.
struct PerformanceLine {
  // The order id and order total are filled only where all lines are fetched at once; the part by
  // part read keeps both once for the current order, outside its lines.
  std::string order_id;
  std::string item_id;
  std::optional<std::string> bill_reference;
  Decimal order_total;
  Decimal line_total;
};

// A salesperson record of a shared order, with the index of its entry.
struct PerformanceRecord {
  std::string salesperson_id;
  std::string record_id;
  std::optional<std::string> bill_reference;
  // An index and not a pointer, because the vector of totals grows while records are still being
  // read.
  std::size_t entry = 0;
  CommissionRecord commission;
};

// The order the sharing hands remainders out in: by salesperson id, then
// record id.
bool by_salesperson(const PerformanceRecord* a, const PerformanceRecord* b) {
  return std::tie(a->salesperson_id, a->record_id) < std::tie(b->salesperson_id, b->record_id);
}

// __extension__ lets pedantic builds accept the non-standard type. Each amount fits int64, so it
// would take about 2^64 of them to overflow the 128-bit sum.
__extension__ typedef __int128 SignedUnits;

// What one (salesperson id, name) entry has gathered over all orders. Until the units are added to
// it after the last order, revenue is only part of the entry's sales.
struct SalespersonTotals {
  // Its sales: the amounts worked out exactly in ten-thousandths, the others
  // as a decimal.
  Decimal revenue = cells::four_place_zero();
  SignedUnits units = 0;
  std::size_t orders = 0;
  // An entry exists as soon as a record names it, even if no line ever goes to it. This flag keeps
  // such entries out of the list, where the average divides by the number of orders.
  bool counted = false;  // given an allocation or a whole order
  // The number of the last order counted for this entry, so that several lines of one order count
  // once. It starts at the largest value, which no order number reaches.
  std::size_t last_order = std::numeric_limits<std::size_t>::max();
};

// The same commission type and the same value to the digit (coefficient,
// scale and sign): what a record's weight is made of.
bool same_commission(const CommissionRecord& a, const CommissionRecord& b) {
  if (a.type != b.type || a.value.has_value() != b.value.has_value()) return false;
  // Stricter than equal value: 5.0 and 5.00 count as different here. That costs no more than
  // weighing the records afresh.
  return !a.value || (a.value->coefficient() == b.value->coefficient() &&
                      a.value->scale() == b.value->scale() &&
                      a.value->is_sign_negative() == b.value->is_sign_negative());
}

// The entries by (salesperson id, name), found without copying the texts.
struct EntryOrder {
  using is_transparent = void;
  // Views a stored pair of strings and a pair of views alike, so that a lookup key and a stored
  // key are hashed and compared in the same way.
  template <class K>
  static std::pair<std::string_view, std::string_view> texts(const K& k) {
    return {k.first, k.second};
  }
  // By id first, then by name. The final ranking uses the same order to settle equal sales.
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return texts(a) < texts(b);
  }
};
// The map's find takes a key of another type only when both the hash and the equality declare
// is_transparent; without either, each lookup would have to build two strings.
struct EntryHash {
  using is_transparent = void;
  template <class K>
  std::size_t operator()(const K& k) const {
    // An id names one entry but for a missing name: its hash alone.
    return std::hash<std::string_view>{}(EntryOrder::texts(k).first);
  }
};
// Compares the name too: one id seen under two names hashes the same but makes two entries.
struct EntryEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return EntryOrder::texts(a) == EntryOrder::texts(b);
  }
};

// A decimal of at most four places in ten-thousandths, when below 2^62.
std::optional<std::int64_t> four_place_units(const Decimal& d) {
  // Indexed by the scale, the factor that lifts the coefficient to four places: 12.5 is
  // coefficient 125 at scale 1, and 125 * 1000 = 125000.
  static constexpr std::array<std::uint64_t, 5> kScale{10'000, 1'000, 100, 10, 1};
  // A coefficient below 2^48 times 10000 stays below 2^62. The scale test also protects the table
  // index. A value written with five places is refused even when the last digit is 0.
  if (d.scale() > 4 || d.coefficient() >= (domain::shared::uint128_t{1} << 48)) return std::nullopt;
  const auto units =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(d.coefficient()) * kScale[d.scale()]);
  return d.is_negative() ? -units : units;
}

// Ten-thousandths as a four-place decimal.
Decimal units_decimal(std::int64_t units) {
  // Negated unsigned, as the smallest int64 cannot be negated in its own type.
  return Decimal::from_parts(units < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(units)
                                       : static_cast<std::uint64_t>(units),
                             4, units < 0);
}

// The columns of a kept part (for_each_kept_sales_performance_part).
enum PartColumn : std::size_t {
  // The values are the column positions in the statement's result, so this list and the statement
  // must be changed together. A kind of 0 marks an order line, any other a salesperson record.
  kPartKind,
  kPartOrder,
  kPartId,
  kPartLineTotal,
  kPartCommissionValue,
  kPartTotal,
  kPartReference,
  kPartSalespersonId,
  kPartSalespersonName,
  kPartCommissionType
};

// A cell of a part as the readers of whole rows read it: a text where it
// lies, any other cell through the row's own readers.
std::optional<std::string> view_optional_text(const persistence::db::RowView& v, std::size_t i) {
  if (const auto text = v.sqlite_text(i)) return std::string(*text);
  if (v.storage(i) == persistence::db::Storage::Null) return std::nullopt;
  // Makes a row out of the view just to convert one cell, so it is kept for cells that are neither
  // text nor NULL.
  const Row row = v.row();
  return row.optional_text(row.column_name(i));
}
// A text where it lies, any other cell's text read into `held`.
std::string_view view_text(const persistence::db::RowView& v, std::size_t i,
                           std::string_view column, std::string& held) {
  // The result points into the current row or into `held`. It must be used or copied before the
  // row is left or `held` is used for another cell.
  if (const auto text = v.sqlite_text(i)) return *text;
  auto text = view_optional_text(v, i);
  if (!text) cells::read_failure("column " + std::string(column) + " is NULL");
  held = std::move(*text);
  return held;
}
// A text cell read into `out` where it lies (its room kept), none for NULL.
void view_assign_optional_text(const persistence::db::RowView& v, std::size_t i,
                               std::optional<std::string>& out) {
  if (const auto text = v.sqlite_text(i)) {
    if (out)
      out->assign(*text);
    else
      out.emplace(*text);
    return;
  }
  if (v.storage(i) == persistence::db::Storage::Null)
    out.reset();
  else
    out = view_optional_text(v, i);
}
// As above for a column mostly NULL: its storage looked at first.
void view_assign_mostly_null_text(const persistence::db::RowView& v, std::size_t i,
                                  std::optional<std::string>& out) {
  if (v.storage(i) == persistence::db::Storage::Null)
    out.reset();
  else
    view_assign_optional_text(v, i, out);
}
// The usual text of a stored amount, digits with a point and four more (at
// most 18 digits, a minus only before a non-zero value), as parse_text reads
// it; none for any other text.
std::optional<Decimal> four_place_text(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view t = text.substr(negative ? 1 : 0);
  // Six to nineteen characters are one to fourteen whole digits, the point and four more. At most
  // 18 digits stay below 10^18, so the value cannot overflow 64 bits.
  if (t.size() < 6 || t.size() > 19 || t[t.size() - 5] != '.') return std::nullopt;
  // A character below '0' wraps round to a huge unsigned number, so the one test against 9 refuses
  // characters on both sides of the digits.
  const auto digit = [](char ch) { return static_cast<unsigned>(ch) - '0'; };
  std::uint64_t value = 0;
  for (const char ch : t.substr(0, t.size() - 5)) {
    if (digit(ch) > 9) return std::nullopt;
    value = value * 10 + digit(ch);
  }
  const char* f = t.data() + t.size() - 4;
  if (digit(f[0]) > 9 || digit(f[1]) > 9 || digit(f[2]) > 9 || digit(f[3]) > 9) return std::nullopt;
  // For 12.3456 the loop leaves 12; 12 * 10000 + 3456 = 123456, which at four places is the
  // amount.
  value = value * 10'000 + digit(f[0]) * 1'000 + digit(f[1]) * 100 + digit(f[2]) * 10 + digit(f[3]);
  // A zero written with a minus keeps its sign only through parse_text.
  if (negative && value == 0) return std::nullopt;
  return Decimal::from_parts(value, 4, negative);
}
Decimal view_decimal(const persistence::db::RowView& v, std::size_t i, std::string_view column) {
  if (const auto text = v.sqlite_text(i)) {
    // The short way first, then the general parser. Whatever neither can read, and any cell that
    // is not text, goes to the reader that the fetched rows use, so both ways of reading end in
    // the same place.
    if (auto d = four_place_text(*text)) return *d;
    if (auto d = Decimal::parse_text(*text)) return *d;
  }
  return persistence::db::decimal_column(v.row(), column);
}
std::optional<Decimal> view_optional_decimal(const persistence::db::RowView& v, std::size_t i,
                                             std::string_view column) {
  if (const auto text = v.sqlite_text(i)) {
    if (auto d = four_place_text(*text)) return *d;
    if (auto d = Decimal::parse_text(*text)) return *d;
    return persistence::db::decimal_column(v.row(), column);
  }
  // NULL stays apart from 0: salesperson_weights gives a record without a value a part of what is
  // left of 100, but a record with 0 nothing.
  if (v.storage(i) == persistence::db::Storage::Null) return std::nullopt;
  return persistence::db::decimal_column(v.row(), column);
}

}  // namespace

// Ranks salespeople by sales in three steps. Orders with several possible takers are shared out by
// share_order, read part by part where the database layer offers it and from fetched rows
// otherwise. Orders that belong whole to one entry come already summed from a statement. At the
// end the entries that received anything are sorted and listed.
shaping::ReportContent run_sales_performance(const d::Report& report, persistence::db::Executor& db,
                                             const Uuid& tenant, const params::ReportParams& p) {
  const auto period = trading_period(tenant, p);
  using Key = std::pair<std::string, std::string>;
  // The salesperson entries, each once: its totals by index.
  std::unordered_map<Key, std::size_t, EntryHash, EntryEqual> entry_of;
  std::vector<SalespersonTotals> entries;
  // Finds or makes the entry of an (id, name) pair and returns its index. Making one may move the
  // whole vector, so no reference into `entries` may be held across a call.
  const auto entry = [&](std::string_view id, std::string_view name) {
    const std::pair<std::string_view, std::string_view> key{id, name};
    if (const auto found = entry_of.find(key); found != entry_of.end()) return found->second;
    const std::size_t at = entries.size();
    entry_of.emplace(Key(id, name), at);
    entries.emplace_back();
    return at;
  };

  // Made when the first line without a taker turns up, so a report that needs none gets no empty
  // entry. It is filled once and stays put, which keeps the pointers to it in `matched` valid.
  std::optional<PerformanceRecord> unassigned;
  Decimal sales = cells::four_place_zero();
  std::size_t orders = 0;
  // Working space for one order at a time, kept outside share_order so its room is used again.
  // starts[j] up to starts[j + 1] marks the records of line j in `matched`.
  std::vector<const PerformanceRecord*> matched;
  std::vector<std::size_t> starts;
  // The commissions that `weights` was last made from. They outlive the order so that a following
  // order with the same terms can skip the weighing.
  std::vector<CommissionRecord> commissions;
  // An order's allocations: their entries, and their amounts in
  // ten-thousandths while every one is worked out exactly, else as decimals.
  std::vector<std::size_t> allocated_to;
  std::vector<std::int64_t> allocated_units;
  std::vector<Decimal> allocated;
  std::vector<Decimal> weights;
  Decimal weight_sum(0);
  // The weights in ten-thousandths, when every one of them and their sum
  // has at most four places.
  std::vector<std::int64_t> weight_units;
  std::optional<std::int64_t> weight_sum_units;
  bool has_weights = false;
  // Shares out one order of total `total`: its lines [first, last) in line
  // id order, its records `own` in (salesperson id, record id) order.
  const auto share_order = [&](const Decimal& total, const PerformanceLine* first,
                               const PerformanceLine* last,
                               const std::vector<const PerformanceRecord*>& own) {
    const std::size_t count = static_cast<std::size_t>(last - first);
    // Each line's records: a line with a bill reference goes to the records
    // of that reference, else (and a line without one) to the records
    // without a reference; without any, to "Unassigned" without a
    // commission.
    matched.clear();
    starts.clear();
    const bool references = std::any_of(own.begin(), own.end(), [](const PerformanceRecord* r) {
      return r->bill_reference.has_value();
    });
    for (const auto* l = first; l != last; ++l) {
      const auto& line = *l;
      // Reads the line's reference without a test, so it may be called only after the reference is
      // known to be set; the order of the conditions below sees to that.
      const auto of_reference = [&](const PerformanceRecord* r) {
        return r->bill_reference && *r->bill_reference == *line.bill_reference;
      };
      const bool by_reference =
          references && line.bill_reference && std::any_of(own.begin(), own.end(), of_reference);
      starts.push_back(matched.size());
      for (const auto* r : own)
        if (by_reference ? of_reference(r) : !r->bill_reference) matched.push_back(r);
      if (matched.size() == starts.back()) {
        if (!unassigned) {
          unassigned.emplace();
          unassigned->entry = entry("", "Unassigned");
        }
        matched.push_back(&*unassigned);
      }
    }
    // The closing mark that gives the last line its upper end.
    starts.push_back(matched.size());
    // Every line to one and the same entry: the order's shares add up to its
    // total there (the remainder goes to the last of them).
    const bool one_entry = std::all_of(matched.begin(), matched.end(), [&](const auto* r) {
      return r->entry == matched.front()->entry;
    });
    // The totals in ten-thousandths, for amounts worked out exactly.
    const auto total_units = four_place_units(total);
    std::int64_t lines_units = 0;
    bool lines_known = total_units.has_value();
    for (const auto* l = first; l != last && lines_known; ++l) {
      const auto units = four_place_units(l->line_total);
      // The presence of the units is tested before they are read. An amount that does not fit, or
      // a sum that overflows, ends the loop and sends the order's shares to the decimal steps.
      lines_known = units && !__builtin_add_overflow(lines_units, *units, &lines_units);
    }
    // The lines' total as a decimal, where an amount is not worked out exactly.
    std::optional<Decimal> lines_total;
    const auto lines_total_of = [&]() -> const Decimal& {
      if (!lines_total) {
        lines_total.emplace(0);
        for (const auto* l = first; l != last; ++l)
          *lines_total = Decimal::add(*lines_total, l->line_total);
      }
      return *lines_total;
    };
    allocated_to.clear();
    allocated_units.clear();
    allocated.clear();
    bool exact = total_units.has_value();
    // From the first amount not worked out exactly on, every amount is a decimal.
    const auto as_decimals = [&] {
      if (!exact) return;
      exact = false;
      for (const auto units : allocated_units) allocated.push_back(units_decimal(units));
    };
    const auto allocate = [&](std::size_t at, const Decimal& amount) {
      as_decimals();
      allocated_to.push_back(at);
      allocated.push_back(amount);
    };
    // Nothing has to be divided here: one allocation of 0 is entered, and the remainder step below
    // raises it to the whole total. The loop over the lines is skipped by its condition.
    if (one_entry) {
      allocated_to.push_back(matched.front()->entry);
      if (exact)
        allocated_units.push_back(0);
      else
        allocated.emplace_back(0);
    }
    for (std::size_t j = 0; j < count && !one_entry; ++j) {
      const auto& line = first[j];
      // The line's share, worked out only where an amount needs it.
      std::optional<Decimal> share;
      const auto share_of = [&]() -> const Decimal& {
        if (!share) {
          // The order's total is spread in proportion to the line totals, so anything in it beyond
          // the lines is spread as well: total 110 over lines of 60 and 40 gives 66 and 44. When
          // the lines add up to zero there is no proportion, and each line gets an equal part.
          const Decimal& lines = lines_total_of();
          share = lines.is_zero() ? Decimal::div(total, Decimal::from_u64(count))
                                  : Decimal::div(Decimal::mul(total, line.line_total), lines);
        }
        return *share;
      };
      const std::size_t from = starts[j];
      const std::size_t to = starts[j + 1];
      // The weights of the line's records (those of the line before when it
      // has the same records, as lines without bill references do).
      const bool same_records =
          j > 0 && to - from == starts[j] - starts[j - 1] &&
          std::equal(matched.begin() + static_cast<std::ptrdiff_t>(from),
                     matched.begin() + static_cast<std::ptrdiff_t>(to),
                     matched.begin() + static_cast<std::ptrdiff_t>(starts[j - 1]));
      // Else those of the last records weighed, when these have the same
      // commissions to the digit (the weights are made from them alone): the
      // orders of a team mostly repeat their terms.
      bool weighed = !same_records && has_weights && commissions.size() == to - from;
      for (std::size_t r = from; weighed && r < to; ++r)
        weighed = same_commission(matched[r]->commission, commissions[r - from]);
      if (!same_records && !weighed) {
        commissions.clear();
        for (std::size_t r = from; r < to; ++r) commissions.push_back(matched[r]->commission);
        weights = salesperson_weights(commissions);
        weight_sum = Decimal(0);
        for (const auto& w : weights) weight_sum = Decimal::add(weight_sum, w);
        weight_units.clear();
        // A sum of zero is a valid 0 here, but exact_share_units refuses it, and the decimal steps
        // then split the line evenly.
        weight_sum_units = four_place_units(weight_sum);
        for (const auto& w : weights) {
          const auto units = four_place_units(w);
          // One weight with more than four places rules out whole numbers for the set. Three
          // product based records without a value weigh 100 / 3 each, which has no four-place
          // form. The 0 stored in its place only keeps the positions aligned and is not used once
          // the sum is reset.
          if (!units) weight_sum_units.reset();
          weight_units.push_back(units.value_or(0));
        }
        has_weights = true;
      }
      const auto line_units = exact && lines_known && weight_sum_units
                                  ? four_place_units(line.line_total)
                                  : std::nullopt;
      for (std::size_t r = from; r < to; ++r) {
        if (line_units)
          if (const auto units = exact_share_units(*total_units, *line_units, lines_units,
                                                   weight_units[r - from], *weight_sum_units)) {
            allocated_to.push_back(matched[r]->entry);
            allocated_units.push_back(*units);
            continue;
          }
        // A share of 44 with weights 60, 20 and 20 gives 26.4, 8.8 and 8.8. Weights that add up to
        // zero say nothing about proportion, so the line's records then get equal parts.
        const Decimal amount =
            weight_sum.is_zero()
                ? Decimal::div(share_of(), Decimal::from_u64(to - from))
                : Decimal::div(Decimal::mul(share_of(), weights[r - from]), weight_sum);
        allocate(matched[r]->entry, Decimal::round_half_even(amount, 4));
      }
    }
    // The order's remainder goes to its last allocation (the lines in id
    // order, each line's salespeople in id order, so it is the same on
    // every run).
    if (exact && !allocated_to.empty()) {
      // The last amount plus the total minus all amounts, its own included. For a total of 10
      // split three ways, 33333 + 100000 - 99999 = 33334, so the parts come to exactly 100000. The
      // wide type keeps the steps in between from overflowing.
      SignedUnits last_units = allocated_units.back() + SignedUnits{*total_units};
      for (const auto units : allocated_units) last_units -= units;
      if (last_units >= std::numeric_limits<std::int64_t>::min() &&
          last_units <= std::numeric_limits<std::int64_t>::max())
        allocated_units.back() = static_cast<std::int64_t>(last_units);
      else
        as_decimals();
    }
    if (!exact && !allocated_to.empty()) {
      Decimal given(0);
      for (const auto& a : allocated) given = Decimal::add(given, a);
      allocated.back() = Decimal::add(allocated.back(), Decimal::sub(total, given));
    }
    for (std::size_t i = 0; i < allocated_to.size(); ++i) {
      auto& t = entries[allocated_to[i]];
      t.counted = true;
      if (exact)
        t.units += allocated_units[i];
      else
        t.revenue = Decimal::add(t.revenue, allocated[i]);
      // `orders` is still the number of the order at hand, so a second line for the same entry is
      // seen as already counted. It may be raised only after this loop.
      if (t.last_order != orders) {
        ++t.orders;
        t.last_order = orders;
      }
    }
    sales = Decimal::add(sales, total);
    ++orders;
  };
  // The records of an order in the sharing's order.
  const auto in_order = [](std::vector<const PerformanceRecord*>& records) {
    if (!std::is_sorted(records.begin(), records.end(), by_salesperson))
      std::sort(records.begin(), records.end(), by_salesperson);
  };

  // On the desktop the orders that are not whole come part by part, order
  // by order, each shared out as it ends (its lines put in id order).
  std::string order_id;
  Decimal order_total;
  // These two vectors only grow; line_count and record_count say how much of them belongs to the
  // current order. The elements left over are written again for the next order, which keeps the
  // room of their strings.
  std::vector<PerformanceLine> order_lines;
  std::vector<PerformanceRecord> order_records;
  std::vector<const PerformanceRecord*> own;
  std::size_t line_count = 0;
  std::size_t record_count = 0;
  std::string held;
  // Called when the order id changes and once more after the read, since nothing follows the last
  // order to end it. With no line gathered, as before the first order, it has nothing to share.
  const auto end_order = [&] {
    // An order without a line shares nothing out (as on the other path).
    if (line_count == 0) {
      record_count = 0;
      return;
    }
    const auto by_id = [](const auto& a, const auto& b) { return a.item_id < b.item_id; };
    const auto lines_end = order_lines.begin() + static_cast<std::ptrdiff_t>(line_count);
    if (!std::is_sorted(order_lines.begin(), lines_end, by_id))
      std::sort(order_lines.begin(), lines_end, by_id);
    // The pointers are taken only now that the order is complete; while records were still being
    // added, the vector could have moved them.
    own.clear();
    for (std::size_t i = 0; i < record_count; ++i) own.push_back(&order_records[i]);
    in_order(own);
    share_order(order_total, order_lines.data(), order_lines.data() + line_count, own);
    line_count = 0;
    record_count = 0;
  };
  // A false result sends the shared orders through the fetched rows further down instead.
  const bool kept =
      tr::for_each_kept_sales_performance_part(db, period, [&](const persistence::db::RowView& v) {
        performance_read([&] {
          // The id may lie in `held`, so it is compared and copied before the next cell is read
          // into the same string.
          const auto order = view_text(v, kPartOrder, "order_id", held);
          if (order != order_id) {
            // The order before is shared out inside this reading step, so a standard exception
            // thrown while sharing is also reported as a read failure.
            end_order();
            order_id.assign(order);
          }
          if (v.sqlite_integer(kPartKind) == 0) {
            // The element may still hold a line of an earlier order. Each field that is used must
            // therefore be set again below, and so must any field added later.
            if (line_count == order_lines.size()) order_lines.emplace_back();
            auto& l = order_lines[line_count++];
            l.item_id.assign(view_text(v, kPartId, "item_id", held));
            view_assign_mostly_null_text(v, kPartReference, l.bill_reference);
            l.line_total = view_decimal(v, kPartLineTotal, "line_total");
            // Every line of an order carries its total.
            if (line_count == 1) order_total = view_decimal(v, kPartTotal, "order_total");
          } else {
            if (record_count == order_records.size()) order_records.emplace_back();
            // Used again in the same way as the lines: the reference, commission type and value
            // are written even when NULL, or those of an earlier record would stay.
            auto& r = order_records[record_count++];
            r.record_id.assign(view_text(v, kPartId, "record_id", held));
            view_assign_mostly_null_text(v, kPartReference, r.bill_reference);
            r.salesperson_id.assign(view_text(v, kPartSalespersonId, "salesperson_id", held));
            r.entry = entry(r.salesperson_id,
                            view_text(v, kPartSalespersonName, "salesperson_name", held));
            view_assign_optional_text(v, kPartCommissionType, r.commission.type);
            r.commission.value = view_optional_decimal(v, kPartCommissionValue, "commission_value");
          }
        });
      });
  end_order();

  if (!kept) {
    // Each shared order's records by salesperson id and record id, and its
    // lines by order and line id: the order the sharing hands out remainders in.
    std::unordered_map<std::string, std::vector<PerformanceRecord>> records_of;
    for (const auto& row : tr::sales_performance_records(db, period)) {
      performance_read([&] {
        PerformanceRecord r;
        r.record_id = required_text(row, "record_id");
        r.bill_reference = row.optional_text("bill_reference");
        r.salesperson_id = required_text(row, "salesperson_id");
        r.entry = entry(r.salesperson_id, required_text(row, "salesperson_name"));
        r.commission.type = row.optional_text("commission_type");
        r.commission.value = persistence::db::optional_decimal_column(row, "commission_value");
        records_of[required_text(row, "order_id")].push_back(std::move(r));
      });
    }
    std::vector<PerformanceLine> lines;
    {
      // The inner block lets the fetched rows go before the sorting and sharing begin, so they are
      // not held in memory beside their copies.
      const auto fetched = tr::sales_performance_lines(db, period);
      lines.reserve(fetched.size());
      for (const auto& row : fetched) {
        performance_read([&] {
          PerformanceLine l;
          l.order_id = required_text(row, "order_id");
          l.item_id = required_text(row, "item_id");
          l.bill_reference = row.optional_text("bill_reference");
          l.order_total = persistence::db::decimal_column(row, "order_total");
          l.line_total = persistence::db::decimal_column(row, "line_total");
          lines.push_back(std::move(l));
        });
      }
    }
    // Each order's lines together, in line id order: as the desktop reads
    // them, else sorted so.
    {
      // Holds the ids of the orders already left behind. For the orders A, A, B, A the last step
      // finds A among them, so the lines are not together and get sorted. Within one order the
      // line ids must rise, or the remainder could go to another line.
      std::unordered_set<std::string_view> closed;
      bool grouped = true;
      for (std::size_t i = 1; i < lines.size() && grouped; ++i) {
        if (lines[i].order_id == lines[i - 1].order_id)
          grouped = lines[i - 1].item_id < lines[i].item_id;
        else
          grouped =
              closed.insert(lines[i - 1].order_id).second && !closed.contains(lines[i].order_id);
      }
      if (!grouped)
        std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
          return std::tie(a.order_id, a.item_id) < std::tie(b.order_id, b.item_id);
        });
    }
    for (std::size_t i = 0; i < lines.size();) {
      std::size_t order_end = i;
      while (order_end < lines.size() && lines[order_end].order_id == lines[i].order_id)
        ++order_end;
      own.clear();
      // An order without records is shared out all the same, with an empty list, and its lines go
      // to "Unassigned". The pointers stay valid because the map is complete by now.
      if (const auto found = records_of.find(lines[i].order_id); found != records_of.end())
        for (const auto& r : found->second) own.push_back(&r);
      in_order(own);
      share_order(lines[i].order_total, lines.data() + i, lines.data() + order_end, own);
      i = order_end;
    }
  }

  // The orders that went whole to one entry: their totals and their count,
  // added up by the statement (each order once, under its one entry).
  for (const auto& row : tr::sales_performance_whole_orders(db, period)) {
    const Decimal revenue = cells::scaled(row, "revenue_scaled");
    const auto count = static_cast<std::size_t>(count_of(row, "order_count"));
    // The index is worked out before the reference is taken, because a salesperson seen here for
    // the first time adds an element to `entries`.
    auto& t = entries[entry(required_text(row, "salesperson_id"),
                            required_text(row, "salesperson_name"))];
    t.counted = true;
    t.revenue = Decimal::add(t.revenue, revenue);
    t.orders += count;
    // These orders never pass through share_order, so the overall sales and order count have to be
    // raised here.
    sales = Decimal::add(sales, revenue);
    orders += count;
  }

  std::vector<std::pair<Key, SalespersonTotals>> ranked;
  ranked.reserve(entries.size());
  for (auto& t : entries)
    if (t.units != 0) {
      // from_parts wants the magnitude and the sign apart. The units join the decimal part in a
      // single addition, which is why the entries must not be ranked before this loop.
      const bool negative = t.units < 0;
      const auto magnitude = static_cast<domain::shared::uint128_t>(negative ? -t.units : t.units);
      t.revenue = Decimal::add(t.revenue, Decimal::from_parts(magnitude, 4, negative));
    }
  // The map yields its entries in no fixed order. The sort below ends with id and name, which no
  // two entries share, so the list comes out the same on each run.
  for (const auto& [key, at] : entry_of)
    if (entries[at].counted) ranked.emplace_back(key, entries[at]);
  // By sales, highest first; equal sales by salesperson id, then name.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    const auto by_sales = Decimal::compare(a.second.revenue, b.second.revenue);
    return by_sales != 0 ? by_sales > 0 : EntryOrder{}(a.first, b.first);
  });
  if (ranked.size() > static_cast<std::size_t>(cells::kRowCap)) ranked.resize(cells::kRowCap);
  shaping::ReportContent out = d::content_of(report);
  // Entries are told apart by id but show only the name, so two people of one name appear as two
  // rows.
  for (const auto& [key, t] : ranked)
    out.rows.push_back(
        cells::row_of(key.second, cut_to_four_places(t.revenue), std::to_string(t.orders),
                      cut_to_four_places(Decimal::div(t.revenue, Decimal::from_u64(t.orders)))));
  // The tiles count an order once, while each of its salespeople counts it too. An order of 100
  // shared evenly by two shows 50 and one order on each row, but 100 and one order here. The
  // average is 0 when there are no orders.
  out.summary =
      d::tiles(report, {sales, std::to_string(orders),
                        orders == 0 ? Decimal(0) : Decimal::div(sales, Decimal::from_u64(orders)),
                        std::to_string(out.rows.size())});
  return out;
}

// ---- profitability -----------------------------------------------------------

namespace {

// A customer's figures of customer_profit_rows (or of its totals).
struct ProfitFigures {
  Decimal net_sales;
  Decimal refunds;
  Decimal cogs;
  Decimal charge_cost;
  Decimal restocked_cost;
};

// Fills the figures through `read`, which gets both a column name and a position. The totals row
// uses the name; the stepped rows use the position, which counts in the StepColumns list of
// run_customer_net_profit. The numbers here and that list must be changed together.
template <class Read>
ProfitFigures profit_figures(Read&& read) {
  ProfitFigures f;
  f.net_sales = read("net_sales_scaled", 2);
  f.refunds = read("refunds_scaled", 5);
  f.cogs = read("cogs_scaled", 3);
  f.charge_cost = read("charge_cost_scaled", 4);
  f.restocked_cost = read("restocked_cost_scaled", 6);
  return f;
}

// Refunds lower the profit and the cost of goods taken back raises it again: 1000 - 600 - 50 - 100
// + 60 = 310.
Decimal net_profit_of(const ProfitFigures& f) {
  return Decimal::add(
      Decimal::sub(Decimal::sub(Decimal::sub(f.net_sales, f.cogs), f.charge_cost), f.refunds),
      f.restocked_cost);
}

}  // namespace

shaping::ReportContent run_customer_net_profit(const d::Report& report,
                                               persistence::db::Executor& db, const Uuid& tenant,
                                               const params::ReportParams& p) {
  const auto period = trading_period(tenant, p);
  // The rows' cells and figures are taken as the statement is stepped, each
  // scaled sum read once; the figures are worked out after it.
  struct Stepped {
    ProfitFigures figures;
    shaping::Cell name;
    shaping::Cell orders;
  };
  std::vector<Stepped> rows;
  // The order is fixed: 0 and 1 are read as name and order count below, and 2 to 6 by
  // profit_figures.
  cells::StepColumns col{"customer_name",        "order_count",        "net_sales_scaled",
                         "cogs_scaled",          "charge_cost_scaled", "refunds_scaled",
                         "restocked_cost_scaled"};
  const persistence::db::RowSink sink = [&](const persistence::db::RowView& row) {
    col.find_on(row);
    rows.push_back({profit_figures([&](std::string_view, std::size_t k) {
                      return cells::stepped::scaled(row, col[k]);
                    }),
                    cells::stepped::text(row, col[0]), cells::stepped::text(row, col[1])});
  };
  tr::customer_profit_rows(db, period, p.customer_id, cells::kRowCap, &sink);
  // Keeps the net profit as a number beside the finished cells, because the sort needs its value
  // and not its text.
  struct Line {
    Decimal net_profit;
    shaping::CellRow cells;
  };
  std::vector<Line> lines;
  lines.reserve(rows.size());
  // In tile order: net sales, cost of goods, charges, refunds, net profit. The restocked cost has
  // no tile of its own and shows only through the net profit.
  Decimal sums[5] = {cells::four_place_zero(), cells::four_place_zero(), cells::four_place_zero(),
                     cells::four_place_zero(), cells::four_place_zero()};
  const auto add_sums = [&](const ProfitFigures& f, const Decimal& np) {
    sums[0] = Decimal::add(sums[0], f.net_sales);
    sums[1] = Decimal::add(sums[1], f.cogs);
    sums[2] = Decimal::add(sums[2], f.charge_cost);
    sums[3] = Decimal::add(sums[3], f.refunds);
    sums[4] = Decimal::add(sums[4], np);
  };
  for (auto& row : rows) {
    const ProfitFigures& f = row.figures;
    const Decimal np = net_profit_of(f);
    // The margin is taken on the sales left after refunds. With net sales 1000, refunds 100 and a
    // profit of 310 it is 310 / 900, shown as 34.44. Where refunds reach or pass the sales there
    // is no sensible base and the margin is 0.
    const Decimal base = Decimal::sub(f.net_sales, f.refunds);
    const Decimal margin = base.is_positive() ? percent_of(np, base) : Decimal(0);
    add_sums(f, np);
    lines.push_back(
        {np,
         cells::row_of(std::move(row.name), std::move(row.orders), cut_to_four_places(f.net_sales),
                       cut_to_four_places(f.cogs), cut_to_four_places(f.charge_cost),
                       cut_to_four_places(f.refunds), cut_to_four_places(f.restocked_cost),
                       cut_to_four_places(np), rounded_two_places(margin))});
  }
  // Sorted here because the net profit is worked out only after the read. Customers with equal
  // profit keep the statement's order.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return Decimal::compare(a.net_profit, b.net_profit) > 0;
  });
  shaping::ReportContent out = d::content_of(report);
  out.rows.reserve(lines.size());
  for (auto& l : lines) out.rows.push_back(std::move(l.cells));
  out.capped = static_cast<std::int64_t>(rows.size()) >= cells::kRowCap;
  if (out.capped) {
    // The sums of the listed customers must be cleared first, or they would be counted again
    // inside the totals.
    for (auto& s : sums) s = cells::four_place_zero();
    const Row all = tr::customer_profit_totals(db, period, p.customer_id);
    const ProfitFigures f = profit_figures(
        [&](std::string_view column, std::size_t) { return cells::scaled(all, column); });
    add_sums(f, net_profit_of(f));
  }
  out.summary = d::tiles(report, {sums[0], sums[1], sums[2], sums[3], sums[4]});
  return out;
}

shaping::ReportContent run_supplier_net_profit(const d::Report& report,
                                               persistence::db::Executor& db, const Uuid& tenant,
                                               const params::ReportParams& p) {
  shaping::ReportContent out = d::content_of(report);
  const auto period = trading_period(tenant, p);
  struct Line {
    Decimal net_profit;
    Decimal revenue;
    Decimal cost;
    shaping::CellRow cells;
  };
  const auto lines_of = [&](const std::vector<Row>& rows) {
    std::vector<Line> lines;
    for (const auto& row : rows) {
      const Decimal my_qty = cells::scaled(row, "my_qty_scaled");
      const Decimal total_qty = cells::scaled(row, "total_qty_scaled");
      // The part of the product's quantity that came from this supplier, used to credit it with
      // the same part of the sales. 30 of 120 is a quarter: of 40 sold for 800 it gets 10 and 200.
      // At a cost of 450 / 30 = 15 each, that is 150 of cost, 50 of profit and a margin of 25
      // percent.
      const Decimal share = total_qty.is_positive() ? Decimal::div(my_qty, total_qty) : Decimal(0);
      const Decimal avg_cost = Decimal::div(cells::scaled(row, "my_cost_scaled"), my_qty);
      const Decimal sold = Decimal::mul(cells::scaled(row, "sold_qty_scaled"), share);
      const Decimal revenue = Decimal::mul(cells::scaled(row, "revenue_scaled"), share);
      const Decimal cost = Decimal::mul(sold, avg_cost);
      // Worked from the unrounded revenue and cost and rounded only when shown, so it may differ
      // in the last digit from the difference of the two rounded cells.
      const Decimal np = Decimal::sub(revenue, cost);
      const Decimal margin = revenue.is_positive() ? percent_of(np, revenue) : Decimal(0);
      lines.push_back(
          {np,
           cells::round_to_four_places(revenue),
           cells::round_to_four_places(cost),
           {cells::text(row, "product_name"), cells::text(row, "sku"),
            Decimal::to_text(cells::round_to_four_places(avg_cost)),
            rounded_two_places(Decimal::mul(share, Decimal(100))),
            Decimal::to_text(cells::round_to_four_places(sold)),
            Decimal::to_text(cells::round_to_four_places(revenue)),
            Decimal::to_text(cells::round_to_four_places(cost)),
            Decimal::to_text(cells::round_to_four_places(np)), rounded_two_places(margin)}});
    }
    return lines;
  };
  std::vector<Line> lines;
  // Without a supplier chosen nothing is read: the list is empty and the tiles show zeros.
  if (p.supplier_id)
    lines = lines_of(tr::supplier_profit_rows(db, period, *p.supplier_id, cells::kRowCap));
  out.capped = static_cast<std::int64_t>(lines.size()) >= cells::kRowCap;
  Decimal sums[3] = {cells::four_place_zero(), cells::four_place_zero(), cells::four_place_zero()};
  // The supplier id is read here without a test, which holds because the cap can be reached only
  // when lines were fetched for one. The sums add the rounded amounts of the lines, so an uncapped
  // list adds up to its tiles.
  for (const auto& l :
       out.capped ? lines_of(tr::supplier_profit_rows(db, period, *p.supplier_id, trading_all_rows))
                  : lines) {
    sums[0] = Decimal::add(sums[0], l.revenue);
    sums[1] = Decimal::add(sums[1], l.cost);
    sums[2] = Decimal::add(sums[2], cells::round_to_four_places(l.net_profit));
  }
  // Equal profits keep the statement's order. The cells are moved out only after this, as the sums
  // above are already taken.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return Decimal::compare(a.net_profit, b.net_profit) > 0;
  });
  for (auto& l : lines) out.rows.push_back(std::move(l.cells));
  out.summary = d::tiles(report, {sums[0], sums[1], sums[2]});
  return out;
}

shaping::ReportContent run_concessions_given(const d::Report& report, persistence::db::Executor& db,
                                             const Uuid& tenant, const params::ReportParams& p) {
  const auto period = trading_period(tenant, p);
  const auto rows = tr::round_off_rows(db, period, p.customer_id, cells::kRowCap);
  // One row of the report: a customer in a month. The orders are a set because one order may bring
  // several rows and should count once.
  struct Group {
    std::string customer_name;
    std::set<std::string> orders;
    Decimal amount = cells::four_place_zero();
  };
  // Keyed by customer id and not by name, so customers who share a name stay apart.
  std::map<std::pair<std::string, std::string>, Group> groups;
  std::set<std::string> all_orders;
  std::set<std::string> all_customers;
  Decimal total = cells::four_place_zero();
  for (const auto& row : rows) {
    Decimal amount;
    try {
      amount = persistence::db::decimal_column(row, "amount");
    } catch (const std::exception& e) {
      cells::read_failure(e.what());
    }
    const std::string month = required_text(row, "month");
    const std::string customer = required_text(row, "customer_id");
    const std::string order = required_text(row, "order_id");
    auto& g = groups[{month, customer}];
    g.customer_name = required_text(row, "customer_name");
    g.orders.insert(order);
    g.amount = Decimal::add(g.amount, amount);
    all_orders.insert(order);
    all_customers.insert(customer);
    total = Decimal::add(total, amount);
  }
  std::vector<std::pair<std::string, Group>> ranked;
  // The map hands the groups over by month and customer id, so the stable sort leaves equal
  // amounts of one month in customer id order.
  for (auto& [key, g] : groups) ranked.emplace_back(key.first, std::move(g));
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    // Months are compared as text, the greatest first, which is newest first as long as the year
    // is written in front.
    if (a.first != b.first) return a.first > b.first;
    return Decimal::compare(a.second.amount, b.second.amount) > 0;
  });
  shaping::ReportContent out = d::content_of(report);
  for (const auto& [month, g] : ranked)
    out.rows.push_back(
        {month, g.customer_name, std::to_string(g.orders.size()), cut_to_four_places(g.amount)});
  // Counted over all months, not added up from the groups: a customer with round-offs in two
  // months is in two groups but is one customer.
  Decimal orders = Decimal::from_u64(all_orders.size());
  Decimal customers = Decimal::from_u64(all_customers.size());
  out.capped = cells::at_cap(rows.size());
  // Distinct counts cannot be completed from the rows that were fetched, so at the cap the total
  // and both counts come from the statement.
  if (out.capped) {
    const Row all = tr::round_off_totals(db, period, p.customer_id);
    total = cells::scaled(all, "total_scaled");
    orders = Decimal::from_u64(static_cast<std::uint64_t>(count_of(all, "orders")));
    customers = Decimal::from_u64(static_cast<std::uint64_t>(count_of(all, "customers")));
  }
  out.summary = d::tiles(
      report,
      {total, orders, customers,
       orders.is_zero() ? Decimal(0) : cells::round_to_four_places(Decimal::div(total, orders))});
  return out;
}

// ---- product insight ---------------------------------------------------------

shaping::ReportContent run_product_insight(const d::Report& report, persistence::db::Executor& db,
                                           const Uuid& tenant, const params::ReportParams& p) {
  if (!p.product_id)
    throw CustomerProgramsError(CustomerProgramsError::Variant::Validation,
                                "product_id is required");
  // The forecast reads the 90 days that end with the last day.
  const auto window_start = p.date_to.add_days(-89);
  if (window_start.year() < 1)
    throw CustomerProgramsError(CustomerProgramsError::Variant::Validation, "date_to out of range");
  // The earlier of the two starts, so one read covers both the period and the forecast's window,
  // whichever reaches further back. Rows from before the period serve only the forecast.
  const auto first_day = std::min(p.date_from, window_start);
  const auto period = trading_period(tenant, p);
  // One read of the product's lines gives the list (the period's, capped)
  // and every figure. The money figures add up the lines' unrounded amounts
  // and round once: a line's shares of its order's discount, tax and
  // charges rounded one by one would not add up to what was spread.
  const auto lines = tr::product_insight_rows(db, period, *p.product_id, first_day);
  const Row s = tr::product_insight_stock(db, period, *p.product_id);

  shaping::ReportContent out = d::content_of(report);
  // Both starts are kept as text because the rows' dates are compared as text in the loop.
  const std::string from = p.date_from.to_text();
  const std::string window = window_start.to_text();
  Decimal quantity_sold = cells::four_place_zero();
  Decimal revenue_exact;
  Decimal cogs_exact;
  Decimal returns_exact;
  Decimal charges_exact;
  Decimal round_off_exact;
  Decimal recent = cells::four_place_zero();
  // A NULL amount counts as zero; one that cannot be read stops the report.
  const auto exact = [](const Row& row, std::string_view column) {
    try {
      return persistence::db::optional_decimal_column(row, column).value_or(Decimal());
    } catch (const std::exception& e) {
      cells::read_failure(e.what());
    }
  };
  std::set<std::string> orders;
  std::set<std::string> customers;
  std::size_t listed = 0;
  const auto reads = d::column_reads(report);
  const std::size_t profit_at = d::index_of(report.columns, "profit");
  const std::size_t margin_at = d::index_of(report.columns, "margin_percent");
  for (const auto& row : lines) {
    // A missing date becomes an empty text, which sorts before any date, so such a line falls into
    // neither the window nor the period.
    const std::string date = row.optional_text("date").value_or("");
    const bool sale = count_of(row, "is_return") == 0;
    // Must come before the test of the period, since the window may start earlier. Returns are
    // left out, so the forecast rests on what was sold and not on what was kept.
    if (sale && date >= window)
      recent = Decimal::add(recent, cells::scaled(row, "quantity_scaled"));
    if (date < from) continue;
    const Decimal total_exact = exact(row, "line_total_exact");
    const Decimal cost_exact = exact(row, "cost_exact");
    // Sales and returns both go into these sums; only the quantity sold and the order and customer
    // counts below are limited to sales.
    revenue_exact = Decimal::add(revenue_exact, total_exact);
    cogs_exact = Decimal::add(cogs_exact, cost_exact);
    charges_exact = Decimal::add(charges_exact, exact(row, "selling_exact"));
    round_off_exact = Decimal::add(round_off_exact, exact(row, "round_off_exact"));
    if (sale) {
      quantity_sold = Decimal::add(quantity_sold, cells::scaled(row, "quantity_scaled"));
      if (auto id = row.optional_text("order_id")) orders.insert(std::move(*id));
      if (auto id = row.optional_text("customer_id")) customers.insert(std::move(*id));
    } else {
      // The profit lost with the return: a line with a total of -100 and a cost of -60 adds -60 +
      // 100 = 40.
      returns_exact = Decimal::add(returns_exact, Decimal::sub(cost_exact, total_exact));
    }
    const Decimal total = cells::scaled(row, "line_total_scaled");
    const Decimal cost = cells::scaled(row, "cost_scaled");
    // The figures above are already taken, so a line past the cap is left out of the list only;
    // the counter keeps rising.
    if (++listed > static_cast<std::size_t>(cells::kRowCap)) continue;
    const Decimal profit = Decimal::sub(total, cost);
    out.rows.push_back(cells::cells_of(row, reads));
    out.rows.back()[profit_at] = cut_to_four_places(profit);
    out.rows.back()[margin_at] = cut_to_four_places(percent_of(profit, total));
  }
  out.capped = listed >= static_cast<std::size_t>(cells::kRowCap);
  // Rounded as a stored amount is, as the other selling reports' sums are.
  const auto once = [](const Decimal& sum) {
    return Decimal::rescale(Decimal::round_half_away_from_zero(sum, 4), 4);
  };
  const Decimal revenue = once(revenue_exact);
  const Decimal cogs = once(cogs_exact);
  const Decimal returns = once(returns_exact);
  const Decimal charges = once(charges_exact);
  const Decimal round_off = once(round_off_exact);

  // Taken from the rounded figures, so the three tiles agree with each other to the last digit.
  const Decimal gross = Decimal::sub(revenue, cogs);
  const Decimal on_hand = cells::scaled(s, "on_hand");
  // The forecast and the cover are taken from the 90 days' quantity itself
  // (12 sold gives 4 for the next 30 days, not 3.9999 from a rounded mean).
  const Decimal daily = Decimal::div(recent, Decimal(90));
  // Returns are not subtracted from the net profit, as their lines are already in revenue and
  // cost. Days of stock is on_hand * 90 / recent: 20 on hand with 12 sold in the window gives 150
  // days, and 0 is shown when nothing was sold.
  out.summary = d::tiles(
      report,
      {quantity_sold, Decimal::from_u64(orders.size()), Decimal::from_u64(customers.size()),
       revenue, cogs, gross, percent_of(gross, revenue), returns, charges, round_off,
       Decimal::sub(gross, charges), daily,
       Decimal::div(Decimal::mul(recent, Decimal(30)), Decimal(90)), on_hand,
       cells::scaled(s, "reserved"), cells::scaled(s, "incoming"),
       recent.is_zero() ? Decimal(0) : Decimal::div(Decimal::mul(on_hand, Decimal(90)), recent)});
  return out;
}

// ---- open order lines --------------------------------------------------------

namespace {

// Kept lines beyond the cap are counted in the figures but not listed.
shaping::ReportContent open_lines_content(const d::Report& report, const std::vector<Row>& rows,
                                          bool deliveries) {
  shaping::ReportContent out = d::content_of(report);
  const auto reads = d::column_reads(report);
  const std::size_t outstanding_at = d::index_of(report.columns, "outstanding_quantity");
  // A set, so an order with several open lines counts as one open order.
  std::set<std::string> open_orders;
  std::size_t open_lines = 0;
  for (const auto& row : rows) {
    const Decimal ordered = cells::scaled(row, "ordered_scaled");
    Decimal outstanding;
    if (deliveries) {
      const Decimal dispatched = cells::scaled(row, "dispatched_scaled");
      const Decimal delivered = cells::scaled(row, "delivered_scaled");
      // The greater of the two is taken because they count the same goods at two stages. Ordered
      // 10, dispatched 6 and delivered 4 leaves 4; delivered 4 with nothing dispatched leaves 6.
      // Subtracting both would count goods twice.
      outstanding = Decimal::sub(
          ordered, Decimal::compare(dispatched, delivered) >= 0 ? dispatched : delivered);
    } else {
      outstanding = Decimal::sub(ordered, cells::scaled(row, "received_scaled"));
    }
    // Lines that are fully served, or more than that, are dropped before anything is counted.
    if (!outstanding.is_positive()) continue;
    open_orders.insert(required_text(row, "order_id"));
    // The count goes on past the cap, and the list is marked as capped only when a line was really
    // left out.
    if (++open_lines > static_cast<std::size_t>(cells::kRowCap)) {
      out.capped = true;
      continue;
    }
    out.rows.push_back(cells::cells_of(row, reads));
    out.rows.back()[outstanding_at] = cut_to_four_places(outstanding);
  }
  out.summary =
      d::tiles(report, {Decimal::from_u64(open_orders.size()), Decimal::from_u64(open_lines)});
  return out;
}

}  // namespace

// Works on sales lines, where dispatched and delivered quantities together decide what is
// outstanding.
shaping::ReportContent run_pending_customer_deliveries(const d::Report& report,
                                                       persistence::db::Executor& db,
                                                       const Uuid& tenant,
                                                       const params::ReportParams& p) {
  return open_lines_content(
      report, tr::open_sales_lines(db, trading_period(tenant, p), p.customer_id, cells::kRowCap),
      true);
}

// Works on purchase lines, where only the received quantity is subtracted. The damaged quantity is
// shown as a column but does not change what is outstanding.
shaping::ReportContent run_pending_supplier_receipts(const d::Report& report,
                                                     persistence::db::Executor& db,
                                                     const Uuid& tenant,
                                                     const params::ReportParams& p) {
  return open_lines_content(
      report, tr::open_purchase_lines(db, trading_period(tenant, p), p.supplier_id), false);
}

// ---- purchases ---------------------------------------------------------------

shaping::ReportContent run_top_suppliers(const d::Report& report, persistence::db::Executor& db,
                                         const Uuid& tenant, const params::ReportParams& p) {
  // Like the top customers: the ranking is the statement's, and 20 rows are asked for when no
  // limit is given.
  const auto rows = tr::top_supplier_rows(db, trading_period(tenant, p), p.limit.value_or(20));
  shaping::ReportContent out = d::content_of(report);
  const auto reads = d::column_reads(report);
  for (const auto& row : rows) out.rows.push_back(cells::cells_of(row, reads));
  return out;
}

// ---- the declarations ----------------------------------------------------------

namespace {

// The total column is the same constant that run_sales_register sums by, so the list and its
// revenue tile read one column.
constexpr d::Column kSalesRegisterColumns[] = {d::date("date"), d::text("order_number"),
                                               d::text("customer_name"), kOrderTotal,
                                               d::code("status")};
constexpr d::Tile kSalesRegisterTiles[] = {{"revenue", "Orders booked"}};

// The sum columns give the shown name first and the row's column second; the runners read the
// second name through cells::scaled.
constexpr d::Column kSalesTrendColumns[] = {
    d::date("date"), d::money_sum("total_sales", "total_scaled"), d::count("order_count")};
constexpr d::Tile kSalesTrendTiles[] = {{"revenue", "Orders booked"}};
constexpr d::Column kDailySalesColumns[] = {d::date("date"), d::count("order_count"),
                                            d::money_sum("total_sales", "total_scaled"),
                                            d::money_sum("total_collected", "collected_scaled")};
constexpr d::Tile kDailySalesTiles[] = {
    {"sales", "Sales"}, {"orders", "Orders", d::Kind::Count}, {"collected", "Collected"}};

constexpr d::Column kTopCustomerColumns[] = {d::text("customer_name"),
                                             d::money_sum("total_purchases", "total_scaled"),
                                             d::count("order_count")};

// The worked columns have no source in the row. run_sales_by_product finds them by these names, so
// a renamed column has to be renamed there too.
constexpr d::Column kSalesByProductColumns[] = {
    d::text("product_name"),
    d::text("sku"),
    d::quantity_sum("total_quantity", "quantity_scaled"),
    d::text("unit"),
    d::money_sum("total_revenue", "revenue_scaled"),
    d::money_sum("total_cost", "cost_scaled"),
    d::worked("gross_profit", d::Kind::Money),
    d::worked("margin_percent", d::Kind::Percent),
    d::count("order_count")};
constexpr d::Tile kSalesByProductTiles[] = {{"revenue", "Revenue"},
                                            {"cogs", "Cost of Goods Sold"},
                                            {"gross_profit", "Gross Profit"},
                                            {"margin", "Gross Margin", d::Kind::Percent}};

// run_product_performance looks up cumulative_revenue_percent and abc_class by name to fill them.
constexpr d::Column kProductPerformanceColumns[] = {
    d::text("product_name"),
    d::text("sku"),
    d::quantity_sum("total_quantity", "quantity_scaled"),
    d::money_sum("total_revenue", "revenue_scaled"),
    d::worked("cumulative_revenue_percent", d::Kind::Percent),
    d::worked("abc_class", d::Kind::Text)};
constexpr d::Tile kProductPerformanceTiles[] = {{"class_a", "A Products", d::Kind::Count},
                                                {"class_b", "B Products", d::Kind::Count},
                                                {"class_c", "C Products", d::Kind::Count},
                                                {"revenue", "Revenue"}};

// No column is read from a row: run_sales_performance builds the four cells itself, so its row_of
// call has to follow this order.
constexpr d::Column kSalesPerformanceColumns[] = {
    d::worked("salesperson_name", d::Kind::Text), d::worked("total_sales", d::Kind::Money),
    d::worked("order_count", d::Kind::Count), d::worked("average_order_value", d::Kind::Money)};
constexpr d::Tile kSalesPerformanceTiles[] = {{"sales", "Sales"},
                                              {"orders", "Orders", d::Kind::Count},
                                              {"average_order_value", "Average Order Value"},
                                              {"salespeople", "Salespeople", d::Kind::Count}};

// run_customer_net_profit builds its cells by position from its own list of read columns. A column
// added or moved here has to be added or moved in its row_of call as well.
constexpr d::Column kCustomerProfitColumns[] = {
    d::text("customer_name"),
    d::count("order_count"),
    d::money_sum("net_sales", "net_sales_scaled"),
    d::money_sum("cogs", "cogs_scaled"),
    d::money_sum("charge_cost", "charge_cost_scaled"),
    d::money_sum("refunds", "refunds_scaled"),
    d::money_sum("restocked_cost", "restocked_cost_scaled"),
    d::worked("net_profit", d::Kind::Money),
    d::worked("margin_percent", d::Kind::Percent)};
constexpr d::Tile kCustomerProfitTiles[] = {{"net_sales", "Net Sales"},
                                            {"cogs", "Cost of Goods"},
                                            {"charge_cost", "Charges Absorbed"},
                                            {"refunds", "Refunds"},
                                            {"net_profit", "Net Profit"}};

// The order must match the braced cell list in run_supplier_net_profit, which fills all nine by
// position.
constexpr d::Column kSupplierProfitColumns[] = {d::text("product_name"),
                                                d::text("sku"),
                                                d::worked("avg_cost", d::Kind::Money),
                                                d::worked("share_percent", d::Kind::Percent),
                                                d::worked("sold_quantity", d::Kind::Quantity),
                                                d::worked("revenue", d::Kind::Money),
                                                d::worked("cost", d::Kind::Money),
                                                d::worked("net_profit", d::Kind::Money),
                                                d::worked("margin_percent", d::Kind::Percent)};
constexpr d::Tile kSupplierProfitTiles[] = {
    {"revenue", "Sales"}, {"cost", "Cost of Goods"}, {"net_profit", "Net Profit"}};

// Filled by position from the groups of run_concessions_given.
constexpr d::Column kConcessionColumns[] = {
    d::worked("month", d::Kind::Text), d::worked("customer_name", d::Kind::Text),
    d::worked("orders", d::Kind::Count), d::worked("round_off_amount", d::Kind::Money)};
constexpr d::Tile kConcessionTiles[] = {{"round_off_amount", "Round off given"},
                                        {"orders", "Orders with round off", d::Kind::Count},
                                        {"customer_count", "Customers", d::Kind::Count},
                                        {"average_amount", "Average per order"}};

// profit and margin_percent are filled by name in run_product_insight; the other cells are read
// from the row.
constexpr d::Column kProductInsightColumns[] = {d::date("date"),
                                                d::text("order_number"),
                                                d::text("customer_name"),
                                                d::text("branch_name"),
                                                d::quantity_sum("quantity", "quantity_scaled"),
                                                d::text("unit"),
                                                d::money_sum("rate", "rate_scaled"),
                                                d::money_sum("line_total", "line_total_scaled"),
                                                d::money_sum("cost", "cost_scaled"),
                                                d::worked("profit", d::Kind::Money),
                                                d::worked("margin_percent", d::Kind::Percent)};
// The values are one long list in run_product_insight with nothing but their order to tie them to
// these labels. Put a new tile at the same place in both.
constexpr d::Tile kProductInsightTiles[] = {
    {"quantity_sold", "Quantity sold", d::Kind::Quantity},
    {"order_count", "Orders", d::Kind::Count},
    {"customer_count", "Customers", d::Kind::Count},
    {"revenue", "Revenue"},
    {"cogs", "Cost of goods sold"},
    {"gross_profit", "Gross profit"},
    {"margin", "Gross margin", d::Kind::Percent},
    {"returns", "Return loss"},
    {"charges_share", "Company charges share"},
    {"round_off_share", "Round off share"},
    {"net_profit", "Net profit"},
    {"avg_daily_sales_90d", "Average daily sales", d::Kind::Quantity},
    {"forecast_30d", "Next 30 days", d::Kind::Quantity},
    {"on_hand", "On hand", d::Kind::Quantity},
    {"reserved", "Reserved", d::Kind::Quantity},
    {"incoming", "Incoming", d::Kind::Quantity},
    {"days_of_stock", "Days of stock", d::Kind::Quantity}};

// Both open line reports need a column named outstanding_quantity, because open_lines_content
// looks it up for either of them.
constexpr d::Column kPendingDeliveryColumns[] = {
    d::date("order_date"),
    d::text("order_number"),
    d::text("customer_name"),
    d::text("phone"),
    d::text("location_name"),
    d::text("product_name"),
    d::text("unit"),
    d::quantity_sum("ordered_quantity", "ordered_scaled"),
    d::quantity_sum("dispatched_quantity", "dispatched_scaled"),
    d::quantity_sum("delivered_quantity", "delivered_scaled"),
    d::worked("outstanding_quantity", d::Kind::Quantity)};
constexpr d::Column kPendingReceiptColumns[] = {
    d::date("order_date"),
    d::text("order_number"),
    d::text("supplier_name"),
    d::text("phone"),
    d::date("expected_date"),
    d::text("location_name"),
    d::text("product_name"),
    d::text("unit"),
    d::quantity_sum("ordered_quantity", "ordered_scaled"),
    d::quantity_sum("received_quantity", "received_scaled"),
    d::quantity_sum("damaged_quantity", "damaged_scaled"),
    d::worked("outstanding_quantity", d::Kind::Quantity)};
// Shared by the two open line reports; open_lines_content gives the orders first, then the lines.
constexpr d::Tile kOpenLineTiles[] = {{"open_orders", "Open orders", d::Kind::Count},
                                      {"open_lines", "Open lines", d::Kind::Count}};

constexpr d::Column kPurchaseSummaryColumns[] = {d::date("date"), d::text("order_number"),
                                                 d::text("supplier_name"), d::money("total_amount"),
                                                 d::code("status")};
constexpr d::Column kPurchaseRegisterColumns[] = {
    d::date("date"),         d::text("order_number"), d::text("supplier_name"),
    d::text("product_name"), d::text("sku"),          d::quantity("quantity"),
    d::text("unit"),         d::money("unit_price"),  d::money("line_total")};
constexpr d::Column kTopSupplierColumns[] = {d::text("supplier_name"),
                                             d::money_sum("total_purchases", "total_scaled"),
                                             d::count("order_count")};
constexpr d::Column kPurchaseCategoryColumns[] = {d::text("category"), d::count("product_count"),
                                                  d::count("order_count"),
                                                  d::money_sum("total_cost", "total_scaled")};

}  // namespace

// The third place is for a plain statement and the last for a runner. The reports here fill one of
// the two: nullptr with a runner, or a statement with nothing after it.
const d::Report sales_register{"sales_register", kSalesRegisterColumns, nullptr,
                               kSalesRegisterTiles, &run_sales_register};
const d::Report sales_trend{"sales_trend", kSalesTrendColumns, nullptr, kSalesTrendTiles,
                            &run_sales_trend};
const d::Report daily_sales_summary{"daily_sales_summary", kDailySalesColumns, nullptr,
                                    kDailySalesTiles, &run_daily_sales_summary};
// The empty braces stand for no tiles, in keeping with a runner that sets no summary.
const d::Report top_customers{
    "top_customers", kTopCustomerColumns, nullptr, {}, &run_top_customers};
const d::Report sales_by_product{"sales_by_product", kSalesByProductColumns, nullptr,
                                 kSalesByProductTiles, &run_sales_by_product};
const d::Report product_performance{"product_performance", kProductPerformanceColumns, nullptr,
                                    kProductPerformanceTiles, &run_product_performance};
const d::Report sales_performance{"sales_performance", kSalesPerformanceColumns, nullptr,
                                  kSalesPerformanceTiles, &run_sales_performance};
const d::Report customer_net_profit{"customer_net_profit", kCustomerProfitColumns, nullptr,
                                    kCustomerProfitTiles, &run_customer_net_profit};
const d::Report supplier_net_profit{"supplier_net_profit", kSupplierProfitColumns, nullptr,
                                    kSupplierProfitTiles, &run_supplier_net_profit};
const d::Report concessions_given{"concessions_given", kConcessionColumns, nullptr,
                                  kConcessionTiles, &run_concessions_given};
const d::Report product_insight{"product_insight", kProductInsightColumns, nullptr,
                                kProductInsightTiles, &run_product_insight};
const d::Report pending_customer_deliveries{"pending_customer_deliveries", kPendingDeliveryColumns,
                                            nullptr, kOpenLineTiles,
                                            &run_pending_customer_deliveries};
const d::Report pending_supplier_receipts{"pending_supplier_receipts", kPendingReceiptColumns,
                                          nullptr, kOpenLineTiles, &run_pending_supplier_receipts};
// A report without worked columns: the statement steps its rows straight into the caller's sink,
// under the caller's cap.
const d::Report purchase_summary{
    "purchase_summary", kPurchaseSummaryColumns, [](const d::StatementCall& c) {
      tr::purchase_summary_rows(c.db, trading_period(c.tenant, c.p), c.cap, c.sink);
    }};
const d::Report purchase_register{
    "purchase_register", kPurchaseRegisterColumns, [](const d::StatementCall& c) {
      tr::purchase_register_rows(c.db, trading_period(c.tenant, c.p), c.p.supplier_id, c.p.status,
                                 c.cap, c.sink);
    }};
const d::Report top_suppliers{
    "top_suppliers", kTopSupplierColumns, nullptr, {}, &run_top_suppliers};
const d::Report purchase_by_category{
    "purchase_by_category", kPurchaseCategoryColumns, [](const d::StatementCall& c) {
      // This query returns its rows as a list instead of taking a sink, so they are handed over to
      // the sink afterwards.
      d::hand_over(tr::purchase_category_rows(c.db, trading_period(c.tenant, c.p), c.cap), *c.sink);
    }};

}  // namespace ferrovane::application::reporting::trading
