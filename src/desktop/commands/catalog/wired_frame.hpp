// The frame of a catalogue command whose use case needs a set of
// repositories: `Wiring(run)` builds them over the shared handle once the
// context is resolved, and `wiring.services(run)` hands the use case its
// services struct.
#pragma once

#include <string_view>

#include "desktop/commands/frame.hpp"

namespace ferrovane::desktop::commands::catalog {

// Runs `body(services, run) -> std::string` (the reply text) in the command's frame.
template <class Wiring, class Body>
Answer run_wired(const FrameSpec& spec, std::string_view command, const CommandState& state, Body&& body) {
  return run_frame(spec, command, state, [&](FrameRun& run) {
    Wiring wiring(run);
    return body(wiring.services(run), run);
  });
}

}  // namespace ferrovane::desktop::commands::catalog
