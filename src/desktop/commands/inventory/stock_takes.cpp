#include "desktop/commands/inventory/stock_takes.hpp"

#include <utility>

#include "application/inventory/stock_takes.hpp"
#include "desktop/commands/inventory/inventory_wiring.hpp"
#include "desktop/commands/list_reply.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::inventory {

namespace {

namespace ai = application::inventory;
namespace ast = application::inventory::stock_takes;
namespace ri = records::inventory;
using domain::shared::Uuid;
using persistence::inventory::StockTakeRepository;
using sync::change_capture::ChangeCapture;
using sync::change_capture::OutboxAction;
using sync::change_capture::SyncTable;

// More than a stock take's own text and each of its lines usually take.
constexpr std::size_t kRoomPerTake = 1024;
constexpr std::size_t kRoomPerLine = 512;

constexpr FrameSpec kFrame{kStockTakesTarget, Area::Inventory};
constexpr FrameSpec kScopedFrame{kStockTakesTarget, Area::Inventory, {}, true};

std::string use_case(std::string_view name) {
  return "ferrovane_application::use_cases::inventory::stock_takes::" + std::string(name);
}

StockTakeRepository repository(const ai::InventoryServices& services) {
  return StockTakeRepository(services.shared_db, services.clock, services.ids);
}

template <class Request>
SpanFields with_req(SpanFields fields, const Request& req) {
  if (span_enabled(kFrame)) fields.push_back(request_field("req", req));
  return fields;
}

// A status command on one stock take by id: the id parsed first, then the
// write; the stock take row and its new audit rows reach the outbox.
template <class Step>
Answer on_stock_take(std::string_view command, const StatePtr& state, const std::string& id,
                     std::string_view name, Step&& step) {
  return run_inventory_write_by_id(
      kFrame, command, *state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&, const Uuid& take) {
        const auto moved = execute_use_case(run, use_case(name), [&] {
          return step(services, repository(services), run.context.tenant_id, run.context.user_id,
                      take);
        });
        return records::write_text(moved);
      });
}

}  // namespace

Answer inv_list_stock_takes(Engine&, const Call& call, StatePtr state,
                            std::optional<std::string> location_id) {
  return run_location_list(
      kScopedFrame, call.name, *state, location_id,
      [&](const ai::InventoryServices& services, FrameRun& run, const std::optional<Uuid>& filter) {
        return execute_use_case(run, use_case("list"), [&] {
          // Each stock take is written to the reply as its lines are read.
          ListReply reply(kRoomPerTake);
          ast::list(services, repository(services), run.context.tenant_id, filter,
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
      kFrame, call.name, *state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, const Uuid& take) {
        return execute_use_case(run, use_case("get"), [&] {
          return records::write_text(
              ast::get(services, repository(services), run.context.tenant_id, take));
        });
      });
}

Answer inv_create_stock_take(Engine&, const Call& call, StatePtr state,
                             ri::CreateStockTakeRequest req) {
  return run_inventory_write(
      kScopedFrame, call.name, *state, with_req({}, req),
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        if (auto refused = check_branch_access(run.scope, req.location_id)) throw *refused;
        const auto created = execute_use_case(run, use_case("create"), [&] {
          return ast::create(services, repository(services), run.context.tenant_id,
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
  const SpanFields fields = with_req({{"stock_take_id", stock_take_id}, {"line_id", line_id}}, req);
  SpanFields invalid = fields;
  invalid.push_back({"tenant_id", ""});
  Uuid take;
  if (auto failed = invalid_id(kFrame, call.name, stock_take_id, take, invalid)) return *failed;
  Uuid line;
  if (auto failed = invalid_id(kFrame, call.name, line_id, line, invalid)) return *failed;
  return run_inventory_write(
      kFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        const auto counted = execute_use_case(run, use_case("update_line"), [&] {
          return ast::update_line(services, repository(services), run.context.tenant_id,
                                  run.context.user_id, take, line, req);
        });
        return records::write_text(counted);
      });
}

}  // namespace ferrovane::desktop::commands::inventory
