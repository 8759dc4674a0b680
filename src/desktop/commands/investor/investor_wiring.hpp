// What the investor area's commands share: the repositories and services of
// one call (`InvestorWiring`, over the shared handle or over the command's
// write transaction) and the read and write frames that build them.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "application/governance/governance_services.hpp"
#include "desktop/commands/permission_check.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "desktop/commands/wired_frame.hpp"

namespace ferrovane::desktop::commands::investor {

class InvestorWiring {
 public:
  explicit InvestorWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(trading::call_db(run, write)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        investors_(clock_),
        share_classes_(clock_),
        holders_(clock_),
        equity_transactions_(clock_),
        investments_(clock_),
        ledger_(clock_),
        plans_(clock_, ids_),
        pools_(clock_, ids_),
        money_(clock_),
        audit_(db_, clock_, ids_),
        transactions_(trading::call_transactions(run, write)) {}

  application::governance::GovernanceServices services(const FrameRun& run) {
    return application::governance::GovernanceServices{investors_,    share_classes_,
                                                       holders_,      equity_transactions_,
                                                       investments_,  ledger_,
                                                       plans_,        pools_,
                                                       money_,        audit_,
                                                       transactions_, permission_check(run, db_),
                                                       clock_,        ids_};
  }

 private:
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::governance::InvestorRepository investors_;
  persistence::governance::ShareClassRepository share_classes_;
  persistence::governance::EquityHolderRepository holders_;
  persistence::governance::EquityTransactionRepository equity_transactions_;
  persistence::governance::InvestmentRepository investments_;
  persistence::governance::InvestmentLedgerRepository ledger_;
  persistence::governance::InvestmentPlanRepository plans_;
  persistence::governance::ProfitPoolRepository pools_;
  persistence::finance::TransactionRepository money_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

template <class Body>
Answer investor_read(const FrameSpec& spec, std::string_view command, const CommandState& state,
                     SpanFields fields, Body&& body) {
  return run_wired<InvestorWiring>(spec, command, state, std::move(fields),
                                   std::forward<Body>(body));
}

template <class Body>
Answer investor_write(const FrameSpec& spec, std::string_view command, const CommandState& state,
                      SpanFields fields, Body&& body) {
  return run_wired_write<InvestorWiring>(spec, command, state, std::move(fields),
                                         std::forward<Body>(body));
}

// The id of a delete, parsed once the context is resolved: a text that is
// not a UUID ends the command with "INVALID_ID".
inline domain::shared::Uuid investor_area_id(const std::string& id) {
  const auto parsed = domain::shared::Uuid::parse(id);
  if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
  return parsed.value();
}

}  // namespace ferrovane::desktop::commands::investor
