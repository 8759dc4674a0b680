// The steps every trading use case takes the same way, as TradingError: the
// permission check, the transaction begin and commit, and the catalogue
// failure of a line-unit read. `Services` is any services struct with
// `check` and `transactions`.
#pragma once

#include <string>
#include <string_view>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::application::trading {

// A denial is Unauthorized carrying the code; a failed lookup Internal.
template <class Services>
void require(const Services& s, std::string_view code) {
  try {
    s.check(code);
  } catch (const domain::errors::AccessError& e) {
    throw domain::errors::TradingError::from(e);
  }
}

template <class Services>
persistence::db::Transaction begin(const Services& s) {
  try {
    return s.transactions.begin();
  } catch (const domain::errors::FoundationError& e) {
    throw domain::errors::TradingError::from(e);
  }
}

// A failed commit is Repository with the database's text.
inline void commit(persistence::db::Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw domain::errors::TradingError(domain::errors::TradingError::Variant::Repository,
                                       std::string(e.what()));
  }
}

// A missing catalogue record keeps its text as a validation failure;
// anything else is internal.
inline domain::errors::TradingError from_catalog(const domain::errors::CatalogError& e) {
  using domain::errors::TradingError;
  if (e.variant() == domain::errors::CatalogError::Variant::NotFound) {
    return TradingError(TradingError::Variant::Validation, std::string(e.message()));
  }
  return TradingError(TradingError::Variant::Internal, std::string(e.message()));
}

}  // namespace ferrovane::application::trading
