/*
 * The constructor builds a database, a credential store and a clock, then a cloud client over all
 * three, and puts that client into state_ for the commands to use. A test normally calls
 * seed_acme() first, which fills ids_, and then sign_in(), which runs the login command against
 * state_. Afterwards stored() looks at what the login left on the device, and request_count() at
 * what the server counted.
 */
#pragma once
// A desktop installation in a temporary folder signed in against the real
// stand-in: XDG folders set, an SQLCipher database with the real shared and
// desktop-only migrations, an in-memory credential store, a clock the test
// moves, and the libcurl transport.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/auth/client/cloud_client.hpp"
#include "desktop/commands/auth/auth_commands.hpp"
#include "desktop/state/device_id.hpp"
#include "domain/shared/clock.hpp"
#include "integration/standin/standin_fixture.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/credentials/credentials.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace ferrovane::testing {

class CloudClientTest : public StandinTest {
 protected:
  // `standin_args`: the stand-in's options (its store).
  explicit CloudClientTest(std::vector<std::string> standin_args = {})
      : StandinTest(std::move(standin_args)) {
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    config_dir_ = dir_ / "config" / "ferrovane";
    persistence::db::SqliteOptions o;
    o.path = dir_ / "data" / "ferrovane.sqlite";
    // SQLite creates a missing database file but not a missing folder, so the folder has to exist
    // before the pool opens.
    std::filesystem::create_directories(o.path.parent_path());
    o.key_hex = std::string(64, 'c');
    o.journal_mode = "WAL";
    pool_ = open_migrated_sqlite(o, Schema::SharedLocal);
    memory_ = std::make_shared<platform::credentials::MemoryCredentialStore>();
    credentials_ = std::make_shared<platform::credentials::Credentials>(memory_);
    clock_ = std::make_shared<domain::shared::ManualClock>(
        domain::shared::Timestamp::from_utc(2026, 3, 1, 9));
    // make_client() reads pool_, credentials_ and clock_, so it can only run once they are set.
    cloud_ = make_client();
    state_.cloud = cloud_;
    state_.config_dir = config_dir_;
    state_.device_id_file = config_dir_ / desktop::state::kDeviceIdFileName;
  }
  // The client was handed the pool as well, so it is closed explicitly rather than left to its
  // last shared owner. The body runs before the members are destroyed, while the database folder
  // still exists.
  ~CloudClientTest() override { pool_->close(); }

  // Each call gives a new client with its own transport over the same database, credentials and
  // clock, so a second client starts from what the first one stored. Without a tenant,
  // config.tenant_id stays empty.
  std::shared_ptr<desktop::auth::client::CloudClient> make_client(
      std::optional<std::string> tenant = std::nullopt) {
    desktop::config::DesktopConfig config;
    config.api_base_url = standin_.base_url();
    config.tenant_id = std::move(tenant);
    return std::make_shared<desktop::auth::client::CloudClient>(
        desktop::auth::client::CloudClientParts{
            config, std::make_shared<desktop::auth::client::CurlHttpClient>(), pool_, credentials_,
            clock_});
  }

  // One workspace "acme" with an owner and a clerk who may see and end sessions.
  void seed_acme() {
    // The answer is kept because tenant_id() reads from it. The third user is inactive and has no
    // role.
    ids_ = seed(
        {{"tenant", {{"slug", "acme"}, {"name", "Acme Traders"}}},
         {"roles",
          {{{"name", "Clerk"},
            {"permissions", {"session:read", "session:revoke", "product:read"}}}}},
         {"users",
          {{{"email", "owner@acme.test"},
            {"password", "pass-owner"},
            {"fullName", "Olga Owner"},
            {"roles", {"Owner"}}},
           {{"email", "clerk@acme.test"},
            {"password", "pass-clerk"},
            {"fullName", "Carl Clerk"},
            {"roles", {"Clerk"}}},
           {{"email", "gone@acme.test"}, {"password", "pass-gone"}, {"status", "inactive"}}}}});
  }
  // Throws if seed_acme() has not run, since ids_ is still null then.
  std::string tenant_id() const { return ids_.at("tenantId").get<std::string>(); }

  // Signs the clerk in through the command and returns the parsed result.
  nlohmann::json sign_in(const std::string& email = "clerk@acme.test",
                         const std::string& password = "pass-clerk", bool remember = true) {
    records::foundation::LoginCommandInput input;
    input.email = email;
    input.password = password;
    input.device_id = kDevice;
    input.remember_device = remember;
    return nlohmann::json::parse(desktop::commands::auth::auth_login(state_, input));
  }

  // The entry name needs the tenant and user of the profile cached for kDevice, so without that
  // profile the result is nullopt and the store is not read. For key "k" the name is
  // "<tenant>:<user>:<kDevice>:k".
  std::optional<std::string> stored(const std::string& key_name) {
    const auto row = desktop::auth::cache::read_profile(*pool_, kDevice);
    if (!row) return std::nullopt;
    return memory_->read("ferrovane",
                         row->tenant_id + ":" + row->user_id + ":" + kDevice + ":" + key_name);
  }

  int request_count(const std::string& key) {
    const Answer a = get("/__standin/requests");
    if (!a.body.is_object()) return 0;
    const nlohmann::json* counts = &a.body;
    // Counters may sit at the top level or under "requests": {"k": 2} and {"requests": {"k": 2}}
    // both give 2 for "k".
    if (a.body.contains("requests")) counts = &a.body["requests"];
    // The JSON is const here, where operator[] must not be given a missing key, so contains()
    // comes first and an absent counter reads as 0.
    return counts->contains(key) ? (*counts)[key].get<int>() : 0;
  }

  // sign_in() sends this id and stored() looks up by it, so both must use the same value.
  static constexpr const char* kDevice = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c001";

  // Declared before the pool and the client so that it is destroyed after them.
  TempDir dir_;
  std::filesystem::path config_dir_;
  std::shared_ptr<persistence::db::Pool> pool_;
  std::shared_ptr<platform::credentials::MemoryCredentialStore> memory_;
  std::shared_ptr<platform::credentials::Credentials> credentials_;
  std::shared_ptr<domain::shared::ManualClock> clock_;
  std::shared_ptr<desktop::auth::client::CloudClient> cloud_;
  desktop::commands::auth::AuthCommandState state_;
  nlohmann::json ids_;
};

}  // namespace ferrovane::testing
