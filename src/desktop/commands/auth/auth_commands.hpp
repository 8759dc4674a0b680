// The sign-in commands of the front end: auth_login, auth_restore_session,
// auth_refresh_token and auth_logout, and the background work that follows a
// sign-in or a restore.
//
// Each returns the JSON text to resolve the call with. A failure that already
// carries its front-end code is thrown as CommandFailure; an application
// error (domain::errors::ErrorKind) is thrown as it is and mapped by the
// command boundary.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/auth/client/cloud_client.hpp"
#include "records/foundation/login_command_input.hpp"

namespace ferrovane::desktop::commands::auth {

using desktop::auth::client::CodedError;

class CommandFailure : public std::exception {
 public:
  explicit CommandFailure(CodedError error) : error_(std::move(error)) {}
  CommandFailure(std::string code, std::string message)
      : error_{std::move(code), std::move(message)} {}
  const CodedError& error() const noexcept { return error_; }
  const char* what() const noexcept override { return error_.message.c_str(); }

 private:
  CodedError error_;
};

// What follows a successful sign-in or restore: the backfill of unsynced
// expense transactions into the outbox (awaited), after a sign-in the
// cloud's own tenant row (awaited), and one sync cycle in the background.
// The defaults do nothing.
class SessionFollowUp {
 public:
  virtual ~SessionFollowUp() = default;
  virtual void backfill_expense_transactions() {}
  // Replaces the local tenant row, which the sign-in starts as a stub at
  // version 0, with the cloud's (version, currency, time zone, locale,
  // settings), so that a first settings save quotes the cloud's version.
  // Never throws: a user who may not read the settings keeps the stub until
  // the sync cycle's pull.
  virtual void refresh_tenant_row(const std::string& /*device_id*/) {}
  // Throws on failure; the post-login task logs it.
  virtual void run_sync_cycle() {}
};

struct AuthCommandState {
  std::shared_ptr<desktop::auth::client::CloudClient> cloud;
  std::filesystem::path config_dir;      // runtime_preferences.json
  std::filesystem::path device_id_file;  // this installation's device id
  std::shared_ptr<SessionFollowUp> follow_up = std::make_shared<SessionFollowUp>();
};

std::string auth_login(const AuthCommandState& state,
                       const records::foundation::LoginCommandInput& input);
std::string auth_restore_session(const AuthCommandState& state);
std::string auth_refresh_token(const AuthCommandState& state,
                               const std::optional<std::string>& device_id);
std::string auth_logout(const AuthCommandState& state, const std::optional<std::string>& device_id);

// Runs one sync cycle on a task of its own; a failure is logged
// "post-login sync cycle failed" and goes no further.
void spawn_post_login_sync(const AuthCommandState& state);

// Waits for every post-login sync cycle still running. The program calls it
// on its way out, before the shell its cycles report to goes away: a cycle
// left running past that point would report into freed memory.
void join_post_login_syncs();

}  // namespace ferrovane::desktop::commands::auth
