/*
 * Builds SQL text for report definitions and templates and returns it as strings; no statement is
 * run here. The four seed functions share one pattern: a loop turns the seed rows into an inline
 * table r, which is crossed with the tenants that are not deleted, so 3 tenants and 4 rows give at
 * most 12 new rows. Row texts go through quote_literal, while permission, status and version are
 * fixed in the statement. The PostgreSQL and SQLite forms differ in how they make ids, name the
 * inline columns and skip rows already present.
 */
#include "migrations/shared/report_steps.hpp"

#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {

namespace {

// A version-7-shaped random id made by SQLite itself: 8-4-4-4-12 lower-case
// hexadecimal groups, the third group beginning with the digit 7.
constexpr std::string_view kSqliteRandomId =
    "lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-7' || "
    "substr(lower(hex(randomblob(2))), 2) "
    "|| '-' || lower(hex(randomblob(2))) || '-' || lower(hex(randomblob(6)))";

// The single quotes belong to the text, so it is appended as it stands; quote_literal would double
// them and store them as data. The PostgreSQL statements cast it to jsonb, the SQLite one does
// not.
constexpr std::string_view kExportFormats = R"('["csv","xlsx","pdf"]')";

}  // namespace

// Needs at least one row, because PostgreSQL has no empty VALUES list.
std::string seed_report_definitions_pg(std::span<const ReportSeed> rows) {
  std::string values;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) values += ",\n";
    // The cast gives r.parameters_schema the type jsonb. Bare literals in a VALUES list become
    // text, which PostgreSQL does not turn into jsonb by itself on insert.
    values += "(" + quote_literal(rows[i].code) + ", " + quote_literal(rows[i].name) + ", " +
              quote_literal(rows[i].description) + ", " + quote_literal(rows[i].parameters_schema) +
              "::jsonb)";
  }
  // ON CONFLICT names no target, so a row that would break any unique constraint is skipped. The
  // id is freshly random, so a repeated run is recognised by the table's other unique keys, not by
  // the id.
  return "INSERT INTO report_definitions (id, tenant_id, code, name, description, "
         "parameters_schema, "
         "export_formats, required_permission, status, version, created_at, updated_at) "
         "SELECT gen_random_uuid(), t.id, r.code, r.name, r.description, r.parameters_schema, " +
         std::string(kExportFormats) +
         "::jsonb, 'report:export', 'active', 1, NOW(), NOW() FROM tenants t CROSS JOIN (VALUES\n" +
         values +
         ") AS r(code, name, description, parameters_schema) WHERE t.deleted_at IS NULL ON "
         "CONFLICT DO NOTHING";
}

// SQLite accepts no column list after a table alias, so r.code, r.name and the rest get their
// names from the AS aliases inside the SELECTs.
std::string seed_report_definitions_sqlite(std::span<const ReportSeed> rows) {
  std::string selects;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) selects += "\nUNION ALL\n";
    selects += "SELECT " + quote_literal(rows[i].code) + " AS code, " +
               quote_literal(rows[i].name) + " AS name, " + quote_literal(rows[i].description) +
               " AS description, " + quote_literal(rows[i].parameters_schema) +
               " AS parameters_schema";
  }
  // randomblob is evaluated anew per row, so the inserted rows get separate ids. NOT EXISTS looks
  // at live rows only: a deleted definition with the same code does not stop a new one there,
  // though OR IGNORE still drops a row that breaks a unique, NOT NULL or CHECK constraint.
  return "INSERT OR IGNORE INTO report_definitions (id, tenant_id, code, name, description, "
         "parameters_schema, "
         "export_formats, required_permission, status, version, created_at, updated_at) SELECT " +
         std::string(kSqliteRandomId) +
         ", t.id, r.code, r.name, r.description, r.parameters_schema, " +
         std::string(kExportFormats) +
         ", 'report:export', 'active', 1, datetime('now'), datetime('now') FROM tenants t JOIN "
         "(\n" +
         selects +
         ") AS r WHERE t.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM report_definitions d "
         "WHERE d.tenant_id "
         "= t.id AND d.code = r.code AND d.deleted_at IS NULL)";
}

// Same scheme as the definitions, but each row carries a single format and no JSON, so no cast is
// needed.
std::string seed_report_templates_pg(std::span<const ReportTemplateSeed> rows) {
  std::string values;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) values += ",\n";
    values += "(" + quote_literal(rows[i].code) + ", " + quote_literal(rows[i].name) + ", " +
              quote_literal(rows[i].description) + ", " + quote_literal(rows[i].format) + ")";
  }
  return "INSERT INTO report_templates (id, tenant_id, code, name, description, format, "
         "required_permission, "
         "status, version, created_at, updated_at) SELECT gen_random_uuid(), t.id, r.code, r.name, "
         "r.description, "
         "r.format, 'report:export', 'active', 1, NOW(), NOW() FROM tenants t CROSS JOIN "
         "(VALUES\n" +
         values +
         ") AS r(code, name, description, format) WHERE t.deleted_at IS NULL ON CONFLICT DO "
         "NOTHING";
}

std::string seed_report_templates_sqlite(std::span<const ReportTemplateSeed> rows) {
  std::string selects;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) selects += "\nUNION ALL\n";
    selects += "SELECT " + quote_literal(rows[i].code) + " AS code, " +
               quote_literal(rows[i].name) + " AS name, " + quote_literal(rows[i].description) +
               " AS description, " + quote_literal(rows[i].format) + " AS format";
  }
  // The JOIN has no ON clause and therefore pairs each live tenant with each row of r; the WHERE
  // clause then removes pairs whose code the tenant already holds live.
  return "INSERT OR IGNORE INTO report_templates (id, tenant_id, code, name, description, format, "
         "required_permission, status, version, created_at, updated_at) SELECT " +
         std::string(kSqliteRandomId) +
         ", t.id, r.code, r.name, r.description, r.format, 'report:export', 'active', 1, "
         "datetime('now'), "
         "datetime('now') FROM tenants t JOIN (\n" +
         selects +
         ") AS r WHERE t.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM report_templates x WHERE "
         "x.tenant_id = "
         "t.id AND x.code = r.code AND x.deleted_at IS NULL)";
}

std::string insert_report_definition_pg(const ReportSeed& row) {
  // Quoted once and used twice, so the inserted code and the code tested by NOT EXISTS cannot
  // drift apart.
  const std::string code = quote_literal(row.code);
  // There is no ON CONFLICT here: a unique violation that the NOT EXISTS test does not foresee
  // raises an error.
  return "INSERT INTO report_definitions (id, tenant_id, code, name, description, "
         "parameters_schema, "
         "export_formats, required_permission, status, version, created_at, updated_at) SELECT "
         "gen_random_uuid(), "
         "t.id, " +
         code + ", " + quote_literal(row.name) + ", " + quote_literal(row.description) + ", " +
         quote_literal(row.parameters_schema) + "::jsonb, " + std::string(kExportFormats) +
         "::jsonb, 'report:export', 'active', 1, NOW(), NOW() FROM tenants t WHERE t.deleted_at IS "
         "NULL AND NOT "
         "EXISTS (SELECT 1 FROM report_definitions rd WHERE rd.tenant_id = t.id AND rd.code = " +
         code + " AND rd.deleted_at IS NULL);";
}

// Codes a and b give ('a', 'b'). No rows give (), which PostgreSQL rejects after IN.
std::string report_code_list(std::span<const ReportSeed> rows) {
  std::string out = "(";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ", ";
    out += quote_literal(rows[i].code);
  }
  return out + ")";
}

}  // namespace ferrovane::migrations::shared
