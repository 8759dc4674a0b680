// The permission check a wiring gives its use case.
#pragma once

#include <functional>
#include <string_view>

#include "application/rbac/check_permission.hpp"
#include "desktop/commands/frame.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::desktop::commands {

// The context's user holds `code`, read on `db`, the handle the wiring's
// repositories use: inside a write, the command's own transaction. Another
// connection of the pool would find its page cache dropped by the write's
// changes and read (and decrypt) the permission tables from the file again.
// The transaction began with the command, so a change of the user's rights
// committed before it is seen. `run` and `db` must outlive the check.
inline std::function<void(std::string_view)> permission_check(const FrameRun& run,
                                                              persistence::db::Executor& db) {
  return [&run, &db](std::string_view code) {
    application::rbac::check(db, run.context.tenant_id, run.context.user_id, code);
  };
}

}  // namespace ferrovane::desktop::commands
