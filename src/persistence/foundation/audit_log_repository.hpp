// Writing and listing audit_logs rows.
//
// insert() writes inside the caller's transaction, so the audit row commits
// or rolls back with the change it describes; insert_on_connection() writes
// on the shared pool (the statement commits by itself). The two lists read on
// the shared pool. Every failure is a FoundationError (Repository carrying the
// database error's display text; "Invalid end date" as Validation).
//
// Lists never fail on malformed stored data: an unreadable id becomes a new
// version-7 id, an unreadable user or resource id or JSON state is absent, an
// unreadable success flag is true and an unreadable time is "now". Only a
// missing required column (id, tenant_id, action, resource_type, performed_at)
// fails a list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/foundation/audit_log.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::foundation {

using domain::foundation::AuditLogEntry;

// The filter of the audit-log screen.
struct AuditLogFilter {
  std::optional<std::string> entity_type;  // resource_type equals
  std::optional<std::string> action_code;  // action equals
  std::optional<domain::shared::Uuid> resource_id;
  // Entries about the employee itself or about one of its salary advances,
  // attendance days or evaluations.
  std::optional<domain::shared::Uuid> employee_id;
  std::optional<std::uint32_t> limit;  // absent or 0: 100; capped at 500
  std::optional<std::string> cursor;   // accepted, not used by the query
};

struct AuditLogPage {
  std::vector<AuditLogEntry> entries;
  bool has_more = false;
  // The performed time of the last entry ("2025-03-31 23:59:59 UTC") when
  // has_more is set.
  std::optional<std::string> next_cursor;
};

inline constexpr std::uint32_t kAuditDefaultPageSize = 100;
inline constexpr std::uint32_t kAuditMaxPageSize = 500;

// The page size a filter asks for.
std::uint32_t audit_page_size(const AuditLogFilter& filter);

class AuditLogRepository {
 public:
  // `shared_db` is the shared pool the lists and insert_on_connection run
  // on; it must outlive the repository.
  AuditLogRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                     domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  // Inside the caller's transaction.
  void insert(db::Executor& tx, const AuditLogEntry& entry) const;
  // Many entries inside the caller's transaction, in multi-row statements.
  void insert_all(db::Executor& tx, const std::vector<AuditLogEntry>& entries) const;
  // The same, the entries' after_text moved into the statement.
  void insert_all(db::Executor& tx, std::vector<AuditLogEntry>&& entries) const;
  // On the shared pool, outside any transaction.
  void insert_on_connection(const AuditLogEntry& entry) const;

  // The newest entries of the tenant matching the filter, newest first.
  AuditLogPage list(const domain::shared::Uuid& tenant_id, const AuditLogFilter& filter) const;

  // Every entry of the tenant performed on or after `first_day` and on or
  // before `last_day` (whole UTC days), newest first.
  std::vector<AuditLogEntry> list_range(const domain::shared::Uuid& tenant_id,
                                        std::optional<domain::shared::BusinessDate> first_day,
                                        std::optional<domain::shared::BusinessDate> last_day) const;

 private:
  std::vector<AuditLogEntry> decode_rows(const std::vector<db::Row>& rows) const;

  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::foundation
