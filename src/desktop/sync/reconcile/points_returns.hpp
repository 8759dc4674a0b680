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
// brings them back. Then it is made again counting this device's own
// redemptions waiting or refused as below zero (and its returns waiting):
// what an expiry owes beyond the first judgement to an own redemption
// recorded no later than the expiry is given back in the redemption's step
// (their steps become one). Where the redemption is refused, the return is
// held refused with it under one refused step, as the server would refuse
// the two together: the queue's retry of either sends both, which the
// server takes together (the return counted first) or refuses together, and
// nothing sends the return alone; a discard of either gives up both
// (nothing was given back then). A redemption recorded after the
// expiry used what the expiry left, as on one device: nothing is given back
// for it and it stays refused. A return is no change of the user's own (but
// where it rides with his redemption): it follows what the cloud holds, and
// a refusal of it (his right to write the points taken before it went)
// gives way to the server's rows (commands/sync give_way_to_the_server),
// leaving nothing in his review; a user who may not write the points
// writes none, his device taking the returns as pulled from one whose user
// may.
//
// The other order: the redemption reaches the server first and this
// device's expiry, taking the balance below zero, is refused. Before the
// returns, every such expiry of this device (the expiry run's computed row,
// refused without a copy: the server never held it) is judged again on the
// entries the server holds, which the pull brought, with itself
// (application customer_programs::points::resize_refused_expiries). One
// that should have taken less is written as it should have been: its
// points lowered to what it should take, which sends its create again in
// place of the refused one, or, taking nothing, the row deleted, which gives
// the create up as the queue's discard does (the change set's deletion of a
// create the server refused without a copy), so this device holds what the
// server holds. No one settles it: the expiry is a row the program
// computed, and a person asked to discard it may not even be allowed to.
// It is written anew rather than given back by a return riding in its
// step: the row never reached the server, so nothing else holds it, and
// written as one device would have written it, it is the very row another
// device running the same expiry writes under the same identity, where an
// expiry kept whole with a return beside it would not be. One still owed
// whole (a redemption recorded after it used what it left, as on one device)
// stays refused, as one device refuses an entry below zero. Nothing is
// written while a recovery is active.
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

// Writes and queues the returns and the refused expiries written anew; the
// number of them. Throws
// domain::errors::ErrorKind (Internal); nothing is written then, and the
// tenant is marked so that the next run judges every customer with an
// expiry besides `customers`: the entries that pull brought are not brought
// again, so a return left unwritten by a failure would otherwise wait for a
// pull that happens to bring that customer's entries. The mark is kept in
// the device's sync state (state/device_state.hpp), so a restart of the
// program before the next pull keeps it; a run that completes (or finds
// nothing to write) clears it; a run skipped while a recovery is active
// keeps it.
std::uint64_t return_overdrawn_expiries(persistence::db::Pool& pool,
                                        const domain::shared::Uuid& tenant,
                                        const std::string& user_id, const std::string& device_id,
                                        const std::unordered_set<domain::shared::Uuid>& customers);

}  // namespace ferrovane::desktop::sync::reconcile
