// The report catalogue (report_definitions, synchronised from the cloud) and
// the history of report runs (report_runs, kept on this device only: nothing
// written there is captured or queued).
//
// Failures are CustomerProgramsError: Repository with the database's text
// for the definitions, Internal for the runs; find_definition without a live
// row is ReportDefinitionNotFound.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/engine/text_writer.hpp"

namespace ferrovane::persistence::reporting::catalog {

using domain::shared::Uuid;

struct ReportDefinition {
  Uuid id;
  Uuid tenant_id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  nlohmann::json parameters_schema = nlohmann::json::object();
  nlohmann::json export_formats = nlohmann::json::array();
  std::optional<std::string> required_permission;
  std::string status;  // "active" or "inactive"
  std::int64_t version = 0;
  std::string created_at;
  std::string updated_at;
};

// The tenant's live definitions, by code.
std::vector<ReportDefinition> list_definitions(db::Executor& db, const Uuid& tenant);
ReportDefinition find_definition(db::Executor& db, const Uuid& tenant, const Uuid& id);

// What a run or an export reads of its definition: its code, parameters
// schema and required permission; the export formats are checked to be JSON
// text as find_definition checks them. Failures as find_definition's.
//
// The row is read on every call. Its schema is parsed once per text: a
// schema text seen before (this definition's or another's, with the same
// export formats text) gives the value parsed then, shared and never
// changed, so an edited or synced definition is read as it is now stored.
struct RunDefinition {
  std::string code;
  std::string name;                                         // what an export is titled with
  std::shared_ptr<const nlohmann::json> parameters_schema;  // never null
  std::optional<std::string> required_permission;
};
RunDefinition find_run_definition(db::Executor& db, const Uuid& tenant, const Uuid& id);

struct ReportRun {
  Uuid id;
  Uuid tenant_id;
  Uuid report_id;
  Uuid actor_user_id;
  std::string parameters = "{}";  // the run's parameters as JSON text
  std::string format;
  std::optional<std::int64_t> row_count;
  std::string status = "completed";
  std::int64_t version = 0;
  std::string created_at;  // RFC 3339, UTC, milliseconds
};

void insert_run(db::Executor& db, const ReportRun& run);

// The tenant's live runs, newest first (equal instants: the later id
// first), `limit` of them from `offset` on, written into `w` as the list of
// the history's records (records::reporting::ReportRunRecord: no tenant,
// parameters or version). A run whose parameters are not JSON text fails the
// whole list (the text written is then not to be used); the texts are
// checked, not kept.
void write_runs(db::Executor& db, const Uuid& tenant, std::int64_t limit, std::int64_t offset,
                records::TextWriter& w);

}  // namespace ferrovane::persistence::reporting::catalog
