/*
 * Defines capture_rows as a no-op: it reads none of its arguments and never throws.
 */
#include "desktop/commands/row_capture.hpp"

namespace ferrovane::desktop::commands {

void capture_rows(const CommandState&, const CommandContext&, persistence::db::Executor&,
                  const std::vector<application::CapturedRow>&, const domain::shared::Uuid&) {}

}  // namespace ferrovane::desktop::commands
