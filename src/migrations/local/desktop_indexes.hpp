#pragma once
// The desktop's own indexes over shared tables: local only, never
// synchronised, created after the shared migrations on every start (each
// statement is idempotent), so that a query the shared schema has no index
// for does not scan its table on every call. Among them the product search
// index (a trigram full-text table over products.sku and products.name kept
// by triggers), built from the table whenever it is missing or incomplete.
#include <span>
#include <string_view>

#include "persistence/db/executor.hpp"

namespace ferrovane::migrations::local {

std::span<const std::string_view> desktop_index_statements();

// Runs every statement whose table exists, on the desktop's SQLite database,
// and builds the product search index when it is not complete; throws
// db::Error.
void create_desktop_indexes(persistence::db::Executor& db);

}  // namespace ferrovane::migrations::local
