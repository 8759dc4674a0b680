#pragma once
#include "migrations/schema_migration.hpp"

namespace ferrovane::migrations {

// The shared schema migrations in list order, freshly built on each call.
MigrationList migrations();

// The two halves of the list, each kept in its own source file together with
// the migrations it names (foundation and business tables first, then the
// sync engine and every later change).
void append_business_schema(MigrationList& out);   // m0001 .. m0013
void append_later_migrations(MigrationList& out);  // m0014 .. m0063

}  // namespace ferrovane::migrations
