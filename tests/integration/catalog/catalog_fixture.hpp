// A signed-in user on a migrated SQLCipher database (the shared schema, the
// desktop-only tables and the desktop's own indexes), with the real command engine in front of it:
// the fixture of the catalogue command tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../unit/desktop/commands/support.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/engine.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/pool.hpp"
#include "support/capture_check.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace ferrovane::testing {

class CatalogCommands : public ::testing::Test {
 protected:
  using Uuid = domain::shared::Uuid;
  using json = nlohmann::json;

  const Uuid tenant = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819203").value();
  const Uuid user = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819204").value();
  const Uuid unit_pc = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1").value();
  const Uuid unit_box = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f708193a2").value();

  void SetUp() override {
    pool_ = open_migrated_sqlite(options(dir_ / "local.db"), Schema::Desktop);
    state_ = std::make_shared<desktop::commands::CommandState>();
    state_->device_id_file = dir_ / "device_id";
    state_->device_id = "0190f5a2-6c1e-7a3b-9c4d-5e6f708199d1";
    state_->db = pool_;
    std::ofstream(state_->device_id_file) << "0190f5a2-6c1e-7a3b-9c4d-5e6f708199d1\n";
    exec(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, "
        "status_changed_at) VALUES ($1, $1, 'Acme', 'acme', 'PKR', 'Asia/Karachi', 'en', '{}', "
        "'active', "
        "'2025-01-01T00:00:00Z')",
        {tenant.to_string()});
    exec(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, "
        "$2, 'o@x.pk', 'x', "
        "'Olive Owner', 'active')",
        {user.to_string(), tenant.to_string()});
    for (const auto& [id, code] : {std::pair{unit_pc, "PC"}, std::pair{unit_box, "BOX"}}) {
      exec(
          "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
          "'count', $3, $3)",
          {id.to_string(), tenant.to_string(), code});
    }
    engine_ = std::make_unique<desktop::commands::Engine>(
        desktop::commands::command_table(),
        desktop::commands::EngineServices{[this] { return state_; }}, 2);
  }
  void TearDown() override { engine_->join(); }

  static persistence::db::SqliteOptions options(const std::filesystem::path& path) {
    persistence::db::SqliteOptions o;
    o.path = path;
    o.key_hex = std::string(64, 'c');
    return o;
  }

  // Runs a statement with text parameters.
  void exec(const std::string& sql, const std::vector<std::string>& params = {}) {
    persistence::db::Values values;
    for (const auto& p : params) values.push_back(persistence::db::Value::text(p));
    pool_->execute(sql, values);
  }
  std::int64_t count(const std::string& sql, const std::vector<std::string>& params = {}) {
    persistence::db::Values values;
    for (const auto& p : params) values.push_back(persistence::db::Value::text(p));
    return pool_->fetch_one(sql, values).i64("n");
  }

  void sign_in() {
    exec(
        "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
        "full_name, role, "
        "roles_json, permissions_json, all_locations, access_token_expires_at, created_at, "
        "updated_at) VALUES "
        "('0190f5a2-6c1e-7a3b-9c4d-5e6f708199d1', $1, 'Acme', $2, 'o@x.pk', 'Olive Owner', "
        "'owner', '[]', '[]', 1, '2030-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {tenant.to_string(), user.to_string()});
  }

  // A role of the signed-in user granting exactly these codes; an earlier
  // grant is replaced.
  void grant(const std::vector<std::string>& codes) {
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
      exec(
          "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) SELECT $1, $2, $3, "
          "id FROM "
          "permissions WHERE code = $4",
          {Uuid::new_v4().to_string(), tenant.to_string(), role, code});
    }
  }

  // Every call is checked for complete change capture (support/capture_check.hpp).
  Answered call(const std::string& name, json payload = json::object()) {
    Answered answered;
    ::ferrovane::testing::checked_call(*pool_, name, [&] {
      Answers answers;
      EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(payload))));
      answered = answers.one();
    });
    return answered;
  }
  // A call through a channel that takes a success text in pieces of at least
  // `piece_bytes`: the pieces that came, then the answer.
  Answered call_in_pieces(const std::string& name, json payload, std::size_t piece_bytes,
                          std::vector<std::string>& pieces) {
    Answered answered;
    ::ferrovane::testing::checked_call(*pool_, name, [&] {
      Answers answers;
      EXPECT_TRUE(engine_->invoke_dispatcher(
          answers.call_in_pieces(name, std::move(payload), piece_bytes)));
      answered = answers.one();
      pieces = answers.pieces();
    });
    return answered;
  }
  // The text of a call taken in pieces of one byte (so that each element of a list comes
  // apart from the next), joined again: a list must read the same as when answered whole.
  std::string joined_pieces(const std::string& name, json payload) {
    std::vector<std::string> pieces;
    const auto answered = call_in_pieces(name, std::move(payload), 1, pieces);
    EXPECT_TRUE(answered.ok) << name << ": " << answered.json_text;
    std::string text;
    for (const auto& piece : pieces) text += piece;
    return text + answered.json_text;
  }
  // The answer's JSON; a failed call fails the test with its text.
  json ok(const std::string& name, json payload = json::object()) {
    auto a = call(name, std::move(payload));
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
  // "Today" as the commands date what they do now: the workspace's business
  // day of this moment, in the zone its tenant record names (Karachi here).
  std::string business_today() {
    return persistence::db::tenant_business_day(*pool_, tenant, domain::shared::SystemClock().now())
        .to_text();
  }
  // Whether `day` is the business day of a moment between the two reads of
  // business_today() around the command that dated it: the runs with the
  // clock moved across the zone's midnight put it on either side.
  static bool on_business_day(const json& day, const std::string& before,
                              const std::string& after) {
    return day.is_string() && (day == before || day == after);
  }
  // The year document numbers drawn now carry: that of the business day.
  std::string business_year() { return business_today().substr(0, 4); }
  // The year of the business day of moment `at` (an RFC 3339 text such as a
  // record's createdAt).
  std::string business_year_of(const json& at) {
    const auto moment = domain::shared::Timestamp::parse_rfc3339(at.get<std::string>()).value();
    return std::to_string(persistence::db::tenant_business_day(*pool_, tenant, moment).year());
  }

  TempDir dir_;
  std::shared_ptr<persistence::db::Pool> pool_;
  std::shared_ptr<desktop::commands::CommandState> state_;
  std::unique_ptr<desktop::commands::Engine> engine_;
};

}  // namespace ferrovane::testing
