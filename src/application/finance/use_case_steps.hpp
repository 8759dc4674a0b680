// The steps the money use cases share, for the area error they report in
// (FinanceError, or HrError for the salary advances): the permission check,
// opening and committing the transaction and writing the audit row, each
// failure as that error (a denial Unauthorized with the code, the rest
// Internal with the failure's display text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "application/finance/transactions/user_audit_entry.hpp"
#include "domain/errors/application_error.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/timestamp.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"

namespace ferrovane::application::finance::steps {

template <class AreaError, class Check>
void require(const Check& check, std::string_view code) {
  try {
    check(code);
  } catch (const domain::errors::AccessError& e) {
    throw AreaError::from(e);
  }
}

template <class AreaError>
persistence::db::Transaction begin(const persistence::db::TransactionProvider& transactions) {
  try {
    return transactions.begin();
  } catch (const domain::errors::ApplicationError& e) {
    throw AreaError(AreaError::Variant::Internal, e.message());
  }
}

template <class AreaError>
void commit(persistence::db::Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw AreaError(AreaError::Variant::Internal, std::string(e.what()));
  }
}

// A business date ("2026-03-01") or an RFC 3339 date-time; anything else is
// refused as Validation "invalid <field>: <text>" rather than stored as sent.
template <class AreaError>
void check_date(std::string_view field, const std::string& text) {
  if (domain::shared::BusinessDate::parse(text)) return;
  if (domain::shared::Timestamp::parse_rfc3339(text)) return;
  throw AreaError(AreaError::Variant::Validation, "invalid " + std::string(field) + ": " + text);
}

// One audit row of `resource_type`, its states reduced to what changed when both are given.
struct AuditWrite {
  const persistence::foundation::AuditLogRepository& audit;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

template <class AreaError>
void audit(const AuditWrite& w, persistence::db::Executor& tx,
           const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
           std::string_view action, std::string_view resource_type, const domain::shared::Uuid& id,
           std::optional<nlohmann::json> before, std::optional<nlohmann::json> after) {
  try {
    w.audit.insert(tx, transactions::user_audit_entry(w.clock, w.ids, tenant_id, user_id, action,
                                                      resource_type, id, std::move(before),
                                                      std::move(after), std::nullopt));
  } catch (const domain::errors::ApplicationError& e) {
    throw AreaError(AreaError::Variant::Internal, e.message());
  } catch (const persistence::db::Error& e) {
    throw AreaError(AreaError::Variant::Internal, std::string(e.what()));
  }
}

// One audit row of many changed rows of `resource_type`, all of one action,
// written together (multi-row statements); each row's states as audit() takes
// them.
struct AuditedRow {
  domain::shared::Uuid id;
  std::optional<nlohmann::json> before;
  std::optional<nlohmann::json> after;
};

template <class AreaError>
void audit_all(const AuditWrite& w, persistence::db::Executor& tx,
               const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
               std::string_view action, std::string_view resource_type,
               std::vector<AuditedRow> rows) {
  try {
    std::vector<domain::foundation::AuditLogEntry> entries;
    entries.reserve(rows.size());
    for (auto& row : rows) {
      entries.push_back(transactions::user_audit_entry(w.clock, w.ids, tenant_id, user_id, action,
                                                       resource_type, row.id, std::move(row.before),
                                                       std::move(row.after), std::nullopt));
    }
    w.audit.insert_all(tx, std::move(entries));
  } catch (const domain::errors::ApplicationError& e) {
    throw AreaError(AreaError::Variant::Internal, e.message());
  } catch (const persistence::db::Error& e) {
    throw AreaError(AreaError::Variant::Internal, std::string(e.what()));
  }
}

}  // namespace ferrovane::application::finance::steps
