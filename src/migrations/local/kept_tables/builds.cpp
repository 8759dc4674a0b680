// Kept tables filled in the background, in chunks.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// ---- kept tables filled in the background ---------------------------------
//
// Making the largest kept tables afresh at a start (after an update that
// writes their statements differently, or a tenant's change of zone) takes
// minutes on a large file, and one transaction would hold every other
// writer back meanwhile. At a start each of them is made empty instead,
// with its indexes and triggers, in one short transaction that also notes
// it as being built (kKeptBuildsTable, and its readers' tables in
// kKeptBuildingTable, so that they read the documents meanwhile:
// db::local_table_ready). From then on every write keeps it; a worker
// (build_kept_chunk) then makes the rows of the sales orders in key order,
// a few hundred orders at a time, each chunk one short write transaction
// that takes the chunk's orders' rows away and makes them again from the
// documents by the same statements the triggers run for the orders they
// note. That is right for both kinds of trigger: one that makes an order's
// rows again makes them early (its chunk makes them once more), and one
// that adds a difference to a row of an order whose chunk is not done yet
// leaves a row its chunk replaces. The tables kept by difference from the
// kept lines (order days, sale days, product months) start empty with them
// and follow every row the chunks make, so they are ready when the lines
// are. The chunk that finds no order left takes the notes away. A build
// stopped midway goes on at the next start from the last chunk done; one
// whose tables are made afresh again starts over.
//
// The kept tables of other sources are made the same way by keys of their
// own (ChunkKey): the order search by its source rows' ids, the ledger's
// entry counts and the stock month sums by the tenant and product of the
// ledger's entries, the party balances by tenant and party. Each kept row
// of those adds up rows of one key only, so a chunk that takes away the
// rows of its range of keys and makes them again from the documents, in
// one transaction, leaves them right whatever the triggers did before, as
// for the orders; ranges of keys cover the whole key space (the first from
// the start, the last to the end), so rows of keys since gone go with them.
//
// Dropping a large table frees every page of it and of its indexes, a
// minute or more at a million lines. So a table whose own statement and
// indexes are as written (only its triggers differ, a tenant's zone
// changed) keeps its rows: only its triggers and
// its notes are made again, and each chunk first takes away every row of
// its range of order keys (an order deleted since has none made again).
// Its readers read the documents until its last chunk is made, as for one
// made empty.

std::string kept_builds_table() {
  return "CREATE TABLE IF NOT EXISTS " + std::string(persistence::db::kKeptBuildsTable) +
         " (build TEXT NOT NULL PRIMARY KEY, after TEXT NOT NULL, done INTEGER NOT NULL, total "
         "INTEGER NOT NULL, seconds REAL NOT NULL, finished INTEGER NOT NULL) WITHOUT ROWID";
}

std::string kept_building_table() {
  return "CREATE TABLE IF NOT EXISTS " + std::string(persistence::db::kKeptBuildingTable) +
         " (table_name TEXT NOT NULL PRIMARY KEY, build TEXT NOT NULL) WITHOUT ROWID";
}

// The sales orders, with their lines.
const ChunkKey kOrderKey{
    {"id"},
    [](const KeyRange& from) {
      return "SELECT o.id, o.tenant_id, (SELECT COUNT(*) FROM sales_order_items i WHERE i.so_id = "
             "o.id) AS lines FROM sales_orders o WHERE " +
             from.of("o.id") + " ORDER BY o.id LIMIT $1";
    },
    "SELECT COUNT(*) AS n FROM sales_orders"};

// The products of the live entries of the stock ledger, per tenant, with
// their entries: the ledger's index by product read alone.
const ChunkKey kLedgerProductKey{
    {"tenant_id", "product_id"},
    [](const KeyRange& from) {
      return "SELECT tenant_id, product_id, COUNT(*) AS lines FROM inventory_ledger WHERE "
             "deleted_at IS NULL AND " +
             from.of({"tenant_id", "product_id"}) +
             " GROUP BY tenant_id, product_id ORDER BY tenant_id, product_id LIMIT $1";
    },
    "SELECT COUNT(*) AS n FROM (SELECT DISTINCT tenant_id, product_id FROM inventory_ledger WHERE "
    "deleted_at IS NULL)"};

std::vector<TenantPart> tenant_parts(const KeyRange& range, std::string_view column,
                                     std::string_view row) {
  const std::string r = row.empty() ? std::string() : std::string(row) + ".";
  const std::string tenant = r + "tenant_id";
  const std::string c = r + std::string(column);
  const auto& a = range.after;
  const auto& b = range.upto;
  const auto of = [&](const std::string& t, const std::string& cut) {
    return TenantPart{t, tenant + " = " + t + " AND " + cut};
  };
  if (a && b && a->at(0) == b->at(0))
    return {of(a->at(0), c + " > " + a->at(1) + " AND " + c + " <= " + b->at(1))};
  std::vector<TenantPart> out;
  if (a) out.push_back(of(a->at(0), c + " > " + a->at(1)));
  std::string whole;
  if (a) whole = tenant + " > " + a->at(0);
  if (b) whole += (whole.empty() ? "" : " AND ") + tenant + " < " + b->at(0);
  out.push_back({std::nullopt, whole.empty() ? "1 = 1" : whole});
  if (b) out.push_back(of(b->at(0), c + " <= " + b->at(1)));
  return out;
}

// The rows of `table` (keyed by tenant_id, `between`, `column`, ...) in
// `range` (over tenant_id and `column`), as conditions on those columns:
// those of a tenant the range cuts through each of its `between` values
// (found one seek at a time in `table`), so that each is a few ranges of
// the table's key.
std::vector<std::string> tenant_keyed_rows(std::string_view table, std::string_view between,
                                           std::string_view column, const KeyRange& range) {
  const std::string t(table);
  const std::string v(between);
  std::vector<std::string> out;
  for (const auto& part : tenant_parts(range, column)) {
    if (!part.tenant) {
      out.push_back(part.where);
      continue;
    }
    const std::string mine = "tenant_id = " + *part.tenant;
    out.push_back(v + " IN (WITH RECURSIVE v(x) AS (SELECT (SELECT MIN(" + v + ") FROM " + t +
                  " WHERE " + mine + ") UNION ALL SELECT (SELECT MIN(" + v + ") FROM " + t +
                  " WHERE " + mine + " AND " + v +
                  " > v.x) FROM v WHERE v.x IS NOT NULL) SELECT x FROM v WHERE x IS NOT NULL) "
                  "AND " +
                  part.where);
  }
  return out;
}

// Those rows taken away.
std::string delete_tenant_keyed(std::string_view table, std::string_view between,
                                std::string_view column, const KeyRange& range) {
  std::string out;
  for (const auto& rows : tenant_keyed_rows(table, between, column, range))
    out += "  DELETE FROM " + std::string(table) + " WHERE " + rows + ";\n";
  return out;
}

std::string delete_tenant_products(std::string_view table, std::string_view between,
                                   const KeyRange& range) {
  return delete_tenant_keyed(table, between, "product_id", range);
}

// The customers and suppliers, per tenant, with their orders and money
// movements.
const ChunkKey kPartyKey{
    {"tenant_id", "party_id"},
    [](const KeyRange& from) {
      const std::string range = from.of({"tenant_id", "id"});
      return "SELECT tenant_id, party_id, (SELECT COUNT(*) FROM sales_orders o WHERE o.tenant_id "
             "= p.tenant_id AND o.customer_id = p.party_id) + (SELECT COUNT(*) FROM "
             "purchase_orders o WHERE o.tenant_id = p.tenant_id AND o.supplier_id = p.party_id) + "
             "(SELECT COUNT(*) FROM transactions t WHERE t.tenant_id = p.tenant_id AND "
             "t.party_type IN ('customer', 'supplier') AND t.party_id = p.party_id) AS lines FROM "
             "(SELECT tenant_id, id AS party_id FROM customers WHERE " +
             range + " UNION SELECT tenant_id, id FROM suppliers WHERE " + range +
             " ORDER BY 1, 2 LIMIT $1) p";
    },
    "SELECT (SELECT COUNT(*) FROM customers) + (SELECT COUNT(*) FROM suppliers) AS n"};

// The rows of the order search's sources, by id (the same id in two of them
// is one key).
const ChunkKey kOrderSearchKey{
    {"id"},
    [](const KeyRange& from) {
      std::string sql;
      for (const auto& s : persistence::trading::kOrderSearchSources)
        sql += (sql.empty() ? "" : " UNION ") +
               ("SELECT id, 1 AS lines FROM " + std::string(s.table) + " WHERE " + from.of("id"));
      return sql + " ORDER BY 1 LIMIT $1";
    },
    [] {
      static const std::string sql = [] {
        std::string out = "SELECT 0";
        for (const auto& s : persistence::trading::kOrderSearchSources)
          out += " + (SELECT COUNT(*) FROM " + std::string(s.table) + ")";
        return out + " AS n";
      }();
      return std::string_view(sql);
    }()};

// The days of the kept lines, per tenant, with their lines: the lines'
// index by day read alone.
const ChunkKey kLineDayKey{
    {"tenant_id", "day"},
    [](const KeyRange& from) {
      const std::string lines(persistence::reporting::trading::kRecognizedSalesTable);
      return "SELECT tenant_id, day, COUNT(*) AS lines FROM " + lines + " INDEXED BY " + lines +
             "_pnl_days WHERE tenant_id IS NOT NULL AND day IS NOT NULL AND " +
             from.of({"tenant_id", "day"}) +
             " GROUP BY tenant_id, day ORDER BY tenant_id, day LIMIT $1";
    },
    "SELECT COUNT(*) AS n FROM (SELECT DISTINCT tenant_id, day FROM local_recognized_sales "
    "INDEXED BY local_recognized_sales_pnl_days WHERE tenant_id IS NOT NULL AND day IS NOT NULL)"};

// The products of the kept lines, per tenant, with their lines (a month
// holds too many lines for a chunk): the lines' index by product read
// alone.
const ChunkKey kLineProductKey{
    {"tenant_id", "product_id"},
    [](const KeyRange& from) {
      const std::string lines(persistence::reporting::trading::kRecognizedSalesTable);
      return "SELECT tenant_id, product_id, COUNT(*) AS lines FROM " + lines + " INDEXED BY " +
             lines +
             "_branch_products WHERE tenant_id IS NOT NULL AND product_id IS NOT NULL AND " +
             from.of({"tenant_id", "product_id"}) +
             " GROUP BY tenant_id, product_id ORDER BY tenant_id, product_id LIMIT $1";
    },
    "SELECT COUNT(*) AS n FROM (SELECT DISTINCT tenant_id, product_id FROM "
    "local_recognized_sales INDEXED BY local_recognized_sales_branch_products WHERE tenant_id IS "
    "NOT NULL AND product_id IS NOT NULL)"};

const std::vector<ChunkedBuild>& chunked_builds() {
  namespace rt = persistence::reporting::trading;
  namespace pnl = persistence::reporting::pnl;
  // In the order they are filled: first the tables the profit and loss and
  // the selling reports read (their readers read the documents until they
  // are filled, a year's profit and loss some 50 s at a million order lines
  // where it reads its kept tables in under one), then the others.
  static const std::vector<ChunkedBuild> builds{
      {rt::kRecognizedSalesTable,
       {rt::kRecognizedSalesTable, rt::kRecognizedOrderDaysTable, pnl::kSaleDaysTable,
        rt::kRecognizedProductMonthsTable},
       kOrderKey,
       recognized_sales_shaped,
       [] { return build_recognized_sales(false); },
       refill_recognized_sales,
       [](const std::string& tenants, const std::string& orders, const KeyRange& range) {
         return "  DELETE FROM " + std::string(rt::kRecognizedSalesTable) + " WHERE " +
                range.of("so_id") + ";\n" + rt::recognized_sales_refresh(tenants, orders);
       },
       // Its rows of the range's orders, and any of a line of their
       // deliveries kept under another order (as the refresh takes away).
       {{rt::kRecognizedSalesTable,
         [](const std::string& tenants, const std::string& orders, const KeyRange& range) {
           return std::vector<std::string>{
               range.of("so_id"),
               "line_id IN (SELECT id FROM delivery_items WHERE tenant_id IN (" + tenants +
                   ") AND deleted_at IS NULL AND delivery_id IN (SELECT id FROM deliveries WHERE "
                   "tenant_id IN (" +
                   tenants + ") AND sales_order_id IN (" + orders + ")))"};
         }}}},
      // Made alone (the kept lines as they are): each chunk adds up the
      // kept lines of its range of orders again, whatever the triggers on
      // the lines did to its rows before.
      {rt::kRecognizedOrderDaysTable,
       {rt::kRecognizedOrderDaysTable},
       kOrderKey,
       [](persistence::db::Executor&) { return false; },
       [] { return build_order_days(false); },
       [] { return build_order_days(false); },
       [](const std::string&, const std::string&, const KeyRange& range) {
         return "  DELETE FROM " + std::string(rt::kRecognizedOrderDaysTable) + " WHERE " +
                range.of("so_id") + ";\n" + order_days_rows(range.of("so_id"));
       },
       {}},
      // The same for the days' sums, in chunks of days...
      {pnl::kSaleDaysTable,
       {pnl::kSaleDaysTable},
       kLineDayKey,
       [](persistence::db::Executor&) { return false; },
       [] { return build_sale_days(false); },
       [] { return build_sale_days(false); },
       [](const std::string&, const std::string&, const KeyRange& range) {
         return "  DELETE FROM " + std::string(pnl::kSaleDaysTable) + " WHERE " +
                range.of({"tenant_id", "day"}) + ";\n" +
                pnl::sale_days_refresh(range.of({"k.tenant_id", "k.day"}));
       },
       {}},
      // ... and the products' months, in chunks of products. A line of no
      // tenant, day or product is kept under "" for it: made again with
      // the last range.
      {rt::kRecognizedProductMonthsTable,
       {rt::kRecognizedProductMonthsTable},
       kLineProductKey,
       [](persistence::db::Executor&) { return false; },
       [] { return build_product_months(false); },
       [] { return build_product_months(false); },
       [](const std::string&, const std::string&, const KeyRange& range) {
         const std::string table(rt::kRecognizedProductMonthsTable);
         std::string out =
             "  DELETE FROM " + table + " WHERE " + range.of({"tenant_id", "product_id"}) + ";\n" +
             product_months_rows(
                 "tenant_id IS NOT NULL AND product_id IS NOT NULL AND day IS NOT NULL AND " +
                 range.of({"tenant_id", "product_id"}));
         if (!range.upto)
           out += "  DELETE FROM " + table +
                  " WHERE tenant_id = '' OR month = '' OR product_id = '';\n" +
                  product_months_rows("tenant_id IS NULL OR day IS NULL OR product_id IS NULL");
         return out;
       },
       {}},
      {pnl::kBookedSpansTable,
       {pnl::kBookedSpansTable, pnl::kBookedOpenDaysTable},
       kOrderKey,
       booked_spans_shaped,
       [] { return build_booked_spans(false); },
       refill_booked_spans,
       [](const std::string& tenants, const std::string& orders, const KeyRange& range) {
         // The spans' open days are noted by their triggers and added up
         // again at the commit.
         return "  DELETE FROM " + std::string(pnl::kBookedSpansTable) + " WHERE " +
                range.of("so_id") + ";\n" + pnl::booked_spans_refresh(tenants, orders);
       },
       // Its spans of the range's orders, and any of one of their lines
       // kept under another order (as the refresh takes away).
       {{pnl::kBookedSpansTable,
         [](const std::string& tenants, const std::string& orders, const KeyRange& range) {
           return std::vector<std::string>{
               range.of("so_id"),
               "line_id IN (SELECT id FROM sales_order_items WHERE tenant_id IN (" + tenants +
                   ") AND so_id IN (" + orders + "))"};
         }}}},
      {persistence::trading::kOrderSearchTable,
       {persistence::trading::kOrderSearchTable, persistence::trading::kOrderSearchKeys},
       kOrderSearchKey,
       order_search_shaped,
       [] { return build_order_search(false); },
       refill_order_search,
       [](const std::string&, const std::string&, const KeyRange& range) {
         return order_search_chunk(range);
       },
       {}},
      {persistence::inventory::kLedgerMonthCountsTable,
       {persistence::inventory::kLedgerMonthCountsTable},
       kLedgerProductKey,
       ledger_counts_shaped,
       [] { return build_ledger_counts(false); },
       refill_ledger_counts,
       [](const std::string&, const std::string&, const KeyRange& range) {
         return ledger_counts_chunk(range);
       },
       {{persistence::inventory::kLedgerMonthCountsTable,
         [](const std::string&, const std::string&, const KeyRange& range) {
           return tenant_keyed_rows(
               "main." + std::string(persistence::inventory::kLedgerMonthCountsTable),
               "location_id", "product_id", range);
         }}}},
      {persistence::reporting::stock::kStockMonthSumsTable,
       {persistence::reporting::stock::kStockMonthSumsTable},
       kLedgerProductKey,
       stock_month_sums_shaped,
       [] { return build_stock_month_sums(false); },
       refill_stock_month_sums,
       [](const std::string&, const std::string&, const KeyRange& range) {
         return delete_tenant_products(persistence::reporting::stock::kStockMonthSumsTable, "month",
                                       range) +
                stock_month_add(
                    "r", " FROM inventory_ledger r",
                    " AND " + range.of({"r.tenant_id", "r.product_id"}) + " ORDER BY 1, 4, 2, 3");
       },
       {{persistence::reporting::stock::kStockMonthSumsTable,
         [](const std::string&, const std::string&, const KeyRange& range) {
           return tenant_keyed_rows(
               "main." + std::string(persistence::reporting::stock::kStockMonthSumsTable), "month",
               "product_id", range);
         }}}},
      {persistence::trading::kPartyBalancesTable,
       {persistence::trading::kPartyBalancesTable},
       kPartyKey,
       party_balances_shaped,
       [] { return build_party_balances(false); },
       refill_party_balances,
       [](const std::string&, const std::string&, const KeyRange& range) {
         return party_balances_chunk(range);
       },
       {{persistence::trading::kPartyBalancesTable,
         [](const std::string&, const std::string&, const KeyRange& range) {
           return tenant_keyed_rows(
               "main." + std::string(persistence::trading::kPartyBalancesTable), "party_type",
               "party_id", range);
         }}}},
      {rt::kSalesTeamOrdersTable,
       {rt::kSalesTeamOrdersTable},
       kOrderKey,
       sales_team_shaped,
       [] { return build_sales_team(false); },
       refill_sales_team,
       [](const std::string&, const std::string& orders, const KeyRange& range) {
         const std::string table(rt::kSalesTeamOrdersTable);
         return "  DELETE FROM " + std::string(rt::kSalesTeamPartsTable) +
                " WHERE (order_date, so_id) IN (SELECT order_date, so_id FROM " + table +
                " WHERE " + range.of("so_id") + ");\n  DELETE FROM " + table + " WHERE " +
                range.of("so_id") + ";\n" + rt::sales_team_orders_refresh(orders);
       },
       {}},
      {persistence::trading::kSalesOrderPaidTable,
       {persistence::trading::kSalesOrderPaidTable},
       kOrderKey,
       paid_amounts_shaped,
       [] { return build_paid_amounts(false); },
       refill_paid_amounts,
       [](const std::string&, const std::string& orders, const KeyRange& range) {
         return "  DELETE FROM " + std::string(persistence::trading::kSalesOrderPaidTable) +
                " WHERE " + range.of("order_id") + ";\n" + paid_refresh(orders);
       },
       {{persistence::trading::kSalesOrderPaidTable,
         [](const std::string&, const std::string&, const KeyRange& range) {
           return std::vector<std::string>{range.of("order_id")};
         }}}},
      {rt::kBookedLinesTable,
       {rt::kBookedLinesTable},
       kOrderKey,
       booked_lines_shaped,
       [] { return build_booked_lines(false); },
       refill_booked_lines,
       // Its rows are found by their lines (it has no index by order).
       [](const std::string&, const std::string& orders, const KeyRange&) {
         return booked_line_drop("item_id IN (SELECT id FROM sales_order_items WHERE so_id IN (" +
                                 orders + "))") +
                booked_line_rows("i.so_id IN (" + orders + ")");
       },
       {{rt::kBookedLinesTable,
         [](const std::string&, const std::string& orders, const KeyRange&) {
           return std::vector<std::string>{
               "item_id IN (SELECT id FROM sales_order_items WHERE so_id IN (" + orders + "))"};
         }}}},
  };
  return builds;
}

const ChunkedBuild& chunked_build(std::string_view name) {
  for (const auto& b : chunked_builds())
    if (b.build == name) return b;
  throw std::logic_error("no kept table is built in chunks as " + std::string(name));
}

bool building(persistence::db::Executor& db, std::string_view build) {
  return db
      .fetch_optional("SELECT 1 AS building FROM " +
                          std::string(persistence::db::kKeptBuildsTable) +
                          " WHERE build = $1 AND finished = 0",
                      {persistence::db::Value::text(std::string(build))})
      .has_value();
}

// Notes `b` as being built from its first key on.
void note_building(persistence::db::Executor& db, const ChunkedBuild& b) {
  namespace pdb = persistence::db;
  const std::string build(b.build);
  db.execute(
      "INSERT OR REPLACE INTO " + std::string(pdb::kKeptBuildsTable) +
          " (build, after, done, total, seconds, finished) SELECT $1, '', 0, n, 0, 0 FROM (" +
          std::string(b.key.total) + ")",
      {pdb::Value::text(build)});
  for (const auto table : b.tables)
    db.execute("INSERT OR REPLACE INTO " + std::string(pdb::kKeptBuildingTable) +
                   " (table_name, build) VALUES ($1, $2)",
               {pdb::Value::text(std::string(table)), pdb::Value::text(build)});
}

// Takes the notes of `build` away: its tables are ready. Its row stays,
// finished, while another build goes on (the progress counts it), and the
// last build to finish takes every row away.
void note_built(persistence::db::Executor& db, std::string_view build) {
  namespace pdb = persistence::db;
  const auto key = pdb::Value::text(std::string(build));
  const std::string builds(pdb::kKeptBuildsTable);
  db.execute("DELETE FROM " + std::string(pdb::kKeptBuildingTable) + " WHERE build = $1", {key});
  db.execute("UPDATE " + builds + " SET finished = 1, done = MAX(done, total) WHERE build = $1",
             {key});
  if (!db.fetch_optional("SELECT 1 AS left FROM " + builds + " WHERE finished = 0"))
    db.execute("DELETE FROM " + builds);
}

}  // namespace kept

bool kept_tables_stale(persistence::db::Executor& db) {
  for (const std::string_view stale : {persistence::reporting::pnl::kBookedSpansStaleTable,
                                       persistence::reporting::trading::kRecognizedSalesStaleTable,
                                       persistence::inventory::kLedgerCountsStaleTable})
    if (exists(db, "table", stale) &&
        db.fetch_optional("SELECT 1 AS stale FROM " + std::string(stale) + " LIMIT 1"))
      return true;
  return false;
}

std::vector<KeptBuild> kept_builds(persistence::db::Executor& db) {
  std::vector<KeptBuild> out;
  if (!exists(db, "table", persistence::db::kKeptBuildsTable)) return out;
  const auto rows = db.fetch_all("SELECT build, done, total, seconds, finished FROM " +
                                 std::string(persistence::db::kKeptBuildsTable));
  for (const auto& b : chunked_builds()) {
    for (const auto& row : rows) {
      if (row.text("build") != b.build) continue;
      out.push_back({std::string(b.build), row.i64("done"), row.i64("total"), row.real("seconds"),
                     row.i64("finished") != 0});
    }
  }
  return out;
}

inline namespace kept {

// The quoted values of a key where a build left off (`after` as stored:
// the key's one value, or the JSON array of its values; empty, from the
// first key, for a key of more than one column).
std::optional<std::vector<std::string>> stored_key(persistence::db::Executor& db,
                                                   const ChunkKey& key, const std::string& after) {
  if (key.columns.size() == 1) return std::vector<std::string>{sql_literal(after)};
  if (after.empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& row : db.fetch_all("SELECT value FROM json_each($1) ORDER BY key",
                                      {persistence::db::Value::text(after)}))
    out.push_back(sql_literal(row.text("value")));
  return out;
}

// A key row's key as stored, and as quoted values.
std::string key_to_store(persistence::db::Executor& db, const ChunkKey& key,
                         const persistence::db::Row& row) {
  if (key.columns.size() == 1) return row.text(key.columns.front());
  std::string array;
  persistence::db::Values values;
  for (const auto column : key.columns) {
    values.push_back(persistence::db::Value::text(row.text(column)));
    array += (array.empty() ? "$" : ", $") + std::to_string(values.size());
  }
  return db.fetch_one("SELECT json_array(" + array + ") AS k", values).text("k");
}

std::vector<std::string> quoted_key(const ChunkKey& key, const persistence::db::Row& row) {
  std::vector<std::string> out;
  for (const auto column : key.columns) out.push_back(sql_literal(row.text(column)));
  return out;
}

// The keys a chunk takes in `from`, in key order, as many as `size` holds,
// and whether they are the last there are: read in batches that grow, so
// a chunk of a few keys of many lines reads no more than a few of them, up
// to kKeyBatch keys (keys of few lines followed by keys of many, as the
// days of a young business before those of a busy one, would otherwise
// have a batch count hundreds of thousands of lines the chunk never takes).
constexpr std::int64_t kKeyBatch = 64;

struct ChunkKeys {
  std::vector<persistence::db::Row> keys;
  std::int64_t lines = 0;
  bool last = false;
};

ChunkKeys chunk_keys(persistence::db::Executor& db, const ChunkKey& key, KeyRange from,
                     KeptChunkSize size) {
  namespace pdb = persistence::db;
  ChunkKeys out;
  std::int64_t batch = 16;
  for (;;) {
    const auto rows = db.fetch_all(key.keys(from), {pdb::Value::i64(batch)});
    for (const auto& row : rows) {
      const std::int64_t lines = std::max<std::int64_t>(row.i64("lines"), 1);
      if (!out.keys.empty() && (out.lines + lines > size.lines ||
                                static_cast<std::int64_t>(out.keys.size()) >= size.orders))
        return out;
      out.keys.push_back(row);
      out.lines += lines;
    }
    if (static_cast<std::int64_t>(rows.size()) < batch) {
      out.last = true;
      return out;
    }
    from.after = quoted_key(key, rows.back());
    batch = std::min<std::int64_t>(batch * 4, kKeyBatch);
  }
}

// A kept table made apart (ChunkApart) for one chunk: its columns and its
// key's, read from the kept table before its namesake is made.
struct MadeApart {
  const ChunkApart* part = nullptr;
  std::vector<std::string> columns;
  std::vector<std::string> key;
};

MadeApart make_apart(persistence::db::Transaction& tx, const ChunkApart& part) {
  namespace pdb = persistence::db;
  const std::string table(part.table);
  MadeApart out{&part, {}, {}};
  std::vector<std::pair<std::int64_t, std::string>> key;
  for (const auto& row :
       tx.fetch_all("SELECT name, pk FROM pragma_table_info($1, 'main') ORDER BY cid",
                    {pdb::Value::text(table)})) {
    out.columns.push_back(row.text("name"));
    if (row.i64("pk") > 0) key.emplace_back(row.i64("pk"), row.text("name"));
  }
  std::sort(key.begin(), key.end());
  for (auto& k : key) out.key.push_back(std::move(k.second));
  const std::string form = "CREATE TABLE " + table + " (";
  const auto create = stored_sql(tx, "table", table);
  if (!create || create->rfind(form, 0) != 0 || out.key.empty())
    throw std::logic_error("kept table " + table + " cannot be made apart");
  tx.execute("CREATE TEMP TABLE " + create->substr(std::string_view("CREATE TABLE ").size()));
  return out;
}

// Writes to the kept table what its namesake made apart differs in, and
// drops the namesake (before the commit: the temporary table would hide the
// kept one from every later statement of this connection).
void merge_apart(persistence::db::Transaction& tx, const MadeApart& made,
                 const std::string& tenants, const std::string& keys, const KeyRange& range) {
  const std::string table(made.part->table);
  const std::string kept = "main." + table;
  const std::string apart = "temp." + table;
  std::string same_key;
  std::string key_list;
  for (const auto& k : made.key) {
    same_key += (same_key.empty() ? "" : " AND ") + ("x." + k + " = m." + k);
    key_list += (key_list.empty() ? "" : ", ") + k;
  }
  // A value and its storage class alike: 5 and 5.0 compare equal, but a
  // row made again stores what its statement gives.
  std::string same_row = same_key;
  std::string columns;
  for (const auto& c : made.columns) {
    same_row += " AND x." + c + " IS m." + c + " AND typeof(x." + c + ") = typeof(m." + c + ")";
    columns += (columns.empty() ? "" : ", ") + c;
  }
  const std::string differs =
      " AND NOT EXISTS (SELECT 1 FROM " + apart + " x WHERE " + same_row + ")";
  for (const auto& own : made.part->own(tenants, keys, range))
    tx.execute("DELETE FROM " + kept + " AS m WHERE (" + own + ")" + differs);
  tx.execute("DELETE FROM " + kept + " AS m WHERE (" + key_list + ") IN (SELECT " + key_list +
             " FROM " + apart + ")" + differs);
  tx.execute("INSERT INTO " + kept + " (" + columns + ") SELECT " + columns + " FROM " + apart +
             " x WHERE NOT EXISTS (SELECT 1 FROM " + kept + " m WHERE " + same_key + ")");
  tx.execute("DROP TABLE " + apart);
}

// Runs the statements of a chunk of `b` over `range` in `tx`, its tables
// made apart first where it names any (ChunkApart).
void run_chunk(persistence::db::Transaction& tx, const ChunkedBuild& b, const std::string& tenants,
               const std::string& keys, const KeyRange& range) {
  std::vector<MadeApart> made;
  made.reserve(b.apart.size());
  for (const auto& part : b.apart) made.push_back(make_apart(tx, part));
  tx.run_script(b.chunk(tenants, keys, range));
  for (const auto& m : made) merge_apart(tx, m, tenants, keys, range);
}

// What the next chunk of `b` takes, as many keys as `size` holds after
// where the build left off (none when it is not being built).
struct ChunkPlan {
  KeyRange range;
  ChunkKeys taken;
  std::string ids;
  std::string tenants;
};

std::optional<ChunkPlan> plan_chunk(persistence::db::Executor& tx, const ChunkedBuild& b,
                                    KeptChunkSize size) {
  namespace pdb = persistence::db;
  const auto state = tx.fetch_optional("SELECT after FROM " + std::string(pdb::kKeptBuildsTable) +
                                           " WHERE build = $1 AND finished = 0",
                                       {pdb::Value::text(std::string(b.build))});
  if (!state) return std::nullopt;
  ChunkPlan plan{{stored_key(tx, b.key, state->text("after")), std::nullopt}, {}, {}, {}};
  plan.taken = chunk_keys(tx, b.key, plan.range, size);
  std::vector<std::string> seen;
  for (const auto& key : plan.taken.keys) {
    plan.ids += (plan.ids.empty() ? "" : ", ") + sql_literal(key.text(b.key.columns.back()));
    if (!key.has_column("tenant_id")) continue;
    const std::string tenant = key.text("tenant_id");
    if (std::find(seen.begin(), seen.end(), tenant) == seen.end()) {
      plan.tenants += (plan.tenants.empty() ? "" : ", ") + sql_literal(tenant);
      seen.push_back(tenant);
    }
  }
  if (!plan.taken.last) plan.range.upto = quoted_key(b.key, plan.taken.keys.back());
  if (plan.ids.empty()) plan.ids = "NULL";
  if (plan.tenants.empty()) plan.tenants = "NULL";
  return plan;
}

// Denies every write to the file's own tables (a chunk's rows made apart
// go to the connection's temporary ones).
int only_temporary_writes(void*, int action, const char*, const char*, const char* schema,
                          const char*) {
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      return schema != nullptr && std::string_view(schema) == "temp" ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_PRAGMA:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return SQLITE_OK;
    default:
      return SQLITE_DENY;
  }
}

// Reads what the next chunk of `b` reads, the write gate not held: its
// statements run in a read transaction, the tables it makes apart made in
// the connection's temporary schema, and the rows of the kept table it
// stands for read; then all of it is taken back, and every write to the
// file's own tables is refused meanwhile. The chunk that follows, under the
// gate, then finds its pages in the system's cache instead of waiting for
// the disk. The worker asks for it after a chunk taken back: the same keys
// are tried again, and a chunk of one key is then let run whole (a chunk of
// the ledger's entry counts is at least one product, whose entries, some
// 550 at a million order lines, each lie on a page of their own: one such
// chunk, read cold under the gate, took 619 ms). Only a build whose chunk
// writes nothing but the tables it makes apart can be read so; any failure
// only leaves the pages unread.
void warm_chunk(persistence::db::Pool& pool, const ChunkedBuild& b, KeptChunkSize size) {
  if (b.apart.empty()) return;
  try {
    auto tx = pool.begin(persistence::db::TransactionMode::Deferred);
    auto* conn = persistence::db::sqlite_under(tx);
    if (conn == nullptr) return;
    sqlite3* handle = conn->handle();
    struct Authorized {
      sqlite3* db;
      ~Authorized() { sqlite3_set_authorizer(db, nullptr, nullptr); }
    } authorized{handle};
    sqlite3_set_authorizer(handle, &only_temporary_writes, nullptr);
    const auto plan = plan_chunk(tx, b, size);
    if (!plan || (plan->taken.keys.empty() && plan->range.upto)) return;
    for (const auto& part : b.apart) {
      make_apart(tx, part);
      for (const auto& own : part.own(plan->tenants, plan->ids, plan->range))
        tx.fetch_one("SELECT COUNT(*) AS n FROM main." + std::string(part.table) + " AS m WHERE " +
                     own);
    }
    tx.run_script(b.chunk(plan->tenants, plan->ids, plan->range));
    tx.rollback();
  } catch (const std::exception&) {
    // Read or not, the chunk makes its rows under the gate.
  }
}

// The rows of the next keys of `b` as many as `size` holds, in `tx`, and
// its commit (build_kept_chunk).
void fill_kept_chunk(persistence::db::Transaction& tx, const ChunkedBuild& b, KeptChunkSize size,
                     ChunkLimit& limit, std::chrono::steady_clock::time_point started,
                     KeptChunk& out) {
  namespace pdb = persistence::db;
  // The rows the connection has changed so far, its triggers' among them.
  sqlite3* handle = nullptr;
  if (auto* conn = pdb::sqlite_under(tx)) handle = conn->handle();
  const auto changes = [handle]() -> std::int64_t {
    return handle == nullptr ? 0 : sqlite3_total_changes64(handle);
  };
  const std::int64_t changed_before = changes();
  // Read again under the write lock: another connection may have gone on.
  const auto plan = plan_chunk(tx, b, size);
  if (!plan) {
    limit.commit(tx);
    return;
  }
  const auto& taken = plan->taken;
  const auto& keys = taken.keys;
  const auto& range = plan->range;
  out.orders = static_cast<std::int64_t>(keys.size());
  out.lines = taken.lines;
  if (!keys.empty() || !range.upto) run_chunk(tx, b, plan->tenants, plan->ids, range);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (taken.last) {
    note_built(tx, b.build);
    out.finished = true;
  } else {
    tx.execute("UPDATE " + std::string(pdb::kKeptBuildsTable) +
                   " SET after = $2, done = done + $3, seconds = seconds + $4 WHERE build = $1",
               {pdb::Value::text(out.build), pdb::Value::text(key_to_store(tx, b.key, keys.back())),
                pdb::Value::i64(out.orders), pdb::Value::real(seconds)});
  }
  out.changed = changes() - changed_before;
  limit.commit(tx);
}

}  // namespace kept

void read_kept_chunk(persistence::db::Pool& pool, KeptChunkSize size) {
  try {
    if (!aside_tables(pool).empty()) return;
    for (const auto& b : kept_builds(pool))
      if (!b.finished) return warm_chunk(pool, chunked_build(b.table), size);
  } catch (const std::exception&) {
    // Unread: the chunk reads its pages itself.
  }
}

std::string next_kept_chunk(persistence::db::Executor& db) {
  if (const auto aside = aside_tables(db); !aside.empty()) return aside.front();
  for (const auto& b : kept_builds(db))
    if (!b.finished) return b.table;
  return {};
}

KeptChunk build_kept_chunk(persistence::db::Pool& pool, KeptChunkSize size) {
  if (const auto aside = aside_tables(pool); !aside.empty()) {
    KeptChunk times;
    const auto freed = free_aside_chunk(pool, size.lines, size.limit, times);
    // One interrupted before it named its table goes on with the same one.
    if (!freed.table.empty() || times.overran)
      return {.build = freed.table.empty() ? aside.front() : freed.table,
              .lines = freed.rows,
              .finished = freed.dropped && !times.overran,
              .more = true,
              .freeing = true,
              .overran = times.overran,
              .waited = times.waited,
              .committing = times.committing,
              .working = times.working,
              .taking_back = times.taking_back};
  }
  const auto builds = kept_builds(pool);
  const auto first =
      std::find_if(builds.begin(), builds.end(), [](const KeptBuild& k) { return !k.finished; });
  if (first == builds.end()) return {};
  const ChunkedBuild& b = chunked_build(first->table);
  KeptChunk out;
  out.build = std::string(b.build);
  if (size.warm) {
    const auto warming = std::chrono::steady_clock::now();
    warm_chunk(pool, b, size);
    out.warming = std::chrono::steady_clock::now() - warming;
  }
  const auto started = std::chrono::steady_clock::now();
  auto tx = pool.begin();
  const auto began = std::chrono::steady_clock::now();
  out.waited = began - started;
  ChunkLimit limit(tx, size.limit);
  if (!within(tx, limit, [&] { fill_kept_chunk(tx, b, size, limit, started, out); })) {
    out.finished = false;
    out.overran = true;
    out.more = true;
    out.working = *limit.fired() - began;
    out.taking_back = std::chrono::steady_clock::now() - *limit.fired();
    return out;
  }
  out.working = limit.settled() - began;
  out.committing = std::chrono::steady_clock::now() - limit.settled();
  out.more = !out.finished || std::count_if(builds.begin(), builds.end(),
                                            [](const KeptBuild& k) { return !k.finished; }) > 1;
  return out;
}

inline namespace kept {

// The notes of the kept tables being filled in the background.
void start_builds(persistence::db::Executor& db, KeptBuilds) {
  db.execute(kept_builds_table());
  db.execute(kept_building_table());
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
