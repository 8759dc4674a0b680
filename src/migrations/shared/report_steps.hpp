#pragma once
// Statements that write report catalogue rows from the seed tables.
#include <span>
#include <string>
#include <string_view>

#include "migrations/shared/report_seeds.hpp"

namespace ferrovane::migrations::shared {

// Seeds the definitions into every live tenant that holds no live row of the
// code (PostgreSQL: VALUES list, SQLite: UNION ALL of SELECTs).
std::string seed_report_definitions_pg(std::span<const ReportSeed> rows);
std::string seed_report_definitions_sqlite(std::span<const ReportSeed> rows);
std::string seed_report_templates_pg(std::span<const ReportTemplateSeed> rows);
std::string seed_report_templates_sqlite(std::span<const ReportTemplateSeed> rows);

// The server-only insert of one later definition for every live tenant that
// holds no live row of its code.
std::string insert_report_definition_pg(const ReportSeed& row);

// "(<'code'>, <'code'>, ...)" of the given rows, for IN lists.
std::string report_code_list(std::span<const ReportSeed> rows);

}  // namespace ferrovane::migrations::shared
