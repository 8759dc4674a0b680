#include "persistence/schema/server_keys.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <type_traits>

namespace ferrovane::persistence::schema {
namespace {

// Generated: see server_keys.hpp.
constexpr ServerForeignKey kForeignKeys[] = {
#define FV_FOREIGN_KEY(table, column, parent, parent_column) {table, column, parent, parent_column},
#define FV_UNIQUE_KEY(table, columns, partial)
#include "persistence/schema/server_keys.inc"
#undef FV_FOREIGN_KEY
#undef FV_UNIQUE_KEY
};

constexpr ServerUniqueKey kUniqueKeys[] = {
#define FV_FOREIGN_KEY(table, column, parent, parent_column)
#define FV_UNIQUE_KEY(table, columns, partial) {table, columns, partial},
#include "persistence/schema/server_keys.inc"
#undef FV_FOREIGN_KEY
#undef FV_UNIQUE_KEY
};

}  // namespace

std::span<const ServerForeignKey> server_foreign_keys() {
  return kForeignKeys;
}

std::span<const ServerUniqueKey> server_unique_keys() {
  return kUniqueKeys;
}

std::span<const ServerForeignKey> server_foreign_keys_of(std::string_view table) {
  const auto [first, last] = std::equal_range(
      std::begin(kForeignKeys), std::end(kForeignKeys), table, [](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, ServerForeignKey>) {
          return a.table < b;
        } else {
          return a < b.table;
        }
      });
  return {first, last};
}

bool unique_over_all_rows(std::string_view table, std::string_view column) {
  const std::string wanted = "tenant_id," + std::string(column);
  const std::string reversed = std::string(column) + ",tenant_id";
  return std::any_of(std::begin(kUniqueKeys), std::end(kUniqueKeys), [&](const ServerUniqueKey& k) {
    return k.table == table && !k.partial && (k.columns == wanted || k.columns == reversed);
  });
}

}  // namespace ferrovane::persistence::schema
