#include "migrations/migrator.hpp"

namespace ferrovane::migrations {

void append_later_migrations(MigrationList& /*out*/) {}

}  // namespace ferrovane::migrations
