// The current balance of customers and suppliers, computed on every read from
// the party's orders and posted money movements, optionally narrowed to one
// location.
//
// Customer: its sales orders that are neither deleted, draft nor cancelled,
// less the posted live money received from it ("in"), plus the posted live
// money paid out to it as an opening balance, manual charge or sales-return
// refund ("out"). Supplier: its live purchase orders (not draft or
// cancelled), less the posted money paid to it ("out"), plus the posted money
// received from it as an opening balance or manual charge ("in").
//
// The amounts are read as stored and added here with the exact decimal
// (never by the database's SUM, which adds decimal texts as binary floating
// point). On the desktop the balances are kept (kPartyBalancesTable): one row
// per party and location with the sum of its counted rows in
// ten-thousandths, kept by triggers on the orders and the transactions
// (migrations/local/desktop_indexes), so a list reads one row per party
// instead of every document of every party. A party with a row the kept sum
// could not hold (an amount with more than four places, 10^11 or more, or a
// text the column kept as written; a sum past the integer range) is added up
// from its rows as without them: two statements read the three streams,
// grouped per party by the database with each group's amount texts joined in
// one text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::trading {

using domain::shared::Decimal;
using domain::shared::Uuid;

enum class PartyKind : unsigned char { Customer, Supplier };

// The desktop's kept balances: tenant_id, party_type ('customer' or
// 'supplier'), party_id, location_id (the row's location, '' without one),
// balance (raised less lowered, in ten-thousandths), odd (counted rows whose
// amount is not in it) and n (counted rows).
inline constexpr std::string_view kPartyBalancesTable = "local_party_balances";

// The balances of one party (`party` given) or of every party of the tenant
// with any counted row; a party without rows is absent (balance 0).
// Throws db::Error (statement or unreadable amount; "Amount total overflow").
std::unordered_map<Uuid, Decimal> party_balances(db::Executor& conn, PartyKind kind,
                                                 const Uuid& tenant_id,
                                                 const std::optional<Uuid>& party,
                                                 const std::optional<Uuid>& location);

// Lists of more parties than this read the balances of every party of the
// tenant in one walk: two index range reads per party cost more beyond it.
inline constexpr std::size_t kPartiesReadOneByOne = 200;

// The balances of `parties` only: one party's statements each for a short
// list (a page of a list), the whole tenant's otherwise.
std::unordered_map<Uuid, Decimal> party_balances_of(db::Executor& conn, PartyKind kind,
                                                    const Uuid& tenant_id,
                                                    const std::vector<Uuid>& parties,
                                                    const std::optional<Uuid>& location);

// A money amount as stored: four places, rounded half away from zero.
Decimal money4(const Decimal& value);

// The balance of `party` in `balances`, at four places ("0.0000" without rows).
Decimal balance_of(const std::unordered_map<Uuid, Decimal>& balances, const Uuid& party);

// Whether any row the rule names (live or deleted) names the party: the
// query, with $1 the tenant and $2 the party, that finds one ("found") or
// nothing. The party delete reads it, as the server's push check reads the
// same rule.
std::string party_in_use_sql(const domain::shared::lifecycle::InUse& rule);

}  // namespace ferrovane::persistence::trading
