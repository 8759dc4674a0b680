#pragma once
#include <cstdint>

namespace ferrovane::records {

// The kinds of JSON value as the readers see them; integers keep their kind
// (non-negative up to 2^64-1, negative down to -2^63), fractions are floats.
enum class NodeKind : std::uint8_t {
  null,
  boolean,
  unsigned_int,
  signed_int,
  floating,
  string,
  array,
  object
};

}  // namespace ferrovane::records
