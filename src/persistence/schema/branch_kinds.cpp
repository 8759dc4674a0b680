#include "persistence/schema/branch_kinds.hpp"

#include <algorithm>
#include <utility>

#include "persistence/schema/server_columns.hpp"

namespace ferrovane::persistence::schema {

namespace {

// Location columns that say where a figure is drawn from, not where the row
// is kept: an earning plan or a profit pool of the investors shares the
// profit of a location, and stays the company's record.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kLocationsOfAFigure{{
    {"investment_earning_plans", "location_id"},
    {"investment_profit_pools", "location_id"},
}};

}  // namespace

bool places_at_branch(std::string_view column) {
  return column == "location_id" || column == "from_location_id" || column == "to_location_id";
}

const std::vector<BranchKind>& branch_kinds() {
  static const std::vector<BranchKind> kinds = [] {
    std::vector<BranchKind> out;
    for (const auto& c : server_columns()) {
      if (!places_at_branch(c.column)) continue;
      if (std::find(kLocationsOfAFigure.begin(), kLocationsOfAFigure.end(),
                    std::pair{c.table, c.column}) != kLocationsOfAFigure.end())
        continue;
      if (out.empty() || out.back().table != c.table) out.push_back({std::string(c.table), {}});
      out.back().columns.emplace_back(c.column);
    }
    return out;
  }();
  return kinds;
}

const BranchKind* find_branch_kind(std::string_view table) {
  const auto& kinds = branch_kinds();
  const auto it =
      std::lower_bound(kinds.begin(), kinds.end(), table,
                       [](const BranchKind& k, std::string_view t) { return k.table < t; });
  return it != kinds.end() && it->table == table ? &*it : nullptr;
}

}  // namespace ferrovane::persistence::schema
