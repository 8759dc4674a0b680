#include "domain/customer_programs/loyalty.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ferrovane::domain::customer_programs {

namespace {

constexpr std::array<std::pair<ConversionMode, std::string_view>, 2> kConversionModeTexts{{
    {ConversionMode::FixedValue, "fixed_value"},
    {ConversionMode::PercentDiscount, "percent_discount"},
}};
constexpr std::array<std::pair<EarnBasis, std::string_view>, 4> kEarnBasisTexts{{
    {EarnBasis::PreDiscountPreTax, "pre_discount_pre_tax"},
    {EarnBasis::PreDiscountPostTax, "pre_discount_post_tax"},
    {EarnBasis::PostDiscountPreTax, "post_discount_pre_tax"},
    {EarnBasis::PostDiscountPostTax, "post_discount_post_tax"},
}};
constexpr std::array<std::pair<PointsEntryType, std::string_view>, 4> kEntryTypeTexts{{
    {PointsEntryType::Earn, "earn"},
    {PointsEntryType::Redeem, "redeem"},
    {PointsEntryType::Expire, "expire"},
    {PointsEntryType::Adjust, "adjust"},
}};

template <class E, std::size_t N>
std::string_view loyalty_text_in(const std::array<std::pair<E, std::string_view>, N>& table,
                                 E value) {
  for (const auto& [v, text] : table)
    if (v == value) return text;
  return table[0].second;
}

template <class E, std::size_t N>
std::optional<E> loyalty_parse_in(const std::array<std::pair<E, std::string_view>, N>& table,
                                  std::string_view text) {
  for (const auto& [v, t] : table)
    if (t == text) return v;
  return std::nullopt;
}

}  // namespace

std::string_view text_of(ConversionMode mode) {
  return loyalty_text_in(kConversionModeTexts, mode);
}
std::string_view text_of(EarnBasis basis) {
  return loyalty_text_in(kEarnBasisTexts, basis);
}
std::string_view text_of(PointsEntryType type) {
  return loyalty_text_in(kEntryTypeTexts, type);
}

std::optional<ConversionMode> parse_conversion_mode(std::string_view text) {
  return loyalty_parse_in(kConversionModeTexts, text);
}
std::optional<EarnBasis> parse_earn_basis(std::string_view text) {
  return loyalty_parse_in(kEarnBasisTexts, text);
}
std::optional<PointsEntryType> parse_points_entry_type(std::string_view text) {
  return loyalty_parse_in(kEntryTypeTexts, text);
}

ConversionMode conversion_mode_from_stored(std::string_view text) {
  return text == "percent_discount" ? ConversionMode::PercentDiscount : ConversionMode::FixedValue;
}
EarnBasis earn_basis_from_stored(std::string_view text) {
  return parse_earn_basis(text).value_or(EarnBasis::PostDiscountPreTax);
}
PointsEntryType points_entry_type_from_stored(std::string_view text) {
  return parse_points_entry_type(text).value_or(PointsEntryType::Earn);
}

namespace loyalty_setting {

std::optional<std::string> validate(const Values& v) {
  const Decimal zero;
  if (v.conversion_value < zero) return "conversion_value must be >= 0";
  if (v.redeem_max_percent &&
      (*v.redeem_max_percent < zero || *v.redeem_max_percent > Decimal(100)))
    return "redeem_max_percent must be between 0 and 100 when set";
  if (v.points_expire_days && *v.points_expire_days < 1)
    return "points_expire_days must be >= 1 when set";
  return std::nullopt;
}

std::optional<BusinessDate> expiry_date(const BusinessDate& entry_date,
                                        std::optional<std::int64_t> points_expire_days,
                                        bool& out_of_range) {
  out_of_range = false;
  if (!points_expire_days) return std::nullopt;
  using namespace std::chrono;
  const auto last = sys_days(year_month_day(year(9999), month(12), day(31)));
  const auto room = (last - entry_date.days()).count();
  if (*points_expire_days > room) {
    out_of_range = true;
    return std::nullopt;
  }
  return entry_date.add_days(*points_expire_days);
}

}  // namespace loyalty_setting

namespace points_ledger {

std::optional<std::string> check_points_sign(PointsEntryType type, const Decimal& points) {
  const Decimal zero;
  switch (type) {
    case PointsEntryType::Earn:
      if (!(points > zero)) return "earn entries must have positive points";
      break;
    case PointsEntryType::Redeem:
      if (!(points < zero)) return "redeem entries must have negative points";
      break;
    case PointsEntryType::Expire:
      if (!(points < zero)) return "expire entries must have negative points";
      break;
    case PointsEntryType::Adjust:
      break;
  }
  return std::nullopt;
}

namespace {

// The expiries of earn entries among `moves` (whether or not the earn entry
// is there) with what their returns give back, and whether a move is a
// return of one of them.
struct Returns {
  std::unordered_map<shared::Uuid, Decimal> given;
  bool holds(const LedgerMove& m) const {
    return m.returned_expiry && given.contains(*m.returned_expiry);
  }
};
Returns returns_of(const std::vector<LedgerMove>& moves) {
  Returns r;
  for (const auto& m : moves)
    if (m.type == PointsEntryType::Expire && m.expired_earn) r.given.emplace(m.id, Decimal{});
  for (const auto& m : moves)
    if (r.holds(m)) r.given[*m.returned_expiry] += m.points;
  return r;
}

}  // namespace

std::vector<EarnRest> earn_rests(const std::vector<LedgerMove>& moves) {
  const Decimal zero;
  const Returns returns = returns_of(moves);
  // The lots in order (earn entries and positive adjustments) with what each holds.
  struct Lot {
    const LedgerMove* move;
    Decimal rest;
  };
  std::vector<Lot> lots;
  std::unordered_map<shared::Uuid, std::size_t> lot_of_earn;
  Decimal taken;  // what the negative entries without a lot of their own take, as a positive sum
  for (const auto& m : moves) {
    if (returns.holds(m)) continue;
    if (m.points > zero && (m.type == PointsEntryType::Earn || m.type == PointsEntryType::Adjust)) {
      if (m.type == PointsEntryType::Earn) lot_of_earn.emplace(m.id, lots.size());
      lots.push_back({&m, m.points});
    }
  }
  for (const auto& m : moves) {
    if (!(m.points < zero) || returns.holds(m)) continue;
    Decimal amount = -m.points;
    if (m.type == PointsEntryType::Expire && m.expired_earn) {
      // What its returns gave back it never took.
      amount -= returns.given.at(m.id);
      if (!(amount > zero)) continue;
      if (auto found = lot_of_earn.find(*m.expired_earn); found != lot_of_earn.end()) {
        Lot& lot = lots[found->second];
        if (lot.rest >= amount) {
          lot.rest -= amount;
        } else {
          // More than the lot held (an expiry recorded under another rule):
          // the excess comes off the lots in order like any other use.
          taken += amount - lot.rest;
          lot.rest = zero;
        }
        continue;
      }
    }
    taken += amount;
  }
  for (auto& lot : lots) {
    if (!(taken > zero)) break;
    const Decimal used = lot.rest < taken ? lot.rest : taken;
    lot.rest -= used;
    taken -= used;
  }
  std::vector<EarnRest> out;
  for (const auto& lot : lots)
    if (lot.move->type == PointsEntryType::Earn) out.push_back({lot.move->id, lot.rest});
  return out;
}

std::vector<ExpiryReturn> expiry_returns(const std::vector<LedgerMove>& moves) {
  const Decimal zero;
  const Returns returns = returns_of(moves);
  std::unordered_set<shared::Uuid> earns;
  for (const auto& m : moves)
    if (m.type == PointsEntryType::Earn && m.points > zero) earns.insert(m.id);
  // The expiries of the earn entries held, as they were recorded.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const auto& m = moves[i];
    if (m.type == PointsEntryType::Expire && m.expired_earn && earns.contains(*m.expired_earn))
      order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return moves[a].created_at < moves[b].created_at;
  });
  // What each expiry judged so far should have taken.
  std::unordered_map<shared::Uuid, Decimal> should;
  std::unordered_map<shared::Uuid, Decimal> owed;
  for (const std::size_t at : order) {
    const LedgerMove& expiry = moves[at];
    std::vector<LedgerMove> known;
    known.reserve(moves.size());
    for (std::size_t i = 0; i < moves.size(); ++i) {
      const LedgerMove& m = moves[i];
      if (i == at || returns.holds(m)) continue;
      if (m.type == PointsEntryType::Expire && m.expired_earn && earns.contains(*m.expired_earn)) {
        const auto judged = should.find(m.id);
        if (judged == should.end() || !(judged->second > zero)) continue;
        LedgerMove as_it_should = m;
        as_it_should.points = -judged->second;
        known.push_back(std::move(as_it_should));
        continue;
      }
      const bool lot =
          m.points > zero && (m.type == PointsEntryType::Earn || m.type == PointsEntryType::Adjust);
      if (lot || (m.points < zero && m.created_at <= expiry.created_at)) known.push_back(m);
    }
    const Decimal took = expiry.points < zero ? -expiry.points : zero;
    Decimal rest;
    for (const auto& r : earn_rests(known))
      if (r.id == *expiry.expired_earn) rest = r.rest;
    const Decimal kept = rest < took ? rest : took;
    should[expiry.id] = kept;
    owed[expiry.id] = took - kept;
  }
  std::unordered_map<shared::Uuid, std::size_t> counted;
  for (const auto& m : moves)
    if (returns.holds(m)) ++counted[*m.returned_expiry];
  std::vector<ExpiryReturn> out;
  for (const auto& m : moves) {
    const auto found = owed.find(m.id);
    if (found == owed.end()) continue;
    const auto n = counted.find(m.id);
    out.push_back(
        {m.id, found->second, returns.given.at(m.id), n == counted.end() ? 0 : n->second});
  }
  return out;
}

}  // namespace points_ledger

}  // namespace ferrovane::domain::customer_programs
