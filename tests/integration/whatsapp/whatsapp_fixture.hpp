// A signed-in user on a migrated SQLCipher database, the real command engine
// on a shell without a display (with the WhatsApp state and the prepared
// document store registered as start-up registers them), and the real
// messaging stand-in on a loopback port: the fixture of the WhatsApp tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../unit/desktop/commands/support.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/shell/app_state.hpp"
#include "desktop/whatsapp/link.hpp"
#include "persistence/db/pool.hpp"
#include "platform/shell/headless/headless_shell.hpp"
#include "support/capture_check.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"
#include "support/whatsapp_standin.hpp"

namespace ferrovane::testing {

class WhatsappCommands : public ::testing::Test {
 protected:
  using Uuid = domain::shared::Uuid;
  using json = nlohmann::json;

  const Uuid tenant = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819303").value();
  const Uuid user = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819304").value();
  const std::string shop_phone = "923001112222";

  virtual std::vector<std::string> standin_args() { return {}; }
  // What a fixture adds to the engine's services (its blocking pool, a dialog).
  virtual void add_services(desktop::commands::EngineServices&) {}

  void SetUp() override {
    standin_ = std::make_unique<WhatsappStandin>(standin_args());
    ::setenv("FERROVANE_WHATSAPP_URL", standin_->base_url().c_str(), 1);
    pool_ = open_migrated_sqlite(options(dir_ / "local.db"), Schema::Desktop);
    state_ = std::make_shared<desktop::commands::CommandState>();
    state_->device_id_file = dir_ / "device_id";
    // The same id is written to the device file below and to the session row of sign_in(); change
    // them together.
    state_->device_id = "0190f5a2-6c1e-7a3b-9c4d-5e6f708199d1";
    state_->db = pool_;
    state_->database_path = dir_ / "local.db";
    // Reads key_ and key_failure_ at the time of the call, so a test can swap the key or make the
    // lookup throw halfway through.
    state_->database_key = [this] {
      if (key_failure_) throw std::runtime_error(*key_failure_);
      return key_;
    };
    std::ofstream(state_->device_id_file) << "0190f5a2-6c1e-7a3b-9c4d-5e6f708199d1\n";
    exec(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, status_changed_at) VALUES ($1, $1, 'Acme', 'acme', 'PKR', "
        "'Asia/Karachi', 'en', '{}', 'active', '2025-01-01T00:00:00Z')",
        {tenant.to_string()});
    exec(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, "
        "$2, 'o@x.pk', 'x', 'Olive Owner', 'active')",
        {user.to_string(), tenant.to_string()});
    shell_.state().manage<desktop::shell::WhatsappState>(whatsapp_);
    shell_.state().manage<desktop::shell::PreparedPdfStore>(store_);
    desktop::commands::EngineServices services{[this] { return state_; }};
    services.shell = &shell_;
    add_services(services);
    engine_ = std::make_unique<desktop::commands::Engine>(desktop::commands::command_table(),
                                                          std::move(services), 2);
  }

  void TearDown() override {
    // The client goes first, then the engine is joined. The limit outlives the fixture, so it is
    // put back for tests that run after one that shortened it.
    stop_client();
    engine_->join();
    desktop::whatsapp::set_ready_limit(std::chrono::seconds(15));
  }

  // Shuts the running client down as a restart of the program would.
  void stop_client() {
    std::shared_ptr<desktop::whatsapp::LinkedWhatsappClient> linked;
    {
      // The slot is emptied under the lock, but the shutdown runs after its release, so commands
      // that need the state are not held up by it. With the slot null, the next status command has
      // to restore the link from the stored file.
      std::lock_guard lock(whatsapp_->lock);
      linked = std::exchange(whatsapp_->slot, nullptr);
    }
    desktop::whatsapp::shut_down(std::move(linked));
  }

  static persistence::db::SqliteOptions options(const std::filesystem::path& path) {
    persistence::db::SqliteOptions o;
    o.path = path;
    // Differs from the default key_, so the database and the session store have different keys
    // unless a fixture sets them equal.
    o.key_hex = std::string(64, 'c');
    return o;
  }

  void exec(const std::string& sql, const std::vector<std::string>& params = {}) {
    persistence::db::Values values;
    for (const auto& p : params) values.push_back(persistence::db::Value::text(p));
    pool_->execute(sql, values);
  }

  void sign_in() {
    // The cached permission list stays empty: what the user may do comes from the role rows that
    // grant() writes.
    exec(
        "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
        "full_name, role, roles_json, permissions_json, all_locations, access_token_expires_at, "
        "created_at, updated_at) VALUES ('0190f5a2-6c1e-7a3b-9c4d-5e6f708199d1', $1, 'Acme', $2, "
        "'o@x.pk', 'Olive Owner', 'owner', '[]', '[]', 1, '2030-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {tenant.to_string(), user.to_string()});
  }

  void grant(const std::vector<std::string>& codes) {
    // Replaces whatever was granted before, so grant({}) leaves the user with a role that permits
    // nothing. Rows that refer to a role are deleted before the role itself.
    exec("DELETE FROM role_permissions");
    exec("DELETE FROM user_roles");
    exec("DELETE FROM roles");
    const std::string role = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO roles (id, tenant_id, name, slug, is_system) VALUES ($1, $2, 'Owner', "
        "'owner', 1)",
        {role, tenant.to_string()});
    exec("INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES ($1, $2, $3, $4)",
         {Uuid::new_v4().to_string(), tenant.to_string(), user.to_string(), role});
    for (const auto& code : codes) {
      // The permission id is looked up by code. A misspelt code matches no row and inserts
      // nothing, without an error, and shows up later as a refused command.
      exec(
          "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) SELECT $1, $2, "
          "$3, id FROM permissions WHERE code = $4",
          {Uuid::new_v4().to_string(), tenant.to_string(), role, code});
    }
  }

  Answered call(const std::string& name, json payload = json::object()) {
    Answered answered;
    checked_call(*pool_, name, [&] {
      Answers answers;
      EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(payload))));
      answered = answers.one();
    });
    return answered;
  }
  json ok(const std::string& name, json payload = json::object()) {
    auto a = call(name, std::move(payload));
    // A refusal is recorded as a failure but does not stop the test; the caller then gets the
    // error object in place of the result.
    EXPECT_TRUE(a.ok) << name << ": " << a.json_text;
    return json::parse(a.json_text);
  }
  json failed(const std::string& name, json payload = json::object()) {
    auto a = call(name, std::move(payload));
    EXPECT_FALSE(a.ok) << name << ": " << a.json_text;
    return json::parse(a.json_text);
  }
  static json error(const std::string& code, std::string_view message) {
    return json{{"code", code}, {"message", message}};
  }

  // Asks `probe` until it holds, for at most 20 seconds.
  static bool eventually(const std::function<bool()>& probe) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (probe()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last try after the deadline counts a change that came during the final sleep. A probe
    // built on ok() records a failure for a refused command even when a later try holds.
    return probe();
  }

  std::filesystem::path store_file() const {
    return dir_ / "whatsapp" / (tenant.to_string() + ".db");
  }
  // The count runs over the shell's whole record, so compare it before and after a step. An event
  // of that name with a payload is left out.
  std::size_t status_events() const {
    std::size_t n = 0;
    for (const auto& [name, payload] : shell_.emitted())
      if (name == "whatsapp-status" && payload.is_null()) ++n;
    return n;
  }

  // Starts linking and scans the first pairing code with the shop's phone;
  // returns once the status is linked and connected.
  void link() {
    // An ASSERT in here leaves this helper only; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(ok("whatsapp_link_start")["state"], "pairing");
    std::string code;
    ASSERT_TRUE(eventually([&] {
      const auto s = ok("whatsapp_status");
      if (!s["qr"].is_string()) return false;
      code = s["qr"].get<std::string>();
      return true;
    }));
    ASSERT_TRUE(standin_->scan(code, shop_phone));
    ASSERT_TRUE(eventually([&] {
      const auto s = ok("whatsapp_status");
      return s["state"] == "linked" && s["connected"] == true;
    }));
  }

  void prepare(const std::string& token, const std::string& file_name, const std::string& bytes) {
    std::lock_guard lock(store_->lock);
    // There is a single slot: a new document displaces the earlier one, whose token then no longer
    // matches.
    store_->document = desktop::shell::PreparedPdf{
        token, file_name,
        std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end())};
  }

  // Declared first and so destroyed last, after the pool and engine members that work with files
  // in it.
  TempDir dir_;
  std::unique_ptr<WhatsappStandin> standin_;
  std::string key_ = std::string(64, 'a');
  std::optional<std::string> key_failure_;
  std::shared_ptr<persistence::db::Pool> pool_;
  std::shared_ptr<desktop::commands::CommandState> state_;
  platform::shell::AppContext context_;
  platform::shell::HeadlessShell shell_{context_, nullptr};
  std::shared_ptr<desktop::shell::WhatsappState> whatsapp_ =
      std::make_shared<desktop::shell::WhatsappState>();
  std::shared_ptr<desktop::shell::PreparedPdfStore> store_ =
      std::make_shared<desktop::shell::PreparedPdfStore>();
  std::unique_ptr<desktop::commands::Engine> engine_;
};

}  // namespace ferrovane::testing
