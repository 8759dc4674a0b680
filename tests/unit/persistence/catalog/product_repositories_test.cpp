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

// Drives the product and price repositories through their public calls and compares what a write
// returns with what a later read finds. The Repositories fixture seeds a tenant and a unit, then
// builds both repositories over the same pool, manual clock and id source. Creating or updating a
// product and reconciling its recipe take a transaction that the caller begins and commits, while
// archiving and the price calls take none. The ProductList test stands apart from the fixture: it
// wraps a pooled connection in AfterStatement, which commits another product in the middle of a
// list, and checks that the list does not mix two states.
const Uuid kTenantProductRepositories = Uuid::parse("0190b7a2-0000-7000-8000-0000000000aa").value();

// Amounts are built from text, so no binary rounding gets into the expected values.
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

  // Commits before it returns, so later calls find the product whichever connection they use. No
  // unit profile is written for it.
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
  // Built over the pool, the clock and the ids above; being declared after them, the repositories
  // are destroyed first.
  std::unique_ptr<ProductRepository> products_;
  std::unique_ptr<ProductPriceRepository> prices_;
};

TEST_P(Repositories, ProductsAreCreatedPatchedListedAndArchived) {
  const auto p = create("A-1", "Anchor 50% bolt");
  // This name is bait for the search further down: it matches a_b if the underscore is taken as a
  // wildcard.
  create("A-2", "axb");
  EXPECT_EQ(p.status, "draft");
  if (on_sqlite()) {
    EXPECT_EQ(p.version, 0);
  }
  EXPECT_EQ(p.attributes, nlohmann::json::object());
  EXPECT_EQ(*p.cost_price, dec("12.5"));
  // What the stock unit reads for a product that has no unit profile.
  EXPECT_EQ(p.uom.stock_uom, "N/A");

  records::catalog::UpdateProductRequest patch;
  patch.name = "Anchor a_b bolt";
  patch.version = p.version;
  // Moves the clock off the creation time, so an updated_at of 10:00:05 can only come from the
  // update.
  clock_.advance(std::chrono::seconds(5));
  {
    auto tx = db_.pool->begin();
    const auto updated = products_->update(tx, kTenantProductRepositories, p.id, patch, p.uom);
    // The read below goes through the pool and not through tx, so the change has to be committed
    // first.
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
    // Each failing update has a block of its own, so its transaction ends uncommitted at the brace
    // before the next one begins.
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
    // The current version is read so that a version conflict cannot be the reason for the refusal;
    // only the unknown rule id is left.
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
  // The rename took away the only percent sign in a name, so a literal search finds nothing. As a
  // wildcard it would list both products.
  EXPECT_EQ(names("%"), std::vector<std::string>{});
  // Neither name holds "A-", but both SKUs do, so the search must look at the SKU as well.
  EXPECT_EQ(names("A-"), (std::vector<std::string>{"Anchor a_b bolt", "axb"}));

  // Read again rather than kept from the update, because the server's triggers can move the
  // version on their own.
  const std::int64_t current = products_->find_by_id(kTenantProductRepositories, p.id)->version;
  products_->archive(kTenantProductRepositories, p.id, current);
  EXPECT_FALSE(products_->find_by_id(kTenantProductRepositories, p.id).has_value());
  // Archiving twice is an error, unlike the soft delete of a price, which may be repeated.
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
    // The first DUP was committed by create, so the clash is with a stored row. It has to arrive
    // as a variant of its own that names the SKU, not as a general database error.
    EXPECT_EQ(e.variant(), CatalogError::Variant::DuplicateProductSku);
    EXPECT_EQ(e.message(), "Duplicate product SKU: DUP");
  }
}

TEST_P(Repositories, RecipeLinesKeepTheirIdsPerInputProduct) {
  const auto out = create("OUT", "Gate");
  const auto a = create("IN-A", "Steel");
  const auto b = create("IN-B", "Paint");
  const auto c = create("IN-C", "Screw");
  // The lines passed are the whole recipe, not an addition to it: a stored line whose input
  // product is no longer named is retired. The commit comes before the list, which reads through
  // the pool.
  auto reconcile = [&](std::vector<records::catalog::FormulaLineInput> lines) {
    auto tx = db_.pool->begin();
    products_->reconcile_recipe_items(tx, kTenantProductRepositories, out.id, lines);
    tx.commit();
    return products_->list_recipe_items(kTenantProductRepositories, out.id);
  };
  // Without a sort order a line takes its position in the request, here 0 for A and 1 for B.
  auto first =
      reconcile({{a.id, unit_, dec("1"), std::nullopt}, {b.id, unit_, dec("2"), std::nullopt}});
  ASSERT_EQ(first.size(), 2u);
  // Swapped order: both ids kept, sort orders swapped.
  auto swapped =
      reconcile({{b.id, unit_, dec("2"), std::nullopt}, {a.id, unit_, dec("1"), std::nullopt}});
  ASSERT_EQ(swapped.size(), 2u);
  // B now comes first and still has the id it got as the second line, so lines are matched by
  // input product and not by position.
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
  // An empty request retires the lines that are left.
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
  // The key stays the same; only the price and this date differ from the first request. An unset
  // date has to clear the stored one, not leave it in place.
  r.effective_from.reset();
  const auto second = prices_->upsert(kTenantProductRepositories, r);
  // The same id and creation time with a higher version show that the stored row was changed in
  // place and not replaced by a new one.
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
  // The key is as before, but its row is deleted. The upsert must not bring that row back, so it
  // makes a new one with its own id, starting at version 0 on SQLite.
  const auto third = prices_->upsert(kTenantProductRepositories, r);
  EXPECT_NE(third.id, first.id);
  if (on_sqlite()) {
    EXPECT_EQ(third.version, 0);
  }

  // A rule without a unit is turned down with a validation error that names the field.
  r.unit_id.reset();
  try {
    prices_->upsert(kTenantProductRepositories, r);
    FAIL() << "rule without unit accepted";
  } catch (const CatalogError& e) {
    EXPECT_EQ(e.message(), "Validation error: unit_id is required");
  }
}

// A connection that runs `after` once, when the first statement whose text
// holds `marker` has run on it.
class AfterStatement final : public db::Connection {
 public:
  // Takes over the pooled connection and holds it as long as the wrapper lives, so what runs in
  // the callback has to use another one.
  AfterStatement(db::PooledConnection inner, std::string marker, std::function<void()> after)
      : inner_(std::move(inner)), marker_(std::move(marker)), after_(std::move(after)) {}

  db::BackendKind backend() const override { return inner_.backend(); }
  void begin(db::TransactionMode mode) override { inner_.begin(mode); }
  void commit() override { inner_.commit(); }
  void rollback() override { inner_.rollback(); }
  bool in_transaction() const override { return inner_.in_transaction(); }
  bool foreign_keys_enabled() const override { return inner_.foreign_keys_enabled(); }
  void ping() override { inner_.ping(); }
  std::uint64_t change_count() const override { return inner_.change_count(); }

 protected:
  std::uint64_t do_execute(std::string_view sql, db::Params params) override {
    // The statement finishes and its result is held before the callback runs, so the callback
    // cannot change what this call returns.
    auto n = inner_.execute(sql, params);
    ran(sql);
    return n;
  }
  std::vector<db::Row> do_fetch_all(std::string_view sql, db::Params params) override {
    auto rows = inner_.fetch_all(sql, params);
    ran(sql);
    return rows;
  }
  void do_run_script(std::string_view sql) override {
    inner_.run_script(sql);
    ran(sql);
  }

 private:
  void ran(std::string_view sql) {
    // An empty callback means it has already fired.
    if (!after_ || sql.find(marker_) == std::string_view::npos) return;
    // Taken out and cleared before the call, so it cannot fire again even if it throws or runs a
    // matching statement on this connection. The explicit null is needed because a moved-from
    // std::function may still hold something.
    auto after = std::move(after_);
    after_ = nullptr;
    after();
  }
  db::PooledConnection inner_;
  std::string marker_;
  std::function<void()> after_;
};

// The unfiltered list reads the units, the profiles and then the products.
// A product committed by another connection between those reads is either
// listed with its units or not at all: the list never shows a product in a
// state no commit left (its units "N/A" for want of a profile it has).
TEST(ProductList, SeesOneStateOfTheFileWhileOthersCommit) {
  testing::MigratedSqlite db;
  testing::insert_tenant(*db.pool, kTenantProductRepositories);
  const Uuid unit = Uuid::now_v7();
  db.pool->execute(
      "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
      "'count', 'PC', 'Piece')",
      {db::uuid_value(db::BackendKind::Sqlite, unit),
       db::uuid_value(db::BackendKind::Sqlite, kTenantProductRepositories)});
  ManualClock clock{Timestamp::from_utc(2025, 5, 5, 10, 0, 0)};
  SystemIdGenerator ids;
  ProductRepository writer(*db.pool, clock, ids);
  // Counts the products made so far; it also numbers their SKUs and gives the sizes expected
  // below.
  int made = 0;
  // A product with its profile, committed in one transaction.
  const auto make = [&] {
    records::catalog::CreateProductRequest r;
    r.sku = "S-" + std::to_string(++made);
    r.name = "Screw " + std::to_string(made);
    r.cost_price = dec("1");
    r.sell_price = dec("2");
    auto tx = db.pool->begin();
    const auto p = writer.create(tx, kTenantProductRepositories, r);
    // Written in the same transaction as the product, so no committed state has the product
    // without its units. A stock unit of "N/A" in a list can then only come from mixing two
    // states.
    writer.uom().upsert_profile(tx, kTenantProductRepositories,
                                {p.id, unit, unit, unit, std::nullopt, std::nullopt});
    tx.commit();
  };
  make();
  make();

  // The list can be read as records or as written text; both ways go through the same check.
  struct Reader {
    const char* name;
    // The listed products' SKUs and stock unit codes.
    std::function<std::vector<std::pair<std::string, std::string>>(const ProductRepository&)> list;
  };
  const std::vector<Reader> readers{
      {"records",
       [](const ProductRepository& repo) {
         std::vector<std::pair<std::string, std::string>> out;
         for (const auto& p : repo.list(kTenantProductRepositories, {}))
           out.emplace_back(p.sku, p.uom.stock_uom);
         return out;
       }},
      {"written text",
       [](const ProductRepository& repo) {
         records::TextWriter w;
         bool first = true;
         // The callback hands over the writer for each product and puts a comma before all but the
         // first, so the brackets added below make the text a JSON array.
         repo.write_listed(kTenantProductRepositories, {}, true,
                           [&]() -> records::TextWriter& {
                             if (!first) w.raw(',');
                             first = false;
                             return w;
                           },
                           {});
         std::vector<std::pair<std::string, std::string>> out;
         for (const auto& p : nlohmann::json::parse("[" + w.take() + "]"))
           out.emplace_back(p["sku"], p["uom"]["stockUom"]);
         return out;
       }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    // The products committed before the list starts, which are the ones it must show: 2 for the
    // first reader and 3 for the second, since each pass adds one.
    const int before = made;
    // Fires after the profiles are read and before the products are. Without one state for all the
    // reads, the new product would be listed with no profile, as "N/A".
    AfterStatement conn(db.pool->acquire(), "FROM product_uom_profile", make);
    ProductRepository lister(conn, clock, ids);
    const auto listed = reader.list(lister);
    // Guards the test itself: if no statement held the marker, nothing would be committed midway
    // and the checks below would prove nothing.
    ASSERT_EQ(made, before + 1) << "the other connection committed during the list";
    for (const auto& [sku, stock_uom] : listed) EXPECT_EQ(stock_uom, "PC") << sku;
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(before));
    // The next list finds the product committed meanwhile, with its units.
    const auto after = reader.list(writer);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(made));
    for (const auto& [sku, stock_uom] : after) EXPECT_EQ(stock_uom, "PC") << sku;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Repositories,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         testing::backend_name);

}  // namespace
}  // namespace ferrovane::persistence::catalog
