// The cloud's trading administration: the purge of a customer's synced
// history and its preview, the correction of a sales-order line, under "v1/trading/". Failures are
// thrown as error::CommandError exactly as admin_api::request builds them, and a 2xx answer that is
// not one CustomerPurgeSummary is INVALID_RESPONSE.
#pragma once

#include <string>

#include "desktop/auth/admin_api.hpp"
#include "records/trading/party_records.hpp"
#include "records/trading/sales_order_line_correction.hpp"
#include "records/trading/sales_order_record.hpp"

namespace ferrovane::desktop::auth::trading_admin_api {

using AdminClient = admin_api::AdminClient;

// GET v1/trading/customers/{id}/purge-preview; `customer_id` in canonical form.
records::trading::CustomerPurgeSummary customer_purge_preview(const AdminClient& client,
                                                              const std::string& customer_id);
// POST v1/trading/customers/{id}/purge, no body.
records::trading::CustomerPurgeSummary purge_customer(const AdminClient& client,
                                                      const std::string& customer_id);

// POST v1/trading/sales-orders/{id}/correct-line with the request as its
// body; the corrected order as the cloud answers it. `order_id` in canonical form.
records::trading::SalesOrderRecord correct_sales_order_line(
    const AdminClient& client, const std::string& order_id,
    const records::trading::CorrectSalesOrderLineRequest& request);

}  // namespace ferrovane::desktop::auth::trading_admin_api
