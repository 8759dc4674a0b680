// The records of the report commands: the run and export requests, a run of
// the history and a definition of the catalogue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/record.hpp"

namespace ferrovane::records::reporting {

// Also read as the array [reportId, parameters].
struct RunReportInput {
  std::string report_id;
  std::optional<nlohmann::json> parameters;  // absent or null: none
};

// The report's table as the page shows it, for a PDF (run.hpp, ShownTable): every cell a text.
struct ShownReportTable {
  std::string title;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// Reading leaves a missing format as an empty optional; the "csv" named below is not filled in by
// this record, so the code that uses it has to apply it. As an array the members come in the
// described order: [reportId, format, parameters, shown].
struct ExportReportInput {
  std::string report_id;
  std::optional<std::string> format;  // absent or null: "csv"
  // Free-form JSON: the record puts no demand on its shape, so keys inside it have to be checked
  // where they are used.
  std::optional<nlohmann::json> parameters;
  std::optional<ShownReportTable> shown;  // absent or null: the exact values
};

struct ReportRunRecord {
  std::string id;
  std::string report_id;
  std::string format;
  // With no count the key stays in the JSON as null, unlike the optional texts of
  // ReportDefinitionRecord, whose keys are left out.
  std::optional<std::int64_t> row_count;
  std::string status;
  std::string actor_user_id;
  std::string created_at;
};

struct ReportDefinitionRecord {
  std::string id;
  std::string tenant_id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  // This and export_formats are required but of free shape: a record that never sets them holds
  // JSON null there, and both keys are still written.
  nlohmann::json parameters_schema;
  nlohmann::json export_formats;
  std::optional<std::string> required_permission;
  std::string status;
  std::int64_t version = 0;
  std::string created_at;
  std::string updated_at;
};

}  // namespace ferrovane::records::reporting

namespace ferrovane::records {

// A report's location parameter: its figures are drawn from many tables.
inline constexpr std::string_view kReportFigures = "";

// The quoted names are the JSON keys, so renaming a C++ member leaves the JSON as it was, while
// changing a quoted name changes what callers must send.
template <>
inline constexpr auto describe<reporting::RunReportInput> = record<reporting::RunReportInput>(
    "RunReportInput", req<&reporting::RunReportInput::report_id>("reportId"),
    opt<&reporting::RunReportInput::parameters>(
        "parameters", {.array_default = true, .meaning = lists_in("location_id", kReportFigures)}));

// Stands ahead of the description of ExportReportInput, whose shown member has this type: a
// specialization must be declared before any use that would instantiate it.
template <>
inline constexpr auto describe<reporting::ShownReportTable> = record<reporting::ShownReportTable>(
    "ShownReportTable", req<&reporting::ShownReportTable::title>("title"),
    req<&reporting::ShownReportTable::columns>("columns"),
    req<&reporting::ShownReportTable::rows>("rows"));

// Its parameters entry carries the same meaning as the one of RunReportInput, so a location_id
// inside them is declared alike for running and exporting; change the two together.
template <>
inline constexpr auto describe<reporting::ExportReportInput> = record<reporting::ExportReportInput>(
    "ExportReportInput", req<&reporting::ExportReportInput::report_id>("reportId"),
    opt<&reporting::ExportReportInput::format>("format", {.array_default = true}),
    opt<&reporting::ExportReportInput::parameters>(
        "parameters", {.array_default = true, .meaning = lists_in("location_id", kReportFigures)}),
    opt<&reporting::ExportReportInput::shown>("shown", {.array_default = true}));

// The order here is the key order of write_text: id, reportId, format, rowCount, status,
// actorUserId, createdAt. value_text sorts the same keys by bytes, giving actorUserId, createdAt,
// format, id, reportId, rowCount, status.
template <>
inline constexpr auto describe<reporting::ReportRunRecord> = record<reporting::ReportRunRecord>(
    "ReportRunRecord", req<&reporting::ReportRunRecord::id>("id"),
    req<&reporting::ReportRunRecord::report_id>("reportId"),
    req<&reporting::ReportRunRecord::format>("format"),
    opt<&reporting::ReportRunRecord::row_count>("rowCount"),
    req<&reporting::ReportRunRecord::status>("status"),
    req<&reporting::ReportRunRecord::actor_user_id>("actorUserId"),
    req<&reporting::ReportRunRecord::created_at>("createdAt"));

// Twelve keys at most: with neither a description nor a required permission both keys vanish and
// ten remain, so a reader must test for the key and not for null.
template <>
inline constexpr auto describe<reporting::ReportDefinitionRecord> =
    record<reporting::ReportDefinitionRecord>(
        "ReportDefinitionRecord", req<&reporting::ReportDefinitionRecord::id>("id"),
        req<&reporting::ReportDefinitionRecord::tenant_id>("tenantId"),
        req<&reporting::ReportDefinitionRecord::code>("code"),
        req<&reporting::ReportDefinitionRecord::name>("name"),
        opt<&reporting::ReportDefinitionRecord::description>("description",
                                                             {.absence = Absence::omitted}),
        req<&reporting::ReportDefinitionRecord::parameters_schema>("parametersSchema"),
        req<&reporting::ReportDefinitionRecord::export_formats>("exportFormats"),
        opt<&reporting::ReportDefinitionRecord::required_permission>("requiredPermission",
                                                                     {.absence = Absence::omitted}),
        req<&reporting::ReportDefinitionRecord::status>("status"),
        req<&reporting::ReportDefinitionRecord::version>("version"),
        req<&reporting::ReportDefinitionRecord::created_at>("createdAt"),
        req<&reporting::ReportDefinitionRecord::updated_at>("updatedAt"));

}  // namespace ferrovane::records
