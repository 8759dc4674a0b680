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

}  // namespace ferrovane::desktop::auth::trading_admin_api
