// What the investor, share class and equity holder use cases share: their
// services (repositories, transaction provider, permission check, clock,
// ids) and the steps every use case takes, each failure as GovernanceError
// (a denial Unauthorized with the code, a failed check Internal "repository
// error: ...", a failed begin, commit or audit insert Internal with its
// text, a broken domain rule Validation "validation failed: ...").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/governance/equity_holder_repository.hpp"
#include "persistence/governance/equity_transaction_repository.hpp"
#include "persistence/governance/investment_ledger_repository.hpp"
#include "persistence/governance/investment_plan_repository.hpp"
#include "persistence/governance/investment_repository.hpp"
#include "persistence/governance/investor_repository.hpp"
#include "persistence/governance/profit_pool_repository.hpp"
#include "persistence/governance/share_class_repository.hpp"

namespace ferrovane::application::governance {

struct GovernanceServices {
  const persistence::governance::InvestorRepository& investors;
  const persistence::governance::ShareClassRepository& share_classes;
  const persistence::governance::EquityHolderRepository& holders;
  const persistence::governance::EquityTransactionRepository& equity_transactions;
  const persistence::governance::InvestmentRepository& investments;
  const persistence::governance::InvestmentLedgerRepository& ledger;
  const persistence::governance::InvestmentPlanRepository& plans;
  const persistence::governance::ProfitPoolRepository& pools;
  const persistence::finance::TransactionRepository& money;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
  // Names a synchronised row a use case deleted (its table, id and the
  // version it had) as a deletion for the outbox, where the command records
  // one: a computed row deleted apart on two devices is then one delete,
  // and the second device's meets the server's copy deleted too.
  std::function<void(std::string_view table, const domain::shared::Uuid& id, std::int64_t version)>
      deleted = {};
};

namespace steps {

void require(const GovernanceServices& s, std::string_view code);
// A write transaction (joined to the command's when there is one).
persistence::db::Transaction begin(const GovernanceServices& s);
// A read transaction: the reads of one list see one state of the file.
persistence::db::Transaction begin_read(const GovernanceServices& s);
void commit(persistence::db::Transaction& tx);
// One audit row; both states given keeps only the keys that changed.
void audit(const GovernanceServices& s, persistence::db::Executor& tx,
           const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
           std::string action, std::string resource_type, const domain::shared::Uuid& id,
           std::optional<nlohmann::json> before, std::optional<nlohmann::json> after);
// One audit row for a record just made, its after state given as the text
// it is stored as (records::value_text of the record).
void audit_created(const GovernanceServices& s, persistence::db::Executor& tx,
                   const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
                   std::string action, std::string resource_type, const domain::shared::Uuid& id,
                   std::string after_text);

// The audit rows of records just made, one for each (id, after state as
// stored) in the order given, in few statements.
void audit_all_created(const GovernanceServices& s, persistence::db::Executor& tx,
                       const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
                       std::string_view action, std::string_view resource_type,
                       std::vector<std::pair<domain::shared::Uuid, std::string>> rows);

// One row of `audit_all`, as `audit` takes it.
struct AuditRow {
  std::string action;
  std::string resource_type;
  domain::shared::Uuid id;
  std::optional<nlohmann::json> before;
  std::optional<nlohmann::json> after;
};
// Audit rows of one change in one statement, in the order given.
void audit_all(const GovernanceServices& s, persistence::db::Executor& tx,
               const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
               std::vector<AuditRow> rows);
// Runs a domain rule, its DomainError as GovernanceError.
void rule(const std::function<void()>& check);

}  // namespace steps

}  // namespace ferrovane::application::governance
