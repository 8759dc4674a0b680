// The search of the party lists: a case-insensitive substring match in which
// "%", "_" and "\" typed by the user match themselves.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "persistence/db/value.hpp"

namespace ferrovane::persistence::trading {

// The search text trimmed and lower-cased (ASCII), escaped for LIKE with "\"
// ("\" -> "\\", "%" -> "\%", "_" -> "\_") and put between two "%".
std::string search_pattern(std::string_view search);

// " AND (LOWER(col) LIKE $n ESCAPE '\' OR ...)" over `columns`, with the
// pattern appended to `values` as $n; empty (nothing appended) when the
// trimmed search is empty.
std::string search_condition(std::string_view search,
                             std::initializer_list<std::string_view> columns, db::Values& values);

}  // namespace ferrovane::persistence::trading
