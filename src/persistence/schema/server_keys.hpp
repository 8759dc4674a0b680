#pragma once
// The server's foreign keys and unique keys (the PostgreSQL dialect of the
// shared migrations), generated from a real migrated database like the
// column rules (server_keys.inc; tests/unit/migrations/server_keys_test.cpp
// regenerates it and fails when the file is stale), never copied by hand.
//
// A foreign key is listed by its one own column: the workspace's keys are
// (tenant_id, column) -> (tenant_id, parent column), whose tenant pair says
// nothing of the parent row. A unique key lists its columns and the
// condition of its index as PostgreSQL prints it ("((is_stock = true) AND
// (deleted_at IS NULL))"), empty when the index counts every row.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrovane::persistence::schema {

struct ServerForeignKey {
  std::string_view table;
  std::string_view column;
  std::string_view parent_table;
  std::string_view parent_column;
};

struct ServerUniqueKey {
  std::string_view table;
  std::string_view columns;    // comma-separated, in index order
  std::string_view condition;  // the index's WHERE; empty: every row counts
  bool partial() const { return !condition.empty(); }
};

// One term of an index condition: the condition is these terms joined by AND.
struct KeyConditionTerm {
  enum class Test : std::uint8_t { IsNull, IsNotNull, IsTrue, IsFalse, EqualsText };
  std::string column;
  Test test = Test::IsNull;
  std::string text;  // EqualsText: the literal
};

// The terms of a condition, or none for a form these terms cannot say (an
// OR, a function call, a comparison of two columns). Every condition of the
// server's keys has terms (server_keys_test.cpp walks them).
std::optional<std::vector<KeyConditionTerm>> key_condition_terms(std::string_view condition);

// Whether a row (column -> value, as a push carries it: booleans as true or
// 1, absent columns as null) meets one term, as PostgreSQL evaluates it: a
// comparison with null is not met.
bool row_meets(const KeyConditionTerm& term, const nlohmann::json& row);

// Sorted by table, then column.
std::span<const ServerForeignKey> server_foreign_keys();
// Sorted by table, then columns.
std::span<const ServerUniqueKey> server_unique_keys();

// The foreign keys of one table.
std::span<const ServerForeignKey> server_foreign_keys_of(std::string_view table);

// Whether the table has a unique key over exactly (tenant_id, `column`)
// whose index counts every row, deleted ones too.
bool unique_over_all_rows(std::string_view table, std::string_view column);

// The words a key says when it refuses a row, for a key whose values would
// tell a person nothing of why (the workspace's one default price level: its
// only column is the workspace). The server refuses a push by the key in
// these words in place of the key's values, the same on either store, and a
// PC's review of refused changes knows the refusal by them and says it in
// the user's language under `name`. Declared by hand beside the generated
// keys; each names one of server_unique_keys() by its table, columns and
// condition.
struct ServerKeyWords {
  std::string_view table;
  std::string_view columns;
  std::string_view condition;
  std::string_view name;   // the review's name of the refusal ("oneDefault"), one per key
  std::string_view words;  // the server's refusal
};
std::span<const ServerKeyWords> server_key_words();
// The words of the key (table, columns, condition), or none when it declares none.
const ServerKeyWords* server_key_words_of(std::string_view table, std::string_view columns,
                                          std::string_view condition);
// The words `refusal` says (of a row of the key's table, or of one refused
// with it in its step), or none.
const ServerKeyWords* server_key_words_said(std::string_view refusal);

}  // namespace ferrovane::persistence::schema
