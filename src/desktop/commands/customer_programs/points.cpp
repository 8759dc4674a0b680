/*
 * Runs the customer points commands over one database handle per command. The two reads by
 * customer share points_of_customer, which parses the id before any frame is opened; the read of
 * one entry does the same for its own id. The two writes go through run_wired_write and pass the
 * tenant and user of the frame's context to the use case. PointsWiring builds the repositories
 * that all of them use.
 */
#include "desktop/commands/customer_programs/points.hpp"

#include <string>
#include <utility>

#include "application/customer_programs/points.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/customer_programs/programme_wiring.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::customer_programs {

namespace {

namespace acp = application::customer_programs::points;
namespace pcp = persistence::customer_programs;
using desktop::sync::change_capture::ChangeCapture;
using domain::shared::Uuid;

// The one frame for these commands, used for the refusal of a bad id as well as for the run
// itself, so both are reported under the same target.
constexpr FrameSpec kPointsFrame{kPointsTarget, Area::CustomerPrograms, {}, false};

std::string points_use_case(std::string_view name) {
  return trading::use_case_name("ferrovane_application::use_cases::customer_programs::points::",
                                name);
}

// The declaration order of the members is the order of construction: handle_ before db_, which
// refers into it, then clock_ and ids_ before audit_, which takes them. Moving a repository above
// db_ would hand it a reference not yet bound. The ledger and the settings share one executor, so
// a command reads both in the same transaction.
class PointsWiring {
 public:
  explicit PointsWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : handle_(run, write),
        db_(handle_.db()),
        ids_(domain::shared::SystemIdGenerator::instance()),
        ledger_(db_),
        settings_(db_),
        audit_(db_, clock_, ids_),
        transactions_(trading::call_transactions(run, write)) {}

  // Takes the run again because the permission check needs it along with the database; the other
  // parts were fixed when the wiring was built.
  acp::PointsServices services(const FrameRun& run) {
    return acp::PointsServices{
        ledger_, settings_, audit_, transactions_, permission_check(run, db_), clock_, ids_};
  }

 private:
  ProgrammeHandle handle_;
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  pcp::PointsLedgerRepository ledger_;
  pcp::LoyaltySettingRepository settings_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

// A read of one customer's points: "customerId" parsed first, the span's
// field customer_id.
template <class Body>
Answer points_of_customer(std::string_view command, const CommandState& state,
                          const std::string& customer_id, Body&& body) {
  Uuid parsed;
  // A set result means the text is no id: that answer is returned as it is and neither the wiring
  // nor the body is reached. Otherwise `parsed` holds the id for the body, while the span keeps
  // the text as it was sent.
  if (auto failed = invalid_id(kPointsFrame, command, customer_id, parsed,
                               {{"customer_id", customer_id}, {"tenant_id", ""}}))
    return *failed;
  return run_wired_read<PointsWiring>(
      kPointsFrame, command, state, {{"customer_id", customer_id}},
      [&](const acp::PointsServices& s, FrameRun& run) { return body(s, run, parsed); });
}

}  // namespace

Answer customer_programs_points_list_for_customer(Engine&, const Call& call, StatePtr state,
                                                  std::string customer_id) {
  return points_of_customer(
      call.name, *state, customer_id,
      [&](const acp::PointsServices& s, FrameRun& run, const Uuid& customer) {
        return execute_use_case(run, points_use_case("list_points_for_customer"), [&] {
          // This use case already gives text, so unlike the other reads its result does not pass
          // through records::write_text.
          return acp::list_text_for_customer(s, run.context.tenant_id, customer);
        });
      });
}

Answer customer_programs_points_get_entry(Engine&, const Call& call, StatePtr state,
                                          std::string id) {
  Uuid entry;
  // Written out instead of using points_of_customer because the id here is an entry's, and the
  // span's field is "id" and not "customer_id".
  if (auto failed = invalid_id(kPointsFrame, call.name, id, entry, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return run_wired_read<PointsWiring>(
      kPointsFrame, call.name, *state, {{"id", id}},
      [&](const acp::PointsServices& s, FrameRun& run) {
        return execute_use_case(run, points_use_case("get_points_entry"), [&] {
          return records::write_text(acp::get_entry(s, run.context.tenant_id, entry));
        });
      });
}

Answer customer_programs_points_get_balance(Engine&, const Call& call, StatePtr state,
                                            std::string customer_id) {
  return points_of_customer(
      call.name, *state, customer_id,
      [&](const acp::PointsServices& s, FrameRun& run, const Uuid& customer) {
        return execute_use_case(run, points_use_case("get_points_balance"), [&] {
          return records::write_text(acp::get_balance(s, run.context.tenant_id, customer));
        });
      });
}

Answer customer_programs_points_create_entry(
    Engine&, const Call& call, StatePtr state,
    records::customer_programs::CreatePointsLedgerEntryRequest req) {
  // No id is parsed here, as the request arrives as a typed record; the span's fields are taken
  // from it by req_span_field.
  return run_wired_write<PointsWiring>(
      kPointsFrame, call.name, *state, req_span_field(kPointsFrame, req),
      [&](const acp::PointsServices& s, FrameRun& run, ChangeCapture&) {
        const auto created = execute_use_case(run, points_use_case("create_points_entry"), [&] {
          return acp::create_entry(s, run.context.tenant_id, run.context.user_id, req);
        });
        // Reached only when the use case returned an entry; an exception from it leaves the body
        // before any text is made.
        return records::write_text(created);
      });
}

// The date arrives already parsed as a BusinessDate, so there is no refusal step of its own before
// the frame; the span shows it in its text form.
Answer customer_programs_points_expire(Engine&, const Call& call, StatePtr state,
                                       domain::shared::BusinessDate as_of) {
  return run_wired_write<PointsWiring>(
      kPointsFrame, call.name, *state, {{"as_of", as_of.to_text()}},
      [&](const acp::PointsServices& s, FrameRun& run, ChangeCapture&) {
        const auto written = execute_use_case(run, points_use_case("expire_points_batch"), [&] {
          return acp::expire_batch(s, run.context.tenant_id, run.context.user_id, as_of);
        });
        // The answer is the bare number, so three entries written give the text 3, with no object
        // around it.
        return std::to_string(written);
      });
}

}  // namespace ferrovane::desktop::commands::customer_programs

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::customer_programs::CreatePointsLedgerEntryRequest>;

}  // namespace ferrovane::desktop::commands
