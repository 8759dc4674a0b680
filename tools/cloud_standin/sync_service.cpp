// The sync API of the stand-in: POST v1/sync/push and POST v1/sync/pull over
// one row store per tenant (TenantSync), plus the rows of the tables the
// server alone owns (tenant, users, roles, their assignments and grants),
// published from the administration state.
//
// Versions: every change takes the tenant's next version (head_version),
// which becomes the row's version and the position of the change in the pull
// order. A row is held once, under its latest version, so a pull from a
// cursor sees every row changed after it, in version order.
#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "cloud_service.hpp"
#include "crypto.hpp"

namespace ferrovane::standin {
namespace {

using nlohmann::json;

// The synchronised tables of the schema, parents first.
constexpr std::array<std::string_view, 85> kSyncTables = {"audit_logs",
                                                          "tenants",
                                                          "users",
                                                          "roles",
                                                          "user_roles",
                                                          "role_permissions",
                                                          "attribute_templates",
                                                          "price_levels",
                                                          "unit_catalog",
                                                          "commission_rules",
                                                          "commission_rule_tiers",
                                                          "products",
                                                          "product_prices",
                                                          "product_uom_profile",
                                                          "product_uom_edge",
                                                          "product_uom_cascade_group",
                                                          "product_uom_preset_labels",
                                                          "product_recipe_items",
                                                          "locations",
                                                          "customers",
                                                          "suppliers",
                                                          "drivers",
                                                          "expense_categories",
                                                          "employees",
                                                          "employee_attendance",
                                                          "salary_advances",
                                                          "investors",
                                                          "share_classes",
                                                          "equity_holders",
                                                          "display_positions",
                                                          "product_display_status",
                                                          "product_display_events",
                                                          "inventory_ledger",
                                                          "stock_snapshots",
                                                          "manual_adjustments",
                                                          "stock_transfers",
                                                          "stock_transfer_items",
                                                          "stock_takes",
                                                          "stock_take_items",
                                                          "production_orders",
                                                          "production_order_items",
                                                          "quotations",
                                                          "quotation_items",
                                                          "quotation_charges",
                                                          "purchase_orders",
                                                          "purchase_order_items",
                                                          "sales_orders",
                                                          "sales_order_items",
                                                          "sales_order_charges",
                                                          "sales_order_bill_salesmen",
                                                          "deliveries",
                                                          "delivery_items",
                                                          "delivery_activity",
                                                          "sales_returns",
                                                          "sales_return_items",
                                                          "sales_return_activity",
                                                          "purchase_returns",
                                                          "purchase_return_items",
                                                          "purchase_return_activity",
                                                          "damage_cases",
                                                          "damage_case_items",
                                                          "damage_case_activity",
                                                          "expenses",
                                                          "transactions",
                                                          "transaction_allocations",
                                                          "payroll_runs",
                                                          "payroll_items",
                                                          "advance_recoveries",
                                                          "commission_entries",
                                                          "evaluation_categories",
                                                          "evaluation_grade_bands",
                                                          "employee_evaluations",
                                                          "employee_evaluation_marks",
                                                          "investments",
                                                          "investment_earning_plans",
                                                          "investment_plan_products",
                                                          "investment_profit_pools",
                                                          "investment_profit_pool_products",
                                                          "investment_profit_pool_members",
                                                          "investment_profit_pool_periods",
                                                          "investment_ledger_entries",
                                                          "equity_transactions",
                                                          "customer_points_ledger",
                                                          "loyalty_program_settings",
                                                          "report_definitions"};

// Rows of these tables come only from the administration state; a pushed
// change of them is refused.
constexpr std::array<std::string_view, 5> kServerOwnedTables = {"tenants", "users", "roles",
                                                                "user_roles", "role_permissions"};

constexpr std::int64_t kMaxPullLimit = 5000;

// The document number (or code) of the tables that carry one: the server
// holds each number once per tenant among live rows, as its unique keys do.
struct NumberColumn {
  std::string_view table;
  std::string_view column;
};
constexpr std::array<NumberColumn, 25> kNumberColumns{{
    {"stock_transfers", "transfer_number"},
    {"stock_takes", "stock_take_number"},
    {"production_orders", "production_number"},
    {"quotations", "quote_number"},
    {"purchase_orders", "po_number"},
    {"sales_orders", "so_number"},
    {"deliveries", "delivery_number"},
    {"sales_returns", "sr_number"},
    {"purchase_returns", "pr_number"},
    {"damage_cases", "dc_number"},
    {"expenses", "expense_number"},
    {"locations", "code"},
    {"transactions", "tx_number"},
    {"payroll_runs", "run_number"},
    {"customers", "code"},
    {"suppliers", "code"},
    {"drivers", "code"},
    {"employees", "code"},
    {"salary_advances", "advance_number"},
    {"investors", "code"},
    {"equity_holders", "code"},
    {"share_classes", "code"},
    {"investments", "investment_number"},
    {"equity_transactions", "tx_number"},
    {"expense_categories", "code"},
}};

bool is_sync_table(std::string_view name) {
  return std::find(kSyncTables.begin(), kSyncTables.end(), name) != kSyncTables.end();
}

bool is_server_owned(std::string_view name) {
  return std::find(kServerOwnedTables.begin(), kServerOwnedTables.end(), name) !=
         kServerOwnedTables.end();
}

std::string key_column(std::string_view table) {
  return table == "product_uom_profile" ? "product_id" : "id";
}

std::string time_text(std::int64_t unix_ms) {
  return rfc3339_ms(unix_ms);
}

std::optional<json> object_body(const std::string& body) {
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

json result_row(std::size_t index, const std::string& change_id, const char* status) {
  return {{"index", index},        {"change_id", change_id},
          {"status", status},      {"server_version", nullptr},
          {"server_row", nullptr}, {"error", nullptr}};
}

// The live row of another id that holds the number `data` carries, if any.
std::optional<std::string> number_holder(TenantSync& sync, const std::string& table,
                                         const std::string& id, const json& data) {
  const auto column = std::find_if(kNumberColumns.begin(), kNumberColumns.end(),
                                   [&](const NumberColumn& c) { return c.table == table; });
  if (column == kNumberColumns.end() || !data.is_object()) return std::nullopt;
  const auto number = data.find(std::string(column->column));
  if (number == data.end() || !number->is_string()) return std::nullopt;
  const auto rows = sync.tables.find(table);
  if (rows == sync.tables.end()) return std::nullopt;
  for (const auto& [other, row] : rows->second) {
    if (other == id || row.deleted) continue;
    const auto held = row.data.find(std::string(column->column));
    if (held != row.data.end() && *held == *number) return number->get<std::string>();
  }
  return std::nullopt;
}

json error_result(std::size_t index, const std::string& change_id, const std::string& code,
                  const std::string& message) {
  json r = result_row(index, change_id, "error");
  r["error"] = {{"code", code}, {"message", message}};
  return r;
}

// Two data objects equal apart from their "version" member.
bool same_content(json a, json b) {
  a.erase("version");
  b.erase("version");
  return a == b;
}

}  // namespace

bool CloudService::publish_admin_rows_locked(Tenant& tenant) {
  bool changed = false;
  const auto now = now_locked();
  struct Desired {
    json data;
    std::int64_t version = 0;  // 0: derived row, versioned when its content changes
  };
  std::map<std::pair<std::string, std::string>, Desired> desired;
  const auto put = [&](const std::string& table, const std::string& id, json data,
                       std::int64_t version) {
    desired[{table, id}] = Desired{std::move(data), version};
  };

  put("tenants", tenant.id,
      {{"id", tenant.id},
       {"tenant_id", tenant.id},
       {"name", tenant.name},
       {"slug", tenant.slug},
       {"currency_code", tenant.currency_code},
       {"timezone", tenant.timezone},
       {"locale", tenant.locale},
       {"settings", tenant.settings},
       {"status", tenant.status},
       {"status_reason", nullptr},
       {"status_changed_at", time_text(tenant.created_at_ms)},
       {"version", tenant.version},
       {"deleted_at", nullptr},
       {"created_at", time_text(tenant.created_at_ms)},
       {"updated_at", time_text(tenant.updated_at_ms)}},
      tenant.version);
  for (const auto& role : tenant.roles) {
    put("roles", role.id,
        {{"id", role.id},
         {"tenant_id", tenant.id},
         {"name", role.name},
         {"slug", role.slug},
         {"description", role.description.empty() ? json(nullptr) : json(role.description)},
         {"is_system", role.is_system},
         {"is_default", role.is_default},
         {"version", role.version},
         {"deleted_at", nullptr},
         {"created_at", time_text(role.created_at_ms)},
         {"updated_at", time_text(role.updated_at_ms)}},
        role.version);
    for (const auto& code : role.permissions) {
      const std::string id = uuid_v5_oid("role_permission:" + role.id + ":" + code);
      put("role_permissions", id,
          {{"id", id},
           {"tenant_id", tenant.id},
           {"role_id", role.id},
           {"permission_id", uuid_v5_oid(code)},
           {"granted_by", nullptr},
           {"deleted_at", nullptr},
           {"created_at", time_text(role.created_at_ms)},
           {"updated_at", time_text(role.updated_at_ms)}},
          0);
    }
  }
  for (const auto& user : tenant.users) {
    // The password hash never leaves the server: the column is sent empty.
    put("users", user.id,
        {{"id", user.id},
         {"tenant_id", tenant.id},
         {"email", user.email},
         {"password_hash", ""},
         {"full_name", user.full_name},
         {"phone", nullptr},
         {"avatar_url", nullptr},
         {"status", user.status},
         {"default_location_id",
          user.default_location_id ? json(*user.default_location_id) : json(nullptr)},
         {"all_locations", user.all_locations},
         {"email_verified_at", nullptr},
         {"last_login_at", nullptr},
         {"failed_login_attempts", 0},
         {"locked_until", nullptr},
         {"version", user.version},
         {"deleted_at", nullptr},
         {"created_at", time_text(user.created_at_ms)},
         {"updated_at", time_text(user.updated_at_ms)}},
        user.version);
    for (const auto& role_id : user.role_ids) {
      const std::string id = uuid_v5_oid("user_role:" + user.id + ":" + role_id);
      put("user_roles", id,
          {{"id", id},
           {"tenant_id", tenant.id},
           {"user_id", user.id},
           {"role_id", role_id},
           {"assigned_by", nullptr},
           {"deleted_at", nullptr},
           {"created_at", time_text(user.created_at_ms)},
           {"updated_at", time_text(user.updated_at_ms)}},
          0);
    }
  }

  for (auto& [key, want] : desired) {
    const SyncRow* held = tenant.sync.find(key.first, key.second);
    SyncRow row;
    if (want.version > 0) {
      if (held && !held->deleted && held->version >= want.version) continue;
      row.version = want.version;
    } else {
      if (held && !held->deleted && same_content(held->data, want.data)) continue;
      row.version = tenant.bump_version();
      want.data["version"] = row.version;
    }
    row.data = std::move(want.data);
    tenant.sync.store(key.first, key.second, std::move(row));
    changed = true;
  }
  // Rows that left the administration state are published as deletions.
  for (const auto table : kServerOwnedTables) {
    const auto t = tenant.sync.tables.find(std::string(table));
    if (t == tenant.sync.tables.end()) continue;
    std::vector<std::string> gone;
    for (const auto& [id, row] : t->second) {
      if (!row.deleted && !desired.contains({std::string(table), id})) gone.push_back(id);
    }
    for (const auto& id : gone) {
      SyncRow row = *tenant.sync.find(std::string(table), id);
      row.deleted = true;
      row.version = tenant.bump_version();
      row.data["deleted_at"] = time_text(now);
      row.data["version"] = row.version;
      tenant.sync.store(std::string(table), id, std::move(row));
      changed = true;
    }
  }
  return changed;
}

Reply CloudService::sync_push(const std::string& authorization, const std::string& body) {
  std::lock_guard lock(mutex_);
  Reply fail;
  auto auth = authenticate_locked(authorization, fail);
  if (!auth) return fail;
  Tenant& tenant = *auth->tenant;
  if (tenant.status == "suspended")
    return error_reply(403, "TENANT_SUSPENDED", "This workspace is suspended");
  const auto doc = object_body(body);
  if (!doc || !doc->contains("changes") || !(*doc)["changes"].is_array())
    return error_reply(400, "INVALID_REQUEST", "changes (an array) is required");
  const json& changes = (*doc)["changes"];
  if (state_.settings.push_batch_limit > 0 &&
      changes.size() > static_cast<std::size_t>(state_.settings.push_batch_limit)) {
    return error_reply(413, "PAYLOAD_TOO_LARGE", "Too many changes in one push");
  }
  publish_admin_rows_locked(tenant);
  const std::string& device = auth->session->device_id;
  json results = json::array();
  for (std::size_t index = 0; index < changes.size(); ++index) {
    results.push_back(push_one_locked(tenant, device, index, changes[index]));
  }
  persist_locked();
  return Reply{200, json{{"data", {{"results", results}, {"max_version", tenant.head_version}}}}};
}

json CloudService::push_one_locked(Tenant& tenant, const std::string& device, std::size_t index,
                                   const json& change) {
  if (!change.is_object() || !change.contains("change_id") || !change["change_id"].is_string() ||
      change["change_id"].get<std::string>().empty()) {
    return error_result(index, "", "MISSING_REQUIRED_FIELD", "change_id is required");
  }
  const std::string change_id = change["change_id"].get<std::string>();
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = change.find(key);
    if (it == change.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto same_tenant = [&](const std::string& id) {
    return is_uuid_text(id) && lower_uuid(id) == tenant.id;
  };

  // A change applied before answers as it did then; nothing changes.
  if (const auto seen = tenant.sync.change_ids.find(change_id);
      seen != tenant.sync.change_ids.end()) {
    json r = result_row(index, change_id, "accepted");
    r["server_version"] = seen->second;
    const auto table = text("table");
    const auto id = text("id");
    if (table && id) {
      if (const SyncRow* row = tenant.sync.find(*table, lower_uuid_or(*id)))
        r["server_row"] = row->data;
    }
    return r;
  }

  if (const auto tenant_id = text("tenant_id");
      change.contains("tenant_id") && (!tenant_id || !same_tenant(*tenant_id))) {
    return error_result(index, change_id, "SYNC_TENANT_MISMATCH",
                        "The change belongs to another workspace");
  }
  const auto table = text("table");
  if (!table || !is_sync_table(*table) || is_server_owned(*table)) {
    return error_result(index, change_id, "SYNC_INVALID_TABLE",
                        "Table " + table.value_or("") + " cannot be pushed");
  }
  const auto action = text("action");
  if (!action || (*action != "create" && *action != "update" && *action != "delete")) {
    return error_result(index, change_id, "SYNC_INVALID_ACTION",
                        "Unknown action " + action.value_or(""));
  }
  const auto raw_id = text("id");
  if (!raw_id || !is_uuid_text(*raw_id))
    return error_result(index, change_id, "MISSING_REQUIRED_FIELD", "id (a UUID) is required");
  const std::string id = lower_uuid(*raw_id);
  if (!change.contains("base_version") || !change["base_version"].is_number_integer()) {
    return error_result(index, change_id, "MISSING_REQUIRED_FIELD",
                        "base_version (an integer) is required");
  }
  const auto base = change["base_version"].get<std::int64_t>();
  const json data = change.value("data", json());
  if (*action != "delete" && !data.is_object()) {
    return error_result(index, change_id, "MISSING_REQUIRED_FIELD",
                        "data (an object) is required for " + *action);
  }
  if (data.is_object() && data.contains("tenant_id") &&
      (!data["tenant_id"].is_string() || !same_tenant(data["tenant_id"].get<std::string>()))) {
    return error_result(index, change_id, "SYNC_TENANT_MISMATCH",
                        "The row belongs to another workspace");
  }
  if (const auto refusal = sync_refusals_.find({*table, id}); refusal != sync_refusals_.end()) {
    return error_result(index, change_id, refusal->second.first, refusal->second.second);
  }

  if (*action != "delete") {
    if (const auto number = number_holder(tenant.sync, *table, id, data)) {
      return error_result(index, change_id, "SYNC_DUPLICATE_NUMBER",
                          "Number " + *number + " is held by another record");
    }
  }

  const SyncRow* held = tenant.sync.find(*table, id);
  if (held) {
    // The row moved on since the device last saw it. The one exception is
    // the device's own change whose answer it lost: the same device again
    // building on the same base.
    const bool builds_on_held = base == held->version;
    const bool own_retry = held->last_device == device && held->last_base == base;
    if (!builds_on_held && !own_retry) {
      json r = result_row(index, change_id, "conflict");
      r["server_version"] = held->version;
      r["server_row"] = held->data;
      r["error"] = {{"code", "SYNC_CONFLICT"},
                    {"message", "The server holds a newer version of this row"},
                    {"server_version", held->version}};
      return r;
    }
  }

  SyncRow row;
  row.version = tenant.bump_version();
  row.last_base = base;
  row.last_device = device;
  if (*action == "delete") {
    row.deleted = true;
    row.data = held ? held->data : json::object();
    if (data.is_object()) row.data.update(data);
    if (!row.data.contains("deleted_at") || !row.data["deleted_at"].is_string())
      row.data["deleted_at"] = time_text(now_locked());
  } else {
    row.data = data;
  }
  row.data[key_column(*table)] = id;
  row.data["tenant_id"] = tenant.id;
  row.data["version"] = row.version;
  tenant.sync.change_ids[change_id] = row.version;
  json r = result_row(index, change_id, "accepted");
  r["server_version"] = row.version;
  r["server_row"] = row.data;
  tenant.sync.store(*table, id, std::move(row));
  return r;
}

std::string CloudService::lower_uuid_or(const std::string& text) {
  return is_uuid_text(text) ? lower_uuid(text) : text;
}

Reply CloudService::sync_pull(const std::string& authorization, const std::string& body) {
  std::lock_guard lock(mutex_);
  Reply fail;
  auto auth = authenticate_locked(authorization, fail);
  if (!auth) return fail;
  Tenant& tenant = *auth->tenant;
  if (tenant.status == "suspended")
    return error_reply(403, "TENANT_SUSPENDED", "This workspace is suspended");
  const auto doc = object_body(body);
  if (!doc || !doc->contains("since_version") || !(*doc)["since_version"].is_number_integer())
    return error_reply(400, "INVALID_REQUEST", "since_version (an integer) is required");
  const auto since = (*doc)["since_version"].get<std::int64_t>();
  std::int64_t limit = kMaxPullLimit;
  if (doc->contains("limit")) {
    if (!(*doc)["limit"].is_number_integer())
      return error_reply(400, "INVALID_REQUEST", "limit must be an integer");
    limit = std::clamp<std::int64_t>((*doc)["limit"].get<std::int64_t>(), 1, kMaxPullLimit);
  }
  if (since < 0) return error_reply(400, "INVALID_REQUEST", "since_version cannot be negative");
  if (publish_admin_rows_locked(tenant)) persist_locked();
  if (since > tenant.head_version || (since > 0 && since < tenant.min_replayable_version)) {
    return Reply{410, json{{"error",
                            {{"code", "STALE_CLIENT"},
                             {"head_version", tenant.head_version},
                             {"min_replayable_version", tenant.min_replayable_version},
                             {"sync_epoch", tenant.sync_epoch}}}}};
  }

  json changes = json::array();
  auto it = tenant.sync.by_version.upper_bound(since);
  std::int64_t last = since;
  for (; it != tenant.sync.by_version.end() && static_cast<std::int64_t>(changes.size()) < limit;
       ++it) {
    const auto& [table, id] = it->second;
    const SyncRow& row = *tenant.sync.find(table, id);
    changes.push_back({{"table", table},
                       {"id", id},
                       {"version", row.version},
                       {"action", row.deleted ? "delete" : "upsert"},
                       {"data", row.data}});
    last = row.version;
  }
  const bool has_more = it != tenant.sync.by_version.end();
  // The last page reaches the head: versions after its last row were
  // superseded by later changes of the same rows.
  const std::int64_t max_version = has_more ? last : tenant.head_version;
  return Reply{200, json{{"data",
                          {{"changes", changes},
                           {"max_version", max_version},
                           {"has_more", has_more},
                           {"sync_epoch", tenant.sync_epoch}}}}};
}

Reply CloudService::control_sync_refuse(const std::string& body) {
  const auto doc = object_body(body);
  if (!doc || !(*doc).value("table", json()).is_string() ||
      !(*doc).value("id", json()).is_string() || !(*doc).value("code", json()).is_string()) {
    return error_reply(400, "INVALID_REQUEST", "table, id and code (texts) are required");
  }
  std::lock_guard lock(mutex_);
  const std::string id = lower_uuid_or((*doc)["id"].get<std::string>());
  sync_refusals_[{(*doc)["table"].get<std::string>(), id}] = {
      (*doc)["code"].get<std::string>(),
      doc->value("message", std::string("Refused by the server"))};
  return Reply{200, json{{"refusals", sync_refusals_.size()}}};
}

Reply CloudService::control_sync_clear_refusals() {
  std::lock_guard lock(mutex_);
  sync_refusals_.clear();
  return Reply{200, json{{"refusals", 0}}};
}

Reply CloudService::control_sync_publish(const std::string& body) {
  const auto doc = object_body(body);
  if (!doc || !(*doc).value("tenantId", json()).is_string() ||
      !(*doc).value("table", json()).is_string() || !(*doc).value("id", json()).is_string() ||
      !(*doc).value("data", json()).is_object()) {
    return error_reply(400, "INVALID_REQUEST", "tenantId, table, id (texts) and data are required");
  }
  std::lock_guard lock(mutex_);
  Tenant* tenant = state_.find_tenant((*doc)["tenantId"].get<std::string>());
  if (!tenant) return error_reply(404, "NOT_FOUND", "no such tenant");
  const std::string table = (*doc)["table"].get<std::string>();
  const std::string id = lower_uuid_or((*doc)["id"].get<std::string>());
  SyncRow row;
  row.version = tenant->bump_version();
  row.data = (*doc)["data"];
  row.data[key_column(table)] = id;
  row.data["tenant_id"] = tenant->id;
  row.data["version"] = row.version;
  row.last_device = "standin-control";
  const auto version = row.version;
  tenant->sync.store(table, id, std::move(row));
  persist_locked();
  return Reply{200, json{{"version", version}}};
}

Reply CloudService::control_sync_compact(const std::string& body) {
  const auto doc = object_body(body);
  if (!doc || !(*doc).value("tenantId", json()).is_string())
    return error_reply(400, "INVALID_REQUEST", "tenantId (a text) is required");
  std::lock_guard lock(mutex_);
  Tenant* tenant = state_.find_tenant((*doc)["tenantId"].get<std::string>());
  if (!tenant) return error_reply(404, "NOT_FOUND", "no such tenant");
  tenant->min_replayable_version = tenant->bump_version();
  persist_locked();
  return Reply{200, json{{"headVersion", tenant->head_version},
                         {"minReplayableVersion", tenant->min_replayable_version}}};
}

Reply CloudService::control_sync_epoch(const std::string& body) {
  const auto doc = object_body(body);
  if (!doc || !(*doc).value("tenantId", json()).is_string())
    return error_reply(400, "INVALID_REQUEST", "tenantId (a text) is required");
  if (doc->contains("epoch") && !(*doc)["epoch"].is_string())
    return error_reply(400, "INVALID_REQUEST", "epoch must be a text");
  std::lock_guard lock(mutex_);
  Tenant* tenant = state_.find_tenant((*doc)["tenantId"].get<std::string>());
  if (!tenant) return error_reply(404, "NOT_FOUND", "no such tenant");
  tenant->sync_epoch = doc->value("epoch", uuid_v4());
  persist_locked();
  return Reply{200, json{{"syncEpoch", tenant->sync_epoch}}};
}

Reply CloudService::control_sync_rows(const std::optional<std::string>& tenant_id) {
  std::lock_guard lock(mutex_);
  json tenants = json::array();
  for (auto& tenant : state_.tenants) {
    if (tenant_id && tenant.id != *tenant_id) continue;
    publish_admin_rows_locked(tenant);
    json rows = json::array();
    for (const auto& [version, key] : tenant.sync.by_version) {
      const SyncRow& row = *tenant.sync.find(key.first, key.second);
      rows.push_back({{"table", key.first},
                      {"id", key.second},
                      {"version", row.version},
                      {"deleted", row.deleted},
                      {"data", row.data}});
    }
    tenants.push_back({{"id", tenant.id},
                       {"headVersion", tenant.head_version},
                       {"syncEpoch", tenant.sync_epoch},
                       {"rows", rows}});
  }
  return Reply{200, json{{"tenants", tenants}}};
}

}  // namespace ferrovane::standin
