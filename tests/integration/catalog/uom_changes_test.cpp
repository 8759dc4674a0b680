// The unit-of-measure change commands through the real command engine on a
// signed-in device: answers, failures and what they record in the outbox.
#include <gtest/gtest.h>

#include "persistence/catalog/product_uom_repository.hpp"
#include "uom_command_fixture.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using domain::shared::Uuid;
using nlohmann::json;

// Adds a real clock and id generator to the outbox fixture. The cascade test needs them to build a
// repository of its own; the other tests use only the commands and the inherited readers.
class UomChangeCommands : public UomOutboxFixture {
 protected:
  domain::shared::SystemClock clock_;
  domain::shared::SystemIdGenerator ids_;
};

// Follows one unit through its versions: 0 when created, 1 after the first rename, 2 after the
// second. The two refused calls in between don't raise the number, which the base versions further
// down confirm.
TEST_F(UomChangeCommands, UnitCatalogueChangesAreRecorded) {
  sign_in();
  const std::string id = create_unit("PC");
  EXPECT_EQ(queued("unit_catalog"), (std::vector<Queued>{{"unit_catalog", id, "create", 0}}));
  EXPECT_EQ(queued_audits(), 1);

  auto updated =
      ok(call("catalog_update_uom_unit", {{"id", id}, {"name", " Piece "}, {"symbol", "pc"}}));
  // Blanks around the name are cut before it is stored.
  EXPECT_EQ(updated["name"], "Piece");
  // Two blanks are cut to an empty name, which counts as missing.
  auto blank =
      failed(call("catalog_update_uom_unit", {{"id", id}, {"name", "  "}, {"symbol", "pc"}}));
  EXPECT_EQ(blank, error("VALIDATION", "Validation error: unit name is required"));
  // The code is the one field that clashes here, as the first unit is named "PC name". The message
  // quotes the code back.
  auto dup = failed(call("catalog_create_uom_unit", {{"req",
                                                      {{"code", "PC"},
                                                       {"name", "x"},
                                                       {"symbol", ""},
                                                       {"dimensionKind", "count"},
                                                       {"status", "active"},
                                                       {"precisionScale", 2}}}}));
  EXPECT_EQ(dup, error("UOM_UNIT_CODE_DUPLICATE", "A unit with code 'PC' already exists."));

  // Empties the outbox so that the next check sees just the change that follows. Without this the
  // create and the first rename would still be listed.
  pool_->execute("DELETE FROM sync_outbox");
  ok(call("catalog_update_uom_unit", {{"id", id}, {"name", "Pieces"}, {"symbol", "pc"}}));
  EXPECT_EQ(queued("unit_catalog"), (std::vector<Queued>{{"unit_catalog", id, "update", 1}}));

  // An id in capitals is accepted; the deletion is recorded with the version
  // the row had before it.
  pool_->execute("DELETE FROM sync_outbox");
  // The base version expected below is 2, the one the rename to "Pieces" left.
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ok(call("catalog_delete_uom_unit", {{"id", upper}})), json(nullptr));
  auto rows = queued("unit_catalog");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].action, "delete");
  EXPECT_EQ(rows[0].base_version, 2);
  // Deleting a unit keeps its row and sets the status to archived, so the row can still be fetched
  // by its id.
  EXPECT_EQ(pool_->fetch_one("SELECT status FROM unit_catalog WHERE id = $1", {db::Value::text(id)})
                .text("status"),
            "archived");
}

TEST_F(UomChangeCommands, UnitInUseIsRefused) {
  sign_in();
  const std::string unit = create_unit("PC");
  const std::string p = product();
  // One unit fills three roles. The price unit is sent as an empty string, which is taken as not
  // set and answered as null.
  auto profile = ok(call("catalog_create_product_uom_profile", {{"productId", p},
                                                                {"stockUnitId", unit},
                                                                {"defaultPurchaseUnitId", unit},
                                                                {"defaultSalesUnitId", unit},
                                                                {"defaultPriceUnitId", ""}}));
  EXPECT_TRUE(profile["defaultPriceUnitId"].is_null());
  // A profile the command made goes as a create.
  EXPECT_EQ(queued("product_uom_profile"),
            (std::vector<Queued>{{"product_uom_profile", p, "create", 0}}));
  // The profile above refers to the unit, and that blocks the deletion. The message ends with the
  // unit's id, not its code.
  EXPECT_EQ(failed(call("catalog_delete_uom_unit", {{"id", unit}})),
            error("UOM_UNIT_IN_USE", "Unit is in use and cannot be deleted: " + unit));
  // The stock unit is a well-formed id that no unit has, so it passes the parser and fails as a
  // missing record. Leaving out the price unit isn't what is refused: the cascade test creates a
  // profile without it.
  EXPECT_EQ(failed(call("catalog_create_product_uom_profile",
                        {{"productId", p},
                         {"stockUnitId", Uuid::now_v7().to_string()},
                         {"defaultPurchaseUnitId", unit},
                         {"defaultSalesUnitId", unit}})),
            error("VALIDATION",
                  "A related record is missing. Refresh the data and select an available option."));
}

// Takes one group through create, update and delete, with the refusals in between. The order
// matters: the update brings it to version 1, which the delete is then based on, and the session
// is dropped only at the end.
TEST_F(UomChangeCommands, CascadeGroups) {
  sign_in();
  const std::string piece = create_unit("PC");
  const std::string box = create_unit("BOX");
  const std::string p = product();
  // The product's unit edges are written through the repository, not through a command.
  persistence::catalog::ProductUomRepository repo(clock_, ids_);
  ok(call("catalog_create_product_uom_profile", {{"productId", p},
                                                 {"stockUnitId", piece},
                                                 {"defaultPurchaseUnitId", piece},
                                                 {"defaultSalesUnitId", piece}}));
  const Uuid pid = Uuid::parse(p).value();
  // Gives the product an edge for each of the two units the group will name: the piece with 1, the
  // box with 12.
  repo.upsert_edge(*pool_, kTenant,
                   {pid, Uuid::parse(piece).value(), domain::shared::Decimal(1), true, false, false,
                    false, false});
  repo.upsert_edge(*pool_, kTenant,
                   {pid, Uuid::parse(box).value(), domain::shared::Decimal(12), false, true, false,
                    false, false});

  auto group = ok(call("catalog_create_cascade_group",
                       {{"productId", p}, {"label", " g "}, {"unitIds", {box, piece}}}));
  EXPECT_EQ(group["label"], "g");
  // The units come back in the order sent, box first, so the list is an ordered one. The update
  // below sends them the other way round.
  EXPECT_EQ(group["unitIds"], json::array({box, piece}));
  const std::string gid = group["id"];
  EXPECT_EQ(queued("product_uom_cascade_group"),
            (std::vector<Queued>{{"product_uom_cascade_group", gid, "create", 0}}));

  EXPECT_EQ(failed(call("catalog_create_cascade_group",
                        {{"productId", p}, {"label", "  "}, {"unitIds", {box}}})),
            error("VALIDATION", "Validation error: cascade group label is required"));
  // Both the product id and the unit id "x" are malformed, but the answer names "bad": the product
  // id is reported first.
  EXPECT_EQ(failed(call("catalog_create_cascade_group",
                        {{"productId", "bad"}, {"label", "g"}, {"unitIds", {"x"}}})),
            error("INVALID_ID", "Invalid identifier: bad"));
  // A valid id that belongs to no group gives NOT_FOUND with the general text, unlike the
  // malformed ids, which are named in their message.
  EXPECT_EQ(
      failed(call("catalog_update_cascade_group",
                  {{"id", Uuid::now_v7().to_string()}, {"label", "h"}, {"unitIds", {piece, box}}})),
      error("NOT_FOUND", "An unexpected error occurred. Please contact support if this persists."));
  auto changed = ok(call("catalog_update_cascade_group",
                         {{"id", gid}, {"label", "h"}, {"unitIds", {piece, box}}}));
  EXPECT_EQ(changed["version"], 1);

  // Removes the create and update entries, so the delete must be the only one found.
  pool_->execute("DELETE FROM sync_outbox");
  EXPECT_EQ(ok(call("catalog_delete_cascade_group", {{"id", gid}})), json(nullptr));
  EXPECT_EQ(queued("product_uom_cascade_group"),
            (std::vector<Queued>{{"product_uom_cascade_group", gid, "delete", 1}}));

  // Delete resolves the context before it parses the id.
  pool_->execute("DELETE FROM user_profile_cache");
  EXPECT_EQ(failed(call("catalog_delete_cascade_group", {{"id", "bad"}})),
            error("INTERNAL", "No active session found"));
  // Unlike the delete, the update complains about the id even without a session, so it parses the
  // id before it resolves the context.
  EXPECT_EQ(failed(call("catalog_update_cascade_group",
                        {{"id", "bad"}, {"label", "h"}, {"unitIds", json::array()}})),
            error("INVALID_ID", "Invalid identifier: bad"));
}

}  // namespace
}  // namespace ferrovane::testing
