/*
 * Turns governance values into bound parameters and cells back into values, and picks codes for
 * new records. Decimals are rounded before they are bound, so a caller can keep in memory the very
 * digits it stores. The optional helpers bind a missing value as a NULL of the column's kind and
 * read an absent one back as an empty optional.
 */
#include "persistence/governance/governance_values.hpp"

#include "domain/finance/transaction.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/utils/doc_numbers.hpp"

namespace ferrovane::persistence::governance {

using domain::shared::Decimal;
using domain::shared::Timestamp;

Decimal stored_decimal(const Decimal& value) {
  return domain::finance::stored_money(value);
}

db::Value decimal_value(const Decimal& value) {
  return db::Value::decimal(stored_decimal(value));
}

Decimal decimal_at(const db::Row& row, std::string_view column) {
  return Decimal::rescale(db::decimal_column(row, column), 4);
}

std::optional<Decimal> optional_decimal_at(const db::Row& row, std::string_view column) {
  auto value = db::optional_decimal_column(row, column);
  if (!value) return std::nullopt;
  return Decimal::rescale(*value, 4);
}

// Only a missing optional becomes NULL; a present but empty string is bound as text.
db::Value text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}

db::Value stamp_value(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}

db::Value optional_stamp_value(db::BackendKind b, const std::optional<Timestamp>& t) {
  return t ? stamp_value(b, *t) : db::Value::null(db::ValueKind::timestamp);
}

Timestamp stamp_at(const db::Row& row, std::string_view column) {
  return Timestamp::from_sys_time(row.timestamp(column).utc);
}

std::optional<Timestamp> optional_stamp_at(const db::Row& row, std::string_view column) {
  auto t = row.optional_timestamp(column);
  if (!t) return std::nullopt;
  return Timestamp::from_sys_time(t->utc);
}

std::string draw_free_code(db::Executor& tx, std::string_view table,
                           const domain::shared::Uuid& tenant_id, std::string_view doc_type,
                           const domain::shared::Clock& clock) {
  // The table name becomes part of the statement, so it has to be a name fixed in code. Only live
  // rows block a code: one held by a soft-deleted row counts as free.
  const std::string taken = "SELECT 1 AS taken FROM " + std::string(table) +
                            " WHERE tenant_id = $1 AND code = $2 AND deleted_at IS NULL";
  std::string code;
  for (int attempt = 0; attempt < kCodeTries; ++attempt) {
    code = utils::next_document_number(tx, tenant_id, doc_type, clock);
    if (!tx.fetch_optional(taken, {db::uuid_value(tx.backend(), tenant_id), db::Value::text(code)}))
      return code;
  }
  return code;
}

}  // namespace ferrovane::persistence::governance
