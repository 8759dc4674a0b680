// catalog_list_products on a seeded catalogue against the plain reading it
// replaces: the specified statement (LIKE with backslash escapes, ordered by
// name), each product read on its own with its unit summary, the whole list
// written by the record writer. Byte for byte, for a table of searches and
// filters. Then the search index under every kind of change: the product
// commands, a pulled page from the cloud, and a rebuild at start.
#include "catalog_fixture.hpp"

#include <cctype>

#include "desktop/sync/apply/apply.hpp"
#include "domain/shared/clock.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "persistence/catalog/product_repository.hpp"
#include "persistence/catalog/profile_unit_ids.hpp"

namespace {

using ferrovane::testing::CatalogCommands;
using nlohmann::json;
namespace db = ferrovane::persistence::db;
namespace rc = ferrovane::records::catalog;

const ferrovane::domain::shared::Uuid kOtherTenant =
    ferrovane::domain::shared::Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819299").value();

class ProductListSearch : public CatalogCommands {
 protected:
  void SetUp() override {
    CatalogCommands::SetUp();
    sign_in();
    grant(kAllCodes);
  }

  const std::vector<std::string> kAllCodes = {"product:read",   "product:list",
                                              "product:create", "product:update",
                                              "product:delete", "product:cost_read"};

  json create(const std::string& sku, const std::string& name, const std::string& status,
              const Uuid& sales_unit) {
    json req{{"sku", sku},
             {"name", name},
             {"status", status},
             {"uom",
              {{"stockUnitId", unit_pc.to_string()},
               {"stockUom", "PC"},
               {"purchaseUom", "PC"},
               {"salesUom", "PC"}}},
             {"costPrice", "12.5"},
             {"sellPrice", "20"}};
    if (sales_unit != unit_pc) {
      auto edge = [](const Uuid& unit, const char* factor, bool stock) {
        return json{{"unitId", unit.to_string()}, {"toStockFactor", factor},
                    {"isStock", stock},           {"isSales", true},
                    {"isPurchase", true},         {"isLoose", false},
                    {"isReporting", false}};
      };
      req["draftUomProfile"] = {
          {"stockUnitId", unit_pc.to_string()},
          {"defaultPurchaseUnitId", unit_pc.to_string()},
          {"defaultSalesUnitId", sales_unit.to_string()},
          {"edges", json::array({edge(unit_pc, "1", true), edge(sales_unit, "12", false)})}};
    }
    return ok("catalog_create_product", {{"req", req}});
  }

  // A products row written directly: no unit profile, or another tenant's.
  void insert_row(const Uuid& tenant_id, const std::string& sku, const std::string& name) {
    exec(
        "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price, attributes, "
        "status, version, created_at, updated_at) VALUES ($1, $2, $3, $4, '1.5000', '2.0000', "
        "'{\"grade\":\"A\",\"size\":[8,10]}', 'active', 3, '2026-01-01T00:00:00Z', "
        "'2026-01-02T00:00:00Z')",
        {Uuid::now_v7().to_string(), tenant_id.to_string(), sku, name});
  }

  // A products row in the stored forms a row may hold besides the program's
  // own: decimals with trailing zeros, in scientific notation, as integers and
  // as floating point; instants with an offset and fractions; a description
  // in Urdu with a quote and a line break; a barcode; an empty attribute
  // object written with blanks.
  void insert_varied_row() {
    exec(
        "INSERT INTO products (id, tenant_id, sku, name, description, barcode, cost_price, "
        "sell_price, low_stock_threshold, weight_value, attributes, status, version, created_at, "
        "updated_at) VALUES ($1, $2, 'VAR-1', 'Varied zebra row', 'پیچ \"کس\"\n2', "
        "'0123456789012', '10.50', '1.5e2', 7, 0.25, '{ }', 'active', 12, "
        "'2026-01-02T03:04:05.120+05:00', '2026-01-02 03:04:05.123456789')",
        {Uuid::now_v7().to_string(), tenant.to_string()});
  }

  // The catalogue: %, _, backslash and quote in names and SKUs, accented
  // Latin in both cases, Urdu, equal names, statuses, an archived product,
  // one without a unit profile, one sold in another unit, another tenant's.
  void seed() {
    exec(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, status_changed_at) VALUES ($1, $1, 'Other', 'other', 'PKR', "
        "'Asia/Karachi', 'en', '{}', 'active', '2025-01-01T00:00:00Z')",
        {kOtherTenant.to_string()});
    struct Seed {
      const char* sku;
      const char* name;
      const char* status;
    };
    const std::vector<Seed> seeds = {
        {"S-50%", "Bolt 50% off", "active"},
        {"S-AXB", "axb", "active"},
        {"S_AB", "a_b washer", "draft"},
        {"S-BS", "Back\\slash nut", "active"},
        {"S-Q", "Say \"hi\" hook", "active"},
        {"CAFE-1", "Café crème", "active"},
        {"CAFE-2", "CAFÉ NOIR", "inactive"},
        {"ST-1", "Straße sign", "active"},
        {"UR-1", "پیچ کس", "active"},
        {"UR-2", "کیل", "draft"},
        {"UR-3", "پیچ", "active"},
        {"ZB-1", "ZEBRA crossing", "active"},
        {"zb-2", "zebra Crossing", "draft"},
        {"AN-2", "Anchor", "active"},
        {"AN-1", "Anchor", "active"},
        {"AN-3", "Anchor", "draft"},
    };
    for (const auto& s : seeds) create(s.sku, s.name, s.status, unit_pc);
    create("BX-1", "Boxed zebra screws", "active", unit_box);
    const auto archived = create("ZB-X", "Zebra archived", "active", unit_pc);
    ok("catalog_archive_product", {{"id", archived["id"]}, {"version", archived["version"]}});
    insert_row(tenant, "RAW-1", "Raw zebra row");
    insert_row(kOtherTenant, "ZB-O", "Zebra other tenant");
    insert_varied_row();
    // A profile whose sales unit is another tenant's (as a pull applied out
    // of order can leave it): that unit is not found, so no unit summary.
    const std::string foreign_unit = Uuid::now_v7().to_string();
    exec(
        "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
        "'count', 'OT', 'Other')",
        {foreign_unit, kOtherTenant.to_string()});
    insert_row(tenant, "MIX-1", "Mixed units");
    auto conn = pool_->acquire();
    conn.execute("PRAGMA foreign_keys = OFF");
    conn.execute(
        "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
        "default_purchase_unit_id, default_sales_unit_id) SELECT id, tenant_id, $1, $1, $2 FROM "
        "products WHERE sku = 'MIX-1'",
        {db::Value::text(unit_pc.to_string()), db::Value::text(foreign_unit)});
    // Ids in upper case, an instant whose fraction is all zeros, a tab and a
    // backslash in the SKU: the reply holds each as its record writes it.
    conn.execute(
        "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price, "
        "commission_rule_id, attribute_template_id, attributes, status, version, created_at, "
        "updated_at) VALUES ($1, $2, $4, 'Upper ids', '3.10', '4', $3, $3, '{}', "
        "'active', 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000000+00:00')",
        {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(tenant.to_string()),
         db::Value::text("0190F5A2-6C1E-7A3B-9C4D-5E6F708192AB"), db::Value::text("TAB\t\\1")});
    conn.execute(
        "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
        "default_purchase_unit_id, default_sales_unit_id) SELECT id, tenant_id, $1, $1, $1 FROM "
        "products WHERE name = 'Upper ids'",
        {db::Value::text(unit_pc.to_string())});
    conn.execute("PRAGMA foreign_keys = ON");
  }

  // The reply as the plain reading writes it.
  std::string expected(const rc::ProductListFilter& filter, bool cost) {
    std::string sql = "SELECT id FROM products WHERE tenant_id = $1 AND deleted_at IS NULL";
    db::Values values{db::Value::text(tenant.to_string())};
    if (filter.status) {
      values.push_back(db::Value::text(*filter.status));
      sql += " AND status = $" + std::to_string(values.size());
    }
    if (filter.search) {
      values.push_back(
          db::Value::text(ferrovane::persistence::catalog::like_pattern(*filter.search)));
      const std::string n = std::to_string(values.size());
      sql += " AND (sku LIKE $" + n + " ESCAPE '\\' OR name LIKE $" + n + " ESCAPE '\\')";
    }
    sql += " ORDER BY name ASC";
    ferrovane::domain::shared::SystemClock clock;
    ferrovane::persistence::catalog::ProductRepository products(
        *pool_, clock, ferrovane::domain::shared::SystemIdGenerator::instance());
    std::vector<rc::ProductRecord> out;
    for (const auto& row : pool_->fetch_all(sql, values)) {
      auto p = products.find_by_id(tenant, Uuid::parse(row.text("id")).value());
      if (!cost) p->cost_price.reset();
      out.push_back(std::move(*p));
    }
    return ferrovane::records::write_text(out);
  }

  std::string listed(const json& filter) {
    auto answer = call("catalog_list_products", {{"filter", filter}});
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return answer.json_text;
  }

  std::vector<std::string> names(const std::string& search) {
    std::vector<std::string> out;
    for (const auto& p : json::parse(listed({{"search", search}}))) out.push_back(p["name"]);
    return out;
  }

  // Every products row has exactly its SKU and name in the index, and the
  // index holds nothing else.
  void expect_index_matches_table() {
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products p LEFT JOIN products_search s ON s.rowid "
                    "= p.rowid WHERE s.rowid IS NULL OR s.sku IS NOT p.sku OR s.name IS NOT "
                    "p.name"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products_search WHERE rowid NOT IN (SELECT rowid "
                    "FROM products)"),
              0);
  }
};

TEST_F(ProductListSearch, RepliesAreThoseOfThePlainReadingByteForByte) {
  seed();
  const std::vector<std::string> searches = {
      "",        "a",    "ab",        "an",           "anchor",  "ANCHOR",     "50%",
      "%",       "_",    "a_b",       "\\",           "back\\s", "k\\sl",      "\"hi\"",
      "y \"h",   "BOLT", "bolt",      "zebra",        "ZEBRA",   "Zebra cros", "rossing",
      "café",    "CAFÉ", "Café",      "afé",          "É",       "é c",        "straße",
      "STRASSE", "ß",    "پیچ",       "کیل",          "یچ ک",    "پ",          "s-5",
      "S_A",     "zb-",  "raw zebra", "other tenant", "nothing", "  ",         "h h"};
  for (const bool cost : {true, false}) {
    if (!cost) grant({"product:read", "product:list"});
    SCOPED_TRACE(cost ? "with the cost permission" : "without the cost permission");
    for (const auto& search : searches) {
      SCOPED_TRACE("search " + search);
      rc::ProductListFilter filter;
      filter.search = search;
      EXPECT_EQ(listed({{"search", search}}), expected(filter, cost));
    }
    for (const auto& [status, search] :
         std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
             {std::nullopt, std::nullopt},
             {"active", std::nullopt},
             {"", std::nullopt},
             {"draft", "zebra"},
             {"active", "an"},
             {"archived", "zebra"}}) {
      SCOPED_TRACE("status " + status.value_or("none") + ", search " + search.value_or("none"));
      rc::ProductListFilter filter{status, search};
      EXPECT_EQ(listed(json::array({status ? json(*status) : json(nullptr),
                                    search ? json(*search) : json(nullptr)})),
                expected(filter, cost));
    }
  }
  // The table above holds what it is meant to: the equal names, the unit
  // summaries with and without a profile, the accented and Urdu matches.
  const auto all = json::parse(listed(json::object()));
  ASSERT_EQ(all.size(), 21u);
  EXPECT_EQ(all[0]["name"], "Anchor");
  EXPECT_EQ(all[0]["sku"], "AN-2");
  EXPECT_EQ(all[1]["sku"], "AN-1");
  EXPECT_EQ(names("zebra"),
            (std::vector<std::string>{"Boxed zebra screws", "Raw zebra row", "Varied zebra row",
                                      "ZEBRA crossing", "zebra Crossing"}));
  EXPECT_EQ(names("CAFÉ"), std::vector<std::string>{"CAFÉ NOIR"});
  EXPECT_EQ(names("یچ ک"), std::vector<std::string>{"پیچ کس"});
  for (const auto& p : all) {
    if (p["sku"] == "RAW-1" || p["sku"] == "MIX-1") {
      EXPECT_EQ(p["uom"], (json{{"stockUnitId", nullptr},
                                {"stockUom", "N/A"},
                                {"purchaseUom", "N/A"},
                                {"salesUom", "N/A"}}));
    } else if (p["sku"] == "BX-1") {
      EXPECT_EQ(p["uom"]["salesUom"], "BOX");
    } else if (p["name"] == "Upper ids") {
      EXPECT_EQ(p["sku"], "TAB\t\\1");
      EXPECT_EQ(p["commissionRuleId"], "0190f5a2-6c1e-7a3b-9c4d-5e6f708192ab");
      EXPECT_EQ(p["createdAt"], "2026-01-01T00:00:00Z");
    } else if (p["sku"] == "VAR-1") {
      EXPECT_FALSE(p.contains("costPrice"));  // the cost permission was taken back above
      EXPECT_EQ(p["sellPrice"], "150");
      EXPECT_EQ(p["lowStockThreshold"], "7");
      EXPECT_EQ(p["description"], "پیچ \"کس\"\n2");
      EXPECT_EQ(p["attributes"], json::object());
      EXPECT_EQ(p["createdAt"], "2026-01-01T22:04:05.120Z");
      EXPECT_EQ(p["updatedAt"], "2026-01-02T03:04:05.123456789Z");
    }
  }
}

// A stored value that does not read fails the list whether or not it would
// be shown: a cost withheld from the reader is still read.
TEST_F(ProductListSearch, AnUnreadableRowFailsTheListWithOrWithoutTheCostPermission) {
  create("OK-1", "Fine bolt", "active", unit_pc);
  const auto bad = create("BAD-1", "Bad cost", "active", unit_pc);
  exec("UPDATE products SET cost_price = 'not a number' WHERE id = $1",
       {bad["id"].get<std::string>()});
  for (const bool cost : {true, false}) {
    SCOPED_TRACE(cost ? "with the cost permission" : "without the cost permission");
    if (!cost) grant({"product:read", "product:list"});
    const auto answer = call("catalog_list_products", {{"filter", json::object()}});
    EXPECT_FALSE(answer.ok) << answer.json_text;
  }
}

// A channel that takes the list in pieces gets the same text, cut between
// products; a row that fails after pieces went out still ends the call with
// the list's rejection.
TEST_F(ProductListSearch, TheListInPiecesIsTheWholeTextCutBetweenProducts) {
  seed();
  const auto whole = call("catalog_list_products", {{"filter", json::object()}});
  ASSERT_TRUE(whole.ok) << whole.json_text;
  const std::size_t products = json::parse(whole.json_text).size();
  struct Case {
    std::size_t piece_bytes;
    std::size_t pieces;
  };
  // One byte: the opening bracket, then each product but the last (which
  // comes with the answer); a megabyte: the whole text in the answer.
  for (const Case c : {Case{1, products}, Case{std::size_t{1} << 20, 0}}) {
    std::vector<std::string> pieces;
    const auto answered = call_in_pieces("catalog_list_products", {{"filter", json::object()}},
                                         c.piece_bytes, pieces);
    ASSERT_TRUE(answered.ok) << answered.json_text;
    EXPECT_EQ(pieces.size(), c.pieces) << c.piece_bytes;
    std::string text;
    for (const auto& piece : pieces) text += piece;
    EXPECT_EQ(text + answered.json_text, whole.json_text) << c.piece_bytes;
  }

  // The last product in name order cannot be read.
  exec("UPDATE products SET cost_price = 'not a number' WHERE name = 'کیل'");
  const auto refused = call("catalog_list_products", {{"filter", json::object()}});
  ASSERT_FALSE(refused.ok);
  std::vector<std::string> pieces;
  const auto failed =
      call_in_pieces("catalog_list_products", {{"filter", json::object()}}, 1, pieces);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json_text, refused.json_text);
  EXPECT_FALSE(pieces.empty());
}

// The unfiltered list reads the profiles' ids from the desktop's compact
// index, where an id in the system's own form is held as its 16 bytes and
// any other text as itself: every form gives the summary the joined reading
// gives. The unit 30313233-...-616263646566 is held as the bytes of the text
// "0123456789abcdef", the stock unit id of the next profile in the index,
// which names no unit; a unit id in upper case is not the unit either; and a
// profile id that is not a text (here none) sends the whole list through the
// join.
TEST_F(ProductListSearch, ProfileIdsInEveryStoredFormGiveTheJoinedUnitSummary) {
  const std::string hex_unit = "30313233-3435-3637-3839-616263646566";
  exec(
      "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
      "'count', 'HEX', 'Hex')",
      {hex_unit, tenant.to_string()});
  std::string upper_pc = unit_pc.to_string();
  for (auto& c : upper_pc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Profile {
    const char* sku;
    std::string stock, purchase, sales;
    json uom;
  };
  const json none{
      {"stockUnitId", nullptr}, {"stockUom", "N/A"}, {"purchaseUom", "N/A"}, {"salesUom", "N/A"}};
  const std::vector<Profile> profiles = {
      {"P-1",
       hex_unit,
       hex_unit,
       hex_unit,
       {{"stockUnitId", hex_unit},
        {"stockUom", "HEX"},
        {"purchaseUom", "HEX"},
        {"salesUom", "HEX"}}},
      {"P-2", "0123456789abcdef", "0123456789abcdef", "0123456789abcdef", none},
      {"P-3", upper_pc, upper_pc, upper_pc, none},
      {"P-4",
       unit_pc.to_string(),
       unit_pc.to_string(),
       unit_box.to_string(),
       {{"stockUnitId", unit_pc.to_string()},
        {"stockUom", "PC"},
        {"purchaseUom", "PC"},
        {"salesUom", "BOX"}}},
  };
  {
    auto conn = pool_->acquire();
    conn.execute("PRAGMA foreign_keys = OFF");
    // Made one after another, so their profiles lie next to each other in the index.
    for (const auto& p : profiles) {
      insert_row(tenant, p.sku, std::string("Profiled ") + p.sku);
      conn.execute(
          "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
          "default_purchase_unit_id, default_sales_unit_id) SELECT id, tenant_id, $1, $2, $3 FROM "
          "products WHERE sku = $4",
          {db::Value::text(p.stock), db::Value::text(p.purchase), db::Value::text(p.sales),
           db::Value::text(p.sku)});
    }
    conn.execute("PRAGMA foreign_keys = ON");
  }
  const auto plan = pool_->fetch_all(
      "EXPLAIN QUERY PLAN " + ferrovane::persistence::catalog::listed_profile_unit_ids_sql(),
      {db::Value::text(tenant.to_string())});
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan[0].text("detail").find(
                std::string(ferrovane::persistence::catalog::kProfileUnitIdsIndex)),
            std::string::npos)
      << plan[0].text("detail");

  const auto all = json::parse(listed(json::object()));
  ASSERT_EQ(all.size(), profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    EXPECT_EQ(all[i]["sku"], profiles[i].sku);
    EXPECT_EQ(all[i]["uom"], profiles[i].uom) << profiles[i].sku;
  }
  EXPECT_EQ(listed(json::object()), expected({}, true));

  exec(
      "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
      "default_purchase_unit_id, default_sales_unit_id) VALUES (NULL, $1, $2, $2, $2)",
      {tenant.to_string(), unit_pc.to_string()});
  EXPECT_EQ(listed(json::object()), expected({}, true));
  EXPECT_EQ(json::parse(listed(json::object()))[3]["uom"], profiles[3].uom);
}

TEST_F(ProductListSearch, IndexFollowsCommandsPulledChangesAndRebuilds) {
  const auto made = create("HX-1", "Hex bolt", "active", unit_pc);
  EXPECT_EQ(names("hex b"), std::vector<std::string>{"Hex bolt"});
  expect_index_matches_table();

  const auto renamed = ok(
      "catalog_update_product",
      {{"id", made["id"]}, {"req", {{"name", "Carriage bolt"}, {"sku", "CB-1"}, {"version", 0}}}});
  EXPECT_EQ(names("hex b"), std::vector<std::string>{});
  EXPECT_EQ(names("hx-1"), std::vector<std::string>{});
  EXPECT_EQ(names("carriage"), std::vector<std::string>{"Carriage bolt"});
  EXPECT_EQ(names("cb-1"), std::vector<std::string>{"Carriage bolt"});
  expect_index_matches_table();

  ok("catalog_archive_product", {{"id", made["id"]}, {"version", renamed["version"]}});
  EXPECT_EQ(names("carriage"), std::vector<std::string>{});
  expect_index_matches_table();

  // A page pulled from the cloud: a new product, then its rename, then its deletion.
  const std::string pulled = Uuid::now_v7().to_string();
  auto row = [&](const std::string& name, std::int64_t version) {
    return json{{"id", pulled},
                {"tenant_id", tenant.to_string()},
                {"sku", "PL-1"},
                {"name", name},
                {"cost_price", "3.0000"},
                {"sell_price", "4.0000"},
                {"attributes", "{}"},
                {"status", "active"},
                {"version", version},
                {"created_at", "2026-02-01T00:00:00Z"},
                {"updated_at", "2026-02-01T00:00:00Z"}};
  };
  namespace apply = ferrovane::desktop::sync::apply;
  using ferrovane::records::cloud::PullChangeRow;
  apply::apply_pull_changes(
      *pool_, tenant, {PullChangeRow{"products", pulled, 1, "upsert", row("Pulled pump", 1)}});
  EXPECT_EQ(names("pulled p"), std::vector<std::string>{"Pulled pump"});
  expect_index_matches_table();
  apply::apply_pull_changes(
      *pool_, tenant, {PullChangeRow{"products", pulled, 2, "upsert", row("Drawn water pump", 2)}});
  EXPECT_EQ(names("pulled p"), std::vector<std::string>{});
  EXPECT_EQ(names("water pump"), std::vector<std::string>{"Drawn water pump"});
  expect_index_matches_table();
  apply::apply_pull_changes(*pool_, tenant,
                            {PullChangeRow{"products", pulled, 3, "delete",
                                           json{{"deleted_at", "2026-02-02T00:00:00Z"}}}});
  EXPECT_EQ(names("water pump"), std::vector<std::string>{});
  expect_index_matches_table();

  // The search reads the index: a row missing from it is not found, until
  // the start-up step sees a trigger missing and builds the index afresh.
  create("WS-1", "Wing screw", "active", unit_pc);
  exec("DELETE FROM products_search WHERE name = 'Wing screw'");
  exec("DROP TRIGGER products_search_update");
  EXPECT_EQ(names("wing s"), std::vector<std::string>{});
  EXPECT_EQ(names("wi"), std::vector<std::string>{"Wing screw"});  // too short for the index
  ferrovane::migrations::local::create_desktop_indexes(*pool_);
  EXPECT_EQ(names("wing s"), std::vector<std::string>{"Wing screw"});
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                  "'products_search_%'"),
            3);
  expect_index_matches_table();
}

}  // namespace
