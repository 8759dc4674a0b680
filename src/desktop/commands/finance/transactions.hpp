// The financial transaction commands.
//
// The writes run in one write transaction (command_write.hpp): each runs its
// use case of application/finance/transactions, which checks its own
// permission, and records the changed transaction row, its allocation rows
// and its new audit rows in the outbox before the commit. Create and update
// apply the user's branch to the request's location first ("FORBIDDEN" with
// the scope's text, or "You can only create records for your own branch.").
// The reads see every branch. Every failure is logged once as an ERROR event
// of the module's target with the field error = "[code]: message".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/finance/transaction_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::finance {

inline constexpr std::string_view kTransactionsTarget =
    "desktop_app_lib::commands::finance::transactions";

Answer finance_create_transaction(Engine&, const Call&, StatePtr state,
                                  records::finance::CreateTransactionRequest req);
Answer finance_update_transaction(Engine&, const Call&, StatePtr state,
                                  records::finance::UpdateTransactionRequest req);
Answer finance_allocate_transaction(Engine&, const Call&, StatePtr state,
                                    records::finance::ReallocateTransactionRequest req);
Answer finance_delete_transaction(Engine&, const Call&, StatePtr state, std::string id,
                                  std::int64_t version);
Answer finance_reverse_transaction(Engine&, const Call&, StatePtr state,
                                   records::finance::ReverseTransactionRequest req);
Answer finance_get_transaction(Engine&, const Call&, StatePtr state, std::string id);
// "partyType" and "partyId" both or neither ("VALIDATION_ERROR" otherwise);
// "locationId" keeps the transactions of one location (a branch-bound user's
// is his branch: the branch wall sets it).
// "txType" keeps one direction; "limit" and "offset" ask for a window of the
// list (records/shared/list_window.hpp): without "limit", every transaction.
Answer finance_list_transactions(Engine&, const Call&, StatePtr state,
                                 std::optional<domain::shared::PartyType> party_type,
                                 std::optional<std::string> party_id,
                                 std::optional<std::string> location_id,
                                 std::optional<domain::finance::TxType> tx_type = std::nullopt,
                                 std::optional<std::uint32_t> limit = std::nullopt,
                                 std::optional<std::uint32_t> offset = std::nullopt);
Answer finance_get_transaction_summary(Engine&, const Call&, StatePtr state,
                                       std::optional<std::string> location_id);

}  // namespace ferrovane::desktop::commands::finance
