// The steps every returns use case takes alike: the permission, the
// transaction and its commit, the audit row, and the request's texts, dates
// and amounts as the server's columns will hold them. `Services` is any
// services struct with `check`, `transactions`, `audit`, `clock` and `ids`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/returns/return_lines.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/column_text.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::application::returns::steps {

using domain::errors::ReturnsError;

inline ReturnsError internal(std::string text) {
  return ReturnsError(ReturnsError::Variant::Internal, std::move(text));
}
inline ReturnsError repository(std::string text) {
  return ReturnsError(ReturnsError::Variant::Repository, std::move(text));
}
[[noreturn]] inline void refuse(std::string text) {
  throw ReturnsError(ReturnsError::Variant::Validation, std::move(text));
}
// A return's status move, refused with its text ("Invalid status
// transition: from Draft to Completed") when the life of a return forbids it.
inline void refuse_move(domain::returns::ReturnStatus from, domain::returns::ReturnStatus to) {
  if (auto text = domain::returns::refused_return_transition(from, to))
    throw ReturnsError(ReturnsError::Variant::InvalidStatusTransition, std::move(*text));
}
// Another area's failure as this area shows it: the carried text of a
// validation, the display of anything else ("Purchase order not found").
inline std::string text_of(const domain::errors::ApplicationError& e) {
  return e.payload().empty() ? e.message() : e.payload_text(0);
}

template <class Services>
void require(const Services& s, std::string_view code) {
  try {
    s.check(code);
  } catch (const domain::errors::AccessError& e) {
    throw ReturnsError::from(e);
  }
}

template <class Services>
persistence::db::Transaction begin(const Services& s) {
  try {
    return s.transactions.begin();
  } catch (const domain::errors::ApplicationError& e) {
    throw internal(e.message());
  }
}

// One read transaction for a read of several statements, so that they all
// see the same state of the file.
template <class Services>
persistence::db::Transaction begin_read(const Services& s) {
  try {
    return s.transactions.begin_read();
  } catch (const domain::errors::ApplicationError& e) {
    throw internal(e.message());
  }
}

inline void commit(persistence::db::Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw internal(e.what());
  }
}

template <class Services>
void audit(const Services& s, persistence::db::Transaction& tx,
           const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
           std::string action, std::string resource_type, const domain::shared::Uuid& id,
           std::optional<nlohmann::json> before, std::optional<nlohmann::json> after) {
  try {
    s.audit.insert(tx, domain::foundation::AuditLogEntry::create(
                           s.clock, s.ids, tenant_id, user_id, std::move(action),
                           std::move(resource_type), id, std::move(before), std::move(after)));
  } catch (const domain::errors::ApplicationError& e) {
    throw internal(e.message());
  }
}

// A free text without NUL (its column has no length limit).
inline void require_text(std::string_view label, const std::optional<std::string>& text) {
  if (!text) return;
  if (auto failure = domain::shared::column_text_failure(label, *text, 0))
    refuse(std::move(*failure));
}

// A real day, written in full ("2026-3-1" is "2026-03-01").
inline std::string day(std::string_view label, std::string_view text) {
  auto parsed = domain::shared::BusinessDate::parse(text);
  if (!parsed) refuse(std::string(label) + " must be a YYYY-MM-DD date");
  return parsed.value().to_text();
}

// A line's quantity (> 0) and cost (>= 0) at their stored four places.
inline domain::shared::Decimal line_quantity(const domain::shared::Decimal& quantity,
                                             const domain::shared::Uuid& product) {
  auto stored = domain::finance::stored_money(quantity);
  if (!stored.is_positive())
    refuse("stockQuantity must be greater than zero for item " + product.to_string());
  return stored;
}
inline std::optional<domain::shared::Decimal> line_cost(
    const std::optional<domain::shared::Decimal>& cost, const domain::shared::Uuid& product) {
  if (!cost) return cost;
  auto stored = domain::finance::stored_money(*cost);
  if (stored.is_negative()) refuse("unitCost cannot be negative for item " + product.to_string());
  return stored;
}

}  // namespace ferrovane::application::returns::steps
