/*
 * Holds the server's foreign and unique keys as constant arrays, answers lookups on them, and
 * evaluates the condition of a partial unique key against a JSON row. key_condition_terms splits a
 * condition at its top-level ANDs and term_of reads each part as a test on one column. row_meets
 * then judges one term, so a condition holds for a row when all its terms are met. A condition
 * outside this small grammar yields no result rather than a partial one.
 */
#include "persistence/schema/server_keys.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>

namespace ferrovane::persistence::schema {
namespace {

// Generated: see server_keys.hpp.
constexpr ServerForeignKey kForeignKeys[] = {
#define FV_FOREIGN_KEY(table, column, parent, parent_column) {table, column, parent, parent_column},
#define FV_UNIQUE_KEY(table, columns, condition)
#include "persistence/schema/server_keys.inc"
#undef FV_FOREIGN_KEY
#undef FV_UNIQUE_KEY
};

// Reads the same list a second time with the macros swapped, so foreign key entries now expand to
// nothing. Both macros are undefined after each reading so that they can be defined anew.
constexpr ServerUniqueKey kUniqueKeys[] = {
#define FV_FOREIGN_KEY(table, column, parent, parent_column)
#define FV_UNIQUE_KEY(table, columns, condition) {table, columns, condition},
#include "persistence/schema/server_keys.inc"
#undef FV_FOREIGN_KEY
#undef FV_UNIQUE_KEY
};

}  // namespace

std::span<const ServerForeignKey> server_foreign_keys() {
  return kForeignKeys;
}

std::span<const ServerUniqueKey> server_unique_keys() {
  return kUniqueKeys;
}

std::span<const ServerForeignKey> server_foreign_keys_of(std::string_view table) {
  // A binary search, so the foreign key entries must stand in table order. The comparison is
  // called with the key on either side, hence the two branches.
  const auto [first, last] = std::equal_range(
      std::begin(kForeignKeys), std::end(kForeignKeys), table, [](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, ServerForeignKey>) {
          return a.table < b;
        } else {
          return a < b.table;
        }
      });
  return {first, last};
}

namespace {

// Lookups compare these texts character for character, so a condition must be spelled, parentheses
// included, just as the caller passes it.
constexpr ServerKeyWords kKeyWords[] = {
    // One PC's "Make default" takes the mark off every other level in the
    // same step; another device's default reached the server first.
    {"price_levels", "tenant_id", "((is_default = true) AND (deleted_at IS NULL))", "oneDefault",
     "Another device made another price level the default first: the workspace keeps one "
     "default price level."},
};

}  // namespace

std::span<const ServerKeyWords> server_key_words() {
  return kKeyWords;
}

const ServerKeyWords* server_key_words_of(std::string_view table, std::string_view columns,
                                          std::string_view condition) {
  for (const auto& words : kKeyWords)
    if (words.table == table && words.columns == columns && words.condition == condition)
      return &words;
  return nullptr;
}

// Finds the entry back from its message alone, by exact equality. A refusal that has been
// prefixed, trimmed or reworded no longer matches.
const ServerKeyWords* server_key_words_said(std::string_view refusal) {
  for (const auto& words : kKeyWords)
    if (words.words == refusal) return &words;
  return nullptr;
}

// Only a key without a condition, on the tenant and this one column, counts. For "code" that is
// "tenant_id,code" or "code,tenant_id"; a third column would let the same code occur twice in a
// workspace.
bool unique_over_all_rows(std::string_view table, std::string_view column) {
  const std::string wanted = "tenant_id," + std::string(column);
  const std::string reversed = std::string(column) + ",tenant_id";
  return std::any_of(std::begin(kUniqueKeys), std::end(kUniqueKeys), [&](const ServerUniqueKey& k) {
    return k.table == table && !k.partial() && (k.columns == wanted || k.columns == reversed);
  });
}

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Whether the parentheses at both ends of `text` enclose all of it.
bool wholly_enclosed(std::string_view text) {
  // Matching end characters are not enough: "(a) AND (b)" has both, but its depth falls to zero
  // after "(a)", before the end. Parentheses within quotes are not counted, and a doubled quote in
  // a literal switches the flag twice and so changes nothing.
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0 && i + 1 != text.size()) return false;
  }
  return depth == 0;
}

// Peels as many layers as there are, trimming after each, so "(( a ))" becomes "a".
std::string_view unwrapped(std::string_view text) {
  text = trimmed(text);
  while (wholly_enclosed(text)) text = trimmed(text.substr(1, text.size() - 2));
  return text;
}

// A column name, with a cast ("(status)::text") taken off.
std::optional<std::string> column_name(std::string_view text) {
  text = trimmed(text);
  // The cast goes first, because "(status)::text" does not end in a parenthesis and could not be
  // unwrapped before.
  if (const auto cast = text.find("::"); cast != std::string_view::npos)
    text = text.substr(0, cast);
  text = unwrapped(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  if (text.empty()) return std::nullopt;
  // Anything but lowercase letters, digits and underscores means an expression, not a column.
  // "lower(code)" or "qty >= 1" gives none, and the whole condition is then given up.
  for (const char c : text) {
    if (!(std::islower(static_cast<unsigned char>(c)) != 0 ||
          std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '_'))
      return std::nullopt;
  }
  return std::string(text);
}

std::optional<KeyConditionTerm> term_of(std::string_view text) {
  using Test = KeyConditionTerm::Test;
  text = unwrapped(text);
  const auto ends = [&](std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
  };
  // Passes on a failed column name as a failed term, so the branches below need no check of their
  // own.
  const auto with = [](std::optional<std::string> column, Test test,
                       std::string literal = {}) -> std::optional<KeyConditionTerm> {
    if (!column) return std::nullopt;
    return KeyConditionTerm{std::move(*column), test, std::move(literal)};
  };
  // The numbers 12 and 8 are the lengths of the two suffixes, leading space included.
  if (ends(" IS NOT NULL"))
    return with(column_name(text.substr(0, text.size() - 12)), Test::IsNotNull);
  if (ends(" IS NULL")) return with(column_name(text.substr(0, text.size() - 8)), Test::IsNull);
  if (text.starts_with("NOT ")) return with(column_name(text.substr(4)), Test::IsFalse);
  if (const auto eq = text.find(" = "); eq != std::string_view::npos) {
    const auto left = text.substr(0, eq);
    auto right = trimmed(text.substr(eq + 3));
    if (right == "true") return with(column_name(left), Test::IsTrue);
    if (right == "false") return with(column_name(left), Test::IsFalse);
    // PostgreSQL prints a text literal with its type, so 'open'::text is cut back to 'open' before
    // the quotes are examined.
    if (const auto cast = right.find("::"); cast != std::string_view::npos)
      right = right.substr(0, cast);
    // A literal with a quote inside is declined, as its doubled quotes would have to be undone
    // before comparing.
    if (right.size() >= 2 && right.front() == '\'' && right.back() == '\'' &&
        right.substr(1, right.size() - 2).find('\'') == std::string_view::npos)
      return with(column_name(left), Test::EqualsText,
                  std::string(right.substr(1, right.size() - 2)));
    return std::nullopt;
  }
  // What remains can only be a bare boolean column, which holds when it is true.
  return with(column_name(text), Test::IsTrue);
}

// A boolean as a push may carry it: true/false, a number, or a text
// PostgreSQL reads as one; none for null or anything else.
std::optional<bool> truth_of(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) {
    std::string t = value.get<std::string>();
    // Case is folded first, so "TRUE" and "True" read alike. Spaces are not trimmed, so " true"
    // has no truth value.
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "t" || t == "true" || t == "1" || t == "yes" || t == "on") return true;
    if (t == "f" || t == "false" || t == "0" || t == "no" || t == "off") return false;
  }
  return std::nullopt;
}

}  // namespace

// An empty list and no result differ: the list is empty when there is no condition, so every row
// meets it, while no result means the condition could not be read.
std::optional<std::vector<KeyConditionTerm>> key_condition_terms(std::string_view condition) {
  std::vector<KeyConditionTerm> terms;
  std::string_view rest = unwrapped(condition);
  if (rest.empty()) return terms;
  // Split at the ANDs outside parentheses and quotes.
  int depth = 0;
  bool quoted = false;
  std::size_t from = 0;
  // Runs one step past the end so that the last part, which no AND follows, is handled by the same
  // code.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    const bool at_and = i < rest.size() && !quoted && depth == 0 && rest.substr(i, 5) == " AND ";
    if (i == rest.size() || at_and) {
      const auto part = rest.substr(from, i - from);
      // An OR anywhere in the part, even within parentheses, gives up the whole condition, as a
      // list of terms can only say AND.
      if (trimmed(part).find(" OR ") != std::string_view::npos) return std::nullopt;
      auto term = term_of(part);
      if (!term) return std::nullopt;
      terms.push_back(std::move(*term));
      if (at_and) {
        // The next part starts after the five characters of " AND "; skipping four here and one in
        // the loop header lands on it.
        from = i + 5;
        i += 4;
      }
      // Also keeps the last step from reading a character beyond the end.
      continue;
    }
    const char c = rest[i];
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
  }
  return terms;
}

// A column absent from the row counts as null, and a row that is not an object has only nulls. A
// null meets neither IsTrue nor IsFalse, as in SQL, where a comparison with null is not true.
bool row_meets(const KeyConditionTerm& term, const nlohmann::json& row) {
  using Test = KeyConditionTerm::Test;
  const auto it = row.is_object() ? row.find(term.column) : row.end();
  const bool null = !row.is_object() || it == row.end() || it->is_null();
  switch (term.test) {
    case Test::IsNull:
      return null;
    case Test::IsNotNull:
      return !null;
    case Test::IsTrue:
      // The null test must come first, as the iterator may be the end and cannot then be read.
      return !null && truth_of(*it) == std::optional<bool>(true);
    case Test::IsFalse:
      return !null && truth_of(*it) == std::optional<bool>(false);
    case Test::EqualsText:
      return !null && it->is_string() && it->get<std::string>() == term.text;
  }
  return false;
}

}  // namespace ferrovane::persistence::schema
