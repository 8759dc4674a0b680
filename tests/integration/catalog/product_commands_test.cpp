// The product commands through the real command engine on a migrated
// SQLCipher database: creation, update with the expected version, archive,
// list and get, the uniqueness and validation failures, the permission
// refusals and the identifier checks, each with the exact answer texts.
#include "catalog_fixture.hpp"

#include <algorithm>
#include <set>

#include "support/log_capture.hpp"

namespace {

using ferrovane::testing::CatalogCommands;
using nlohmann::json;

// One text serves several refusals: CONFLICT, NOT_FOUND and UNAUTHORIZED answers all carry it. The
// code is what tells them apart, so the tests below compare code and message together.
constexpr std::string_view kUnexpectedProduct =
    "An unexpected error occurred. Please contact support if this persists.";
// Comes with the code INTERNAL when a check in the table itself refuses a value, such as a status
// the schema does not know.
constexpr std::string_view kDatabaseProduct =
    "An unexpected database error occurred. Please try again or contact support.";

// The full set that SetUp grants. A later grant in a test replaces the set and does not add to it,
// which is how tests take a permission away. Without product:cost_read the commands still answer,
// but leave costPrice out.
const std::vector<std::string> kAllProductCodes = {"product:read",   "product:list",
                                                   "product:create", "product:update",
                                                   "product:delete", "product:cost_read"};

// Shared setup and readers for the product tests. Several tests count whole tables from zero
// (products, audit_logs, sync_outbox), so each one relies on starting without rows left by
// another.
class ProductCommands : public CatalogCommands {
 protected:
  // GoogleTest calls the most derived SetUp, so the base version has to be called by hand; it
  // comes first, before the session and the permissions are put in place.
  void SetUp() override {
    CatalogCommands::SetUp();
    sign_in();
    grant(kAllProductCodes);
  }

  // A small request that the create command accepts, which tests then edit key by key. Prices are
  // decimal strings, not numbers, and come back as the same text ("12.5"). Status, barcode,
  // threshold, formula and unit draft are left out on purpose, so each test sees the default
  // unless it sets them. The SKU must differ between live products; the name may repeat.
  json request(const std::string& sku, const std::string& name = "Bolt") {
    return json{{"sku", sku},
                {"name", name},
                {"uom",
                 {{"stockUnitId", unit_pc.to_string()},
                  {"stockUom", "PC"},
                  {"purchaseUom", "PC"},
                  {"salesUom", "PC"}}},
                {"costPrice", "12.5"},
                {"sellPrice", "20"}};
  }
  json create(const json& req) { return ok("catalog_create_product", {{"req", req}}); }

  // The outbox rows of one table as [record id, action, base version], oldest first.
  json outbox(const std::string& table) {
    // Starts as an empty array, not as a default json value, which is null: a table with nothing
    // queued must compare equal to json::array().
    json rows = json::array();
    for (const auto& row :
         pool_->fetch_all("SELECT record_id, action, base_version FROM sync_outbox WHERE "
                          "table_name = $1 ORDER BY created_at, id",
                          {ferrovane::persistence::db::Value::text(table)})) {
      // The three braced values become one inner array, for example ["<id>", "update", 0]. The
      // base version is the version the row had before the queued change.
      rows.push_back({row.text("record_id"), row.text("action"), row.i64("base_version")});
    }
    return rows;
  }
  // The product's edge of `unit`: [id, version].
  json edge_of(const std::string& product, const ferrovane::domain::shared::Uuid& unit) {
    // There is no filter on deleted_at, so a retired edge is found too. That lets a test follow
    // one row through retiring and reviving by its id and version.
    const auto row = pool_->fetch_one(
        "SELECT id, version FROM product_uom_edge WHERE product_id = $1 AND unit_id = $2",
        {ferrovane::persistence::db::Value::text(product),
         ferrovane::persistence::db::Value::text(unit.to_string())});
    return json::array({row.text("id"), row.i64("version")});
  }
};

// Covers the reply of a plain create, the key order of the raw reply text and the audit row. The
// threshold is set to show that an optional field is answered once it has a value.
TEST_F(ProductCommands, CreateAnswersTheStoredProductAndWritesOneAuditRow) {
  auto req = request("B-1");
  req["lowStockThreshold"] = "5";
  auto p = create(req);
  EXPECT_EQ(p["sku"], "B-1");
  EXPECT_EQ(p["status"], "draft");
  EXPECT_EQ(p["version"], 0);
  EXPECT_EQ(p["attributes"], json::object());
  EXPECT_EQ(p["costPrice"], "12.5");
  EXPECT_EQ(p["sellPrice"], "20");
  EXPECT_EQ(p["lowStockThreshold"], "5");
  EXPECT_EQ(p["commissionRuleId"], nullptr);
  EXPECT_EQ(p["createdAt"], p["updatedAt"]);
  // Optional fields without a value are left out of the reply. The formula is missing for another
  // reason: the create reply never carries it here, while the get below does, even when the
  // product has none.
  EXPECT_FALSE(p.contains("formula"));
  EXPECT_FALSE(p.contains("description"));
  EXPECT_FALSE(p.contains("marginPercent"));
  // The reply keeps the record's declared key order.
  const auto text = call("catalog_get_product", {{"id", p["id"]}}).json_text;
  // The order is checked on the raw text because a parsed nlohmann::json object sorts its keys by
  // name and would hide it. By name "sku" would come before "tenantId" and "costPrice" before
  // "uom", so the first two checks fail if the reply is ever built from a sorted object.
  EXPECT_LT(text.find("\"tenantId\""), text.find("\"sku\""));
  EXPECT_LT(text.find("\"uom\""), text.find("\"costPrice\""));
  EXPECT_LT(text.find("\"formula\""), text.find("\"version\""));

  // A creation has no earlier state, so before_state is NULL in the table, not an empty object.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'product:create' AND "
                  "resource_type = "
                  "'product' AND resource_id = $1 AND before_state IS NULL",
                  {p["id"].get<std::string>()}),
            1);
}

// Each case breaks one rule in an otherwise valid request and expects the exact message. The row
// counts after the loop then show that no refused request left a product or an audit row.
TEST_F(ProductCommands, CreateRefusesBadInputBeforeWritingAnything) {
  // Despite the name this is a fresh random id that no product has. The formula rules tested with
  // it answer before anyone misses the product.
  const std::string self = Uuid::new_v4().to_string();
  struct Case {
    const char* what;
    // A std::function and not a plain function pointer, because some of the edits capture `self`
    // and the fixture's unit ids.
    std::function<void(json&)> edit;
    const char* message;
  };
  // Edge values worth keeping: U+3000 is the ideographic space, so the blank check is tested
  // beyond ASCII. The strings with a NUL pass their length explicitly (7 and 3), since a literal
  // alone would be cut at the NUL. "-0.000" equals zero as a number but is refused for its sign.
  const std::vector<Case> cases = {
      {"blank sku", [](json& r) { r["sku"] = " \t\u3000"; },
       "Validation error: SKU cannot be empty"},
      {"101 bytes", [](json& r) { r["sku"] = std::string(101, 'x'); },
       "Validation error: SKU cannot be longer than 100 characters"},
      {"120 bytes in 40 characters",
       [](json& r) {
         // The euro sign takes three bytes in UTF-8, so 40 of them make 120 bytes. Refusing this
         // shows that the SKU limit of 100 counts bytes, although its message speaks of
         // characters.
         std::string s;
         for (int i = 0; i < 40; ++i) s += "\u20ac";
         r["sku"] = s;
       },
       "Validation error: SKU cannot be longer than 100 characters"},
      // The server's columns: name VARCHAR(255), barcode VARCHAR(100), counted in characters.
      {"256-character name", [](json& r) { r["name"] = std::string(256, 'n'); },
       "Validation error: Product name cannot be longer than 255 characters"},
      {"101-character barcode", [](json& r) { r["barcode"] = std::string(101, '7'); },
       "Validation error: Barcode cannot be longer than 100 characters"},
      {"NUL in the name", [](json& r) { r["name"] = std::string("Bolt\0M8", 7); },
       "Validation error: Product name cannot contain NUL characters"},
      {"NUL in the description", [](json& r) { r["description"] = std::string("a\0b", 3); },
       "Validation error: Description cannot contain NUL characters"},
      {"negative weight", [](json& r) { r["weightValue"] = "-0.5"; },
       "Validation error: weight_value must be non-negative"},
      {"negative zero weight", [](json& r) { r["weightValue"] = "-0.000"; },
       "Validation error: weight_value must be non-negative"},
      // The server's product checks: a negative price or threshold stored here
      // would be refused by the server, and the product's push with it, for good.
      {"negative cost price", [](json& r) { r["costPrice"] = "-0.0001"; },
       "Validation error: cost_price must be non-negative"},
      {"negative sell price", [](json& r) { r["sellPrice"] = "-20"; },
       "Validation error: sell_price must be non-negative"},
      {"negative low-stock threshold", [](json& r) { r["lowStockThreshold"] = "-1"; },
       "Validation error: low_stock_threshold must be non-negative"},
      {"no stock unit", [](json& r) { r["uom"]["stockUnitId"] = nullptr; },
       "Validation error: stock_unit_id is required"},
      {"formula quantity zero",
       [&](json& r) {
         // Zero is the boundary of the rule: the quantity must be greater than zero, so it is
         // refused just like a negative one.
         r["draftFormula"] = json::array({{{"inputProductId", self},
                                           {"unitId", unit_pc.to_string()},
                                           {"quantityPerUnit", "0"}}});
       },
       "Validation error: Formula quantity_per_unit must be greater than zero"},
      {"formula input twice",
       [&](json& r) {
         // The quantity is a valid "1", so the line passes the quantity rule and the repeated
         // input is the one thing left to refuse.
         const json line{
             {"inputProductId", self}, {"unitId", unit_pc.to_string()}, {"quantityPerUnit", "1"}};
         r["draftFormula"] = json::array({line, line});
       },
       "Validation error: Formula input products must be unique"},
      {"tier without unit",
       [&](json& r) {
         // Level, price and quantity are all filled in, so the missing unitId is what gets
         // reported.
         r["draftPriceTiers"] = json::array({{{"priceLevelId", Uuid::new_v4().to_string()},
                                              {"price", "1"},
                                              {"minQuantity", "1"}}});
       },
       "Validation error: unit_id is required"},
  };
  // The request is built anew for each case, so that an edit never carries over into the next one.
  for (const auto& c : cases) {
    auto req = request("V-1");
    c.edit(req);
    EXPECT_EQ(failed("catalog_create_product", {{"req", req}}), error("VALIDATION", c.message))
        << c.what;
  }
  // These counts must stand before the successful create at the end of the test, which adds a
  // product and an audit row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs"), 0);
  // 100 characters after trimming, but the blanks are kept in the stored SKU,
  // which the server's VARCHAR(100) would then refuse: refused here as well.
  EXPECT_EQ(failed("catalog_create_product", {{"req", request(" " + std::string(100, 'y') + " ")}}),
            error("VALIDATION", "Validation error: sku cannot be longer than 100 characters"));
  // 255 characters of two bytes each fit the name.
  std::string name;
  // Each of these characters takes two bytes, so the name is 510 bytes long and still accepted:
  // the name limit counts characters, where the SKU check above counts bytes. 255 is the longest
  // name that passes.
  for (int i = 0; i < 255; ++i) name += "\u00e9";
  EXPECT_EQ(create(request("LONG-NAME", name))["name"], name);
}

// The first product holds both the SKU and the barcode; every later request collides on just one
// of them, so each answer can be traced to its own index.
TEST_F(ProductCommands, SkuAndBarcodeAreUniqueAmongLiveProducts) {
  auto first = request("DUP");
  first["barcode"] = "123";
  const auto created = create(first);

  auto same_sku = request("DUP");
  EXPECT_EQ(failed("catalog_create_product", {{"req", same_sku}}),
            error("PRODUCT_SKU_DUPLICATE", "A product with SKU 'DUP' already exists."));
  // The SKU is new here, so the barcode alone collides. That answer uses the general VALIDATION
  // code, while a repeated SKU has a code of its own.
  auto same_barcode = request("OTHER");
  same_barcode["barcode"] = "123";
  EXPECT_EQ(failed("catalog_create_product", {{"req", same_barcode}}),
            error("VALIDATION", "A product with this barcode already exists."));
  // Updates meet the same indexes.
  const auto second = create(request("SECOND"));
  // Version 0 is the current one, so the version check passes and the index gives the answer. The
  // refused update leaves the version alone, which is why the barcode attempt after it can send 0
  // again.
  EXPECT_EQ(failed("catalog_update_product",
                   {{"id", second["id"]}, {"req", {{"sku", "DUP"}, {"version", 0}}}}),
            error("PRODUCT_SKU_DUPLICATE", "A product with SKU 'DUP' already exists."));
  EXPECT_EQ(failed("catalog_update_product",
                   {{"id", second["id"]}, {"req", {{"barcode", "123"}, {"version", 0}}}}),
            error("VALIDATION", "A product with this barcode already exists."));
  // Once the first is archived its SKU and barcode are free again.
  ok("catalog_archive_product", {{"id", created["id"]}, {"version", 0}});
  // The very same request that would have been a duplicate before the archive; create expects it
  // to succeed.
  create(first);
}

// The product goes through versions 0 (created), 1 (renamed) and 2 (status set to archived). The
// refusals in between do not advance it, so every later step must send the version that the last
// successful update left.
TEST_F(ProductCommands, UpdateNeedsTheCurrentVersion) {
  auto req = request("U-1");
  // Description and threshold both get a value so that the update below can tell null from absent:
  // it sends the first as null and leaves the second out, and the two fields behave differently.
  req["description"] = "old";
  req["lowStockThreshold"] = "3";
  const auto p = create(req);
  const json id = p["id"];

  auto updated =
      ok("catalog_update_product",
         {{"id", id}, {"req", {{"name", "Bolt M8"}, {"description", nullptr}, {"version", 0}}}});
  EXPECT_EQ(updated["version"], 1);
  EXPECT_EQ(updated["name"], "Bolt M8");
  EXPECT_EQ(updated["description"], "old");             // null leaves it
  EXPECT_FALSE(updated.contains("lowStockThreshold"));  // absent clears it
  EXPECT_EQ(updated["costPrice"], "12.5");
  EXPECT_FALSE(updated.contains("formula"));
  EXPECT_NE(updated["updatedAt"], p["updatedAt"]);
  // The reply is the product as stored, with its unit summary, as a read gives it.
  auto read = ok("catalog_get_product", {{"id", id}});
  // A get adds the formula, here an empty array, which the update reply leaves out. With that key
  // removed the two records must match in full.
  read.erase("formula");
  EXPECT_EQ(updated, read);
  EXPECT_EQ(updated["uom"], p["uom"]);

  // The same patch again carries a stale version: the generic conflict, nothing changed.
  EXPECT_EQ(
      failed("catalog_update_product", {{"id", id}, {"req", {{"name", "Stale"}, {"version", 0}}}}),
      error("CONFLICT", kUnexpectedProduct));
  EXPECT_EQ(ok("catalog_get_product", {{"id", id}})["name"], "Bolt M8");

  // The audit row holds only what changed.
  const auto row = pool_->fetch_one(
      "SELECT before_state, after_state FROM audit_logs WHERE action = 'product:update' AND "
      "resource_id = $1",
      {ferrovane::persistence::db::Value::text(id.get<std::string>())});
  // Reading a single row works because one update has succeeded so far and the stale one wrote no
  // audit row. The status change further down adds a second row for the same product, so this has
  // to run before it.
  const auto before = json::parse(row.text("before_state"));
  EXPECT_EQ(before["name"], "Bolt");
  EXPECT_EQ(before["version"], 0);
  EXPECT_FALSE(before.contains("sku"));
  EXPECT_EQ(json::parse(row.text("after_state"))["name"], "Bolt M8");

  // A weight of "-0" is refused by the update too, before anything is read;
  // a plain zero is stored.
  EXPECT_EQ(failed("catalog_update_product", {{"id", Uuid::new_v4().to_string()},
                                              {"req", {{"weightValue", "-0"}, {"version", 1}}}}),
            error("VALIDATION", "Validation error: weight_value must be non-negative"));
  // So are a negative price and threshold, which the server's checks refuse.
  for (const auto& [field, message] : std::vector<std::pair<std::string, std::string>>{
           {"costPrice", "cost_price must be non-negative"},
           {"sellPrice", "sell_price must be non-negative"},
           {"lowStockThreshold", "low_stock_threshold must be non-negative"}}) {
    // Version 1 is current at this point, so the sign is the only thing that can be refused. The
    // loop prints the field name, as the three calls differ in nothing else.
    EXPECT_EQ(
        failed("catalog_update_product", {{"id", id}, {"req", {{field, "-0.5"}, {"version", 1}}}}),
        error("VALIDATION", "Validation error: " + message))
        << field;
  }

  // An unknown commission rule is reported before the version is looked at.
  EXPECT_EQ(failed("catalog_update_product",
                   {{"id", id},
                    {"req", {{"commissionRuleId", Uuid::new_v4().to_string()}, {"version", 0}}}}),
            error("VALIDATION", "Validation error: Commission rule is unavailable"));
  // A patch with nothing but a version is valid, so the unknown id is what fails.
  EXPECT_EQ(failed("catalog_update_product",
                   {{"id", Uuid::new_v4().to_string()}, {"req", {{"version", 1}}}}),
            error("NOT_FOUND", kUnexpectedProduct));

  // A product set to "archived" by an update stays listed but refuses further updates.
  ok("catalog_update_product", {{"id", id}, {"req", {{"status", "archived"}, {"version", 1}}}});
  // Version 2 is the current one, so the refusal comes from the status and not from the version.
  // This differs from the archive command, which also sets deleted_at and so hides the product
  // from get and list.
  EXPECT_EQ(failed("catalog_update_product", {{"id", id}, {"req", {{"version", 2}}}}),
            error("VALIDATION", "Validation error: Cannot modify an archived product"));
  // A status outside the vocabulary reaches the table's check.
  const auto other = create(request("U-2"));
  // The status is not among the values refused with a validation message, so the answer is the
  // generic database error.
  EXPECT_EQ(failed("catalog_update_product",
                   {{"id", other["id"]}, {"req", {{"status", "gone"}, {"version", 0}}}}),
            error("INTERNAL", kDatabaseProduct));
}

// The wrong version comes first and must change nothing, or the archive with version 0 after it
// would fail.
TEST_F(ProductCommands, ArchiveRetiresTheProduct) {
  const auto p = create(request("A-1"));
  EXPECT_EQ(failed("catalog_archive_product", {{"id", p["id"]}, {"version", 3}}),
            error("CONFLICT", kUnexpectedProduct));
  EXPECT_EQ(ok("catalog_archive_product", {{"id", p["id"]}, {"version", 0}}), nullptr);
  EXPECT_EQ(failed("catalog_get_product", {{"id", p["id"]}}),
            error("NOT_FOUND", kUnexpectedProduct));
  // Version 1 is what the archived row now holds, so this conflict comes from the product being
  // retired, not from a stale number. Archive answers CONFLICT here where get answers NOT_FOUND.
  EXPECT_EQ(failed("catalog_archive_product", {{"id", p["id"]}, {"version", 1}}),
            error("CONFLICT", kUnexpectedProduct));
  EXPECT_EQ(ok("catalog_list_products", {{"filter", json::object()}}), json::array());

  // The commands no longer show the product, so the row is read straight from the table. The
  // archive is one write: the version rises by one, and deleted_at and updated_at carry the same
  // time.
  const auto row =
      pool_->fetch_one("SELECT status, version, deleted_at, updated_at FROM products WHERE id = $1",
                       {ferrovane::persistence::db::Value::text(p["id"].get<std::string>())});
  EXPECT_EQ(row.text("status"), "archived");
  EXPECT_EQ(row.i64("version"), 1);
  EXPECT_EQ(row.text("deleted_at"), row.text("updated_at"));
  const auto audit = pool_->fetch_one(
      "SELECT before_state, after_state FROM audit_logs WHERE action = 'product:archive' AND "
      "resource_id = $1",
      {ferrovane::persistence::db::Value::text(p["id"].get<std::string>())});
  // The audit row of an archive keeps the product as it was, cost included, and has no state after
  // it.
  EXPECT_EQ(json::parse(audit.text("before_state"))["costPrice"], "12.5");
  EXPECT_TRUE(audit.is_null("after_state"));
}

TEST_F(ProductCommands, ListFiltersByStatusAndEscapedSearch) {
  // "axb" is the decoy for the search "a_b": in LIKE an unescaped underscore stands for any one
  // character, so without escaping both names would match.
  for (auto [sku, name, status] :
       {std::tuple{"S-1", "Bolt 50% off", "active"}, std::tuple{"S-2", "axb", "active"},
        std::tuple{"S-3", "a_b washer", "draft"}, std::tuple{"S-4", "Anchor", "draft"}}) {
    auto req = request(sku, name);
    req["status"] = status;
    create(req);
  }
  // Keeps the order of the reply, so the comparisons below check the sorting as well as the
  // filter.
  auto names = [&](const json& filter) {
    std::vector<std::string> out;
    for (const auto& p : ok("catalog_list_products", {{"filter", filter}}))
      out.push_back(p["name"]);
    return out;
  };
  using V = std::vector<std::string>;
  // Names sort by byte value, not as a dictionary would: capitals come before small letters, so
  // "Bolt" precedes "a_b", and the underscore (0x5F) comes before x (0x78).
  EXPECT_EQ(names(json::object()), (V{"Anchor", "Bolt 50% off", "a_b washer", "axb"}));
  EXPECT_EQ(names({{"status", "active"}}), (V{"Bolt 50% off", "axb"}));
  // An empty status is a real filter that no product meets, while an empty search, on the next
  // line, leaves all four products in.
  EXPECT_EQ(names({{"status", ""}}), V{});
  EXPECT_EQ(names({{"search", ""}}).size(), 4u);
  EXPECT_EQ(names({{"search", "50%"}}), V{"Bolt 50% off"});
  EXPECT_EQ(names({{"search", "a_b"}}), V{"a_b washer"});
  EXPECT_EQ(names({{"search", "BOLT"}}), V{"Bolt 50% off"});  // SQLite's LIKE ignores ASCII case
  EXPECT_EQ(names({{"search", "s-4"}}), V{"Anchor"});         // the SKU is searched too
  // The filter may also be sent as an array, status first and then search: drafts whose name or
  // SKU contains "a" in either case.
  EXPECT_EQ(names(json::array({"draft", "a"})), (V{"Anchor", "a_b washer"}));
  // A long search or one with NUL is refused, never cut.
  EXPECT_EQ(failed("catalog_list_products", {{"filter", {{"search", std::string(60'000, 'a')}}}}),
            error("VALIDATION", "Validation error: Search cannot be longer than 200 characters"));
  // The length of 4 is given because the literal would otherwise end at the NUL and the search
  // would be a harmless "Bo".
  EXPECT_EQ(failed("catalog_list_products", {{"filter", {{"search", std::string("Bo\0x", 4)}}}}),
            error("VALIDATION", "Validation error: Search cannot contain NUL characters"));
  const auto listed = ok("catalog_list_products", {{"filter", json::object()}});
  EXPECT_EQ(listed[0]["uom"], (json{{"stockUnitId", unit_pc.to_string()},
                                    {"stockUom", "PC"},
                                    {"purchaseUom", "PC"},
                                    {"salesUom", "PC"}}));
}

// Follows the unit set-up of one product through a creation and two updates, checking the stored
// edges, their ids and versions, and what the outbox holds after the first two steps. Clearing
// sync_outbox stands for a finished upload: changes made after it are queued as updates on their
// own.
TEST_F(ProductCommands, UnitProfileIsTheDefaultOrTheDraft) {
  // Without a draft: one profile in the stock unit and one stock edge.
  const auto plain = create(request("UOM-1"));
  EXPECT_EQ(plain["uom"]["stockUom"], "PC");
  // The single edge of a product without a draft fills every role at once (stock, sales, purchase
  // and reporting) and is not loose.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_edge WHERE product_id = $1 AND is_stock = "
                  "1 AND is_sales = "
                  "1 AND is_purchase = 1 AND is_loose = 0 AND is_reporting = 1",
                  {plain["id"].get<std::string>()}),
            1);

  // A draft's stock unit wins over "uom"; its units make the summary.
  auto req = request("UOM-2");
  // Sales and purchase are true for each edge, so the stock flag and the factor are what the
  // drafts vary.
  auto edge = [](const Uuid& unit, const char* factor, bool stock) {
    return json{{"unitId", unit.to_string()}, {"toStockFactor", factor},
                {"isStock", stock},           {"isSales", true},
                {"isPurchase", true},         {"isLoose", false},
                {"isReporting", false}};
  };
  // Here the stock unit is BOX and a piece is 0.1 of it, that is ten pieces to a box. The "uom"
  // part from request() still names PC as the stock unit, so the two disagree and the summary
  // shows which one counts.
  req["draftUomProfile"] = {
      {"stockUnitId", unit_box.to_string()},
      {"defaultPurchaseUnitId", unit_box.to_string()},
      {"defaultSalesUnitId", unit_pc.to_string()},
      {"edges", json::array({edge(unit_box, "1", true), edge(unit_pc, "0.1", false)})}};
  // Drops the rows queued for the first product, so that the outbox checks below see this creation
  // alone.
  exec("DELETE FROM sync_outbox");
  const auto drafted = create(req);
  EXPECT_EQ(drafted["uom"], (json{{"stockUnitId", unit_box.to_string()},
                                  {"stockUom", "BOX"},
                                  {"purchaseUom", "BOX"},
                                  {"salesUom", "PC"}}));
  const std::string id = drafted["id"];
  EXPECT_EQ(
      count(
          "SELECT COUNT(*) AS n FROM product_uom_edge WHERE product_id = $1 AND deleted_at IS NULL",
          {id}),
      2);

  // The creation sent the profile and both edges as creates.
  EXPECT_EQ(outbox("product_uom_profile"), json::array({json::array({id, "create", 0})}));
  // Both edges are remembered here at version 0. The later steps compare against these ids to show
  // that an edge is reused and not inserted anew.
  const auto box_edge = edge_of(id, unit_box);
  const auto pc_edge = edge_of(id, unit_pc);
  EXPECT_EQ(outbox("product_uom_edge"), json::array({json::array({box_edge[0], "create", 0}),
                                                     json::array({pc_edge[0], "create", 0})}));

  // An update's draft replaces the set-up: the edge it leaves out retires.
  // Once the creation is pushed, the update sends only the rows it changed,
  // each on the version it had before.
  exec("DELETE FROM sync_outbox");
  // Read before the update, because the queued row must carry the version from before the change.
  // The column is renamed to n because that is the name the other count queries give their result.
  const auto profile_version =
      count("SELECT version AS n FROM product_uom_profile WHERE product_id = $1", {id});
  // Only the BOX edge stays, so the default sales unit has to move from PC to BOX along with it.
  auto update = req["draftUomProfile"];
  update["edges"] = json::array({edge(unit_box, "1", true)});
  update["defaultSalesUnitId"] = unit_box.to_string();
  const auto updated = ok("catalog_update_product",
                          {{"id", id}, {"req", {{"draftUomProfile", update}, {"version", 0}}}});
  EXPECT_EQ(updated["uom"]["salesUom"], "BOX");
  EXPECT_EQ(outbox("products"), json::array({json::array({id, "update", 0})}));
  EXPECT_EQ(outbox("product_uom_profile"),
            json::array({json::array({id, "update", profile_version})}));
  // The edge left out retires; the kept one retires and revives (two
  // versions up), and still goes out once, on the version the server has.
  auto edges = outbox("product_uom_edge");
  // Both sides are sorted because the order in which the two edges are queued is not part of the
  // rule; the ids, actions and base versions are.
  std::sort(edges.begin(), edges.end());
  auto expected = json::array(
      {json::array({pc_edge[0], "update", 0}), json::array({box_edge[0], "update", 0})});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(edges, expected);
  // The kept edge went from 0 to 1 when it was retired and to 2 when it was revived, yet its one
  // outbox row still starts from 0.
  EXPECT_EQ(edge_of(id, unit_box), json::array({box_edge[0], 2}));

  EXPECT_EQ(
      count(
          "SELECT COUNT(*) AS n FROM product_uom_edge WHERE product_id = $1 AND deleted_at IS NULL",
          {id}),
      1);

  // The stock unit moves to an edge listed before the old stock edge, and
  // the removed edge comes back with its id.
  auto moved = update;
  // The same set-up seen from the other unit: PC is now the stock unit with factor 1, and a box is
  // 10 of them. PC comes first in the list while the stored stock edge is still BOX, so a new
  // stock edge written before the old one is retired would make two.
  moved["stockUnitId"] = unit_pc.to_string();
  moved["defaultPurchaseUnitId"] = unit_pc.to_string();
  moved["defaultSalesUnitId"] = unit_pc.to_string();
  moved["edges"] = json::array({edge(unit_pc, "1", true), edge(unit_box, "10", false)});
  const auto restocked = ok("catalog_update_product",
                            {{"id", id}, {"req", {{"draftUomProfile", moved}, {"version", 1}}}});
  EXPECT_EQ(restocked["uom"]["stockUom"], "PC");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_uom_edge WHERE product_id = $1 AND "
                  "deleted_at IS NULL AND is_stock = 1 AND unit_id = $2",
                  {id, unit_pc.to_string()}),
            1);
  // BOX was live at 2, so it retires and revives to 4. PC was already retired at 1, so it is only
  // revived, to 2. Both keep the ids they got at creation.
  EXPECT_EQ(edge_of(id, unit_box), json::array({box_edge[0], 4}));
  EXPECT_EQ(edge_of(id, unit_pc), json::array({pc_edge[0], 2}));

  // Two stock edges: the whole creation rolls back.
  auto twice = request("UOM-3");
  // Reuses the first draft but marks both edges as stock. The answer is the general conflict, and
  // the check after it makes sure that the product row itself did not stay behind.
  twice["draftUomProfile"] = req["draftUomProfile"];
  twice["draftUomProfile"]["edges"] =
      json::array({edge(unit_box, "1", true), edge(unit_pc, "1", true)});
  EXPECT_EQ(failed("catalog_create_product", {{"req", twice}}),
            error("CONFLICT", kUnexpectedProduct));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products WHERE sku = 'UOM-3'"), 0);
}

TEST_F(ProductCommands, GetCarriesTheFormulaAndWithholdsTheCostWithoutItsPermission) {
  const auto input_a = create(request("IN-A", "Steel"));
  const auto input_b = create(request("IN-B", "Paint"));
  auto req = request("OUT", "Gate");
  // The lines are given in the order B, A, and only the second names a sortOrder. The first then
  // answers 0 and the second keeps its 7.
  req["draftFormula"] = json::array({{{"inputProductId", input_b["id"]},
                                      {"unitId", unit_box.to_string()},
                                      {"quantityPerUnit", "0.25"}},
                                     {{"inputProductId", input_a["id"]},
                                      {"unitId", unit_pc.to_string()},
                                      {"quantityPerUnit", "2"},
                                      {"sortOrder", 7}}});
  const auto gate = create(req);
  EXPECT_FALSE(gate.contains("formula"));

  auto got = ok("catalog_get_product", {{"id", gate["id"]}});
  ASSERT_EQ(got["formula"].size(), 2u);
  EXPECT_EQ(got["formula"][0]["inputProductId"], input_b["id"]);
  EXPECT_EQ(got["formula"][0]["sortOrder"], 0);
  EXPECT_EQ(got["formula"][0]["quantityPerUnit"], "0.25");
  EXPECT_EQ(got["formula"][1]["sortOrder"], 7);
  // A product without a recipe answers an empty array from get, so the key is there either way.
  EXPECT_EQ(ok("catalog_get_product", {{"id", input_a["id"]}})["formula"], json::array());
  // Saved now because `got` is overwritten by the next read.
  const json first_line_id = got["formula"][0]["id"];

  // Replacing the recipe keeps the line of a kept input and drops the other.
  ok("catalog_update_product", {{"id", gate["id"]},
                                {"req",
                                 {{"draftFormula", json::array({{{"inputProductId", input_b["id"]},
                                                                 {"unitId", unit_pc.to_string()},
                                                                 {"quantityPerUnit", "1"}}})},
                                  {"version", 0}}}});
  got = ok("catalog_get_product", {{"id", "{" + gate["id"].get<std::string>() + "}"}});
  ASSERT_EQ(got["formula"].size(), 1u);
  // The line of input B keeps its id although its unit and quantity both changed: lines are
  // matched by their input product. The line of input A is marked deleted and stays in the table.
  EXPECT_EQ(got["formula"][0]["id"], first_line_id);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_recipe_items WHERE deleted_at IS NOT NULL"),
            1);
  // A product cannot be its own input.
  EXPECT_EQ(
      failed("catalog_update_product",
             {{"id", gate["id"]},
              {"req",
               {{"draftFormula", json::array({{{"inputProductId", gate["id"]},
                                               {"unitId", unit_pc.to_string()},
                                               {"quantityPerUnit", "1"}}})},
                {"version", 1}}}}),
      error("VALIDATION", "Validation error: Formula input must differ from the output product"));

  // This narrows the permissions for the rest of the test, so it has to come after the updates.
  // The cost disappears from get and list alike, while the selling price stays.
  grant({"product:read", "product:list"});
  got = ok("catalog_get_product", {{"id", gate["id"]}});
  EXPECT_FALSE(got.contains("costPrice"));
  EXPECT_EQ(got["sellPrice"], "20");
  for (const auto& p : ok("catalog_list_products", {{"filter", json::object()}}))
    EXPECT_FALSE(p.contains("costPrice"));
}

// The product is created while the full set is still granted; after that the session holds one
// code that none of these commands accepts.
TEST_F(ProductCommands, RefusalsAnswerUnauthorizedAndWriteNothing) {
  const auto p = create(request("P-1"));
  grant({"product_price:read"});
  const json id = p["id"];
  for (auto [name, payload] : std::initializer_list<std::pair<const char*, json>>{
           {"catalog_get_product", {{"id", id}}},
           {"catalog_list_products", {{"filter", json::object()}}},
           {"catalog_create_product", {{"req", request("")}}},  // permission before the SKU rule
           {"catalog_update_product", {{"id", id}, {"req", {{"name", "X"}, {"version", 0}}}}},
           {"catalog_archive_product", {{"id", id}, {"version", 0}}}}) {
    EXPECT_EQ(failed(name, payload), error("UNAUTHORIZED", kUnexpectedProduct)) << name;
  }
  // One live product at version 0 rules out all three writes together: a second product would make
  // it 2, and an update or an archive would make it 0.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products WHERE version = 0 AND deleted_at IS NULL"),
            1);
  // The one row belongs to the creation at the top; a refusal writes no audit row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs"), 1);
}

TEST_F(ProductCommands, IdsAreCheckedBeforeTheSessionAndArgumentsBeforeThat) {
  // Removing the cached profile ends the session. Any command that gets as far as looking for it
  // answers "No active session found", which makes the order of the checks visible.
  exec("DELETE FROM user_profile_cache");
  for (auto [name, payload] : std::initializer_list<std::pair<const char*, json>>{
           {"catalog_get_product", {{"id", "abc"}}},
           {"catalog_update_product",
            {{"id", " 0190f5a2-6c1e-7a3b-9c4d-5e6f70819203"}, {"req", {{"version", 0}}}}},
           {"catalog_archive_product", {{"id", ""}, {"version", 0}}}}) {
    // The message repeats the identifier just as it was sent: the leading space is kept and not
    // trimmed, and an empty id leaves nothing after the colon.
    EXPECT_EQ(failed(name, payload),
              error("INVALID_ID", "Invalid identifier: " + payload["id"].get<std::string>()))
        << name;
  }
  // The list command takes no identifier, so the missing session is the first thing it meets.
  EXPECT_EQ(failed("catalog_list_products", {{"filter", json::object()}}),
            error("INTERNAL", "No active session found"));
  // Arguments the readers refuse: a plain text, not a {code, message} record.
  for (auto [name, payload] : std::initializer_list<std::pair<const char*, json>>{
           {"catalog_list_products", json::object()},
           {"catalog_list_products", {{"filter", nullptr}}},
           {"catalog_update_product", {{"id", "abc"}, {"req", {{"name", "X"}}}}},
           {"catalog_archive_product", {{"id", "abc"}, {"version", 3.0}}},
           {"catalog_create_product", {{"req", json::array({"a", "b"})}}}}) {
    // Two of these payloads also carry the bad id "abc", yet the answer is the reader's plain text
    // and not INVALID_ID, so the arguments are read first. The version 3.0 is refused for being a
    // floating-point number, though its value is whole.
    EXPECT_TRUE(failed(name, payload).is_string()) << name << payload;
  }
}

// Follows one product from creation to archive without any upload in between, so every change has
// to be merged into what is already waiting.
TEST_F(ProductCommands, CommittedChangesReachTheOutboxAndFailuresLeaveNone) {
  EXPECT_FALSE(call("catalog_create_product", {{"req", request(" ")}}).ok);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);

  auto req = request("OB-1");
  // The price level id is made up: the creation accepts the tier and queues its price row all the
  // same.
  req["draftPriceTiers"] = json::array({{{"priceLevelId", Uuid::new_v4().to_string()},
                                         {"unitId", unit_pc.to_string()},
                                         {"price", "5"},
                                         {"minQuantity", "1"}}});
  const auto p = create(req);
  const std::string id = p["id"];
  EXPECT_EQ(outbox("products"), json::array({json::array({id, "create", 0})}));
  EXPECT_EQ(outbox("product_prices").size(), 1u);
  // The product's unit set-up follows it: the profile (keyed by the product) and its stock edge.
  EXPECT_EQ(outbox("product_uom_profile"), json::array({json::array({id, "create", 0})}));
  EXPECT_GE(outbox("product_uom_edge").size(), 1u);
  // Not pushed yet: the update coalesces into the waiting create.
  ok("catalog_update_product", {{"id", id}, {"req", {{"name", "Renamed"}, {"version", 0}}}});
  // Still one row for the product, since the server has not seen it yet and needs only the final
  // state.
  EXPECT_EQ(outbox("products").size(), 1u);
  // A failed update adds nothing.
  EXPECT_FALSE(
      call("catalog_update_product", {{"id", id}, {"req", {{"name", "Stale"}, {"version", 0}}}})
          .ok);
  EXPECT_EQ(outbox("products").size(), 1u);
  // Created and archived before any push: the create and the delete cancel out.
  ok("catalog_archive_product", {{"id", id}, {"version", 1}});
  // The server never heard of this product, so there is nothing to delete there. The audit rows
  // are not cancelled with it: all three stay queued.
  EXPECT_EQ(outbox("products"), json::array());
  // The product's audit rows go with their changes (create, update, archive).
  EXPECT_EQ(outbox("audit_logs").size(), 3u);
}

}  // namespace

namespace {

TEST_F(ProductCommands, FailureIsLoggedOnceInTheCommandSpanWithItsArguments) {
  const auto p = create(request("L-1"));
  // The capture starts after the creation, so that the records it holds come from the failing
  // update.
  ferrovane::testing::LogCapture logs;
  // The product is at version 0, so 7 leads to the version conflict; the answer itself is not
  // looked at here.
  failed("catalog_update_product", {{"id", p["id"]}, {"req", {{"name", "Stale"}, {"version", 7}}}});
  std::vector<ferrovane::platform::logging::Record> errors;
  for (const auto& r : logs.records()) {
    if (r.level == ferrovane::platform::logging::Level::error) errors.push_back(r);
  }
  // An ASSERT and not an EXPECT, because the lines below read errors[0] and must not run on an
  // empty list.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].target, "desktop_app_lib::commands::catalog::products");
  EXPECT_EQ(errors[0].field("error"), "[CONFLICT]: " + std::string(kUnexpectedProduct));
  ASSERT_EQ(errors[0].spans.size(), 1u);  // the use case's span has closed
  const auto& span = errors[0].spans[0];
  EXPECT_EQ(span.name, "catalog_update_product");
  EXPECT_EQ(span.field("id"), p["id"].get<std::string>());
  // The whole request is logged as one text, so the test looks for the type name and the sent
  // value in it and does not fix the full format. The text is printed on failure to show what was
  // logged.
  EXPECT_NE(span.field("req").find("UpdateProductRequest"), std::string::npos) << span.field("req");
  EXPECT_NE(span.field("req").find("\"Stale\""), std::string::npos) << span.field("req");
}

}  // namespace
