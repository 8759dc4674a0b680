#include "migrations/migrator.hpp"

namespace ferrovane::migrations {

void append_business_schema(MigrationList& /*out*/) {}

}  // namespace ferrovane::migrations
