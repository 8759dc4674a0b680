// Product unit edges, cascade groups and the unit-of-measure maintenance of
// the product repository.
#include <chrono>

#include "unit/persistence/catalog/uom_fixture.hpp"

namespace ferrovane::testing::uom_test {
namespace {

using persistence::db::uuid_value;
using persistence::db::Value;
using records::catalog::CreateCascadeGroupInput;
using records::catalog::ProductUomEdgeRecord;
using records::catalog::UpdateCascadeGroupInput;

// Runs the product repository's edge, cascade group, unit-in-use and clearing operations against a
// database and checks the returned records, the stored rows and the error texts. SetUp leaves one
// product with a profile on the piece unit, a stock edge of factor 1 and a box edge of factor 12,
// while the crate unit gets no edge. The tests then move the clock, call the repository and read
// back through it or through plain SQL. Removal sets deleted_at and keeps the row, so live rows
// and stored rows are counted by different queries. Exact versions and times are checked under
// local().
class UomEdgesAndGroups : public UomFixture {
 protected:
  void SetUp() override {
    UomFixture::SetUp();
    // A skip or a fatal failure inside the base SetUp ends that function alone, and control comes
    // back here. Without this return the lines below would run on a fixture that is not ready.
    if (HasFatalFailure() || IsSkipped()) return;
    piece_ = unit("PC");
    box_ = unit("BOX");
    crate_ = unit("CRATE");
    p_ = product("P-1");
    // The profile has to exist before the edges, because an edge for a product without a profile
    // is refused, as the bare product in EdgeWritesTheTableRefuses shows.
    profile(p_, piece_);
    stock_ = edge(p_, piece_, "1", true);
    box_edge_ = edge(p_, box_, "12");
  }

  // The query must name its result column v and take the id as $1.
  std::string text_of(const char* sql, const Uuid& id) {
    return ex().fetch_one(sql, {uuid_value(backend(), id)}).text("v");
  }

  Uuid piece_, box_, crate_, p_;
  // Copies of the records as SetUp wrote them. Later writes do not refresh them, so the tests use
  // them as the state before a change.
  ProductUomEdgeRecord stock_, box_edge_;
};

// An upsert is matched by product and unit, so writing the same pair again changes the row and
// keeps its id and created_at. The same holds for a removed edge, which comes back under its old
// id. The box factor goes from 12 to 10.5 and, after the removal, to 6.
TEST_P(UomEdgesAndGroups, EdgeUpsertWritesThenOverwritesAndRevives) {
  EXPECT_EQ(box_edge_.unit_code, "BOX");
  EXPECT_EQ(box_edge_.sort_order, 0);
  EXPECT_EQ(box_edge_.to_stock_factor, dec("12"));
  EXPECT_TRUE(box_edge_.is_sales);
  if (local()) {
    EXPECT_EQ(box_edge_.version, 0);
    EXPECT_EQ(box_edge_.created_at, kStart);
  }

  clock_.advance(std::chrono::minutes(1));
  // The flags after the factor start with stock, sales and purchase, and the last one is
  // reporting. Sales was true and is false here, so the check below shows that a write replaces
  // the stored flags and does not merge with them.
  auto again = repo_->upsert_edge(
      ex(), kTenant, ProductUomEdgeInput{p_, box_, dec("10.5"), false, false, true, false, true});
  EXPECT_EQ(again.id, box_edge_.id);
  EXPECT_GT(again.version, box_edge_.version);
  EXPECT_EQ(again.created_at, box_edge_.created_at);
  EXPECT_EQ(again.to_stock_factor, dec("10.5"));
  EXPECT_FALSE(again.is_sales);
  EXPECT_TRUE(again.is_purchase);
  EXPECT_TRUE(again.is_reporting);

  repo_->remove_uom_edge(ex(), kTenant, box_edge_.id);
  // The lookup goes by product and unit and passes over the removed row. Its error names the unit
  // asked for, not the edge id.
  auto missing = catalog_failure([&] { repo_->edge_factor(ex(), kTenant, p_, box_); });
  EXPECT_EQ(missing.variant(), CatalogError::Variant::NotFound);
  EXPECT_EQ(std::string(missing.what()),
            "Not found: uom_edge not found for unit_id=" + box_.to_string());

  auto revived = edge(p_, box_, "6");
  EXPECT_EQ(revived.id, box_edge_.id);
  EXPECT_EQ(repo_->edge_factor(ex(), kTenant, p_, box_), dec("6"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_edge WHERE deleted_at IS NULL"), 2);
}

// A bad edge fails in one of two ways. A second stock edge gives a Conflict with a fixed text,
// while the other cases surface as Repository errors.
TEST_P(UomEdgesAndGroups, EdgeWritesTheTableRefuses) {
  // Same code as box_ but owned by another tenant, so the refusal can't come from an unknown code.
  const Uuid foreign = unit("BOX", kOtherTenant);
  const Uuid bare = product("P-2");
  struct Case {
    const char* name;
    ProductUomEdgeInput input;
    CatalogError::Variant variant;
    const char* text;
  };
  // Apart from the fault its name states, a case is meant to be valid: the factor and role cases
  // use p_, which has a profile, and the foreign unit and bare product cases carry a positive
  // factor and the sales flag.
  const Case cases[] = {
      {"a second live stock edge",
       {p_, crate_, dec("144"), true, false, false, false, false},
       CatalogError::Variant::Conflict,
       "Conflict: product already has a stock unit; remove or reassign it first"},
      {"no role flag",
       {p_, crate_, dec("144"), false, false, false, false, false},
       CatalogError::Variant::Repository,
       "Repository error: "},
      {"a zero factor",
       {p_, crate_, dec("0"), false, true, false, false, false},
       CatalogError::Variant::Repository,
       "Repository error: "},
      {"a negative factor",
       {p_, crate_, dec("-2"), false, true, false, false, false},
       CatalogError::Variant::Repository,
       "Repository error: "},
      {"a unit of another tenant",
       {p_, foreign, dec("2"), false, true, false, false, false},
       CatalogError::Variant::Repository,
       "Repository error: "},
      {"a product without a profile",
       {bare, crate_, dec("2"), false, true, false, false, false},
       CatalogError::Variant::Repository,
       "Repository error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = catalog_failure([&] { repo_->upsert_edge(ex(), kTenant, c.input); });
    EXPECT_EQ(e.variant(), c.variant) << e.what();
    // rfind with position 0 tests for a prefix. The text after "Repository error: " is left open,
    // while the Conflict case lists its whole message.
    EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
  }
  // Counts removed rows too, so the two edges from SetUp are the sole rows and no refused write
  // left one behind.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_edge"), 2);
}

// A null symbol stays absent in the edge record, and the written JSON leaves the key out instead
// of giving it a null or empty value.
TEST_P(UomEdgesAndGroups, UnitWithoutSymbolGivesAnEdgeWithoutSymbol) {
  ex().execute("UPDATE unit_catalog SET symbol = NULL WHERE id = $1",
               {uuid_value(backend(), crate_)});
  auto e = edge(p_, crate_, "144");
  EXPECT_FALSE(e.unit_symbol);
  EXPECT_EQ(records::write_text(e).find("unitSymbol"), std::string::npos);
  // The unit list still reads the row; its symbol is an empty text.
  bool found = false;
  for (const auto& u : units_->list(kTenant)) {
    if (u.id == crate_) {
      found = true;
      EXPECT_EQ(u.symbol, "");
    }
  }
  EXPECT_TRUE(found);
}

// A new group's position is one above the highest live position, and 1 when there is none.
// Positions are not renumbered on delete: with 1 and 2 live, deleting 2 gives 2 to the next group,
// and deleting 1 then leaves 2 as the highest, so the next group gets 3.
TEST_P(UomEdgesAndGroups, GroupPositionsFollowTheLiveGroups) {
  clock_.advance(std::chrono::seconds(1));
  // The label is trimmed of the tab, the space and the ideographic space U+3000, so trimming has
  // to cover more than ASCII blanks. The units keep the order given, here box before piece.
  auto g1 = repo_->insert_group(ex(), kTenant,
                                CreateCascadeGroupInput{p_, "\t Cartons \u3000", {box_, piece_}});
  EXPECT_EQ(g1.label, "Cartons");
  EXPECT_EQ(g1.unit_ids, (std::vector<Uuid>{box_, piece_}));
  EXPECT_EQ(g1.sort_order, 1);
  if (local()) {
    EXPECT_EQ(g1.created_at, g1.updated_at);
    EXPECT_EQ(g1.version, 0);
    EXPECT_EQ(text_of("SELECT unit_ids AS v FROM product_uom_cascade_group WHERE id = $1", g1.id),
              "[\"" + box_.to_string() + "\",\"" + piece_.to_string() + "\"]");
  }
  // Same label and same units as g1, so neither has to be unique within a product.
  auto g2 =
      repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p_, "Cartons", {box_, piece_}});
  EXPECT_EQ(g2.sort_order, 2);
  repo_->delete_group(ex(), kTenant, g2.id);
  auto g3 = repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p_, "x", {piece_, box_}});
  EXPECT_EQ(g3.sort_order, 2);  // the highest position was freed
  repo_->delete_group(ex(), kTenant, g1.id);
  auto g4 = repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p_, "y", {piece_, box_}});
  EXPECT_EQ(g4.sort_order, 3);  // a gap stays a gap
}

// The listed units are compared with the live edges of the group's own product. All four bad lists
// give the same Validation text, and none leaves a row.
TEST_P(UomEdgesAndGroups, GroupUnitsMustBeLiveDistinctEdgesOfTheProduct) {
  const Uuid other = product("P-2");
  profile(other, piece_);
  // The crate gets a live edge under the other product, so the crate case below fails on the
  // product and not because the unit has no edge in the tenant.
  edge(other, crate_, "144");
  repo_->remove_uom_edge(ex(), kTenant, box_edge_.id);
  const std::vector<std::pair<const char*, std::vector<Uuid>>> cases = {
      {"a unit named twice", {piece_, piece_}},
      {"a unit whose edge was removed", {piece_, box_}},
      {"a unit of another product", {piece_, crate_}},
      {"a unit never configured", {piece_, ids_.new_v7()}},
  };
  for (const auto& [name, units] : cases) {
    SCOPED_TRACE(name);
    auto e = catalog_failure([&] {
      repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p_, "g", units});
    });
    EXPECT_STREQ(
        e.what(),
        "Validation error: cascade group units must already be configured for the product");
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_cascade_group"), 0);
  // An empty list passes the unit test; the table's check then refuses it.
  auto e = catalog_failure([&] {
    repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p_, "g", {}});
  });
  // Repository instead of Validation tells that the refusal came from the table.
  EXPECT_EQ(e.variant(), CatalogError::Variant::Repository);
}

// Follows one group through update, refused update, delete and repeated delete. An update replaces
// the label and the units and raises the version, while position, product and created_at stay.
TEST_P(UomEdgesAndGroups, GroupUpdateAndDelete) {
  auto g = repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p_, "a", {box_, piece_}});
  clock_.advance(std::chrono::minutes(2));
  auto changed =
      repo_->update_group(ex(), kTenant, UpdateCascadeGroupInput{g.id, "  b  ", {piece_, box_}});
  EXPECT_EQ(changed.label, "b");
  EXPECT_EQ(changed.unit_ids, (std::vector<Uuid>{piece_, box_}));
  EXPECT_EQ(changed.sort_order, g.sort_order);
  EXPECT_EQ(changed.product_id, p_);
  EXPECT_EQ(changed.created_at, g.created_at);
  EXPECT_GT(changed.version, g.version);
  if (local()) {
    EXPECT_EQ(changed.version, 1);
    EXPECT_EQ(changed.updated_at, kStart.plus(std::chrono::minutes(2)));
  }
  // A label of blanks is trimmed to an empty text and accepted, not refused.
  auto blanks = repo_->update_uom_cascade_group(
      ex(), kTenant, UpdateCascadeGroupInput{g.id, "   ", {piece_, box_}});
  EXPECT_EQ(blanks.label, "");

  // The crate has no edge for this product. Comparing the whole record with blanks afterwards
  // shows that the refused call changed neither the label nor the version.
  auto refused = catalog_failure([&] {
    repo_->update_group(ex(), kTenant, UpdateCascadeGroupInput{g.id, "c", {piece_, crate_}});
  });
  EXPECT_EQ(refused.variant(), CatalogError::Variant::Validation);
  EXPECT_EQ(repo_->find_group(ex(), kTenant, g.id), blanks);

  const auto before_delete = repo_->find_group(ex(), kTenant, g.id);
  repo_->delete_group(ex(), kTenant, g.id);
  // Reads the row by plain SQL because the repository no longer finds a deleted group.
  auto row = ex().fetch_one(
      "SELECT version, deleted_at, updated_at FROM product_uom_cascade_group WHERE id = $1",
      {uuid_value(backend(), g.id)});
  EXPECT_FALSE(row.is_null("deleted_at"));
  if (local()) {
    EXPECT_EQ(row.i64("version"), before_delete.version + 1);
    EXPECT_EQ(updated_at_of(row), before_delete.updated_at);
  }
  // Kept to show that a repeated delete does not write: a second update of the row would raise the
  // version again.
  const auto version_after = row.i64("version");
  repo_->delete_uom_cascade_group(ex(), kTenant, g.id);  // again: nothing changes
  repo_->delete_group(ex(), kTenant, ids_.new_v7());     // never existed
  EXPECT_EQ(ex().fetch_one("SELECT version FROM product_uom_cascade_group WHERE id = $1",
                           {uuid_value(backend(), g.id)})
                .i64("version"),
            version_after);

  for (const Uuid& id : {g.id, ids_.new_v7()}) {
    auto e = catalog_failure([&] {
      // Naming piece_ twice would be a Validation error on a live group. Getting NotFound instead
      // fixes the order of the two checks, for a deleted id as well as an unknown one.
      repo_->update_group(ex(), kTenant, UpdateCascadeGroupInput{id, "c", {piece_, piece_}});
    });
    EXPECT_STREQ(e.what(), "Not found: cascade group not found");  // before any unit is tested
  }
  auto other_tenant = catalog_failure([&] { repo_->find_group(ex(), kOtherTenant, g.id); });
  EXPECT_EQ(other_tenant.variant(), CatalogError::Variant::NotFound);
}

// Stored unit ids are parsed when read, so differences in case or hyphens do not matter, but one
// bad element makes the whole read fail.
TEST_P(UomEdgesAndGroups, StoredUnitIdsInOtherFormsAreReadBackOrRefused) {
  auto g = repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p_, "a", {box_, piece_}});
  auto set_unit_ids = [&](const std::string& json) {
    // Parameters go by number and not by place in the text: $1 is the id and $2 the JSON, though
    // $2 appears first.
    ex().execute("UPDATE product_uom_cascade_group SET unit_ids = $2 WHERE id = $1",
                 {uuid_value(backend(), g.id), Value::json(json)});
  };
  std::string upper = box_.to_string();
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string simple = piece_.to_string();
  // Without its hyphens the 36-character id becomes 32 hex digits.
  std::erase(simple, '-');
  set_unit_ids("[\"" + upper + "\", \"" + simple + "\"]");
  EXPECT_EQ(repo_->find_group(ex(), kTenant, g.id).unit_ids, (std::vector<Uuid>{box_, piece_}));

  set_unit_ids("[\"" + box_.to_string() + "\", \"not-a-uuid\"]");
  auto e = catalog_failure([&] { repo_->find_group(ex(), kTenant, g.id); });
  EXPECT_EQ(e.variant(), CatalogError::Variant::Repository);
  EXPECT_NE(std::string(e.what()).find("unit_ids: "), std::string::npos) << e.what();
  // The product detail reads its groups through the same kind of parsing. It reports the bad list
  // instead of leaving the group out.
  auto detail = catalog_failure([&] { repo_->get_detail(ex(), kTenant, p_); });
  EXPECT_NE(std::string(detail.what()).find("unit_ids: "), std::string::npos) << detail.what();
}

// An edge can't be removed while a live group of its product lists the unit. The live group names
// box second, so the unit's place in the list does not matter.
TEST_P(UomEdgesAndGroups, EdgeRemovalIsRefusedOnlyByALiveGroupOfTheSameProduct) {
  // A group of another product naming the same unit, and a deleted group of
  // this product, do not block.
  const Uuid other = product("P-2");
  profile(other, piece_);
  edge(other, piece_, "1", true);
  edge(other, box_, "10");
  repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{other, "o", {box_, piece_}});
  auto dead = repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p_, "d", {box_, piece_}});
  repo_->delete_group(ex(), kTenant, dead.id);
  auto live = repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p_, "l", {piece_, box_}});

  auto e = catalog_failure([&] { repo_->remove_uom_edge(ex(), kTenant, box_edge_.id); });
  EXPECT_EQ(e.variant(), CatalogError::Variant::Conflict);
  EXPECT_STREQ(e.what(), "Conflict: cannot remove a UOM edge referenced by a live cascade group");
  // The refused removal left the edge live with its factor.
  EXPECT_EQ(repo_->edge_factor(ex(), kTenant, p_, box_), dec("12"));

  repo_->delete_group(ex(), kTenant, live.id);
  // Moves the clock so that deleted_at, at three minutes past the start, differs from updated_at.
  // The checks below then show that removal raises the version and leaves updated_at alone.
  clock_.advance(std::chrono::minutes(3));
  repo_->remove_uom_edge(ex(), kTenant, box_edge_.id);
  auto row =
      ex().fetch_one("SELECT version, deleted_at, updated_at FROM product_uom_edge WHERE id = $1",
                     {uuid_value(backend(), box_edge_.id)});
  EXPECT_FALSE(row.is_null("deleted_at"));
  if (local()) {
    EXPECT_EQ(row.i64("version"), box_edge_.version + 1);
    EXPECT_EQ(updated_at_of(row), box_edge_.updated_at);
    EXPECT_EQ(domain::shared::Timestamp::from_sys_time(row.timestamp("deleted_at").utc),
              kStart.plus(std::chrono::minutes(3)));
  }
  // Neither call throws, so a caller may repeat a removal without checking first.
  repo_->remove_uom_edge(ex(), kTenant, box_edge_.id);   // already removed
  repo_->remove_uom_edge(ex(), kTenant, ids_.new_v7());  // never existed
}

// A unit is in use when a live edge has it or a live profile names it, but a default price unit
// does not count. Units have their own role here, so an answer can be traced to one source.
TEST_P(UomEdgesAndGroups, UnitInUse) {
  const Uuid loose = unit("LOOSE");
  const Uuid price = unit("PRICE");
  const Uuid dead = unit("DEAD");
  const Uuid unused = unit("NONE");
  const Uuid p2 = product("P-2");
  // The last two values are the default loose unit and the default price unit. No edge is made for
  // either, so the profile is the one place that names them.
  repo_->upsert_profile(ex(), kTenant,
                        ProductUomProfileInput{p2, piece_, piece_, piece_, loose, price});
  auto dead_edge = edge(p2, dead, "2");
  repo_->remove_uom_edge(ex(), kTenant, dead_edge.id);
  const Uuid p3 = product("P-3");
  repo_->upsert_profile(ex(), kTenant, ProductUomProfileInput{p3, crate_, crate_, crate_, {}, {}});
  // Retires the profile by plain SQL. The crate has no edge, so nothing live names it afterwards.
  ex().execute("UPDATE product_uom_profile SET deleted_at = updated_at WHERE product_id = $1",
               {uuid_value(backend(), p3)});

  const std::vector<std::tuple<const char*, Uuid, bool>> cases = {
      {"stock unit of a live profile and edge", piece_, true},
      {"unit of a live edge only", box_, true},
      {"default loose unit only", loose, true},
      {"default price unit only", price, false},
      {"unit of a removed edge only", dead, false},
      {"unit of a removed profile only", crate_, false},
      {"unit used nowhere", unused, false},
  };
  for (const auto& [name, id, in_use] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(repo_->uom_unit_in_use(ex(), kTenant, id), in_use);
    // The answer is per tenant: the same id asked for under the other tenant is not in use.
    EXPECT_FALSE(repo_->uom_unit_in_use(ex(), kOtherTenant, id));
  }
}

// Clearing retires edges that a live group still names, which remove_uom_edge would refuse,
// because the groups go in the same call.
TEST_P(UomEdgesAndGroups, ClearingRetiresEveryEdgeAndGroupOfTheProduct) {
  auto g = repo_->insert_group(ex(), kTenant, CreateCascadeGroupInput{p_, "g", {box_, piece_}});
  clock_.advance(std::chrono::minutes(7));
  {
    // The commit has to come before the counts below, which read through ex() and not through tx.
    auto tx = db_.pool->begin();
    repo_->clear_uom_structure(tx, kTenant, p_);
    tx.commit();
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_edge WHERE deleted_at IS NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_cascade_group WHERE deleted_at IS NULL"),
            0);
  if (local()) {
    // UNION ALL puts the deletion times of both tables in one list. A single distinct value means
    // that edges and groups were stamped with the same time.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT deleted_at) AS n FROM ("
                    "SELECT deleted_at FROM product_uom_edge UNION ALL "
                    "SELECT deleted_at FROM product_uom_cascade_group) AS t"),
              1);
  }
  repo_->clear_uom_structure(ex(), kTenant, p_);  // nothing left: succeeds
  auto detail = repo_->get_detail(ex(), kTenant, p_);
  // Clearing leaves the profile in place, so a detail is still returned, with empty lists. ASSERT
  // stops the test before an empty result could be dereferenced.
  ASSERT_TRUE(detail);
  EXPECT_TRUE(detail->edges.empty());
  EXPECT_TRUE(detail->cascade_groups.empty());
  (void)g;
}

// Runs the suite once for SQLite and once for PostgreSQL, with backend_name supplying the test
// name suffix.
INSTANTIATE_TEST_SUITE_P(Backends, UomEdgesAndGroups,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backend_name);

}  // namespace
}  // namespace ferrovane::testing::uom_test
