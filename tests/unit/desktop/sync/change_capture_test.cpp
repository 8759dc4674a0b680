// Change capture on a real SQLCipher database with every migration applied,
// inside a write transaction as the commands run it: the recorded change and
// its failures, row snapshots, payload normalisation, the per-entity forms,
// related rows, allocations, audit rows and base versions.
#include "desktop/sync/change_capture/capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../commands/support.hpp"
#include "desktop/error/command_error.hpp"
#include "desktop/sync/change_capture/change_set.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/schema/server_columns.hpp"
#include "support/statement_trace.hpp"
#include "support/template_db.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::desktop::sync::change_capture {
namespace {

namespace db = persistence::db;
using db::Value;
using domain::shared::Uuid;
using logging::Level;
using testing::CapturedEvents;

// These ids are written in lower-case canonical form because tests compare the text stored in
// sync_outbox directly with them. The tenant and user are parsed with value() in identity(), so a
// malformed literal would break every test that builds an identity.
const std::string kTenantChangeCapture = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819201";
const std::string kUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819202";
const std::string kDevice = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
const std::string kOtherTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819209";

// A fresh id for each row keeps a test apart from rows that earlier tests left in tables SetUp
// does not clear, such as investors. The order of two ids made in a row is not relied on: where
// order matters, the caller sorts them.
std::string new_id() {
  return Uuid::now_v7().to_string();
}

// One queued row as the tests compare it.
struct Queued {
  // Holds the columns that describe the change itself. Tenant, user and device are left out
  // because they come from identity() and are checked once, in the first test.
  std::string table;
  std::string record_id;
  std::string action;
  std::int64_t base_version;
  // Empty stands for SQL NULL, which is what a deletion queues. It differs from the text "{}",
  // which is queued for a live record with neither a stored row nor a given record, so the two
  // must not be merged when comparing.
  std::optional<std::string> data_json;
  friend bool operator==(const Queued&, const Queued&) = default;
  // GoogleTest finds this through argument lookup and uses it when an EXPECT_EQ on a list of rows
  // fails, printing for example customers/<id> delete@5 <null>.
  friend std::ostream& operator<<(std::ostream& os, const Queued& q) {
    return os << q.table << "/" << q.record_id << " " << q.action << "@" << q.base_version << " "
              << q.data_json.value_or("<null>");
  }
};

// The tests share one migrated database, so isolation rests on SetUp clearing the tables and on
// tests undoing any schema object they add. Tests that need a connection of their own open it on
// the same directory.
class Capture : public ::testing::Test {
 protected:
  // Migrations run once for the whole suite. The directory has to exist first, since the options
  // of the pool are built from it.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    pool_ =
        testing::open_migrated_sqlite(testing::sqlite_options(*dir_), testing::Schema::SharedLocal);
  }
  // Connections are closed and the pool released before the directory goes, because the database
  // file lives inside it.
  static void TearDownTestSuite() {
    pool_->close();
    pool_.reset();
    delete dir_;
  }

  // Empties the tables whose leftovers would change a later result: queued() reads the entire
  // outbox, and one test reads every recipe line. Customers is not listed because the tests queue
  // changes for it without ever storing a customer row.
  void SetUp() override {
    for (const char* table :
         {"sync_outbox", "device_sync_state", "user_profile_cache", "audit_logs",
          "transaction_allocations", "product_uom_profile", "product_recipe_items"}) {
      pool_->execute(std::string("DELETE FROM ") + table);
    }
    // snap_things is not part of the migrated schema, so it is rebuilt here for each test. Its
    // columns mix declared types: settings and metadata are plain TEXT, extra is JSONB, and one
    // column name contains a single quote, so that the snapshot query has to cope with all of
    // them.
    pool_->run_script(
        "DROP TABLE IF EXISTS snap_things; "
        "CREATE TABLE snap_things (id TEXT PRIMARY KEY, name TEXT, qty REAL, flag INTEGER, "
        "settings TEXT, "
        "extra JSONB, metadata TEXT, \"it's\" TEXT, status TEXT, version INTEGER NOT NULL DEFAULT "
        "0)");
  }

  // The device stays an unparsed string, unlike the tenant and user. That lets a test pass
  // "device-1" and see the capture itself reject it.
  static CaptureIdentity identity(std::string device = kDevice) {
    return {Uuid::parse(kTenantChangeCapture).value(), Uuid::parse(kUser).value(),
            std::move(device)};
  }

  // Runs `body(changes)` in one committed write transaction, as a command does.
  static void in_tx(const std::function<void(ChangeCapture&)>& body, std::string device = kDevice) {
    // If body throws, commit() is not reached and the transaction is dropped, which leaves no
    // outbox row behind. The failure tests depend on that when they check that the queue is empty.
    // The capture is declared after the transaction it works on, so it is destroyed first.
    auto tx = pool_->begin();
    ChangeCapture changes(tx, identity(std::move(device)));
    body(changes);
    tx.commit();
  }

  // Writes rows of tables whose parents these tests do not need.
  static void insert_unchecked(const std::string& sql, const db::Values& params) {
    auto conn = pool_->acquire();
    conn.execute("PRAGMA foreign_keys = OFF");
    conn.execute(sql, params);
    // The connection goes back to the pool after this, so enforcement is turned on again for its
    // next user.
    conn.execute("PRAGMA foreign_keys = ON");
  }

  // Sorting by rowid returns the rows in the order they were queued, which lets tests compare
  // against a literal list.
  static std::vector<Queued> queued() {
    std::vector<Queued> out;
    for (const auto& row : pool_->fetch_all("SELECT table_name, record_id, action, base_version, "
                                            "data_json FROM sync_outbox ORDER BY rowid")) {
      out.push_back({row.text("table_name"), row.text("record_id"), row.text("action"),
                     row.i64("base_version"), row.optional_text("data_json")});
    }
    return out;
  }

  // A recipe line of `parent` (no product rows needed: keys are not checked).
  static void add_line(const std::string& id, const std::string& parent, std::int64_t version,
                       bool deleted = false) {
    // The input product and unit get random ids that match no row, which works only with foreign
    // keys off. With deleted set, deleted_at is filled and the line stays in the table as a
    // soft-deleted row.
    insert_unchecked(
        "INSERT INTO product_recipe_items (id, tenant_id, product_id, input_product_id, unit_id, "
        "quantity_per_unit, version, deleted_at) VALUES ($1, $2, $3, $4, $5, '1.0000', $6, $7)",
        {Value::text(id), Value::text(kTenantChangeCapture), Value::text(parent),
         Value::text(new_id()), Value::text(new_id()), Value::i64(version),
         deleted ? Value::text("2026-01-01T00:00:00Z") : Value::null()});
  }

  static void add_audit(const std::string& id, const std::string& tenant,
                        const std::string& resource, std::int64_t version,
                        const std::string& created_at) {
    // The resource type is fixed to product, so resource should be a product id where that
    // matters. Other tests use these rows simply as a stored record whose snapshot can be read
    // back.
    pool_->execute(
        "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
        "version, created_at) "
        "VALUES ($1, $2, $3, 'product:update', 'product', $4, $5, $6)",
        {Value::text(id), Value::text(tenant), Value::text(kUser), Value::text(resource),
         Value::i64(version), Value::text(created_at)});
  }

  static void add_allocation(const std::string& id, const std::string& document,
                             std::int64_t version, bool deleted = false) {
    // The document lands in applies_to_id under the type sales_order, while transaction_id is
    // random and has no parent row; foreign keys must therefore be off.
    insert_unchecked(
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, "
        "amount, version, deleted_at) VALUES ($1, $2, $3, 'sales_order', $4, '10.0000', $5, $6)",
        {Value::text(id), Value::text(kTenantChangeCapture), Value::text(new_id()),
         Value::text(document), Value::i64(version),
         deleted ? Value::text("2026-01-01T00:00:00Z") : Value::null()});
  }

  // A raw pointer, owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite,
  // so the order relative to the pool is explicit instead of depending on static destruction.
  static inline testing::TempDir* dir_ = nullptr;
  static inline std::shared_ptr<db::Pool> pool_;
};

// The one WARN of a failed capture and the command's failure.
void expect_failure(const std::function<void()>& run, const std::string& warning_prefix,
                    const char* name) {
  // Must exist before run() is called, since the warning is emitted while the command is failing.
  CapturedEvents events;
  try {
    run();
    // This records a failure without leaving the function, so the log checks below still run and
    // show whether a warning was written even though nothing was thrown.
    ADD_FAILURE() << name << ": no failure";
  } catch (const error::CommandError& e) {
    // The error handed to the caller has the same code and fixed text for every cause. The cause
    // itself is visible only in the warning, which is why both are checked.
    EXPECT_EQ(e, (error::CommandError{"INTERNAL", std::string(kCaptureFailedText)})) << name;
  }
  const auto warnings = events.at(Level::warn);
  // Stops here when the count is wrong, because the next lines index the first warning.
  ASSERT_EQ(warnings.size(), 1u) << name;
  EXPECT_EQ(warnings[0].target, "desktop_app_lib::sync::outbox_enqueue") << name;
  // rfind with position 0 tests for a prefix. Callers can thus leave out the tail of a message,
  // such as the wording of the UUID parser.
  EXPECT_EQ(warnings[0].message.rfind(warning_prefix, 0), 0u)
      << name << ": " << warnings[0].message;
}

// ---- the recorded change -----------------------------------------------------

TEST_F(Capture, ChangeIsRecordedForTheTenantUserAndDevice) {
  const std::string id = new_id();
  in_tx([&](ChangeCapture& c) {
    // Nothing is stored in customers, yet the change is queued: change() takes the payload from
    // the caller and records it as given, here byte for byte {"a":1}.
    c.change(SyncTable::Customers, id, 2, OutboxAction::Update, R"({"a":1})");
  });
  const auto row = pool_->fetch_one("SELECT * FROM sync_outbox");
  EXPECT_EQ(row.text("tenant_id"), kTenantChangeCapture);
  EXPECT_EQ(row.text("user_id"), kUser);
  EXPECT_EQ(row.text("device_id"), kDevice);
  EXPECT_EQ(row.text("record_id"), id);
  EXPECT_EQ(row.text("table_name"), "customers");
  EXPECT_EQ(row.text("action"), "update");
  EXPECT_EQ(row.i64("base_version"), 2);
  EXPECT_EQ(row.text("data_json"), R"({"a":1})");
}

TEST_F(Capture, PullOnlyTablesAreSkipped) {
  // Ids and payloads are valid here, so an empty queue can only mean that change() dropped these
  // tables without error; a failure would have thrown out of in_tx.
  in_tx([&](ChangeCapture& c) {
    for (auto table : {SyncTable::Tenants, SyncTable::Users, SyncTable::Roles, SyncTable::UserRoles,
                       SyncTable::RolePermissions}) {
      c.change(table, new_id(), 0, OutboxAction::Update, "{}");
    }
  });
  EXPECT_TRUE(queued().empty());
}

TEST_F(Capture, EveryFailureIsOneWarningAndFailsTheCommand) {
  // Each case breaks exactly one input and keeps the others valid: first the record id, then the
  // device id, then the insert itself. This ties each warning text to its own cause.
  expect_failure(
      [] {
        in_tx([](ChangeCapture& c) {
          c.change(SyncTable::Customers, "not-a-uuid", 0, OutboxAction::Update, "{}");
        });
      },
      "outbox capture: invalid record_id for customers/not-a-uuid: ", "record id");
  expect_failure(
      [] {
        in_tx(
            [](ChangeCapture& c) {
              c.change(SyncTable::Customers, new_id(), 0, OutboxAction::Update, "{}");
            },
            "device-1");
      },
      "outbox capture: invalid device_id device-1: ", "device id");
  // RAISE(ABORT) makes the insert fail with a chosen message, standing in for a full disk. The
  // trigger is committed to the database shared by the suite, so it has to be dropped below or
  // every later test that queues a row would fail.
  pool_->execute(
      "CREATE TRIGGER refuse_outbox BEFORE INSERT ON sync_outbox BEGIN SELECT RAISE(ABORT, "
      "'database or disk is full'); END");
  // Made outside the lambda because the expected warning names the same record.
  const std::string id = new_id();
  expect_failure(
      [&] {
        in_tx([&](ChangeCapture& c) {
          c.change(SyncTable::Customers, id, 0, OutboxAction::Update, "{}");
        });
      },
      "outbox capture: queue error for customers/" + id +
          ": error returned from database: database or disk is full",
      "outbox insert");
  pool_->execute("DROP TRIGGER refuse_outbox");
  // All three transactions were abandoned, so none of them may leave a row, including the ones
  // that failed before reaching the insert.
  EXPECT_TRUE(queued().empty());
}

// ---- row snapshots ----------------------------------------------------------

TEST_F(Capture, SnapshotIsTheStoredRowWithJsonColumnsEmbedded) {
  const std::string id = new_id();
  // settings and extra hold JSON as text, metadata is NULL and status is not given at all, so one
  // row covers embedded JSON, an explicit null and a defaulted null.
  pool_->execute(
      "INSERT INTO snap_things (id, name, qty, flag, settings, extra, metadata, \"it's\", version) "
      "VALUES ($1, "
      "'Tea', 2.5, 1, '{\"a\":1}', '[1,2]', NULL, 'quoted', 3)",
      {Value::text(id)});
  const auto snapshot = row_snapshot_json(*pool_, "snap_things", id);
  ASSERT_TRUE(snapshot);
  // The dump lists keys alphabetically, not in column order, so extra comes first and version
  // last. NULL columns stay in the output as null instead of being left out, and settings appears
  // as an object although its column is declared TEXT.
  EXPECT_EQ(snapshot->dump(),
            R"({"extra":[1,2],"flag":1,"id":")" + id +
                R"(","it's":"quoted","metadata":null,"name":"Tea","qty":2.5,"settings":{"a":1},)"
                R"("status":null,"version":3})");
  // Any standard text form of the id finds the row.
  std::string upper = id;
  // The cast to unsigned char is needed because toupper is undefined for negative values. Digits
  // and hyphens pass through unchanged, so only the letters a to f differ from the stored id.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(row_snapshot_json(*pool_, "snap_things", upper), snapshot);
  EXPECT_EQ(row_snapshot_json(*pool_, "snap_things", "{" + upper + "}"), snapshot);
}

TEST_F(Capture, SnapshotIsAbsentWhenTheRowCannotBeRead) {
  const std::string id = new_id();
  pool_->execute("INSERT INTO snap_things (id, settings) VALUES ($1, 'not json')",
                 {Value::text(id)});
  // Each unreadable case gives an empty result instead of an exception. That is what lets entity()
  // fall back to the given record or to an empty object and still queue the change.
  EXPECT_FALSE(row_snapshot_json(*pool_, "snap_things", id))
      << "settings holds text that is not JSON";
  EXPECT_FALSE(row_snapshot_json(*pool_, "snap_things", new_id())) << "no such row";
  EXPECT_FALSE(row_snapshot_json(*pool_, "no_such_table", id)) << "unknown table";
  EXPECT_FALSE(row_snapshot_json(*pool_, "snap_things", "abc")) << "not a UUID";
  EXPECT_FALSE(row_snapshot_json(*pool_, "snap_things\") --", id))
      << "a hostile name stays an identifier";
}

TEST_F(Capture, PlainTextAddressesAreCapturedAsText) {
  // An investor's address is free text, not JSON: capturing it must not fail the write.
  const std::string id = new_id();
  insert_unchecked(
      "INSERT INTO investors (id, tenant_id, code, name, address) "
      "VALUES ($1, $2, 'INV-1', 'Sana Malik', '12 Mall Road, Lahore')",
      {Value::text(id), Value::text(kTenantChangeCapture)});
  const auto snapshot = row_snapshot_json(*pool_, "investors", id);
  ASSERT_TRUE(snapshot);
  // Comparing with a JSON string also proves that the value was not dropped or replaced by null
  // when it failed to look like JSON.
  EXPECT_EQ(snapshot->at("address"), "12 Mall Road, Lahore");
}

TEST_F(Capture, ProfileRowsAreFoundByProductId) {
  const std::string product = new_id();
  const std::string unit = new_id();
  // $3 is bound once and used for all three unit columns, so one id is enough for the row.
  insert_unchecked(
      "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
      "default_purchase_unit_id, "
      "default_sales_unit_id, version) VALUES ($1, $2, $3, $3, $3, 4)",
      {Value::text(product), Value::text(kTenantChangeCapture), Value::text(unit)});
  const auto snapshot = row_snapshot_json(*pool_, "product_uom_profile", product);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->at("product_id"), product);
  EXPECT_EQ(snapshot->at("stock_unit_id"), unit);
  in_tx([&](ChangeCapture& c) {
    // The stored version is 4, but the entity call passes 0 and the queued row carries 0: the base
    // version is the caller's and is not filled in from the row. The 4 appears only inside the
    // payload.
    EXPECT_EQ(c.version(SyncTable::ProductUomProfile, product), 4);
    c.entity(SyncTable::ProductUomProfile, product, 0, OutboxAction::Create);
  });
  EXPECT_EQ(queued(),
            (std::vector<Queued>{{"product_uom_profile", product, "create", 0, snapshot->dump()}}));
}

// ---- flatten_nested_objects -------------------------------------------------

TEST(OutboxFlatten, NestedObjectsAreLiftedAndKeysNormalised) {
  // Inputs and expected outputs are written as text. The output is compared with dump(), which
  // sorts keys, so an expected object must list its keys alphabetically and without spaces.
  struct Case {
    const char* in;
    const char* out;
  };
  for (
      const Case& c : {
          // The children of contact are lifted under their own names, those of address get the
          // prefix address_, a key ending in _type becomes type, and a null status_reason is
          // dropped. Keys ending in _options go whether they hold an object or null. A contact
          // that is not an object, an array or a bare string comes through unchanged.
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
    // On a clash the lifted value wins: notes becomes "nested", not "top". With a_type, b_type and
    // type present the result is "second", because renamed keys replace a plain type and the last
    // one in key order stays. A kind_type inside address likewise replaces the top-level _type.
    EXPECT_EQ(flatten_nested_objects(nlohmann::json::parse(c.in)).dump(), c.out) << c.in;
  }
}

// ---- the per-entity forms ----------------------------------------------------

TEST_F(Capture, EntityPayloadIsTheRowElseTheFlattenedRecordElseEmpty) {
  const std::string stored = new_id();
  add_audit(stored, kTenantChangeCapture, new_id(), 0, "2026-01-01T00:00:00Z");
  const nlohmann::json record = {{"name", "Record"}, {"contact", {{"phone", "1"}}}};
  const std::string unstored = new_id();
  const std::string bare = new_id();

  in_tx([&](ChangeCapture& c) {
    // The record is passed even though the row exists, to show that the stored row takes
    // precedence. The next call has a record but no row, so it is flattened and contact.phone
    // becomes phone; the third has neither and queues "{}".
    c.entity(SyncTable::AuditLogs, stored, 0, OutboxAction::Update, record);
    c.entity(SyncTable::AuditLogs, unstored, 0, OutboxAction::Create, record);
    c.entity(SyncTable::AuditLogs, bare, 0, OutboxAction::Create);
  });

  const auto rows = queued();
  ASSERT_EQ(rows.size(), 3u);
  // Reading the snapshot after the commit is valid because nothing changes the audit row between
  // the capture and this line.
  EXPECT_EQ(rows[0].data_json, row_snapshot_json(*pool_, "audit_logs", stored)->dump());
  EXPECT_EQ(rows[1].data_json, R"({"name":"Record","phone":"1"})");
  EXPECT_EQ(rows[2].data_json, "{}");
}

TEST_F(Capture, OnlyReturnAndDamageHeadersLogTheirSnapshot) {
  for (auto table : {SyncTable::SalesReturns, SyncTable::PurchaseReturns, SyncTable::DamageCases,
                     SyncTable::Products, SyncTable::ProductPrices}) {
    // Created inside the loop so that the events of one table are not counted for the next.
    CapturedEvents events;
    const std::string id = new_id();
    in_tx([&](ChangeCapture& c) {
      // No row with this id is stored, so the payload is the record given here, and the logged
      // payload_status can only come from its status field.
      c.entity(table, id, 2, OutboxAction::Update, nlohmann::json{{"status", "approved"}});
    });
    std::vector<logging::Event> infos;
    for (const auto& e : events.at(Level::info)) {
      // Filtered by text because other messages at this level are not the subject of the test.
      if (e.message == "outbox enqueue: returns/damage header snapshot") infos.push_back(e);
    }
    const auto name = std::string(persistence::local::sync_outbox::table_name(table));
    // The expectation is read from the same rule table the capture uses, so it follows a change of
    // the rules. On its own it would also pass if no table had the flag; the check on SalesReturns
    // after the loop closes that gap.
    const bool header = persistence::local::sync_outbox::rule_of(table).logs_header_snapshot;
    ASSERT_EQ(infos.size(), header ? 1u : 0u) << name;
    if (header) {
      EXPECT_EQ(infos[0].field("table"), name);
      EXPECT_EQ(infos[0].field("record_id"), id);
      EXPECT_EQ(infos[0].field("action"), "update");
      EXPECT_EQ(infos[0].field("base_version"), "2");
      EXPECT_EQ(infos[0].field("payload_status"), "approved");
    }
  }
  EXPECT_TRUE(
      persistence::local::sync_outbox::rule_of(SyncTable::SalesReturns).logs_header_snapshot);
  // Profiles are keyed by product_id, and a name the function does not know falls back to id, so a
  // table with another key needs an entry of its own.
  EXPECT_EQ(key_column("product_uom_profile"), "product_id");
  EXPECT_EQ(key_column("some_new_table"), "id");
}

TEST_F(Capture, DeleteCarriesNoPayloadTheBaseVersionOrZeroAndTheStoredId) {
  const std::string a = new_id();
  const std::string b = new_id();
  // Braces and upper-case letters make the text differ from b although it is the same UUID. The
  // queued record_id must be the canonical b, otherwise later changes to this record would not
  // match the queued row.
  std::string braced_upper = "{" + b + "}";
  for (auto& c : braced_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  in_tx([&](ChangeCapture& c) {
    c.deletion(SyncTable::Customers, a, 5);
    c.deletion(SyncTable::Customers, braced_upper, std::nullopt);
  });
  EXPECT_EQ(queued(), (std::vector<Queued>{{"customers", a, "delete", 5, std::nullopt},
                                           {"customers", b, "delete", 0, std::nullopt}}));
}

TEST_F(Capture, ChangesOfOneRowCoalesceInTheTransaction) {
  const std::string id = new_id();
  in_tx([&](ChangeCapture& c) {
    c.change(SyncTable::Customers, id, 0, OutboxAction::Create, R"({"v":0})");
    c.change(SyncTable::Customers, id, 0, OutboxAction::Update, R"({"v":1})");
  });
  // The two changes leave one row: the action stays create, since the server has not seen the
  // record, while the payload is that of the later update, {"v":1}.
  EXPECT_EQ(queued(),
            (std::vector<Queued>{{"customers", id, "create", 0, std::string(R"({"v":1})")}}));
  // Runs in a second transaction, so the pending create is already committed. Deleting the record
  // then removes that row instead of queueing a delete, even though a base version of 1 is passed.
  in_tx([&](ChangeCapture& c) { c.deletion(SyncTable::Customers, id, 1); });
  EXPECT_TRUE(queued().empty()) << "created and deleted before the server saw it";
}

// ---- related rows -----------------------------------------------------------

TEST_F(Capture, FailedLookupsAreWarnedAndFailTheCommand) {
  // A database without any table: every lookup fails.
  testing::TempDir other_dir;
  // The pool is separate from the fixture's, so the missing tables affect no other test. It is
  // closed at the end, before other_dir is destroyed.
  auto bare = db::open_sqlite_pool(testing::sqlite_options(other_dir), {});
  struct Case {
    const char* name;
    std::function<void(ChangeCapture&)> run;
    std::string expected_prefix;
  };
  // The warning names the table and the id as the caller gave it, here the short text "r". New
  // lookups that must fail the command can be added as further entries.
  const std::vector<Case> cases = {
      {"version", [](ChangeCapture& c) { c.version(SyncTable::ProductRecipeItems, "r"); },
       "outbox capture: version lookup failed for product_recipe_items/r: "},
  };
  for (const auto& c : cases) {
    expect_failure(
        [&] {
          // The transaction is opened inside the lambda so that it is unwound by the exception,
          // before expect_failure goes on to inspect the log.
          auto tx = bare->begin();
          ChangeCapture changes(tx, identity());
          c.run(changes);
        },
        c.expected_prefix, c.name);
  }
  bare->close();
}

// ---- no capture statement scans a whole table -------------------------------

TEST_F(Capture, EveryCaptureStatementUsesAnIndex) {
  const std::string product = new_id();
  add_line(new_id(), product, 0);
  add_audit(new_id(), kTenantChangeCapture, product, 0, "2026-01-01T00:00:00Z");
  add_allocation(new_id(), product, 0);
  testing::StatementTrace trace;
  // A private connection rather than one from the pool: the trace hangs on a single SQLite handle,
  // so all the statements to be examined have to run on that handle.
  auto conn = db::SqliteConnection::open(testing::sqlite_options(*dir_));
  trace.attach(conn->handle());
  {
    // The block ends the transaction before the trace is detached and the plans are read.
    // Immediate mode takes the write lock at the start.
    db::Transaction tx(*conn, db::TransactionMode::Immediate);
    persistence::local::sync_outbox::recovery_active(tx, Uuid::parse(kTenantChangeCapture).value());
    ChangeCapture c(tx, identity());
    // The calls cover the different kinds of statement: payload reads for tables with different
    // key columns, version lookups, and outbox writes. Most of the records do not exist, which
    // does not matter because a plan is chosen per statement, not per result.
    c.entity(SyncTable::Products, product, 0, OutboxAction::Create);
    c.entity(SyncTable::ProductUomProfile, product, 0, OutboxAction::Create);
    c.entity(SyncTable::ProductRecipeItems, new_id(), 0, OutboxAction::Create);
    c.deletion(SyncTable::PriceLevels, product, c.version(SyncTable::PriceLevels, product));
    c.version(SyncTable::PriceLevels, product);
    c.change(SyncTable::Customers, product, 3, OutboxAction::Update, "{}");
    // The second change of the same customer finds a queued row, so the statements that merge into
    // an existing row are traced as well as those that insert a new one.
    c.change(SyncTable::Customers, product, 4, OutboxAction::Update, "{}");
    tx.commit();
  }
  // Detached before plan_of runs, so that asking for the plans does not add statements to the
  // trace.
  testing::StatementTrace::detach(conn->handle());
  const auto statements = trace.statements();
  std::size_t reads = 0;
  for (const auto& sql : statements) {
    if (sql.rfind("SELECT", 0) != 0 && sql.rfind("UPDATE", 0) != 0 && sql.rfind("DELETE", 0) != 0)
      continue;
    ++reads;
    for (const auto& line : testing::plan_of(conn->handle(), sql)) {
      // In a SQLite query plan a line starting with SCAN walks a whole table or index, while
      // SEARCH goes straight to the matching rows. Inserts are skipped above and are not judged
      // here.
      EXPECT_NE(line.rfind("SCAN", 0), 0u) << line << "\n  in: " << sql;
    }
  }
  // Without a minimum the loop would pass on an empty trace, for instance if the trace stopped
  // recording.
  EXPECT_GE(reads, 4u);
  conn->close();
}

// A command's changed rows of several tables are read back in one statement;
// when a table's rows cannot be read (a JSON column holding other text), the
// other tables still get their stored rows and only that row falls back.
TEST_F(Capture, ChangeSetPayloadsOfSeveralTablesAreTheStoredRows) {
  testing::StatementTrace trace;
  auto conn = db::SqliteConnection::open(testing::sqlite_options(*dir_));
  conn->execute("PRAGMA foreign_keys = OFF");
  trace.attach(conn->handle());
  const std::string line = new_id();
  const std::string audit = new_id();
  const std::string bad_audit = new_id();
  // Both passes insert the same line and audit ids. That works only because each transaction is
  // dropped at the end of its pass, leaving the tables as they were.
  for (const bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "one unreadable audit row" : "all readable");
    trace.clear();
    db::Transaction tx(*conn, db::TransactionMode::Immediate);
    // Has to come before the inserts: the payloads are taken from what the connection logged about
    // each change, and rows written earlier would not be in that log.
    start(tx);
    ChangeCapture c(tx, identity(), true);
    tx.execute(
        "INSERT INTO product_recipe_items (id, tenant_id, product_id, input_product_id, unit_id, "
        "quantity_per_unit, version) VALUES ($1, $2, $3, $4, $5, '2.5000', 0)",
        {Value::text(line), Value::text(kTenantChangeCapture), Value::text(new_id()),
         Value::text(new_id()), Value::text(new_id())});
    tx.execute(
        "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
        "after_state, version, created_at) VALUES ($1, $2, $3, 'product:update', 'product', $4, "
        "'{\"name\":\"Tea\"}', 0, '2026-01-01T00:00:00Z')",
        {Value::text(audit), Value::text(kTenantChangeCapture), Value::text(kUser),
         Value::text(line)});
    if (unreadable) {
      tx.execute(
          "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
          "after_state, version, created_at) VALUES ($1, $2, $3, 'product:update', 'product', "
          "$4, 'not json', 0, '2026-01-01T00:00:00Z')",
          {Value::text(bad_audit), Value::text(kTenantChangeCapture), Value::text(kUser),
           Value::text(line)});
    }
    // Read through the transaction, since the rows are not committed and no other connection can
    // see them. These snapshots are the reference for the payloads below.
    const auto line_row = row_snapshot_json(tx, "product_recipe_items", line);
    const auto audit_row = row_snapshot_json(tx, "audit_logs", audit);
    ASSERT_TRUE(line_row && audit_row);
    // No change() or entity() call was made for these rows. The queue entries come from the logged
    // inserts alone, which is why every action is create.
    c.record_change_set();
    std::map<std::string, nlohmann::json> payloads;
    for (const auto& row :
         tx.fetch_all("SELECT record_id, action, data_json FROM sync_outbox ORDER BY rowid")) {
      EXPECT_EQ(row.text("action"), "create");
      payloads[row.text("record_id")] = nlohmann::json::parse(row.text("data_json"));
    }
    // The unreadable row is still queued, so it adds to the count: line, audit and bad_audit make
    // 3, against 2 in the first pass.
    EXPECT_EQ(payloads.size(), unreadable ? 3u : 2u);
    EXPECT_EQ(payloads[line], *line_row);
    EXPECT_EQ(payloads[audit], *audit_row);
    if (unreadable) {
      // An empty object, not null: null would look like a record that no longer exists.
      EXPECT_EQ(payloads[bad_audit], nlohmann::json::object());
    }
    // Every row was kept by the connection's log as its insert left it: none
    // is read back.
    const auto stepped = trace.stepped();
    const auto together = std::count_if(stepped.begin(), stepped.end(), [](const auto& sql) {
      return sql.find("AS fv_table") != std::string::npos;
    });
    EXPECT_EQ(together, 0);
    // dropped without commit
  }
  testing::StatementTrace::detach(conn->handle());
  conn->close();
}

// A changed row's payload is written from its columns: byte for byte the
// dump of its snapshot, for texts of every kind, JSON columns in any form,
// whole numbers and the floats of decimal columns. A table with a row the
// writer leaves to the parser (a surrogate pair) or whose snapshot cannot be
// parsed (a text that is not UTF-8) is read as snapshots: that row goes as
// the parser reads it or as an empty object, the others as before.
TEST_F(Capture, ChangeSetPayloadsAreTheSnapshotsDumpByteForByte) {
  auto conn = db::SqliteConnection::open(testing::sqlite_options(*dir_));
  conn->execute("PRAGMA foreign_keys = OFF");
  // Together these hold the characters JSON must escape, control characters with and without a
  // short escape, a DEL byte, multi-byte UTF-8 up to four bytes, and a quote that first occurs
  // after 26 plain characters.
  const std::vector<std::string> texts = {
      "plain",
      "q\"b\\s/ \b\f\n\r\t\x01\x1f\x7f end",
      "Lahore \xD9\x84\xD8\xA7\xDB\x81\xD9\x88\xD8\xB1 \xF0\x9F\x98\x80 caf\xC3\xA9",
      "0123456789abcdef0123456789\"abcdef",
      "",
  };
  // Stored text and dumped text differ on purpose. The first document has its keys out of order
  // and m twice, so its dump is {"a":{"y":[1,{"a":3,"b":2}]},"m":2,"z":1}. In the second, 2.50
  // becomes 2.5, and its last number is the largest unsigned 64-bit value, which must not turn
  // into a float.
  const std::vector<std::string> documents = {
      R"({"z":1,"a":{"y":[1,{"b":2,"a":3}]},"m":1,"m":2})",
      " { \"name\" : \"T\\u00e9a\\n\" , \"n\" : [ 1.0, -0, 1e5, 2.50, 18446744073709551615 ] } ",
      R"("just text")",
      "5",
      R"({"\u0041":"\u00e9"})",
  };
  const std::vector<std::string> quantities = {
      "2.5000", "0.1000", "-3.3333", "1234567.8912", "100", "0.0001", "123456789012.3456"};
  // The bytes C0 AF are an overlong encoding, which UTF-8 forbids, so the JSON library cannot
  // parse a text that contains them.
  const std::string not_utf8 = "bad \xC0\xAF utf-8";
  for (const bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "with a text that is not UTF-8" : "all readable");
    db::Transaction tx(*conn, db::TransactionMode::Immediate);
    start(tx);
    ChangeCapture c(tx, identity(), true);
    // Keeps the order of insertion, which a check further down uses to find the unreadable row by
    // its position.
    std::vector<std::pair<std::string, std::string>> written;  // table, id
    const auto add_audit = [&](const std::string& action, const std::string& after,
                               const std::optional<std::string>& metadata,
                               const std::string& message, std::int64_t version) {
      const std::string audit = new_id();
      tx.execute(
          "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
          "after_state, metadata, error_message, version, created_at) VALUES ($1, $2, $3, $4, "
          "'product', $5, $6, $7, $8, $9, '2026-01-01T00:00:00Z')",
          {Value::text(audit), Value::text(kTenantChangeCapture), Value::text(kUser),
           Value::text(action), Value::text(new_id()), Value::text(after),
           metadata ? Value::text(*metadata) : Value::null(), Value::text(message),
           Value::i64(version)});
      written.emplace_back("audit_logs", audit);
    };
    // Ten rounds pair the lists at shifted positions. For i = 7 the action is texts[2],
    // after_state documents[2], metadata documents[3], error_message texts[0] and the version -7.
    // Even rounds leave metadata NULL, and versions run from 0 down to -9 to cover negative
    // numbers.
    for (std::size_t i = 0; i < texts.size() + documents.size(); ++i)
      add_audit(texts[i % texts.size()], documents[i % documents.size()],
                i % 2 == 0 ? std::nullopt : std::optional(documents[(i + 1) % documents.size()]),
                texts[(i + 3) % texts.size()], -static_cast<std::int64_t>(i));
    if (unreadable) {
      // Added right after the ten regular rows, so it sits at index 10 of written. The row after
      // it is readable but contains a surrogate pair written as two escapes.
      add_audit(not_utf8, documents[0], std::nullopt, "x", 1);
      add_audit("pair", R"({"a":"\ud83d\ude00"})", std::nullopt, "x", 2);
    }
    for (const auto& quantity : quantities) {
      const std::string line = new_id();
      tx.execute(
          "INSERT INTO product_recipe_items (id, tenant_id, product_id, input_product_id, "
          "unit_id, quantity_per_unit, version) VALUES ($1, $2, $3, $4, $5, $6, 0)",
          {Value::text(line), Value::text(kTenantChangeCapture), Value::text(new_id()),
           Value::text(new_id()), Value::text(new_id()), Value::text(quantity)});
      written.emplace_back("product_recipe_items", line);
    }
    // The rows are reached by their keys, whatever the tables hold.
    const auto select = stored_rows_of_tables(tx, {"audit_logs", "product_recipe_items"});
    ASSERT_TRUE(select);
    for (const auto& line : testing::plan_of(conn->handle(), *select)) {
      if (line.rfind("SCAN", 0) == 0) {
        // The keys arrive as JSON lists expanded by json_each, and walking such a list is
        // expected. A SCAN line for anything else would mean a stored table is read in full.
        EXPECT_NE(line.find("json_each"), std::string::npos) << line;
      }
    }
    std::map<std::string, std::string> expected;
    for (const auto& [table, id] : written) {
      const auto snapshot = row_snapshot_json(tx, table, id);
      // Mirrors the fallback of the capture: a row without a readable snapshot is expected as an
      // empty object.
      expected[id] = snapshot ? snapshot->dump() : "{}";
    }
    if (unreadable) {
      // Confirms that the test data does what it is meant to do. Index 5 + 5 = 10 is the row with
      // the invalid UTF-8; if its snapshot became readable, the fallback would no longer be
      // exercised.
      EXPECT_EQ(expected[written[texts.size() + documents.size()].second], "{}");
    }
    c.record_change_set();
    std::map<std::string, std::string> payloads;
    for (const auto& row : tx.fetch_all("SELECT record_id, data_json FROM sync_outbox"))
      payloads[row.text("record_id")] = row.text("data_json");
    // Comparing whole maps of text checks the bytes and also that no row is missing or queued in
    // excess.
    EXPECT_EQ(payloads, expected);
    tx.rollback();
  }
  // A value the server would refuse refuses the command, naming its column.
  db::Transaction tx(*conn, db::TransactionMode::Immediate);
  start(tx);
  ChangeCapture c(tx, identity(), true);
  // The explicit length 3 keeps the NUL and the b after it; built from the literal alone, the
  // string would end after "a".
  tx.execute(
      "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, error_message, "
      "version, created_at) VALUES ($1, $2, $3, 'product:update', 'product', $4, 0, "
      "'2026-01-01T00:00:00Z')",
      {Value::text(new_id()), Value::text(kTenantChangeCapture), Value::text(kUser),
       Value::text(std::string("a\0b", 3))});
  try {
    c.record_change_set();
    ADD_FAILURE() << "a NUL in a text column was recorded";
  } catch (const ferrovane::persistence::schema::ServerColumnRefusal& e) {
    // This refusal has its own exception type and carries the column name, unlike the capture
    // failures above that end as one fixed CommandError.
    EXPECT_EQ(e.column(), "error_message") << e.what();
  }
  tx.rollback();
  conn->close();
}

// A payload is the row as the commit keeps it, also where the connection's
// log kept a row that the engine then took back (a savepoint rolled back, a
// statement or a script that failed after changing a row, the row later
// deleted or moved to another key): each outbox row is what reading the
// stored row gives, and a row gone goes without one.
TEST_F(Capture, ChangeSetPayloadsAreTheRowsTheCommitKeeps) {
  auto conn = db::SqliteConnection::open(testing::sqlite_options(*dir_));
  conn->execute("PRAGMA foreign_keys = OFF");
  struct Case {
    // A case may let a database error escape from change; the loop catches it and goes on with
    // whatever the engine kept.
    const char* name;
    // Changes rows a and b (inserted before, in this transaction, with
    // quantity 1; a's id sorts first) after the capture started.
    std::function<void(db::Transaction&, const std::string&, const std::string&)> change;
  };
  // Takes the general executor so that the same helper works on the transaction and on a savepoint
  // inside it.
  const auto set_quantity = [](db::Executor& tx, const std::string& id, const char* quantity) {
    tx.execute("UPDATE product_recipe_items SET quantity_per_unit = $2 WHERE id = $1",
               {Value::text(id), Value::text(quantity)});
  };
  // Updates a, then fails on b (its product may not be NULL): taken back whole.
  const std::string failing_update =
      "UPDATE product_recipe_items SET quantity_per_unit = '9.0000', product_id = CASE WHEN id "
      "= $2 THEN NULL ELSE product_id END WHERE id IN ($1, $2)";
  const std::vector<Case> cases = {
      {"a savepoint rolled back",
       [&](db::Transaction& tx, const std::string& a, const std::string& b) {
         // The outer update stands and both savepoint updates are undone, so a ends at 2 and b is
         // back at 1. The log has seen the value 3 for both, and it must not reach the outbox.
         set_quantity(tx, a, "2.0000");
         auto sp = db::Transaction::savepoint(tx);
         set_quantity(sp, a, "3.0000");
         set_quantity(sp, b, "3.0000");
         sp.rollback();
       }},
      {"a failed statement",
       [&](db::Transaction& tx, const std::string& a, const std::string& b) {
         set_quantity(tx, a, "2.0000");
         // SQLite undoes only the failing statement and keeps the transaction open. Row a had
         // already been set to 9 when b failed, so it returns to 2, the value of the statement
         // before.
         EXPECT_THROW(tx.execute(failing_update, {Value::text(a), Value::text(b)}), db::Error);
       }},
      {"a failed script",
       [&](db::Transaction& tx, const std::string& a, const std::string& b) {
         // A script takes no parameters, so the ids are joined into the text. Its first statement
         // leaves b at 4, the second is undone as a whole, and a keeps the 1 it was inserted with.
         tx.run_script("UPDATE product_recipe_items SET quantity_per_unit = '4.0000' WHERE id = '" +
                       b +
                       "'; UPDATE product_recipe_items SET quantity_per_unit = '9.0000', "
                       "product_id = CASE WHEN id = '" +
                       b +
                       "' THEN NULL ELSE product_id END "
                       "WHERE id IN ('" +
                       a + "', '" + b + "')");
       }},
      {"a row deleted, another moved to a new key",
       [&](db::Transaction& tx, const std::string& a, const std::string& b) {
         // After this a is gone, and b exists only under its new id. The old ids may be queued
         // only without a payload, and the new id must carry the moved row with quantity 5.
         set_quantity(tx, a, "5.0000");
         tx.execute("DELETE FROM product_recipe_items WHERE id = $1", {Value::text(a)});
         set_quantity(tx, b, "5.0000");
         tx.execute("UPDATE product_recipe_items SET id = $2 WHERE id = $1",
                    {Value::text(b), Value::text(new_id())});
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::string a = new_id(), b = new_id();
    // The failing update must reach a before b, so that there is a changed row to take back.
    // Swapping makes a the smaller id whatever order the generator gave.
    if (b < a) std::swap(a, b);
    db::Transaction tx(*conn, db::TransactionMode::Immediate);
    for (const auto& id : {a, b})
      tx.execute(
          "INSERT INTO product_recipe_items (id, tenant_id, product_id, input_product_id, "
          "unit_id, quantity_per_unit, version) VALUES ($1, $2, $3, $4, $5, '1.0000', 1)",
          {Value::text(id), Value::text(kTenantChangeCapture), Value::text(new_id()),
           Value::text(new_id()), Value::text(new_id())});
    // Started after the inserts, so the log begins with the changes of the case itself.
    start(tx);
    ChangeCapture c(tx, identity(), true);
    try {
      test.change(tx, a, b);
    } catch (const db::Error&) {
      // a failed script: its first statement stands
    }
    std::map<std::string, std::optional<std::string>> stored;  // id: snapshot, none when gone
    // The table was emptied in SetUp and each case rolls back, so this reads only the rows of the
    // current case. It has to happen after the change and before recording, inside the same
    // transaction.
    for (const auto& row : tx.fetch_all("SELECT id FROM product_recipe_items"))
      stored[row.text("id")] =
          row_snapshot_json(tx, "product_recipe_items", row.text("id"))->dump();
    c.record_change_set();
    std::map<std::string, std::optional<std::string>> payloads, expected;
    for (const auto& row : tx.fetch_all("SELECT record_id, data_json FROM sync_outbox")) {
      const auto id = row.text("record_id");
      payloads[id] = row.optional_text("data_json");
      // Expectations are built only for ids that were queued, because a row changed and then fully
      // restored may or may not be queued. A queued id with no stored row must have no payload.
      expected[id] = stored.contains(id) ? stored[id] : std::nullopt;
    }
    // Since the expected map follows the queue, an empty queue would match trivially; at least one
    // of the two rows has to be there.
    EXPECT_TRUE(payloads.contains(a) || payloads.contains(b));
    EXPECT_EQ(payloads, expected);
    tx.rollback();
  }
  conn->close();
}

// The connections of one file share what they read of its schema for the
// capture. A migration run elsewhere reaches a connection's next write,
// whether it reads the schema itself or takes what another read; what a
// write transaction read from a schema change it then rolled back reaches
// nobody, not even when a later change brings the file to the same schema
// version.
TEST(CaptureSchema, EveryConnectionCapturesTheSchemaAsCommitted) {
  // Uses its own database and not the fixture's, because it alters product_recipe_items
  // permanently.
  testing::TempDir dir;
  const auto options = testing::sqlite_options(dir);
  testing::open_migrated_sqlite(options, testing::Schema::SharedLocal)->close();
  // Two connections capture and the third only changes the schema, so each change reaches the
  // capturing ones from outside.
  std::vector<std::unique_ptr<db::SqliteConnection>> conns;
  for (int i = 0; i < 3; ++i) {
    conns.push_back(db::SqliteConnection::open(options));
    conns.back()->execute("PRAGMA foreign_keys = OFF");
  }
  auto& a = *conns[0];
  auto& b = *conns[1];
  auto& migrating = *conns[2];
  const CaptureIdentity who{Uuid::parse(kTenantChangeCapture).value(), Uuid::parse(kUser).value(),
                            kDevice};
  // SQLite raises this number on every schema change and stores it in the file, so a rollback also
  // restores the old number.
  const auto version = [](db::SqliteConnection& conn) {
    return conn.fetch_one("PRAGMA schema_version").i64("schema_version");
  };
  // A recipe line written through the capture, `column` set to `value`;
  // returns its queued payload.
  const auto capture = [&](db::SqliteConnection& conn, const std::string& column,
                           const std::string& value, bool commit = true) {
    db::Transaction tx(conn, db::TransactionMode::Immediate);
    start(tx);
    ChangeCapture changes(tx, who, true);
    const std::string id = new_id();
    // The column name is joined into the statement, since names cannot be bound as parameters. It
    // has to exist in the schema that this connection sees.
    tx.execute(
        "INSERT INTO product_recipe_items (id, tenant_id, product_id, input_product_id, "
        "unit_id, quantity_per_unit, version, " +
            column + ") VALUES ($1, $2, $3, $4, $5, '1.0000', 0, $6)",
        {Value::text(id), Value::text(kTenantChangeCapture), Value::text(new_id()),
         Value::text(new_id()), Value::text(new_id()), Value::text(value)});
    changes.record_change_set();
    // The statement the rows were read with (a failed one falls back to
    // reading each row's snapshot) runs on the schema as it is.
    const auto select = stored_rows_of_tables(tx, {"product_recipe_items"});
    EXPECT_TRUE(select);
    if (select) {
      // The parameter is a JSON list of keys, here with the single id just written, so exactly one
      // row must come back.
      EXPECT_EQ(tx.fetch_all(*select, {Value::text("[\"" + id + "\"]")}).size(), 1u);
    }
    // Fetched before the transaction ends, because after a rollback the queued row no longer
    // exists.
    const auto payload = nlohmann::json::parse(
        tx.fetch_one("SELECT data_json FROM sync_outbox WHERE record_id = $1", {Value::text(id)})
            .text("data_json"));
    if (commit) {
      tx.commit();
    } else {
      tx.rollback();
    }
    return payload;
  };

  // Also makes connection a read the schema before the migration, so that the later captures have
  // an outdated reading to get past.
  EXPECT_FALSE(capture(a, "deleted_at", "2026-01-01T00:00:00Z").contains("note"));
  migrating.execute("ALTER TABLE product_recipe_items ADD COLUMN note TEXT");
  // value() returns an empty text when the key is absent, so a capture that still used the old
  // columns would fail the comparison instead of throwing.
  EXPECT_EQ(capture(b, "note", "read by b").value("note", ""), "read by b");
  EXPECT_EQ(capture(a, "note", "taken by a").value("note", ""), "taken by a");
  EXPECT_EQ(capture(b, "note", "again").value("note", ""), "again");

  std::int64_t undone = 0;
  {
    // A captured write that changes the schema first, then rolls back.
    db::Transaction tx(a, db::TransactionMode::Immediate);
    // If the committed version is n, it is n + 1 inside this transaction. The capture starts only
    // afterwards, so what it reads includes the ghost column, which exists nowhere else.
    tx.execute("ALTER TABLE product_recipe_items ADD COLUMN ghost TEXT");
    undone = version(a);
    start(tx);
    ChangeCapture changes(tx, who, true);
    tx.execute(
        "INSERT INTO product_recipe_items (id, tenant_id, product_id, input_product_id, "
        "unit_id, quantity_per_unit, version, ghost) VALUES ($1, $2, $3, $4, $5, '1.0000', 0, 'g')",
        {Value::text(new_id()), Value::text(kTenantChangeCapture), Value::text(new_id()),
         Value::text(new_id()), Value::text(new_id())});
    changes.record_change_set();
    tx.rollback();
  }
  // The rollback put the file back to n, so this change makes it n + 1 again, now with kept in
  // place of ghost. A reading stored under the version number alone would be mistaken for the
  // current one.
  migrating.execute("ALTER TABLE product_recipe_items ADD COLUMN kept TEXT");
  ASSERT_EQ(version(migrating), undone) << "the later change was to take the undone one's number";
  // Connection a made the undone change itself and b did not, so both the origin of the reading
  // and a possible recipient are checked.
  for (auto* conn : {&a, &b}) {
    const auto payload = capture(*conn, "kept", "committed");
    EXPECT_EQ(payload.value("kept", ""), "committed") << payload.dump();
    EXPECT_FALSE(payload.contains("ghost")) << payload.dump();
    EXPECT_TRUE(payload.contains("note")) << payload.dump();
  }
  // A failed write forgets what it read, and the next one on that
  // connection reads as committed still.
  EXPECT_EQ(capture(b, "kept", "dropped", false).value("kept", ""), "dropped");
  EXPECT_EQ(capture(b, "kept", "after").value("kept", ""), "after");
  // Closed by hand while dir still exists; it was declared first and is therefore destroyed last.
  for (auto& conn : conns) conn->close();
}

}  // namespace
}  // namespace ferrovane::desktop::sync::change_capture
