/*
 * Builds SQL fragments and appends the values they bind to the same `values`. Placeholder numbers
 * come from its size at that moment, so whatever is bound earlier shifts the later numbers, and
 * each fragment belongs to the statement that sends this list.
 */
#include "persistence/trading/party_search.hpp"

#include "domain/shared/white_space.hpp"

namespace ferrovane::persistence::trading {

std::string search_pattern(std::string_view search) {
  std::string out = "%";
  for (char c : domain::shared::trim_white_space(search)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

std::string search_condition(std::string_view search,
                             std::initializer_list<std::string_view> columns, db::Values& values) {
  if (domain::shared::trim_white_space(search).empty()) return {};
  values.push_back(db::Value::text(search_pattern(search)));
  // Taken after the push, so it names the pattern just added; with two values bound before, every
  // column compares with $3.
  const std::string param = "$" + std::to_string(values.size());
  std::string out = " AND (";
  bool first = true;
  for (auto column : columns) {
    if (!first) out += " OR ";
    first = false;
    out += "LOWER(" + std::string(column) + ") LIKE " + param + " ESCAPE '\\'";
  }
  return out + ")";
}

std::string page_clause(std::uint32_t page, std::uint32_t page_size, db::Values& values) {
  if (page_size == 0) return {};
  // Multiplied in 64 bits, so a high page cannot wrap.
  const std::int64_t first = static_cast<std::int64_t>(page == 0 ? 0 : page - 1) * page_size;
  values.push_back(db::Value::i64(page_size));
  values.push_back(db::Value::i64(first));
  return " LIMIT $" + std::to_string(values.size() - 1) + " OFFSET $" +
         std::to_string(values.size());
}

}  // namespace ferrovane::persistence::trading
