#pragma once
// The seeded business (seeded_business.hpp) on both back ends, for the tests
// that compare them: the desktop's SQLCipher file as start-up leaves it (its
// kept tables filled by their triggers as the rows go in) and a migrated
// PostgreSQL database, each given every statement of
// seeded_business_rows(true) and then those of `more`, in order. Make it
// after FV_REQUIRE_PG().
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "application/reporting/shaping.hpp"
#include "persistence/db/pool.hpp"
#include "seeded_business.hpp"
#include "support/pg.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace ferrovane::testing {

struct SeededOnBothBackEnds {
  explicit SeededOnBothBackEnds(const std::vector<std::string>& more = {}) {
    persistence::db::SqliteOptions o;
    o.path = dir / "local.db";
    o.key_hex = std::string(64, 'c');
    sqlite = open_migrated_sqlite(o, Schema::Desktop);
    pg = persistence::db::open_postgres_pool(database.conninfo(), {});
    auto statements = seeded::seeded_business_rows(true);
    statements.insert(statements.end(), more.begin(), more.end());
    for (const auto& sql : statements) {
      sqlite->execute(sql);
      pg->execute(sql);
    }
  }

  TempDir dir;
  PgTestDatabase database{PgSchema::Migrated};
  std::shared_ptr<persistence::db::Pool> sqlite;
  std::shared_ptr<persistence::db::Pool> pg;
};

// A report's rows and summary as one JSON value, as the two back ends must
// give them alike.
inline nlohmann::json rows_and_summary(const application::reporting::shaping::ReportContent& c) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& r : c.rows) rows.push_back(r);
  return {{"rows", rows},
          {"summary", c.summary ? nlohmann::json(*c.summary) : nlohmann::json(nullptr)}};
}

}  // namespace ferrovane::testing
