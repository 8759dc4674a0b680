// The steps every returns use case takes alike: the permission, the
// transaction and its commit, the audit row, and the request's texts, dates
// and amounts as the server's columns will hold them. `Services` is any
// services struct with `check`, `transactions`, `audit`, `clock` and `ids`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// What a return's stored lines take back from each order line they name,
// checked again when the return takes effect (closing, completing): what an
// order line holds may have moved since the draft, by deliveries, damage or
// another live return, one entered on another device and arrived since
// included. Lines naming no order line take no part.
class TakenBack {
 public:
  void add(const std::optional<domain::shared::Uuid>& order_line,
           const domain::shared::Decimal& quantity) {
    if (!order_line) return;
    if (!sums_.contains(*order_line)) order_lines_.push_back(*order_line);
    sums_[*order_line] += quantity;
  }
  // The order lines named, in the order the lines first name them.
  [[nodiscard]] const std::vector<domain::shared::Uuid>& order_lines() const {
    return order_lines_;
  }
  // `now` is what the named order lines hold now, the return itself left
  // out; an order line missing from it (its order cancelled or deleted
  // since) refuses the return naming `product`.
  void refuse_beyond(const std::vector<domain::returns::ReturnableLine>& now,
                     const domain::shared::Uuid& product) const {
    std::size_t found = 0;
    for (const auto& l : now) {
      const auto it = sums_.find(l.order_item_id);
      if (it == sums_.end()) continue;
      ++found;
      if (it->second > l.remaining())
        refuse(
            "Total return quantity cannot exceed the quantity delivered on the source order line");
    }
    if (found != sums_.size()) {
      refuse("Return line for product " + product.to_string() +
             " must come from a delivered order line of this party");
    }
  }

 private:
  std::map<domain::shared::Uuid, domain::shared::Decimal> sums_;
  std::vector<domain::shared::Uuid> order_lines_;
};

}  // namespace ferrovane::application::returns::steps
