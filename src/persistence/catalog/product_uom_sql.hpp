// Small pieces shared by the unit-of-measure repository sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::catalog::uom_sql {

using domain::errors::CatalogError;

inline domain::shared::Timestamp timestamp_column(const db::Row& row, std::string_view column) {
  return domain::shared::Timestamp::from_sys_time(row.timestamp(column).utc);
}

// A 16-bit column; a value outside the range is a decoding failure.
std::int16_t i16_column(const db::Row& row, std::string_view column);

// "$first, $first+1, ..." for `count` placeholders.
std::string placeholders(std::size_t first, std::size_t count);

// Appends every id bound through uuid_value.
void append_uuids(db::Values& values, db::BackendKind backend,
                  const std::vector<domain::shared::Uuid>& ids);

// The ids cut into consecutive chunks of at most `size`, in the given order.
std::vector<std::vector<domain::shared::Uuid>> chunks(const std::vector<domain::shared::Uuid>& ids,
                                                      std::size_t size);

// Runs `body`, turning a database failure into CatalogError Repository.
template <class Body>
decltype(auto) catalog_call(Body&& body) {
  return repo_call<CatalogError>(std::forward<Body>(body));
}

inline CatalogError catalog_error(CatalogError::Variant variant, std::string text) {
  return CatalogError(variant, std::move(text));
}

}  // namespace ferrovane::persistence::catalog::uom_sql
