// The trading administration of the stand-in: the purge of a customer's
// synced history and its preview, and the routing of a sales order's line
// correction (sales_order_correction.cpp). The history is what the test
// control seeded for the customer; the purge answers its counts and forgets
// it, so a second purge or preview counts nothing.
#include <algorithm>

#include "cloud_service.hpp"
#include "crypto.hpp"

namespace ferrovane::standin {
namespace {

using nlohmann::json;

// The full key set of a summary. Both seeding and answering go through summary_of, so a count
// seeded under a name not listed here is dropped; a new count needs its entry here first.
constexpr const char* kSummaryKeys[] = {
    "customers",         "quotations",           "quotationItems",    "quotationCharges",
    "salesOrders",       "salesOrderItems",      "salesOrderCharges", "salesOrderBillSalesmen",
    "deliveries",        "deliveryItems",        "deliveryActivity",  "salesReturns",
    "salesReturnItems",  "salesReturnActivity",  "transactions",      "transactionAllocations",
    "commissionEntries", "customerPointsLedger", "inventoryLedger",   "stockSnapshotsRecomputed"};

// The twenty counts in their order, 0 for every key the source lacks.
json summary_of(const json& counts) {
  json out = json::object();
  for (const char* key : kSummaryKeys) {
    // Only JSON integers are taken over: {"deliveries": 3, "quotations": "2"} gives deliveries 3
    // and quotations 0, and a fraction such as 1.5 also becomes 0. Negative integers pass through
    // unchanged.
    const auto it = counts.find(key);
    out[key] = (it != counts.end() && it->is_number_integer()) ? it->get<std::int64_t>() : 0;
  }
  return out;
}

}  // namespace

Reply CloudService::trading(const std::string& authorization, const std::string& method,
                            const std::string& path, const std::string& body) {
  // Held until the reply is built, since the lookup, the erase and the save below must act on one
  // unchanged state.
  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  Reply fail;
  auto auth = authenticate_locked(authorization, fail);
  if (!auth) return fail;
  // sales-orders/{id}/correct-line
  const std::string orders = "sales-orders/";
  const std::string correct = "/correct-line";
  // The strict size test demands at least one character of id and keeps the subtractions from
  // wrapping. Both literals have 13 characters, so "sales-orders/a/correct-line" (27) passes with
  // id "a", while "sales-orders/correct-line" (25), whose single slash would serve both, falls
  // through to a 404.
  if (path.rfind(orders, 0) == 0 && path.size() > orders.size() + correct.size() &&
      path.compare(path.size() - correct.size(), correct.size(), correct) == 0) {
    if (method != "POST") return error_reply(404, "NOT_FOUND", "No such endpoint");
    const auto perms = permissions_of(*auth->tenant, *auth->user);
    if (std::find(perms.begin(), perms.end(), "sales_order:correct") == perms.end())
      return error_reply(403, "FORBIDDEN", "You don't have permission to perform this action");
    return correct_sales_order_line_locked(
        *auth->tenant, *auth->user,
        path.substr(orders.size(), path.size() - orders.size() - correct.size()), body);
  }
  // customers/{id}/purge or customers/{id}/purge-preview
  const std::string prefix = "customers/";
  if (path.rfind(prefix, 0) != 0) return error_reply(404, "NOT_FOUND", "No such endpoint");
  const auto slash = path.find('/', prefix.size());
  if (slash == std::string::npos) return error_reply(404, "NOT_FOUND", "No such endpoint");
  const std::string id = path.substr(prefix.size(), slash - prefix.size());
  // The action is everything after the id's slash, so "customers/x/purge/more" yields "purge/more"
  // and matches neither route.
  const std::string action = path.substr(slash + 1);
  const bool purge = action == "purge" && method == "POST";
  const bool preview = action == "purge-preview" && method == "GET";
  if (!purge && !preview) return error_reply(404, "NOT_FOUND", "No such endpoint");

  // The preview needs the same permission as the purge, and it is tested before the id, so a
  // caller without it gets 403 even for a malformed id.
  const auto perms = permissions_of(*auth->tenant, *auth->user);
  if (std::find(perms.begin(), perms.end(), "customer:purge") == perms.end())
    return error_reply(403, "FORBIDDEN", "You don't have permission to perform this action");
  if (!is_uuid_text(id)) return error_reply(404, "CUSTOMER_NOT_FOUND", "Customer not found");

  auto& histories = auth->tenant->customer_histories;
  const auto it = histories.find(lower_uuid(id));
  // Built before the erase, which invalidates the iterator. A customer without history gets 200
  // with zeros, not a 404.
  json summary = summary_of(it == histories.end() ? json::object() : it->second);
  // A purge that finds nothing leaves the version and the saved state alone.
  if (purge && it != histories.end()) {
    histories.erase(it);
    auth->tenant->bump_version();
    persist_locked();
  }
  return Reply{200, summary};
}

Reply CloudService::control_customer_history(const std::string& body) {
  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  // With exceptions off, malformed JSON comes back as a discarded value, which the next test turns
  // into a 400.
  const json doc = json::parse(body, nullptr, false);
  // The order matters: on a const json, operator[] with a missing key is undefined, so contains
  // comes before each access.
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("tenantId") ||
      !doc["tenantId"].is_string() || !doc.contains("customerId") ||
      !doc["customerId"].is_string() || !is_uuid_text(doc["customerId"].get<std::string>())) {
    return error_reply(400, "INVALID_REQUEST", "tenantId and customerId are required");
  }
  Tenant* tenant = state_.find_tenant(lower_uuid(doc["tenantId"].get<std::string>()));
  if (!tenant) return error_reply(404, "TENANT_NOT_FOUND", "Tenant not found");
  const json counts =
      doc.contains("counts") && doc["counts"].is_object() ? doc["counts"] : json::object();
  // Seeding replaces the customer's earlier counts instead of adding to them. The lowercased id is
  // the key trading() looks up.
  tenant->customer_histories[lower_uuid(doc["customerId"].get<std::string>())] = summary_of(counts);
  persist_locked();
  return Reply{200, summary_of(counts)};
}

}  // namespace ferrovane::standin
