// Orders filled apart. A purchase order received 4 of its 10 on one device
// and 6 on another, apart, ends with its line received in full everywhere
// (the line's figure follows the receipts a pull brings), yet neither
// device moved the order on, as one device does with the receipt that
// brings the last pieces in: left confirmed, it could not be received or
// cancelled, and stayed open for good. The same holds for a sales order
// delivered in full by two devices' deliveries.
//
// After the last page, the orders whose rows, lines or deliveries the pull
// brought are judged by their declarations (domain lifecycle::kFilledBy):
// one whose every line is filled, as this device holds it, moves on as its
// command moves it (a sales order completed earns the fixed commissions of
// its salesmen), and is queued as a command queues its rows. Only an order
// of which nothing waits in this device's queue (itself, its lines, its
// deliveries) is judged, so that what it is judged on is what the server
// holds: a line whose figure this device corrected is judged once the
// server has taken it, when the pull brings it back. Two devices judging the
// same order each send the same change on the same version, the second of
// which the server already holds (push.cpp: server_copy_holds). The
// server judges the move by the lines it holds (sync_rules
// filled_refusals). The move is no change of the user's own: it follows
// what the cloud holds, and a refusal of it (a figure the server never
// took, the user's right to write the order taken before it went) gives
// way to the server's rows (commands/sync give_way_to_the_server), leaving
// nothing in his review. An order of a table the user may not write is not
// moved on his device: it takes the move as pulled from one whose user may.
// Nothing is written while a recovery is active.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/pool.hpp"
#include "records/cloud/sync_wire.hpp"

namespace ferrovane::desktop::sync::reconcile {

// (table, id) of an order of a kFilledBy declaration.
using FilledOrder = std::pair<std::string, std::string>;

// The orders whose rows `page` holds (the order, a line, a delivery), added
// to `orders`.
void note_filled_orders(const std::vector<records::cloud::PullChangeRow>& page,
                        std::set<FilledOrder>& orders);

// Moves on and queues those of `orders` whose lines are all filled; the
// number moved. Throws domain::errors::ErrorKind (Internal); nothing is
// written then.
std::uint64_t move_filled_orders(persistence::db::Pool& pool, const domain::shared::Uuid& tenant,
                                 const std::string& user_id, const std::string& device_id,
                                 const std::set<FilledOrder>& orders);

}  // namespace ferrovane::desktop::sync::reconcile
