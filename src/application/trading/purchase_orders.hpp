// The purchase-order use cases: create, update, confirm, receive, adjust
// prices, correct a line and cancel, and the reads (one order, the list, a
// supplier's lines).
//
// Each checks its permission first (a denial is TradingError Unauthorized
// carrying the code, a failed lookup Internal "repository error: ..."), then
// reads, then runs every write and its one audit row in a single transaction.
// Receiving posts one receipt movement per received line at the order's
// location with the line's unit price as unit cost; a line correction posts
// correction movements for the received goods it adds, removes or moves; a
// price adjustment and a correction that reprices a received line restamp
// the unit cost of the order's receipt and correction entries of that
// product. A change that raises the total tops up the order's payment
// allocations from their transactions' free remainders.
//
// Beyond the shared rate rule, lines need a quantity above zero and a price
// not below zero, the shipping amount may not be negative, and a receipt
// quantity may not be negative ("Received quantity cannot be negative").
// Amounts, quantities, prices and rates are kept at four fraction digits.
// Every answer's paid amount is the live sum of the posted allocations, and
// its lines carry their returned quantities.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/trading/purchase_order_repository.hpp"
#include "records/trading/purchase_order_records.hpp"
#include "records/trading/sales_order_line_correction.hpp"
#include "records/trading/sales_order_requests.hpp"

namespace ferrovane::application::trading::purchase_orders {

inline constexpr std::string_view kRead = "purchase_order:read";
inline constexpr std::string_view kList = "purchase_order:list";
inline constexpr std::string_view kCreate = "purchase_order:create";
inline constexpr std::string_view kUpdate = "purchase_order:update";
inline constexpr std::string_view kReceive = "purchase_order:receive";
inline constexpr std::string_view kAdjustPrice = "purchase_order:adjust_price";
inline constexpr std::string_view kCancel = domain::foundation::kPurchaseOrderCancel;

struct PurchaseOrderServices {
  // Reads: the shared handle, or the command's write transaction.
  persistence::db::Executor& db;
  const persistence::trading::PurchaseOrderRepository& orders;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

// A receipt's answer and the ledger entries it posted.
struct Receipt {
  records::trading::PurchaseOrderRecord order;
  std::vector<domain::shared::Uuid> ledger_entries;
};

records::trading::PurchaseOrderRecord create(
    const PurchaseOrderServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::trading::CreatePurchaseOrderRequest& request);
records::trading::PurchaseOrderRecord update(
    const PurchaseOrderServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const domain::shared::Uuid& order_id,
    const records::trading::UpdatePurchaseOrderRequest& request);
records::trading::PurchaseOrderRecord confirm(const PurchaseOrderServices& s,
                                              const domain::shared::Uuid& tenant_id,
                                              const domain::shared::Uuid& user_id,
                                              const domain::shared::Uuid& order_id);
Receipt receive(const PurchaseOrderServices& s, const domain::shared::Uuid& tenant_id,
                const domain::shared::Uuid& user_id, const domain::shared::Uuid& order_id,
                const records::trading::ReceivePurchaseOrderRequest& request);
records::trading::PurchaseOrderRecord adjust_prices(
    const PurchaseOrderServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const domain::shared::Uuid& order_id,
    const records::trading::AdjustPurchaseOrderPricesRequest& request);
records::trading::PurchaseOrderRecord correct(
    const PurchaseOrderServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const domain::shared::Uuid& order_id,
    const records::trading::CorrectSalesOrderLineRequest& request);
records::trading::PurchaseOrderRecord cancel(const PurchaseOrderServices& s,
                                             const domain::shared::Uuid& tenant_id,
                                             const domain::shared::Uuid& user_id,
                                             const domain::shared::Uuid& order_id);

// The order's amounts made again, in `tx`, from the live lines it holds and
// its own shipping, as its save makes them; stored when they differ, its
// version and stamp left as they are: a save kept over another device's
// newer copy of the order, whose lines this device has since taken from the
// server in part. What is paid of it is the server's to judge at push, as
// it judges the save's. Whether they differed.
bool make_amounts_again(persistence::db::Executor& tx, const domain::shared::Uuid& tenant_id,
                        const domain::shared::Uuid& order_id);

records::trading::PurchaseOrderRecord get(const PurchaseOrderServices& s,
                                          const domain::shared::Uuid& tenant_id,
                                          const domain::shared::Uuid& order_id);
// Every live order that matches, most recently changed first, handed to
// `sink` one record at a time as its rows are read (none kept after);
// `count` learns their number before the first. A filter with a window
// (`limit`) hands over that window of the orders that also match its search.
void list(const PurchaseOrderServices& s, const domain::shared::Uuid& tenant_id,
          const records::trading::PurchaseOrderFilter& filter,
          const std::function<void(std::size_t)>& count,
          const std::function<void(const records::trading::PurchaseOrderRecord&)>& sink);
// The list's figures over every order the filter keeps (its search and
// window not read): "purchase_order:list".
records::trading::PurchaseOrderFigures figures(const PurchaseOrderServices& s,
                                               const domain::shared::Uuid& tenant_id,
                                               const records::trading::PurchaseOrderFilter& filter);
// Page 0 reads as 1; the page size is held between 1 and 200.
std::vector<records::trading::PartyLineItemRecord> list_party_items(
    const PurchaseOrderServices& s, const domain::shared::Uuid& tenant_id,
    records::trading::PartyLineItemFilter filter);

}  // namespace ferrovane::application::trading::purchase_orders
