// Outbox payloads: a local row read as a JSON object, and the normal form of
// a payload built from a record when no row can be read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "persistence/db/executor.hpp"

namespace ferrovane::desktop::sync::change_capture {

// The column that identifies a row of `table_name`: "product_id" for
// product_uom_profile (one profile per product), "id" for every other table.
std::string_view key_column(std::string_view table_name) noexcept;

// The statement that reads one row of `table_name` as the snapshot below
// describes it, its key bound as $1; nothing when the table has no columns
// (unknown table). Throws db::Error. Built from the table's columns once per
// capture, then reused for every row of the table.
std::optional<std::string> snapshot_select(persistence::db::Executor& db,
                                           std::string_view table_name);

// A column of a table's snapshot: its name, and whether its stored text is
// JSON and embedded as such (is_json_column), read through json().
struct SnapshotColumn {
  std::string name;
  bool json = false;
};

// The columns of `table_name` as its snapshot holds them, in ascending byte
// order of their names; none for an unknown table. Throws db::Error.
std::vector<SnapshotColumn> snapshot_columns(persistence::db::Executor& db,
                                             std::string_view table_name);

// The json_object(...) expression of snapshot_select over the columns of
// `table_name`; nothing when the table has no columns. Throws db::Error.
std::optional<std::string> snapshot_object(persistence::db::Executor& db,
                                           std::string_view table_name);

// The row read by `select` (from snapshot_select) whose key is `stored_id`;
// nothing when no row matches or its JSON text cannot be parsed. Throws
// db::Error.
std::optional<nlohmann::json> read_snapshot(persistence::db::Executor& db,
                                            const std::string& select, std::string_view stored_id);

// True when a column's value is stored JSON text and is embedded as JSON in
// a snapshot: its declared type contains "json" (any case), or its name is
// contact, address, settings, metadata, unit_ids or permissions, or one of
// the columns the server holds as JSON (attributes, schema, parameters,
// parameters_schema, export_formats, old_profile_snapshot,
// new_profile_snapshot).
bool is_json_column(std::string_view name, std::string_view declared_type);

// The row of `table_name` whose key column equals `record_id` (a UUID in any
// standard text form, bound as its 36-character lower-case text), as a JSON
// object with one member per column, named exactly as the column: TEXT as
// strings, INTEGER as integers, REAL as numbers, NULL as null, JSON columns
// as JSON values. Members are held in ascending byte order of their names.
// Nothing when the id is not a UUID, the table is unknown, no row matches,
// or any statement fails (e.g. a JSON column holding text that is not JSON).
// Never logs. Table and column names reach the statement only as quoted
// identifiers or string literals.
std::optional<nlohmann::json> row_snapshot_json(persistence::db::Executor& db,
                                                std::string_view table_name,
                                                std::string_view record_id);

// The payload form of a record serialised to JSON (used only when no row
// snapshot exists). On an object:
//   - a nested "contact" object is replaced by its members at the top level;
//   - a nested "address" object likewise, "line1"/"line2" becoming
//     "address_line1"/"address_line2";
//   - every member whose key ends in "_type" moves to "type" (the last in key
//     order wins);
//   - every member whose key ends in "_options" is dropped;
//   - "status_reason": null is dropped.
// A moved member replaces a top-level member of the same name. Any other
// value is returned unchanged.
nlohmann::json flatten_nested_objects(nlohmann::json value);

}  // namespace ferrovane::desktop::sync::change_capture
