// A signed-in device on a real SQLCipher database with every migration
// applied, driven through the real command engine: one tenant with one user,
// the sign-in cache row written on demand, and role grants written into the
// pulled role tables.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../unit/desktop/commands/support.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/engine.hpp"
#include "persistence/db/pool.hpp"
#include "support/capture_check.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace ferrovane::testing {

// Each test gets a fresh instance, and so its own directory, database, state and engine. SetUp
// seeds only the tenant and the user. A test that needs a session calls sign_in, adds permission
// codes with grant, then sends commands through call and compares failures with error. Tests can
// also reach the pool directly to prepare or inspect rows.
class LocalDatabaseFixture : public ::testing::Test {
 protected:
  static inline const domain::shared::Uuid kTenant =
      domain::shared::Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819203").value();
  static inline const domain::shared::Uuid kUser =
      domain::shared::Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819204").value();

  // Order matters: the migrations create the tables the inserts need, and the state must hold the
  // pool before the engine can hand it to a command.
  void SetUp() override {
    namespace db = persistence::db;
    db::SqliteOptions o;
    o.path = dir_ / "local.db";
    // 64 hex digits stand for 32 key bytes.
    o.key_hex = std::string(64, 'b');
    o.journal_mode = "WAL";
    pool_ = open_migrated_sqlite(o, Schema::SharedLocal);
    state_ = std::make_shared<desktop::commands::CommandState>();
    state_->device_id_file = dir_ / "device_id";
    state_->device_id = "device-1";
    state_->db = pool_;
    // The temporary stream closes at the end of this statement, so the id is on disk before the
    // engine exists. It is the same id as in the state, plus a newline.
    std::ofstream(state_->device_id_file) << "device-1\n";
    // $1 is bound once and used twice: the tenant row carries its own id as tenant_id.
    pool_->execute(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, "
        "status_changed_at, version, created_at, updated_at) VALUES ($1, $1, 'Acme', 'acme', "
        "'PKR', "
        "'Asia/Karachi', 'en', '{\"a\":1}', 'active', '2025-01-01T00:00:00Z', 4, "
        "'2025-01-01T00:00:00Z', "
        "'2025-01-02T00:00:00Z')",
        {db::Value::text(kTenant.to_string())});
    pool_->execute(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, "
        "$2, 'o@x.pk', 'x', "
        "'Olive Owner', 'active')",
        {db::Value::text(kUser.to_string()), db::Value::text(kTenant.to_string())});
    // The lambda reads state_ each time it is called, so it hands out whatever state the fixture
    // holds at that moment.
    engine_ = std::make_unique<desktop::commands::Engine>(
        desktop::commands::command_table(),
        desktop::commands::EngineServices{[this] { return state_; }}, 2);
  }
  // Joins while the pool, the state and the directory still exist, since members are destroyed
  // only after TearDown.
  void TearDown() override { engine_->join(); }

  // device_id here must stay equal to the id set in SetUp. The role and permission lists are left
  // empty; grant writes to the role tables instead.
  void sign_in() {
    namespace db = persistence::db;
    pool_->execute(
        "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
        "full_name, role, "
        "roles_json, permissions_json, all_locations, access_token_expires_at, created_at, "
        "updated_at) VALUES "
        "('device-1', $1, 'Acme', $2, 'o@x.pk', 'Olive Owner', 'owner', '[]', '[]', 1, "
        "'2030-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {db::Value::text(kTenant.to_string()), db::Value::text(kUser.to_string())});
  }

  // The signed-in user's role ("Owner", slug owner) granting the codes.
  void grant(const std::vector<std::string>& codes) {
    namespace db = persistence::db;
    // One id ties the three inserts together. A second call makes another role with the same slug
    // instead of extending the first.
    const auto role = domain::shared::Uuid::new_v4();
    pool_->execute(
        "INSERT INTO roles (id, tenant_id, name, slug, is_system) VALUES ($1, $2, 'Owner', "
        "'owner', 1)",
        {db::Value::text(role.to_string()), db::Value::text(kTenant.to_string())});
    pool_->execute(
        "INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES ($1, $2, $3, $4)",
        {db::Value::text(domain::shared::Uuid::new_v4().to_string()),
         db::Value::text(kTenant.to_string()), db::Value::text(kUser.to_string()),
         db::Value::text(role.to_string())});
    for (const auto& code : codes) {
      // The permission id is looked up by code, so a code absent from permissions selects no row
      // and inserts nothing, without an error here.
      pool_->execute(
          "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) SELECT $1, $2, $3, "
          "id FROM "
          "permissions WHERE code = $4",
          {db::Value::text(domain::shared::Uuid::new_v4().to_string()),
           db::Value::text(kTenant.to_string()), db::Value::text(role.to_string()),
           db::Value::text(code)});
    }
  }

  // Every call is checked for complete change capture (support/capture_check.hpp).
  Answered call(const std::string& name, nlohmann::json payload = nlohmann::json::object()) {
    // Declared outside the lambda so that the answer outlives the checked call.
    Answered answered;
    ::ferrovane::testing::checked_call(*pool_, name, [&] {
      Answers answers;
      // The payload is moved out, so the lambda is good for one run only.
      EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(payload))));
      answered = answers.one();
    });
    return answered;
  }
  static nlohmann::json error(const std::string& code, std::string_view message) {
    return nlohmann::json{{"code", code}, {"message", message}};
  }

  // Members are destroyed in reverse order: the engine goes first and the directory last, after
  // the fixture has dropped its hold on the pool.
  TempDir dir_;
  std::shared_ptr<persistence::db::Pool> pool_;
  std::shared_ptr<desktop::commands::CommandState> state_;
  std::unique_ptr<desktop::commands::Engine> engine_;
};

}  // namespace ferrovane::testing
