// The sales-order use cases: create, update, confirm, cancel, delete,
// reorder and write off bad debt, and the reads (one order, many by id, the
// page, the options, the status counts, a customer's summary and lines).
//
// Each checks its permission first (a denial is TradingError Unauthorized
// carrying the code, a failed lookup Internal "repository error: ..."), then
// the rules that need no database, then reads, then runs every write and its
// one audit row in a single transaction. Writes keep in step, inside that
// transaction: the reserved stock of a confirmed order (confirm reserves each
// product line, update moves the open quantities, cancel releases them), the
// payment allocations of an order whose total grew, the DELIVERY_FREIGHT
// expenses mirroring company-billed charges (which stay when the order is
// later cancelled or deleted), and the commission entries (earned when an
// update completes the order, clawed back by a write-off).
//
// Amounts follow the shared trading rules (domain/trading/trading_rules.hpp)
// exactly and are stored, and answered, with four fraction digits. Beyond the
// rules those share: a negative line quantity, unit price, charge or
// shipping amount is refused; an update may not bring the total below what
// posted payments already cover; a charge id that is not one of the order's
// own charges starts a new charge.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/finance/expense_repository.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/trading/sales_order_repository.hpp"
#include "records/trading/sales_order_record.hpp"
#include "records/trading/sales_order_requests.hpp"

namespace ferrovane::application::trading::sales_orders {

using domain::shared::Uuid;
namespace rt = records::trading;

inline constexpr std::string_view kRead = "sales_order:read";
inline constexpr std::string_view kList = "sales_order:list";
inline constexpr std::string_view kCreate = "sales_order:create";
inline constexpr std::string_view kUpdate = domain::foundation::kSalesOrderUpdate;
inline constexpr std::string_view kCancel = domain::foundation::kSalesOrderCancel;
inline constexpr std::string_view kDelete = domain::foundation::kSalesOrderDelete;
inline constexpr std::string_view kWriteOff = "sales_order:write_off_bad_debt";

inline constexpr std::string_view kBillRequired =
    "Every line needs a Bill # before the sales order can be confirmed. Save it as a draft "
    "instead";

struct SalesOrderServices {
  // Reads: the shared handle, or the command's write transaction.
  persistence::db::Executor& db;
  const persistence::trading::SalesOrderRepository& orders;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  const persistence::finance::TransactionRepository& money;
  const persistence::finance::ExpenseRepository& expenses;
  const persistence::finance::ExpenseCategoryRepository& categories;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

// `customer_notes` (never part of a request) is carried over by the quotation
// conversion, whose order's audit row is "sales_order:create" where a created
// order's is "so:create".
rt::SalesOrderRecord create(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rt::SalesOrderRequest& request,
                            const std::optional<std::string>& customer_notes = std::nullopt,
                            std::string_view audit_action = "so:create");
rt::SalesOrderRecord update(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const Uuid& order_id, const rt::UpdateSalesOrderRequest& request);
rt::SalesOrderRecord confirm(const SalesOrderServices& s, const Uuid& tenant_id,
                             const Uuid& user_id, const Uuid& order_id);
rt::SalesOrderRecord cancel(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const Uuid& order_id);
void remove(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& user_id,
            const Uuid& order_id);
rt::SalesOrderRecord reorder(const SalesOrderServices& s, const Uuid& tenant_id,
                             const Uuid& user_id, const Uuid& order_id);
rt::SalesOrderRecord write_off_bad_debt(const SalesOrderServices& s, const Uuid& tenant_id,
                                        const Uuid& user_id, const Uuid& order_id,
                                        std::int64_t version);

rt::SalesOrderRecord get(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& order_id);
// Orders of another branch than `branch` (when given) are left out.
std::vector<rt::SalesOrderRecord> get_many(const SalesOrderServices& s, const Uuid& tenant_id,
                                           const std::optional<Uuid>& branch,
                                           const std::vector<Uuid>& order_ids);
rt::SalesOrderPage list_page(const SalesOrderServices& s, const Uuid& tenant_id,
                             rt::SalesOrderPageFilter filter);
std::vector<rt::SalesOrderOption> list_options(const SalesOrderServices& s, const Uuid& tenant_id,
                                               const rt::SalesOrderOptionsFilter& filter);
rt::SalesOrderStatusCounts status_counts(const SalesOrderServices& s, const Uuid& tenant_id,
                                         const std::optional<Uuid>& location_id,
                                         const std::optional<Uuid>& customer_id);
rt::CustomerSalesSummary customer_summary(const SalesOrderServices& s, const Uuid& tenant_id,
                                          const Uuid& customer_id,
                                          const std::optional<Uuid>& location_id);
std::vector<rt::PartyLineItemRecord> list_customer_line_items(const SalesOrderServices& s,
                                                              const Uuid& tenant_id,
                                                              rt::PartyLineItemFilter filter);

// The order's amounts made again, in `tx`, from the live lines and charges
// it holds and its own shipping, as its save makes them (the round-off limit
// checked, TradingError as the save); stored when they differ, its version
// and stamp left as they are: a save kept over another device's newer copy
// of the order, whose lines this device has since taken from the server in
// part. What is paid of it is the server's to judge at push, as it judges
// the save's. Whether they differed.
bool make_amounts_again(persistence::db::Executor& tx, const Uuid& tenant_id, const Uuid& order_id);

// The JSON image of an order row (snake_case column names): the before state
// of the audit rows.
nlohmann::json order_row_image(const domain::trading::SalesOrder& order);

}  // namespace ferrovane::application::trading::sales_orders
