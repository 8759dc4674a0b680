// The filter clauses of the order lists, shared by the sales-order page, its
// status counts and its options, and meant for the purchase-order lists too:
// a statement under construction (its text and its bound values, placeholders
// numbered in binding order), the equality filters, and the free-text search
// over header columns and the bill references of the order's live lines.
//
// The search text is only ever bound as a value: trimmed, lower-cased,
// with "\", "%" and "_" escaped, between two "%" (LIKE ... ESCAPE '\').
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/shared/uuid.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/value.hpp"

namespace ferrovane::persistence::trading {

struct SqlUnderConstruction {
  std::string sql;
  db::Values values;
  // "$n" for the next value to bind.
  [[nodiscard]] std::string next_placeholder() const {
    return "$" + std::to_string(values.size() + 1);
  }
  // Appends "<prefix>$n" and binds `value` as $n.
  void bind(std::string_view prefix, db::Value value);
};

// " AND <column> = $n" with the id, when given.
void push_id_filter(SqlUnderConstruction& q, db::BackendKind backend, std::string_view column,
                    const std::optional<domain::shared::Uuid>& id);

// The order's lines for the search: the table, its alias `i` and the column
// that names the order aliased `s`.
struct SearchLines {
  std::string_view table;
  std::string_view parent_column;
};
inline constexpr SearchLines kSalesOrderLines{"sales_order_items", "so_id"};
inline constexpr SearchLines kPurchaseOrderLines{"purchase_order_items", "po_id"};

// " AND (LOWER(c1) LIKE $n ESCAPE '\' OR ... OR EXISTS (SELECT 1 FROM <lines>
// i WHERE i.tenant_id = s.tenant_id AND i.<parent> = s.id AND i.deleted_at IS
// NULL AND LOWER(i.bill_reference) LIKE $n ESCAPE '\'))", one value for all;
// nothing for an absent or blank search.
void push_order_search(SqlUnderConstruction& q, const std::optional<std::string>& search,
                       std::span<const std::string_view> columns, SearchLines lines);

// The header columns a sales-order search looks at (customers c, quotations q).
inline constexpr std::array<std::string_view, 6> kSalesOrderSearchColumns{
    "s.so_number", "c.name", "c.code", "c.phone", "c.mobile", "q.quote_number"};

}  // namespace ferrovane::persistence::trading
