/*
 * Answers the price level commands, each by opening a frame and running one use case inside an
 * "execute" span named after that use case. Reads go over the shared handle and writes over the
 * command's transaction. Get and update turn away a malformed id before the frame opens, whereas
 * delete parses it inside the frame, after looking up the row's version. Delete is also the one
 * command here that reports to the change capture itself; the other writes leave that argument
 * unused.
 */
#include "desktop/commands/catalog/price_levels.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/permission_check.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "application/catalog/price_levels.hpp"
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/pool.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::catalog {

namespace {

namespace ac = application::catalog;
namespace db = persistence::db;
namespace rc = records::catalog;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::OutboxAction;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

// Used by the frames, the request fields and the early id failures alike, so that they share one
// target and area.
constexpr FrameSpec kPriceLevelsFrame{kPriceLevelsTarget, Area::Catalog};
constexpr SyncTable kPriceLevelsTable = SyncTable::PriceLevels;

// The store, the audit log and the services of one call, over the shared
// handle or, for a write, over the command's transaction.
class PriceLevelsWiring {
 public:
  // No transaction provider is built here, so the shared handle may be any executor and need not
  // be a pool. Both arms of the conditional end up as Executor&, the type shared_db returns.
  explicit PriceLevelsWiring(const FrameRun& run, db::Transaction* write = nullptr)
      : db_(write != nullptr ? *write : shared_db(run.state)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        levels_(db_, clock_, ids_),
        audit_(db_, clock_, ids_) {}

  // The permission check runs over db_, the same executor the level store and the audit log use.
  ac::PriceLevelServices services(const FrameRun& run) {
    return ac::PriceLevelServices{levels_, audit_, permission_check(run, db_), clock_, ids_};
  }

 private:
  // Throws while the wiring is being constructed, so with a null handle no use case is reached.
  static db::Executor& shared_db(const CommandState& state) {
    if (!state.db) throw error::internal("database not available");
    return *state.db;
  }

  // Keep db_, clock_ and ids_ ahead of the two stores: members are initialised in this order and
  // the stores' constructors use them.
  db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::catalog::PriceLevelRepository levels_;
  persistence::foundation::AuditLogRepository audit_;
};

// Module path of the use cases, the target of their "execute" spans.
std::string price_levels_use_case(std::string_view name) {
  // The name is appended as it stands, so "reorder" gives
  // "ferrovane_application::use_cases::catalog::price_levels::reorder".
  return "ferrovane_application::use_cases::catalog::price_levels::" + std::string(name);
}

// The command's frame with this file's wiring (see wired_frame.hpp).
template <class Body>
Answer price_levels_in_frame(std::string_view command, const CommandState& state, SpanFields fields,
                             Body&& body) {
  return run_wired<PriceLevelsWiring>(kPriceLevelsFrame, command, state, std::move(fields),
                                      std::forward<Body>(body));
}

// The same for a command that records its changes (see wired_frame.hpp).
template <class Body>
Answer price_levels_in_write(std::string_view command, const CommandState& state, SpanFields fields,
                             Body&& body) {
  // Bodies passed here take a third parameter, the ChangeCapture, which those of
  // price_levels_in_frame do not have.
  return run_wired_write<PriceLevelsWiring>(kPriceLevelsFrame, command, state, std::move(fields),
                                            std::forward<Body>(body));
}

// Returns a list rather than a single field, so create and reorder can pass it on directly and
// update can append it to its id field.
template <class Request>
SpanFields req_field(const Request& req) {
  return req_span_field(kPriceLevelsFrame, req);
}

}  // namespace

Answer catalog_list_price_levels(Engine&, const Call& call,
                                 std::shared_ptr<const CommandState> state) {
  return price_levels_in_frame(
      call.name, *state, {}, [&](const ac::PriceLevelServices& services, FrameRun& run) {
        // For the reads the result is turned into text inside the "execute" span; the writes do so
        // after the span's call has returned.
        return execute_use_case(run, price_levels_use_case("list"), [&] {
          return records::write_text(ac::price_levels::list(services, run.context.tenant_id));
        });
      });
}

Answer catalog_get_price_level(Engine&, const Call& call, std::shared_ptr<const CommandState> state,
                               std::string id) {
  Uuid level_id;
  // The failure carries an empty tenant_id because no context has been resolved at this point. The
  // frame below is given the id alone.
  if (auto failed =
          invalid_id(kPriceLevelsFrame, call.name, id, level_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return price_levels_in_frame(
      call.name, *state, {{"id", id}}, [&](const ac::PriceLevelServices& services, FrameRun& run) {
        return execute_use_case(run, price_levels_use_case("get"), [&] {
          return records::write_text(
              ac::price_levels::get(services, run.context.tenant_id, level_id));
        });
      });
}

Answer catalog_reorder_price_levels(Engine&, const Call& call,
                                    std::shared_ptr<const CommandState> state,
                                    rc::ReorderPriceLevelsRequest req) {
  return price_levels_in_write(
      call.name, *state, req_field(req),
      [&](const ac::PriceLevelServices& services, FrameRun& run, ChangeCapture&) {
        // Reorder passes on the tenant and the ids in the order the request holds them, but not
        // the user id, unlike create and update. The reply is the list of levels the use case
        // returns.
        const auto levels = execute_use_case(run, price_levels_use_case("reorder"), [&] {
          return ac::price_levels::reorder(services, run.context.tenant_id, req.ids);
        });
        return records::write_text(levels);
      });
}

Answer catalog_create_price_level(Engine&, const Call& call,
                                  std::shared_ptr<const CommandState> state,
                                  rc::CreatePriceLevelRequest req) {
  return price_levels_in_write(
      call.name, *state, req_field(req),
      [&](const ac::PriceLevelServices& services, FrameRun& run, ChangeCapture&) {
        const auto created = execute_use_case(run, price_levels_use_case("create"), [&] {
          return ac::price_levels::create(services, run.context.tenant_id, run.context.user_id,
                                          req);
        });
        return records::write_text(created);
      });
}

Answer catalog_update_price_level(Engine&, const Call& call,
                                  std::shared_ptr<const CommandState> state, std::string id,
                                  rc::UpdatePriceLevelRequest req) {
  Uuid level_id;
  SpanFields fields{{"id", id}};
  // The loop keeps the temporary list alive until it ends, so its fields can be moved out. The id
  // stays first, followed by the request.
  for (auto& f : req_field(req)) fields.push_back(std::move(f));
  // The failure gets the same fields as the frame, without the empty tenant_id that get adds.
  if (auto failed = invalid_id(kPriceLevelsFrame, call.name, id, level_id, fields)) return *failed;
  return price_levels_in_write(
      call.name, *state, fields,
      [&](const ac::PriceLevelServices& services, FrameRun& run, ChangeCapture&) {
        const auto updated = execute_use_case(run, price_levels_use_case("update"), [&] {
          return ac::price_levels::update(services, run.context.tenant_id, run.context.user_id,
                                          level_id, req);
        });
        return records::write_text(updated);
      });
}

Answer catalog_delete_price_level(Engine&, const Call& call,
                                  std::shared_ptr<const CommandState> state, std::string id) {
  return price_levels_in_write(
      call.name, *state, {{"id", id}},
      [&](const ac::PriceLevelServices& services, FrameRun& run, ChangeCapture& changes) {
        // The version the deletion starts from, read before the id is even checked.
        const std::int64_t before = changes.version(kPriceLevelsTable, id).value_or(0);
        // Throwing inside the frame leaves the lambda at once, so for a malformed id neither the
        // use case nor the recording below runs.
        auto parsed = Uuid::parse(id);
        if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
        // The version has to be read before this call, since the row may be gone or changed
        // afterwards. For a level at version 5, before holds 5 and the deletion is recorded with
        // 5, whatever the use case does to the row.
        execute_use_case(run, price_levels_use_case("delete"), [&] {
          ac::price_levels::remove(services, run.context.tenant_id, run.context.user_id,
                                   parsed.value());
        });
        // Reached only when the use case has returned normally, so a refused or failed removal
        // records no deletion.
        changes.deletion(kPriceLevelsTable, id, before);
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::catalog

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::catalog::ReorderPriceLevelsRequest>;
// An explicit instantiation emits the reader's members in this translation unit, which lets code
// that sees no more than the template's declaration link to them.
template struct ArgumentReader<records::catalog::CreatePriceLevelRequest>;
template struct ArgumentReader<records::catalog::UpdatePriceLevelRequest>;

}  // namespace ferrovane::desktop::commands
