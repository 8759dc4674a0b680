// The desktop's kept tables at start-up. A start over a file where every one
// is complete writes nothing (one made afresh on every start would cost
// minutes on a large file); one with a trigger missing, or a trigger or
// table of an earlier form, is made afresh with the same statements and is
// left as it is by the next start.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "migrations/local/desktop_indexes.hpp"
#include "persistence/db/pool.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace ferrovane::testing {
namespace {

namespace pdb = persistence::db;

// Every schema row (kind, name, statement) in a fixed order.
std::vector<std::string> kept_schema_rows(pdb::Pool& db) {
  std::vector<std::string> out;
  for (const auto& row : db.fetch_all(
           "SELECT type || ' ' || name || ': ' || COALESCE(sql, '-') AS r FROM sqlite_master "
           "ORDER BY type, name"))
    out.push_back(row.text("r"));
  return out;
}

std::int64_t kept_schema_version(pdb::Pool& db) {
  return db.fetch_one("PRAGMA schema_version").i64("schema_version");
}

std::string stored_statement(pdb::Pool& db, const std::string& name) {
  return db.fetch_one("SELECT sql FROM sqlite_master WHERE name = $1", {pdb::Value::text(name)})
      .text("sql");
}

struct KeptDamage {
  enum How { Missing, EarlierTrigger, EarlierTable } how;
  std::string name;  // the trigger or table damaged
};

// One trigger of each kept table missing; one written by an earlier form of
// its statement, where the trigger's text is checked; and the tables whose
// own statement is checked, of an earlier form.
std::vector<KeptDamage> kept_damages() {
  std::vector<KeptDamage> out;
  const auto add = [&](KeptDamage::How how, std::initializer_list<const char*> names) {
    for (const auto* name : names) out.push_back({how, name});
  };
  add(KeptDamage::Missing,
      {"products_search_insert", "local_order_search_sales_orders_insert",
       "local_sales_order_paid_order_insert", "local_inbound_costs_insert",
       "local_ledger_month_counts_insert", "local_party_balances_sales_orders_insert",
       "local_stock_month_sums_insert", "local_sales_bill_shift_item_insert",
       "local_recognized_sales_order_insert", "local_recognized_order_days_insert",
       "local_recognized_product_months_insert", "local_booked_sales_lines_item_insert",
       "local_sales_team_orders_order_insert"});
  add(KeptDamage::EarlierTrigger,
      {"local_order_search_sales_orders_update", "local_sales_order_paid_order_update",
       "local_ledger_month_counts_update", "local_party_balances_transactions_update",
       "local_stock_month_sums_update", "local_sales_bill_shift_order_update",
       "local_recognized_sales_delivery_update", "local_recognized_order_days_update",
       "local_recognized_product_months_update", "local_booked_sales_lines_order_update",
       "local_sales_team_orders_salesman_update"});
  add(KeptDamage::EarlierTable,
      {"local_stock_month_sums", "local_recognized_sales", "local_recognized_order_days",
       "local_recognized_product_months", "local_booked_sales_lines", "local_sales_team_orders",
       "local_sales_team_parts"});
  return out;
}

TEST(DesktopKeptTables, AStartMakesAfreshOnlyWhatIsNotAsWritten) {
  TempDir dir;
  pdb::SqliteOptions o;
  o.key_hex = std::string(64, 'c');
  o.path = dir / "complete.db";
  auto complete = open_migrated_sqlite(o, Schema::Desktop);
  const auto as_written = kept_schema_rows(*complete);
  ASSERT_GT(as_written.size(), 100u);
  const auto version = kept_schema_version(*complete);
  migrations::local::create_desktop_indexes(*complete);
  EXPECT_EQ(kept_schema_version(*complete), version);
  EXPECT_EQ(kept_schema_rows(*complete), as_written);

  int n = 0;
  for (const auto& damage : kept_damages()) {
    SCOPED_TRACE(damage.name +
                 (damage.how == KeptDamage::Missing ? " missing" : " of an earlier form"));
    o.path = dir / ("damaged-" + std::to_string(++n) + ".db");
    auto db = open_migrated_sqlite(o, Schema::Desktop);
    switch (damage.how) {
      case KeptDamage::Missing:
        db->execute("DROP TRIGGER " + damage.name);
        break;
      case KeptDamage::EarlierTrigger: {
        // The same trigger with one statement more: another text.
        std::string sql = stored_statement(*db, damage.name);
        const auto begin = sql.find(" BEGIN\n");
        ASSERT_NE(begin, std::string::npos);
        sql.insert(begin + 7, "  SELECT 1;\n");
        db->execute("DROP TRIGGER " + damage.name);
        db->execute(sql);
        break;
      }
      case KeptDamage::EarlierTable:
        db->execute("DROP TABLE " + damage.name);
        db->execute("CREATE TABLE " + damage.name + " (earlier INTEGER)");
        break;
    }
    ASSERT_NE(kept_schema_rows(*db), as_written);
    migrations::local::create_desktop_indexes(*db);
    EXPECT_EQ(kept_schema_rows(*db), as_written);
    const auto made = kept_schema_version(*db);
    migrations::local::create_desktop_indexes(*db);
    EXPECT_EQ(kept_schema_version(*db), made);
  }
}

}  // namespace
}  // namespace ferrovane::testing
