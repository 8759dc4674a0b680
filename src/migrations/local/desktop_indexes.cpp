#include "migrations/local/desktop_indexes.hpp"

#include <array>

namespace ferrovane::migrations::local {

namespace {

constexpr std::array<std::string_view, 2> kStatements{
    // The orders of one customer or supplier: every read of that party's balance.
    "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_customer ON sales_orders (tenant_id, "
    "customer_id)",
    "CREATE INDEX IF NOT EXISTS idx_local_purchase_orders_supplier ON purchase_orders "
    "(tenant_id, supplier_id)",
};

}  // namespace

std::span<const std::string_view> desktop_index_statements() {
  return kStatements;
}

void create_desktop_indexes(persistence::db::Executor& db) {
  for (auto sql : kStatements) db.execute(sql);
}

}  // namespace ferrovane::migrations::local
