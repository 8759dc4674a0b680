// Conventions shared by every repository.
//
// Shape. A repository is a small object over a database handle
// (db::Executor&), the Clock and the IdGenerator, holding nothing else. Each
// command builds the repositories it needs for its own call: over the shared
// handle for a read, over the command's open transaction for a write (see
// desktop/commands/command_write.hpp). Building one costs nothing, and no
// instance outlives the call or is shared between commands.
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
//   - a rule the repository checks itself    -> Validation(text)
// Lookups (find_by_id, find-by-code) that find no live row return
// std::nullopt; the use case turns that into the area's not-found variant
// with its own text.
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
