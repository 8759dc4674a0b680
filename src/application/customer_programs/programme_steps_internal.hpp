// The steps every loyalty use case shares: its permission first (a denial is
// Unauthorized carrying the code, a failed lookup Internal "repository error:
// ..."), its transaction, its audit row, and a rule's text raised as the
// area's validation error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"

namespace ferrovane::application::customer_programs::detail {

using domain::errors::CustomerProgramsError;

// Only an access error is translated; whatever else `check` throws passes through unchanged.
// `check` must hold a function, as calling an empty `std::function` throws
// `std::bad_function_call`, which is not caught here.
inline void require_code(const std::function<void(std::string_view)>& check,
                         std::string_view code) {
  try {
    check(code);
  } catch (const domain::errors::AccessError& e) {
    throw CustomerProgramsError::from(e);
  }
}

// Both error families end as Internal with their message kept. The transaction belongs to the
// caller, who ends it with `commit_programme`.
inline persistence::db::Transaction begin_programme(
    const persistence::db::TransactionProvider& transactions) {
  try {
    return transactions.begin();
  } catch (const domain::errors::FoundationError& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Internal, e.message());
  } catch (const domain::errors::ApplicationError& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Internal, e.message());
  }
}

// A commit reports the database's own error type, hence a different catch than in
// `begin_programme`. The caller must not report success before this returns.
inline void commit_programme(persistence::db::Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Internal, e.what());
  }
}

// To be called before the commit, so that the audit row is part of the same transaction as the
// change it describes.
inline void insert_programme_audit(const persistence::foundation::AuditLogRepository& audit,
                                   persistence::db::Transaction& tx,
                                   domain::foundation::AuditLogEntry entry) {
  try {
    audit.insert(tx, entry);
  } catch (const domain::errors::FoundationError& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Internal, e.message());
  }
}

// Being `[[noreturn]]`, it lets a caller use a value right after the check that refused its
// absence, as `create_entry` does with `*type`.
[[noreturn]] inline void programme_invalid(std::string text) {
  throw CustomerProgramsError(CustomerProgramsError::Variant::Validation, std::move(text));
}

}  // namespace ferrovane::application::customer_programs::detail
