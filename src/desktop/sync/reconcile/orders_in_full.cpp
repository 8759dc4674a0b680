/*
 * Moves orders to their next state once the local database shows them filled, in two phases joined
 * by a set of table and id pairs. The first phase, note_filled_orders, collects candidates from
 * pulled changes without touching the database; the second, move_filled_orders, judges each
 * candidate through order_filled and updates those that pass. Table, column and state names come
 * from the lifecycle declarations, so the same queries serve every declared kind of order.
 * Judging, updating, commission refresh and change capture share one transaction, committed only
 * when at least one order moved.
 */
#include "desktop/sync/reconcile/orders_in_full.hpp"

#include <exception>
#include <optional>
#include <string>

#include "application/trading/commission.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "desktop/sync/change_capture/change_set.hpp"
#include "desktop/sync/pull/pull.hpp"
#include "desktop/sync/state/device_state.hpp"
#include "domain/errors/error_kind.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/queue.hpp"

namespace ferrovane::desktop::sync::reconcile {

namespace {

namespace db = persistence::db;
namespace lg = desktop::logging;
namespace lifecycle = domain::shared::lifecycle;
using domain::errors::ErrorKind;
using domain::shared::Decimal;
using domain::shared::Uuid;

// Identifiers cannot be bound as statement parameters, so they go into the SQL text. Pass only
// names from the lifecycle declarations, never a value read from a row or a pulled change.
std::string quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

// Figures arrive as text and are compared as Decimal, not floating point. One that does not parse
// throws, which ends the whole run rather than skipping the order.
Decimal filled_figure(const db::Row& row, const char* column) {
  const auto d = db::parse_decimal_text(row.text(column));
  if (!d) throw ErrorKind::internal(std::string("filled order figure: ") + d.error());
  return d.value();
}

// Whether the order `id` of `rule` is to move on: in its `from` state, live,
// nothing of it waiting in the queue, every counted line filled and every
// row of it final.
bool order_filled(db::Executor& tx, const lifecycle::FilledBy& rule, const db::Value& tenant,
                  const std::string& id) {
  const db::Value order = db::Value::text(id);
  // Requiring the `from` state makes a repeated run harmless: an order already moved no longer
  // matches and is not moved twice.
  const auto held = tx.fetch_optional("SELECT 1 FROM " + quoted(rule.record.table) +
                                          " WHERE tenant_id = $1 AND id = $2 AND deleted_at IS "
                                          "NULL AND " +
                                          quoted(rule.record.column) + " = $3",
                                      {tenant, order, db::Value::text(std::string(rule.from))});
  if (!held) return false;
  const std::string lines = quoted(rule.lines);
  const std::string column = quoted(rule.column);
  std::string waiting =
      "SELECT 1 FROM sync_outbox o WHERE o.tenant_id = $1 AND ((o.table_name = $3 AND "
      "o.record_id = $2) OR (o.table_name = $4 AND o.record_id IN (SELECT id FROM " +
      lines + " WHERE tenant_id = $1 AND " + column + " = $2))";
  // The order of these values fixes the placeholder numbers: $3 is the order's table, $4 the
  // lines' table, and $5 is added only together with the clause that uses it.
  db::Values values{tenant, order, db::Value::text(std::string(rule.record.table)),
                    db::Value::text(std::string(rule.lines))};
  if (!rule.rows.empty()) {
    waiting += " OR (o.table_name = $5 AND o.record_id IN (SELECT id FROM " + quoted(rule.rows) +
               " WHERE tenant_id = $1 AND " + quoted(rule.rows_column) + " = $2))";
    values.push_back(db::Value::text(std::string(rule.rows)));
  }
  waiting += ") LIMIT 1";
  // The query filters neither the entry's status nor deleted lines and rows, so a refused entry,
  // or one for a line already marked deleted, holds the order back too.
  if (tx.fetch_optional(waiting, values)) return false;
  std::string counted = "SELECT CAST(" + quoted(rule.figure) + " AS TEXT) AS figure, CAST(" +
                        quoted(rule.whole) + " AS TEXT) AS whole FROM " + lines +
                        " WHERE tenant_id = $1 AND " + column + " = $2 AND deleted_at IS NULL";
  // Where the declaration names a `counted` column, lines holding null there are ignored and
  // cannot keep the order open.
  if (!rule.counted.empty()) counted += " AND " + quoted(rule.counted) + " IS NOT NULL";
  const auto rows = tx.fetch_all(counted, {tenant, order});
  // Without this check an order with no counted lines would pass the loop below and move on empty.
  if (rows.empty()) return false;
  // One short line is enough to stop: with lines at 10 of 10 and 3 of 5, the second gives 3 < 5
  // and the order stays. A line at 12 of 10 counts as filled.
  for (const auto& r : rows)
    if (filled_figure(r, "figure") < filled_figure(r, "whole")) return false;
  // Unlike the lines, an absence of live rows does not stop the order; only a row outside the
  // final states does.
  if (!rule.rows.empty()) {
    for (const auto& r :
         tx.fetch_all("SELECT status FROM " + quoted(rule.rows) + " WHERE tenant_id = $1 AND " +
                          quoted(rule.rows_column) + " = $2 AND deleted_at IS NULL",
                      {tenant, order})) {
      bool final = false;
      for (const auto s : rule.rows_final) final = final || r.text("status") == s;
      if (!final) return false;
    }
  }
  return true;
}

// Returns the declaration's own address, not a copy, which the caller relies on when it compares
// pointers. The first match wins, so a second declaration for the same table would not be judged.
const lifecycle::FilledBy* filled_rule_of(std::string_view table) {
  for (const auto* rule : lifecycle::kFilledBy)
    if (rule->record.table == table) return rule;
  return nullptr;
}

}  // namespace

void note_filled_orders(const std::vector<records::cloud::PullChangeRow>& page,
                        std::set<FilledOrder>& orders) {
  for (const auto& c : page) {
    for (const auto* rule : lifecycle::kFilledBy) {
      const std::string table(rule->record.table);
      if (c.table == rule->record.table) {
        orders.emplace(table, c.id);
        continue;
      }
      // Names the field of the changed row that holds its order's id; it stays empty when the
      // change does not concern this rule.
      std::string_view column;
      if (c.table == rule->lines) column = rule->column;
      if (!rule->rows.empty() && c.table == rule->rows) column = rule->rows_column;
      // A change without an object payload cannot name its order, so it adds no candidate.
      if (column.empty() || !c.data || !c.data->is_object()) continue;
      const auto found = c.data->find(std::string(column));
      if (found != c.data->end() && found->is_string())
        orders.emplace(table, found->get<std::string>());
    }
  }
}

std::uint64_t move_filled_orders(db::Pool& pool, const Uuid& tenant, const std::string& user_id,
                                 const std::string& device_id,
                                 const std::set<FilledOrder>& orders) {
  const auto user = Uuid::parse(user_id);
  if (!user || orders.empty()) return 0;
  try {
    auto tx = pool.begin(db::TransactionMode::Immediate);
    if (persistence::local::sync_outbox::recovery_active(tx, tenant)) return 0;
    const db::Value tenant_value = db::Value::text(tenant.to_string());
    change_capture::start(tx);
    change_capture::ChangeCapture changes(tx, {tenant, *user, device_id}, true);
    // The moves only make this device's orders follow what the cloud holds:
    // no change of the user's own, they give way to the server's rows where
    // it refuses them (commands/sync give_way_to_the_server).
    changes.only_follows_the_cloud();
    // An order the server would not take from this user (one who may not
    // write its table, which grants the commissions a completion earns too)
    // is left to those who may: his device takes their move as pulled.
    const std::string now = state::sync_now_text();
    std::uint64_t moved = 0;
    for (const auto& [table, id] : orders) {
      const auto* rule = filled_rule_of(table);
      if (rule == nullptr ||
          !persistence::local::sync_outbox::user_may_follow(tx, tenant, *user,
                                                            rule->record.table) ||
          !order_filled(tx, *rule, tenant_value, id))
        continue;
      // The state need not be tested again here, since order_filled read it in this same
      // transaction.
      tx.execute("UPDATE " + quoted(rule->record.table) + " SET " + quoted(rule->record.column) +
                     " = $3, version = version + 1, updated_at = $4 WHERE tenant_id = $1 AND id = "
                     "$2",
                 {tenant_value, db::Value::text(id), db::Value::text(std::string(rule->to)),
                  db::Value::text(now)});
      // The refresh runs on the same transaction, before the change set is recorded, so its writes
      // commit or vanish with the move.
      if (rule == &lifecycle::kSalesOrderDeliveredInFull) {
        if (const auto order = Uuid::parse(id))
          application::trading::commission::refresh_order_commissions(
              tx, domain::shared::SystemClock(), tenant, *order);
      }
      lg::write(lg::Level::info, pull::kPullLogTarget,
                "sync pull: moved on an order its lines filled apart",
                {{"table", table}, {"record_id", id}, {"status", std::string(rule->to)}});
      ++moved;
    }
    if (moved == 0) return 0;
    // Must come after the last update and before the commit, so the moves and their recorded
    // changes are kept together.
    changes.record_change_set();
    tx.commit();
    return moved;
  } catch (const ErrorKind&) {
    // Rethrown untouched so that its kind and message survive; the handler below would wrap it as
    // internal.
    throw;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("filled orders failed: ") + e.what());
  }
}

}  // namespace ferrovane::desktop::sync::reconcile
