// The location commands through the real engine on SQLCipher: codes (trimmed,
// checked, generated, unique among live rows), the one default location and
// the tenant setting that follows it, versioned updates, the delete refusals
// in their order, reads, permissions and identifiers.
#include <nlohmann/json.hpp>

#include "stock_fixture.hpp"

namespace {

using ferrovane::testing::StockCommands;
using nlohmann::json;

// The message that goes with NOT_FOUND both for a deleted location and for an id that never
// existed, so a caller cannot tell the two apart.
constexpr std::string_view kUnexpectedLocation =
    "An unexpected error occurred. Please contact support if this persists.";

// Besides the five location rights, inventory:adjust is needed because the delete test books its
// stock through inv_create_adjustment. A later grant() replaces this list instead of adding to it,
// which is how the tests take rights away.
const std::vector<std::string> kLocationCodes = {"location:list",   "location:read",
                                                 "location:create", "location:update",
                                                 "location:delete", "inventory:adjust"};

class LocationCommands : public StockCommands {
 protected:
  void SetUp() override {
    StockCommands::SetUp();
    grant(kLocationCodes);
  }

  // For creations expected to succeed. The answer comes back parsed, and nlohmann::json sorts
  // object keys, so a test of the key order has to use call() and its raw text instead.
  json create(json req) { return ok("inv_create_location", {{"req", std::move(req)}}); }
  json base(const std::string& code, const std::string& name = "Main") {
    return json{{"name", name},
                {"code", code},
                {"locationType", "warehouse"},
                {"isActive", true},
                {"isDefault", false}};
  }
  // Reads tenants without a filter, so it relies on the fixture holding a single tenant. 'unset'
  // comes back when the settings have no defaultLocationId key or hold a JSON null there.
  std::string default_setting() {
    return pool_
        ->fetch_one(
            "SELECT COALESCE(json_extract(settings, '$.defaultLocationId'), 'unset') AS v "
            "FROM tenants")
        .text("v");
  }
  json get(const std::string& id) { return ok("inv_get_location", {{"id", id}}); }
};

TEST_F(LocationCommands, CreateAnswersTheStoredRecordInItsKeyOrder) {
  auto req = base("WH-01");
  req["city"] = "Lahore";
  // An explicit null is accepted for an optional field, and the answer then leaves the key out
  // instead of echoing null.
  req["addressLine2"] = nullptr;
  const auto text = call("inv_create_location", {{"req", req}}).json_text;
  const auto made = json::parse(text);
  EXPECT_EQ(made["code"], "WH-01");
  EXPECT_EQ(made["locationType"], "warehouse");
  EXPECT_EQ(made["city"], "Lahore");
  EXPECT_FALSE(made.contains("addressLine2"));
  EXPECT_EQ(made["version"], 0);
  EXPECT_EQ(made["isDefault"], false);
  // Each of these three pairs runs against alphabetical order (city, isActive and createdAt would
  // otherwise come first), so a writer that sorted its keys would fail every one of them.
  EXPECT_LT(text.find("\"locationType\""), text.find("\"city\""));
  EXPECT_LT(text.find("\"isDefault\""), text.find("\"isActive\""));
  EXPECT_LT(text.find("\"version\""), text.find("\"createdAt\""));
  // A creation has no earlier state, so its audit row keeps before_state as SQL NULL.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'location:create' AND "
                  "resource_id = $1 AND before_state IS NULL",
                  {made["id"].get<std::string>()}),
            1);
}

TEST_F(LocationCommands, CodesAreTrimmedCheckedAndGenerated) {
  // The generated code carries the business year and a five-digit counter: in a business year 2026
  // the first would be LOC-2026-00001.
  const std::string prefix = "LOC-" + business_year() + "-";
  // Blank and spelled-out requests for a generated code draw the sequence in turn.
  EXPECT_EQ(create(base(""))["code"], prefix + "00001");
  EXPECT_EQ(create(base(" \t "))["code"], prefix + "00002");
  EXPECT_EQ(create(base("AUTO_GENERATE"))["code"], prefix + "00003");
  // A code given by the caller is stored without its outer blanks, and this stored form is what
  // the duplicate case below collides with.
  EXPECT_EQ(create(base(" SHOP_7 "))["code"], "SHOP_7");

  struct Case {
    std::string code;
    json answer;
  };
  // Lower case is refused, not raised to upper case, and the generation keyword counts only in its
  // exact spelling. The duplicate check compares the trimmed code, while its message quotes the
  // code as it was sent, blanks included.
  const std::vector<Case> refused = {
      {"wh-01", error("VALIDATION", "Invalid location code format: wh-01")},
      {"WH 01", error("VALIDATION", "Invalid location code format: WH 01")},
      {"auto_generate", error("VALIDATION", "Invalid location code format: auto_generate")},
      {" SHOP_7  ", error("DUPLICATE_LOCATION_CODE", "Duplicate location code:  SHOP_7  ")},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(failed("inv_create_location", {{"req", base(c.code)}}), c.answer) << c.code;
  }
  // Three generated codes plus SHOP_7; none of the refused requests left a row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM locations"), 4);
}

TEST_F(LocationCommands, OneDefaultLocationAndTheTenantSettingFollowIt) {
  auto first = json::parse(call("inv_create_location", {{"req",
                                                         [&] {
                                                           auto r = base("A", "Alpha");
                                                           r["isDefault"] = true;
                                                           return r;
                                                         }()}})
                               .json_text);
  EXPECT_EQ(default_setting(), first["id"]);
  // Emptying the outbox also means the count further down can only find rows written by the second
  // creation.
  exec("DELETE FROM sync_outbox");  // the first location has reached the server
  auto second_req = base("B", "Beta");
  second_req["isDefault"] = true;
  const auto second = create(second_req);
  EXPECT_EQ(default_setting(), second["id"]);
  const auto first_now = get(first["id"]);
  EXPECT_EQ(first_now["isDefault"], false);
  // Losing the flag is a versioned change of the old default, 0 to 1, though no command named that
  // location.
  EXPECT_EQ(first_now["version"], 1);
  // The old default's cleared flag goes too, on the version the server holds.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'locations' AND "
                  "record_id = $1 AND action = 'update' AND base_version = 0 AND "
                  "json_extract(data_json, '$.is_default') = 0",
                  {first["id"].get<std::string>()}),
            1);

  // Updating a non-default location without the flag leaves the setting alone.
  ok("inv_update_location", {{"id", first["id"]}, {"request", {{"city", "Multan"}}}});
  EXPECT_EQ(default_setting(), second["id"]);
  // Giving the flag up leaves the tenant without a default.
  ok("inv_update_location", {{"id", second["id"]}, {"request", {{"isDefault", false}}}});
  EXPECT_EQ(default_setting(), "");
  // The default is held twice, as the is_default column and as the tenant setting, so both are
  // checked after the flag is given up.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM locations WHERE is_default = 1"), 0);
  // Making the first one default again through an update.
  const auto again =
      ok("inv_update_location", {{"id", first["id"]}, {"request", {{"isDefault", true}}}});
  EXPECT_EQ(again["isDefault"], true);
  EXPECT_EQ(default_setting(), first["id"]);
}

TEST_F(LocationCommands, UpdateMergesThePatchUnderTheStoredVersion) {
  auto req = base("MAIN");
  req["addressLine2"] = "Block B";
  req["city"] = "Lahore";
  const auto made = create(req);
  const auto id = made["id"].get<std::string>();
  // One patch with four kinds of key: a new value, a null, a field the update does not take, and
  // another new value.
  const auto updated = ok("inv_update_location", {{"id", id},
                                                  {"request",
                                                   {{"name", "Main Store"},
                                                    {"city", nullptr},
                                                    {"addressLine2", "ignored"},
                                                    {"locationType", "showroom"}}}});
  EXPECT_EQ(updated["name"], "Main Store");
  // Null in a patch means "not given", so it cannot clear a stored value.
  EXPECT_EQ(updated["city"], "Lahore");
  EXPECT_EQ(updated["addressLine2"], "Block B");
  EXPECT_EQ(updated["code"], "MAIN");
  // The whole patch is one step of the version, however many fields it changes.
  EXPECT_EQ(updated["version"], 1);
  // The audit row keeps only what changed.
  const auto audit = pool_->fetch_one(
      "SELECT before_state, after_state FROM audit_logs WHERE action = 'location:update'");
  const auto before = json::parse(audit.text("before_state"));
  EXPECT_EQ(before["name"], "Main");
  EXPECT_FALSE(before.contains("city"));

  struct Case {
    json request;
    json answer;
  };
  // Updates are stricter than creations: " SHOP_7 " was trimmed and accepted there, but " MAIN "
  // is refused here, with its blanks quoted in the message.
  const std::vector<Case> refused = {
      {{{"code", " MAIN "}}, error("VALIDATION", "Invalid location code format:  MAIN ")},
      {{{"code", ""}}, error("VALIDATION", "Invalid location code format: ")},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(failed("inv_update_location", {{"id", id}, {"request", c.request}}), c.answer);
  }
  // Another live location's code: the store's unique rule.
  create(base("OTHER"));
  // A taken code is reported differently here: a creation answers DUPLICATE_LOCATION_CODE, an
  // update the general CONFLICT.
  EXPECT_EQ(failed("inv_update_location", {{"id", id}, {"request", {{"code", "OTHER"}}}}),
            error("CONFLICT", "A record with this unique identifier or value already exists."));
  // Still the version of the one accepted update, so the refusals above did not touch the row.
  EXPECT_EQ(get(id)["version"], 1);
}

TEST_F(LocationCommands, DeleteRefusalsComeInTheirOrder) {
  const std::string p1 = product("P1");
  const std::string p2 = product("P2");
  auto def_req = base("DEF");
  def_req["isDefault"] = true;
  const auto def = create(def_req)["id"].get<std::string>();
  const auto stocked = create(base("STOCKED"))["id"].get<std::string>();
  const auto empty = create(base("EMPTY"))["id"].get<std::string>();
  // Quantities are passed as positive text and the type gives the direction. A removal may take
  // stock below zero, which the cases below depend on.
  const auto adjust = [&](const std::string& loc, const std::string& p, const char* type,
                          const char* qty) {
    ok("inv_create_adjustment", {{"req", adjustment(p, loc, type, qty, unit_pc)}});
  };
  // The default location also gets stock, so its refusal below shows that the default check comes
  // before the inventory check. After these lines STOCKED holds 5 of P1 and -2 of P2, and EMPTY
  // holds 3 - 3 = 0 of P1 and -1 of P2.
  adjust(def, p1, "add", "5");
  adjust(stocked, p1, "add", "5");
  adjust(stocked, p2, "remove", "2");
  adjust(empty, p1, "add", "3");
  adjust(empty, p1, "remove", "3");
  adjust(empty, p2, "remove", "1");

  EXPECT_EQ(failed("inv_delete_location", {{"id", def}}),
            error("VALIDATION", "Cannot delete default location"));
  // Only P1 is counted; P2 stands at -2.
  EXPECT_EQ(failed("inv_delete_location", {{"id", stocked}}),
            error("LOCATION_HAS_INVENTORY",
                  "Location has inventory: 1 products must be transferred before deleting"));
  // Brings P2 to -2 + 7 = 5, so the count in the message rises to 2.
  adjust(stocked, p2, "add", "7");
  EXPECT_EQ(failed("inv_delete_location", {{"id", stocked}}),
            error("LOCATION_HAS_INVENTORY",
                  "Location has inventory: 2 products must be transferred before deleting"));
  // Zero and negative stock do not hold a location.
  EXPECT_EQ(ok("inv_delete_location", {{"id", empty}}), nullptr);
  EXPECT_EQ(failed("inv_delete_location", {{"id", empty}}),
            error("NOT_FOUND", kUnexpectedLocation));
  EXPECT_EQ(failed("inv_get_location", {{"id", empty}}), error("NOT_FOUND", kUnexpectedLocation));
  // Deletion is soft: the row stays with deleted_at set and its version raised from 0 to 1.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM locations WHERE deleted_at IS NOT NULL AND version = "
                  "1"),
            1);
  // The deleted location's code is free again.
  create(base("EMPTY"));
  // Without the permission nothing else is looked at.
  grant({"location:read"});
  // This location would be refused as the default one, so FORBIDDEN here proves the permission is
  // checked first.
  EXPECT_EQ(failed("inv_delete_location", {{"id", def}}),
            error("FORBIDDEN", "Unauthorized: location:delete"));
}

TEST_F(LocationCommands, ReadsPermissionsAndIdentifiers) {
  create(base("B2", "beta"));
  create(base("A1", "Alpha"));
  auto inactive = base("C3", "Gamma");
  inactive["isActive"] = false;
  const auto gamma = create(inactive);
  const auto listed = ok("inv_list_locations");
  ASSERT_EQ(listed.size(), 3U);
  // The database's byte order: upper case before lower case.
  EXPECT_EQ(listed[0]["name"], "Alpha");
  // Gamma is inactive and is listed all the same.
  EXPECT_EQ(listed[1]["name"], "Gamma");
  EXPECT_EQ(listed[2]["name"], "beta");

  // The cast to unsigned char is required because std::toupper is undefined for negative values
  // other than EOF.
  std::string upper = gamma["id"].get<std::string>();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Identifiers are read in upper case and within braces too, and still find the row stored under
  // the plain form.
  EXPECT_EQ(get("{" + upper + "}")["code"], "C3");
  EXPECT_EQ(failed("inv_get_location", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("inv_get_location", {{"id", Uuid::new_v4().to_string()}}),
            error("NOT_FOUND", kUnexpectedLocation));

  grant({});
  EXPECT_EQ(failed("inv_list_locations"), error("FORBIDDEN", "Unauthorized: location:list"));
  // The id is well formed but unknown: the answer is FORBIDDEN, not NOT_FOUND, so the permission
  // is checked before the row is looked for.
  EXPECT_EQ(failed("inv_get_location", {{"id", Uuid::new_v4().to_string()}}),
            error("FORBIDDEN", "Unauthorized: location:read"));
  EXPECT_EQ(failed("inv_create_location", {{"req", base("X")}}),
            error("FORBIDDEN", "Unauthorized: location:create"));
  EXPECT_EQ(failed("inv_update_location", {{"id", gamma["id"]}, {"request", json::object()}}),
            error("FORBIDDEN", "Unauthorized: location:update"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM locations"), 3);

  // Without a session: the delete looks at the session before the identifier.
  exec("DELETE FROM user_profile_cache");
  EXPECT_EQ(failed("inv_delete_location", {{"id", "abc"}}),
            error("INTERNAL", "No active session found"));
  // The read goes the other way round: the same bad id is refused before the missing session is
  // noticed.
  EXPECT_EQ(failed("inv_get_location", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
}

}  // namespace

namespace {

TEST_F(LocationCommands, EachChangeRecordsItsRowsInsideItsTransaction) {
  const auto made = create(base("OUT"));
  const std::string id = made["id"].get<std::string>();
  EXPECT_EQ(outbox(), (std::vector<std::string>{"locations create 0", "audit_logs create 0"}));

  // A refusal writes nothing, the outbox included.
  failed("inv_create_location", {{"req", base("OUT")}});
  failed("inv_update_location", {{"id", id}, {"request", {{"code", "bad code"}}}});
  EXPECT_EQ(outbox().size(), 2U);

  // Cleared so that the next comparison sees the rows of the update alone.
  exec("DELETE FROM sync_outbox");
  ok("inv_update_location", {{"id", id}, {"request", {{"name", "Outer"}}}});
  // The change's own audit row; the ones sent before do not come again.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"locations update 0", "audit_logs create 0"}));

  exec("DELETE FROM sync_outbox");
  ok("inv_delete_location", {{"id", id}});
  // The delete is recorded on version 1, since the rename above had raised the location from 0;
  // the audit row is new and stays at 0.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"locations delete 1", "audit_logs create 0"}));
}

}  // namespace
