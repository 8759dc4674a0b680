// The steps the payroll use cases share (hand entry, generation and
// payment): each failure as FinanceError. Internal to
// application/finance/payroll.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "application/finance/finance_services.hpp"
#include "application/finance/use_case_steps.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/finance/payroll_repository.hpp"
#include "records/finance/payroll_records.hpp"
#include "records/record.hpp"

namespace ferrovane::application::finance::payroll::detail {

inline constexpr std::string_view kRunResource = "payroll_run";

inline void require(const FinanceServices& s, std::string_view code) {
  steps::require<domain::errors::FinanceError>(s.check, code);
}
inline persistence::db::Transaction begin(const FinanceServices& s) {
  return steps::begin<domain::errors::FinanceError>(s.transactions);
}
inline void commit(persistence::db::Transaction& tx) {
  steps::commit<domain::errors::FinanceError>(tx);
}
inline void audit(const FinanceServices& s, persistence::db::Transaction& tx,
                  const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
                  std::string_view action, std::string_view resource,
                  const domain::shared::Uuid& id, std::optional<nlohmann::json> before,
                  std::optional<nlohmann::json> after) {
  steps::audit<domain::errors::FinanceError>({s.audit, s.clock, s.ids}, tx, tenant_id, user_id,
                                             action, resource, id, std::move(before),
                                             std::move(after));
}

[[noreturn]] inline void invalid(std::string text) {
  throw domain::errors::FinanceError(domain::errors::FinanceError::Variant::Validation,
                                     std::move(text));
}

// A domain rule's failure as FinanceError; a validation failure with
// `suffix` appended (the employee it concerns).
template <class Rule>
void domain_rule(Rule&& rule, std::string_view suffix = {}) {
  try {
    rule();
  } catch (const domain::errors::DomainError& e) {
    if (e.variant() == domain::errors::DomainError::Variant::Validation && !suffix.empty())
      invalid(e.message() + std::string(suffix));
    throw domain::errors::FinanceError::from(e);
  }
}

// "Full Name (CODE)", or the name alone without a code.
inline std::string who(std::string_view code, std::string_view full_name) {
  return code.empty() ? std::string(full_name)
                      : std::string(full_name) + " (" + std::string(code) + ")";
}
inline std::string who(const persistence::finance::PayrollEmployee& e) {
  return who(e.code, e.full_name);
}

// The ids of a run's stored items, queued per employee in stored order: a
// rebuilt item of that employee takes the first one left (first come, first
// served); an employee with none left gets a new id.
class ItemIds {
 public:
  explicit ItemIds(const std::vector<domain::finance::PayrollItem>& stored) {
    for (const auto& item : stored) by_user_[item.user_id].push_back(item.id);
  }
  domain::shared::Uuid take(const domain::shared::Uuid& user_id, domain::shared::IdGenerator& ids) {
    auto found = by_user_.find(user_id);
    if (found == by_user_.end() || found->second.empty()) return ids.new_v7();
    const domain::shared::Uuid id = found->second.front();
    found->second.pop_front();
    return id;
  }

 private:
  std::unordered_map<domain::shared::Uuid, std::deque<domain::shared::Uuid>> by_user_;
};

// An employee is paid in one live run per period: one of `items` whose
// employee is also in another live, not cancelled run of `run`'s tenant whose
// period overlaps `run`'s is refused, naming that run. Entering a run checks
// it; approving and paying check it again, as a run entered on another device
// may have arrived since.
void refuse_overlapping_runs(const FinanceServices& s, persistence::db::Transaction& tx,
                             const domain::finance::PayrollRun& run,
                             const std::vector<domain::finance::PayrollItem>& items);

inline nlohmann::json value_of(const records::finance::PayrollRunRecord& record) {
  return records::to_value(record);
}

}  // namespace ferrovane::application::finance::payroll::detail
