/*
 * Builds numbered placeholder text only; the caller binds the values separately, in the same
 * order.
 */
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::utils {

std::string values_rows(std::size_t rows, std::size_t columns) {
  std::string out;
  out.reserve(rows * columns * 5);
  // The number runs on across rows: 2 rows of 3 columns give ($1, $2, $3), ($4, $5, $6).
  std::size_t n = 1;
  for (std::size_t r = 0; r < rows; ++r) {
    out += r == 0 ? "(" : ", (";
    for (std::size_t c = 0; c < columns; ++c, ++n) {
      if (c > 0) out += ", ";
      out += "$";
      out += std::to_string(n);
    }
    out += ")";
  }
  return out;
}

std::string placeholder_list(std::size_t first, std::size_t count) {
  std::string out;
  out.reserve(count * 6);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += "$";
    out += std::to_string(first + i);
  }
  return out;
}

}  // namespace ferrovane::persistence::utils
