/*
 * Folds posted share movements into maps keyed by id: a holding per holder, a count of issued
 * shares per class, and the name and par value of each given class. The constructor runs the whole
 * sequence itself. A caller that builds up step by step has to leave out unposted transactions,
 * because a posting carries no status to test. finish() takes the total from the balances as they
 * stand, so a later post() leaves total() and the percentages behind until finish() runs again.
 */
#include "domain/governance/holdings.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ferrovane::domain::governance {

using shared::Decimal;
using shared::Uuid;

std::size_t EquityHoldings::IdHash::operator()(const Uuid& id) const noexcept {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  // Read in the machine's own byte order, so the hash suits maps in memory and not stored values.
  std::memcpy(&high, id.bytes().data(), 8);
  std::memcpy(&low, id.bytes().data() + 8, 8);
  // Time-ordered ids differ mostly in their last bytes and the time's low
  // bits: both halves go through one multiply, and its high half is folded in.
  const auto mixed =
      static_cast<shared::uint128_t>(high ^ (low * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
  return static_cast<std::size_t>(static_cast<std::uint64_t>(mixed) ^
                                  static_cast<std::uint64_t>(mixed >> 64));
}

EquityHoldings::EquityHoldings(const std::vector<ShareClass>& classes,
                               const std::vector<EquityTransaction>& transactions) {
  add_classes(classes);
  for (const auto& t : transactions) {
    if (t.status != EquityTransactionStatus::Posted) continue;
    post(EquityPosting{t.id, t.tx_date, t.tx_type, t.share_class_id, t.from_holder_id,
                       t.to_holder_id, t.shares});
  }
  finish();
}

void EquityHoldings::add_classes(const std::vector<ShareClass>& classes) {
  // A class id given twice keeps the later name and par value.
  for (const auto& c : classes) classes_[c.id] = ClassInfo{c.name, c.par_value};
}

void EquityHoldings::post(const EquityPosting& p) {
  switch (p.tx_type) {
    case EquityTransactionType::Issue:
      if (p.to_holder_id) add(*p.to_holder_id, p, true);
      // Issued shares grow even when the issue names no holder; the first issue of a class starts
      // from the zero that operator[] creates.
      issued_[p.share_class_id] = Decimal::add(issued_[p.share_class_id], p.shares);
      break;
    case EquityTransactionType::Transfer:
      if (p.from_holder_id) add(*p.from_holder_id, p, false);
      // A transfer from a holder to itself nets to zero, yet its incoming side can still name the
      // holder's class.
      if (p.to_holder_id) add(*p.to_holder_id, p, true);
      break;
    case EquityTransactionType::Buyback:
      if (p.from_holder_id) add(*p.from_holder_id, p, false);
      break;
  }
}

void EquityHoldings::finish() {
  // Starting from zero lets finish() run again. Negative balances are left out: 60, 40 and -10
  // give 100, not 90.
  total_ = Decimal();
  for (const auto& [id, h] : holdings_)
    if (h.balance.is_positive()) total_ = Decimal::add(total_, h.balance);
}

void EquityHoldings::add(const Uuid& holder, const EquityPosting& p, bool incoming) {
  Holding& h = holdings_[holder];
  const Decimal delta = incoming ? p.shares : p.shares.negated();
  h.balance = Decimal::add(h.balance, delta);
  auto it = std::find_if(h.by_class.begin(), h.by_class.end(),
                         [&](const auto& entry) { return entry.first == p.share_class_id; });
  if (it == h.by_class.end())
    h.by_class.emplace_back(p.share_class_id, delta);
  else
    it->second = Decimal::add(it->second, delta);
  // The earliest incoming transaction names the class: the earliest date, then the smallest id.
  if (incoming && (!h.first_class || p.tx_date < h.first_date ||
                   (p.tx_date == h.first_date && p.id < h.first_id))) {
    h.first_class = p.share_class_id;
    // The posting only views its date, so the text is copied to outlive the row it came from.
    h.first_date = std::string(p.tx_date);
    h.first_id = p.id;
  }
}

std::optional<HolderStake> EquityHoldings::stake(const Uuid& holder_id) const {
  const auto it = holdings_.find(holder_id);
  if (it == holdings_.end() || !it->second.balance.is_positive()) return std::nullopt;
  const Holding& h = it->second;
  HolderStake s;
  s.shares_held = h.balance;
  s.class_id = h.first_class;
  if (h.first_class)
    if (auto c = classes_.find(*h.first_class); c != classes_.end()) s.class_name = c->second.name;
  if (total_.is_positive())
    s.equity_percent =
        Decimal::round_half_even(Decimal::mul(Decimal::div(h.balance, total_), Decimal(100)), 4);
  Decimal value;
  // Rounding waits for the full sum so that class roundings do not pile up: 10 shares at par 2.5
  // and 4 of a class not given make 25 + 4 = 29. A class gone negative takes its value away.
  for (const auto& [class_id, shares] : h.by_class) {
    const auto c = classes_.find(class_id);
    value = Decimal::add(value,
                         c == classes_.end() ? shares : Decimal::mul(shares, c->second.par_value));
  }
  s.value = Decimal::round_half_even(value, 4);
  return s;
}

// Unlike stake(), this hands back a negative balance as it is.
Decimal EquityHoldings::balance(const Uuid& holder_id) const {
  const auto it = holdings_.find(holder_id);
  return it == holdings_.end() ? Decimal() : it->second.balance;
}

Decimal EquityHoldings::balance(const Uuid& holder_id, const Uuid& class_id) const {
  const auto it = holdings_.find(holder_id);
  if (it == holdings_.end()) return Decimal();
  for (const auto& [id, shares] : it->second.by_class)
    if (id == class_id) return shares;
  return Decimal();
}

Decimal EquityHoldings::issued(const Uuid& class_id) const {
  const auto it = issued_.find(class_id);
  return it == issued_.end() ? Decimal() : it->second;
}

}  // namespace ferrovane::domain::governance
