/*
 * Turns each manual adjustment call into input for a use case and writes the result back as reply
 * text. Create and the note update run in a command write, whose repositories work over one
 * transaction; get, list and delete run in the plain inventory frame. Where a location matters,
 * the caller's branch scope is applied before the use case is entered. Failures inside a body are
 * thrown and left to the frame to answer, while an id parsed ahead of the frame returns its
 * failure directly.
 */
#include "desktop/commands/inventory/adjustments.hpp"

#include <utility>

#include "application/inventory/adjustments.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/inventory/inventory_wiring.hpp"
#include "desktop/commands/inventory/stock_units.hpp"
#include "domain/errors/area_errors.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::inventory {

namespace ri = records::inventory;

namespace {

namespace ai = application::inventory;
namespace aa = application::inventory::adjustments;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::OutboxAction;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kFrame{kAdjustmentsTarget, Area::Inventory};
// For the commands that depend on run.scope: create checks the requested location against it and
// list narrows its filter by it. A command that starts to read the scope belongs on this frame,
// not on kFrame.
constexpr FrameSpec kScopedFrame{kAdjustmentsTarget, Area::Inventory, {}, true};

std::string use_case(std::string_view name) {
  return "ferrovane_application::use_cases::inventory::adjustments::" + std::string(name);
}

template <class Record>
SpanFields debug_field(std::string_view key, const Record& record) {
  // Leaves before request_field runs, so no record is rendered for a span that is off. Testing
  // kFrame also serves create, because kScopedFrame has the same target and area.
  if (!span_enabled(kFrame)) return {};
  return {request_field(std::string(key), record)};
}

}  // namespace

Answer inv_create_adjustment(Engine&, const Call& call, StatePtr state,
                             ri::CreateAdjustmentRequest req) {
  return run_inventory_write(
      kScopedFrame, call.name, *state, debug_field("req", req),
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        // Comes before the unit conversion, so a branch user naming another branch gets the branch
        // refusal even when the unit has no edge on the product.
        if (auto refused = check_branch_access(run.scope, req.location_id)) throw *refused;
        // Carries the quantity twice: as entered with its unit, and in stock units. For a unit of
        // 12 stock units, an entered 2 goes on as 2 and 24. The conversion runs outside
        // execute_use_case, so when it fails the create use case is never entered.
        aa::CreateAdjustmentInput input{req.audit_note,
                                        req.product_id,
                                        req.location_id,
                                        req.quantity,
                                        req.unit_id,
                                        to_stock_units(services.shared_db, run.context.tenant_id,
                                                       req.product_id, req.unit_id, req.quantity),
                                        req.adjustment_type};
        const auto created = execute_use_case(run, use_case("create"), [&] {
          return aa::create(services, run.context.tenant_id, run.context.user_id, input);
        });
        return records::write_text(created);
      });
}

Answer inv_get_adjustment(Engine&, const Call& call, StatePtr state, std::string id) {
  return run_inventory_by_id(
      kFrame, call.name, *state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, const Uuid& adjustment_id) {
        return execute_use_case(run, use_case("get"), [&] {
          return records::write_text(aa::get(services, run.context.tenant_id, adjustment_id));
        });
      });
}

Answer inv_list_adjustments(Engine&, const Call& call, StatePtr state,
                            std::optional<std::string> location_id) {
  // Without a location_id nothing is parsed and the filter rests on the caller's scope alone; a
  // malformed one is answered before the body runs.
  return run_location_list(
      kScopedFrame, call.name, *state, location_id,
      [&](const ai::InventoryServices& services, FrameRun& run, const std::optional<Uuid>& filter) {
        return execute_use_case(run, use_case("list"), [&] {
          return records::write_text(aa::list(services, run.context.tenant_id, filter));
        });
      });
}

Answer inv_update_adjustment_note(Engine&, const Call& call, StatePtr state, std::string id,
                                  ri::UpdateAdjustmentNoteRequest req) {
  Uuid adjustment_id;
  SpanFields fields{{"id", id}};
  for (auto& f : debug_field("req", req)) fields.push_back(std::move(f));
  // run_inventory_write appends tenant_id itself, but a bad id never gets that far. The copy
  // supplies the field for that path; adding it to fields would send it twice on the normal one.
  SpanFields invalid_fields = fields;
  invalid_fields.push_back({"tenant_id", ""});
  if (auto failed = invalid_id(kFrame, call.name, id, adjustment_id, invalid_fields))
    return *failed;
  return run_inventory_write(
      kFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        const auto updated = execute_use_case(run, use_case("update_note"), [&] {
          return aa::update_note(services, run.context.tenant_id, run.context.user_id,
                                 adjustment_id, req.audit_note);
        });
        return records::write_text(updated);
      });
}

Answer inv_delete_adjustment(Engine&, const Call& call, StatePtr state, std::string id) {
  return run_inventory(kFrame, call.name, *state, {{"id", id}},
                       [&](const ai::InventoryServices& services, FrameRun& run) {
                         // The session first, then the identifier.
                         auto parsed = Uuid::parse(id);
                         // Thrown, since the frame is already running. With no session and a
                         // malformed id the caller hears about the session, whereas get and the
                         // note update answer INVALID_ID first.
                         if (!parsed)
                           throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
                         execute_use_case(run, use_case("delete"), [&] {
                           aa::remove(services, run.context.tenant_id, parsed.value());
                         });
                         return std::string("null");
                       });
}

}  // namespace ferrovane::desktop::commands::inventory

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::inventory::CreateAdjustmentRequest>;
template struct ArgumentReader<records::inventory::UpdateAdjustmentNoteRequest>;

}  // namespace ferrovane::desktop::commands
