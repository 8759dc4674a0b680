#include "desktop/sync/change_capture/snapshot.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/error.hpp"
#include "persistence/local/sync_outbox/sync_tables.hpp"
#include "persistence/utils/identifiers.hpp"

namespace ferrovane::desktop::sync::change_capture {
namespace {

namespace db = persistence::db;
using persistence::utils::quote_identifier;

// The columns whose text is JSON: the six every such table names so, and the
// columns the server holds as JSON documents although the local schema
// declares them TEXT: sent as text, the server would keep a JSON string (or
// refuse it, as report_definitions' array check does).
// An investor's "address" is plain text on both sides, so it is not named here.
constexpr std::array<std::string_view, 12> kJsonColumnNames = {"contact",
                                                               "settings",
                                                               "metadata",
                                                               "unit_ids",
                                                               "permissions",
                                                               "attributes",
                                                               "schema",
                                                               "parameters",
                                                               "parameters_schema",
                                                               "export_formats",
                                                               "old_profile_snapshot",
                                                               "new_profile_snapshot"};

// 'text' with every single quote doubled.
std::string string_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Moves the members of the object under `key` to the top level, renaming
// them with `rename`; a non-object under `key` stays.
template <class Rename>
void lift_members(nlohmann::json& object, const std::string& key, Rename rename) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return;
  nlohmann::json nested = std::move(*it);
  object.erase(it);
  for (auto& [name, value] : nested.items()) object[rename(name)] = std::move(value);
}

}  // namespace

std::string_view key_column(std::string_view table_name) noexcept {
  return persistence::local::sync_outbox::declared_key_column(table_name);
}

bool is_json_column(std::string_view name, std::string_view declared_type) {
  std::string lower(declared_type);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("json") != std::string::npos ||
         std::find(kJsonColumnNames.begin(), kJsonColumnNames.end(), name) !=
             kJsonColumnNames.end();
}

std::optional<std::string> snapshot_select(db::Executor& db, std::string_view table_name) {
  const auto object = snapshot_object(db, table_name);
  if (!object) return std::nullopt;
  return "SELECT " + *object + " AS json_data FROM " + quote_identifier(table_name) + " WHERE " +
         quote_identifier(key_column(table_name)) + " = $1";
}

std::vector<SnapshotColumn> snapshot_columns(db::Executor& db, std::string_view table_name) {
  const std::string table = quote_identifier(table_name);
  const auto columns = db.fetch_all("PRAGMA table_info(" + table + ")");
  std::vector<std::pair<std::string, std::string>> named;  // name, type
  for (const auto& column : columns) {
    std::optional<std::string> name;
    try {
      name = column.text("name");
    } catch (const db::Error&) {
      continue;
    }
    std::string type;
    try {
      type = column.optional_text("type").value_or("");
    } catch (const db::Error&) {
    }
    named.emplace_back(std::move(*name), std::move(type));
  }
  // In ascending byte order of the names, the order of the outbox's text
  // (change_capture/payload_text.hpp), so that a row's text is kept as read.
  std::sort(named.begin(), named.end());
  std::vector<SnapshotColumn> out;
  out.reserve(named.size());
  for (auto& [name, type] : named) {
    const bool json = is_json_column(name, type);
    out.push_back({std::move(name), json});
  }
  return out;
}

std::optional<std::string> snapshot_object(db::Executor& db, std::string_view table_name) {
  std::string pairs;
  for (const auto& column : snapshot_columns(db, table_name)) {
    std::string value = quote_identifier(column.name);
    if (column.json) value = "json(" + value + ")";
    if (!pairs.empty()) pairs += ", ";
    pairs += string_literal(column.name) + ", " + value;
  }
  if (pairs.empty()) return std::nullopt;
  return "json_object(" + pairs + ")";
}

std::optional<nlohmann::json> read_snapshot(db::Executor& db, const std::string& select,
                                            std::string_view stored_id) {
  const auto row = db.fetch_optional(select, {db::Value::text(std::string(stored_id))});
  if (!row) return std::nullopt;
  auto parsed = nlohmann::json::parse(row->text("json_data"), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<nlohmann::json> row_snapshot_json(db::Executor& db, std::string_view table_name,
                                                std::string_view record_id) {
  const auto id = domain::shared::Uuid::parse(record_id);
  if (!id) return std::nullopt;
  try {
    const auto select = snapshot_select(db, table_name);
    if (!select) return std::nullopt;
    return read_snapshot(db, *select, id.value().to_string());
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

nlohmann::json flatten_nested_objects(nlohmann::json value) {
  if (!value.is_object()) return value;
  // Keys are visited in ascending order: "address" before "contact".
  lift_members(value, "address", [](const std::string& name) {
    if (name == "line1") return std::string("address_line1");
    if (name == "line2") return std::string("address_line2");
    return name;
  });
  lift_members(value, "contact", [](const std::string& name) { return name; });

  std::vector<std::string> keys;
  for (auto& [key, member] : value.items()) keys.push_back(key);
  for (const auto& key : keys) {
    if (!ends_with(key, "_type")) continue;
    nlohmann::json moved = std::move(value[key]);
    value.erase(key);
    value["type"] = std::move(moved);
  }
  for (const auto& key : keys) {
    if (ends_with(key, "_options")) value.erase(key);
  }
  if (auto it = value.find("status_reason"); it != value.end() && it->is_null()) value.erase(it);
  return value;
}

}  // namespace ferrovane::desktop::sync::change_capture
