// Three PCs of one workspace, each with its own SQLCipher file, syncing
// through the real stand-in on both its stores (on PostgreSQL through two
// processes of it): the owner on two of them, a clerk on the third. A
// seeded random walk through the real commands changes every setting the
// settings record declares and those the settings page saves besides, one
// at a time and as the page saves its whole form from the PC's own copy,
// read again when the cloud holds a newer one (the default branch from the
// top bar too, even while the cloud cannot take it), the loyalty settings,
// the clerk's role and its grants, a second role of his made and deleted,
// his branch and whether his account is in use, a user's password, ends
// the owner's other session, suspends the workspace (or puts it back to
// waiting for its activation, or deactivates it) and lets it go on, and
// signs users out and in, while the clerk writes now and then and each PC
// syncs only now and then.
// After each sync a PC holds the cloud's settings and the clerk's PC walls
// him in with the cloud's powers and branch; what the server took of his
// writes his powers and branch allowed when it judged them, and what it
// refused they did not; a PC whose session ended syncs nothing and keeps
// what it queued. At the end, all signed in again and synced until quiet,
// every PC holds the server's settings, the server and every PC mark the
// branch those name the default and no other (none where they name none),
// only its own refused rows wait in review, and a fresh write on each
// reaches the server.
#include <iostream>
#include <random>
#include <set>
#include <tuple>

#include "desktop/state/kept_tables.hpp"
#include "integration/sync/sync_device.hpp"
#include "integration/sync/walk_holdings.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "records/foundation/tenant_settings.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

constexpr std::string_view kWalkSessionLocked =
    "session locked: password changed — re-authentication required";

// What the server holds of the clerk, as the walk changed it: the server
// judges each of his pushed changes by it.
struct Door {
  bool has_role = true;
  bool active = true;                 // his account in use
  std::set<std::string> codes;        // the Clerk role's grants
  std::set<std::string> extra;        // the grants of his second role, while he holds one
  std::optional<std::string> branch;  // none: every branch
  std::map<std::string, std::string> password;

  std::set<std::string> granted() const {
    std::set<std::string> all = extra;
    if (has_role) all.insert(codes.begin(), codes.end());
    if (!active) all.clear();
    return all;
  }
  bool may_write(const std::string& resource) const {
    for (const auto& c : granted())
      if (c.starts_with(resource + ":") && c != resource + ":read") return true;
    return false;
  }
};

// A write of the clerk and what it needs: its resource and, when it is kept
// at a branch, the branch.
struct ClerkWrite {
  std::string table;
  std::string id;
  std::string resource;
  std::optional<std::string> branch;
  int step;
};

class SettingsWalkTest : public StandinStoreHolder,
                         public StandinTest,
                         public ::testing::WithParamInterface<std::tuple<StandinStore, unsigned>> {
 protected:
  SettingsWalkTest() : StandinStoreHolder(std::get<0>(GetParam())), StandinTest(store_args_) {}

  // The grants of the clerk's role the walk takes away and gives back.
  static constexpr const char* kToggled[] = {"customer:create", "customer:update",
                                             "inventory:adjust"};

  void SetUp() override {
    if (std::get<0>(GetParam()) == StandinStore::Postgres) FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"roles",
           {{{"name", "Clerk"},
             {"permissions",
              {"customer:read", "customer:create", "customer:update", "inventory:read",
               "inventory:adjust", "product:read", "location:read"}}}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}},
            {{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Clerk"}}}}}});
    door_.codes = {"customer:read",    "customer:create", "customer:update", "inventory:read",
                   "inventory:adjust", "product:read",    "location:read"};
    door_.password = {{"owner", "pass-owner"}, {"clerk", "pass-clerk"}};
    const char* ids[] = {"0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1",
                         "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2",
                         "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0c3"};
    // On PostgreSQL the PCs but the first reach the server through a
    // second process of the stand-in, as the processes of one server share
    // its database.
    if (std::get<0>(GetParam()) == StandinStore::Postgres)
      second_ = std::make_unique<CloudStandin>(store_args_);
    for (int i = 0; i < 3; ++i) {
      pcs_[i] = std::make_unique<Device>(i > 0 && second_ ? *second_ : standin_, ids[i]);
      pcs_[i]->let_commands_reach_the_server();
      // Each file as start-up leaves it: its kept report tables and their
      // triggers made, and made again after a pulled change of zone.
      migrations::local::create_desktop_indexes(pcs_[i]->pool());
      kept_[i] = std::make_unique<desktop::state::KeptTablesWorker>(pcs_[i]->shared_pool());
      pcs_[i]->ctx().remake_stale_kept_tables = [k = kept_[i].get()] { k->remake_stale(); };
      who_[i] = i < 2 ? "owner" : "clerk";
    }
    pcs_[0]->sign_in("owner@acme.test", "pass-owner");
    signed_in_[0] = true;
    branches_ = {store_location(*pcs_[0], "Saddar"), store_location(*pcs_[0], "Clifton")};
    pcs_[0]->create_unit(unit_, "pc");
    pcs_[0]->create_product(product_, "TEA-1", unit_, level_id(91));
    ASSERT_EQ(pcs_[0]->cycle(), std::nullopt);
    for (const auto& r : answered(*pcs_[0], "foundation_list_roles"))
      if (r["name"] == "Clerk") role_ = r["id"].get<std::string>();
    clerk_id_ = user_row("clerk@acme.test")["id"].get<std::string>();
    bind_clerk(0, {{"allLocations", false}, {"defaultLocationId", branches_[0]}});
    door_.branch = branches_[0];
    for (int i = 1; i < 3; ++i) sign_in(i);
    for (auto& pc : pcs_) ASSERT_EQ(pc->cycle(), std::nullopt);
  }

  json user_row(const std::string& email) {
    for (const auto& u : answered(*pcs_[0], "foundation_list_users", {{"filter", json::object()}}))
      if (u["email"] == email) return u;
    ADD_FAILURE() << "no user " << email;
    return json::object();
  }

  // The owner's save of the clerk's branch on the users page of PC `pc`,
  // at the version the page read there: whether the cloud took it (a PC
  // that has not yet pulled the clerk's last change is refused, and told).
  bool bind_clerk(int pc, const json& patch) {
    json clerk;
    for (const auto& u : answered(*pcs_[pc], "foundation_list_users", {{"filter", json::object()}}))
      if (u["email"] == "clerk@acme.test") clerk = u;
    const auto a =
        pcs_[pc]->command("foundation_update_user",
                          {{"id", clerk["id"]}, {"patch", patch}, {"version", clerk["version"]}});
    if (!a.ok) {
      EXPECT_NE(a.json_text.find("VERSION_CONFLICT"), std::string::npos) << a.json_text;
    }
    return a.ok;
  }

  bool usable(int i) const { return signed_in_[i] && !ended_[i]; }

  void sign_in(int i) {
    pcs_[i]->sign_in(who_[i] + "@acme.test", door_.password.at(who_[i]));
    signed_in_[i] = true;
    ended_[i] = false;
  }

  // The settings a save of the settings page may hold, each with a value
  // for step `n`: every member of the settings record the program reads
  // (its own declaration, with its defaults), each prefix of the document
  // numbers, the members the record's columns follow, and the default
  // branch the locations' marks follow.
  static std::vector<std::string> setting_keys() {
    std::vector<std::string> keys;
    const json declared = records::to_value(domain::foundation::TenantSettings::default_settings());
    for (const auto& [key, value] : declared.items()) {
      if (value.is_object()) {
        for (const auto& [inner, v] : value.items()) keys.push_back(key + "." + inner);
      } else {
        keys.push_back(key);
      }
    }
    // The members a save moves into the record's own columns, and what the
    // documents print.
    for (const char* k : {"timezone", "currencyCode", "locale", "tenantName", "roundOffLimitType",
                          "roundOffLimitValue", "documentBranding", "defaultLocationId"})
      keys.emplace_back(k);
    // The default branch, which the locations' marks follow on every PC,
    // picked more often than the others.
    keys.insert(keys.end(), 3, "defaultLocationId");
    return keys;
  }

  json setting_patch(const json& stored, const std::string& key, int n) {
    const json declared = records::to_value(domain::foundation::TenantSettings::default_settings());
    static const char* zones[] = {"Asia/Karachi", "Asia/Dubai", "Europe/London", "UTC"};
    static const char* currencies[] = {"PKR", "AED", "USD"};
    static const char* locales[] = {"en-PK", "en-US"};
    if (key == "timezone") return {{key, zones[n % 4]}};
    if (key == "currencyCode") return {{key, currencies[n % 3]}};
    if (key == "locale") return {{key, locales[n % 2]}};
    if (key == "tenantName") return {{key, "Acme " + std::to_string(n)}};
    // The default branch the owner picks, or none, as the settings page
    // saves its empty choice.
    if (key == "defaultLocationId") return {{key, n % 5 == 4 ? json() : json(branches_[n % 2])}};
    if (key == "roundOffLimitType") return {{key, n % 2 ? "percentage" : "fixed"}};
    if (key == "roundOffLimitValue") return {{key, std::to_string(n % 50)}};
    if (key == "documentBranding")
      return {
          {key, {{"footerNote", "Thank you " + std::to_string(n)}, {"accentColor", "#1a2b3c"}}}};
    if (const auto dot = key.find('.'); dot != std::string::npos) {
      // A nested record is saved whole, as the stored one with one member changed.
      const std::string outer = key.substr(0, dot);
      json whole = stored.is_object() && stored.contains(outer) && stored[outer].is_object()
                       ? stored[outer]
                       : declared[outer];
      whole[key.substr(dot + 1)] = "P" + std::to_string(n);
      return {{outer, whole}};
    }
    const json& d = declared.at(key);
    if (d.is_boolean()) return {{key, n % 2 == 0}};
    if (d.is_number_integer()) return {{key, d.get<std::int64_t>() + n}};
    return {{key, d.get<std::string>() + std::to_string(n)}};
  }

  static std::string trimmed(const std::string& text) {
    const auto from = text.find_first_not_of(" \t\r\n");
    if (from == std::string::npos) return {};
    return text.substr(from, text.find_last_not_of(" \t\r\n") - from + 1);
  }
  // The first of `values` that shows a text (a text or a number, trimmed),
  // as the settings page reads its fields.
  static std::string first(std::initializer_list<json> values) {
    for (const json& v : values) {
      const std::string text = trimmed(v.is_string()   ? v.get<std::string>()
                                       : v.is_number() ? v.dump()
                                                       : "");
      if (!text.empty()) return text;
    }
    return {};
  }

  // The settings page's form as it reads it from the tenant record `r`, a
  // missing value showing its default.
  static json page_form(const json& r) {
    const json none;
    const auto at = [&](const json& o, const char* key) -> const json& {
      return o.is_object() && o.contains(key) ? o[key] : none;
    };
    const json& s = at(r, "settings");
    return {
        {"tenantName", first({at(s, "tenantName"), at(r, "tenantName"), at(r, "name")})},
        {"timezone", first({at(r, "timezone"), at(s, "timezone"), "Asia/Karachi"})},
        {"currencyCode", first({at(s, "currencyCode"), at(r, "currencyCode"), "PKR"})},
        {"locale", first({at(s, "locale"), at(r, "locale"), "en-PK"})},
        {"defaultLocationId", first({at(s, "defaultLocationId")})},
        {"defaultPriceLevelId", first({at(s, "defaultPriceLevelId")})},
        {"roundOffLimitType", at(s, "roundOffLimitType") == "percentage" ? "percentage" : "fixed"},
        {"roundOffLimitValue", first({at(s, "roundOffLimitValue"), "500"})}};
  }

  // The document prefixes the page shows and sends back as they are: each
  // known one, stored or its default, and any other stored "...Prefix" text.
  static json page_prefixes(const json& r) {
    static const std::pair<const char*, const char*> kKnown[] = {
        {"quotationPrefix", "QT"},   {"poPrefix", "PO"},
        {"soPrefix", "SO"},          {"stockTransferPrefix", "ST"},
        {"stockTakePrefix", "SKT"},  {"deliveryPrefix", "DLV"},
        {"salesReturnPrefix", "SR"}, {"purchaseReturnPrefix", "PR"},
        {"damageCasePrefix", "DC"},  {"expensePrefix", "EXP"}};
    const json s = r.is_object() && r.contains("settings") && r["settings"].is_object()
                       ? r["settings"]
                       : json::object();
    json out = json::object();
    for (const auto& [key, fallback] : kKnown) {
      const std::string stored = first({s.value(key, json())});
      out[key] = stored.empty() ? fallback : stored;
    }
    for (const auto& [key, value] : s.items())
      if (!out.contains(key) && key.ends_with("Prefix") && value.is_string()) out[key] = value;
    return out;
  }

  // What a save of the page sends for the form `form` over the record `r`:
  // the prefixes as shown and the form's values.
  static json page_payload(const json& r, const json& form) {
    json out = page_prefixes(r);
    std::string currency = trimmed(form["currencyCode"].get<std::string>());
    for (char& c : currency) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto or_null = [](const json& v) { return v == "" ? json() : v; };
    out["tenantName"] = trimmed(form["tenantName"].get<std::string>());
    out["timezone"] = trimmed(form["timezone"].get<std::string>());
    out["currencyCode"] = currency;
    out["locale"] = form["locale"];
    out["defaultLocationId"] = or_null(form["defaultLocationId"]);
    out["defaultPriceLevelId"] = or_null(form["defaultPriceLevelId"]);
    out["roundOffLimitType"] = form["roundOffLimitType"];
    out["roundOffLimitValue"] = trimmed(form["roundOffLimitValue"].get<std::string>());
    return out;
  }

  // The owner's change of one field of the page's form at step `n`, as he
  // types or picks it (the page trims and upper-cases what it sends).
  json page_edit(const json& read, const std::string& field, int n) {
    static const char* zones[] = {"Asia/Karachi", "Asia/Dubai", "Europe/London", "UTC"};
    static const char* currencies[] = {"PKR", "aed", "USD"};
    if (field == "tenantName") return " Acme page " + std::to_string(n);
    if (field == "timezone") return zones[n % 4];
    if (field == "currencyCode") return currencies[n % 3];
    if (field == "locale") return n % 2 ? "en-US" : "en-PK";
    if (field == "defaultLocationId") return n % 3 == 2 ? "" : branches_[n % 2];
    if (field == "defaultPriceLevelId") {
      const json& levels = read.value("priceLevelOptions", json::array());
      return n % 2 == 0 || levels.empty() ? json("") : levels[0]["value"];
    }
    if (field == "roundOffLimitType") return n % 2 ? "percentage" : "fixed";
    return std::to_string(n % 60) + (n % 4 == 0 ? " " : "");
  }

  // A save of the settings page on PC `at`, its form read from the PC's own
  // (possibly older) copy and `edits` typed over it, as the page sends it:
  // the whole form and the prefixes, at the version it read. Refused as
  // behind the cloud, the page reads again; where nothing it shows changed
  // meanwhile (the row moved by another setting) it sends the same save at
  // the new version, a few rounds at most, else it shows the server's copy,
  // "Settings reloaded from server". Whether it was reloaded.
  bool page_save(int at, int step, const json& edits) {
    Device& pc = *pcs_[at];
    const std::string pc_name = "PC " + std::to_string(at) + " ";
    const json read = answered(pc, "foundation_get_tenant_settings");
    json form = page_form(read);
    for (const auto& [field, value] : edits.items()) form[field] = value;
    const auto shown = [](const json& r) { return json{page_form(r), page_prefixes(r)}; };
    json base = read;
    for (int round = 0;; ++round) {
      const json payload = page_payload(base, form);
      const auto a = pc.command("foundation_update_tenant_settings",
                                {{"settings", payload}, {"version", base["version"]}});
      trace_.push_back(std::to_string(step) + ": " + pc_name + "saves the settings page " +
                       payload.dump() + " at version " + base["version"].dump() + " -> " +
                       (a.ok ? "ok" : a.json_text));
      if (ended_[at]) {
        EXPECT_TRUE(a.json_text.find(ended_code_[at]) != std::string::npos ||
                    a.json_text.find("OFFLINE") != std::string::npos)
            << a.json_text;
        return false;
      }
      if (a.ok) {
        // The saving PC holds the cloud's answer at once, the form's values in it.
        EXPECT_EQ(tenant_of(pc), server_tenant()) << "at " << trace_.back();
        const json now = answered(pc, "foundation_get_tenant_settings");
        EXPECT_EQ(page_payload(now, page_form(now)), page_payload(base, form))
            << "at " << trace_.back();
        return false;
      }
      const bool conflict = a.json_text.find("VERSION_CONFLICT") != std::string::npos;
      EXPECT_TRUE(conflict) << a.json_text << ", at " << trace_.back();
      if (!conflict) return false;
      // The refusal brought the cloud's row down: the page reads it.
      EXPECT_EQ(tenant_of(pc), server_tenant()) << "after a refusal, at " << trace_.back();
      const json current = answered(pc, "foundation_get_tenant_settings");
      if (round >= 3 || current["version"] == base["version"] || shown(current) != shown(read)) {
        trace_.back() += "; Settings reloaded from server";
        return true;
      }
      base = current;
    }
  }

  // The tenants row as `pc` holds it, in the server's terms.
  json tenant_of(Device& pc) {
    const auto r = pc.pool().fetch_one(
        "SELECT name, currency_code, timezone, locale, settings, version FROM tenants");
    return {{"name", r.text("name")},
            {"currency_code", r.text("currency_code")},
            {"timezone", r.text("timezone")},
            {"locale", r.text("locale")},
            {"settings", json::parse(r.text("settings"), nullptr, false)},
            {"version", r.i64("version")}};
  }
  // The cloud's tenant record, in the same terms.
  json server_tenant() {
    const Answer in = login("owner@acme.test", door_.password.at("owner"), "walk-check");
    EXPECT_EQ(in.status, 200) << in.text;
    const Answer a = get("/v1/foundation/tenant/settings",
                         bearer(in.body["data"]["accessToken"].get<std::string>()));
    EXPECT_EQ(a.status, 200) << a.text;
    const json& d = a.body.contains("data") ? a.body["data"] : a.body;
    return {{"name", d["name"]},         {"currency_code", d["currencyCode"]},
            {"timezone", d["timezone"]}, {"locale", d["locale"]},
            {"settings", d["settings"]}, {"version", d["version"]}};
  }

  std::optional<std::string> clerk_branch_on_pc() {
    const auto r = pcs_[2]->pool().fetch_optional(
        "SELECT all_locations, default_location_id FROM user_profile_cache WHERE user_id = $1",
        {db::Value::text(pcs_[2]->user().to_string())});
    if (!r || r->i64("all_locations") != 0) return std::nullopt;
    return r->optional_text("default_location_id");
  }

  // One cycle of PC `i`, checked: it succeeds, or it is refused because the
  // user's session ended (and then nothing it queued fails).
  void cycle(int i) {
    if (!signed_in_[i]) return;  // a signed-out PC syncs nothing until someone signs in
    std::set<std::string> pending;
    for (const auto& r :
         pcs_[i]->pool().fetch_all("SELECT record_id FROM sync_outbox WHERE status = 'pending'"))
      pending.insert(r.text("record_id"));
    const auto result = pcs_[i]->cycle();
    last_[i] = result;
    const std::string refusal = ended_code_[i] == "TOKEN_REVOKED"
                                    ? "session revoked: This session has been revoked"
                                    : std::string(kWalkSessionLocked);
    if (ended_[i] && (result == std::optional<std::string>(refusal) || !result)) {
      // Refused, or (once told) signed out: nothing syncs, and nothing it
      // queued is lost or failed; it waits for the user.
      if (!result) {
        EXPECT_FALSE(desktop::sync::resolve_sync_session(pcs_[i]->ctx()).has_value())
            << "PC " << i << " synced on a session that ended, at " << trace_.back();
      }
      for (const auto& id : pending) {
        const auto e = pcs_[i]->entry(id);
        EXPECT_TRUE(e && e->first == "pending" && e->second != "sync_push_failed")
            << "a locked PC's queued " << id << ", at " << trace_.back();
      }
      return;
    }
    if (workspace_ != "active") {
      // Refused with the workspace's state, and nothing it queued is lost or
      // failed: it waits for the workspace to go on.
      const std::string text = result.value_or("synced");
      const std::string told = workspace_ == "suspended"            ? "tenant suspended"
                               : workspace_ == "pending_activation" ? "TENANT_PENDING_ACTIVATION"
                                                                    : "TENANT_DEACTIVATED";
      EXPECT_TRUE(text.find(told) != std::string::npos ||
                  (i == 2 && !door_.active && text.find("ACCOUNT_INACTIVE") != std::string::npos))
          << text << ", at " << trace_.back();
      for (const auto& id : pending) {
        const auto e = pcs_[i]->entry(id);
        EXPECT_TRUE(e && e->first == "pending" && e->second != "sync_push_failed")
            << "a queued " << id << " of a PC of a workspace " << workspace_ << ", at "
            << trace_.back();
      }
      return;
    }
    if (i == 2 && !door_.active) {
      // An account out of use syncs nothing, and loses nothing: what his PC
      // queued waits for the account to be in use again.
      EXPECT_NE(result.value_or("").find("ACCOUNT_INACTIVE"), std::string::npos)
          << result.value_or("synced") << ", at " << trace_.back();
      for (const auto& id : pending) {
        const auto e = pcs_[i]->entry(id);
        EXPECT_TRUE(e && e->first == "pending" && e->second != "sync_push_failed")
            << "an inactive clerk's queued " << id << ", at " << trace_.back();
      }
      return;
    }
    EXPECT_EQ(result, std::nullopt) << "PC " << i << ", at " << trace_.back();
    if (result) return;
    // A synced PC holds the settings the cloud holds, and the clerk's PC
    // walls him in as the cloud does.
    EXPECT_EQ(tenant_of(*pcs_[i]), server_tenant())
        << "PC " << i << " after its sync, at " << trace_.back();
    if (i != 2) return;
    EXPECT_EQ(clerk_branch_on_pc(), door_.branch)
        << "the clerk's branch on his PC, at " << trace_.back();
    const json local = json::parse(pcs_[2]->command("auth_refresh_local_permissions").json_text);
    EXPECT_EQ(local.get<std::set<std::string>>(), door_.granted())
        << "the clerk's powers on his PC, at " << trace_.back();
    judge_clerks_writes();
  }

  // The clerk's writes his PC's last push sent, judged by what the server
  // held of him then: each taken was allowed, each refused was not.
  void judge_clerks_writes() {
    for (auto it = unjudged_.begin(); it != unjudged_.end();) {
      const auto entry = pcs_[2]->entry(it->id);
      if (entry && entry->first == "pending") {
        ++it;
        continue;
      }
      const bool allowed = door_.may_write(it->resource) &&
                           (!it->branch || !door_.branch || *door_.branch == *it->branch);
      SCOPED_TRACE("the clerk's " + it->table + " of step " + std::to_string(it->step) + ", at " +
                   trace_.back());
      if (allowed) {
        EXPECT_EQ(entry, std::nullopt)
            << "refused though his powers allowed it: "
            << pcs_[2]
                   ->pool()
                   .fetch_one(
                       "SELECT COALESCE(MAX(last_error_message), '') AS m FROM sync_outbox "
                       "WHERE record_id = $1",
                       {db::Value::text(it->id)})
                   .text("m");
      } else {
        EXPECT_EQ(entry, std::make_pair(std::string("failed"), std::string("FORBIDDEN")))
            << "taken though his powers did not allow it";
      }
      it = unjudged_.erase(it);
    }
  }

  void clerk_writes(int step, std::mt19937& rng) {
    if (!signed_in_[2]) return;
    if (rng() % 2 == 0) {
      const auto a =
          pcs_[2]->command("trading_create_customer", {{"req",
                                                        {{"name", "Walk " + std::to_string(step)},
                                                         {"customerType", "retail"},
                                                         {"contact", json::object()},
                                                         {"creditLimit", "0"}}}});
      trace_.push_back(std::to_string(step) + ": clerk creates a customer" +
                       (a.ok ? "" : " (refused: " + a.json_text + ")"));
      if (a.ok)
        unjudged_.push_back({"customers", json::parse(a.json_text)["id"].get<std::string>(),
                             "customer", std::nullopt, step});
      return;
    }
    std::string at = branches_[rng() % 2];
    if (const auto b = clerk_branch_on_pc()) at = *b;
    const auto a = pcs_[2]->command("inv_create_adjustment", {{"req",
                                                               {{"productId", product_},
                                                                {"locationId", at},
                                                                {"adjustmentType", "add"},
                                                                {"quantity", "1"},
                                                                {"unitId", unit_},
                                                                {"auditNote", "count"}}}});
    trace_.push_back(std::to_string(step) + ": clerk counts stock in at " +
                     (at == branches_[0] ? "Saddar" : "Clifton") + (a.ok ? "" : " (refused)"));
    if (a.ok)
      unjudged_.push_back({"manual_adjustments", json::parse(a.json_text)["id"].get<std::string>(),
                           "inventory", at, step});
  }

  void walk(unsigned seed, int steps) {
    std::mt19937 rng(seed);
    const auto keys = setting_keys();
    for (int step = 0; step < steps; ++step) {
      const auto op = rng() % 16;
      if (op == 15) {
        // The platform suspends the workspace (or puts it back to waiting
        // for its activation, or deactivates it, by the step), or lets it go
        // on: meanwhile nothing reaches the cloud (no sign-in, no change of
        // the owner's), while each PC keeps working on its own and syncing
        // now and then.
        static constexpr const char* kHeld[] = {"suspended", "pending_activation", "deactivated"};
        workspace_ = workspace_ != "active" ? "active" : kHeld[step % 3];
        StandinTest::seed({{"tenant", {{"slug", "acme"}, {"status", workspace_}}}});
        trace_.push_back(std::to_string(step) + ": the workspace is " +
                         (workspace_ == "active" ? std::string("active again") : workspace_));
        continue;
      }
      // Not active, only the top bar's default branch (of the saves, 0 to
      // 2), the loyalty saves (3), the clerk's writes (9) and the syncs (11,
      // 12) go on.
      if (workspace_ != "active" && op > 3 && op != 9 && op != 11 && op != 12) continue;
      const int raw_pc = static_cast<int>(rng() % 2);
      int owner_pc = raw_pc;
      // The owner works at a PC where his session stands.
      if (ended_[owner_pc] || !signed_in_[owner_pc]) owner_pc = 1 - owner_pc;
      const std::string on = "PC " + std::to_string(owner_pc) + " ";
      if (op < 3) {
        // A save at the PC picked, even one whose session ended unknown to it.
        const int at = raw_pc;
        if (!signed_in_[at]) continue;
        if (rng() % 2 == 0) {
          // A save of the settings page's whole form, one or two fields
          // changed; reloaded from the server, the owner types his change
          // again over the new form, now and then, and saves once more.
          if (workspace_ != "active") continue;
          static const char* kFields[] = {
              "tenantName",        "timezone",          "currencyCode",        "locale",
              "defaultLocationId", "defaultLocationId", "defaultPriceLevelId", "roundOffLimitType",
              "roundOffLimitValue"};
          json edits = json::object();
          for (unsigned k = 0, n = 1 + rng() % 2; k < n; ++k) {
            const std::string field = kFields[rng() % std::size(kFields)];
            edits[field] = page_edit(answered(*pcs_[at], "foundation_get_tenant_settings"), field,
                                     step + static_cast<int>(k));
          }
          if (page_save(at, step, edits) && rng() % 2 == 0) page_save(at, step, edits);
          continue;
        }
        const std::string pc_name = "PC " + std::to_string(at) + " ";
        const std::string key = keys[rng() % keys.size()];
        const json read = answered(*pcs_[at], "foundation_get_tenant_settings");
        const json patch = setting_patch(read["settings"], key, step);
        if (key == "defaultLocationId" && patch[key].is_string() && (step / 2) % 2 == 1) {
          // The owner picks the default branch from the top bar: its mark
          // stands on this PC when the cloud cannot take the setting (the
          // workspace held, his session ended), to be shared at a later sync.
          const std::string id = patch[key].get<std::string>();
          const auto count = [&](const std::string& sql) {
            return pcs_[at]->pool().fetch_one(sql, {db::Value::text(id)}).i64("n");
          };
          const bool marked = count(
                                  "SELECT COUNT(*) AS n FROM locations WHERE id = $1 AND "
                                  "is_default = 1 AND deleted_at IS NULL") == 1;
          const auto a = pcs_[at]->command("inv_update_location",
                                           {{"id", id}, {"request", {{"isDefault", true}}}});
          trace_.push_back(std::to_string(step) + ": " + pc_name + "marks " +
                           (id == branches_[0] ? "Saddar" : "Clifton") +
                           " the default from its top bar -> " + (a.ok ? "ok" : a.json_text));
          EXPECT_TRUE(a.ok) << a.json_text << ", at " << trace_.back();
          // A pick that moved the mark went to the cloud at once, the PC
          // holding its answer, unless it waits noted for a later sync.
          const bool noted =
              count("SELECT COUNT(*) AS n FROM unshared_default_location WHERE location_id = $1") >
              0;
          const bool named = read["settings"].value("defaultLocationId", json()) == json(id);
          if (a.ok && !marked && !named) {
            if (!usable(at) || workspace_ != "active") {
              EXPECT_TRUE(noted) << "a pick the cloud could not take, at " << trace_.back();
            } else if (!noted) {
              EXPECT_EQ(tenant_of(*pcs_[at]), server_tenant()) << "at " << trace_.back();
            }
          }
          if (a.ok && !marked && named) trace_.back() += " (its copy named it already)";
          continue;
        }
        if (workspace_ != "active") continue;
        const auto a = pcs_[at]->command("foundation_update_tenant_settings",
                                         {{"settings", patch}, {"version", read["version"]}});
        trace_.push_back(std::to_string(step) + ": " + pc_name + "saves " + patch.dump() + " -> " +
                         (a.ok ? "ok" : a.json_text));
        if (ended_[at]) {
          // Refused (or, once the PC was told, no session to send it on):
          // the user signs in again.
          EXPECT_TRUE(a.json_text.find(ended_code_[at]) != std::string::npos ||
                      a.json_text.find("OFFLINE") != std::string::npos)
              << a.json_text;
        } else if (a.ok) {
          // The saving PC holds the cloud's answer at once.
          EXPECT_EQ(tenant_of(*pcs_[at]), server_tenant()) << "at " << trace_.back();
        } else {
          // A PC behind the cloud is refused its save and told so.
          EXPECT_NE(a.json_text.find("VERSION_CONFLICT"), std::string::npos) << a.json_text;
        }
      } else if (op < 4) {
        // The loyalty settings are kept on the PC and go with its sync: a
        // save waits there while the session has ended.
        const int at = raw_pc;
        if (!signed_in_[at]) continue;
        const json current = answered(*pcs_[at], "customer_programs_loyalty_get_settings");
        const json req = {{"enabled", step % 2 == 0},
                          {"conversionMode", "fixed_value"},
                          {"conversionValue", std::to_string(1 + step % 5)},
                          {"earnBasis", "post_discount_pre_tax"},
                          {"version", current["version"]}};
        answered(*pcs_[at], "customer_programs_loyalty_update_settings", {{"req", req}});
        trace_.push_back(std::to_string(step) + ": PC " + std::to_string(at) + " saves loyalty " +
                         req.dump());
      } else if (op < 5) {
        if (!usable(owner_pc)) continue;
        const std::string code = kToggled[rng() % 3];
        const bool grant = !door_.codes.contains(code);
        answered(*pcs_[owner_pc],
                 grant ? "foundation_grant_permission" : "foundation_revoke_permission",
                 {{"roleId", role_}, {"permissionCode", code}});
        if (grant)
          door_.codes.insert(code);
        else
          door_.codes.erase(code);
        trace_.push_back(std::to_string(step) + ": " + on + (grant ? "grants " : "revokes ") +
                         code);
      } else if (op < 6) {
        if (!usable(owner_pc)) continue;
        if (door_.has_role)
          answered(*pcs_[owner_pc], "foundation_revoke_role",
                   {{"roleId", role_}, {"targetUserId", clerk_id_}});
        else
          answered(*pcs_[owner_pc], "foundation_assign_role",
                   {{"roleId", role_}, {"userId", clerk_id_}});
        door_.has_role = !door_.has_role;
        trace_.push_back(std::to_string(step) + ": " + on +
                         (door_.has_role ? "gives the clerk his role" : "takes the clerk's role"));
      } else if (op < 7) {
        if (!usable(owner_pc)) continue;
        const auto pick = rng() % 3;
        json patch;
        std::optional<std::string> branch;
        if (pick == 2) {
          patch = {{"allLocations", true}};
        } else {
          patch = {{"allLocations", false}, {"defaultLocationId", branches_[pick]}};
          branch = branches_[pick];
        }
        const bool taken = bind_clerk(owner_pc, patch);
        if (taken) door_.branch = branch;
        trace_.push_back(std::to_string(step) + ": " + on + "binds the clerk " + patch.dump() +
                         (taken ? "" : " (refused: behind the cloud)"));
      } else if (op < 8) {
        // A password changed: by the owner for either user, or by the clerk
        // for himself on his PC.
        const bool clerks = rng() % 2 == 0;
        const int at = clerks && rng() % 2 == 0 ? 2 : owner_pc;
        if (!usable(at) || (at == 2 && !door_.active)) continue;
        const std::string user = clerks ? "clerk" : "owner";
        const std::string id = clerks ? clerk_id_ : pcs_[0]->user().to_string();
        const std::string password = "new-" + user + "-" + std::to_string(step);
        answered(*pcs_[at], "foundation_change_password", {{"id", id}, {"newPassword", password}});
        door_.password[user] = password;
        // A change made through the cloud is followed by a sync of the PC
        // it was made on.
        if (at == 2) judge_clerks_writes();
        for (int i = 0; i < 3; ++i)
          if (i != at && who_[i] == user && signed_in_[i] && !ended_[i]) {
            ended_[i] = true;
            ended_code_[i] = "PASSWORD_CHANGED";
          }
        trace_.push_back(std::to_string(step) + ": PC " + std::to_string(at) + " changes the " +
                         user + "'s password");
      } else if (op < 9) {
        const int i = static_cast<int>(rng() % 3);
        if (signed_in_[i]) {
          const auto out = pcs_[i]->command("auth_logout");
          EXPECT_TRUE(out.ok) << out.json_text;
          signed_in_[i] = false;
          trace_.push_back(std::to_string(step) + ": PC " + std::to_string(i) + " signs out");
        } else if (i != 2 || door_.active) {
          sign_in(i);
          trace_.push_back(std::to_string(step) + ": PC " + std::to_string(i) + " signs in");
        }
      } else if (op < 10) {
        clerk_writes(step, rng);
      } else if (op < 11) {
        if (!usable(owner_pc)) continue;
        Device& pc = *pcs_[owner_pc];
        if (second_role_.empty()) {
          // A second role for the clerk: made, granted the count of stock,
          // and given to him.
          second_role_ = answered(pc, "foundation_create_role",
                                  {{"request",
                                    {{"tenantId", pc.tenant().to_string()},
                                     {"name", "Stockist " + std::to_string(step)},
                                     {"isDefault", false}}}})["id"]
                             .get<std::string>();
          answered(pc, "foundation_grant_permission",
                   {{"roleId", second_role_}, {"permissionCode", "inventory:adjust"}});
          answered(pc, "foundation_assign_role", {{"roleId", second_role_}, {"userId", clerk_id_}});
          door_.extra = {"inventory:adjust"};
          trace_.push_back(std::to_string(step) + ": " + on +
                           "makes a second role of the count of stock and gives it the clerk");
        } else {
          // The role deleted while he holds it.
          answered(pc, "foundation_delete_role", {{"id", second_role_}});
          second_role_.clear();
          door_.extra.clear();
          trace_.push_back(std::to_string(step) + ": " + on + "deletes the clerk's second role");
        }
      } else if (op < 13) {
        const int i = static_cast<int>(rng() % 3);
        trace_.push_back(std::to_string(step) + ": PC " + std::to_string(i) + " syncs");
        cycle(i);
      } else if (op == 13) {
        // The owner ends his session on his other PC from the sessions list.
        if (!usable(owner_pc)) continue;
        const int other = 1 - owner_pc;
        const json sessions = answered(*pcs_[owner_pc], "foundation_list_sessions");
        int ended = 0;
        for (const auto& session : sessions) {
          if (session.value("isCurrent", false) || session.value("deviceName", "") == "Test PC")
            continue;
          answered(*pcs_[owner_pc], "foundation_revoke_session", {{"sessionId", session["id"]}});
          ++ended;
        }
        if (ended > 0 && signed_in_[other] && !ended_[other]) {
          ended_[other] = true;
          ended_code_[other] = "TOKEN_REVOKED";
        }
        trace_.push_back(std::to_string(step) + ": " + on + "ends " + std::to_string(ended) +
                         " other session(s) of his");
      } else {
        // The clerk's account put out of use, or back in use.
        if (!usable(owner_pc)) continue;
        const std::string status = door_.active ? "inactive" : "active";
        if (!bind_clerk(owner_pc, {{"status", status}})) {
          trace_.push_back(std::to_string(step) + ": " + on + "sets the clerk " + status +
                           " (refused: behind the cloud)");
          continue;
        }
        door_.active = !door_.active;
        trace_.push_back(std::to_string(step) + ": " + on + "sets the clerk " + status);
      }
    }
    if (workspace_ != "active") {
      workspace_ = "active";
      StandinTest::seed({{"tenant", {{"slug", "acme"}, {"status", "active"}}}});
      trace_.push_back("end: the workspace is active again");
    }
    // Everyone back at his PC, and a sync until quiet.
    for (int i = 0; i < 3; ++i)
      if (!signed_in_[i] || ended_[i]) {
        if (ended_[i]) {
          trace_.push_back("end: PC " + std::to_string(i) + " syncs, its session ended");
          cycle(i);
        }
        if (i == 2 && !door_.active) continue;
        trace_.push_back("end: PC " + std::to_string(i) + " signs in");
        sign_in(i);
      }
    if (!door_.active) {
      // The owner puts the clerk back, from a PC that has heard of him.
      trace_.push_back("end: PC 0 syncs and sets the clerk active");
      cycle(0);
      ASSERT_TRUE(bind_clerk(0, {{"status", "active"}}));
      door_.active = true;
      if (!usable(2)) {
        trace_.push_back("end: PC 2 signs in");
        sign_in(2);
      }
    }
    for (int round = 0; round < 3; ++round)
      for (int i = 0; i < 3; ++i) {
        trace_.push_back("end: PC " + std::to_string(i) + " syncs");
        cycle(i);
      }
  }

  void check_invariants() {
    const json server = server_tenant();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("PC " + std::to_string(i));
      EXPECT_EQ(tenant_of(*pcs_[i]), server);
      EXPECT_EQ(last_[i], std::nullopt);
      kept_[i]->join();
      EXPECT_FALSE(migrations::local::kept_tables_stale(pcs_[i]->pool()));
      // Only the PC's own refused rows wait, in review. The clerk changes
      // no location himself: the marks his PC wrote to follow the settings
      // give way where the server refused them, never waiting for him.
      for (const auto& r : pcs_[i]->pool().fetch_all(
               "SELECT table_name, record_id, status, COALESCE(last_error_code, '') AS code FROM "
               "sync_outbox")) {
        const bool explained =
            r.text("status") == "failed" &&
            (r.text("code") == "SYNC_CONFLICT" ||
             (r.text("code") == "FORBIDDEN" && i == 2 && r.text("table_name") != "locations"));
        EXPECT_TRUE(explained) << r.text("table_name") << " " << r.text("record_id") << " "
                               << r.text("status") << ":" << r.text("code");
      }
    }
    const auto loyalty =
        server_rows_of(get("/__standin/sync/rows").body, "loyalty_program_settings",
                       {"enabled", "conversion_value"});
    for (int i = 0; i < 2; ++i) {
      const auto local = pcs_[i]->rows("loyalty_program_settings", {"enabled", "conversion_value"});
      std::set<std::string> in_review;
      for (const auto& r : pcs_[i]->pool().fetch_all(
               "SELECT record_id FROM sync_outbox WHERE table_name = 'loyalty_program_settings'"))
        in_review.insert(r.text("record_id"));
      for (const auto& [id, row] : loyalty) {
        if (in_review.contains(id)) continue;
        ASSERT_TRUE(local.contains(id)) << "PC " << i << " lacks loyalty " << id;
        EXPECT_EQ(local.at(id)["version"], row["version"]) << "PC " << i;
        const auto truthy = [](const json& v) { return v == true || v == 1; };
        EXPECT_EQ(truthy(local.at(id)["enabled"]), truthy(row["enabled"])) << "PC " << i;
      }
    }
    // The branch the settings name the default is the one marked so, on the
    // server and on every PC, and none is marked where they name none.
    const bool stated =
        server["settings"].is_object() && server["settings"].contains("defaultLocationId");
    const json named = stated ? server["settings"]["defaultLocationId"] : json();
    if (stated && (named.is_string() || named.is_null())) {
      const auto marked = [](const std::map<std::string, json>& rows) {
        std::set<std::string> out;
        for (const auto& [id, r] : rows)
          if ((r["is_default"] == true || r["is_default"] == 1) &&
              !(r["deleted"] == true || r["deleted"] == 1))
            out.insert(id);
        return out;
      };
      std::set<std::string> named_only;
      if (named.is_string()) named_only.insert(named.get<std::string>());
      EXPECT_EQ(
          marked(server_rows_of(get("/__standin/sync/rows").body, "locations", {"is_default"})),
          named_only)
          << "the server's default branch";
      for (int i = 0; i < 3; ++i) {
        std::string queued;
        for (const auto& r : pcs_[i]->pool().fetch_all(
                 "SELECT record_id, status, COALESCE(last_error_code, '') AS code FROM sync_outbox "
                 "WHERE table_name = 'locations'"))
          queued += " " + r.text("record_id") + " " + r.text("status") + ":" + r.text("code");
        EXPECT_EQ(marked(pcs_[i]->rows("locations", {"is_default"})), named_only)
            << "PC " << i << "'s default branch, its queued locations:" << queued;
      }
    }
    EXPECT_TRUE(unjudged_.empty());
  }

  // A walk of `steps` steps of seed `seed`, what it leaves judged, and then
  // a fresh write on each PC, which reaches the server; the walk is printed
  // when anything of it failed (or always, under FV_WALK_TRACE=1).
  void walk_and_judge(unsigned seed, int steps) {
    const int failures = walk::failures_so_far();
    trace_ = {"seed " + std::to_string(seed) + ", " + std::to_string(steps) + " steps"};
    walk(seed, steps);
    check_invariants();
    // A fresh write on each PC reaches the server, the clerk's once his
    // powers are his again.
    trace_.push_back("after: the clerk's powers given back, a fresh write on each PC");
    if (!door_.has_role)
      answered(*pcs_[0], "foundation_assign_role", {{"roleId", role_}, {"userId", clerk_id_}});
    if (!door_.codes.contains("customer:create"))
      answered(*pcs_[0], "foundation_grant_permission",
               {{"roleId", role_}, {"permissionCode", "customer:create"}});
    door_.has_role = true;
    door_.codes.insert("customer:create");
    for (int i = 0; i < 3; ++i) cycle(i);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("PC " + std::to_string(i));
      const json made =
          answered(*pcs_[i], "trading_create_customer",
                   {{"req",
                     {{"name", "Fresh " + std::to_string(i) + " of " + std::to_string(seed)},
                      {"customerType", "retail"},
                      {"contact", json::object()},
                      {"creditLimit", "0"}}}});
      // A number another PC drew first is drawn again by the next pull, and
      // goes with the cycle after it.
      for (int round = 0; round < 2; ++round) EXPECT_EQ(pcs_[i]->cycle(), std::nullopt);
      EXPECT_TRUE(server_rows_of(get("/__standin/sync/rows").body, "customers", {})
                      .contains(made.value("id", "")));
      EXPECT_EQ(pcs_[i]->entry(made.value("id", "")), std::nullopt);
    }
    if (walk::failures_so_far() > failures || std::getenv("FV_WALK_TRACE") != nullptr) {
      for (const auto& t : trace_) std::cerr << t << "\n";
    }
  }

  std::unique_ptr<CloudStandin> second_;
  std::array<std::unique_ptr<Device>, 3> pcs_;
  std::array<std::unique_ptr<desktop::state::KeptTablesWorker>, 3> kept_;
  std::array<std::string, 3> who_;
  std::array<bool, 3> signed_in_{};
  // Whether the session of each PC ended on the cloud unknown to it, and
  // the code the cloud refuses it with.
  std::array<bool, 3> ended_{};
  std::array<std::string, 3> ended_code_;
  std::array<std::optional<std::string>, 3> last_;
  std::string workspace_ = "active";  // the workspace's state
  Door door_;
  std::vector<std::string> branches_;
  std::string role_;
  std::string second_role_;
  std::string clerk_id_;
  const std::string unit_ = level_id(90);
  const std::string product_ = level_id(92);
  std::vector<ClerkWrite> unjudged_;
  std::vector<std::string> trace_;
};

TEST_P(SettingsWalkTest, EveryPCEndsWithTheServersSettingsAndItsSyncGoingOn) {
  walk_and_judge(std::get<1>(GetParam()), 40);
}

// Walks of other seeds, one after the other on the same workspace: by
// itself its instance's seed, or for a search those FV_WALK_SEEDS names.
class SettingsWalkSearchTest : public SettingsWalkTest {};

TEST_P(SettingsWalkSearchTest, EveryPCEndsWithTheServersSettingsAndItsSyncGoingOn) {
  const auto [seeds, steps] = walk::walk_seeds({std::get<1>(GetParam())}, 40);
  for (const unsigned seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    walk_and_judge(seed, steps);
    if (HasFatalFailure()) return;
  }
}

std::string walk_name(const ::testing::TestParamInfo<std::tuple<StandinStore, unsigned>>& info) {
  return std::string(std::get<0>(info.param) == StandinStore::Memory ? "Memory" : "Postgres") +
         "_seed" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Stores, SettingsWalkTest,
                         ::testing::Combine(::testing::Values(StandinStore::Memory,
                                                              StandinStore::Postgres),
                                            ::testing::Values(7u, 12u, 42u)),
                         walk_name);
INSTANTIATE_TEST_SUITE_P(Stores, SettingsWalkSearchTest,
                         ::testing::Combine(::testing::Values(StandinStore::Memory,
                                                              StandinStore::Postgres),
                                            ::testing::Values(3u)),
                         walk_name);

}  // namespace
}  // namespace ferrovane::testing
