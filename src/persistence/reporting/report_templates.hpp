// The tenant's export templates (report_templates): a table of this device
// only, never synchronised, so nothing written here is captured or queued.
//
// A workspace made after the migrations ran has no templates of its own (the
// migration seeded only the tenants present then): the first list of a
// tenant that has never had a template row inserts the three standard ones
// for it, in one idempotent statement (a tenant whose rows were all deleted
// keeps its empty list).
//
// Failures are CustomerProgramsError Internal with the database's text;
// find_template without a live row is ReportTemplateNotFound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::reporting::templates {

using domain::shared::Uuid;

struct ReportTemplate {
  Uuid id;
  Uuid tenant_id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::string format;
  std::optional<std::string> required_permission;
  std::string status;
  std::int64_t version = 0;
  std::optional<std::string> deleted_at;
  std::string created_at;
  std::string updated_at;
};

// The tenant's live templates, in the order the database gives them.
std::vector<ReportTemplate> list_templates(db::Executor& db, const Uuid& tenant);
// The tenant's live template `id`; ReportTemplateNotFound otherwise.
ReportTemplate find_template(db::Executor& db, const Uuid& tenant, const Uuid& id);

// Whether the tenant ever had a template row (live or deleted).
bool has_any_template(db::Executor& db, const Uuid& tenant);
// One template a fresh workspace starts with.
struct TemplateSeed {
  std::string_view code;
  std::string_view name;
  std::string_view description;
  std::string_view format;
};
// Inserts `seeds` (active, version 1, "report:export") for a live tenant
// that has no template row at all, in one statement; a second call inserts
// nothing. `db` is a write transaction. Returns the rows inserted.
std::uint64_t seed_templates(db::Executor& db, const Uuid& tenant,
                             const std::vector<TemplateSeed>& seeds);

}  // namespace ferrovane::persistence::reporting::templates
