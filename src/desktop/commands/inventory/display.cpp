/*
 * Serves display positions, the display status of products and the events of that status, passing
 * each call to a use case with a repository built over the call's own database handle. Optional id
 * arguments are parsed before the frame starts, so a malformed one never reaches the body. Inside
 * the frame, lists narrow their location filter to the caller's scope, while writes check the
 * location against it and throw on refusal. Deleting a position also records the deletion itself,
 * from a version read beforehand.
 */
#include "desktop/commands/inventory/display.hpp"

#include <utility>

#include "application/inventory/display.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/inventory/inventory_wiring.hpp"
#include "domain/errors/area_errors.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::inventory {

namespace {

namespace ai = application::inventory;
namespace ad = application::inventory::display;
namespace ri = records::inventory;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::OutboxAction;
using desktop::sync::change_capture::SyncTable;
using domain::errors::InventoryError;
using domain::shared::Uuid;
using persistence::inventory::DisplayRepository;

// One frame for the whole set, because each command here reads run.scope, either to narrow a list
// or to guard a location.
constexpr FrameSpec kDisplayFrame{kDisplayTarget, Area::Inventory, {}, true};

std::string display_use_case(std::string_view name) {
  return "ferrovane_application::use_cases::inventory::display::" + std::string(name);
}

// In a write, services.shared_db is the command's transaction, so the lookup in guard_position and
// the use case that follows work on the same view of the rows.
DisplayRepository repository(const ai::InventoryServices& services) {
  return DisplayRepository(services.shared_db, services.clock);
}

// Throws instead of returning, so a body can call it as a plain statement and nothing after it
// runs on a refusal. Create and set_display pass the location from the request; update and delete
// pass the one on the stored row.
void guard_location(const FrameRun& run, const Uuid& location_id) {
  if (auto refused = check_branch_access(run.scope, location_id)) throw *refused;
}

// The stored position must exist and lie in the caller's branch.
void guard_position(const ai::InventoryServices& services, const FrameRun& run, const Uuid& id) {
  // The lookup has to come first, because the location to check is known only from the row. An id
  // with no row under this tenant is therefore answered as not found, before any branch check.
  auto found = repository(services).find_position(run.context.tenant_id, id);
  if (!found) throw InventoryError(InventoryError::Variant::DisplayPositionNotFound);
  guard_location(run, found->location_id);
}

// An optional identifier argument parsed, or the INVALID_ID answer.
std::optional<Answer> parse_optional(std::string_view command,
                                     const std::optional<std::string>& text,
                                     std::optional<Uuid>& out, const SpanFields& fields) {
  // An empty return means carry on, not failure. An absent argument leaves out empty, which
  // callers pass on as no restriction of their own.
  if (!text) return std::nullopt;
  // Parsed into a local so that out is set only on success.
  Uuid parsed;
  SpanFields invalid = fields;
  invalid.push_back({"tenant_id", ""});
  if (auto failed = invalid_id(kDisplayFrame, command, *text, parsed, invalid)) return failed;
  out = parsed;
  return std::nullopt;
}

}  // namespace

Answer inv_list_display_positions(Engine&, const Call& call, StatePtr state,
                                  std::optional<std::string> location_id) {
  SpanFields fields;
  // Only arguments that were sent become span fields; an absent location is left out, not logged
  // as an empty one.
  if (location_id) fields.push_back({"location_id", *location_id});
  std::optional<Uuid> requested;
  if (auto failed = parse_optional(call.name, location_id, requested, fields)) return *failed;
  return run_inventory(kDisplayFrame, call.name, *state, fields,
                       [&](const ai::InventoryServices& services, FrameRun& run) {
                         // Applied even when no location was requested, since that is how a branch
                         // user's open request is held to the branch.
                         const auto filter = scoped_location_filter(run.scope, requested);
                         return execute_use_case(run, display_use_case("list"), [&] {
                           return records::write_text(ad::list_positions(
                               services, repository(services), run.context.tenant_id, filter));
                         });
                       });
}

Answer inv_create_display_position(Engine&, const Call& call, StatePtr state,
                                   ri::CreateDisplayPositionRequest req) {
  return run_inventory_write(
      kDisplayFrame, call.name, *state, {},
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        // Runs ahead of the use case, so a refused location creates no position.
        guard_location(run, req.location_id);
        const auto created = execute_use_case(run, display_use_case("create"), [&] {
          return ad::create_position(services, repository(services), run.context.tenant_id,
                                     run.context.user_id, req);
        });
        return records::write_text(created);
      });
}

Answer inv_update_display_position(Engine&, const Call& call, StatePtr state, std::string id,
                                   ri::UpdateDisplayPositionRequest request) {
  Uuid parsed;
  if (auto failed =
          invalid_id(kDisplayFrame, call.name, id, parsed, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return run_inventory_write(
      kDisplayFrame, call.name, *state, {{"id", id}},
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        // Checks the branch of the stored position, as the command itself names only an id. It
        // runs within the write, so a refusal ends the command before update_position is called.
        guard_position(services, run, parsed);
        const auto updated = execute_use_case(run, display_use_case("update"), [&] {
          return ad::update_position(services, repository(services), run.context.tenant_id,
                                     run.context.user_id, parsed, request);
        });
        return records::write_text(updated);
      });
}

Answer inv_delete_display_position(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid parsed;
  if (auto failed =
          invalid_id(kDisplayFrame, call.name, id, parsed, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return run_inventory_write(
      kDisplayFrame, call.name, *state, {{"id", id}},
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture& changes) {
        guard_position(services, run, parsed);
        // The id may be sent in more than one UUID spelling. Keying by the parsed form gives the
        // version lookup and the deletion record the same key whichever spelling came in.
        const std::string key = parsed.to_string();
        // Must be read before the use case runs: once the position is deleted, the version the
        // deletion starts from can no longer be taken from the row.
        const auto before = changes.version(SyncTable::DisplayPositions, key);
        execute_use_case(run, display_use_case("delete"), [&] {
          ad::delete_position(services, repository(services), run.context.tenant_id,
                              run.context.user_id, parsed);
        });
        // Reached only if delete_position did not throw, so a refused delete records no deletion.
        // It still belongs inside the body, because changes have to be recorded before the commit.
        changes.deletion(SyncTable::DisplayPositions, key, before);
        return std::string("null");
      });
}

Answer inv_set_product_display(Engine&, const Call& call, StatePtr state,
                               ri::SetProductDisplayRequest req) {
  return run_inventory_write(
      kDisplayFrame, call.name, *state, {},
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        guard_location(run, req.location_id);
        // A request without a position is refused whatever its other fields say. The location
        // guard comes first, so a caller from another branch gets the branch refusal rather than
        // this validation message.
        if (!req.display_position_id) {
          throw InventoryError(InventoryError::Variant::Validation,
                               std::string(ad::kPositionRequired));
        }
        // The use case hands back the status and an event; the reply carries the status alone.
        const auto [status, event] = execute_use_case(run, display_use_case("set_display"), [&] {
          return ad::set_display(services, repository(services), run.context.tenant_id,
                                 run.context.user_id, req);
        });
        return records::write_text(status);
      });
}

Answer inv_list_product_display(Engine&, const Call& call, StatePtr state,
                                std::optional<std::string> location_id,
                                std::optional<bool> is_displayed) {
  SpanFields fields;
  if (location_id) fields.push_back({"location_id", *location_id});
  std::optional<Uuid> requested;
  if (auto failed = parse_optional(call.name, location_id, requested, fields)) return *failed;
  return run_inventory(
      kDisplayFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run) {
        // Only the location is narrowed here. is_displayed goes on as an optional, so leaving it
        // out and sending false reach list_status as different values.
        const auto filter = scoped_location_filter(run.scope, requested);
        return execute_use_case(run, display_use_case("list_status"), [&] {
          return records::write_text(ad::list_status(services, repository(services),
                                                     run.context.tenant_id, filter, is_displayed));
        });
      });
}

Answer inv_list_product_display_events(Engine&, const Call& call, StatePtr state,
                                       std::optional<std::string> product_id,
                                       std::optional<std::string> location_id) {
  SpanFields fields;
  // Both fields are gathered before either id is parsed, so the failure for a bad product_id still
  // carries the location_id that came with it.
  if (product_id) fields.push_back({"product_id", *product_id});
  if (location_id) fields.push_back({"location_id", *location_id});
  std::optional<Uuid> product;
  std::optional<Uuid> requested;
  // Product first, then location: if both are malformed, the answer names the product id and the
  // location is never parsed.
  if (auto failed = parse_optional(call.name, product_id, product, fields)) return *failed;
  if (auto failed = parse_optional(call.name, location_id, requested, fields)) return *failed;
  return run_inventory(
      kDisplayFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run) {
        const auto filter = scoped_location_filter(run.scope, requested);
        return execute_use_case(run, display_use_case("list_events"), [&] {
          return records::write_text(ad::list_events(services, repository(services),
                                                     run.context.tenant_id, product, filter));
        });
      });
}

}  // namespace ferrovane::desktop::commands::inventory

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::inventory::CreateDisplayPositionRequest>;
template struct ArgumentReader<records::inventory::UpdateDisplayPositionRequest>;
// Each request type taken by a command above has its instantiation here; the commands that take
// plain optional strings and flags add none.
template struct ArgumentReader<records::inventory::SetProductDisplayRequest>;

}  // namespace ferrovane::desktop::commands
