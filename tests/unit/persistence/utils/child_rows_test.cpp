/*
 * Runs reconcile_children against migrated SQLite and PostgreSQL databases, using
 * transaction_allocations as the child table. SetUp seeds two tenants, three parents and six
 * children; a test then passes a new child list through reconcile inside a transaction, and
 * stored() reads the whole table back for comparison. Rows of a sibling parent, of another tenant
 * and of an earlier deletion are there to show that they stay as they were. The caller owns the
 * transaction: its commit makes the changes last, and dropping it undoes them.
 */
#include "persistence/utils/child_rows.hpp"

#include <gtest/gtest.h>

#include <map>

#include "domain/shared/decimal.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::persistence::utils {
namespace {

using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using testing::Backend;
using testing::MigratedDb;

// Pads n with zeros to twelve decimal digits as the last UUID group, so id(21) ends in
// 000000000021 and a failing row can be matched to its constant by eye.
Uuid id(int n) {
  return Uuid::parse(fmt::format("0190b7a2-0000-7000-8000-{:012}", n)).value();
}

const Uuid kTenantChildRows = id(1), kOtherTenant = id(2), kUser = id(3), kParent = id(10),
           kSibling = id(11), kForeignParent = id(12);
// Children: A, B, C live under kParent; D deleted under kParent; E under
// kSibling; F under the other tenant's parent. N is new.
const Uuid A = id(21), B = id(22), C = id(23), D = id(24), E = id(25), F = id(26), N = id(27);

struct Allocation {
  Uuid id;
  std::string amount;
};

class ChildRows : public ::testing::TestWithParam<Backend> {
 protected:
  // Order matters: a user needs its tenant, a parent names its user in created_by, and a child
  // names its parent.
  void SetUp() override {
    if (GetParam() == Backend::Postgres) FV_REQUIRE_PG();
    db_ = MigratedDb::open(GetParam());
    auto& ex = *db_.pool;
    // Each tenant gets a user of its own, kUser for the first and id(4) for the second, because
    // the parents added below belong to both tenants.
    for (const Uuid& t : {kTenantChildRows, kOtherTenant}) {
      testing::insert_tenant(ex, t);
      ex.execute(
          "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) "
          "VALUES ($1, $2, 'a@b.c', 'x', 'Admin', 'active')",
          {db::uuid_value(b(), t == kTenantChildRows ? kUser : id(4)), db::uuid_value(b(), t)});
    }
    add_parent(kTenantChildRows, kParent, kUser);
    add_parent(kTenantChildRows, kSibling, kUser);
    add_parent(kOtherTenant, kForeignParent, id(4));
    add_child(kTenantChildRows, kParent, A, "10.0000");
    add_child(kTenantChildRows, kParent, B, "20.0000");
    add_child(kTenantChildRows, kParent, C, "30.0000");
    add_child(kTenantChildRows, kParent, D, "40.0000");
    // D gets a deletion time in 2024 and version 5, both unlike what a reconcile at now_ would
    // write. If D were deleted again, deleted_now would turn true, and on SQLite the version would
    // move off 5.
    ex.execute("UPDATE transaction_allocations SET deleted_at = $1, version = 5 WHERE id = $2",
               {db::timestamp_value(b(), Timestamp::from_utc(2024, 1, 1).to_sys_time()),
                db::uuid_value(b(), D)});
    add_child(kTenantChildRows, kSibling, E, "50.0000");
    add_child(kOtherTenant, kForeignParent, F, "60.0000");
  }

  // Reads the backend from the open pool, so it can be called only after SetUp has assigned db_.
  db::BackendKind b() const { return db_.pool->backend(); }

  void add_parent(const Uuid& tenant, const Uuid& parent, const Uuid& user) {
    db_.pool->execute(
        "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, amount, created_by) "
        "VALUES ($1, $2, 'in', $3, $4, $5)",
        {db::uuid_value(b(), parent), db::uuid_value(b(), tenant),
         db::date_text_value(b(), "2025-01-01"), db::Value::decimal_text("100.0000"),
         db::uuid_value(b(), user)});
  }
  // The child's own id also serves as applies_to_id ($1 is used twice), which spares the fixture a
  // sales order for each allocation.
  void add_child(const Uuid& tenant, const Uuid& parent, const Uuid& child,
                 const std::string& amount) {
    db_.pool->execute(
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, amount) "
        "VALUES ($1, $2, $3, 'sales_order', $1, $4)",
        {db::uuid_value(b(), child), db::uuid_value(b(), tenant), db::uuid_value(b(), parent),
         db::Value::decimal_text(amount)});
  }

  // Calls the code under test for kParent of the first tenant, with now_ as the deletion time. The
  // two statement builders belong to this table; the id lambda is what lets listed children be
  // matched with stored ones.
  void reconcile(db::Executor& tx, const std::vector<Allocation>& children) {
    // Each update adds one to the version even when the amount is unchanged, which is why C is
    // expected at version 1. The deleted_at condition keeps the statement off rows already
    // deleted.
    const ChildStatement<Allocation> update = [](const Allocation& c, db::BackendKind backend) {
      return db::Statement{
          "UPDATE transaction_allocations SET amount = $3, version = version + 1 "
          "WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
          {db::uuid_value(backend, kTenantChildRows), db::uuid_value(backend, c.id),
           db::Value::decimal_text(c.amount)},
          backend};
    };
    // No version is written here, so a new row starts at the column's default, which the first
    // test expects to be 0 on SQLite.
    const ChildStatement<Allocation> insert = [](const Allocation& c, db::BackendKind backend) {
      return db::Statement{
          "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
          "applies_to_id, "
          "amount) VALUES ($1, $2, $3, 'sales_order', $1, $4)",
          {db::uuid_value(backend, c.id), db::uuid_value(backend, kTenantChildRows),
           db::uuid_value(backend, kParent), db::Value::decimal_text(c.amount)},
          backend};
    };
    reconcile_children(
        tx, kTenantChildRows, kParent, children, now_, child_tables::kTransactionAllocations,
        [](const Allocation& c) { return c.id; }, update, insert);
  }

  // What a test compares for each row. The defaulted equality lets whole maps be compared at once,
  // and the stream operator makes a mismatch print as, for example, "deleted v1 20.0000 deleted
  // now".
  struct Stored {
    bool live;
    std::int64_t version;
    std::string amount;
    bool deleted_now;
    friend bool operator==(const Stored&, const Stored&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Stored& s) {
      return os << (s.live ? "live" : "deleted") << " v" << s.version << " " << s.amount
                << (s.deleted_now ? " deleted now" : "");
    }
  };
  // Reads the table with no filter on tenant, parent or deletion, so a change to a row that should
  // have been left alone shows up as well.
  std::map<Uuid, Stored> stored() {
    std::map<Uuid, Stored> out;
    for (const auto& row : db_.pool->fetch_all(
             "SELECT id, version, amount, deleted_at, CAST(deleted_at AS TEXT) AS deleted_text, "
             "CAST(updated_at AS TEXT) AS updated_text FROM transaction_allocations")) {
      const bool live = row.is_null("deleted_at");
      // True only for a row whose deletion time is exactly now_; a live row, an earlier deletion
      // or a time that does not parse leaves it false.
      bool deleted_now = false;
      if (!live) {
        auto d = db::parse_timestamp_text(row.text("deleted_text"));
        auto u = db::parse_timestamp_text(row.text("updated_text"));
        // On PostgreSQL the sync trigger stamps updated_at itself.
        deleted_now = d && u && d->utc == now_.to_sys_time() &&
                      (GetParam() == Backend::Postgres || u->utc == now_.to_sys_time());
      }
      // On PostgreSQL the sync trigger renumbers versions per tenant, so
      // versions are compared on SQLite only.
      out[db::uuid_column(row, "id")] = Stored{
          live, GetParam() == Backend::Sqlite ? row.i64("version") : 0,
          Decimal::to_text(Decimal::rescale(db::decimal_column(row, "amount"), 4)), deleted_now};
    }
    // Amounts were rescaled to four places, so the texts compare alike on both backends.
    return out;
  }

  MigratedDb db_;
  Timestamp now_ = Timestamp::from_utc(2025, 6, 1, 12, 30, 0);
};

TEST_P(ChildRows, KeepsUpdatesInsertsAndSoftDeletes) {
  auto before = stored();
  {
    auto tx = db_.pool->begin();
    reconcile(tx, {{A, "11.0000"}, {C, "30.0000"}, {N, "70.0000"}});
    tx.commit();
  }
  // Mirrors stored(), which reports version 0 for every row on PostgreSQL, so one expected map
  // serves both backends.
  auto v = [&](std::int64_t version) { return GetParam() == Backend::Sqlite ? version : 0; };
  const std::map<Uuid, Stored> expected = {
      {A, {true, v(1), "11.0000", false}},  // kept and updated
      {B, {false, v(1), "20.0000", true}},  // missing from the list: soft-deleted
      {C, {true, v(1), "30.0000", false}},  // kept, updated with the same values
      {D, before.at(D)},                    // deleted before: untouched
      {E, before.at(E)},                    // another parent's child
      {F, before.at(F)},                    // another tenant's child
      {N, {true, v(0), "70.0000", false}},  // new: inserted
  };
  EXPECT_EQ(stored(), expected);

  // An empty list soft-deletes every live child of the parent, and only those.
  {
    auto tx = db_.pool->begin();
    // A goes from version 1 to 2 and N from 0 to 1, since a soft delete also counts as a version
    // step.
    reconcile(tx, {});
    tx.commit();
  }
  auto after = stored();
  for (const Uuid& child : {A, C, N}) {
    EXPECT_FALSE(after.at(child).live);
    EXPECT_TRUE(after.at(child).deleted_now);
    if (GetParam() == Backend::Sqlite) {
      EXPECT_EQ(after.at(child).version, expected.at(child).version + 1);
    }
  }
  // B was deleted by the first call at the same now_, so its deleted_now stays true. On SQLite its
  // unchanged version is what shows that the second call passed it by.
  EXPECT_EQ(after.at(B), expected.at(B));
  EXPECT_EQ(after.at(E), before.at(E));
  EXPECT_EQ(after.at(F), before.at(F));
}

// reconcile_children does not undo its own earlier steps when a statement fails; the block ends
// without a commit, so dropping tx takes back B's deletion and A's new amount before stored()
// reads.
TEST_P(ChildRows, FailureLeavesNothingOnceTheTransactionIsDropped) {
  auto before = stored();
  {
    auto tx = db_.pool->begin();
    // B goes, A is updated, then the new child breaks the amount rule.
    EXPECT_THROW(reconcile(tx, {{A, "12.0000"}, {N, "0.0000"}}), db::Error);
  }
  EXPECT_EQ(stored(), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, ChildRows, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         testing::backend_name);

}  // namespace
}  // namespace ferrovane::persistence::utils
