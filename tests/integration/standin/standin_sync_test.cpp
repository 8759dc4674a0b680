// The stand-in's sync API: push outcomes by case, pull paging, the rows the
// server owns, and the controls that lose replies and refuse rows.
#include <algorithm>

#include "standin_fixture.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

constexpr const char* kProduct = "0190a000-0000-7000-8000-000000000001";
constexpr const char* kOtherTenantStandinSync = "0190a000-0000-7000-8000-0000000000ff";

class StandinSyncTest : public StandinTest {
 protected:
  // The seed has to come first: both logins need the owner it creates, and tenant_id() reads the
  // reply kept in ids_.
  void SetUp() override {
    ids_ = seed(
        {{"tenant", {{"slug", "acme"}}},
         {"users",
          {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
    token_ = token("device-1");
    other_device_token_ = token("device-2");
  }

  std::string token(const std::string& device) {
    const Answer a = login("owner@acme.test", "pass-owner", device);
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body["data"]["accessToken"].get<std::string>();
  }

  std::string tenant_id() const { return ids_.at("tenantId").get<std::string>(); }

  // Builds one entry of a push. The tenant goes into the entry itself and not into data, so a test
  // can falsify either place on its own.
  json change(const std::string& change_id, const std::string& action, std::int64_t base,
              json data = json::object(), const std::string& table = "products",
              const std::string& id = kProduct) {
    json c = {{"change_id", change_id}, {"table", table},   {"id", id},
              {"base_version", base},   {"action", action}, {"tenant_id", tenant_id()}};
    // Null data leaves the "data" key out altogether, while the default empty object still sends
    // data holding the id. Deletes and the missing-data case rely on the difference.
    if (!data.is_null()) {
      data["id"] = id;
      c["data"] = data;
    }
    return c;
  }

  Answer push(const json& changes, const std::string& token) {
    return post("/v1/sync/push", {{"changes", changes}}, bearer(token));
  }
  // Expects HTTP 200 even for a change that is refused: the outcome of a change stands in its
  // entry of results, not in the status of the request. Use push directly where the request itself
  // should fail.
  json push_one(const json& c, const std::string& token) {
    const Answer a = push(json::array({c}), token);
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body["data"]["results"][0];
  }
  Answer pull(std::int64_t since, std::int64_t limit = 5000) {
    return post("/v1/sync/pull", {{"since_version", since}, {"limit", limit}}, bearer(token_));
  }
  // Reads the stored rows through a test control instead of a pull, so paging and cursors play no
  // part. It looks at the first tenant only, which suits the single seeded workspace.
  std::vector<json> rows_of(const std::string& table) {
    std::vector<json> out;
    const Answer a = get("/__standin/sync/rows");
    for (const auto& row : a.body["tenants"][0]["rows"])
      if (row["table"] == table) out.push_back(row);
    return out;
  }

  json ids_;
  std::string token_;
  std::string other_device_token_;
};

TEST_F(StandinSyncTest, PushOutcomeByCase) {
  // The row exists at the version the first push gives it.
  const json first = push_one(change("c-0", "create", 0, {{"name", "Bolt"}}), token_);
  ASSERT_EQ(first["status"], "accepted") << first;
  const std::int64_t v1 = first["server_version"].get<std::int64_t>();

  struct Case {
    const char* name;
    // Sent as it stands, so an entry can hold a change that change() alone would not build.
    json change;
    bool other_device;
    const char* status;
    const char* code;  // for "error"
  };
  // Here the entry names the right tenant and its data the wrong one; other_tenant below is the
  // reverse. Both must end in the same error code.
  json wrong_data_tenant = change("c-8", "update", v1, {{"tenant_id", kOtherTenantStandinSync}});
  json no_data = change("c-9", "update", v1, nullptr);
  json not_uuid = change("c-10", "update", v1, {{"name", "x"}}, "products", "not-a-uuid");
  // An empty change id is sent as "", and has to be treated like an absent one.
  json no_change_id = change("", "update", v1, {{"name", "x"}});
  json other_tenant = change("c-6", "update", v1, {{"name", "x"}});
  other_tenant["tenant_id"] = kOtherTenantStandinSync;
  // The cases run in order against the same row. The third sends base 0 although the row is at v1,
  // and is accepted because the same device wrote that version; the first sends v1 - 1 from the
  // other device and gets a conflict.
  const Case cases[] = {
      {"stale base from another device", change("c-1", "update", v1 - 1, {{"name", "Old"}}), true,
       "conflict", ""},
      {"replayed change id", change("c-0", "create", 0, {{"name", "Bolt"}}), false, "accepted", ""},
      {"same device retrying on the same base", change("c-2", "create", 0, {{"name", "Bolt M6"}}),
       false, "accepted", ""},
      {"other tenant", other_tenant, false, "error", "SYNC_TENANT_MISMATCH"},
      {"row of another tenant", wrong_data_tenant, false, "error", "SYNC_TENANT_MISMATCH"},
      {"unknown table", change("c-3", "create", 0, {{"name", "x"}}, "sync_outbox"), false, "error",
       "SYNC_INVALID_TABLE"},
      {"server-owned table", change("c-4", "create", 0, {{"name", "x"}}, "roles"), false, "error",
       "SYNC_INVALID_TABLE"},
      {"bad action", change("c-5", "upsert", v1, {{"name", "x"}}), false, "error",
       "SYNC_INVALID_ACTION"},
      {"missing data", no_data, false, "error", "MISSING_REQUIRED_FIELD"},
      {"id not a UUID", not_uuid, false, "error", "MISSING_REQUIRED_FIELD"},
      {"missing change id", no_change_id, false, "error", "MISSING_REQUIRED_FIELD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read again for every case, since an earlier case may have moved the head.
    const std::int64_t head_before =
        get("/__standin/sync/rows").body["tenants"][0]["headVersion"].get<std::int64_t>();
    const json r = push_one(c.change, c.other_device ? other_device_token_ : token_);
    EXPECT_EQ(r["status"], c.status) << r;
    // The error and conflict fields are looked up only where the reply should have them: r is
    // const, and operator[] on a const json must not be given an absent key.
    if (std::string(c.status) == "error") {
      EXPECT_EQ(r["error"]["code"], c.code) << r;
    }
    if (std::string(c.status) == "conflict") {
      EXPECT_TRUE(r["server_version"].is_number_integer());
      // A conflict brings the server's current row along, and its version must agree with the one
      // beside it.
      EXPECT_EQ(r["server_row"]["version"], r["server_version"]);
    }
    const std::int64_t head_after =
        get("/__standin/sync/rows").body["tenants"][0]["headVersion"].get<std::int64_t>();
    // Only a change that really applies takes a version.
    const bool applies = std::string(c.name) == "same device retrying on the same base";
    EXPECT_EQ(head_after, head_before + (applies ? 1 : 0));
  }
  // The replay answered with the stored version.
  const json replay = push_one(change("c-0", "create", 0, {{"name", "Other"}}), token_);
  EXPECT_EQ(replay["server_version"], v1);
  const auto products = rows_of("products");
  ASSERT_EQ(products.size(), 1u);
  // The name comes from c-2, the one case that applied; "Other" from the replay must not have been
  // stored.
  EXPECT_EQ(products[0]["data"]["name"], "Bolt M6");
  // The accepted changes carried no tenant_id inside data, so this value has to be filled in by
  // the server.
  EXPECT_EQ(products[0]["data"]["tenant_id"], tenant_id());
}

// A document number is held by one live row of its table. The rows are kept
// as text: a number that only appears inside another field (a note quoting
// it, a column of another name) holds nothing.
TEST_F(StandinSyncTest, ADocumentNumberIsHeldByOneRow) {
  const std::string order = "0190a000-0000-7000-8000-0000000000a1";
  const std::string quoting = "0190a000-0000-7000-8000-0000000000a2";
  const std::string other = "0190a000-0000-7000-8000-0000000000a3";
  // The quotes must be escaped in JSON text and the last letter is not ASCII, so a comparison of
  // the raw number with the stored text would miss the holder.
  const std::string number = "SO-\"7\" \u0645";
  const std::string quoted = "SO-8";
  // Gives every push its own change id, n-0, n-1 and so on. A repeated id would be answered as a
  // replay and the number would never be checked.
  int next = 0;
  const auto push_order = [&](const std::string& id, std::int64_t base, json data) {
    return push_one(change("n-" + std::to_string(next++), base == 0 ? "create" : "update", base,
                           std::move(data), "sales_orders", id),
                    token_);
  };
  const json held = push_order(order, 0, {{"so_number", number}});
  ASSERT_EQ(held["status"], "accepted") << held;
  // The row's own number is SO-1. SO-8 stands in its notes, written just like a real so_number
  // field, and in a column whose name ends in so_number; neither may count as holding it.
  const json quoting_row = push_order(quoting, 0,
                                      {{"so_number", "SO-1"},
                                       {"notes", "\"so_number\":\"" + quoted + "\""},
                                       {"old_so_number", quoted}});
  ASSERT_EQ(quoting_row["status"], "accepted") << quoting_row;

  // This create is refused, so the row does not exist yet and the next push can again start from
  // base 0.
  const json taken = push_order(other, 0, {{"so_number", number}});
  EXPECT_EQ(taken["status"], "error") << taken;
  EXPECT_EQ(taken["error"]["code"], "SYNC_DUPLICATE_NUMBER");
  const json free = push_order(other, 0, {{"so_number", quoted}});
  EXPECT_EQ(free["status"], "accepted") << free;
  // The holder keeps its own number; deleted, it still holds it, as the
  // server's unique index on the number counts deleted orders too.
  const json again =
      push_order(order, held["server_version"].get<std::int64_t>(), {{"so_number", number}});
  ASSERT_EQ(again["status"], "accepted") << again;
  // The delete's data holds just the id, so the refusal that follows depends on the number kept in
  // the stored row.
  const json gone = push_one(change("n-" + std::to_string(next++), "delete",
                                    again["server_version"], json::object(), "sales_orders", order),
                             token_);
  ASSERT_EQ(gone["status"], "accepted") << gone;
  // By now this row holds SO-8, so the push is an update from its own version, and the number is
  // the one thing that can be refused.
  const json reused =
      push_order(other, free["server_version"].get<std::int64_t>(), {{"so_number", number}});
  EXPECT_EQ(reused["status"], "error") << reused;
  EXPECT_EQ(reused["error"]["code"], "SYNC_DUPLICATE_NUMBER");
}

// The middle change names an unknown table. The request still answers 200 with one result per
// change, and the change after the bad one is applied.
TEST_F(StandinSyncTest, OneBadChangeNeverAbortsTheRest) {
  const Answer a = push(json::array({change("a", "create", 0, {{"name", "A"}}),
                                     change("b", "create", 0, {{"name", "B"}}, "nope"),
                                     change("c", "create", 0, {{"name", "C"}}, "customers",
                                            "0190a000-0000-7000-8000-000000000002")}),
                        token_);
  ASSERT_EQ(a.status, 200) << a.text;
  const json& results = a.body["data"]["results"];
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["status"], "accepted");
  EXPECT_EQ(results[1]["status"], "error");
  EXPECT_EQ(results[2]["status"], "accepted");
  // The index is the position in the request, counted from 0 with refused changes included, so the
  // third change has index 2.
  EXPECT_EQ(results[2]["index"], 2);
}

TEST_F(StandinSyncTest, DeleteKeepsTheRowAsATombstoneAndPullsItAsADelete) {
  const json created = push_one(change("c1", "create", 0, {{"name", "Bolt"}}), token_);
  // A delete is accepted without data, whereas an update without it is refused with
  // MISSING_REQUIRED_FIELD.
  const json deleted = push_one(change("c2", "delete", created["server_version"], nullptr), token_);
  ASSERT_EQ(deleted["status"], "accepted") << deleted;
  EXPECT_TRUE(deleted["server_row"]["deleted_at"].is_string());
  // The delete carried no name, so it has to come from the row as stored before.
  EXPECT_EQ(deleted["server_row"]["name"], "Bolt");
  // A delete of a row the server never saw still lands, so it cannot come back.
  const char* unseen = "0190a000-0000-7000-8000-000000000003";
  EXPECT_EQ(push_one(change("c3", "delete", 0, nullptr, "products", unseen), token_)["status"],
            "accepted");
  std::map<std::string, json> pulled;
  // The answer is kept in a variable because the loop walks a reference into its body. Looping
  // straight over pull(0).body would, before C++23, leave that reference dangling.
  const Answer all = pull(0);
  for (const auto& c : all.body["data"]["changes"]) pulled[c["id"].get<std::string>()] = c;
  EXPECT_EQ(pulled.at(kProduct)["action"], "delete");
  EXPECT_EQ(pulled.at(unseen)["action"], "delete");
  EXPECT_EQ(pulled.at(unseen)["data"]["tenant_id"], tenant_id());
}

TEST_F(StandinSyncTest, PullPagesByCursorAndLimit) {
  json batch = json::array();
  for (int i = 0; i < 7; ++i) {
    // A UUID text takes 36 characters and a closing null. The %02d pads the counter to two digits,
    // so the last group keeps its twelve and the id stays valid.
    char id[40];
    std::snprintf(id, sizeof id, "0190a000-0000-7000-8000-0000000001%02d", i);
    batch.push_back(change("p" + std::to_string(i), "create", 0,
                           {{"name", "P" + std::to_string(i)}, {"price", "1.2500"}}, "products",
                           id));
  }
  ASSERT_EQ(push(batch, token_).status, 200);
  // Everything from 0: the server-owned rows first, then the seven products.
  const json all = pull(0).body["data"];
  // The default limit of 5000 takes in everything, so max_version of this page is also the head
  // that the cases below count from.
  ASSERT_FALSE(all["has_more"].get<bool>());
  const auto head = all["max_version"].get<std::int64_t>();
  std::int64_t previous = 0;
  for (const auto& c : all["changes"]) {
    // Strictly rising versions mean that no two rows share one, so a cursor can stop between any
    // two rows without skipping or repeating.
    EXPECT_GT(c["version"].get<std::int64_t>(), previous);
    previous = c["version"].get<std::int64_t>();
    if (c["table"] == "users") {
      EXPECT_EQ(c["data"]["password_hash"], "") << "a password hash left the server";
    }
  }
  EXPECT_EQ(previous, head);
  // The seven products took the last seven versions. With head 20 they are 14 to 20, and
  // first_product is 20 - 6 = 14.
  const auto first_product = head - 6;

  struct Case {
    std::int64_t since;
    std::int64_t limit;
    std::size_t rows;
    bool has_more;
    std::int64_t max_version;
  };
  // With head 20: since 13 and limit 3 gives 14 to 16 with more to come, since 16 gives 17 to 19,
  // and since 19 gives 20 alone. A limit of 7 fits the rest exactly and must not report more; a
  // cursor at the head gets an empty page and keeps its version.
  const Case cases[] = {
      {first_product - 1, 3, 3, true, first_product + 2},
      {first_product + 2, 3, 3, true, first_product + 5},
      {first_product + 5, 3, 1, false, head},
      {first_product - 1, 7, 7, false, head},
      {head, 3, 0, false, head},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since);
    const Answer a = pull(c.since, c.limit);
    ASSERT_EQ(a.status, 200) << a.text;
    const json& data = a.body["data"];
    EXPECT_EQ(data["changes"].size(), c.rows);
    EXPECT_EQ(data["has_more"], c.has_more);
    EXPECT_EQ(data["max_version"], c.max_version);
    EXPECT_TRUE(data["sync_epoch"].is_string());
  }
  // Decimals travel as texts.
  EXPECT_EQ(pull(head - 1).body["data"]["changes"][0]["data"]["price"], "1.2500");
  // A cursor ahead of the server: the client is stale.
  const Answer stale = pull(head + 10);
  EXPECT_EQ(stale.status, 410);
  EXPECT_EQ(stale.body["error"]["code"], "STALE_CLIENT");
  EXPECT_EQ(stale.body["error"]["head_version"], head);
}

TEST_F(StandinSyncTest, AdministrationChangesArePulledAsRowsOfTheServerOwnedTables) {
  const json before = pull(0).body["data"];
  std::set<std::string> tables;
  for (const auto& c : before["changes"]) tables.insert(c["table"].get<std::string>());
  for (const char* t : {"tenants", "users", "roles", "user_roles", "role_permissions"})
    EXPECT_TRUE(tables.contains(t)) << t;
  // Pulling from here on shows only what the role calls below change.
  const auto cursor = before["max_version"].get<std::int64_t>();

  // A new role is pulled as an upsert; after its deletion, as a delete.
  const Answer role = post("/v1/foundation/roles",
                           {{"tenantId", tenant_id()},
                            {"name", "Packers"},
                            {"slug", "packers"},
                            {"description", nullptr},
                            {"isDefault", false}},
                           bearer(token_));
  ASSERT_EQ(role.status, 201) << role.text;
  // This reply has the id at its top level, unlike the sync replies, which put their content under
  // "data".
  const std::string role_id = role.body["id"].get<std::string>();
  // Looks the role up by id, not by position, so other rows on the page do no harm. A page without
  // the role gives null.
  const auto change_of = [&](const json& page) {
    const auto found = std::find_if(page["changes"].begin(), page["changes"].end(),
                                    [&](const json& c) { return c["id"] == role_id; });
    return found == page["changes"].end() ? json() : *found;
  };
  const json created = pull(cursor).body["data"];
  EXPECT_EQ(change_of(created)["action"], "upsert") << created;
  ASSERT_EQ(del("/v1/foundation/roles/" + role_id, bearer(token_)).status, 204);
  // Starts after the page that showed the creation, so the delete can appear only if the deletion
  // gave the role a new version.
  const json after = pull(created["max_version"].get<std::int64_t>()).body["data"];
  const json deleted = change_of(after);
  EXPECT_EQ(deleted["action"], "delete") << after;
  EXPECT_EQ(deleted["table"], "roles");
  EXPECT_TRUE(deleted["data"]["deleted_at"].is_string());
}

TEST_F(StandinSyncTest, ControlsLoseRepliesRefuseRowsAndLimitPushes) {
  // The push is applied, its reply lost; sent again it is a replay.
  ASSERT_EQ(post("/__standin/faults", {{"path", "/v1/sync/push"}, {"dropAfterApply", true}}).status,
            200);
  const json c = change("lost-1", "create", 0, {{"name", "Bolt"}});
  // Status 0 is how answer() reports the dropped connection. It has to be push here, as push_one
  // would expect 200.
  EXPECT_EQ(push(json::array({c}), token_).status, 0);
  EXPECT_EQ(rows_of("products").size(), 1u);
  // The fault is not cleared before this push, so the test counts on it striking one request only.
  // The change id is the same, and the version must equal that of the stored row.
  const json again = push_one(c, token_);
  EXPECT_EQ(again["status"], "accepted");
  EXPECT_EQ(again["server_version"], rows_of("products")[0]["version"]);

  ASSERT_EQ(post("/__standin/sync/refusals",
                 {{"table", "products"}, {"id", kProduct}, {"code", "CHECK_VIOLATION"}})
                .status,
            200);
  // The refusal set for this table and id comes back as the error of the change, with the code
  // given above, inside a request that still answers 200.
  const json refused = push_one(change("r-1", "update", 1, {{"name", "x"}}), token_);
  EXPECT_EQ(refused["error"]["code"], "CHECK_VIOLATION");
  ASSERT_EQ(del("/__standin/sync/refusals").status, 200);

  ASSERT_EQ(post("/__standin/settings", {{"pushBatchLimit", 1}}).status, 200);
  // The limit counts the entries sent, even two copies of a change already applied, and the whole
  // request is turned down instead of cut short.
  EXPECT_EQ(push(json::array({c, c}), token_).status, 413);
}

TEST_F(StandinSyncTest, RequestsNeedATokenAndAnActiveWorkspace) {
  EXPECT_EQ(post("/v1/sync/pull", {{"since_version", 0}}).status, 401);
  EXPECT_EQ(post("/v1/sync/push", {{"changes", json::array()}}, bearer("nope")).status, 401);
  // These two carry a valid token, so the 400 is due to the body alone: no since_version in one,
  // and changes that is not an array in the other.
  EXPECT_EQ(post("/v1/sync/pull", {{"limit", 5}}, bearer(token_)).status, 400);
  EXPECT_EQ(post("/v1/sync/push", {{"changes", 5}}, bearer(token_)).status, 400);
  // Seeding the same slug again is expected to suspend the existing workspace, so the token issued
  // in SetUp now meets a 403.
  seed({{"tenant", {{"slug", "acme"}, {"status", "suspended"}}}});
  const Answer pulled = pull(0);
  EXPECT_EQ(pulled.status, 403);
  EXPECT_EQ(pulled.code(), "TENANT_SUSPENDED");
  // Even a push without changes gets the refusal. code() finds it because this reply has its code
  // at the top level, unlike STALE_CLIENT, which is nested under "error".
  EXPECT_EQ(push(json::array(), token_).code(), "TENANT_SUSPENDED");
}

}  // namespace
}  // namespace ferrovane::testing
