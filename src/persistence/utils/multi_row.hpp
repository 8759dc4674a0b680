// Writing many rows in few statements. A write of n rows goes out as
// multi-row statements of at most `max_rows` rows, each a power of two
// (32, then 16, 8, 4, 2, 1 for the rest), so only a handful of statement
// texts exist and each stays in the connection's statement cache; one
// statement per chunk also means one statement journal per chunk instead of
// one per row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace ferrovane::persistence::utils {

inline constexpr std::size_t kMaxRowsPerStatement = 32;

// "($1, ..., $c), ($c+1, ..., $2c), ..." for `rows` rows of `columns` values.
std::string values_rows(std::size_t rows, std::size_t columns);

// Calls `write(first, rows)` for consecutive chunks covering [0, count).
template <class Write>
void in_row_chunks(std::size_t count, Write&& write, std::size_t max_rows = kMaxRowsPerStatement) {
  std::size_t next = 0;
  while (next < count) {
    std::size_t rows = max_rows;
    while (rows > count - next) rows /= 2;
    write(next, rows);
    next += rows;
  }
}

// A statement's texts for 1, 2, 4, ... rows (or ids), up to the first power
// of two at or past `most`, each made once by `make(n)`: `for_rows(n)` is the
// one for n rounded up to a power of two.
class SizedTexts {
 public:
  template <class Make>
  SizedTexts(std::size_t most, Make&& make) {
    for (std::size_t n = 1;; n *= 2) {
      texts_.push_back(make(n));
      if (n >= most) break;
    }
  }
  const std::string& for_rows(std::size_t rows) const {
    std::size_t at = 0;
    while ((std::size_t{1} << at) < rows) ++at;
    return texts_.at(at);
  }

 private:
  std::vector<std::string> texts_;
};

// Reading by a list of ids: at most this many ids bound in one statement.
inline constexpr std::size_t kMaxIdsPerStatement = 500;

// "$first, $first+1, ..." for `count` placeholders.
std::string placeholder_list(std::size_t first, std::size_t count);

// Calls `read(first, count)` for consecutive chunks of at most
// kMaxIdsPerStatement covering [0, total).
template <class Read>
void in_id_chunks(std::size_t total, Read&& read) {
  for (std::size_t first = 0; first < total; first += kMaxIdsPerStatement)
    read(first, std::min(kMaxIdsPerStatement, total - first));
}

}  // namespace ferrovane::persistence::utils
