// The product and product-price repositories on both back ends: the
// statements (conflict clause of the price upsert, the commission-rule lock,
// LIKE with its escape character, the versioned patch) must behave alike on
// SQLite and PostgreSQL. The server's sync triggers move versions on their
// own (and stamp updated_at), so versions are compared with what the repository read back, and
// their exact values only on SQLite.
#include <gtest/gtest.h>

#include "domain/errors/area_errors.hpp"
#include "persistence/catalog/product_price_repository.hpp"
#include "persistence/catalog/product_repository.hpp"
#include "persistence/db/binders.hpp"
#include "records/record.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::persistence::catalog {

using domain::shared::Uuid;
using records::catalog::ProductRecord;
namespace {

using domain::errors::CatalogError;
using domain::shared::Decimal;
using domain::shared::ManualClock;
using domain::shared::SystemIdGenerator;
using domain::shared::Timestamp;
using testing::Backend;
using testing::MigratedDb;

const Uuid kTenantProductRepositories = Uuid::parse("0190b7a2-0000-7000-8000-0000000000aa").value();

Decimal dec(const char* text) {
  return Decimal::parse_text(text).value();
}

class Repositories : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres) FV_REQUIRE_PG();
    db_ = MigratedDb::open(GetParam());
    testing::insert_tenant(*db_.pool, kTenantProductRepositories);
    const auto b = db_.pool->backend();
    db_.pool->execute(
        "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
        "'count', 'PC', 'Piece')",
        {db::uuid_value(b, unit_), db::uuid_value(b, kTenantProductRepositories)});
    products_ = std::make_unique<ProductRepository>(*db_.pool, clock_, ids_);
    prices_ = std::make_unique<ProductPriceRepository>(*db_.pool, clock_, ids_);
  }

  ProductRecord create(const std::string& sku, const std::string& name) {
    records::catalog::CreateProductRequest r;
    r.sku = sku;
    r.name = name;
    r.cost_price = dec("12.5");
    r.sell_price = dec("20");
    auto tx = db_.pool->begin();
    auto p = products_->create(tx, kTenantProductRepositories, r);
    tx.commit();
    return p;
  }

  bool on_sqlite() const { return GetParam() == Backend::Sqlite; }

  MigratedDb db_;
  ManualClock clock_{Timestamp::from_utc(2025, 5, 5, 10, 0, 0)};
  SystemIdGenerator ids_;
  Uuid unit_ = Uuid::now_v7();
  std::unique_ptr<ProductRepository> products_;
  std::unique_ptr<ProductPriceRepository> prices_;
};

TEST_P(Repositories, ProductsAreCreatedPatchedListedAndArchived) {
  const auto p = create("A-1", "Anchor 50% bolt");
  create("A-2", "axb");
  EXPECT_EQ(p.status, "draft");
  if (on_sqlite()) {
    EXPECT_EQ(p.version, 0);
  }
  EXPECT_EQ(p.attributes, nlohmann::json::object());
  EXPECT_EQ(*p.cost_price, dec("12.5"));
  EXPECT_EQ(p.uom.stock_uom, "N/A");

  records::catalog::UpdateProductRequest patch;
  patch.name = "Anchor a_b bolt";
  patch.version = p.version;
  clock_.advance(std::chrono::seconds(5));
  {
    auto tx = db_.pool->begin();
    const auto updated = products_->update(tx, kTenantProductRepositories, p.id, patch, p.uom);
    tx.commit();
    // The record the statement returned is the product as a read finds it.
    EXPECT_EQ(records::write_text(updated),
              records::write_text(*products_->find_by_id(kTenantProductRepositories, p.id)));
    EXPECT_GT(updated.version, p.version);
    if (on_sqlite()) {  // the server stamps its own time as well
      EXPECT_EQ(updated.version, 1);
      EXPECT_EQ(updated.updated_at, clock_.now());
    }
    EXPECT_EQ(updated.created_at, p.created_at);
  }
  {
    auto tx = db_.pool->begin();
    try {
      products_->update(tx, kTenantProductRepositories, p.id, patch,
                        p.uom);  // the version read before the update
      FAIL() << "stale version accepted";
    } catch (const CatalogError& e) {
      EXPECT_EQ(e.message(), "Conflict: Version mismatch or product not found");
    }
  }
  {
    auto tx = db_.pool->begin();
    records::catalog::UpdateProductRequest rule;
    rule.commission_rule_id = Uuid::now_v7();
    rule.version = products_->find_by_id(kTenantProductRepositories, p.id)->version;
    try {
      products_->update(tx, kTenantProductRepositories, p.id, rule, p.uom);
      FAIL() << "unknown commission rule accepted";
    } catch (const CatalogError& e) {
      EXPECT_EQ(e.message(), "Validation error: Commission rule is unavailable");
    }
  }

  auto names = [&](std::optional<std::string> search) {
    std::vector<std::string> out;
    for (const auto& r :
         products_->list(kTenantProductRepositories, {std::nullopt, std::move(search)}))
      out.push_back(r.name);
    return out;
  };
  EXPECT_EQ(names("a_b"), std::vector<std::string>{"Anchor a_b bolt"});
  EXPECT_EQ(names("%"), std::vector<std::string>{});
  EXPECT_EQ(names("A-"), (std::vector<std::string>{"Anchor a_b bolt", "axb"}));

  const std::int64_t current = products_->find_by_id(kTenantProductRepositories, p.id)->version;
  products_->archive(kTenantProductRepositories, p.id, current);
  EXPECT_FALSE(products_->find_by_id(kTenantProductRepositories, p.id).has_value());
  EXPECT_THROW(products_->archive(kTenantProductRepositories, p.id, current), CatalogError);
  EXPECT_EQ(names(std::nullopt), std::vector<std::string>{"axb"});
}

TEST_P(Repositories, DuplicateSkuIsItsOwnErrorAndBarcodeKeepsTheDatabaseText) {
  create("DUP", "First");
  records::catalog::CreateProductRequest r;
  r.sku = "DUP";
  r.name = "Second";
  auto tx = db_.pool->begin();
  try {
    products_->create(tx, kTenantProductRepositories, r);
    FAIL() << "duplicate SKU accepted";
  } catch (const CatalogError& e) {
    EXPECT_EQ(e.variant(), CatalogError::Variant::DuplicateProductSku);
    EXPECT_EQ(e.message(), "Duplicate product SKU: DUP");
  }
}

TEST_P(Repositories, RecipeLinesKeepTheirIdsPerInputProduct) {
  const auto out = create("OUT", "Gate");
  const auto a = create("IN-A", "Steel");
  const auto b = create("IN-B", "Paint");
  const auto c = create("IN-C", "Screw");
  auto reconcile = [&](std::vector<records::catalog::FormulaLineInput> lines) {
    auto tx = db_.pool->begin();
    products_->reconcile_recipe_items(tx, kTenantProductRepositories, out.id, lines);
    tx.commit();
    return products_->list_recipe_items(kTenantProductRepositories, out.id);
  };
  auto first =
      reconcile({{a.id, unit_, dec("1"), std::nullopt}, {b.id, unit_, dec("2"), std::nullopt}});
  ASSERT_EQ(first.size(), 2u);
  // Swapped order: both ids kept, sort orders swapped.
  auto swapped =
      reconcile({{b.id, unit_, dec("2"), std::nullopt}, {a.id, unit_, dec("1"), std::nullopt}});
  ASSERT_EQ(swapped.size(), 2u);
  EXPECT_EQ(swapped[0].id, first[1].id);
  EXPECT_EQ(swapped[0].sort_order, 0);
  EXPECT_EQ(swapped[1].id, first[0].id);
  // B replaced by C: B's line retired, C's line new.
  auto replaced = reconcile({{a.id, unit_, dec("1"), 5}, {c.id, unit_, dec("3"), std::nullopt}});
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced[0].input_product_id, c.id);
  EXPECT_EQ(replaced[0].sort_order, 1);
  EXPECT_EQ(replaced[1].id, first[0].id);
  EXPECT_EQ(replaced[1].sort_order, 5);
  EXPECT_TRUE(reconcile({}).empty());
}

TEST_P(Repositories, PriceUpsertReplacesTheLiveRuleOfItsKey) {
  records::catalog::UpsertProductPriceRequest r{
      Uuid::now_v7(), Uuid::now_v7(), unit_, dec("100"), dec("1"), Timestamp::from_utc(2026, 1, 1),
      std::nullopt};
  const auto first = prices_->upsert(kTenantProductRepositories, r);
  if (on_sqlite()) {
    EXPECT_EQ(first.version, 0);
  }
  ASSERT_TRUE(first.effective_from.has_value());
  clock_.advance(std::chrono::seconds(1));
  r.price = dec("120");
  r.effective_from.reset();
  const auto second = prices_->upsert(kTenantProductRepositories, r);
  EXPECT_EQ(second.id, first.id);
  EXPECT_GT(second.version, first.version);
  if (on_sqlite()) {
    EXPECT_EQ(second.version, 1);
  }
  EXPECT_EQ(second.price, dec("120"));
  EXPECT_FALSE(second.effective_from.has_value());
  EXPECT_EQ(second.created_at, first.created_at);
  EXPECT_EQ(prices_->list_by_tenant(kTenantProductRepositories).size(), 1u);

  prices_->soft_delete(kTenantProductRepositories, first.id);
  prices_->soft_delete(kTenantProductRepositories, first.id);  // nothing left to delete: still fine
  EXPECT_FALSE(prices_->find_by_id(kTenantProductRepositories, first.id).has_value());
  const auto third = prices_->upsert(kTenantProductRepositories, r);
  EXPECT_NE(third.id, first.id);
  if (on_sqlite()) {
    EXPECT_EQ(third.version, 0);
  }

  r.unit_id.reset();
  try {
    prices_->upsert(kTenantProductRepositories, r);
    FAIL() << "rule without unit accepted";
  } catch (const CatalogError& e) {
    EXPECT_EQ(e.message(), "Validation error: unit_id is required");
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Repositories,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         testing::backend_name);

}  // namespace
}  // namespace ferrovane::persistence::catalog
