// The sales-return use cases: draft (create, update), approve, cancel,
// complete, settle the credit, get, list and the customer's returnable order
// lines.
//
// Each checks its permission first (a denial is ReturnsError Unauthorized
// carrying the code, a failed lookup Internal "repository error: ..."), then
// works in one transaction with one audit row per change. What a return may
// hold:
//   - a customer as soon as it has lines; every line quantity (stock units)
//     > 0 and price >= 0, at their stored four places before any check; a
//     real YYYY-MM-DD return date;
//   - a price per stock unit: the price entered for the line's unit is
//     divided by the unit's stock factor once (120 a dozen is 10 a piece),
//     and both the line rule and the totals use that price, so a return
//     never credits more than the sold line charged;
//   - lines held to the customer's order lines by the returns line rule,
//     where what a line can still take back is shipped - on the customer's
//     other live returns, read in the draft's own transaction.
//
// Completion (approved only) takes the restocked lines back into stock at
// the return's location through the stock posting road (ledger rows and
// on-hand snapshots together; quarantined and scrapped lines stay out),
// credits the customer with the return's credit note, and gives back the
// salesmen's commission on the returned quantities, per source order, never
// more than was earned there. It first holds the lines to the line rule
// again, after the status and the version: a return of the same goods
// drafted on another device may have arrived since. The credit note is the oldest posted incoming
// transaction referencing the return: completion writes one only when there
// is none, and settlement and the credit figures find that same one.
//
// Settlement spends the open credit (credit note - allocated - refunded) of
// a completed return: cash back (an outgoing posted transaction by the
// method), applications to the customer's open orders (allocations of the
// credit note, each order held to its total), and a deduction kept back (an
// outgoing posted transaction on credit). Every amount is taken at its
// stored four places first; together they may reach the open credit
// exactly, never pass it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/returns/sales_return_repository.hpp"
#include "persistence/trading/sales_order_repository.hpp"
#include "records/returns/sales_return_records.hpp"

namespace ferrovane::application::returns::sales_returns {

inline constexpr std::string_view kList = "sales_return:list";
inline constexpr std::string_view kRead = "sales_return:read";
inline constexpr std::string_view kCreate = "sales_return:create";
inline constexpr std::string_view kUpdate = "sales_return:update";
inline constexpr std::string_view kApprove = domain::foundation::kSalesReturnApprove;
inline constexpr std::string_view kCancel = domain::foundation::kSalesReturnCancel;
inline constexpr std::string_view kProcess = domain::foundation::kSalesReturnProcess;
inline constexpr std::string_view kRefund = "sales_return:refund";

struct SalesReturnServices {
  persistence::db::Executor& db;  // reads outside a write
  const persistence::returns::SalesReturnRepository& returns;
  const persistence::finance::TransactionRepository& money;
  const persistence::trading::SalesOrderRepository& orders;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  // Throws domain::errors::AccessError when the code is not granted.
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

using domain::shared::Uuid;
namespace rr = records::returns;

// Who acts: the tenant, the user and the user's full name (history rows).
struct Actor {
  Uuid tenant_id;
  Uuid user_id;
  std::string name;
};

rr::SalesReturnRecord create(const SalesReturnServices& s, const Actor& actor,
                             rr::CreateSalesReturnRequest request);
rr::SalesReturnRecord update(const SalesReturnServices& s, const Actor& actor,
                             rr::UpdateSalesReturnRequest request);
rr::SalesReturnRecord approve(const SalesReturnServices& s, const Actor& actor, const Uuid& id);
rr::SalesReturnRecord cancel(const SalesReturnServices& s, const Actor& actor, const Uuid& id,
                             const std::optional<std::string>& reason);
// Approved to completed, with its stock, credit note and commission; the
// record carries the credit position after the step.
rr::SalesReturnRecord complete(const SalesReturnServices& s, const Actor& actor, const Uuid& id);

// What one settlement wrote besides the credit note's new allocations.
struct SettlementOutcome {
  std::optional<Uuid> refund_transaction_id;
  std::optional<Uuid> deduction_transaction_id;
  Uuid credit_note_id;
};
SettlementOutcome settle(const SalesReturnServices& s, const Actor& actor,
                         rr::SettleSalesReturnCreditRequest request);

// One return with its credit position (credit note, settled, open).
rr::SalesReturnRecord get(const SalesReturnServices& s, const Uuid& tenant_id, const Uuid& id);
// The live returns (newest first) at the location and of the customer when
// given, each with its lines and history, handed to `sink` in turn; the
// headers, lines and history are read in one read transaction.
void list(const SalesReturnServices& s, const Uuid& tenant_id,
          const std::optional<Uuid>& location_id, const std::optional<Uuid>& customer_id,
          const std::function<void(const rr::SalesReturnRecord&)>& sink);
// The customer's shipped order lines with something left to take back,
// handed to `sink` one at a time as they are read (newest order first), all
// read in one read transaction; either "sales_return:create" or
// "sales_return:update" lets a user see them.
void returnable_lines(const SalesReturnServices& s, const Uuid& tenant_id, const Uuid& customer_id,
                      const std::optional<Uuid>& exclude,
                      const std::function<void(const rr::ReturnableLineRecord&)>& sink);

rr::SalesReturnRecord to_record(persistence::returns::SalesReturnDetail detail);

// The return's refund total made again, in `tx`, from the live lines it
// holds, as its save makes it; stored when it differs, its version and
// stamp left as they are: a save kept over another device's newer copy of
// the return, whose lines this device has since taken from the server in
// part. Whether it differed.
bool make_amounts_again(persistence::db::Executor& tx, const Uuid& tenant_id, const Uuid& id);

}  // namespace ferrovane::application::returns::sales_returns
