// The investments' commands: reading, creating and updating, closing,
// cancelling and deleting. Every failure is logged once as an ERROR event of
// the module's target with the field error = "[code]: message".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/governance/investment_records.hpp"

namespace ferrovane::desktop::commands {
// A declaration is enough, since the commands take the engine only by reference; this keeps its
// header out of here.
class Engine;
}

namespace ferrovane::desktop::commands::investor {

// The log target of these commands' frame. Being inline, it is one object however many sources
// include this header.
inline constexpr std::string_view kInvestmentsTarget =
    "desktop_app_lib::commands::investor::investments";

Answer investment_list(Engine&, const Call&, StatePtr state);
// The id arrives as unparsed text; a malformed one is refused before the use case runs.
Answer investment_get(Engine&, const Call&, StatePtr state, std::string id);
Answer investment_create(Engine&, const Call&, StatePtr state,
                         records::governance::CreateInvestmentRequest req);
Answer investment_update(Engine&, const Call&, StatePtr state,
                         records::governance::UpdateInvestmentRequest req);
// Shares its request type with cancel and activate, so a changed field there affects all three.
Answer investment_close(Engine&, const Call&, StatePtr state,
                        records::governance::InvestmentStatusRequest req);
Answer investment_cancel(Engine&, const Call&, StatePtr state,
                         records::governance::InvestmentStatusRequest req);
// `version` goes to the use case beside the id, while the recorded deletion carries the version
// found in the table.
Answer investment_delete(Engine&, const Call&, StatePtr state, std::string id,
                         std::int64_t version);
Answer investment_activate(Engine&, const Call&, StatePtr state,
                           records::governance::InvestmentStatusRequest req);
Answer investment_record(Engine&, const Call&, StatePtr state,
                         records::governance::RecordInvestmentRequest req);
// Takes a request type of its own and runs in a write transaction like the other changes.
Answer investment_payout_create(Engine&, const Call&, StatePtr state,
                                records::governance::CreatePayoutRequest req);

}  // namespace ferrovane::desktop::commands::investor
