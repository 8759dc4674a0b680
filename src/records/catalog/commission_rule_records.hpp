// The commission rule records: the input of the create and update commands
// (a rule with its complete tier list) and the rule as stored and answered.
// The stored record is also the audit state and the outbox fallback payload
// (value form).
//
// Reading only checks JSON kinds and presence; the use cases check values.
// A decimal is a JSON number or a string holding a decimal number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::catalog {

using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// One price band of the submitted list. An id names a live tier of the rule
// that stays (its row is kept); no id, or an id that is not a live tier of
// the rule, makes a new tier.
struct CommissionRuleTierInput {
  std::optional<Uuid> id;
  Decimal min_price;
  std::optional<Decimal> max_price;
  Decimal amount_per_unit;
};

struct CommissionRuleInput {
  std::string name;
  Uuid unit_id;
  std::optional<std::string> notes;
  std::vector<CommissionRuleTierInput> tiers;
};

// One live tier; no max price is an open upper end.
struct CommissionRuleTierRecord {
  Uuid id;
  Decimal min_price;
  std::optional<Decimal> max_price;
  Decimal amount_per_unit;
  friend bool operator==(const CommissionRuleTierRecord&,
                         const CommissionRuleTierRecord&) = default;
};

// A live rule with its unit's name and symbol (none when the unit row is
// missing), its live tiers by ascending min price and the number of live
// products that use it.
struct CommissionRuleRecord {
  Uuid id;
  std::string name;
  Uuid unit_id;
  std::optional<std::string> unit_name;
  std::optional<std::string> unit_symbol;
  std::optional<std::string> notes;
  std::vector<CommissionRuleTierRecord> tiers;
  std::int64_t product_count = 0;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

}  // namespace ferrovane::records::catalog

namespace ferrovane::records {

namespace cat = catalog;

template <>
inline constexpr auto describe<cat::CommissionRuleTierInput> = record<cat::CommissionRuleTierInput>(
    "CommissionRuleTierInput", opt<&cat::CommissionRuleTierInput::id>("id"),
    req<&cat::CommissionRuleTierInput::min_price>("minPrice"),
    opt<&cat::CommissionRuleTierInput::max_price>("maxPrice"),
    req<&cat::CommissionRuleTierInput::amount_per_unit>("amountPerUnit"));

template <>
inline constexpr auto describe<cat::CommissionRuleInput> = record<cat::CommissionRuleInput>(
    "CommissionRuleInput", req<&cat::CommissionRuleInput::name>("name"),
    req<&cat::CommissionRuleInput::unit_id>("unitId"),
    opt<&cat::CommissionRuleInput::notes>("notes"), req<&cat::CommissionRuleInput::tiers>("tiers"));

template <>
inline constexpr auto describe<cat::CommissionRuleTierRecord> =
    record<cat::CommissionRuleTierRecord>(
        "CommissionRuleTierRecord", req<&cat::CommissionRuleTierRecord::id>("id"),
        req<&cat::CommissionRuleTierRecord::min_price>("minPrice"),
        opt<&cat::CommissionRuleTierRecord::max_price>("maxPrice"),
        req<&cat::CommissionRuleTierRecord::amount_per_unit>("amountPerUnit"));

template <>
inline constexpr auto describe<cat::CommissionRuleRecord> = record<cat::CommissionRuleRecord>(
    "CommissionRuleRecord", req<&cat::CommissionRuleRecord::id>("id"),
    req<&cat::CommissionRuleRecord::name>("name"),
    req<&cat::CommissionRuleRecord::unit_id>("unitId"),
    opt<&cat::CommissionRuleRecord::unit_name>("unitName"),
    opt<&cat::CommissionRuleRecord::unit_symbol>("unitSymbol"),
    opt<&cat::CommissionRuleRecord::notes>("notes"),
    req<&cat::CommissionRuleRecord::tiers>("tiers"),
    req<&cat::CommissionRuleRecord::product_count>("productCount"),
    req<&cat::CommissionRuleRecord::version>("version"),
    req<&cat::CommissionRuleRecord::created_at>("createdAt"),
    req<&cat::CommissionRuleRecord::updated_at>("updatedAt"));

}  // namespace ferrovane::records
