/*
 * Wraps the steps of a use case so that the failures each one expects leave as GovernanceError.
 * Callers run them in order: require, begin or begin_read, their own work with its audit rows,
 * then commit. The audit functions write through the executor they are handed, so their rows stand
 * or fall with the change they describe. Each step catches only the exception types it names, and
 * others pass through unchanged.
 */
#include "application/governance/governance_services.hpp"

#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/foundation/audit_log.hpp"
#include "persistence/db/error.hpp"

namespace ferrovane::application::governance::steps {

namespace {

using domain::errors::GovernanceError;

GovernanceError governance_internal(std::string text) {
  return GovernanceError(GovernanceError::Variant::Internal, std::move(text));
}

}  // namespace

// Returns nothing on success; a denial is reported only by the throw, so it must come before any
// work it is meant to guard.
void require(const GovernanceServices& s, std::string_view code) {
  try {
    s.check(code);
  } catch (const domain::errors::AccessError& e) {
    throw GovernanceError::from(e);
  }
}

// The caller owns the returned transaction and must pass it to commit for its writes to last.
persistence::db::Transaction begin(const GovernanceServices& s) {
  try {
    return s.transactions.begin();
  } catch (const domain::errors::ApplicationError& e) {
    throw governance_internal(e.message());
  }
}

persistence::db::Transaction begin_read(const GovernanceServices& s) {
  try {
    return s.transactions.begin_read();
  } catch (const domain::errors::ApplicationError& e) {
    throw governance_internal(e.message());
  }
}

// Failure here is a database error, unlike begin, which translates an ApplicationError. A use case
// must not hand out its result until this has returned.
void commit(persistence::db::Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw governance_internal(e.what());
  }
}

// Building the entry and inserting it are both inside the try, so either failure stops the use
// case before its commit. A creation passes no before state and a deletion no after state.
void audit(const GovernanceServices& s, persistence::db::Executor& tx,
           const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
           std::string action, std::string resource_type, const domain::shared::Uuid& id,
           std::optional<nlohmann::json> before, std::optional<nlohmann::json> after) {
  try {
    s.audit.insert(tx, domain::foundation::AuditLogEntry::create(
                           s.clock, s.ids, tenant_id, user_id, std::move(action),
                           std::move(resource_type), id, std::move(before), std::move(after)));
  } catch (const domain::errors::ApplicationError& e) {
    throw governance_internal(e.message());
  } catch (const persistence::db::Error& e) {
    throw governance_internal(e.what());
  }
}

// Takes the after state as ready text, which spares building a JSON value for a new record; there
// is no before state to compare with.
void audit_created(const GovernanceServices& s, persistence::db::Executor& tx,
                   const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
                   std::string action, std::string resource_type, const domain::shared::Uuid& id,
                   std::string after_text) {
  try {
    s.audit.insert(tx, domain::foundation::AuditLogEntry::created(
                           s.clock, s.ids, tenant_id, user_id, std::move(action),
                           std::move(resource_type), id, std::move(after_text)));
  } catch (const domain::errors::ApplicationError& e) {
    throw governance_internal(e.message());
  } catch (const persistence::db::Error& e) {
    throw governance_internal(e.what());
  }
}

// Takes the rows by value and empties their strings and states into the entries, so a caller that
// still needs them must pass a copy.
void audit_all(const GovernanceServices& s, persistence::db::Executor& tx,
               const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
               std::vector<AuditRow> rows) {
  try {
    std::vector<domain::foundation::AuditLogEntry> entries;
    entries.reserve(rows.size());
    // Entries are built in the order of the rows, and all of them before the insert, so a failure
    // on a later row means none has been sent.
    for (auto& r : rows)
      entries.push_back(domain::foundation::AuditLogEntry::create(
          s.clock, s.ids, tenant_id, user_id, std::move(r.action), std::move(r.resource_type), r.id,
          std::move(r.before), std::move(r.after)));
    s.audit.insert_all(tx, std::move(entries));
  } catch (const domain::errors::ApplicationError& e) {
    throw governance_internal(e.message());
  } catch (const persistence::db::Error& e) {
    throw governance_internal(e.what());
  }
}

void audit_all_created(const GovernanceServices& s, persistence::db::Executor& tx,
                       const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
                       std::string_view action, std::string_view resource_type,
                       std::vector<std::pair<domain::shared::Uuid, std::string>> rows) {
  try {
    std::vector<domain::foundation::AuditLogEntry> entries;
    entries.reserve(rows.size());
    // Bound by reference so that each text is moved out of rows; binding by value would copy them
    // all. The action and resource type are shared by every row, so each entry gets its own
    // string.
    for (auto& [id, after] : rows)
      entries.push_back(domain::foundation::AuditLogEntry::created(
          s.clock, s.ids, tenant_id, user_id, std::string(action), std::string(resource_type), id,
          std::move(after)));
    s.audit.insert_all(tx, std::move(entries));
  } catch (const domain::errors::ApplicationError& e) {
    throw governance_internal(e.message());
  } catch (const persistence::db::Error& e) {
    throw governance_internal(e.what());
  }
}

// Runs the check at once and does not keep it, so a lambda may capture the caller's locals by
// reference. Only a DomainError is translated, so the wrapped code should be the rule alone.
void rule(const std::function<void()>& check) {
  try {
    check();
  } catch (const domain::errors::DomainError& e) {
    throw GovernanceError::from(e);
  }
}

}  // namespace ferrovane::application::governance::steps
