/*
 * Runs the two loyalty settings commands by wiring repositories to one database handle and calling
 * the application's use cases. Each command goes through run_wired_read or run_wired_write with
 * LoyaltyWiring, whose services are handed to the body; the body takes the tenant from the frame's
 * context and returns the record as text.
 */
#include "desktop/commands/customer_programs/loyalty.hpp"

#include <string>
#include <utility>

#include "application/customer_programs/loyalty.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/customer_programs/programme_wiring.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::customer_programs {

namespace {

namespace acl = application::customer_programs::loyalty;
namespace pcp = persistence::customer_programs;
using desktop::sync::change_capture::ChangeCapture;

// Shared by both commands, so they run under the same target and area.
constexpr FrameSpec kLoyaltyFrame{kLoyaltyTarget, Area::CustomerPrograms, {}, false};

std::string loyalty_use_case(std::string_view name) {
  return trading::use_case_name("ferrovane_application::use_cases::customer_programs::loyalty::",
                                name);
}

// Members are built in the order they are declared below, not the order of the initialiser list:
// handle_ must come first because db_ refers to what it holds, and clock_ must exist before audit_
// takes it. Destruction runs backwards, so the repositories go before a read transaction that the
// handle owns.
class LoyaltyWiring {
 public:
  explicit LoyaltyWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : handle_(run, write),
        db_(handle_.db()),
        ids_(domain::shared::SystemIdGenerator::instance()),
        settings_(db_),
        audit_(db_, clock_, ids_),
        transactions_(trading::call_transactions(run, write)) {}

  // The permission check is made over the same db_ as the repositories, so it sees the same state
  // of the data as the use case.
  acl::LoyaltyServices services(const FrameRun& run) {
    return acl::LoyaltyServices{settings_, audit_, transactions_, permission_check(run, db_),
                                clock_,    ids_};
  }

 private:
  ProgrammeHandle handle_;
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  pcp::LoyaltySettingRepository settings_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

}  // namespace

Answer customer_programs_loyalty_get_settings(Engine&, const Call& call, StatePtr state) {
  return run_wired_read<LoyaltyWiring>(
      kLoyaltyFrame, call.name, *state, {}, [&](const acl::LoyaltyServices& s, FrameRun& run) {
        return execute_use_case(run, loyalty_use_case("get"), [&] {
          return records::write_text(acl::get(s, run.context.tenant_id));
        });
      });
}

Answer customer_programs_loyalty_update_settings(
    Engine&, const Call& call, StatePtr state,
    records::customer_programs::UpdateLoyaltyProgramSettingRequest req) {
  return run_wired_write<LoyaltyWiring>(
      kLoyaltyFrame, call.name, *state, req_span_field(kLoyaltyFrame, req),
      [&](const acl::LoyaltyServices& s, FrameRun& run, ChangeCapture&) {
        // The use case gets the user as well as the tenant, which the read does not need. Its
        // result is turned into text only after execute_use_case has returned, while the read does
        // both inside it.
        const auto saved = execute_use_case(run, loyalty_use_case("update"), [&] {
          return acl::update(s, run.context.tenant_id, run.context.user_id, req);
        });
        return records::write_text(saved);
      });
}

}  // namespace ferrovane::desktop::commands::customer_programs

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::customer_programs::UpdateLoyaltyProgramSettingRequest>;

}  // namespace ferrovane::desktop::commands
