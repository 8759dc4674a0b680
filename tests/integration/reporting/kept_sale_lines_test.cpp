// The desktop's kept recognised sale lines over the seeded business: after
// each write to a row they are made from (a line's price, an order's
// discount or status, a charge, a delivery's status or day, a delivery
// line, a ledger cost, rows pulled from the cloud) they are the lines made
// afresh from the source rows, and the reports that read them give the
// figures PostgreSQL gives from its statements. The same for the profit and
// loss, which reads those lines and the kept booked spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "application/reporting/executor.hpp"
#include "desktop/state/kept_tables.hpp"
#include "desktop/sync/apply/apply.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/inventory/ledger_queries.hpp"
#include "persistence/reporting/pnl.hpp"
#include "persistence/reporting/trading_reports.hpp"
#include "persistence/trading/party_balances.hpp"
#include "persistence/trading/sales_order_queries.hpp"
#include "seeded_both_back_ends.hpp"
#include "seeded_business.hpp"
#include "support/pg.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace ferrovane::testing {
namespace {

namespace sb = seeded;
using json = nlohmann::json;
namespace rex = application::reporting::executor;
namespace rpa = application::reporting::params;
namespace rt = persistence::reporting::trading;

// Every kept row, as text, in key order.
std::vector<std::string> kept_rows(persistence::db::Pool& db) {
  std::vector<std::string> out;
  for (const auto& row : db.fetch_all(
           "SELECT line_id || '|' || COALESCE(day, '-') || '|' || COALESCE(location_id, '-') || "
           "'|' || COALESCE(product_id, '-') || '|' || COALESCE(customer_id, '-') || '|' || "
           "COALESCE(so_id, '-') || '|' || COALESCE(units, '-') || '|' || COALESCE(revenue, "
           "'-') || '|' || COALESCE(cogs, '-') || '|' || COALESCE(selling_expenses, '-') || '|' || "
           "single AS r "
           "FROM " +
           std::string(rt::kRecognizedSalesTable) + " ORDER BY line_id"))
    out.push_back(row.text("r"));
  return out;
}

// The kept sums per order, day, branch and customer (of the lines' exact
// terms) as their triggers left them, and those sums made from the kept
// rows: the same.
void expect_order_days_as_summed(persistence::db::Pool& db) {
  const std::string sums =
      "so_id || '|' || day || '|' || location_id || '|' || customer_id || '|' || tenant_id || "
      "'|' || lines || '|' || revenue || '|' || cogs || '|' || selling_expenses AS r";
  std::vector<std::string> kept;
  for (const auto& row :
       db.fetch_all("SELECT " + sums + " FROM " + std::string(rt::kRecognizedOrderDaysTable) +
                    " ORDER BY so_id, day, location_id, customer_id, tenant_id"))
    kept.push_back(row.text("r"));
  std::vector<std::string> summed;
  for (const auto& row : db.fetch_all(
           "SELECT " + sums +
           " FROM (SELECT COALESCE(so_id, '') AS so_id, COALESCE(day, '') AS day, "
           "COALESCE(location_id, '') AS location_id, COALESCE(customer_id, '') AS customer_id, "
           "COALESCE(tenant_id, '') AS tenant_id, COUNT(*) AS lines, "
           "exact_sum(COALESCE(pnl_revenue, 0)) AS revenue, exact_sum(COALESCE(pnl_cogs, 0)) AS "
           "cogs, exact_sum(COALESCE(pnl_selling_expenses, 0)) AS selling_expenses FROM " +
           std::string(rt::kRecognizedSalesTable) +
           " GROUP BY 1, 2, 3, 4, 5) ORDER BY so_id, day, location_id, customer_id, tenant_id"))
    summed.push_back(row.text("r"));
  EXPECT_FALSE(kept.empty());
  EXPECT_EQ(kept, summed);
}

// The kept sums per product, month and branch as their triggers left them,
// and those sums made from the kept rows: the same.
void expect_product_months_as_summed(persistence::db::Pool& db) {
  const std::string sums =
      "tenant_id || '|' || month || '|' || location_id || '|' || product_id || '|' || lines || "
      "'|' || singles || '|' || units || '|' || revenue || '|' || cogs AS r";
  const std::string order = " ORDER BY tenant_id, month, location_id, product_id";
  std::vector<std::string> kept;
  for (const auto& row : db.fetch_all("SELECT " + sums + " FROM " +
                                      std::string(rt::kRecognizedProductMonthsTable) + order))
    kept.push_back(row.text("r"));
  std::vector<std::string> summed;
  for (const auto& row : db.fetch_all(
           "SELECT " + sums +
           " FROM (SELECT COALESCE(tenant_id, '') AS tenant_id, COALESCE(substr(day, 1, 7), '') "
           "AS month, COALESCE(location_id, '') AS location_id, COALESCE(product_id, '') AS "
           "product_id, COUNT(*) AS lines, SUM(single) AS singles, COALESCE(scaled_total(units), "
           "0) AS units, exact_sum(COALESCE(pnl_revenue, 0)) AS revenue, "
           "exact_sum(COALESCE(pnl_cogs, 0)) AS cogs FROM " +
           std::string(rt::kRecognizedSalesTable) + " GROUP BY 1, 2, 3, 4)" + order))
    summed.push_back(row.text("r"));
  EXPECT_FALSE(kept.empty());
  EXPECT_EQ(kept, summed);
}

// Each kept line's exact terms, each with its type, beside those the
// documents' own chain of the profit and loss works out for the line (its
// terms written once, for every report): the same, to the last digit. As a
// sorted list: the chain names a line by its order line (one a delivery).
void expect_terms_as_the_documents_give(persistence::db::Pool& db) {
  namespace pnl = persistence::reporting::pnl;
  const auto typed = [](const std::string& column) {
    return "typeof(" + column + ") || ':' || COALESCE(" + column + ", '-')";
  };
  const auto row = [&](const std::array<std::string, 10>& c) {
    std::string out;
    for (const auto& column : c) out += (out.empty() ? "" : " || '|' || ") + typed(column);
    return out + " AS r";
  };
  std::vector<std::string> kept;
  for (const auto& r : db.fetch_all(
           "SELECT " +
           row({"k.so_id", "soi.id", "k.day", "k.location_id", "k.pnl_units", "k.pnl_revenue",
                "k.pnl_cogs", "k.pnl_tax_collected", "k.pnl_other_income",
                "k.pnl_selling_expenses"}) +
           " FROM " + std::string(rt::kRecognizedSalesTable) +
           " k JOIN delivery_items di ON di.id = k.line_id JOIN sales_order_items soi ON soi.id = "
           "di.sales_order_item_id ORDER BY 1"))
    kept.push_back(r.text("r"));
  std::vector<std::string> chain;
  for (const auto& r : db.fetch_all(
           "WITH " + pnl::recognized_lines_cte(pnl::DayRule{}, {}, false) + " SELECT " +
               row({"so_id", "soi_id", "date", "location_id", "units", "revenue", "cogs",
                    "tax_collected", "other_income", "selling_expenses"}) +
               " FROM recognized_sales ORDER BY 1",
           {persistence::db::Value::text(sb::kTenant), persistence::db::Value::text("2000-01-01"),
            persistence::db::Value::text("2100-01-01"), persistence::db::Value::null()}))
    chain.push_back(r.text("r"));
  EXPECT_FALSE(kept.empty());
  EXPECT_EQ(kept, chain);
}

// The kept rows as the triggers left them, then made afresh from every
// source row by the statement the table is first filled with (which works
// out each row's `single` as it writes it): the same.
void expect_kept_as_made_afresh(persistence::db::Pool& db) {
  expect_order_days_as_summed(db);
  expect_product_months_as_summed(db);
  expect_terms_as_the_documents_give(db);
  const auto kept = kept_rows(db);
  db.execute("DELETE FROM " + std::string(rt::kRecognizedSalesTable));
  db.run_script(rt::recognized_sales_refresh("", ""));
  EXPECT_EQ(kept, kept_rows(db));
  expect_terms_as_the_documents_give(db);
  expect_order_days_as_summed(db);
  expect_product_months_as_summed(db);
}

// The reports reading the kept lines, over ranges that read them by day,
// per product or customer, and (sales by product) in whole months with the
// days around them: the same on both back ends.
void expect_reports_equal(persistence::db::Pool& sqlite, persistence::db::Pool& pg) {
  const auto tenant = domain::shared::Uuid::parse(sb::kTenant).value();
  const auto today = domain::shared::BusinessDate::parse("2025-01-15").value();
  for (const auto& [from, to] :
       {std::pair{"2024-04-01", "2024-06-30"}, std::pair{"2024-01-01", "2024-12-31"},
        std::pair{"2024-05-10", "2024-08-15"}, std::pair{"2024-05-01", "2024-05-22"}}) {
    for (const char* code : {"sales_by_product", "customer_net_profit"}) {
      SCOPED_TRACE(std::string(code) + " " + from);
      const auto params = rpa::parse_params({{"date_from", from}, {"date_to", to}}, today);
      EXPECT_EQ(rows_and_summary(rex::execute(sqlite, tenant, code, params)),
                rows_and_summary(rex::execute(pg, tenant, code, params)));
    }
  }
}

// A row of the SQLite file as a pulled change carries it, one column set
// anew and its version raised.
persistence::db::Row row_of(persistence::db::Pool& db, const std::string& table,
                            const std::string& id) {
  return db.fetch_one("SELECT * FROM " + table + " WHERE id = $1",
                      {persistence::db::Value::text(id)});
}

json pulled_row(persistence::db::Pool& db, const std::string& table, const std::string& id,
                const std::string& column, const std::string& value) {
  std::string pairs;
  for (const auto& c :
       db.fetch_all("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid")) {
    if (!pairs.empty()) pairs += ", ";
    pairs += "'" + c.text("name") + "', \"" + c.text("name") + "\"";
  }
  json row = json::parse(
      db.fetch_one("SELECT json_object(" + pairs + ") AS j FROM " + table + " WHERE id = $1",
                   {persistence::db::Value::text(id)})
          .text("j"));
  row[column] = value;
  row["version"] = row["version"].get<std::int64_t>() + 1;
  return row;
}

struct KeptEdit {
  std::string name;
  std::vector<std::string> sql;
};

// Whether the edit changes the tenant's time zone (the kept tables are made
// afresh at the next start).
bool changes_the_zone(const KeptEdit& edit) {
  for (const auto& sql : edit.sql)
    if (sql.rfind("UPDATE tenants", 0) == 0) return true;
  return false;
}

domain::shared::Uuid tenant_id() {
  return domain::shared::Uuid::parse(sb::kTenant).value();
}

std::vector<KeptEdit> kept_edits() {
  const std::string jan_a = sb::seeded_sales_order(1, 'A');
  const std::string of_deliveries = "(SELECT id FROM deliveries WHERE sales_order_id = '";
  return {
      {"a line's price",
       {"UPDATE sales_order_items SET unit_price = '13.2500' WHERE so_id = '" + jan_a +
        "' AND product_id = '" + sb::kFloorTile + "'"}},
      {"an order's discount and tax",
       {"UPDATE sales_orders SET discount_amount = '7.5000', tax_amount = '3.1000' WHERE id = '" +
        sb::seeded_sales_order(3, 'A') + "'"}},
      {"a company charge added and a customer charge deleted",
       {"INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount, "
        "billed_to) VALUES ('" +
            sb::seeded_id(0x40, 1) + "', '" + sb::kTenant + "', '" +
            sb::seeded_sales_order(5, 'B') + "', 'loading', '4.2500', 'company')",
        "DELETE FROM sales_order_charges WHERE sales_order_id = '" +
            sb::seeded_sales_order(2, 'A') + "'"}},
      {"a delivery cancelled",
       {"UPDATE deliveries SET status = 'cancelled' WHERE sales_order_id = '" +
        sb::seeded_sales_order(6, 'A') + "'"}},
      {"a delivery's goods leaving on another day, in another quarter",
       {"UPDATE deliveries SET dispatched_at = '2024-07-02T08:00:00Z' WHERE sales_order_id = '" +
        sb::seeded_sales_order(6, 'B') + "'"}},
      {"goods leaving late on June 30th in UTC: July 1st in Karachi, the next quarter",
       {"UPDATE deliveries SET dispatched_at = '2024-06-30T21:00:00Z' WHERE sales_order_id = '" +
        sb::seeded_sales_order(6, 'B') + "'"}},
      {"the tenant's zone changed: June 30th in New York",
       {"UPDATE tenants SET timezone = 'America/New_York' WHERE id = '" + std::string(sb::kTenant) +
            "'",
        "UPDATE tenants SET timezone = 'Asia/Karachi' WHERE id = '" + std::string(sb::kTenant) +
            "'",
        "UPDATE tenants SET timezone = 'America/New_York' WHERE id = '" + std::string(sb::kTenant) +
            "'"}},
      {"May's second delivery at North leaving in June: its order's lines of Wall Tile in two "
       "months",
       {"UPDATE deliveries SET dispatched_at = '2024-06-03T08:00:00Z' WHERE sales_order_id = '" +
        sb::seeded_sales_order(5, 'B') + "' AND dispatched_at >= '2024-05-23'"}},
      {"a ledger cost",
       {"UPDATE inventory_ledger SET unit_cost = '7.1250' WHERE reference_type = 'delivery' AND "
        "reference_id IN " +
        of_deliveries + sb::seeded_sales_order(4, 'A') + "')"}},
      {"a delivery line deleted and another removed",
       {"UPDATE delivery_items SET deleted_at = '2024-08-01T00:00:00Z' WHERE product_id = '" +
            sb::kGrout + "' AND delivery_id IN " + of_deliveries + sb::seeded_sales_order(8, 'B') +
            "')",
        "DELETE FROM delivery_items WHERE product_id = '" + sb::kEmulsion +
            "' AND delivery_id IN " + of_deliveries + sb::seeded_sales_order(8, 'A') + "')"}},
      {"an order line removed: the order's value shrinks",
       {"UPDATE sales_order_items SET deleted_at = '2024-09-30T00:00:00Z' WHERE so_id = '" +
        sb::seeded_sales_order(9, 'A') + "' AND product_id = '" + sb::kEmulsion + "'"}},
      // Its entry alone, written after, weighs the line at 3,400 against the
      // order's discount: 24 pieces at 141.6667 weighed 3,400.0008.
      {"a line entered as 2 boxes of 12 at 1,700, of an order with a discount",
       {"UPDATE sales_order_items SET stock_quantity = '24.0000', unit_price = '141.6667', "
        "line_total = '3400.0000' WHERE so_id = '" +
            sb::seeded_sales_order(3, 'A') + "' AND product_id = '" + sb::kFloorTile + "'",
        "UPDATE sales_order_items SET entered_quantity = '2.0000', entered_price = '1700.0000' "
        "WHERE so_id = '" +
            sb::seeded_sales_order(3, 'A') + "' AND product_id = '" + sb::kFloorTile + "'"}},
      {"an order cancelled and one deleted",
       {"UPDATE sales_orders SET status = 'cancelled' WHERE id = '" +
            sb::seeded_sales_order(10, 'B') + "'",
        "UPDATE sales_orders SET deleted_at = '2024-11-30T00:00:00Z' WHERE id = '" +
            sb::seeded_sales_order(11, 'A') + "'"}},
  };
}

TEST(KeptSaleLines, FollowEveryWriteOfTheirSourceRows) {
  FV_REQUIRE_PG();
  SeededOnBothBackEnds business;
  auto& sqlite = business.sqlite;
  auto& pg = business.pg;
  ASSERT_TRUE(rt::recognized_sales_kept(*sqlite));
  EXPECT_FALSE(rt::recognized_sales_kept(*pg));
  EXPECT_FALSE(kept_rows(*sqlite).empty());
  expect_kept_as_made_afresh(*sqlite);
  expect_reports_equal(*sqlite, *pg);

  for (const auto& edit : kept_edits()) {
    SCOPED_TRACE(edit.name);
    for (const auto& sql : edit.sql) {
      sqlite->execute(sql);
      pg->execute(sql);
    }
    if (changes_the_zone(edit)) {
      // Until the next start the reports read the tenant's documents.
      EXPECT_FALSE(rt::recognized_sales_kept_for(*sqlite, tenant_id()));
      expect_reports_equal(*sqlite, *pg);
      migrations::local::create_desktop_indexes(*sqlite);
      EXPECT_TRUE(rt::recognized_sales_kept_for(*sqlite, tenant_id()));
    }
    expect_kept_as_made_afresh(*sqlite);
    expect_reports_equal(*sqlite, *pg);
  }

  // Rows pulled from the cloud: a delivery dispatched on another day and a
  // ledger sale row at another cost, written as the sync writes them.
  {
    SCOPED_TRACE("pulled rows");
    namespace apply = desktop::sync::apply;
    using records::cloud::PullChangeRow;
    const auto tenant = domain::shared::Uuid::parse(sb::kTenant).value();
    const std::string delivery =
        sqlite
            ->fetch_one("SELECT id FROM deliveries WHERE sales_order_id = $1",
                        {persistence::db::Value::text(sb::seeded_sales_order(7, 'A'))})
            .text("id");
    const std::string ledger =
        sqlite
            ->fetch_one(
                "SELECT id FROM inventory_ledger WHERE reference_id = $1 AND product_id = $2",
                {persistence::db::Value::text(delivery),
                 persistence::db::Value::text(sb::kFloorTile)})
            .text("id");
    const json moved =
        pulled_row(*sqlite, "deliveries", delivery, "dispatched_at", "2024-10-01T08:00:00Z");
    const json costed = pulled_row(*sqlite, "inventory_ledger", ledger, "unit_cost", "5.5000");
    apply::apply_pull_changes(
        *sqlite, tenant,
        {PullChangeRow{"deliveries", delivery, moved["version"].get<std::int64_t>(), "upsert",
                       moved},
         PullChangeRow{"inventory_ledger", ledger, costed["version"].get<std::int64_t>(), "upsert",
                       costed}});
    EXPECT_EQ(row_of(*sqlite, "deliveries", delivery).text("dispatched_at"),
              "2024-10-01T08:00:00Z");
    pg->execute("UPDATE deliveries SET dispatched_at = '2024-10-01T08:00:00Z' WHERE id = '" +
                delivery + "'");
    pg->execute("UPDATE inventory_ledger SET unit_cost = '5.5000' WHERE id = '" + ledger + "'");
    expect_kept_as_made_afresh(*sqlite);
    expect_reports_equal(*sqlite, *pg);
  }

  // The kept rows are written only as their triggers write them: an
  // INSERT OR REPLACE of a row (the one it replaces taken away first) and
  // deletes. The sums follow both.
  {
    SCOPED_TRACE("a kept row replaced");
    const std::string table(rt::kRecognizedSalesTable);
    sqlite->execute("INSERT OR REPLACE INTO " + table +
                    " SELECT line_id, tenant_id, day, location_id, product_id, customer_id, "
                    "so_id, units, revenue + 7, cogs, selling_expenses, single, pnl_units, "
                    "pnl_revenue, pnl_cogs, pnl_tax_collected, pnl_other_income, "
                    "pnl_selling_expenses FROM " +
                    table + " WHERE line_id = (SELECT MIN(line_id) FROM " + table + ")");
    expect_order_days_as_summed(*sqlite);
    expect_product_months_as_summed(*sqlite);
  }

  // A trigger missing (a file an earlier build wrote): the table is made
  // afresh at the next start, so a write it did not see is in it again.
  {
    SCOPED_TRACE("a trigger missing");
    sqlite->execute("DROP TRIGGER local_recognized_sales_item_update");
    const std::string sql = "UPDATE sales_order_items SET unit_price = '11.0000' WHERE so_id = '" +
                            sb::seeded_sales_order(5, 'A') + "' AND product_id = '" +
                            sb::kFloorTile + "'";
    sqlite->execute(sql);
    pg->execute(sql);
    migrations::local::create_desktop_indexes(*sqlite);
    expect_kept_as_made_afresh(*sqlite);
    expect_reports_equal(*sqlite, *pg);
  }
}

// Every kept booked span, as text, in key order.
std::vector<std::string> span_rows(persistence::db::Pool& db) {
  std::vector<std::string> out;
  for (const auto& row : db.fetch_all(
           "SELECT line_id || '|' || lo || '|' || COALESCE(hi, '-') || '|' || reach || '|' || "
           "COALESCE(location_id, '-') || '|' || COALESCE(product_id, '-') || '|' || so_id || "
           "'|' || amount AS r FROM " +
           std::string(persistence::reporting::pnl::kBookedSpansTable) + " ORDER BY line_id, lo"))
    out.push_back(row.text("r"));
  return out;
}

// Every kept sale day, as text, in key order.
std::vector<std::string> sale_day_rows(persistence::db::Pool& db) {
  std::vector<std::string> out;
  for (const auto& row : db.fetch_all(
           "SELECT tenant_id || '|' || day || '|' || location_id || '|' || lines || '|' || "
           "COALESCE(units, '-') || '|' || COALESCE(revenue, '-') || '|' || COALESCE(cogs, '-') "
           "|| '|' || COALESCE(tax_collected, '-') || '|' || COALESCE(other_income, '-') || '|' "
           "|| COALESCE(selling_expenses, '-') AS r FROM " +
           std::string(persistence::reporting::pnl::kSaleDaysTable) +
           " ORDER BY tenant_id, day, location_id"))
    out.push_back(row.text("r"));
  return out;
}

// Every kept sum of the open-ended spans, as text, in key order.
std::vector<std::string> open_day_rows(persistence::db::Pool& db) {
  std::vector<std::string> out;
  for (const auto& row :
       db.fetch_all("SELECT tenant_id || '|' || level || '|' || period || '|' || location_id || "
                    "'|' || amount AS r FROM " +
                    std::string(persistence::reporting::pnl::kBookedOpenDaysTable) +
                    " ORDER BY tenant_id, level, period, location_id"))
    out.push_back(row.text("r"));
  return out;
}

// The kept spans, their open-ended sums and the sale days as their triggers
// left them, then made afresh from their sources: the same.
void expect_spans_as_made_afresh(persistence::db::Pool& db) {
  namespace pnl = persistence::reporting::pnl;
  const auto open = open_day_rows(db);
  db.run_script(pnl::booked_open_days_refresh("", "", ""));
  EXPECT_EQ(open, open_day_rows(db));
  const auto kept = span_rows(db);
  db.execute("DELETE FROM " + std::string(pnl::kBookedSpansTable));
  db.run_script(pnl::booked_spans_refresh("", ""));
  EXPECT_EQ(kept, span_rows(db));
  const auto days = sale_day_rows(db);
  EXPECT_FALSE(days.empty());
  db.execute("DELETE FROM " + std::string(pnl::kSaleDaysTable));
  db.run_script(pnl::sale_days_refresh());
  EXPECT_EQ(days, sale_day_rows(db));
}

// The fourteen figures in four places.
std::vector<std::string> pnl_texts(const persistence::reporting::pnl::PnlTotals& t) {
  std::vector<std::string> out;
  for (const auto& d : {t.revenue, t.returns, t.net_revenue, t.cogs, t.returned_cost,
                        t.gross_profit, t.damage_loss, t.expenses, t.payroll, t.net_profit,
                        t.tax_collected, t.other_income, t.booked_undispatched, t.units})
    out.push_back(domain::shared::Decimal::to_text(domain::shared::Decimal::rescale(d, 4)));
  return out;
}

// The totals and days over ranges that end before, among and after the
// edited documents, for the business, a branch and a product: the desktop's
// from its kept rows, PostgreSQL's from the documents.
void expect_pnl_equal(persistence::db::Pool& sqlite, persistence::db::Pool& pg, bool kept = true) {
  namespace pnl = persistence::reporting::pnl;
  namespace db = persistence::db;
  ASSERT_EQ(pnl::pnl_kept(sqlite), kept);
  const auto tenant = domain::shared::Uuid::parse(sb::kTenant).value();
  const std::vector<std::pair<const char*, pnl::PnlFilter>> filters{
      {"company", {}},
      {"North", {domain::shared::Uuid::parse(sb::kNorthBranch).value(), {}}},
      {"Floor Tile", {std::nullopt, {domain::shared::Uuid::parse(sb::kFloorTile).value()}}}};
  for (const auto& [from, to] :
       {std::pair{"2024-01-01", "2024-12-31"}, std::pair{"2024-05-22", "2024-05-22"},
        std::pair{"2024-12-01", "2024-12-06"}, std::pair{"2024-12-07", "2024-12-27"},
        std::pair{"2024-12-28", "2025-01-02"}, std::pair{"2025-01-03", "2025-03-31"}})
    for (const auto& [name, filter] : filters) {
      SCOPED_TRACE(std::string(name) + " " + from + ".." + to);
      EXPECT_EQ(
          pnl_texts(pnl::pnl_totals(sqlite, db::BackendKind::Sqlite, tenant, from, to, filter)),
          pnl_texts(pnl::pnl_totals(pg, db::BackendKind::Postgres, tenant, from, to, filter)));
      const auto days = pnl::pnl_by_day(sqlite, db::BackendKind::Sqlite, tenant, from, to, filter);
      const auto pg_days = pnl::pnl_by_day(pg, db::BackendKind::Postgres, tenant, from, to, filter);
      ASSERT_EQ(days.size(), pg_days.size());
      for (std::size_t i = 0; i < days.size(); ++i) {
        EXPECT_EQ(days[i].date, pg_days[i].date);
        EXPECT_EQ(pnl_texts(days[i].totals), pnl_texts(pg_days[i].totals)) << days[i].date;
      }
    }
}

// A dispatched delivery line given another key (another product, another
// delivery of its order, a delivery of another order): the kept row of its
// old key goes, its old and new deliveries' lines are made again, and the
// reports and the profit and loss stay those made afresh and PostgreSQL's.
TEST(KeptSaleLines, FollowADispatchedLineMovedToAnotherKey) {
  FV_REQUIRE_PG();
  SeededOnBothBackEnds business;
  auto& sqlite = business.sqlite;
  auto& pg = business.pg;
  const std::string of_deliveries = "(SELECT id FROM deliveries WHERE sales_order_id = '";
  const std::string twin = sb::seeded_id(0x42, 1);
  const std::string first_line =
      "(SELECT id FROM delivery_items WHERE deleted_at IS NULL AND delivery_id IN " +
      of_deliveries + sb::seeded_sales_order(3, 'B') + "') ORDER BY id LIMIT 1)";
  const std::vector<KeptEdit> moves = {
      // A second line of the same product in the delivery: the two share
      // what the delivery's goods cost, so moving one away changes the
      // other's kept row too.
      {"a second line of a dispatched line's product in its delivery",
       {"INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) SELECT '" +
        twin +
        "', tenant_id, delivery_id, product_id, unit_id, sales_order_item_id, '1.0000', "
        "'0.0000' FROM delivery_items WHERE id = " +
        first_line}},
      {"that line moved to another product",
       {"UPDATE delivery_items SET product_id = '" + std::string(sb::kFloorTile) +
        "' WHERE id = '" + twin + "'"}},
      {"that line moved to a delivery of another order",
       {"UPDATE delivery_items SET delivery_id = (SELECT id FROM deliveries WHERE sales_order_id "
        "= '" +
        sb::seeded_sales_order(4, 'B') + "' ORDER BY id LIMIT 1) WHERE id = '" + twin + "'"}},
      {"a dispatched delivery line moved to another product",
       {"UPDATE delivery_items SET product_id = '" + std::string(sb::kFloorTile) +
        "' WHERE id = (SELECT id FROM delivery_items WHERE deleted_at IS NULL AND delivery_id IN " +
        of_deliveries + sb::seeded_sales_order(3, 'B') + "') ORDER BY id LIMIT 1)"}},
      {"a dispatched delivery line moved to another delivery of its order",
       {"UPDATE delivery_items SET delivery_id = (SELECT id FROM deliveries WHERE sales_order_id "
        "= '" +
        sb::seeded_sales_order(5, 'B') +
        "' ORDER BY dispatched_at LIMIT 1) WHERE id = (SELECT di.id FROM delivery_items di JOIN "
        "deliveries d ON d.id = di.delivery_id WHERE di.deleted_at IS NULL AND d.sales_order_id "
        "= '" +
        sb::seeded_sales_order(5, 'B') + "' ORDER BY d.dispatched_at DESC, di.id LIMIT 1)"}},
      {"a dispatched delivery line moved to a delivery of another order",
       {"UPDATE delivery_items SET delivery_id = (SELECT id FROM deliveries WHERE sales_order_id "
        "= '" +
        sb::seeded_sales_order(4, 'B') +
        "' ORDER BY id LIMIT 1) WHERE id = (SELECT id FROM delivery_items WHERE deleted_at IS "
        "NULL AND delivery_id IN " +
        of_deliveries + sb::seeded_sales_order(2, 'B') + "') ORDER BY id LIMIT 1)"}},
  };
  for (const auto& edit : moves) {
    SCOPED_TRACE(edit.name);
    for (const auto& sql : edit.sql) {
      EXPECT_EQ(sqlite->execute(sql), 1) << sql;
      pg->execute(sql);
    }
    expect_kept_as_made_afresh(*sqlite);
    expect_reports_equal(*sqlite, *pg);
    expect_pnl_equal(*sqlite, *pg);
  }
}

std::vector<KeptEdit> booked_edits() {
  const std::string dec_a = sb::seeded_sales_order(12, 'A');
  const std::string dec_b = sb::seeded_sales_order(12, 'B');
  const std::string delivery = sb::seeded_id(0x41, 1);
  const std::string wall_line = "(SELECT id FROM sales_order_items WHERE so_id = '" + dec_b +
                                "' AND product_id = '" + sb::kWallTile + "')";
  return {
      {"December's North order dispatched in part on the 28th, a line at a time",
       {"INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, status, dispatched_at) VALUES ('" +
            delivery + "', '" + sb::kTenant + "', 'DLV-K-1', '" + dec_b + "', '" + sb::kChenab +
            "', '" + sb::kNorthBranch + "', 'dispatched', '2024-12-28T09:00:00Z')",
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
            sb::seeded_id(0x41, 2) + "', '" + sb::kTenant + "', '" + delivery + "', '" +
            sb::kWallTile + "', '" + sb::kUnitPc + "', " + wall_line + ", '3.0000', '0.0000')"}},
      {"a dispatched quantity changed",
       {"UPDATE delivery_items SET stock_quantity = '1.0000' WHERE id = '" +
        sb::seeded_id(0x41, 2) + "'"}},
      {"the dispatch moved into the next year",
       {"UPDATE deliveries SET dispatched_at = '2025-01-02T09:00:00Z' WHERE id = '" + delivery +
        "'"}},
      {"the dispatch moved to the 6th late in the UTC evening: the 7th in Karachi",
       {"UPDATE deliveries SET dispatched_at = '2024-12-06T20:30:00Z' WHERE id = '" + delivery +
        "'"}},
      {"the tenant's zone changed: the 6th in New York",
       {"UPDATE tenants SET timezone = 'America/New_York' WHERE id = '" + std::string(sb::kTenant) +
        "'"}},
      {"a zone that is none: UTC days",
       {"UPDATE tenants SET timezone = 'Mars/Olympus' WHERE id = '" + std::string(sb::kTenant) +
        "'"}},
      {"the tenant's zone back to Karachi",
       {"UPDATE tenants SET timezone = 'Asia/Karachi' WHERE id = '" + std::string(sb::kTenant) +
        "'"}},
      {"an ordered quantity, an order's discount and its day",
       {"UPDATE sales_order_items SET stock_quantity = '12.0000' WHERE so_id = '" + dec_a +
            "' AND product_id = '" + sb::kFloorTile + "'",
        "UPDATE sales_orders SET discount_amount = '20.0000', order_date = '2024-12-03' WHERE "
        "id = '" +
            dec_a + "'"}},
      {"a line entered as 2 boxes of 12 at 1,700, of an order with a discount",
       {"UPDATE sales_order_items SET stock_quantity = '24.0000', unit_price = '141.6667', "
        "line_total = '3400.0000' WHERE so_id = '" +
            dec_a + "' AND product_id = '" + sb::kFloorTile + "'",
        "UPDATE sales_order_items SET entered_quantity = '2.0000', entered_price = '1700.0000' "
        "WHERE so_id = '" +
            dec_a + "' AND product_id = '" + sb::kFloorTile + "'"}},
      {"an order's shipping, other income once its goods leave",
       {"UPDATE sales_orders SET shipping_amount = '12.5000' WHERE id = '" +
        sb::seeded_sales_order(7, 'A') + "'"}},
      {"an order back to draft, and booked again",
       {"UPDATE sales_orders SET status = 'draft' WHERE id = '" + dec_b + "'",
        "UPDATE sales_orders SET status = 'confirmed' WHERE id = '" + dec_b + "'"}},
      {"a delivery cancelled",
       {"UPDATE deliveries SET status = 'cancelled' WHERE sales_order_id = '" + dec_a + "'"}},
      {"a delivery line deleted and an order line removed",
       {"DELETE FROM delivery_items WHERE id = '" + sb::seeded_id(0x41, 2) + "'",
        "UPDATE sales_order_items SET deleted_at = '2024-12-30T00:00:00Z' WHERE so_id = '" + dec_b +
            "' AND product_id = '" + sb::kGrout + "'"}},
      {"an order deleted",
       {"UPDATE sales_orders SET deleted_at = '2024-12-31T00:00:00Z' WHERE id = '" + dec_a + "'"}},
  };
}

TEST(KeptProfitAndLoss, FollowsEveryWriteOfItsSourceRows) {
  FV_REQUIRE_PG();
  SeededOnBothBackEnds business;
  auto& sqlite = business.sqlite;
  auto& pg = business.pg;
  EXPECT_FALSE(persistence::reporting::pnl::pnl_kept(*pg));
  EXPECT_FALSE(span_rows(*sqlite).empty());
  expect_spans_as_made_afresh(*sqlite);
  expect_pnl_equal(*sqlite, *pg);

  for (const auto& edit : booked_edits()) {
    SCOPED_TRACE(edit.name);
    for (const auto& sql : edit.sql) {
      sqlite->execute(sql);
      pg->execute(sql);
    }
    if (changes_the_zone(edit)) {
      // Until the next start the P&L reads the tenant's documents.
      EXPECT_FALSE(persistence::reporting::pnl::pnl_kept_for(*sqlite, tenant_id()));
      expect_pnl_equal(*sqlite, *pg);
      migrations::local::create_desktop_indexes(*sqlite);
      EXPECT_TRUE(persistence::reporting::pnl::pnl_kept_for(*sqlite, tenant_id()));
    }
    expect_spans_as_made_afresh(*sqlite);
    expect_pnl_equal(*sqlite, *pg);
  }

  // Rows pulled from the cloud: an order line's quantity and a delivery's
  // day, written as the sync writes them.
  {
    SCOPED_TRACE("pulled rows");
    namespace apply = desktop::sync::apply;
    using records::cloud::PullChangeRow;
    const auto tenant = domain::shared::Uuid::parse(sb::kTenant).value();
    const std::string line =
        sqlite
            ->fetch_one("SELECT id FROM sales_order_items WHERE so_id = $1 AND product_id = $2",
                        {persistence::db::Value::text(sb::seeded_sales_order(12, 'B')),
                         persistence::db::Value::text(sb::kWallTile)})
            .text("id");
    const std::string delivery =
        sqlite
            ->fetch_one("SELECT id FROM deliveries WHERE sales_order_id = $1",
                        {persistence::db::Value::text(sb::seeded_sales_order(11, 'B'))})
            .text("id");
    const json more = pulled_row(*sqlite, "sales_order_items", line, "stock_quantity", "6.0000");
    const json later =
        pulled_row(*sqlite, "deliveries", delivery, "dispatched_at", "2024-12-29T08:00:00Z");
    apply::apply_pull_changes(
        *sqlite, tenant,
        {PullChangeRow{"sales_order_items", line, more["version"].get<std::int64_t>(), "upsert",
                       more},
         PullChangeRow{"deliveries", delivery, later["version"].get<std::int64_t>(), "upsert",
                       later}});
    EXPECT_EQ(row_of(*sqlite, "sales_order_items", line).text("stock_quantity"), "6.0000");
    pg->execute("UPDATE sales_order_items SET stock_quantity = '6.0000' WHERE id = '" + line + "'");
    pg->execute("UPDATE deliveries SET dispatched_at = '2024-12-29T08:00:00Z' WHERE id = '" +
                delivery + "'");
    expect_kept_as_made_afresh(*sqlite);
    expect_spans_as_made_afresh(*sqlite);
    expect_pnl_equal(*sqlite, *pg);
  }

  // A trigger missing (a file an earlier build wrote): the spans are made
  // afresh at the next start.
  {
    SCOPED_TRACE("a trigger missing");
    sqlite->execute("DROP TRIGGER local_pnl_booked_spans_item_update");
    const std::string sql = "UPDATE sales_order_items SET unit_price = '30.0000' WHERE so_id = '" +
                            sb::seeded_sales_order(12, 'B') + "' AND product_id = '" +
                            sb::kWallTile + "'";
    sqlite->execute(sql);
    pg->execute(sql);
    migrations::local::create_desktop_indexes(*sqlite);
    expect_spans_as_made_afresh(*sqlite);
    expect_pnl_equal(*sqlite, *pg);
  }
}

// A wholesale order of many lines with a discount of its own, written in
// one transaction as a command writes it: its lines only note the order,
// whose spans are made once, at the commit, and equal ones made afresh. A
// transaction rolled back leaves nothing noted and the spans as they were.
// A write whose order was left noted (its file closed before the end of the
// write) has its spans made at the next start, as the write's end makes them.
TEST(KeptProfitAndLoss, AnOrderOfManyLinesGetsItsSpansOnceAtItsCommit) {
  FV_REQUIRE_PG();
  namespace pnl = persistence::reporting::pnl;
  SeededOnBothBackEnds business;
  auto& sqlite = business.sqlite;
  auto& pg = business.pg;
  const std::string pending(pnl::kBookedSpansPendingTable);
  const auto noted = [&](persistence::db::Executor& db) {
    return db.fetch_one("SELECT COUNT(*) AS n FROM " + pending).i64("n");
  };
  const std::string order = sb::seeded_id(0x42, 1);
  const std::string delivery = sb::seeded_id(0x42, 2);
  const std::array products{sb::kFloorTile, sb::kWallTile, sb::kGrout};
  std::vector<std::string> sql{
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES ('" +
      order + "', '" + sb::kTenant + "', 'SO-K-W', '" + sb::kChenab + "', '" + sb::kNorthBranch +
      "', 'confirmed', '2024-12-10', '930.0000', '47.5000', '0.0000', '882.5000', '" + sb::kOwner +
      "')"};
  for (int k = 0; k < 30; ++k)
    sql.push_back(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "stock_quantity, unit_price, line_total) VALUES ('" +
        sb::seeded_id(0x43, k) + "', '" + sb::kTenant + "', '" + order + "', '" + products[k % 3] +
        "', '" + sb::kUnitPc + "', '" + std::to_string(k % 4 + 1) + ".0000', '" +
        std::to_string(k % 5 + 5) + ".0000', '" +
        std::to_string((k % 4 + 1) * (k % 5 + 5) - k % 2) + ".0000')");
  sql.push_back(
      "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
      "from_location_id, status, dispatched_at) VALUES ('" +
      delivery + "', '" + sb::kTenant + "', 'DLV-K-W', '" + order + "', '" + sb::kChenab + "', '" +
      sb::kNorthBranch + "', 'dispatched', '2024-12-20T09:00:00Z')");
  sql.push_back(
      "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
      "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
      sb::seeded_id(0x42, 3) + "', '" + sb::kTenant + "', '" + delivery + "', '" + products[0] +
      "', '" + sb::kUnitPc + "', '" + sb::seeded_id(0x43, 0) + "', '1.0000', '0.0000')");
  {
    auto tx = sqlite->begin();
    for (const auto& s : sql) tx.execute(s);
    EXPECT_EQ(noted(tx), 1);
    EXPECT_FALSE(tx.fetch_optional(
        "SELECT 1 AS kept FROM " + std::string(pnl::kBookedSpansTable) + " WHERE so_id = $1",
        {persistence::db::Value::text(order)}));
    tx.commit();
  }
  for (const auto& s : sql) pg->execute(s);
  EXPECT_EQ(noted(*sqlite), 0);
  const auto spans = span_rows(*sqlite);
  EXPECT_EQ(sqlite
                ->fetch_one("SELECT COUNT(DISTINCT line_id) AS n FROM " +
                                std::string(pnl::kBookedSpansTable) + " WHERE so_id = $1",
                            {persistence::db::Value::text(order)})
                .i64("n"),
            30);
  expect_spans_as_made_afresh(*sqlite);
  expect_pnl_equal(*sqlite, *pg);

  {
    SCOPED_TRACE("rolled back");
    auto tx = sqlite->begin();
    tx.execute("UPDATE sales_orders SET discount_amount = '99.0000' WHERE id = '" + order + "'");
    EXPECT_EQ(noted(tx), 1);
    tx.rollback();
    EXPECT_EQ(noted(*sqlite), 0);
    EXPECT_EQ(spans, span_rows(*sqlite));
  }

  {
    SCOPED_TRACE("a planned delivery");
    // A delivery whose goods have not left makes no span: its own writes and
    // its lines' note nothing (its full update writes the row and sends
    // every line again); a line of the dispatched delivery does.
    const std::string planned = sb::seeded_id(0x42, 4);
    const std::string line = sb::seeded_id(0x42, 5);
    auto tx = sqlite->begin();
    tx.execute(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, status) VALUES ('" +
        planned + "', '" + sb::kTenant + "', 'DLV-K-P', '" + order + "', '" + sb::kChenab + "', '" +
        sb::kNorthBranch + "', 'planned')");
    tx.execute(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
        line + "', '" + sb::kTenant + "', '" + planned + "', '" + products[1] + "', '" +
        sb::kUnitPc + "', '" + sb::seeded_id(0x43, 1) + "', '1.0000', '0.0000')");
    for (const char* write :
         {"UPDATE delivery_items SET stock_quantity = '2.0000' WHERE id = '",
          "UPDATE delivery_items SET deleted_at = '2024-12-21T00:00:00Z' WHERE id = '",
          "DELETE FROM delivery_items WHERE id = '"})
      tx.execute(write + line + "'");
    tx.execute(
        "UPDATE deliveries SET notes = 'Gate 2', updated_at = '2024-12-22T10:00:00Z' WHERE "
        "id = '" +
        planned + "'");
    EXPECT_EQ(noted(tx), 0);
    tx.execute("UPDATE delivery_items SET stock_quantity = '2.0000' WHERE id = '" +
               sb::seeded_id(0x42, 3) + "'");
    EXPECT_EQ(noted(tx), 1);
    tx.rollback();
  }

  {
    SCOPED_TRACE("left noted");
    const std::string edit = "UPDATE sales_order_items SET unit_price = '31.0000' WHERE id = '" +
                             sb::seeded_id(0x43, 7) + "'";
    {
      // Committed by its own statement, not by the connection's commit: as
      // a file closed between a write and its end leaves it.
      auto conn = sqlite->acquire();
      conn.execute("BEGIN IMMEDIATE");
      conn.execute(edit);
      conn.execute("COMMIT");
    }
    pg->execute(edit);
    EXPECT_EQ(noted(*sqlite), 1);
    migrations::local::create_desktop_indexes(*sqlite);
    EXPECT_EQ(noted(*sqlite), 0);
    EXPECT_NE(spans, span_rows(*sqlite));
    expect_spans_as_made_afresh(*sqlite);
    expect_pnl_equal(*sqlite, *pg);
  }
}

// The booked balance of orders never dispatched in full, as the desktop adds
// it up from the kept sums of the years, months and days before a day:
// around the first and last days of months and years, on an order's own day
// and a partial dispatch's, and on the last day there is, equal to what
// PostgreSQL gives from the documents, for the business and for each branch.
// Each write leaves the sums as made afresh.
TEST(KeptProfitAndLoss, TheBalanceOfOrdersNeverDispatchedInFullAddsUpTheDaysBeforeTheEnd) {
  FV_REQUIRE_PG();
  namespace pnl = persistence::reporting::pnl;
  namespace db = persistence::db;
  SeededOnBothBackEnds business;
  auto& sqlite = business.sqlite;
  auto& pg = business.pg;
  const auto run = [&](const std::string& sql) {
    sqlite->execute(sql);
    pg->execute(sql);
  };
  // Open orders: one of a branch on 5 March 2024, one of the other on 10
  // December 2024 with a discount of its own, one on the first day of 2025;
  // a third of the December order's line leaves on 2 February 2025.
  struct Open {
    int n;
    const std::string& branch;
    const char* day;
    const char* discount;
  };
  for (const Open& o : {Open{1, sb::kNorthBranch, "2024-03-05", "0.0000"},
                        Open{2, sb::kMainBranch, "2024-12-10", "7.0000"},
                        Open{3, sb::kNorthBranch, "2025-01-01", "0.0000"}}) {
    const std::string order = sb::seeded_id(0x44, o.n);
    run("INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES ('" +
        order + "', '" + sb::kTenant + "', 'SO-K-O" + std::to_string(o.n) + "', '" + sb::kChenab +
        "', '" + o.branch + "', 'confirmed', '" + o.day + "', '100.0000', '" + o.discount +
        "', '0.0000', '100.0000', '" + sb::kOwner + "')");
    run("INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "stock_quantity, unit_price, line_total) VALUES ('" +
        sb::seeded_id(0x45, o.n) + "', '" + sb::kTenant + "', '" + order + "', '" + sb::kFloorTile +
        "', '" + sb::kUnitPc + "', '3.0000', '33.3400', '100.0000')");
  }
  run("INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
      "from_location_id, status, dispatched_at) VALUES ('" +
      sb::seeded_id(0x46, 1) + "', '" + sb::kTenant + "', 'DLV-K-O', '" + sb::seeded_id(0x44, 2) +
      "', '" + sb::kChenab + "', '" + sb::kMainBranch + "', 'dispatched', '2025-02-02T09:00:00Z')");
  run("INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
      "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
      sb::seeded_id(0x46, 2) + "', '" + sb::kTenant + "', '" + sb::seeded_id(0x46, 1) + "', '" +
      sb::kFloorTile + "', '" + sb::kUnitPc + "', '" + sb::seeded_id(0x45, 2) +
      "', '1.0000', '0.0000')");
  // Kept at every level: each of the three orders' years and months.
  for (const auto& [level, period] :
       {std::pair{0, "2024-03-05"}, std::pair{1, "2024-12"}, std::pair{2, "2025"}})
    EXPECT_TRUE(sqlite->fetch_optional("SELECT 1 AS kept FROM " +
                                           std::string(pnl::kBookedOpenDaysTable) +
                                           " WHERE level = $1 AND period = $2",
                                       {db::Value::i64(level), db::Value::text(period)}))
        << level << " " << period;
  expect_spans_as_made_afresh(*sqlite);

  const auto tenant = domain::shared::Uuid::parse(sb::kTenant).value();
  const std::vector<std::pair<const char*, pnl::PnlFilter>> filters{
      {"company", {}},
      {"North", {domain::shared::Uuid::parse(sb::kNorthBranch).value(), {}}},
      {"main", {domain::shared::Uuid::parse(sb::kMainBranch).value(), {}}}};
  const auto expect_balances_equal = [&] {
    for (const char* day : {"2024-01-01", "2024-03-04", "2024-03-05", "2024-03-06", "2024-03-31",
                            "2024-04-01", "2024-12-09", "2024-12-10", "2024-12-31", "2025-01-01",
                            "2025-02-01", "2025-02-02", "2025-02-28", "2025-12-31", "9999-12-31"})
      for (const auto& [name, filter] : filters) {
        SCOPED_TRACE(std::string(name) + " " + day);
        EXPECT_EQ(
            pnl_texts(pnl::pnl_totals(*sqlite, db::BackendKind::Sqlite, tenant, day, day, filter)),
            pnl_texts(pnl::pnl_totals(*pg, db::BackendKind::Postgres, tenant, day, day, filter)));
      }
  };
  expect_balances_equal();

  // Dispatched in full, cancelled, moved to another branch and year: each
  // leaves the sums as made afresh, and the balances as PostgreSQL's.
  for (const auto& [name, sql] :
       {std::pair{"the rest of the December order dispatched",
                  "UPDATE delivery_items SET stock_quantity = '3.0000' WHERE id = '" +
                      sb::seeded_id(0x46, 2) + "'"},
        std::pair{"the March order cancelled",
                  "UPDATE sales_orders SET status = 'cancelled' WHERE id = '" +
                      sb::seeded_id(0x44, 1) + "'"},
        std::pair{"the January order moved to the main branch and into 2024",
                  "UPDATE sales_orders SET location_id = '" + sb::kMainBranch +
                      "', order_date = '2024-11-30' WHERE id = '" + sb::seeded_id(0x44, 3) +
                      "'"}}) {
    SCOPED_TRACE(name);
    run(sql);
    expect_spans_as_made_afresh(*sqlite);
    expect_balances_equal();
  }
}

// Every row of `table`, each as the JSON array of its columns, in order.
// The order search's entries by what they hold (their keys are numbered as
// they are made), with the count of each of its two tables (none when both
// are empty).
std::vector<std::string> table_rows(persistence::db::Pool& db, const std::string& table) {
  std::vector<std::string> out;
  if (table == "local_order_search") {
    for (const auto& row : db.fetch_all(
             "SELECT json_array(k.kind, k.source_id, k.document_id, f.body) AS r FROM "
             "local_order_search f JOIN local_order_search_keys k ON k.key = f.rowid ORDER BY 1"))
      out.push_back(row.text("r"));
    const auto counts = db.fetch_one(
        "SELECT (SELECT COUNT(*) FROM local_order_search) AS entries, (SELECT COUNT(*) FROM "
        "local_order_search_keys) AS keys");
    if (counts.i64("entries") + counts.i64("keys") > 0)
      out.push_back(std::to_string(counts.i64("entries")) + " " +
                    std::to_string(counts.i64("keys")));
    return out;
  }
  std::string columns;
  for (const auto& c :
       db.fetch_all("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid"))
    columns += (columns.empty() ? "" : ", ") + ("\"" + c.text("name") + "\"");
  for (const auto& row :
       db.fetch_all("SELECT json_array(" + columns + ") AS r FROM " + table + " ORDER BY 1"))
    out.push_back(row.text("r"));
  return out;
}

// A stock ledger entry of the seeded tenant.
std::string ledger_entry(int n, const std::string& product, const std::string& location,
                         const char* type, const char* quantity, const char* cost, const char* at) {
  return "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
         "quantity, unit_cost, reference_type, performed_by, performed_at) VALUES ('" +
         sb::seeded_id(0x42, n) + "', '" + sb::kTenant + "', '" + product + "', '" + location +
         "', '" + type + "', '" + quantity + "', '" + cost + "', 'adjustment', '" + sb::kOwner +
         "', '" + at + "')";
}

// One entry of `product` (its first by id, or its `n`th).
std::string entry_of(const std::string& product, int n = 0) {
  return "(SELECT id FROM inventory_ledger WHERE product_id = '" + product +
         "' ORDER BY id LIMIT 1 OFFSET " + std::to_string(n) + ")";
}

// Ledger writes landing while the entry counts are filled a product at a
// time (their products in key order: floor tile, wall tile, emulsion,
// grout): to products already made again and to ones not yet, and moving
// an entry from one to the other.
std::vector<KeptEdit> ledger_count_edits() {
  return {
      {"a sale of the floor tile, whose counts are made, a receipt of the grout, whose are "
       "not, and an emulsion entry taken out",
       {ledger_entry(1, sb::kFloorTile, sb::kMainBranch, "sale", "-2.0000", "5.0000",
                     "2024-03-31T23:30:00Z"),
        ledger_entry(2, sb::kGrout, sb::kNorthBranch, "receipt", "40.0000", "1.2500",
                     "2024-02-29T10:00:00Z"),
        "UPDATE inventory_ledger SET deleted_at = '2024-12-01T00:00:00Z' WHERE id = " +
            entry_of(sb::kEmulsion)}},
      {"a grout entry moved to the floor tile, to the other branch and into another month, "
       "and another's quantity changed",
       {"UPDATE inventory_ledger SET product_id = '" + sb::kFloorTile + "', location_id = '" +
            sb::kNorthBranch +
            "', performed_at = '2024-01-31T08:00:00Z' WHERE id = " + entry_of(sb::kGrout),
        "UPDATE inventory_ledger SET quantity = '-7.0000' WHERE id = " + entry_of(sb::kGrout)}},
      {"the emulsion entry taken out put back, and another deleted",
       {"UPDATE inventory_ledger SET deleted_at = NULL WHERE deleted_at IS NOT NULL AND "
        "product_id = '" +
            sb::kEmulsion + "'",
        "DELETE FROM inventory_ledger WHERE id = " + entry_of(sb::kEmulsion, 1)}},
  };
}

// The same while the stock month sums are filled: receipts' costs, a
// sale's last day of a month, an entry moved between products.
std::vector<KeptEdit> stock_month_edits() {
  return {
      {"a floor tile receipt's cost, and a grout sale on the last evening of a month",
       {"UPDATE inventory_ledger SET unit_cost = '9.5000' WHERE movement_type = 'receipt' AND "
        "product_id = '" +
            sb::kFloorTile + "'",
        "UPDATE inventory_ledger SET performed_at = '2024-04-30T23:59:00Z' WHERE id = " +
            entry_of(sb::kGrout, 1)}},
      {"a wall tile sale moved to the floor tile, and a grout receipt in a month of its own",
       {"UPDATE inventory_ledger SET product_id = '" + sb::kFloorTile +
            "' WHERE id = " + entry_of(sb::kWallTile, 1),
        ledger_entry(3, sb::kGrout, sb::kMainBranch, "receipt", "12.0000", "3.0000",
                     "2023-11-15T09:00:00Z")}},
      {"an emulsion entry deleted",
       {"DELETE FROM inventory_ledger WHERE id = " + entry_of(sb::kEmulsion, 1)}},
  };
}

// The same for the order search, filled by its sources' ids.
std::vector<KeptEdit> order_search_edits() {
  return {
      {"a customer renamed",
       {"UPDATE customers SET name = 'Amna Ceramics', phone = '0300-7654321' "
        "WHERE id = '" +
        sb::kAmna + "'"}},
      {"an order renumbered",
       {"UPDATE sales_orders SET so_number = 'SO-RENUMBERED' WHERE id = '" +
        sb::seeded_sales_order(4, 'B') + "'"}},
      {"a line given a bill reference",
       {"UPDATE sales_order_items SET bill_reference = 'BILL-77' WHERE id = (SELECT id FROM "
        "sales_order_items WHERE so_id = '" +
        sb::seeded_sales_order(2, 'B') + "' ORDER BY id LIMIT 1)"}},
      {"a new customer",
       {"INSERT INTO customers (id, tenant_id, code, name, phone, city) VALUES "
        "('" +
        sb::seeded_id(0x11, 9) + "', '" + sb::kTenant +
        "', 'C-9', 'Zubair Traders', '042-9999999', 'Multan')"}},
  };
}

// The same for the party balances, filled a customer or supplier at a time.
std::vector<KeptEdit> party_balance_edits() {
  return {
      {"a payment moved from one customer to another",
       {"UPDATE transactions SET party_id = '" + sb::kChenab +
        "' WHERE id = (SELECT id FROM transactions WHERE party_id = '" + sb::kAmna +
        "' ORDER BY id LIMIT 1)"}},
      {"an order given to another customer, and a purchase order cancelled",
       {"UPDATE sales_orders SET customer_id = '" + sb::kAmna + "' WHERE id = '" +
            sb::seeded_sales_order(3, 'B') + "'",
        "UPDATE purchase_orders SET status = 'cancelled' WHERE id = (SELECT id FROM "
        "purchase_orders WHERE supplier_id = '" +
            sb::kTariq + "' ORDER BY id LIMIT 1)"}},
      {"a payment no longer posted",
       {"UPDATE transactions SET status = 'draft' WHERE id = (SELECT id FROM transactions "
        "WHERE party_id = '" +
        sb::kBilal + "' ORDER BY id LIMIT 1)"}},
  };
}

// The readers of the tables filled by keys of their own, on both back ends
// alike: the ledger page's totals and a deep page (the entry counts), the
// stock reports (the month sums), the order list's search (the order
// search) and the parties' balances.
void expect_kept_readers_equal(persistence::db::Pool& sqlite, persistence::db::Pool& pg) {
  namespace lq = persistence::inventory;
  namespace pt = persistence::trading;
  const auto tenant = tenant_id();
  const auto uuid = [](const std::string& id) { return domain::shared::Uuid::parse(id).value(); };
  for (const auto& filter :
       {lq::LedgerQueryFilter{},
        lq::LedgerQueryFilter{
            .date_from = domain::shared::BusinessDate::parse("2024-02-10").value(),
           .date_to = domain::shared::BusinessDate::parse("2024-06-20").value()},
        lq::LedgerQueryFilter{.product_id = uuid(sb::kFloorTile)}}) {
    const auto ids = [&](persistence::db::Pool& db) {
      const auto page = lq::list_page(db, tenant, filter, 2, 3);
      std::vector<std::string> out{std::to_string(page.total)};
      for (const auto& e : page.items) out.push_back(e.id.to_string());
      const auto summary = lq::ledger_summary(db, tenant, filter);
      for (const auto n :
           {summary.product_count, summary.total_entries, summary.entries_in, summary.entries_out})
        out.push_back(std::to_string(n));
      for (const auto& d : {summary.total_in, summary.total_out, summary.net_movement})
        out.push_back(d.to_string());
      return out;
    };
    EXPECT_EQ(ids(sqlite), ids(pg));
  }
  const auto today = domain::shared::BusinessDate::parse("2025-01-15").value();
  for (const char* code : {"inventory_valuation", "slow_moving_stock", "inventory_turnover"}) {
    SCOPED_TRACE(code);
    const auto params =
        rpa::parse_params({{"date_from", "2024-03-01"}, {"date_to", "2024-09-30"}}, today);
    EXPECT_EQ(rows_and_summary(rex::execute(sqlite, tenant, code, params)),
              rows_and_summary(rex::execute(pg, tenant, code, params)));
  }
  for (const char* search : {"SO-", "amna", "BILL-77", "Zubair", "RENUMBERED"}) {
    SCOPED_TRACE(search);
    const auto found = [&](persistence::db::Pool& db) {
      records::trading::SalesOrderPageFilter f;
      f.search = search;
      f.page_size = 100;
      const auto page = pt::list_sales_order_page(db, tenant, f);
      std::vector<std::string> out{std::to_string(page.total)};
      for (const auto& row : page.items) out.push_back(row.id.to_string());
      std::sort(out.begin() + 1, out.end());
      return out;
    };
    EXPECT_EQ(found(sqlite), found(pg));
  }
  for (const auto kind : {pt::PartyKind::Customer, pt::PartyKind::Supplier}) {
    const auto balances = [&](persistence::db::Pool& db) {
      std::map<std::string, std::string> out;
      for (const auto& [party, balance] :
           pt::party_balances(db, kind, tenant, std::nullopt, std::nullopt))
        out[party.to_string()] = balance.to_string();
      return out;
    };
    EXPECT_EQ(balances(sqlite), balances(pg));
  }
}

// The kept tables filled in chunks, in the order they are filled, with
// those kept from them, and one trigger of each of the builds (dropping it
// makes the build start): each with the statement counting its keys, the
// writes that land between its chunks when it is made by keys of its own,
// and the tables it fills.
struct ChunkedCase {
  const char* build;
  const char* trigger;
  const char* keys;
  std::vector<KeptEdit> (*edits)();
  std::vector<std::string> tables;
};

const std::vector<ChunkedCase>& chunked_cases() {
  static const std::vector<ChunkedCase> cases{
      // The profit and loss's first, made by sales orders (as are the last
      // three): the edits of these land between any of their chunks.
      {"local_recognized_sales",
       "local_recognized_sales_order_insert",
       "SELECT COUNT(*) AS n FROM sales_orders",
       nullptr,
       {"local_recognized_sales", "local_recognized_order_days", "local_pnl_sale_days",
        "local_recognized_product_months"}},
      {"local_pnl_booked_spans",
       "local_pnl_booked_spans_order_insert",
       "SELECT COUNT(*) AS n FROM sales_orders",
       nullptr,
       {"local_pnl_booked_spans", "local_pnl_booked_open_days"}},
      {"local_order_search",
       "local_order_search_customers_update",
       "SELECT (SELECT COUNT(*) FROM sales_orders) + (SELECT COUNT(*) FROM sales_order_items) + "
       "(SELECT COUNT(*) FROM customers) + (SELECT COUNT(*) FROM quotations) AS n",
       order_search_edits,
       {"local_order_search"}},
      {"local_ledger_month_counts",
       "local_ledger_month_counts_update",
       "SELECT COUNT(DISTINCT product_id) AS n FROM inventory_ledger WHERE deleted_at IS NULL",
       ledger_count_edits,
       {"local_ledger_month_counts"}},
      {"local_stock_month_sums",
       "local_stock_month_sums_delete",
       "SELECT COUNT(DISTINCT product_id) AS n FROM inventory_ledger WHERE deleted_at IS NULL",
       stock_month_edits,
       {"local_stock_month_sums"}},
      {"local_party_balances",
       "local_party_balances_transactions_update",
       "SELECT (SELECT COUNT(*) FROM customers) + (SELECT COUNT(*) FROM suppliers) AS n",
       party_balance_edits,
       {"local_party_balances"}},
      {"local_sales_team_orders",
       "local_sales_team_orders_order_insert",
       "SELECT COUNT(*) AS n FROM sales_orders",
       nullptr,
       {"local_sales_team_orders", "local_sales_team_parts"}},
      {"local_sales_order_paid",
       "local_sales_order_paid_order_insert",
       "SELECT COUNT(*) AS n FROM sales_orders",
       nullptr,
       {"local_sales_order_paid"}},
      {"local_booked_sales_lines",
       "local_booked_sales_lines_item_insert",
       "SELECT COUNT(*) AS n FROM sales_orders",
       nullptr,
       {"local_booked_sales_lines"}},
  };
  return cases;
}

const std::vector<std::string>& chunked_tables() {
  static const std::vector<std::string> tables = [] {
    std::vector<std::string> out;
    for (const auto& c : chunked_cases()) out.insert(out.end(), c.tables.begin(), c.tables.end());
    return out;
  }();
  return tables;
}

void drop_one_trigger_of_each_build(persistence::db::Pool& db) {
  for (const auto& c : chunked_cases()) db.execute(std::string("DROP TRIGGER ") + c.trigger);
}

std::map<std::string, std::vector<std::string>> chunked_rows(persistence::db::Pool& db) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& table : chunked_tables()) out[table] = table_rows(db, table);
  return out;
}

// A start that finds the kept tables not as written makes them empty and
// answers; a worker then fills them a chunk of their keys at a time while
// writes land between its chunks: for the tables made by sales orders,
// edits, cancels, deletes, a dispatch and a change of zone; for those made
// by products, parties or their sources' rows, writes of the ledger, the
// parties and the searched texts, to keys already made again and to keys
// not yet. Meanwhile the reports, the P&L and the readers of those tables
// read the documents and give PostgreSQL's figures; a start midway goes on
// where the build was (one after a change of zone starts the lines and
// spans over); once the last chunk is made every table equals the same
// table built afresh at once.
TEST(KeptTablesInTheBackground, EqualAFreshBuildWhateverLandsBetweenTheirChunks) {
  FV_REQUIRE_PG();
  namespace pnl = persistence::reporting::pnl;
  namespace ml = migrations::local;
  SeededOnBothBackEnds business;
  auto& sqlite = business.sqlite;
  auto& pg = business.pg;
  const auto orders = sqlite->fetch_one("SELECT COUNT(*) AS n FROM sales_orders").i64("n");
  ASSERT_GT(orders, 20);

  // A file whose kept tables are complete: a start in the background mode
  // writes nothing and leaves no build.
  ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  expect_kept_readers_equal(*sqlite, *pg);

  drop_one_trigger_of_each_build(*sqlite);
  sqlite->execute("DROP INDEX local_booked_sales_lines_product");
  sqlite->execute("DROP INDEX local_order_search_keys_source");
  // A kept line an earlier trigger left behind for an order since gone.
  sqlite->execute(
      "INSERT INTO local_recognized_sales (line_id, tenant_id, day, so_id, "
      "pnl_revenue) VALUES ('gone-line', '" +
      std::string(sb::kTenant) + "', '2024-05-02', 'gone-order', 5)");
  // Counts, sums and balances an earlier trigger got wrong, of a product
  // and a party still there and of ones since gone, in the tables kept as
  // they are: their chunks take them away, and their readers read the
  // documents until then.
  std::string days;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d)
    days += ", " + persistence::inventory::ledger_day_column(d);
  for (const auto& [product, month] :
       {std::pair{sb::kWallTile, "'2023-01'"}, std::pair{std::string("gone-product"), "month"}})
    sqlite->execute("INSERT INTO local_ledger_month_counts SELECT tenant_id, location_id, '" +
                    product + "', " + month + ", quantity, n" + days +
                    " FROM local_ledger_month_counts WHERE product_id = '" + sb::kWallTile +
                    "' LIMIT 1");
  sqlite->execute(
      "INSERT INTO local_stock_month_sums SELECT tenant_id, '2023-01', product_id, location_id, "
      "quantity, receipt_quantity, receipt_value, outgoing, last_sale, n FROM "
      "local_stock_month_sums WHERE product_id = '" +
      sb::kWallTile + "' LIMIT 1");
  for (const auto& party : {sb::kAmna, std::string("gone-party")})
    sqlite->execute("INSERT INTO local_party_balances VALUES ('" + std::string(sb::kTenant) +
                    "', 'customer', '" + party + "', 'gone-branch', 1000000, 0, 1)");
  ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
  {
    const auto builds = ml::kept_builds(*sqlite);
    ASSERT_EQ(builds.size(), chunked_cases().size());
    for (std::size_t i = 0; i < builds.size(); ++i) {
      SCOPED_TRACE(builds[i].table);
      EXPECT_EQ(builds[i].table, chunked_cases()[i].build);
      EXPECT_EQ(builds[i].done, 0);
      EXPECT_EQ(builds[i].total, sqlite->fetch_one(chunked_cases()[i].keys).i64("n"));
    }
  }
  // Tables as written keep their rows (made again chunk by chunk); one of
  // an earlier form (here an index missing) is made empty.
  EXPECT_FALSE(table_rows(*sqlite, "local_recognized_sales").empty());
  EXPECT_FALSE(table_rows(*sqlite, "local_ledger_month_counts").empty());
  EXPECT_TRUE(table_rows(*sqlite, "local_booked_sales_lines").empty());
  EXPECT_TRUE(table_rows(*sqlite, "local_order_search").empty());
  EXPECT_FALSE(rt::recognized_sales_kept(*sqlite));
  EXPECT_FALSE(rt::recognized_order_days_kept(*sqlite));
  EXPECT_FALSE(rt::booked_lines_kept(*sqlite));
  expect_reports_equal(*sqlite, *pg);
  expect_pnl_equal(*sqlite, *pg, false);
  expect_kept_readers_equal(*sqlite, *pg);

  // The writes of each build, and those of the builds made by sales orders.
  auto by_orders = kept_edits();
  for (auto& edit : booked_edits()) by_orders.push_back(std::move(edit));
  std::map<std::string, std::vector<KeptEdit>> edits;
  for (const auto& c : chunked_cases())
    if (c.edits) edits[c.build] = c.edits();
  std::map<std::string, std::size_t> landed;
  // Whether the P&L reads its kept tables: once neither its lines nor its
  // spans are being filled.
  const auto pnl_ready = [&] {
    for (const auto& b : ml::kept_builds(*sqlite))
      if (!b.finished &&
          (b.table == rt::kRecognizedSalesTable || b.table == pnl::kBookedSpansTable))
        return false;
    return true;
  };
  std::size_t next = 0;
  int chunks = 0;
  for (;;) {
    // Chunks of one or two keys: the last of a build is rarely full, and
    // one of four keys takes three chunks.
    const auto chunk = ml::build_kept_chunk(*sqlite, {.orders = 1 + chunks % 2});
    ++chunks;
    ASSERT_LT(chunks, 800) << "the build does not end";
    if (!chunk.more) break;
    auto& own = edits.contains(chunk.build) ? edits[chunk.build] : by_orders;
    auto& done = landed[edits.contains(chunk.build) ? chunk.build : ""];
    if (done == own.size()) continue;
    const auto& edit = own[done++];
    ++next;
    SCOPED_TRACE(edit.name);
    for (const auto& sql : edit.sql) {
      sqlite->execute(sql);
      pg->execute(sql);
    }
    // A change of zone (not one to the zone it was) notes the tenant.
    const bool zone =
        changes_the_zone(edit) &&
        sqlite->fetch_optional("SELECT 1 AS stale FROM " + std::string(pnl::kBookedSpansStaleTable))
            .has_value();
    if (zone || next % 4 == 0) {
      // A start midway goes on with every build where it was, but after a
      // change of zone makes the lines and the spans empty again, and the
      // ledger's counts (kept on the tenant's days) again from their first
      // product.
      const auto before = ml::kept_builds(*sqlite);
      ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
      const auto after = ml::kept_builds(*sqlite);
      std::size_t again = 0;
      for (const auto& a : after) {
        SCOPED_TRACE(a.table);
        if (zone && (a.table == rt::kRecognizedSalesTable || a.table == pnl::kBookedSpansTable ||
                     a.table == persistence::inventory::kLedgerMonthCountsTable)) {
          EXPECT_EQ(a.done, 0);
          EXPECT_FALSE(a.finished);
          ++again;
          continue;
        }
        const auto b = std::find_if(before.begin(), before.end(),
                                    [&](const ml::KeptBuild& k) { return k.table == a.table; });
        ASSERT_NE(b, before.end());
        EXPECT_EQ(a.done, b->done);
        EXPECT_EQ(a.finished, b->finished);
      }
      if (zone)
        EXPECT_EQ(again, 3u);
      else
        EXPECT_EQ(after.size(), before.size());
    }
    if (next % 3 == 0) {
      expect_reports_equal(*sqlite, *pg);
      expect_pnl_equal(*sqlite, *pg, pnl_ready());
      expect_kept_readers_equal(*sqlite, *pg);
    }
  }
  EXPECT_EQ(landed[""], by_orders.size()) << "every edit landed while a table was being filled";
  for (const auto& [build, own] : edits) EXPECT_EQ(landed[build], own.size()) << build;
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  EXPECT_TRUE(rt::recognized_sales_kept_for(*sqlite, tenant_id()));
  EXPECT_TRUE(rt::booked_lines_kept(*sqlite));
  expect_reports_equal(*sqlite, *pg);
  expect_pnl_equal(*sqlite, *pg);
  expect_kept_readers_equal(*sqlite, *pg);

  const auto filled = chunked_rows(*sqlite);
  for (const auto& c : chunked_cases())
    EXPECT_GT(filled.at(c.tables.front()).size(), 1u) << c.build;
  drop_one_trigger_of_each_build(*sqlite);
  ml::create_desktop_indexes(*sqlite);
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  const auto afresh = chunked_rows(*sqlite);
  for (const auto& table : chunked_tables()) EXPECT_EQ(filled.at(table), afresh.at(table)) << table;
}

// A migrated SQLCipher desktop file in `dir` holding the seeded business rows.
std::shared_ptr<persistence::db::Pool> seeded_desktop_file(const TempDir& dir) {
  persistence::db::SqliteOptions o;
  o.path = dir / "local.db";
  o.key_hex = std::string(64, 'c');
  auto sqlite = open_migrated_sqlite(o, Schema::Desktop);
  for (const auto& sql : seeded::seeded_business_rows(true)) sqlite->execute(sql);
  return sqlite;
}

std::vector<std::string> aside_tables(persistence::db::Pool& db) {
  std::vector<std::string> out;
  for (const auto& row : db.fetch_all("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                      "name LIKE 'local_kept_aside%' ORDER BY name"))
    out.push_back(row.text("name"));
  return out;
}

// A start that finds a table of an earlier form, or one of the sums kept
// from the kept lines not as written while the lines are, sets it aside
// (with the tables kept from it) instead of dropping it: the tables under
// their names are made empty in the start's short transaction, and the
// first chunks free the old rows and every index's pages a few rows at a
// time, each of them under its size, then fill them, while edits land
// between them and a start midway goes on with what is left. Meanwhile the
// reports read the documents and equal PostgreSQL's; at the end nothing is
// set aside, the file is sound, and every table equals a fresh build at
// once.
TEST(KeptTablesInTheBackground, AnOldFormOrASumMadeAloneWaitsForNoStart) {
  FV_REQUIRE_PG();
  namespace ml = migrations::local;
  struct Case {
    const char* name;
    std::vector<std::string> sql;
    // Made empty under their names.
    std::vector<std::string> emptied;
  };
  for (const Case& c : {
           // Its rows with NULLs in indexed columns, as walk-in sales and
           // lines outside the profit and loss have: freeing them must not
           // stall on rows it cannot find by their index keys.
           Case{"the kept lines, an index of an earlier form",
                {"UPDATE local_recognized_sales SET customer_id = NULL, pnl_revenue = NULL",
                 "DROP INDEX local_recognized_sales_branch_products",
                 "CREATE INDEX local_recognized_sales_branch_products ON local_recognized_sales "
                 "(tenant_id, product_id, location_id, day)"},
                {"local_recognized_sales", "local_recognized_order_days", "local_pnl_sale_days",
                 "local_recognized_product_months"}},
           Case{"the spans, an index missing",
                {"UPDATE local_pnl_booked_spans SET location_id = NULL, amount = NULL",
                 "DROP INDEX local_pnl_booked_spans_reach"},
                {"local_pnl_booked_spans", "local_pnl_booked_open_days"}},
           Case{"the salesperson orders, their index of an earlier form",
                {"DROP INDEX local_sales_team_orders_days",
                 "CREATE INDEX local_sales_team_orders_days ON local_sales_team_orders "
                 "(order_date)"},
                {"local_sales_team_orders", "local_sales_team_parts"}},
           Case{"the stock month sums, an index missing",
                {"DROP INDEX local_stock_month_sums_odd"},
                {"local_stock_month_sums"}},
           // Its full-text table is dropped and made again, not set aside.
           Case{"the order search, its keys' index missing",
                {"DROP INDEX local_order_search_keys_source"},
                {"local_order_search"}},
           Case{"the order days made alone",
                {"DROP TRIGGER local_recognized_order_days_insert"},
                {"local_recognized_order_days"}},
           Case{"the sale days made alone",
                {"DROP TRIGGER local_pnl_sale_days_insert"},
                {"local_pnl_sale_days"}},
           Case{"the product months made alone",
                {"DROP TRIGGER local_recognized_product_months_insert"},
                {"local_recognized_product_months"}},
       }) {
    SCOPED_TRACE(c.name);
    SeededOnBothBackEnds business;
    auto& sqlite = business.sqlite;
    auto& pg = business.pg;
    const auto complete = chunked_rows(*sqlite);
    for (const auto& sql : c.sql) sqlite->execute(sql);
    ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
    const auto aside = aside_tables(*sqlite);
    ASSERT_GE(aside.size(), c.emptied.size());
    // The file is whole while they wait to be freed.
    EXPECT_EQ(sqlite->fetch_one("PRAGMA integrity_check").text("integrity_check"), "ok");
    std::map<std::string, std::int64_t> held;
    std::map<std::string, std::int64_t> freed;
    for (const auto& table : aside)
      held[table] = sqlite->fetch_one("SELECT COUNT(*) AS n FROM " + table).i64("n");
    for (const auto& table : c.emptied) {
      EXPECT_FALSE(complete.at(table).empty()) << table;
      EXPECT_TRUE(table_rows(*sqlite, table).empty()) << table;
    }
    // The other tables are left as they are.
    for (const auto& [table, rows] : complete) {
      if (std::find(c.emptied.begin(), c.emptied.end(), table) == c.emptied.end()) {
        EXPECT_EQ(table_rows(*sqlite, table), rows) << table;
      }
    }
    expect_reports_equal(*sqlite, *pg);

    auto edits = kept_edits();
    std::erase_if(edits, changes_the_zone);
    std::size_t next = 0;
    int freeing = 0;
    for (int chunks = 0;; ++chunks) {
      ASSERT_LT(chunks, 3'000) << "the build does not end";
      const ml::KeptChunkSize size{.lines = 3 + chunks % 5};
      const auto chunk = ml::build_kept_chunk(*sqlite, size);
      if (!chunk.more) break;
      if (chunk.freeing) {
        ++freeing;
        EXPECT_LE(chunk.lines, size.lines);
        EXPECT_NE(std::find(aside.begin(), aside.end(), chunk.build), aside.end()) << chunk.build;
        freed[chunk.build] += chunk.lines;
      }
      if (next == edits.size()) continue;
      const auto& edit = edits[next++];
      SCOPED_TRACE(edit.name);
      for (const auto& sql : edit.sql) {
        sqlite->execute(sql);
        pg->execute(sql);
      }
      if (next == 2) {
        // A start midway sets nothing more aside and goes on with the rest.
        const auto left = aside_tables(*sqlite);
        ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
        EXPECT_EQ(aside_tables(*sqlite), left);
        EXPECT_FALSE(left.empty()) << "set aside tables outlast the first edits";
      }
      if (next % 3 == 0) expect_reports_equal(*sqlite, *pg);
    }
    EXPECT_GT(freeing, static_cast<int>(aside.size()));
    // Each row freed once.
    EXPECT_EQ(freed, held);
    EXPECT_EQ(next, edits.size());
    EXPECT_TRUE(aside_tables(*sqlite).empty());
    EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
    EXPECT_EQ(sqlite->fetch_one("PRAGMA integrity_check").text("integrity_check"), "ok");
    expect_reports_equal(*sqlite, *pg);
    expect_pnl_equal(*sqlite, *pg);
    const auto filled = chunked_rows(*sqlite);
    drop_one_trigger_of_each_build(*sqlite);
    ml::create_desktop_indexes(*sqlite);
    const auto afresh = chunked_rows(*sqlite);
    for (const auto& table : chunked_tables())
      EXPECT_EQ(filled.at(table), afresh.at(table)) << table;
  }
}

// A sum kept from the kept lines made alone in chunks of its own key equals
// the same sum made at once from the same lines, those of an order since
// gone and one of no day (kept in the month "") among them.
TEST(KeptTablesInTheBackground, ASumMadeAloneInChunksEqualsItMadeAtOnce) {
  namespace ml = migrations::local;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  for (const auto& [line, day] :
       {std::pair{"gone-line", "'2024-05-02'"}, std::pair{"no-day-line", "NULL"}})
    sqlite->execute(
        "INSERT INTO local_recognized_sales (line_id, tenant_id, day, so_id, pnl_revenue) "
        "VALUES ('" +
        std::string(line) + "', '" + sb::kTenant + "', " + day + ", 'gone-order', 5)");
  for (const auto& [table, trigger] :
       {std::pair{"local_recognized_order_days", "local_recognized_order_days_insert"},
        std::pair{"local_pnl_sale_days", "local_pnl_sale_days_insert"},
        std::pair{"local_recognized_product_months", "local_recognized_product_months_insert"}}) {
    SCOPED_TRACE(table);
    sqlite->execute(std::string("DROP TRIGGER ") + trigger);
    ml::create_desktop_indexes(*sqlite);
    const auto at_once = table_rows(*sqlite, table);
    ASSERT_FALSE(at_once.empty());
    sqlite->execute(std::string("DROP TRIGGER ") + trigger);
    ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
    ASSERT_EQ(ml::kept_builds(*sqlite).size(), 1u);
    EXPECT_EQ(ml::kept_builds(*sqlite).front().table, table);
    int chunks = 0;
    while (ml::build_kept_chunk(*sqlite, {.lines = 4}).more) ASSERT_LT(++chunks, 500);
    EXPECT_GT(chunks, 3);
    EXPECT_EQ(table_rows(*sqlite, table), at_once);
  }
}

// A start at once drops what a start in the background set aside.
TEST(KeptTablesInTheBackground, AStartAtOnceDropsWhatIsSetAside) {
  namespace ml = migrations::local;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  const auto complete = chunked_rows(*sqlite);
  sqlite->execute("DROP INDEX local_booked_sales_lines_product");
  ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
  ASSERT_FALSE(aside_tables(*sqlite).empty());
  ml::build_kept_chunk(*sqlite, {.lines = 2});
  ml::create_desktop_indexes(*sqlite);
  EXPECT_TRUE(aside_tables(*sqlite).empty());
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  EXPECT_EQ(sqlite->fetch_one("PRAGMA integrity_check").text("integrity_check"), "ok");
  EXPECT_EQ(chunked_rows(*sqlite), complete);
}

// A file closed between a write outside a transaction and its end leaves
// the orders it touched noted. A start settles those notes as the write's
// end would have (the noted orders' rows made again), and builds nothing:
// the kept tables are then those a start at once makes afresh.
TEST(KeptTablesInTheBackground, AFileClosedWithNotesLeftIsSettledAtItsStart) {
  namespace ml = migrations::local;
  namespace rt = persistence::reporting::trading;
  namespace pnl = persistence::reporting::pnl;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  const std::string order = sqlite
                                ->fetch_one(
                                    "SELECT so_id FROM sales_order_items WHERE so_id IN "
                                    "(SELECT sales_order_id FROM deliveries) LIMIT 1")
                                .text("so_id");
  {
    auto conn = sqlite->acquire();
    conn.execute("BEGIN IMMEDIATE");
    conn.execute(
        "UPDATE sales_order_items SET unit_price = '31.0000', line_total = '62.0000' "
        "WHERE so_id = '" +
        order + "'");
    conn.execute("UPDATE sales_orders SET discount_amount = '1.5000' WHERE id = '" + order + "'");
    conn.execute("COMMIT");
  }
  for (const auto table : {rt::kRecognizedSalesPendingTable, rt::kSalesTeamPendingTable,
                           pnl::kBookedSpansPendingTable})
    ASSERT_GT(sqlite->fetch_one("SELECT COUNT(*) AS n FROM " + std::string(table)).i64("n"), 0)
        << table;
  ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  for (const auto table : persistence::db::kSettledAtCommitTables)
    EXPECT_EQ(sqlite->fetch_one("SELECT COUNT(*) AS n FROM " + std::string(table)).i64("n"), 0)
        << table;
  const auto settled = chunked_rows(*sqlite);
  drop_one_trigger_of_each_build(*sqlite);
  ml::create_desktop_indexes(*sqlite);
  EXPECT_EQ(chunked_rows(*sqlite), settled);
}

// The program's worker fills what a start left to fill, on its own thread,
// and ends: the tables are then those a start at once makes.
TEST(KeptTablesInTheBackground, TheWorkerFillsThemAndEnds) {
  namespace ml = migrations::local;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  const auto complete = chunked_rows(*sqlite);
  drop_one_trigger_of_each_build(*sqlite);
  ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
  ASSERT_EQ(ml::kept_builds(*sqlite).size(), chunked_cases().size());
  std::int64_t orders = 0;
  desktop::state::KeptTablesWorker worker(
      sqlite,
      [&](const ml::KeptChunk& chunk, std::chrono::nanoseconds) { orders += chunk.orders; });
  worker.start();
  worker.join();
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  EXPECT_GE(orders, 5 * sqlite->fetch_one("SELECT COUNT(*) AS n FROM sales_orders").i64("n"));
  EXPECT_EQ(chunked_rows(*sqlite), complete);
  // Nothing left: a worker started again does nothing.
  desktop::state::KeptTablesWorker idle(
      sqlite, [&](const ml::KeptChunk&, std::chrono::nanoseconds) { ADD_FAILURE(); });
  idle.start();
  idle.join();
}

// A change of the tenant's zone while the program runs (pulled, or saved on
// this device) makes the kept tables again in the background as a start
// does: the preparation shows while they fill, the reports read the
// documents meanwhile, and the tables end as a start at once makes them in
// the new zone. A zone changed while the worker still fills is made once it
// is done. Nothing noted, nothing is made.
TEST(KeptTablesInTheBackground, AChangeOfZoneMakesThemAgainWhileTheProgramRuns) {
  namespace ml = migrations::local;
  namespace pnl = persistence::reporting::pnl;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  std::int64_t chunks = 0;
  bool shown = false;  // the progress said preparing while a chunk was made
  desktop::state::KeptTablesWorker worker(
      sqlite, [&](const ml::KeptChunk& chunk, std::chrono::nanoseconds) {
        ++chunks;
        if (chunk.more && !ml::kept_builds(*sqlite).empty()) shown = true;
      });
  worker.remake_stale();
  worker.join();
  EXPECT_EQ(chunks, 0);

  for (const char* zone : {"Asia/Dubai", "America/New_York"}) {
    SCOPED_TRACE(zone);
    sqlite->execute(
        "UPDATE tenants SET timezone = $1 WHERE id = $2",
        {persistence::db::Value::text(zone), persistence::db::Value::text(sb::kTenant)});
    EXPECT_TRUE(ml::kept_tables_stale(*sqlite));
    EXPECT_FALSE(pnl::pnl_kept_for(*sqlite, tenant_id()));
    worker.remake_stale();
    // The zone changes again while it fills: made once more after.
    if (std::string(zone) == "America/New_York")
      sqlite->execute("UPDATE tenants SET timezone = 'Asia/Tokyo' WHERE id = $1",
                      {persistence::db::Value::text(sb::kTenant)});
    worker.remake_stale();
    worker.join();
    EXPECT_FALSE(ml::kept_tables_stale(*sqlite));
    EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
    EXPECT_TRUE(pnl::pnl_kept_for(*sqlite, tenant_id()));
    expect_kept_as_made_afresh(*sqlite);
    expect_spans_as_made_afresh(*sqlite);
  }
  EXPECT_GT(chunks, 0);
  EXPECT_TRUE(shown);
}

// Triggers that make every chunk run far past a millisecond: on the write
// that ends each chunk of a fill (its build's progress noted, or the build
// finished) and on each row a chunk frees of `aside`.
void slow_every_chunk(persistence::db::Pool& db, const std::vector<std::string>& aside) {
  db.execute("CREATE TABLE test_slow (n INTEGER)");
  db.execute(
      "INSERT INTO test_slow SELECT a.value FROM json_each('[1,2,3,4,5,6,7,8]') a, "
      "json_each('[1,2,3,4,5,6,7,8]') b");
  const std::string burn = " BEGIN SELECT COUNT(*) FROM test_slow a, test_slow b, test_slow c; END";
  db.execute("CREATE TRIGGER test_slow_progress AFTER UPDATE ON local_kept_builds" + burn);
  for (std::size_t i = 0; i < aside.size(); ++i)
    db.execute("CREATE TRIGGER test_slow_free_" + std::to_string(i) + " AFTER DELETE ON " +
               aside[i] + burn);
}

// A chunk still working past its limit is taken back whole, whatever it
// was doing (freeing rows of a table set aside, or filling, its last write
// among them): nothing it did stays, and it names what it had taken, which
// the same chunk without the limit then makes. Once every chunk has been
// taken back once and made, the tables are those a start at once makes.
TEST(KeptTablesInTheBackground, AChunkPastItsLimitIsTakenBackWhole) {
  namespace ml = migrations::local;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  const auto complete = chunked_rows(*sqlite);
  drop_one_trigger_of_each_build(*sqlite);
  sqlite->execute("DROP INDEX local_booked_sales_lines_product");
  ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
  const auto aside = aside_tables(*sqlite);
  ASSERT_FALSE(aside.empty());
  slow_every_chunk(*sqlite, aside);
  const auto state = [&] {
    auto rows = chunked_rows(*sqlite);
    rows["builds"] = table_rows(*sqlite, "local_kept_builds");
    for (const auto& table : aside_tables(*sqlite)) rows[table] = table_rows(*sqlite, table);
    return rows;
  };
  int taken_back = 0;
  int named = 0;
  std::set<std::string> builds;
  for (int chunks = 0;; ++chunks) {
    ASSERT_LT(chunks, 1'000) << "the build does not end";
    const auto before = state();
    const ml::KeptChunkSize size{.lines = 2 + chunks % 3};
    auto limited = size;
    limited.limit = std::chrono::milliseconds(1);
    const auto over = ml::build_kept_chunk(*sqlite, limited);
    // The chunk that drops what is left of a table set aside deletes no row.
    if (!(over.freeing && over.finished)) {
      SCOPED_TRACE(over.build);
      ASSERT_TRUE(over.overran);
      EXPECT_TRUE(over.more);
      EXPECT_FALSE(over.finished);
      ++taken_back;
      builds.insert(over.build);
      EXPECT_EQ(state(), before);
      const auto made = ml::build_kept_chunk(*sqlite, size);
      EXPECT_FALSE(made.overran);
      EXPECT_EQ(made.build, over.build);
      // Unless the limit came before it had taken any (a busy machine).
      if (over.lines > 0) {
        ++named;
        EXPECT_EQ(made.lines, over.lines);
        EXPECT_EQ(made.orders, over.orders);
      }
      if (!made.more) break;
    }
  }
  EXPECT_GE(builds.size(), chunked_cases().size() + 1) << "every build and a freeing";
  EXPECT_GT(taken_back, static_cast<int>(builds.size()));
  EXPECT_GT(named, 0);
  // The pool's connections are handed out again with no limit left on
  // them, here and on another thread.
  const auto burn = [&] {
    EXPECT_GT(sqlite->fetch_one("SELECT COUNT(*) AS n FROM test_slow a, test_slow b, test_slow c")
                  .i64("n"),
              0);
  };
  burn();
  std::thread(burn).join();
  EXPECT_TRUE(aside_tables(*sqlite).empty());
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  EXPECT_EQ(sqlite->fetch_one("PRAGMA integrity_check").text("integrity_check"), "ok");
  EXPECT_EQ(chunked_rows(*sqlite), complete);
}

// The same for a chunk whose work runs past its limit only at its commit
// (the spans' open days are added up then): it is taken back whole.
TEST(KeptTablesInTheBackground, AChunkWhoseCommitRunsPastItsLimitIsTakenBackWhole) {
  namespace ml = migrations::local;
  namespace pnl = persistence::reporting::pnl;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  const auto complete = chunked_rows(*sqlite);
  sqlite->execute("DROP TRIGGER local_pnl_booked_spans_order_insert");
  // The spans taken away, so that every chunk writes its orders' spans and
  // notes their open days for its commit: a chunk that finds its spans as
  // they should be writes none, and its commit has nothing to add up.
  sqlite->execute("DELETE FROM " + std::string(pnl::kBookedSpansTable));
  ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
  ASSERT_EQ(ml::kept_builds(*sqlite).size(), 1u);
  sqlite->execute("CREATE TABLE test_slow (n INTEGER)");
  sqlite->execute(
      "INSERT INTO test_slow SELECT a.value FROM json_each('[1,2,3,4,5,6,7,8]') a, "
      "json_each('[1,2,3,4,5,6,7,8]') b");
  sqlite->execute("CREATE TRIGGER test_slow_commit AFTER DELETE ON " +
                  std::string(pnl::kBookedOpenDaysPendingTable) +
                  " BEGIN SELECT COUNT(*) FROM test_slow a, test_slow b, test_slow c; END");
  int taken_back = 0;
  for (int chunks = 0;; ++chunks) {
    ASSERT_LT(chunks, 500) << "the build does not end";
    const auto before = chunked_rows(*sqlite);
    const auto builds = table_rows(*sqlite, "local_kept_builds");
    const auto over =
        ml::build_kept_chunk(*sqlite, {.lines = 3, .limit = std::chrono::milliseconds(1)});
    if (over.overran) {
      ++taken_back;
      EXPECT_EQ(chunked_rows(*sqlite), before);
      EXPECT_EQ(table_rows(*sqlite, "local_kept_builds"), builds);
      const auto made = ml::build_kept_chunk(*sqlite, {.lines = 3});
      if (over.orders > 0) {
        EXPECT_EQ(made.orders, over.orders);
      }
    } else if (!over.more) {
      break;
    }
    if (ml::kept_builds(*sqlite).empty()) break;
  }
  EXPECT_GT(taken_back, 0);
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  EXPECT_EQ(chunked_rows(*sqlite), complete);
}

// The worker makes a chunk taken back again smaller, and one of a single
// key (or one taken back again and again however small) whole: where every
// chunk runs past its limit it still fills the tables and ends.
TEST(KeptTablesInTheBackground, TheWorkerGoesOnWhereEveryChunkRunsPastItsLimit) {
  namespace ml = migrations::local;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  const auto complete = chunked_rows(*sqlite);
  drop_one_trigger_of_each_build(*sqlite);
  sqlite->execute("DROP INDEX local_booked_sales_lines_product");
  ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
  slow_every_chunk(*sqlite, aside_tables(*sqlite));
  std::vector<ml::KeptChunk> chunks;
  desktop::state::KeptTablesWorker worker(
      sqlite,
      [&](const ml::KeptChunk& chunk, std::chrono::nanoseconds) { chunks.push_back(chunk); },
      std::chrono::milliseconds(1));
  worker.start();
  worker.join();
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  EXPECT_TRUE(aside_tables(*sqlite).empty());
  EXPECT_EQ(chunked_rows(*sqlite), complete);
  int taken_back = 0;
  for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
    if (!chunks[i].overran) continue;
    ++taken_back;
    const auto& next = chunks[i + 1];
    SCOPED_TRACE(chunks[i].build + ", chunk " + std::to_string(i));
    EXPECT_EQ(next.build, chunks[i].build);
    // Smaller, down to the smallest size or a chunk of one key (which the
    // next chunk, let run whole, makes).
    const auto& over = chunks[i];
    if (over.freeing && over.lines > desktop::state::KeptTablesWorker::kSmallestChunk) {
      EXPECT_LT(next.lines, over.lines);
    }
    if (!over.freeing && over.orders > 1 &&
        over.lines > desktop::state::KeptTablesWorker::kSmallestChunk) {
      EXPECT_LT(next.orders, over.orders);
    }
    if (!over.freeing && over.orders == 1) {
      EXPECT_FALSE(next.overran);
    }
  }
  EXPECT_GT(taken_back, 10);
}

// A chunk whose pages are read first, the write gate not held, reads in a
// transaction that writes nothing to the file (nor its log); and a write
// landing between that reading and the chunk is made by the chunk all the
// same: the tables end as made afresh at once.
TEST(KeptTablesInTheBackground, AChunkReadFirstWritesNothingAndMissesNoWriteAfterIt) {
  namespace ml = migrations::local;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  drop_one_trigger_of_each_build(*sqlite);
  ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
  const auto log = [&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir / "local.db-wal", ec);
    return ec ? 0 : size;
  };
  auto edits = ledger_count_edits();
  for (auto& edit : stock_month_edits()) edits.push_back(std::move(edit));
  std::size_t landed = 0;
  int chunks = 0;
  for (bool more = true; more; ++chunks) {
    ASSERT_LT(chunks, 500) << "the build does not end";
    const ml::KeptChunkSize size{.lines = 3 + chunks % 4, .warm = true};
    const auto rows = chunked_rows(*sqlite);
    const auto builds = ml::kept_builds(*sqlite);
    const auto logged = log();
    ml::read_kept_chunk(*sqlite, size);
    ASSERT_EQ(log(), logged);
    ASSERT_EQ(chunked_rows(*sqlite), rows);
    ASSERT_EQ(ml::kept_builds(*sqlite).size(), builds.size());
    const std::string next = ml::next_kept_chunk(*sqlite);
    if (landed < edits.size() &&
        (next == "local_ledger_month_counts" || next == "local_stock_month_sums")) {
      SCOPED_TRACE(edits[landed].name);
      for (const auto& sql : edits[landed].sql) sqlite->execute(sql);
      ++landed;
    }
    more = ml::build_kept_chunk(*sqlite, size).more;
  }
  EXPECT_EQ(landed, edits.size());
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  const auto built = chunked_rows(*sqlite);
  drop_one_trigger_of_each_build(*sqlite);
  ml::create_desktop_indexes(*sqlite);
  EXPECT_EQ(chunked_rows(*sqlite), built);
}

// A chunk takes orders in key order while their lines fit its size (an
// order without lines counting one, the first taken whatever its lines)
// and no more orders than it may: each chunk of the kept lines' build is
// the one worked out here from the lines as stored, and the table ends as
// the complete one.
TEST(KeptTablesInTheBackground, AChunkHoldsTheOrdersItsLinesAllow) {
  namespace ml = migrations::local;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  // An order of six lines among the seeded orders of one or two.
  const std::string many = sb::seeded_id(0x47, 1);
  sqlite->execute(
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES ('" +
      many + "', '" + sb::kTenant + "', 'SO-K-M', '" + sb::kChenab + "', '" + sb::kMainBranch +
      "', 'confirmed', '2024-06-03', '60.0000', '0.0000', '0.0000', '60.0000', '" + sb::kOwner +
      "')");
  for (int line = 1; line <= 6; ++line)
    sqlite->execute(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "stock_quantity, unit_price, line_total) VALUES ('" +
        sb::seeded_id(0x48, line) + "', '" + sb::kTenant + "', '" + many + "', '" + sb::kFloorTile +
        "', '" + sb::kUnitPc + "', '1.0000', '10.0000', '10.0000')");
  const auto complete = table_rows(*sqlite, "local_recognized_sales");
  std::vector<std::int64_t> weights;
  for (const auto& row : sqlite->fetch_all(
           "SELECT MAX(1, (SELECT COUNT(*) FROM sales_order_items i WHERE i.so_id = o.id)) AS n "
           "FROM sales_orders o ORDER BY o.id"))
    weights.push_back(row.i64("n"));
  ASSERT_GT(weights.size(), 10u);
  ASSERT_EQ(*std::max_element(weights.begin(), weights.end()), 6);
  constexpr auto kAny = std::numeric_limits<std::int64_t>::max();
  for (const ml::KeptChunkSize size :
       {ml::KeptChunkSize{.lines = 1}, ml::KeptChunkSize{.lines = 3},
        ml::KeptChunkSize{.lines = 7, .orders = 3}, ml::KeptChunkSize{.orders = 4},
        ml::KeptChunkSize{.lines = kAny}}) {
    SCOPED_TRACE(std::to_string(size.lines) + " lines, " + std::to_string(size.orders) + " orders");
    sqlite->execute("DROP TRIGGER local_recognized_sales_order_insert");
    ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
    std::size_t at = 0;
    for (int chunks = 0; at < weights.size(); ++chunks) {
      ASSERT_LT(chunks, 100);
      std::int64_t orders = 1;
      std::int64_t lines = weights[at];
      while (at + orders < weights.size() && orders < size.orders &&
             lines + weights[at + orders] <= size.lines)
        lines += weights[at + orders++];
      at += orders;
      const auto chunk = ml::build_kept_chunk(*sqlite, size);
      EXPECT_EQ(chunk.orders, orders);
      EXPECT_EQ(chunk.lines, lines);
      EXPECT_EQ(chunk.finished, at == weights.size());
    }
    EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
    EXPECT_EQ(table_rows(*sqlite, "local_recognized_sales"), complete);
  }
}

// A start at once over a file whose build was left midway makes the tables
// at once and takes the build away.
TEST(KeptTablesInTheBackground, AStartAtOnceFinishesABuildLeftMidway) {
  namespace ml = migrations::local;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  const auto complete = chunked_rows(*sqlite);
  sqlite->execute("DROP TRIGGER local_recognized_sales_order_insert");
  ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
  ml::build_kept_chunk(*sqlite, {.orders = 5});
  ASSERT_EQ(ml::kept_builds(*sqlite).size(), 1u);
  EXPECT_GT(ml::kept_builds(*sqlite).front().done, 0);
  EXPECT_FALSE(rt::recognized_sales_kept(*sqlite));
  ml::create_desktop_indexes(*sqlite);
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  EXPECT_TRUE(rt::recognized_sales_kept(*sqlite));
  EXPECT_EQ(chunked_rows(*sqlite), complete);
}

// The reports run while the kept tables are built give the figures they
// give once they are built: the profit and loss, sales by product and a
// customer's net profit for a day, a month and a year, after every chunk
// (the selling reports read their kept tables once the lines are filled,
// while the spans still are; the profit and loss once both are), across a
// start that stops the build part-way and goes on with it, with a kept line
// an earlier trigger had put on another day kept as it is until its chunk,
// and a span of an order the build makes last that no order holds. While a
// table is filled, the profit and loss reads its kept rows of the orders
// already made and the documents of the others: a read of a row of an
// order not made yet shows in the figures.
TEST(KeptTablesInTheBackground, TheReportsDuringABuildGiveTheFiguresOfTheBuiltTables) {
  namespace ml = migrations::local;
  namespace pnl = persistence::reporting::pnl;
  TempDir dir;
  auto sqlite = seeded_desktop_file(dir);
  const auto today = domain::shared::BusinessDate::parse("2025-01-15").value();
  const auto figures = [&] {
    std::vector<json> out;
    for (const auto& [from, to] :
         {std::pair{"2024-05-22", "2024-05-22"}, std::pair{"2024-05-01", "2024-05-31"},
          std::pair{"2024-01-01", "2024-12-31"}})
      for (const char* code : {"profit_loss_summary", "sales_by_product", "customer_net_profit"})
        out.push_back(rows_and_summary(
            rex::execute(*sqlite, tenant_id(), code,
                         rpa::parse_params({{"date_from", from}, {"date_to", to}}, today))));
    // The profit and loss's other reads: every branch's days at once, and
    // the totals of a branch and of a product.
    for (const auto& [from, to] :
         {std::pair{"2024-05-01", "2024-05-31"}, std::pair{"2024-01-01", "2024-12-31"}}) {
      std::vector<std::string> texts;
      const auto days = pnl::pnl_by_day_and_location(*sqlite, persistence::db::BackendKind::Sqlite,
                                                     tenant_id(), from, to);
      for (const auto& day : days.tenant)
        for (const auto& t : pnl_texts(day.totals)) texts.push_back(day.date + " " + t);
      for (const auto& [branch, branch_days] : days.by_location)
        for (const auto& day : branch_days)
          for (const auto& t : pnl_texts(day.totals)) texts.push_back(branch + day.date + " " + t);
      for (const auto& filter :
           {pnl::PnlFilter{domain::shared::Uuid::parse(sb::kMainBranch).value(), {}},
            pnl::PnlFilter{std::nullopt, {domain::shared::Uuid::parse(sb::kFloorTile).value()}}})
        for (const auto& t : pnl_texts(pnl::pnl_totals(
                 *sqlite, persistence::db::BackendKind::Sqlite, tenant_id(), from, to, filter)))
          texts.push_back(t);
      out.push_back(texts);
    }
    return out;
  };
  const auto built = figures();
  const auto line = sqlite->fetch_one(
      "SELECT line_id, day FROM local_recognized_sales WHERE day BETWEEN '2024-05-01' AND "
      "'2024-05-31' ORDER BY so_id DESC LIMIT 1");
  sqlite->execute("UPDATE local_recognized_sales SET day = '2024-02-29' WHERE line_id = $1",
                  {persistence::db::Value::text(line.text("line_id"))});
  // A span without an end, from long before the ranges, of the last order's
  // first line: its chunk takes it away.
  sqlite->execute(
      "INSERT INTO local_pnl_booked_spans (line_id, lo, tenant_id, so_id, location_id, "
      "product_id, hi, reach, amount) SELECT i.id, '2000-01-03', o.tenant_id, o.id, "
      "o.location_id, i.product_id, NULL, -1, '7.0000' FROM sales_orders o JOIN "
      "sales_order_items i ON i.so_id = o.id ORDER BY o.id DESC, i.id LIMIT 1");
  ASSERT_NE(figures(), built);

  drop_one_trigger_of_each_build(*sqlite);
  ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
  ASSERT_EQ(ml::kept_builds(*sqlite).size(), chunked_cases().size());
  EXPECT_FALSE(rt::recognized_sales_kept(*sqlite));
  EXPECT_EQ(figures(), built);
  int chunks = 0;
  bool restarted = false;
  bool lines_alone = false;
  bool lines_partly = false;
  bool spans_partly = false;
  for (;;) {
    const auto chunk = ml::build_kept_chunk(*sqlite, {.orders = 4});
    ASSERT_LT(++chunks, 500) << "the build does not end";
    SCOPED_TRACE("after chunk " + std::to_string(chunks) + " of " + chunk.build);
    EXPECT_EQ(figures(), built);
    if (!chunk.more) break;
    const bool lines_filled = rt::recognized_sales_kept(*sqlite);
    if (lines_filled && !pnl::pnl_kept(*sqlite)) lines_alone = true;
    const auto parts = pnl::pnl_kept_parts_for(*sqlite, tenant_id());
    const bool midway = !chunk.finished && chunk.orders > 0;
    if (midway && chunk.build == rt::kRecognizedSalesTable && parts.sales_partly)
      lines_partly = true;
    if (midway && chunk.build == pnl::kBookedSpansTable && parts.booked_partly) spans_partly = true;
    if (!restarted && chunk.build == rt::kRecognizedSalesTable && !chunk.finished) {
      // The program closed part-way through the lines: the next start
      // goes on where the build was.
      const auto before = ml::kept_builds(*sqlite);
      ml::create_desktop_indexes(*sqlite, ml::KeptBuilds::in_background);
      const auto after = ml::kept_builds(*sqlite);
      ASSERT_EQ(after.size(), before.size());
      EXPECT_EQ(after.front().done, before.front().done);
      EXPECT_GT(after.front().done, 0);
      EXPECT_EQ(figures(), built);
      restarted = true;
    }
  }
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(lines_alone) << "no chunk left the lines filled and the spans not";
  EXPECT_TRUE(lines_partly) << "the lines were never read part-way through their build";
  EXPECT_TRUE(spans_partly) << "the spans were never read part-way through their build";
  EXPECT_TRUE(ml::kept_builds(*sqlite).empty());
  EXPECT_TRUE(pnl::pnl_kept(*sqlite));
  EXPECT_EQ(figures(), built);
}

}  // namespace
}  // namespace ferrovane::testing
