/*
 * Answers the employee commands by running the application's employee use cases inside a command
 * frame. Each command opens its frame through in_frame or in_write, which build an EmployeesWiring
 * for the call and hand its services to the body; the body runs the use case under its full name
 * and returns the result as text. Reads work on the shared database handle, writes on one
 * transaction. Create and update settle the branch before the use case runs, and the delete reads
 * the row's version before removing it, so the order of steps in those bodies matters.
 */
#include "desktop/commands/hr/employees.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/permission_check.hpp"

#include <utility>

#include "application/hr/employees.hpp"
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/hr/branch_staff.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "persistence/db/pool.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::hr {

namespace {

namespace ae = application::hr::employees;
namespace rh = records::hr;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kEmployeesFrame{kEmployeesTarget, Area::Hr, {}, false};
// Differs from kEmployeesFrame in the last flag only. Create and update use it, the two commands
// whose bodies read run.scope.
constexpr FrameSpec kScoped{kEmployeesTarget, Area::Hr, {}, true};
constexpr std::string_view kEmployeesUseCases = "ferrovane_application::use_cases::hr::employees::";

// The full name that execute_use_case is given: "get" becomes
// "ferrovane_application::use_cases::hr::employees::get".
std::string employees_use_case(std::string_view name) {
  return std::string(kEmployeesUseCases) + std::string(name);
}

// The repositories of one call, over the shared handle or, for a write, over
// the command's write transaction.
class EmployeesWiring {
 public:
  // With a write transaction, the repositories, the permission check and the transaction provider
  // all work on that transaction, and state.db is not looked at here. Without one, shared_db runs
  // first, as db_ is the first member, so a missing database throws before any repository is
  // built.
  explicit EmployeesWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(write != nullptr ? *write : shared_db(run.state)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        employees_(db_, clock_, ids_),
        audit_(db_, clock_, ids_),
        transactions_(write != nullptr
                          ? persistence::db::TransactionProvider(*write)
                          : persistence::db::TransactionProvider(shared_pool(run.state))) {}

  ae::EmployeeServices services(const FrameRun& run) {
    return ae::EmployeeServices{employees_, audit_, transactions_, permission_check(run, db_),
                                clock_,     ids_};
  }

 private:
  static persistence::db::Executor& shared_db(const CommandState& state) {
    if (!state.db) throw error::internal("database not available");
    return *state.db;
  }
  static std::shared_ptr<persistence::db::Pool> shared_pool(const CommandState& state) {
    // The cast gives null both for a missing handle and for an executor that is not a Pool, so one
    // check covers the two.
    auto pool = std::dynamic_pointer_cast<persistence::db::Pool>(state.db);
    if (!pool) throw error::internal("database not available");
    return pool;
  }

  // Members are built in this order, whatever the initializer list says: db_, clock_ and ids_ must
  // stay ahead of the repositories, whose constructors take them.
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::hr::EmployeeRepository employees_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

// The frames of the catalogue's commands fit this area's too (the tenant_id
// span field included): reads over the shared handle, writes in one
// CommandWrite whose changes are recorded before the commit.
template <class Body>
Answer in_frame(const FrameSpec& spec, std::string_view command, const CommandState& state,
                SpanFields fields, Body&& body) {
  return run_wired<EmployeesWiring>(spec, command, state, std::move(fields),
                                    std::forward<Body>(body));
}
template <class Body>
Answer in_write(const FrameSpec& spec, std::string_view command, const CommandState& state,
                SpanFields fields, Body&& body) {
  return run_wired_write<EmployeesWiring>(spec, command, state, std::move(fields),
                                          std::forward<Body>(body));
}

template <class Request>
void add_req(SpanFields& fields, const Request& req) {
  // The request is turned into a span field only when the span is enabled, so a disabled span
  // costs no writing of the whole request.
  if (span_enabled(kEmployeesFrame)) fields.push_back(request_field("req", req));
}

// A branch-bound user may only name the own branch.
void check_branch(const FrameRun& run, const std::optional<Uuid>& location) {
  // A user without a branch may name any location, and a request without a location has nothing to
  // compare.
  if (!run.scope || !location) return;
  // Thrown rather than returned, so the refusal leaves the write's body before the use case has
  // run.
  if (auto refused = check_branch_access(run.scope, *location)) throw *refused;
}

}  // namespace

namespace {

// The tenant's employees, of one location when given.
std::vector<rh::EmployeeRecord> employees_at(const ae::EmployeeServices& services,
                                             const FrameRun& run,
                                             const std::optional<Uuid>& location) {
  auto employees = ae::list(services, run.context.tenant_id);
  // Filtered here, after the whole tenant's list is read. Both sides are optionals, so an employee
  // without a location never equals a given one and is left out.
  if (location) std::erase_if(employees, [&](const auto& e) { return e.location_id != location; });
  return employees;
}

}  // namespace

Answer hr_list_employees(Engine&, const Call& call, StatePtr state,
                         std::optional<std::string> location_id) {
  std::optional<Uuid> location;
  // A malformed location is answered here, before the frame opens and the database is touched.
  if (auto failed = invalid_location(kEmployeesFrame, call.name, location_id, location))
    return *failed;
  return in_frame(kEmployeesFrame, call.name, *state, {{"location_id", location_id.value_or("")}},
                  [&](const ae::EmployeeServices& services, FrameRun& run) {
                    return execute_use_case(run, employees_use_case("list"), [&] {
                      return records::write_text(employees_at(services, run, location));
                    });
                  });
}

Answer hr_get_active_employees(Engine&, const Call& call, StatePtr state,
                               std::optional<std::string> location_id) {
  std::optional<Uuid> location;
  if (auto failed = invalid_location(kEmployeesFrame, call.name, location_id, location))
    return *failed;
  return in_frame(kEmployeesFrame, call.name, *state, {{"location_id", location_id.value_or("")}},
                  [&](const ae::EmployeeServices& services, FrameRun& run) {
                    // Same use case name as the full list: ae::list does the reading, and the
                    // choice of active employees is made below.
                    return execute_use_case(run, employees_use_case("list"), [&] {
                      std::vector<rh::ActiveEmployeeOption> options;
                      // The list is a temporary that lives until the loop ends, and nothing reads
                      // it afterwards, so the code and the name can be moved out of each record.
                      for (auto& e : employees_at(services, run, location)) {
                        if (e.status == rh::EmployeeStatus::Active)
                          options.push_back({e.id, std::move(e.code), std::move(e.full_name)});
                      }
                      return records::write_text(options);
                    });
                  });
}

Answer hr_get_employee(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid employee_id;
  if (auto failed =
          invalid_id(kEmployeesFrame, call.name, id, employee_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return in_frame(
      kEmployeesFrame, call.name, *state, {{"id", id}},
      [&](const ae::EmployeeServices& services, FrameRun& run) {
        return execute_use_case(run, employees_use_case("get"), [&] {
          return records::write_text(ae::get(services, run.context.tenant_id, employee_id));
        });
      });
}

Answer hr_create_employee(Engine&, const Call& call, StatePtr state,
                          rh::CreateEmployeeRequest req) {
  SpanFields fields;
  // Taken before the body may fill in the branch, so the span shows the request as it was sent.
  add_req(fields, req);
  return in_write(kScoped, call.name, *state, std::move(fields),
                  [&](const ae::EmployeeServices& services, FrameRun& run, ChangeCapture&) {
                    // The check comes before the default. For a user bound to branch A, a request
                    // naming B is refused, one naming A passes, and one naming none gets A on the
                    // next line; for an unbound user the location stays as sent.
                    check_branch(run, req.location_id);
                    if (run.scope && !req.location_id) req.location_id = run.scope;
                    const auto created = execute_use_case(run, employees_use_case("create"), [&] {
                      return ae::create(services, run.context.tenant_id, run.context.user_id, req);
                    });
                    return records::write_text(created);
                  });
}

Answer hr_update_employee(Engine&, const Call& call, StatePtr state, std::string id,
                          rh::UpdateEmployeeRequest req) {
  SpanFields fields{{"id", id}};
  add_req(fields, req);
  Uuid employee_id;
  {
    // A copy, because fields itself is moved into the write further down. The frame adds tenant_id
    // on its own, so only this failure, answered before a frame exists, adds it by hand.
    SpanFields failed_fields = fields;
    failed_fields.push_back({"tenant_id", ""});
    if (auto failed = invalid_id(kEmployeesFrame, call.name, id, employee_id, failed_fields))
      return *failed;
  }
  return in_write(kScoped, call.name, *state, std::move(fields),
                  [&](const ae::EmployeeServices& services, FrameRun& run, ChangeCapture&) {
                    check_branch(run, req.location_id);
                    const auto updated = execute_use_case(run, employees_use_case("update"), [&] {
                      return ae::update(services, run.context.tenant_id, run.context.user_id,
                                        employee_id, req);
                    });
                    return records::write_text(updated);
                  });
}

Answer hr_delete_employee(Engine&, const Call& call, StatePtr state, std::string id) {
  return in_write(kEmployeesFrame, call.name, *state, {{"id", id}},
                  [&](const ae::EmployeeServices& services, FrameRun& run, ChangeCapture& changes) {
                    // Parsed inside the write, unlike in get and update, so a malformed id leaves
                    // the body as a thrown INVALID_ID carrying the text as sent.
                    auto parsed = Uuid::parse(id);
                    if (!parsed)
                      throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
                    // Ids in their stored form: an upper-case or braced id finds the row's
                    // version and its audit rows all the same.
                    const std::string key = parsed.value().to_string();
                    // The version before the delete, which raises it by one.
                    const auto before = changes.version(SyncTable::Employees, key);
                    execute_use_case(run, employees_use_case("delete"), [&] {
                      ae::remove(services, run.context.tenant_id, run.context.user_id,
                                 parsed.value());
                    });
                    // Reached only when the use case did not throw, so a refused delete records
                    // nothing. With a row on version 4, before is 4 although the delete has raised
                    // the row to 5.
                    changes.deletion(SyncTable::Employees, key, before);
                    return std::string("null");
                  });
}

}  // namespace ferrovane::desktop::commands::hr

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::hr::CreateEmployeeRequest>;
// An explicit instantiation has to stand in the template's own namespace, hence this second block,
// and may be defined only once in the program.
template struct ArgumentReader<records::hr::UpdateEmployeeRequest>;

}  // namespace ferrovane::desktop::commands
