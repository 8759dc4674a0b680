/*
 * Answers questions about the synchronised tables by searching lists declared with the outbox and
 * the schema, so no table name is repeated here. The last two functions vet and quote identifiers
 * for SQL text.
 */
#include "desktop/sync/tables.hpp"

#include <algorithm>

#include "persistence/local/sync_outbox.hpp"
#include "persistence/local/sync_outbox/sync_tables.hpp"

namespace ferrovane::desktop::sync {

namespace so = persistence::local::sync_outbox;

bool is_sync_table(std::string_view name) noexcept {
  return so::is_registered_table(name);
}

std::optional<std::size_t> table_rank(std::string_view name) noexcept {
  const auto it = std::find(so::kSyncedTables.begin(), so::kSyncedTables.end(), name);
  if (it == so::kSyncedTables.end()) return std::nullopt;
  return static_cast<std::size_t>(it - so::kSyncedTables.begin());
}

std::string_view sync_key_column(std::string_view table) noexcept {
  return so::declared_key_column(table);
}

std::optional<std::string_view> number_column(std::string_view table) noexcept {
  return persistence::schema::numbered_column(table);
}

// Compares ASCII ranges directly, so the locale plays no part and a byte of a multi-byte UTF-8
// letter fails.
bool is_safe_column_name(std::string_view name) noexcept {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // A quote inside the name must not end the identifier: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace ferrovane::desktop::sync
