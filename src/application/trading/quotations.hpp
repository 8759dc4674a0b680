// The quotation use cases: create, update, send, accept, reject, cancel,
// convert into a sales order, and the reads (one quotation, all of them).
//
// Each checks its permission first (a denial is TradingError Unauthorized
// carrying the code, a failed lookup Internal "repository error: ..."), then
// the rules that need no database, then reads, then runs every write and its
// audit row in one transaction, and answers the quotation read back.
//
// Amounts follow the shared trading rules (domain/trading/trading_rules.hpp)
// and are stored with four fraction digits. Beyond the rules those share: a
// negative quantity, unit price or charge is refused before anything is
// written; a charge id that is not one of the quotation's own charges (or is
// repeated in one request) starts a new charge. Status changes rewrite the
// header only.
//
// A conversion creates the sales order through the sales orders' own
// creation (`create_order`, run inside the conversion's transaction), so the
// order gets its number, amounts and company-charge expenses exactly as a
// created order does, and an audit row of its own, "sales_order:create"
// beside the quotation's "quotation:convert"; it goes to the converting
// user's default location, else the tenant's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/trading/quotation_repository.hpp"
#include "persistence/trading/sales_order_repository.hpp"
#include "records/trading/quotation_records.hpp"
#include "records/trading/sales_order_record.hpp"
#include "records/trading/sales_order_requests.hpp"

namespace ferrovane::application::trading::quotations {

using domain::shared::Uuid;
namespace rt = records::trading;

inline constexpr std::string_view kCreate = "quotation:create";
inline constexpr std::string_view kRead = "quotation:read";
inline constexpr std::string_view kList = "quotation:list";
inline constexpr std::string_view kUpdate = "quotation:update";
inline constexpr std::string_view kCreateOrder = domain::foundation::kSalesOrderCreate;

struct QuotationServices {
  // Reads: the shared handle, or the command's write transaction.
  persistence::db::Executor& db;
  const persistence::trading::QuotationRepository& quotations;
  const persistence::trading::SalesOrderRepository& orders;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
  // Creates a sales order inside the open transaction (conversion only).
  std::function<rt::SalesOrderRecord(const rt::SalesOrderRequest&,
                                     const std::optional<std::string>& customer_notes)>
      create_order;
};

rt::QuotationRecord create(const QuotationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                           const rt::QuotationRequest& request);
rt::QuotationRecord update(const QuotationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                           const Uuid& quotation_id, const rt::UpdateQuotationRequest& request);
// Send, accept, reject or cancel: the status, its time stamp, version + 1.
rt::QuotationRecord move(const QuotationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                         const Uuid& quotation_id, domain::trading::QuotationMove move);

struct Conversion {
  rt::QuotationRecord quotation;
  rt::SalesOrderRecord order;
};
Conversion convert(const QuotationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                   const Uuid& quotation_id);

rt::QuotationRecord get(const QuotationServices& s, const Uuid& tenant_id,
                        const Uuid& quotation_id);

// The quotation's amounts made again, in `tx`, from the live lines and
// charges it holds, as its save makes them (the round-off limit checked,
// TradingError as the save); stored when they differ, its version and
// stamp left as they are: a save kept over another device's newer copy,
// whose lines this device has since taken from the server in part.
// Whether they differed.
bool make_amounts_again(persistence::db::Executor& tx, const Uuid& tenant_id,
                        const Uuid& quotation_id);
// Every live quotation of the tenant, most recently changed first, handed
// to `sink` one record at a time as its rows are read (none kept after);
// `count` learns their number before the first. A filter with a window
// (`limit`) narrows the list by its fields and hands over that window of it
// alone (rt::QuotationFilter).
void list(const QuotationServices& s, const Uuid& tenant_id, const rt::QuotationFilter& filter,
          const std::function<void(std::size_t)>& count,
          const std::function<void(const rt::QuotationRecord&)>& sink);
// The list's figures over the tenant's whole live list ("quotation:list").
rt::QuotationStatusCounts status_counts(const QuotationServices& s, const Uuid& tenant_id,
                                        const std::optional<domain::shared::BusinessDate>& day);

}  // namespace ferrovane::application::trading::quotations
