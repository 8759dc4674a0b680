#include "persistence/utils/doc_numbers.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "persistence/db/binders.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "records/foundation/tenant_settings.hpp"

namespace ferrovane::persistence::utils {

namespace {

using domain::foundation::TenantSettings;

// The counter drawn, and a read of it with the tenant's settings (NULL when
// the tenant has no row: the column is NOT NULL). Elsewhere than on SQLite,
// or outside a transaction, the draw is the one statement with RETURNING. On
// SQLite inside a transaction it is the upsert, then the read: the engine
// runs a RETURNING clause as a trigger program with its own statement
// journal, which costs more than the second statement (docs/database.md).
constexpr std::string_view kUpsertSql =
    "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq)\n"
    "VALUES ($1, $2, $3, 1)\n"
    "ON CONFLICT (tenant_id, doc_type, year)\n"
    "DO UPDATE SET last_seq = document_sequences.last_seq + 1";
constexpr std::string_view kDrawnColumns =
    "last_seq, (SELECT settings FROM tenants WHERE id = $1) AS settings";

const std::string& upsert_returning() {
  static const std::string sql =
      std::string(kUpsertSql) + "\nRETURNING " + std::string(kDrawnColumns);
  return sql;
}

const std::string& drawn_read() {
  static const std::string sql = "SELECT " + std::string(kDrawnColumns) +
                                 " FROM document_sequences WHERE tenant_id = $1 AND doc_type = $2 "
                                 "AND year = $3";
  return sql;
}

bool known_doc_type(std::string_view doc_type) {
  for (const auto& field : domain::foundation::kDocNumberFields)
    if (field.key == doc_type) return true;
  return false;
}

TenantSettings parsed_settings(const std::string& text) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw db::Error::custom("parse tenant settings: " + std::string(e.what()));
  }
  return records::foundation::tenant_settings_or_default(value);
}

// The stored settings, or the defaults when the tenant has no row or the
// stored value does not read as a settings record. Only text that is not JSON
// at all is an error.
TenantSettings settings_of(const db::Row& row) {
  if (row.is_null("settings")) return TenantSettings::default_settings();
  std::string text;
  try {
    text = row.json("settings");
  } catch (const db::Error&) {
    text = row.text("settings");
  }
  // The same text reads as the same settings: each thread keeps the last
  // one it read, since a tenant's settings seldom change between draws.
  thread_local std::optional<std::pair<std::string, TenantSettings>> last;
  if (last && last->first == text) return last->second;
  auto settings = parsed_settings(text);
  last.emplace(std::move(text), settings);
  return settings;
}

}  // namespace

std::string format_document_number(std::string_view prefix, int year, std::int64_t sequence) {
  return fmt::format("{}-{}-{:05}", prefix, year, sequence);
}

std::string next_document_number(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                 std::string_view doc_type, const domain::shared::Clock& clock) {
  // The types are a fixed list: an unknown one draws nothing.
  if (!known_doc_type(doc_type))
    throw db::Error::custom("unknown doc_type: " + std::string(doc_type));
  // The year of the workspace's business day: a number drawn at 00:30 on
  // 1 January in Karachi (19:30 UTC the day before) belongs to the new year.
  const int year = db::tenant_business_day(tx, tenant_id, clock.now()).year();
  const auto backend = tx.backend();
  const db::Values values{db::uuid_value(backend, tenant_id),
                          db::Value::text(std::string(doc_type)), db::Value::i64(year)};
  // Two statements only inside a transaction, whose write lock keeps other
  // writers from drawing between them.
  const auto* sqlite = db::sqlite_under(tx);
  std::optional<db::Row> row;
  if (sqlite != nullptr && sqlite->in_transaction()) {
    tx.execute(kUpsertSql, values);
    row = tx.fetch_optional(drawn_read(), values);
  } else {
    row = tx.fetch_optional(upsert_returning(), values);
  }
  if (!row) throw db::Error::custom("sequence upsert returned no row");
  const TenantSettings settings = settings_of(*row);
  const auto prefix = records::foundation::doc_number_prefix(settings.doc_number_config, doc_type);
  if (!prefix) throw db::Error::custom("unknown doc_type: " + std::string(doc_type));
  return format_document_number(*prefix, year, row->i64("last_seq"));
}

}  // namespace ferrovane::persistence::utils
