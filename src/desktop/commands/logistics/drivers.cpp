/*
 * Runs the driver use cases inside command frames and answers each with JSON text. A frame helper
 * builds a DriverWiring, whose services go to the lambda along with the FrameRun holding the
 * tenant and user. Reads use run_wired or read_one_document; writes use run_wired_write or
 * on_document, which also hand over a ChangeCapture. Only the delete works with that capture
 * itself, since it must note the row's version before the row is removed.
 */
#include "desktop/commands/logistics/drivers.hpp"

#include <utility>

#include "application/logistics/drivers.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::logistics {

namespace {

namespace dd = application::logistics::drivers;
namespace pl = persistence::logistics;
namespace rl = records::logistics;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

// Each command below passes this same spec, so their spans and log fields share one target and
// area.
constexpr FrameSpec kDriversFrame{kDriversTarget, Area::Logistics, {}, false};

std::string drivers_use_case(std::string_view name) {
  return trading::use_case_name("ferrovane_application::use_cases::logistics::drivers::", name);
}

// Holds what one run of a driver use case needs. Members initialise in declaration order, and the
// repositories are built from `db_`, `clock_` and `ids_`, so those three must stay declared above
// them.
class DriverWiring {
 public:
  explicit DriverWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(trading::call_db(run, write)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        drivers_(db_, clock_, ids_),
        deliveries_(db_, clock_),
        audit_(db_, clock_, ids_),
        transactions_(trading::call_transactions(run, write)) {}

  // The permission check keeps references to `run` and to the executor behind `db_`, so the
  // services must not be used once either is gone.
  dd::DriverServices services(const FrameRun& run) {
    return dd::DriverServices{
        drivers_, deliveries_, audit_, transactions_, permission_check(run, db_), clock_, ids_};
  }

 private:
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  pl::DriverRepository drivers_;
  pl::DeliveryRepository deliveries_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

}  // namespace

Answer logistics_list_drivers(Engine&, const Call& call, StatePtr state) {
  return run_wired<DriverWiring>(kDriversFrame, call.name, *state, {},
                                 [&](const dd::DriverServices& s, FrameRun& run) {
                                   // The list is turned into JSON within the use case's own
                                   // lambda, so what execute_use_case gives back is already the
                                   // answer's text.
                                   return execute_use_case(run, drivers_use_case("list"), [&] {
                                     return records::write_text(dd::list(s, run.context.tenant_id));
                                   });
                                 });
}

Answer logistics_get_driver(Engine&, const Call& call, StatePtr state, std::string id) {
  return trading::read_one_document<DriverWiring>(
      kDriversFrame, call.name, *state, id,
      [&](const dd::DriverServices& s, FrameRun& run, const Uuid& driver_id) {
        // The lambda works with the parsed `driver_id`, not with the text in `id`.
        return execute_use_case(run, drivers_use_case("get"), [&] {
          return records::write_text(dd::get(s, run.context.tenant_id, driver_id));
        });
      });
}

Answer logistics_create_driver(Engine&, const Call& call, StatePtr state,
                               rl::CreateDriverRequest req) {
  SpanFields fields;
  // The request is written to the span's fields before the frame starts, so they are complete when
  // `fields` is moved into it.
  trading::add_debug(fields, kDriversFrame, "req", req);
  return run_wired_write<DriverWiring>(
      kDriversFrame, call.name, *state, std::move(fields),
      [&](const dd::DriverServices& s, FrameRun& run, ChangeCapture&) {
        const auto created = execute_use_case(run, drivers_use_case("create"), [&] {
          return dd::create(s, run.context.tenant_id, run.context.user_id, req);
        });
        // Written outside execute_use_case but still inside the frame's body, so an exception
        // while encoding leaves through the frame too.
        return records::write_text(created);
      });
}

Answer logistics_update_driver(Engine&, const Call& call, StatePtr state, std::string id,
                               rl::UpdateDriverRequest req) {
  // The span starts with the id as the caller sent it; the use case gets the parsed one.
  SpanFields fields{{"id", id}};
  trading::add_debug(fields, kDriversFrame, "req", req);
  return trading::on_document<DriverWiring>(
      kDriversFrame, call.name, *state, id, std::move(fields),
      [&](const dd::DriverServices& s, FrameRun& run, ChangeCapture&, const Uuid& driver_id) {
        const auto updated = execute_use_case(run, drivers_use_case("update"), [&] {
          return dd::update(s, run.context.tenant_id, run.context.user_id, driver_id, req);
        });
        return records::write_text(updated);
      });
}

Answer logistics_delete_driver(Engine&, const Call& call, StatePtr state, std::string id) {
  return trading::on_document<DriverWiring>(
      kDriversFrame, call.name, *state, id, {{"id", id}},
      [&](const dd::DriverServices& s, FrameRun& run, ChangeCapture& changes,
          const Uuid& driver_id) {
        // One key, made from the parsed id, serves both the version lookup and the deletion, so
        // the two name the same row however the caller spelled the id.
        const std::string key = driver_id.to_string();
        // Must come before the remove: afterwards the row that carries this version is no longer
        // there to read.
        const auto before = changes.version(SyncTable::Drivers, key);
        execute_use_case(run, drivers_use_case("delete"), [&] {
          dd::remove(s, run.context.tenant_id, run.context.user_id, driver_id);
        });
        // Reached only when the use case returned; if it throws, no deletion is recorded.
        changes.deletion(SyncTable::Drivers, key, before);
        // A delete has no record to give back, so the answer is the JSON literal null.
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::logistics

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::logistics::CreateDriverRequest>;
template struct ArgumentReader<records::logistics::UpdateDriverRequest>;

}  // namespace ferrovane::desktop::commands
