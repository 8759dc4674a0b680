/*
 * Turns a kind and a message into the text that what() returns, and answers questions about a
 * failure from the stored kind, constraint name or text. The display text is built once, in the
 * constructor; the kind tests never read it, while is_unique_violation reads nothing else.
 */
#include "persistence/db/error.hpp"

namespace ferrovane::persistence::db {
namespace {

std::string display(ErrorKind kind, const std::string& message) {
  switch (kind) {
    case ErrorKind::Database:
    case ErrorKind::UniqueViolation:
    case ErrorKind::ForeignKeyViolation:
    case ErrorKind::CheckViolation:
    case ErrorKind::NotNullViolation:
    case ErrorKind::Busy:
      return "error returned from database: " + message;
    case ErrorKind::Query:
      return "Query Error: " + message;
    case ErrorKind::Type:
      return "Type Error: " + message;
    case ErrorKind::Custom:
      return "Custom Error: " + message;
    case ErrorKind::Connection:
    case ErrorKind::Configuration:
    case ErrorKind::RowNotFound:
    case ErrorKind::PoolTimedOut:
    case ErrorKind::PoolClosed:
    case ErrorKind::TransactionClosed:
    case ErrorKind::RolledBack:
      break;
  }
  return message;
}

}  // namespace

// The base is initialized first, so display() reads `message` before message_ moves it away.
Error::Error(ErrorKind kind, std::string message, std::string constraint, std::string code)
    : std::runtime_error(display(kind, message)),
      kind_(kind),
      message_(std::move(message)),
      constraint_(std::move(constraint)),
      code_(std::move(code)) {}

bool Error::from_engine() const noexcept {
  switch (kind_) {
    case ErrorKind::Database:
    case ErrorKind::UniqueViolation:
    case ErrorKind::ForeignKeyViolation:
    case ErrorKind::CheckViolation:
    case ErrorKind::NotNullViolation:
    case ErrorKind::Busy:
      return true;
    // A kind added to the enum counts as not from the engine until it is listed above.
    default:
      return false;
  }
}

bool Error::is_constraint_violation() const noexcept {
  return kind_ == ErrorKind::UniqueViolation || kind_ == ErrorKind::ForeignKeyViolation ||
         kind_ == ErrorKind::CheckViolation || kind_ == ErrorKind::NotNullViolation;
}

bool Error::violates(std::string_view index, std::string_view table_column) const {
  if (constraint_ == index) return true;
  std::string_view rest = constraint_;
  while (!rest.empty()) {
    const auto comma = rest.find(", ");
    if (rest.substr(0, comma) == table_column) return true;
    // The last name has no comma after it; stopping here keeps npos + 2 from wrapping round to 1.
    // For "products.tenant_id, products.code", the first pass finds the comma at 18 and drops 20
    // characters, leaving "products.code".
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 2);
  }
  return false;
}

// The kind is not consulted: a Custom error whose text contains "unique" gives true.
bool is_unique_violation(const Error& error) {
  const std::string_view text = error.what();
  return text.find("UNIQUE") != std::string_view::npos ||
         text.find("unique") != std::string_view::npos ||
         text.find("duplicate key") != std::string_view::npos;
}

}  // namespace ferrovane::persistence::db
