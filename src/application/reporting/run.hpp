// The report use cases: run (the result the front end shows, recorded as a
// run in "json"), export (the rendered file, recorded as a run in its
// format), the run history and the catalogue reads.
//
// Run and export, in order: "report:export" (before the parameters are
// read), the parameters (params.hpp), the definition (one statement), the
// definition's required permission when it names one other than that, the
// executor outside any transaction, the cost figures removed for a user
// without "product:cost_read" (every report, shaping.hpp), then one short
// write transaction inserting the report_runs row (a local table: nothing
// is captured or queued). Failures are CustomerProgramsError.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "application/reporting/export_render.hpp"
#include "application/reporting/shaping.hpp"
#include "domain/shared/business_date.hpp"
#include "persistence/reporting/report_catalog.hpp"

namespace ferrovane::application::reporting::run {

using domain::shared::BusinessDate;
using domain::shared::Uuid;
namespace catalog = persistence::reporting::catalog;

inline constexpr std::string_view kRunUseCase = "ferrovane_application::use_cases::reporting::run";
inline constexpr std::string_view kExportUseCase =
    "ferrovane_application::use_cases::reporting::export";
inline constexpr std::string_view kListRunsUseCase =
    "ferrovane_application::use_cases::reporting::list_runs";
inline constexpr std::string_view kDefinitionsUseCase =
    "ferrovane_application::use_cases::customer_programs::reports";

struct RunInput {
  Uuid tenant;
  Uuid user;
  Uuid report_id;
  nlohmann::json parameters = nlohmann::json::object();
  BusinessDate today;  // the workspace's business day, the parameters' default end date
  // Told when a list report's rows stopped at the row cap (its code and the
  // rows kept), so the caller can log it; the run's figures still count
  // every row, and the result says "capped".
  std::function<void(std::string_view code, std::size_t rows)> on_capped = {};
};

// The ReportRunResult as JSON text: {"reportId", "summary", "chart", "rows", "columns"},
// and "capped": true after them when the rows stopped at the row cap.
std::string run_report(persistence::db::Executor& db, const RunInput& input);

// The reply run_report gives for a run's shaped content: the chart (none
// without a chart type), the rows as objects keyed by column, the columns.
std::string reply_text(const Uuid& report_id, const shaping::ReportContent& content,
                       const std::optional<std::string>& chart_type);

// A report as its page shows it: the report's name, the headings and every cell in the page's
// language and forms (money grouped at the currency's places, statuses in words, dates as the
// pages write them), the page's hidden columns left out. A person reads a PDF, so a PDF export
// given one prints it; CSV and spreadsheet exports keep the exact values.
struct ShownTable {
  std::string title;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// Given `shown`, the export must be a PDF and the table as long as the run's result (one row
// per row of the report, each as long as its headings), else Validation: the page's table is
// then not this run's, and is not printed as if it were.
export_render::RenderedExport export_report(persistence::db::Executor& db, const RunInput& input,
                                            std::string_view format,
                                            const export_render::RenderOptions& options = {},
                                            const ShownTable* shown = nullptr);

// The tenant's runs, newest first: `limit` (1..500) from `offset`, written
// into `out` as the list of their records (catalog::write_runs).
void write_runs(persistence::db::Executor& db, const Uuid& tenant, const Uuid& user,
                std::int64_t limit, std::int64_t offset, records::TextWriter& out);

std::vector<catalog::ReportDefinition> list_definitions(persistence::db::Executor& db,
                                                        const Uuid& tenant, const Uuid& user);
catalog::ReportDefinition get_definition(persistence::db::Executor& db, const Uuid& tenant,
                                         const Uuid& user, const Uuid& id);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of now.
std::string utc_now_text();

}  // namespace ferrovane::application::reporting::run
