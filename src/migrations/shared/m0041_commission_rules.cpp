// Price-tiered sales commission rules: a rule names a unit, its tiers pay a
// fixed amount per unit for sale prices in a band, a product may point at
// one rule. SQLite, which cannot add constraints to an existing table, guards
// the product link and the tier amount with triggers.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0041 {
namespace {

// The SQL words in which the two back ends differ; tables() splices them into one shared script,
// so the table layouts cannot drift apart.
struct Words {
  std::string_view id, dec, ts, now;
};

constexpr Words kPgWords{"UUID", "DECIMAL(19,4)", "TIMESTAMPTZ", "NOW()"};
// With these words a line such as created_at reads TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP; with
// kPgWords it reads TIMESTAMPTZ NOT NULL DEFAULT NOW().
constexpr Words kSqliteWords{"TEXT", "TEXT", "TEXT", "CURRENT_TIMESTAMP"};

// Rules are created before tiers, whose foreign key names them. UNIQUE (tenant_id, id) looks
// redundant beside the primary key, but a composite foreign key needs a unique target, and the
// composite key is what ties a tier to a rule of its own tenant. The name index covers live rows
// only, so deleting a rule softly frees its name.
std::string tables(const Words& w) {
  // Copied to std::string because a string literal and a string_view cannot be joined with +.
  const std::string id(w.id), dec(w.dec), ts(w.ts), now(w.now);
  return "CREATE TABLE commission_rules (\n"
         "  id " +
         id +
         " NOT NULL PRIMARY KEY,\n"
         "  tenant_id " +
         id +
         " NOT NULL,\n"
         "  name VARCHAR(128) NOT NULL,\n"
         "  unit_id " +
         id +
         " NOT NULL,\n"
         "  notes TEXT NULL,\n"
         "  version BIGINT NOT NULL DEFAULT 0,\n"
         "  deleted_at " +
         ts +
         " NULL,\n"
         "  created_at " +
         ts + " NOT NULL DEFAULT " + now +
         ",\n"
         "  updated_at " +
         ts + " NOT NULL DEFAULT " + now +
         ",\n"
         "  UNIQUE (tenant_id, id),\n"
         "  FOREIGN KEY (tenant_id) REFERENCES tenants (id) ON DELETE RESTRICT ON UPDATE CASCADE,\n"
         "  FOREIGN KEY (tenant_id, unit_id) REFERENCES unit_catalog (tenant_id, id) ON DELETE "
         "RESTRICT ON UPDATE CASCADE\n"
         ");\n"
         "CREATE TABLE commission_rule_tiers (\n"
         "  id " +
         id +
         " NOT NULL PRIMARY KEY,\n"
         "  tenant_id " +
         id +
         " NOT NULL,\n"
         "  rule_id " +
         id +
         " NOT NULL,\n"
         "  min_price " +
         dec +
         " NOT NULL,\n"
         "  max_price " +
         dec +
         " NULL,\n"
         "  amount_per_unit " +
         dec +
         " NOT NULL,\n"
         "  version BIGINT NOT NULL DEFAULT 0,\n"
         "  deleted_at " +
         ts +
         " NULL,\n"
         "  created_at " +
         ts + " NOT NULL DEFAULT " + now +
         ",\n"
         "  updated_at " +
         ts + " NOT NULL DEFAULT " + now +
         ",\n"
         "  UNIQUE (tenant_id, id),\n"
         "  FOREIGN KEY (tenant_id) REFERENCES tenants (id) ON DELETE RESTRICT ON UPDATE CASCADE,\n"
         "  FOREIGN KEY (tenant_id, rule_id) REFERENCES commission_rules (tenant_id, id) ON DELETE "
         "RESTRICT ON UPDATE CASCADE\n"
         ");\n"
         "CREATE UNIQUE INDEX idx_commission_rules_name ON commission_rules (tenant_id, name) "
         "WHERE deleted_at IS NULL;\n"
         "CREATE INDEX idx_commission_rule_tiers_rule ON commission_rule_tiers (tenant_id, "
         "rule_id);\n"
         "ALTER TABLE products ADD COLUMN commission_rule_id " +
         id +
         " NULL;\n"
         "CREATE INDEX idx_products_commission_rule ON products (tenant_id, commission_rule_id);\n";
}

// Null commission_rule_id values pass the foreign key, so products without a rule need no change.
// A rule still named by a product cannot be deleted, and a changed rule key is carried into
// products.
constexpr std::string_view kPgGuards =
    "ALTER TABLE products ADD CONSTRAINT fk_products_commission_rule FOREIGN KEY (tenant_id, "
    "commission_rule_id) "
    "REFERENCES commission_rules (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE; "
    "ALTER TABLE commission_rule_tiers ADD CONSTRAINT ck_commission_tier_amount CHECK "
    "(amount_per_unit >= 0);";

// The first two triggers copy ON DELETE RESTRICT and ON UPDATE CASCADE for products. The delete
// check also counts softly deleted products, as a foreign key would. Tier amounts are TEXT, so the
// cast makes the comparison numeric: '-0.5' becomes -0.5 and aborts, while '-0.0000' becomes zero
// and passes, although as text it sorts before '0'.
constexpr std::string_view kSqliteTriggers = R"(
CREATE TRIGGER fk_commission_rule_delete BEFORE DELETE ON commission_rules
WHEN EXISTS (SELECT 1 FROM products WHERE tenant_id = OLD.tenant_id AND commission_rule_id = OLD.id)
BEGIN
  SELECT RAISE(ABORT, 'commission rule referenced by product');
END;
CREATE TRIGGER fk_commission_rule_key_update AFTER UPDATE OF tenant_id, id ON commission_rules
BEGIN
  UPDATE products SET tenant_id = NEW.tenant_id, commission_rule_id = NEW.id
   WHERE tenant_id = OLD.tenant_id AND commission_rule_id = OLD.id;
END;
CREATE TRIGGER ck_commission_tier_amount_insert BEFORE INSERT ON commission_rule_tiers
WHEN CAST(NEW.amount_per_unit AS NUMERIC) < 0
BEGIN
  SELECT RAISE(ABORT, 'negative commission tier amount');
END;
CREATE TRIGGER ck_commission_tier_amount_update BEFORE UPDATE ON commission_rule_tiers
WHEN CAST(NEW.amount_per_unit AS NUMERIC) < 0
BEGIN
  SELECT RAISE(ABORT, 'negative commission tier amount');
END;
)";

void up(MigrationContext& ctx) {
  // Every back end other than PostgreSQL takes the SQLite form.
  const bool pg = ctx.backend() == BackendKind::Postgres;
  // Must run first: the guards and the triggers below refer to these tables and to the new
  // products column.
  ctx.run_script(tables(pg ? kPgWords : kSqliteWords));
  if (pg) {
    ctx.run_script(kPgGuards);
    // The synchronisation triggers are set on PostgreSQL only, once for each new table.
    ctx.run_script(sync_triggers_script("commission_rules", false));
    ctx.run_script(sync_triggers_script("commission_rule_tiers", false));
  } else {
    ctx.run_script(kSqliteTriggers);
  }
}

// Clears what refers to the new tables and column, then drops them in reverse order of creation.
void down(MigrationContext& ctx) {
  if (ctx.backend() == BackendKind::Postgres) {
    // Dropping a table fires no row triggers, so its change log and snapshot entries have to be
    // deleted by hand. Product snapshots stay and lose just the one key. sync_changes must exist
    // at this point; m0051's down brings it back earlier in a rollback.
    ctx.run_script(
        "DELETE FROM sync_changes WHERE table_name IN ('commission_rules', "
        "'commission_rule_tiers'); "
        "DELETE FROM sync_row_state WHERE table_name IN ('commission_rules', "
        "'commission_rule_tiers'); "
        "UPDATE sync_row_state SET row_data = (row_data::jsonb - 'commission_rule_id')::json WHERE "
        "table_name = "
        "'products';");
  } else {
    // These go first because SQLite rejects dropping a column that a trigger still mentions, and
    // two of them name products.commission_rule_id.
    ctx.run_script(
        "DROP TRIGGER fk_commission_rule_delete; DROP TRIGGER fk_commission_rule_key_update; "
        "DROP TRIGGER ck_commission_tier_amount_insert; DROP TRIGGER "
        "ck_commission_tier_amount_update;");
  }
  // On PostgreSQL, dropping the column also drops fk_products_commission_rule, which frees
  // commission_rules to be dropped. Tiers go before the rules they reference.
  ctx.run_script(
      "DROP INDEX idx_products_commission_rule; ALTER TABLE products DROP COLUMN "
      "commission_rule_id; "
      "DROP TABLE commission_rule_tiers; DROP TABLE commission_rules;");
}

}  // namespace
}  // namespace m0041

std::unique_ptr<const SchemaMigration> make_m0041_commission_rules() {
  return make_migration("m0041_commission_rules", m0041::up, m0041::down);
}

}  // namespace ferrovane::migrations::shared
