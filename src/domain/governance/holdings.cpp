#include "domain/governance/holdings.hpp"

#include <algorithm>

namespace ferrovane::domain::governance {

using shared::Decimal;
using shared::Uuid;

namespace {

bool holdings_earlier(const EquityTransaction& a, const EquityTransaction& b) {
  if (a.tx_date != b.tx_date) return a.tx_date < b.tx_date;
  return a.id < b.id;
}

}  // namespace

EquityHoldings::EquityHoldings(const std::vector<ShareClass>& classes,
                               const std::vector<EquityTransaction>& transactions) {
  for (const auto& c : classes) classes_[c.id] = ClassInfo{c.name, c.par_value};
  for (const auto& t : transactions) {
    if (t.status != EquityTransactionStatus::Posted) continue;
    switch (t.tx_type) {
      case EquityTransactionType::Issue:
        if (t.to_holder_id) add(*t.to_holder_id, t, true);
        issued_[t.share_class_id] = Decimal::add(issued_[t.share_class_id], t.shares);
        break;
      case EquityTransactionType::Transfer:
        if (t.from_holder_id) add(*t.from_holder_id, t, false);
        if (t.to_holder_id) add(*t.to_holder_id, t, true);
        break;
      case EquityTransactionType::Buyback:
        if (t.from_holder_id) add(*t.from_holder_id, t, false);
        break;
    }
  }
  for (const auto& [id, h] : holdings_)
    if (h.balance.is_positive()) total_ = Decimal::add(total_, h.balance);
}

void EquityHoldings::add(const Uuid& holder, const EquityTransaction& t, bool incoming) {
  Holding& h = holdings_[holder];
  const Decimal delta = incoming ? t.shares : t.shares.negated();
  h.balance = Decimal::add(h.balance, delta);
  auto it = std::find_if(h.by_class.begin(), h.by_class.end(),
                         [&](const auto& entry) { return entry.first == t.share_class_id; });
  if (it == h.by_class.end())
    h.by_class.emplace_back(t.share_class_id, delta);
  else
    it->second = Decimal::add(it->second, delta);
  if (incoming && (h.first_incoming == nullptr || holdings_earlier(t, *h.first_incoming))) {
    h.first_incoming = &t;
    h.first_class = t.share_class_id;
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
  for (const auto& [class_id, shares] : h.by_class) {
    const auto c = classes_.find(class_id);
    value = Decimal::add(value,
                         c == classes_.end() ? shares : Decimal::mul(shares, c->second.par_value));
  }
  s.value = Decimal::round_half_even(value, 4);
  return s;
}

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
