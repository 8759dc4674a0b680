#include "persistence/db/transaction_provider.hpp"

#include "domain/errors/area_errors.hpp"
#include "persistence/db/error.hpp"

namespace ferrovane::persistence::db {

Transaction TransactionProvider::begin() const {
  try {
    if (outer_ != nullptr) return Transaction::join(*outer_);
    return handle_->begin(TransactionMode::Immediate);
  } catch (const Error& e) {
    using domain::errors::FoundationError;
    throw FoundationError(FoundationError::Variant::Internal,
                          std::string("Failed to begin transaction: ") + e.what());
  }
}

}  // namespace ferrovane::persistence::db
