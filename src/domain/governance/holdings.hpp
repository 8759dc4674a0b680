// The shares each equity holder holds, walked once from the posted equity
// transactions: the holder list, the cap table and the approval check all
// read it. Drafts and cancelled transactions count for nothing.
//
// A holder's balance adds up every class it holds; its shown class is the
// class of its earliest posted incoming transaction (earliest date, then
// smallest id), and its value is taken class by class (each class's shares
// at that class's par value, 1 where the class is not among the given
// classes), so a holder of two classes is valued at both pars. Percentages
// and values are rounded to four places, ties to even; shares held are not
// rounded. The total is the sum of the positive balances of every holder
// the transactions name, listed or not.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/governance/equity.hpp"

namespace ferrovane::domain::governance {

struct HolderStake {
  shared::Decimal shares_held;
  std::optional<shared::Uuid> class_id;
  std::optional<std::string> class_name;  // absent when the class is not among the given ones
  std::optional<shared::Decimal> equity_percent;  // absent when the total is not above zero
  shared::Decimal value;
};

// What the walk reads of one posted transaction (the list's rows hand it
// over as they are stepped, without building the whole transaction).
struct EquityPosting {
  shared::Uuid id;
  std::string_view tx_date;
  EquityTransactionType tx_type = EquityTransactionType::Issue;
  shared::Uuid share_class_id;
  std::optional<shared::Uuid> from_holder_id;
  std::optional<shared::Uuid> to_holder_id;
  shared::Decimal shares;
};

class EquityHoldings {
 public:
  // Throws shared::DecimalError when a sum or product leaves the decimal's range.
  EquityHoldings(const std::vector<ShareClass>& classes,
                 const std::vector<EquityTransaction>& transactions);
  // Built up instead: the classes, then each posted transaction, then finish().
  EquityHoldings() = default;
  void add_classes(const std::vector<ShareClass>& classes);
  void post(const EquityPosting& posting);
  void finish();

  // The holder's stake when its balance is above zero.
  std::optional<HolderStake> stake(const shared::Uuid& holder_id) const;
  // The balance over all classes (zero for a holder no posted transaction names).
  shared::Decimal balance(const shared::Uuid& holder_id) const;
  // The balance in one class.
  shared::Decimal balance(const shared::Uuid& holder_id, const shared::Uuid& class_id) const;
  // Shares of posted issues of the class (transfers and buybacks leave it).
  shared::Decimal issued(const shared::Uuid& class_id) const;
  const shared::Decimal& total() const { return total_; }

 private:
  struct Holding {
    shared::Decimal balance;
    std::vector<std::pair<shared::Uuid, shared::Decimal>> by_class;
    std::optional<shared::Uuid> first_class;
    std::string first_date;  // of the earliest incoming transaction
    shared::Uuid first_id;
  };
  struct ClassInfo {
    std::string name;
    shared::Decimal par_value;
  };

  // The walk looks a holder up for every posted transaction: the two halves
  // of the id mixed at once, rather than a multiply for each of its bytes.
  struct IdHash {
    std::size_t operator()(const shared::Uuid& id) const noexcept;
  };

  void add(const shared::Uuid& holder, const EquityPosting& p, bool incoming);

  std::unordered_map<shared::Uuid, Holding, IdHash> holdings_;
  std::unordered_map<shared::Uuid, ClassInfo, IdHash> classes_;
  std::unordered_map<shared::Uuid, shared::Decimal, IdHash> issued_;
  shared::Decimal total_;
};

}  // namespace ferrovane::domain::governance
