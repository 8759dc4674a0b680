// Decoding every row of a result into records, all or nothing.
//
// Rows are decoded in order, one at a time, straight into the list; the
// first row that fails stops the walk, later rows are never looked at, and
// the operation fails with that row's error instead of returning a partial
// list. Two ways of failing exist:
//   - decoders that read columns throw db::Error; decode_all lets it through
//     and the repository maps it like any database error (its Repository
//     variant with the error's display text);
//   - area decoders that report a failure as text (Result<T>): decode_all_text
//     turns the first text into the area's Repository variant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/result.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row.hpp"

namespace ferrovane::persistence::utils {

template <class Decode>
auto decode_all(const std::vector<db::Row>& rows, Decode&& decode) {
  using T = std::decay_t<decltype(decode(rows.front()))>;
  std::vector<T> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(decode(row));
  return out;
}

template <class AreaError, class Decode>
auto decode_all_text(const std::vector<db::Row>& rows, Decode&& decode) {
  using R = std::decay_t<decltype(decode(rows.front()))>;
  using T = std::decay_t<decltype(std::declval<R&>().value())>;
  std::vector<T> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    R decoded = decode(row);
    if (!decoded) throw AreaError(AreaError::Variant::Repository, std::string(decoded.error()));
    out.push_back(std::move(decoded).value());
  }
  return out;
}

// One day of the per-day profit-and-loss reads: the text column "date" and
// the figures the caller's decoder reads from the same row. A date that
// cannot be read is the area's Repository error with the read error's text;
// the figures decoder's own (area) error passes through unchanged.
template <class AreaError, class DecodeFigures>
auto pnl_day_from_row(const db::Row& row, DecodeFigures&& decode_figures) {
  std::string date;
  try {
    date = row.text("date");
  } catch (const db::Error& e) {
    throw AreaError(AreaError::Variant::Repository, std::string(e.what()));
  }
  return std::make_pair(std::move(date), decode_figures(row));
}

// The share of one investment in a profit pool
// (SELECT id, investment_id, share_percent FROM investment_profit_pool_members ...).
struct ProfitPoolMemberShare {
  domain::shared::Uuid id;
  domain::shared::Uuid investment_id;
  domain::shared::Decimal share_percent;
  friend bool operator==(const ProfitPoolMemberShare&, const ProfitPoolMemberShare&) = default;
};
ProfitPoolMemberShare profit_pool_member_share_from_row(const db::Row& row);

// One price band of a commission rule; no max_price means no upper bound.
struct CommissionTierRow {
  domain::shared::Uuid id;
  domain::shared::Decimal min_price;
  std::optional<domain::shared::Decimal> max_price;
  domain::shared::Decimal amount_per_unit;
  friend bool operator==(const CommissionTierRow&, const CommissionTierRow&) = default;
};
CommissionTierRow commission_tier_from_row(const db::Row& row);

// One input line of a product recipe.
struct RecipeLineRow {
  domain::shared::Uuid id;
  domain::shared::Uuid input_product_id;
  domain::shared::Uuid unit_id;
  domain::shared::Decimal quantity_per_unit;
  std::int32_t sort_order = 0;
  friend bool operator==(const RecipeLineRow&, const RecipeLineRow&) = default;
};
RecipeLineRow recipe_line_from_row(const db::Row& row);

}  // namespace ferrovane::persistence::utils
