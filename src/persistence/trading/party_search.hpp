// The search and the paging of the party lists: a case-insensitive substring
// match in which "%", "_" and "\" typed by the user match themselves, and one
// page of the list.
#pragma once

#include <cstdint>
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

// " LIMIT $n OFFSET $m" for page `page` (0 reads as 1) of `page_size` rows,
// with both values appended; empty (every row) when `page_size` is 0.
std::string page_clause(std::uint32_t page, std::uint32_t page_size, db::Values& values);

}  // namespace ferrovane::persistence::trading
