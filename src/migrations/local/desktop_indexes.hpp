#pragma once
// The desktop's own indexes over shared tables: local only, never
// synchronised, created after the shared migrations on every start (each
// statement is idempotent), so that a query the shared schema has no index
// for does not scan its table on every call.
#include <span>
#include <string_view>

#include "persistence/db/executor.hpp"

namespace ferrovane::migrations::local {

std::span<const std::string_view> desktop_index_statements();

// Runs every statement whose table exists, on the desktop's SQLite database;
// throws db::Error.
void create_desktop_indexes(persistence::db::Executor& db);

}  // namespace ferrovane::migrations::local
