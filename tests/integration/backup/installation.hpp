// One installation of the program on this machine, for backup and restore
// tests: its own data and configuration folders, its own credential store
// (so its own database key), the real start-up (restore recovery, migrations,
// device id) and the real command engine over the started state. A restart is
// what the program does after a restore: the state is dropped and start-up
// runs again on the same folders.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../unit/desktop/commands/support.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/state/db/encryption.hpp"
#include "desktop/state/initialize.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/pool.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/credentials/credentials.hpp"
#include "support/temp_dir.hpp"

namespace ferrovane::testing {

class Installation {
 public:
  // In a temporary folder, removed afterwards, with a credential store in memory.
  Installation()
      : owned_(std::make_unique<TempDir>()),
        dir_(owned_->path()),
        credentials_(std::make_shared<platform::credentials::Credentials>(
            std::make_shared<platform::credentials::MemoryCredentialStore>())) {
    start();
  }
  // In `root`, kept afterwards, with the file credential store in its
  // credential folder: another process started on the same folder (the
  // next run of the program) finds the same data and the same key.
  explicit Installation(std::filesystem::path root)
      : dir_(std::move(root)),
        credentials_(std::make_shared<platform::credentials::Credentials>(
            std::make_shared<platform::credentials::FileCredentialStore>(dir_ / "credentials"))) {
    start();
  }
  ~Installation() { stop(); }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // Runs start-up on the folders; throws its failure.
  void start() {
    desktop::state::StartupDeps deps{paths_, key_, clock_};
    deps.load_config = [] { return desktop::config::DesktopConfig{}; };
    local_ = std::make_shared<desktop::state::LocalState>(desktop::state::initialize(deps));
    auto state = desktop::commands::command_state(*local_);
    state->database_key = [this] { return key_.get(); };
    // As the program's start-up names them: the data and configuration
    // folders and the file store's credential folder (the one where the key
    // lies).
    std::filesystem::create_directories(credential_folder());
    state->own_paths = {paths_.app_data_dir(), paths_.app_config_dir(), credential_folder()};
    state_ = state;
    desktop::commands::EngineServices services;
    services.state = [this] { return state_; };
    services.save_dialog = [this](const desktop::commands::SaveDialogRequest& request,
                                  std::function<void(std::optional<std::filesystem::path>)> done) {
      std::optional<std::filesystem::path> answer;
      {
        std::lock_guard lock(mutex_);
        dialogs_asked_.push_back(request);
        if (!dialog_answers_.empty()) {
          answer = dialog_answers_.front();
          dialog_answers_.pop_front();
        }
      }
      done(answer);
    };
    services.restart = [this] {
      ++restarts_;
      std::lock_guard lock(mutex_);
      if (restarted_) restarted_->set_value();
      restarted_.reset();
    };
    engine_ = std::make_unique<desktop::commands::Engine>(desktop::commands::command_table(),
                                                          std::move(services), 2);
  }

  void stop() {
    if (engine_) engine_->join();
    engine_.reset();
    if (local_) {
      local_->db_handle->close();
      local_->sql_pool->close();
    }
    local_.reset();
    state_.reset();
  }

  void restart() {
    stop();
    start();
  }

  // The signed-in owner of a tenant named `tenant_name`, granted `codes`.
  void sign_in(const std::string& tenant_name, const std::vector<std::string>& codes) {
    namespace db = persistence::db;
    auto& pool = *local_->sql_pool;
    pool.execute(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, status_changed_at, version, created_at, updated_at) VALUES ($1, $1, "
        "$2, 'acme', 'PKR', 'Asia/Karachi', 'en', '{}', 'active', '2025-01-01T00:00:00Z', 1, "
        "'2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z')",
        {db::Value::text(kTenant), db::Value::text(tenant_name)});
    pool.execute(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, "
        "$2, 'o@x.pk', 'x', 'Olive Owner', 'active')",
        {db::Value::text(kUser), db::Value::text(kTenant)});
    pool.execute(
        "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
        "full_name, role, roles_json, permissions_json, all_locations, access_token_expires_at, "
        "created_at, updated_at) VALUES ($1, $2, $3, $4, 'o@x.pk', 'Olive Owner', 'owner', '[]', "
        "'[]', 1, '2030-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {db::Value::text(local_->device_id), db::Value::text(kTenant), db::Value::text(tenant_name),
         db::Value::text(kUser)});
    const std::string role = domain::shared::Uuid::new_v4().to_string();
    pool.execute(
        "INSERT INTO roles (id, tenant_id, name, slug, is_system) VALUES ($1, $2, 'Owner', "
        "'owner', 1)",
        {db::Value::text(role), db::Value::text(kTenant)});
    pool.execute("INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES ($1, $2, $3, $4)",
                 {db::Value::text(domain::shared::Uuid::new_v4().to_string()),
                  db::Value::text(kTenant), db::Value::text(kUser), db::Value::text(role)});
    for (const auto& code : codes) {
      pool.execute(
          "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) SELECT $1, $2, "
          "$3, id FROM permissions WHERE code = $4",
          {db::Value::text(domain::shared::Uuid::new_v4().to_string()), db::Value::text(kTenant),
           db::Value::text(role), db::Value::text(code)});
    }
  }

  // The name of the one tenant of the live database.
  std::string tenant_name() {
    return local_->sql_pool->fetch_one("SELECT name FROM tenants").text("name");
  }

  // Every row of every table, as text, table by table.
  std::string dump() { return dump_of(*local_->sql_pool); }

  static std::string dump_of(persistence::db::Executor& executor) {
    std::string out;
    for (const auto& t : executor.fetch_all(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
             "ORDER BY name")) {
      const std::string table = t.text("name");
      out += "# " + table + "\n";
      for (const auto& row : executor.fetch_all("SELECT * FROM \"" + table + "\" ORDER BY 1")) {
        for (std::size_t i = 0; i < row.size(); ++i) {
          const auto& cell = row.cell(i);
          out += cell.storage == persistence::db::Storage::Integer ? std::to_string(cell.integer)
                                                                   : cell.text;
          out += "|";
        }
        out += "\n";
      }
    }
    return out;
  }

  Answered call(const std::string& name, nlohmann::json payload) {
    Answers answers;
    EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(payload))));
    auto all = answers.wait_for(1, std::chrono::seconds(300));
    return all.empty() ? Answered{false, "\"<no answer>\""} : all.front();
  }

  // A restore that reaches the swap: waits for its restart request and
  // checks that the call stayed unanswered.
  void restore_expecting_restart(const std::filesystem::path& source,
                                 const std::string& passphrase) {
    std::future<void> restarted;
    {
      std::lock_guard lock(mutex_);
      restarted_.emplace();
      restarted = restarted_->get_future();
    }
    Answers answers;
    EXPECT_TRUE(engine_->invoke_dispatcher(
        answers.call("restore_database",
                     nlohmann::json{{"sourcePath", source.string()}, {"passphrase", passphrase}})));
    ASSERT_EQ(restarted.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    engine_->join();
    EXPECT_TRUE(answers.wait_for(1, std::chrono::milliseconds(0)).empty());
  }

  void answer_next_dialog(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    dialog_answers_.push_back(std::move(path));
  }
  std::vector<desktop::commands::SaveDialogRequest> dialogs_asked() {
    std::lock_guard lock(mutex_);
    return dialogs_asked_;
  }

  std::filesystem::path data_dir() const { return dir_ / "data"; }
  std::filesystem::path database() const { return local_->database_path; }
  std::string key() { return key_.get(); }
  std::filesystem::path credential_folder() const { return dir_ / "credentials"; }
  std::filesystem::path device_id_file() const { return local_->device_id_path; }
  int restarts() const { return restarts_; }
  desktop::state::LocalState& local() { return *local_; }
  // The command state the engine runs against.
  std::shared_ptr<const desktop::commands::CommandState> command_state() const { return state_; }

  // The files in the data folder whose name holds `part`.
  std::vector<std::filesystem::path> files_with(const std::string& part) const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(data_dir()))
      if (e.path().filename().string().find(part) != std::string::npos) out.push_back(e.path());
    return out;
  }

  static constexpr const char* kTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
  static constexpr const char* kUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";

 private:
  std::unique_ptr<TempDir> owned_;
  std::filesystem::path dir_;
  desktop::state::FixedAppPaths paths_{dir_ / "data", dir_ / "config"};
  std::shared_ptr<platform::credentials::Credentials> credentials_;
  desktop::state::DatabaseKey key_{credentials_};
  domain::shared::SystemClock clock_;
  std::shared_ptr<desktop::state::LocalState> local_;
  std::shared_ptr<const desktop::commands::CommandState> state_;
  std::unique_ptr<desktop::commands::Engine> engine_;
  std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> dialog_answers_;
  std::vector<desktop::commands::SaveDialogRequest> dialogs_asked_;
  std::optional<std::promise<void>> restarted_;
  std::atomic<int> restarts_{0};
};

}  // namespace ferrovane::testing
