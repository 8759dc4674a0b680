#include "desktop/commands/auth/auth_commands.hpp"

#include "desktop/logging/events.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "application/foundation/runtime_preferences_file.hpp"
#include "desktop/auth/cache/profile_writes.hpp"
#include "desktop/auth/device_id.hpp"

namespace ferrovane::desktop::commands::auth {

namespace rc = records::cloud;
namespace af = application::foundation;
using desktop::auth::client::AppError;
using domain::shared::Timestamp;

namespace {
constexpr std::string_view kTarget = "desktop_app_lib::commands::auth";
}  // namespace

namespace {

// The post-login cycles still known to the process: each a thread and the
// flag it sets when done. Finished ones are joined on the next spawn.
struct PostLoginTasks {
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex;
  std::vector<Task> tasks;
  // A way out that did not join them (a test program, a failed start) leaves
  // them to the process's end, as detached threads.
  ~PostLoginTasks() {
    for (auto& task : tasks) {
      if (task.thread.joinable()) task.thread.detach();
    }
  }
};

PostLoginTasks& post_login_tasks() {
  static PostLoginTasks tasks;
  return tasks;
}

}  // namespace

void spawn_post_login_sync(const AuthCommandState& state) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([follow_up = state.follow_up, done] {
    try {
      follow_up->run_sync_cycle();
    } catch (const std::exception& e) {
      desktop::logging::write(desktop::logging::Level::warn, kTarget,
                              "post-login sync cycle failed", {{"error", e.what()}});
    }
    done->store(true);
  });
  std::vector<std::thread> finished;
  {
    auto& all = post_login_tasks();
    std::lock_guard lock(all.mutex);
    auto& tasks = all.tasks;
    for (auto it = tasks.begin(); it != tasks.end();) {
      if (it->done->load()) {
        finished.push_back(std::move(it->thread));
        it = tasks.erase(it);
      } else {
        ++it;
      }
    }
    tasks.push_back({std::move(thread), std::move(done)});
  }
  for (auto& t : finished) t.join();
}

void join_post_login_syncs() {
  std::vector<PostLoginTasks::Task> tasks;
  {
    auto& all = post_login_tasks();
    std::lock_guard lock(all.mutex);
    tasks.swap(all.tasks);
  }
  for (auto& task : tasks) task.thread.join();
}

std::string auth_login(const AuthCommandState& state,
                       const records::foundation::LoginCommandInput& input) {
  const auto prefs_at_start = af::load_runtime_preferences(state.config_dir);
  std::optional<af::ProvisionReceiptSummary> receipt;
  if (prefs_at_start) receipt = prefs_at_start.value().last_provision_receipt;
  std::optional<std::string> tenant_override = input.tenant_id;
  if (!tenant_override && receipt) tenant_override = receipt->tenant_id;

  const std::string device_id =
      desktop::auth::resolve_device_id(state.device_id_file, input.device_id);
  rc::AuthSessionResult result =
      state.cloud->login(input.email, input.password, device_id, tenant_override);

  if (result.success) {
    if (result.user) {
      auto lock = af::lock_runtime_preferences();
      if (auto prefs = af::load_runtime_preferences(state.config_dir)) {
        af::RuntimePreferences updated = prefs.value();
        const rc::AuthUser& user = *result.user;
        af::ProvisionReceiptSummary summary;
        summary.tenant_id = user.tenant_id;
        summary.slug = !user.tenant_slug.empty() ? user.tenant_slug
                                                 : (receipt ? receipt->slug : std::string());
        if (!user.tenant_name.empty()) {
          summary.name = user.tenant_name;
        } else if (receipt) {
          summary.name = receipt->name;
        }
        summary.status = "active";
        updated.last_provision_receipt = std::move(summary);
        updated.remember_device = input.remember_device;
        (void)af::write_runtime_preferences(state.config_dir, updated);
      }
    }
    state.follow_up->backfill_expense_transactions();
    state.follow_up->refresh_tenant_row(device_id);
    spawn_post_login_sync(state);
  }
  return records::write_text(result);
}

std::string auth_restore_session(const AuthCommandState& state) {
  const auto prefs = af::load_runtime_preferences(state.config_dir);
  if (!prefs || !prefs.value().remember_device) return "null";
  const auto device_id = desktop::auth::read_device_id_file(state.device_id_file);
  if (!device_id || device_id.value().empty()) return "null";

  const auto restored = state.cloud->restore_session(device_id.value());
  if (!restored) {
    auto lock = af::lock_runtime_preferences();
    if (auto again = af::load_runtime_preferences(state.config_dir)) {
      af::RuntimePreferences updated = again.value();
      updated.remember_device = false;
      (void)af::write_runtime_preferences(state.config_dir, updated);
    }
    return "null";
  }
  state.follow_up->backfill_expense_transactions();
  spawn_post_login_sync(state);
  return records::write_text(*restored);
}

std::string auth_refresh_token(const AuthCommandState& state,
                               const std::optional<std::string>& device_id) {
  try {
    const std::string id = desktop::auth::resolve_device_id(state.device_id_file, device_id);
    const auto tokens = state.cloud->refresh_token(id);
    const Timestamp now = state.cloud->clock().now();
    const std::int64_t lifetime = tokens.expires_in > static_cast<std::uint64_t>(INT64_MAX)
                                      ? INT64_MAX
                                      : static_cast<std::int64_t>(tokens.expires_in);
    const Timestamp expiry = desktop::auth::cache::add_seconds_or_keep(now, lifetime);
    const Timestamp grace = desktop::auth::cache::add_seconds_or_keep(
        expiry, desktop::auth::client::kOfflineGraceSeconds);
    return records::write_text(rc::TokenExpiry{expiry.unix_seconds(), grace.unix_seconds()});
  } catch (const AppError& e) {
    if (desktop::auth::client::is_session_revoked(e)) {
      throw CommandFailure("SESSION_REVOKED", "This session was signed out. Please sign in again.");
    }
    throw;
  }
}

std::string auth_logout(const AuthCommandState& state,
                        const std::optional<std::string>& device_id) {
  const std::string id = desktop::auth::resolve_device_id(state.device_id_file, device_id);
  state.cloud->logout(id);
  auto lock = af::lock_runtime_preferences();
  if (auto prefs = af::load_runtime_preferences(state.config_dir)) {
    af::RuntimePreferences updated = prefs.value();
    updated.last_provision_receipt.reset();
    updated.remember_device = false;
    (void)af::write_runtime_preferences(state.config_dir, updated);
  }
  return "null";
}

}  // namespace ferrovane::desktop::commands::auth
