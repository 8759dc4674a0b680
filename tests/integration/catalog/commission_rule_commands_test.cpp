// The commission rule commands through the real command engine on a migrated
// SQLCipher database: the rule and its tiers as answered and stored, the tier
// validation, the name clash, tier rows kept by id across updates, the
// version check, the delete refused while products use a rule, the audit
// rows, the outbox rows after a commit (and none after a failure), and the
// permission, identifier and session failures.
#include "catalog_fixture.hpp"

#include <string>

#include "support/log_capture.hpp"

namespace {

using ferrovane::testing::CatalogCommands;
using nlohmann::json;
namespace db = ferrovane::persistence::db;

// Answered with both CONFLICT and UNAUTHORIZED in the tests below, so a caller tells a stale
// version from a missing permission by the code, not by the text.
constexpr std::string_view kUnexpectedCommissionRule =
    "An unexpected error occurred. Please contact support if this persists.";
// The text that goes with INTERNAL when a statement itself fails, as when the audit table is gone.
constexpr std::string_view kDatabaseCommissionRule =
    "An unexpected database error occurred. Please try again or contact support.";
// Answered with the VALIDATION code when the rule names a unit that does not exist. It lacks the
// "Validation error: " prefix, so those checks call error() directly instead of validation().
constexpr std::string_view kRelated =
    "A related record is missing. Refresh the data and select an available option.";

// A null max leaves the maxPrice key out of the request instead of sending null, which is how an
// open band is asked for. Prices pass through untouched, so a test can send 10, "10" or even true
// and exercise the reader's own conversion.
json band(json min, json max, json amount) {
  json t{{"minPrice", std::move(min)}, {"amountPerUnit", std::move(amount)}};
  if (!max.is_null()) t["maxPrice"] = std::move(max);
  return t;
}

class CommissionRules : public CatalogCommands {
 protected:
  // The base fixture must be set up first, since signing in and granting work on what it builds.
  // The unit is given a known name and symbol here because the answers carry them as unitName and
  // unitSymbol.
  void SetUp() override {
    CatalogCommands::SetUp();
    sign_in();
    grant({"product:read", "product:update"});
    exec("UPDATE unit_catalog SET name = 'Piece', symbol = 'pc' WHERE id = $1",
         {unit_pc.to_string()});
  }

  // The default tiers touch at 10: one band from 0 to 10 at 1.5 and an open one from 10 at 2.
  // Tests that take tiers[0] and tiers[1] from a created rule rely on there being two, in that
  // order.
  json rule(const std::string& name,
            json tiers = json::array({band("0", "10", "1.5"), band("10", nullptr, "2")})) {
    return json{{"name", name}, {"unitId", unit_pc.to_string()}, {"tiers", std::move(tiers)}};
  }
  json create(const json& req) { return ok("catalog_create_commission_rule", {{"req", req}}); }
  // Expects success. The version is the one the caller last read; after a successful update the
  // rule stands one higher, so a chain of updates passes 0, 1, 2.
  json update(const json& id, std::int64_t version, const json& req) {
    return ok("catalog_update_commission_rule", {{"id", id}, {"version", version}, {"req", req}});
  }
  // Builds the whole expected error, so a comparison covers the code and the full text together.
  static json validation(std::string_view text) {
    return error("VALIDATION", "Validation error: " + std::string(text));
  }

  // A product of the tenant that uses the rule.
  std::string product_using(const std::string& rule_id) {
    // Written straight to the table, past the commands, so it leaves no outbox row that would
    // disturb the counts. The SKU takes the first 8 characters of the fresh id so that two
    // products in one test get different ones.
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO products (id, tenant_id, sku, name, commission_rule_id) VALUES ($1, $2, $3, "
        "'Tile', $4)",
        {id, tenant.to_string(), "SKU-" + id.substr(0, 8), rule_id});
    return id;
  }
  // The table name is joined into the statement because a placeholder cannot stand for an
  // identifier. Soft-deleted rows are counted too, so a delete does not lower the number.
  std::int64_t rows(const std::string& table) {
    return count("SELECT COUNT(*) AS n FROM " + table);
  }
  // The outbox rows of a table, oldest first: [record id, action, base version].
  json outbox(const std::string& table) {
    // Rows with equal time stamps fall back to the order of their ids, so a test that must not
    // depend on that order sorts the result before comparing.
    json out = json::array();
    for (const auto& row :
         pool_->fetch_all("SELECT record_id, action, base_version FROM sync_outbox WHERE "
                          "table_name = $1 ORDER BY created_at, id",
                          {db::Value::text(table)})) {
      out.push_back({row.text("record_id"), row.text("action"), row.i64("base_version")});
    }
    return out;
  }
  // The tier rows of a rule, soft-deleted ones included: id -> [version, deleted].
  json tier_rows(const std::string& rule_id) {
    // Keyed by id because the query has no ORDER BY: two results compare equal whatever order the
    // rows come back in.
    json out = json::object();
    for (const auto& row :
         pool_->fetch_all("SELECT id, version, deleted_at FROM commission_rule_tiers WHERE "
                          "rule_id = $1",
                          {db::Value::text(rule_id)})) {
      // The braces make a JSON array such as [1, false], not an object, because the first element
      // is a number and not a string.
      out[row.text("id")] = {row.i64("version"), !row.is_null("deleted_at")};
    }
    return out;
  }
};

TEST_F(CommissionRules, CreateAnswersTheStoredRuleWithSortedTiersAndAudits) {
  EXPECT_EQ(ok("catalog_list_commission_rules"), json::array());

  // The bands come in as 20, 0, 10 and mix numbers with strings, and the name has blanks and a tab
  // around it. One request thus covers the sorting, the number reading and the trimming.
  auto req = rule("  Floor tiles \t",
                  json::array({band(20, nullptr, "3"), band(0, "10", 1), band("10", 20, "2.25")}));
  req["notes"] = "per carton";
  const auto a = call("catalog_create_commission_rule", {{"req", req}});
  ASSERT_TRUE(a.ok) << a.json_text;
  // The keys in their written order.
  std::vector<std::string> keys;
  // Parsed as ordered_json because plain nlohmann::json keeps its keys sorted, which would hide
  // the order in which the answer was written.
  const auto in_order = nlohmann::ordered_json::parse(a.json_text);
  for (const auto& [key, value] : in_order.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "unitId", "unitName", "unitSymbol",
                                            "notes", "tiers", "productCount", "version",
                                            "createdAt", "updatedAt"}));
  const json created = json::parse(a.json_text);
  EXPECT_EQ(created["name"], "Floor tiles");
  EXPECT_EQ(created["unitId"], unit_pc.to_string());
  EXPECT_EQ(created["unitName"], "Piece");
  EXPECT_EQ(created["unitSymbol"], "pc");
  EXPECT_EQ(created["notes"], "per carton");
  EXPECT_EQ(created["productCount"], 0);
  EXPECT_EQ(created["version"], 0);
  ASSERT_EQ(created["tiers"].size(), 3u);
  // The tier ids are new at each run, so they are left out and just the three values are compared.
  // Prices come back as text without padding: the number 1 as "1" and the string "2.25" unchanged.
  std::vector<json> bands;
  for (const auto& t : created["tiers"])
    bands.push_back({t["minPrice"], t["maxPrice"], t["amountPerUnit"]});
  EXPECT_EQ(bands,
            (std::vector<json>{{"0", "10", "1"}, {"10", "20", "2.25"}, {"20", nullptr, "3"}}));

  // The list must give the same object as the create did, ids and time stamps included, so the
  // create's answer has to match what was stored.
  EXPECT_EQ(ok("catalog_list_commission_rules"), json::array({created}));
  const auto audit = pool_->fetch_one(
      "SELECT user_id, resource_type, resource_id, before_state, after_state FROM audit_logs WHERE "
      "action = "
      "'commission_rule:create'");
  EXPECT_EQ(audit.text("user_id"), user.to_string());
  EXPECT_EQ(audit.text("resource_type"), "commission_rule");
  EXPECT_EQ(audit.text("resource_id"), created["id"]);
  EXPECT_TRUE(audit.is_null("before_state"));
  // The audit row holds the same JSON as the answer, so a change to the answer's shape also
  // changes what is audited.
  EXPECT_EQ(json::parse(audit.text("after_state")), created);

  // Without notes and with a unit that has no symbol: nulls, not missing keys.
  auto plain = rule("Boxes");
  // The second unit has no symbol. The default tiers end in an open band, which also shows that a
  // missing maximum is answered as null although the request left the key out.
  plain["unitId"] = unit_box.to_string();
  const auto boxes = create(plain);
  EXPECT_TRUE(boxes["notes"].is_null());
  EXPECT_TRUE(boxes["unitSymbol"].is_null());
  EXPECT_EQ(boxes["tiers"][1]["maxPrice"], nullptr);
  // Listed by name.
  const auto listed = ok("catalog_list_commission_rules");
  // "Boxes" was created last but comes first, so the order is not that of creation.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["name"], "Boxes");
  EXPECT_EQ(listed[1]["name"], "Floor tiles");
}

TEST_F(CommissionRules, ValidationTextsInTheirOrder) {
  const std::string id = Uuid::new_v4().to_string();
  // The same id in capitals, to show that ids are compared as UUIDs and not as text. The cast to
  // unsigned char is needed because std::toupper is undefined for negative char values.
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto with_id = [](json tier, const std::string& tier_id) {
    tier["id"] = tier_id;
    return tier;
  };
  const std::string name_text = "Rule name must contain 1 to 128 characters";
  // One refused request: the rule's name, its tiers, and the text expected after the "Validation
  // error: " prefix.
  struct Case {
    std::string name;
    json tiers;
    std::string text;
  };
  // Several cases break two rules at once to pin which one answers. A blank name wins over
  // duplicate ids, and duplicate ids win over an overlap. Within a band the price range is checked
  // before the amount, so 5 to 1 at -1 reports the range. For 10 to 5 at 1 with 0 to 20 at -1, the
  // band from 0 is looked at first and its negative amount answers, before the bad range of the
  // other band and before their overlap.
  const std::vector<Case> cases = {
      {"", json::array({band(0, nullptr, 1)}), name_text},
      {" \t\u3000 ", json::array({band(0, nullptr, 1)}), name_text},
      {std::string(129, 'x'), json::array({band(0, nullptr, 1)}), name_text},
      {"R", json::array(), "Commission tiers cannot be empty"},
      {"R", json::array({band(0, 10, 1), band(5, 20, 1)}), "Commission tiers overlap"},
      {"R", json::array({band(0, nullptr, 1), band(10, nullptr, 1)}), "Commission tiers overlap"},
      {"R", json::array({band(0, 10, 1), band(0, 20, 1)}), "Commission tiers overlap"},
      {"R", json::array({band(10, 10, 1)}), "Tier minimum price must be less than maximum price"},
      {"R", json::array({band(0, 10, "-0.01")}), "Tier amount cannot be negative"},
      {"R", json::array({band(5, 1, -1)}), "Tier minimum price must be less than maximum price"},
      // The bands are checked in ascending order of minimum price, not in the order given.
      {"R", json::array({band(10, 5, 1), band(0, 20, -1)}), "Tier amount cannot be negative"},
      {" ", json::array({with_id(band(0, 10, 1), id), with_id(band(10, 20, 1), id)}), name_text},
      {"R", json::array({with_id(band(0, 10, 1), id), with_id(band(5, 20, 1), id)}),
       "Duplicate tier id"},
      {"R", json::array({with_id(band(0, 10, 1), id), with_id(band(10, 20, 1), upper)}),
       "Duplicate tier id"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failed("catalog_create_commission_rule", {{"req", rule(c.name, c.tiers)}}),
              validation(c.text))
        << c.name << " " << c.tiers;
  }
  // A refused rule leaves no trace in the four tables a successful create writes to.
  EXPECT_EQ(rows("commission_rules"), 0);
  EXPECT_EQ(rows("commission_rule_tiers"), 0);
  EXPECT_EQ(rows("audit_logs"), 0);
  EXPECT_EQ(rows("sync_outbox"), 0);

  // Accepted: touching bands in any order, gaps, one open band, zero amounts, negative prices, and
  // a name of 128 characters of two bytes each.
  const std::vector<json> accepted = {
      json::array({band(20, nullptr, 1), band(0, 10, 1), band(10, 20, 1)}),
      json::array({band(0, nullptr, 0)}),
      json::array({band(-5, 0, "0.5"), band(3, 4, 0)}),
  };
  // The counter gives each accepted rule its own name; a repeated name would be refused as a clash
  // and hide what the case is about.
  int n = 0;
  for (const auto& tiers : accepted) create(rule("Accepted " + std::to_string(++n), tiers));
  std::string urdu;
  for (int i = 0; i < 128; ++i) urdu += "\u0645";  // ARABIC LETTER MEEM, two bytes
  // The name is 256 bytes long and, with its two blanks, 130 characters, yet it passes: the limit
  // counts characters and is applied after trimming. One more letter makes 129 and is refused.
  EXPECT_EQ(create(rule(" " + urdu + " "))["name"], urdu);
  EXPECT_EQ(failed("catalog_create_commission_rule", {{"req", rule(urdu + "\u0645")}}),
            validation(name_text));
}

TEST_F(CommissionRules, NamesAreUniqueAmongLiveRulesAndUnitsMustExist) {
  const auto first = create(rule("Same"));
  // The name is trimmed before it is compared, so blanks around it do not get past the check.
  EXPECT_EQ(failed("catalog_create_commission_rule", {{"req", rule(" Same ")}}),
            validation("Commission rule name already exists"));
  const auto other = create(rule("Other"));
  EXPECT_EQ(failed("catalog_update_commission_rule",
                   {{"id", other["id"]}, {"version", 0}, {"req", rule("Same")}}),
            validation("Commission rule name already exists"));
  // Freed by the delete.
  ok("catalog_delete_commission_rule", {{"id", first["id"]}, {"version", 0}});
  // The retired rule keeps its row, so the new one is a separate row that starts at version 0
  // again.
  EXPECT_EQ(create(rule("Same"))["version"], 0);
  // Counted after the delete and the second create, so the numbers include the retired rule and
  // its tiers. What matters below is that they do not move.
  const auto before_rules = rows("commission_rules");
  const auto before_tiers = rows("commission_rule_tiers");
  const auto before_audit = rows("audit_logs");

  // A well-formed id that belongs to no unit: it passes the identifier reading and fails when the
  // unit is looked for. Both the create and the update must then leave rules, tiers and audit rows
  // as they were.
  auto missing = rule("Nowhere");
  missing["unitId"] = Uuid::new_v4().to_string();
  EXPECT_EQ(failed("catalog_create_commission_rule", {{"req", missing}}),
            error("VALIDATION", kRelated));
  EXPECT_EQ(failed("catalog_update_commission_rule",
                   {{"id", other["id"]}, {"version", 0}, {"req", missing}}),
            error("VALIDATION", kRelated));
  EXPECT_EQ(rows("commission_rules"), before_rules);
  EXPECT_EQ(rows("commission_rule_tiers"), before_tiers);
  EXPECT_EQ(rows("audit_logs"), before_audit);
  EXPECT_EQ(ok("catalog_list_commission_rules")[0]["version"], 0);  // "Other" unchanged
}

TEST_F(CommissionRules, UpdateKeepsTierRowsByIdAndChecksTheVersion) {
  const auto created = create(rule("Kept", json::array({band(0, 10, 1), band(10, 20, 2)})));
  const std::string id = created["id"];
  // Kept as JSON strings because they serve both as expected values and as keys of the expected
  // object below.
  const json a = created["tiers"][0]["id"];
  const json b = created["tiers"][1]["id"];

  // B named with new values, and a new band: the new band takes A's row; nothing is inserted or
  // retired.
  auto kept_b = band(10, 30, "2.5");
  kept_b["id"] = b;
  // The answer is ordered by minimum price, not by row: B now starts at 10 and comes first, while
  // A's row holds the new band from 30. Both rows were rewritten, so both go from version 0 to 1.
  auto updated = update(id, 0, rule("Kept renamed", json::array({kept_b, band(30, nullptr, 4)})));
  EXPECT_EQ(updated["version"], 1);
  EXPECT_EQ(updated["name"], "Kept renamed");
  EXPECT_EQ(updated["createdAt"], created["createdAt"]);
  EXPECT_EQ(updated["tiers"],
            json::array(
                {{{"id", b}, {"minPrice", "10"}, {"maxPrice", "30"}, {"amountPerUnit", "2.5"}},
                 {{"id", a}, {"minPrice", "30"}, {"maxPrice", nullptr}, {"amountPerUnit", "4"}}}));
  EXPECT_EQ(tier_rows(id), (json{{a, {1, false}}, {b, {1, false}}}));
  const auto audit = pool_->fetch_one(
      "SELECT before_state, after_state FROM audit_logs WHERE action = 'commission_rule:update' "
      "AND resource_id = $1",
      {db::Value::text(id)});
  // An update records just the state after it, so before_state stays null here as it does for a
  // create.
  EXPECT_TRUE(audit.is_null("before_state"));
  EXPECT_EQ(json::parse(audit.text("after_state")), updated);

  // Three bands without ids for two live rows: the oldest rows are reused in order, the third is
  // new; a tier id of another rule counts as no id.
  const auto stranger = create(rule("Stranger"));
  auto foreign = band(0, 1, 1);
  foreign["id"] = stranger["tiers"][0]["id"];
  // A's row last held the band from 30 but now gets the lowest one: free rows are handed out by
  // their own order, not by the prices they held. The stranger's row must be neither taken over
  // nor changed, which the two checks after these confirm.
  updated = update(id, 1, rule("Kept", json::array({foreign, band(1, 2, 1), band(2, nullptr, 1)})));
  ASSERT_EQ(updated["tiers"].size(), 3u);
  EXPECT_EQ(updated["tiers"][0]["id"], a);
  EXPECT_EQ(updated["tiers"][1]["id"], b);
  EXPECT_NE(updated["tiers"][2]["id"], stranger["tiers"][0]["id"]);
  EXPECT_EQ(ok("catalog_list_commission_rules")[1]["tiers"], stranger["tiers"]);

  // A single band: two rows retire (version + 1, soft-deleted), one stays.
  updated = update(id, 2, rule("Kept", json::array({band(0, nullptr, 1)})));
  const json rows_now = tier_rows(id);
  EXPECT_EQ(rows_now.size(), 3u);
  EXPECT_EQ(rows_now[a.get<std::string>()], json({3, false}));
  EXPECT_EQ(rows_now[b.get<std::string>()], json({3, true}));

  // A stale version, an unknown rule: nothing changes.
  const auto stale = failed("catalog_update_commission_rule",
                            {{"id", id}, {"version", 2}, {"req", rule("Stale")}});
  EXPECT_EQ(stale, error("CONFLICT", kUnexpectedCommissionRule));
  EXPECT_EQ(failed("catalog_update_commission_rule",
                   {{"id", Uuid::new_v4().to_string()}, {"version", 0}, {"req", rule("Ghost")}}),
            error("CONFLICT", kUnexpectedCommissionRule));
  EXPECT_EQ(tier_rows(id), rows_now);
  EXPECT_EQ(ok("catalog_list_commission_rules")[0]["name"], "Kept");
}

TEST_F(CommissionRules, DeleteIsRefusedWhileLiveProductsUseTheRule) {
  const auto created = create(rule("Used"));
  const std::string id = created["id"];
  // Two products name the rule, this live one and the deleted one below, so a count of 1 shows
  // that the deleted one is left out.
  const std::string product = product_using(id);
  // A soft-deleted product does not count.
  exec("UPDATE products SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = $1",
       {product_using(id)});
  EXPECT_EQ(ok("catalog_list_commission_rules")[0]["productCount"], 1);

  EXPECT_EQ(failed("catalog_delete_commission_rule", {{"id", id}, {"version", 0}}),
            validation("Commission rule is referenced by products"));
  // The version is checked first.
  EXPECT_EQ(failed("catalog_delete_commission_rule", {{"id", id}, {"version", 7}}),
            error("CONFLICT", kUnexpectedCommissionRule));
  // Tiers still at version 0 and not deleted show that the refused deletes did not retire them
  // first and then stop.
  EXPECT_EQ(tier_rows(id), (json{{created["tiers"][0]["id"], {0, false}},
                                 {created["tiers"][1]["id"], {0, false}}}));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'commission_rule:delete'"),
            0);

  // Free again: the rule and its tiers retire with one time stamp, each a version higher.
  exec("UPDATE products SET commission_rule_id = NULL WHERE id = $1", {product});
  EXPECT_EQ(ok("catalog_delete_commission_rule", {{"id", id}, {"version", 0}}), nullptr);
  EXPECT_EQ(ok("catalog_list_commission_rules"), json::array());
  const auto stored =
      pool_->fetch_one("SELECT version, deleted_at, updated_at FROM commission_rules WHERE id = $1",
                       {db::Value::text(id)});
  EXPECT_EQ(stored.i64("version"), 1);
  EXPECT_EQ(stored.text("deleted_at"), stored.text("updated_at"));
  // The rule's own time stamp is bound as $2 and compared with both columns, so a tier stamped
  // from a second clock reading would not be counted.
  EXPECT_EQ(
      count(
          "SELECT COUNT(*) AS n FROM commission_rule_tiers WHERE rule_id = $1 AND version = 1 AND "
          "deleted_at = $2 AND updated_at = $2",
          {id, stored.text("deleted_at")}),
      2);
  const auto audit = pool_->fetch_one(
      "SELECT before_state, after_state FROM audit_logs WHERE action = 'commission_rule:delete' "
      "AND resource_id = $1",
      {db::Value::text(id)});
  EXPECT_TRUE(audit.is_null("before_state"));
  EXPECT_TRUE(audit.is_null("after_state"));

  // A deleted rule is gone for updates and deletes alike.
  EXPECT_EQ(failed("catalog_delete_commission_rule", {{"id", id}, {"version", 1}}),
            error("CONFLICT", kUnexpectedCommissionRule));
  EXPECT_EQ(
      failed("catalog_update_commission_rule", {{"id", id}, {"version", 1}, {"req", rule("Back")}}),
      error("CONFLICT", kUnexpectedCommissionRule));
}

// Retiring a unit must not make its rules vanish from the list or lose their unit name and symbol,
// so the lookup of the unit must not filter out deleted ones.
TEST_F(CommissionRules, ARetiredUnitStillNamesItsRules) {
  const auto created = create(rule("Retired unit"));
  exec(
      "UPDATE unit_catalog SET deleted_at = '2026-01-01T00:00:00Z', status = 'archived' WHERE id = "
      "$1",
      {unit_pc.to_string()});
  const auto listed = ok("catalog_list_commission_rules");
  EXPECT_EQ(listed[0]["unitName"], "Piece");
  EXPECT_EQ(listed[0]["unitSymbol"], "pc");
  EXPECT_EQ(listed[0]["id"], created["id"]);
}

TEST_F(CommissionRules, CommittedWritesReachTheOutboxAndFailuresLeaveNone) {
  EXPECT_FALSE(call("catalog_create_commission_rule", {{"req", rule("")}}).ok);
  EXPECT_EQ(rows("sync_outbox"), 0);

  const auto created = create(rule("Synced"));
  const std::string id = created["id"];
  const std::string a = created["tiers"][0]["id"];
  const std::string b = created["tiers"][1]["id"];
  EXPECT_EQ(outbox("commission_rules"), json::array({{id, "create", 0}}));
  EXPECT_EQ(outbox("audit_logs").size(), 1u);
  // One outbox row for each tier as well as for the rule and the audit entry: a create with two
  // tiers queues four rows in these three tables.
  EXPECT_EQ(outbox("commission_rule_tiers"), json::array({{a, "create", 0}, {b, "create", 0}}));

  // As if pushed: the next change is recorded on its own.
  exec("DELETE FROM sync_outbox");
  auto kept_a = band(0, 10, 1);
  kept_a["id"] = a;
  const auto updated = update(id, 0, rule("Synced", json::array({kept_a})));
  EXPECT_EQ(outbox("commission_rules"), json::array({{id, "update", 0}}));
  // Only the change's own audit row: the earlier one went with the push.
  EXPECT_EQ(outbox("audit_logs").size(), 1u);
  // The kept tier rewritten and the dropped one retired.
  auto tiers = outbox("commission_rule_tiers");
  // Both sides are sorted because the order in which the two tiers are queued is not part of what
  // is checked. B was dropped from the rule, yet its row goes out as "update": retiring a tier is
  // a change of its row, not a "delete" as for the rule.
  std::sort(tiers.begin(), tiers.end());
  // Each rewritten tier goes out on the version it had before the update.
  json expected = json::array({{a, "update", 0}, {b, "update", 0}});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tiers, expected);

  // Failures queue nothing.
  exec("DELETE FROM sync_outbox");
  // The update above moved the rule to version 1, so version 0 is refused as stale.
  EXPECT_FALSE(
      call("catalog_update_commission_rule", {{"id", id}, {"version", 0}, {"req", rule("Synced")}})
          .ok);
  // With a live product on the rule, the delete fails although its version is right. This covers a
  // failure that comes after the version check.
  product_using(id);
  EXPECT_FALSE(call("catalog_delete_commission_rule", {{"id", id}, {"version", 1}}).ok);
  EXPECT_EQ(rows("sync_outbox"), 0);

  // Retires the product so that the rule is free to be deleted.
  exec("UPDATE products SET deleted_at = '2026-01-01T00:00:00Z'");
  EXPECT_EQ(ok("catalog_delete_commission_rule", {{"id", id}, {"version", updated["version"]}}),
            nullptr);
  // The delete's base version is the one read before it.
  EXPECT_EQ(outbox("commission_rules"), json::array({{id, "delete", 1}}));
  EXPECT_EQ(outbox("audit_logs").size(), 1u);
  // The live tier goes with its rule; the one retired by the update is not
  // changed again and stays as the server already has it.
  EXPECT_EQ(outbox("commission_rule_tiers"), json::array({{a, "update", 1}}));
}

TEST_F(CommissionRules, AFailedAuditRowRollsTheRuleBack) {
  // With the table renamed, the audit insert fails as a database error. Rule, tiers, audit and
  // outbox rows must share one transaction for the three counts below to be 0; a rule saved on its
  // own would remain.
  exec("ALTER TABLE audit_logs RENAME TO audit_logs_away");
  EXPECT_EQ(failed("catalog_create_commission_rule", {{"req", rule("Lost")}}),
            error("INTERNAL", kDatabaseCommissionRule));
  exec("ALTER TABLE audit_logs_away RENAME TO audit_logs");
  EXPECT_EQ(rows("commission_rules"), 0);
  EXPECT_EQ(rows("commission_rule_tiers"), 0);
  EXPECT_EQ(rows("sync_outbox"), 0);
}

TEST_F(CommissionRules, PermissionIdentifierSessionAndArgumentFailures) {
  const auto created = create(rule("Guarded"));
  const std::string id = created["id"];

  // A grant replaces the permissions held before, so from here the user can read but not update.
  grant({"product:read"});
  EXPECT_EQ(ok("catalog_list_commission_rules").size(), 1u);
  for (auto [name, payload] : std::initializer_list<std::pair<const char*, json>>{
           {"catalog_create_commission_rule", {{"req", rule("New")}}},
           {"catalog_update_commission_rule", {{"id", id}, {"version", 0}, {"req", rule("New")}}},
           {"catalog_delete_commission_rule", {{"id", id}, {"version", 0}}}}) {
    EXPECT_EQ(failed(name, payload), error("UNAUTHORIZED", kUnexpectedCommissionRule)) << name;
  }
  // Denied before validation: an invalid rule answers the permission failure.
  EXPECT_EQ(failed("catalog_create_commission_rule", {{"req", rule("")}}),
            error("UNAUTHORIZED", kUnexpectedCommissionRule));
  // The permission to update does not include reading: the list is refused without product:read.
  grant({"product:update"});
  EXPECT_EQ(failed("catalog_list_commission_rules"),
            error("UNAUTHORIZED", kUnexpectedCommissionRule));
  EXPECT_EQ(rows("commission_rules"), 1);

  // Any standard UUID form is accepted; anything else is refused before the session is looked at.
  grant({"product:read", "product:update"});
  // The braced form names the same rule, so the update finds it and moves it to version 1.
  std::string braced = "{" + id + "}";
  EXPECT_EQ(update(braced, 0, rule("Braced"))["version"], 1);
  // Removes what the commands read the session from. "abc" is still refused as an identifier,
  // which shows that the id is parsed first, while well-formed requests get as far as the missing
  // session.
  exec("DELETE FROM user_profile_cache");
  EXPECT_EQ(
      failed("catalog_update_commission_rule", {{"id", "abc"}, {"version", 0}, {"req", rule("X")}}),
      error("INVALID_ID", "Invalid identifier: abc"));
  // A leading blank is not trimmed from an id, and the text repeats the input as given, hence the
  // two spaces after the colon.
  EXPECT_EQ(failed("catalog_delete_commission_rule", {{"id", " " + id}, {"version", 0}}),
            error("INVALID_ID", "Invalid identifier:  " + id));
  EXPECT_EQ(failed("catalog_list_commission_rules"), error("INTERNAL", "No active session found"));
  EXPECT_EQ(failed("catalog_delete_commission_rule", {{"id", id}, {"version", 1}}),
            error("INTERNAL", "No active session found"));

  // The argument readers refuse these before the command runs (a plain text answer).
  auto no_tiers = rule("No tiers");
  no_tiers.erase("tiers");
  auto bad_price = rule("Bad price", json::array({band(true, nullptr, 1)}));
  // Four malformed requests: a missing tiers key, a boolean as price, a fractional version and no
  // version at all. Each is answered with a bare string instead of an error object with a code, so
  // the test checks just the type.
  for (auto [name, payload] : std::initializer_list<std::pair<const char*, json>>{
           {"catalog_create_commission_rule", {{"req", no_tiers}}},
           {"catalog_create_commission_rule", {{"req", bad_price}}},
           {"catalog_delete_commission_rule", {{"id", id}, {"version", 1.5}}},
           {"catalog_update_commission_rule", {{"id", id}, {"req", rule("X")}}}}) {
    EXPECT_TRUE(failed(name, payload).is_string()) << name << payload;
  }
}

TEST_F(CommissionRules, FailuresAreLoggedOnceInTheCommandSpanWithItsArguments) {
  const auto created = create(rule("Logged"));
  const std::string id = created["id"];
  // Capturing starts after the create, so what it logged stays out of the records.
  ferrovane::testing::LogCapture logs;
  failed("catalog_update_commission_rule", {{"id", id}, {"version", 5}, {"req", rule("Stale")}});
  failed("catalog_delete_commission_rule", {{"id", "nope"}, {"version", 2}});
  std::vector<ferrovane::platform::logging::Record> errors;
  // Records of lower levels may be present too; they are dropped so that the count checks one
  // error for each failed command.
  for (const auto& r : logs.records()) {
    if (r.level == ferrovane::platform::logging::Level::error) errors.push_back(r);
  }
  ASSERT_EQ(errors.size(), 2u);
  for (const auto& e : errors)
    EXPECT_EQ(e.target, "desktop_app_lib::commands::catalog::commission_rules");
  EXPECT_EQ(errors[0].field("error"), "[CONFLICT]: " + std::string(kUnexpectedCommissionRule));
  EXPECT_EQ(errors[1].field("error"), "[INVALID_ID]: Invalid identifier: nope");
  ASSERT_EQ(errors[0].spans.size(), 1u);  // no use-case span of its own
  const auto& update_span = errors[0].spans[0];
  EXPECT_EQ(update_span.name, "catalog_update_commission_rule");
  std::vector<std::string> keys;
  for (const auto& f : update_span.fields) keys.push_back(f.key);
  // The span lists the command's arguments in the order they are declared, followed by the tenant.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "req", "tenant_id"}));
  EXPECT_EQ(update_span.field("id"), id);
  EXPECT_EQ(update_span.field("version"), "5");
  // The request is logged as a text that names its type and shows its values, so the test looks
  // for parts of it instead of pinning the whole layout.
  EXPECT_NE(update_span.field("req").find("CommissionRuleInput"), std::string::npos)
      << update_span.field("req");
  EXPECT_NE(update_span.field("req").find("\"Stale\""), std::string::npos)
      << update_span.field("req");
  ASSERT_EQ(errors[1].spans.size(), 1u);
  EXPECT_EQ(errors[1].spans[0].name, "catalog_delete_commission_rule");
  // The id is recorded as it was received, so a value that cannot be parsed still shows up in the
  // log.
  EXPECT_EQ(errors[1].spans[0].field("id"), "nope");
  EXPECT_EQ(errors[1].spans[0].field("version"), "2");
}

}  // namespace
