/*
 * Reads report_templates rows and seeds them for a tenant, by statements run on the executor the
 * caller gives. The two reads share one column list and one row reader and see only rows whose
 * deleted_at is null, while the existence check and the seeding count deleted rows too. A
 * std::exception from the database leaves each function as a CustomerProgramsError.
 */
#include "persistence/reporting/report_templates.hpp"

#include <exception>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::reporting::templates {

namespace {

using domain::errors::CustomerProgramsError;

// template_from_row reads by column name, so the order here is free, but a column it reads must
// stay in this list.
constexpr std::string_view kTemplateColumns =
    "id, tenant_id, code, name, description, format, required_permission, status, version, "
    "deleted_at, created_at, updated_at";

// Marked noreturn so that a function returning a value may end in a catch block that calls it.
[[noreturn]] void templates_failed(const std::exception& e) {
  throw CustomerProgramsError(CustomerProgramsError::Variant::Internal, e.what());
}

ReportTemplate template_from_row(const db::Row& row) {
  ReportTemplate t;
  t.id = db::uuid_column(row, "id");
  t.tenant_id = db::uuid_column(row, "tenant_id");
  t.code = row.text("code");
  t.name = row.text("name");
  t.description = row.optional_text("description");
  t.format = row.text("format");
  t.required_permission = row.optional_text("required_permission");
  t.status = row.text("status");
  t.version = row.i64("version");
  t.deleted_at = row.optional_text("deleted_at");
  t.created_at = row.text("created_at");
  t.updated_at = row.text("updated_at");
  return t;
}

}  // namespace

std::vector<ReportTemplate> list_templates(db::Executor& db, const Uuid& tenant) {
  try {
    const auto rows = db.fetch_all("SELECT " + std::string(kTemplateColumns) +
                                       " FROM report_templates WHERE tenant_id = $1 AND "
                                       "deleted_at IS NULL",
                                   {db::Value::uuid(tenant)});
    std::vector<ReportTemplate> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(template_from_row(row));
    return out;
  } catch (const CustomerProgramsError&) {
    // Passed on with its own variant; the handler below would make it Internal.
    throw;
  } catch (const std::exception& e) {
    templates_failed(e);
  }
}

ReportTemplate find_template(db::Executor& db, const Uuid& tenant, const Uuid& id) {
  std::optional<db::Row> row;
  try {
    row = db.fetch_optional("SELECT " + std::string(kTemplateColumns) +
                                " FROM report_templates WHERE tenant_id = $1 AND id = $2 AND "
                                "deleted_at IS NULL",
                            {db::Value::uuid(tenant), db::Value::uuid(id)});
    if (row) return template_from_row(*row);
  } catch (const std::exception& e) {
    templates_failed(e);
  }
  // Thrown outside the try, where the handler above cannot turn it into Internal.
  throw CustomerProgramsError(CustomerProgramsError::Variant::ReportTemplateNotFound);
}

bool has_any_template(db::Executor& db, const Uuid& tenant) {
  try {
    return db
        .fetch_optional("SELECT 1 AS found FROM report_templates WHERE tenant_id = $1 LIMIT 1",
                        {db::Value::uuid(tenant)})
        .has_value();
  } catch (const std::exception& e) {
    templates_failed(e);
  }
}

std::uint64_t seed_templates(db::Executor& db, const Uuid& tenant,
                             const std::vector<TemplateSeed>& seeds) {
  // Without seeds the statement would hold an empty pair of parentheses after CROSS JOIN, which is
  // no SQL.
  if (seeds.empty()) return 0;
  // One SELECT per seed, bound: $1 the tenant, then id, code, name,
  // description and format of each seed in turn.
  std::string rows;
  db::Values values{db::Value::uuid(tenant)};
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    // Five placeholders a seed after the tenant's $1: the first seed has $2 to $6, the second $7
    // to $11. The values below must be pushed in that same order.
    const std::size_t p = 2 + i * 5;
    if (i) rows += " UNION ALL ";
    rows += "SELECT $" + std::to_string(p) + " AS id, $" + std::to_string(p + 1) + " AS code, $" +
            std::to_string(p + 2) + " AS name, $" + std::to_string(p + 3) + " AS description, $" +
            std::to_string(p + 4) + " AS format";
    values.push_back(db::Value::uuid(Uuid::now_v7()));
    values.push_back(db::Value::text(std::string(seeds[i].code)));
    values.push_back(db::Value::text(std::string(seeds[i].name)));
    values.push_back(db::Value::text(std::string(seeds[i].description)));
    values.push_back(db::Value::text(std::string(seeds[i].format)));
  }
  // The row of tenants carries the seeds: a missing or deleted tenant gives no row to join and so
  // inserts nothing. The existence test looks at the table as it stood before the statement, so
  // the first of three seeds does not keep out the other two.
  const std::string sql =
      "INSERT INTO report_templates (id, tenant_id, code, name, description, format, "
      "required_permission, status, version, created_at, updated_at) "
      "SELECT s.id, t.id, s.code, s.name, s.description, s.format, 'report:export', 'active', 1, "
      "CURRENT_TIMESTAMP, CURRENT_TIMESTAMP FROM tenants t CROSS JOIN (" +
      rows +
      ") AS s WHERE t.id = $1 AND t.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM "
      "report_templates x WHERE x.tenant_id = $1)";
  try {
    return db.execute(sql, values);
  } catch (const std::exception& e) {
    templates_failed(e);
  }
}

}  // namespace ferrovane::persistence::reporting::templates
