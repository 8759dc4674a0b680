// The repositories and services of one inventory command call, over the
// shared handle or, for a write, over the command's transaction, and the
// frames that build them once the context is resolved.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "application/inventory/inventory_services.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/frame.hpp"
#include "persistence/db/pool.hpp"

namespace ferrovane::desktop::commands::inventory {

class InventoryWiring {
 public:
  explicit InventoryWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr);
  application::inventory::InventoryServices services(const FrameRun& run);

 private:
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::inventory::LocationRepository locations_;
  persistence::inventory::ManualAdjustmentRepository adjustments_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

// Runs `body(services, run) -> std::string` (the reply text) in the command's
// frame; `fields` are the span's fields besides tenant_id, which every
// inventory command declares and leaves empty.
template <class Body>
Answer run_inventory(const FrameSpec& spec, std::string_view command, const CommandState& state,
                     SpanFields fields, Body&& body) {
  fields.push_back({"tenant_id", ""});
  return run_frame(
      spec, command, state,
      [&](FrameRun& run) {
        InventoryWiring wiring(run);
        return body(wiring.services(run), run);
      },
      std::move(fields));
}

// The same for a command that changes synchronised rows: the body runs in one
// CommandWrite with the repositories over its transaction, and records its
// changes before the commit: `body(services, run, changes) -> std::string`.
template <class Body>
Answer run_inventory_write(const FrameSpec& spec, std::string_view command,
                           const CommandState& state, SpanFields fields, Body&& body) {
  fields.push_back({"tenant_id", ""});
  return run_write(
      spec, command, state,
      [&](FrameRun& run, CommandWrite& write) {
        InventoryWiring wiring(run, &write.tx());
        return body(wiring.services(run), run, write.changes());
      },
      std::move(fields));
}

}  // namespace ferrovane::desktop::commands::inventory
