#include "application/reporting/run.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "application/rbac/check_permission.hpp"
#include "application/reporting/executor.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::application::reporting::run {

namespace {

namespace db = persistence::db;
using domain::errors::CustomerProgramsError;

void require(db::Executor& handle, const Uuid& tenant, const Uuid& user, std::string_view code) {
  try {
    rbac::check(handle, tenant, user, code);
  } catch (const domain::errors::AccessError& e) {
    throw CustomerProgramsError::from(e);
  }
}

bool holds(db::Executor& handle, const Uuid& tenant, const Uuid& user, std::string_view code) {
  try {
    rbac::check(handle, tenant, user, code);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

template <class Body>
auto in_transaction(db::Executor& handle, bool write, Body&& body) {
  std::optional<db::Transaction> tx;
  try {
    tx.emplace(write ? db::begin_write(handle) : db::begin_read(handle));
  } catch (const std::exception& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Internal, e.what());
  }
  auto result = body(*tx);
  try {
    tx->commit();
  } catch (const std::exception& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Internal, e.what());
  }
  return result;
}

struct Ran {
  catalog::RunDefinition definition;
  params::ReportParams params;
  shaping::ReportContent content;
};

// Steps shared by the run and the export, up to the shaped content.
Ran run_steps(db::Executor& handle, const RunInput& in) {
  Ran out;
  out.params = params::parse_params(in.parameters, in.today);
  // One statement: it reads one snapshot without a transaction of its own.
  out.definition = catalog::find_run_definition(handle, in.tenant, in.report_id);
  // Both callers have just checked "report:export" (the definitions seeded name it).
  if (const auto& permission = out.definition.required_permission;
      permission && !permission->empty() && *permission != "report:export")
    require(handle, in.tenant, in.user, *permission);
  out.content = executor::execute(handle, in.tenant, out.definition.code, out.params);
  if (out.content.capped && in.on_capped)
    in.on_capped(out.definition.code, out.content.rows.size());
  if (!holds(handle, in.tenant, in.user, "product:cost_read"))
    shaping::strip_cost_columns(out.content);
  return out;
}

// The parameters' text as dump() writes it: the members in the object's own
// order, each plain string as it is, any other value through the library.
std::string parameters_text(const nlohmann::json& parameters) {
  if (!parameters.is_object()) return parameters.dump();
  std::string out = "{";
  for (auto it = parameters.begin(); it != parameters.end(); ++it) {
    if (out.size() > 1) out += ',';
    shaping::append_json_string(out, it.key());
    out += ':';
    shaping::append_json(out, it.value());
  }
  out += '}';
  return out;
}

void record_run(db::Executor& handle, const RunInput& in, std::string format,
                std::int64_t row_count) {
  catalog::ReportRun r;
  r.id = Uuid::now_v7();
  r.tenant_id = in.tenant;
  r.report_id = in.report_id;
  r.actor_user_id = in.user;
  r.parameters = parameters_text(in.parameters);
  r.format = std::move(format);
  r.row_count = row_count;
  r.created_at = utc_now_text();
  in_transaction(handle, true, [&](db::Executor& tx) {
    catalog::insert_run(tx, r);
    return 0;
  });
}

using shaping::append_json_string;

// The rows as objects keyed by their columns, written straight into the
// reply: the keys in byte order, as a JSON object of the library holds them,
// without building one object per row.
void write_row_objects(const shaping::ReportContent& c, std::string& out) {
  if (c.rows.empty()) {
    out += "[]";
    return;
  }
  std::vector<std::size_t> order(c.columns.size());
  for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return c.columns[a] < c.columns[b]; });
  // Each key's text and colon with the comma before it, for every key but a
  // row's first: the member order is the same for every row.
  std::vector<std::string> keys(c.columns.size());
  for (std::size_t j = 0; j < keys.size(); ++j) {
    keys[j] += ',';
    append_json_string(keys[j], c.columns[j]);
    keys[j] += ':';
  }
  out += '[';
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const auto& row = c.rows[i];
    if (i) out += ',';
    out += '{';
    bool first = true;
    for (const std::size_t j : order) {
      if (j >= row.size()) continue;
      const std::string& key = keys[j];
      if (first)
        out.append(key, 1);
      else
        out += key;
      first = false;
      row[j].append_json(out);
    }
    out += '}';
  }
  out += ']';
}

// About the size of the reply's rows and chart: every cell's text with its
// key, and a point per row with a number for each column after the first.
// The reply is reserved once at that size instead of growing by doubling,
// which copies a long list's text again at every step.
std::size_t reply_size_hint(const shaping::ReportContent& c) {
  std::size_t keys = 0;
  for (const auto& column : c.columns) keys += column.size() + 4;
  std::size_t size = 1024 + 2 * keys;
  for (const auto& row : c.rows) {
    size += 2 * keys + 24 * row.size() + 4;
    for (const auto& cell : row) size += cell.text().size();
    if (!row.empty()) size += row[0].text().size();
  }
  return size;
}

// shaping::column_objects written out: [{"key", "label"}, ...].
void write_column_objects(const std::vector<std::string>& columns, std::string& out) {
  std::string label;
  out += '[';
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ',';
    out += "{\"key\":";
    append_json_string(out, columns[i]);
    out += ",\"label\":";
    label.clear();
    shaping::append_column_label(label, columns[i]);
    append_json_string(out, label);
    out += '}';
  }
  out += ']';
}

}  // namespace

std::string utc_now_text() {
  // The calendar's own arithmetic: the UTC day and time whatever the
  // process's time zone (the library's time formatting goes through the
  // local time).
  namespace ch = std::chrono;
  const auto now = ch::floor<ch::milliseconds>(ch::system_clock::now());
  const auto day = ch::floor<ch::days>(now);
  const ch::year_month_day date{day};
  const ch::hh_mm_ss<ch::milliseconds> time{now - day};
  std::string out = "0000-00-00T00:00:00.000Z";
  const auto digits = [&out](std::size_t at, std::size_t count, long long value) {
    for (std::size_t k = count; k-- > 0; value /= 10)
      out[at + k] = static_cast<char>('0' + value % 10);
  };
  digits(0, 4, static_cast<int>(date.year()));
  digits(5, 2, static_cast<unsigned>(date.month()));
  digits(8, 2, static_cast<unsigned>(date.day()));
  digits(11, 2, time.hours().count());
  digits(14, 2, time.minutes().count());
  digits(17, 2, time.seconds().count());
  digits(20, 3, time.subseconds().count());
  return out;
}

std::string run_report(db::Executor& handle, const RunInput& in) {
  require(handle, in.tenant, in.user, "report:export");
  Ran ran = run_steps(handle, in);
  const auto& c = ran.content;
  record_run(handle, in, "json", static_cast<std::int64_t>(c.rows.size()));
  return reply_text(in.report_id, c, shaping::chart_type_param(*ran.definition.parameters_schema));
}

std::string reply_text(const Uuid& report_id, const shaping::ReportContent& c,
                       const std::optional<std::string>& chart_type) {
  // The record's members in their declared order; the objects inside keep theirs by name.
  std::string out;
  out.reserve(reply_size_hint(c));
  out += "{\"reportId\":\"" + report_id.to_string() + "\"";
  out += ",\"summary\":[";
  if (c.summary)
    for (std::size_t i = 0; i < c.summary->size(); ++i) {
      if (i) out += ',';
      out += (*c.summary)[i].dump();
    }
  out += "]";
  out += ",\"chart\":";
  if (chart_type)
    shaping::write_chart(out, *chart_type, c.columns, c.rows);
  else
    out += "null";
  out += ",\"rows\":";
  write_row_objects(c, out);
  out += ",\"columns\":";
  write_column_objects(c.columns, out);
  if (c.capped) out += ",\"capped\":true";
  out += "}";
  return out;
}

export_render::RenderedExport export_report(db::Executor& handle, const RunInput& in,
                                            std::string_view format_in,
                                            const export_render::RenderOptions& options,
                                            const ShownTable* shown) {
  std::string format(format_in);
  for (char& ch : format)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (format != "csv" && format != "xlsx" && format != "pdf")
    throw CustomerProgramsError(CustomerProgramsError::Variant::Validation,
                                "unsupported export format '" + std::string(format_in) +
                                    "'; supported formats: csv, xlsx, pdf");
  if (shown != nullptr && format != "pdf")
    throw CustomerProgramsError(CustomerProgramsError::Variant::Validation,
                                "the page's table is printed only in a PDF; a " + format +
                                    " export keeps the report's exact values");
  if (shown != nullptr)
    for (std::size_t i = 0; i < shown->rows.size(); ++i)
      if (shown->rows[i].size() != shown->columns.size())
        throw CustomerProgramsError(
            CustomerProgramsError::Variant::Validation,
            fmt::format("row {} of the page's table has {} cells where it has {} headings", i + 1,
                        shown->rows[i].size(), shown->columns.size()));
  params::parse_params(in.parameters, in.today);  // its refusal comes before the permission
  require(handle, in.tenant, in.user, "report:export");
  Ran ran = run_steps(handle, in);
  if (shown != nullptr && shown->rows.size() != ran.content.rows.size())
    throw CustomerProgramsError(
        CustomerProgramsError::Variant::Validation,
        fmt::format("the report now has {} rows where the page shows {}: run it again and export "
                    "what it shows",
                    ran.content.rows.size(), shown->rows.size()));
  // A person reads the file: its columns headed by their labels and the PDF titled with the
  // report's name, as the page shows them. The cells keep their exact values, and the file
  // is still named by the report's code.
  std::vector<std::string> labels;
  labels.reserve(ran.content.columns.size());
  for (const auto& key : ran.content.columns) labels.push_back(shaping::column_label(key));
  const std::string& title =
      ran.definition.name.empty() ? ran.definition.code : ran.definition.name;
  auto rendered =
      shown != nullptr
          ? export_render::render_export(shown->title.empty() ? title : shown->title, format,
                                         shown->columns, shown->rows, options)
          : export_render::render_export(title, format, labels, ran.content.rows, options);
  rendered.file_name = ran.definition.code + "." + format;
  record_run(handle, in, format, static_cast<std::int64_t>(ran.content.rows.size()));
  return rendered;
}

void write_runs(db::Executor& handle, const Uuid& tenant, const Uuid& user, std::int64_t limit,
                std::int64_t offset, records::TextWriter& out) {
  require(handle, tenant, user, "report:read");
  limit = std::clamp<std::int64_t>(limit, 1, 500);
  offset = std::max<std::int64_t>(offset, 0);
  catalog::write_runs(handle, tenant, limit, offset, out);
}

std::vector<catalog::ReportDefinition> list_definitions(db::Executor& handle, const Uuid& tenant,
                                                        const Uuid& user) {
  require(handle, tenant, user, "report:read");
  return catalog::list_definitions(handle, tenant);
}

catalog::ReportDefinition get_definition(db::Executor& handle, const Uuid& tenant, const Uuid& user,
                                         const Uuid& id) {
  require(handle, tenant, user, "report:read");
  return catalog::find_definition(handle, tenant, id);
}

}  // namespace ferrovane::application::reporting::run
