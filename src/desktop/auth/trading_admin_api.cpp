#include "desktop/auth/trading_admin_api.hpp"

namespace ferrovane::desktop::auth::trading_admin_api {

namespace {
constexpr std::string_view kPrefix = "v1/trading/";
}

records::trading::CustomerPurgeSummary customer_purge_preview(const AdminClient& client,
                                                              const std::string& customer_id) {
  return admin_api::parse_json_response<records::trading::CustomerPurgeSummary>(
      admin_api::request_under(client.cloud, client.device_id, "GET", kPrefix,
                               "customers/" + customer_id + "/purge-preview"));
}

records::trading::CustomerPurgeSummary purge_customer(const AdminClient& client,
                                                      const std::string& customer_id) {
  return admin_api::parse_json_response<records::trading::CustomerPurgeSummary>(
      admin_api::request_under(client.cloud, client.device_id, "POST", kPrefix,
                               "customers/" + customer_id + "/purge"));
}

records::trading::SalesOrderRecord correct_sales_order_line(
    const AdminClient& client, const std::string& order_id,
    const records::trading::CorrectSalesOrderLineRequest& request) {
  return admin_api::parse_json_response<records::trading::SalesOrderRecord>(
      admin_api::request_under(client.cloud, client.device_id, "POST", kPrefix,
                               "sales-orders/" + order_id + "/correct-line",
                               [&request] { return admin_api::body_of(request); }));
}

}  // namespace ferrovane::desktop::auth::trading_admin_api
