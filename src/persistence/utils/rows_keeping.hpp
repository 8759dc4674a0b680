// The rows a record's in-use declaration counts, as SQL its delete check
// reads.
#pragma once

#include <string>

#include "domain/shared/record_lifecycles.hpp"

namespace ferrovane::persistence::utils {

// The live rows of one declaration that keep a record in use, in the states
// it names (a driver's deliveries on their way): "FROM <table> WHERE
// <condition>", with $1 the tenant and $2 the record, as the server counts
// them at push. The kind and the states are the declaration's own words,
// never a caller's text.
inline std::string rows_keeping_sql(const domain::shared::lifecycle::NamedBy& by) {
  std::string sql = "FROM " + std::string(by.table) + " WHERE tenant_id = $1 AND " +
                    std::string(by.column) + " = $2 AND deleted_at IS NULL";
  if (!by.kind_column.empty())
    sql += " AND " + std::string(by.kind_column) + " = '" + std::string(by.kind) + "'";
  if (!by.state_column.empty()) {
    std::string states;
    for (const auto state : by.states)
      states += (states.empty() ? "'" : ", '") + std::string(state) + "'";
    sql += " AND " + std::string(by.state_column) + " IN (" + states + ")";
  }
  return sql;
}

}  // namespace ferrovane::persistence::utils
