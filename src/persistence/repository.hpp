// Conventions shared by every repository.
//
// Shape. One repository object per table family, built once while the
// application state is assembled and then shared (std::shared_ptr<const ...>)
// by every use case that needs it. A repository holds no mutable state, so one
// instance serves all concurrent commands without locking.
//
// Calls. Every operation is a plain synchronous member function run on the
// worker thread of the command that calls it. Writes take the caller's open
// transaction (db::Executor&, in practice a db::Transaction) as an argument,
// so all work of one use case commits or rolls back together; a few read-only
// repositories run on the shared pool instead and say so. Identifiers and
// versions are taken by value, texts and lists by const reference, records
// that become the repository's by value (moved in). An operation that throws
// leaves nothing behind once the caller drops its transaction.
//
// Failures. Every failure reaches the caller as the area's error enum:
//   - any db::Error (engine, row decoding)   -> Repository(the error's display text)
//   - a version-checked write that changed no row -> Conflict(the operation's fixed text)
//   - a find-by-id with no live row          -> the area's not-found variant
//   - a rule the repository checks itself    -> Validation(text)
// find-by-code style lookups that find nothing return std::nullopt.
//
// Time stamps an operation stamps itself (deleted_at, updated_at, created_at)
// come from the injected Clock, read once per operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "persistence/db/error.hpp"

namespace ferrovane::persistence {

// Runs `body` and rethrows any db::Error as AreaError's Repository variant
// carrying the error's display text. Area errors thrown by the body pass
// through unchanged.
template <class AreaError, class Body>
decltype(auto) repo_call(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw AreaError(AreaError::Variant::Repository, std::string(e.what()));
  }
}

// The Repository variant of an area for a database error.
template <class AreaError>
AreaError repository_error(const db::Error& e) {
  return AreaError(AreaError::Variant::Repository, std::string(e.what()));
}

// A version-checked write: no changed row is the area's Conflict with `text`.
template <class AreaError>
void expect_changed(std::uint64_t changed_rows, std::string_view text) {
  if (changed_rows == 0) throw AreaError(AreaError::Variant::Conflict, std::string(text));
}

}  // namespace ferrovane::persistence
