// The product-price commands through the real command engine on a migrated
// SQLCipher database: upsert by key (insert, then update of the same rule),
// reads, delete, the audit rows, the validation, permission and identifier
// failures.
#include "catalog_fixture.hpp"

#include <cctype>

#include "desktop/error/area_mappers.hpp"
#include "domain/errors/area_errors.hpp"

namespace {

using ferrovane::testing::CatalogCommands;
using nlohmann::json;

// Expected both when a permission is missing (UNAUTHORIZED) and when a deleted rule is read
// (NOT_FOUND). The text is the same, so only the code tells the two apart, and the tests compare
// both.
constexpr std::string_view kUnexpectedProductPrice =
    "An unexpected error occurred. Please contact support if this persists.";
// Goes with the code INTERNAL for a price of -1 and a minimum quantity of 0. The answer doesn't
// say which value was refused.
constexpr std::string_view kDatabaseProductPrice =
    "An unexpected database error occurred. Please try again or contact support.";

// GoogleTest builds a new fixture object for each test, so product and level are fresh ids every
// time, while the requests of one test share them and can therefore hit the same rule.
class PriceCommands : public CatalogCommands {
 protected:
  void SetUp() override {
    CatalogCommands::SetUp();
    sign_in();
    // No update permission is listed: the upsert that changes an existing rule runs under the
    // create grant as well.
    grant({"product_price:read", "product_price:create", "product_price:delete"});
  }
  const std::string product = Uuid::new_v4().to_string();
  const std::string level = Uuid::new_v4().to_string();

  // Product, level, unit and minimum quantity form the key of a rule; the price is its value. With
  // the default quantity, req("100") and req("120.50") name the same rule, while req("110", "10")
  // names another. Amounts travel as strings, so "120.50" comes back with its last zero.
  json req(const std::string& price, const std::string& min_quantity = "1") {
    return json{{"productId", product},
                {"priceLevelId", level},
                {"unitId", unit_pc.to_string()},
                {"price", price},
                {"minQuantity", min_quantity}};
  }
  json upsert(const json& r) { return ok("catalog_upsert_product_price", {{"req", r}}); }
  // Returns the states of the newest audit row for this action and rule. After two upserts of one
  // rule it therefore shows the second; equal times are settled by the id.
  json audit_states(const std::string& action, const std::string& id) {
    const auto row = pool_->fetch_one(
        "SELECT before_state, after_state FROM audit_logs WHERE action = $1 AND resource_type = "
        "'product_price' AND "
        "resource_id = $2 ORDER BY performed_at DESC, id DESC LIMIT 1",
        {ferrovane::persistence::db::Value::text(action),
         ferrovane::persistence::db::Value::text(id)});
    // A NULL column becomes a JSON null without being parsed, so the tests can ask is_null() for a
    // side that has no state.
    auto read = [&](const char* column) {
      return row.is_null(column) ? json() : json::parse(row.text(column));
    };
    return json{{"before", read("before_state")}, {"after", read("after_state")}};
  }
};

TEST_F(PriceCommands, UpsertInsertsThenUpdatesTheRuleOfTheSameKey) {
  auto windowed = req("100");
  // The first version gets a window start so that the second upsert, which sends none, can show
  // that the stored one is dropped.
  windowed["effectiveFrom"] = "2026-01-01T00:00:00Z";
  const auto first = upsert(windowed);
  EXPECT_EQ(first["version"], 0);
  EXPECT_EQ(first["price"], "100");
  EXPECT_EQ(first["productId"], product);
  EXPECT_EQ(first["effectiveFrom"], "2026-01-01T00:00:00Z");
  // A side of the window that isn't set is left out of the answer altogether, not sent as null.
  EXPECT_FALSE(first.contains("effectiveUntil"));
  auto states = audit_states("product_price:upsert", first["id"]);
  // An insert has nothing before it; the delete test finds the mirror image, with nothing after.
  EXPECT_TRUE(states["before"].is_null());
  EXPECT_EQ(states["after"]["price"], "100");

  // The same key: same id, version 1, the new price; no window clears the stored one.
  const auto second = upsert(req("120.50"));
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["version"], 1);
  EXPECT_EQ(second["price"], "120.50");
  // An unchanged creation time together with the same id shows that the row was updated in place,
  // not replaced.
  EXPECT_EQ(second["createdAt"], first["createdAt"]);
  EXPECT_FALSE(second.contains("effectiveFrom"));
  states = audit_states("product_price:upsert", second["id"]);
  EXPECT_EQ(states["before"]["price"], "100");
  EXPECT_EQ(states["after"]["price"], "120.50");
  EXPECT_FALSE(states["before"].contains("productId"));  // only what changed

  // Another minimum quantity or unit is another rule.
  const auto bulk = upsert(req("110", "10"));
  // Only the quantity differs, 10 against 1, and that is enough for a new id.
  EXPECT_NE(bulk["id"], first["id"]);
  auto boxed = req("900");
  boxed["unitId"] = unit_box.to_string();
  EXPECT_NE(upsert(boxed)["id"], first["id"]);

  // Three rules are left from four upserts: 120.50 from quantity 1, 110 from quantity 10 and 900
  // for the box unit. The first price, 100, was overwritten.
  EXPECT_EQ(ok("catalog_list_product_prices", {{"productId", product}}).size(), 3u);
  // Compares the whole object, so a read must give the same fields as the upsert's answer,
  // including version 1 and the absent window.
  EXPECT_EQ(ok("catalog_get_product_price", {{"id", first["id"]}}), second);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_prices"), 3);
}

TEST_F(PriceCommands, RefusedUpsertsWriteNothing) {
  auto no_unit = req("5");
  no_unit["unitId"] = nullptr;
  EXPECT_EQ(failed("catalog_upsert_product_price", {{"req", no_unit}}),
            error("VALIDATION", "Validation error: unit_id is required for product price"));
  // The next two requests fail with the database code, not with VALIDATION as the missing unit
  // does.
  EXPECT_EQ(failed("catalog_upsert_product_price", {{"req", req("-1")}}),
            error("INTERNAL", kDatabaseProductPrice));
  EXPECT_EQ(failed("catalog_upsert_product_price", {{"req", req("1", "0")}}),
            error("INTERNAL", kDatabaseProductPrice));
  // The server refuses a window that does not end after it starts; a rule
  // stored here with one would never leave the outbox.
  for (const auto& until : {"2026-01-01T00:00:00Z", "2025-12-31T23:59:59.999Z"}) {
    // The two ends tried are equal to the start and one millisecond before it. Both are refused,
    // so the end has to be strictly later.
    auto window = req("5");
    window["effectiveFrom"] = "2026-01-01T00:00:00Z";
    window["effectiveUntil"] = until;
    EXPECT_EQ(failed("catalog_upsert_product_price", {{"req", window}}),
              error("VALIDATION", "Validation error: effective_until must be after effective_from"))
        << until;
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_prices"), 0);
  // The refused requests must leave no trace in the audit log either: the rule and its audit row
  // are written together or not at all.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs"), 0);
  // A window of one side only is open at the other.
  auto from_only = req("5");
  from_only["effectiveFrom"] = "2026-01-01T00:00:00Z";
  upsert(from_only);
  // Quantity 2 keeps this rule apart from the one above. With the default of 1 it would have the
  // same key, update that rule, and the count below would be 1.
  auto until_only = req("6", "2");
  until_only["effectiveUntil"] = "2026-01-01T00:00:00Z";
  upsert(until_only);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_prices"), 2);
  // A bare date is no date-time: the reader refuses it.
  auto dated = req("5");
  dated["effectiveFrom"] = "2026-01-01";
  // Pins only that the failure is a JSON string, not its wording.
  EXPECT_TRUE(failed("catalog_upsert_product_price", {{"req", dated}}).is_string());
}

TEST_F(PriceCommands, DuplicateRuleHasItsOwnCode) {
  using ferrovane::domain::errors::CatalogError;
  // No command runs here. An upsert with an existing key updates the rule, so the error is built
  // by hand and given straight to the mapper. The product and level it carries don't show up in
  // the message.
  const CatalogError duplicate(CatalogError::Variant::DuplicateProductPriceRule, product, level);
  EXPECT_EQ(ferrovane::desktop::error::map_catalog_error(duplicate),
            (ferrovane::desktop::error::CommandError{"PRODUCT_PRICE_DUPLICATE",
                                                     "Duplicate product price rule"}));
}

TEST_F(PriceCommands, DeleteRetiresTheRuleAndAnUnknownIdStillSucceeds) {
  const auto rule = upsert(req("50"));
  // A successful delete answers null, and so does the one for an unknown id further down.
  EXPECT_EQ(ok("catalog_delete_product_price", {{"id", rule["id"]}}), nullptr);
  EXPECT_EQ(failed("catalog_get_product_price", {{"id", rule["id"]}}),
            error("NOT_FOUND", kUnexpectedProductPrice));
  EXPECT_EQ(ok("catalog_list_all_product_prices"), json::array());
  const auto states = audit_states("product_price:delete", rule["id"]);
  // The state before a delete holds the rule's price, although the price didn't change: the row
  // records what was removed.
  EXPECT_EQ(states["before"]["price"], "50");
  EXPECT_TRUE(states["after"].is_null());
  // A deleted rule is never revived: the same key makes a new rule.
  const auto again = upsert(req("55"));
  EXPECT_NE(again["id"], rule["id"]);
  // The new rule starts its own count at 0 and doesn't carry on from the deleted one.
  EXPECT_EQ(again["version"], 0);

  const std::string unknown = Uuid::new_v4().to_string();
  EXPECT_EQ(ok("catalog_delete_product_price", {{"id", unknown}}), nullptr);
  EXPECT_TRUE(audit_states("product_price:delete", unknown)["before"].is_null());
}

TEST_F(PriceCommands, ReadsSeeOnlyTheTenantsLiveRules) {
  const auto mine = upsert(req("1"));
  const std::string other_tenant = Uuid::new_v4().to_string();
  // Written by SQL because the commands work for the signed-in tenant. The row has the same
  // product, level, unit and quantity as the rule above, so only the tenant tells them apart: a
  // read that filtered by product alone would return both.
  exec(
      "INSERT INTO product_prices (id, tenant_id, product_id, price_level_id, price, min_quantity, "
      "unit_id) VALUES "
      "($1, $2, $3, $4, '9', '1', $5)",
      {Uuid::new_v4().to_string(), other_tenant, product, level, unit_pc.to_string()});
  EXPECT_EQ(ok("catalog_list_all_product_prices"), json::array({mine}));
  // A product without rules gives an empty list, not an error.
  EXPECT_EQ(ok("catalog_list_product_prices", {{"productId", Uuid::new_v4().to_string()}}),
            json::array());
  EXPECT_EQ(ok("catalog_list_product_prices", {{"productId", product}}), json::array({mine}));
}

TEST_F(PriceCommands, RefusalsAndIdentifiers) {
  // Has to come before the grant below, which takes away the right to create rules.
  const auto rule = upsert(req("1"));
  // This replaces the permissions given in SetUp; it doesn't add to them. That is why the five
  // commands in the loop are all refused.
  grant({"product:read"});
  for (auto [name, payload] : std::initializer_list<std::pair<const char*, json>>{
           {"catalog_get_product_price", {{"id", rule["id"]}}},
           {"catalog_list_product_prices", {{"productId", product}}},
           {"catalog_list_all_product_prices", json::object()},
           {"catalog_upsert_product_price", {{"req", req("2")}}},
           {"catalog_delete_product_price", {{"id", rule["id"]}}}}) {
    EXPECT_EQ(failed(name, payload), error("UNAUTHORIZED", kUnexpectedProductPrice)) << name;
  }
  // The refused upsert carried price 2 under the same key, and the refused delete named this very
  // rule. One live row still priced 1 shows that neither took effect.
  EXPECT_EQ(
      count("SELECT COUNT(*) AS n FROM product_prices WHERE deleted_at IS NULL AND price = '1'"),
      1);

  // The price permissions are still missing here, yet the answer is INVALID_ID: these three
  // commands parse the id before they check the permission.
  for (auto [name, key] : {std::pair{"catalog_get_product_price", "id"},
                           std::pair{"catalog_list_product_prices", "productId"},
                           std::pair{"catalog_delete_product_price", "id"}}) {
    EXPECT_EQ(failed(name, {{key, "abc"}}), error("INVALID_ID", "Invalid identifier: abc")) << name;
  }
  // Before the session: the reads check the id first, the delete resolves the context first.
  exec("DELETE FROM user_profile_cache");
  EXPECT_EQ(failed("catalog_get_product_price", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // With the loop above this gives the delete's order: session, then id, then permission. The same
  // "abc" was answered with INVALID_ID while a session existed.
  EXPECT_EQ(failed("catalog_delete_product_price", {{"id", "abc"}}),
            error("INTERNAL", "No active session found"));
}

TEST_F(PriceCommands, UpsertAndDeleteRecordTheRuleAndTheirAuditRows) {
  // Uses call directly, as only the outcome counts here. A refused upsert must not queue anything.
  EXPECT_FALSE(call("catalog_upsert_product_price", {{"req", req("-1")}}).ok);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);
  const auto rule = upsert(req("10"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'product_prices' AND "
                  "record_id = $1 AND "
                  "action = 'create' AND base_version = 0",
                  {rule["id"].get<std::string>()}),
            1);
  // The audit row is sent as a record of its own, queued beside the rule.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'audit_logs' AND "
                  "action = 'create'"),
            1);
  // An update of the synced rule goes on the version the server holds.
  exec("DELETE FROM sync_outbox WHERE table_name = 'product_prices'");
  // The rule stands at version 0 when this runs and moves to 1, so the queued update is based on
  // 0.
  upsert(req("12"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'product_prices' AND "
                  "record_id = $1 AND action = 'update' AND base_version = 0",
                  {rule["id"].get<std::string>()}),
            1);
  exec("DELETE FROM sync_outbox WHERE table_name = 'product_prices'");
  ok("catalog_delete_product_price", {{"id", rule["id"]}});
  // Based on 1, the version the update above left, not on the one the delete produces.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'product_prices' AND "
                  "action = 'delete' AND base_version = 1"),
            1);
  // The clean-ups above removed only product_prices entries, so the audit entries add up: one each
  // for the create, the update and the delete.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'audit_logs' AND "
                  "action = 'create'"),
            3);
}

TEST_F(PriceCommands, DeleteByAnIdInAnotherFormStillQueuesItsAuditRows) {
  const auto rule = upsert(req("10"));
  exec("DELETE FROM sync_outbox WHERE table_name = 'product_prices'");  // the create was pushed
  std::string upper = rule["id"].get<std::string>();
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF, and a plain char may be signed.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ok("catalog_delete_product_price", {{"id", "{" + upper + "}"}});
  // The delete's audit row is found although the id was sent upper case and braced.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE resource_id = $1",
                  {rule["id"].get<std::string>()}),
            2);
  // One for the upsert and one for the delete. The clean-up above left the first in place.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'audit_logs' AND "
                  "action = 'create'"),
            2);
  // Looks for the id as the upsert answered it, so the entry must not hold the braced upper-case
  // form that was sent.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'product_prices' AND "
                  "record_id = $1 AND "
                  "action = 'delete'",
                  {rule["id"].get<std::string>()}),
            1);
}

}  // namespace
