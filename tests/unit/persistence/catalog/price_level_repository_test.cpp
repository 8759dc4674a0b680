// The price level store on both back ends: booleans stored as INTEGER on
// SQLite and BOOLEAN on PostgreSQL, the live-only unique slug index, the
// table's checks (the slug pattern exists only on the server), and the three
// operations that commit a transaction of their own. The server's sync
// triggers move versions on their own, so exact versions are compared on
// SQLite only.
#include <gtest/gtest.h>

#include "domain/errors/area_errors.hpp"
#include "persistence/catalog/price_level_repository.hpp"
#include "persistence/db/binders.hpp"
#include "unit/persistence/catalog/catalog_failure.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::persistence::catalog {
namespace {

using domain::errors::CatalogError;
using domain::shared::ManualClock;
using domain::shared::SystemIdGenerator;
using domain::shared::Timestamp;
using testing::Backend;
using testing::MigratedDb;

const Uuid kTenantPriceLevelRepository =
    Uuid::parse("0190b7a2-0000-7000-8000-0000000000ab").value();
const Uuid kOtherTenant = Uuid::parse("0190b7a2-0000-7000-8000-0000000000ac").value();

class PriceLevelStore : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres) FV_REQUIRE_PG();
    db_ = MigratedDb::open(GetParam());
    testing::insert_tenant(*db_.pool, kTenantPriceLevelRepository);
    levels_ = std::make_unique<PriceLevelRepository>(*db_.pool, clock_, ids_);
  }

  PriceLevelRecord create(const std::string& slug, std::int32_t priority, bool is_default,
                          const Uuid& tenant = kTenantPriceLevelRepository) {
    CreatePriceLevelRequest r{"Level " + slug, slug, std::nullopt, priority, is_default};
    return is_default ? levels_->create_as_default(tenant, r) : levels_->create(tenant, r);
  }
  PriceLevelRecord fresh(const PriceLevelRecord& level) {
    return levels_->find_by_id(kTenantPriceLevelRepository, level.id).value();
  }
  std::vector<std::string> slugs() {
    std::vector<std::string> out;
    for (const auto& l : levels_->list(kTenantPriceLevelRepository)) out.push_back(l.slug);
    return out;
  }
  std::vector<std::string> defaults() {
    std::vector<std::string> out;
    for (const auto& l : levels_->list(kTenantPriceLevelRepository)) {
      if (l.is_default) out.push_back(l.slug);
    }
    return out;
  }
  template <class Call>
  std::string failure(Call&& call) {
    return testing::catalog_failure(std::forward<Call>(call));
  }
  bool on_sqlite() const { return GetParam() == Backend::Sqlite; }

  MigratedDb db_;
  ManualClock clock_{Timestamp::from_utc(2025, 5, 5, 10, 0, 0)};
  SystemIdGenerator ids_;
  std::unique_ptr<PriceLevelRepository> levels_;
};

TEST_P(PriceLevelStore, CreateReadsBackAndDefaultsMoveInOneTransaction) {
  const auto retail = create("retail", 0, true);
  EXPECT_TRUE(retail.is_default);
  EXPECT_FALSE(retail.description.has_value());
  if (on_sqlite()) {
    EXPECT_EQ(retail.version, 0);
    EXPECT_EQ(retail.created_at, clock_.now());
  }
  clock_.advance(std::chrono::seconds(5));
  const auto trade = create("trade", 1, true);
  EXPECT_EQ(defaults(), std::vector<std::string>{"trade"});
  const auto retail_now = fresh(retail);
  EXPECT_GT(retail_now.version, retail.version);
  if (on_sqlite()) {
    EXPECT_EQ(retail_now.updated_at, clock_.now());
  }

  // A failed default-setting create leaves the current default alone.
  EXPECT_EQ(failure([&] { create("trade", 2, true); }), "Duplicate price level slug: trade");
  EXPECT_EQ(fresh(trade), trade);
  EXPECT_EQ(defaults(), std::vector<std::string>{"trade"});

  // Another tenant's levels are not seen and do not lose their flag.
  testing::insert_tenant(*db_.pool, kOtherTenant);
  const auto theirs = create("retail", 0, true, kOtherTenant);
  EXPECT_FALSE(levels_->find_by_id(kTenantPriceLevelRepository, theirs.id).has_value());
  create("vip", 5, true);
  EXPECT_TRUE(levels_->find_by_id(kOtherTenant, theirs.id)->is_default);
}

TEST_P(PriceLevelStore, UpdateIsVersionCheckedAndTheDefaultFormRollsBackWhole) {
  const auto a = create("a", 0, true);
  const auto b = create("b", 1, false);
  UpdatePriceLevelRequest patch;
  patch.description = "Second tier";
  patch.version = b.version;
  const auto b2 = levels_->update(kTenantPriceLevelRepository, b.id, patch);
  EXPECT_EQ(b2.description, "Second tier");
  EXPECT_GT(b2.version, b.version);

  // The version read before: nothing changes, also not a's flag.
  patch.is_default = true;
  EXPECT_EQ(failure([&] { levels_->update_as_default(kTenantPriceLevelRepository, b.id, patch); }),
            "Conflict: Version mismatch or price level not found");
  EXPECT_EQ(fresh(a), a);
  EXPECT_EQ(fresh(b), b2);

  patch.version = b2.version;
  const auto b3 = levels_->update_as_default(kTenantPriceLevelRepository, b.id, patch);
  EXPECT_TRUE(b3.is_default);
  EXPECT_EQ(defaults(), std::vector<std::string>{"b"});

  // A slug clash names the slug; without a slug in the patch the text is empty.
  UpdatePriceLevelRequest clash;
  clash.slug = "b";
  clash.version = fresh(a).version;
  EXPECT_EQ(failure([&] { levels_->update(kTenantPriceLevelRepository, a.id, clash); }),
            "Duplicate price level slug: b");

  // Deleted rows and other tenants end in the same conflict.
  levels_->soft_delete(kTenantPriceLevelRepository, a.id);
  levels_->soft_delete(kTenantPriceLevelRepository, a.id);  // the second changes nothing
  clash.slug = "z";
  EXPECT_EQ(failure([&] { levels_->update(kTenantPriceLevelRepository, a.id, clash); }),
            "Conflict: Version mismatch or price level not found");
  EXPECT_EQ(slugs(), std::vector<std::string>{"b"});
}

TEST_P(PriceLevelStore, SlugOfADeletedLevelIsFreeAndChecksDifferPerBackEnd) {
  const auto a = create("retail", 0, false);
  levels_->soft_delete(kTenantPriceLevelRepository, a.id);
  EXPECT_NE(create("retail", 0, false).id, a.id);

  EXPECT_EQ(failure([&] { create("negative", -1, false); }).rfind("Repository error: ", 0), 0u);
  // The slug pattern is a server check only.
  const std::string odd = failure([&] { create("Not A Slug", 1, false); });
  if (on_sqlite()) {
    EXPECT_EQ(odd, "no failure");
  } else {
    EXPECT_EQ(odd.rfind("Repository error: ", 0), 0u) << odd;
  }
}

TEST_P(PriceLevelStore, ReorderNumbersTheListedLevelsInOneTransaction) {
  const auto a = create("a", 0, false);
  const auto b = create("b", 1, false);
  const auto c = create("c", 2, false);
  const auto d = create("d", 7, false);
  const auto listed =
      levels_->reorder(kTenantPriceLevelRepository, {c.id, Uuid::now_v7(), a.id, b.id, a.id});
  // c 0, (gap) 1, b 3, a 4 (its last listing); d not named keeps 7.
  EXPECT_EQ(slugs(), (std::vector<std::string>{"c", "b", "a", "d"}));
  EXPECT_EQ(fresh(c).priority, 0);
  EXPECT_EQ(fresh(b).priority, 3);
  EXPECT_EQ(fresh(a).priority, 4);
  EXPECT_EQ(fresh(d), d);
  EXPECT_EQ(listed.size(), 4u);
  if (on_sqlite()) {
    EXPECT_EQ(fresh(a).version, 2);
  }
  EXPECT_EQ(levels_->reorder(kTenantPriceLevelRepository, {}),
            levels_->list(kTenantPriceLevelRepository));
}

INSTANTIATE_TEST_SUITE_P(Backends, PriceLevelStore,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         testing::backend_name);

}  // namespace
}  // namespace ferrovane::persistence::catalog
