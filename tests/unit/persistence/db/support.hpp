#pragma once
// Shared by the db tests: open a keyed SQLCipher file or a PostgreSQL
// database as a pool of the layer under test.
#include <memory>
#include <string>

#include "persistence/db/pool.hpp"
#include "support/pg.hpp"
#include "support/temp_dir.hpp"

namespace ferrovane::testing {

inline const std::string kTestKey =
    "2dd29ca851e7b56e4697b0e1f08507293d761a05ce4d1b628663f411a8086d99";

inline persistence::db::SqliteOptions sqlite_options(const TempDir& dir,
                                                     const std::string& name = "test.sqlite") {
  persistence::db::SqliteOptions o;
  o.path = dir / name;
  o.key_hex = kTestKey;
  o.journal_mode = "WAL";
  o.synchronous = "NORMAL";
  return o;
}

}  // namespace ferrovane::testing
