/*
 * Appends the business half before the later half, because list position is application order.
 */
#include "migrations/migrator.hpp"

namespace ferrovane::migrations {

MigrationList migrations() {
  MigrationList out;
  out.reserve(63);
  append_business_schema(out);
  append_later_migrations(out);
  return out;
}

}  // namespace ferrovane::migrations
