// Change capture on a real SQLCipher database with every migration applied
// and a signed-in session: the entry point and its failures, row snapshots,
// payload normalisation, the per-entity enqueue, related rows, allocations,
// audit rows and base versions.
#include "desktop/sync/outbox_enqueue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../commands/support.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "migrations/script_runner.hpp"
#include "persistence/db/pool.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::desktop::sync::outbox_enqueue {
namespace {

namespace db = persistence::db;
using db::Value;
using domain::shared::Uuid;
using logging::Level;
using testing::CapturedEvents;

// Fixed ids let expected rows be compared exactly. The session made in sign_in uses the first
// three; kOtherTenant has no session and marks a row that must be filtered out.
const std::string kTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819201";
const std::string kUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819202";
const std::string kDevice = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
const std::string kOtherTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819209";

// A fresh id on each call keeps the rows of one test apart from those of another, and also serves
// as an id that is known to have no row.
std::string new_id() {
  return Uuid::now_v7().to_string();
}

// One queued row as the tests compare it.
struct Queued {
  std::string table;
  std::string record_id;
  std::string action;
  std::int64_t base_version;
  // nullopt stands for SQL NULL, so a row queued without payload stays distinct from one whose
  // payload is the text {}.
  std::optional<std::string> data_json;
  // Equality covers all five fields, so one comparison of vectors checks table, record, action,
  // base version and payload together.
  friend bool operator==(const Queued&, const Queued&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Queued& q) {
    return os << q.table << "/" << q.record_id << " " << q.action << "@" << q.base_version << " "
              << q.data_json.value_or("<null>");
  }
};

// One migrated database serves the whole suite, because it is opened and migrated only once.
// Isolation comes from SetUp, which empties the tables the tests write to, rebuilds the two
// scratch tables and signs in again. A test that writes to a further table must add it to that
// list. The pool is static and shared, while state_ belongs to a single test.
class OutboxEnqueue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    pool_ = db::open_sqlite_pool(testing::sqlite_options(*dir_), {});
    migrations::apply_pending_migrations(*pool_, migrations::migrations());
    auto conn = pool_->acquire();
    // The desktop scripts run after the general migrations, on one acquired connection, and are
    // recorded in a table of their own. The connection goes back to the pool when this function
    // returns.
    migrations::run_script_migrations(conn, migrations::local::kLocalRecordTable,
                                      migrations::local::desktop_local_migrations());
  }
  static void TearDownTestSuite() {
    // The pool is closed before its directory is deleted, since the database files lie inside that
    // directory.
    pool_->close();
    pool_.reset();
    delete dir_;
  }

  void SetUp() override {
    for (const char* table : {"sync_outbox", "device_sync_state", "user_profile_cache",
                              "audit_logs", "transaction_allocations", "product_uom_profile"}) {
      pool_->execute(std::string("DELETE FROM ") + table);
    }
    // Two scratch tables are rebuilt for each test. The table odd "lines" and its column parent
    // "ref" hold double quotes, and snap_things has a column with an apostrophe, so code that
    // builds SQL from names without escaping them fails here. In the SQL text each inner double
    // quote is written twice.
    pool_->run_script(
        "DROP TABLE IF EXISTS snap_things; DROP TABLE IF EXISTS \"odd \"\"lines\"\"\"; "
        "CREATE TABLE snap_things (id TEXT PRIMARY KEY, name TEXT, qty REAL, flag INTEGER, "
        "settings TEXT, "
        "extra JSONB, metadata TEXT, \"it's\" TEXT, status TEXT, version INTEGER NOT NULL DEFAULT "
        "0); "
        "CREATE TABLE \"odd \"\"lines\"\"\" (id TEXT PRIMARY KEY, \"parent \"\"ref\"\"\" TEXT, "
        "version INTEGER NOT NULL, deleted_at TEXT)");
    // The device id is supplied both in memory and in the file, with the same value, so the two
    // sources agree at the start of every test.
    state_.device_id_file = *dir_ / "device_id";
    state_.device_id = kDevice;
    state_.db = pool_;
    std::ofstream(state_.device_id_file, std::ios::binary) << kDevice << "\n";
    sign_in();
  }

  static void sign_in() {
    // The device id here has to equal the one in state_, and the tenant and user are what the
    // first test expects to find on a queued row. Deleting this row is how tests sign out.
    pool_->execute(
        "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
        "full_name, role, "
        "roles_json, permissions_json, all_locations, access_token_expires_at, created_at, "
        "updated_at) VALUES "
        "($1, $2, 'Shop', $3, 'a@b.c', 'Ayesha Khan', 'admin', '[]', '[]', 1, "
        "'2030-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {Value::text(kDevice), Value::text(kTenant), Value::text(kUser)});
  }

  // Writes rows of tables whose parents these tests do not need.
  static void insert_unchecked(const std::string& sql, const db::Values& params) {
    // SQLite keeps foreign_keys per connection and ignores a change to it inside a transaction. So
    // all three statements run on the same acquired connection, outside a transaction, and
    // enforcement is switched back on before the connection returns to the pool.
    auto conn = pool_->acquire();
    conn.execute("PRAGMA foreign_keys = OFF");
    conn.execute(sql, params);
    conn.execute("PRAGMA foreign_keys = ON");
  }

  static std::vector<Queued> queued() {
    std::vector<Queued> out;
    // Ordering by rowid returns rows in the order they were queued, which lets tests compare the
    // sequence as well as the content. Tests for which the order does not matter sort the result
    // themselves.
    for (const auto& row : pool_->fetch_all("SELECT table_name, record_id, action, base_version, "
                                            "data_json FROM sync_outbox ORDER BY rowid")) {
      out.push_back({row.text("table_name"), row.text("record_id"), row.text("action"),
                     row.i64("base_version"), row.optional_text("data_json")});
    }
    return out;
  }

  // The version decides how a line is queued: 0 means a create and anything higher an update. A
  // deleted line keeps its row and only gets a deleted_at value.
  static void add_line(const std::string& id, const std::string& parent, std::int64_t version,
                       bool deleted = false) {
    pool_->execute(
        "INSERT INTO \"odd \"\"lines\"\"\" (id, \"parent \"\"ref\"\"\", version, deleted_at) "
        "VALUES ($1, "
        "$2, $3, $4)",
        {Value::text(id), Value::text(parent), Value::i64(version),
         deleted ? Value::text("2026-01-01T00:00:00Z") : Value::null()});
  }

  static void add_audit(const std::string& id, const std::string& tenant,
                        const std::string& resource, std::int64_t version,
                        const std::string& created_at) {
    pool_->execute(
        "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
        "version, created_at) "
        "VALUES ($1, $2, $3, 'product:update', 'product', $4, $5, $6)",
        {Value::text(id), Value::text(tenant), Value::text(kUser), Value::text(resource),
         Value::i64(version), Value::text(created_at)});
  }

  static void add_allocation(const std::string& id, const std::string& document,
                             std::int64_t version, bool deleted = false) {
    // The transaction id is random and has no parent row, so the insert has to bypass foreign
    // keys. The scans select by applies_to_id, which is the document passed in.
    insert_unchecked(
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, "
        "amount, version, deleted_at) VALUES ($1, $2, $3, 'sales_order', $4, '10.0000', $5, $6)",
        {Value::text(id), Value::text(kTenant), Value::text(new_id()), Value::text(document),
         Value::i64(version), deleted ? Value::text("2026-01-01T00:00:00Z") : Value::null()});
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline std::shared_ptr<db::Pool> pool_;
  commands::CommandState state_;
};

// ---- enqueue_change ---------------------------------------------------------

TEST_F(OutboxEnqueue, ChangeIsQueuedForTheSignedInTenantUserAndDevice) {
  const std::string id = new_id();
  enqueue_change(R"({"a":1})", state_, "customers", id, 2, OutboxAction::Update);
  // enqueue_change returns nothing, so its effect is read back from the outbox table. Tenant and
  // user were not passed to it and must come from the session, and the device id from state_.
  const auto row = pool_->fetch_one("SELECT * FROM sync_outbox");
  EXPECT_EQ(row.text("tenant_id"), kTenant);
  EXPECT_EQ(row.text("user_id"), kUser);
  EXPECT_EQ(row.text("device_id"), kDevice);
  EXPECT_EQ(row.text("record_id"), id);
  EXPECT_EQ(row.text("action"), "update");
  EXPECT_EQ(row.i64("base_version"), 2);
  EXPECT_EQ(row.text("data_json"), R"({"a":1})");
}

TEST_F(OutboxEnqueue, EveryFailureIsOneWarningAndNothingIsQueued) {
  struct Case {
    const char* name;
    std::function<void(commands::CommandState&)> arrange;
    std::string record_id;
    std::string expected_prefix;
  };
  const std::string id = new_id();
  // Each case breaks one precondition and leaves the others intact, so the warning names that
  // failure alone. The prefixes that end in a colon and space leave the underlying parser's
  // wording open.
  const std::vector<Case> cases = {
      {"record id", [](auto&) {}, "not-a-uuid", "outbox enqueue: invalid record_id not-a-uuid: "},
      {"no session", [](auto&) { pool_->execute("DELETE FROM user_profile_cache"); }, id,
       "outbox enqueue: context error: No active session found"},
      {"device id", [](auto& s) { s.device_id = "device-1"; }, id,
       "outbox enqueue: invalid device_id device-1: "},
      {"recovery",
       [](auto&) {
         // A recovery_active flag of 1 for this tenant and device makes the queue itself refuse
         // the change. The message therefore names the record, unlike the failures that occur
         // before the queue is reached.
         pool_->execute(
             "INSERT INTO device_sync_state (tenant_id, device_id, updated_at, recovery_active) "
             "VALUES ($1, $2, "
             "'2026-01-01T00:00:00Z', 1)",
             {Value::text(kTenant), Value::text(kDevice)});
       },
       id, "outbox enqueue: queue error for customers/" + id + ": SYNC_RECOVERY_ACTIVE"},
  };
  for (const auto& c : cases) {
    // SetUp is called again for each case to undo the previous one: it restores the session row,
    // the device id in state_ and the empty recovery table. Without it the missing session would
    // mask every later case.
    SetUp();
    c.arrange(state_);
    // Capture starts after the arrangement, so only events from the call under test are counted.
    CapturedEvents events;
    enqueue_change(R"({"a":1})", state_, "customers", c.record_id, 0, OutboxAction::Update);
    const auto warnings = events.at(Level::warn);
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_EQ(warnings[0].target, "desktop_app_lib::sync::outbox_enqueue") << c.name;
    EXPECT_EQ(warnings[0].message.rfind(c.expected_prefix, 0), 0u)
        << c.name << ": " << warnings[0].message;
    EXPECT_TRUE(queued().empty()) << c.name;
  }
}

// ---- row_snapshot_json ------------------------------------------------------

TEST_F(OutboxEnqueue, SnapshotIsTheStoredRowWithJsonColumnsEmbedded) {
  const std::string id = new_id();
  pool_->execute(
      "INSERT INTO snap_things (id, name, qty, flag, settings, extra, metadata, \"it's\", version) "
      "VALUES ($1, "
      "'Tea', 2.5, 1, '{\"a\":1}', '[1,2]', NULL, 'quoted', 3)",
      {Value::text(id)});
  const auto snapshot = row_snapshot_json(*pool_, "snap_things", id);
  ASSERT_TRUE(snapshot);
  // nlohmann::json keeps object keys sorted, so the dump is stable whatever the column order. The
  // settings text and the extra column both appear as nested JSON rather than as quoted strings,
  // NULL metadata stays null, and the plain name column stays a string.
  EXPECT_EQ(snapshot->dump(),
            R"({"extra":[1,2],"flag":1,"id":")" + id +
                R"(","it's":"quoted","metadata":null,"name":"Tea","qty":2.5,"settings":{"a":1},)"
                R"("status":null,"version":3})");
  // Any standard text form of the id finds the row.
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(row_snapshot_json(*pool_, "snap_things", upper), snapshot);
}

TEST_F(OutboxEnqueue, SnapshotIsAbsentWhenTheRowCannotBeRead) {
  const std::string id = new_id();
  // The row exists, but one column that must hold JSON does not parse. The whole snapshot is then
  // absent, not just that column.
  pool_->execute("INSERT INTO snap_things (id, settings) VALUES ($1, 'not json')",
                 {Value::text(id)});
  EXPECT_FALSE(row_snapshot_json(*pool_, "snap_things", id))
      << "settings holds text that is not JSON";
  EXPECT_FALSE(row_snapshot_json(*pool_, "snap_things", new_id())) << "no such row";
  EXPECT_FALSE(row_snapshot_json(*pool_, "no_such_table", id)) << "unknown table";
  EXPECT_FALSE(row_snapshot_json(*pool_, "snap_things", "abc")) << "not a UUID";
  EXPECT_FALSE(row_snapshot_json(*pool_, "snap_things\") --", id))
      << "a hostile name stays an identifier";
}

// This table has no id column in use here: the snapshot and the version lookup must both select by
// product_id, which is the key column entity_rule gives for it.
TEST_F(OutboxEnqueue, ProfileRowsAreFoundByProductId) {
  const std::string product = new_id();
  const std::string unit = new_id();
  insert_unchecked(
      "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
      "default_purchase_unit_id, "
      "default_sales_unit_id, version) VALUES ($1, $2, $3, $3, $3, 4)",
      {Value::text(product), Value::text(kTenant), Value::text(unit)});
  const auto snapshot = row_snapshot_json(*pool_, "product_uom_profile", product);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->at("product_id"), product);
  EXPECT_EQ(snapshot->at("stock_unit_id"), unit);
  EXPECT_EQ(record_version(*pool_, "product_uom_profile", product), 4);
}

// ---- flatten_nested_objects -------------------------------------------------

TEST(OutboxFlatten, NestedObjectsAreLiftedAndKeysNormalised) {
  struct Case {
    const char* in;
    const char* out;
  };
  // In the first case line1 becomes address_line1 while city keeps its name, customer_type becomes
  // type, and the null status_reason disappears. Lifting applies only to objects at the top level:
  // a contact that is plain text, an array or a bare string comes back unchanged. Where keys
  // collide, the lifted or renamed value wins, so nested notes replace the top ones and b_type
  // replaces both a_type and type.
  for (
      const Case& c : {
          Case{
              R"({"contact":{"phone":"1"},"address":{"line1":"A","city":"B"},"customer_type":"retail",)"
              R"("status_reason":null})",
              R"({"address_line1":"A","city":"B","phone":"1","type":"retail"})"},
          Case{R"({"contact":"x"})", R"({"contact":"x"})"},
          Case{R"([1,{"contact":{"a":1}}])", R"([1,{"contact":{"a":1}}])"},
          Case{R"("text")", R"("text")"},
          Case{R"({"notes":"top","contact":{"notes":"nested"}})", R"({"notes":"nested"})"},
          Case{R"({"status_reason":"late","price_options":{"a":1},"x_options":null})",
               R"({"status_reason":"late"})"},
          Case{R"({"a_type":"first","b_type":"second","type":"own"})", R"({"type":"second"})"},
          Case{R"({"_type":"t","address":{"line2":"L2","kind_type":"k"}})",
               R"({"address_line2":"L2","type":"k"})"},
      }) {
    EXPECT_EQ(flatten_nested_objects(nlohmann::json::parse(c.in)).dump(), c.out) << c.in;
  }
}

// ---- enqueue_entity ---------------------------------------------------------

TEST_F(OutboxEnqueue, EntityPayloadIsTheRowElseTheFlattenedRecordElseEmpty) {
  const std::string stored = new_id();
  pool_->execute("INSERT INTO snap_things (id, name, version) VALUES ($1, 'Stored', 1)",
                 {Value::text(stored)});
  // The record's name differs from the stored one, so the payload shows which source was used.
  const nlohmann::json record = {{"name", "Record"}, {"contact", {{"phone", "1"}}}};
  const std::string unstored = new_id();
  const std::string bare = new_id();

  // Three sources are tried in turn. The stored row wins although a record is given; without a row
  // the record is used, with contact.phone lifted to phone; with neither, the payload is an empty
  // object.
  enqueue_entity(state_, "snap_things", stored, 0, OutboxAction::Update, record);
  enqueue_entity(state_, "snap_things", unstored, 0, OutboxAction::Create, record);
  enqueue_entity(state_, "snap_things", bare, 0, OutboxAction::Create);

  const auto rows = queued();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].data_json, row_snapshot_json(*pool_, "snap_things", stored)->dump());
  EXPECT_EQ(rows[1].data_json, R"({"name":"Record","phone":"1"})");
  EXPECT_EQ(rows[2].data_json, "{}");
}

TEST_F(OutboxEnqueue, UnserialisableRecordIsLoggedAndQueuedWithoutPayload) {
  const std::string id = new_id();
  CapturedEvents events;
  // The payload builder is a callback, so an exception can be raised while the record is being
  // serialised. No row has this id, so the callback is needed. The change is still queued, with a
  // NULL payload instead of {}, and the error costs one warning.
  detail::enqueue_entity_record(state_, "snap_things", id, 0, OutboxAction::Create,
                                []() -> nlohmann::json { throw std::runtime_error("boom"); });
  const auto warnings = events.at(Level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message,
            "outbox enqueue: serialize payload error for snap_things/" + id + ": boom");
  EXPECT_EQ(queued(), (std::vector<Queued>{{"snap_things", id, "create", 0, std::nullopt}}));
}

TEST_F(OutboxEnqueue, OnlyReturnAndDamageHeadersLogTheirSnapshot) {
  for (const char* table :
       {"sales_returns", "purchase_returns", "damage_cases", "products", "product_prices"}) {
    CapturedEvents events;
    const std::string id = new_id();
    // The id has no stored row, so the payload is the record given here, and the logged
    // payload_status of approved comes from it.
    enqueue_entity(state_, table, id, 2, OutboxAction::Update,
                   nlohmann::json{{"status", "approved"}});
    std::vector<logging::Event> infos;
    // Info events are filtered by their exact message, so other info logging during the enqueue
    // does not disturb the count.
    for (const auto& e : events.at(Level::info)) {
      if (e.message == "outbox enqueue: returns/damage header snapshot") infos.push_back(e);
    }
    // The expected count follows the rule table, which ties the logging to entity_rule. The checks
    // after the loop pin some rules directly, including the fallback to id as key column for an
    // unknown table.
    const bool header = entity_rule(table).logs_header_snapshot;
    ASSERT_EQ(infos.size(), header ? 1u : 0u) << table;
    if (header) {
      EXPECT_EQ(infos[0].field("table"), table);
      EXPECT_EQ(infos[0].field("record_id"), id);
      EXPECT_EQ(infos[0].field("action"), "update");
      EXPECT_EQ(infos[0].field("base_version"), "2");
      EXPECT_EQ(infos[0].field("payload_status"), "approved");
    }
  }
  EXPECT_TRUE(entity_rule("sales_returns").logs_header_snapshot);
  EXPECT_EQ(entity_rule("product_uom_profile").key_column, "product_id");
  EXPECT_EQ(entity_rule("some_new_table").key_column, "id");
}

TEST_F(OutboxEnqueue, DeleteCarriesNoPayloadAndTheBaseVersionOrZero) {
  const std::string a = new_id();
  const std::string b = new_id();
  // A delete passes its base version through as given, 5 here, and a missing version becomes 0.
  // The payload is NULL, not an empty object.
  enqueue_delete(state_, "snap_things", a, 5);
  enqueue_delete(state_, "snap_things", b, std::nullopt);
  EXPECT_EQ(queued(), (std::vector<Queued>{{"snap_things", a, "delete", 5, std::nullopt},
                                           {"snap_things", b, "delete", 0, std::nullopt}}));
}

// ---- related rows -----------------------------------------------------------

TEST_F(OutboxEnqueue, ChildrenAreQueuedByTheirVersions) {
  const std::string parent = new_id();
  const std::string fresh1 = new_id(), fresh2 = new_id(), older = new_id(), removed = new_id();
  add_line(fresh1, parent, 0);
  add_line(fresh2, parent, 0);
  add_line(older, parent, 3);
  add_line(removed, parent, 2, /*deleted=*/true);
  add_line(new_id(), new_id(), 0);  // another parent's line
  const std::string table = "odd \"lines\"";
  const std::string column = "parent \"ref\"";
  auto data = [&](const std::string& id) { return row_snapshot_json(*pool_, table, id)->dump(); };

  // Only lines at version 0 count as new, so the lines at 3 and 2 are left out. The result is
  // compared unsorted, which also fixes the order of the two creates.
  enqueue_new_children(state_, table, column, parent);
  EXPECT_EQ(queued(), (std::vector<Queued>{{table, fresh1, "create", 0, data(fresh1)},
                                           {table, fresh2, "create", 0, data(fresh2)}}));

  // The outbox is emptied so that the full scan is judged on its own rows.
  pool_->execute("DELETE FROM sync_outbox");
  // The full scan takes deleted lines too, because a removal must also be sent. The base version
  // is the stored version itself: the line at version 3 is queued with base 3, unlike
  // enqueue_row_by_id, which subtracts one.
  enqueue_children_full_scan(state_, table, column, parent);
  auto rows = queued();
  // Both sides are sorted by record id, so the test does not depend on the scan order.
  std::sort(rows.begin(), rows.end(),
            [](const Queued& x, const Queued& y) { return x.record_id < y.record_id; });
  std::vector<Queued> expected = {{table, fresh1, "create", 0, data(fresh1)},
                                  {table, fresh2, "create", 0, data(fresh2)},
                                  {table, older, "update", 3, data(older)},
                                  {table, removed, "update", 2, data(removed)}};
  std::sort(expected.begin(), expected.end(),
            [](const Queued& x, const Queued& y) { return x.record_id < y.record_id; });
  EXPECT_EQ(rows, expected);
}

TEST_F(OutboxEnqueue, SingleRowsAreQueuedByIdAndVersion) {
  const std::string table = "odd \"lines\"";
  const std::string at4 = new_id(), at0 = new_id(), at1 = new_id(), created = new_id();
  add_line(at4, "p", 4);
  add_line(at0, "p", 0);
  add_line(at1, "p", 1);
  add_line(created, "p", 0);
  // A single row is taken as already bumped by the change being captured, so its base is one less
  // than its version: 4 gives an update with base 3. Version 0 has no predecessor and becomes a
  // create with base 0.
  enqueue_row_by_id(state_, table, at4);
  enqueue_row_by_id(state_, table, at0);
  enqueue_row_by_id(state_, table, new_id());  // missing: nothing
  enqueue_created_by_id(state_, table, at1);   // already changed: nothing
  enqueue_created_by_id(state_, table, created);
  auto data = [&](const std::string& id) { return row_snapshot_json(*pool_, table, id)->dump(); };
  EXPECT_EQ(queued(), (std::vector<Queued>{{table, at4, "update", 3, data(at4)},
                                           {table, at0, "create", 0, data(at0)},
                                           {table, created, "create", 0, data(created)}}));
  EXPECT_EQ(record_version(*pool_, table, at4), 4);
  EXPECT_FALSE(record_version(*pool_, table, new_id()));
  EXPECT_FALSE(record_version(*pool_, "no_such_table", at4));
}

TEST_F(OutboxEnqueue, OnlyNewAndChangedAllocationsAreQueued) {
  const std::string document = new_id();
  const std::string kept = new_id(), changed = new_id(), added = new_id(), dropped = new_id();
  add_allocation(kept, document, 0);
  add_allocation(changed, document, 1);
  add_allocation(dropped, document, 0);
  add_allocation(new_id(), new_id(), 0);  // another document
  // The scan is taken before the edits and serves as the baseline for the later enqueue. It maps
  // each live allocation of this document to its version.
  const auto before = scan_allocation_versions(state_, document);
  EXPECT_EQ(before, (AllocationVersions{{kept, 0}, {changed, 1}, {dropped, 0}}));

  pool_->execute("UPDATE transaction_allocations SET version = 2 WHERE id = $1",
                 {Value::text(changed)});
  // The dropped allocation gets both a deletion mark and a higher version. A version comparison
  // alone would queue it, so its absence from the result shows that deleted allocations are
  // skipped.
  pool_->execute(
      "UPDATE transaction_allocations SET deleted_at = '2026-01-02T00:00:00Z', version = 1 WHERE "
      "id = $1",
      {Value::text(dropped)});
  add_allocation(added, document, 0);
  enqueue_document_allocations(state_, document, before);

  auto rows = queued();
  std::sort(rows.begin(), rows.end(),
            [](const Queued& x, const Queued& y) { return x.record_id < y.record_id; });
  // The kept allocation is still at version 0, as in the baseline, and is not queued. The changed
  // one went from 1 to 2 and is queued with base 1, and the added one is not in the baseline, so
  // it is a create with base 0.
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    EXPECT_EQ(row.table, "transaction_allocations");
    if (row.record_id == changed) {
      EXPECT_EQ(row.action, "update");
      EXPECT_EQ(row.base_version, 1);
    } else {
      EXPECT_EQ(row.record_id, added);
      EXPECT_EQ(row.action, "create");
      EXPECT_EQ(row.base_version, 0);
    }
  }

  // With no earlier scan every live allocation is queued.
  pool_->execute("DELETE FROM sync_outbox");
  // An empty baseline makes kept, changed and added all count as new to the caller, which gives
  // three rows. The dropped one stays out because it is deleted.
  enqueue_document_allocations(state_, document, {});
  EXPECT_EQ(queued().size(), 3u);
}

TEST_F(OutboxEnqueue, AuditRowsOfTheResourceAreQueuedOldestFirst) {
  const std::string resource = new_id();
  // The ids are fixed so that sorting by id alone gives the wrong order: the latest row has the
  // lowest id. The two rows with equal times are inserted b before a, so only a tie-break on id
  // puts a first.
  const std::string later = "0190f5a2-0000-7000-8000-000000000001";
  const std::string same_time_b = "0190f5a2-0000-7000-8000-00000000000b";
  const std::string same_time_a = "0190f5a2-0000-7000-8000-00000000000a";
  add_audit(later, kTenant, resource, 0, "2026-01-02T00:00:00Z");
  add_audit(same_time_b, kTenant, resource, 0, "2026-01-01T00:00:00Z");
  add_audit(same_time_a, kTenant, resource, 0, "2026-01-01T00:00:00Z");
  add_audit(new_id(), kTenant, resource, 1, "2026-01-01T00:00:00Z");       // already synchronised
  add_audit(new_id(), kOtherTenant, resource, 0, "2026-01-01T00:00:00Z");  // another tenant
  add_audit(new_id(), kTenant, new_id(), 0, "2026-01-01T00:00:00Z");       // another resource

  enqueue_audit_logs(state_, resource);
  std::vector<std::string> order;
  for (const auto& row : queued()) {
    EXPECT_EQ(row.table, "audit_logs");
    EXPECT_EQ(row.action, "create");
    EXPECT_EQ(row.base_version, 0);
    EXPECT_EQ(nlohmann::json::parse(row.data_json.value()).at("resource_id"), resource);
    order.push_back(row.record_id);
  }
  EXPECT_EQ(order, (std::vector<std::string>{same_time_a, same_time_b, later}));

  // A second call offers the same rows again; the waiting rows absorb them.
  enqueue_audit_logs(state_, resource);
  EXPECT_EQ(queued().size(), 3u);
}

TEST_F(OutboxEnqueue, FailedLookupsAreWarnedAndQueueNothing) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string expected_prefix;
  };
  // With the session gone from the shared database, the cases that use state_ still report their
  // failed lookup, and only the audit call reports the missing session.
  pool_->execute("DELETE FROM user_profile_cache");
  // A database without any table: every lookup fails.
  testing::TempDir other_dir;
  auto bare = db::open_sqlite_pool(testing::sqlite_options(other_dir), {});
  commands::CommandState empty = state_;
  empty.db = bare;
  // A database that has the session but no audit_logs table.
  testing::TempDir third_dir;
  // Reading audit rows needs the session first. This database has the session table but not the
  // audit table, so the call gets past the context step and fails in the lookup.
  auto session_only = db::open_sqlite_pool(testing::sqlite_options(third_dir), {});
  {
    auto conn = session_only->acquire();
    migrations::run_script_migrations(conn, migrations::local::kLocalRecordTable,
                                      migrations::local::desktop_local_migrations());
  }
  // Copies of the state differ only in their pool, which leaves state_ pointing at the shared
  // database for the other cases.
  commands::CommandState signed_in_elsewhere = state_;
  signed_in_elsewhere.db = session_only;
  session_only->execute(
      "INSERT INTO user_profile_cache (device_id, tenant_id, user_id, email, full_name, role, "
      "roles_json, "
      "permissions_json, access_token_expires_at, created_at, updated_at) VALUES ($1, $2, $3, "
      "'a@b.c', 'A', 'admin', "
      "'[]', '[]', '2030-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
      {Value::text(kDevice), Value::text(kTenant), Value::text(kUser)});
  const std::vector<Case> cases = {
      {"new children", [&] { enqueue_new_children(state_, "nope", "parent_id", "p"); },
       "child outbox scan failed for nope.parent_id: "},
      {"full scan", [&] { enqueue_children_full_scan(state_, "nope", "parent_id", "p"); },
       "child outbox full-scan failed for nope.parent_id: "},
      {"row by id", [&] { enqueue_row_by_id(state_, "nope", "r"); },
       "child outbox lookup failed for nope/r: "},
      {"created by id", [&] { enqueue_created_by_id(state_, "nope", "r"); },
       "created-by-id outbox lookup failed for nope/r: "},
      {"allocations", [&] { EXPECT_TRUE(scan_allocation_versions(empty, "doc").empty()); },
       "allocation version scan failed for doc: "},
      {"audit lookup", [&] { enqueue_audit_logs(signed_in_elsewhere, "r"); },
       "audit_logs outbox lookup failed for resource r: "},
      {"audit context", [&] { enqueue_audit_logs(state_, "r"); },
       "audit_logs outbox context failed: No active session found"},
  };
  // Each case must give exactly one warning, so a failed lookup stops there and does not go on to
  // a second failure. The text after the prefix is the database's own message and is not compared.
  for (const auto& c : cases) {
    CapturedEvents events;
    c.run();
    const auto warnings = events.at(Level::warn);
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_EQ(warnings[0].message.rfind(c.expected_prefix, 0), 0u)
        << c.name << ": " << warnings[0].message;
  }
  EXPECT_TRUE(queued().empty());
  // Both extra pools are closed while their temporary directories still exist.
  bare->close();
  session_only->close();
}

}  // namespace
}  // namespace ferrovane::desktop::sync::outbox_enqueue
