/*
 * Works out how much each customer or supplier of a tenant owes or is owed: order totals plus
 * charges, minus payments. When the table of kept balances is ready, its rows are summed as
 * integers, and a party whose rows cannot be used that way is counted again from its orders and
 * transactions; without the table every balance is counted so. The maps returned hold no entry for
 * a party without rows, which the lookup at the end turns into zero. The last function builds the
 * statement that asks whether a party is still referred to.
 */
#include "persistence/trading/party_balances.hpp"

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/utils/scaled_decimal.hpp"

namespace ferrovane::persistence::trading {

namespace {

// The words that tell the customer statements from the supplier ones. They are spliced into the
// SQL text instead of being bound, so they must stay constants of the program.
struct Streams {
  std::string_view orders;        // table
  std::string_view party_column;  // of the orders
  std::string_view order_party_type;
  std::string_view paid_direction;      // money that lowers the balance
  std::string_view charged_direction;   // money that raises it
  std::string_view charged_references;  // reference types of the latter
};

// An order of 100, an "in" payment of 30 and an "out" sales return of 10 leave 100 + 10 - 30 = 80.
// An "out" transaction with a reference type outside the list does not count.
constexpr Streams kCustomer{"sales_orders", "customer_id",
                            "customer",     "in",
                            "out",          "('opening_balance', 'manual_charge', 'sales_return')"};
// The directions are mirrored: "out" lowers a supplier's balance and "in" raises it, the latter
// for the two listed reference types alone.
constexpr Streams kSupplier{"purchase_orders",
                            "supplier_id",
                            "supplier",
                            "out",
                            "in",
                            "('opening_balance', 'manual_charge')"};

// The texts of a group's amounts joined by ",", in the back end's own words.
std::string joined(db::BackendKind backend, const std::string& value) {
  // Both aggregates skip NULL and give NULL when nothing is left to join; the CASE expressions in
  // the statements rely on this. The cast is there because string_agg takes text, not numbers.
  if (backend == db::BackendKind::Postgres) return "string_agg(CAST(" + value + " AS TEXT), ',')";
  return "group_concat(" + value + ", ',')";
}

// Two statements, one row per party each, the amounts of a stream joined in
// one text: the orders (raised), and the money movements, paid (lowered) and
// charged (raised). Grouped by the database, added exactly here.
std::array<std::string, 2> statements(db::BackendKind backend, const Streams& s, bool one_party,
                                      bool located) {
  // $1 tenant, then the party and the location when given.
  const std::string party_param = "$2";
  // The number moves with the presence of a party, so it has to agree with the order in which
  // counted_balances pushes its values.
  const std::string location_param = one_party ? "$3" : "$2";
  const std::string party_column(s.party_column);
  const std::string order_filters =
      (one_party ? " AND " + party_column + " = " + party_param : std::string()) +
      (located ? " AND location_id = " + location_param : std::string());
  const std::string tx_filters = (one_party ? " AND party_id = " + party_param : std::string()) +
                                 (located ? " AND location_id = " + location_param : std::string());
  const std::string paid(s.paid_direction);
  const std::string charged(s.charged_direction);
  // Both statements return the same three columns and take the same values, so one loop can read
  // either. A CASE without ELSE yields NULL for the other direction, which keeps each amount in
  // one column only.
  return {"SELECT " + party_column + " AS party_id, " + joined(backend, "total_amount") +
              " AS raised, NULL AS lowered FROM " + std::string(s.orders) +
              " WHERE tenant_id = $1 AND deleted_at IS NULL AND status NOT IN ('draft', "
              "'cancelled')" +
              order_filters + " GROUP BY " + party_column,
          "SELECT party_id, " +
              joined(backend, "CASE WHEN tx_type = '" + charged + "' THEN amount END") +
              " AS raised, " +
              joined(backend, "CASE WHEN tx_type = '" + paid + "' THEN amount END") +
              " AS lowered FROM transactions WHERE tenant_id = $1 AND party_type = '" +
              std::string(s.order_party_type) +
              "' AND status = 'posted' AND deleted_at IS NULL AND (tx_type = '" + paid +
              "' OR (tx_type = '" + charged + "' AND reference_type IN " +
              std::string(s.charged_references) + "))" + tx_filters + " GROUP BY party_id"};
}

// Adds (sign 1) or subtracts (-1) every amount of a joined text to `total`.
void add_joined(Decimal& total, const std::optional<std::string>& amounts, int sign) {
  // NULL means the group had no amount on this side, as in the "lowered" column of the orders
  // statement.
  if (!amounts) return;
  std::string_view rest(*amounts);
  while (true) {
    const auto comma = rest.find(',');
    // Without a comma left, the count is npos and the piece is the whole rest. "100.00,25.50" with
    // sign -1 takes a total of 0 to -100.00 and then to -125.50.
    const std::string_view piece = rest.substr(0, comma);
    auto parsed = db::parse_decimal_text(piece);
    if (!parsed) throw db::Error::custom(fmt::format("amount: {}", parsed.error()));
    Decimal amount = parsed.value();
    if (sign < 0) amount = -amount;
    // An overflow ends the whole reading with an error, so no partial balance is returned.
    auto sum = Decimal::checked_add(total, amount);
    if (!sum) throw db::Error::custom("Amount total overflow");
    total = sum.value();
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

// The balances added up from the rows themselves (see the header).
std::unordered_map<Uuid, Decimal> counted_balances(db::Executor& conn, PartyKind kind,
                                                   const Uuid& tenant_id,
                                                   const std::optional<Uuid>& party,
                                                   const std::optional<Uuid>& location) {
  const auto b = conn.backend();
  const Streams& streams = kind == PartyKind::Customer ? kCustomer : kSupplier;
  // Eight statement pairs per back end, built once each.
  static std::mutex built_lock;
  static std::map<std::tuple<db::BackendKind, PartyKind, bool, bool>, std::array<std::string, 2>>
      built;
  const std::array<std::string, 2>* texts = nullptr;
  {
    // The lock covers the map alone, not the queries. The pointer taken under it stays valid
    // afterwards because std::map does not move its nodes and no entry is erased.
    std::lock_guard lock(built_lock);
    auto key = std::make_tuple(b, kind, party.has_value(), location.has_value());
    auto found = built.find(key);
    if (found == built.end())
      found =
          built.emplace(key, statements(b, streams, party.has_value(), location.has_value())).first;
    texts = &found->second;
  }
  db::Values values{db::uuid_value(b, tenant_id)};
  if (party) values.push_back(db::uuid_value(b, *party));
  if (location) values.push_back(db::uuid_value(b, *location));

  std::unordered_map<Uuid, Decimal> balances;
  for (const auto& sql : *texts) {
    for (const auto& row : conn.fetch_all(sql, values)) {
      // Grouping puts rows that name no party into one NULL group, which belongs to nobody's
      // balance.
      if (row.is_null("party_id")) continue;
      // The first sight of a party starts it at zero; the second statement then adds to the same
      // entry.
      Decimal& total = balances[db::uuid_column(row, "party_id")];
      add_joined(total, row.optional_text("raised"), 1);
      add_joined(total, row.optional_text("lowered"), -1);
    }
  }
  return balances;
}

bool kept_balances_present(db::Executor& conn) {
  return db::local_table_ready(conn, kPartyBalancesTable);
}

// The kept balances of the tenant's parties of `kind`: of one party, of the
// parties in `ids` (a JSON array of their ids) or of every party. A party
// whose kept rows do not hold its whole balance is added up from its rows.
std::unordered_map<Uuid, Decimal> kept_balances(db::Executor& conn, PartyKind kind,
                                                const Uuid& tenant_id,
                                                const std::optional<Uuid>& party,
                                                const std::optional<std::string>& ids,
                                                const std::optional<Uuid>& location) {
  const auto b = conn.backend();
  const std::string_view type = kind == PartyKind::Customer ? "customer" : "supplier";
  db::Values values{db::uuid_value(b, tenant_id), db::Value::text(std::string(type))};
  // typeof tells whether SQLite really stored an integer, since a column there may hold values of
  // other types.
  std::string sql = "SELECT party_id, balance, odd, typeof(balance) = 'integer' AS whole FROM " +
                    std::string(kPartyBalancesTable) + " WHERE tenant_id = $1 AND party_type = $2";
  if (party) {
    values.push_back(db::uuid_value(b, *party));
    sql += " AND party_id = $3";
  } else if (ids) {
    values.push_back(db::Value::text(*ids));
    sql += " AND party_id IN (SELECT value FROM json_each($3))";
  }
  if (location) {
    values.push_back(db::uuid_value(b, *location));
    // Counted after the push, so it is $4 behind a party or an id list and $3 otherwise.
    sql += " AND location_id = $" + std::to_string(values.size());
  }
  // Running sum over a party's kept rows, in units of 1/10000: 125000 is 12.5. Once `whole` is
  // false the number is no longer read.
  struct Sum {
    std::int64_t ten_thousandths = 0;
    bool whole = true;
  };
  std::unordered_map<Uuid, Sum> sums;
  for (const auto& row : conn.fetch_all(sql, values)) {
    Sum& sum = sums[db::uuid_column(row, "party_id")];
    if (!sum.whole) continue;
    // The order matters: `balance` is read as an integer only after `whole` has confirmed that it
    // is one. An overflowing sum is treated like an odd row and leads to a recount.
    if (row.i64("odd") != 0 || row.i64("whole") == 0 ||
        __builtin_add_overflow(sum.ten_thousandths, row.i64("balance"), &sum.ten_thousandths))
      sum.whole = false;
  }
  std::unordered_map<Uuid, Decimal> balances;
  for (const auto& [id, sum] : sums) {
    if (sum.whole) {
      balances.emplace(id, utils::decimal_from_scaled(sum.ten_thousandths));
    } else {
      // Recounts this one party under the same location filter. If no order or transaction counts,
      // nothing is added and the party is absent from the result.
      for (auto& [counted_id, balance] : counted_balances(conn, kind, tenant_id, id, location))
        balances.emplace(counted_id, balance);
    }
  }
  return balances;
}

}  // namespace

std::unordered_map<Uuid, Decimal> party_balances(db::Executor& conn, PartyKind kind,
                                                 const Uuid& tenant_id,
                                                 const std::optional<Uuid>& party,
                                                 const std::optional<Uuid>& location) {
  if (kept_balances_present(conn))
    return kept_balances(conn, kind, tenant_id, party, std::nullopt, location);
  return counted_balances(conn, kind, tenant_id, party, location);
}

// For a list longer than kPartiesReadOneByOne the map also holds parties that were not asked for,
// so look balances up by id instead of walking the result.
std::unordered_map<Uuid, Decimal> party_balances_of(db::Executor& conn, PartyKind kind,
                                                    const Uuid& tenant_id,
                                                    const std::vector<Uuid>& parties,
                                                    const std::optional<Uuid>& location) {
  if (parties.empty()) return {};
  if (kept_balances_present(conn)) {
    // The kept rows of the page's parties in one statement; of every party
    // for a long list (a seek each would cost more than the walk).
    if (parties.size() > kPartiesReadOneByOne)
      return kept_balances(conn, kind, tenant_id, std::nullopt, std::nullopt, location);
    // The ids travel as one bound text such as ["id1","id2"], so the statement keeps the same
    // placeholders however many there are.
    std::string ids = "[";
    for (const auto& party : parties) {
      if (ids.size() > 1) ids += ',';
      ids += '"' + party.to_string() + '"';
    }
    ids += ']';
    return kept_balances(conn, kind, tenant_id, std::nullopt, ids, location);
  }
  // Counting costs two statements per party, so a long list is served by a single pair over all
  // parties.
  if (parties.size() > kPartiesReadOneByOne)
    return counted_balances(conn, kind, tenant_id, std::nullopt, location);
  std::unordered_map<Uuid, Decimal> out;
  for (const auto& party : parties) {
    for (auto& [id, balance] : counted_balances(conn, kind, tenant_id, party, location))
      out.emplace(id, balance);
  }
  return out;
}

Decimal money4(const Decimal& value) {
  return Decimal::rescale(Decimal::round_half_away_from_zero(value, 4), 4);
}

Decimal balance_of(const std::unordered_map<Uuid, Decimal>& balances, const Uuid& party) {
  const auto found = balances.find(party);
  return money4(found == balances.end() ? Decimal() : found->second);
}

// The statement takes the tenant as $1 and the party as $2, and gives one row if any listed table
// refers to the party, else none. `rule.by` must hold at least one entry, or WHERE has no
// condition. Soft-deleted rows count as use too, as deleted_at is not looked at.
std::string party_in_use_sql(const domain::shared::lifecycle::InUse& rule) {
  std::string sql = "SELECT 1 AS found WHERE ";
  for (std::size_t i = 0; i < rule.by.size(); ++i) {
    const auto& by = rule.by[i];
    if (i > 0) sql += " OR ";
    sql += "EXISTS (SELECT 1 FROM " + std::string(by.table) + " WHERE tenant_id = $1 AND " +
           std::string(by.column) + " = $2";
    // The kinds are the declaration's own words, never a caller's text.
    if (!by.kind_column.empty())
      sql += " AND " + std::string(by.kind_column) + " = '" + std::string(by.kind) + "'";
    sql += ")";
  }
  return sql + " LIMIT 1";
}

}  // namespace ferrovane::persistence::trading
