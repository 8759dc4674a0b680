// The unit-of-measure read commands through the real command engine on a
// signed-in device.
#include <gtest/gtest.h>

#include <set>

#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/catalog/unit_catalog_repository.hpp"
#include "uom_command_fixture.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using domain::shared::Uuid;
using nlohmann::json;

// Runs the unit read commands through the engine while laying down their data directly through the
// repositories, so that a test can have units and products without signing in first. The commands
// and the repositories work on the same pool_, so what a helper writes is what the next call
// reads. Tests start signed out and call sign_in() at the point where a session is wanted.
class UomReadCommands : public UomCommandFixture {
 protected:
  void SetUp() override {
    UomCommandFixture::SetUp();
    // The base SetUp must come first, as pool_ is dereferenced here. The unit repository is given
    // the pool now; the product one takes it with each call.
    units_ = std::make_unique<persistence::catalog::UnitCatalogRepository>(*pool_, clock_, ids_);
    repo_ = std::make_unique<persistence::catalog::ProductUomRepository>(clock_, ids_);
  }

  Uuid unit(const std::string& code, const std::string& name) {
    return units_
        ->create(kTenant,
                 records::catalog::CreateUomUnitRequest{code, name, "", "count", "active", 0})
        .id;
  }

  // The sku serves as the name too ($3 twice), and the one unit fills all three required unit
  // fields of the profile. No edges or cascade groups are made, which ListAndDetails relies on
  // when it counts the keys of the answer.
  Uuid product_with_profile(const std::string& sku, const Uuid& stock) {
    const Uuid id = ids_.new_v7();
    pool_->execute("INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, $3, $3)",
                   {db::Value::text(id.to_string()), db::Value::text(kTenant.to_string()),
                    db::Value::text(sku)});
    repo_->upsert_profile(
        *pool_, kTenant, records::catalog::ProductUomProfileInput{id, stock, stock, stock, {}, {}});
    return id;
  }

  // Declared before the repositories built from them, so the clock and id generator are destroyed
  // after them.
  domain::shared::ManualClock clock_{domain::shared::Timestamp::from_utc(2026, 1, 2)};
  domain::shared::SystemIdGenerator ids_;
  std::unique_ptr<persistence::catalog::UnitCatalogRepository> units_;
  std::unique_ptr<persistence::catalog::ProductUomRepository> repo_;
};

TEST_F(UomReadCommands, NeedASessionButNoPermission) {
  CapturedEvents events;
  const std::string id = Uuid::now_v7().to_string();
  const std::vector<std::pair<std::string, json>> calls = {
      {"catalog_list_uom_units", json::object()},
      {"catalog_get_product_uom", {{"productId", id}}},
      {"catalog_get_product_uoms", {{"productIds", {id}}}},
  };
  // The id names no product, yet the failure is the missing session: that check comes before the
  // lookup. The same id answers null once signed in.
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failed(call(name, args)), error("INTERNAL", "No active session found"));
  }
  bool logged = false;
  for (const auto& e : events.at(desktop::logging::Level::error)) {
    if (e.target == "desktop_app_lib::commands::catalog::uom" &&
        e.field("error") == "[INTERNAL]: No active session found") {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);

  sign_in();  // no permission code at all
  EXPECT_EQ(ok(call("catalog_list_uom_units")), json::array());
  // An unknown product is a null answer, not a failure.
  EXPECT_EQ(ok(call("catalog_get_product_uom", {{"productId", id}})), json(nullptr));
  EXPECT_EQ(ok(call("catalog_get_product_uoms", {{"productIds", json::array()}})), json::array());
}

TEST_F(UomReadCommands, ListAndDetails) {
  sign_in();
  const Uuid piece = unit("PC", "Piece");
  unit("BOX", "Box");
  const Uuid p = product_with_profile("P-1", piece);
  const Uuid q = product_with_profile("P-2", piece);

  auto list = ok(call("catalog_list_uom_units"));
  ASSERT_EQ(list.size(), 2u);
  // Box was created second but is listed first, so the list does not follow creation order.
  EXPECT_EQ(list[0]["name"], "Box");
  EXPECT_EQ(list[1]["code"], "PC");
  EXPECT_EQ(list[1]["baseFactor"], "1");

  // Any standard UUID text is accepted.
  std::string upper = p.to_string();
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto detail = ok(call("catalog_get_product_uom", {{"productId", "{" + upper + "}"}}));
  ASSERT_TRUE(detail.is_object());
  EXPECT_EQ(detail.size(), 1u);  // no edges, no groups: "profile" alone
  EXPECT_EQ(detail["profile"]["productId"], p.to_string());
  EXPECT_EQ(detail["profile"]["stockUnitCode"], "PC");
  EXPECT_TRUE(detail["profile"]["defaultPriceUnitId"].is_null());

  // Four ids go in, one repeated and one unknown, and two entries come out: duplicates are merged
  // and unknown products left out.
  auto many = ok(call(
      "catalog_get_product_uoms",
      {{"productIds", {p.to_string(), q.to_string(), p.to_string(), Uuid::now_v7().to_string()}}}));
  ASSERT_EQ(many.size(), 2u);
  // Compared as a set, so the test fixes no order for the answer.
  std::set<std::string> ids{many[0]["profile"]["productId"], many[1]["profile"]["productId"]};
  EXPECT_EQ(ids, (std::set<std::string>{p.to_string(), q.to_string()}));
}

TEST_F(UomReadCommands, IdentifierAndLimitFailures) {
  CapturedEvents events;  // no session: identifiers are checked first
  EXPECT_EQ(failed(call("catalog_get_product_uom", {{"productId", "abc"}})),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed(call("catalog_get_product_uom", {{"productId", ""}})),
            error("INVALID_ID", "Invalid identifier: "));
  const std::string good = Uuid::now_v7().to_string();
  // The valid id ahead of the bad ones is passed over, and only the first malformed one is named.
  EXPECT_EQ(failed(call("catalog_get_product_uoms", {{"productIds", {good, "x-1", "x-2"}}})),
            error("INVALID_ID", "Invalid identifier: x-1"));

  json many = json::array();
  // None of the 2001 texts is an id, so the VALIDATION answer shows that the count is checked
  // before any id is parsed.
  for (int i = 0; i < 2001; ++i) many.push_back("not an id");
  EXPECT_EQ(failed(call("catalog_get_product_uoms", {{"productIds", many}})),
            error("VALIDATION", "At most 2000 products per request"));
  sign_in();
  many = json::array();
  // Exactly 2000 is still accepted. The ids are well formed now, so the call gets as far as
  // needing the session.
  for (int i = 0; i < 2000; ++i) many.push_back(Uuid::now_v7().to_string());
  EXPECT_EQ(ok(call("catalog_get_product_uoms", {{"productIds", many}})), json::array());

  bool logged = false;
  for (const auto& e : events.at(desktop::logging::Level::error)) {
    if (e.field("error") == "[INVALID_ID]: Invalid identifier: abc") logged = true;
  }
  EXPECT_TRUE(logged);

  // Argument failures are the shell's texts, not error records.
  auto missing = call("catalog_get_product_uom", json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.json_text.find("missing required key productId"), std::string::npos)
      << missing.json_text;
  // The list itself is right but its element is a number, and the failure still names the
  // argument's key.
  auto wrong = call("catalog_get_product_uoms", {{"productIds", {1}}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_NE(wrong.json_text.find("productIds"), std::string::npos) << wrong.json_text;
}

}  // namespace
}  // namespace ferrovane::testing
