// The equity transactions' commands: the drafts, their approval and their cancellation. Every
// failure is logged once as an ERROR event of the module's target with the field error = "[code]:
// message".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/governance/equity_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::investor {

inline constexpr std::string_view kEquityTransactionsTarget =
    "desktop_app_lib::commands::investor::equity_transactions";

Answer equity_transaction_list(Engine&, const Call&, StatePtr state);
Answer equity_transaction_get(Engine&, const Call&, StatePtr state, std::string id);
Answer equity_transaction_create(Engine&, const Call&, StatePtr state,
                                 records::governance::CreateEquityTransactionRequest req);
Answer equity_transaction_update(Engine&, const Call&, StatePtr state,
                                 records::governance::UpdateEquityTransactionRequest req);
Answer equity_transaction_delete(Engine&, const Call&, StatePtr state, std::string id,
                                 std::int64_t version);
Answer equity_transaction_approve(Engine&, const Call&, StatePtr state,
                                  records::governance::ApproveEquityTransactionRequest req);
Answer equity_transaction_cancel(Engine&, const Call&, StatePtr state,
                                 records::governance::CancelEquityTransactionRequest req);

}  // namespace ferrovane::desktop::commands::investor
