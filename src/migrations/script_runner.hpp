#pragma once
// Runner for plain-SQL migrations identified by an integer version (the
// desktop-only tables). Each applied migration is recorded with its version,
// description and the SHA-384 checksum of its script's exact bytes, so the
// scripts must never change once released.
//
// Before applying anything the runner refuses a record that shows a failed
// earlier attempt, a recorded version the list does not hold, or a recorded
// checksum that differs from the script's. Pending migrations are applied in
// ascending version order, each in its own transaction together with its
// record row; a failure rolls that migration back and stops the run, earlier
// ones stay applied.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "persistence/db/connection.hpp"

namespace ferrovane::migrations {

struct ScriptMigration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;
};

using Checksum = std::array<std::uint8_t, 48>;
Checksum script_checksum(std::string_view sql);

// Applies the pending migrations of `list` (sorted by version) on `conn`,
// which the runner holds for the whole run. Returns the versions applied.
// Throws persistence::db::Error (kind Custom for the runner's own refusals).
std::vector<std::int64_t> run_script_migrations(persistence::db::Connection& conn,
                                                std::string_view record_table,
                                                std::span<const ScriptMigration> list);

}  // namespace ferrovane::migrations
