// The price level commands through the real command engine on a migrated
// SQLCipher database: create, read, update, delete and reorder, the default
// level rule, slug duplicates, version conflicts, the permission and
// identifier failures, the audit rows and what is (and is not) recorded in
// the change outbox.
#include "catalog_fixture.hpp"

#include "support/log_capture.hpp"

namespace {

using ferrovane::testing::CatalogCommands;
using nlohmann::json;

constexpr std::string_view kUnexpectedPriceLevel =
    "An unexpected error occurred. Please contact support if this persists.";
constexpr std::string_view kDatabasePriceLevel =
    "An unexpected database error occurred. Please try again or contact support.";

class PriceLevelCommands : public CatalogCommands {
 protected:
  void SetUp() override {
    CatalogCommands::SetUp();
    sign_in();
    grant({"price_level:read", "price_level:list", "price_level:create", "price_level:update",
           "price_level:delete"});
  }

  json create(const std::string& slug, int priority, bool is_default,
              std::optional<std::string> description = std::nullopt) {
    json req{{"name", "Level " + slug},
             {"slug", slug},
             {"priority", priority},
             {"isDefault", is_default}};
    if (description) req["description"] = *description;
    return ok("catalog_create_price_level", {{"req", req}});
  }
  json update(const json& level, json patch) {
    if (!patch.contains("version")) patch["version"] = level["version"];
    return call_update(level["id"], patch);
  }
  json call_update(const json& id, const json& patch) {
    auto a = call("catalog_update_price_level", {{"id", id}, {"req", patch}});
    return json::parse(a.json_text);
  }
  json get(const json& level) { return ok("catalog_get_price_level", {{"id", level["id"]}}); }
  json list() { return ok("catalog_list_price_levels"); }
  json reorder(const std::vector<json>& ids) {
    return ok("catalog_reorder_price_levels", {{"req", {{"ids", ids}}}});
  }

  // A level written straight into the table (no audit row, no outbox row).
  std::string insert_level(const std::string& slug, int priority, bool is_default,
                           int version = 0) {
    const std::string id = Uuid::now_v7().to_string();
    exec(
        "INSERT INTO price_levels (id, tenant_id, name, slug, priority, is_default, version, "
        "created_at, updated_at) "
        "VALUES ($1, $2, $3, $3, CAST($4 AS INTEGER), CAST($5 AS INTEGER), CAST($6 AS INTEGER), "
        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {id, tenant.to_string(), slug, std::to_string(priority), is_default ? "1" : "0",
         std::to_string(version)});
    return id;
  }

  std::vector<std::string> slugs(const json& levels) {
    std::vector<std::string> out;
    for (const auto& l : levels) out.push_back(l["slug"]);
    return out;
  }
  std::vector<std::string> defaults() {
    std::vector<std::string> out;
    for (const auto& l : list()) {
      if (l["isDefault"].get<bool>()) out.push_back(l["slug"]);
    }
    return out;
  }
  json audit_states(const std::string& action, const std::string& id) {
    const auto row = pool_->fetch_one(
        "SELECT before_state, after_state FROM audit_logs WHERE action = $1 AND resource_type = "
        "'price_level' AND "
        "resource_id = $2 ORDER BY performed_at DESC, id DESC LIMIT 1",
        {ferrovane::persistence::db::Value::text(action),
         ferrovane::persistence::db::Value::text(id)});
    auto read = [&](const char* column) {
      return row.is_null(column) ? json() : json::parse(row.text(column));
    };
    return json{{"before", read("before_state")}, {"after", read("after_state")}};
  }
  std::int64_t outbox(const std::string& table = "price_levels") {
    return count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = $1", {table});
  }
  std::int64_t rows() { return count("SELECT COUNT(*) AS n FROM price_levels"); }
};

TEST_F(PriceLevelCommands, CreateReadAndListByPriority) {
  EXPECT_EQ(list(), json::array());  // a tenant without levels

  // The first level need not be the default.
  const auto wholesale = create("wholesale", 5, false, "Trade buyers");
  EXPECT_EQ(wholesale["version"], 0);
  EXPECT_EQ(wholesale["isDefault"], false);
  EXPECT_EQ(wholesale["description"], "Trade buyers");
  EXPECT_EQ(wholesale["tenantId"], tenant.to_string());
  EXPECT_EQ(wholesale["createdAt"], wholesale["updatedAt"]);
  EXPECT_EQ(defaults(), std::vector<std::string>{});

  const auto retail = create("retail", 0, false);
  EXPECT_FALSE(retail.contains("description"));  // left out, not null
  create("vip", 9, false);
  EXPECT_EQ(slugs(list()), (std::vector<std::string>{"retail", "wholesale", "vip"}));

  EXPECT_EQ(get(wholesale), wholesale);
  // Any standard UUID form names the level.
  std::string upper = wholesale["id"];
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ok("catalog_get_price_level", {{"id", "{" + upper + "}"}}), wholesale);
  EXPECT_EQ(failed("catalog_get_price_level", {{"id", Uuid::now_v7().to_string()}}),
            error("NOT_FOUND", kUnexpectedPriceLevel));

  // Names and slugs are stored as sent: no trimming, no slug pattern locally.
  EXPECT_EQ(create(" Odd Slug! ", 1, false)["slug"], " Odd Slug! ");

  const auto states = audit_states("price_level:create", wholesale["id"]);
  EXPECT_TRUE(states["before"].is_null());
  EXPECT_EQ(states["after"]["slug"], "wholesale");
  EXPECT_EQ(states["after"]["isDefault"], false);
}

TEST_F(PriceLevelCommands, DefaultMovesToTheLevelThatTakesIt) {
  const auto a = create("a", 0, true);
  const auto b = create("b", 1, true);
  EXPECT_EQ(defaults(), std::vector<std::string>{"b"});
  auto a_now = get(a);
  EXPECT_EQ(a_now["version"], 1);  // the cleared flag is a write of its own
  EXPECT_NE(a_now["updatedAt"], a["updatedAt"]);
  EXPECT_EQ(get(b)["version"], 0);

  // Taking the flag back by update clears b again.
  const auto a_default = update(a_now, {{"isDefault", true}});
  EXPECT_EQ(a_default["isDefault"], true);
  EXPECT_EQ(a_default["version"], 2);
  EXPECT_EQ(defaults(), std::vector<std::string>{"a"});
  EXPECT_EQ(get(b)["version"], 1);

  // Already the default: still a write (version + 1), still the only one.
  const auto again = update(a_default, {{"isDefault", true}});
  EXPECT_EQ(again["version"], 3);
  EXPECT_EQ(defaults(), std::vector<std::string>{"a"});
  EXPECT_EQ(get(b)["version"], 1);

  // Switching off a level that is not the default needs nothing.
  EXPECT_EQ(update(get(b), {{"isDefault", false}})["version"], 2);
}

TEST_F(PriceLevelCommands, TheOnlyDefaultCannotBeSwitchedOff) {
  const auto a = create("a", 0, true);
  create("b", 1, false);
  const json required =
      error("PRICE_LEVEL_DEFAULT_REQUIRED", "At least one default price level is required");
  EXPECT_EQ(update(a, {{"isDefault", false}, {"name", "Renamed"}}), required);
  EXPECT_EQ(update(a, {{"isDefault", false}, {"version", 7}}),
            required);  // before the version is looked at
  EXPECT_EQ(get(a), a);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'price_level:update'"), 0);

  // With another live default (only reachable through other writers) it may go.
  insert_level("legacy", 3, true);
  const auto off = update(a, {{"isDefault", false}});
  EXPECT_EQ(off["isDefault"], false);
  EXPECT_EQ(defaults(), std::vector<std::string>{"legacy"});
}

TEST_F(PriceLevelCommands, UpdatePatchesOnlyTheGivenFieldsWithTheVersionCheck) {
  const auto level = create("retail", 2, false, "Walk-in");
  // Only the version: still a write.
  const auto touched = update(level, json::object());
  EXPECT_EQ(touched["version"], 1);
  EXPECT_EQ(touched["description"], "Walk-in");
  EXPECT_EQ(touched["name"], level["name"]);

  // Null and absent leave fields as stored; the description cannot be cleared.
  const auto renamed =
      update(touched, {{"name", "Retail"}, {"description", nullptr}, {"priority", 4}});
  EXPECT_EQ(renamed["name"], "Retail");
  EXPECT_EQ(renamed["priority"], 4);
  EXPECT_EQ(renamed["description"], "Walk-in");
  EXPECT_EQ(renamed["version"], 2);
  auto states = audit_states("price_level:update", level["id"]);
  // Only the changed keys are kept in the two states.
  EXPECT_EQ(states["before"]["name"], "Level retail");
  EXPECT_EQ(states["before"]["priority"], 2);
  EXPECT_EQ(states["before"]["version"], 1);
  EXPECT_FALSE(states["before"].contains("description"));
  EXPECT_FALSE(states["before"].contains("slug"));
  EXPECT_EQ(states["after"]["name"], "Retail");

  // A stale version changes nothing; a default-setting write with it neither
  // touches the other levels.
  const auto other = create("other", 0, true);
  EXPECT_EQ(update(touched, {{"name", "Stale"}}), error("CONFLICT", kUnexpectedPriceLevel));
  EXPECT_EQ(update(touched, {{"isDefault", true}}), error("CONFLICT", kUnexpectedPriceLevel));
  EXPECT_EQ(get(level), renamed);
  EXPECT_EQ(get(other), other);

  // A deleted level is gone for updates too.
  ok("catalog_delete_price_level", {{"id", level["id"]}});
  EXPECT_EQ(update(renamed, {{"name", "Back"}}), error("NOT_FOUND", kUnexpectedPriceLevel));
  EXPECT_EQ(call_update(Uuid::now_v7().to_string(), {{"version", 0}}),
            error("NOT_FOUND", kUnexpectedPriceLevel));
}

TEST_F(PriceLevelCommands, SlugsAreUniqueAmongLiveLevels) {
  const auto retail = create("retail", 0, true);
  const auto wholesale = create("wholesale", 1, false);
  const std::int64_t before = rows();

  const json duplicate =
      error("PRICE_LEVEL_SLUG_DUPLICATE", "A price level with slug 'retail' already exists.");
  EXPECT_EQ(
      failed("catalog_create_price_level",
             {{"req", {{"name", "R"}, {"slug", "retail"}, {"priority", 3}, {"isDefault", false}}}}),
      duplicate);
  // The default-setting create rolls back whole: retail keeps its flag and version.
  EXPECT_EQ(
      failed("catalog_create_price_level",
             {{"req", {{"name", "R"}, {"slug", "retail"}, {"priority", 3}, {"isDefault", true}}}}),
      duplicate);
  EXPECT_EQ(get(retail), retail);
  EXPECT_EQ(update(wholesale, {{"slug", "retail"}}), duplicate);
  EXPECT_EQ(update(wholesale, {{"slug", "retail"}, {"isDefault", true}}), duplicate);
  EXPECT_EQ(get(retail), retail);
  EXPECT_EQ(get(wholesale), wholesale);
  EXPECT_EQ(rows(), before);

  // A blank slug has the short message.
  create("  ", 5, false);
  EXPECT_EQ(
      failed("catalog_create_price_level",
             {{"req", {{"name", "B"}, {"slug", "  "}, {"priority", 6}, {"isDefault", false}}}}),
      error("PRICE_LEVEL_SLUG_DUPLICATE", "A price level with this slug already exists."));

  // The slug of a deleted level is free again.
  ok("catalog_delete_price_level", {{"id", wholesale["id"]}});
  EXPECT_EQ(create("wholesale", 1, false)["slug"], "wholesale");
}

TEST_F(PriceLevelCommands, TableChecksAndArgumentReadersRefuseBadValues) {
  const json negative{{"name", "N"}, {"slug", "neg"}, {"priority", -1}, {"isDefault", true}};
  const auto keep = create("keep", 0, true);
  EXPECT_EQ(failed("catalog_create_price_level", {{"req", negative}}),
            error("INTERNAL", kDatabasePriceLevel));
  EXPECT_EQ(update(keep, {{"priority", -3}}), error("INTERNAL", kDatabasePriceLevel));
  EXPECT_EQ(get(keep), keep);

  // Refused by the argument readers before the command runs: a plain text answer.
  json too_big = negative;
  too_big["priority"] = 2147483648LL;
  EXPECT_TRUE(failed("catalog_create_price_level", {{"req", too_big}}).is_string());
  EXPECT_TRUE(call_update(keep["id"], {{"name", "No version"}}).is_string());
  EXPECT_TRUE(failed("catalog_reorder_price_levels", {{"req", {{"ids", {keep["id"], "nope"}}}}})
                  .is_string());
  EXPECT_TRUE(failed("catalog_reorder_price_levels", {{"req", json::object()}}).is_string());
  // The array forms.
  EXPECT_EQ(ok("catalog_create_price_level", {{"req", {"Arr", "arr", nullptr, 4, false}}})["slug"],
            "arr");
  EXPECT_TRUE(failed("catalog_create_price_level", {{"req", {"Arr", "arr2"}}}).is_string());

  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs"), 2);
}

TEST_F(PriceLevelCommands, ReorderWritesPositionsInListOrder) {
  const auto a = create("a", 0, false);
  const auto b = create("b", 1, false);
  const auto c = create("c", 2, false);
  const std::int64_t queued = outbox();

  auto levels = reorder({c["id"], a["id"], b["id"]});
  EXPECT_EQ(slugs(levels), (std::vector<std::string>{"c", "a", "b"}));
  for (const auto& l : levels) EXPECT_EQ(l["version"], 1);
  EXPECT_EQ(levels[0]["priority"], 0);
  EXPECT_EQ(levels[2]["priority"], 2);

  // An unknown id still takes its position.
  levels = reorder({Uuid::now_v7().to_string(), a["id"], b["id"]});
  EXPECT_EQ(get(a)["priority"], 1);
  EXPECT_EQ(get(b)["priority"], 2);
  EXPECT_EQ(get(c)["priority"], 0);  // not listed: kept

  // Listed twice: the last position wins, one version per listing.
  const auto a_version = get(a)["version"].get<std::int64_t>();
  reorder({a["id"], b["id"], a["id"]});
  EXPECT_EQ(get(a)["priority"], 2);
  EXPECT_EQ(get(b)["priority"], 1);
  EXPECT_EQ(get(a)["version"], a_version + 2);

  // Nothing listed: nothing written, the current list answered.
  const auto current = list();
  EXPECT_EQ(reorder({}), current);

  // The positions merge into the levels' waiting creates; no audit row.
  EXPECT_EQ(outbox(), queued);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action <> 'price_level:create'"), 0);

  // Once the creates are sent, a reorder queues each moved level as an
  // update from its version before the move, so that the next upload of the
  // level is not refused as a conflict.
  exec("DELETE FROM sync_outbox");
  const auto b_version = get(b)["version"].get<std::int64_t>();
  reorder({b["id"], c["id"]});
  EXPECT_EQ(outbox(), 2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE record_id = $1 AND action = "
                  "'update' AND base_version = $2",
                  {b["id"].get<std::string>(), std::to_string(b_version)}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE record_id = $1",
                  {a["id"].get<std::string>()}),
            0);
}

TEST_F(PriceLevelCommands, DeleteRetiresTheLevelEvenTheDefault) {
  const std::string legacy = insert_level("legacy", 0, true, 4);
  ok("catalog_delete_price_level", {{"id", legacy}});
  EXPECT_EQ(list(), json::array());
  EXPECT_EQ(defaults(), std::vector<std::string>{});
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM price_levels WHERE id = $1 AND version = 5 AND "
                  "deleted_at IS NOT NULL",
                  {legacy}),
            1);
  EXPECT_EQ(audit_states("price_level:delete", legacy)["before"]["slug"], "legacy");
  EXPECT_TRUE(audit_states("price_level:delete", legacy)["after"].is_null());
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'price_levels' AND "
                  "record_id = $1 AND "
                  "action = 'delete' AND base_version = 4 AND data_json IS NULL",
                  {legacy}),
            1);

  // Twice: the row changes once; an unknown id succeeds with an audit row
  // without before state and a delete queued from version 0.
  EXPECT_EQ(ok("catalog_delete_price_level", {{"id", legacy}}), nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM price_levels WHERE id = $1 AND version = 5", {legacy}),
            1);
  const std::string unknown = Uuid::now_v7().to_string();
  EXPECT_EQ(ok("catalog_delete_price_level", {{"id", unknown}}), nullptr);
  EXPECT_TRUE(audit_states("price_level:delete", unknown)["before"].is_null());
  EXPECT_EQ(
      count("SELECT COUNT(*) AS n FROM sync_outbox WHERE record_id = $1 AND action = 'delete' AND "
            "base_version = 0",
            {unknown}),
      1);
}

TEST_F(PriceLevelCommands, CreateAndUpdateQueueTheLevelAndItsAuditRowsOnly) {
  const auto a = create("a", 0, true);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'price_levels' AND "
                  "record_id = $1 AND "
                  "action = 'create' AND base_version = 0",
                  {a["id"].get<std::string>()}),
            1);
  EXPECT_EQ(outbox("audit_logs"), 1);

  // b takes the default: b, its audit row and a's cleared flag are queued.
  exec("DELETE FROM sync_outbox");
  const auto b = create("b", 1, true);
  EXPECT_EQ(outbox(), 2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE record_id = $1",
                  {b["id"].get<std::string>()}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE record_id = $1 AND action = "
                  "'update' AND base_version = 0 AND json_extract(data_json, '$.is_default') = 0",
                  {a["id"].get<std::string>()}),
            1);
  EXPECT_EQ(outbox("audit_logs"), 1);

  exec("DELETE FROM sync_outbox");
  const auto renamed = update(b, {{"name", "Bee"}});
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'price_levels' AND "
                  "record_id = $1 AND "
                  "action = 'update' AND base_version = 0",
                  {b["id"].get<std::string>()}),
            1);
  // The update's own audit row; the create's was sent before.
  EXPECT_EQ(outbox("audit_logs"), 1);
  EXPECT_EQ(renamed["version"], 1);

  // Failures queue nothing.
  exec("DELETE FROM sync_outbox");
  EXPECT_FALSE(
      call("catalog_create_price_level",
           {{"req", {{"name", "B"}, {"slug", "b"}, {"priority", 0}, {"isDefault", false}}}})
          .ok);
  EXPECT_EQ(update(b, {{"name", "stale"}})["code"], "CONFLICT");
  EXPECT_EQ(update(renamed, {{"isDefault", false}})["code"], "PRICE_LEVEL_DEFAULT_REQUIRED");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);
  // a takes the default back by update: b's cleared flag is queued with it.
  update(get(a), {{"isDefault", true}});
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE record_id = $1 AND action = "
                  "'update' AND base_version = 1",
                  {b["id"].get<std::string>()}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE record_id = $1",
                  {a["id"].get<std::string>()}),
            1);
}

// The level, its audit row and its outbox rows are written together or not at
// all: a committed level without its outbox rows would never be uploaded.
TEST_F(PriceLevelCommands, AFailedAuditInsertUndoesTheChangeAndQueuesNothing) {
  exec(
      "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'audit "
      "refused'); END");
  EXPECT_EQ(failed("catalog_create_price_level",
                   {{"req",
                     {{"name", "Kept"}, {"slug", "kept"}, {"priority", 0}, {"isDefault", false}}}}),
            error("INTERNAL", kDatabasePriceLevel));
  EXPECT_EQ(slugs(list()), std::vector<std::string>{});
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);
}

TEST_F(PriceLevelCommands, RefusalsAndIdentifiers) {
  const auto level = create("retail", 0, true);
  grant({"product:read"});
  for (auto [name, payload] : std::initializer_list<std::pair<const char*, json>>{
           {"catalog_list_price_levels", json::object()},
           {"catalog_get_price_level", {{"id", level["id"]}}},
           {"catalog_reorder_price_levels", {{"req", {{"ids", {level["id"]}}}}}},
           {"catalog_create_price_level",
            {{"req", {{"name", "X"}, {"slug", "x"}, {"priority", 1}, {"isDefault", true}}}}},
           {"catalog_update_price_level",
            {{"id", level["id"]}, {"req", {{"name", "Y"}, {"version", 0}}}}},
           {"catalog_delete_price_level", {{"id", level["id"]}}}}) {
    EXPECT_EQ(failed(name, payload), error("UNAUTHORIZED", kUnexpectedPriceLevel)) << name;
  }
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM price_levels WHERE version = 0 AND is_default = 1 AND "
                  "deleted_at IS NULL"),
            1);

  EXPECT_EQ(failed("catalog_get_price_level", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(call_update("abc", {{"version", 0}}), error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("catalog_delete_price_level", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));

  // Without a session: get and update check the id first, delete resolves the context first.
  exec("DELETE FROM user_profile_cache");
  EXPECT_EQ(failed("catalog_get_price_level", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(call_update("abc", {{"version", 0}}), error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("catalog_delete_price_level", {{"id", "abc"}}),
            error("INTERNAL", "No active session found"));
  EXPECT_EQ(failed("catalog_list_price_levels"), error("INTERNAL", "No active session found"));
}

TEST_F(PriceLevelCommands, AFailureIsLoggedOnceInTheCommandSpanWithItsArguments) {
  using ferrovane::platform::logging::Level;
  using ferrovane::platform::logging::Record;
  create("retail", 0, true);
  auto errors_of = [](const ferrovane::testing::LogCapture& logs) {
    std::vector<Record> out;
    for (const auto& r : logs.records()) {
      if (r.level == Level::error) out.push_back(r);
    }
    return out;
  };
  {
    ferrovane::testing::LogCapture logs;
    failed(
        "catalog_create_price_level",
        {{"req", {{"name", "Again"}, {"slug", "retail"}, {"priority", 1}, {"isDefault", false}}}});
    const auto errors = errors_of(logs);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].target, "desktop_app_lib::commands::catalog::price_levels");
    EXPECT_EQ(errors[0].field("error"),
              "[PRICE_LEVEL_SLUG_DUPLICATE]: A price level with slug 'retail' already exists.");
    ASSERT_EQ(errors[0].spans.size(), 1u);
    EXPECT_EQ(errors[0].spans[0].name, "catalog_create_price_level");
    EXPECT_NE(errors[0].spans[0].field("req").find("CreatePriceLevelRequest"), std::string::npos);
    EXPECT_NE(errors[0].spans[0].field("req").find("\"Again\""), std::string::npos);
  }
  {
    ferrovane::testing::LogCapture logs;
    call_update("abc", {{"version", 0}});
    const auto errors = errors_of(logs);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].field("error"), "[INVALID_ID]: Invalid identifier: abc");
    ASSERT_EQ(errors[0].spans.size(), 1u);
    EXPECT_EQ(errors[0].spans[0].name, "catalog_update_price_level");
    EXPECT_EQ(errors[0].spans[0].field("id"), "abc");
  }
}

}  // namespace
