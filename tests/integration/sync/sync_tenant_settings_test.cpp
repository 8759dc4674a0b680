// The workspace's settings changed on one device reach the other on its next
// pull, with no sign-in between, on both stores of the stand-in: a change of
// time zone (which the kept tables' triggers note), the settings changed
// after it, and the zone set back. Each device's file is as start-up leaves
// it, its kept tables and their triggers made.
#include <cstdlib>
#include <set>
#include <sstream>

#include "cloud_standin/state.hpp"
#include "desktop/auth/admin_api.hpp"
#include "desktop/state/kept_tables.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "integration/sync/sync_device.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "persistence/local/sync_outbox.hpp"
#include "persistence/reporting/pnl.hpp"
#include "persistence/schema/workspace_records.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

class TenantSettingsAcrossDevicesTest : public TwoDeviceTest {
 protected:
  // A settings change made on `d` as its settings page makes it: against the
  // version its tenants row holds.
  void save_settings(Device& d, const json& settings) {
    const auto version = tenant_row(d).i64("version");
    const desktop::auth::admin_api::AdminClient client{*d.ctx().cloud, d.ctx().device_id};
    const auto record = desktop::auth::admin_api::update_tenant_settings(
        client, records::foundation::TenantSettingsPatchBody{settings, version});
    EXPECT_GT(record.version, version);
  }

  static db::Row tenant_row(Device& d) {
    return d.pool().fetch_one(
        "SELECT timezone, currency_code, version, json_extract(settings, '$.invoiceFooter') AS "
        "footer, "
        "business_day(unixepoch('2026-03-01T19:30:00Z'), timezone) AS day FROM tenants WHERE id "
        "= $1",
        {db::Value::text(d.tenant().to_string())});
  }

  // A location made on `d` as its locations page makes it: its id.
  static std::string location(Device& d, const std::string& name, bool is_default) {
    return store_location(d, name, is_default);
  }

  void both_sync() {
    for (Device* d : {a_.get(), b_.get(), a_.get()}) ASSERT_EQ(d->cycle(), std::nullopt);
  }

  // The default location the settings page of `d` shows, and the locations
  // marked the default there.
  static std::pair<json, std::vector<std::string>> defaults(Device& d) {
    const json read = answered(d, "foundation_get_tenant_settings");
    std::vector<std::string> marked;
    for (const auto& r : d.pool().fetch_all(
             "SELECT id FROM locations WHERE is_default AND deleted_at IS NULL ORDER BY id"))
      marked.push_back(r.text("id"));
    return {read["settings"].value("defaultLocationId", json()), marked};
  }

  // Location `id` is the default on both devices, and the only one marked.
  void expect_default(const std::string& id) {
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "device A" : "device B");
      EXPECT_EQ(defaults(*d), std::make_pair(json(id), std::vector<std::string>{id}));
    }
  }

  // The locations the server holds marked the default.
  std::set<std::string> server_marked() {
    std::set<std::string> marked;
    for (const auto& [id, row] :
         server_rows_of(get("/__standin/sync/rows").body, "locations", {"is_default"}))
      if (row["is_default"] == true || row["is_default"] == 1) marked.insert(id);
    return marked;
  }

  // B is a clerk's PC from here on: the clerk, of role Clerk granted
  // `codes`, signs in there. The role's id.
  std::string b_signs_in_as_a_clerk(const json& codes) {
    seed({{"tenant", {{"slug", "acme"}}},
          {"roles", {{{"name", "Clerk"}, {"permissions", codes}}}},
          {"users",
           {{{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Clerk"}}}}}});
    b_->sign_in("clerk@acme.test", "pass-clerk");
    for (Device* d : {a_.get(), b_.get()}) EXPECT_EQ(d->cycle(), std::nullopt);
    for (const auto& r : answered(*a_, "foundation_list_roles"))
      if (r["name"] == "Clerk") return r["id"].get<std::string>();
    ADD_FAILURE() << "no role Clerk";
    return {};
  }

  // The locations `d` marks the default, and the one its settings name.
  static std::pair<json, std::vector<std::string>> marks_of(Device& d) {
    std::vector<std::string> marked;
    for (const auto& r : d.pool().fetch_all(
             "SELECT id FROM locations WHERE is_default AND deleted_at IS NULL ORDER BY id"))
      marked.push_back(r.text("id"));
    const auto named = d.pool().fetch_one(
        "SELECT json_extract(settings, '$.defaultLocationId') AS id FROM tenants WHERE id = $1",
        {db::Value::text(d.tenant().to_string())});
    return {named.is_null("id") ? json() : json(named.text("id")), marked};
  }

  static std::vector<std::string> queue(Device& d) {
    std::vector<std::string> out;
    for (const auto& r : d.pool().fetch_all(
             "SELECT table_name || ': ' || COALESCE(last_error_message, status) AS e FROM "
             "sync_outbox"))
      out.push_back(r.text("e"));
    return out;
  }

  // Loyalty settings as the loyalty page saves them.
  struct Loyalty {
    bool enabled;
    std::string value;
    std::string basis;
    std::optional<int> expire_days;
  };

  static void save_loyalty(Device& d, const Loyalty& s) {
    const json current = answered(d, "customer_programs_loyalty_get_settings");
    json req = {{"enabled", s.enabled},
                {"conversionMode", "fixed_value"},
                {"conversionValue", s.value},
                {"earnBasis", s.basis},
                {"version", current["version"]}};
    if (s.expire_days) req["pointsExpireDays"] = *s.expire_days;
    answered(d, "customer_programs_loyalty_update_settings", {{"req", req}});
  }

  static json loyalty_shown(Device& d) {
    json read = answered(d, "customer_programs_loyalty_get_settings");
    for (const char* stamp : {"createdAt", "updatedAt"}) read.erase(stamp);
    return read;
  }

  // The loyalty settings saved first on A as `a` and on B, apart, as `b`,
  // A's reaching the server first: both PCs end with the server's settings,
  // which hold `server`, nothing waits in either queue, and B's next save
  // reaches the server and A.
  void loyalty_saved_first_apart(const Loyalty& a, const Loyalty& b, const Loyalty& server) {
    both_sync();
    save_loyalty(*a_, a);
    save_loyalty(*b_, b);
    ASSERT_EQ(a_->cycle(), std::nullopt);
    ASSERT_EQ(b_->cycle(), std::nullopt);
    both_sync();
    expect_loyalty_held(server);
  }

  // Both PCs show the server's loyalty settings, which hold `server`, nothing
  // waits in either queue, and every audit row of both PCs reached the
  // server (those the server refused with a save B settled among them); B's
  // next save reaches the server and A.
  void expect_loyalty_held(const Loyalty& server) {
    const json held = loyalty_shown(*a_);
    EXPECT_EQ(held["enabled"], server.enabled);
    EXPECT_EQ(held["conversionValue"], server.value + ".0000");
    EXPECT_EQ(held["earnBasis"], server.basis);
    EXPECT_EQ(held.value("pointsExpireDays", json()),
              server.expire_days ? json(*server.expire_days) : json());
    EXPECT_EQ(loyalty_shown(*b_), held);
    const auto rows = server_rows_of(get("/__standin/sync/rows").body, "loyalty_program_settings",
                                     {"conversion_value"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->first, held["id"]);
    EXPECT_EQ(rows.begin()->second["version"], held["version"]);
    for (Device* d : {a_.get(), b_.get()}) EXPECT_EQ(queue(*d), std::vector<std::string>{});
    // Each save's audit row, which the server refused with B's first save,
    // reached it with the save settled, once.
    const auto audit = server_rows_of(get("/__standin/sync/rows").body, "audit_logs", {});
    for (Device* d : {a_.get(), b_.get()})
      for (const auto& r : d->pool().fetch_all("SELECT id FROM audit_logs"))
        EXPECT_TRUE(audit.contains(r.text("id"))) << r.text("id");

    save_loyalty(*b_, {false, "5", "post_discount_pre_tax", std::nullopt});
    both_sync();
    EXPECT_EQ(loyalty_shown(*a_)["conversionValue"], "5.0000");
    EXPECT_EQ(loyalty_shown(*a_), loyalty_shown(*b_));
    for (Device* d : {a_.get(), b_.get()}) EXPECT_EQ(queue(*d), std::vector<std::string>{});
  }

  // Saved first on two PCs apart where both changed the points' worth, to 2 on
  // A and to 3 on B (B also changing the basis A left as the default): what was
  // typed on B stands against what was on A, so B's save waits in B's queue as
  // any record edited apart does, B showing its own settings with the server's
  // copy beside the entry, the server and A holding A's save however often
  // they sync, until a person settles it: `overwrite` retries it over the
  // server's copy (the owner holds "sync:resolve_conflict"), which puts B's
  // settings on the server and A, or else it is discarded, B taking the
  // server's settings; either way B's sync goes on, its next save reaching the
  // server and A.
  // With `saved_before`, the settings were saved so and both PCs held them
  // before the saves apart: the same holds of a later save.
  void loyalty_saved_first_against(bool overwrite,
                                   const std::optional<Loyalty>& saved_before = std::nullopt) {
    b_->let_commands_reach_the_server();
    both_sync();
    if (saved_before) {
      save_loyalty(*a_, *saved_before);
      both_sync();
    }
    save_loyalty(*a_, {true, "2", "post_discount_pre_tax", std::nullopt});
    save_loyalty(*b_, {true, "3", "post_discount_post_tax", std::nullopt});
    ASSERT_EQ(a_->cycle(), std::nullopt);
    const std::vector<std::string> columns = {"enabled", "conversion_value", "earn_basis",
                                              "points_expire_days"};
    const auto server = [&] {
      return server_rows_of(get("/__standin/sync/rows").body, "loyalty_program_settings", columns);
    };
    const auto server_after_a = server();
    ASSERT_EQ(server_after_a.size(), 1u);
    const std::string id = server_after_a.begin()->first;
    const json a_saved = loyalty_shown(*a_);
    const json b_typed = loyalty_shown(*b_);
    EXPECT_EQ(b_typed["conversionValue"], "3.0000");

    for (int cycle = 0; cycle < 2; ++cycle) {
      SCOPED_TRACE(cycle);
      ASSERT_EQ(b_->cycle(), std::nullopt);
      ASSERT_EQ(a_->cycle(), std::nullopt);
      ASSERT_EQ(b_->entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
      EXPECT_EQ(loyalty_shown(*b_), b_typed);
      EXPECT_EQ(server(), server_after_a);
      EXPECT_EQ(loyalty_shown(*a_), a_saved);
      EXPECT_EQ(queue(*a_), std::vector<std::string>{});
    }
    const json copy =
        json::parse(b_->pool()
                        .fetch_one("SELECT server_data_json FROM sync_outbox WHERE record_id = $1",
                                   {db::Value::text(id)})
                        .text("server_data_json"));
    json beside = {{"version", copy["version"]}, {"deleted", server_after_a.at(id)["deleted"]}};
    for (const auto& c : columns) beside[c] = copy.value(c, json());
    EXPECT_EQ(beside, server_after_a.at(id));
    // The save waits with its audit row, which the server takes only with it.
    const json listed = answered(*b_, "list_sync_queue");
    ASSERT_EQ(listed.size(), 2u) << listed;
    EXPECT_EQ(listed[0]["tableName"], "loyalty_program_settings");
    EXPECT_EQ(listed[0]["lastErrorCode"], "SYNC_CONFLICT");
    EXPECT_EQ(listed[0]["overwrites"], true);
    EXPECT_EQ(listed[1]["tableName"], "audit_logs");
    EXPECT_EQ(listed[1]["status"], "failed");

    answered(*b_, overwrite ? "retry_sync_queue_item" : "discard_sync_queue_item",
             {{"id", b_->entry_id(id)}});
    both_sync();
    const json settled = loyalty_shown(*a_);
    const json& kept = overwrite ? b_typed : a_saved;
    for (const char* field : {"enabled", "conversionValue", "earnBasis"})
      EXPECT_EQ(settled[field], kept[field]) << field;
    EXPECT_EQ(settled.value("pointsExpireDays", json()), json());
    EXPECT_EQ(loyalty_shown(*b_), settled);
    EXPECT_EQ(server().at(id)["version"], settled["version"]);
    EXPECT_EQ(server().at(id)["earn_basis"], kept["earnBasis"]);
    for (Device* d : {a_.get(), b_.get()}) EXPECT_EQ(queue(*d), std::vector<std::string>{});

    save_loyalty(*b_, {true, "5", "post_discount_pre_tax", std::nullopt});
    both_sync();
    EXPECT_EQ(loyalty_shown(*a_)["conversionValue"], "5.0000");
    EXPECT_EQ(loyalty_shown(*a_), loyalty_shown(*b_));
    for (Device* d : {a_.get(), b_.get()}) EXPECT_EQ(queue(*d), std::vector<std::string>{});
  }
};

TEST_P(TenantSettingsAcrossDevicesTest, AZoneChangeReachesTheOtherDeviceAndLaterChangesFollowIt) {
  for (Device* d : {a_.get(), b_.get()}) {
    migrations::local::create_desktop_indexes(d->pool());
    ASSERT_EQ(d->cycle(), std::nullopt);
  }
  ASSERT_EQ(tenant_row(*b_).text("timezone"), "Asia/Karachi");
  // The other device makes its kept report tables again after a pulled
  // change of zone, as the program does.
  desktop::state::KeptTablesWorker kept(b_->shared_pool());
  b_->ctx().remake_stale_kept_tables = [&] { kept.remake_stale(); };

  // 19:30 UTC is past midnight in Karachi and not yet in Dubai.
  const struct {
    json settings;
    std::string zone;
    std::string day;
    std::optional<std::string> footer;
  } steps[] = {
      {{{"timezone", "Asia/Dubai"}}, "Asia/Dubai", "2026-03-01", std::nullopt},
      {{{"invoiceFooter", "Goods once sold are not returned."}},
       "Asia/Dubai",
       "2026-03-01",
       "Goods once sold are not returned."},
      {{{"timezone", "Asia/Karachi"},
        {"invoiceFooter", "Returns within 7 days."},
        {"currencyCode", "AED"}},
       "Asia/Karachi",
       "2026-03-02",
       "Returns within 7 days."},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.settings.dump());
    save_settings(*a_, step.settings);
    ASSERT_EQ(a_->cycle(), std::nullopt);
    ASSERT_EQ(b_->cycle(), std::nullopt);
    kept.join();
    EXPECT_FALSE(migrations::local::kept_tables_stale(b_->pool()));
    EXPECT_TRUE(persistence::reporting::pnl::pnl_kept_for(b_->pool(), b_->tenant()));
    for (Device* d : {a_.get(), b_.get()}) {
      const auto row = tenant_row(*d);
      EXPECT_EQ(row.text("timezone"), step.zone);
      EXPECT_EQ(row.text("day"), step.day);
      EXPECT_EQ(row.optional_text("footer"), step.footer);
      EXPECT_EQ(row.text("currency_code"), step.settings.contains("currencyCode") ? "AED" : "PKR");
      EXPECT_EQ(row.i64("version"), tenant_row(*a_).i64("version"));
      EXPECT_EQ(queue(*d), std::vector<std::string>{});
    }
  }
}

// A file whose tenants row was parked by an earlier build (the zone change
// its trigger could not take) takes the server's next copy of the row, and
// the entry leaves the queue.
TEST_P(TenantSettingsAcrossDevicesTest, ATenantsRowParkedBeforeIsStoredByTheNextPull) {
  for (Device* d : {a_.get(), b_.get()}) {
    migrations::local::create_desktop_indexes(d->pool());
    ASSERT_EQ(d->cycle(), std::nullopt);
  }
  b_->pool().execute(
      "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, action, "
      "base_version, status, attempt_count, last_error_code, last_error_message, "
      "server_data_json, created_at, updated_at) VALUES ('0190a3c2-0000-7000-8000-00000000e001', "
      "$1, $2, $3, 'tenants', $1, 'update', 1, 'failed', 0, 'SYNC_PULL_APPLY_FAILED', 'The "
      "server''s copy of this record could not be saved on this device: UNIQUE constraint "
      "failed: local_pnl_booked_spans_stale.tenant_id', '{}', '2026-03-01T10:00:00.000Z', "
      "'2026-03-01T10:00:00.000Z')",
      {db::Value::text(b_->tenant().to_string()), db::Value::text(b_->ctx().device_id),
       db::Value::text(b_->user().to_string())});
  save_settings(*a_, {{"timezone", "Asia/Dubai"}});
  ASSERT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(tenant_row(*b_).text("timezone"), "Asia/Dubai");
  EXPECT_EQ(queue(*b_), std::vector<std::string>{});
}

// The default location marked on one device's locations page is the
// workspace's default on every device: the settings page of the other
// device names it, and a save there of another setting (the page sends its
// whole form, the default location with it) keeps it the default
// everywhere.
TEST_P(TenantSettingsAcrossDevicesTest, ADefaultLocationMarkedOnOneDeviceIsEveryDevicesDefault) {
  for (Device* d : {a_.get(), b_.get()}) d->let_commands_reach_the_server();
  const std::string main = location(*a_, "Main Bazaar", true);
  const std::string second = location(*a_, "Saddar", false);
  both_sync();
  expect_default(main);

  answered(*a_, "inv_update_location", {{"id", second}, {"request", {{"isDefault", true}}}});
  both_sync();
  expect_default(second);

  // The settings page of B saves a new round-off limit with the rest of its
  // form, at the version it read.
  const json read = answered(*b_, "foundation_get_tenant_settings");
  answered(*b_, "foundation_update_tenant_settings",
           {{"settings",
             {{"defaultLocationId", read["settings"].value("defaultLocationId", json())},
              {"roundOffLimitType", "fixed"},
              {"roundOffLimitValue", "100"}}},
            {"version", read["version"]}});
  both_sync();
  expect_default(second);
}

// Two devices apart each mark another location the default: both marks
// reach every device, and the cloud's setting names the later one. A
// settings save that names one of them (the top bar does so when the owner
// picks that branch) leaves it the one default everywhere; the locations'
// marks followed the setting by taking off every mark, the named one's too.
TEST_P(TenantSettingsAcrossDevicesTest, ASettingsSaveKeepsTheOneDefaultItNamesOfTwoMarkedApart) {
  for (Device* d : {a_.get(), b_.get()}) d->let_commands_reach_the_server();
  location(*a_, "Main Bazaar", true);
  const std::string saddar = location(*a_, "Saddar", false);
  const std::string clifton = location(*a_, "Clifton", false);
  both_sync();

  answered(*a_, "inv_update_location", {{"id", saddar}, {"request", {{"isDefault", true}}}});
  answered(*b_, "inv_update_location", {{"id", clifton}, {"request", {{"isDefault", true}}}});
  both_sync();
  both_sync();

  const json read = answered(*a_, "foundation_get_tenant_settings");
  answered(*a_, "foundation_update_tenant_settings",
           {{"settings", {{"defaultLocationId", saddar}}}, {"version", read["version"]}});
  both_sync();
  expect_default(saddar);
}

// The workspace's default location is not deleted on one PC ("Cannot delete
// default location"), nor by two apart. A makes Saddar the default (its
// settings reach the cloud at once) and syncs; B, not pulled, still holding
// Main the default, deletes Saddar, which holds no stock, and syncs: B's
// delete is refused SYNC_STATE_CONFLICT with the command's text, again when
// B's owner, who may overwrite, retries it over the server's copy, and once
// B discards it Saddar is live and the one default on the server and both
// PCs, B's delete refused at once. Main, the default no more, is deleted by
// B. Before, the delete met A's newer copy, the owner's retry over it was
// taken, and the server and both PCs held the default the settings name
// deleted, no live location marked.
TEST_P(TenantSettingsAcrossDevicesTest, ALocationMadeTheDefaultApartIsNotDeleted) {
  for (Device* d : {a_.get(), b_.get()}) d->let_commands_reach_the_server();
  const std::string main = location(*a_, "Main Bazaar", true);
  const std::string saddar = location(*a_, "Saddar", false);
  both_sync();
  expect_default(main);

  answered(*a_, "inv_update_location", {{"id", saddar}, {"request", {{"isDefault", true}}}});
  ASSERT_EQ(a_->cycle(), std::nullopt);
  const auto removed = b_->command("inv_delete_location", {{"id", saddar}});
  ASSERT_TRUE(removed.ok) << removed.json_text;
  due_now(*b_);
  ASSERT_EQ(b_->cycle(), std::nullopt);
  // Refused as pushed, and again when B's owner, who may overwrite,
  // retries it over the server's copy.
  const std::string kept(domain::shared::lifecycle::kDefaultLocationKept);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "pushed" : "retried");
    if (round > 0) {
      answered(*b_, "retry_sync_queue_item", {{"id", b_->entry_id(saddar)}});
      due_now(*b_);
      ASSERT_EQ(b_->cycle(), std::nullopt);
    }
    ASSERT_EQ(b_->entry(saddar),
              std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    EXPECT_EQ(b_->pool()
                  .fetch_one("SELECT last_error_message AS m FROM sync_outbox WHERE record_id = $1",
                             {db::Value::text(saddar)})
                  .text("m"),
              kept);
  }
  // Discarded with the rest of its step (its audit row).
  for (const auto& row : b_->pool().fetch_all(
           "SELECT id FROM sync_outbox WHERE status = 'failed' AND table_name = 'locations'"))
    answered(*b_, "discard_sync_queue_item", {{"id", row.text("id")}, {"takeChildren", true}});
  for (const auto& row : b_->pool().fetch_all("SELECT id FROM sync_outbox WHERE status = 'failed'"))
    answered(*b_, "discard_sync_queue_item", {{"id", row.text("id")}});
  both_sync();

  const auto server = server_rows_of(get("/__standin/sync/rows").body, "locations", {});
  EXPECT_EQ(server.at(saddar)["deleted"], false);
  expect_default(saddar);
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "device A" : "device B");
    EXPECT_EQ(queue(*d), std::vector<std::string>{});
    const auto again = d->command("inv_delete_location", {{"id", saddar}});
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.json_text.find(kept), std::string::npos) << again.json_text;
  }
  ASSERT_TRUE(b_->command("inv_delete_location", {{"id", main}}).ok);
  both_sync();
  EXPECT_EQ(server_rows_of(get("/__standin/sync/rows").body, "locations", {}).at(main)["deleted"],
            true);
  EXPECT_EQ(queue(*b_), std::vector<std::string>{});
}

// B deletes Saddar, which holds no stock, and syncs; A, not pulled, makes
// Saddar the default, from its settings page or its top bar. The cloud
// holds Saddar deleted and refuses the setting with a text saying so, its
// settings naming Main as before, and so do B's after both sync; nothing
// changes on A either: the top bar's command is refused with the cloud's
// text before it marks anything, Main the one default on both PCs and
// nothing left in A's queue. Before, the cloud took the setting and every
// PC's settings named a default the server holds deleted; and once the
// cloud refused it, the top bar had still marked Saddar on A and taken the
// mark off Main.
TEST_P(TenantSettingsAcrossDevicesTest, ALocationDeletedApartIsNotMadeTheDefault) {
  const std::string refusal =
      "This location was deleted on another device: choose another default.";
  for (Device* d : {a_.get(), b_.get()}) d->let_commands_reach_the_server();
  const std::string main = location(*a_, "Main Bazaar", true);
  const auto cloud_settings = [&] {
    return get("/__standin/state").body["tenants"][0]["settings"];
  };
  for (const bool from_settings_page : {true, false}) {
    SCOPED_TRACE(from_settings_page ? "settings page" : "top bar");
    const std::string gone = location(*a_, from_settings_page ? "Saddar" : "Clifton", false);
    both_sync();
    answered(*b_, "inv_delete_location", {{"id", gone}});
    ASSERT_EQ(b_->cycle(), std::nullopt);
    const json before = cloud_settings();
    EXPECT_EQ(before.value("defaultLocationId", json()), json(main));

    const json read = answered(*a_, "foundation_get_tenant_settings");
    const auto saved = from_settings_page
                           ? a_->command("foundation_update_tenant_settings",
                                         {{"settings", {{"defaultLocationId", gone}}},
                                          {"version", read["version"]}})
                           : a_->command("inv_update_location",
                                         {{"id", gone}, {"request", {{"isDefault", true}}}});
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.json_text.find("VALIDATION_ERROR"), std::string::npos) << saved.json_text;
    EXPECT_NE(saved.json_text.find(refusal), std::string::npos) << saved.json_text;
    EXPECT_EQ(cloud_settings(), before);
    EXPECT_EQ(defaults(*a_), std::make_pair(json(main), std::vector<std::string>{main}));
    EXPECT_EQ(queue(*a_), std::vector<std::string>{});

    both_sync();
    EXPECT_EQ(cloud_settings(), before);
    EXPECT_EQ(server_rows_of(get("/__standin/sync/rows").body, "locations", {}).at(gone)["deleted"],
              true);
    expect_default(main);
    EXPECT_EQ(queue(*a_), std::vector<std::string>{});
  }
}

// Clifton is the default on both PCs. A's settings page names Saddar, and A
// does not sync, its marks (Saddar marked, Clifton not) unsent; B pulls the
// settings and names Clifton again from its settings page; then A syncs its
// marks. The settings name Clifton, and once both sync the server and both
// PCs mark Clifton alone, nothing left in either queue. Before, B's save
// wrote no marks (Clifton was its only marked branch), A's Saddar arrived
// after it, and the server and both PCs marked Saddar while every PC's
// settings named Clifton.
TEST_P(TenantSettingsAcrossDevicesTest, ADefaultNamedAgainBeforeTheOtherMarksWentStaysMarked) {
  for (Device* d : {a_.get(), b_.get()}) d->let_commands_reach_the_server();
  const std::string clifton = location(*a_, "Clifton", true);
  const std::string saddar = location(*a_, "Saddar", false);
  both_sync();
  expect_default(clifton);
  const auto save_default = [&](Device& d, const std::string& id) {
    const json read = answered(d, "foundation_get_tenant_settings");
    answered(d, "foundation_update_tenant_settings",
             {{"settings", {{"defaultLocationId", id}}}, {"version", read["version"]}});
  };

  save_default(*a_, saddar);
  ASSERT_EQ(b_->cycle(), std::nullopt);
  save_default(*b_, clifton);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  both_sync();
  both_sync();

  expect_default(clifton);
  EXPECT_EQ(server_marked(), std::set<std::string>{clifton});
  for (Device* d : {a_.get(), b_.get()}) EXPECT_EQ(queue(*d), std::vector<std::string>{});
}

// B is a clerk's PC, his role granted the count of stock (which lets him
// write locations) and the change of locations. The owner names Saddar the
// default from A's settings page, and B pulls the settings before A's marks
// reach the server: B's marks follow them, Saddar marked and Main not,
// queued. Before B pushes them (B may have tried while the cloud could not
// be reached) the owner takes both rights from the role, or the role from
// the clerk, and A's marks reach the server before B's push or after it. The server refuses B's
// marks FORBIDDEN; they were never the clerk's own change, only the settings' consequence, and they
// give way to the server's rows: nothing waits in B's queue, and once both sync the server and both
// PCs mark Saddar alone, B taking the owner's later changes of the locations. Before, the refused
// marks waited in the clerk's review, a change he never made, and his PC kept his copy of the two
// locations for good while the server's changes of them went by. A change of the clerk's own that
// the marks joined (his rename of Saddar, queued before the pull) is his: refused so, it waits for
// him in review, his rename in it.
TEST_P(TenantSettingsAcrossDevicesTest,
       MarksThatFollowedTheSettingsGiveWayWhereTheServerRefusesThem) {
  for (Device* d : {a_.get(), b_.get()}) d->let_commands_reach_the_server();
  const std::string role = b_signs_in_as_a_clerk(
      {"location:read", "location:update", "inventory:read", "inventory:adjust"});
  const std::string clerk = b_->user().to_string();
  enum class Taken { Rights, Role };
  const struct {
    Taken taken;
    bool marks_first;  // A's marks reach the server before B's push
    bool offline;      // B tried to sync its marks while the cloud could not be reached
    bool own_rename;   // the clerk renamed Saddar before the pull
  } cases[] = {
      {Taken::Rights, true, false, false},
      {Taken::Role, false, true, false},
      {Taken::Rights, false, false, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    const std::string n = std::to_string(++round);
    SCOPED_TRACE("case " + n);
    const std::string main = location(*a_, "Main " + n, false);
    const std::string saddar = location(*a_, "Saddar " + n, false);
    answered(*a_, "inv_update_location", {{"id", main}, {"request", {{"isDefault", true}}}});
    both_sync();
    ASSERT_EQ(marks_of(*b_), std::make_pair(json(main), std::vector<std::string>{main}));

    if (c.own_rename)
      answered(*b_, "inv_update_location",
               {{"id", saddar}, {"request", {{"name", "Saddar Town " + n}}}});
    const json read = answered(*a_, "foundation_get_tenant_settings");
    answered(*a_, "foundation_update_tenant_settings",
             {{"settings", {{"defaultLocationId", saddar}}}, {"version", read["version"]}});
    // B pulls the settings and marks Saddar; its rename does not reach the
    // server on the way.
    if (c.own_rename) {
      ASSERT_EQ(
          post("/__standin/faults",
               {{"method", "POST"}, {"path", "/v1/sync/push"}, {"count", 10}, {"status", 503}})
              .status,
          200);
      EXPECT_NE(b_->cycle(), std::nullopt);
      ASSERT_EQ(del("/__standin/faults").status, 200);
      due_now(*b_);
    } else {
      ASSERT_EQ(b_->cycle(), std::nullopt);
    }
    ASSERT_EQ(marks_of(*b_), std::make_pair(json(saddar), std::vector<std::string>{saddar}));
    ASSERT_TRUE(b_->entry(saddar).has_value());
    ASSERT_EQ(b_->entry(saddar)->first, "pending");
    if (c.offline) {
      ASSERT_EQ(post("/__standin/faults", {{"count", 20}, {"status", 503}}).status, 200);
      EXPECT_NE(b_->cycle(), std::nullopt);
      ASSERT_EQ(del("/__standin/faults").status, 200);
      due_now(*b_);
    }

    if (c.taken == Taken::Rights) {
      for (const char* code : {"inventory:adjust", "location:update"})
        answered(*a_, "foundation_revoke_permission", {{"roleId", role}, {"permissionCode", code}});
    } else {
      answered(*a_, "foundation_revoke_role", {{"roleId", role}, {"targetUserId", clerk}});
    }
    if (c.marks_first) {
      ASSERT_EQ(a_->cycle(), std::nullopt);
    }
    ASSERT_EQ(b_->cycle(), std::nullopt);
    if (c.own_rename) {
      EXPECT_EQ(b_->entry(saddar), std::make_pair(std::string("failed"), std::string("FORBIDDEN")));
      EXPECT_NE(b_->pool()
                    .fetch_one("SELECT data_json FROM sync_outbox WHERE record_id = $1",
                               {db::Value::text(saddar)})
                    .text("data_json")
                    .find("Saddar Town " + n),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(queue(*b_), std::vector<std::string>{});
    both_sync();
    EXPECT_EQ(server_marked(), std::set<std::string>{saddar});
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "device A" : "device B");
      EXPECT_EQ(marks_of(*d), std::make_pair(json(saddar), std::vector<std::string>{saddar}));
      EXPECT_EQ(queue(*d), std::vector<std::string>{});
    }
    // The owner's later change of Saddar reaches B.
    answered(*a_, "inv_update_location",
             {{"id", saddar}, {"request", {{"name", "Saddar Bazaar " + n}}}});
    both_sync();
    EXPECT_EQ(b_->pool()
                  .fetch_one("SELECT name FROM locations WHERE id = $1", {db::Value::text(saddar)})
                  .text("name"),
              "Saddar Bazaar " + n);
    // The clerk's rights given back, his PC marks as before.
    if (c.taken == Taken::Rights) {
      for (const char* code : {"inventory:adjust", "location:update"})
        answered(*a_, "foundation_grant_permission", {{"roleId", role}, {"permissionCode", code}});
    } else {
      answered(*a_, "foundation_assign_role", {{"roleId", role}, {"userId", clerk}});
    }
    both_sync();
  }
}

// A marks Offline the default from its top bar while the cloud cannot take
// the setting (its save does not reach it): the mark stands on A and the
// cloud's settings name Base as before. Meanwhile B changes nothing, or
// another setting, or names Other the default from its settings page. Once
// both sync, A's default reached the cloud's settings where nothing named
// another default meanwhile, and Other stands where B named it first; the
// server and both PCs mark the one the settings name, nothing left in either
// queue. Before, the next pull of the settings left them naming Base (or
// nothing told the cloud at all) while A's mark of Offline reached every PC.
TEST_P(TenantSettingsAcrossDevicesTest, ADefaultNamedOfflineReachesTheCloudUnlessAnotherCameFirst) {
  for (Device* d : {a_.get(), b_.get()}) d->let_commands_reach_the_server();
  enum class Meanwhile { Nothing, AnotherSetting, AnotherDefault };
  int round = 0;
  for (const Meanwhile meanwhile :
       {Meanwhile::Nothing, Meanwhile::AnotherSetting, Meanwhile::AnotherDefault}) {
    SCOPED_TRACE(round);
    const std::string n = std::to_string(++round);
    const std::string base = location(*a_, "Base " + n, false);
    const std::string offline = location(*a_, "Offline " + n, false);
    const std::string other = location(*a_, "Other " + n, false);
    answered(*a_, "inv_update_location", {{"id", base}, {"request", {{"isDefault", true}}}});
    both_sync();
    expect_default(base);

    ASSERT_EQ(post("/__standin/faults", {{"method", "PATCH"},
                                         {"path", "/v1/foundation/tenant/settings"},
                                         {"count", 10},
                                         {"status", 503}})
                  .status,
              200);
    answered(*a_, "inv_update_location", {{"id", offline}, {"request", {{"isDefault", true}}}});
    ASSERT_EQ(del("/__standin/faults").status, 200);
    EXPECT_EQ(defaults(*a_), std::make_pair(json(offline), std::vector<std::string>{offline}));
    EXPECT_EQ(get("/__standin/state").body["tenants"][0]["settings"]["defaultLocationId"],
              json(base));

    if (meanwhile == Meanwhile::AnotherSetting) {
      save_settings(*b_, {{"invoiceFooter", "Thank you " + n}});
    } else if (meanwhile == Meanwhile::AnotherDefault) {
      const json read = answered(*b_, "foundation_get_tenant_settings");
      answered(*b_, "foundation_update_tenant_settings",
               {{"settings", {{"defaultLocationId", other}}}, {"version", read["version"]}});
    }
    both_sync();
    both_sync();

    const std::string& kept = meanwhile == Meanwhile::AnotherDefault ? other : offline;
    EXPECT_EQ(get("/__standin/state").body["tenants"][0]["settings"]["defaultLocationId"],
              json(kept));
    expect_default(kept);
    EXPECT_EQ(server_marked(), std::set<std::string>{kept});
    for (Device* d : {a_.get(), b_.get()}) EXPECT_EQ(queue(*d), std::vector<std::string>{});
  }
}

// The platform suspends the workspace while both PCs are signed in: a
// settings save on one of them, saved again where it was told the
// workspace changed meanwhile (the suspension is a change of it), as the
// page asks, is refused and said so, and changes nothing on that PC, on the
// server or on the other PC, which syncs nothing either; once the workspace
// goes on, the same settings saved again are taken and reach the other PC
// on its next pull.
TEST_P(TenantSettingsAcrossDevicesTest,
       ASettingsSaveOfASuspendedWorkspaceIsRefusedAndChangesNothing) {
  for (Device* d : {a_.get(), b_.get()}) d->let_commands_reach_the_server();
  both_sync();
  const auto on_server = [&] {
    const json tenant = get("/__standin/state").body["tenants"][0];
    return std::make_pair(tenant["settings"].value("invoiceFooter", json()), tenant["version"]);
  };
  const auto footer = [&](Device& d) {
    const auto row = tenant_row(d);
    return row.is_null("footer") ? std::string("none") : row.text("footer");
  };
  const json settings = {{"invoiceFooter", "Thank you"}};
  const auto saved = [&] {
    return a_->command("foundation_update_tenant_settings",
                       {{"settings", settings},
                        {"version", answered(*a_, "foundation_get_tenant_settings")["version"]}});
  };
  seed({{"tenant", {{"slug", "acme"}, {"status", "suspended"}}}});
  const auto server_before = on_server();
  auto refused = saved();
  if (!refused.ok && refused.json_text.find("VERSION_CONFLICT") != std::string::npos)
    refused = saved();
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json_text.find("TENANT_SUSPENDED"), std::string::npos) << refused.json_text;
  EXPECT_EQ(on_server(), server_before);
  EXPECT_EQ(footer(*a_), "none");
  EXPECT_EQ(queue(*a_), std::vector<std::string>{});
  const auto synced = b_->cycle();
  ASSERT_TRUE(synced.has_value());
  EXPECT_NE(synced->find("tenant suspended"), std::string::npos) << *synced;
  EXPECT_EQ(footer(*b_), "none");

  seed({{"tenant", {{"slug", "acme"}, {"status", "active"}}}});
  both_sync();
  const auto taken = saved();
  EXPECT_TRUE(taken.ok) << taken.json_text;
  EXPECT_EQ(on_server().first, json("Thank you"));
  both_sync();
  EXPECT_EQ(footer(*b_), "Thank you");
}

// A customer made on A while the workspace is suspended waits out the
// suspension parked, its sync refused; once the workspace goes on, A's first
// sync sends it, saying so by an empty queue, and B's next sync brings it.
TEST_P(TenantSettingsAcrossDevicesTest, WhatWaitedOutASuspensionGoesWithTheFirstSyncAfterIt) {
  both_sync();
  seed({{"tenant", {{"slug", "acme"}, {"status", "suspended"}}}});
  const std::string customer = level_id(790);
  const std::string code = a_->create_customer(customer, "Made while suspended");
  const auto refused = a_->cycle();
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("tenant suspended"), std::string::npos) << *refused;
  EXPECT_EQ(a_->entry(customer),
            std::make_pair(std::string("pending"), std::string("TENANT_SUSPENDED")));

  seed({{"tenant", {{"slug", "acme"}, {"status", "active"}}}});
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(queue(*a_), std::vector<std::string>{});
  EXPECT_TRUE(server_rows_of(get("/__standin/sync/rows").body, "customers", {}).contains(customer));
  EXPECT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->customer_codes()[customer], code);
}

// The platform puts the workspace in each state the cloud knows while both
// PCs are signed in. In every state but active a session that still stands
// does nothing, refused with the code of the state as its sign-in would be: a
// settings save on A (saved again where the change of state moved the
// workspace's version, as the page asks), a role A makes, and B's sync of a
// customer it made. B's customer waits queued as it was, no attempt spent on
// it, and only the suspension locks B; once the workspace is active again,
// B's customer reaches the server and A's settings save is taken.
TEST_P(TenantSettingsAcrossDevicesTest, AStandingSessionOfAWorkspaceNotActiveChangesNothing) {
  struct Refusal {
    std::string code;                 // what the cloud answers every request
    std::string cycle_text;           // what B's sync fails with
    std::string waiting_code;         // B's queued customer's last error
    std::optional<std::string> lock;  // the reason B is told it is locked for
  };
  const std::map<std::string, std::optional<Refusal>> by_state = {
      {"active", std::nullopt},
      {"pending_activation",
       Refusal{"TENANT_PENDING_ACTIVATION", "TENANT_PENDING_ACTIVATION", "", std::nullopt}},
      {"suspended",
       Refusal{"TENANT_SUSPENDED", "tenant suspended", "TENANT_SUSPENDED", "tenant_suspended"}},
      {"deactivated", Refusal{"TENANT_DEACTIVATED", "TENANT_DEACTIVATED", "", std::nullopt}},
  };
  for (Device* d : {a_.get(), b_.get()}) d->let_commands_reach_the_server();
  both_sync();
  const auto server_tenant = [&] { return get("/__standin/state").body["tenants"][0]; };
  const auto server_holds_role = [&](const std::string& name) {
    const json tenant = server_tenant();
    for (const auto& role : tenant["roles"])
      if (role["name"] == name) return true;
    return false;
  };
  const auto server_holds_customer = [&](const std::string& id) {
    return server_rows_of(get("/__standin/sync/rows").body, "customers", {}).contains(id);
  };
  // The reasons B was told it is locked for, from its `seen`th event on.
  const auto locked_for = [&](std::size_t seen) {
    std::set<std::string> reasons;
    const auto events = b_->events();
    for (std::size_t i = seen; i < events.size(); ++i)
      if (events[i].first == "session-locked") reasons.insert(events[i].second.value("reason", ""));
    return reasons;
  };
  const auto save = [&](const std::string& footer) {
    const auto saved = [&] {
      return a_->command("foundation_update_tenant_settings",
                         {{"settings", {{"invoiceFooter", footer}}},
                          {"version", answered(*a_, "foundation_get_tenant_settings")["version"]}});
    };
    auto answer = saved();
    if (!answer.ok && answer.json_text.find("VERSION_CONFLICT") != std::string::npos)
      answer = saved();
    return answer;
  };

  int n = 0;
  for (const std::string state : standin::kTenantStatuses) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(by_state.contains(state)) << "a workspace state this test does not judge";
    const auto& refusal = by_state.at(state);
    ++n;
    const std::string footer = "Footer " + state;
    const std::string role = "Role " + state;
    const std::string customer = level_id(700 + n);
    seed({{"tenant", {{"slug", "acme"}, {"status", state}}}});
    const json settings_before = server_tenant()["settings"];

    const auto saved = save(footer);
    const auto made = a_->command(
        "foundation_create_role",
        {{"request",
          {{"tenantId", a_->tenant().to_string()}, {"name", role}, {"isDefault", false}}}});
    b_->create_customer(customer, "Customer " + state);
    const std::size_t seen = b_->events().size();
    const auto synced = b_->cycle();

    if (!refusal) {
      EXPECT_TRUE(saved.ok) << saved.json_text;
      EXPECT_EQ(server_tenant()["settings"].value("invoiceFooter", json()), json(footer));
      EXPECT_TRUE(made.ok) << made.json_text;
      EXPECT_TRUE(server_holds_role(role));
      EXPECT_EQ(synced, std::nullopt);
      EXPECT_TRUE(server_holds_customer(customer));
      continue;
    }
    for (const auto* answer : {&saved, &made}) {
      EXPECT_FALSE(answer->ok);
      EXPECT_NE(answer->json_text.find(refusal->code), std::string::npos) << answer->json_text;
    }
    EXPECT_EQ(server_tenant()["settings"], settings_before);
    EXPECT_FALSE(server_holds_role(role));
    EXPECT_NE(synced.value_or("synced").find(refusal->cycle_text), std::string::npos)
        << synced.value_or("synced");
    EXPECT_FALSE(server_holds_customer(customer));
    EXPECT_EQ(b_->entry(customer), std::make_pair(std::string("pending"), refusal->waiting_code));
    const auto attempts = b_->pool().fetch_optional(
        "SELECT attempt_count FROM sync_outbox WHERE record_id = $1", {db::Value::text(customer)});
    EXPECT_EQ(attempts ? attempts->i64("attempt_count") : -1, 0);
    EXPECT_EQ(locked_for(seen),
              refusal->lock ? std::set<std::string>{*refusal->lock} : std::set<std::string>{});

    seed({{"tenant", {{"slug", "acme"}, {"status", "active"}}}});
    for (int cycle = 0; cycle < 2; ++cycle) EXPECT_EQ(b_->cycle(), std::nullopt);
    EXPECT_EQ(b_->entry(customer), std::nullopt);
    EXPECT_TRUE(server_holds_customer(customer));
    const auto taken = save(footer);
    EXPECT_TRUE(taken.ok) << taken.json_text;
    EXPECT_EQ(server_tenant()["settings"].value("invoiceFooter", json()), json(footer));
  }
}

// The loyalty settings are held once per workspace, and each PC shows the
// same defaults until they are first saved. Saved first on two PCs apart,
// what the second PC's save changed that the first's left as the defaults
// goes on over it and what both set alike is there already: never an entry
// in review that stops the second PC's settings sync.
TEST_P(TenantSettingsAcrossDevicesTest, LoyaltySavedFirstApartTakesWhatTheFirstSaveLeft) {
  loyalty_saved_first_apart({true, "2", "post_discount_pre_tax", std::nullopt},
                            {false, "0", "pre_discount_pre_tax", 30},
                            {true, "2", "pre_discount_pre_tax", 30});
}

TEST_P(TenantSettingsAcrossDevicesTest, LoyaltySavedFirstApartAlikeIsOneSave) {
  loyalty_saved_first_apart({true, "2", "post_discount_pre_tax", std::nullopt},
                            {true, "2", "post_discount_pre_tax", std::nullopt},
                            {true, "2", "post_discount_pre_tax", std::nullopt});
}

TEST_P(TenantSettingsAcrossDevicesTest,
       LoyaltySavedFirstApartOtherwiseWaitsAndADiscardTakesTheServersCopy) {
  loyalty_saved_first_against(false);
}

TEST_P(TenantSettingsAcrossDevicesTest,
       LoyaltySavedFirstApartOtherwiseWaitsAndAnOverwriteReachesTheServer) {
  loyalty_saved_first_against(true);
}

// Once both PCs hold the server's loyalty settings, a change on A synced and
// another on B, not pulled since, reach the server both where they changed
// different columns (or set one alike): B's save goes on over A's, B shows
// the server's settings with its own changes on them at once, and A takes
// B's changes on its pull. A save on B that changed the settings twice goes
// from the copy its first change was made on.
TEST_P(TenantSettingsAcrossDevicesTest, LoyaltyEditedApartInDifferentColumnsKeepsBoth) {
  struct Case {
    const char* name;
    Loyalty a;
    std::vector<Loyalty> b;  // B's saves, one after another
    Loyalty server;
  };
  const Loyalty start{true, "1", "post_discount_pre_tax", std::nullopt};
  const Case cases[] = {
      {"the worth on A, the expiry on B",
       {true, "2", "post_discount_pre_tax", std::nullopt},
       {{true, "1", "post_discount_pre_tax", 90}},
       {true, "2", "post_discount_pre_tax", 90}},
      {"the worth set alike, the expiry on B",
       {true, "2", "post_discount_pre_tax", std::nullopt},
       {{true, "2", "post_discount_pre_tax", 90}},
       {true, "2", "post_discount_pre_tax", 90}},
      {"B saving the expiry, then the basis",
       {false, "2", "post_discount_pre_tax", std::nullopt},
       {{true, "1", "post_discount_pre_tax", 90}, {true, "1", "pre_discount_pre_tax", 90}},
       {false, "2", "pre_discount_pre_tax", 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    both_sync();
    save_loyalty(*a_, start);
    both_sync();
    save_loyalty(*a_, c.a);
    ASSERT_EQ(a_->cycle(), std::nullopt);
    for (const auto& saved : c.b) save_loyalty(*b_, saved);
    ASSERT_EQ(b_->cycle(), std::nullopt);
    const json shown = loyalty_shown(*b_);
    EXPECT_EQ(shown["enabled"], c.server.enabled);
    EXPECT_EQ(shown["conversionValue"], c.server.value + ".0000");
    EXPECT_EQ(shown["earnBasis"], c.server.basis);
    EXPECT_EQ(shown.value("pointsExpireDays", json()), json(*c.server.expire_days));
    both_sync();
    expect_loyalty_held(c.server);
  }
}

// B saves the loyalty settings again while its push of the first save is on
// its way (sent, its answer not read yet), and A's save of another column
// reaches the server before B's second one: nothing waits in review and
// nothing either PC saved is lost, whether the server took B's first save
// (A, having pulled it, then changed the worth B's first save set, and B's
// second save, made on what the server took, settles over it) or refused it
// for A's save of the basis that got there first (B's second save, holding
// the first one's changes too, settles over A's save from the copy both were
// made on, and never puts A's basis back).
TEST_P(TenantSettingsAcrossDevicesTest, LoyaltySavedAgainWhileItsPushIsOnItsWayKeepsEverySave) {
  struct Case {
    const char* name;
    std::optional<Loyalty> a_before;  // A's save reaching the server before B's first
    Loyalty b_first;
    Loyalty b_again;                 // saved while the first is on its way
    std::optional<Loyalty> a_after;  // A's save after B's first push, pulled first
    Loyalty server;
  };
  const Loyalty start{true, "1", "post_discount_pre_tax", std::nullopt};
  const Case cases[] = {
      {"the first save taken, then the worth changed on A",
       std::nullopt,
       {true, "2", "post_discount_pre_tax", std::nullopt},
       {true, "2", "post_discount_pre_tax", 90},
       Loyalty{true, "3", "post_discount_pre_tax", std::nullopt},
       {true, "3", "post_discount_pre_tax", 90}},
      {"the first save refused for A's basis",
       Loyalty{true, "1", "pre_discount_pre_tax", std::nullopt},
       {true, "2", "post_discount_pre_tax", std::nullopt},
       {true, "2", "post_discount_pre_tax", 90},
       std::nullopt,
       {true, "2", "pre_discount_pre_tax", 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    both_sync();
    save_loyalty(*a_, start);
    both_sync();
    if (c.a_before) {
      save_loyalty(*a_, *c.a_before);
      ASSERT_EQ(a_->cycle(), std::nullopt);
    }
    save_loyalty(*b_, c.b_first);
    bool saved_again = false;
    b_->ctx().checkpoint = [&](std::string_view point) {
      if (point != "push-sent" || saved_again) return;
      saved_again = true;
      save_loyalty(*b_, c.b_again);
    };
    ASSERT_EQ(b_->cycle(), std::nullopt);
    b_->ctx().checkpoint = nullptr;
    ASSERT_TRUE(saved_again);
    if (c.a_after) {
      ASSERT_EQ(a_->cycle(), std::nullopt);
      save_loyalty(*a_, *c.a_after);
      ASSERT_EQ(a_->cycle(), std::nullopt);
    }
    ASSERT_EQ(b_->cycle(), std::nullopt);
    both_sync();
    expect_loyalty_held(c.server);
  }
}

// B's change of the loyalty settings, queued when B's history on the server
// was compacted away, is set aside by B's recovery and put back over the
// downloaded settings; A then changes the worth and syncs before B's next
// push: B's change, made on the copy it was put back over, settles over A's
// as any change of it edited apart does, nothing waiting in review.
TEST_P(TenantSettingsAcrossDevicesTest, LoyaltyPutBackByTheRecoveryKeepsTheCopyItWasMadeOn) {
  both_sync();
  save_loyalty(*a_, {true, "1", "post_discount_pre_tax", std::nullopt});
  both_sync();
  save_loyalty(*b_, {true, "1", "post_discount_pre_tax", 90});
  // A moves the server past B's cursor, which the compaction then leaves
  // behind.
  a_->upsert_level(level_id(1), "one", 1);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  ASSERT_EQ(post("/__standin/sync/compact", {{"tenantId", a_->tenant().to_string()}}).status, 200);
  ASSERT_EQ(
      post("/__standin/faults", {{"path", "/v1/sync/push"}, {"count", 1}, {"status", 503}}).status,
      200);
  ASSERT_TRUE(b_->cycle().has_value());  // the failed push; the pull recovers
  const std::string id = loyalty_shown(*b_)["id"].get<std::string>();
  ASSERT_EQ(b_->entry(id), std::make_pair(std::string("pending"), std::string("")));
  EXPECT_EQ(b_->pool().fetch_one("SELECT COUNT(*) AS n FROM sync_recovery_inbox").i64("n"), 0);

  save_loyalty(*a_, {true, "2", "post_discount_pre_tax", std::nullopt});
  ASSERT_EQ(a_->cycle(), std::nullopt);
  due_now(*b_);
  ASSERT_EQ(b_->cycle(), std::nullopt);
  both_sync();
  expect_loyalty_held({true, "2", "post_discount_pre_tax", 90});
}

// A column's value as the text that tells two copies of it apart: a figure
// by its value ("30", 30 and "30.0000" are one), a truth value as 0 or 1.
std::string by_value(const json& v) {
  if (v.is_null()) return "NULL";
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
  char* end = nullptr;
  const double figure = std::strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0') return text;
  std::ostringstream out;
  out << figure;
  return out.str();
}

// Every record the workspace holds once, as the schema makes one (a table a
// PC writes with one live row a workspace), is declared for the PCs to
// settle its saves apart; each, saved and synced on both PCs, is changed
// apart in two different columns, every column of a figure or of none by
// default in turn on A and on B: both changes reach the server and both PCs
// and nothing waits in review. The changes are written as a command's write
// is recorded, so the walk needs nothing of a record but its declaration.
TEST_P(TenantSettingsAcrossDevicesTest, EveryRecordHeldOnceEditedApartInDifferentColumnsKeepsBoth) {
  const auto text = [](const std::string& t) { return db::Value::text(t); };
  std::set<std::string> held_once;
  for (const auto table : persistence::local::sync_outbox::kSyncedTables) {
    const std::string name(table);
    if (persistence::local::sync_outbox::is_pull_only_table(name)) continue;
    for (const auto& index : a_->pool().fetch_all(
             "SELECT name FROM pragma_index_list($1) WHERE \"unique\"", {text(name)})) {
      const auto columns = a_->pool().fetch_all("SELECT name FROM pragma_index_info($1)",
                                                {text(index.text("name"))});
      if (columns.size() == 1 && columns[0].optional_text("name") == "tenant_id")
        held_once.insert(name);
    }
  }
  std::set<std::string> declared;
  for (const auto& record : persistence::schema::workspace_records())
    declared.insert(std::string(record.table));
  EXPECT_EQ(held_once, declared);

  for (const auto& record : persistence::schema::workspace_records()) {
    const std::string table(record.table);
    SCOPED_TRACE(table);
    const std::string id =
        persistence::schema::workspace_record_id(table, a_->tenant()).to_string();
    const auto value = [&](Device& d, const std::string& column) {
      const auto row = d.pool().fetch_one("SELECT CAST(" + column + " AS TEXT) AS v FROM " + table +
                                              " WHERE tenant_id = $1 AND id = $2",
                                          {text(d.tenant().to_string()), text(id)});
      const auto v = row.optional_text("v");
      return v ? json(*v) : json();
    };
    const auto change = [&](Device& d, const std::string& column, const json& to) {
      d.write_captured("UPDATE " + table + " SET " + column +
                           " = $1, version = version + 1, updated_at = CURRENT_TIMESTAMP WHERE "
                           "tenant_id = $2 AND id = $3",
                       {text(to.get<std::string>()), text(d.tenant().to_string()), text(id)});
    };
    // Another value than `v`: 30 for none, 0 and 1 for each other, else one more.
    const auto other = [](const json& v) {
      if (v.is_null()) return json("30");
      const std::string held = by_value(v);
      if (held == "0" || held == "1") return json(held == "0" ? "1" : "0");
      return json(std::to_string(std::stoll(held) + 1));
    };
    std::vector<std::string> columns;
    std::vector<std::string> figures;
    for (const auto& column : record.defaults) {
      columns.emplace_back(column.column);
      const std::string held(column.value.value_or(""));
      char* end = nullptr;
      std::strtod(held.c_str(), &end);
      if (!column.value || (!held.empty() && *end == '\0')) figures.emplace_back(column.column);
    }
    ASSERT_GE(figures.size(), 2u);

    both_sync();
    if (!a_->pool().fetch_optional("SELECT 1 FROM " + table + " WHERE id = $1", {text(id)})) {
      std::string names = "id, tenant_id";
      std::string params = "$1, $2";
      db::Values values{text(id), text(a_->tenant().to_string())};
      for (const auto& column : record.defaults) {
        names += ", " + std::string(column.column);
        values.push_back(column.value ? text(std::string(*column.value)) : db::Value::null());
        params += ", $" + std::to_string(values.size());
      }
      a_->write_captured("INSERT INTO " + table + " (" + names + ") VALUES (" + params + ")",
                         values);
    }
    both_sync();
    for (std::size_t i = 0; i < figures.size(); ++i) {
      const std::string& on_a = figures[i];
      const std::string& on_b = figures[(i + 1) % figures.size()];
      SCOPED_TRACE(on_a + " on A, " + on_b + " on B");
      const json a_value = other(value(*a_, on_a));
      change(*a_, on_a, a_value);
      ASSERT_EQ(a_->cycle(), std::nullopt);
      const json b_value = other(value(*b_, on_b));
      change(*b_, on_b, b_value);
      ASSERT_EQ(b_->cycle(), std::nullopt);
      both_sync();
      const auto server = server_rows_of(get("/__standin/sync/rows").body, table, columns);
      ASSERT_TRUE(server.contains(id));
      for (const auto& column : columns) {
        EXPECT_EQ(by_value(value(*a_, column)), by_value(server.at(id)[column])) << column;
        EXPECT_EQ(by_value(value(*b_, column)), by_value(server.at(id)[column])) << column;
      }
      EXPECT_EQ(by_value(server.at(id)[on_a]), by_value(a_value));
      EXPECT_EQ(by_value(server.at(id)[on_b]), by_value(b_value));
      for (Device* d : {a_.get(), b_.get()}) EXPECT_EQ(queue(*d), std::vector<std::string>{});
    }
  }
}

// Edited apart in the same column to other values, B's save waits in review
// as a first save's does, and a discard or an overwrite settles it so.
TEST_P(TenantSettingsAcrossDevicesTest,
       LoyaltyEditedApartOtherwiseWaitsAndADiscardTakesTheServersCopy) {
  loyalty_saved_first_against(false, Loyalty{true, "1", "post_discount_pre_tax", std::nullopt});
}

TEST_P(TenantSettingsAcrossDevicesTest,
       LoyaltyEditedApartOtherwiseWaitsAndAnOverwriteReachesTheServer) {
  loyalty_saved_first_against(true, Loyalty{true, "1", "post_discount_pre_tax", std::nullopt});
}

// A change queued without the copy it was made on (before the queue kept
// one) is not told apart from the other PC's: refused so, it waits in review.
TEST_P(TenantSettingsAcrossDevicesTest, LoyaltyEditedApartQueuedWithoutItsCopyWaitsInReview) {
  both_sync();
  save_loyalty(*a_, {true, "1", "post_discount_pre_tax", std::nullopt});
  both_sync();
  const std::string id = loyalty_shown(*a_)["id"].get<std::string>();
  save_loyalty(*a_, {true, "2", "post_discount_pre_tax", std::nullopt});
  ASSERT_EQ(a_->cycle(), std::nullopt);
  save_loyalty(*b_, {true, "1", "post_discount_pre_tax", 90});
  ASSERT_TRUE(b_->pool()
                  .fetch_one("SELECT base_copy_json FROM sync_outbox WHERE record_id = $1",
                             {db::Value::text(id)})
                  .optional_text("base_copy_json")
                  .has_value());
  b_->pool().execute("UPDATE sync_outbox SET base_copy_json = NULL WHERE record_id = $1",
                     {db::Value::text(id)});
  ASSERT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  EXPECT_EQ(loyalty_shown(*b_).value("pointsExpireDays", json()), json(90));
  EXPECT_EQ(loyalty_shown(*b_)["conversionValue"], "1.0000");
}

INSTANTIATE_TEST_SUITE_P(Stores, TenantSettingsAcrossDevicesTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
