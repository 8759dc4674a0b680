/*
 * Answers questions about the declared record rules by linear search over constant tables, holding
 * no state that changes. A caller finds a table's rule by its exact name, gets null where there is
 * none, and passes the Lifecycle it found to the predicates, which scan that life's own lists. The
 * pointers and spans handed out refer to static data, so nobody frees them and they stay valid for
 * the whole run.
 */
#include "domain/shared/record_lifecycles.hpp"

#include <algorithm>
#include <vector>

namespace ferrovane::domain::shared::lifecycle {
namespace {

// The size must match the number of entries: too small fails to compile, but too large leaves null
// pointers at the end, which the lookups by table would dereference.
constexpr std::array<const Lifecycle*, 17> kLifecycles = {
    &kSalesOrder, &kPurchaseOrder,     &kSalesReturn, &kPurchaseReturn, &kExpense,
    &kPayrollRun, &kEquityTransaction, &kStockTake,   &kStockTransfer,  &kDelivery,
    &kQuotation,  &kProductionOrder,   &kDamageCase,  &kInvestment,     &kEarningPlan,
    &kProfitPool, &kTransaction};

constexpr std::array<const InUse*, 11> kInUse = {
    &kCustomerInUse, &kSupplierInUse, &kEquityHolderInUse,   &kShareClassInUse,
    &kLocationInUse, &kDriverInUse,   &kCommissionRuleInUse, &kUnitInUse,
    &kEmployeeInUse, &kInvestorInUse, &kDisplayPositionInUse};

constexpr std::array<const ArchivedByDelete*, 2> kArchivedByDelete = {&kUnitArchivedByDelete,
                                                                      &kProductArchivedByDelete};

}  // namespace

const ArchivedByDelete* archived_by_delete(std::string_view table) {
  const auto it = std::find_if(kArchivedByDelete.begin(), kArchivedByDelete.end(),
                               [&](const ArchivedByDelete* rule) { return rule->table == table; });
  return it == kArchivedByDelete.end() ? nullptr : *it;
}

const BroughtBackByKey* brought_back_by_key(std::string_view table) {
  const auto it = std::find_if(kBroughtBackByKey.begin(), kBroughtBackByKey.end(),
                               [&](const BroughtBackByKey& rule) { return rule.table == table; });
  // This array holds the declarations themselves rather than pointers to them, hence the address
  // of the element.
  return it == kBroughtBackByKey.end() ? nullptr : &*it;
}

std::span<const InUse* const> in_use_rules() {
  return kInUse;
}

const InUse* in_use_of(std::string_view table) {
  const auto it = std::find_if(kInUse.begin(), kInUse.end(),
                               [&](const InUse* rule) { return rule->table == table; });
  return it == kInUse.end() ? nullptr : *it;
}

std::span<const Lifecycle* const> lifecycles() {
  return kLifecycles;
}

const Lifecycle* lifecycle_of(std::string_view table) {
  const auto it = std::find_if(kLifecycles.begin(), kLifecycles.end(),
                               [&](const Lifecycle* life) { return life->table == table; });
  return it == kLifecycles.end() ? nullptr : *it;
}

bool allows(const Lifecycle& life, std::string_view from, std::string_view to) {
  return std::any_of(life.moves.begin(), life.moves.end(),
                     [&](const Move& m) { return m.from == from && m.to == to; });
}

// `seen` is both the queue and the visited set, so a cycle such as active to paused and back still
// ends. For a sales order from confirmed to deleted it grows to confirmed, completed, cancelled,
// deleted and gives true, where `allows` gives false.
bool reaches(const Lifecycle& life, std::string_view from, std::string_view to) {
  std::vector<std::string_view> seen{from};
  // Walks by index because push_back may reallocate `seen` and invalidate iterators.
  for (std::size_t at = 0; at < seen.size(); ++at) {
    if (seen[at] == to) return true;
    for (const auto& m : life.moves)
      if (m.from == seen[at] && std::find(seen.begin(), seen.end(), m.to) == seen.end())
        seen.push_back(m.to);
  }
  return false;
}

bool closes(const Lifecycle& life, std::string_view state) {
  return std::find(life.closed.begin(), life.closed.end(), state) != life.closed.end();
}

// An ended earning plan passes all three tests; a paused one fails, since paused is not a closed
// state, though its delete is a listed move.
bool closed_takes_delete(const Lifecycle& life, std::string_view state) {
  return life.closed_deletes && closes(life, state) && allows(life, state, kDeleted);
}

bool closes_lines(const Lifecycle& life, std::string_view state) {
  return closes(life, state) || std::find(life.lines_closed.begin(), life.lines_closed.end(),
                                          state) != life.lines_closed.end();
}

std::string kept_refusal(const KeptBy& kept, std::size_t count, std::string_view holder) {
  if (!kept.refusal.empty()) {
    std::string text(kept.refusal);
    // Only the first "{}" is filled, and `count` goes unused on this path. With no `holder`, an
    // investment's text reads "this investment is a member of a profit pool; ...".
    if (const auto at = text.find("{}"); at != std::string::npos)
      text.replace(at, 2, holder.empty() ? kept.holder : holder);
    return text;
  }
  return "This " + std::string(kept.noun) + " has " + std::to_string(count) + " " +
         std::string(kept.rows) + " and cannot be deleted. " + std::string(kept.advice);
}

const HeldBack* held_back_from(const Lifecycle& life, std::string_view to) {
  const auto it = std::find_if(life.held_back.begin(), life.held_back.end(), [&](const auto& h) {
    return std::find(h.to.begin(), h.to.end(), to) != h.to.end();
  });
  return it == life.held_back.end() ? nullptr : &*it;
}

// The state is looked up as a move's target: a cancelled sales order matches through `held_back`,
// a draft purchase order through `no_goods`.
bool moves_no_goods(const Lifecycle& life, std::string_view state) {
  return held_back_from(life, state) != nullptr ||
         std::find(life.no_goods.begin(), life.no_goods.end(), state) != life.no_goods.end();
}

const PaidBack* paid_back_from(const Lifecycle& life, std::string_view to) {
  const auto it = std::find_if(life.paid_back.begin(), life.paid_back.end(), [&](const auto& p) {
    return std::find(p.to.begin(), p.to.end(), to) != p.to.end();
  });
  return it == life.paid_back.end() ? nullptr : &*it;
}

// False for kDeleted, which the moves name as a target but no life lists among its states.
bool knows(const Lifecycle& life, std::string_view state) {
  return std::find(life.states.begin(), life.states.end(), state) != life.states.end();
}

}  // namespace ferrovane::domain::shared::lifecycle
