// What a report executor returns and how a run shapes it for the front end:
// column labels, the chart, the removal of cost figures, the KPI tiles and
// the fixed number forms.
//
// The chart is built when the definition's parameters schema names a
// "chartType" (a non-empty string): "line" gives a line chart, every other
// text a bar chart; a result without columns has no chart (null). Series
// are the columns after the first that hold a number text in some row, with
// the colour tokens --color-chart-1 .. --color-chart-4 in turn; each data
// point carries the row's first-column text as "label" and one number per
// series (0 where the cell is no number, null where it is not finite).
//
// Cost figures (the columns cost, profit, margin_percent, unit_cost,
// total_value and the tiles cogs, margin, returns, net_profit, gross_profit,
// inventory_value) are removed from every report for a user without
// "product:cost_read".
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/decimal.hpp"

namespace ferrovane::application::reporting::shaping {

using domain::shared::Decimal;

// One cell of a report's rows: null, a text (nearly every cell), or another
// JSON value (a number or a flag) kept as its compact JSON text. The text
// sits in the cell itself: a list report holds tens of thousands of cells,
// and a JSON value per cell would allocate each text twice and be read back
// through the library for the reply, the chart and the export files alike.
class Cell {
 public:
  enum class Kind : unsigned char { Null, Text, Other };

  // Implicit from what an executor has at hand, so a row can be a braced
  // list of its cells.
  Cell() noexcept = default;
  Cell(std::nullptr_t) noexcept {}
  Cell(std::string text) noexcept : kind_(Kind::Text), text_(std::move(text)) {}
  Cell(std::string_view text) : kind_(Kind::Text), text_(text) {}
  Cell(const char* text) : kind_(Kind::Text), text_(text) {}
  // A string value is its text, null is null, any other value its dump().
  Cell(const nlohmann::json& value);
  Cell(nlohmann::json&& value);

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_string() const noexcept { return kind_ == Kind::Text; }
  // A text's content, another value's JSON text; empty for null.
  const std::string& text() const noexcept { return text_; }
  // The JSON value the cell stands for.
  nlohmann::json to_json() const;
  // Appends to_json().dump(): a text of printable ASCII without a quote or
  // a backslash as it is, any other text escaped by the library (which
  // refuses a text that is not UTF-8).
  void append_json(std::string& out) const;

  friend bool operator==(const Cell& a, const Cell& b) noexcept {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  Kind kind_ = Kind::Null;
  std::string text_;
};

void to_json(nlohmann::json& out, const Cell& cell);
// The cell's JSON text, for test failure messages.
std::ostream& operator<<(std::ostream& out, const Cell& cell);

using CellRow = std::vector<Cell>;

struct ReportContent {
  std::vector<std::string> columns;
  std::vector<CellRow> rows;
  std::optional<std::vector<nlohmann::json>> summary;  // KPI tiles {"id","label","value"}
  // The rows the statement would have given beyond the row cap (none: not capped).
  bool capped = false;
};

std::string column_label(std::string_view key);
// column_label(key) appended to `out`.
void append_column_label(std::string& out, std::string_view key);
nlohmann::json column_objects(const std::vector<std::string>& keys);
// The "chartType" of a parameters schema (an object, or its JSON text).
std::optional<std::string> chart_type_param(const nlohmann::json& schema);
nlohmann::json build_chart(std::string_view chart_type, const std::vector<std::string>& columns,
                           const std::vector<CellRow>& rows);
// A text the JSON library writes as it is between quotes: printable ASCII
// without a quote or a backslash.
bool plain_json_text(std::string_view text);
// The JSON string of `text` as the library writes it, appended to `out`.
void append_json_string(std::string& out, std::string_view text);
// Appends value.dump() to `out`; a plain ASCII string (nothing to escape)
// without a text of its own.
void append_json(std::string& out, const nlohmann::json& value);
// The text of build_chart(...).dump(), appended to `out` without building
// an object per row (a run's reply over many rows).
void write_chart(std::string& out, std::string_view chart_type,
                 const std::vector<std::string>& columns, const std::vector<CellRow>& rows);
void strip_cost_columns(ReportContent& content);

// Exactly four fraction digits, further digits cut off ("1.23456" -> "1.2345").
std::string cut_to_four_places(const Decimal& value);
nlohmann::json decimal_kpi(std::string_view id, std::string_view label, const Decimal& value);

}  // namespace ferrovane::application::reporting::shaping
