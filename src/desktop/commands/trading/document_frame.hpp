// The frame the trading document commands (sales orders, quotations,
// purchase orders) share around their use cases: the repositories of one
// call wired by the area's `Wiring` (`Wiring(run)` over the shared handle,
// `Wiring(run, &tx)` over a command's write transaction, `services(run)` for
// the use case, which checks the permission itself; call_db,
// call_transactions and permission_check give a wiring its parts), the
// frames of desktop/commands/wired_frame.hpp (context, branch scope, the
// error frame and its one ERROR event) with the id of a command on one
// document parsed before the session is looked at, and the span fields.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "application/rbac/check_permission.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/permission_check.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::trading {

// The handle one call's repositories work on: the command's write
// transaction, else the shared handle ("INTERNAL" without one).
inline persistence::db::Executor& call_db(const FrameRun& run,
                                          persistence::db::Transaction* write) {
  if (write != nullptr) return *write;
  if (!run.state.db) throw error::internal("database not available");
  return *run.state.db;
}

// Where a use case opens its transaction: a part joined to the command's
// write transaction, else a transaction of the shared pool.
inline persistence::db::TransactionProvider call_transactions(const FrameRun& run,
                                                              persistence::db::Transaction* write) {
  if (write != nullptr) return persistence::db::TransactionProvider(*write);
  auto pool = std::dynamic_pointer_cast<persistence::db::Pool>(run.state.db);
  if (!pool) throw error::internal("database not available");
  return persistence::db::TransactionProvider(pool);
}

// The use-case module a command's "execute" span names: `prefix` + `name`.
inline std::string use_case_name(std::string_view prefix, std::string_view name) {
  std::string out(prefix);
  out += name;
  return out;
}

// A value's debug text as the span field `name`, built only when the span is entered.
template <class Value>
void add_debug(SpanFields& fields, const FrameSpec& spec, std::string_view name,
               const Value& value) {
  if (span_enabled(spec)) fields.push_back(request_field(std::string(name), value));
}

// An id parsed after the context: "INVALID_ID" with the text as received.
inline domain::shared::Uuid parse_document_id(const std::string& text) {
  auto parsed = domain::shared::Uuid::parse(text);
  if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + text};
  return parsed.value();
}

// A write on one document by id: the id parsed first ("INVALID_ID" in the
// span of `fields` and tenant_id), then run_wired_write with
// `body(services, run, changes, id)`.
template <class Wiring, class Body>
Answer on_document(const FrameSpec& spec, std::string_view command, const CommandState& state,
                   const std::string& id, SpanFields fields, Body&& body) {
  domain::shared::Uuid parsed;
  SpanFields refused = fields;
  refused.push_back({"tenant_id", ""});
  if (auto failed = invalid_id(spec, command, id, parsed, std::move(refused))) return *failed;
  return run_wired_write<Wiring>(spec, command, state, std::move(fields),
                                 [&](const auto& services, FrameRun& run,
                                     desktop::sync::change_capture::ChangeCapture& changes) {
                                   return body(services, run, changes, parsed);
                                 });
}

// A read of one document by id: the id parsed first, then run_wired with
// `body(services, run, id)`; the span carries "id".
template <class Wiring, class Body>
Answer read_one_document(const FrameSpec& spec, std::string_view command, const CommandState& state,
                         const std::string& id, Body&& body) {
  domain::shared::Uuid parsed;
  if (auto failed = invalid_id(spec, command, id, parsed, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return run_wired<Wiring>(
      spec, command, state, {{"id", id}},
      [&](const auto& services, FrameRun& run) { return body(services, run, parsed); });
}

}  // namespace ferrovane::desktop::commands::trading
