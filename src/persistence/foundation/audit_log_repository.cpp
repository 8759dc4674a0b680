/*
 * Writes audit entries to audit_logs and reads them back for one tenant, newest first. All inserts
 * share one value builder, whose order must match the column list of kInsertSql; a single entry
 * uses that text as it stands, a batch uses multi-row texts cut from it. Reads extend kSelectSql
 * with numbered conditions, pushing each value in step with its placeholder, and decode the rows
 * strictly for a few required columns and leniently for the rest. Decoding runs inside repo_call
 * along with the query, so a db::Error from a bad row takes the same way out as one from the
 * database.
 */
#include "persistence/foundation/audit_log_repository.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::foundation {

namespace {

using domain::errors::FoundationError;
using domain::foundation::Json;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// Seventeen columns but sixteen placeholders: version is the literal 0, so created_at is $16.
// insert_rows_text cuts this text at " VALUES " and replaces its leading "INSERT", so both must
// stay as they are.
constexpr std::string_view kInsertSql =
    "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
    "before_state, "
    "after_state, metadata, ip_address, user_agent, request_id, success, error_message, "
    "performed_at, version, "
    "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, 0, $16)";

// Ends in the tenant condition, so callers append " AND ..." and must bind the tenant as $1. Ids
// and the time are cast to text because decode_rows parses them from text.
constexpr std::string_view kSelectSql =
    "SELECT CAST(id AS TEXT) AS id, CAST(tenant_id AS TEXT) AS tenant_id, CAST(user_id AS TEXT) AS "
    "user_id, "
    "CAST(resource_id AS TEXT) AS resource_id, action, resource_type, before_state, after_state, "
    "metadata, "
    "ip_address, user_agent, request_id, success, error_message, "
    "CAST(COALESCE(performed_at, created_at) AS TEXT) AS performed_at FROM audit_logs WHERE "
    "tenant_id = $1";

// The bare name sorts by the select's output column, so a row whose performed_at is NULL takes its
// place by created_at.
constexpr std::string_view kOrder = " ORDER BY performed_at DESC";

// The latest day whose following day still has a four-digit year: time
// stamps are stored and compared as RFC 3339 text, which has no room for more.
constexpr int kLastYear = 9999;

// An absent value becomes SQL NULL of the json kind, while a present Json null is written as the
// JSON text "null".
db::Value json_value(const std::optional<Json>& v) {
  return v ? db::Value::json(v->dump()) : db::Value::null(db::ValueKind::json);
}

// An empty string is stored as an empty text; NULL stands for an absent one alone.
db::Value audit_log_optional_text(const std::optional<std::string>& v) {
  return v ? db::Value::text(*v) : db::Value::null(db::ValueKind::text);
}

// The 16 values of one row appended to `v`. `action`, `resource_type` and
// `after_text` are the row's as given, taken by a caller that no longer
// needs them.
void push_insert_values(db::Values& v, db::BackendKind backend, const AuditLogEntry& e,
                        std::string action, std::string resource_type,
                        std::optional<std::string> after_text, Timestamp created_at) {
  // The order here is the placeholder order of kInsertSql. Read action and resource_type from the
  // parameters, not from `e`: insert_all has already moved those strings out of the entry by the
  // time this body runs.
  v.push_back(db::uuid_value(backend, e.id));
  v.push_back(db::uuid_value(backend, e.tenant_id));
  v.push_back(db::optional_uuid_value(backend, e.user_id));
  v.push_back(db::Value::text(std::move(action)));
  v.push_back(db::Value::text(std::move(resource_type)));
  v.push_back(db::optional_uuid_value(backend, e.resource_id));
  v.push_back(json_value(e.before_state));
  // A ready-made after_text wins over after_state and is bound as it is, without a dump.
  v.push_back(after_text ? db::Value::json(std::move(*after_text)) : json_value(e.after_state));
  v.push_back(json_value(e.metadata));
  v.push_back(audit_log_optional_text(e.ip_address));
  v.push_back(audit_log_optional_text(e.user_agent));
  v.push_back(audit_log_optional_text(e.request_id));
  v.push_back(db::Value::boolean(e.success));
  v.push_back(audit_log_optional_text(e.error_message));
  v.push_back(db::timestamp_value(backend, e.performed_at.to_sys_time()));
  v.push_back(db::timestamp_value(backend, created_at.to_sys_time()));
}

db::Values insert_values(db::BackendKind backend, const AuditLogEntry& e, Timestamp created_at) {
  db::Values v;
  v.reserve(16);
  push_insert_values(v, backend, e, e.action, e.resource_type, e.after_text, created_at);
  return v;
}

// Values bound per row. It has to change together with push_insert_values and kInsertSql, since it
// sets the placeholder numbering of every further row.
constexpr std::size_t kInsertValues = 16;

// The insert of `rows` entries (a power of two up to a chunk), each text
// built once, so that each stays a prepared statement of the connection.
// On SQLite a conflict fails the statement rather than aborting it: a
// statement of several rows then keeps no statement journal (a copy of
// every page it changes, made first so that the statement can be taken
// back; the table has no foreign key, which would keep one anyway), and
// any failure fails the caller's command, whose transaction rolls back
// whole. No conflict is expected: every entry has a fresh id.
const std::string& insert_rows_text(std::size_t rows, bool sqlite) {
  // "INSERT INTO audit_logs (...)", and the same from "INSERT OR FAIL".
  const std::string_view head = kInsertSql.substr(0, kInsertSql.find(" VALUES "));
  // Returns the builder for one verb. The inner lambda copies `head` and `verb`, as it outlives
  // this call's locals; the views point into constants that last for the whole program.
  const auto texts_with = [head](std::string_view verb) {
    return [head, verb](std::size_t n) {
      std::string sql =
          std::string(verb) + std::string(head.substr(std::string_view("INSERT").size()));
      sql += " VALUES ";
      for (std::size_t r = 0; r < n; ++r) {
        // Placeholders before this row. For the second row b is 16, so it reads "($17, ..., $31,
        // 0, $32)": fifteen values, the literal version, then created_at.
        const std::size_t b = r * kInsertValues;
        sql += r > 0 ? ", (" : "(";
        for (std::size_t c = 1; c < kInsertValues; ++c) sql += "$" + std::to_string(b + c) + ", ";
        sql += "0, $" + std::to_string(b + kInsertValues) + ")";
      }
      return sql;
    };
  };
  // Function-local statics, so both sets are set up on the first call and shared by all later
  // ones.
  static const utils::SizedTexts plain(utils::kMaxRowsPerStatement, texts_with("INSERT"));
  static const utils::SizedTexts failing(utils::kMaxRowsPerStatement, texts_with("INSERT OR FAIL"));
  return (sqlite ? failing : plain).for_rows(rows);
}

std::optional<Uuid> parse_uuid(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Text that is no UUID gives the same result as an absent one; a caller that must tell them
  // apart has to check first.
  auto parsed = Uuid::parse(*text);
  if (!parsed) return std::nullopt;
  return parsed.value();
}

// A JSON column: the native JSON read first, then its text parsed; anything
// unreadable is absent.
std::optional<Json> json_column(const db::Row& row, std::string_view column) {
  std::optional<std::string> text;
  try {
    text = row.optional_json(column);
  } catch (const db::Error&) {
    try {
      text = row.optional_text(column);
    } catch (const db::Error&) {
      return std::nullopt;
    }
  }
  if (!text) return std::nullopt;
  // With exceptions off, a syntax error yields a discarded value instead of a throw, which the
  // next check turns into an absent one.
  Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// Runs a column read and turns a db::Error into an absent value, so one unreadable optional column
// does not fail the whole list. Other exceptions still pass through.
template <class T, class F>
std::optional<T> tolerant(F&& read) {
  try {
    return read();
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::uint32_t audit_page_size(const AuditLogFilter& filter) {
  // A limit of 0 counts as no limit given and yields the default size; anything above the maximum
  // is cut to it.
  const std::uint32_t asked = filter.limit.value_or(0);
  if (asked == 0) return kAuditDefaultPageSize;
  return asked > kAuditMaxPageSize ? kAuditMaxPageSize : asked;
}

void AuditLogRepository::insert(db::Executor& tx, const AuditLogEntry& entry) const {
  const Timestamp created_at = clock_.now();
  repo_call<FoundationError>(
      [&] { tx.execute(kInsertSql, insert_values(tx.backend(), entry, created_at)); });
}

void AuditLogRepository::insert_all(db::Executor& tx,
                                    const std::vector<AuditLogEntry>& entries) const {
  // The copy keeps the caller's entries intact, and being a temporary it selects the overload
  // below, which empties strings out of what it is given.
  insert_all(tx, std::vector<AuditLogEntry>(entries));
}

void AuditLogRepository::insert_all(db::Executor& tx, std::vector<AuditLogEntry>&& entries) const {
  // Taken once, so all rows of the batch share one created_at across its chunks, while
  // performed_at stays each entry's own.
  const Timestamp created_at = clock_.now();
  repo_call<FoundationError>([&] {
    const auto backend = tx.backend();
    db::Values values;
    utils::in_row_chunks(entries.size(), [&](std::size_t first, std::size_t rows) {
      // The buffer is reused between chunks; it must be emptied so that the values match the
      // `rows` * 16 placeholders of this chunk's text.
      values.clear();
      values.reserve(rows * kInsertValues);
      for (std::size_t r = first; r < first + rows; ++r) {
        auto& e = entries[r];
        push_insert_values(values, backend, e, std::move(e.action), std::move(e.resource_type),
                           std::move(e.after_text), created_at);
      }
      tx.execute(insert_rows_text(rows, backend == db::BackendKind::Sqlite), values);
    });
  });
}

void AuditLogRepository::insert_on_connection(const AuditLogEntry& entry) const {
  // Runs on the repository's own executor rather than one handed in by a use case.
  insert(db_, entry);
}

AuditLogPage AuditLogRepository::list(const Uuid& tenant_id, const AuditLogFilter& filter) const {
  const auto backend = db_.backend();
  std::string sql(kSelectSql);
  db::Values values{db::uuid_value(backend, tenant_id)};
  // The next free placeholder number; $1 is the tenant. With entity_type and resource_id given but
  // no action_code, they become $2 and $3.
  std::size_t n = 2;
  auto next_placeholder = [&] { return "$" + std::to_string(n); };

  if (filter.entity_type) {
    sql += " AND resource_type = " + next_placeholder();
    values.push_back(db::Value::text(*filter.entity_type));
    ++n;
  }
  if (filter.action_code) {
    sql += " AND action = " + next_placeholder();
    values.push_back(db::Value::text(*filter.action_code));
    ++n;
  }
  if (filter.resource_id) {
    sql += " AND resource_id = " + next_placeholder();
    values.push_back(db::uuid_value(backend, *filter.resource_id));
    ++n;
  }
  if (filter.employee_id) {
    // One bound value serves all four uses of this placeholder: entries about the employee itself,
    // and those about its advances, attendance and evaluations. `n` is not advanced because this
    // is the last bound condition; one added after it must advance `n` first.
    const std::string p = next_placeholder();
    sql +=
        " AND (resource_id = " + p +
        " OR resource_id IN (SELECT id FROM salary_advances WHERE tenant_id = $1 AND employee_id "
        "= " +
        p +
        " UNION ALL SELECT id FROM employee_attendance WHERE tenant_id = $1 AND employee_id = " +
        p +
        " UNION ALL SELECT id FROM employee_evaluations WHERE tenant_id = $1 AND employee_id = " +
        p + "))";
    values.push_back(db::uuid_value(backend, *filter.employee_id));
  }
  const std::uint32_t page_size = audit_page_size(filter);
  sql += kOrder;
  // Asks for one row beyond the page to learn whether more follow, without a count query. For a
  // page of 20 it reads up to 21; a 21st is dropped below and sets has_more.
  sql += " LIMIT " + std::to_string(page_size + 1);

  AuditLogPage page;
  page.entries =
      repo_call<FoundationError>([&] { return decode_rows(db_.fetch_all(sql, values)); });
  if (page.entries.size() > page_size) {
    page.entries.resize(page_size);
    page.has_more = true;
    // Taken after the resize, so it is the time of the last entry the caller receives, not of the
    // dropped one.
    page.next_cursor = page.entries.back().performed_at.to_utc_text();
  }
  return page;
}

std::vector<AuditLogEntry> AuditLogRepository::list_range(
    const Uuid& tenant_id, std::optional<domain::shared::BusinessDate> first_day,
    std::optional<domain::shared::BusinessDate> last_day) const {
  const auto backend = db_.backend();
  std::string sql(kSelectSql);
  db::Values values{db::uuid_value(backend, tenant_id)};
  if (first_day) {
    // Repeats the select's fallback, because a WHERE clause reads the stored performed_at column
    // rather than the output one. Numbering from values.size() gives the last day $2 when it
    // stands alone and $3 after a first day.
    sql += " AND COALESCE(performed_at, created_at) >= $" + std::to_string(values.size() + 1);
    values.push_back(db::day_start_value(backend, *first_day, "UTC"));
  }
  if (last_day) {
    // The last day is included by comparing below the start of the next: 2024-03-31 gives "<
    // 2024-04-01" at midnight UTC. A last day of 9999-12-31 would need year 10000 and is refused
    // before any query runs.
    const auto following = last_day->add_days(1);
    if (following.year() > kLastYear)
      throw FoundationError(FoundationError::Variant::Validation, "Invalid end date");
    sql += " AND COALESCE(performed_at, created_at) < $" + std::to_string(values.size() + 1);
    values.push_back(db::day_start_value(backend, following, "UTC"));
  }
  sql += kOrder;
  return repo_call<FoundationError>([&] { return decode_rows(db_.fetch_all(sql, values)); });
}

std::vector<AuditLogEntry> AuditLogRepository::decode_rows(const std::vector<db::Row>& rows) const {
  std::vector<AuditLogEntry> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    AuditLogEntry e;
    // Required columns: a NULL or missing one fails the list (db::Error).
    auto id_or_new = [&](std::string_view column) {
      auto id = parse_uuid(row.text(column));
      // Text that is present but does not parse gets a fresh id, so the row still appears in the
      // list.
      return id ? *id : ids_.new_v7();
    };
    e.id = id_or_new("id");
    e.tenant_id = id_or_new("tenant_id");
    e.user_id = parse_uuid(tolerant<std::string>([&] { return row.optional_text("user_id"); }));
    e.action = row.text("action");
    e.resource_type = row.text("resource_type");
    e.resource_id =
        parse_uuid(tolerant<std::string>([&] { return row.optional_text("resource_id"); }));
    e.before_state = json_column(row, "before_state");
    e.after_state = json_column(row, "after_state");
    e.metadata = json_column(row, "metadata");
    e.ip_address = tolerant<std::string>([&] { return row.optional_text("ip_address"); });
    e.user_agent = tolerant<std::string>([&] { return row.optional_text("user_agent"); });
    e.request_id = tolerant<std::string>([&] { return row.optional_text("request_id"); });
    // A NULL or unreadable flag reads as success.
    e.success = tolerant<bool>([&] { return row.optional_boolean("success"); }).value_or(true);
    e.error_message = tolerant<std::string>([&] { return row.optional_text("error_message"); });
    const std::string performed = row.text("performed_at");
    if (auto t = db::parse_timestamp_text(performed)) {
      e.performed_at = Timestamp::from_sys_time(t->utc);
    } else {
      e.performed_at = clock_.now();
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace ferrovane::persistence::foundation
