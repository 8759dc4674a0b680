/*
 * Lists and fetches a tenant's report templates, checking the user's permission before anything is
 * read or written. Listing can also write: a tenant without templates is first given the seeds,
 * and the list is then read from the database.
 */
#include "application/reporting/templates.hpp"

#include "application/rbac/check_permission.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::application::reporting::templates {

namespace {

using domain::errors::CustomerProgramsError;
namespace db = persistence::db;

constexpr std::string_view kTemplatesPermission = "report:read";

// Turns a refused access into this area's error type; other exceptions pass through unchanged.
void check_templates_permission(db::Executor& handle, const Uuid& tenant, const Uuid& user) {
  try {
    rbac::check(handle, tenant, user, kTemplatesPermission);
  } catch (const domain::errors::AccessError& e) {
    throw CustomerProgramsError::from(e);
  }
}

}  // namespace

std::vector<pt::ReportTemplate> list(db::Executor& handle, const Uuid& tenant, const Uuid& user,
                                     const std::vector<pt::TemplateSeed>& seeds) {
  check_templates_permission(handle, tenant, user);
  // An empty seed list skips the test and the write, so the call then only reads.
  if (!seeds.empty() && !pt::has_any_template(handle, tenant)) {
    try {
      auto tx = db::begin_write(handle);
      pt::seed_templates(tx, tenant, seeds);
      tx.commit();
    } catch (const CustomerProgramsError&) {
      // Rethrown first so that it keeps its own variant, not Internal.
      throw;
    } catch (const std::exception& e) {
      throw CustomerProgramsError(CustomerProgramsError::Variant::Internal, e.what());
    }
  }
  return pt::list_templates(handle, tenant);
}

pt::ReportTemplate download(db::Executor& handle, const Uuid& tenant, const Uuid& user,
                            const Uuid& id) {
  check_templates_permission(handle, tenant, user);
  return pt::find_template(handle, tenant, id);
}

}  // namespace ferrovane::application::reporting::templates
