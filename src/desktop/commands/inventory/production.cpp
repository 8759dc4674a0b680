/*
 * Runs the commands on production orders and answers with the use case's result as JSON text. A
 * write on a stored order passes through on_order, which has the id parsed, loads the order to
 * check its branch and only then runs the command's body. A write whose request names a location
 * has that location checked as well, before the use case is entered. Each body then runs one named
 * production use case with a repository built from the services it was handed.
 */
#include "desktop/commands/inventory/production.hpp"

#include <utility>

#include "application/inventory/production.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/inventory/inventory_wiring.hpp"
#include "domain/errors/area_errors.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::inventory {

namespace {

namespace ai = application::inventory;
namespace ap = application::inventory::production;
namespace ri = records::inventory;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;
using persistence::inventory::ProductionRepository;

constexpr FrameSpec kProductionFrame{kProductionTarget, Area::Inventory, {}, true};

// Create-and-post and update-and-post both pass "save_and_post", so this name alone does not tell
// them apart.
std::string production_use_case(std::string_view name) {
  return "ferrovane_application::use_cases::inventory::production::" + std::string(name);
}

// Built afresh for each use from the services of the current run, so no repository is kept beyond
// the run whose shared_db it was given.
ProductionRepository production_repository(const ai::InventoryServices& services) {
  return ProductionRepository(services.shared_db, services.clock, services.ids);
}

// The stored order must exist and lie in the caller's branch.
void guard_order(const ai::InventoryServices& services, const FrameRun& run, const Uuid& id) {
  // The lookup takes the tenant together with the id. The location checked below is the stored
  // one, whatever location the request names.
  auto found = production_repository(services).find(run.context.tenant_id, id);
  // A missing order is reported before the branch is looked at, since there is no location to
  // compare. Throwing here keeps the use case from being entered.
  if (!found) {
    throw domain::errors::InventoryError(
        domain::errors::InventoryError::Variant::ProductionOrderNotFound);
  }
  // check_branch_access hands its refusal back as a value. The throw is what stops the write, so
  // the result must not be dropped.
  if (auto refused = check_branch_access(run.scope, found->location_id)) throw *refused;
}

// For a location named by a request, which on an update may differ from the stored order's.
void production_guard_location(const FrameRun& run, const Uuid& location_id) {
  if (auto refused = check_branch_access(run.scope, location_id)) throw *refused;
}

// A write on one order named by id: the id parsed first, then the write with
// the stored order's branch checked.
template <class Body>
Answer on_order(std::string_view command, const StatePtr& state, const std::string& id,
                Body&& body) {
  // The guard runs inside the write and ahead of the body, so a body may rely on the order having
  // been found and its branch accepted. The body gets the id already parsed, as `order`.
  return run_inventory_write_by_id(kProductionFrame, command, *state, id,
                                   [&](const ai::InventoryServices& services, FrameRun& run,
                                       ChangeCapture& changes, const Uuid& order) {
                                     guard_order(services, run, order);
                                     return body(services, run, changes, order);
                                   });
}

}  // namespace

Answer list_production_orders(Engine&, const Call& call, StatePtr state,
                              std::optional<std::string> location_id) {
  // The body filters by the location it is handed and does not look at location_id or the scope
  // itself.
  return run_location_list(
      kProductionFrame, call.name, *state, location_id,
      [&](const ai::InventoryServices& services, FrameRun& run, const std::optional<Uuid>& filter) {
        return execute_use_case(run, production_use_case("list"), [&] {
          return records::write_text(
              ap::list(services, production_repository(services), run.context.tenant_id, filter));
        });
      });
}

Answer get_production_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return run_inventory_by_id(
      kProductionFrame, call.name, *state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, const Uuid& order) {
        return execute_use_case(run, production_use_case("get"), [&] {
          return records::write_text(
              ap::get(services, production_repository(services), run.context.tenant_id, order));
        });
      });
}

Answer create_production_order(Engine&, const Call& call, StatePtr state,
                               ri::ProductionOrderRequest req) {
  return run_inventory_write(
      kProductionFrame, call.name, *state, {},
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        // No stored order exists yet, so the request's location is the only branch there is to
        // check.
        production_guard_location(run, req.location_id);
        const auto created = execute_use_case(run, production_use_case("create"), [&] {
          return ap::create(services, production_repository(services), run.context.tenant_id,
                            run.context.user_id, req);
        });
        return records::write_text(created);
      });
}

Answer update_production_order(Engine&, const Call& call, StatePtr state, std::string id,
                               ri::UpdateProductionOrderRequest req) {
  return on_order(
      call.name, state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&, const Uuid& order) {
        // on_order has checked the branch the order lies in; this checks the one it is to have.
        // With scope A, an order stored in A and a request naming B would pass the first check
        // alone and be moved out of the branch.
        production_guard_location(run, req.order.location_id);
        const auto updated = execute_use_case(run, production_use_case("update"), [&] {
          return ap::update(services, production_repository(services), run.context.tenant_id,
                            run.context.user_id, order, req);
        });
        return records::write_text(updated);
      });
}

Answer delete_production_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_order(call.name, state, id,
                  [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture& changes,
                      const Uuid& order) {
                    const std::string key = order.to_string();
                    // Must be read before the removal: the version is looked up by the order's
                    // key, and afterwards the order is gone.
                    const auto before = changes.version(SyncTable::ProductionOrders, key);
                    execute_use_case(run, production_use_case("delete"), [&] {
                      ap::remove(services, production_repository(services), run.context.tenant_id,
                                 run.context.user_id, order);
                    });
                    // Reported only after the use case has returned, so a removal that throws
                    // reports no deletion. This is the one body here that uses its ChangeCapture;
                    // the others leave the parameter unnamed.
                    changes.deletion(SyncTable::ProductionOrders, key, before);
                    // The use case gives no record back, yet the body must return JSON text, so
                    // the reply is a literal null.
                    return std::string("null");
                  });
}

Answer post_production_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_order(
      call.name, state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&, const Uuid& order) {
        // The command brings nothing but the id, so the stored order's branch, already checked by
        // on_order, is the only one to test.
        const auto posted = execute_use_case(run, production_use_case("post"), [&] {
          return ap::post(services, production_repository(services), run.context.tenant_id,
                          run.context.user_id, order);
        });
        return records::write_text(posted);
      });
}

Answer cancel_production_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_order(
      call.name, state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&, const Uuid& order) {
        // As with posting, on_order's check is enough. The caller gets the cancelled order back,
        // where the delete answers null.
        const auto cancelled = execute_use_case(run, production_use_case("cancel"), [&] {
          return ap::cancel(services, production_repository(services), run.context.tenant_id,
                            run.context.user_id, order);
        });
        return records::write_text(cancelled);
      });
}

Answer create_and_post_production_order(Engine&, const Call& call, StatePtr state,
                                        ri::ProductionOrderRequest req) {
  return run_inventory_write(
      kProductionFrame, call.name, *state, {},
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
        production_guard_location(run, req.location_id);
        // Creating and posting are a single use case call, so the location check above comes
        // before both.
        const auto posted = execute_use_case(run, production_use_case("save_and_post"), [&] {
          return ap::create_and_post(services, production_repository(services),
                                     run.context.tenant_id, run.context.user_id, req);
        });
        return records::write_text(posted);
      });
}

Answer update_and_post_production_order(Engine&, const Call& call, StatePtr state, std::string id,
                                        ri::UpdateProductionOrderRequest req) {
  return on_order(
      call.name, state, id,
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&, const Uuid& order) {
        // Both branch checks of update_production_order are needed here too, and before the call,
        // because that one call changes the order and posts it.
        production_guard_location(run, req.order.location_id);
        const auto posted = execute_use_case(run, production_use_case("save_and_post"), [&] {
          return ap::update_and_post(services, production_repository(services),
                                     run.context.tenant_id, run.context.user_id, order, req);
        });
        return records::write_text(posted);
      });
}

}  // namespace ferrovane::desktop::commands::inventory

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::inventory::ProductionOrderRequest>;
// An explicit instantiation puts the reader's code into this translation unit, and it must stand
// in a namespace that encloses the template, hence the reopened one. The update form is a type of
// its own, holding the order's fields in `order`, so it needs its own line.
template struct ArgumentReader<records::inventory::UpdateProductionOrderRequest>;

}  // namespace ferrovane::desktop::commands
