// The stand-in with its rows in PostgreSQL, at the edges the server functions
// leave to their caller: records of another workspace, audit rows that are
// written once, refusals of the database, and the administration rows the
// stand-in writes itself. The pushes are raw API calls, so the checks see
// exactly what a device would send.
#include <set>

#include "integration/sync/sync_device.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

class StandinPostgres : public StandinStoreHolder, public StandinTest {
 protected:
  StandinPostgres() : StandinStoreHolder(StandinStore::Postgres), StandinTest(store_args_) {}

  void SetUp() override {
    FV_REQUIRE_PG();
    for (const char* slug : {"acme", "other"}) {
      const json ids = seed({{"tenant", {{"slug", slug}}},
                             {"users",
                              {{{"email", std::string("owner@") + slug + ".test"},
                                {"password", "pass-owner"},
                                {"roles", {"Owner"}}}}}});
      tenants_[slug] = ids.at("tenantId").get<std::string>();
      const Answer signed_in = login(std::string("owner@") + slug + ".test", "pass-owner", kDevice);
      ASSERT_EQ(signed_in.status, 200) << signed_in.text;
      tokens_[slug] = signed_in.body["data"]["accessToken"].get<std::string>();
    }
    pg_ = db::open_postgres_pool(store_database_->conninfo(), {});
  }
  void TearDown() override {
    if (pg_) pg_->close();
  }

  json push(const std::string& slug, const json& changes) {
    const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(tokens_.at(slug)));
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body["data"]["results"];
  }
  json pull(const std::string& slug, std::int64_t since) {
    const Answer a = post("/v1/sync/pull", {{"since_version", since}}, bearer(tokens_.at(slug)));
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body["data"];
  }

  // A whole price-level row as a device pushes it.
  static json level(const std::string& name, const std::optional<std::string>& tenant = {}) {
    json row = {{"name", name},
                {"slug", "slug-" + name},
                {"description", nullptr},
                {"priority", 1},
                {"is_default", 0},
                {"deleted_at", nullptr},
                {"created_at", "2026-03-01T10:00:00.000Z"}};
    if (tenant) row["tenant_id"] = *tenant;
    return row;
  }

  std::string stored(const std::string& sql, const std::string& id) {
    return pg_->fetch_one(sql, {db::Value::text(id)}).text("v");
  }

  static constexpr const char* kDevice = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1";
  static constexpr const char* kOtherDevice = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2";
  std::map<std::string, std::string> tenants_;
  std::map<std::string, std::string> tokens_;
  std::shared_ptr<db::Pool> pg_;
};

// The server functions would take such a record over by its id (their upsert
// writes every column, the tenant's too); the stand-in refuses it first.
TEST_F(StandinPostgres, AnotherWorkspacesRecordIsRefusedAndLeftUnchanged) {
  const std::string id = level_id(1);
  const json created = push("other", json::array({json{{"change_id", "o-1"},
                                                       {"table", "price_levels"},
                                                       {"id", id},
                                                       {"base_version", 0},
                                                       {"action", "create"},
                                                       {"data", level("theirs")}}}));
  ASSERT_EQ(created[0]["status"], "accepted") << created.dump();
  const std::int64_t version = created[0]["server_version"].get<std::int64_t>();
  const std::string row_sql =
      "SELECT tenant_id::text || '|' || name || '|' || version || '|' || (deleted_at IS NULL) "
      "AS v FROM price_levels WHERE id = $1::uuid";
  const std::string before = stored(row_sql, id);

  struct Case {
    const char* name;
    const char* action;
    std::int64_t base;
    bool own_tenant_id;
  };
  for (const Case c : {Case{"update", "update", version, false},
                       Case{"update naming its own workspace", "update", version, true},
                       Case{"create", "create", 0, false},
                       Case{"create naming its own workspace", "create", 0, true},
                       Case{"delete", "delete", version, false}}) {
    SCOPED_TRACE(c.name);
    json change = {{"change_id", std::string("a-") + c.name},
                   {"table", "price_levels"},
                   {"id", id},
                   {"base_version", c.base},
                   {"action", c.action}};
    if (std::string(c.action) != "delete")
      change["data"] =
          level("mine", c.own_tenant_id ? std::optional(tenants_["acme"]) : std::nullopt);
    if (c.own_tenant_id) change["tenant_id"] = tenants_["acme"];
    const json results = push("acme", json::array({change}));
    EXPECT_EQ(results[0]["status"], "error") << results.dump();
    EXPECT_EQ(results[0]["error"]["code"], "SYNC_TENANT_MISMATCH");
    EXPECT_EQ(stored(row_sql, id), before);
  }
  EXPECT_EQ(stored("SELECT count(*)::text AS v FROM sync_row_state WHERE record_id = $1::uuid", id),
            "1");
  // Nothing of it reaches the other workspace's devices.
  const json pulled = pull("acme", 0);
  for (const auto& change : pulled["changes"]) EXPECT_NE(change["id"], id);
}

// A change the database refuses fails alone; the rest of the push is applied,
// and a stale base is answered with the server's row.
TEST_F(StandinPostgres, RefusedChangesFailAloneAndConflictsCarryTheServerRow) {
  json bad = level("bad");
  bad.erase("name");  // NOT NULL on the server
  const json first = push("acme", {{{"change_id", "c-1"},
                                    {"table", "price_levels"},
                                    {"id", level_id(11)},
                                    {"base_version", 0},
                                    {"action", "create"},
                                    {"data", bad}},
                                   {{"change_id", "c-2"},
                                    {"table", "price_levels"},
                                    {"id", level_id(12)},
                                    {"base_version", 0},
                                    {"action", "create"},
                                    {"data", level("good")}}});
  EXPECT_EQ(first[0]["status"], "error");
  EXPECT_EQ(first[0]["error"]["code"], "SYNC_APPLY_FAILED");
  EXPECT_NE(first[0]["error"]["message"].get<std::string>().find("name"), std::string::npos)
      << first[0].dump();
  ASSERT_EQ(first[1]["status"], "accepted") << first[1].dump();
  const std::int64_t version = first[1]["server_version"].get<std::int64_t>();
  EXPECT_EQ(first[1]["server_row"]["name"], "good");
  EXPECT_EQ(first[1]["server_row"]["version"], version);

  // The same change again answers as before; a new one on an old base conflicts.
  json again = {{"change_id", "c-2"}, {"table", "price_levels"}, {"id", level_id(12)},
                {"base_version", 0},  {"action", "create"},      {"data", level("good")}};
  const json replay = push("acme", json::array({again}));
  EXPECT_EQ(replay[0]["status"], "accepted");
  EXPECT_EQ(replay[0]["server_version"], version);
  const json edit = push("acme", json::array({json{{"change_id", "c-3"},
                                                   {"table", "price_levels"},
                                                   {"id", level_id(12)},
                                                   {"base_version", version},
                                                   {"action", "update"},
                                                   {"data", level("edited")}}}));
  ASSERT_EQ(edit[0]["status"], "accepted") << edit.dump();
  const json stale = push("acme", json::array({json{{"change_id", "c-4"},
                                                    {"table", "price_levels"},
                                                    {"id", level_id(12)},
                                                    {"base_version", version - 5},
                                                    {"action", "update"},
                                                    {"data", level("late")}}}));
  EXPECT_EQ(stale[0]["status"], "conflict");
  EXPECT_EQ(stale[0]["server_version"], edit[0]["server_version"]);
  EXPECT_EQ(stale[0]["server_row"]["name"], "edited");
  EXPECT_EQ(stored("SELECT name AS v FROM price_levels WHERE id = $1::uuid", level_id(12)),
            "edited");
}

// Another device's change conflicts once the row has moved past its base. A
// change equal to the stored row (but for its version and times) writes
// nothing and takes no version, so a change of another device built on the
// same version is still current there and is taken; a change that moves the
// row leaves the other device's change on the old version a conflict, and
// the row as the first device wrote it.
TEST_F(StandinPostgres, AnotherDevicesChangeConflictsOnlyOnceTheRowMovedPastItsBase) {
  const Answer other_device = login("owner@acme.test", "pass-owner", kOtherDevice);
  ASSERT_EQ(other_device.status, 200) << other_device.text;
  const std::string other_token = other_device.body["data"]["accessToken"].get<std::string>();
  const auto push_from = [&](const std::string& token, const char* change_id, std::int64_t base,
                             const char* action, const std::string& name) {
    const Answer a = post("/v1/sync/push",
                          {{"changes", json::array({json{{"change_id", change_id},
                                                         {"table", "price_levels"},
                                                         {"id", level_id(41)},
                                                         {"base_version", base},
                                                         {"action", action},
                                                         {"data", level(name)}}})}},
                          bearer(token));
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body["data"]["results"][0];
  };
  const std::string row_sql =
      "SELECT name || '|' || version AS v FROM price_levels WHERE id = $1::uuid";
  const std::string own_token = tokens_.at("acme");

  const json created = push_from(own_token, "d-1", 0, "create", "one");
  ASSERT_EQ(created["status"], "accepted") << created.dump();
  const std::int64_t v1 = created["server_version"].get<std::int64_t>();

  // The first device's unchanged row: nothing moves.
  const json same = push_from(own_token, "d-2", v1, "update", "one");
  ASSERT_EQ(same["status"], "accepted") << same.dump();
  EXPECT_EQ(same["server_version"], v1);
  const json on_unmoved = push_from(other_token, "e-1", v1, "update", "two");
  ASSERT_EQ(on_unmoved["status"], "accepted") << on_unmoved.dump();
  const std::int64_t v2 = on_unmoved["server_version"].get<std::int64_t>();
  EXPECT_GT(v2, v1);
  EXPECT_EQ(stored(row_sql, level_id(41)), "two|" + std::to_string(v2));

  // The first device's real change moves the row; the other device's change
  // on the version both held is refused and writes nothing.
  const json moved = push_from(own_token, "d-3", v2, "update", "three");
  ASSERT_EQ(moved["status"], "accepted") << moved.dump();
  const std::int64_t v3 = moved["server_version"].get<std::int64_t>();
  const json stale = push_from(other_token, "e-2", v2, "update", "four");
  EXPECT_EQ(stale["status"], "conflict") << stale.dump();
  EXPECT_EQ(stale["server_version"], v3);
  EXPECT_EQ(stale["server_row"]["name"], "three");
  EXPECT_EQ(stored(row_sql, level_id(41)), "three|" + std::to_string(v3));
}

// Changes of one push that name a row an earlier change of the same push
// wrote, or repeat its change id, see that write: each answer carries the row
// as it stood after its own change, and versions follow the push's order.
TEST_F(StandinPostgres, ChangesOfOnePushSeeTheRowsItsEarlierChangesWrote) {
  const auto change = [](const char* change_id, int n, std::int64_t base, const char* action,
                         const std::string& name) {
    return json{{"change_id", change_id}, {"table", "price_levels"}, {"id", level_id(n)},
                {"base_version", base},   {"action", action},        {"data", level(name)}};
  };
  const json results =
      push("acme", {change("b-1", 31, 0, "create", "one"), change("b-2", 32, 0, "create", "two"),
                    change("b-1", 31, 0, "create", "one"), change("b-3", 31, 0, "update", "late"),
                    change("b-4", 33, 0, "create", "three")});
  ASSERT_EQ(results.size(), 5u);
  for (const int i : {0, 1, 2, 4}) ASSERT_EQ(results[i]["status"], "accepted") << results.dump();
  const std::int64_t first = results[0]["server_version"].get<std::int64_t>();
  EXPECT_EQ(results[0]["server_row"]["name"], "one");
  EXPECT_EQ(results[0]["server_row"]["version"], first);
  EXPECT_GT(results[1]["server_version"].get<std::int64_t>(), first);
  EXPECT_EQ(results[1]["server_row"]["name"], "two");
  EXPECT_GT(results[4]["server_version"], results[1]["server_version"]);
  EXPECT_EQ(results[4]["server_row"]["name"], "three");
  // The repeated change id answers the first one's version and writes nothing.
  EXPECT_EQ(results[2]["server_version"], first);
  EXPECT_EQ(results[2]["server_row"]["name"], "one");
  // A base the push's own create has moved past is a conflict with that row.
  EXPECT_EQ(results[3]["status"], "conflict") << results[3].dump();
  EXPECT_EQ(results[3]["server_version"], first);
  EXPECT_EQ(results[3]["server_row"]["name"], "one");
  EXPECT_EQ(stored("SELECT name || '|' || version AS v FROM price_levels WHERE id = $1::uuid",
                   level_id(31)),
            "one|" + std::to_string(first));

  // The change ids are remembered once the push commits.
  const json replay = push("acme", json::array({change("b-2", 32, 0, "create", "other")}));
  EXPECT_EQ(replay[0]["status"], "accepted");
  EXPECT_EQ(replay[0]["server_version"], results[1]["server_version"]);
  EXPECT_EQ(replay[0]["server_row"]["name"], "two");
}

// Audit rows are inserted once and never changed: a repeated row (another
// change id, other content) answers the stored version and mints none.
TEST_F(StandinPostgres, AuditRowsAreWrittenOnceAndNeverChanged) {
  const std::string id = level_id(21);
  const auto audit = [&](const std::string& change_id, const std::string& action,
                         const std::string& kind) {
    return json{{"change_id", change_id},
                {"table", "audit_logs"},
                {"id", id},
                {"base_version", 0},
                {"action", kind},
                {"data",
                 {{"action", action},
                  {"resource_type", "price_level"},
                  {"resource_id", level_id(22)},
                  {"after_state", {{"name", "x"}}},
                  {"success", 1},
                  {"performed_at", "2026-03-01T10:00:00.000Z"}}}};
  };
  const json first = push("acme", json::array({audit("au-1", "price_level:create", "create")}));
  ASSERT_EQ(first[0]["status"], "accepted") << first.dump();
  const std::int64_t version = first[0]["server_version"].get<std::int64_t>();
  const std::string head_sql =
      "SELECT head_version::text AS v FROM tenant_sync_state WHERE tenant_id = $1::uuid";
  const std::string head = stored(head_sql, tenants_["acme"]);

  const json again =
      push("acme", {audit("au-2", "rewritten", "update"), audit("au-3", "deleted", "delete")});
  EXPECT_EQ(again[0]["status"], "accepted");
  EXPECT_EQ(again[0]["server_version"], version);
  EXPECT_EQ(again[0]["server_row"]["action"], "price_level:create");
  EXPECT_EQ(again[1]["status"], "error");
  EXPECT_EQ(again[1]["error"]["code"], "SYNC_INVALID_ACTION");
  const json foreign = push("other", json::array({audit("au-4", "theirs", "create")}));
  EXPECT_EQ(foreign[0]["error"]["code"], "SYNC_TENANT_MISMATCH") << foreign.dump();

  EXPECT_EQ(stored("SELECT action || '|' || version AS v FROM audit_logs WHERE id = $1::uuid", id),
            "price_level:create|" + std::to_string(version));
  EXPECT_EQ(stored("SELECT version::text AS v FROM sync_row_state WHERE record_id = $1::uuid", id),
            std::to_string(version));
  EXPECT_EQ(stored(head_sql, tenants_["acme"]), head);
}

// The tenant, its users and roles are rows of the server tables, versioned by
// the trigger: the pull hands them on without password hashes, and the
// administration API answers the versions those rows carry. Sessions are
// rows of device_sessions.
TEST_F(StandinPostgres, AdministrationRowsArriveVersionedWithoutPasswordHashes) {
  const auto rows_of = [&](const json& changes) {
    std::map<std::string, json> out;
    for (const auto& c : changes)
      out[c["table"].get<std::string>() + ":" + c["id"].get<std::string>()] = c;
    return out;
  };
  auto rows = rows_of(pull("acme", 0)["changes"]);
  const std::string tenant = tenants_["acme"];
  ASSERT_TRUE(rows.contains("tenants:" + tenant));
  EXPECT_GT(rows["tenants:" + tenant]["version"].get<std::int64_t>(), 0);
  int users = 0;
  for (const auto& [key, change] : rows) {
    EXPECT_EQ(change["data"]["tenant_id"], tenant) << key;
    if (change["table"] != "users") continue;
    ++users;
    EXPECT_EQ(change["data"]["password_hash"], "");
    EXPECT_EQ(change["data"]["version"], change["version"]);
  }
  EXPECT_EQ(users, 1);
  // The database keeps each account's salted hash (never the password); a
  // pull sends it empty.
  EXPECT_EQ(pg_->fetch_one("SELECT count(*) AS n FROM users WHERE password_hash = '' OR "
                           "password_hash LIKE '%pass-owner%'")
                .i64("n"),
            0);
  // The signed-in session is a row too.
  EXPECT_EQ(stored("SELECT count(*)::text AS v FROM device_sessions WHERE tenant_id = $1::uuid AND "
                   "device_fingerprint = '" +
                       std::string(kDevice) + "' AND revoked_at IS NULL",
                   tenant),
            "1");

  const Answer created = post("/v1/foundation/roles",
                              {{"name", "Clerk"}, {"description", "desk"}, {"isDefault", false}},
                              bearer(tokens_["acme"]));
  ASSERT_EQ(created.status, 201) << created.text;
  const std::string role = created.body["id"].get<std::string>();
  const Answer changed = answer(http_.Patch("/v1/foundation/roles/" + role, bearer(tokens_["acme"]),
                                            json{{"name", "Counter"},
                                                 {"description", "desk"},
                                                 {"isDefault", false},
                                                 {"version", created.body["version"]}}
                                                .dump(),
                                            "application/json"));
  ASSERT_EQ(changed.status, 200) << changed.text;
  EXPECT_GT(changed.body["version"].get<std::int64_t>(),
            created.body["version"].get<std::int64_t>());
  rows = rows_of(pull("acme", 0)["changes"]);
  ASSERT_TRUE(rows.contains("roles:" + role));
  EXPECT_EQ(rows["roles:" + role]["version"], changed.body["version"]);
  EXPECT_EQ(rows["roles:" + role]["data"]["name"], "Counter");
}

// The database is the source of the workspaces, accounts, roles and sessions:
// a stand-in started again on it, without a state file, signs the same people
// in, honours the sessions it handed out and gives no row a new version.
TEST_F(StandinPostgres, StartedAgainOnTheDatabaseItKeepsAccountsRolesAndSessions) {
  seed({{"tenant", {{"slug", "acme"}}},
        {"users",
         {{{"email", "clerk@acme.test"},
           {"password", "pass-clerk"},
           {"phone", "+92 300 1234567"},
           {"roles", {"Staff"}}}}}});
  const Answer created = post("/v1/foundation/roles",
                              {{"name", "Clerk"}, {"description", "desk"}, {"isDefault", false}},
                              bearer(tokens_["acme"]));
  ASSERT_EQ(created.status, 201) << created.text;
  const Answer signed_in = login("owner@acme.test", "pass-owner", "device-r");
  ASSERT_EQ(signed_in.status, 200) << signed_in.text;
  const std::string access = signed_in.body["data"]["accessToken"];
  const std::string refresh = signed_in.body["data"]["refreshToken"];
  const auto versions = [](const json& changes) {
    std::map<std::string, std::int64_t> out;
    for (const auto& c : changes)
      out[c["table"].get<std::string>() + ":" + c["id"].get<std::string>()] = c["version"];
    return out;
  };
  // Four wrong passwords of five before the account locks.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(login("clerk@acme.test", "wrong-pass", "device-k").status, 401);
  const json before = pull("acme", 0);
  const json state_before = get("/__standin/state").body;
  ASSERT_EQ(standin_.stop(), 0);

  CloudStandin again({"--pg", store_database_->conninfo()});
  httplib::Client http(again.host(), again.port());
  httplib::Headers control;
  for (const auto& [k, v] : again.control_headers()) control.emplace(k, v);
  const auto call = [&](const std::string& path, const json& body, httplib::Headers headers) {
    return answer(http.Post(path, headers, body.dump(), "application/json"));
  };

  // The old session still reads, and nothing was versioned again.
  const Answer pulled = call("/v1/sync/pull", {{"since_version", 0}}, bearer(access));
  ASSERT_EQ(pulled.status, 200) << pulled.text;
  EXPECT_EQ(pulled.body["data"]["max_version"], before["max_version"]);
  EXPECT_EQ(versions(pulled.body["data"]["changes"]), versions(before["changes"]));
  // Its refresh token turns, the accounts sign in with their passwords only.
  EXPECT_EQ(call("/v1/auth/refresh", {{"refreshToken", refresh}}, {}).status, 200);
  const json clerk = {{"email", "clerk@acme.test"}, {"password", "pass-clerk"},
                      {"deviceName", "PC"},         {"deviceId", "device-k"},
                      {"platform", "linux"},        {"deviceFingerprint", "device-k"}};
  json owner = clerk;
  owner["email"] = "owner@acme.test";
  owner["password"] = "pass-clerk";
  EXPECT_EQ(call("/v1/auth/login", owner, {}).body["code"], "INVALID_CREDENTIALS");
  owner["password"] = "pass-owner";
  EXPECT_EQ(call("/v1/auth/login", owner, {}).status, 200);
  // The clerk's count of wrong passwords went on: the fifth locks the
  // account, even against the right password.
  json wrong = clerk;
  wrong["password"] = "wrong-pass";
  EXPECT_EQ(call("/v1/auth/login", wrong, {}).body["code"], "ACCOUNT_LOCKED");
  EXPECT_EQ(call("/v1/auth/login", clerk, {}).body["code"], "ACCOUNT_LOCKED");

  // The administration state is the one before the restart: workspaces,
  // roles with their grants and versions, users with their roles and phone.
  const Answer state = answer(http.Get("/__standin/state", control));
  ASSERT_EQ(state.status, 200);
  const auto by_id = [](const json& list) {
    std::map<std::string, json> out;
    for (const auto& item : list) out[item["id"].get<std::string>()] = item;
    return out;
  };
  ASSERT_EQ(state.body["tenants"].size(), state_before["tenants"].size());
  for (const auto& tenant : state_before["tenants"]) {
    const auto after = by_id(state.body["tenants"])[tenant["id"].get<std::string>()];
    SCOPED_TRACE(tenant["slug"].get<std::string>());
    EXPECT_EQ(after["version"], tenant["version"]);
    EXPECT_EQ(after["name"], tenant["name"]);
    auto roles = by_id(after["roles"]);
    for (const auto& role : tenant["roles"]) {
      json& kept = roles[role["id"].get<std::string>()];
      EXPECT_EQ(kept["name"], role["name"]);
      EXPECT_EQ(kept["version"], role["version"]);
      EXPECT_EQ(std::set<std::string>(kept["permissions"].begin(), kept["permissions"].end()),
                std::set<std::string>(role["permissions"].begin(), role["permissions"].end()))
          << role["name"];
    }
    EXPECT_EQ(roles.size(), tenant["roles"].size());
    EXPECT_EQ(by_id(after["users"]), by_id(tenant["users"]));
  }
  // The sessions are there, with what ended them.
  const auto sessions = by_id(state.body["sessions"]);
  for (const auto& session : state_before["sessions"]) {
    const json& kept = sessions.at(session["id"].get<std::string>());
    EXPECT_EQ(kept["revoked"], session["revoked"]);
    EXPECT_EQ(kept["revokedReason"], session["revokedReason"]);
  }
}

// A reset forgets every workspace's records, whatever keys tie them to their
// tenant: a workspace seeded afresh takes a customer pushed again by the id
// one took before the reset as its own new record, where the record left
// over in the customers' table answered it "another workspace".
TEST_F(StandinPostgres, AWorkspaceSeededAfterAResetTakesARecordByAnIdUsedBefore) {
  const std::string id = level_id(7);
  const json customer = {{"code", "C-7"},
                         {"name", "Cash sales"},
                         {"type", "retail"},
                         {"country", "Pakistan"},
                         {"credit_limit", "0.0000"},
                         {"current_balance", "0.0000"},
                         {"status", "active"},
                         {"deleted_at", nullptr},
                         {"created_at", "2026-03-01T10:00:00.000Z"},
                         {"updated_at", "2026-03-01T10:00:00.000Z"}};
  const auto create = [&](const std::string& slug, const std::string& change_id) {
    return push(slug, json::array({json{{"change_id", change_id},
                                        {"table", "customers"},
                                        {"id", id},
                                        {"base_version", 0},
                                        {"action", "create"},
                                        {"data", customer}}}));
  };
  const json before = create("acme", "c-1");
  ASSERT_EQ(before[0]["status"], "accepted") << before.dump();

  ASSERT_EQ(post("/__standin/reset", json::object()).status, 200);
  seed({{"tenant", {{"slug", "acme"}}},
        {"users",
         {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
  const Answer signed_in = login("owner@acme.test", "pass-owner", kDevice);
  ASSERT_EQ(signed_in.status, 200) << signed_in.text;
  tokens_["acme"] = signed_in.body["data"]["accessToken"].get<std::string>();
  const json after = create("acme", "c-2");
  EXPECT_EQ(after[0]["status"], "accepted") << after.dump();
  EXPECT_EQ(pg_->fetch_one("SELECT count(*) AS n FROM customers").i64("n"), 1);
}

// A reset leaves the stand-in as it started: no row of a workspace stays in
// any table of the server's schema that holds one (each with its tenant's
// column; every synchronised table is one), whatever keys tie it to the
// tenant, or none. One row is planted in each first, its keys and checks
// off: a table that comes to hold a workspace's rows is walked at once.
TEST_F(StandinPostgres, AResetLeavesNoRowOfAWorkspaceInAnyTable) {
  const auto quoted = [](const std::string& name) { return "\"" + name + "\""; };
  std::set<std::string> tables{"tenants"};
  for (const auto& r :
       pg_->fetch_all("SELECT c.table_name AS t FROM information_schema.columns c JOIN "
                      "information_schema.tables x ON x.table_schema = c.table_schema AND "
                      "x.table_name = c.table_name WHERE c.table_schema = current_schema() AND "
                      "c.column_name = 'tenant_id' AND x.table_type = 'BASE TABLE'"))
    tables.insert(r.text("t"));
  for (const auto& synced : persistence::local::sync_outbox::kSyncedTableList)
    EXPECT_TRUE(tables.contains(std::string(synced.name))) << synced.name;
  const auto count = [&](const std::string& table) {
    return pg_->fetch_one("SELECT count(*) AS n FROM " + quoted(table)).i64("n");
  };
  {
    auto tx = pg_->begin(db::TransactionMode::Immediate);
    tx.execute("SET LOCAL session_replication_role = replica");
    for (const auto& table : tables) {
      if (tx.fetch_one("SELECT count(*) AS n FROM " + quoted(table)).i64("n") > 0) continue;
      for (const auto& c : tx.fetch_all("SELECT conname AS c FROM pg_constraint WHERE contype = "
                                        "'c' AND conrelid = $1::regclass",
                                        {db::Value::text(quoted(table))}))
        tx.execute("ALTER TABLE " + quoted(table) + " DROP CONSTRAINT " + quoted(c.text("c")));
      json row = json::object();
      std::string names;
      for (const auto& c : tx.fetch_all(
               "SELECT column_name AS n, data_type AS t FROM information_schema.columns WHERE "
               "table_schema = current_schema() AND table_name = $1 AND (column_name = "
               "'tenant_id' OR (is_nullable = 'NO' AND column_default IS NULL AND "
               "is_generated = 'NEVER' AND is_identity = 'NO'))",
               {db::Value::text(table)})) {
        const std::string name = c.text("n");
        const std::string type = c.text("t");
        names += (names.empty() ? "" : ", ") + quoted(name);
        if (name == "tenant_id") {
          row[name] = tenants_["acme"];
        } else if (type == "uuid") {
          row[name] = "0190a3c2-0000-7000-8000-00000000f001";
        } else if (type == "ARRAY") {
          row[name] = json::array();
        } else if (type == "json" || type == "jsonb") {
          row[name] = json::object();
        } else if (type == "boolean") {
          row[name] = false;
        } else if (type == "integer" || type == "smallint" || type == "bigint" ||
                   type == "numeric" || type == "real" || type == "double precision") {
          row[name] = 0;
        } else if (type == "date") {
          row[name] = "2026-03-01";
        } else if (type.starts_with("timestamp")) {
          row[name] = "2026-03-01T10:00:00Z";
        } else if (type.starts_with("time")) {
          row[name] = "10:00:00";
        } else {
          row[name] = "x";
        }
      }
      tx.execute("INSERT INTO " + quoted(table) + " (" + names + ") SELECT " + names +
                     " FROM jsonb_populate_record(NULL::" + quoted(table) + ", $1::jsonb)",
                 {db::Value::text(row.dump())});
    }
    tx.commit();
  }
  for (const auto& table : tables) ASSERT_GT(count(table), 0) << table << ": planted";

  ASSERT_EQ(post("/__standin/reset", json::object()).status, 200);
  for (const auto& table : tables) EXPECT_EQ(count(table), 0) << table;
}

// The PostgreSQL store keeps the sync epoch in a UUID column: another text
// is refused with a message that says so, and the epoch stays; a UUID is taken.
TEST_F(StandinPostgres, TheSyncEpochIsAUuidAndAnotherTextIsRefused) {
  const std::string tenant = tenants_["acme"];
  const json epoch = pull("acme", 0)["sync_epoch"];
  const Answer refused =
      post("/__standin/sync/epoch", {{"tenantId", tenant}, {"epoch", "epoch-two"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["code"], "INVALID_REQUEST");
  EXPECT_EQ(refused.body["message"],
            "epoch must be a UUID: the PostgreSQL store keeps the sync epoch in a UUID column "
            "(given \"epoch-two\")");
  EXPECT_EQ(pull("acme", 0)["sync_epoch"], epoch);

  const std::string next = "0190A3C2-0000-7000-8000-0000000E0002";
  const Answer taken = post("/__standin/sync/epoch", {{"tenantId", tenant}, {"epoch", next}});
  ASSERT_EQ(taken.status, 200) << taken.text;
  EXPECT_EQ(taken.body["syncEpoch"], "0190a3c2-0000-7000-8000-0000000e0002");
  EXPECT_EQ(pull("acme", 0)["sync_epoch"], "0190a3c2-0000-7000-8000-0000000e0002");
}

}  // namespace
}  // namespace ferrovane::testing
