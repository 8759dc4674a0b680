/*
 * Reads a tenant's report definitions, records report runs and writes a page of the run history as
 * JSON text. Every read is bound to one tenant and skips rows with deleted_at set. Definitions are
 * read in full for listing and lookup; the lookup that prepares a run takes fewer columns and
 * shares parsed schemas through a process-wide cache keyed by the stored texts. History rows go
 * straight from cells to text where their storage allows, otherwise through a record. Failures
 * leave as CustomerProgramsError, with Repository for reading definitions and Internal for runs.
 */
#include "persistence/reporting/report_catalog.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/json_check.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/utils/cell_text.hpp"
#include "records/record.hpp"
#include "records/reporting/report_records.hpp"

namespace ferrovane::persistence::reporting::catalog {

namespace {

using domain::errors::CustomerProgramsError;

// The JSON and timestamp columns are cast to text because definition_from_row reads them as text;
// each cast keeps its column's name, which the row is read by.
constexpr std::string_view kDefinitionColumns =
    "id, tenant_id, code, name, description, CAST(parameters_schema AS TEXT) AS parameters_schema, "
    "CAST(export_formats AS TEXT) AS export_formats, required_permission, status, version, "
    "CAST(created_at AS TEXT) AS created_at, CAST(updated_at AS TEXT) AS updated_at";

// A NULL column gives the fallback, but a text that does not parse is an error, so a damaged
// definition is never mistaken for an empty one.
nlohmann::json json_text_column(const db::Row& row, std::string_view column,
                                nlohmann::json fallback) {
  const auto text = row.optional_text(column);
  if (!text) return fallback;
  // With exceptions switched off the parser returns a discarded value on bad input, which the next
  // check turns into an error naming the column.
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
  // Anything other than exactly "inactive" reads as "active", so callers meet just these two
  // values.
  d.status = row.text("status") == "inactive" ? "inactive" : "active";
  d.version = row.i64("version");
  d.created_at = row.text("created_at");
  d.updated_at = row.text("updated_at");
  return d;
}

// Runs body and gives its result back. Any other standard exception becomes a
// CustomerProgramsError of the given variant, carrying the same message.
template <class Body>
auto catalog_call(CustomerProgramsError::Variant variant, Body&& body) {
  try {
    return body();
  } catch (const CustomerProgramsError&) {
    // Rethrown as it is, so a more precise variant raised inside body is not replaced by the
    // caller's general one.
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
    // One row that fails to read fails the whole list; no definition is dropped silently.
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
  // An id of another tenant and a deleted definition give the same answer as an unknown id, since
  // the statement filters on all three.
  if (!row) throw CustomerProgramsError(CustomerProgramsError::Variant::ReportDefinitionNotFound);
  return catalog_call(CustomerProgramsError::Variant::Repository,
                      [&] { return definition_from_row(*row); });
}

namespace {

// The schemas of runs parsed so far, by the texts they were checked from: the
// schema's and the export formats' (a missing text has a key of its own).
// Only texts that passed both checks are kept; a few dozen definitions give
// a few dozen entries, and the whole is dropped should it ever grow past
// that.
class CheckedRunTexts {
 public:
  // Each text is written as its length, a colon and the text, and a missing one as "-", so two
  // different pairs cannot give the same key. Schema "{}" with formats "[]" gives "2:{}2:[]"; "{}"
  // with no formats gives "2:{}-"; an empty text gives "0:", distinct from a missing one.
  static std::string key(const std::optional<std::string>& schema,
                         const std::optional<std::string>& formats) {
    std::string out;
    // The extra 24 bytes leave room for the two length prefixes.
    out.reserve((schema ? schema->size() : 0) + (formats ? formats->size() : 0) + 24);
    const auto part = [&out](const std::optional<std::string>& text) {
      if (!text) {
        out += '-';
        return;
      }
      out += std::to_string(text->size());
      out += ':';
      out += *text;
    };
    part(schema);
    part(formats);
    return out;
  }
  // Returns null when the texts have not been kept yet. The caller gets its own share of the
  // schema, so a later clear in keep cannot take it away while in use.
  std::shared_ptr<const nlohmann::json> find(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto it = parsed_.find(key);
    return it == parsed_.end() ? nullptr : it->second;
  }
  void keep(std::string key, std::shared_ptr<const nlohmann::json> schema) {
    const std::lock_guard lock(mutex_);
    // Emptied when an insert finds 256 entries. Dropping entries costs just a new parse, as the
    // key is made from the texts themselves and an entry cannot go stale.
    if (parsed_.size() >= kMostKept) parsed_.clear();
    // Two threads may miss on the same key and both parse it, because the lock is not held between
    // find and keep. The later one replaces the earlier with an equal value.
    parsed_.insert_or_assign(std::move(key), std::move(schema));
  }

 private:
  static constexpr std::size_t kMostKept = 256;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const nlohmann::json>> parsed_;
};

CheckedRunTexts& checked_run_texts() {
  // Built on first use and shared by all callers in the process. Tenants with identical texts
  // share one entry, which holds nothing but the schema.
  static CheckedRunTexts kept;
  return kept;
}

}  // namespace

// Reads what a run needs of a definition. The schema is parsed once per distinct pair of texts and
// then shared read-only; the export formats are checked to be JSON but not returned.
RunDefinition find_run_definition(db::Executor& db, const Uuid& tenant, const Uuid& id) {
  auto row = catalog_call(CustomerProgramsError::Variant::Repository, [&] {
    return db.fetch_optional(
        "SELECT code, name, CAST(parameters_schema AS TEXT) AS parameters_schema, "
        "CAST(export_formats "
        "AS TEXT) AS export_formats, required_permission FROM report_definitions WHERE tenant_id "
        "= $1 AND id = $2 AND deleted_at IS NULL",
        {db::Value::uuid(tenant), db::Value::uuid(id)});
  });
  if (!row) throw CustomerProgramsError(CustomerProgramsError::Variant::ReportDefinitionNotFound);
  return catalog_call(CustomerProgramsError::Variant::Repository, [&] {
    RunDefinition d;
    d.code = row->text("code");
    d.name = row->optional_text("name").value_or("");
    const auto formats = row->optional_text("export_formats");
    // The key covers the formats too, so a hit proves both texts passed their checks. Keyed by the
    // schema alone, a damaged formats text could slip through beside a known schema.
    std::string key = CheckedRunTexts::key(row->optional_text("parameters_schema"), formats);
    d.parameters_schema = checked_run_texts().find(key);
    if (!d.parameters_schema) {
      auto schema = std::make_shared<const nlohmann::json>(
          json_text_column(*row, "parameters_schema", nlohmann::json::object()));
      if (formats && !domain::shared::is_json_text(*formats))
        throw CustomerProgramsError(CustomerProgramsError::Variant::Repository,
                                    "export_formats: not a JSON text");
      // Kept after both checks, since either one throws first. The schema is copied into the cache
      // as a second share and the local one is then moved into the result.
      checked_run_texts().keep(std::move(key), schema);
      d.parameters_schema = std::move(schema);
    }
    d.required_permission = row->optional_text("required_permission");
    return d;
  });
}

// Stores the run as given: id, version and created_at come from the caller. A run without a row
// count is stored as a typed NULL, which the history shows as null rather than 0.
void insert_run(db::Executor& db, const ReportRun& run) {
  catalog_call(CustomerProgramsError::Variant::Internal, [&] {
    db.execute(
        "INSERT INTO report_runs (id, tenant_id, report_id, actor_user_id, parameters, format, "
        "row_count, status, version, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
        {db::Value::uuid(run.id), db::Value::uuid(run.tenant_id), db::Value::uuid(run.report_id),
         db::Value::uuid(run.actor_user_id), db::Value::json(run.parameters),
         db::Value::text(run.format),
         run.row_count ? db::Value::i64(*run.row_count) : db::Value::null(db::ValueKind::i64),
         db::Value::text(run.status), db::Value::i64(run.version),
         db::Value::text(run.created_at)});
    return 0;
  });
}

namespace {

// The page's statement. The order names the table's columns: the bare name
// would be the cast output column of the same name, which no index holds,
// and SQLite would sort every run of the tenant for each page.
constexpr std::string_view kRunPageSql =
    "SELECT id, tenant_id, report_id, actor_user_id, CAST(parameters AS TEXT) AS parameters, "
    "format, row_count, status, version, CAST(created_at AS TEXT) AS created_at FROM "
    "report_runs WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY report_runs.created_at "
    "DESC, report_runs.id DESC LIMIT $2 OFFSET $3";
// The positions of its columns read straight from the cells.
enum RunPageColumn : std::size_t {
  // These must follow the select list above. The gaps at 1 and 8 are tenant_id and version, which
  // are selected but not written to the history.
  kRunId = 0,
  kRunReportId = 2,
  kRunActor = 3,
  kRunParameters = 4,
  kRunFormat = 5,
  kRunRowCount = 6,
  kRunStatus = 7,
  kRunCreatedAt = 9,
};

void refuse_run_parameters() {
  throw CustomerProgramsError(CustomerProgramsError::Variant::Internal,
                              "parameters: not a JSON text");
}

// A run of the page read by name, each cell as the readers take it.
records::reporting::ReportRunRecord run_record_from_row(const db::Row& row) {
  // Checked without building the value: the history never shows it.
  if (!domain::shared::is_json_text(row.text("parameters"))) refuse_run_parameters();
  records::reporting::ReportRunRecord r;
  r.id = db::uuid_column(row, "id").to_string();
  r.report_id = db::uuid_column(row, "report_id").to_string();
  r.actor_user_id = db::uuid_column(row, "actor_user_id").to_string();
  r.format = row.text("format");
  // A NULL leaves the record's count unset, keeping "not counted" apart from zero rows.
  if (!row.is_null("row_count")) r.row_count = row.i64("row_count");
  r.status = row.text("status");
  r.created_at = row.text("created_at");
  return r;
}

// A run's record text straight from its cells: the ids in their canonical
// spelling, the texts as stored, the row count a whole number or NULL.
// False, having written nothing, for a row stored otherwise (it is then read
// by name and written through its record, so the text is the same).
bool run_row_text(const db::RowView& row, records::TextWriter& w) {
  namespace cells = utils::cells;
  // All cells are read before anything is written, so that a refusal leaves the writer untouched
  // for the slower path.
  const auto parameters = row.sqlite_text(kRunParameters);
  const auto id = cells::id_text(row, kRunId);
  const auto report = cells::id_text(row, kRunReportId);
  const auto actor = cells::id_text(row, kRunActor);
  const auto format = row.sqlite_text(kRunFormat);
  const auto status = row.sqlite_text(kRunStatus);
  const auto created = row.sqlite_text(kRunCreatedAt);
  // An empty result can mean NULL or a value stored in another form; the test below accepts the
  // first and sends the second to the reading by name.
  const auto row_count = row.sqlite_integer(kRunRowCount);
  if (!parameters || !id || !report || !actor || !format || !status || !created ||
      (!row_count && !cells::null_at(row, kRunRowCount)))
    return false;
  if (!domain::shared::is_json_text(*parameters)) refuse_run_parameters();
  using records::TextCursor;
  // The keys and three quoted ids, a whole number, and the three texts escaped.
  TextCursor out(w, 200 + TextCursor::kIntegerRoom + TextCursor::escaped_room(format->size()) +
                        TextCursor::escaped_room(status->size()) +
                        TextCursor::escaped_room(created->size()));
  // The fixed part takes 193 of the 200 bytes reserved: 79 for keys and braces and 3 x 38 for the
  // quoted ids. A new key or id needs that figure raised.
  out.lit("{\"id\":");
  out.quoted_fixed<36>(*id);
  out.lit(",\"reportId\":");
  out.quoted_fixed<36>(*report);
  out.lit(",\"format\":");
  out.escaped(*format);
  out.lit(",\"rowCount\":");
  if (row_count)
    out.integer(*row_count);
  else
    out.lit("null");
  out.lit(",\"status\":");
  out.escaped(*status);
  out.lit(",\"actorUserId\":");
  out.quoted_fixed<36>(*actor);
  out.lit(",\"createdAt\":");
  out.escaped(*created);
  out.raw('}');
  out.close();
  return true;
}

}  // namespace

void write_runs(db::Executor& db, const Uuid& tenant, std::int64_t limit, std::int64_t offset,
                records::TextWriter& w) {
  catalog_call(CustomerProgramsError::Variant::Internal, [&] {
    // About a record's text per run (ids, keys, an instant), taken at once.
    w.reserve(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)) * 240 + 512);
    bool first = true;
    w.raw('[');
    // Rows are written as they arrive. Runs created at the same moment are ordered by id, so their
    // order is the same from page to page. A failure midway throws with the start of the array
    // already in w.
    db::for_each_row_view(
        db, kRunPageSql, {db::Value::uuid(tenant), db::Value::i64(limit), db::Value::i64(offset)},
        [&](const db::RowView& row) {
          // The comma goes before each run but the first, so an empty page comes out as "[]".
          if (!first) w.raw(',');
          first = false;
          if (run_row_text(row, w)) return;
          records::write_to<records::reporting::ReportRunRecord>(w, run_record_from_row(row.row()));
        });
    w.raw(']');
    return 0;
  });
}

}  // namespace ferrovane::persistence::reporting::catalog
