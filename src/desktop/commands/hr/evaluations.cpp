/*
 * Answers the evaluation commands: the scheme's categories and grade bands, and the employees'
 * evaluations. Each command goes through evaluations_in_frame for a read or evaluations_in_write
 * for a change; both build an EvaluationsWiring for the call and pass its services to the body,
 * which runs one application use case. Saves of scheme rows share save_scheme_row, and all three
 * deletes share delete_by_id, which ties the version read, the removal and the recorded deletion
 * together in that order. The period list is the exception in form: it writes its reply row by row
 * instead of collecting records first.
 */
#include "desktop/commands/hr/evaluations.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/permission_check.hpp"

#include <utility>

#include "application/hr/evaluations.hpp"
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/hr/branch_staff.hpp"
#include "desktop/commands/list_reply.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "persistence/db/pool.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::hr {

namespace {

namespace ev = application::hr::evaluations;
namespace rh = records::hr;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

// One frame serves reads and writes alike, as no body here reads run.scope; a location narrows the
// period list through staff_of instead.
constexpr FrameSpec kEvaluationsFrame{kEvaluationsTarget, Area::Hr, {}, false};
// More than an evaluation with its marks takes in the list's reply; the room
// is reserved for the whole list at once and only what is written is
// touched, so the text is not copied as it grows.
constexpr std::size_t kRoomPerEvaluation = 4096;
constexpr std::string_view kEvaluationsUseCases =
    "ferrovane_application::use_cases::hr::evaluations::";

// The full name that execute_use_case is given: "get_evaluation" becomes
// "ferrovane_application::use_cases::hr::evaluations::get_evaluation".
std::string evaluations_use_case(std::string_view name) {
  return std::string(kEvaluationsUseCases) + std::string(name);
}

// The repositories of one call, over the shared handle or, for a write, over
// the command's write transaction (so a save reads what it is about to change
// under the write lock).
class EvaluationsWiring {
 public:
  // The choice between handle and transaction is made once for all three repositories, so
  // evaluations, employees and audit rows are read and written through the same executor. In a
  // write the provider wraps that same transaction; in a read it wraps the pool, which must then
  // be present.
  explicit EvaluationsWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(write != nullptr ? *write : shared_db(run.state)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        evaluations_(db_, clock_, ids_),
        employees_(db_, clock_, ids_),
        audit_(db_, clock_, ids_),
        transactions_(write != nullptr
                          ? persistence::db::TransactionProvider(*write)
                          : persistence::db::TransactionProvider(shared_pool(run.state))) {}

  ev::EvaluationServices services(const FrameRun& run) {
    return ev::EvaluationServices{
        evaluations_, employees_, audit_, transactions_, permission_check(run, db_), clock_, ids_};
  }

 private:
  static persistence::db::Executor& shared_db(const CommandState& state) {
    if (!state.db) throw error::internal("database not available");
    return *state.db;
  }
  static std::shared_ptr<persistence::db::Pool> shared_pool(const CommandState& state) {
    // Null for a missing handle and for an executor of another kind, so both end in the same
    // error.
    auto pool = std::dynamic_pointer_cast<persistence::db::Pool>(state.db);
    if (!pool) throw error::internal("database not available");
    return pool;
  }

  // Declaration order is construction order: the executor, the clock and the id generator come
  // first because every repository's constructor takes them.
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::hr::EvaluationRepository evaluations_;
  persistence::hr::EmployeeRepository employees_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

template <class Body>
Answer evaluations_in_frame(std::string_view command, const CommandState& state, SpanFields fields,
                            Body&& body) {
  return run_wired<EvaluationsWiring>(kEvaluationsFrame, command, state, std::move(fields),
                                      std::forward<Body>(body));
}
// The body gets a ChangeCapture as its third argument. Saves leave it unnamed and record nothing
// by hand; delete_by_id uses it for the version and the deletion.
template <class Body>
Answer evaluations_in_write(std::string_view command, const CommandState& state, SpanFields fields,
                            Body&& body) {
  return run_wired_write<EvaluationsWiring>(kEvaluationsFrame, command, state, std::move(fields),
                                            std::forward<Body>(body));
}

template <class Request>
SpanFields request_fields(std::string_view key, const Request& req) {
  SpanFields fields;
  // With the span disabled the list stays empty and the request is never written out. The key is
  // the argument's own name, "req" for saves and "query" for the period list.
  if (span_enabled(kEvaluationsFrame)) fields.push_back(request_field(std::string(key), req));
  return fields;
}

// The delete of one row of the scheme or of an evaluation: the id parsed and
// written in its stored form, the version before the delete as the base.
template <class Remove>
Answer delete_by_id(const Call& call, const CommandState& state, const std::string& id,
                    SyncTable table, std::string_view name, Remove&& remove) {
  Uuid parsed;
  // A malformed id is answered before the write opens, so it takes no transaction.
  if (auto failed =
          invalid_id(kEvaluationsFrame, call.name, id, parsed, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return evaluations_in_write(
      call.name, state, {{"id", id}},
      [&](const ev::EvaluationServices& services, FrameRun& run, ChangeCapture& changes) {
        const std::string key = parsed.to_string();
        // Has to be read before the removal, which changes the row; the value is handed to
        // changes.deletion as the base. For a row on version 7 the deletion is recorded on 7.
        const auto before = changes.version(table, key);
        // A throw from remove skips the recording below, so no deletion is noted for a row that
        // was not removed.
        execute_use_case(run, evaluations_use_case(name), [&] {
          remove(services, run.context.tenant_id, run.context.user_id, parsed);
        });
        // The row goes as a delete; its retired marks and the audit row
        // follow through the change set.
        changes.deletion(table, key, before);
        return std::string("null");
      });
}

// A save of one row of the scheme: create (no id) or update on the version
// the request expected.
template <class Request, class Save>
Answer save_scheme_row(const Call& call, const CommandState& state, const Request& req,
                       std::string_view name, Save&& save) {
  return evaluations_in_write(
      call.name, state, request_fields("req", req),
      [&](const ev::EvaluationServices& services, FrameRun& run, ChangeCapture&) {
        // save is called with the services, the tenant, the user and the request, in that order; a
        // new scheme use case must take the same four to be passed in here.
        const auto saved = execute_use_case(run, evaluations_use_case(name), [&] {
          return save(services, run.context.tenant_id, run.context.user_id, req);
        });
        return records::write_text(saved);
      });
}

}  // namespace

Answer hr_list_evaluation_categories(Engine&, const Call& call, StatePtr state) {
  return evaluations_in_frame(
      call.name, *state, {}, [&](const ev::EvaluationServices& services, FrameRun& run) {
        return execute_use_case(run, evaluations_use_case("list_categories"), [&] {
          return records::write_text(ev::list_categories(services, run.context.tenant_id));
        });
      });
}

Answer hr_upsert_evaluation_category(Engine&, const Call& call, StatePtr state,
                                     rh::UpsertEvaluationCategoryRequest req) {
  return save_scheme_row(call, *state, req, "upsert_category", ev::upsert_category);
}

Answer hr_delete_evaluation_category(Engine&, const Call& call, StatePtr state, std::string id) {
  // Table, use case name and function belong together: the table decides whose version is read and
  // whose deletion is recorded, while the function decides which row is removed. The compiler does
  // not notice a mismatch between them.
  return delete_by_id(call, *state, id, SyncTable::EvaluationCategories, "delete_category",
                      ev::delete_category);
}

Answer hr_list_evaluation_grade_bands(Engine&, const Call& call, StatePtr state) {
  return evaluations_in_frame(
      call.name, *state, {}, [&](const ev::EvaluationServices& services, FrameRun& run) {
        return execute_use_case(run, evaluations_use_case("list_grade_bands"), [&] {
          return records::write_text(ev::list_grade_bands(services, run.context.tenant_id));
        });
      });
}

Answer hr_upsert_evaluation_grade_band(Engine&, const Call& call, StatePtr state,
                                       rh::UpsertEvaluationGradeBandRequest req) {
  return save_scheme_row(call, *state, req, "upsert_grade_band", ev::upsert_grade_band);
}

Answer hr_delete_evaluation_grade_band(Engine&, const Call& call, StatePtr state, std::string id) {
  return delete_by_id(call, *state, id, SyncTable::EvaluationGradeBands, "delete_grade_band",
                      ev::delete_grade_band);
}

Answer hr_list_evaluations(Engine&, const Call& call, StatePtr state,
                           rh::EvaluationPeriodQuery query, std::optional<std::string> location_id,
                           std::optional<std::vector<domain::shared::Uuid>> employee_ids) {
  // Only the location still needs parsing here, as the employee ids arrive as Uuid values.
  std::optional<domain::shared::Uuid> location;
  if (auto failed = invalid_location(kEvaluationsFrame, call.name, location_id, location))
    return *failed;
  // Counts the ids as sent, repeated ones included. Exactly kMostEvaluatedEmployees still passes,
  // and so does an empty list, which is not the same as no list: it takes the branch for named
  // employees below.
  if (employee_ids && employee_ids->size() > kMostEvaluatedEmployees) {
    const error::CommandError failure{
        "VALIDATION_ERROR", "employeeIds names at most " + std::to_string(kMostEvaluatedEmployees) +
                                " employees, not " + std::to_string(employee_ids->size())};
    // No frame is open yet, so the span is opened by hand around the failure event; otherwise the
    // event would lack the command's name and its query. It has to be declared before the event is
    // written and closes on return.
    platform::logging::SpanScope span(platform::logging::Level::info, kEvaluationsFrame.target,
                                      std::string(call.name), request_fields("query", query));
    detail::write_failure_event(kEvaluationsFrame, call.name, failure);
    return Answer::failure(failure);
  }
  return evaluations_in_frame(
      call.name, *state, request_fields("query", query),
      [&](const ev::EvaluationServices& services, FrameRun& run) {
        return execute_use_case(run, evaluations_use_case("list_evaluations_for_period"), [&] {
          // Written as the rows are stepped, and sent in pieces where the channel takes them.
          ListReply reply(kRoomPerEvaluation, &call.reply);
          // Read once before the rows are stepped, so each row costs a lookup in a set and not a
          // query.
          const auto staff = staff_of(run, location);
          const auto add = [&](const rh::EmployeeEvaluationRecord& r) {
            // Applied in both branches below, so a request with a location and employee ids gets
            // only those named employees who belong to the location. Without a location staff is
            // empty and every row passes.
            if (staff && !staff->contains(r.employee_id.to_string())) return;
            reply.add<rh::EmployeeEvaluationRecord>(r);
          };
          // Named employees go through their own use case, which gives no count beforehand, so the
          // reply starts with the room for one evaluation it was built with.
          if (employee_ids) {
            ev::list_evaluations_of(services, run.context.tenant_id, query, *employee_ids, add);
          } else {
            ev::list_evaluations(
                services, run.context.tenant_id, query,
                [&](std::size_t count) { reply.expect(count, kRoomPerEvaluation); }, add);
          }
          // Taken only after the last row has been added, since add and the count callback both
          // work on reply by reference.
          return reply.take();
        });
      });
}

Answer hr_get_evaluation(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid evaluation_id;
  // Checked before the frame opens, so a malformed id reaches neither the database nor the use
  // case.
  if (auto failed = invalid_id(kEvaluationsFrame, call.name, id, evaluation_id,
                               {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return evaluations_in_frame(
      call.name, *state, {{"id", id}}, [&](const ev::EvaluationServices& services, FrameRun& run) {
        return execute_use_case(run, evaluations_use_case("get_evaluation"), [&] {
          return records::write_text(
              ev::get_evaluation(services, run.context.tenant_id, evaluation_id));
        });
      });
}

Answer hr_upsert_evaluation(Engine&, const Call& call, StatePtr state,
                            rh::UpsertEmployeeEvaluationRequest req) {
  return evaluations_in_write(
      call.name, *state, request_fields("req", req),
      [&](const ev::EvaluationServices& services, FrameRun& run, ChangeCapture&) {
        const auto saved = execute_use_case(run, evaluations_use_case("upsert_evaluation"), [&] {
          return ev::upsert_evaluation(services, run.context.tenant_id, run.context.user_id, req);
        });
        // The use case returns more than the record; only its evaluation goes into the answer.
        return records::write_text(saved.evaluation);
      });
}

Answer hr_bulk_upsert_evaluation_day(Engine&, const Call& call, StatePtr state,
                                     rh::BulkUpsertEvaluationDayRequest req) {
  return evaluations_in_write(
      call.name, *state, request_fields("req", req),
      [&](const ev::EvaluationServices& services, FrameRun& run, ChangeCapture&) {
        // The whole day runs as one use case call in one write, under the same name as a single
        // save, so the two cannot be told apart by that name.
        const auto saved = execute_use_case(run, evaluations_use_case("upsert_evaluation"), [&] {
          return ev::bulk_upsert_evaluation_day(services, run.context.tenant_id,
                                                run.context.user_id, req);
        });
        std::vector<rh::EmployeeEvaluationRecord> answer;
        answer.reserve(saved.size());
        // Keeps the order in which the use case returned the saved rows; a day that saved nothing
        // is answered with an empty list.
        for (const auto& one : saved) answer.push_back(one.evaluation);
        return records::write_text(answer);
      });
}

Answer hr_delete_evaluation(Engine&, const Call& call, StatePtr state, std::string id) {
  // Goes the same way as the scheme's deletes, with the evaluation's own table as the one whose
  // version is read.
  return delete_by_id(call, *state, id, SyncTable::EmployeeEvaluations, "delete_evaluation",
                      ev::delete_evaluation);
}

}  // namespace ferrovane::desktop::commands::hr

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::hr::UpsertEvaluationCategoryRequest>;
// Each form needs its line here, in the template's own namespace and once in the program; a
// further request type taken by these commands needs one too if its reader is to be built here.
template struct ArgumentReader<records::hr::UpsertEvaluationGradeBandRequest>;
template struct ArgumentReader<records::hr::EvaluationPeriodQuery>;
template struct ArgumentReader<records::hr::UpsertEmployeeEvaluationRequest>;
template struct ArgumentReader<records::hr::BulkUpsertEvaluationDayRequest>;

}  // namespace ferrovane::desktop::commands
