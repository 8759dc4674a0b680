// The product unit profile: upsert, the composite read of a product's unit
// set-up, and the profile-unit and name reads of the product repository.
#include <chrono>
#include <set>

#include "unit/persistence/catalog/uom_fixture.hpp"

namespace ferrovane::testing::uom_test {
namespace {

using records::catalog::CreateCascadeGroupInput;

// Runs every scenario twice, once on SQLite and once on PostgreSQL, through the repositories that
// the fixture builds over a fresh database. A test creates units and products with the fixture's
// helpers, writes through the repository, then checks both the returned record and what a later
// read gives. Removed rows, and some archived ones, are made with plain SQL, so the reads are
// tested against a state that the repository call under test did not produce. Rows of a second
// tenant appear beside the first tenant's to show that they stay out.
class ProductUomProfile : public UomFixture {};

TEST_P(ProductUomProfile, UpsertInsertsAtVersionZeroThenOverwritesAndRaisesTheVersion) {
  const Uuid piece = unit("PC");
  const Uuid box = unit("BOX");
  const Uuid kg = unit("KG");
  const Uuid p = product("P-1");

  // The units are given as stock, purchase, sales, loose and price. Here piece fills stock and
  // sales, box fills purchase and price, and kg only loose, so a shifted column shows up in the
  // checks below.
  auto first =
      repo_->upsert_profile(ex(), kTenant, ProductUomProfileInput{p, piece, box, piece, kg, box});
  EXPECT_EQ(first.product_id, p);
  EXPECT_EQ(first.tenant_id, kTenant);
  EXPECT_EQ(first.stock_unit_code, "PC");
  EXPECT_EQ(first.default_purchase_unit_id, box);
  EXPECT_EQ(first.default_loose_unit_id, kg);
  EXPECT_EQ(first.default_price_unit_id, box);
  if (local()) {
    EXPECT_EQ(first.version, 0);
    EXPECT_EQ(first.created_at, kStart);
    EXPECT_EQ(first.updated_at, kStart);
  }

  // The gap separates the two times: after the second upsert created_at must still read 10:00
  // while updated_at reads 10:05, which shows that the row was changed in place.
  clock_.advance(std::chrono::minutes(5));
  // No loose or price unit this time: the stored ones are cleared.
  auto second =
      repo_->upsert_profile(ex(), kTenant, ProductUomProfileInput{p, box, box, kg, {}, {}});
  if (local()) {
    EXPECT_EQ(second.version, 1);
  } else {
    EXPECT_GT(second.version, first.version);
  }
  EXPECT_EQ(second.stock_unit_id, box);
  EXPECT_EQ(second.stock_unit_code, "BOX");
  EXPECT_EQ(second.default_sales_unit_id, kg);
  EXPECT_FALSE(second.default_loose_unit_id);
  EXPECT_FALSE(second.default_price_unit_id);
  EXPECT_EQ(second.created_at, first.created_at);
  if (local()) {
    EXPECT_EQ(second.updated_at, kStart.plus(std::chrono::minutes(5)));
  }
  // The count filters on neither tenant nor deleted_at, so an old row left behind as removed would
  // be counted too.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_profile"), 1);
}

// A unit of another tenant does exist, so a foreign key on the unit's id alone would accept it.
// The refusal holds only because the tenant is part of what the database checks.
TEST_P(ProductUomProfile, UpsertRefusesUnitsOutsideTheTenantsCatalogueAndUnknownProducts) {
  const Uuid piece = unit("PC");
  const Uuid foreign = unit("PC", kOtherTenant);
  const Uuid p = product("P-1");
  struct Case {
    const char* name;
    ProductUomProfileInput input;
  };
  const Case cases[] = {
      {"stock unit of another tenant", {p, foreign, piece, piece, {}, {}}},
      {"purchase unit that does not exist", {p, piece, ids_.new_v7(), piece, {}, {}}},
      {"loose unit of another tenant", {p, piece, piece, piece, foreign, {}}},
      {"product that does not exist", {ids_.new_v7(), piece, piece, piece, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal comes from the engine and not from a check made beforehand, so the error is a
    // Repository one that carries the engine's own foreign-key text.
    auto e = catalog_failure([&] { repo_->upsert_profile(ex(), kTenant, c.input); });
    EXPECT_EQ(e.variant(), CatalogError::Variant::Repository) << e.what();
    EXPECT_TRUE(names_foreign_key(e.what())) << e.what();
  }
  // None of the four refused upserts may leave a row, not even one with the valid units filled in.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_profile"), 0);
}

// An upsert does not bring a removed profile back. The call ends in an Internal error about
// reading the row back, not in a Repository error from the engine.
TEST_P(ProductUomProfile, UpsertOfARemovedProfileIsNotFoundAgain) {
  const Uuid piece = unit("PC");
  const Uuid p = product("P-1");
  profile(p, piece);
  // No WHERE is needed because the test has a single profile. Copying updated_at gives deleted_at
  // a value already in the form the back end stores.
  ex().execute("UPDATE product_uom_profile SET deleted_at = updated_at");
  auto e = catalog_failure([&] { profile(p, piece); });
  EXPECT_EQ(e.variant(), CatalogError::Variant::Internal);
  EXPECT_STREQ(e.what(), "Internal error: Failed to retrieve upserted UOM profile");
}

TEST_P(ProductUomProfile, DetailHoldsLiveEdgesAndGroupsInOrder) {
  const Uuid piece = unit("PC");
  const Uuid box = unit("BOX");
  const Uuid pack = unit("PACK");
  const Uuid crate = unit("CRATE");
  const Uuid p = product("P-1");

  EXPECT_FALSE(repo_->get_detail(ex(), kTenant, p));  // no profile yet
  profile(p, piece);
  auto bare = repo_->get_detail(ex(), kTenant, p);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->edges.empty());
  EXPECT_TRUE(bare->cascade_groups.empty());

  // Piece is created first, so ordering by id alone would put it at the front. With sort order 1
  // it must come last, while box and pack, which tie, keep the order of their ids.
  const auto e_piece = edge(p, piece, "1", true);
  const auto e_box = edge(p, box, "12");
  const auto e_pack = edge(p, pack, "6");
  const auto e_crate = edge(p, crate, "144");
  // Sort order decides before id; removed edges are left out.
  ex().execute("UPDATE product_uom_edge SET sort_order = 1 WHERE unit_id = $1",
               {persistence::db::uuid_value(backend(), piece)});
  repo_->remove_uom_edge(ex(), kTenant, e_crate.id);
  // The group removed further down is the middle one of three, so the result g1, g3 shows at once
  // that it is gone and that the others keep their order.
  const auto g1 = repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p, "a", {box, piece}});
  const auto g2 =
      repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p, "b", {pack, piece}});
  const auto g3 = repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p, "c", {pack, box}});
  repo_->delete_group(ex(), kTenant, g2.id);

  auto detail = repo_->get_detail(ex(), kTenant, p);
  ASSERT_TRUE(detail);
  std::vector<Uuid> edge_ids;
  for (const auto& e : detail->edges) edge_ids.push_back(e.id);
  EXPECT_EQ(edge_ids, (std::vector<Uuid>{e_box.id, e_pack.id, e_piece.id}));
  ASSERT_EQ(detail->cascade_groups.size(), 2u);
  EXPECT_EQ(detail->cascade_groups[0], g1);
  EXPECT_EQ(detail->cascade_groups[1], g3);
  EXPECT_EQ(detail->profile.stock_unit_code, "PC");
  EXPECT_EQ(detail->edges[0].unit_code, "BOX");
  EXPECT_EQ(detail->edges[0].unit_name, "BOX name");
  EXPECT_EQ(detail->edges[0].unit_symbol, "BOX");

  // Removing the profile hides the whole set-up.
  ex().execute("UPDATE product_uom_profile SET deleted_at = updated_at");
  EXPECT_FALSE(repo_->get_detail(ex(), kTenant, p));
}

// Archiving changes a unit's status and does not remove it. A read that joined active units only
// would lose the stock code, or the whole profile, of a product still set up with that unit.
TEST_P(ProductUomProfile, StockUnitCodeIsReadWhateverTheUnitsStatus) {
  const Uuid piece = unit("PC");
  const Uuid p = product("P-1");
  profile(p, piece);
  units_->archive(kTenant, piece);
  auto detail = repo_->get_detail(ex(), kTenant, p);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->profile.stock_unit_code, "PC");
  auto units = repo_->find_profile_units(ex(), kTenant, p);
  ASSERT_TRUE(units);
  EXPECT_EQ(units->stock.status, "archived");
}

TEST_P(ProductUomProfile, ManyDetailsAreReadInChunksEachProductOnce) {
  const Uuid piece = unit("PC");
  EXPECT_TRUE(repo_->get_details(ex(), kTenant, {}).empty());

  // 1001 ids: 1000 unknown ones around products with profiles, one given
  // twice, one of another tenant and one without a profile.
  std::vector<Uuid> ids;
  // These 997 ids match nothing. With first, foreign, bare and last added they make 1001, so two
  // full chunks of 500 and one id over.
  for (int i = 0; i < 997; ++i) ids.push_back(ids_.new_v7());
  const Uuid first = product("P-1");
  const Uuid last = product("P-2");
  const Uuid bare = product("P-3");
  const Uuid foreign = product("P-X", kOtherTenant);
  profile(first, piece);
  profile(last, piece);
  // The foreign product gets a complete profile under its own tenant, so only the tenant filter
  // can keep it out of the result.
  profile(foreign, unit("PC", kOtherTenant), kOtherTenant);
  edge(first, piece, "1", true);
  ids.insert(ids.begin(), first);
  ids.insert(ids.begin() + 500, foreign);
  ids.push_back(bare);
  ids.push_back(last);  // the 1001st id: alone in the third chunk
  ASSERT_EQ(ids.size(), 1001u);
  // The repeat falls in the third chunk while the first mention is in the first one, so dropping
  // duplicates within a chunk would not be enough.
  ids.push_back(first);

  auto details = repo_->get_details(ex(), kTenant, ids);
  // Unknown, foreign and profile-less ids are simply absent from the result: they cause no error
  // and get no empty entry.
  ASSERT_EQ(details.size(), 2u);
  // The product is asked for twice but has one edge. Adding its edges once per mention would give
  // two.
  EXPECT_EQ(details.at(first).edges.size(), 1u);
  EXPECT_TRUE(details.at(last).edges.empty());
}

TEST_P(ProductUomProfile, ProfileUnitsAndTheProductSummary) {
  const Uuid piece = unit("PC");
  const Uuid box = unit("BOX");
  const Uuid kg = unit("KG");
  const Uuid p = product("P-1");
  const Uuid bare = product("P-2");
  // Stock, purchase and sales are three different units, so a join that mixes up two of them fails
  // the checks below.
  repo_->upsert_profile(ex(), kTenant, ProductUomProfileInput{p, piece, box, kg, {}, {}});
  ex().execute("UPDATE unit_catalog SET status = 'archived' WHERE id = $1",
               {persistence::db::uuid_value(backend(), kg)});

  auto units = repo_->find_profile_units(ex(), kTenant, p);
  ASSERT_TRUE(units);
  EXPECT_EQ(units->stock.id, piece);
  EXPECT_EQ(units->stock.tenant_id, kTenant);
  EXPECT_EQ(units->purchase.code, "BOX");
  EXPECT_EQ(units->sales.code, "KG");
  EXPECT_EQ(units->sales.status, "archived");
  EXPECT_EQ(units->sales.precision_scale, 2);
  EXPECT_EQ(units->sales.dimension_kind, "count");
  if (local()) {
    EXPECT_EQ(units->sales.created_at, kStart);
  }
  EXPECT_FALSE(repo_->find_profile_units(ex(), kTenant, bare));
  EXPECT_FALSE(repo_->find_profile_units(ex(), kOtherTenant, p));

  // The summary takes the optional result of the read as it is. Without units the three main codes
  // become N/A, while the stock unit's id stays empty.
  auto summary = persistence::catalog::uom_summary(units);
  EXPECT_EQ(summary.stock_unit_id, piece);
  EXPECT_EQ(summary.stock_uom, "PC");
  EXPECT_EQ(summary.purchase_uom, "BOX");
  EXPECT_EQ(summary.sales_uom, "KG");
  EXPECT_FALSE(summary.loose_uom);
  auto none = persistence::catalog::uom_summary(std::nullopt);
  EXPECT_FALSE(none.stock_unit_id);
  EXPECT_EQ(none.stock_uom, "N/A");
  EXPECT_EQ(none.purchase_uom, "N/A");
  EXPECT_EQ(none.sales_uom, "N/A");

  // The product given twice yields one entry and the one without a profile yields none. Comparing
  // whole values keeps the batch read filling the same fields as the single read.
  auto batch = repo_->find_profile_units_for_products(ex(), kTenant, {p, bare, p});
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch.at(p), *units);
  EXPECT_TRUE(repo_->find_profile_units_for_products(ex(), kTenant, {}).empty());

  ex().execute("UPDATE product_uom_profile SET deleted_at = updated_at");
  EXPECT_FALSE(repo_->find_profile_units(ex(), kTenant, p));
  EXPECT_TRUE(repo_->find_profile_units_for_products(ex(), kTenant, {p}).empty());
}

TEST_P(ProductUomProfile, NamesAndSkusOfLiveProductsOfTheTenant) {
  std::vector<Uuid> ids;
  for (int i = 0; i < 1199; ++i) ids.push_back(ids_.new_v7());
  const Uuid a = product("A-1");
  const Uuid deleted = product("D-1");
  const Uuid foreign = product("F-1", kOtherTenant);
  ex().execute("UPDATE products SET deleted_at = updated_at WHERE id = $1",
               {persistence::db::uuid_value(backend(), deleted)});
  // The two products to be left out sit at positions 3 and 700, in the first and the second chunk,
  // so the filters on removal and tenant have to hold in each chunk's query.
  ids.insert(ids.begin() + 3, deleted);
  ids.insert(ids.begin() + 700, foreign);
  ids.push_back(a);  // the 1201st id, in the third chunk
  ids.push_back(a);

  auto names = repo_->find_product_names_and_skus(ex(), kTenant, ids);
  ASSERT_EQ(names.size(), 1u);
  // The name comes before the SKU in this record; the fixture makes the name from the SKU by
  // adding " name".
  EXPECT_EQ(names.at(a), (persistence::catalog::ProductNameAndSku{"A-1 name", "A-1"}));
  EXPECT_TRUE(repo_->find_product_names_and_skus(ex(), kTenant, {}).empty());
}

// GoogleTest runs the TEST_P bodies only through this instantiation; a further back end would be
// added to its values.
INSTANTIATE_TEST_SUITE_P(Backends, ProductUomProfile,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backend_name);

}  // namespace
}  // namespace ferrovane::testing::uom_test
