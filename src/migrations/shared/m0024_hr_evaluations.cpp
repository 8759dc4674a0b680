// Periodic employee evaluations: marking categories and grade bands of a
// tenant, evaluations and their per-category marks, with their permissions.
// On the server the tables join the sync engine, the standard roles receive
// the permissions and every tenant gets a default sheet and scale.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0024 {
namespace {

// Creates the evaluation tables in a PostgreSQL or a SQLite dialect and registers their
// permissions; on PostgreSQL it goes on to attach sync triggers, grant roles and insert default
// categories and grade bands for the tenants present at that moment. Categories and bands are the
// tenant's settings; an evaluation refers to a band, and its marks refer to categories.
// Evaluations and marks also store copies of labels, maximum marks and bonus figures, so a later
// change to the settings leaves finished evaluations as they were. Triggers, grants and default
// rows depend on the tables, so these come first.
constexpr std::string_view kPg = R"(
CREATE TABLE evaluation_categories (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants (id) ON DELETE RESTRICT ON UPDATE CASCADE,
  name VARCHAR(120) NOT NULL,
  max_marks DECIMAL(19,4) NOT NULL CHECK (max_marks > 0),
  sort_order INTEGER NOT NULL DEFAULT 0,
  is_active BOOLEAN NOT NULL DEFAULT true,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT evaluation_categories_tenant_id_id_unique UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX uq_evaluation_categories_name ON evaluation_categories (tenant_id, name) WHERE deleted_at IS NULL;

CREATE TABLE evaluation_grade_bands (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants (id) ON DELETE RESTRICT ON UPDATE CASCADE,
  label VARCHAR(120) NOT NULL,
  min_score DECIMAL(19,4) NOT NULL CHECK (min_score >= 0),
  max_score DECIMAL(19,4) NULL,
  meaning TEXT NULL,
  bonus_percentage DECIMAL(19,4) NOT NULL CHECK (bonus_percentage >= 0 AND bonus_percentage <= 100),
  sort_order INTEGER NOT NULL DEFAULT 0,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT evaluation_grade_bands_tenant_id_id_unique UNIQUE (tenant_id, id),
  CHECK (max_score IS NULL OR max_score >= min_score)
);
CREATE INDEX idx_evaluation_grade_bands_active ON evaluation_grade_bands (tenant_id, sort_order) WHERE deleted_at IS NULL;

CREATE TABLE employee_evaluations (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants (id) ON DELETE RESTRICT ON UPDATE CASCADE,
  employee_id UUID NOT NULL,
  period_start DATE NOT NULL,
  period_end DATE NOT NULL,
  working_days DECIMAL(19,4) NOT NULL DEFAULT 26 CHECK (working_days > 0),
  evaluator_user_id UUID NULL,
  total_score DECIMAL(19,4) NOT NULL,
  grade_band_id UUID NULL,
  grade_label_snapshot VARCHAR(120) NOT NULL,
  bonus_percentage DECIMAL(19,4) NOT NULL,
  bonus_amount DECIMAL(19,4) NOT NULL,
  notes TEXT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT employee_evaluations_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT employee_evaluations_period_unique UNIQUE (tenant_id, employee_id, period_start, period_end),
  CHECK (period_end >= period_start),
  FOREIGN KEY (tenant_id, employee_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, evaluator_user_id) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, grade_band_id) REFERENCES evaluation_grade_bands (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_employee_evaluations_employee ON employee_evaluations (tenant_id, employee_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_employee_evaluations_period ON employee_evaluations (tenant_id, period_start, period_end) WHERE deleted_at IS NULL;

CREATE TABLE employee_evaluation_marks (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants (id) ON DELETE RESTRICT ON UPDATE CASCADE,
  evaluation_id UUID NOT NULL,
  category_id UUID NOT NULL,
  category_label_snapshot VARCHAR(120) NOT NULL,
  max_marks_snapshot DECIMAL(19,4) NOT NULL,
  marks_awarded DECIMAL(19,4) NOT NULL,
  daily_results_json TEXT NOT NULL DEFAULT '[]',
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT employee_evaluation_marks_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT employee_evaluation_marks_unique UNIQUE (tenant_id, evaluation_id, category_id),
  CHECK (marks_awarded >= 0 AND marks_awarded <= max_marks_snapshot),
  FOREIGN KEY (tenant_id, evaluation_id) REFERENCES employee_evaluations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, category_id) REFERENCES evaluation_categories (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_employee_evaluation_marks_evaluation ON employee_evaluation_marks (tenant_id, evaluation_id) WHERE deleted_at IS NULL;
)";

// DECIMAL columns have numeric affinity in SQLite and compare as numbers, but working_days is
// text, so its CHECK casts to REAL. Without the cast '0.0000' would be compared with 0 as text and
// pass as greater; cast, it is 0.0 and is refused. Period dates are compared as text, which
// follows the calendar for year-first dates such as 2024-01-31. As on PostgreSQL, the unique keys
// on an evaluation's period and on a mark's category have no deleted_at condition, so soft-deleted
// rows still count, unlike category names, which become free again.
constexpr std::string_view kSqlite = R"(
CREATE TABLE evaluation_categories (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants (id),
  name TEXT NOT NULL,
  max_marks DECIMAL(19,4) NOT NULL CHECK (max_marks > 0),
  sort_order INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX uq_evaluation_categories_name ON evaluation_categories (tenant_id, name) WHERE deleted_at IS NULL;

CREATE TABLE evaluation_grade_bands (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants (id),
  label TEXT NOT NULL,
  min_score DECIMAL(19,4) NOT NULL CHECK (min_score >= 0),
  max_score DECIMAL(19,4) NULL,
  meaning TEXT NULL,
  bonus_percentage DECIMAL(19,4) NOT NULL CHECK (bonus_percentage >= 0 AND bonus_percentage <= 100),
  sort_order INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  CHECK (max_score IS NULL OR max_score >= min_score)
);
CREATE INDEX idx_evaluation_grade_bands_active ON evaluation_grade_bands (tenant_id, sort_order) WHERE deleted_at IS NULL;

CREATE TABLE employee_evaluations (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants (id),
  employee_id TEXT NOT NULL,
  period_start TEXT NOT NULL,
  period_end TEXT NOT NULL,
  working_days TEXT NOT NULL DEFAULT '26.0000' CHECK (CAST(working_days AS REAL) > 0),
  evaluator_user_id TEXT NULL,
  total_score DECIMAL(19,4) NOT NULL,
  grade_band_id TEXT NULL,
  grade_label_snapshot TEXT NOT NULL,
  bonus_percentage DECIMAL(19,4) NOT NULL,
  bonus_amount DECIMAL(19,4) NOT NULL,
  notes TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, employee_id, period_start, period_end),
  CHECK (period_end >= period_start),
  FOREIGN KEY (tenant_id, employee_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, evaluator_user_id) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, grade_band_id) REFERENCES evaluation_grade_bands (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_employee_evaluations_employee ON employee_evaluations (tenant_id, employee_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_employee_evaluations_period ON employee_evaluations (tenant_id, period_start, period_end) WHERE deleted_at IS NULL;

CREATE TABLE employee_evaluation_marks (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants (id),
  evaluation_id TEXT NOT NULL,
  category_id TEXT NOT NULL,
  category_label_snapshot TEXT NOT NULL,
  max_marks_snapshot DECIMAL(19,4) NOT NULL,
  marks_awarded DECIMAL(19,4) NOT NULL,
  daily_results_json TEXT NOT NULL DEFAULT '[]',
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, evaluation_id, category_id),
  CHECK (marks_awarded >= 0 AND marks_awarded <= max_marks_snapshot),
  FOREIGN KEY (tenant_id, evaluation_id) REFERENCES employee_evaluations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, category_id) REFERENCES evaluation_categories (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_employee_evaluation_marks_evaluation ON employee_evaluation_marks (tenant_id, evaluation_id) WHERE deleted_at IS NULL;
)";

// Settings first, then evaluations, then marks, so referenced tables precede those that refer to
// them. up() attaches triggers in this order and down() removes them in reverse; the CREATE and
// DROP texts hold their own lists and must be kept in step with this one.
constexpr std::string_view kTables[] = {"evaluation_categories", "evaluation_grade_bands",
                                        "employee_evaluations", "employee_evaluation_marks"};

// One default category, written as an INSERT for all tenants at once.
struct CategorySeed {
  // Also the key of the existence test in up(), so a changed name counts as a new category.
  std::string_view name;
  // Decimal text, cast to numeric in the SQL, so the value never passes through a binary
  // floating-point number. It must be above zero, or the CHECK on the table rejects the insert.
  std::string_view max_marks;
  int sort_order;
};

// The maximum marks add up to 100: 20 + 25 + 15 + 15 + 10 + 10 + 5. The bands below are cut on
// that same scale, with the best one starting at 90, so a change to one maximum needs a matching
// change in another or in the bands.
constexpr CategorySeed kCategories[] = {
    {"Attendance & Timing", "20", 1},
    {"Work Performance & Quality", "25", 2},
    {"Uniform, Tie & Appearance", "15", 3},
    {"Discipline & Company Rules", "15", 4},
    {"Ethics & Behaviour", "10", 5},
    {"Teamwork & Cooperation", "10", 6},
    {"Responsibility & Customer Dealing", "5", 7},
};

// One default grade band. The numbers are decimal text for the same reason as in CategorySeed, and
// the label serves as the key of the existence test.
struct BandSeed {
  std::string_view label;
  // Lowest score of the band, inclusive as the seed values are laid out; the table refuses a
  // negative one, and an upper bound below it.
  std::string_view min_score;
  std::string_view max_score;  // empty: no upper bound
  std::string_view meaning;
  // A percentage from 0 to 100, as the CHECK on the table requires; "5" means five per cent, not a
  // fraction.
  std::string_view bonus_percentage;
  int sort_order;
};

// Listed from best to worst, with sort_order following. A score of 82 lies between 75 and 89.99,
// the band with a 5 per cent bonus; 95 lies in the open-ended top band with 10 per cent. The two
// lowest bands carry a bonus of 0, because the column does not accept null.
constexpr BandSeed kBands[] = {
    {"Grade 1 (A)", "90", "", "Excellent", "10", 1},
    {"Grade 2 (B)", "75", "89.99", "Good", "5", 2},
    {"Grade 3 (C)", "60", "74.99", "Satisfactory / improvement needed", "0", 3},
    {"Poor", "0", "59.99", "Poor \u2014 warning + improvement plan", "0", 4},
};

// Does the common part for both back ends, then the server part. The default rows are inserted
// with one statement per seed, so the number of statements does not grow with the number of
// tenants.
void up(MigrationContext& ctx) {
  steps::per_backend(ctx, kPg, kSqlite);
  insert_permissions(ctx, kEvaluationPermissions);
  // On SQLite the four tables stay empty after this step: the default categories and bands are
  // inserted below this return.
  if (ctx.backend() != BackendKind::Postgres) return;

  // The triggers are attached before the default rows go in, so those inserts already run on
  // tables that have them.
  for (std::string_view table : kTables) ctx.run_script(sync_triggers_script(table, true));
  // Managers and above receive all six codes, including the one for managing the configuration.
  // Staff and viewers share one rule and can only read and list.
  const GrantRule rules[] = {
      {{"owner", "admin", "manager"},
       {"evaluation:create", "evaluation:read", "evaluation:update", "evaluation:delete",
        "evaluation:list", "evaluation_config:manage"}},
      {{"staff", "viewer"}, {"evaluation:read", "evaluation:list"}},
  };
  ctx.run_script(grant_statement(rules));

  // Read once, so all default rows carry the same moment and their created_at equals their
  // updated_at.
  const std::string time = quote_literal(now_timestamp_text());
  // The SELECT over tenants yields a row for each tenant that lacks the category. With three
  // tenants and new tables, the seven seeds give 21 rows; with no tenants the statements succeed
  // and insert nothing. gen_random_uuid() is evaluated per row, so tenants do not share ids.
  for (const CategorySeed& c : kCategories) {
    // Quoted once and used twice, as the inserted value and in the existence test, so both compare
    // the same text. Names contain commas, which must stay inside the SQL literal.
    const std::string name = quote_literal(c.name);
    ctx.run_script(
        "INSERT INTO evaluation_categories (id, tenant_id, name, max_marks, sort_order, is_active, "
        "version, created_at, updated_at) SELECT gen_random_uuid(), t.id, " +
        name + ", " + quote_literal(c.max_marks) + "::numeric, " + std::to_string(c.sort_order) +
        ", true, 0, " + time + ", " + time +
        " FROM tenants t WHERE NOT EXISTS (SELECT 1 FROM evaluation_categories c WHERE "
        "c.tenant_id = t.id AND c.name = " +
        name + ")");
  }
  // Works like the category loop, keyed by label: three tenants and four bands give 12 rows. The
  // existence test ignores deleted_at, so a soft-deleted band with the same label would also count
  // as present.
  for (const BandSeed& b : kBands) {
    const std::string label = quote_literal(b.label);
    // An empty upper bound becomes the bare word NULL, which the table's CHECK accepts as
    // open-ended. Quoting it would produce ''::numeric, and PostgreSQL rejects an empty string as
    // a number. For "89.99" the result is '89.99'::numeric.
    const std::string max = b.max_score.empty() ? "NULL" : quote_literal(b.max_score) + "::numeric";
    ctx.run_script(
        "INSERT INTO evaluation_grade_bands (id, tenant_id, label, min_score, max_score, meaning, "
        "bonus_percentage, sort_order, version, created_at, updated_at) SELECT gen_random_uuid(), "
        "t.id, " +
        label + ", " + quote_literal(b.min_score) + "::numeric, " + max + ", " +
        quote_literal(b.meaning) + ", " + quote_literal(b.bonus_percentage) + "::numeric, " +
        std::to_string(b.sort_order) + ", 0, " + time + ", " + time +
        " FROM tenants t WHERE NOT EXISTS (SELECT 1 FROM evaluation_grade_bands b "
        "WHERE b.tenant_id = t.id AND b.label = " +
        label + ")");
  }
}

// Removes the evaluations and marks together with the settings, including whatever tenants have
// added or changed since up().
void down(MigrationContext& ctx) {
  if (ctx.backend() == BackendKind::Postgres) {
    // Marks come first and categories last, and the tables are still there while their triggers
    // are removed.
    for (auto it = std::rbegin(kTables); it != std::rend(kTables); ++it)
      ctx.run_script(drop_sync_triggers_script(*it));
  } else if (ctx.backend() != BackendKind::Sqlite) {
    // Thrown before the script below runs, so an unknown back end loses neither permissions nor
    // tables.
    throw MigrationError(std::string(steps::kUnsupportedBackend));
  }
  // Marks refer to evaluations and categories, and evaluations refer to bands, so the drops run
  // from marks to evaluations and then to the two settings tables. PostgreSQL would refuse the
  // opposite order while the foreign keys stand.
  ctx.run_script(
      delete_permissions_script(kEvaluationPermissions) +
      " DROP TABLE IF EXISTS employee_evaluation_marks; DROP TABLE IF EXISTS employee_evaluations; "
      "DROP TABLE IF EXISTS evaluation_grade_bands; DROP TABLE IF EXISTS evaluation_categories;");
}

}  // namespace
}  // namespace m0024

// Binds the step's name to its two directions; up and down are not reachable from other
// translation units by name.
std::unique_ptr<const SchemaMigration> make_m0024_hr_evaluations() {
  return make_migration("m0024_hr_evaluations", m0024::up, m0024::down);
}

}  // namespace ferrovane::migrations::shared
