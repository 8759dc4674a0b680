#include "persistence/trading/party_balances.hpp"

#include <string>

#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::trading {

namespace {

struct Streams {
  std::string_view orders;        // table
  std::string_view party_column;  // of the orders
  std::string_view order_party_type;
  std::string_view paid_direction;      // money that lowers the balance
  std::string_view charged_direction;   // money that raises it
  std::string_view charged_references;  // reference types of the latter
};

constexpr Streams kCustomer{"sales_orders", "customer_id",
                            "customer",     "in",
                            "out",          "('opening_balance', 'manual_charge', 'sales_return')"};
constexpr Streams kSupplier{"purchase_orders",
                            "supplier_id",
                            "supplier",
                            "out",
                            "in",
                            "('opening_balance', 'manual_charge')"};

std::string statement(const Streams& s, bool one_party, bool located) {
  // $1 tenant, then the party and the location when given.
  const std::string party_param = "$2";
  const std::string location_param = one_party ? "$3" : "$2";
  const std::string order_filters =
      (one_party ? " AND " + std::string(s.party_column) + " = " + party_param : std::string()) +
      (located ? " AND location_id = " + location_param : std::string());
  const std::string tx_filters = (one_party ? " AND party_id = " + party_param : std::string()) +
                                 (located ? " AND location_id = " + location_param : std::string());
  // The money movements in one pass: paid lowers the balance, the charged
  // references raise it.
  return "SELECT " + std::string(s.party_column) + " AS party_id, total_amount AS amount, 1 AS " +
         "sign FROM " + std::string(s.orders) +
         " WHERE tenant_id = $1 AND deleted_at IS NULL AND status NOT IN ('draft', 'cancelled')" +
         order_filters + " UNION ALL SELECT party_id, amount, CASE WHEN tx_type = '" +
         std::string(s.paid_direction) +
         "' THEN -1 ELSE 1 END FROM transactions WHERE tenant_id = $1 AND party_type = '" +
         std::string(s.order_party_type) +
         "' AND status = 'posted' AND deleted_at IS NULL AND (tx_type = '" +
         std::string(s.paid_direction) + "' OR (tx_type = '" + std::string(s.charged_direction) +
         "' AND reference_type IN " + std::string(s.charged_references) + "))" + tx_filters;
}

}  // namespace

std::unordered_map<Uuid, Decimal> party_balances(db::Executor& conn, PartyKind kind,
                                                 const Uuid& tenant_id,
                                                 const std::optional<Uuid>& party,
                                                 const std::optional<Uuid>& location) {
  // Four statement texts, built once each.
  static const std::string texts[2][2][2] = {
      {{statement(kCustomer, false, false), statement(kCustomer, false, true)},
       {statement(kCustomer, true, false), statement(kCustomer, true, true)}},
      {{statement(kSupplier, false, false), statement(kSupplier, false, true)},
       {statement(kSupplier, true, false), statement(kSupplier, true, true)}}};
  const auto b = conn.backend();
  db::Values values{db::uuid_value(b, tenant_id)};
  if (party) values.push_back(db::uuid_value(b, *party));
  if (location) values.push_back(db::uuid_value(b, *location));
  const std::string& sql =
      texts[kind == PartyKind::Customer ? 0 : 1][party ? 1 : 0][location ? 1 : 0];

  std::unordered_map<Uuid, Decimal> balances;
  for (const auto& row : conn.fetch_all(sql, values)) {
    if (row.is_null("party_id")) continue;
    const Uuid id = db::uuid_column(row, "party_id");
    Decimal amount = db::decimal_column(row, "amount");
    if (row.i64("sign") < 0) amount = -amount;
    Decimal& total = balances[id];
    auto sum = Decimal::checked_add(total, amount);
    if (!sum) throw db::Error::custom("Amount total overflow");
    total = sum.value();
  }
  return balances;
}

Decimal money4(const Decimal& value) {
  return Decimal::rescale(Decimal::round_half_away_from_zero(value, 4), 4);
}

Decimal balance_of(const std::unordered_map<Uuid, Decimal>& balances, const Uuid& party) {
  const auto found = balances.find(party);
  return money4(found == balances.end() ? Decimal() : found->second);
}

}  // namespace ferrovane::persistence::trading
