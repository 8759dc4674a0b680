// A report declared once: its code, its columns (each with the kind of what
// it holds and where the statement gives it), its KPI tiles, and how it
// runs. The dispatch (executor.cpp), the reply's columns, the names the
// statement's columns are read by and the tiles' ids and labels all follow
// from the declaration, so a column's name is written in it and in the SQL
// alias that gives it, nowhere else.
//
// A list report (one statement, its rows the list) declares its statement
// and runs through run_list; a report whose logic is more than a statement
// declares its columns and tiles the same way and runs a function of its own,
// which fills the content that content_of(report) begins.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "application/reporting/cells.hpp"
#include "application/reporting/params.hpp"
#include "application/reporting/shaping.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row_stream.hpp"

namespace ferrovane::application::reporting::declared {

// What a column or a tile holds: what the front end formats it by.
enum class Kind : unsigned char {
  Money,
  Quantity,
  Count,
  Percent,
  Date,     // a day, "YYYY-MM-DD"
  Instant,  // an RFC 3339 instant in UTC
  Code,     // a status, a method, a kind: a word the front end translates
  Text,
  Id,
  Metric,       // the name of a metric a report lists as a row
  MetricValue,  // its value, of the kind the report gives that metric
};

// One column of a report. Its name is the reply's key and its label's key
// (shaping::column_label(name) here, reports:columns.<name> on the front end).
struct Column {
  std::string_view name;
  Kind kind = Kind::Text;
  // How the statement gives it, and under which name when not `name`.
  cells::Read read = cells::Read::Text;
  std::string_view from = {};

  constexpr std::string_view source() const { return from.empty() ? name : from; }
};

constexpr Column text(std::string_view name) {
  return {name, Kind::Text};
}
constexpr Column code(std::string_view name) {
  return {name, Kind::Code};
}
constexpr Column id(std::string_view name) {
  return {name, Kind::Id};
}
constexpr Column date(std::string_view name) {
  return {name, Kind::Date};
}
constexpr Column count(std::string_view name) {
  return {name, Kind::Count};
}
constexpr Column instant(std::string_view name) {
  return {name, Kind::Instant, cells::Read::Instant};
}
// A stored amount or quantity, written with four places.
constexpr Column money(std::string_view name) {
  return {name, Kind::Money, cells::Read::Amount};
}
constexpr Column quantity(std::string_view name) {
  return {name, Kind::Quantity, cells::Read::Amount};
}
// A scaled sum (`from`, rule 1 of persistence/reporting/rules.hpp).
constexpr Column money_sum(std::string_view name, std::string_view from) {
  return {name, Kind::Money, cells::Read::Scaled, from};
}
// The same, null where the group had nothing to add.
constexpr Column money_sum_or_null(std::string_view name, std::string_view from) {
  return {name, Kind::Money, cells::Read::ScaledOrNull, from};
}
constexpr Column quantity_sum(std::string_view name, std::string_view from) {
  return {name, Kind::Quantity, cells::Read::Scaled, from};
}
// A column the executor works out (its cells are not read from a column of
// the statement).
constexpr Column worked(std::string_view name, Kind kind) {
  return {name, kind, cells::Read::None};
}

// Where the column `name` stands among `columns` (past the end when none).
constexpr std::size_t index_of(std::span<const Column> columns, std::string_view name) {
  std::size_t i = 0;
  while (i < columns.size() && columns[i].name != name) ++i;
  return i;
}

// One KPI tile: its id, its English label and its kind.
struct Tile {
  std::string_view id;
  std::string_view label;
  Kind kind = Kind::Money;
};

struct Report;

// How a report runs: its declaration with the run's database, tenant and
// parameters.
using Run = shaping::ReportContent (*)(const Report& report, persistence::db::Executor& db,
                                       const domain::shared::Uuid& tenant,
                                       const params::ReportParams& p);

// What a list report's statement is called with: its rows, at most `cap`,
// go to `sink` as the statement is stepped.
struct StatementCall {
  persistence::db::Executor& db;
  const domain::shared::Uuid& tenant;
  const params::ReportParams& p;
  std::int64_t cap;
  const persistence::db::RowSink* sink;
};
using Statement = void (*)(const StatementCall& call);

// Runs a list report: the statement's rows read as its columns say, at most
// the row cap (rule 4), "capped" when the statement gave that many.
shaping::ReportContent run_list(const Report& report, persistence::db::Executor& db,
                                const domain::shared::Uuid& tenant, const params::ReportParams& p);

struct Report {
  std::string_view code;
  std::span<const Column> columns;
  // A list report's statement (run by run_list); none for a report that
  // runs a function of its own.
  Statement statement = nullptr;
  std::span<const Tile> tiles = {};
  Run run = &run_list;
};

// The reply's column keys, in order.
std::vector<std::string> column_names(const Report& report);
// The statement's columns and how each is read, in the list's order.
std::vector<cells::ReadColumn> column_reads(const Report& report);
// A report's content with its columns set.
shaping::ReportContent content_of(const Report& report);

// A tile's value: a figure (four places, cut) or a text as it is.
using TileValue = std::variant<domain::shared::Decimal, std::string>;
// The report's tiles with their values, one value per tile in order (an
// Internal failure when the numbers differ).
std::vector<nlohmann::json> tiles(const Report& report, std::initializer_list<TileValue> values);

// Hands each of `rows` (read whole) to `sink`, as a stepped read would.
void hand_over(const std::vector<persistence::db::Row>& rows, const persistence::db::RowSink& sink);

}  // namespace ferrovane::application::reporting::declared
