// The repositories and services of one inventory command call, over the
// shared handle or, for a write, over the command's transaction, and the
// frames that build them once the context is resolved.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/inventory/inventory_services.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/context/context.hpp"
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

// The frames every stock document (stock takes, transfers, production orders,
// adjustments) is read and written through.

// A list, at one location when `location_id` is given: the location's id
// parsed first, then `body(services, run, filter) -> std::string` with the
// filter narrowed to the caller's branch.
template <class Body>
Answer run_location_list(const FrameSpec& spec, std::string_view command, const CommandState& state,
                         const std::optional<std::string>& location_id, Body&& body) {
  std::optional<domain::shared::Uuid> requested;
  SpanFields fields;
  if (location_id) {
    fields.push_back({"location_id", *location_id});
    domain::shared::Uuid parsed;
    SpanFields invalid = fields;
    invalid.push_back({"tenant_id", ""});
    if (auto failed = invalid_id(spec, command, *location_id, parsed, invalid)) return *failed;
    requested = parsed;
  }
  return run_inventory(
      spec, command, state, std::move(fields),
      [&](const application::inventory::InventoryServices& services, FrameRun& run) {
        return body(services, run, scoped_location_filter(run.scope, requested));
      });
}

// A read of one document named by id: the id parsed first, then
// `body(services, run, id) -> std::string`.
template <class Body>
Answer run_inventory_by_id(const FrameSpec& spec, std::string_view command,
                           const CommandState& state, const std::string& id, Body&& body) {
  domain::shared::Uuid parsed;
  if (auto failed = invalid_id(spec, command, id, parsed, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return run_inventory(spec, command, state, {{"id", id}},
                       [&](const application::inventory::InventoryServices& services,
                           FrameRun& run) { return body(services, run, parsed); });
}

// A write on one document named by id: the id parsed first, then
// `body(services, run, changes, id) -> std::string` in one CommandWrite.
template <class Body>
Answer run_inventory_write_by_id(const FrameSpec& spec, std::string_view command,
                                 const CommandState& state, const std::string& id, Body&& body) {
  domain::shared::Uuid parsed;
  if (auto failed = invalid_id(spec, command, id, parsed, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return run_inventory_write(
      spec, command, state, {{"id", id}},
      [&](const application::inventory::InventoryServices& services, FrameRun& run,
          desktop::sync::change_capture::ChangeCapture& changes) {
        return body(services, run, changes, parsed);
      });
}

}  // namespace ferrovane::desktop::commands::inventory
