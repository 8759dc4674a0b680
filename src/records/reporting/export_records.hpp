// The records of the export commands: a table to export, the template
// download's argument, and one export template as the list answers it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace ferrovane::records::reporting {

// Every cell a JSON string: a number, boolean or null in a cell makes the
// argument malformed. Also read as the array [name, format, columns, rows].
struct ExportTableInput {
  std::string name;
  std::string format;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

struct DownloadTemplateInput {
  std::string template_id;
};

struct ExportTemplateRecord {
  std::string id;
  std::string tenant_id;
  std::string name;
  std::string format;
  std::string description;  // "" when none is stored
  std::int64_t version = 0;
};

}  // namespace ferrovane::records::reporting

namespace ferrovane::records {

template <>
inline constexpr auto describe<reporting::ExportTableInput> = record<reporting::ExportTableInput>(
    "ExportTableInput", req<&reporting::ExportTableInput::name>("name"),
    req<&reporting::ExportTableInput::format>("format"),
    req<&reporting::ExportTableInput::columns>("columns"),
    req<&reporting::ExportTableInput::rows>("rows"));

template <>
inline constexpr auto describe<reporting::DownloadTemplateInput> =
    record<reporting::DownloadTemplateInput>(
        "DownloadTemplateInput", req<&reporting::DownloadTemplateInput::template_id>("templateId"));

template <>
inline constexpr auto describe<reporting::ExportTemplateRecord> =
    record<reporting::ExportTemplateRecord>(
        "ExportTemplateRecord", req<&reporting::ExportTemplateRecord::id>("id"),
        req<&reporting::ExportTemplateRecord::tenant_id>("tenantId"),
        req<&reporting::ExportTemplateRecord::name>("name"),
        req<&reporting::ExportTemplateRecord::format>("format"),
        req<&reporting::ExportTemplateRecord::description>("description"),
        req<&reporting::ExportTemplateRecord::version>("version"));

}  // namespace ferrovane::records
