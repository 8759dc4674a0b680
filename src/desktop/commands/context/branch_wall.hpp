// The branch wall of reads by id. A user bound to a branch sees the branch's
// documents only: the lists narrow to the branch, and a document opened by
// its id (a link, an address typed in) is refused by the branch it is stored
// at, never by the branch the caller asked for. Every branch-scoped document
// kind is one row of `kBranchDocuments` (its table, the columns that place it
// at a branch, the command that reads it by id); that command's body starts
// with `wall_stored_branch`, and one test walks the table, so a kind added
// here is walled and tested at once.
//
// Quotations carry no branch (a conversion takes the converting user's), so
// they are not in the table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "desktop/commands/frame.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::desktop::commands {

enum class BranchDocument : std::uint8_t {
  SalesOrder,
  PurchaseOrder,
  Transaction,
  Expense,
  StockAdjustment,
  StockTransfer,
  StockTake,
  ProductionOrder,
  PayrollRun,
  Delivery,
  SalesReturn,
  PurchaseReturn,
  DamageCase,
};

struct BranchDocumentPlace {
  BranchDocument kind;
  std::string_view table;
  // The document is the branch's when the branch is stored in one of these
  // (a transfer belongs to the branch it leaves and to the one it reaches).
  std::string_view column;
  std::string_view other_column;  // empty: none
  std::string_view read_command;
};

inline constexpr std::array kBranchDocuments{
    BranchDocumentPlace{BranchDocument::SalesOrder, "sales_orders", "location_id", "",
                        "trading_get_sales_order"},
    BranchDocumentPlace{BranchDocument::PurchaseOrder, "purchase_orders", "location_id", "",
                        "trading_get_purchase_order"},
    BranchDocumentPlace{BranchDocument::Transaction, "transactions", "location_id", "",
                        "finance_get_transaction"},
    BranchDocumentPlace{BranchDocument::Expense, "expenses", "location_id", "",
                        "finance_get_expense"},
    BranchDocumentPlace{BranchDocument::StockAdjustment, "manual_adjustments", "location_id", "",
                        "inv_get_adjustment"},
    BranchDocumentPlace{BranchDocument::StockTransfer, "stock_transfers", "from_location_id",
                        "to_location_id", "inv_get_transfer"},
    BranchDocumentPlace{BranchDocument::StockTake, "stock_takes", "location_id", "",
                        "inv_get_stock_take"},
    BranchDocumentPlace{BranchDocument::ProductionOrder, "production_orders", "location_id", "",
                        "get_production_order"},
    BranchDocumentPlace{BranchDocument::PayrollRun, "payroll_runs", "location_id", "",
                        "finance_get_payroll_run"},
    BranchDocumentPlace{BranchDocument::Delivery, "deliveries", "from_location_id", "",
                        "logistics_get_delivery"},
    BranchDocumentPlace{BranchDocument::SalesReturn, "sales_returns", "location_id", "",
                        "returns_get_sales_return"},
    BranchDocumentPlace{BranchDocument::PurchaseReturn, "purchase_returns", "location_id", "",
                        "returns_get_purchase_return"},
    BranchDocumentPlace{BranchDocument::DamageCase, "damage_cases", "location_id", "",
                        "returns_get_damage_case"},
};
static_assert(kBranchDocuments.size() == static_cast<std::size_t>(BranchDocument::DamageCase) + 1);

// Refuses ("FORBIDDEN", "You can only create records for your own branch.")
// a branch-bound caller the document `id` of `kind` when none of its branch
// columns holds the caller's branch; a document stored at no branch (a
// payroll run of every branch) is not the branch's either. A caller of every
// branch, and an id that names no document (the read answers its own "not
// found"), pass. The branch comes from the caller's profile whether or not
// the command's frame scopes its lists.
void wall_stored_branch(const FrameRun& run, BranchDocument kind, const domain::shared::Uuid& id);

}  // namespace ferrovane::desktop::commands
