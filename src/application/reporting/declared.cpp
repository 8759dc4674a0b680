/*
 * Turns a report's constant declaration into the pieces a run needs, so reply keys, statement
 * reads and tiles stay in the declaration's order. A list run starts from empty content with its
 * columns set, lets the statement push rows through a sink into that content, then judges the cap
 * from the rows gathered.
 */
#include "application/reporting/declared.hpp"

#include "domain/errors/area_errors.hpp"

namespace ferrovane::application::reporting::declared {

std::vector<std::string> column_names(const Report& report) {
  std::vector<std::string> out;
  out.reserve(report.columns.size());
  for (const auto& c : report.columns) out.emplace_back(c.name);
  return out;
}

std::vector<cells::ReadColumn> column_reads(const Report& report) {
  std::vector<cells::ReadColumn> out;
  out.reserve(report.columns.size());
  // A column made by money_sum("total", "total_scaled") is read under "total_scaled", while
  // column_names still gives "total". Worked columns keep their place here with Read::None.
  for (const auto& c : report.columns) out.push_back({c.source(), c.read});
  return out;
}

shaping::ReportContent content_of(const Report& report) {
  shaping::ReportContent out;
  out.columns = column_names(report);
  return out;
}

std::vector<nlohmann::json> tiles(const Report& report, std::initializer_list<TileValue> values) {
  // Checked before the loop, which steps through both lists together: with three tiles and two
  // values it would read past the last value.
  if (values.size() != report.tiles.size())
    throw domain::errors::CustomerProgramsError(
        domain::errors::CustomerProgramsError::Variant::Internal,
        "report " + std::string(report.code) + " has " + std::to_string(report.tiles.size()) +
            " tiles, given " + std::to_string(values.size()) + " values");
  std::vector<nlohmann::json> out;
  out.reserve(values.size());
  const TileValue* value = values.begin();
  for (const auto& tile : report.tiles) {
    if (const auto* figure = std::get_if<domain::shared::Decimal>(value))
      out.push_back(shaping::decimal_kpi(tile.id, tile.label, *figure));
    else
      out.push_back(
          {{"id", tile.id}, {"label", tile.label}, {"value", std::get<std::string>(*value)}});
    ++value;
  }
  return out;
}

shaping::ReportContent run_list(const Report& report, persistence::db::Executor& db,
                                const domain::shared::Uuid& tenant, const params::ReportParams& p) {
  shaping::ReportContent out = content_of(report);
  cells::ListRows rows(out.rows, column_reads(report));
  report.statement({db, tenant, p, cells::kRowCap, rows.sink()});
  // Rows arrive during the statement call, so the count means something only after it returns.
  out.capped = cells::at_cap(out.rows.size());
  return out;
}

void hand_over(const std::vector<persistence::db::Row>& rows,
               const persistence::db::RowSink& sink) {
  for (const auto& row : rows) sink(persistence::db::RowView(row));
}

}  // namespace ferrovane::application::reporting::declared
