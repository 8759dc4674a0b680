#pragma once
// Small database routines shared by start-up, encryption, backup and restore.
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "domain/shared/clock.hpp"
#include "persistence/db/pool.hpp"

namespace ferrovane::desktop::state {

inline constexpr std::string_view kDatabaseFileName = "ferrovane-desktop.sqlite";

// A single quote, the text with every single quote doubled, a single quote.
std::string quote_sql_literal(std::string_view text);

// "<file name>.<label>-<Unix milliseconds>.bak" in the same folder
// (0 milliseconds when the clock reads before 1970).
std::filesystem::path timestamped_backup_path(const std::filesystem::path& path,
                                              std::string_view label,
                                              const domain::shared::Clock& clock);

// The file name followed by ".restore-recovery", in the same folder.
std::filesystem::path restore_recovery_path(const std::filesystem::path& path);

// Creates `path` as an empty file readable and writable by its owner only
// (0600), so that a copy written into it never exists with wider rights;
// throws std::system_error when it cannot (an existing file included).
void create_private_file(const std::filesystem::path& path);

// A consistent, compacted copy of the open database (same key) at `target`,
// which must not exist yet; the copy is created 0600. The target path is bound as a
// parameter, never spliced into the SQL text.
// Throws StateError "database backup failed: " + the engine's error.
void vacuum_into(persistence::db::Executor& pool, const std::filesystem::path& target);
// The same into `target` made already, empty (a file the caller created with
// the rights it wants).
void vacuum_into_empty(persistence::db::Executor& pool, const std::filesystem::path& target);

// The applied versions listed by a migration record table, as texts; empty
// when the table does not exist. `table` comes from code constants.
// Throws StateError "failed to inspect migration state: " / "failed to read migration state: ".
std::set<std::string> read_migration_state(persistence::db::Executor& pool, std::string_view table);

}  // namespace ferrovane::desktop::state
