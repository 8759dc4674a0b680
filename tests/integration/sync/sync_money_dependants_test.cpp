// The queue's cancel of a create never sent, over the real schema: a record
// with a row of money or shares among its dependants (every such parent kind
// the server's foreign keys give, walked from them) is not given up when it
// is deleted; its create stays, carrying the deletion, and the dependant's
// create is left as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/dependants.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/schema/server_keys.hpp"
#include "support/template_db.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::persistence::local::sync_outbox {
namespace {

using db::Value;
using domain::shared::Uuid;

const Uuid kMoneyTenant = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819301").value();
const Uuid kMoneyDevice = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819302").value();
const Uuid kMoneyUser = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819303").value();

bool money_case_synced(std::string_view table) {
  for (const auto& t : kSyncedTableList)
    if (t.name == table) return true;
  return false;
}

// A row of `table` with `id` and `column` = `value`, every other column that
// must be given filled with a plain value (checks and keys are off: only the
// queue's walk over the rows is looked at).
void insert_money_case_row(db::Executor& tx, const std::string& table, const std::string& id,
                           const std::string& column, const std::string& value) {
  std::string names;
  std::string places;
  db::Values values;
  for (const auto& c : tx.fetch_all("PRAGMA table_info(\"" + table + "\")")) {
    const std::string name = c.text("name");
    const bool required = c.i64("notnull") == 1 && c.is_null("dflt_value");
    std::optional<Value> v;
    if (name == key_column_of(table)) {
      v = Value::text(id);
    } else if (name == column) {
      v = Value::text(value);
    } else if (name == "tenant_id") {
      v = Value::text(kMoneyTenant.to_string());
    } else if (required) {
      const std::string type = c.text("type");
      v = type.find("INT") != std::string::npos ? Value::i64(0) : Value::text("1");
    }
    if (!v) continue;
    names += (names.empty() ? "\"" : ", \"") + name + "\"";
    places += (places.empty() ? "$" : ", $") + std::to_string(values.size() + 1);
    values.push_back(*v);
  }
  tx.execute("INSERT INTO \"" + table + "\" (" + names + ") VALUES (" + places + ")", values);
}

OutboxChange money_case_change(const std::string& table, const std::string& id, OutboxAction action,
                               std::optional<std::string> data) {
  OutboxChange c;
  c.data_json = std::move(data);
  c.table_name = table;
  c.tenant_id = kMoneyTenant;
  c.device_id = kMoneyDevice;
  c.user_id = kMoneyUser;
  c.record_id = Uuid::parse(id).value();
  c.action = action;
  c.exact_base = true;
  return c;
}

TEST(MoneyDependants, ADeletedCreateWithMoneyBelowItIsSentWithItsDeletion) {
  testing::TempDir dir;
  auto pool =
      testing::open_migrated_sqlite(testing::sqlite_options(dir), testing::Schema::SharedLocal);
  auto conn = pool->acquire();
  conn.execute("PRAGMA foreign_keys = OFF");
  conn.execute("PRAGMA ignore_check_constraints = ON");
  std::set<std::string> parents;
  for (const auto& key : schema::server_foreign_keys()) {
    const std::string child(key.table);
    const std::string parent(key.parent_table);
    if (!holds_money(child) || child == parent || !money_case_synced(parent) ||
        is_pull_only_table(parent) || key.column == "tenant_id")
      continue;
    SCOPED_TRACE(parent + " <- " + child + "." + std::string(key.column));
    parents.insert(parent);
    const std::string parent_id = Uuid::now_v7().to_string();
    const std::string child_id = Uuid::now_v7().to_string();
    db::Transaction tx(static_cast<db::Connection&>(conn), db::TransactionMode::Immediate);
    const std::string now = "2026-03-01T10:00:00.000Z";
    insert_money_case_row(tx, parent, parent_id, "", "");
    record(tx, money_case_change(parent, parent_id, OutboxAction::Create, R"({"name":"kept"})"),
           now);
    insert_money_case_row(tx, child, child_id, std::string(key.column), parent_id);
    record(tx, money_case_change(child, child_id, OutboxAction::Create, R"({"amount":"5"})"), now);
    // The parent is deleted before anything was sent.
    tx.execute(
        "UPDATE \"" + parent + "\" SET deleted_at = $1 WHERE " + key_column_of(parent) + " = $2",
        {Value::text(now), Value::text(parent_id)});
    record(tx, money_case_change(parent, parent_id, OutboxAction::Delete, std::nullopt), now);

    const auto kept = tx.fetch_optional(
        "SELECT action, base_version, data_json FROM sync_outbox WHERE record_id = $1",
        {Value::text(parent_id)});
    ASSERT_TRUE(kept.has_value()) << "the parent's create was given up";
    EXPECT_EQ(kept->text("action"), "create");
    EXPECT_EQ(kept->i64("base_version"), 0);
    const auto data = nlohmann::json::parse(kept->text("data_json"));
    EXPECT_EQ(data.value("deleted_at", std::string()), now);
    EXPECT_EQ(data.value("name", std::string()), "kept");
    const auto child_entry = tx.fetch_optional(
        "SELECT action, data_json FROM sync_outbox WHERE record_id = $1", {Value::text(child_id)});
    ASSERT_TRUE(child_entry.has_value()) << "the dependant with money was dropped";
    EXPECT_EQ(child_entry->text("action"), "create");
    EXPECT_EQ(child_entry->text("data_json"), R"({"amount":"5"})");
    const auto child_row = tx.fetch_one(
        "SELECT deleted_at FROM \"" + child + "\" WHERE " + key_column_of(child) + " = $1",
        {Value::text(child_id)});
    EXPECT_TRUE(child_row.is_null("deleted_at"));
    tx.rollback();
  }
  // The investor's, the customer's and the employee's rows of money are among them.
  for (const char* parent : {"investors", "investments", "customers", "employees", "transactions"})
    EXPECT_TRUE(parents.contains(parent)) << parent;
}

// Without a row of money below it, the cancel gives the record up with its
// dependants as before.
TEST(MoneyDependants, ADeletedCreateWithoutMoneyBelowItLeavesTheQueue) {
  testing::TempDir dir;
  auto pool =
      testing::open_migrated_sqlite(testing::sqlite_options(dir), testing::Schema::SharedLocal);
  auto conn = pool->acquire();
  conn.execute("PRAGMA foreign_keys = OFF");
  conn.execute("PRAGMA ignore_check_constraints = ON");
  const std::string investor = Uuid::now_v7().to_string();
  const std::string holder = Uuid::now_v7().to_string();
  db::Transaction tx(static_cast<db::Connection&>(conn), db::TransactionMode::Immediate);
  const std::string now = "2026-03-01T10:00:00.000Z";
  insert_money_case_row(tx, "investors", investor, "", "");
  record(tx, money_case_change("investors", investor, OutboxAction::Create, "{}"), now);
  insert_money_case_row(tx, "equity_holders", holder, "investor_id", investor);
  record(tx, money_case_change("equity_holders", holder, OutboxAction::Create, "{}"), now);
  record(tx, money_case_change("investors", investor, OutboxAction::Delete, std::nullopt), now);
  EXPECT_EQ(tx.fetch_one("SELECT COUNT(*) AS n FROM sync_outbox").i64("n"), 0);
  tx.rollback();
}

}  // namespace
}  // namespace ferrovane::persistence::local::sync_outbox
