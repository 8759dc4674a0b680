// The stock figures of the stock summary and the stock ledger totals, written
// as command replies.
#pragma once

#include <cstdint>
#include <optional>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "records/record.hpp"

namespace ferrovane::records::inventory {

// A plain carrier of finished figures: is_stale is not worked out from last_synced_at here, and
// the counts are not checked against each other. The two values and the sync time are optional, so
// "not known" stays distinct from zero.
struct StockSummary {
  std::int64_t snapshot_count = 0;
  std::int64_t negative_stock_count = 0;
  std::int64_t out_of_stock_count = 0;
  std::int64_t low_stock_count = 0;
  std::optional<domain::shared::Decimal> total_stock_value;
  std::optional<domain::shared::Decimal> total_reserved_value;
  std::optional<domain::shared::Timestamp> last_synced_at;
  bool is_stale = false;
};

// The counts are unsigned, unlike those of StockSummary, so subtracting them can wrap: 2 entries
// in minus 5 out gives 18446744073709551613, not -3.
struct LedgerSummary {
  std::uint64_t product_count = 0;
  std::uint64_t total_entries = 0;
  std::uint64_t entries_in = 0;
  std::uint64_t entries_out = 0;
  domain::shared::Decimal total_in;
  domain::shared::Decimal total_out;
  // Filled in separately from total_in and total_out; changing one of those does not update it.
  domain::shared::Decimal net_movement;
  std::optional<domain::shared::Decimal> closing_balance;
};

}  // namespace ferrovane::records::inventory

namespace ferrovane::records {

// Absent totals and an absent sync time drop their keys from the reply, so a reader has to test
// for the key itself.
template <>
inline constexpr auto describe<inventory::StockSummary> = record<inventory::StockSummary>(
    "StockSummary", req<&inventory::StockSummary::snapshot_count>("snapshotCount"),
    req<&inventory::StockSummary::negative_stock_count>("negativeStockCount"),
    req<&inventory::StockSummary::out_of_stock_count>("outOfStockCount"),
    req<&inventory::StockSummary::low_stock_count>("lowStockCount"),
    opt<&inventory::StockSummary::total_stock_value>("totalStockValue",
                                                     {.absence = Absence::omitted}),
    opt<&inventory::StockSummary::total_reserved_value>("totalReservedValue",
                                                        {.absence = Absence::omitted}),
    opt<&inventory::StockSummary::last_synced_at>("lastSyncedAt", {.absence = Absence::omitted}),
    req<&inventory::StockSummary::is_stale>("isStale"));

// closingBalance sets no absence option: without a balance the key stays in the reply as null, in
// contrast to the optional keys of StockSummary.
template <>
inline constexpr auto describe<inventory::LedgerSummary> = record<inventory::LedgerSummary>(
    "LedgerSummary", req<&inventory::LedgerSummary::product_count>("productCount"),
    req<&inventory::LedgerSummary::total_entries>("totalEntries"),
    req<&inventory::LedgerSummary::entries_in>("entriesIn"),
    req<&inventory::LedgerSummary::entries_out>("entriesOut"),
    req<&inventory::LedgerSummary::total_in>("totalIn"),
    req<&inventory::LedgerSummary::total_out>("totalOut"),
    req<&inventory::LedgerSummary::net_movement>("netMovement"),
    opt<&inventory::LedgerSummary::closing_balance>("closingBalance"));

}  // namespace ferrovane::records
