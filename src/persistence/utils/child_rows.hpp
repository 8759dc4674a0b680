// Making the stored child rows of a document (lines, charges, allocations,
// tiers) equal to an edited list, inside the caller's transaction:
//
//   1. the live children of the parent are selected (deleted_at IS NULL);
//   2. every selected child missing from the list is soft-deleted (deleted_at
//      and updated_at set to `now`, version + 1);
//   3. every child of the list is updated with the caller's statement, and
//      inserted with the caller's other statement when the update changed no row
//      (or, in reconcile_children_in_rows, written by the caller's multi-row
//      upsert).
//
// The first database error ends the call (db::Error); the caller then drops
// its transaction so nothing of the reconciliation survives. Table and parent
// column come only from the constants below, never from input.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/statement.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::utils {

// A child table and the column that names its parent.
struct ChildTable {
  std::string_view table;
  std::string_view parent_column;
};

namespace child_tables {
inline constexpr ChildTable kTransactionAllocations{"transaction_allocations", "transaction_id"};
inline constexpr ChildTable kDamageCaseItems{"damage_case_items", "damage_case_id"};
inline constexpr ChildTable kSalesReturnItems{"sales_return_items", "sales_return_id"};
inline constexpr ChildTable kPurchaseReturnItems{"purchase_return_items", "purchase_return_id"};
inline constexpr ChildTable kPayrollItems{"payroll_items", "payroll_run_id"};
inline constexpr ChildTable kProductionOrderItems{"production_order_items", "production_order_id"};
inline constexpr ChildTable kCommissionRuleTiers{"commission_rule_tiers", "rule_id"};
inline constexpr ChildTable kQuotationCharges{"quotation_charges", "quotation_id"};
inline constexpr ChildTable kQuotationItems{"quotation_items", "quotation_id"};
inline constexpr ChildTable kSalesOrderCharges{"sales_order_charges", "sales_order_id"};
inline constexpr ChildTable kSalesOrderItems{"sales_order_items", "so_id"};
inline constexpr ChildTable kProductRecipeItems{"product_recipe_items", "product_id"};
inline constexpr ChildTable kPurchaseOrderItems{"purchase_order_items", "po_id"};
inline constexpr ChildTable kStockTransferItems{"stock_transfer_items", "transfer_id"};
}  // namespace child_tables

// The statement that writes one child on a back end.
template <class Child>
using ChildStatement = std::function<db::Statement(const Child&, db::BackendKind)>;

namespace detail {
// Steps 1 and 2; returns nothing, throws db::Error.
void soft_delete_missing_children(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                  const domain::shared::Uuid& parent_id,
                                  const std::unordered_set<domain::shared::Uuid>& keep,
                                  domain::shared::Timestamp now, const ChildTable& table);
}  // namespace detail

// `narrow`, when given, is tried first: an update of fewer columns that
// changes no row unless the others are as the child has them (an empty
// statement skips it). SQLite rewrites every index entry (and fires every
// `UPDATE OF` trigger) of a column a statement sets, whether its value
// changed or not, so an edit that changes only a line's amounts would
// otherwise rewrite its entries in every index by product or unit.
// `unchanged`, when given, names the children stored as the list has them:
// they stay, and are not written (nor sent as changes).
template <class Child, class IdOf>
void reconcile_children(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                        const domain::shared::Uuid& parent_id, const std::vector<Child>& children,
                        domain::shared::Timestamp now, const ChildTable& table, IdOf&& id_of,
                        const ChildStatement<Child>& update, const ChildStatement<Child>& insert,
                        const ChildStatement<Child>& narrow = {},
                        const std::function<bool(const Child&)>& unchanged = {}) {
  std::unordered_set<domain::shared::Uuid> keep;
  keep.reserve(children.size());
  for (const auto& child : children) keep.insert(id_of(child));
  detail::soft_delete_missing_children(tx, tenant_id, parent_id, keep, now, table);

  const auto backend = tx.backend();
  for (const auto& child : children) {
    if (unchanged && unchanged(child)) continue;
    if (narrow) {
      const db::Statement first = narrow(child, backend);
      if (!first.sql.empty() && tx.execute(first.sql, first.values) > 0) continue;
    }
    const db::Statement up = update(child, backend);
    if (tx.execute(up.sql, up.values) == 0) {
      const db::Statement in = insert(child, backend);
      tx.execute(in.sql, in.values);
    }
  }
}

// The same with step 3 done by multi-row upserts in chunks
// (persistence/utils/multi_row.hpp): `upsert(rows)` is the statement writing
// `rows` children (inserting a new one, updating a stored one), `append`
// adds one child's values to a statement's.
template <class Child, class IdOf>
void reconcile_children_in_rows(
    db::Executor& tx, const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& parent_id,
    const std::vector<Child>& children, domain::shared::Timestamp now, const ChildTable& table,
    IdOf&& id_of, const std::function<std::string(std::size_t rows)>& upsert,
    const std::function<void(db::Values&, const Child&, db::BackendKind)>& append) {
  std::unordered_set<domain::shared::Uuid> keep;
  keep.reserve(children.size());
  for (const auto& child : children) keep.insert(id_of(child));
  detail::soft_delete_missing_children(tx, tenant_id, parent_id, keep, now, table);

  const auto backend = tx.backend();
  in_row_chunks(children.size(), [&](std::size_t first, std::size_t rows) {
    db::Values values;
    for (std::size_t r = first; r < first + rows; ++r) append(values, children[r], backend);
    tx.execute(upsert(rows), values);
  });
}

}  // namespace ferrovane::persistence::utils
