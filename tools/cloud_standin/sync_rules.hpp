#pragma once
// The rules of a pushed change that both row stores of the stand-in apply (the
// in-memory store and the PostgreSQL one): which tables may be pushed, the
// form of a change (table, action, id, base version, data) and its tenant, the
// document number a table carries, and the shape of each push result.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrovane::standin::sync_rules {

// Every synchronised table, parents first.
std::span<const std::string_view> sync_tables();
bool is_sync_table(std::string_view name);
// The tables whose rows come only from the administration state (tenant,
// users, roles and their assignments and grants); a pushed change is refused.
std::span<const std::string_view> server_owned_tables();
bool is_server_owned(std::string_view name);
// The column that names a record: "id", or "product_id" for the one table
// keyed by its product.
std::string key_column(std::string_view table);
// The document number (or code) column of the tables that carry one; each
// number is held once per tenant among live rows.
std::optional<std::string_view> number_column(std::string_view table);

// A change that passed every check that needs no stored row.
struct Change {
  std::string change_id;
  std::string table;
  std::string action;  // create, update or delete
  std::string id;      // lower-case UUID
  std::int64_t base_version = 0;
  nlohmann::json data;  // an object, or null for a delete without data
};

struct Refusal {
  std::string code;
  std::string message;
};

// The change id of a change, or none when it has none (answered
// MISSING_REQUIRED_FIELD with an empty change id).
std::optional<std::string> change_id_of(const nlohmann::json& change);

// The checks in their order: the change's own tenant_id, the table (known and
// not server-owned), the action (audit rows are never deleted), the id, the
// base version, the data (an object unless deleting) and the data's tenant_id.
std::variant<Change, Refusal> check_change(const nlohmann::json& change,
                                           const std::string& change_id,
                                           const std::string& tenant_id);

// The number the change's data carries for its table's number column.
std::optional<std::string> number_of(const Change& change);

// Result rows of a push answer.
nlohmann::json result_row(std::size_t index, const std::string& change_id, const char* status);
nlohmann::json accepted_result(std::size_t index, const std::string& change_id,
                               std::int64_t version, nlohmann::json server_row);
nlohmann::json error_result(std::size_t index, const std::string& change_id,
                            const std::string& code, const std::string& message);
nlohmann::json conflict_result(std::size_t index, const std::string& change_id,
                               std::int64_t version, nlohmann::json server_row);
Refusal duplicate_number(const std::string& number);

// The natural keys (besides the tenant) a row of the table holds once per
// tenant: the server schema's unique keys (persistence/schema/server_keys.inc)
// other than the record's id and its document number. A partial key counts
// live rows only; the others count deleted rows too. Empty for tables
// without one.
struct NaturalKey {
  std::vector<std::string_view> columns;
  bool counts_deleted = false;
};
std::span<const NaturalKey> natural_keys(std::string_view table);
// The comparable form of a key value: decimal texts by value ("1.0000" and
// "1" are one key), every other value as its JSON text.
std::string key_value_text(const nlohmann::json& value);
// A row's natural keys as index texts (table, key and values by value), each
// with its description ("sku \"A-1\""); a key with a missing or null
// column is left out, and so is a partial key of a deleted row (`live`
// false).
std::vector<std::pair<std::string, std::string>> natural_key_texts(std::string_view table,
                                                                   const nlohmann::json& data,
                                                                   bool live);
// The refusal of a change whose natural key another live record holds.
Refusal duplicate_key(const std::string& table, const std::string& what);
// An error result that carries the server's copy of the record (null when
// the server holds none).
nlohmann::json error_result_with_row(std::size_t index, const std::string& change_id,
                                     const Refusal& refusal, nlohmann::json server_row);
Refusal tenant_mismatch_of_row();

// Two data objects equal apart from their "version" member.
bool same_content(nlohmann::json a, nlohmann::json b);

}  // namespace ferrovane::standin::sync_rules
