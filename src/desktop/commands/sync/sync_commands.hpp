// The sync status commands: get_sync_status (one record of what the status
// bar, banners and the queue page show), report_user_activity (shortens the
// background loop's wait) and trigger_sync (one cycle now).
#pragma once

#include <memory>
#include <optional>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::sync {

using StatePtr = std::shared_ptr<const CommandState>;

Answer get_sync_status(Engine&, const Call&, StatePtr state);
Answer report_user_activity(Engine&, const Call&, StatePtr state);
Answer trigger_sync(Engine&, const Call&, StatePtr state, std::optional<bool> if_urgent);

}  // namespace ferrovane::desktop::commands::sync
