// Money and quantities that arrive from the server, over the real schema:
// every decimal column of every synchronised table, after a pull, holds the
// server's amount to the last place. A column stored as text holds the
// server's exact text at the column's scale, whether the amount came as a
// text or as a number; a column stored as a number holds the same value,
// and an amount of more digits than such a column keeps exactly is refused,
// never kept rounded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/sync/apply/apply.hpp"
#include "domain/errors/error_kind.hpp"
#include "domain/shared/decimal.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/schema/server_columns.hpp"
#include "support/template_db.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::desktop::sync::apply {
namespace {

namespace db = persistence::db;
namespace so = persistence::local::sync_outbox;
using db::Value;
using domain::shared::Decimal;
using domain::shared::Uuid;
using nlohmann::json;

const Uuid kDecimalsTenant = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819401").value();

struct DecimalColumn {
  std::string name;
  const persistence::schema::ServerColumn* rule;
  bool text;  // the local column keeps a text as it is (text affinity)
};

// An amount of at most 15 significant digits that fits the column: "1234.5678"
// at DECIMAL(8,4), "12345678901.2345" at DECIMAL(19,4).
std::string amount_for(const persistence::schema::ServerColumn& rule) {
  const std::uint32_t scale = rule.precision == 0 ? 4 : rule.scale;
  const std::uint32_t whole =
      rule.precision == 0 ? 11 : std::min(rule.precision - scale, 15 - scale);
  const std::string digits = "123456789012345678";
  std::string text = whole == 0 ? "0" : digits.substr(0, whole);
  if (scale > 0) text += "." + digits.substr(whole, scale);
  return text;
}

// The pulled row of `table`: `decimals` as given, every other column that
// must be given filled with a plain value (checks and keys are off: only
// what the apply stores is looked at).
json pulled_row(db::Executor& tx, const std::string& table, const std::string& id,
                const json& decimals) {
  json row = decimals;
  for (const auto& c : tx.fetch_all("PRAGMA table_info(\"" + table + "\")")) {
    const std::string name = c.text("name");
    if (row.contains(name)) continue;
    if (name == so::key_column_of(table)) {
      row[name] = id;
    } else if (name == "tenant_id") {
      row[name] = kDecimalsTenant.to_string();
    } else if (name == "version") {
      row[name] = 1;
    } else if (c.i64("notnull") == 1 && c.is_null("dflt_value")) {
      const std::string type = c.optional_text("type").value_or("");
      const auto* rule = persistence::schema::find_server_column(table, name);
      if (rule != nullptr && (rule->kind == persistence::schema::ColumnKind::Date ||
                              rule->kind == persistence::schema::ColumnKind::Timestamp)) {
        row[name] = "2026-03-01";
      } else if (type.find("INT") != std::string::npos) {
        row[name] = 0;
      } else {
        row[name] = "1";
      }
    }
  }
  return row;
}

TEST(PulledDecimals, EveryDecimalColumnHoldsTheServersAmountExactly) {
  testing::TempDir dir;
  auto pool =
      testing::open_migrated_sqlite(testing::sqlite_options(dir), testing::Schema::SharedLocal);
  auto conn = pool->acquire();
  conn.execute("PRAGMA foreign_keys = OFF");
  conn.execute("PRAGMA ignore_check_constraints = ON");
  std::size_t walked = 0;
  for (const auto& synced : so::kSyncedTableList) {
    const std::string table(synced.name);
    if (so::is_pull_only_table(table)) continue;
    std::vector<DecimalColumn> columns;
    for (const auto& c : conn.fetch_all("PRAGMA table_info(\"" + table + "\")")) {
      const std::string name = c.text("name");
      const auto* rule = persistence::schema::find_server_column(table, name);
      if (rule == nullptr || rule->kind != persistence::schema::ColumnKind::Numeric) continue;
      const std::string type = c.optional_text("type").value_or("");
      columns.push_back({name, rule, type.find("TEXT") != std::string::npos});
    }
    if (columns.empty()) continue;
    SCOPED_TRACE(table);
    ++walked;
    // The server's text, and the same amounts as numbers (a whole number,
    // as a store that keeps a device's own form relays them).
    for (const bool as_number : {false, true}) {
      json decimals = json::object();
      for (const auto& c : columns)
        decimals[c.name] = as_number ? json(7) : json(amount_for(*c.rule));
      const std::string id = Uuid::now_v7().to_string();
      db::Transaction tx(static_cast<db::Connection&>(conn), db::TransactionMode::Immediate);
      const PullChangeRow change{table, id, 1, "upsert", pulled_row(tx, table, id, decimals)};
      ASSERT_NO_THROW(apply_pull_change(tx, change, kDecimalsTenant));
      for (const auto& c : columns) {
        SCOPED_TRACE(c.name + (as_number ? " sent as a number" : " sent as text"));
        const auto held = tx.fetch_one("SELECT CAST(\"" + c.name + "\" AS TEXT) AS v FROM \"" +
                                           table + "\" WHERE " + so::key_column_of(table) + " = $1",
                                       {Value::text(id)});
        const std::string sent = as_number ? "7" : amount_for(*c.rule);
        const std::uint32_t scale = c.rule->precision == 0 ? 0 : c.rule->scale;
        const std::string exact =
            scale == 0 ? sent
                       : Decimal::rescale(Decimal::parse_text(sent).value(), scale).to_string();
        if (c.text) {
          EXPECT_EQ(held.text("v"), exact);
        } else {
          EXPECT_EQ(Decimal::parse_text(held.text("v")).value(), Decimal::parse_text(exact).value())
              << held.text("v");
        }
      }
      tx.rollback();
    }
    // More digits than a column stored as a number keeps: refused.
    for (const auto& c : columns) {
      if (c.text || c.rule->precision < 19 || c.rule->scale != 4) continue;
      SCOPED_TRACE(c.name + " of 16 digits");
      const std::string id = Uuid::now_v7().to_string();
      db::Transaction tx(static_cast<db::Connection&>(conn), db::TransactionMode::Immediate);
      const PullChangeRow change{table, id, 1, "upsert",
                                 pulled_row(tx, table, id, {{c.name, "123456789012.3456"}})};
      EXPECT_THROW(apply_pull_change(tx, change, kDecimalsTenant), domain::errors::ErrorKind);
      tx.rollback();
    }
  }
  // The ledger, the investments and the points are among them.
  EXPECT_GT(walked, 20u);
}

// What the server's own column would refuse is no row the server holds: a
// pulled row carrying it is refused with the field named (and so parked by
// the page), never stored. Walked over every column of every synchronised
// table the server gives a rule: a decimal that is no number or beyond its
// DECIMAL(p,s), a text beyond its VARCHAR, a date that is none.
TEST(PulledDecimals, AValueTheServersColumnRefusesIsNeverStored) {
  namespace schema = persistence::schema;
  testing::TempDir dir;
  auto pool =
      testing::open_migrated_sqlite(testing::sqlite_options(dir), testing::Schema::SharedLocal);
  auto conn = pool->acquire();
  conn.execute("PRAGMA foreign_keys = OFF");
  conn.execute("PRAGMA ignore_check_constraints = ON");
  std::size_t refused = 0;
  for (const auto& synced : so::kSyncedTableList) {
    const std::string table(synced.name);
    std::set<std::string> local;
    for (const auto& c : conn.fetch_all("PRAGMA table_info(\"" + table + "\")"))
      local.insert(c.text("name"));
    for (const auto& rule : schema::server_columns_of(table)) {
      const std::string column(rule.column);
      if (!local.contains(column) || column == so::key_column_of(table) || column == "tenant_id")
        continue;
      std::vector<std::pair<std::string, json>> cases;
      if (rule.kind == schema::ColumnKind::Numeric) {
        cases.emplace_back("not a number", "12,50");
        if (rule.precision != 0)  // 10^(p-s): one whole digit too many
          cases.emplace_back("beyond its range",
                             "1" + std::string(rule.precision - rule.scale, '0'));
      } else if (rule.kind == schema::ColumnKind::Varchar && rule.length > 0) {
        cases.emplace_back("longer than its VARCHAR", std::string(rule.length + 1, 'x'));
      } else if (rule.kind == schema::ColumnKind::Date) {
        cases.emplace_back("no date", "2026-02-30");
      }
      for (const auto& [what, value] : cases) {
        SCOPED_TRACE(table + "." + column + " " + what);
        const std::string id = Uuid::now_v7().to_string();
        db::Transaction tx(static_cast<db::Connection&>(conn), db::TransactionMode::Immediate);
        const PullChangeRow change{table, id, 1, "upsert",
                                   pulled_row(tx, table, id, {{column, value}})};
        try {
          apply_pull_change(tx, change, kDecimalsTenant);
          ADD_FAILURE() << "stored";
        } catch (const domain::errors::ErrorKind& e) {
          EXPECT_EQ(e.kind(), domain::errors::ErrorKind::Kind::Validation) << e.text();
          EXPECT_NE(e.text().find(schema::field_name(column)), std::string::npos) << e.text();
        }
        EXPECT_EQ(tx.fetch_one("SELECT COUNT(*) AS n FROM \"" + table + "\" WHERE " +
                                   so::key_column_of(table) + " = $1",
                               {Value::text(id)})
                      .i64("n"),
                  0);
        tx.rollback();
        ++refused;
      }
    }
  }
  // Money, quantities, names and dates of many tables among them.
  EXPECT_GT(refused, 200u);
}

}  // namespace
}  // namespace ferrovane::desktop::sync::apply
