// The investment ledger's commands: the tenant's ledger with the running
// balance of each investor, one entry, and the manual entries. Every failure
// is logged once as an ERROR event of the module's target with the field
// error = "[code]: message".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/governance/plan_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::investor {

inline constexpr std::string_view kInvestmentLedgerTarget =
    "desktop_app_lib::commands::investor::investment_ledger";

Answer investment_ledger_list(Engine&, const Call&, StatePtr state);
Answer investment_ledger_get(Engine&, const Call&, StatePtr state, std::string id);
Answer investment_ledger_create(Engine&, const Call&, StatePtr state,
                                records::governance::CreateInvestmentLedgerEntryRequest req);
Answer investment_ledger_update(Engine&, const Call&, StatePtr state,
                                records::governance::UpdateInvestmentLedgerEntryRequest req);
Answer investment_ledger_delete(Engine&, const Call&, StatePtr state, std::string id,
                                std::int64_t version);
// The accrual run: each plan and each pool in a write of its own.
Answer investment_plan_process_accruals(Engine&, const Call&, StatePtr state);

}  // namespace ferrovane::desktop::commands::investor
