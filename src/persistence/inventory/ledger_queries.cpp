#include "persistence/inventory/ledger_queries.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/unicode_text.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/catalog/product_repository.hpp"
#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/catalog/product_uom_sql.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/inventory/movement.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::inventory::LedgerPage;
using records::inventory::LedgerSummary;
using records::inventory::PlacementInsight;
using records::inventory::StockLedgerEntryRecord;

template <class Body>
decltype(auto) ledger_queries_guarded(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

[[noreturn]] void overflow() {
  throw InventoryError(InventoryError::Variant::Internal, "Ledger quantity overflow");
}

Decimal add(const Decimal& a, const Decimal& b) {
  auto sum = Decimal::checked_add(a, b);
  if (!sum) overflow();
  return sum.value();
}

void replace_all_view(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool is_pg(db::BackendKind b) {
  return b == db::BackendKind::Postgres;
}

// The ledger order: the performed instants, then the creation instants, then
// the ids. On SQLite each RFC 3339 text is ordered by its full time
// (db::sqlite_instant_order), as PostgreSQL orders its timestamps.
std::string newest_first(db::BackendKind b) {
  return is_pg(b) ? "l.performed_at DESC, l.created_at DESC, l.id DESC"
                  : db::sqlite_instant_order("l.performed_at", "DESC") + ", " +
                        db::sqlite_instant_order("l.created_at", "DESC") + ", l.id DESC";
}
std::string oldest_first(db::BackendKind b) {
  return is_pg(b) ? "l.performed_at ASC, l.created_at ASC, l.id ASC"
                  : db::sqlite_instant_order("l.performed_at", "ASC") + ", " +
                        db::sqlite_instant_order("l.created_at", "ASC") + ", l.id ASC";
}

// The entries a ledger view can show: product, location and performing user
// present. The count, the page and the totals all read through it, so the
// total is the number of entries the pages hold. The three rows are tested
// with EXISTS so that the ledger stays the only table of the statement and
// its ordered desktop index serves the order, the dates and the paging.
constexpr std::string_view kShownFrom = "FROM inventory_ledger l";
constexpr std::string_view kShownPlaces =
    " AND EXISTS (SELECT 1 FROM locations lloc WHERE lloc.tenant_id = l.tenant_id AND lloc.id = "
    "l.location_id) AND EXISTS (SELECT 1 FROM users lu WHERE lu.tenant_id = l.tenant_id AND lu.id "
    "= l.performed_by)";
constexpr std::string_view kShownProduct =
    " AND EXISTS (SELECT 1 FROM products p WHERE p.tenant_id = l.tenant_id AND p.id = "
    "l.product_id";

// The display columns of an entry over `ledger_with_balance` (the entries of
// a statement plus balance_after).
constexpr std::string_view kSelectList =
    "l.*, p.name as product_name, p.sku as product_sku, loc.name as location_name, u.full_name "
    "as performer_name, uc.symbol as unit_symbol, st.transfer_number as transfer_number, "
    "skt.stock_take_number as skt_number, po.po_number as po_number, so.so_number as so_number, "
    "sr.sr_number as sr_number, pr.pr_number as pr_number, dc.dc_number as dc_number, "
    "prod.production_number as production_number, dl.delivery_number as delivery_number, "
    "dl_so.so_number as dl_so_number, COALESCE(soc.name, dl_soc.name) as customer_name, "
    "COALESCE(prod.production_number, st.transfer_number, po.po_number, so.so_number, "
    "sr.sr_number, pr.pr_number, dc.dc_number, skt.stock_take_number, dl.delivery_number, CASE "
    "WHEN l.reference_type = 'adjustment' THEN 'Manual Adjustment' END) as reference_label";

constexpr std::string_view kJoinList =
    "FROM ledger_with_balance l "
    "JOIN products p ON p.tenant_id = l.tenant_id AND p.id = l.product_id "
    "JOIN locations loc ON loc.tenant_id = l.tenant_id AND loc.id = l.location_id "
    "JOIN users u ON u.tenant_id = l.tenant_id AND u.id = l.performed_by "
    "LEFT JOIN product_uom_profile pup ON pup.tenant_id = l.tenant_id AND pup.product_id = "
    "l.product_id "
    "LEFT JOIN unit_catalog uc ON uc.tenant_id = l.tenant_id AND uc.id = pup.stock_unit_id "
    "LEFT JOIN stock_transfers st ON st.tenant_id = l.tenant_id AND st.id = l.transfer_id "
    "LEFT JOIN purchase_orders po ON po.tenant_id = l.tenant_id AND po.id = l.reference_id AND "
    "l.reference_type = 'purchase_order' "
    "LEFT JOIN sales_orders so ON so.tenant_id = l.tenant_id AND so.id = l.reference_id AND "
    "l.reference_type = 'sales_order' "
    "LEFT JOIN sales_returns sr ON sr.tenant_id = l.tenant_id AND sr.id = l.reference_id AND "
    "l.reference_type = 'sales_return' "
    "LEFT JOIN purchase_returns pr ON pr.tenant_id = l.tenant_id AND pr.id = l.reference_id AND "
    "l.reference_type = 'purchase_return' "
    "LEFT JOIN damage_cases dc ON dc.tenant_id = l.tenant_id AND dc.id = l.reference_id AND "
    "l.reference_type = 'damage_case' "
    "LEFT JOIN production_orders prod ON prod.tenant_id = l.tenant_id AND prod.id = "
    "l.reference_id AND l.reference_type = 'production_order' "
    "LEFT JOIN stock_takes skt ON skt.tenant_id = l.tenant_id AND skt.id = l.reference_id AND "
    "l.reference_type = 'stock_take' "
    "LEFT JOIN deliveries dl ON dl.tenant_id = l.tenant_id AND dl.id = l.reference_id AND "
    "l.reference_type = 'delivery' "
    "LEFT JOIN sales_orders dl_so ON dl_so.tenant_id = dl.tenant_id AND dl_so.id = "
    "dl.sales_order_id "
    "LEFT JOIN customers soc ON soc.tenant_id = so.tenant_id AND soc.id = so.customer_id "
    "LEFT JOIN customers dl_soc ON dl_soc.tenant_id = dl_so.tenant_id AND dl_soc.id = "
    "dl_so.customer_id";

struct Clause {
  std::string sql;
  db::Values values;

  std::string next() const { return "$" + std::to_string(values.size() + 1); }
  void push(std::string condition, db::Value value) {
    sql += " AND " + std::move(condition);
    values.push_back(std::move(value));
  }
};

Clause base_clause(db::BackendKind b, const Uuid& tenant_id) {
  return Clause{"WHERE l.tenant_id = $1 AND l.deleted_at IS NULL", {db::uuid_value(b, tenant_id)}};
}

void push_place(Clause& c, db::BackendKind b, const std::optional<Uuid>& location_id,
                const std::optional<Uuid>& product_id) {
  if (location_id) c.push("l.location_id = " + c.next(), db::uuid_value(b, *location_id));
  if (product_id) c.push("l.product_id = " + c.next(), db::uuid_value(b, *product_id));
}

// LIKE with "!" as the escape character: the text's own !, % and _ match themselves.
std::string like_pattern(std::string_view text) {
  std::string out = "%";
  for (char ch : text) {
    if (ch == '!' || ch == '%' || ch == '_') out += '!';
    out += ch;
  }
  return out + "%";
}

// `zone`: the tenant's, as db::tenant_business_zone gives it; the dates are
// its business days, each the moments from its first one up to the next's.
Clause push_filters(db::BackendKind b, const Uuid& tenant_id, const LedgerQueryFilter& f,
                    std::string_view zone) {
  Clause c = base_clause(b, tenant_id);
  push_place(c, b, f.location_id, f.product_id);
  c.sql += kShownPlaces;
  c.sql += kShownProduct;
  if (f.search) {
    const auto trimmed = domain::shared::trim_white_space(*f.search);
    if (!trimmed.empty()) {
      const std::string n = c.next();
      c.push("(LOWER(p.name) LIKE LOWER(" + n + ") ESCAPE '!' OR LOWER(p.sku) LIKE LOWER(" + n +
                 ") ESCAPE '!')",
             db::Value::text(like_pattern(trimmed)));
    }
  }
  c.sql += ")";
  if (f.movement_type) {
    if (auto group = domain::inventory::movement_type_group(*f.movement_type)) {
      c.sql += " AND l.movement_type IN ('" + std::string(to_text((*group)[0])) + "', '" +
               std::string(to_text((*group)[1])) + "')";
    } else {
      c.push("l.movement_type = " + c.next(), db::Value::text(*f.movement_type));
    }
  }
  const std::string at = is_pg(b) ? "l.performed_at" : "datetime(l.performed_at)";
  const auto bound = [&](const std::string& n) { return is_pg(b) ? n : "datetime(" + n + ")"; };
  if (f.date_from)
    c.push(at + " >= " + bound(c.next()), db::day_start_value(b, *f.date_from, zone));
  if (f.date_to)
    c.push(at + " < " + bound(c.next()), db::day_start_value(b, f.date_to->add_days(1), zone));
  return c;
}

// ---- the kept counts (SQLite only) ----------------------------------------
//
// The total, the deep pages and the summary of a filter without a movement
// type add up the kept counts of the matching products (kLedgerMonthCountsTable:
// per month of the tenant's business days, with the same per business day
// of the month, in the zone its record names) instead of walking every
// matching entry with three lookups each: a whole month of the range adds its
// count, a month the range cuts the day columns inside the range, so a
// product adds one row per month of the range however long its history. They
// count the live entries whose product row is there; the entries a page can
// show also need their location and performing user, so the counts serve
// only while every location and user that a live entry names is present (two
// short walks of the distinct ids, one index seek per id). Anything else (a
// movement type, a date outside years 1-9999, a database without the kept
// tables or with their counts still being filled after a start, a tenant
// whose zone changed since its counts were made) walks the ledger.

// The first id of `column` in the live entries of the tenant that has no row
// in `table`, found by seeking from one distinct id to the next.
constexpr std::string_view kMissingReferenced =
    "WITH RECURSIVE used(id) AS (SELECT (SELECT MIN(l.{c}) FROM inventory_ledger l WHERE "
    "l.tenant_id = $1 AND l.deleted_at IS NULL) UNION ALL SELECT (SELECT MIN(l.{c}) FROM "
    "inventory_ledger l WHERE l.tenant_id = $1 AND l.deleted_at IS NULL AND l.{c} > used.id) "
    "FROM used WHERE used.id IS NOT NULL) SELECT used.id FROM used WHERE used.id IS NOT NULL AND "
    "NOT EXISTS (SELECT 1 FROM {t} r WHERE r.tenant_id = $1 AND r.id = used.id) LIMIT 1";

bool any_missing(db::Executor& conn, const db::Value& tenant, std::string_view column,
                 std::string_view table) {
  std::string sql(kMissingReferenced);
  replace_all_view(sql, "{c}", column);
  replace_all_view(sql, "{t}", table);
  return conn.fetch_optional(sql, {tenant}).has_value();
}

bool in_date_range(const domain::shared::BusinessDate& d) {
  return d.year() >= 1 && d.year() <= 9999;
}

// How the kept counts are read: whether the product search can start from
// the trigram index of the product texts (the desktop's products_search).
struct CountsUse {
  bool trigram_search = false;
};

constexpr std::string_view kProductSearchTable = "products_search";

std::optional<CountsUse> counts_serve(db::Executor& conn, const Uuid& tenant_id,
                                      const LedgerQueryFilter& f) {
  const auto b = conn.backend();
  if (is_pg(b) || f.movement_type) return std::nullopt;
  if ((f.date_from && !in_date_range(*f.date_from)) || (f.date_to && !in_date_range(*f.date_to)))
    return std::nullopt;
  const auto tables = conn.fetch_one(
      "SELECT COALESCE(SUM(name = $1), 0) AS counts, COALESCE(SUM(name = $2), 0) AS search, "
      "COALESCE(SUM(name = $3), 0) AS stale FROM sqlite_master WHERE type = 'table' AND name IN "
      "($1, $2, $3)",
      {db::Value::text(std::string(kLedgerMonthCountsTable)),
       db::Value::text(std::string(kProductSearchTable)),
       db::Value::text(std::string(kLedgerCountsStaleTable))});
  // Not while a start's build fills them in the background.
  if (tables.i64("counts") != 1 || tables.i64("stale") != 1 ||
      !db::local_table_ready(conn, kLedgerMonthCountsTable))
    return std::nullopt;
  const db::Value tenant = db::uuid_value(b, tenant_id);
  // The counts are kept on the tenant's business days in the zone its
  // record named when they were made; once that zone changed (the tenant
  // noted stale) its days are others until the next start makes them
  // afresh, and the entries are walked.
  if (conn.fetch_optional("SELECT 1 AS stale FROM " + std::string(kLedgerCountsStaleTable) +
                              " WHERE tenant_id = $1",
                          {tenant}))
    return std::nullopt;
  if (any_missing(conn, tenant, "location_id", "locations") ||
      any_missing(conn, tenant, "performed_by", "users"))
    return std::nullopt;
  return CountsUse{tables.i64("search") == 1};
}

// The kept rows of the matching products and range: `head` + "SELECT ... FROM
// " + kLedgerMonthCountsTable + `where`, and `in_range`, the entries of a row
// inside the range (its count, or the sum of the day columns the range keeps
// of a month it cuts). Month '' holds the entries whose time does not parse,
// which only a filter without dates counts.
struct CountsSource {
  std::string head;
  std::string where;
  std::string in_range = "n";
  db::Values values;
  // The range's ends, for the months read with their days.
  std::optional<domain::shared::BusinessDate> from;
  std::optional<domain::shared::BusinessDate> to;
  std::string add(db::Value v) {
    values.push_back(std::move(v));
    return "$" + std::to_string(values.size());
  }
};

std::string month_of(const domain::shared::BusinessDate& d) {
  return d.to_text().substr(0, 7);
}

std::string day_sum(int from, int to) {
  std::string out;
  for (int d = from; d <= to; ++d) out += (out.empty() ? "(" : " + ") + ledger_day_column(d);
  return out + ")";
}

CountsSource counts_source(db::BackendKind b, const Uuid& tenant_id, const LedgerQueryFilter& f,
                           const CountsUse& use) {
  CountsSource c;
  c.from = f.date_from;
  c.to = f.date_to;
  c.add(db::uuid_value(b, tenant_id));
  c.add(f.location_id ? db::uuid_value(b, *f.location_id) : db::Value::text(""));
  // The matching products, chosen once: from the trigram index's matches
  // when the search is long enough for it (the LIKE below still decides).
  std::string chosen = "SELECT p.id FROM products p";
  std::string where = " WHERE p.tenant_id = $1";
  if (f.product_id) where += " AND p.id = " + c.add(db::uuid_value(b, *f.product_id));
  if (f.search) {
    const auto trimmed = domain::shared::trim_white_space(*f.search);
    if (!trimmed.empty()) {
      const std::string n = c.add(db::Value::text(like_pattern(trimmed)));
      where += " AND (LOWER(p.name) LIKE LOWER(" + n + ") ESCAPE '!' OR LOWER(p.sku) LIKE LOWER(" +
               n + ") ESCAPE '!')";
      const auto phrase = use.trigram_search ? catalog::trigram_phrase(trimmed) : std::nullopt;
      if (phrase) {
        const std::string t(kProductSearchTable);
        chosen = "SELECT p.id FROM " + t + " CROSS JOIN products p ON p.rowid = " + t + ".rowid";
        where += " AND " + t + " MATCH " + c.add(db::Value::text(*phrase));
      }
    }
  }
  c.head = "WITH chosen(id) AS MATERIALIZED (" + chosen + where + ") ";
  c.where = " WHERE tenant_id = $1 AND location_id = $2 AND product_id IN (SELECT id FROM chosen)";
  const auto& from = f.date_from;
  const auto& to = f.date_to;
  if (from && to && *from > *to) {
    c.where += " AND 0";
    return c;
  }
  // Texts compare as months; '' (no parsable time) is before every month.
  if (from) c.where += " AND month >= " + c.add(db::Value::text(month_of(*from)));
  if (to) {
    if (!from) c.where += " AND month <> ''";
    c.where += " AND month <= " + c.add(db::Value::text(month_of(*to)));
  }
  // A bound on the first or last day of its month leaves that month whole.
  const int first = from && from->day() != 1 ? static_cast<int>(from->day()) : 1;
  const int last =
      to && to->add_days(1).day() != 1 ? static_cast<int>(to->day()) : kLedgerCountDays;
  if (from && to && month_of(*from) == month_of(*to)) {
    if (first != 1 || last != kLedgerCountDays) c.in_range = day_sum(first, last);
  } else {
    std::string cases;
    if (first != 1)
      cases += " WHEN month = " + c.add(db::Value::text(month_of(*from))) + " THEN " +
               day_sum(first, kLedgerCountDays);
    if (last != kLedgerCountDays)
      cases +=
          " WHEN month = " + c.add(db::Value::text(month_of(*to))) + " THEN " + day_sum(1, last);
    if (!cases.empty()) c.in_range = "CASE" + cases + " ELSE n END";
  }
  return c;
}

std::string counts_from() {
  return " FROM " + std::string(kLedgerMonthCountsTable);
}

// Where a deep page starts by the kept counts: the day its first entry is on
// with the entries of that day to skip and their number, or (entries whose
// time does not parse, which come last in the order) no day and the plain
// offset.
struct PageStart {
  std::int64_t total = 0;
  std::int64_t skip = 0;
  std::optional<domain::shared::BusinessDate> day;
  std::int64_t day_entries = 0;
};

// The months of the range newest first, each with its entries per day added
// over the matching products: the months before the page's first entry are
// skipped by their counts, then the days of its month.
PageStart page_start(db::Executor& conn, const CountsSource& k, std::int64_t offset) {
  std::string columns;
  for (int d = 1; d <= kLedgerCountDays; ++d)
    columns += ", SUM(" + ledger_day_column(d) + ") AS " + ledger_day_column(d);
  PageStart start;
  start.skip = offset;
  bool found = false;
  for (const auto& row :
       conn.fetch_all(k.head + "SELECT month, SUM(n) AS n" + columns + counts_from() + k.where +
                          " GROUP BY month ORDER BY month DESC",
                      k.values)) {
    const std::string month = row.text("month");
    std::int64_t days[kLedgerCountDays + 1] = {};
    int first = 1;
    int last = kLedgerCountDays;
    std::int64_t n = row.i64("n");
    if (!month.empty()) {
      if (k.from && month_of(*k.from) == month) first = static_cast<int>(k.from->day());
      if (k.to && month_of(*k.to) == month) last = static_cast<int>(k.to->day());
      n = 0;
      for (int d = first; d <= last; ++d) {
        days[d] = row.i64(ledger_day_column(d));
        n += days[d];
      }
    }
    start.total += n;
    if (found) continue;
    if (start.skip >= n) {
      start.skip -= n;
      continue;
    }
    found = true;
    if (month.empty()) {
      start.skip = offset;
      continue;
    }
    for (int d = last; d >= first; --d) {
      if (start.skip < days[d]) {
        const auto day =
            domain::shared::BusinessDate::parse(month + (d < 10 ? "-0" : "-") + std::to_string(d));
        if (day) {
          start.day = day.value();
          start.day_entries = days[d];
        } else {
          start.skip = offset;
        }
        break;
      }
      start.skip -= days[d];
    }
  }
  return start;
}

std::optional<std::string> lenient_text(const db::Row& row, std::string_view column) {
  if (!row.has_column(column)) return std::nullopt;
  try {
    return row.optional_text(column);
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::optional<std::string> route_of(const db::Row& row, const StockLedgerEntryRecord& e) {
  if (lenient_text(row, "production_number")) {
    if (!e.reference_id) return std::nullopt;
    return "/production/" + e.reference_id->to_string();
  }
  static constexpr std::pair<std::string_view, std::string_view> kRoutes[] = {
      {"transfer_number", "/stock-transfers"}, {"po_number", "/purchase-orders"},
      {"so_number", "/sales-orders"},          {"sr_number", "/sales-returns"},
      {"pr_number", "/purchase-returns"},      {"dc_number", "/damage-cases"},
      {"skt_number", "/stock-takes"},          {"delivery_number", "/deliveries"}};
  for (const auto& [column, route] : kRoutes) {
    if (lenient_text(row, column)) return std::string(route);
  }
  if (lenient_text(row, "reference_type") == "adjustment") return "/inventory";
  return std::nullopt;
}

bool blank(const std::optional<std::string>& text) {
  return !text || domain::shared::trim_white_space(*text).empty();
}

StockLedgerEntryRecord display_entry(const db::Row& row, const UomMaps& uoms) {
  StockLedgerEntryRecord e = entry_from_row(row);
  e.product_name = row.text("product_name");
  e.product_sku = row.text("product_sku");
  e.location_name = row.text("location_name");
  e.performer_name = row.text("performer_name");
  e.reference_label = row.optional_text("reference_label");
  e.reference_route.reset();
  if (e.reference_label) e.reference_route = route_of(row, e);
  const auto delivery = lenient_text(row, "delivery_number");
  if (delivery && e.reference_id && e.notes) {
    const std::string id = e.reference_id->to_string();
    const auto order = lenient_text(row, "dl_so_number");
    const std::string shown =
        "Delivery dispatch " + *delivery + (order ? " (" + *order + ")" : std::string());
    const std::string stored = "Delivery dispatch " + id;
    if (e.notes->rfind(stored, 0) == 0) {
      replace_all(*e.notes, stored, shown);
    } else {
      replace_all(*e.notes, id, *delivery);
    }
  }
  if (e.reference_id && e.notes && e.reference_label) {
    replace_all(*e.notes, e.reference_id->to_string(), *e.reference_label);
  }
  if (blank(e.notes) && e.reference_label) e.notes = e.reference_label;
  e.performer_initials = performer_initials(e.performer_name);
  if (auto it = uoms.find(e.product_id); it != uoms.end()) {
    e.stock_unit_id = it->second.stock_unit_id;
    e.uom_edges = it->second.edges;
    e.uom_cascade_groups = it->second.cascade_groups;
  }
  return e;
}

// The movement of an entry: its quantity with the sign it was posted with.
Decimal movement_of(const StockLedgerEntryRecord& e) {
  if (e.quantity_in) return *e.quantity_in;
  if (e.quantity_out) return e.quantity_out->negated();
  return Decimal();
}

// Balances and before-balances of `entries` from the map; an entry missing
// from it has gone since the page was read.
void apply_balances(std::vector<StockLedgerEntryRecord>& entries,
                    const std::map<Uuid, Decimal>& balances) {
  for (auto& e : entries) {
    const auto it = balances.find(e.id);
    if (it == balances.end()) throw InventoryError(InventoryError::Variant::ConcurrentChange);
    e.balance_after = it->second;
    auto before = Decimal::checked_sub(e.balance_after, movement_of(e));
    if (!before) overflow();
    e.balance_before = before.value();
  }
}

// Walks rows of (id, product_id, location_id, quantity) oldest first, keeping
// one running sum per product and location; the sums after the wanted ids.
std::map<Uuid, Decimal> running_balances(const std::vector<db::Row>& rows,
                                         const std::set<Uuid>& wanted) {
  std::map<std::pair<Uuid, Uuid>, Decimal> sums;
  std::map<Uuid, Decimal> out;
  for (const auto& row : rows) {
    const Uuid id = db::uuid_column(row, "id");
    Decimal& sum = sums[{db::uuid_column(row, "product_id"), db::uuid_column(row, "location_id")}];
    sum = add(sum, db::decimal_column(row, "quantity"));
    if (wanted.count(id) != 0) out.emplace(id, sum);
  }
  return out;
}

std::set<Uuid> ids_of(const std::vector<StockLedgerEntryRecord>& entries) {
  std::set<Uuid> ids;
  for (const auto& e : entries) ids.insert(e.id);
  return ids;
}

std::vector<StockLedgerEntryRecord> display_entries(db::Executor& conn, const Uuid& tenant_id,
                                                    const std::vector<db::Row>& rows) {
  std::vector<StockLedgerEntryRecord> out;
  out.reserve(rows.size());
  if (rows.empty()) return out;
  std::set<Uuid> products;
  for (const auto& row : rows) products.insert(db::uuid_column(row, "product_id"));
  const UomMaps uoms = load_uom_maps(conn, tenant_id, &products);
  for (const auto& row : rows) out.push_back(display_entry(row, uoms));
  return out;
}

// The page's entries when the kept counts serve: from the business day (in
// `zone`, the tenant's) of its first entry (when it is past the newest day) down, skipping the
// entries before it on that day. A page that starts past the middle of its day reads the rest of
// that day oldest first from the day's start instead (the fewer entries to step over), then the
// newest entries before that day. The counts served only because every location and performing user
// that a live entry names is present, so the walk does not look them up again; a product search
// reads the products the counts were chosen from (tested without the index on the ledger's product
// column, so that the ordered index still serves the order, the dates and the paging).
std::vector<db::Row> walk_with_counts(db::Executor& conn, const LedgerQueryFilter& f,
                                      std::string_view zone, const CountsSource& counts,
                                      const PageStart& start, std::uint32_t page_size) {
  using domain::shared::BusinessDate;
  const auto b = conn.backend();
  const auto walk = [&](const std::optional<BusinessDate>& first_day,
                        const std::optional<BusinessDate>& last_day, bool oldest,
                        std::int64_t limit, std::int64_t skip) {
    CountsSource k = counts;
    std::string where = "WHERE l.tenant_id = $1 AND l.deleted_at IS NULL";
    if (f.location_id) where += " AND l.location_id = $2";
    if (f.product_id) where += " AND l.product_id = " + k.add(db::uuid_value(b, *f.product_id));
    const bool searched = f.search && !domain::shared::trim_white_space(*f.search).empty();
    where += searched ? std::string(" AND +l.product_id IN (SELECT id FROM chosen)")
                      : std::string(kShownProduct) + ")";
    // The days are the tenant's business days, as the kept counts keep
    // them and the filter's dates bound them.
    if (const auto from = first_day ? first_day : f.date_from)
      where += " AND datetime(l.performed_at) >= datetime(" +
               k.add(db::day_start_value(b, *from, zone)) + ")";
    if (const auto to = last_day ? last_day : f.date_to)
      where += " AND datetime(l.performed_at) < datetime(" +
               k.add(db::day_start_value(b, to->add_days(1), zone)) + ")";
    const std::string limit_at = k.add(db::Value::i64(limit));
    const std::string offset_at = k.add(db::Value::i64(skip));
    return conn.fetch_all(k.head +
                              ", ledger_with_balance AS (SELECT l.*, l.quantity AS balance_after " +
                              std::string(kShownFrom) + " " + where + " ORDER BY " +
                              (oldest ? oldest_first(b) : newest_first(b)) + " LIMIT " + limit_at +
                              " OFFSET " + offset_at + ") SELECT " + std::string(kSelectList) +
                              " " + std::string(kJoinList) + " ORDER BY " + newest_first(b),
                          k.values);
  };
  if (start.day && start.skip * 2 > start.day_entries) {
    const std::int64_t rest = start.day_entries - start.skip;
    const std::int64_t take = std::min<std::int64_t>(page_size, rest);
    auto rows = walk(start.day, start.day, true, take, rest - take);
    if (take < static_cast<std::int64_t>(page_size)) {
      for (auto& row : walk(std::nullopt, start.day->add_days(-1), false, page_size - take, 0))
        rows.push_back(std::move(row));
    }
    return rows;
  }
  return walk(std::nullopt, start.day, false, page_size, start.skip);
}

// One entry of a product's history at a location, with the keys of the
// ledger's oldest-first order as SQLite compares them (each instant as its
// datetime() text and its fraction, a NULL first, then the id's text).
struct HistoryEntry {
  std::optional<std::pair<std::string, double>> performed;
  std::optional<std::pair<std::string, double>> made;
  std::string id_text;
  Uuid id;
  Decimal quantity;
};

// At most this many ids are sent in one balance statement.
constexpr std::size_t kIdsPerStatement = 500;

}  // namespace

std::string performer_initials(const std::string& name) {
  std::string out;
  bool at_word_start = true;
  std::size_t i = 0;
  while (i < name.size()) {
    if (const auto ws = domain::shared::white_space_length(name, i); ws > 0) {
      at_word_start = true;
      i += ws;
      continue;
    }
    // One UTF-8 character.
    std::size_t len = 1;
    const auto lead = static_cast<unsigned char>(name[i]);
    if (lead >= 0xF0) {
      len = 4;
    } else if (lead >= 0xE0) {
      len = 3;
    } else if (lead >= 0xC0) {
      len = 2;
    }
    len = std::min(len, name.size() - i);
    if (at_word_start) {
      for (char32_t cp : domain::shared::decode_utf8(std::string_view(name).substr(i, len))) {
        out += domain::shared::to_upper_full(cp);
      }
      at_word_start = false;
    }
    i += len;
  }
  return out;
}

UomMaps load_uom_maps(db::Executor& conn, const Uuid& tenant_id, const std::set<Uuid>* products) {
  return ledger_queries_guarded([&] {
    const auto b = conn.backend();
    UomMaps maps;
    std::string only;
    db::Values values{db::uuid_value(b, tenant_id)};
    if (products != nullptr) {
      if (products->empty()) return maps;
      only = " AND {}.product_id IN (";
      for (const auto& id : *products) {
        if (values.size() > 1) only += ",";
        values.push_back(db::uuid_value(b, id));
        only += "$" + std::to_string(values.size());
      }
      only += ")";
    }
    const auto for_alias = [&](std::string_view alias) {
      std::string text = only;
      if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, alias);
      return text;
    };
    for (const auto& row : conn.fetch_all(
             "SELECT pup.product_id, pup.stock_unit_id FROM product_uom_profile pup WHERE "
             "pup.tenant_id = $1 AND pup.deleted_at IS NULL" +
                 for_alias("pup"),
             values)) {
      maps[db::uuid_column(row, "product_id")].stock_unit_id =
          db::uuid_column(row, "stock_unit_id");
    }
    for (const auto& row : conn.fetch_all(
             "SELECT e.product_id, e.unit_id, uc.code, uc.name, uc.symbol, e.to_stock_factor, "
             "e.is_stock, e.sort_order FROM product_uom_edge e JOIN unit_catalog uc ON "
             "uc.tenant_id = e.tenant_id AND uc.id = e.unit_id WHERE e.tenant_id = $1 AND "
             "e.deleted_at IS NULL" +
                 for_alias("e"),
             values)) {
      records::inventory::StockUomEdge edge;
      edge.unit_id = db::uuid_column(row, "unit_id");
      edge.unit_code = row.text("code");
      edge.unit_name = row.text("name");
      edge.unit_symbol = row.optional_text("symbol");
      edge.to_stock_factor = db::decimal_column(row, "to_stock_factor");
      edge.is_stock = row.boolean("is_stock");
      edge.sort_order = catalog::uom_sql::i16_column(row, "sort_order");
      maps[db::uuid_column(row, "product_id")].edges.push_back(std::move(edge));
    }
    const std::string groups_order =
        is_pg(b) ? "g.sort_order, g.created_at" : "g.sort_order, datetime(g.created_at)";
    for (const auto& row : conn.fetch_all(
             "SELECT g.id, g.product_id, g.label, g.unit_ids, g.sort_order FROM "
             "product_uom_cascade_group g WHERE g.tenant_id = $1 AND g.deleted_at IS NULL" +
                 for_alias("g") + " ORDER BY " + groups_order,
             values)) {
      records::inventory::StockUomCascadeGroup group;
      group.id = db::uuid_column(row, "id");
      group.label = row.text("label");
      group.unit_ids = catalog::read_unit_ids(row);
      group.sort_order = catalog::uom_sql::i16_column(row, "sort_order");
      maps[db::uuid_column(row, "product_id")].cascade_groups.push_back(std::move(group));
    }
    return maps;
  });
}

std::map<Uuid, Decimal> balances_for_entries(db::Executor& conn, const Uuid& tenant_id,
                                             const std::set<Uuid>& entry_ids) {
  std::map<Uuid, Decimal> out;
  if (entry_ids.empty()) return out;
  return ledger_queries_guarded([&] {
    const auto b = conn.backend();
    std::vector<Uuid> ids(entry_ids.begin(), entry_ids.end());
    for (std::size_t from = 0; from < ids.size(); from += kIdsPerStatement) {
      const std::size_t to = std::min(ids.size(), from + kIdsPerStatement);
      db::Values values{db::uuid_value(b, tenant_id)};
      std::string list;
      std::set<Uuid> wanted;
      for (std::size_t i = from; i < to; ++i) {
        if (i > from) list += ",";
        values.push_back(db::uuid_value(b, ids[i]));
        list += "$" + std::to_string(values.size());
        wanted.insert(ids[i]);
      }
      const std::string histories =
          " FROM inventory_ledger l WHERE l.tenant_id = $1 AND l.deleted_at IS NULL AND "
          "(l.product_id, l.location_id) IN (SELECT selected.product_id, selected.location_id "
          "FROM inventory_ledger selected WHERE selected.tenant_id = $1 AND selected.id IN (" +
          list + "))";
      if (is_pg(b)) {
        const auto rows = conn.fetch_all("SELECT l.id, l.product_id, l.location_id, l.quantity" +
                                             histories + " ORDER BY " + oldest_first(b),
                                         values);
        for (auto& [id, balance] : running_balances(rows, wanted)) out.emplace(id, balance);
        continue;
      }
      // On SQLite the order only has to hold within each product and
      // location, so the histories are read unsorted with their order's
      // keys and each one is put in order here: sorting every entry of
      // them in one statement was most of its time.
      std::map<std::pair<Uuid, Uuid>, std::vector<HistoryEntry>> by_place;
      db::for_each_row(
          conn,
          "SELECT l.id, l.product_id, l.location_id, l.quantity, "
          "datetime(l.performed_at) AS performed, " +
              db::sqlite_instant_fraction("l.performed_at") +
              " AS performed_fraction, datetime(l.created_at) AS made, " +
              db::sqlite_instant_fraction("l.created_at") + " AS made_fraction" + histories,
          values, [&](const db::Row& row) {
            HistoryEntry& e =
                by_place[{db::uuid_column(row, "product_id"), db::uuid_column(row, "location_id")}]
                    .emplace_back();
            const auto instant = [&](const char* second, const char* fraction) {
              std::optional<std::pair<std::string, double>> key;
              if (auto text = row.optional_text(second))
                key.emplace(std::move(*text), row.real(fraction));
              return key;
            };
            e.performed = instant("performed", "performed_fraction");
            e.made = instant("made", "made_fraction");
            e.id_text = row.text("id");
            e.id = db::uuid_column(row, "id");
            e.quantity = db::decimal_column(row, "quantity");
          });
      for (auto& [place, history] : by_place) {
        std::sort(history.begin(), history.end(), [](const HistoryEntry& x, const HistoryEntry& y) {
          if (x.performed != y.performed) return x.performed < y.performed;
          if (x.made != y.made) return x.made < y.made;
          return x.id_text < y.id_text;
        });
        Decimal sum;
        for (const auto& e : history) {
          sum = add(sum, e.quantity);
          if (wanted.count(e.id) != 0) out.emplace(e.id, sum);
        }
      }
    }
    return out;
  });
}

LedgerPage list_page(db::Executor& conn, const Uuid& tenant_id, const LedgerQueryFilter& filter,
                     std::uint32_t page, std::uint32_t page_size) {
  LedgerPage result;
  result.page = page;
  result.page_size = page_size;
  const auto b = conn.backend();
  const std::string zone =
      ledger_queries_guarded([&] { return db::tenant_business_zone(conn, tenant_id); });
  const Clause c = push_filters(b, tenant_id, filter, zone);
  const std::int64_t offset =
      static_cast<std::int64_t>(page_size) * (static_cast<std::int64_t>(page) - 1);
  const auto rows = ledger_queries_guarded([&] {
    std::int64_t total = 0;
    // With the kept counts, a deep page starts its walk at the day that holds
    // its first entry: the days after it are skipped by their counts.
    PageStart start;
    std::optional<CountsSource> kept;
    if (const auto use = counts_serve(conn, tenant_id, filter)) {
      const CountsSource& k = kept.emplace(counts_source(b, tenant_id, filter, *use));
      if (offset == 0) {
        total = conn.fetch_one(k.head + "SELECT COALESCE(SUM(" + k.in_range + "), 0) AS total" +
                                   counts_from() + k.where,
                               k.values)
                    .i64("total");
      } else {
        start = page_start(conn, k, offset);
        total = start.total;
      }
      if (offset >= total) {
        result.total = static_cast<std::uint64_t>(total);
        return std::vector<db::Row>{};
      }
    } else {
      const auto counted = conn.fetch_optional(
          "SELECT COUNT(*) AS total " + std::string(kShownFrom) + " " + c.sql, c.values);
      total = counted ? counted->i64("total") : 0;
    }
    result.total = total > 0 ? static_cast<std::uint64_t>(total) : 0;
    if (kept) return walk_with_counts(conn, filter, zone, *kept, start, page_size);
    db::Values values = c.values;
    const std::string& where = c.sql;
    const std::string limit = "$" + std::to_string(values.size() + 1);
    const std::string offset_at = "$" + std::to_string(values.size() + 2);
    values.push_back(db::Value::i64(page_size));
    values.push_back(db::Value::i64(offset));
    return conn.fetch_all("WITH ledger_with_balance AS (SELECT l.*, l.quantity AS balance_after " +
                              std::string(kShownFrom) + " " + where + " ORDER BY " +
                              newest_first(b) + " LIMIT " + limit + " OFFSET " + offset_at +
                              ") SELECT " + std::string(kSelectList) + " " +
                              std::string(kJoinList) + " ORDER BY " + newest_first(b),
                          values);
  });
  if (rows.empty()) return result;
  result.items = ledger_queries_guarded([&] { return display_entries(conn, tenant_id, rows); });
  apply_balances(result.items, balances_for_entries(conn, tenant_id, ids_of(result.items)));
  return result;
}

std::vector<StockLedgerEntryRecord> list_filtered(db::Executor& conn, const Uuid& tenant_id,
                                                  const LedgerListFilter& filter) {
  const auto b = conn.backend();
  Clause place = base_clause(b, tenant_id);
  push_place(place, b, filter.location_id, filter.product_id);
  Clause shown = place;
  if (filter.movement_type) {
    shown.push("l.movement_type = " + shown.next(),
               db::Value::text(std::string(to_text(*filter.movement_type))));
  }
  std::string limit;
  if (filter.limit) {
    limit = " LIMIT " + shown.next();
    shown.values.push_back(db::Value::i64(*filter.limit));
  }
  auto entries = ledger_queries_guarded([&] {
    const auto rows = conn.fetch_all(
        "WITH ledger_with_balance AS (SELECT l.*, l.quantity AS balance_after FROM "
        "inventory_ledger l " +
            shown.sql + ") SELECT " + std::string(kSelectList) + " " + std::string(kJoinList) +
            " ORDER BY " + newest_first(b) + limit,
        shown.values);
    return display_entries(conn, tenant_id, rows);
  });
  if (entries.empty()) return entries;
  const std::set<Uuid> wanted = ids_of(entries);
  std::map<Uuid, Decimal> balances;
  if (wanted.size() <= kIdsPerStatement) {
    balances = balances_for_entries(conn, tenant_id, wanted);
  } else {
    // Many entries: one walk over the whole histories that the location and
    // product select, which is what the entries' balances count anyway.
    balances = ledger_queries_guarded([&] {
      return running_balances(
          conn.fetch_all("SELECT l.id, l.product_id, l.location_id, l.quantity FROM "
                         "inventory_ledger l " +
                             place.sql + " ORDER BY " + oldest_first(b),
                         place.values),
          wanted);
    });
  }
  apply_balances(entries, balances);
  return entries;
}

LedgerSummary ledger_summary(db::Executor& conn, const Uuid& tenant_id,
                             const LedgerQueryFilter& filter) {
  const auto b = conn.backend();
  const std::string zone =
      ledger_queries_guarded([&] { return db::tenant_business_zone(conn, tenant_id); });
  const Clause c = push_filters(b, tenant_id, filter, zone);
  LedgerSummary s;
  std::set<Uuid> products;
  // Grouped by the stored quantity text: the database counts, C++ adds.
  const auto rows = ledger_queries_guarded([&] {
    if (const auto use = counts_serve(conn, tenant_id, filter)) {
      const CountsSource k = counts_source(b, tenant_id, filter, *use);
      return conn.fetch_all(k.head + "SELECT product_id, quantity, SUM(" + k.in_range + ") AS n" +
                                counts_from() + k.where + " GROUP BY product_id, quantity",
                            k.values);
    }
    return conn.fetch_all("SELECT l.product_id, l.quantity, COUNT(*) AS n " +
                              std::string(kShownFrom) + " " + c.sql +
                              " GROUP BY l.product_id, l.quantity",
                          c.values);
  });
  ledger_queries_guarded([&] {
    for (const auto& row : rows) {
      const Decimal quantity = db::decimal_column(row, "quantity");
      const std::int64_t n = row.i64("n");
      products.insert(db::uuid_column(row, "product_id"));
      auto times = Decimal::checked_mul(quantity, Decimal(n));
      if (!times) overflow();
      s.total_entries += static_cast<std::uint64_t>(n);
      if (quantity.is_negative()) {
        s.entries_out += static_cast<std::uint64_t>(n);
        s.total_out = add(s.total_out, times.value().negated());
      } else {
        s.entries_in += static_cast<std::uint64_t>(n);
        s.total_in = add(s.total_in, times.value());
      }
    }
  });
  s.product_count = products.size();
  auto net = Decimal::checked_sub(s.total_in, s.total_out);
  if (!net) overflow();
  s.net_movement = net.value();
  if (s.product_count == 1) {
    const auto newest = ledger_queries_guarded([&] {
      return conn.fetch_optional("SELECT l.id " + std::string(kShownFrom) + " " + c.sql +
                                     " ORDER BY " + newest_first(b) + " LIMIT 1",
                                 c.values);
    });
    if (newest) {
      const Uuid id = ledger_queries_guarded([&] { return db::uuid_column(*newest, "id"); });
      const auto balances = balances_for_entries(conn, tenant_id, {id});
      if (auto it = balances.find(id); it != balances.end()) s.closing_balance = it->second;
    }
  }
  return s;
}

std::vector<PlacementInsight> placement_insights(db::Executor& conn, const Uuid& tenant_id,
                                                 const Uuid& location_id, const Timestamp& now) {
  const auto b = conn.backend();
  const std::string newest = newest_first(b);
  const std::string aggregate =
      is_pg(b) ? "STRING_AGG(CAST(quantity AS TEXT), ',')" : "GROUP_CONCAT(quantity, ',')";
  const std::string period = is_pg(b)
                                 ? "performed_at BETWEEN $3 AND $4"
                                 : "datetime(performed_at) BETWEEN datetime($3) AND datetime($4)";
  const auto from = Timestamp::from_sys_time(now.to_sys_time() - std::chrono::seconds(2'592'000));
  std::vector<PlacementInsight> out;
  std::set<Uuid> inbound_ids;
  std::vector<Uuid> inbound_of;  // per insight: its inbound entry, or nil
  const std::string sql =
      "WITH ledger_with_balance AS (SELECT l.*, l.quantity AS balance_after FROM "
      "inventory_ledger l WHERE l.tenant_id = $1 AND l.location_id = $2 AND l.deleted_at IS "
      "NULL), labelled AS (SELECT " +
      std::string(kSelectList) + " " + std::string(kJoinList) +
      "), inbound AS (SELECT l.*, ROW_NUMBER() OVER (PARTITION BY product_id ORDER BY " + newest +
      ") AS rn FROM labelled l WHERE movement_type IN ('receipt', 'transfer_in', "
      "'production_in')), sales AS (SELECT l.*, ROW_NUMBER() OVER (PARTITION BY product_id "
      "ORDER BY " +
      newest +
      ") AS rn FROM labelled l WHERE movement_type = 'sale'), recent_sales AS (SELECT "
      "product_id, " +
      aggregate + " AS sold_quantities FROM labelled WHERE movement_type = 'sale' AND " + period +
      " GROUP BY product_id) SELECT p.product_id, i.id AS last_in_id, i.performed_at AS "
      "last_in_at, i.quantity AS last_in_quantity, i.movement_type AS last_in_movement_type, "
      "i.reference_label AS last_in_reference_label, s.performed_at AS last_sale_at, "
      "s.reference_label AS last_sale_reference_label, r.sold_quantities FROM (SELECT DISTINCT "
      "product_id FROM ledger_with_balance) p LEFT JOIN inbound i ON i.product_id = p.product_id "
      "AND i.rn = 1 LEFT JOIN sales s ON s.product_id = p.product_id AND s.rn = 1 LEFT JOIN "
      "recent_sales r ON r.product_id = p.product_id ORDER BY p.product_id";
  ledger_queries_guarded([&] {
    for (const auto& row :
         conn.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, location_id),
                              db::timestamp_value(b, from.to_sys_time()),
                              db::timestamp_value(b, now.to_sys_time())})) {
      PlacementInsight insight;
      insight.product_id = db::uuid_column(row, "product_id");
      insight.last_in_quantity = db::optional_decimal_column(row, "last_in_quantity");
      if (auto at = row.optional_timestamp("last_in_at")) {
        insight.last_in_at = Timestamp::from_sys_time(at->utc);
      }
      if (auto type = row.optional_text("last_in_movement_type")) {
        auto parsed = domain::inventory::parse_movement_type(*type);
        if (!parsed) throw db::Error::custom(parsed.error());
        insight.last_in_movement_type = parsed.value();
      }
      Decimal sold;
      if (auto list = row.optional_text("sold_quantities")) {
        std::size_t start = 0;
        while (start <= list->size()) {
          const std::size_t comma = std::min(list->find(',', start), list->size());
          if (comma > start) {
            auto piece = Decimal::parse_text(std::string_view(*list).substr(start, comma - start));
            if (!piece) throw db::Error::custom(piece.error());
            sold = add(sold, piece.value());
          }
          start = comma + 1;
        }
      }
      insight.sold_quantity_30d =
          Decimal::rescale(Decimal::round_half_away_from_zero(sold.abs(), 4), 4);
      insight.last_in_reference_label = row.optional_text("last_in_reference_label");
      if (auto at = row.optional_timestamp("last_sale_at")) {
        insight.last_sale_at = Timestamp::from_sys_time(at->utc);
      }
      insight.last_sale_reference_label = row.optional_text("last_sale_reference_label");
      const auto inbound =
          insight.last_in_quantity ? db::optional_uuid_column(row, "last_in_id") : std::nullopt;
      if (inbound) inbound_ids.insert(*inbound);
      inbound_of.push_back(inbound.value_or(Uuid()));
      out.push_back(std::move(insight));
    }
  });
  // The stock before each inbound entry, from the exact running balance.
  const auto balances = balances_for_entries(conn, tenant_id, inbound_ids);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!out[i].last_in_quantity) continue;
    const auto it = balances.find(inbound_of[i]);
    if (it == balances.end()) continue;
    auto before = Decimal::checked_sub(it->second, *out[i].last_in_quantity);
    if (!before) overflow();
    out[i].last_in_balance_before = before.value();
  }
  return out;
}

}  // namespace ferrovane::persistence::inventory
