#include "permissions.hpp"

#include <algorithm>
#include <map>

#include "crypto.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/record_lifecycles.hpp"

namespace ferrovane::standin {
namespace {

// Every permission code the desktop's catalogue knows: the initial seed
// followed by the codes that later schema versions added.
const std::vector<std::string> kCodes = {
    "tenant:read",
    "tenant:update",
    "user:create",
    "user:read",
    "user:update",
    "user:delete",
    "user:list",
    "user:deactivate",
    "role:create",
    "role:read",
    "role:update",
    "role:delete",
    "role:list",
    "role:assign",
    "product:create",
    "product:read",
    "product:update",
    "product:delete",
    "product:list",
    "attribute_template:create",
    "attribute_template:read",
    "attribute_template:update",
    "attribute_template:delete",
    "attribute_template:list",
    "location:create",
    "location:read",
    "location:update",
    "location:delete",
    "location:list",
    "location:deactivate",
    "inventory:read",
    "inventory:list",
    "inventory:adjust",
    "inventory:correct",
    "stock_transfer:list",
    "stock_transfer:create",
    "stock_transfer:read",
    "stock_transfer:update",
    "stock_transfer:dispatch",
    "stock_transfer:receive",
    "stock_transfer:cancel",
    "stock_transfer:delete",
    "stock_take:create",
    "stock_take:read",
    "stock_take:list",
    "stock_take:update",
    "stock_take:complete",
    "stock_take:cancel",
    "purchase_order:create",
    "purchase_order:read",
    "purchase_order:update",
    "purchase_order:delete",
    "purchase_order:list",
    "purchase_order:send",
    "purchase_order:submit",
    "purchase_order:cancel",
    "purchase_order:receive",
    "sales_order:create",
    "sales_order:read",
    "sales_order:update",
    "sales_order:delete",
    "sales_order:list",
    "sales_order:cancel",
    "quotation:create",
    "quotation:read",
    "quotation:update",
    "quotation:delete",
    "quotation:list",
    "quotation:convert",
    "customer:create",
    "customer:read",
    "customer:update",
    "customer:delete",
    "customer:list",
    "supplier:create",
    "supplier:read",
    "supplier:update",
    "supplier:delete",
    "supplier:list",
    "price_level:create",
    "price_level:read",
    "price_level:update",
    "price_level:delete",
    "price_level:list",
    "product_price:create",
    "product_price:read",
    "product_price:update",
    "product_price:delete",
    "product_price:list",
    "driver:create",
    "driver:read",
    "driver:update",
    "driver:delete",
    "driver:list",
    "driver:deactivate",
    "delivery:create",
    "delivery:read",
    "delivery:update",
    "delivery:delete",
    "delivery:list",
    "delivery:dispatch",
    "delivery:complete",
    "delivery:cancel",
    "delivery:void",
    "sales_return:create",
    "sales_return:read",
    "sales_return:update",
    "sales_return:delete",
    "sales_return:list",
    "sales_return:approve",
    "sales_return:cancel",
    "sales_return:process",
    "purchase_return:create",
    "purchase_return:read",
    "purchase_return:update",
    "purchase_return:delete",
    "purchase_return:list",
    "purchase_return:approve",
    "purchase_return:cancel",
    "purchase_return:close",
    "damage_case:create",
    "damage_case:read",
    "damage_case:update",
    "damage_case:delete",
    "damage_case:list",
    "damage_case:cancel",
    "damage_case:post",
    "transaction:create",
    "transaction:read",
    "transaction:list",
    "transaction:delete",
    "transaction:reverse",
    "transaction:post",
    "transaction:update",
    "transaction:allocate",
    "expense_category:create",
    "expense_category:read",
    "expense_category:update",
    "expense_category:delete",
    "expense_category:list",
    "expense:create",
    "expense:read",
    "expense:update",
    "expense:delete",
    "expense:list",
    "expense:approve",
    "expense:cancel",
    "payroll:create",
    "payroll:read",
    "payroll:update",
    "payroll:delete",
    "payroll:list",
    "payroll:approve",
    "payroll:cancel",
    "employee:create",
    "employee:read",
    "employee:update",
    "employee:delete",
    "employee:list",
    "investor:create",
    "investor:read",
    "investor:update",
    "investor:delete",
    "investor:list",
    "investment:create",
    "investment:read",
    "investment:update",
    "investment:delete",
    "investment:list",
    "investment:approve",
    "investment:close",
    "investment_plan:create",
    "investment_plan:read",
    "investment_plan:update",
    "investment_plan:delete",
    "investment_plan:list",
    "investment_ledger:create",
    "investment_ledger:read",
    "investment_ledger:list",
    "investment_ledger:update",
    "investment_ledger:delete",
    "share_class:create",
    "share_class:read",
    "share_class:update",
    "share_class:delete",
    "share_class:list",
    "equity_holder:create",
    "equity_holder:read",
    "equity_holder:update",
    "equity_holder:delete",
    "equity_holder:list",
    "equity_transaction:create",
    "equity_transaction:read",
    "equity_transaction:update",
    "equity_transaction:delete",
    "equity_transaction:list",
    "equity_transaction:approve",
    "equity_transaction:cancel",
    "equity:manage",
    "equity:read",
    "loyalty:read",
    "loyalty:update",
    "loyalty:manage",
    "loyalty:adjust",
    "report:read",
    "report:update",
    "report:export",
    "report:create",
    "report:delete",
    "permission:list",
    "permission:read",
    "permission:assign",
    "settings:read",
    "settings:update",
    "session:read",
    "session:revoke",
    "audit_log:read",
    "system:admin",
    "system:owner",
    "sync:force",
    "sync:resolve_conflict",
    "sync:outbox:delete",
    "attendance:read",
    "attendance:manage",
    "advance:read",
    "advance:create",
    "advance:cancel",
    "commission:assign",
    "commission:read",
    "audit:read",
    // added by later schema versions
    "display_position:create",
    "display_position:update",
    "display_position:delete",
    "display_position:list",
    "product_display:update",
    "product_display:list",
    "product_display:read",
    "purchase_order:adjust_price",
    "product:cost_read",
    "evaluation:create",
    "evaluation:read",
    "evaluation:update",
    "evaluation:delete",
    "evaluation:list",
    "evaluation_config:manage",
    "sales_order:correct",
    "sales_return:refund",
    "sales_order:write_off_bad_debt",
    "whatsapp:link",
    "production:list",
    "production:read",
    "production:create",
    "production:update",
    "production:delete",
    "production:post",
    "production:cancel",
    "sales_order:receive_payment",
    "inventory:read_other_branches",
    "finance:view_kpis",
    "customer:purge",
};

bool is_read_action(const std::string& code) {
  const auto colon = code.find(':');
  const std::string action = colon == std::string::npos ? code : code.substr(colon + 1);
  return action == "read" || action == "list";
}

// Whether a pushed change deletes its row: a delete, or the row sent with
// its deletion time.
bool deletes_its_row(const nlohmann::json& change) {
  if (change.value("action", nlohmann::json()) == "delete") return true;
  const auto data = change.find("data");
  if (data == change.end() || !data->is_object()) return false;
  const auto deleted = data->find("deleted_at");
  return deleted != data->end() && deleted->is_string();
}

// The refusal of a live row pushed in another state than the one the server
// holds of it, by a move the pusher's codes do not grant; of a row the
// server holds none of, in another state than its create writes, by a way
// there they do not grant. A move of a row the server holds deleted is not
// judged for its right: the record is gone, and no right given back would
// let the move be taken, so it is left to the conflict that answers it
// with the server's deleted copy, which tells the device of the delete
// (one PC checks the move's right first, but there the record deleted on
// it is one its clerk never finds to move).
std::optional<std::string> move_refusal(const nlohmann::json& change, const std::string& table,
                                        const std::vector<std::string>& codes,
                                        const HeldStatus& held) {
  const auto column = domain::foundation::sync_move_state_column(table);
  if (!column || !held) return std::nullopt;
  const auto data = change.find("data");
  if (data == change.end() || !data->is_object()) return std::nullopt;
  const auto pushed = data->find(std::string(*column));
  if (pushed == data->end() || !pushed->is_string()) return std::nullopt;
  const auto& id = change["id"].get_ref<const std::string&>();
  const auto& to = pushed->get_ref<const std::string&>();
  const auto row = held(table, is_uuid_text(id) ? lower_uuid(id) : id);
  if (!row) return domain::foundation::sync_new_row_refusal(table, to, *data, codes);
  if (!row->state || *row->state == to) return std::nullopt;
  return domain::foundation::sync_move_refusal(table, *row->state, to, *data, codes);
}

// The refusal of a change of a row the server holds that changes its kind
// (sync_kind_change_refusal), judged by the row it holds: a kind changed so
// would let the row's later delete or move go under its new kind's weaker
// right.
std::optional<std::string> kind_change_refusal(const nlohmann::json& change,
                                               const std::string& table,
                                               const std::vector<std::string>& codes,
                                               const HeldStatus& held) {
  if (!held || domain::foundation::sync_kind_columns(table).empty()) return std::nullopt;
  const auto data = change.find("data");
  if (data == change.end() || !data->is_object()) return std::nullopt;
  const auto& id = change["id"].get_ref<const std::string&>();
  const auto row = held(table, is_uuid_text(id) ? lower_uuid(id) : id);
  if (!row || !row->row) return std::nullopt;
  return domain::foundation::sync_kind_change_refusal(
      table,
      row->state ? std::optional<std::string_view>(*row->state) : std::optional<std::string_view>(),
      *row->row, *data, codes);
}

// The refusal of a delete the pusher's codes do not grant. A table whose
// deletes are told by the row's kind (an accrual's ledger entry, a charge's
// expense) is judged by the kind of the row the server holds: the kind a
// device sends with the delete is its own to say, so an ordinary entry's
// delete sent as an accrual's would go under the accruals' weaker right.
// Only a row the server holds none of is judged as pushed; nothing of it is
// deleted on the server then.
std::optional<std::string> delete_refusal(const nlohmann::json& change, const std::string& table,
                                          const std::vector<std::string>& codes,
                                          const HeldStatus& held) {
  const nlohmann::json pushed = change.value("data", nlohmann::json::object());
  if (!domain::foundation::sync_delete_judged_by_kind(table))
    return domain::foundation::sync_delete_refusal(table, pushed, codes);
  if (!held) return std::nullopt;
  const auto& id = change["id"].get_ref<const std::string&>();
  const auto row = held(table, is_uuid_text(id) ? lower_uuid(id) : id);
  return domain::foundation::sync_delete_refusal(table, row && row->row ? *row->row : pushed,
                                                 codes);
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

const std::vector<std::string>& permission_codes() {
  return kCodes;
}

bool is_known_permission(const std::string& code) {
  return std::find(kCodes.begin(), kCodes.end(), code) != kCodes.end();
}

std::vector<DefaultRole> default_roles() {
  std::vector<DefaultRole> roles = {
      {"Owner", "owner", "Workspace owner with every right", {}},
      {"Admin", "admin", "Administrator of the workspace", {}},
      {"Manager", "manager", "Runs the day-to-day business", {}},
      {"Staff", "staff", "Works with the business records", {}},
      {"Viewer", "viewer", "Reads the business records", {}},
  };
  for (const auto& code : kCodes) {
    // Platform operator access is never granted to a workspace role.
    if (code == "system:admin") continue;
    roles[0].permissions.push_back(code);
    if (code == "system:owner") continue;
    roles[1].permissions.push_back(code);
    const bool administrative =
        starts_with(code, "user:") || starts_with(code, "role:") ||
        starts_with(code, "permission:") || starts_with(code, "tenant:update") ||
        starts_with(code, "settings:update") || code == "customer:purge" ||
        code == "sync:outbox:delete" || code == "purchase_order:adjust_price";
    if (!administrative) roles[2].permissions.push_back(code);
    const bool own_sessions = starts_with(code, "session:");
    if (is_read_action(code) || own_sessions) {
      roles[3].permissions.push_back(code);
      roles[4].permissions.push_back(code);
    }
  }
  return roles;
}

void add_write_refusals(const nlohmann::json& changes, const std::vector<std::string>& codes,
                        const HeldStatus& held, SyncRefusals& refusals, RefusedSteps& steps) {
  const auto key_of = [](const nlohmann::json& change) -> std::optional<SyncRefusals::key_type> {
    if (!change.is_object()) return std::nullopt;
    const auto table = change.value("table", nlohmann::json());
    const auto id = change.value("id", nlohmann::json());
    if (!table.is_string() || !id.is_string()) return std::nullopt;
    const auto& text = id.get_ref<const std::string&>();
    return SyncRefusals::key_type{table.get<std::string>(),
                                  is_uuid_text(text) ? lower_uuid(text) : text};
  };
  const auto step_of = [](const nlohmann::json& change) {
    const auto step = change.value("step", nlohmann::json());
    return step.is_string() ? step.get<std::string>() : std::string();
  };
  // The steps of the moves and deletes refused: one device wrote each as one
  // write (the stock and money a posting or a cancel moves with the record's
  // move, the audit rows of a delete), so nothing of it is taken without
  // the move or the delete.
  std::map<std::string, std::string> refused_steps;
  // The rows of the moves and deletes refused, with their texts.
  std::map<SyncRefusals::key_type, std::string> refused_rows;
  for (const auto& change : changes) {
    const auto key = key_of(change);
    if (!key) continue;
    auto refused = domain::foundation::sync_write_refusal(key->first, codes);
    if (!refused) {
      refused = deletes_its_row(change) ? delete_refusal(change, key->first, codes, held)
                                        : move_refusal(change, key->first, codes, held);
      if (!refused && !deletes_its_row(change))
        refused = kind_change_refusal(change, key->first, codes, held);
      if (refused) {
        refused_rows.emplace(*key, *refused);
        if (!step_of(change).empty()) refused_steps.emplace(step_of(change), *refused);
      }
    }
    if (refused) refusals[*key] = {"FORBIDDEN", std::move(*refused)};
  }
  // A row two steps of the push write (a record's create, and its move made
  // while the create waited, sent as two changes of it) is one record's: the
  // refusal of one step's row takes every step writing that row, and their
  // rows in turn, so that nothing of the create is taken without its move.
  for (bool grew = !refused_rows.empty(); grew;) {
    grew = false;
    for (const auto& change : changes) {
      const auto key = key_of(change);
      if (!key) continue;
      if (const auto step = refused_steps.find(step_of(change)); step != refused_steps.end())
        refused_rows.emplace(*key, step->second);
    }
    for (const auto& change : changes) {
      const auto key = key_of(change);
      const auto step = step_of(change);
      if (!key || step.empty() || refused_steps.contains(step)) continue;
      if (const auto row = refused_rows.find(*key); row != refused_rows.end()) {
        refused_steps.emplace(step, row->second);
        grew = true;
      }
    }
  }
  if (refused_steps.empty()) return;
  for (const auto& change : changes) {
    const auto key = key_of(change);
    if (!key) continue;
    const auto step = refused_steps.find(step_of(change));
    if (step == refused_steps.end()) continue;
    if (const auto held_refusal = refusals.find(*key);
        held_refusal == refusals.end() || held_refusal->second.first != "FORBIDDEN")
      refusals[*key] = {"FORBIDDEN", step->second};
    if (const auto change_id = change.value("change_id", nlohmann::json()); change_id.is_string())
      steps[change_id.get<std::string>()] = step->first;
  }
}

}  // namespace ferrovane::standin
