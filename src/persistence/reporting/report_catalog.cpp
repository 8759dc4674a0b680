#include "persistence/reporting/report_catalog.hpp"

#include <exception>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::reporting::catalog {

namespace {

using domain::errors::CustomerProgramsError;

constexpr std::string_view kDefinitionColumns =
    "id, tenant_id, code, name, description, CAST(parameters_schema AS TEXT) AS parameters_schema, "
    "CAST(export_formats AS TEXT) AS export_formats, required_permission, status, version, "
    "CAST(created_at AS TEXT) AS created_at, CAST(updated_at AS TEXT) AS updated_at";

nlohmann::json json_text_column(const db::Row& row, std::string_view column,
                                nlohmann::json fallback) {
  const auto text = row.optional_text(column);
  if (!text) return fallback;
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded())
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository,
                                std::string(column) + ": not a JSON text");
  return parsed;
}

ReportDefinition definition_from_row(const db::Row& row) {
  ReportDefinition d;
  d.id = db::uuid_column(row, "id");
  d.tenant_id = db::uuid_column(row, "tenant_id");
  d.code = row.text("code");
  d.name = row.text("name");
  d.description = row.optional_text("description");
  d.parameters_schema = json_text_column(row, "parameters_schema", nlohmann::json::object());
  d.export_formats = json_text_column(row, "export_formats", nlohmann::json::array());
  d.required_permission = row.optional_text("required_permission");
  d.status = row.text("status") == "inactive" ? "inactive" : "active";
  d.version = row.i64("version");
  d.created_at = row.text("created_at");
  d.updated_at = row.text("updated_at");
  return d;
}

template <class Body>
auto catalog_call(CustomerProgramsError::Variant variant, Body&& body) {
  try {
    return body();
  } catch (const CustomerProgramsError&) {
    throw;
  } catch (const std::exception& e) {
    throw CustomerProgramsError(variant, e.what());
  }
}

}  // namespace

std::vector<ReportDefinition> list_definitions(db::Executor& db, const Uuid& tenant) {
  return catalog_call(CustomerProgramsError::Variant::Repository, [&] {
    const auto rows = db.fetch_all("SELECT " + std::string(kDefinitionColumns) +
                                       " FROM report_definitions WHERE tenant_id = $1 AND "
                                       "deleted_at IS NULL ORDER BY code",
                                   {db::Value::uuid(tenant)});
    std::vector<ReportDefinition> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(definition_from_row(row));
    return out;
  });
}

ReportDefinition find_definition(db::Executor& db, const Uuid& tenant, const Uuid& id) {
  auto row = catalog_call(CustomerProgramsError::Variant::Repository, [&] {
    return db.fetch_optional("SELECT " + std::string(kDefinitionColumns) +
                                 " FROM report_definitions WHERE tenant_id = $1 AND id = $2 AND "
                                 "deleted_at IS NULL",
                             {db::Value::uuid(tenant), db::Value::uuid(id)});
  });
  if (!row) throw CustomerProgramsError(CustomerProgramsError::Variant::ReportDefinitionNotFound);
  return catalog_call(CustomerProgramsError::Variant::Repository,
                      [&] { return definition_from_row(*row); });
}

void insert_run(db::Executor& db, const ReportRun& run) {
  catalog_call(CustomerProgramsError::Variant::Internal, [&] {
    db.execute(
        "INSERT INTO report_runs (id, tenant_id, report_id, actor_user_id, parameters, format, "
        "row_count, status, version, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
        {db::Value::uuid(run.id), db::Value::uuid(run.tenant_id), db::Value::uuid(run.report_id),
         db::Value::uuid(run.actor_user_id), db::Value::json(run.parameters.dump()),
         db::Value::text(run.format),
         run.row_count ? db::Value::i64(*run.row_count) : db::Value::null(db::ValueKind::i64),
         db::Value::text(run.status), db::Value::i64(run.version),
         db::Value::text(run.created_at)});
    return 0;
  });
}

std::vector<ListedRun> list_runs(db::Executor& db, const Uuid& tenant, std::int64_t limit,
                                 std::int64_t offset) {
  return catalog_call(CustomerProgramsError::Variant::Internal, [&] {
    // The order names the table's columns: the bare name would be the cast
    // output column of the same name, which no index holds, and SQLite would
    // sort every run of the tenant for each page.
    const auto rows = db.fetch_all(
        "SELECT id, tenant_id, report_id, actor_user_id, CAST(parameters AS TEXT) AS parameters, "
        "format, row_count, status, version, CAST(created_at AS TEXT) AS created_at FROM "
        "report_runs WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY report_runs.created_at "
        "DESC, report_runs.id "
        "DESC LIMIT $2 OFFSET $3",
        {db::Value::uuid(tenant), db::Value::i64(limit), db::Value::i64(offset)});
    std::vector<ListedRun> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
      // Checked without building the value: the history never shows it.
      if (!nlohmann::json::accept(row.text("parameters")))
        throw CustomerProgramsError(CustomerProgramsError::Variant::Internal,
                                    "parameters: not a JSON text");
      ListedRun r;
      r.id = db::uuid_column(row, "id");
      r.report_id = db::uuid_column(row, "report_id");
      r.actor_user_id = db::uuid_column(row, "actor_user_id");
      r.format = row.text("format");
      if (!row.is_null("row_count")) r.row_count = row.i64("row_count");
      r.status = row.text("status");
      r.created_at = row.text("created_at");
      out.push_back(std::move(r));
    }
    return out;
  });
}

}  // namespace ferrovane::persistence::reporting::catalog
