// The delivery commands: read one delivery or a page of them, create a
// planned delivery for a sales order, edit its header, lines, both, its
// notes and its proof of delivery, dispatch it, mark it delivered, cancel
// it, and set its driver.
//
// Ids sent as text are parsed before the session is looked at and recorded
// in their stored form. The branch rule: a branch user lists only the
// branch's deliveries, creates only from the branch, and edits only the
// branch's deliveries (the stored source location and any location the
// request names must be the branch; a request without one keeps the stored
// location). Every synchronised row a write changes (the delivery, its lines
// and trail, its audit rows, and for a change of the delivery charge the
// order's charges, their freight expenses, the expense category made on
// first use and the order row) reaches the outbox through the command's
// change set. Every failure is logged once as an ERROR event of the module's
// target with the field error = "[code]: message".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/logistics/delivery_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::logistics {

inline constexpr std::string_view kDeliveriesTarget =
    "desktop_app_lib::commands::logistics::deliveries";

Answer logistics_get_delivery(Engine&, const Call&, StatePtr state, std::string id);
// "limit" (1..500) and "offset" page the list; without "limit" every match.
Answer logistics_list_deliveries(Engine&, const Call&, StatePtr state,
                                 std::optional<std::string> sales_order_id,
                                 std::optional<std::string> location_id,
                                 std::optional<std::int64_t> limit,
                                 std::optional<std::int64_t> offset);
Answer logistics_create_delivery(Engine&, const Call&, StatePtr state,
                                 records::logistics::CreateDeliveryRequest req);
Answer logistics_update_delivery(Engine&, const Call&, StatePtr state,
                                 records::logistics::UpdateDeliveryRequest req);
Answer logistics_update_delivery_full(Engine&, const Call&, StatePtr state,
                                      records::logistics::UpdateDeliveryFullRequest req);
Answer logistics_update_delivery_items(Engine&, const Call&, StatePtr state,
                                       records::logistics::UpdateDeliveryItemsRequest req);
Answer logistics_update_delivery_notes(Engine&, const Call&, StatePtr state, std::string id,
                                       std::string notes);
Answer logistics_save_delivery_pod(Engine&, const Call&, StatePtr state,
                                   records::logistics::SaveDeliveryPodInput input);
// The road of a delivery: dispatch (stock leaves the source location),
// creation or full edit with dispatch in one write, delivered, cancelled
// with a reason, and the driver set or taken off. The delivery's source
// location must be the branch user's branch.
Answer logistics_dispatch_delivery(Engine&, const Call&, StatePtr state, std::string id);
Answer logistics_create_and_dispatch_delivery(Engine&, const Call&, StatePtr state,
                                              records::logistics::CreateDeliveryRequest req);
Answer logistics_update_and_dispatch_delivery(Engine&, const Call&, StatePtr state,
                                              records::logistics::UpdateDeliveryFullRequest req);
Answer logistics_mark_delivery_delivered(Engine&, const Call&, StatePtr state, std::string id);
Answer logistics_cancel_delivery(Engine&, const Call&, StatePtr state, std::string id,
                                 std::optional<std::string> reason);
Answer logistics_assign_delivery_driver(Engine&, const Call&, StatePtr state,
                                        records::logistics::AssignDriverInput input);

}  // namespace ferrovane::desktop::commands::logistics
