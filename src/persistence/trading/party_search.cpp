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

}  // namespace ferrovane::persistence::trading
