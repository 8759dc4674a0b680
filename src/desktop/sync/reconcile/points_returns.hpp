// Points after a pull. An expiry one device ran while another redeemed the
// same points apart took, once both reach every device, what the redemption
// had used (domain points_ledger::expiry_returns): the customer loses those
// points twice. A device learns of it when the pull brings the other's
// entries, so after the last page it writes, for the customers whose points
// entries the pull brought, the returns their expiries owe (application
// customer_programs::points::return_overdrawn_expiries) and queues them as a
// command queues its rows. Every device holding the same entries writes the
// same rows, which the server keeps once. The judgement reads the entries
// the server holds: those this device's queue still holds (not taken yet, or
// refused) are left out until the server takes them, when a later pull
// brings them back. Nothing is written while a recovery is active.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "domain/shared/uuid.hpp"
#include "persistence/db/pool.hpp"
#include "records/cloud/sync_wire.hpp"

namespace ferrovane::desktop::sync::reconcile {

// The customers whose points entries `page` holds, added to `customers`.
void note_points_customers(const std::vector<records::cloud::PullChangeRow>& page,
                           std::unordered_set<domain::shared::Uuid>& customers);

// Writes and queues the returns; the number written. Throws
// domain::errors::ErrorKind (Internal); nothing is written then.
std::uint64_t return_overdrawn_expiries(persistence::db::Pool& pool,
                                        const domain::shared::Uuid& tenant,
                                        const std::string& user_id, const std::string& device_id,
                                        const std::unordered_set<domain::shared::Uuid>& customers);

}  // namespace ferrovane::desktop::sync::reconcile
