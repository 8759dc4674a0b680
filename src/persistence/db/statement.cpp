/*
 * Copies SQL text through in runs, swapping each numbered placeholder for `?`, then lays the
 * values out to match. plan_sqlite_placeholders makes one pass from left to right, jumping over
 * quoted runs and comments and noting the number behind each placeholder. build_statement checks
 * that plan against the values given and builds the final list from it. For a back end other than
 * SQLite the text is not scanned, so the errors raised here concern SQLite alone.
 */
#include "persistence/db/statement.hpp"

#include <fmt/format.h>

#include <limits>

#include "persistence/db/error.hpp"

namespace ferrovane::persistence::db {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Index just past the end of a quoted run that starts at `i` with `open`;
// a doubled closing quote inside ('' or "") is part of the run.
std::size_t skip_quoted(std::string_view s, std::size_t i, char close, bool doubled_escape) {
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (s[j] == close) {
      if (doubled_escape && j + 1 < s.size() && s[j + 1] == close) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return s.size();  // unterminated: the engine reports it
}

}  // namespace

PlaceholderPlan plan_sqlite_placeholders(std::string_view sql) {
  PlaceholderPlan plan;
  plan.sql.reserve(sql.size());
  std::size_t i = 0;
  // Start of the text not yet copied. It moves only when a placeholder is replaced, so skipped
  // literals and comments are copied whole with the run around them.
  std::size_t last = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    switch (c) {
      case '\'':
      case '"':
      case '`':
        // `continue`, not `break`: `i` already stands past the run, and the `++i` below would skip
        // a character.
        i = skip_quoted(sql, i, c, true);
        continue;
      case '[':
        i = skip_quoted(sql, i, ']', false);
        continue;
      case '-':
        if (i + 1 < sql.size() && sql[i + 1] == '-') {
          const auto end = sql.find('\n', i);
          i = end == std::string_view::npos ? sql.size() : end + 1;
          continue;
        }
        break;
      case '/':
        if (i + 1 < sql.size() && sql[i + 1] == '*') {
          const auto end = sql.find("*/", i + 2);
          i = end == std::string_view::npos ? sql.size() : end + 2;
          continue;
        }
        break;
      case '?':
        throw Error::query(fmt::format("unsupported placeholder '?' at byte {}: write $1..$N", i));
      case '$': {
        std::size_t j = i + 1;
        while (j < sql.size() && is_digit(sql[j])) ++j;
        if (j == i + 1) break;  // "$" not followed by digits: ordinary text
        std::size_t n = 0;
        bool overflow = false;
        for (std::size_t k = i + 1; k < j; ++k) {
          const auto digit = static_cast<std::size_t>(sql[k] - '0');
          // Tested before multiplying, because an unsigned wrap could turn a huge number into a
          // small one that passes as a valid index.
          if (n > (std::numeric_limits<std::size_t>::max() - digit) / 10) {
            overflow = true;
            break;
          }
          n = n * 10 + digit;
        }
        if (overflow || n == 0)
          throw Error::query(
              fmt::format("invalid placeholder {} at byte {}", sql.substr(i, j - i), i));
        plan.sql.append(sql.substr(last, i - last));
        plan.sql.push_back('?');
        plan.order.push_back(n);
        plan.highest = std::max(plan.highest, n);
        i = last = j;
        continue;
      }
      default:
        break;
    }
    ++i;
  }
  plan.sql.append(sql.substr(last));
  return plan;
}

Statement build_statement(BackendKind backend, std::string_view sql, Values values) {
  if (backend != BackendKind::Sqlite)
    return Statement{std::string(sql), std::move(values), backend};
  auto plan = plan_sqlite_placeholders(sql);
  // With $0 already refused by the plan, this keeps values[n - 1] in range. Values that no
  // placeholder uses are dropped without an error.
  if (plan.highest > values.size())
    throw Error::query(
        fmt::format("placeholder ${} has no bound value ({} given)", plan.highest, values.size()));
  // "$2, $1, $2" with values {a, b} has the order {2, 1, 2} and binds {b, a, b}.
  Values ordered;
  ordered.reserve(plan.order.size());
  for (auto n : plan.order) ordered.push_back(values[n - 1]);
  return Statement{std::move(plan.sql), std::move(ordered), backend};
}

}  // namespace ferrovane::persistence::db
