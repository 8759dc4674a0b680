#include "desktop/sync/tables.hpp"

#include <algorithm>

#include "persistence/local/sync_outbox.hpp"

namespace ferrovane::desktop::sync {

namespace so = persistence::local::sync_outbox;

bool is_sync_table(std::string_view name) noexcept {
  return so::is_registered_table(name);
}

std::optional<std::size_t> table_rank(std::string_view name) noexcept {
  const auto it = std::find(so::kSyncedTables.begin(), so::kSyncedTables.end(), name);
  if (it == so::kSyncedTables.end()) return std::nullopt;
  return static_cast<std::size_t>(it - so::kSyncedTables.begin());
}

std::string_view sync_key_column(std::string_view table) noexcept {
  return table == "product_uom_profile" ? "product_id" : "id";
}

const std::array<SequenceSource, 25> kSequenceSources{{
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

std::optional<std::string_view> number_column(std::string_view table) noexcept {
  for (const auto& source : kSequenceSources)
    if (source.table == table) return source.number_column;
  return std::nullopt;
}

bool is_safe_column_name(std::string_view name) noexcept {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace ferrovane::desktop::sync
