// The financial transaction use cases: create, edit, reallocate, delete,
// reverse, get, list and the summary.
//
// Each checks its permission first (a denial is FinanceError Unauthorized
// carrying the code, a failed lookup Internal "repository error: ..."), then
// the rules that need no database, then runs its reads, writes and audit row
// in one transaction and commits. The command records the outbox rows of the
// change in its own write transaction, around this one.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "application/finance/finance_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/uuid.hpp"
#include "records/finance/transaction_records.hpp"
#include "records/shared/list_window.hpp"

namespace ferrovane::application::finance {

namespace transactions {

inline constexpr std::string_view kRead = "transaction:read";
inline constexpr std::string_view kList = "transaction:list";
inline constexpr std::string_view kCreate = "transaction:create";
inline constexpr std::string_view kUpdate = "transaction:update";
inline constexpr std::string_view kDelete = domain::foundation::kTransactionDelete;
inline constexpr std::string_view kReverse = domain::foundation::kTransactionReverse;
inline constexpr std::string_view kReceivePayment = "sales_order:receive_payment";

using records::finance::FinanceTransactionRecord;

// A draft (version 0) or, with "post", a posted transaction (version 1),
// numbered either way. A user without "transaction:create" (and, to post,
// "transaction:update") may still record a posted customer receipt fully
// allocated to that customer's sales orders with "sales_order:receive_payment".
FinanceTransactionRecord create(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                                const domain::shared::Uuid& user_id,
                                const records::finance::CreateTransactionRequest& request);
// Rewrites a draft (version + 1) and, with status "posted", posts it (+ 1 more).
FinanceTransactionRecord update(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                                const domain::shared::Uuid& user_id,
                                const records::finance::UpdateTransactionRequest& request);
// Replaces the allocations (and, when given, the notes) of a draft or posted transaction.
FinanceTransactionRecord reallocate(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                                    const domain::shared::Uuid& user_id,
                                    const records::finance::ReallocateTransactionRequest& request);
// Soft-deletes a draft and its allocations.
void remove(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);
// Marks a posted transaction reversed; the reason goes into the audit row's metadata.
FinanceTransactionRecord reverse(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                                 const domain::shared::Uuid& user_id,
                                 const records::finance::ReverseTransactionRequest& request);

FinanceTransactionRecord get(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
                             const domain::shared::Uuid& id);
// Newest tx_date first, handed to `sink` one record at a time as the rows
// are stepped; `count` learns their number before the first. With a
// location, only the transactions kept at it.
void list(const FinanceServices& s, const domain::shared::Uuid& tenant_id,
          const std::optional<std::pair<domain::shared::PartyType, domain::shared::Uuid>>& party,
          const std::optional<domain::shared::Uuid>& location,
          const std::function<void(std::size_t)>& count,
          const std::function<void(const FinanceTransactionRecord&)>& sink);
// A window of the list (records/shared/list_window.hpp): newest tx_date
// first and, among one date, the newest transaction first, narrowed to the
// party, the location and the direction, each when given. Without a window
// (no limit) it is the list above, narrowed to the direction when given.
void list_window(
    const FinanceServices& s, const domain::shared::Uuid& tenant_id,
    const std::optional<std::pair<domain::shared::PartyType, domain::shared::Uuid>>& party,
    const std::optional<domain::shared::Uuid>& location,
    const std::optional<domain::finance::TxType>& tx_type, const records::ListWindow& window,
    const std::function<void(std::size_t)>& count,
    const std::function<void(const FinanceTransactionRecord&)>& sink);
records::finance::TransactionSummary summary(const FinanceServices& s,
                                             const domain::shared::Uuid& tenant_id,
                                             const std::optional<domain::shared::Uuid>& location);

}  // namespace transactions

}  // namespace ferrovane::application::finance
