/*
 * Turns each pre-update hook call into at most two log entries: the row's old key for an update or
 * delete, and its new key for an update or insert. `watch` sets the table indexes everything else
 * relies on, `start` opens the recording, and the hook passes each change to `change`, which finds
 * or makes entries through `add`. `entries_` and `seen_` have to move together, since `seen_`
 * holds positions in `entries_`. A table that no longer fits its description marks the log stale
 * instead of logging a doubtful key.
 */
#include "persistence/db/row_change_log.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace ferrovane::persistence::db {
namespace {

// The index takes a fixed four bytes in front, so no separator is needed: key "7" of table 1 and
// of table 2 give different five-byte strings.
std::string seen_key(std::uint32_t table, std::string_view key) {
  std::string out(sizeof table, '\0');
  std::memcpy(out.data(), &table, sizeof table);
  out.append(key);
  return out;
}

// The key as the old capture tables held it (TEXT): integers as their
// decimal text, text as it is; NULL has none.
std::optional<std::string> key_text(sqlite3_value* value) {
  if (value == nullptr || sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  // The text is asked for before the byte count because the call may convert the value; integer 42
  // becomes "42" and the count is then 2.
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (p == nullptr) return std::nullopt;
  return std::string(p, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

}  // namespace

void RowChangeLog::watch(std::vector<Table> tables, std::int64_t schema_version) {
  // The tables are moved in before the names are indexed, since `by_name_` holds views into the
  // strings stored here. Changing `tables_` anywhere else would leave those views dangling.
  tables_ = std::move(tables);
  bytes_hint_.assign(tables_.size(), 0);
  by_name_.clear();
  for (std::uint32_t i = 0; i < tables_.size(); ++i) by_name_.emplace(tables_[i].name, i);
  schema_version_ = schema_version;
  entries_.clear();
  seen_.clear();
  stale_ = false;
}

void RowChangeLog::start() noexcept {
  entries_.clear();
  seen_.clear();
  stale_ = false;
  on_ = true;
}

void RowChangeLog::stop() noexcept {
  on_ = false;
  entries_.clear();
  seen_.clear();
  stale_ = false;
}

void RowChangeLog::truncate(std::size_t mark) {
  while (entries_.size() > mark) {
    // Entries are dropped from the end, so the positions kept in `seen_` for the remaining ones
    // stay right. With a mark of 3 and five entries, the fifth and then the fourth go, and a later
    // change to either row is logged as a first change again.
    seen_.erase(seen_key(entries_.back().table, entries_.back().key));
    entries_.pop_back();
  }
  // What the engine took back may have changed rows logged before the mark
  // too, and their kept rows no longer say how they are stored.
  forget_values();
}

void RowChangeLog::forget_values() noexcept {
  for (auto& entry : entries_) entry.has_values = false;
}

void RowChangeLog::hook(void* log, sqlite3* db, int op, const char* schema, const char* table,
                        long long /*old_rowid*/, long long /*new_rowid*/) {
  auto* self = static_cast<RowChangeLog*>(log);
  if (!self->on_ || schema == nullptr || table == nullptr) return;
  self->change(db, op, schema, table);
}

void RowChangeLog::change(sqlite3* db, int op, std::string_view schema, std::string_view table) {
  // Tables of the same name in TEMP or attached schemas are not logged.
  if (schema != "main") return;
  const auto found = by_name_.find(table);
  if (found == by_name_.end()) return;
  const std::uint32_t index = found->second;
  const Table& watched = tables_[index];
  // The key, version and value columns are read by position, so another column count means those
  // positions may name other columns.
  if (sqlite3_preupdate_count(db) != watched.columns) {
    stale_ = true;
    return;
  }
  sqlite3_value* value = nullptr;
  if (op == SQLITE_UPDATE || op == SQLITE_DELETE) {
    std::optional<std::int64_t> version;
    if (watched.version_column >= 0 &&
        sqlite3_preupdate_old(db, watched.version_column, &value) == SQLITE_OK &&
        value != nullptr && sqlite3_value_type(value) != SQLITE_NULL)
      version = sqlite3_value_int64(value);
    value = nullptr;
    if (sqlite3_preupdate_old(db, watched.key_column, &value) != SQLITE_OK) {
      stale_ = true;
      return;
    }
    if (auto key = key_text(value)) {
      // The row is gone under this key (a delete, or an update that moves
      // it); an update of the same key keeps its new row below.
      const std::size_t had = entries_.size();
      Entry& entry = add(index, false, std::move(*key), version);
      entry.has_values = false;
      if (entries_.size() > had && !watched.before_columns.empty()) keep_before(db, watched, entry);
    }
  }
  if (op == SQLITE_UPDATE || op == SQLITE_INSERT) {
    value = nullptr;
    if (sqlite3_preupdate_new(db, watched.key_column, &value) != SQLITE_OK) {
      stale_ = true;
      return;
    }
    if (auto key = key_text(value)) {
      Entry& entry = add(index, true, std::move(*key), std::nullopt);
      if (!watched.value_columns.empty()) keep_values(db, watched, entry);
    }
  }
}

void RowChangeLog::keep_values(sqlite3* db, const Table& watched, Entry& entry) {
  // The flag goes down first and up only after the last column, so a return halfway leaves the
  // entry without a usable row.
  entry.has_values = false;
  entry.values.resize(watched.value_columns.size());
  entry.bytes.clear();
  // Room for as many bytes as the table's largest row so far, so that the
  // appends below do not grow the text step by step.
  std::size_t& hint = bytes_hint_[entry.table];
  entry.bytes.reserve(hint);
  for (std::size_t i = 0; i < watched.value_columns.size(); ++i) {
    sqlite3_value* value = nullptr;
    if (sqlite3_preupdate_new(db, watched.value_columns[i], &value) != SQLITE_OK ||
        value == nullptr)
      return;
    Value& kept = entry.values[i];
    kept = Value{};
    kept.type = sqlite3_value_type(value);
    switch (kept.type) {
      case SQLITE_INTEGER:
        kept.integer = sqlite3_value_int64(value);
        break;
      case SQLITE_FLOAT:
        kept.real = sqlite3_value_double(value);
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const void* p = kept.type == SQLITE_TEXT
                            ? static_cast<const void*>(sqlite3_value_text(value))
                            : sqlite3_value_blob(value);
        const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
        // Text and blobs lie end to end in `bytes`: "ab" followed by "xyz" gives offset 0, size 2
        // and offset 2, size 3.
        kept.offset = static_cast<std::uint32_t>(entry.bytes.size());
        kept.size = static_cast<std::uint32_t>(size);
        // A zero-length blob comes back as a null pointer, so nothing is appended and its size
        // stays 0.
        if (p != nullptr) entry.bytes.append(static_cast<const char*>(p), size);
        break;
      }
      default:
        kept.type = SQLITE_NULL;
        break;
    }
  }
  entry.has_values = true;
  hint = std::max(hint, entry.bytes.size());
}

void RowChangeLog::keep_before(sqlite3* db, const Table& watched, Entry& entry) {
  entry.before.clear();
  entry.before.reserve(watched.before_columns.size());
  for (const int column : watched.before_columns) {
    sqlite3_value* value = nullptr;
    // A column that can't be read is kept as none, so that `before` still has one element per
    // entry of `before_columns`.
    if (sqlite3_preupdate_old(db, column, &value) != SQLITE_OK) value = nullptr;
    entry.before.push_back(key_text(value));
  }
}

// The returned reference holds only until the next `add`, whose push may move the entries;
// `change` is done with the old key's entry before it adds the new key.
RowChangeLog::Entry& RowChangeLog::add(std::uint32_t table, bool created, std::string key,
                                       std::optional<std::int64_t> version) {
  // The size before the push is the place the new entry will take.
  const auto [at, made] = seen_.try_emplace(seen_key(table, key), entries_.size());
  if (!made) return entries_[at->second];  // the first change wins
  Entry entry;
  entry.table = table;
  entry.key = std::move(key);
  entry.created = created;
  if (!created) entry.old_version = version;
  entries_.push_back(std::move(entry));
  return entries_.back();
}

}  // namespace ferrovane::persistence::db
