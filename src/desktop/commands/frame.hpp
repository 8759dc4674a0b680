// The frame every business command runs in, driven by the command's `FrameSpec`:
//
//   1. the command's span (INFO, named after the command, with its module's
//      target and the fields the command declares);
//   2. the command context (and, for branch-aware commands, the branch
//      scope); a failure text answers "INTERNAL" with that text;
//   3. for commands that change data mastered by the cloud, the online guard;
//   4. the permission check with the `FrameSpec`'s permission code; a refusal becomes the
//      area's permission failure;
//   5. the use case, which the command runs through `execute_use_case` (the
//      nested INFO span "execute" with tenant_id and user_id); its failure goes
//      through the area's mapper;
//   6. for the administrative commands, one post-administration sync cycle;
//   7. on failure, one error event with the field `error` = "[code]: message".
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "desktop/error/area_mappers.hpp"
#include "desktop/error/command_error.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/uuid.hpp"
#include "platform/logging/logger.hpp"
#include "records/record.hpp"

namespace ferrovane::persistence::db {
class Transaction;
}  // namespace ferrovane::persistence::db

namespace ferrovane::desktop::commands {

// The area whose error enum a command's failures are written in.
enum class Area : std::uint8_t {
  Foundation,
  Catalog,
  Inventory,
  Trading,
  Hr,
  Finance,
  Returns,
  Logistics,
  Governance,
  CustomerPrograms,
  App,  // the application's own services (ErrorKind)
};

// The failure of a permission check as the area's own error shows it.
error::CommandError access_failure(Area area, const domain::errors::AccessError& failure,
                                   std::string_view permission_code);

// The area's validation failure with `text` ("<field> ..."), as the area's
// mapper shows it (e.g. "Validation error: name cannot be longer than 255
// characters").
error::CommandError validation_failure(Area area, std::string text);

// The answer to a computation whose amount or quantity grew beyond what the
// decimals (and the server's DECIMAL(19,4) columns) hold.
inline constexpr std::string_view kAmountOutOfRangeText =
    "an amount or quantity is out of range: at most 15 digits before the decimal point";

struct FrameSpec {
  std::string_view target;  // module path of the command
  Area area = Area::App;
  std::string_view permission;  // empty: the command checks nothing itself
  bool branch_scope = false;
  bool online_guard = false;
  bool post_admin_sync = false;
};

// What the use case of a frame sees.
struct FrameRun {
  std::string_view command;
  const CommandState& state;
  CommandContext context;
  BranchScope scope;
  // The branch scope as the profile read for `context` gives it (or why it
  // gives none), for a use case that applies the branch itself.
  std::optional<domain::shared::Result<BranchScope>> profile_scope;
  // The read transaction a read frame (run_read, wired_frame.hpp) opened the
  // frame in: the profile and the permission were read in it, and the use
  // case's own reads may run in it. Null in every other frame.
  persistence::db::Transaction* reads = nullptr;
};

// Fields of a command's span, e.g. {{"id", id}, {"tenant_id", ""}}: a field
// declared without a value is part of the span but not written in the text.
using SpanFields = std::vector<platform::logging::Field>;

// What the caller sent (a request, a filter, a record) as the span field `key`:
// its debug text, written whole only on DEBUG and TRACE lines; the lines
// above them name it by its type alone, so that a refused create's error
// line carries no customer's name or phone.
template <class Value>
platform::logging::Field request_field(std::string key, const Value& value) {
  return {std::move(key), records::debug_text(value), true};
}

// Whether the span of a command with this spec is entered (the filter lets
// INFO events of its target through); fields that cost something to write
// are built only then.
bool span_enabled(const FrameSpec& spec);
// The same for the INFO span of a use case's module `target`.
bool span_enabled(std::string_view target);

// An identifier argument parsed into `parsed`, or the INVALID_ID failure
// ("Invalid identifier: " + the text as received), logged in the command's
// span, before the context is resolved or anything else runs.
std::optional<Answer> invalid_id(const FrameSpec& spec, std::string_view command,
                                 const std::string& id, domain::shared::Uuid& parsed,
                                 SpanFields span_fields = {});

namespace detail {
void write_failure_event(const FrameSpec& spec, std::string_view command,
                         const error::CommandError& failure);
// A value the server's columns refuse (persistence::schema::ServerColumnRefusal)
// or a decimal overflow, as the area's validation failure; nothing for any
// other failure.
std::optional<error::CommandError> refused_value(const FrameSpec& spec,
                                                 const std::exception& failure);
// Steps 2 to 4; returns the failure that ends the command, if any. The
// session's profile and the permission are read through `reads` (null: the
// state's database).
std::optional<error::CommandError> open_frame(const FrameSpec& spec, FrameRun& run,
                                              persistence::db::Executor* reads = nullptr);
// Runs `part()`; a thrown failure becomes the command's failure (a value the
// server's columns refuse, a decimal overflow, or whatever the area's mapper
// makes of it).
template <class Part>
std::optional<error::CommandError> guarded(const FrameSpec& spec, Part&& part) {
  try {
    part();
  } catch (const error::CommandError& e) {
    return e;
  } catch (const std::exception& e) {
    auto failure = refused_value(spec, e);
    if (!failure) failure = error::map_failure(e);
    return failure;
  }
  return std::nullopt;
}
// Steps 6 and 7: the answer of a frame that ended with `failure` or `result`.
Answer close_frame(const FrameSpec& spec, std::string_view command, const CommandState& state,
                   const std::optional<error::CommandError>& failure, std::string result);
}  // namespace detail

// Runs `use_case(FrameRun&) -> std::string` (the result as JSON text) in the frame.
template <class UseCase>
Answer run_frame(const FrameSpec& spec, std::string_view command, const CommandState& state,
                 UseCase&& use_case, SpanFields span_fields = {}) {
  platform::logging::SpanScope span(platform::logging::Level::info, spec.target,
                                    std::string(command), std::move(span_fields));
  FrameRun run{command, state, {}, std::nullopt, std::nullopt};
  std::optional<error::CommandError> failure = detail::open_frame(spec, run);
  std::string result;
  if (!failure) failure = detail::guarded(spec, [&] { result = use_case(run); });
  return detail::close_frame(spec, command, state, failure, std::move(result));
}

// Runs `body()` inside an INFO span of a use case: `name` for the use case's
// module `target`, with `fields`.
template <class Body>
decltype(auto) in_use_case_span(std::string_view target, std::string name, SpanFields fields,
                                Body&& body) {
  platform::logging::SpanScope span(platform::logging::Level::info, target, std::move(name),
                                    std::move(fields));
  return body();
}

// Runs `body()` as the use case of a command: inside the INFO span "execute"
// for the use case's module `target`, with the fields tenant_id and user_id of
// the command context.
template <class Body>
decltype(auto) execute_use_case(const FrameRun& run, std::string_view target, Body&& body) {
  // The ids are written out only when the span is entered.
  SpanFields fields;
  if (span_enabled(target)) {
    fields = {{"tenant_id", run.context.tenant_id.to_string()},
              {"user_id", run.context.user_id.to_string()}};
  }
  return in_use_case_span(target, "execute", std::move(fields), std::forward<Body>(body));
}

}  // namespace ferrovane::desktop::commands
