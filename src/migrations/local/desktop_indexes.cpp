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

constexpr std::array<DesktopIndex, 2> kIndexes{{
    // The orders of one customer or supplier: every read of that party's balance.
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_customer ON sales_orders (tenant_id, "
     "customer_id)"},
    {"purchase_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_orders_supplier ON purchase_orders "
     "(tenant_id, supplier_id)"},
}};

constexpr std::array<std::string_view, 2> kStatements{kIndexes[0].sql, kIndexes[1].sql};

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
