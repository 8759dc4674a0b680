#pragma once
// The failure of a start-up step: a short lower-case description of the step,
// ": ", and the cause's text. The first one ends start-up and is shown to the
// user as it stands.
#include <stdexcept>

namespace ferrovane::desktop::state {

class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ferrovane::desktop::state
