/*
 * Turns an audit row into a flat, readable export entry: who acted, what was done and to which
 * record. The row mapping at the end drives the helpers above it and takes names and record
 * references from two maps the caller must have filled beforehand; nothing here queries or keeps
 * state. What the maps or the fixed labels lack gets a fallback built from the row's own values,
 * so a missing name does not drop the row.
 */
#include "desktop/commands/sync/audit_log_entries.hpp"

#include <array>
#include <utility>

#include "desktop/text.hpp"
#include "domain/shared/unicode_text.hpp"

namespace ferrovane::desktop::commands::sync::audit_log {

namespace {

using domain::shared::decode_utf8;
using domain::shared::encode_utf8;
using domain::shared::to_upper_full;

// The size must match the list: a larger one would leave empty pairs at the end, and an empty
// action would then match one of them and get an empty label.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kActionLabels{{
    {"advance:create", "Salary Advance Created"},
    {"advance:cancel", "Salary Advance Cancelled"},
    {"attendance:upsert", "Attendance Saved"},
    {"attendance:bulk_upsert_day", "Attendance Saved"},
    {"attendance:delete", "Attendance Deleted"},
    {"evaluation:upsert", "Evaluation Saved"},
    {"evaluation:bulk_upsert_day", "Evaluation Saved"},
    {"evaluation:delete", "Evaluation Deleted"},
    {"evaluation_category:upsert", "Evaluation Category Saved"},
    {"evaluation_category:delete", "Evaluation Category Deleted"},
    {"evaluation_grade_band:upsert", "Evaluation Grade Band Saved"},
    {"evaluation_grade_band:delete", "Evaluation Grade Band Deleted"},
}};

bool is_space(char32_t cp) {
  // Tab to carriage return takes in line feed, vertical tab and form feed; the others are Unicode
  // blanks such as the no-break space (0xA0), so names written with those still split into words.
  return cp == U' ' || (cp >= U'\t' && cp <= U'\r') || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string actor_name(const std::optional<std::string>& user_key, const UserLabels& users) {
  if (!user_key) return "System";
  const std::string& key = *user_key;
  constexpr std::string_view kSystem = "system:";
  if (key.rfind(kSystem, 0) == 0) {
    const std::string_view rest = std::string_view(key).substr(kSystem.size());
    if (rest == "admin") return "System Administrator";
    // Just one further part is accepted: "system:sync_worker" gives "System sync worker", while
    // "system:" and "system:a:b" are returned whole, without a lookup in `users`.
    if (!rest.empty() && rest.find(':') == std::string_view::npos) {
      return "System " + text::underscores_to_spaces(rest);
    }
    return key;
  }
  if (auto it = users.find(key); it != users.end()) return it->second.name;
  const std::u32string cps = decode_utf8(key);
  std::string tail;
  // Counts code points, not bytes, so no character is cut in half: a key of 36 starts at 28, and
  // one of 8 or fewer is shown whole.
  for (std::size_t i = cps.size() > 8 ? cps.size() - 8 : 0; i < cps.size(); ++i)
    tail += encode_utf8(cps[i]);
  return "User \u2026" + tail;
}

std::string actor_initials(std::string_view display_name) {
  std::vector<std::u32string> words;
  std::u32string current;
  for (char32_t cp : decode_utf8(display_name)) {
    if (is_space(cp)) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has no promised content, so it is emptied before the next word starts.
      current.clear();
    } else {
      current.push_back(cp);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  std::string out;
  if (words.empty()) return "??";
  // "System" gives "SY" and "System Administrator" gives "SA"; a third word is ignored.
  if (words.size() == 1) {
    for (std::size_t i = 0; i < words[0].size() && i < 2; ++i) out += to_upper_full(words[0][i]);
  } else {
    out += to_upper_full(words[0][0]);
    out += to_upper_full(words[1][0]);
  }
  return out;
}

std::optional<std::string> actor_role(const std::optional<std::string>& user_key,
                                      const UserLabels& users) {
  if (!user_key) return std::nullopt;
  auto it = users.find(*user_key);
  return it == users.end() ? std::nullopt : it->second.role;
}

std::optional<std::string_view> fixed_action_label(std::string_view action) {
  for (const auto& [code, label] : kActionLabels) {
    // The view points into the static table, so it outlives the call and does not depend on
    // `action`.
    if (code == action) return label;
  }
  return std::nullopt;
}

std::string action_label(std::string_view action) {
  if (auto fixed = fixed_action_label(action)) return std::string(*fixed);
  const auto colon = action.rfind(':');
  return text::underscores_to_spaces(colon == std::string_view::npos ? action
                                                                     : action.substr(colon + 1));
}

std::vector<nlohmann::json> field_list(const std::optional<nlohmann::json>& after_state) {
  std::vector<nlohmann::json> out;
  if (!after_state || !after_state->is_object()) return out;
  for (auto it = after_state->begin(); it != after_state->end(); ++it) {
    if (it.key() == "tenant_id" || it.key() == "version" || it.key() == "id") continue;
    // Both sides carry the same recorded value, and the entry is marked changed without any
    // comparison.
    out.push_back(nlohmann::json{{"label", it.key()},
                                 {"localValue", it.value()},
                                 {"serverValue", it.value()},
                                 {"type", "string"},
                                 {"changed", true}});
  }
  return out;
}

AuditLogExportEntry to_export_entry(domain::foundation::AuditLogEntry row, const UserLabels& users,
                                    const RecordLabels& references) {
  AuditLogExportEntry e;
  e.id = row.id.to_string();
  e.occurred_at = row.performed_at.to_utc_text();
  const std::optional<std::string> user_key =
      row.user_id ? std::optional<std::string>(row.user_id->to_string()) : std::nullopt;
  e.actor_role = actor_role(user_key, users);
  e.actor_name = actor_name(user_key, users);
  // Derived from the finished name, fallbacks included, so the name has to be set first.
  e.actor_initials = actor_initials(e.actor_name);
  if (row.resource_id) {
    const std::string id_text = row.resource_id->to_string();
    auto it = references.find(id_text);
    e.record_reference = it != references.end() ? it->second : id_text;
  } else {
    e.record_reference = row.resource_type;
  }
  e.action_label = action_label(row.action);
  e.fields = field_list(row.after_state);
  // Moved only now, because the label above still reads the action.
  e.action_code = std::move(row.action);
  e.entity_type = text::underscores_to_spaces(row.resource_type);
  return e;
}

}  // namespace ferrovane::desktop::commands::sync::audit_log
