// The sync queue commands through the real engine on a real SQLCipher file:
// the listing, a retry after a conflict (based on the server's version, and
// so behind the right to overwrite the server's copy, whatever the server
// refused the change for), and
// a discard by kind (server copy restored, unsent create removed, update
// without a server copy refused) behind its permission, a discard stopped
// part way that takes nothing, and a retry of rows booked together that
// takes all of them or none.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/sync/cycle/cycle.hpp"
#include "integration/admin/local_database_fixture.hpp"
#include "persistence/local/sync_outbox/dependants.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/status.hpp"
#include "persistence/schema/server_columns.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace so = persistence::local::sync_outbox;
using domain::shared::Uuid;
using nlohmann::json;

class SyncQueueCommandsTest : public LocalDatabaseFixture {
 protected:
  void SetUp() override {
    LocalDatabaseFixture::SetUp();
    sign_in();
    ctx_ = std::make_shared<desktop::sync::SyncContext>();
    ctx_->pool = pool_;
    state_->sync = std::make_shared<desktop::sync::SyncCycleService>(ctx_);
  }

  // A price level held locally at `version`, with an outbox row for it.
  std::string queued_level(const char* name, so::OutboxAction action, std::int64_t version) {
    const auto id = Uuid::now_v7();
    pool_->execute(
        "INSERT INTO price_levels (id, tenant_id, name, slug, version) VALUES ($1, $2, $3, $3, $4)",
        {db::Value::text(id.to_string()), db::Value::text(kTenant.to_string()),
         db::Value::text(name), db::Value::i64(version)});
    so::OutboxChange change;
    change.table_name = "price_levels";
    change.tenant_id = kTenant;
    change.device_id = Uuid::now_v7();
    change.user_id = kUser;
    change.record_id = id;
    change.action = action;
    change.base_version = version > 0 ? version - 1 : 0;
    change.data_json = json{{"id", id.to_string()}, {"name", name}, {"version", version}}.dump();
    so::enqueue(change, *pool_, false);
    return id.to_string();
  }

  // A change of `record` of `table` queued as a command queues it, carrying
  // the row's id alone.
  void enqueue(const std::string& table, const std::string& record,
               so::OutboxAction action = so::OutboxAction::Create) {
    so::OutboxChange change;
    change.table_name = table;
    change.tenant_id = kTenant;
    change.device_id = Uuid::now_v7();
    change.user_id = kUser;
    change.record_id = Uuid::parse(record).value();
    change.action = action;
    change.data_json = json{{"id", record}}.dump();
    so::enqueue(change, *pool_, false);
  }

  std::string outbox_id(const std::string& record) {
    return pool_
        ->fetch_one("SELECT id FROM sync_outbox WHERE record_id = $1", {db::Value::text(record)})
        .text("id");
  }

  json server_copy(const std::string& record, const char* name, std::int64_t version) {
    return {{"id", record},       {"tenant_id", kTenant.to_string()},
            {"name", name},       {"slug", name},
            {"version", version}, {"deleted_at", nullptr},
            {"priority", 0},      {"is_default", 0}};
  }

  std::shared_ptr<desktop::sync::SyncContext> ctx_;
};

TEST_F(SyncQueueCommandsTest, ListsRetriesAConflictOnTheServersVersion) {
  const std::string record = queued_level("Retail", so::OutboxAction::Update, 3);
  const std::string row = outbox_id(record);
  so::mark_failed_with_server_data(*pool_, "SYNC_CONFLICT", "server won LWW race",
                                   Uuid::parse(row).value(),
                                   server_copy(record, "Server", 41).dump());
  const auto listed = json::parse(call("list_sync_queue").json_text);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], json({{"id", row},
                             {"tableName", "price_levels"},
                             {"operation", "update"},
                             {"recordReference", "Retail"},
                             {"status", "failed"},
                             {"attempts", 0},
                             {"maxAttempts", 10},
                             {"nextRetryAt", nullptr},
                             {"route", nullptr},
                             {"lastErrorCode", "SYNC_CONFLICT"},
                             {"lastError", "server won LWW race"},
                             {"overwrites", true}}));

  // Without "sync:resolve_conflict" the retry would overwrite the server's
  // copy: refused, and the entry stays as it was.
  const auto entry = [&] {
    return pool_->fetch_one(
        "SELECT status, base_version, last_error_code, server_data_json, updated_at FROM "
        "sync_outbox WHERE id = $1",
        {db::Value::text(row)});
  };
  const auto before = entry();
  const auto refused = call("retry_sync_queue_item", {{"id", row}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(json::parse(refused.json_text),
            json({{"code", "FORBIDDEN"},
                  {"message", "You do not have permission to overwrite the server version"}}));
  const auto after = entry();
  for (const char* column : {"status", "last_error_code", "server_data_json", "updated_at"})
    EXPECT_EQ(after.optional_text(column), before.optional_text(column)) << column;
  EXPECT_EQ(after.i64("base_version"), 2);

  grant({"sync:resolve_conflict"});
  const auto retried = call("retry_sync_queue_item", {{"id", row}});
  ASSERT_TRUE(retried.ok) << retried.json_text;
  EXPECT_EQ(json::parse(retried.json_text)["status"], "pending");
  EXPECT_EQ(
      pool_->fetch_one("SELECT base_version FROM sync_outbox WHERE id = $1", {db::Value::text(row)})
          .i64("base_version"),
      41);
  EXPECT_FALSE(call("retry_sync_queue_item", {{"id", Uuid::now_v7().to_string()}}).ok);
}

// Whether a retry overwrites the server's copy is decided by what it does,
// not by the refusal's code: it builds the change on the version of the
// server's copy the entry keeps, so any copy newer than the change's base
// needs "sync:resolve_conflict" (a production order posted on an
// out-of-date copy, refused SYNC_STATE_CONFLICT, as well as a version
// conflict), and so does a plain entry retried with a step-mate that does;
// an entry without a copy, or with one no newer than its base, is a plain
// retry for any user. The list marks exactly the ones the retry refuses.
TEST_F(SyncQueueCommandsTest, ARetryOverTheServersNewerCopyNeedsTheRightWhateverItsCode) {
  struct Case {
    const char* what;
    const char* code;
    std::optional<std::int64_t> server_version;  // none: no copy kept
    bool overwrites;
    const char* step = nullptr;
  };
  // Every level is held at version 3, its change on base 2.
  const std::vector<Case> cases = {
      {"a version conflict", "SYNC_CONFLICT", 7, true},
      {"a post made on an out-of-date copy", "SYNC_STATE_CONFLICT", 5, true},
      {"a limit refusal on a newer copy", "SYNC_LIMIT_CONFLICT", 4, true},
      {"a network failure with a copy a pull has brought since", "NETWORK_ERROR", 6, true},
      {"a network failure", "NETWORK_ERROR", std::nullopt, false},
      {"a refusal on the copy it was made on", "FORBIDDEN", 2, false},
      {"a step-mate of an out-of-date post", "SYNC_STATE_CONFLICT", 5, true, "post-1"},
      {"a movement of that post, on its own copy", "SYNC_STATE_CONFLICT", 2, false, "post-1"},
  };
  std::vector<std::string> rows;
  for (const auto& c : cases) {
    const std::string record = queued_level(c.what, so::OutboxAction::Update, 3);
    rows.push_back(outbox_id(record));
    so::mark_failed_with_server_data(
        *pool_, c.code, "refused", Uuid::parse(rows.back()).value(),
        c.server_version
            ? std::optional<std::string>(server_copy(record, "Server", *c.server_version).dump())
            : std::nullopt,
        c.step ? std::optional<std::string>(c.step) : std::nullopt);
  }
  const auto queue = [&] {
    return pool_->fetch_all(
        "SELECT id, status, base_version, last_error_code, server_data_json, updated_at FROM "
        "sync_outbox ORDER BY id");
  };
  const auto same = [](const std::vector<db::Row>& a, const std::vector<db::Row>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      for (const char* column :
           {"id", "status", "last_error_code", "server_data_json", "updated_at"})
        if (a[i].optional_text(column) != b[i].optional_text(column) ||
            a[i].i64("base_version") != b[i].i64("base_version"))
          return false;
    return true;
  };
  const auto listed = json::parse(call("list_sync_queue").json_text);
  ASSERT_EQ(listed.size(), cases.size());
  std::map<std::string, bool> marked;
  for (const auto& item : listed) marked[item["id"]] = item.value("overwrites", false);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(marked[rows[i]], cases[i].overwrites);
  }

  // The step-mate on its own copy goes with the out-of-date post only.
  const auto refused_along = [&](std::size_t i) {
    return cases[i].step != nullptr && !cases[i].overwrites;
  };
  for (const bool right : {false, true}) {
    if (right) grant({"sync:resolve_conflict"});
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(std::string(cases[i].what) + (right ? ", with the right" : ", without it"));
      const auto held = pool_->fetch_one("SELECT status FROM sync_outbox WHERE id = $1",
                                         {db::Value::text(rows[i])});
      if (held.text("status") == "pending") continue;  // gone along with a step-mate
      const auto before = queue();
      const auto answer = call("retry_sync_queue_item", {{"id", rows[i]}});
      const bool goes = right || !(cases[i].overwrites || refused_along(i));
      ASSERT_EQ(answer.ok, goes) << answer.json_text;
      if (!goes) {
        EXPECT_EQ(json::parse(answer.json_text)["code"], "FORBIDDEN");
        EXPECT_TRUE(same(queue(), before));
        continue;
      }
      const auto after = pool_->fetch_one(
          "SELECT status, base_version FROM sync_outbox WHERE id = $1", {db::Value::text(rows[i])});
      EXPECT_EQ(after.text("status"), "pending");
      EXPECT_EQ(after.i64("base_version"), cases[i].server_version.value_or(2));
    }
  }
}

// A queued change names its record as the other pages do: a document by its
// number, anything else by its name, code or SKU, or else by the record it
// belongs to; a change that carries no row (a delete of a record this device
// no longer holds) by its id, which the page names from its own lists.
TEST_F(SyncQueueCommandsTest, EachRowNamesItsRecord) {
  const auto queue = [&](const std::string& table, std::optional<json> data) {
    so::OutboxChange change;
    change.table_name = table;
    change.tenant_id = kTenant;
    change.device_id = Uuid::now_v7();
    change.user_id = kUser;
    change.record_id = Uuid::now_v7();
    change.action = data ? so::OutboxAction::Create : so::OutboxAction::Delete;
    if (data) change.data_json = data->dump();
    so::enqueue(change, *pool_, false);
    return change.record_id.to_string();
  };
  queue("sales_orders", json{{"so_number", "SO-2026-00007"}, {"notes", "x"}});
  queue("vehicles", json{{"vehicle_number", "LEA-1234"}, {"name", "Van 2"}});
  queue("products", json{{"sku", "TILE-60"}, {"code", nullptr}});
  const std::string removed = queue("customers", std::nullopt);
  // A row without a name of its own is known by the record it belongs to: a
  // product's unit by its product (through the product's unit profile).
  const std::string product = Uuid::now_v7().to_string();
  const std::string unit = Uuid::now_v7().to_string();
  const auto tenant = db::Value::text(kTenant.to_string());
  pool_->execute(
      "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
      "'count', 'BOX6', 'Box of 6')",
      {db::Value::text(unit), tenant});
  pool_->execute("INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, 'TEA-1', 'Tea')",
                 {db::Value::text(product), tenant});
  pool_->execute(
      "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
      "default_purchase_unit_id, default_sales_unit_id) VALUES ($1, $2, $3, $3, $3)",
      {db::Value::text(product), tenant, db::Value::text(unit)});
  queue("product_uom_edge", json{{"product_id", product}, {"unit_id", unit}, {"is_stock", 0}});
  std::set<std::string> named;
  for (const auto& item : json::parse(call("list_sync_queue").json_text))
    named.insert(item["recordReference"].get<std::string>());
  EXPECT_EQ(named, (std::set<std::string>{"SO-2026-00007", "Van 2", "TILE-60", removed, "Tea"}));
}

TEST_F(SyncQueueCommandsTest, DiscardByKindBehindItsPermission) {
  const std::string restored = queued_level("Local", so::OutboxAction::Update, 41);
  so::mark_failed_with_server_data(*pool_, "SYNC_CONFLICT", "server won LWW race",
                                   Uuid::parse(outbox_id(restored)).value(),
                                   server_copy(restored, "Server", 41).dump());
  const std::string unsent = queued_level("Unsent", so::OutboxAction::Create, 0);
  const std::string orphan = queued_level("NoCopy", so::OutboxAction::Update, 5);

  // Without "sync:outbox:delete" nothing happens.
  const auto refused = call("discard_sync_queue_item", {{"id", outbox_id(unsent)}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(json::parse(refused.json_text)["code"], "FORBIDDEN");
  grant({"sync:outbox:delete"});

  // The server's copy comes back, even at the local row's own version.
  auto answer = call("discard_sync_queue_item", {{"id", outbox_id(restored)}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(
      pool_->fetch_one("SELECT name FROM price_levels WHERE id = $1", {db::Value::text(restored)})
          .text("name"),
      "Server");
  EXPECT_TRUE(ctx_->cycle_requested.load());

  // A create the server never saw is removed here too.
  answer = call("discard_sync_queue_item", {{"id", outbox_id(unsent)}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_FALSE(
      pool_->fetch_optional("SELECT 1 FROM price_levels WHERE id = $1", {db::Value::text(unsent)}));
  EXPECT_EQ(json::parse(answer.json_text).size(), 1u);

  // An update without a server copy is refused: the record stays.
  answer = call("discard_sync_queue_item", {{"id", outbox_id(orphan)}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(json::parse(answer.json_text)["code"], "CONFLICT");
  EXPECT_TRUE(
      pool_->fetch_optional("SELECT 1 FROM price_levels WHERE id = $1", {db::Value::text(orphan)}));
}

// A discard stopped part way (a full disk, a failed write) takes nothing with
// it: the unsent price level and the customer created on it, which the
// discard gives up along, are both still here with their queue entries, and
// discarding again once the write can go through takes both.
TEST_F(SyncQueueCommandsTest, ADiscardStoppedPartWayTakesNothing) {
  grant({"sync:outbox:delete"});
  const std::string level = queued_level("Trade", so::OutboxAction::Create, 0);
  const std::string customer = Uuid::now_v7().to_string();
  pool_->execute(
      "INSERT INTO customers (id, tenant_id, code, name, price_level_id) VALUES ($1, $2, 'C-1', "
      "'Walk-in Traders', $3)",
      {db::Value::text(customer), db::Value::text(kTenant.to_string()), db::Value::text(level)});
  so::OutboxChange change;
  change.table_name = "customers";
  change.tenant_id = kTenant;
  change.device_id = Uuid::now_v7();
  change.user_id = kUser;
  change.record_id = Uuid::parse(customer).value();
  change.action = so::OutboxAction::Create;
  change.data_json = json{{"id", customer}, {"name", "Walk-in Traders"}}.dump();
  so::enqueue(change, *pool_, false);
  // The last step, removing the level's own entry, fails.
  pool_->run_script(
      "CREATE TRIGGER stop_level_discard BEFORE DELETE ON sync_outbox WHEN "
      "old.record_id = '" +
      level + "' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  const auto held = [&](const char* sql, const std::string& id) {
    return pool_->fetch_optional(sql, {db::Value::text(id)}).has_value();
  };

  EXPECT_FALSE(call("discard_sync_queue_item", {{"id", outbox_id(level)}}).ok);
  EXPECT_TRUE(held("SELECT 1 FROM customers WHERE id = $1", customer));
  EXPECT_TRUE(held("SELECT 1 FROM sync_outbox WHERE record_id = $1", customer));
  EXPECT_FALSE(held("SELECT 1 FROM sync_given_up_records WHERE record_id = $1", customer));
  EXPECT_TRUE(held("SELECT 1 FROM price_levels WHERE id = $1", level));

  pool_->run_script("DROP TRIGGER stop_level_discard");
  const auto answer = call("discard_sync_queue_item", {{"id", outbox_id(level)}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_FALSE(held("SELECT 1 FROM customers WHERE id = $1", customer));
  EXPECT_FALSE(held("SELECT 1 FROM price_levels WHERE id = $1", level));
  EXPECT_FALSE(held("SELECT 1 FROM sync_outbox WHERE record_id = $1", customer));
}

// A retry of one of a payout's rows (its entry, transaction and allocation,
// which the server takes together) sends them all again or none of them:
// when the last of them is refused, the transaction and the allocation
// before it stay failed as they were, not pending on their way to the
// server without their entry; retried once the cause is gone, all three go.
TEST_F(SyncQueueCommandsTest, ARetryOfRowsBookedTogetherTakesAllOrNone) {
  const std::string tenant = kTenant.to_string();
  const std::string investor = Uuid::now_v7().to_string();
  const std::string investment = Uuid::now_v7().to_string();
  pool_->execute(
      "INSERT INTO investors (id, tenant_id, code, name) VALUES ($1, $2, 'INV-1', 'Amina')",
      {db::Value::text(investor), db::Value::text(tenant)});
  pool_->execute(
      "INSERT INTO investments (id, tenant_id, investor_id, investment_number, principal_amount, "
      "start_date, status, created_by) VALUES ($1, $2, $3, 'IVT-1', '1000', '2026-01-01', "
      "'active', $4)",
      {db::Value::text(investment), db::Value::text(tenant), db::Value::text(investor),
       db::Value::text(kUser.to_string())});
  // A payout of 800, each of its rows refused by the server.
  const auto payout = [&] {
    const std::string money = Uuid::now_v7().to_string();
    const std::string entry = Uuid::now_v7().to_string();
    const std::string allocation = Uuid::now_v7().to_string();
    const auto text = [](const std::string& v) { return db::Value::text(v); };
    pool_->execute(
        "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, party_type, party_id, amount, "
        "reference_type, reference_id, status, created_by) VALUES ($1, $2, 'out', "
        "'2026-02-01T00:00:00Z', 'investor', $3, '800', 'investment', $4, 'posted', $5)",
        {text(money), text(tenant), text(investor), text(investment), text(kUser.to_string())});
    pool_->execute(
        "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
        "entry_date, amount, reference_type, reference_id, created_by) VALUES ($1, $2, $3, "
        "'payout', '2026-02-01', '800', 'financial_transaction', $4, $5)",
        {text(entry), text(tenant), text(investment), text(money), text(kUser.to_string())});
    pool_->execute(
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, amount) VALUES ($1, $2, $3, 'investment', $4, '800')",
        {text(allocation), text(tenant), text(money), text(investment)});
    std::vector<std::string> rows;
    for (const auto& [table, record] : {std::pair{"investment_ledger_entries", entry},
                                        {"transactions", money},
                                        {"transaction_allocations", allocation}}) {
      enqueue(table, record);
      so::mark_failed_with_server_data(*pool_, "SYNC_BALANCE_CONFLICT",
                                       "balance would go below zero",
                                       Uuid::parse(outbox_id(record)).value(), std::nullopt);
      rows.push_back(record);
    }
    return rows;  // the entry, the transaction, the allocation
  };
  const auto queued = [&](const std::vector<std::string>& rows) {
    std::vector<std::vector<std::optional<std::string>>> out;
    for (const auto& record : rows) {
      const auto r = pool_->fetch_one(
          "SELECT status, last_error_code, last_error_message, data_json, base_version FROM "
          "sync_outbox WHERE record_id = $1",
          {db::Value::text(record)});
      out.push_back({r.text("status"), r.optional_text("last_error_code"),
                     r.optional_text("last_error_message"), r.optional_text("data_json"),
                     std::to_string(r.i64("base_version"))});
    }
    return out;
  };
  struct Case {
    const char* what;
    const char* code;
    std::function<void(const std::string& entry)> refuse;
    std::function<void()> clear;
  };
  const std::vector<Case> cases = {
      {"the entry's investment was given up here", "CONFLICT",
       [&](const std::string&) {
         pool_->execute(
             "INSERT INTO sync_given_up_records (tenant_id, table_name, record_id, given_up_at) "
             "VALUES ($1, 'investments', $2, '2026-02-01T00:00:00Z')",
             {db::Value::text(tenant), db::Value::text(investment)});
       },
       [&] {
         pool_->execute("DELETE FROM sync_given_up_records WHERE record_id = $1",
                        {db::Value::text(investment)});
       }},
      {"the entry's write fails", "INTERNAL",
       [&](const std::string& entry) {
         pool_->run_script(
             "CREATE TRIGGER stop_entry_retry BEFORE UPDATE ON sync_outbox WHEN old.record_id = '" +
             entry + "' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
       },
       [&] { pool_->run_script("DROP TRIGGER stop_entry_retry"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rows = payout();
    const auto before = queued(rows);
    // The entry goes last: the transaction and the allocation go before it.
    c.refuse(rows[0]);
    const auto refused = call("retry_sync_queue_item", {{"id", outbox_id(rows[2])}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(json::parse(refused.json_text)["code"], c.code) << refused.json_text;
    EXPECT_EQ(queued(rows), before);

    c.clear();
    const auto retried = call("retry_sync_queue_item", {{"id", outbox_id(rows[2])}});
    ASSERT_TRUE(retried.ok) << retried.json_text;
    EXPECT_EQ(json::parse(retried.json_text)["status"], "pending");
    for (const auto& record : rows) {
      const auto r = pool_->fetch_one(
          "SELECT status, last_error_code, data_json FROM sync_outbox WHERE record_id = $1",
          {db::Value::text(record)});
      EXPECT_EQ(r.text("status"), "pending") << record;
      EXPECT_TRUE(r.is_null("last_error_code")) << record;
      EXPECT_EQ(json::parse(r.text("data_json"))["tenant_id"], tenant) << record;
    }
  }
}

// A refused allocation retried while the order it settles is one the
// server never had (its create refused and waiting here, or given up here
// with the allocation left behind, as an older build's discard left it) is
// refused naming the order: sent again it would only be refused again, for
// good. Nothing of the entry changes; once the order's cause is gone (sent
// and taken), the retry goes.
TEST_F(SyncQueueCommandsTest, ARetriedAllocationOfAnOrderTheServerNeverHadIsRefused) {
  const std::string tenant = kTenant.to_string();
  const auto text = [](const std::string& v) { return db::Value::text(v); };
  const auto refuse = [&](const std::string& id) {
    so::mark_failed_with_server_data(*pool_, "SYNC_ALLOCATION_INVALID",
                                     "payment allocation would exceed order total or order was "
                                     "not found",
                                     Uuid::parse(outbox_id(id)).value(), std::nullopt);
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& order)> away;  // the order's state here
    std::function<void(const std::string& order)> back;  // the order taken by the server
  };
  const std::vector<Case> cases = {
      {"its create refused, waiting here",
       [&](const std::string& order) {
         enqueue("sales_orders", order);
         so::mark_failed_with_server_data(*pool_, "SYNC_DUPLICATE_KEY", "clash",
                                          Uuid::parse(outbox_id(order)).value(), std::nullopt);
       },
       [&](const std::string& order) {
         pool_->execute("DELETE FROM sync_outbox WHERE record_id = $1", {text(order)});
       }},
      {"given up here, the allocation left behind",
       [&](const std::string& order) {
         pool_->execute(
             "INSERT INTO sync_given_up_records (tenant_id, table_name, record_id, given_up_at) "
             "VALUES ($1, 'sales_orders', $2, '2026-02-01T00:00:00Z')",
             {text(tenant), text(order)});
       },
       [&](const std::string& order) {
         pool_->execute("DELETE FROM sync_given_up_records WHERE record_id = $1", {text(order)});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string order = Uuid::now_v7().to_string();
    const std::string money = Uuid::now_v7().to_string();
    const std::string allocation = Uuid::now_v7().to_string();
    c.away(order);
    pool_->execute(
        "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, amount, status, created_by) "
        "VALUES ($1, $2, 'in', '2026-02-01T00:00:00Z', '25', 'posted', $3)",
        {text(money), text(tenant), text(kUser.to_string())});
    enqueue("transactions", money);
    pool_->execute(
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, amount) VALUES ($1, $2, $3, 'sales_order', $4, '25')",
        {text(allocation), text(tenant), text(money), text(order)});
    enqueue("transaction_allocations", allocation);
    refuse(allocation);
    const auto entry = [&] {
      const auto r = pool_->fetch_one(
          "SELECT status, COALESCE(last_error_code, '') AS last_error_code, updated_at FROM "
          "sync_outbox WHERE record_id = $1",
          {text(allocation)});
      return std::vector<std::string>{r.text("status"), r.text("last_error_code"),
                                      r.text("updated_at")};
    };
    const auto before = entry();
    const auto refused = call("retry_sync_queue_item", {{"id", outbox_id(allocation)}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(json::parse(refused.json_text)["code"], "CONFLICT") << refused.json_text;
    EXPECT_NE(refused.json_text.find("The server does not hold this record's parent (sales_orders"),
              std::string::npos)
        << refused.json_text;
    EXPECT_EQ(entry(), before);

    c.back(order);
    const auto retried = call("retry_sync_queue_item", {{"id", outbox_id(allocation)}});
    ASSERT_TRUE(retried.ok) << retried.json_text;
    EXPECT_EQ(json::parse(retried.json_text)["status"], "pending");
  }
}

// The columns of the server's rules that name a record by a type beside
// its id (`x_type` with `x_id`) and that neither the discard nor the
// queue's cancel gives up with the record they name, each with its reason.
const std::map<std::pair<std::string, std::string>, std::string> kTypedNotGivenUpWith = {
    {{"audit_logs", "resource_type"},
     "an audit row tells of a write, and goes with the rows of its write the discard gives up"},
    {{"customer_points_ledger", "reference_type"},
     "the user's own text, or the points entry an expiry or its return names, in loyalty's own "
     "step"},
    {{"investment_ledger_entries", "reference_type"},
     "an entry's own money (a payout's rows, given up together), or the plan or pool period an "
     "accrual run accrues"},
    {{"transactions", "party_type"},
     "the party the money is with, no document it belongs to: the money stays on account"},
};

// Every row naming a record by its type (every `x_type` beside an `x_id` of
// the server's column rules, read or listed above) is given up with the
// record it names, each of its types walked: a record whose create the
// server never took, discarded with its children, takes the naming row's
// create along, locally and in the queue, and leaves a row of another of
// the column's types naming the same id, and the money a settling row
// hangs under. Deleted
// before it was ever sent, the record goes as a create carrying its
// deletion where the naming row is money, so that the money reaches a
// server that holds what it names; the rows without money are given up
// with it.
TEST_F(SyncQueueCommandsTest, EveryRowNamingARecordByItsTypeIsGivenUpWithIt) {
  grant({"sync:outbox:delete"});
  namespace schema = persistence::schema;
  const std::string tenant = kTenant.to_string();
  const auto text = [](const std::string& v) { return db::Value::text(v); };
  std::map<std::string, std::set<std::string>> columns;
  for (const auto& c : schema::server_columns())
    columns[std::string(c.table)].insert(std::string(c.column));
  std::set<std::pair<std::string, std::string>> typed;  // (table, type column)
  for (const auto& [table, names] : columns)
    for (const auto& name : names)
      if (name.ends_with("_type") && names.contains(name.substr(0, name.size() - 5) + "_id"))
        typed.emplace(table, name);
  const auto& read = so::typed_references();
  for (const auto& [table, type_column] : typed) {
    SCOPED_TRACE(table + "." + type_column);
    const bool judged = std::any_of(read.begin(), read.end(), [&](const auto& r) {
      return r.table == table && r.type_column == type_column &&
             r.id_column == type_column.substr(0, type_column.size() - 5) + "_id";
    });
    EXPECT_NE(judged, kTypedNotGivenUpWith.contains({table, type_column}))
        << "a row naming a record by its type that is not given up with it (nor said why), or "
           "given up and listed too";
  }
  for (const auto& [key, _] : kTypedNotGivenUpWith) EXPECT_TRUE(typed.contains(key)) << key.first;

  // A product at a shop, for the stock movements.
  const std::string location = Uuid::now_v7().to_string();
  const std::string product = Uuid::now_v7().to_string();
  pool_->execute(
      "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
      {text(location), text(tenant)});
  pool_->execute(
      "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price) VALUES ($1, $2, "
      "'TEA-1', 'Tea', '1', '2')",
      {text(product), text(tenant)});
  // A category, for the expenses.
  const std::string category = Uuid::now_v7().to_string();
  pool_->execute(
      "INSERT INTO expense_categories (id, tenant_id, code, name) VALUES ($1, $2, 'FRT', "
      "'Freight')",
      {text(category), text(tenant)});
  // A row of `table` naming `named` by `type` in its columns, its create
  // queued: its id. A settling row hangs under money of its own (`money`),
  // queued too.
  const auto naming_row = [&](const so::TypedReference& ref, const std::string& type,
                              const std::string& named, std::string& money) {
    const std::string id = Uuid::now_v7().to_string();
    const std::string table(ref.table);
    if (table == "transactions") {
      pool_->execute(
          "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, amount, status, "
          "created_by, " +
              std::string(ref.type_column) + ", " + std::string(ref.id_column) +
              ") VALUES ($1, $2, 'in', '2026-02-01T00:00:00Z', '5', 'posted', $3, $4, $5)",
          {text(id), text(tenant), text(kUser.to_string()), text(type), text(named)});
    } else if (table == "transaction_allocations") {
      money = Uuid::now_v7().to_string();
      pool_->execute(
          "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, amount, status, created_by) "
          "VALUES ($1, $2, 'in', '2026-02-01T00:00:00Z', '5', 'posted', $3)",
          {text(money), text(tenant), text(kUser.to_string())});
      enqueue("transactions", money, so::OutboxAction::Create);
      pool_->execute(
          "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, amount, " +
              std::string(ref.type_column) + ", " + std::string(ref.id_column) +
              ") VALUES ($1, $2, $3, '5', $4, $5)",
          {text(id), text(tenant), text(money), text(type), text(named)});
    } else if (table == "expenses") {
      pool_->execute(
          "INSERT INTO expenses (id, tenant_id, expense_date, category_id, total_amount, "
          "created_by, " +
              std::string(ref.type_column) + ", " + std::string(ref.id_column) +
              ") VALUES ($1, $2, '2026-02-01', $3, '5', $4, $5, $6)",
          {text(id), text(tenant), text(category), text(kUser.to_string()), text(type),
           text(named)});
    } else if (table == "inventory_ledger") {
      pool_->execute(
          "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
          "quantity, performed_by, " +
              std::string(ref.type_column) + ", " + std::string(ref.id_column) +
              ") VALUES ($1, $2, $3, $4, 'receipt', '5', $5, $6, $7)",
          {text(id), text(tenant), text(product), text(location), text(kUser.to_string()),
           text(type), text(named)});
    } else {
      ADD_FAILURE() << "no row of " << table << " to walk: add one here";
      return std::string();
    }
    enqueue(table, id, so::OutboxAction::Create);
    return id;
  };
  const auto held = [&](const std::string& table, const std::string& id) {
    return pool_
        ->fetch_optional("SELECT 1 FROM " + table + " WHERE id = $1 AND deleted_at IS NULL",
                         {text(id)})
        .has_value();
  };
  const auto queued = [&](const std::string& id) -> std::optional<std::string> {
    const auto r =
        pool_->fetch_optional("SELECT action FROM sync_outbox WHERE record_id = $1", {text(id)});
    if (!r) return std::nullopt;
    return r->text("action");
  };
  std::set<std::string> walked;
  for (const auto& ref : read) {
    const std::string table(ref.table);
    const std::string parent(ref.parent_table);
    SCOPED_TRACE(table + " naming a " + std::string(ref.type) + " of " + parent);
    walked.insert(table + "." + std::string(ref.type_column));
    // Discarded with its children.
    {
      const std::string named = Uuid::now_v7().to_string();
      enqueue(parent, named, so::OutboxAction::Create);
      std::string money;
      std::string other_money;
      const std::string row = naming_row(ref, std::string(ref.type), named, money);
      // Another type the column names a record by, or else the user's own
      // text, which names none.
      const auto another = std::find_if(read.begin(), read.end(), [&](const auto& r) {
        return r.table == ref.table && r.type_column == ref.type_column && r.type != ref.type;
      });
      const std::string other =
          naming_row(ref, another != read.end() ? std::string(another->type) : "hand_written",
                     named, other_money);
      const auto answer =
          call("discard_sync_queue_item", {{"id", outbox_id(named)}, {"takeChildren", true}});
      ASSERT_TRUE(answer.ok) << answer.json_text;
      EXPECT_FALSE(queued(named).has_value());
      EXPECT_FALSE(queued(row).has_value()) << "the naming row left to reach the server";
      EXPECT_FALSE(held(table, row)) << "the naming row kept here";
      EXPECT_TRUE(queued(other).has_value()) << "a row of another type taken";
      EXPECT_TRUE(held(table, other)) << "a row of another type taken";
      if (!money.empty()) {
        EXPECT_TRUE(queued(money).has_value()) << "the money taken with what it settled";
        EXPECT_TRUE(held("transactions", money)) << "the money taken with what it settled";
      }
    }
    // Deleted before it was ever sent.
    {
      const std::string named = Uuid::now_v7().to_string();
      enqueue(parent, named, so::OutboxAction::Create);
      std::string money;
      const std::string row = naming_row(ref, std::string(ref.type), named, money);
      enqueue(parent, named, so::OutboxAction::Delete);
      if (so::holds_money(table)) {
        EXPECT_EQ(queued(named), std::optional<std::string>("create"))
            << "the record gone from under the money naming it";
        EXPECT_TRUE(queued(row).has_value());
        EXPECT_TRUE(held(table, row));
      } else {
        EXPECT_FALSE(queued(named).has_value());
        EXPECT_FALSE(queued(row).has_value()) << "the naming row left to reach the server";
        EXPECT_FALSE(held(table, row)) << "the naming row kept live here";
      }
    }
  }
  EXPECT_EQ(walked.size() + kTypedNotGivenUpWith.size(), typed.size());
}

}  // namespace
}  // namespace ferrovane::testing
