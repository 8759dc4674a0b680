/*
 * Runs the stock transfer commands through the shared inventory runners, each with a callback that
 * calls one transfer use case and writes its result as the reply text. Create and update first
 * pass the request through a common step that checks the source's branch and converts the line
 * quantities, so the use cases receive stock units. The commands on a stored transfer leave
 * parsing the id to the runner, except update, which parses it itself to keep its order of checks.
 * Delete is the one command that records a change by hand.
 */
#include "desktop/commands/inventory/transfers.hpp"

#include <utility>

#include "application/inventory/transfers.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/inventory/inventory_wiring.hpp"
#include "desktop/commands/inventory/stock_units.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::inventory {

namespace {

namespace ai = application::inventory;
namespace at = application::inventory::transfers;
namespace ri = records::inventory;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::OutboxAction;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;
using persistence::inventory::TransferRepository;

constexpr FrameSpec kTransfersFrame{kTransfersTarget, Area::Inventory};
// For the list, create and update. The last two read run.scope to check the source's branch; the
// commands on the other frame never look at it.
constexpr FrameSpec kTransfersScopedFrame{kTransfersTarget, Area::Inventory, {}, true};

std::string transfers_use_case(std::string_view name) {
  return "ferrovane_application::use_cases::inventory::transfers::" + std::string(name);
}

TransferRepository transfers_repository(const ai::InventoryServices& services) {
  return TransferRepository(services.shared_db, services.clock, services.ids);
}

// The request joins the span fields only when the span is enabled; fields already given, such as
// the id on update, are kept regardless.
SpanFields with_req(SpanFields fields, const ri::TransferRequest& req) {
  if (span_enabled(kTransfersFrame)) fields.push_back(request_field("req", req));
  return fields;
}

// The request with every line in stock units, refused for a source outside
// the user's branch.
at::TransferInput input_of(const ai::InventoryServices& services, const FrameRun& run,
                           const ri::TransferRequest& req) {
  // Comes before the loop, so a refused source costs no unit lookups. Only the source is checked
  // here; the destination is passed on as sent.
  if (auto refused = check_branch_access(run.scope, req.from_location_id)) throw *refused;
  at::TransferInput input{{req.from_location_id, req.to_location_id, req.notes}, {}};
  for (const auto& line : req.line_items) {
    // The quantity is converted but unit_id stays the unit entered: 2.5 of a unit with factor 12
    // is passed on as 30 beside that same unit_id. Code reading the input must not apply the
    // factor again. The first line that cannot be converted throws and ends the whole request; a
    // request without lines gives an input without lines.
    input.lines.push_back({line.product_id, line.unit_id,
                           to_stock_units(services.shared_db, run.context.tenant_id,
                                          line.product_id, line.unit_id, line.quantity)});
  }
  return input;
}

}  // namespace

Answer inv_list_transfers(Engine&, const Call& call, StatePtr state,
                          std::optional<std::string> location_id) {
  return run_location_list(
      kTransfersScopedFrame, call.name, *state, location_id,
      [&](const ai::InventoryServices& services, FrameRun& run, const std::optional<Uuid>& filter) {
        // The filter is the location the runner settled on, not the raw argument, so use it here
        // rather than location_id.
        return execute_use_case(run, transfers_use_case("list"), [&] {
          return records::write_text(
              at::list(services, transfers_repository(services), run.context.tenant_id, filter));
        });
      });
}

Answer inv_get_transfer(Engine&, const Call& call, StatePtr state, std::string id) {
  return run_inventory_by_id(
      kTransfersFrame, call.name, *state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, const Uuid& transfer) {
        return execute_use_case(run, transfers_use_case("get"), [&] {
          return records::write_text(
              at::get(services, transfers_repository(services), run.context.tenant_id, transfer));
        });
      });
}

Answer inv_create_transfer(Engine&, const Call& call, StatePtr state, ri::TransferRequest req) {
  return run_inventory_write(
      kTransfersScopedFrame, call.name, *state, with_req({}, req),
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        // Converted before the use case starts, so a bad unit or a foreign source fails with
        // nothing created.
        const auto input = input_of(services, run, req);
        const auto created = execute_use_case(run, transfers_use_case("create"), [&] {
          return at::create(services, transfers_repository(services), run.context.tenant_id,
                            run.context.user_id, input);
        });
        return records::write_text(created);
      });
}

Answer inv_update_transfer(Engine&, const Call& call, StatePtr state, std::string id,
                           ri::TransferRequest req) {
  // Uses the plain write runner, not the one that takes an id, because that one parses the id
  // before calling back. Here a request with both a foreign source and a malformed id must answer
  // FORBIDDEN, not INVALID_ID.
  return run_inventory_write(
      kTransfersScopedFrame, call.name, *state, with_req({{"id", id}}, req),
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        // The source's branch first, then the identifier.
        if (auto refused = check_branch_access(run.scope, req.from_location_id)) throw *refused;
        auto parsed = Uuid::parse(id);
        if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
        // Checks the branch a second time, which passes by now, and converts the lines; a
        // malformed id has therefore already failed before any unit lookup.
        const auto input = input_of(services, run, req);
        const auto updated = execute_use_case(run, transfers_use_case("update"), [&] {
          return at::update(services, transfers_repository(services), run.context.tenant_id,
                            run.context.user_id, parsed.value(), input);
        });
        return records::write_text(updated);
      });
}

Answer inv_delete_transfer(Engine&, const Call& call, StatePtr state, std::string id) {
  return run_inventory_write_by_id(
      kTransfersFrame, call.name, *state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture& changes,
          const Uuid& transfer) {
        const std::string key = transfer.to_string();
        // Read before the removal, since the row's version can no longer be read once the row is
        // gone.
        const auto before = changes.version(SyncTable::StockTransfers, key);
        execute_use_case(run, transfers_use_case("delete"), [&] {
          at::remove(services, transfers_repository(services), run.context.tenant_id,
                     run.context.user_id, transfer);
        });
        // Reached only when the removal did not throw, so a failed delete records no deletion. The
        // key is the parsed id written back as text, the same one the version was read with,
        // whatever form the caller sent.
        changes.deletion(SyncTable::StockTransfers, key, before);
        // The JSON text for no value, as a deleted transfer leaves no record to return.
        return std::string("null");
      });
}

Answer inv_dispatch_transfer(Engine&, const Call& call, StatePtr state, std::string id) {
  return run_inventory_write_by_id(
      kTransfersFrame, call.name, *state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&,
          const Uuid& transfer) {
        // Dispatch, receive and cancel share this shape: the use case decides whether the move is
        // allowed, and the transfer it returns becomes the reply.
        const auto moved = execute_use_case(run, transfers_use_case("dispatch"), [&] {
          return at::dispatch(services, transfers_repository(services), run.context.tenant_id,
                              run.context.user_id, transfer);
        });
        return records::write_text(moved);
      });
}

Answer inv_receive_transfer(Engine&, const Call& call, StatePtr state, std::string id) {
  return run_inventory_write_by_id(
      kTransfersFrame, call.name, *state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&,
          const Uuid& transfer) {
        const auto moved = execute_use_case(run, transfers_use_case("receive"), [&] {
          return at::receive(services, transfers_repository(services), run.context.tenant_id,
                             run.context.user_id, transfer);
        });
        return records::write_text(moved);
      });
}

Answer inv_cancel_transfer(Engine&, const Call& call, StatePtr state, std::string id) {
  return run_inventory_write_by_id(
      kTransfersFrame, call.name, *state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&,
          const Uuid& transfer) {
        const auto moved = execute_use_case(run, transfers_use_case("cancel"), [&] {
          return at::cancel(services, transfers_repository(services), run.context.tenant_id,
                            run.context.user_id, transfer);
        });
        return records::write_text(moved);
      });
}

}  // namespace ferrovane::desktop::commands::inventory

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::inventory::TransferRequest>;

}  // namespace ferrovane::desktop::commands
