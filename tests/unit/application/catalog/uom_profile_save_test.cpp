// Saving a product's unit-of-measure draft inside the caller's transaction.
#include "application/catalog/products/uom_profile.hpp"

#include "unit/persistence/catalog/uom_fixture.hpp"

namespace ferrovane::testing::uom_test {
namespace {

using application::catalog::products::save_profile;
using domain::shared::EntityId;
using records::catalog::DraftUomCascadeGroupInput;
using records::catalog::DraftUomEdgeInput;
using records::catalog::DraftUomProfileInput;

// Gives each test three units and one product without a profile. The tests save a draft through
// save() and read the result back through the repository or by counting rows.
class SaveUomProfile : public UomFixture {
 protected:
  void SetUp() override {
    UomFixture::SetUp();
    // A fatal failure or a skip in the base SetUp returns only from that function, so it is
    // checked here before the database is used.
    if (HasFatalFailure() || IsSkipped()) return;
    piece_ = unit("PC");
    box_ = unit("BOX");
    crate_ = unit("CRATE");
    product_ = product("P-1");
  }

  // Exactly one of the first two flags is set, so the edge always has a role; the table refuses an
  // edge without one.
  DraftUomEdgeInput draft_edge(const Uuid& unit_id, const char* factor, bool is_stock = false) {
    return DraftUomEdgeInput{
        EntityId(unit_id), dec(factor), is_stock, !is_stock, false, false, false};
  }

  // The smallest draft that saves: no price unit, no loose unit, no edges and no groups. Tests add
  // what they need to it.
  DraftUomProfileInput draft() {
    return DraftUomProfileInput{
        EntityId(piece_), EntityId(box_), EntityId(piece_), std::nullopt, {}, {}};
  }

  // Runs the save in one transaction, committed only when it succeeds.
  void save(DraftUomProfileInput d) {
    auto tx = db_.pool->begin();
    // When this throws, commit is skipped and `tx` is dropped; the refused drafts below depend on
    // that to leave no rows.
    save_profile(*repo_, kTenant, tx, product_, std::move(d));
    tx.commit();
  }

  // Counts the whole table, whatever the tenant or product, so a stray row anywhere shows up.
  std::int64_t rows(const char* table) {
    return count(std::string("SELECT COUNT(*) AS n FROM ") + table);
  }

  Uuid piece_, box_, crate_, product_;
};

// Covers a full draft: a repeated unit, group labels with spaces around them, and the order of
// groups and of the units within them.
TEST_P(SaveUomProfile, WritesProfileEdgesAndGroupsInOrder) {
  auto d = draft();
  d.default_price_unit_id = box_;
  d.edges = {draft_edge(piece_, "1", true), draft_edge(box_, "12"), draft_edge(crate_, "144"),
             draft_edge(box_, "10")};  // the same unit twice: the second write wins
  d.cascade_groups = {DraftUomCascadeGroupInput{"  first ", {crate_, box_}},
                      DraftUomCascadeGroupInput{"second", {box_, piece_}}};
  save(d);

  auto detail = repo_->get_detail(ex(), kTenant, product_);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->profile.stock_unit_id, piece_);
  EXPECT_EQ(detail->profile.default_purchase_unit_id, box_);
  EXPECT_EQ(detail->profile.default_price_unit_id, box_);
  EXPECT_FALSE(detail->profile.default_loose_unit_id);
  // Four draft edges name three units, so the repeated box updates its row: its factor is 10, not
  // 12.
  ASSERT_EQ(detail->edges.size(), 3u);
  EXPECT_EQ(repo_->edge_factor(ex(), kTenant, product_, box_), dec("10"));
  ASSERT_EQ(detail->cascade_groups.size(), 2u);
  // The label was given as "  first " and is stored trimmed.
  EXPECT_EQ(detail->cascade_groups[0].label, "first");
  // Groups are numbered from 1 in draft order, and the units keep the order they were listed in.
  EXPECT_EQ(detail->cascade_groups[0].sort_order, 1);
  EXPECT_EQ(detail->cascade_groups[0].unit_ids, (std::vector<Uuid>{crate_, box_}));
  EXPECT_EQ(detail->cascade_groups[1].label, "second");
  EXPECT_EQ(detail->cascade_groups[1].sort_order, 2);
}

TEST_P(SaveUomProfile, AnEmptyDraftWritesTheProfileOnlyAndClearsTheLooseUnit) {
  // Fills every unit field first, so the empty loose and price units found afterwards can only
  // come from the save. The count of one profile row shows that the save replaced this row instead
  // of adding another.
  repo_->upsert_profile(ex(), kTenant,
                        ProductUomProfileInput{product_, piece_, piece_, piece_, box_, box_});
  save(draft());
  EXPECT_EQ(rows("product_uom_profile"), 1);
  EXPECT_EQ(rows("product_uom_edge"), 0);
  EXPECT_EQ(rows("product_uom_cascade_group"), 0);
  auto detail = repo_->get_detail(ex(), kTenant, product_);
  ASSERT_TRUE(detail);
  EXPECT_FALSE(detail->profile.default_loose_unit_id);
  EXPECT_FALSE(detail->profile.default_price_unit_id);
  EXPECT_EQ(detail->profile.default_purchase_unit_id, box_);
}

// Each refused draft leaves nothing behind once the caller drops its transaction.
TEST_P(SaveUomProfile, RefusedDraftsLeaveNothing) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture; the unit ids come in as arguments.
    void (*shape)(DraftUomProfileInput&, const Uuid& piece, const Uuid& box, const Uuid& other);
    CatalogError::Variant variant;
    const char* text;  // a part of the error's display text
  };
  const Case cases[] = {
      {"two stock edges",
       [](DraftUomProfileInput& d, const Uuid& piece, const Uuid& box, const Uuid&) {
         // The flags after the factor start with is_stock, which both edges set, while a product
         // may have only one stock unit.
         d.edges = {{EntityId(piece), dec("1"), true, false, false, false, false},
                    {EntityId(box), dec("12"), true, false, false, false, false}};
       },
       CatalogError::Variant::Conflict,
       "Conflict: product already has a stock unit; remove or reassign it first"},
      {"a group unit without an edge",
       [](DraftUomProfileInput& d, const Uuid& piece, const Uuid& box, const Uuid&) {
         d.edges = {{EntityId(piece), dec("1"), true, false, false, false, false}};
         // Piece has an edge and box has none, so the group names one unit the product lacks.
         d.cascade_groups = {{"g", {piece, box}}};
       },
       CatalogError::Variant::Validation,
       "Validation error: cascade group units must already be configured for the product"},
      {"a group naming one unit twice",
       [](DraftUomProfileInput& d, const Uuid& piece, const Uuid&, const Uuid&) {
         d.edges = {{EntityId(piece), dec("1"), true, false, false, false, false}};
         // Piece does have an edge, yet naming it twice is refused with the same message as a
         // missing one.
         d.cascade_groups = {{"g", {piece, piece}}};
       },
       CatalogError::Variant::Validation, "cascade group units must already be configured"},
      {"a group of one unit (table check)",
       [](DraftUomProfileInput& d, const Uuid& piece, const Uuid&, const Uuid&) {
         d.edges = {{EntityId(piece), dec("1"), true, false, false, false, false}};
         // The unit has its edge, so this passes the check of configured units and is stopped by
         // the table, which is why the variant is Repository.
         d.cascade_groups = {{"g", {piece}}};
       },
       CatalogError::Variant::Repository, "Repository error: "},
      {"a zero factor (table check)",
       [](DraftUomProfileInput& d, const Uuid&, const Uuid& box, const Uuid&) {
         // The role flag is set, leaving the factor as the only reason to refuse.
         d.edges = {{EntityId(box), dec("0"), false, true, false, false, false}};
       },
       CatalogError::Variant::Repository, "Repository error: "},
      {"an edge without a role",
       [](DraftUomProfileInput& d, const Uuid&, const Uuid& box, const Uuid&) {
         // Here the factor is valid and the missing role is the only reason.
         d.edges = {{EntityId(box), dec("2"), false, false, false, false, false}};
       },
       CatalogError::Variant::Repository, "Repository error: "},
      {"a unit of another tenant",
       [](DraftUomProfileInput& d, const Uuid&, const Uuid&, const Uuid& other) {
         d.stock_unit_id = EntityId(other);
       },
       CatalogError::Variant::Repository, "Repository error: "},
  };
  // It has the same code as piece_, so the tenant is what sets the two apart.
  const Uuid other = unit("PC", kOtherTenant);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = draft();
    // Each case starts from a fresh draft, so one case's changes do not reach the next.
    c.shape(d, piece_, box_, other);
    auto e = catalog_failure([&] { save(d); });
    EXPECT_EQ(e.variant(), c.variant) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    // The cases share one database, so a row left by one would also spoil the counts of those
    // after it.
    EXPECT_EQ(rows("product_uom_profile"), 0);
    EXPECT_EQ(rows("product_uom_edge"), 0);
    EXPECT_EQ(rows("product_uom_cascade_group"), 0);
  }
}

TEST_P(SaveUomProfile, TheSmallestFactorIsKept) {
  auto d = draft();
  // Rounded to fewer than four decimals, 0.0001 would become 0, a factor the table refuses.
  d.edges = {draft_edge(piece_, "1", true), draft_edge(box_, "0.0001")};
  save(d);
  EXPECT_EQ(repo_->edge_factor(ex(), kTenant, product_, box_), dec("0.0001"));
}

// Runs each of the four tests once per back end, eight runs in all.
INSTANTIATE_TEST_SUITE_P(Backends, SaveUomProfile,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backend_name);

}  // namespace
}  // namespace ferrovane::testing::uom_test
