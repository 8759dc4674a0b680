// The read side of the stock ledger: one page of entries with its total, the
// filtered list, the totals of a filter and the placement insights of a
// location.
//
// Running balances are always added up here, in C++ decimals, over every live
// entry of an entry's product and location in ledger order (performed_at,
// created_at, id); the database never sums a quantity. The page and the list
// therefore give the same balance for the same entry, and no filter (type,
// dates, search) changes a balance.
//
// Every statement reads through the connection it is given, without a
// transaction of its own. Every failure is InventoryError Internal with the
// database's text ("Ledger quantity overflow" when a sum leaves the decimal
// range); an entry of a page that is gone when its balance is read is
// ConcurrentChange.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/inventory/stock.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/inventory/ledger_records.hpp"
#include "records/inventory/overview_records.hpp"
#include "records/inventory/stock_summaries.hpp"

namespace ferrovane::persistence::inventory {

// The desktop's kept entry counts, per month of the tenant's business days:
// (tenant_id, location_id, product_id, month, quantity, n, d01 .. d31), n the
// live entries of the product at the location (at every location for
// location_id '') whose performed time falls on a business day of that month
// in the zone of the tenant's record ("YYYY-MM", '' when the time does not
// parse; persistence/db/business_day.hpp) with that stored quantity text, and
// d01 .. d31 the same entries per business day of the month (all 0 under
// month ''). Kept by triggers (migrations/local/kept_tables/ledger_counts);
// absent on PostgreSQL.
inline constexpr std::string_view kLedgerMonthCountsTable = "local_ledger_month_counts";
// The tenants whose zone changed since their counts were made (their days
// are no longer the ones kept): their pages walk the ledger until the next
// start makes the counts afresh.
inline constexpr std::string_view kLedgerCountsStaleTable = "local_ledger_month_counts_stale";
// The earlier per-day table, dropped when the month counts are built.
inline constexpr std::string_view kLedgerDayCountsTable = "local_ledger_day_counts";
inline constexpr int kLedgerCountDays = 31;

// The column of day `day` (1 .. 31) of the month counts: "d01" .. "d31".
inline std::string ledger_day_column(int day) {
  return (day < 10 ? "d0" : "d") + std::to_string(day);
}

// The filter of the page and of the totals (already checked by
// domain::inventory::parse_ledger_filter). The dates are the tenant's
// business days (persistence/db/business_day.hpp): an entry performed at
// 00:30 in Karachi falls on that Karachi day, not on the UTC day before.
struct LedgerQueryFilter {
  std::optional<std::string> search;
  std::optional<std::string> movement_type;
  std::optional<domain::shared::BusinessDate> date_from;
  std::optional<domain::shared::BusinessDate> date_to;
  std::optional<domain::shared::Uuid> product_id;
  std::optional<domain::shared::Uuid> location_id;
};

// The filter of the list: whole (product, location) histories, cut to one
// movement type and a number of the newest entries.
struct LedgerListFilter {
  std::optional<domain::shared::Uuid> location_id;
  std::optional<domain::shared::Uuid> product_id;
  std::optional<domain::inventory::MovementType> movement_type;
  std::optional<std::uint32_t> limit;
};

// A product's stock unit and units, as the listings attach them.
struct ProductUomMap {
  std::optional<domain::shared::Uuid> stock_unit_id;
  std::vector<records::inventory::StockUomEdge> edges;
  std::vector<records::inventory::StockUomCascadeGroup> cascade_groups;
};
using UomMaps = std::map<domain::shared::Uuid, ProductUomMap>;

// The unit maps of the tenant's products (only of `products` when given).
// Edges come in no fixed order; cascade groups by sort order, then creation.
UomMaps load_uom_maps(db::Executor& conn, const domain::shared::Uuid& tenant_id,
                      const std::set<domain::shared::Uuid>* products = nullptr);

// The balance after each of `entry_ids`, counted over every live entry of its
// product and location. An id that is not (or no longer) live is missing.
std::map<domain::shared::Uuid, domain::shared::Decimal> balances_for_entries(
    db::Executor& conn, const domain::shared::Uuid& tenant_id,
    const std::set<domain::shared::Uuid>& entry_ids);

// The matching entries newest first, `page` >= 1, `page_size` 1..100. The
// total counts exactly the entries that a page can show (product, location
// and performing user present).
records::inventory::LedgerPage list_page(db::Executor& conn, const domain::shared::Uuid& tenant_id,
                                         const LedgerQueryFilter& filter, std::uint32_t page,
                                         std::uint32_t page_size);

std::vector<records::inventory::StockLedgerEntryRecord> list_filtered(
    db::Executor& conn, const domain::shared::Uuid& tenant_id, const LedgerListFilter& filter);

// Counts and totals of the entries the page would list; the closing balance
// (after the newest matching entry, at its location) only when a single
// product matched.
records::inventory::LedgerSummary ledger_summary(db::Executor& conn,
                                                 const domain::shared::Uuid& tenant_id,
                                                 const LedgerQueryFilter& filter);

// One insight per product with a live entry at the location, by product id;
// the 30 days end at `now`.
std::vector<records::inventory::PlacementInsight> placement_insights(
    db::Executor& conn, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& location_id, const domain::shared::Timestamp& now);

// Initials of a performer's name: the first character of every word, upper-cased.
std::string performer_initials(const std::string& name);

}  // namespace ferrovane::persistence::inventory
