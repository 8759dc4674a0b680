/*
 * Runs the stock take commands by handing each one to a shared runner from the inventory wiring
 * with a callback. The callback builds a repository from the services it is given, calls the
 * matching use case inside execute_use_case, and turns the resulting record into reply text.
 * Begin, complete and cancel differ only in the use case they pass to one common helper, while the
 * list writes its reply record by record. Nothing is kept between calls: tenant, user and branch
 * scope come from the run the callback receives.
 */
#include "desktop/commands/inventory/stock_takes.hpp"

#include <utility>

#include "application/inventory/stock_takes.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/inventory/inventory_wiring.hpp"
#include "desktop/commands/list_reply.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::inventory {

namespace {

namespace ai = application::inventory;
namespace ast = application::inventory::stock_takes;
namespace ri = records::inventory;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::OutboxAction;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;
using persistence::inventory::StockTakeRepository;

// More than a stock take's own text and each of its lines usually take.
constexpr std::size_t kRoomPerTake = 1024;
constexpr std::size_t kRoomPerLine = 512;

constexpr FrameSpec kStockTakesFrame{kStockTakesTarget, Area::Inventory};
// Differs from the frame above only in the last flag. The list and create use this one; create
// reads run.scope for its branch check, so a command that starts checking branches belongs on this
// frame too.
constexpr FrameSpec kStockTakesScopedFrame{kStockTakesTarget, Area::Inventory, {}, true};

std::string stock_takes_use_case(std::string_view name) {
  return "ferrovane_application::use_cases::inventory::stock_takes::" + std::string(name);
}

// Built afresh inside each use case call from the callback's own services, so the repository and
// the use case share one database handle, clock and id source.
StockTakeRepository stock_takes_repository(const ai::InventoryServices& services) {
  return StockTakeRepository(services.shared_db, services.clock, services.ids);
}

// Adds the request to the span fields only when the frame's span is enabled, so a request is not
// rendered for a span nobody records. The fields passed in are kept either way.
template <class Request>
SpanFields with_req(SpanFields fields, const Request& req) {
  if (span_enabled(kStockTakesFrame)) fields.push_back(request_field("req", req));
  return fields;
}

// A status command on one stock take by id: the id parsed first, then the
// write; the stock take row and its new audit rows reach the outbox.
template <class Step>
Answer on_stock_take(std::string_view command, const StatePtr& state, const std::string& id,
                     std::string_view name, Step&& step) {
  return run_inventory_write_by_id(
      kStockTakesFrame, command, *state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&, const Uuid& take) {
        // The name only labels the use case; the step does the work. The two are passed
        // separately, so they must be kept matching by hand.
        const auto moved = execute_use_case(run, stock_takes_use_case(name), [&] {
          return step(services, stock_takes_repository(services), run.context.tenant_id,
                      run.context.user_id, take);
        });
        return records::write_text(moved);
      });
}

}  // namespace

Answer inv_list_stock_takes(Engine&, const Call& call, StatePtr state,
                            std::optional<std::string> location_id) {
  return run_location_list(
      kStockTakesScopedFrame, call.name, *state, location_id,
      [&](const ai::InventoryServices& services, FrameRun& run, const std::optional<Uuid>& filter) {
        return execute_use_case(run, stock_takes_use_case("list"), [&] {
          // Each stock take is written to the reply as its lines are read,
          // and the text goes out in pieces where the channel takes them.
          ListReply reply(kRoomPerTake, &call.reply);
          // The size hint grows with the lines: a take with 10 lines asks for 1024 + 10 * 512 =
          // 6144, and one without lines for 1024. The filter is empty when no location narrows the
          // list.
          ast::list(services, stock_takes_repository(services), run.context.tenant_id, filter,
                    [&](const ri::StockTakeRecord& take) {
                      reply.add<ri::StockTakeRecord>(
                          take, kRoomPerTake + kRoomPerLine * take.lines.size());
                    });
          return reply.take();
        });
      });
}

Answer inv_get_stock_take(Engine&, const Call& call, StatePtr state, std::string id) {
  return run_inventory_by_id(
      kStockTakesFrame, call.name, *state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, const Uuid& take) {
        return execute_use_case(run, stock_takes_use_case("get"), [&] {
          return records::write_text(
              ast::get(services, stock_takes_repository(services), run.context.tenant_id, take));
        });
      });
}

Answer inv_create_stock_take(Engine&, const Call& call, StatePtr state,
                             ri::CreateStockTakeRequest req) {
  return run_inventory_write(
      kStockTakesScopedFrame, call.name, *state, with_req({}, req),
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        // Checked before the use case starts, so a refused location creates nothing. Throwing,
        // rather than returning, is how the refusal leaves the callback.
        if (auto refused = check_branch_access(run.scope, req.location_id)) throw *refused;
        const auto created = execute_use_case(run, stock_takes_use_case("create"), [&] {
          return ast::create(services, stock_takes_repository(services), run.context.tenant_id,
                             run.context.user_id, req);
        });
        return records::write_text(created);
      });
}

Answer inv_begin_stock_take(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_stock_take(call.name, state, id, "begin", ast::begin);
}

Answer inv_complete_stock_take(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_stock_take(call.name, state, id, "complete", ast::complete);
}

Answer inv_cancel_stock_take(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_stock_take(call.name, state, id, "cancel", ast::cancel);
}

Answer inv_update_stock_take_line(Engine&, const Call& call, StatePtr state,
                                  std::string stock_take_id, std::string line_id,
                                  ri::UpdateStockTakeLineRequest req) {
  // Two sets of fields are kept: this one for the write itself, and a copy with a tenant_id entry
  // for an identifier that fails to parse before the write begins.
  const SpanFields fields = with_req({{"stock_take_id", stock_take_id}, {"line_id", line_id}}, req);
  SpanFields invalid = fields;
  invalid.push_back({"tenant_id", ""});
  Uuid take;
  // The stock take id is parsed before the line id, so when both are malformed the answer names
  // the stock take id. Either failure returns before the write is started.
  if (auto failed = invalid_id(kStockTakesFrame, call.name, stock_take_id, take, invalid))
    return *failed;
  Uuid line;
  if (auto failed = invalid_id(kStockTakesFrame, call.name, line_id, line, invalid)) return *failed;
  // The callback holds take, line and req by reference, so it has to finish before this function
  // returns.
  return run_inventory_write(
      kStockTakesFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        const auto counted = execute_use_case(run, stock_takes_use_case("update_line"), [&] {
          return ast::update_line(services, stock_takes_repository(services), run.context.tenant_id,
                                  run.context.user_id, take, line, req);
        });
        return records::write_text(counted);
      });
}

}  // namespace ferrovane::desktop::commands::inventory

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::inventory::CreateStockTakeRequest>;
template struct ArgumentReader<records::inventory::UpdateStockTakeLineRequest>;

}  // namespace ferrovane::desktop::commands
