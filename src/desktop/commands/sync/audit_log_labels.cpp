/*
 * Builds the audit-log screen's entries for a batch of rows. The batch function at the end first
 * gathers the user and record ids, then runs one lookup for the users and one for each table that
 * has ids, and last builds an entry per row from the two maps these filled. Grouping the lookups
 * this way keeps the number of statements independent of the number of rows. A database error in a
 * lookup is swallowed there, so it costs readable names, not entries.
 */
#include "desktop/commands/sync/audit_log_labels.hpp"

#include <array>
#include <map>
#include <utility>

#include "domain/shared/unicode_text.hpp"
#include "persistence/db/error.hpp"

namespace ferrovane::desktop::commands::sync::audit_log {

namespace {

using domain::foundation::AuditLogEntry;
namespace db = persistence::db;

// Joins a row's resource type, matched exactly, to where its label is stored. Table and column
// become part of the SQL text and are not bound as values, so they must stay constants of the
// program.
struct LabelTable {
  std::string_view resource_type;
  std::string_view table;
  std::string_view column;
};

// The resource types whose records have a readable label (a number, a code,
// a name), in the order their statements run. An entry of any other kind is
// named by its whole id, which the page names from its own lists: never by a
// part of it, which records made in the same minute share.
constexpr std::array<LabelTable, 22> kLabelTables{{
    {"quotation", "quotations", "quote_number"},
    {"purchase_order", "purchase_orders", "po_number"},
    {"sales_order", "sales_orders", "so_number"},
    {"stock_transfer", "stock_transfers", "transfer_number"},
    {"stock_take", "stock_takes", "stock_take_number"},
    {"expense", "expenses", "expense_number"},
    {"payroll_run", "payroll_runs", "run_number"},
    {"product", "products", "sku"},
    {"customer", "customers", "name"},
    {"supplier", "suppliers", "name"},
    {"location", "locations", "name"},
    {"employee", "employees", "full_name"},
    {"price_level", "price_levels", "name"},
    {"investor", "investors", "name"},
    {"investment", "investments", "investment_number"},
    {"investment_plan", "investment_earning_plans", "display_name"},
    {"delivery", "deliveries", "delivery_number"},
    {"sales_return", "sales_returns", "sr_number"},
    {"purchase_return", "purchase_returns", "pr_number"},
    {"damage_case", "damage_cases", "dc_number"},
    {"financial_transaction", "transactions", "tx_number"},
    {"driver", "drivers", "name"},
}};

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // The leading bits of the first byte give the length: 0xC3 shifted by 5 is 0x6, so 2 bytes; 0xE2
  // shifted by 4 is 0xE, so 3.
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Needs a non-empty piece, since it reads the first byte unchecked; the title function passes no
// other. Only the first character changes, so "SKU" stays "SKU".
std::string capitalise(std::string_view piece) {
  // Capped at the piece's size, for text that ends in the middle of a sequence.
  const std::size_t len =
      std::min(sequence_length(static_cast<unsigned char>(piece[0])), piece.size());
  return domain::shared::to_upper_full(domain::shared::decode_utf8(piece.substr(0, len)).front()) +
         std::string(piece.substr(len));
}

void load_user_labels(db::Executor& database, const std::vector<std::string>& user_ids,
                      const domain::shared::Uuid& tenant_id, UserLabels& out) {
  // The conditions on the role tables stand in the joins, not in WHERE, so a user without a live
  // role still returns a row, with a NULL role. MIN with the grouping gives one row per user: of
  // several roles, the first in the database's text order. An empty id list would produce "IN ()",
  // so the caller checks for that.
  std::string sql =
      "SELECT u.id, u.full_name, MIN(r.name) AS role_name FROM users u "
      "LEFT JOIN user_roles ur ON ur.user_id = u.id AND ur.tenant_id = u.tenant_id AND "
      "ur.deleted_at IS NULL "
      "LEFT JOIN roles r ON r.id = ur.role_id AND r.tenant_id = u.tenant_id AND r.deleted_at IS "
      "NULL "
      "WHERE u.tenant_id = $1 AND u.id IN (";
  db::Values values{db::Value::text(tenant_id.to_string())};
  for (const auto& id : user_ids) {
    // The tenant is already value 1, so ids start at $2: three ids give "$2, $3, $4". The size
    // after each push is that value's placeholder number.
    if (values.size() > 1) sql += ", ";
    values.push_back(db::Value::text(id));
    sql += "$" + std::to_string(values.size());
  }
  sql += ") AND u.deleted_at IS NULL GROUP BY u.id, u.full_name";
  std::vector<db::Row> rows;
  try {
    rows = database.fetch_all(sql, values);
  } catch (const db::Error&) {
    return;  // the entries fall back to "User …" names
  }
  for (const auto& row : rows) {
    try {
      std::string id = row.text("id");
      std::string name = row.text("full_name");
      std::optional<std::string> role;
      try {
        role = row.optional_text("role_name");
      } catch (const db::Error&) {
        // An unreadable role costs only the role; the user's name is still kept.
        role.reset();
      }
      out[std::move(id)] = UserLabel{std::move(name), std::move(role)};
    } catch (const db::Error&) {
      continue;  // a row that does not read is skipped
    }
  }
}

}  // namespace

std::string snake_to_title(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // For "sales_order" the pieces are 0 to 5 and 6 to 11, then start becomes 12 and the loop ends.
  // A trailing separator leaves start equal to the size, which gives one empty piece that is
  // skipped.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("_ ", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      if (!out.empty()) out += ' ';
      out += capitalise(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

std::string screen_action_label(std::string_view action) {
  // Fixed labels come first and are used as written; otherwise "invoice:mark_paid" becomes "Mark
  // Paid".
  if (auto fixed = fixed_action_label(action)) return std::string(*fixed);
  const auto colon = action.rfind(':');
  return snake_to_title(colon == std::string_view::npos ? action : action.substr(colon + 1));
}

std::vector<nlohmann::json> entry_fields(const std::optional<nlohmann::json>& after_state) {
  std::vector<nlohmann::json> out;
  if (!after_state || !after_state->is_object()) return out;
  // nlohmann::json keeps object members in byte order of their names.
  for (auto it = after_state->begin(); it != after_state->end(); ++it) {
    if (it.key() == "tenant_id" || it.key() == "version" || it.key() == "id") continue;
    out.push_back(nlohmann::json{{"changed", false},
                                 {"label", it.key()},
                                 {"localValue", nullptr},
                                 {"serverValue", it.value()},
                                 {"type", "string"}});
  }
  return out;
}

void load_table_labels(db::Executor& database, std::string_view table,
                       std::string_view label_column, const std::vector<std::string>& ids,
                       const domain::shared::Uuid& tenant_id, RecordLabels& record_labels) {
  if (ids.empty()) return;
  // The id is read back as text because it becomes the map key, which must be spelled like the
  // row's own id text to be found later.
  std::string sql = "SELECT CAST(id AS TEXT) AS id, ";
  sql += label_column;
  sql += " FROM ";
  sql += table;
  // No condition on deletion here, unlike the user lookup: a deleted record that still has its row
  // keeps its label, while a deleted user falls back to the shortened id.
  sql += " WHERE tenant_id = $1 AND id IN (";
  db::Values values{db::Value::text(tenant_id.to_string())};
  for (const auto& id : ids) {
    if (values.size() > 1) sql += ", ";
    values.push_back(db::Value::text(id));
    sql += "$" + std::to_string(values.size());
  }
  sql += ")";
  std::vector<db::Row> rows;
  try {
    rows = database.fetch_all(sql, values);
  } catch (const db::Error&) {
    return;  // this table's entries keep their ids
  }
  for (const auto& row : rows) {
    try {
      std::string id = row.text("id");
      auto label = row.optional_text(label_column);
      // A NULL label adds no key, so the entry shows the record's whole id instead of an empty
      // reference.
      if (label) record_labels[std::move(id)] = std::move(*label);
    } catch (const db::Error&) {
      continue;
    }
  }
}

AuditLogEntryRecord build_audit_entry(const AuditLogEntry& row, const UserLabels& user_labels,
                                      const RecordLabels& record_labels) {
  AuditLogEntryRecord e;
  e.id = row.id.to_string();
  e.occurred_at = row.performed_at.to_utc_text();
  e.action_code = row.action;
  const std::optional<std::string> actor =
      row.user_id ? std::optional<std::string>(row.user_id->to_string()) : std::nullopt;
  e.actor_role = actor_role(actor, user_labels);
  e.actor_name = actor_name(actor, user_labels);
  // Reads the name set just above, so the order of these two matters.
  e.actor_initials = actor_initials(e.actor_name);
  if (row.resource_id) {
    const std::string id_text = row.resource_id->to_string();
    auto it = record_labels.find(id_text);
    e.record_reference = it != record_labels.end() ? it->second : id_text;
  } else {
    // Without a record id the reference is the raw type, such as "sales_order", while the entity
    // type below shows "Sales Order".
    e.record_reference = row.resource_type;
  }
  e.action_label = screen_action_label(row.action);
  e.entity_type = snake_to_title(row.resource_type);
  e.fields = entry_fields(row.after_state);
  return e;
}

std::vector<AuditLogEntryRecord> resolve_resource_labels(std::vector<AuditLogEntry> rows,
                                                         db::Executor& database,
                                                         const domain::shared::Uuid& tenant_id) {
  std::vector<std::string> user_ids;
  // Runs parallel to the label table: list i holds the ids to look up in table i.
  std::array<std::vector<std::string>, kLabelTables.size()> resource_ids;
  for (const auto& row : rows) {
    if (row.user_id) user_ids.push_back(row.user_id->to_string());
    if (!row.resource_id) continue;
    // A type not in the table adds no id to any list, so its entry keeps the whole id.
    for (std::size_t i = 0; i < kLabelTables.size(); ++i) {
      if (row.resource_type == kLabelTables[i].resource_type) {
        resource_ids[i].push_back(row.resource_id->to_string());
        break;
      }
    }
  }
  UserLabels user_labels;
  if (!user_ids.empty()) load_user_labels(database, user_ids, tenant_id, user_labels);
  // One map serves all tables and is keyed by id alone, so it relies on ids being unique across
  // them; for a shared id the later table's label would win.
  RecordLabels record_labels;
  for (std::size_t i = 0; i < kLabelTables.size(); ++i) {
    // Called for each table, but an empty list returns before any statement is run.
    load_table_labels(database, kLabelTables[i].table, kLabelTables[i].column, resource_ids[i],
                      tenant_id, record_labels);
  }
  std::vector<AuditLogEntryRecord> out;
  out.reserve(rows.size());
  // Runs after all lookups, since the builder only reads the maps; walking the rows in order keeps
  // the entries in the same order.
  for (const auto& row : rows) out.push_back(build_audit_entry(row, user_labels, record_labels));
  return out;
}

}  // namespace ferrovane::desktop::commands::sync::audit_log
