// The frame of a command whose use case needs a set of repositories (the
// catalogue's, the employees', the trading documents'): `Wiring(run)` builds
// them over the shared handle once the context is resolved (`Wiring(run,
// &tx)` over a command's write transaction), and `wiring.services(run)` hands
// the use case its services struct.
#pragma once

#include <string_view>
#include <utility>

#include "desktop/commands/command_write.hpp"
#include "desktop/commands/frame.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands {

// Runs `body(services, run) -> std::string` (the reply text) in the command's
// frame; `fields` are the span's fields besides tenant_id, which every
// such command declares and leaves empty.
template <class Wiring, class Body>
Answer run_wired(const FrameSpec& spec, std::string_view command, const CommandState& state,
                 SpanFields fields, Body&& body) {
  fields.push_back({"tenant_id", ""});
  return run_frame(
      spec, command, state,
      [&](FrameRun& run) {
        Wiring wiring(run);
        return body(wiring.services(run), run);
      },
      std::move(fields));
}

// The same for a command that changes synchronised rows: the body runs in
// one CommandWrite, with the repositories wired over its transaction
// (`Wiring(run, &write.tx())`), and records its changes before the commit:
// `body(services, run, changes) -> std::string`.
template <class Wiring, class Body>
Answer run_wired_write(const FrameSpec& spec, std::string_view command, const CommandState& state,
                       SpanFields fields, Body&& body) {
  fields.push_back({"tenant_id", ""});
  return run_write(
      spec, command, state,
      [&](FrameRun& run, CommandWrite& write) {
        Wiring wiring(run, &write.tx());
        return body(wiring.services(run), run, write.changes());
      },
      std::move(fields));
}

// A request's debug text as the span field "req", built only when the span is entered.
template <class Request>
SpanFields req_span_field(const FrameSpec& spec, const Request& req) {
  if (!span_enabled(spec)) return {};
  return {request_field("req", req)};
}

}  // namespace ferrovane::desktop::commands
