// The reconciliation after a pull on a real SQLCipher database: document
// numbers (counters raised from the numbers present, parked local creates
// renumbered with their queued payloads) and stock snapshots rebuilt from the
// ledger.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "desktop/sync/reconcile/sequence_reconcile.hpp"
#include "desktop/sync/reconcile/snapshot_recompute.hpp"
#include "desktop/sync/tables.hpp"
#include "domain/errors/error_kind.hpp"
#include "persistence/schema/server_keys.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace rc = desktop::sync::reconcile;
using domain::shared::Uuid;
using nlohmann::json;

class SyncReconcile : public ::testing::Test {
 protected:
  SyncReconcile() {
    pool_ = open_migrated_sqlite(sqlite_options(dir_), Schema::SharedLocal);
    insert_tenant(*pool_, tenant_);
  }
  ~SyncReconcile() override { pool_->close(); }

  // Rows written without their parents, as a pull may leave them.
  void raw(const std::string& sql, const db::Values& values = {}) {
    auto conn = pool_->acquire();
    conn.execute("PRAGMA foreign_keys = OFF");
    conn.execute(sql, values);
    conn.execute("PRAGMA foreign_keys = ON");
  }

  std::string customer(const std::string& code, bool deleted = false) {
    const std::string id = Uuid::now_v7().to_string();
    raw("INSERT INTO customers (id, tenant_id, code, name, deleted_at) VALUES ($1, $2, $3, 'C', "
        "$4)",
        {db::Value::text(id), db::Value::text(tenant_.to_string()), db::Value::text(code),
         deleted ? db::Value::text("2026-01-01T00:00:00+00:00") : db::Value::null()});
    return id;
  }

  void outbox(const std::string& record, const std::string& action, const json& data) {
    raw("INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, "
        "action, base_version, data_json, status, attempt_count, next_attempt_at, "
        "last_error_code, last_error_message, created_at, updated_at) VALUES ($1, $2, $2, $2, "
        "'customers', $3, $4, 0, $5, 'failed', 3, '2030-01-01T00:00:00Z', 'SYNC_DUPLICATE_NUMBER', "
        "'held', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(tenant_.to_string()),
         db::Value::text(record), db::Value::text(action), db::Value::text(data.dump())});
  }

  void counter(int year, std::int64_t last) {
    pool_->execute(
        "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, "
        "'customer', $2, $3)",
        {db::Value::text(tenant_.to_string()), db::Value::i64(year), db::Value::i64(last)});
  }

  std::map<std::int64_t, std::int64_t> counters() {
    std::map<std::int64_t, std::int64_t> out;
    for (const auto& r : pool_->fetch_all(
             "SELECT year, last_seq FROM document_sequences WHERE tenant_id = $1 AND doc_type = "
             "'customer'",
             {db::Value::text(tenant_.to_string())}))
      out[r.i64("year")] = r.i64("last_seq");
    return out;
  }

  std::string code_of(const std::string& id) {
    return pool_->fetch_one("SELECT code FROM customers WHERE id = $1", {db::Value::text(id)})
        .text("code");
  }

  TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  Uuid tenant_ = Uuid::new_v4();
};

// Unique keys of a number or a code that are the user's own, not drawn from
// a document sequence, and why: (table, column) -> reason.
const std::map<std::pair<std::string, std::string>, std::string> kOwnNumbers = {
    {{"report_definitions", "code"}, "a report's code, chosen by the one who defines it"},
    {{"unit_catalog", "code"}, "a unit's code, chosen with its name"},
};

// Every unique key of the schema, the server's and this file's, that holds
// a number or a code once per workspace (a column ending "_number", or
// "code") on a synchronised table is the number of a numbered table, which
// the PC draws and renumbers and the cloud answers as a clash of numbers,
// or is listed above as the user's own; and every numbered table's number
// has such a key on the server.
TEST(NumberedTables, EveryNumberKeyOfTheSchemaIsDeclared) {
  TempDir dir;
  auto pool = open_migrated_sqlite(sqlite_options(dir), Schema::SharedLocal);
  std::set<std::pair<std::string, std::string>> keys;  // (table, column) held once per workspace
  for (const auto& key : persistence::schema::server_unique_keys()) {
    const std::string columns(key.columns);
    if (columns.starts_with("tenant_id,") && columns.find(',', 10) == std::string::npos)
      keys.emplace(std::string(key.table), columns.substr(10));
  }
  std::set<std::pair<std::string, std::string>> on_server = keys;
  for (const auto& t :
       pool->fetch_all("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite_%'"))
    for (const auto& index : pool->fetch_all("PRAGMA index_list(\"" + t.text("name") + "\")")) {
      if (index.i64("unique") != 1) continue;
      std::vector<std::string> columns;
      for (const auto& c : pool->fetch_all("PRAGMA index_info(\"" + index.text("name") + "\")"))
        columns.push_back(c.optional_text("name").value_or(""));
      if (columns.size() == 2 && columns[0] == "tenant_id")
        keys.emplace(t.text("name"), columns[1]);
    }
  for (const auto& [table, column] : keys) {
    if (!desktop::sync::is_sync_table(table) || (!column.ends_with("_number") && column != "code"))
      continue;
    SCOPED_TRACE(table + "." + column);
    const bool numbered =
        desktop::sync::number_column(table) == std::optional<std::string_view>(column);
    EXPECT_NE(numbered, kOwnNumbers.contains({table, column}))
        << "a number held once per workspace that is neither a numbered table's nor the user's own";
  }
  for (const auto& source : desktop::sync::kSequenceSources)
    EXPECT_TRUE(on_server.contains({std::string(source.table), std::string(source.number_column)}))
        << source.table << "." << source.number_column;
  pool->close();
}

// The natural keys of the server that the PC's schema leaves to its
// commands, and how they keep them: (table, columns) -> how.
const std::map<std::pair<std::string, std::string>, std::string> kKeysKeptByCommands = {
    {{"price_levels", "tenant_id"},
     "the one default level: a level made the default unsets the other in the same write"},
};

// Every natural key the server holds on a synchronised table (a unique key
// other than the row's id) is a unique key of the PC's schema too, over the
// same columns and the same rows, or is kept by the commands as listed
// above. A PC so never holds two live rows clashing on one, and the queue
// holds one entry per record, renumbered in place: no push carries two new
// rows clashing on a key that no record of the server holds yet, which is
// why the server judges a new row's key against its own records alone.
TEST(NaturalKeys, EveryNaturalKeyOfTheServerIsOneOfThePCsToo) {
  TempDir dir;
  auto pool = open_migrated_sqlite(sqlite_options(dir), Schema::SharedLocal);
  // A condition as its terms, in an order of their own; none if unreadable.
  const auto terms_of = [](std::string text) -> std::optional<std::set<std::string>> {
    // SQLite says a boolean as 1 or 0.
    for (const auto& [from, to] : {std::pair{std::string(" = 1"), std::string(" = true")},
                                   std::pair{std::string(" = 0"), std::string(" = false")}})
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
        if (at + from.size() == text.size() || text[at + from.size()] == ' ' ||
            text[at + from.size()] == ')')
          text.replace(at, from.size(), to);
    const auto read = persistence::schema::key_condition_terms(text);
    if (!read) return std::nullopt;
    std::set<std::string> out;
    for (const auto& term : *read)
      out.insert(term.column + "/" + std::to_string(static_cast<int>(term.test)) + "/" + term.text);
    return out;
  };
  // (table, columns) -> the conditions of the PC's unique indexes over them.
  std::map<std::pair<std::string, std::string>, std::vector<std::optional<std::set<std::string>>>>
      local;
  for (const auto& index : pool->fetch_all(
           "SELECT tbl_name, name, COALESCE(sql, '') AS sql FROM sqlite_master WHERE type = "
           "'index'")) {
    bool unique = false;
    for (const auto& listed :
         pool->fetch_all("PRAGMA index_list(\"" + index.text("tbl_name") + "\")"))
      unique = unique || (listed.text("name") == index.text("name") && listed.i64("unique") == 1);
    if (!unique) continue;
    std::string columns;
    for (const auto& c : pool->fetch_all("PRAGMA index_info(\"" + index.text("name") + "\")"))
      columns += (columns.empty() ? "" : ",") + c.optional_text("name").value_or("?");
    const std::string sql = index.text("sql");
    const auto where = sql.find(" WHERE ");
    local[{index.text("tbl_name"), columns}].push_back(
        terms_of(where == std::string::npos ? std::string() : sql.substr(where + 7)));
  }
  std::size_t walked = 0;
  for (const auto& key : persistence::schema::server_unique_keys()) {
    const std::pair<std::string, std::string> named{std::string(key.table),
                                                    std::string(key.columns)};
    if (!desktop::sync::is_sync_table(named.first) || named.second == "id" ||
        named.second == "tenant_id,id")
      continue;
    SCOPED_TRACE(named.first + " (" + named.second + ") " + std::string(key.condition));
    ++walked;
    const auto server = terms_of(std::string(key.condition));
    ASSERT_TRUE(server);
    const auto held = local.find(named);
    const bool same = held != local.end() && std::find(held->second.begin(), held->second.end(),
                                                       server) != held->second.end();
    EXPECT_NE(same, kKeysKeptByCommands.contains(named))
        << (same ? "listed as kept by the commands, but the PC's schema holds it"
                 : "a natural key of the server the PC's schema does not hold over the same rows");
  }
  EXPECT_GT(walked, 30U);
  pool->close();
}

TEST(SyncReconcileNumbers, ReadsThreePartNumbersFromTheRight) {
  using Read = std::optional<std::pair<std::int32_t, std::int64_t>>;
  const std::pair<const char*, Read> cases[] = {
      {"SO-2026-00042", Read({2026, 42})},
      {"SO-EU-2026-00007", Read({2026, 7})},
      {"SO-2026-42", Read({2026, 42})},
      {"SO-2026-+42", Read({2026, 42})},
      {"SO-26-00042", Read({26, 42})},
      {"2026-00042", std::nullopt},
      {"SO-2026-", std::nullopt},
      {"SO-2026- 42", std::nullopt},
      {"SO-2026-0x1", std::nullopt},
      {"SO-2026-99999999999999999999", std::nullopt},
      {"SO-2026-00042~0190a3c20000", std::nullopt},
      {"SO-20x6-1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(rc::read_number(text), expected) << text;
  const auto parts = rc::split_number("A-B-+2025-00003");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->prefix, "A-B");
  EXPECT_EQ(parts->year, 2025);
}

TEST_F(SyncReconcile, CountersRiseToTheHighestNumberAndNeverFall) {
  customer("CUS-2024-00010");
  customer("CUS-2024-00004");
  customer("CUS-2025-00003");
  customer("CUS-2025-00050", /*deleted=*/true);  // deleted documents count
  customer("CUS-2023-00009");
  customer("Walk-in");  // a typed code is passed over
  customer("CUS-2025-0x1");
  counter(2023, 15);  // already above what is found
  EXPECT_EQ(rc::reconcile_document_sequences(*pool_, tenant_), 25u);
  EXPECT_EQ(counters(), (std::map<std::int64_t, std::int64_t>{{2023, 15}, {2024, 10}, {2025, 50}}));
}

TEST_F(SyncReconcile, ParkedLocalCreatesDrawFreshNumbersWithTheirPayloads) {
  counter(2024, 57);
  const std::string parked = customer("CUS-2024-00012~" + std::string(12, 'a'));
  outbox(parked, "create", {{"id", parked}, {"code", "CUS-2024-00012"}, {"name", "C"}});
  const std::string prefixed = customer("A-B-+2025-00003~" + std::string(12, 'b'));
  outbox(prefixed, "create", {{"id", prefixed}, {"code", "A-B-2025-00003"}});
  // Left alone: an update waiting, a deleted row, a taken number of two parts.
  const std::string updated = customer("CUS-2024-00013~" + std::string(12, 'c'));
  outbox(updated, "update", {{"code", "CUS-2024-00013"}});
  const std::string deleted = customer("CUS-2024-00014~" + std::string(12, 'd'), true);
  outbox(deleted, "create", {{"code", "CUS-2024-00014"}});
  const std::string two_parts = customer("CUS2024-7~" + std::string(12, 'e'));
  outbox(two_parts, "create", {{"code", "CUS2024-7"}});

  EXPECT_EQ(rc::renumber_parked_creates(*pool_, tenant_), 2u);
  EXPECT_EQ(code_of(parked), "CUS-2024-00058");
  EXPECT_EQ(code_of(prefixed), "A-B-2025-00001");
  EXPECT_EQ(code_of(updated), "CUS-2024-00013~" + std::string(12, 'c'));
  EXPECT_EQ(code_of(two_parts), "CUS2024-7~" + std::string(12, 'e'));
  const auto queued = pool_->fetch_one(
      "SELECT data_json, status, attempt_count, next_attempt_at IS NULL AND last_error_code IS "
      "NULL AND last_error_message IS NULL AS cleared FROM sync_outbox WHERE record_id = $1",
      {db::Value::text(parked)});
  EXPECT_EQ(json::parse(queued.text("data_json")),
            json({{"id", parked}, {"code", "CUS-2024-00058"}, {"name", "C"}}));
  EXPECT_EQ(queued.text("status"), "pending");
  EXPECT_EQ(queued.i64("attempt_count"), 0);
  EXPECT_EQ(queued.i64("cleared"), 1);
  EXPECT_EQ(counters().at(2024), 58);

  // A claim past five digits is written whole.
  pool_->execute("UPDATE document_sequences SET last_seq = 123455 WHERE year = 2024");
  const std::string big = customer("CUS-2024-00001~" + std::string(12, 'f'));
  outbox(big, "create", {{"code", "CUS-2024-00001"}});
  EXPECT_EQ(rc::renumber_parked_creates(*pool_, tenant_), 1u);
  EXPECT_EQ(code_of(big), "CUS-2024-123456");
}

class SyncReconcileStock : public SyncReconcile {
 protected:
  SyncReconcileStock() {
    for (const auto& [table, id] : {std::pair{"products", product_}, {"locations", location_}}) {
      raw(std::string("INSERT INTO ") + table +
              (std::string(table) == "products"
                   ? " (id, tenant_id, sku, name) VALUES ($1, $2, 'S', 'P')"
                   : " (id, tenant_id, code, name) VALUES ($1, $2, 'L', 'Main')"),
          {db::Value::text(id), db::Value::text(tenant_.to_string())});
    }
  }

  void ledger(const std::string& id, const std::string& product, const std::string& quantity,
              const std::string& performed_at, const std::string& created_at = "2026-01-01",
              bool deleted = false) {
    raw("INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by, performed_at, created_at, deleted_at) VALUES ($1, $2, $3, $4, "
        "'correction', $5, $2, $6, $7, $8)",
        {db::Value::text(id), db::Value::text(tenant_.to_string()), db::Value::text(product),
         db::Value::text(location_), db::Value::text(quantity), db::Value::text(performed_at),
         db::Value::text(created_at), deleted ? db::Value::text("2026-02-01") : db::Value::null()});
  }

  void snapshot(const std::string& product, const std::string& quantity,
                const std::string& last = "") {
    raw("INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
        "quantity_reserved, last_ledger_entry_id, version, created_at) VALUES ($1, $2, $3, $4, "
        "$5, '2.0000', $6, 7, '2025-01-01')",
        {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(tenant_.to_string()),
         db::Value::text(product), db::Value::text(location_), db::Value::text(quantity),
         last.empty() ? db::Value::null() : db::Value::text(last)});
  }

  std::optional<db::Row> snapshot_of(const std::string& product) {
    return pool_->fetch_optional(
        "SELECT quantity_on_hand, last_ledger_entry_id, version, quantity_reserved, created_at, "
        "updated_at FROM stock_snapshots WHERE product_id = $1",
        {db::Value::text(product)});
  }

  std::string product_ = Uuid::now_v7().to_string();
  std::string location_ = Uuid::now_v7().to_string();
};

TEST_F(SyncReconcileStock, SnapshotsAreRebuiltFromTheLiveLedger) {
  ledger("a", product_, "10", "2026-01-01T10:00:00Z");
  ledger("c", product_, "+0.5", "2026-01-03T10:00:00Z");
  ledger("b", product_, "-3", "2026-01-02T10:00:00Z");
  ledger("z", product_, "1000", "2026-01-04T10:00:00Z", "2026-01-01", /*deleted=*/true);
  auto summary = rc::reconcile_stock_snapshots(*pool_, tenant_);
  EXPECT_EQ(summary.updated, 1u);
  auto row = snapshot_of(product_);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("quantity_on_hand"), "7.5000");
  EXPECT_EQ(row->text("last_ledger_entry_id"), "c");
  EXPECT_EQ(row->i64("version"), 0);

  // Equal quantities in another form, or another last entry: left alone.
  pool_->execute(
      "UPDATE stock_snapshots SET quantity_on_hand = ' 7.5', last_ledger_entry_id = 'a'");
  summary = rc::reconcile_stock_snapshots(*pool_, tenant_);
  EXPECT_EQ(summary.updated, 0u);
  EXPECT_EQ(snapshot_of(product_)->text("last_ledger_entry_id"), "a");

  // Same performed_at: the later created_at gives the last entry. Sums are
  // exact and rounded to four places, ties to even.
  ledger("d", product_, "0.00005", "2026-01-03T10:00:00Z", "2026-01-05");
  ledger("e", product_, "0.1", "2026-01-03T10:00:00Z", "2026-01-04");
  summary = rc::reconcile_stock_snapshots(*pool_, tenant_);
  EXPECT_EQ(summary.updated, 1u);
  EXPECT_EQ(snapshot_of(product_)->text("quantity_on_hand"), "7.6000");
  EXPECT_EQ(snapshot_of(product_)->text("last_ledger_entry_id"), "d");
}

TEST_F(SyncReconcileStock, OrphanAndStaleSnapshotsAndMissingParents) {
  // A snapshot without live ledger rows goes to zero and keeps what is its own.
  snapshot(product_, "4", "gone");
  // A ledger key whose product this device does not hold is skipped.
  const std::string foreign = Uuid::now_v7().to_string();
  ledger("f", foreign, "5", "2026-01-01T10:00:00Z");
  const auto summary = rc::reconcile_stock_snapshots(*pool_, tenant_);
  EXPECT_EQ(summary.updated, 1u);
  EXPECT_EQ(summary.skipped_missing_parent, 1u);
  const auto row = snapshot_of(product_);
  EXPECT_EQ(row->text("quantity_on_hand"), "0.0000");
  EXPECT_TRUE(row->is_null("last_ledger_entry_id"));
  EXPECT_EQ(row->i64("version"), 7);
  EXPECT_EQ(row->text("quantity_reserved"), "2.0000");
  EXPECT_EQ(row->text("created_at"), "2025-01-01");
  EXPECT_FALSE(snapshot_of(foreign).has_value());

  // A text that is not a decimal: rewritten when stored, fatal in the ledger.
  pool_->execute("UPDATE stock_snapshots SET quantity_on_hand = 'many'");
  EXPECT_EQ(rc::reconcile_stock_snapshots(*pool_, tenant_).updated, 1u);
  ledger("g", product_, "lots", "2026-01-01T10:00:00Z");
  try {
    rc::reconcile_stock_snapshots(*pool_, tenant_);
    ADD_FAILURE() << "no failure";
  } catch (const domain::errors::ErrorKind& e) {
    EXPECT_EQ(e.text().rfind("inventory_ledger g has non-decimal quantity \"lots\": ", 0), 0u)
        << e.text();
  }
  EXPECT_EQ(snapshot_of(product_)->text("quantity_on_hand"), "0.0000");
}

}  // namespace
}  // namespace ferrovane::testing
