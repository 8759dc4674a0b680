/*
 * Opens a use case's transaction by joining the outer one or beginning on the pool, and turns a
 * database Error from either into a FoundationError.
 */
#include "persistence/db/transaction_provider.hpp"

#include "domain/errors/area_errors.hpp"
#include "persistence/db/error.hpp"

namespace ferrovane::persistence::db {

namespace {

Transaction begun(const std::shared_ptr<Pool>& handle, Transaction* outer, TransactionMode mode) {
  try {
    // Checked first because handle_ is empty when the provider was built over a transaction; mode
    // is then ignored.
    if (outer != nullptr) return Transaction::join(*outer);
    return handle->begin(mode);
  } catch (const Error& e) {
    using domain::errors::FoundationError;
    throw FoundationError(FoundationError::Variant::Internal,
                          std::string("Failed to begin transaction: ") + e.what());
  }
}

}  // namespace

Transaction TransactionProvider::begin() const {
  return begun(handle_, outer_, TransactionMode::Immediate);
}

Transaction TransactionProvider::begin_read() const {
  return begun(handle_, outer_, TransactionMode::Deferred);
}

}  // namespace ferrovane::persistence::db
