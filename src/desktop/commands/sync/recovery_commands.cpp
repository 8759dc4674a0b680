// The recovery inbox commands: get_recovery_state, review_recovery_item,
// skip_recovery_item and dismiss_recovery.
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/sync/sync_commands.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/pull/recovery_inbox.hpp"
#include "domain/shared/white_space.hpp"

namespace ferrovane::desktop::commands::sync {

namespace db = persistence::db;
namespace pull = desktop::sync::pull;

namespace {

constexpr std::string_view kRecoveryTarget = "desktop_app_lib::commands::sync::recovery";

// Carries an error code beside the message, so that a throw deep inside a command can still choose
// the code of the answer. recovery_answer catches it.
class RecoveryFailure : public std::exception {
 public:
  RecoveryFailure(std::string code, std::string message)
      : code_(std::move(code)), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& code() const { return code_; }

 private:
  std::string code_;
  std::string message_;
};

struct Scope {
  CommandContext context;
  std::string tenant;
};

// The caller's context; with `right`, the user must hold it.
Scope scope_of(const CommandState& state, std::string_view right = {}) {
  auto context = resolve_command_context(state);
  if (!context) throw RecoveryFailure("INTERNAL", context.error());
  if (!right.empty()) {
    try {
      // Whatever exception check throws ends as FORBIDDEN; the right counts as held only when
      // check returns normally.
      application::rbac::check(*state.db, context.value().tenant_id, context.value().user_id,
                               right);
    } catch (const std::exception&) {
      throw RecoveryFailure("FORBIDDEN", "You do not have permission to resolve recovery items");
    }
  }
  return Scope{context.value(), context.value().tenant_id.to_string()};
}

// Trims for the test only: an id of three spaces is refused, while one with spaces around it goes
// on to the command unchanged.
void require_id(const std::string& id) {
  if (domain::shared::trim_white_space(id).empty())
    throw RecoveryFailure("VALIDATION", "id is required");
}

// Runs the body of a command and turns its JSON or its exception into an Answer. The dump stays
// inside the try, since serializing can throw too, for instance on invalid UTF-8.
template <class F>
Answer recovery_answer(std::string_view command, F&& body) {
  error::CommandError failure;
  try {
    return Answer::success(body().dump());
  } catch (const RecoveryFailure& f) {
    // This handler must come before the std::exception one, which would match RecoveryFailure as
    // well and replace its code with INTERNAL.
    failure = error::CommandError{f.code(), f.what()};
  } catch (const std::exception& e) {
    failure = error::CommandError{"INTERNAL", std::string("internal error: ") + e.what()};
  }
  // Reached on failure only; success has already returned above.
  logging::write(logging::Level::error, kRecoveryTarget, std::string(command),
                 {{"error", failure.display()}});
  return Answer::failure(failure);
}

// For calls that need the concrete pool and not just the interface behind state.db. A null db or
// another implementation gives a null cast and so INTERNAL.
db::Pool& pool_of(const CommandState& state) {
  auto* pool = dynamic_cast<db::Pool*>(state.db.get());
  if (pool == nullptr) throw RecoveryFailure("INTERNAL", "database pool not available");
  return *pool;
}

}  // namespace

Answer get_recovery_state(Engine&, const Call&, StatePtr state) {
  return recovery_answer("get_recovery_state",
                         [&] { return pull::recovery_state(*state->db, scope_of(*state).tenant); });
}

Answer review_recovery_item(Engine&, const Call&, StatePtr state, std::string id) {
  return recovery_answer("review_recovery_item", [&] {
    // The id is checked before the right, so a blank id answers VALIDATION even to a user who
    // lacks the right.
    require_id(id);
    const auto scope = scope_of(*state, "sync:resolve_conflict");
    return pull::review_recovery_item(pool_of(*state), id, scope.tenant);
  });
}

Answer skip_recovery_item(Engine&, const Call&, StatePtr state, std::string id) {
  return recovery_answer("skip_recovery_item", [&] {
    require_id(id);
    const auto scope = scope_of(*state, "sync:resolve_conflict");
    return pull::skip_recovery_item(*state->db, id, scope.tenant);
  });
}

Answer dismiss_recovery(Engine&, const Call&, StatePtr state) {
  return recovery_answer("dismiss_recovery", [&] {
    return pull::dismiss_recovery(*state->db, scope_of(*state).tenant);
  });
}

}  // namespace ferrovane::desktop::commands::sync
