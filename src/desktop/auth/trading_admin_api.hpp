// The cloud's trading administration: the purge of a customer's synced
// history and its preview, under "v1/trading/". Failures are thrown as
// error::CommandError exactly as admin_api::request builds them, and a 2xx
// answer that is not one CustomerPurgeSummary is INVALID_RESPONSE.
#pragma once

#include <string>

#include "desktop/auth/admin_api.hpp"
#include "records/trading/party_records.hpp"

namespace ferrovane::desktop::auth::trading_admin_api {

using AdminClient = admin_api::AdminClient;

// GET v1/trading/customers/{id}/purge-preview; `customer_id` in canonical form.
records::trading::CustomerPurgeSummary customer_purge_preview(const AdminClient& client,
                                                              const std::string& customer_id);
// POST v1/trading/customers/{id}/purge, no body.
records::trading::CustomerPurgeSummary purge_customer(const AdminClient& client,
                                                      const std::string& customer_id);

}  // namespace ferrovane::desktop::auth::trading_admin_api
