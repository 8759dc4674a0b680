// The display text of the CatalogError that a store call throws, or "no
// failure": lets a table of calls compare their outcomes as texts.
#pragma once

#include <string>

#include "domain/errors/area_errors.hpp"

namespace ferrovane::testing {

template <class Call>
std::string catalog_failure(Call&& call) {
  try {
    call();
  } catch (const domain::errors::CatalogError& e) {
    return e.message();
  }
  return "no failure";
}

}  // namespace ferrovane::testing
