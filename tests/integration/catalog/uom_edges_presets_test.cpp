// The product unit edge commands and the unit preset commands through the
// real command engine on a signed-in device: answers, the rules on edges and
// presets, failures and what they record in the outbox.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/log_capture.hpp"
#include "uom_command_fixture.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using domain::shared::Uuid;
using nlohmann::json;

constexpr std::string_view kFixedText =
    "An unexpected error occurred. Please contact support if this persists.";
constexpr std::string_view kDatabaseText =
    "An unexpected database error occurred. Please try again or contact support.";
constexpr std::string_view kMissingText =
    "A related record is missing. Refresh the data and select an available option.";

class UomEdgePresetCommands : public UomOutboxFixture {
 protected:
  void SetUp() override {
    UomOutboxFixture::SetUp();
    sign_in();  // the user holds no permission code at all
    piece_ = create_unit("PC");
    box_ = create_unit("BOX");
    crate_ = create_unit("CRATE");
  }

  // A product whose profile names `stock` and the given defaults.
  std::string product_with_profile(const std::string& stock, const std::string& purchase,
                                   const std::string& sales, const std::string& price = "") {
    const std::string p = product();
    ok(call("catalog_create_product_uom_profile", {{"productId", p},
                                                   {"stockUnitId", stock},
                                                   {"defaultPurchaseUnitId", purchase},
                                                   {"defaultSalesUnitId", sales},
                                                   {"defaultPriceUnitId", price}}));
    return p;
  }

  static json edge_args(const std::string& product, const std::string& unit, json factor,
                        bool stock, bool sales = false, bool purchase = false) {
    return {{"productId", product}, {"unitId", unit},      {"toStockFactor", std::move(factor)},
            {"isStock", stock},     {"isSales", sales},    {"isPurchase", purchase},
            {"isLoose", false},     {"isReporting", false}};
  }
  Answered add(const std::string& product, const std::string& unit, json factor, bool stock,
               bool sales = false, bool purchase = false) {
    return call("catalog_add_product_uom_edge",
                edge_args(product, unit, std::move(factor), stock, sales, purchase));
  }

  json profile_of(const std::string& product) {
    return ok(call("catalog_get_product_uom", {{"productId", product}}))["profile"];
  }
  std::int64_t live_edges(const std::string& product) {
    return pool_
        ->fetch_one(
            "SELECT COUNT(*) AS n FROM product_uom_edge WHERE product_id = $1 AND deleted_at IS "
            "NULL",
            {db::Value::text(product)})
        .i64("n");
  }
  void clear_outbox() { pool_->execute("DELETE FROM sync_outbox"); }

  std::string piece_, box_, crate_;
};

TEST_F(UomEdgePresetCommands, StockEdgeRepointsTheProfile) {
  // The profile's purchase and sales defaults and its price unit name units
  // the product has no edge for yet.
  const std::string p = product_with_profile(piece_, box_, box_, crate_);
  clear_outbox();

  auto edge = ok(add(p, piece_, 1, true));
  EXPECT_EQ(edge["productId"], p);
  EXPECT_EQ(edge["unitId"], piece_);
  EXPECT_EQ(edge["unitCode"], "PC");
  EXPECT_EQ(edge["toStockFactor"], "1");
  EXPECT_EQ(edge["isStock"], true);
  EXPECT_EQ(edge["sortOrder"], 0);
  EXPECT_EQ(edge["version"], 0);
  const std::string edge_id = edge["id"];

  auto profile = profile_of(p);
  EXPECT_EQ(profile["stockUnitId"], piece_);
  EXPECT_EQ(profile["defaultPurchaseUnitId"], piece_);
  EXPECT_EQ(profile["defaultSalesUnitId"], piece_);
  EXPECT_TRUE(profile["defaultPriceUnitId"].is_null());
  EXPECT_EQ(profile["version"], 1);
  // The edge first (its audit rows: none), then the profile.
  EXPECT_EQ(queued_all(), (std::vector<Queued>{{"product_uom_edge", edge_id, "create", 0},
                                               {"product_uom_profile", p, "update", 0}}));
  auto payload = json::parse(
      pool_->fetch_one("SELECT data_json FROM sync_outbox WHERE table_name = 'product_uom_edge'")
          .text("data_json"));
  EXPECT_EQ(payload["id"], edge_id);
  EXPECT_TRUE(payload.contains("deleted_at"));

  // A non-stock edge neither reads nor writes the profile.
  clear_outbox();
  auto box_edge = ok(add(p, box_, 12, false, true));
  EXPECT_EQ(queued_all(), (std::vector<Queued>{{"product_uom_edge", box_edge["id"], "create", 0}}));

  // The same stock unit again: the edge is rewritten (version 1, base 0) and
  // the profile, already right, is left alone.
  clear_outbox();
  auto again = ok(add(p, piece_, "1.0", true, true));
  EXPECT_EQ(again["id"], edge_id);
  EXPECT_EQ(again["version"], 1);
  EXPECT_EQ(again["isSales"], true);
  EXPECT_EQ(queued_all(), (std::vector<Queued>{{"product_uom_edge", edge_id, "update", 0}}));
  EXPECT_EQ(profile_of(p)["version"], 1);

  // Clearing the stock role keeps the profile naming the unit.
  ok(add(p, piece_, 1, false, true));
  EXPECT_EQ(profile_of(p)["stockUnitId"], piece_);
}

TEST_F(UomEdgePresetCommands, StockMovesToAnotherUnitOnlyAfterTheOldOneLetsGo) {
  const std::string p = product_with_profile(piece_, piece_, piece_);
  ok(add(p, piece_, 1, true));
  ok(add(p, box_, 12, false, true));
  clear_outbox();

  // A second live stock unit is refused; nothing is written or recorded.
  CapturedEvents events;
  EXPECT_EQ(failed(add(p, box_, 12, true)), error("CONFLICT", kFixedText));
  EXPECT_EQ(ok(call("catalog_get_product_uom", {{"productId", p}}))["edges"][1]["isStock"], false);
  EXPECT_TRUE(queued_all().empty());
  bool logged = false;
  for (const auto& e : events.at(desktop::logging::Level::error)) {
    if (e.target == "desktop_app_lib::commands::catalog::uom" &&
        e.field("error") == "[CONFLICT]: " + std::string(kFixedText)) {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);

  // Once the old stock edge gives up the role the box takes it; the profile's
  // defaults still name live edges and are kept.
  ok(add(p, piece_, 1, false, true));
  clear_outbox();
  auto box_stock = ok(add(p, box_, 1, true));
  auto profile = profile_of(p);
  EXPECT_EQ(profile["stockUnitId"], box_);
  EXPECT_EQ(profile["defaultPurchaseUnitId"], piece_);
  EXPECT_EQ(profile["defaultSalesUnitId"], piece_);
  EXPECT_EQ(profile["stockUnitCode"], "BOX");
  EXPECT_EQ(queued_all(), (std::vector<Queued>{{"product_uom_edge", box_stock["id"], "update", 0},
                                               {"product_uom_profile", p, "update", 0}}));
}

TEST_F(UomEdgePresetCommands, LooseAndPriceDefaultsWithoutAnEdgeAreCleared) {
  const std::string p = product_with_profile(piece_, piece_, piece_, box_);
  pool_->execute("UPDATE product_uom_profile SET default_loose_unit_id = $1 WHERE product_id = $2",
                 {db::Value::text(crate_), db::Value::text(p)});
  ok(add(p, crate_, 6, false, true));  // the loose unit gets an edge, the price unit does not
  ok(add(p, piece_, 1, true));
  const json profile = profile_of(p);
  EXPECT_EQ(profile["defaultLooseUnitId"], crate_);
  EXPECT_TRUE(profile["defaultPriceUnitId"].is_null());
}

TEST_F(UomEdgePresetCommands, FactorForms) {
  const std::string p = product_with_profile(piece_, piece_, piece_);
  for (const json& factor : {json(2.5), json("2.5"), json("25e-1")}) {
    SCOPED_TRACE(factor.dump());
    EXPECT_EQ(ok(add(p, box_, factor, false, true))["toStockFactor"], "2.5");
  }
  EXPECT_EQ(ok(add(p, box_, 0.1, false, true))["toStockFactor"], "0.1");
  EXPECT_EQ(ok(add(p, box_, 12, false, true))["toStockFactor"], "12");
}

TEST_F(UomEdgePresetCommands, ArgumentFailuresNameTheFirstBadKey) {
  const std::string p = product_with_profile(piece_, piece_, piece_);
  clear_outbox();
  struct Case {
    const char* label;
    json args;
    std::string key;
  };
  json no_reporting = edge_args(p, box_, 1, false, true);
  no_reporting.erase("isReporting");
  json two_roles_missing = edge_args(p, box_, 1, false, true);
  two_roles_missing.erase("isPurchase");
  two_roles_missing.erase("isSales");
  json loose_null = edge_args(p, box_, 1, false, true);
  loose_null["isLoose"] = nullptr;
  json sales_text = edge_args(p, box_, 1, false, true);
  sales_text["isSales"] = "true";
  json product_number = edge_args(p, box_, 1, false, true);
  product_number["productId"] = 5;
  const Case cases[] = {
      {"factor null", edge_args(p, box_, nullptr, false, true), "toStockFactor"},
      {"factor array", edge_args(p, box_, json::array(), false, true), "toStockFactor"},
      {"factor not a number", edge_args(p, box_, "two", false, true), "toStockFactor"},
      {"isReporting missing", no_reporting, "isReporting"},
      {"isSales and isPurchase missing", two_roles_missing, "isSales"},
      {"isLoose null", loose_null, "isLoose"},
      {"isSales a text", sales_text, "isSales"},
      {"productId a number", product_number, "productId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = call("catalog_add_product_uom_edge", c.args);
    EXPECT_FALSE(answer.ok);
    const std::string text = json::parse(answer.json_text).get<std::string>();
    EXPECT_EQ(
        text.rfind("invalid args `" + c.key + "` for command `catalog_add_product_uom_edge`: ", 0),
        0u)
        << text;
  }
  auto null_factor = call("catalog_add_product_uom_edge", edge_args(p, box_, nullptr, false, true));
  EXPECT_NE(null_factor.json_text.find(
                "invalid type: null, expected a Decimal type representing a fixed-point number"),
            std::string::npos)
      << null_factor.json_text;
  EXPECT_EQ(live_edges(p), 0);
  EXPECT_TRUE(queued_all().empty());
}

TEST_F(UomEdgePresetCommands, EdgesTheTableRefuses) {
  const std::string p = product_with_profile(piece_, piece_, piece_);
  const std::string bare = product();
  // A unit deleted, which no product counts in again.
  const std::string gone = create_unit("GONE");
  ok(call("catalog_delete_uom_unit", {{"id", gone}}));
  clear_outbox();
  json no_role = edge_args(p, box_, 2, false);
  EXPECT_EQ(failed(call("catalog_add_product_uom_edge", no_role)),
            error("INTERNAL", kDatabaseText));
  EXPECT_EQ(failed(add(p, box_, 0, false, true)), error("INTERNAL", kDatabaseText));
  EXPECT_EQ(failed(add(p, box_, -1, false, true)), error("INTERNAL", kDatabaseText));
  EXPECT_EQ(failed(add(bare, box_, 1, false, true)), error("VALIDATION", kMissingText));
  EXPECT_EQ(failed(add(p, Uuid::now_v7().to_string(), 1, false, true)),
            error("VALIDATION", kMissingText));
  EXPECT_EQ(failed(add(p, gone, 1, false, true)),
            error("VALIDATION",
                  "Validation error: this unit was deleted; refresh and choose another unit"));
  // A product without a profile passes the stock check and fails at the key.
  EXPECT_EQ(failed(add(bare, piece_, 1, true)), error("VALIDATION", kMissingText));
  EXPECT_EQ(live_edges(p), 0);
  EXPECT_TRUE(queued_all().empty());
}

TEST_F(UomEdgePresetCommands, IdentifiersAndSession) {
  LogCapture logs;
  EXPECT_EQ(failed(call("catalog_add_product_uom_edge", edge_args("bad-p", "bad-u", 1, true))),
            error("INVALID_ID", "Invalid identifier: bad-p"));
  EXPECT_EQ(failed(call("catalog_add_product_uom_edge",
                        edge_args(Uuid::now_v7().to_string(), "bad-u", 1, true))),
            error("INVALID_ID", "Invalid identifier: bad-u"));
  EXPECT_EQ(failed(call("catalog_remove_product_uom_edge", {{"id", "bad"}})),
            error("INVALID_ID", "Invalid identifier: bad"));

  // The command span carries the arguments as received.
  bool spanned = false;
  for (const auto& r : logs.records()) {
    if (r.field("error") != "[INVALID_ID]: Invalid identifier: bad-p") continue;
    ASSERT_EQ(r.spans.size(), 1u);
    EXPECT_EQ(r.spans[0].name, "catalog_add_product_uom_edge");
    EXPECT_EQ(r.spans[0].target, "desktop_app_lib::commands::catalog::uom");
    EXPECT_EQ(r.spans[0].field("product_id"), "bad-p");
    EXPECT_EQ(r.spans[0].field("to_stock_factor"), "1");
    EXPECT_EQ(r.spans[0].field("is_stock"), "true");
    EXPECT_EQ(r.spans[0].field("is_reporting"), "false");
    spanned = true;
  }
  EXPECT_TRUE(spanned);

  // Signed out: the add reports the malformed id, the remove (which resolves
  // the context first) the missing session; the presets need a session too.
  pool_->execute("DELETE FROM user_profile_cache");
  const json no_session = error("INTERNAL", "No active session found");
  EXPECT_EQ(failed(call("catalog_add_product_uom_edge", edge_args("bad-p", piece_, 1, true))),
            error("INVALID_ID", "Invalid identifier: bad-p"));
  EXPECT_EQ(failed(call("catalog_remove_product_uom_edge", {{"id", "bad"}})), no_session);
  EXPECT_EQ(failed(add(Uuid::now_v7().to_string(), piece_, 1, true)), no_session);
  EXPECT_EQ(failed(call("catalog_list_uom_presets")), no_session);
  EXPECT_EQ(failed(call("catalog_set_uom_preset_label", {{"signature", "s"}, {"label", "l"}})),
            no_session);
}

TEST_F(UomEdgePresetCommands, RemovalAndTheCascadeGroupRule) {
  const std::string p = product_with_profile(piece_, piece_, piece_);
  const std::string stock_id = ok(add(p, piece_, 1, true))["id"];
  const std::string box_id = ok(add(p, box_, 12, false, true))["id"];
  auto group = ok(call("catalog_create_cascade_group",
                       {{"productId", p}, {"label", "g"}, {"unitIds", {box_, piece_}}}));
  clear_outbox();

  EXPECT_EQ(failed(call("catalog_remove_product_uom_edge", {{"id", box_id}})),
            error("CONFLICT", kFixedText));
  EXPECT_EQ(live_edges(p), 2);
  EXPECT_TRUE(queued_all().empty());

  ok(call("catalog_delete_cascade_group", {{"id", group["id"]}}));
  clear_outbox();
  EXPECT_EQ(ok(call("catalog_remove_product_uom_edge", {{"id", box_id}})), json(nullptr));
  EXPECT_EQ(queued_all(), (std::vector<Queued>{{"product_uom_edge", box_id, "delete", 0}}));
  auto row = pool_->fetch_one(
      "SELECT version, updated_at, created_at, deleted_at FROM product_uom_edge WHERE id = $1",
      {db::Value::text(box_id)});
  EXPECT_EQ(row.i64("version"), 1);
  EXPECT_FALSE(row.is_null("deleted_at"));
  EXPECT_EQ(row.text("updated_at"), row.text("created_at"));  // the removal leaves updated_at

  // Removing it again succeeds and records the stored version; an id that
  // names no row records base version 0. An id in braces and capitals is read
  // in its canonical form: the stock edge, rewritten once to version 1 first,
  // is removed and queued under its canonical id with that version.
  const json rewritten = ok(add(p, piece_, 1, true));
  EXPECT_EQ(rewritten["id"], stock_id);
  EXPECT_EQ(rewritten["version"], 1);
  clear_outbox();
  ok(call("catalog_remove_product_uom_edge", {{"id", box_id}}));
  const std::string unknown = Uuid::now_v7().to_string();
  ok(call("catalog_remove_product_uom_edge", {{"id", unknown}}));
  std::string braced = "{" + stock_id + "}";
  for (auto& c : braced) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ok(call("catalog_remove_product_uom_edge", {{"id", braced}}));
  EXPECT_EQ(queued_all(), (std::vector<Queued>{{"product_uom_edge", box_id, "delete", 1},
                                               {"product_uom_edge", unknown, "delete", 0},
                                               {"product_uom_edge", stock_id, "delete", 1}}));
  // The stock edge is gone and the profile still names its unit.
  EXPECT_EQ(live_edges(p), 0);
  EXPECT_EQ(profile_of(p)["stockUnitId"], piece_);

  // Re-adding a removed edge brings its old row back.
  clear_outbox();
  auto back = ok(add(p, box_, 10, false, true));
  EXPECT_EQ(back["id"], box_id);
  EXPECT_EQ(back["version"], 2);
  EXPECT_EQ(queued_all(), (std::vector<Queued>{{"product_uom_edge", box_id, "update", 1}}));
}

TEST_F(UomEdgePresetCommands, PresetsGroupProductsWithTheSameUnitSet) {
  EXPECT_EQ(ok(call("catalog_list_uom_presets")), json::array());
  pool_->execute("UPDATE unit_catalog SET symbol = NULL WHERE id = $1", {db::Value::text(box_)});

  // Two products with the same units, factors and roles, edges added in a
  // different order: one preset. A third with another factor: another.
  const std::string a = product_with_profile(piece_, piece_, piece_);
  ok(add(a, piece_, 1, true));
  ok(add(a, box_, "12.0000", false, false, true));
  const std::string b = product_with_profile(piece_, box_, piece_, box_);
  ok(add(b, box_, 12, false, false, true));
  ok(add(b, piece_, "1.00", true));
  const std::string c = product_with_profile(piece_, piece_, piece_);
  ok(add(c, piece_, 1, true));
  ok(add(c, box_, "12.00005", false, false,
         true));  // rounds to 12.0000 half to even: same set as a
  const std::string d = product_with_profile(piece_, piece_, piece_);
  ok(add(d, piece_, 1, true));
  ok(add(d, box_, 24, false, false, true));
  // A profile without edges makes no preset.
  product_with_profile(piece_, piece_, piece_);

  auto presets = ok(call("catalog_list_uom_presets"));
  ASSERT_EQ(presets.size(), 2u);
  const std::string sorted_same = piece_ < box_ ? piece_ + ":1:10000|" + box_ + ":12:00100"
                                                : box_ + ":12:00100|" + piece_ + ":1:10000";
  const std::string other = piece_ < box_ ? piece_ + ":1:10000|" + box_ + ":24:00100"
                                          : box_ + ":24:00100|" + piece_ + ":1:10000";
  std::map<std::string, json> by_signature;
  for (const auto& preset : presets) by_signature[preset["signature"]] = preset;
  ASSERT_EQ(by_signature.count(sorted_same), 1u);
  ASSERT_EQ(by_signature.count(other), 1u);
  EXPECT_LT(presets[0]["signature"].get<std::string>(), presets[1]["signature"].get<std::string>());

  const json& preset = by_signature[sorted_same];
  EXPECT_FALSE(preset.contains("label"));
  EXPECT_EQ(preset["stockUnitId"], piece_);
  EXPECT_TRUE(preset.contains("defaultPriceUnitId"));
  ASSERT_EQ(preset["edges"].size(), 2u);
  const json& box_edge =
      preset["edges"][0]["unitId"] == box_ ? preset["edges"][0] : preset["edges"][1];
  EXPECT_FALSE(box_edge.contains("unitSymbol"));
  EXPECT_EQ(box_edge["unitCode"], "BOX");
  EXPECT_EQ(box_edge["isPurchase"], true);
  const std::vector<std::string> keys{
      "signature",          "stockUnitId",        "defaultPurchaseUnitId",
      "defaultSalesUnitId", "defaultPriceUnitId", "edges"};
  std::vector<std::string> written;
  for (const auto& [key, value] : preset.items()) written.push_back(key);
  EXPECT_EQ(std::set<std::string>(written.begin(), written.end()),
            std::set<std::string>(keys.begin(), keys.end()));
  EXPECT_TRUE(queued("product_uom_preset_labels").empty());
}

TEST_F(UomEdgePresetCommands, PresetLabels) {
  const std::string a = product_with_profile(piece_, piece_, piece_);
  ok(add(a, piece_, 1, true));
  const std::string signature = ok(call("catalog_list_uom_presets"))[0]["signature"];
  clear_outbox();

  // First label: a new row (version 0), recorded as an update at base 0,
  // audited without a before image and with the texts as passed.
  EXPECT_EQ(ok(call("catalog_set_uom_preset_label",
                    {{"signature", signature}, {"label", "  Loose pieces "}})),
            json(nullptr));
  auto row = pool_->fetch_one("SELECT id, label, version FROM product_uom_preset_labels");
  const std::string id = row.text("id");
  EXPECT_EQ(row.text("label"), "Loose pieces");
  EXPECT_EQ(row.i64("version"), 0);
  EXPECT_EQ(queued("product_uom_preset_labels"),
            (std::vector<Queued>{{"product_uom_preset_labels", id, "create", 0}}));
  EXPECT_EQ(queued_audits(), 1);
  auto payload = json::parse(pool_
                                 ->fetch_one("SELECT data_json FROM sync_outbox WHERE table_name = "
                                             "'product_uom_preset_labels'")
                                 .text("data_json"));
  EXPECT_EQ(payload["label"], "Loose pieces");
  auto audit = pool_->fetch_one(
      "SELECT action, resource_type, resource_id, before_state, after_state FROM audit_logs WHERE "
      "resource_id = $1",
      {db::Value::text(id)});
  EXPECT_EQ(audit.text("action"), "uom_preset_label:set");
  EXPECT_EQ(audit.text("resource_type"), "uom_preset_label");
  EXPECT_TRUE(audit.is_null("before_state"));
  EXPECT_EQ(json::parse(audit.text("after_state")),
            (json{{"signature", signature}, {"label", "  Loose pieces "}}));
  EXPECT_EQ(ok(call("catalog_list_uom_presets"))[0]["label"], "Loose pieces");

  // The same label again: version 1 (base 0), both full images kept.
  clear_outbox();
  ok(call("catalog_set_uom_preset_label", {{"signature", signature}, {"label", "Loose pieces"}}));
  EXPECT_EQ(queued("product_uom_preset_labels"),
            (std::vector<Queued>{{"product_uom_preset_labels", id, "update", 0}}));
  auto second = pool_->fetch_one(
      "SELECT before_state, after_state FROM audit_logs WHERE resource_id = $1 ORDER BY created_at "
      "DESC, id DESC LIMIT 1",
      {db::Value::text(id)});
  EXPECT_EQ(json::parse(second.text("before_state")),
            (json{{"signature", signature}, {"label", "Loose pieces"}}));
  EXPECT_EQ(json::parse(second.text("after_state")),
            (json{{"signature", signature}, {"label", "Loose pieces"}}));

  // A blank label removes it from the list; a removed row comes back.
  clear_outbox();
  ok(call("catalog_set_uom_preset_label", {{"signature", signature}, {"label", "   "}}));
  EXPECT_EQ(queued("product_uom_preset_labels"),
            (std::vector<Queued>{{"product_uom_preset_labels", id, "update", 1}}));
  EXPECT_FALSE(ok(call("catalog_list_uom_presets"))[0].contains("label"));
  pool_->execute("UPDATE product_uom_preset_labels SET deleted_at = '2026-01-01T00:00:00Z'");
  ok(call("catalog_set_uom_preset_label", {{"signature", signature}, {"label", "Back"}}));
  row = pool_->fetch_one("SELECT id, version, deleted_at FROM product_uom_preset_labels");
  EXPECT_EQ(row.text("id"), id);
  EXPECT_EQ(row.i64("version"), 3);
  EXPECT_TRUE(row.is_null("deleted_at"));

  // A signature no product has is stored too; it shows in no list.
  clear_outbox();
  ok(call("catalog_set_uom_preset_label", {{"signature", "nothing:1:10000"}, {"label", "Orphan"}}));
  EXPECT_EQ(queued("product_uom_preset_labels").size(), 1u);
  EXPECT_EQ(ok(call("catalog_list_uom_presets")).size(), 1u);

  // A missing or null label is the shell's argument failure; nothing runs.
  clear_outbox();
  for (const json& args :
       {json{{"signature", signature}}, json{{"signature", signature}, {"label", nullptr}}}) {
    auto answer = call("catalog_set_uom_preset_label", args);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(
        answer.json_text.find("invalid args `label` for command `catalog_set_uom_preset_label`"),
        std::string::npos)
        << answer.json_text;
  }
  EXPECT_TRUE(queued_all().empty());
}

}  // namespace
}  // namespace ferrovane::testing
