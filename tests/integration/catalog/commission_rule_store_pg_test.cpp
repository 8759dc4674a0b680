// The commission rule store on the server dialect: the same statements on
// PostgreSQL (native UUIDs, DECIMAL(19,4) prices, the row lock before the
// guarded delete) and its failures as the catalogue errors.
#include <gtest/gtest.h>

#include "domain/errors/area_errors.hpp"
#include "persistence/catalog/commission_rule_repository.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/transaction.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace {

namespace db = ferrovane::persistence::db;
using ferrovane::domain::errors::CatalogError;
using ferrovane::domain::shared::Decimal;
using ferrovane::domain::shared::Uuid;
using ferrovane::persistence::catalog::CommissionRuleRepository;
using ferrovane::records::catalog::CommissionRuleInput;
using ferrovane::records::catalog::CommissionRuleTierInput;

// The failure text of `body`, or "no failure".
template <class Body>
std::string failure(Body&& body) {
  // Catches CatalogError alone. Another exception type passes through and fails the test, so the
  // store must turn database errors into that type for the checks below to hold.
  try {
    body();
  } catch (const CatalogError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(CommissionRuleStorePostgres, WritesReadsAndRefusals) {
  FV_REQUIRE_PG();
  ferrovane::testing::MigratedPg pg;
  auto& pool = *pg.pool;
  // Passed to uuid_value so that ids are bound in the form this dialect takes for its native UUID
  // columns.
  const auto b = db::BackendKind::Postgres;
  const Uuid tenant = Uuid::new_v4();
  const Uuid unit = Uuid::new_v4();
  ferrovane::testing::insert_tenant(pool, tenant);
  pool.execute(
      "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name, symbol) VALUES ($1, "
      "$2, "
      "'count', 'PC', 'Piece', 'pc')",
      {db::uuid_value(b, unit), db::uuid_value(b, tenant)});

  ferrovane::domain::shared::SystemClock clock;
  CommissionRuleRepository store(pool, clock,
                                 ferrovane::domain::shared::SystemIdGenerator::instance());
  // Makes a tier without an id; a test that wants to keep a row sets the id afterwards. The amount
  // is parsed from text so that 1.5 stays exact.
  auto tier = [](int min, std::optional<int> max, const char* amount) {
    return CommissionRuleTierInput{std::nullopt, Decimal(min),
                                   max ? std::optional<Decimal>(Decimal(*max)) : std::nullopt,
                                   Decimal::parse_text(amount).value()};
  };
  // Commits just when the body returns. If it throws, the commit is skipped and the exception
  // leaves with the transaction still open, to be ended by its destructor. The body must return a
  // value, because the result is stored before the commit.
  auto write = [&](auto&& body) {
    auto tx = pool.begin();
    auto out = body(tx);
    tx.commit();
    return out;
  };

  EXPECT_TRUE(store.list(tenant).empty());
  const auto created = write([&](db::Transaction& tx) {
    return store.insert(
        tx, tenant,
        CommissionRuleInput{
            " Tiles ", unit, std::nullopt, {tier(10, std::nullopt, "3"), tier(0, 10, "1.5")}});
  });
  EXPECT_EQ(created.name, "Tiles");
  EXPECT_EQ(created.unit_symbol, std::optional<std::string>("pc"));
  ASSERT_EQ(created.tiers.size(), 2u);
  // The column keeps four decimal places, so 0 reads back as "0.0000" and "3" as "3.0000". The
  // tiers were given as 10 and 0 and come back sorted.
  EXPECT_EQ(Decimal::to_text(created.tiers[0].min_price), "0.0000");
  EXPECT_EQ(Decimal::to_text(created.tiers[1].amount_per_unit), "3.0000");
  EXPECT_FALSE(created.tiers[1].max_price.has_value());

  // Kept and recycled tier rows, and the version check. (The server's sync trigger stamps every
  // written row with the tenant's change counter, so versions are read, not assumed.)
  auto kept = tier(0, 5, "1");
  // The band from 0 to 5 claims the row that held the open band from 10, so the band without an id
  // gets the other row. After the update the two row ids have swapped places in price order.
  kept.id = created.tiers[1].id;
  const auto updated = write([&](db::Transaction& tx) {
    return store.update(tx, tenant, created.id, created.version,
                        CommissionRuleInput{"Tiles", unit, "n", {kept, tier(5, 9, "2")}});
  });
  EXPECT_GT(updated.version, created.version);
  EXPECT_EQ(updated.tiers[0].id, created.tiers[1].id);
  EXPECT_EQ(updated.tiers[1].id, created.tiers[0].id);
  // The version from the create is stale after the update, so the same call is now refused.
  EXPECT_EQ(failure([&] {
              write([&](db::Transaction& tx) {
                return store.update(tx, tenant, created.id, created.version,
                                    CommissionRuleInput{"Tiles", unit, {}, {kept}});
              });
            }),
            "Conflict: Commission rule version mismatch");

  // A second live rule of the same name, and a unit that does not exist.
  EXPECT_EQ(failure([&] {
              write([&](db::Transaction& tx) {
                return store.insert(tx, tenant,
                                    CommissionRuleInput{"Tiles", unit, {}, {tier(0, 1, "1")}});
              });
            }),
            "Validation error: Commission rule name already exists");
  // The name is free, so the unit is the only thing wrong. The store passes on PostgreSQL's own
  // message, of which just the stable part is looked for; the commands answer such a failure with
  // a general text instead.
  const std::string missing_unit = failure([&] {
    write([&](db::Transaction& tx) {
      return store.insert(tx, tenant,
                          CommissionRuleInput{"Other", Uuid::new_v4(), {}, {tier(0, 1, "1")}});
    });
  });
  EXPECT_NE(missing_unit.find("violates foreign key constraint"), std::string::npos)
      << missing_unit;

  // The delete: refused while a live product uses the rule (after the row lock), then done.
  const Uuid product = Uuid::new_v4();
  pool.execute(
      "INSERT INTO products (id, tenant_id, sku, name, commission_rule_id) VALUES ($1, $2, 'S-1', "
      "'Tile', $3)",
      {db::uuid_value(b, product), db::uuid_value(b, tenant), db::uuid_value(b, created.id)});
  EXPECT_EQ(store.list(tenant)[0].product_count, 1);
  // Returns the failure text of a delete at the given version. soft_delete gives nothing back, so
  // the body returns 0 to satisfy write.
  auto remove = [&](std::int64_t version) {
    return failure([&] {
      write([&](db::Transaction& tx) {
        store.soft_delete(tx, tenant, created.id, version);
        return 0;
      });
    });
  };
  EXPECT_EQ(remove(updated.version), "Validation error: Commission rule is referenced by products");
  EXPECT_EQ(remove(created.version), "Conflict: Commission rule version mismatch");
  pool.execute("UPDATE products SET deleted_at = NOW() WHERE id = $1",
               {db::uuid_value(b, product)});
  // The same version that was refused above now works: the refused attempts left the rule's
  // version alone, and a deleted product no longer holds it.
  EXPECT_EQ(remove(updated.version), "no failure");
  EXPECT_TRUE(store.list(tenant).empty());
  // Counts the tiers stamped with the same time as their rule. Live rows would not be counted,
  // since NULL = NULL is not true in SQL, so 2 means that both tiers were retired together with
  // it.
  const auto left = pool.fetch_one(
      "SELECT COUNT(*) AS n FROM commission_rule_tiers t JOIN commission_rules r ON r.id = "
      "t.rule_id WHERE "
      "t.rule_id = $1 AND t.deleted_at = r.deleted_at",
      {db::uuid_value(b, created.id)});
  EXPECT_EQ(left.i64("n"), 2);
}

}  // namespace
