/*
 * File and SQL helpers for copying a database and for reading which migrations it has had. Backup
 * names come from the clock, and create_private_file claims a name with owner-only rights before
 * the engine writes into it. vacuum_into joins that claim with the copy, while vacuum_into_empty
 * leaves the file's creation and removal to its caller.
 */
#include "desktop/state/db/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "desktop/state/state_error.hpp"
#include "persistence/db/error.hpp"

namespace ferrovane::desktop::state {

namespace db = persistence::db;

// For example, it's becomes 'it''s'.
std::string quote_sql_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

std::filesystem::path timestamped_backup_path(const std::filesystem::path& path,
                                              std::string_view label,
                                              const domain::shared::Clock& clock) {
  const auto now = clock.now();
  // Whole milliseconds, the rest cut off: 1700000000 s and 123456789 ns give 1700000000123, so a
  // "pre-migration" copy ends in ".pre-migration-1700000000123.bak". Two calls within one
  // millisecond give the same name, and create_private_file refuses the second.
  const std::int64_t millis =
      now.unix_seconds() < 0 ? 0 : now.unix_seconds() * 1000 + now.subsec_nanos() / 1'000'000;
  const std::string name = fmt::format("{}.{}-{}.bak", path.filename().string(), label, millis);
  return path.parent_path() / name;
}

std::filesystem::path restore_recovery_path(const std::filesystem::path& path) {
  return path.parent_path() / (path.filename().string() + ".restore-recovery");
}

void create_private_file(const std::filesystem::path& path) {
  // O_EXCL makes the check and the creation one step, so an existing file or symbolic link at this
  // name is an error and is never opened.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  ::close(fd);
}

void vacuum_into(db::Executor& pool, const std::filesystem::path& target) {
  try {
    create_private_file(target);
  } catch (const std::system_error& e) {
    throw StateError(std::string("database backup failed: ") + e.code().message());
  }
  try {
    vacuum_into_empty(pool, target);
  } catch (const StateError&) {
    // Only a file this call has created gets here. When the creation fails, the file that stood in
    // the way belongs to someone else and is left alone.
    std::error_code ec;
    std::filesystem::remove(target, ec);
    throw;
  }
}

void vacuum_into_empty(db::Executor& pool, const std::filesystem::path& target) {
  try {
    pool.execute("VACUUM INTO $1", {db::Value::text(target.string())});
  } catch (const db::Error& e) {
    throw StateError(std::string("database backup failed: ") + e.what());
  }
}

std::set<std::string> read_migration_state(db::Executor& pool, std::string_view table) {
  // A table name cannot be bound as a parameter and goes into the second query's text, so anything
  // but lower-case letters, digits and underscores is refused first.
  for (char c : table)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      throw StateError("failed to inspect migration state: invalid table name");
  std::int64_t count = 0;
  try {
    count =
        pool.fetch_one("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = $1",
                       {db::Value::text(std::string(table))})
            .i64("n");
  } catch (const db::Error& e) {
    throw StateError(std::string("failed to inspect migration state: ") + e.what());
  }
  std::set<std::string> out;
  // A database without the record table has run none of its migrations, so this is an answer and
  // not an error.
  if (count == 0) return out;
  try {
    // The cast gives text whether the column holds numbers or names: a stored 42 comes back as
    // "42", which callers can compare with std::to_string of a version.
    for (const auto& row :
         pool.fetch_all(fmt::format("SELECT CAST(version AS TEXT) AS version FROM {}", table)))
      out.insert(row.text("version"));
  } catch (const db::Error& e) {
    throw StateError(std::string("failed to read migration state: ") + e.what());
  }
  return out;
}

}  // namespace ferrovane::desktop::state
