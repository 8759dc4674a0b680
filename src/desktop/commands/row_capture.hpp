// The change capture of a use case's write, inside its business transaction:
// each changed row with its row image read in the transaction (a delete
// without one), and the new audit rows of the resource (still at version 0).
#pragma once

#include <vector>

#include "application/change_capture.hpp"
#include "desktop/commands/context/context.hpp"

namespace ferrovane::desktop::commands {

// Throws on any failure, so that the caller's transaction rolls back.
void capture_rows(const CommandState& state, const CommandContext& context,
                  persistence::db::Executor& tx, const std::vector<application::CapturedRow>& rows,
                  const domain::shared::Uuid& audited_resource);

}  // namespace ferrovane::desktop::commands
