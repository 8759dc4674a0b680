// The list reads of sales orders, on the shared handle and without a
// transaction: one page with its total and per-order line summaries, the
// picker options, the counts per status, a customer's sales summary and
// line items, and the customer credit applied to orders.
//
// Paging and limits arrive normalised by the caller's rules and are applied
// again here. Failures are TradingError Repository with the database's text
// (Internal "Customer sales total exceeds decimal range" for an overflowing
// sum).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/trading/sales_order_requests.hpp"

namespace ferrovane::persistence::trading {

// Page 0 is page 1; a size of 0 is 1 and above `max_size` is `max_size`.
std::uint32_t normal_page(std::uint32_t page);
std::uint32_t normal_page_size(std::uint32_t size, std::uint32_t max_size);

records::trading::SalesOrderPage list_sales_order_page(
    db::Executor& db, const domain::shared::Uuid& tenant_id,
    const records::trading::SalesOrderPageFilter& filter);

records::trading::SalesOrderStatusCounts sales_order_status_counts(
    db::Executor& db, const domain::shared::Uuid& tenant_id,
    const std::optional<domain::shared::Uuid>& location_id,
    const std::optional<domain::shared::Uuid>& customer_id);

std::vector<records::trading::SalesOrderOption> list_sales_order_options(
    db::Executor& db, const domain::shared::Uuid& tenant_id,
    const records::trading::SalesOrderOptionsFilter& filter);

// Confirmed and completed orders of the customer (of one location when given).
records::trading::CustomerSalesSummary customer_sales_summary(
    db::Executor& db, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& customer_id,
    const std::optional<domain::shared::Uuid>& location_id);

// The customer's lines of orders that are not cancelled, newest order first.
std::vector<records::trading::PartyLineItemRecord> list_customer_line_items(
    db::Executor& db, const domain::shared::Uuid& tenant_id,
    const records::trading::PartyLineItemFilter& filter);

// The desktop's kept paid amounts of sales orders: per order with payments
// (the live allocations of posted, live transactions to it), its tenant, its
// customer, `paid` the sum of those amounts in ten-thousandths, `odd` how
// many of them that sum leaves out (amounts that cannot be added exactly as
// ten-thousandths: the order is then added up from its allocations, as is
// one whose sum is not an INTEGER) and `n` how many there are. Triggers on
// the allocations, the transactions and the orders keep it
// (migrations/local); the credit below reads a customer's orders' payments
// from it.
inline constexpr std::string_view kSalesOrderPaidTable = "local_sales_order_paid";
bool sales_order_paid_kept(db::Executor& db);
// The exact amount of a kept sum in ten-thousandths.
domain::shared::Decimal kept_paid_amount(std::int64_t ten_thousandths);

// Order id -> the customer credit applied to it (only positive entries): each
// customer's net receipts, less what its open orders already have allocated,
// spread over its open orders (not draft, not cancelled) by order date, then
// creation time. An empty list reads nothing.
std::unordered_map<domain::shared::Uuid, domain::shared::Decimal> credit_applied_by_order(
    db::Executor& db, const domain::shared::Uuid& tenant_id,
    const std::vector<domain::shared::Uuid>& customer_ids);

}  // namespace ferrovane::persistence::trading
