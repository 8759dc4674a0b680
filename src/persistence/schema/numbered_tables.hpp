// The synchronised tables whose records carry a number (or a code) drawn
// from the workspace's document sequences, declared once: the desktop draws
// and renumbers them (its sequences and their reconcile, a number parked
// when another device's record holds it), and the cloud holds each number
// once per workspace among live rows and answers a clash as a clash of
// numbers, which a device renumbers. Every such number has a unique key of
// its own on the server, and every unique key of a number or code is one of
// them or the user's own, which a test walks from the server's keys.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ferrovane::persistence::schema {

struct NumberedTable {
  std::string_view doc_type;  // the sequence's kind
  std::string_view table;
  std::string_view number_column;
};

// clang-format off
inline constexpr std::array<NumberedTable, 25> kNumberedTables{{
    {"stock_transfer", "stock_transfers", "transfer_number"},
    {"stock_take", "stock_takes", "stock_take_number"},
    {"production_order", "production_orders", "production_number"},
    {"quotation", "quotations", "quote_number"},
    {"purchase_order", "purchase_orders", "po_number"},
    {"sales_order", "sales_orders", "so_number"},
    {"delivery", "deliveries", "delivery_number"},
    {"sales_return", "sales_returns", "sr_number"},
    {"purchase_return", "purchase_returns", "pr_number"},
    {"damage_case", "damage_cases", "dc_number"},
    {"expense", "expenses", "expense_number"},
    {"location", "locations", "code"},
    {"transaction", "transactions", "tx_number"},
    {"payroll", "payroll_runs", "run_number"},
    {"customer", "customers", "code"},
    {"supplier", "suppliers", "code"},
    {"driver", "drivers", "code"},
    {"employee", "employees", "code"},
    {"advance", "salary_advances", "advance_number"},
    {"investor", "investors", "code"},
    {"equity_holder", "equity_holders", "code"},
    {"share_class", "share_classes", "code"},
    {"investment", "investments", "investment_number"},
    {"equity_transaction", "equity_transactions", "tx_number"},
    {"expense_category", "expense_categories", "code"},
}};
// clang-format on

// The number column of a numbered table (exact name); none otherwise.
constexpr std::optional<std::string_view> numbered_column(std::string_view table) {
  for (const auto& t : kNumberedTables)
    if (t.table == table) return t.number_column;
  return std::nullopt;
}

}  // namespace ferrovane::persistence::schema
