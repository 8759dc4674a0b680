#include "migrations/local/desktop_indexes.hpp"

#include <array>
#include <string>

#include "persistence/db/value.hpp"

namespace ferrovane::migrations::local {

namespace {

struct DesktopIndex {
  std::string_view table;
  std::string_view sql;
};

constexpr std::array<DesktopIndex, 3> kIndexes{{
    // Every read of a customer's or supplier's balance: its orders and its
    // money movements, each index holding every column the balance reads, so
    // the rows of one party are read in order from the index alone.
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_customer_amount ON sales_orders "
     "(tenant_id, customer_id, status, deleted_at, total_amount)"},
    {"purchase_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_orders_supplier_amount ON purchase_orders "
     "(tenant_id, supplier_id, status, deleted_at, total_amount)"},
    {"transactions",
     "CREATE INDEX IF NOT EXISTS idx_local_transactions_party_amount ON transactions (tenant_id, "
     "party_type, party_id, status, deleted_at, tx_type, reference_type, amount)"},
}};

constexpr std::array<std::string_view, 3> kStatements{kIndexes[0].sql, kIndexes[1].sql,
                                                      kIndexes[2].sql};

}  // namespace

std::span<const std::string_view> desktop_index_statements() {
  return kStatements;
}

void create_desktop_indexes(persistence::db::Executor& db) {
  for (const auto& index : kIndexes) {
    // A schema without the table (a partial list of migrations) gets no index.
    const auto table =
        db.fetch_optional("SELECT name FROM sqlite_master WHERE type = 'table' AND name = $1",
                          {persistence::db::Value::text(std::string(index.table))});
    if (table) db.execute(index.sql);
  }
}

}  // namespace ferrovane::migrations::local
