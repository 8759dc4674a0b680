/*
 * Runs the attendance commands: reading one row, listing and summing up a period, writing one row
 * or a whole day, and deleting. Each command passes a body to in_frame or in_write, which run it
 * with the repositories of an AttendanceWiring built for that call. The body calls the
 * application's use case inside an "execute" span and returns JSON text. Reads work on the shared
 * database handle, writes on the command's transaction. A location filter is parsed before the
 * frame is entered, and applied inside it.
 */
#include "desktop/commands/hr/attendance.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/permission_check.hpp"

#include <utility>

#include "application/hr/attendance.hpp"
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/hr/branch_staff.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "persistence/db/pool.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::hr {

namespace {

namespace attn = application::hr::attendance;
namespace rh = records::hr;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

// With an empty permission, open_frame's own check is skipped for this spec; the check travels to
// the use cases in AttendanceServices instead.
constexpr FrameSpec kAttendanceFrame{kAttendanceTarget, Area::Hr, {}, false};
constexpr std::string_view kAttendanceUseCases =
    "ferrovane_application::use_cases::hr::attendance::";

// Gives the log target of a use case's span: "get" becomes
// "ferrovane_application::use_cases::hr::attendance::get".
std::string attendance_use_case(std::string_view name) {
  return std::string(kAttendanceUseCases) + std::string(name);
}

// The repositories of one call, over the shared handle or, for a write, over
// the command's write transaction (so the before state of an upsert is the
// row as it stands inside the change).
class AttendanceWiring {
 public:
  // A null `write` means a read. Only the chosen side of each conditional is evaluated, so a write
  // never looks at the state's own handle, while a read throws from here when that handle is
  // missing. The Transaction must outlive the wiring, which keeps just a reference to it.
  explicit AttendanceWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(write != nullptr ? *write : shared_db(run.state)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        attendance_(db_, clock_, ids_),
        audit_(db_, clock_, ids_),
        transactions_(write != nullptr
                          ? persistence::db::TransactionProvider(*write)
                          : persistence::db::TransactionProvider(shared_pool(run.state))) {}

  // The permission check is made with the same db_ as the repositories, so in a write it is given
  // the command's transaction rather than a second connection.
  attn::AttendanceServices services(const FrameRun& run) {
    return attn::AttendanceServices{attendance_, audit_, transactions_, permission_check(run, db_),
                                    clock_,      ids_};
  }

 private:
  static persistence::db::Executor& shared_db(const CommandState& state) {
    if (!state.db) throw error::internal("database not available");
    return *state.db;
  }
  // The state holds its database as a general handle, but TransactionProvider needs the pool
  // itself. The cast gives null both for a missing handle and for one that is not a Pool, and both
  // end in the same failure.
  static std::shared_ptr<persistence::db::Pool> shared_pool(const CommandState& state) {
    auto pool = std::dynamic_pointer_cast<persistence::db::Pool>(state.db);
    if (!pool) throw error::internal("database not available");
    return pool;
  }

  // Members are initialised in the order they are declared, whatever the constructor's list says.
  // db_, clock_ and ids_ have to stay above the repositories that are built from them.
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::hr::AttendanceRepository attendance_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

// Binds the read frame to this module's spec and wiring, so that the commands supply just their
// name, fields and body.
template <class Body>
Answer in_frame(std::string_view command, const CommandState& state, SpanFields fields,
                Body&& body) {
  return run_wired<AttendanceWiring>(kAttendanceFrame, command, state, std::move(fields),
                                     std::forward<Body>(body));
}
// The counterpart for changes: its body takes a ChangeCapture as a third argument, which a read's
// body does not have.
template <class Body>
Answer in_write(std::string_view command, const CommandState& state, SpanFields fields,
                Body&& body) {
  return run_wired_write<AttendanceWiring>(kAttendanceFrame, command, state, std::move(fields),
                                           std::forward<Body>(body));
}

template <class Record>
SpanFields span_of(std::string_view key, const Record& record) {
  // Writing out the request's debug text costs something, so it is skipped when the span would not
  // be entered.
  if (!span_enabled(kAttendanceFrame)) return {};
  return {request_field(std::string(key), record)};
}

}  // namespace

Answer hr_get_attendance(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid attendance_id;
  // A malformed id is logged and answered here, before the frame and its repositories exist.
  if (auto failed = invalid_id(kAttendanceFrame, call.name, id, attendance_id,
                               {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return in_frame(
      call.name, *state, {{"id", id}},
      [&](const attn::AttendanceServices& services, FrameRun& run) {
        return execute_use_case(run, attendance_use_case("get"), [&] {
          return records::write_text(attn::get(services, run.context.tenant_id, attendance_id));
        });
      });
}

Answer hr_list_attendance(Engine&, const Call& call, StatePtr state,
                          rh::AttendancePeriodQuery query, std::optional<std::string> location_id) {
  std::optional<Uuid> location;
  if (auto failed = invalid_location(kAttendanceFrame, call.name, location_id, location))
    return *failed;
  return in_frame(call.name, *state, span_of("query", query),
                  [&](const attn::AttendanceServices& services, FrameRun& run) {
                    return execute_use_case(run, attendance_use_case("list_for_period"), [&] {
                      auto rows = attn::list_for_period(services, run.context.tenant_id, query);
                      // The use case reads the period for the whole tenant, and the rows are
                      // narrowed to the location's staff afterwards. That is sound because no
                      // limit has been applied to them yet.
                      keep_staff(rows, staff_of(run, location));
                      return records::write_text(rows);
                    });
                  });
}

// Has two paths. With a limit, the statement itself applies the location and the window; without
// one, all rows are read and then narrowed by staff, as in hr_list_attendance.
Answer hr_attendance_summary(Engine&, const Call& call, StatePtr state,
                             rh::AttendancePeriodQuery query,
                             std::optional<std::string> location_id,
                             std::optional<std::uint32_t> limit,
                             std::optional<std::uint32_t> offset) {
  std::optional<Uuid> location;
  if (auto failed = invalid_location(kAttendanceFrame, call.name, location_id, location))
    return *failed;
  // An offset counts only together with a limit. Limit 20 and offset 40 give the window 20 from
  // 40; limit 20 alone starts at 0; offset 40 alone is dropped and leaves no limit and offset 0.
  const records::ListWindow window{limit, limit ? offset.value_or(0) : 0};
  return in_frame(call.name, *state, span_of("query", query),
                  [&](const attn::AttendanceServices& services, FrameRun& run) {
                    return execute_use_case(run, attendance_use_case("period_summary"), [&] {
                      // Narrowing after the cut would give short pages: if 14 of 20 rows belonged
                      // to other locations, the caller would get 6 although more might follow.
                      if (!window.whole()) {
                        // The location narrows the statement, so that the window is
                        // cut from the location's own rows.
                        return records::write_text(attn::period_summary_window(
                            services, run.context.tenant_id, query, location, window));
                      }
                      auto rows = attn::period_summary(services, run.context.tenant_id, query);
                      keep_staff(rows, staff_of(run, location));
                      return records::write_text(rows);
                    });
                  });
}

Answer hr_upsert_attendance(Engine&, const Call& call, StatePtr state,
                            rh::UpsertAttendanceRequest req) {
  return in_write(call.name, *state, span_of("req", req),
                  // The written row and its audit row reach the outbox through the change set.
                  [&](const attn::AttendanceServices& services, FrameRun& run, ChangeCapture&) {
                    const auto written = execute_use_case(run, attendance_use_case("upsert"), [&] {
                      return attn::upsert(services, run.context.tenant_id, run.context.user_id,
                                          req);
                    });
                    return records::write_text(written);
                  });
}

// The whole day goes to the use case in a single call, so its rows share the one write transaction
// of this command's wiring.
Answer hr_bulk_upsert_attendance_day(Engine&, const Call& call, StatePtr state,
                                     rh::BulkUpsertDayRequest req) {
  return in_write(
      call.name, *state, span_of("req", req),
      [&](const attn::AttendanceServices& services, FrameRun& run, ChangeCapture&) {
        const auto written = execute_use_case(run, attendance_use_case("bulk_upsert_day"), [&] {
          return attn::bulk_upsert_day(services, run.context.tenant_id, run.context.user_id, req);
        });
        return records::write_text(written);
      });
}

// Differs from the other writes in using the ChangeCapture itself: the version is read, the row
// removed, and the deletion then recorded with that earlier version. The three steps have to keep
// this order.
Answer hr_delete_attendance(Engine&, const Call& call, StatePtr state, std::string id) {
  return in_write(
      call.name, *state, {{"id", id}},
      [&](const attn::AttendanceServices& services, FrameRun& run, ChangeCapture& changes) {
        auto parsed = Uuid::parse(id);
        // The body returns text, not an Answer, so the failure has to be thrown. Its code and
        // message match those of invalid_id.
        if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
        // Ids in their stored form: an upper-case or braced id finds the row's
        // version and its audit rows all the same.
        const std::string key = parsed.value().to_string();
        // The version before the delete, which raises it by one.
        const auto before = changes.version(SyncTable::EmployeeAttendance, key);
        execute_use_case(run, attendance_use_case("delete"), [&] {
          attn::remove(services, run.context.tenant_id, run.context.user_id, parsed.value());
        });
        // For a row at version 4, `before` is 4 although the delete has raised the row to 5;
        // reading the version at this point would record 5.
        changes.deletion(SyncTable::EmployeeAttendance, key, before);
        // A delete has no record to show, so the answer is the JSON text null.
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::hr

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::hr::AttendancePeriodQuery>;
template struct ArgumentReader<records::hr::UpsertAttendanceRequest>;
template struct ArgumentReader<records::hr::BulkUpsertDayRequest>;

}  // namespace ferrovane::desktop::commands
