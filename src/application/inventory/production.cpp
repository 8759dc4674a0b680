/*
 * Carries production orders from draft to posted to cancelled, moving input stock out and output
 * stock in along the way. Each writing use case checks its permissions, opens a transaction, runs
 * its steps on it and commits last, so no step may commit by itself. The steps shared by several
 * use cases (persist, apply_update, post_in_transaction) take the open transaction, which lets
 * saving and posting be one unit. Posting leaves ledger rows that refer to the order, and
 * cancelling reads those rows back to reverse them. Order changes are written under the version of
 * the row loaded before, and each comes with an audit row.
 */
#include "application/inventory/production.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "application/inventory/production_rules.hpp"
#include "application/inventory/use_case_steps.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/inventory/inbound_cost.hpp"
#include "persistence/inventory/movement.hpp"
#include "persistence/inventory/stock_snapshot_repository.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "records/record.hpp"

namespace ferrovane::application::inventory::production {

namespace {

using domain::errors::InventoryError;
using domain::inventory::LedgerReferenceType;
using domain::inventory::MovementType;
using domain::shared::Timestamp;
using persistence::db::Executor;
using records::inventory::ProductionLineKind;
using records::inventory::ProductionLineRecord;

constexpr std::string_view kResource = "production_order";

// Does not return, which is why callers may use an optional's value right after refusing the empty
// case.
[[noreturn]] void refuse(std::string message) {
  throw InventoryError(InventoryError::Variant::Validation, std::move(message));
}

// How many stock units one `unit` of the product is; a unit the product does
// not have is refused as the save's unit check words it.
Decimal factor_of(Executor& on, const Uuid& tenant_id, const Uuid& product_id,
                  const Uuid& unit_id) {
  // Two failures end as Validation here: an InventoryError from the lookup is reworded around its
  // first payload text, and an empty result means the product has no such unit.
  std::optional<Decimal> factor;
  try {
    factor = persistence::inventory::stock_factor_for_unit(on, tenant_id, product_id, unit_id);
  } catch (const InventoryError& e) {
    refuse("Repository error: " + e.payload_text(0));
  }
  if (!factor) refuse("Not found: uom_edge not found for unit_id=" + unit_id.to_string());
  return *factor;
}

// A cost as stored: rounded to four places (halves away from zero) and
// written with all four.
Decimal four_places(const Decimal& value) {
  // For example 2.5 becomes 2.5000 and 1.23455 becomes 1.2346.
  return Decimal::rescale(Decimal::round_half_away_from_zero(value, 4), 4);
}

// `quantity` of `unit` in stock units, four places, halves away from zero.
Decimal in_stock_units(Executor& on, const Uuid& tenant_id, const Uuid& product_id,
                       const Uuid& unit_id, const Decimal& quantity) {
  // With a factor of 12, a quantity of 2.5 gives 30 stock units. The multiplication yields nothing
  // when the product cannot be represented, and that is refused. The range check comes after
  // rounding because the rounded value is the one used from here on.
  auto stock = Decimal::checked_mul(quantity, factor_of(on, tenant_id, product_id, unit_id));
  if (!stock) refuse(std::string(kDecimalRange));
  Decimal rounded = Decimal::round_half_away_from_zero(*stock, 4);
  ensure_decimal_19_4(rounded, true);
  return rounded;
}

// Every unit the order names belongs to its product: the output's, then each
// input's.
void resolve_line_products(Executor& on, const ProductionOrderRecord& order,
                           const std::vector<ProductionLineRecord>& lines) {
  // The factors are thrown away; the calls matter because factor_of refuses a unit that its
  // product does not have. Lines lacking a product or a unit are passed over here.
  factor_of(on, order.tenant_id, order.output_product_id, order.output_unit_id);
  for (const auto& line : lines) {
    if (line.product_id && line.unit_id) {
      factor_of(on, order.tenant_id, *line.product_id, *line.unit_id);
    }
  }
}

// Fills in what the request and the caller know. The costs and the posting time stay unset until
// post_in_transaction stamps them. Both timestamps come from one clock reading, so a fresh draft
// has equal created and updated times.
ProductionOrderRecord draft_of(const InventoryServices& services, const Uuid& tenant_id,
                               const Uuid& user_id, const ProductionOrderRequest& req) {
  ProductionOrderRecord order;
  order.id = services.ids.new_v7();
  order.tenant_id = tenant_id;
  order.location_id = req.location_id;
  order.production_date = req.production_date;
  order.output_product_id = req.output_product_id;
  order.output_unit_id = req.output_unit_id;
  order.output_quantity = req.output_quantity;
  order.notes = req.notes;
  order.created_by = user_id;
  order.status = ProductionStatus::Draft;
  order.created_at = order.updated_at = services.clock.now();
  return order;
}

// The new draft with its lines, checked; nothing is written.
std::pair<ProductionOrderRecord, std::vector<ProductionLineRecord>> prepare(
    const InventoryServices& services, const Uuid& tenant_id, const Uuid& user_id,
    const ProductionOrderRequest& req) {
  // Reads through the shared handle because it runs before the transaction is opened: a refused
  // request never starts one.
  ProductionOrderRecord order = draft_of(services, tenant_id, user_id, req);
  // The empty list says there are no earlier lines; apply_update passes the stored ones in this
  // place.
  auto lines = build_lines(req.line_items, {}, services.ids);
  validate_input(order, lines);
  resolve_line_products(services.shared_db, order, lines);
  return {std::move(order), std::move(lines)};
}

// The record returned by insert, not the one passed in, is audited and handed on, so callers must
// go on with the result. The audit row has no before state.
ProductionOrderRecord persist(const InventoryServices& services, const Repository& orders,
                              Executor& tx, const ProductionOrderRecord& order,
                              const std::vector<ProductionLineRecord>& lines) {
  ProductionOrderRecord created = orders.insert(tx, order, lines);
  detail::write_audit(services, tx, created.tenant_id, created.created_by, std::string(kCreate),
                      std::string(kResource), created.id, std::nullopt, records::to_value(created));
  return created;
}

// Expects an open transaction and leaves the commit to the caller, so update can commit right away
// while update_and_post goes on to post first.
ProductionOrderRecord apply_update(const InventoryServices& services, const Repository& orders,
                                   Executor& tx, const Uuid& tenant_id, const Uuid& user_id,
                                   const Uuid& id, const UpdateProductionOrderRequest& req) {
  const ProductionOrderRecord before = orders.lock_and_load(tx, tenant_id, id);
  // The status is tested before the version, so editing a posted order reports the status even if
  // the caller's version is stale too.
  if (before.status != ProductionStatus::Draft) {
    throw InventoryError(InventoryError::Variant::InvalidStatusTransition,
                         std::string(records::inventory::to_text(before.status)), "updated");
  }
  // If the stored row is at version 5 and the request was made from version 4, someone else saved
  // in between and nothing is overwritten.
  if (before.version != req.version)
    throw InventoryError(InventoryError::Variant::ConcurrentChange);
  // Starts from the stored row so that fields the request does not carry, such as the number, the
  // creator and the status, survive. The lines are cleared because they travel to the repository
  // as a separate argument.
  ProductionOrderRecord order = before;
  order.line_items.clear();
  order.location_id = req.order.location_id;
  order.production_date = req.order.production_date;
  order.output_product_id = req.order.output_product_id;
  order.output_unit_id = req.order.output_unit_id;
  order.output_quantity = req.order.output_quantity;
  order.notes = req.order.notes;
  order.updated_at = services.clock.now();
  // The stored lines are handed over along with the requested ones. Line ids matter beyond this
  // save: posting derives the identity of each input movement from its line's id.
  auto lines = build_lines(req.order.line_items, before.line_items, services.ids);
  validate_input(order, lines);
  resolve_line_products(tx, order, lines);
  ProductionOrderRecord after = orders.update(tx, order, lines, req.version);
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kUpdate),
                      std::string(kResource), id, records::to_value(before),
                      records::to_value(after));
  return after;
}

// Takes the quantity's sign as given: callers pass a negative quantity for goods leaving and a
// positive one for goods arriving. Location and reference come from the order, which is how
// posted_movements finds the rows again.
persistence::inventory::StockMovement movement_of(const InventoryServices& services,
                                                  const ProductionOrderRecord& order,
                                                  const Uuid& user_id, const Uuid& product_id,
                                                  const Decimal& quantity, MovementType type,
                                                  const Decimal& unit_cost, const Timestamp& at) {
  persistence::inventory::StockMovement m;
  m.id = services.ids.new_v7();
  m.tenant_id = order.tenant_id;
  m.product_id = product_id;
  m.location_id = order.location_id;
  m.movement_type = type;
  m.quantity = quantity;
  m.unit_cost = unit_cost;
  m.reference_type = LedgerReferenceType::ProductionOrder;
  m.reference_id = order.id;
  m.notes = "Production " + order.production_number;
  m.performed_by = user_id;
  m.performed_at = at;
  return m;
}

// An order is posted once (from draft) and cancelled once (from posted), so
// each movement either change writes takes the identity of what it is for
// (an input line, the output, the movement a cancellation reverses): the
// change made on two devices apart moves the goods once. None is posted when
// its live row is held already (the other device's, pulled).
std::optional<persistence::inventory::MovementPosting> post_once(
    const InventoryServices& services, Executor& tx, persistence::inventory::StockMovement m,
    persistence::schema::StockEvent event, const Uuid& what) {
  // The id step works on a list and may remove entries from it, hence a list of one. An empty list
  // afterwards means the movement is already held.
  std::vector<persistence::inventory::StockMovement> one{std::move(m)};
  persistence::inventory::take_computed_ids(
      tx, one, {persistence::schema::stock_movement_purpose(event, what)});
  // Not an error: the caller carries on with the rest of the order, and there is no posting result
  // to look at.
  if (one.empty()) return std::nullopt;
  return persistence::inventory::post_movement(tx, one.front(), services.clock, services.ids);
}

// `written`, when given, is the order as this transaction has just written
// and read it back (a create and post): it is not read a second time.
ProductionPostResult post_in_transaction(const InventoryServices& services,
                                         const Repository& orders, Executor& tx,
                                         const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
                                         const ProductionOrderRecord* written = nullptr) {
  // Without `written` the row is locked and loaded here, so two posts of the same order cannot
  // both start from the draft.
  const ProductionOrderRecord before =
      written != nullptr ? *written : orders.lock_and_load(tx, tenant_id, id);
  // Comes before any movement is written; an order that may not become posted leaves the ledger
  // untouched.
  ensure_status_transition(before.status, ProductionStatus::Posted);
  ProductionOrderRecord order = before;
  std::vector<ProductionLineRecord> lines = before.line_items;
  order.line_items.clear();
  // The stored draft is validated again, since posting is a separate step that may come long after
  // the save.
  validate_input(order, lines);
  // One reading serves the movements, the posting time and the update time, so they all agree.
  const Timestamp now = services.clock.now();

  ProductionPostResult result;
  std::vector<std::pair<Decimal, Decimal>> stock_costs;  // per stock unit
  for (auto& line : lines) {
    // Only input lines take stock out and feed the material cost.
    if (line.line_kind != ProductionLineKind::Input) continue;
    if (!line.product_id) refuse(std::string(kNoInputProduct));
    if (!line.stock_quantity || !line.unit_id) refuse(std::string(kNoInputQuantity));
    const Decimal quantity =
        in_stock_units(tx, tenant_id, *line.product_id, *line.unit_id, *line.stock_quantity);
    // A product with no known inbound cost is consumed at zero rather than refused.
    const Decimal cost = four_places(
        persistence::inventory::inbound_cost(tx, tenant_id, *line.product_id).value_or(Decimal()));
    ensure_decimal_19_4(cost, false);
    // Consuming 5 stock units posts a quantity of -5. The identity comes from the line, not the
    // product, so two lines for the same product give two separate movements.
    const auto posted =
        post_once(services, tx,
                  movement_of(services, order, user_id, *line.product_id, quantity.negated(),
                              MovementType::ProductionOut, cost, now),
                  persistence::schema::StockEvent::ProductionInput, line.id);
    // Stamped on the line so that the update below stores what the input cost at posting time.
    line.unit_cost = cost;
    // Added even when post_once found the movement already held; otherwise the output's cost would
    // miss that input. The quantity is kept positive here, unlike in the movement.
    stock_costs.emplace_back(quantity, cost);
    // Stock going below zero does not stop the posting. The product is reported in the result,
    // once even when several of its lines go negative.
    if (posted && posted->is_negative) {
      bool listed = false;
      for (const auto& p : result.negative_stock_product_ids)
        listed = listed || p == *line.product_id;
      if (!listed) result.negative_stock_product_ids.push_back(*line.product_id);
    }
  }
  // Has to follow the loop, which is where the input lines get their unit costs. The return value
  // is not used.
  collect_input_costs(lines);
  const Decimal output = in_stock_units(tx, tenant_id, order.output_product_id,
                                        order.output_unit_id, order.output_quantity);
  // Computed from the per-stock-unit pairs, so the output is converted to stock units first. The
  // first value is the whole material cost, the second the cost of one stock unit of output.
  const auto costs = compute_costs(stock_costs, output);
  if (!costs) refuse("Validation error: " + costs.error());
  const Decimal material = four_places(costs->first);
  const Decimal unit_cost = four_places(costs->second);
  ensure_decimal_19_4(material, false);
  ensure_decimal_19_4(unit_cost, false);
  // Identified by the order itself, as an order has a single output. The movement carries the unit
  // cost as computed, while the order stores it rounded to four places.
  post_once(services, tx,
            movement_of(services, order, user_id, order.output_product_id, output,
                        MovementType::ProductionIn, costs->second, now),
            persistence::schema::StockEvent::ProductionOutput, order.id);
  order.status = ProductionStatus::Posted;
  order.material_cost = material;
  order.unit_cost = unit_cost;
  order.posted_at = now;
  order.updated_at = now;
  // Written under the version read at the start of this step, not one sent by the caller.
  result.order = orders.update(tx, order, lines, before.version);
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kPost), std::string(kResource),
                      id, records::to_value(before), records::to_value(result.order));
  return result;
}

// The movements a posting wrote, in the order written.
struct Posted {
  // Cancelling derives the reversal's identity from this id.
  Uuid id;
  Uuid product_id;
  MovementType type;
  // Signed as in the ledger: negative for inputs taken out, positive for the output put in.
  Decimal quantity;
  std::optional<Decimal> unit_cost;
};

// Reversals refer to the order in the same way as the movements they reverse, so this must run
// before a cancellation posts its own; afterwards the query would return both.
std::vector<Posted> posted_movements(Executor& tx, const Uuid& tenant_id, const Uuid& id) {
  try {
    const auto b = tx.backend();
    std::vector<Posted> out;
    for (const auto& row : tx.fetch_all(
             "SELECT id, product_id, movement_type, quantity, unit_cost FROM inventory_ledger "
             "WHERE "
             "tenant_id = $1 AND reference_type = 'production_order' AND reference_id = $2 AND "
             "deleted_at IS NULL ORDER BY id",
             {persistence::db::uuid_value(b, tenant_id), persistence::db::uuid_value(b, id)})) {
      const std::string type = row.text("movement_type");
      // Any type other than production_in is read as an outgoing movement.
      out.push_back(
          {persistence::db::uuid_column(row, "id"), persistence::db::uuid_column(row, "product_id"),
           type == "production_in" ? MovementType::ProductionIn : MovementType::ProductionOut,
           persistence::db::decimal_column(row, "quantity"),
           persistence::db::optional_decimal_column(row, "unit_cost")});
    }
    return out;
  } catch (const persistence::db::Error& e) {
    throw detail::internal(e.what());
  }
}

}  // namespace

std::vector<ProductionOrderRecord> list(const InventoryServices& services, const Repository& orders,
                                        const Uuid& tenant_id,
                                        const std::optional<Uuid>& location_id) {
  require_permission(services, kList);
  return orders.list(tenant_id, location_id);
}

ProductionOrderRecord get(const InventoryServices& services, const Repository& orders,
                          const Uuid& tenant_id, const Uuid& id) {
  require_permission(services, kRead);
  auto found = orders.find(services.shared_db, tenant_id, id);
  if (!found) throw InventoryError(InventoryError::Variant::ProductionOrderNotFound);
  return std::move(*found);
}

// Validation happens before the transaction and the insert inside it; the returned record is the
// one the repository gave back.
ProductionOrderRecord create(const InventoryServices& services, const Repository& orders,
                             const Uuid& tenant_id, const Uuid& user_id,
                             const ProductionOrderRequest& req) {
  require_permission(services, kCreate);
  auto [order, lines] = prepare(services, tenant_id, user_id, req);
  auto tx = detail::begin(services);
  ProductionOrderRecord created = persist(services, orders, tx, order, lines);
  detail::commit(tx);
  return created;
}

// Unlike create, the checks run inside the transaction, because they depend on the locked stored
// row and its lines.
ProductionOrderRecord update(const InventoryServices& services, const Repository& orders,
                             const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
                             const UpdateProductionOrderRequest& req) {
  require_permission(services, kUpdate);
  auto tx = detail::begin(services);
  ProductionOrderRecord after = apply_update(services, orders, tx, tenant_id, user_id, id, req);
  detail::commit(tx);
  return after;
}

void remove(const InventoryServices& services, const Repository& orders, const Uuid& tenant_id,
            const Uuid& user_id, const Uuid& id) {
  require_permission(services, kDelete);
  auto tx = detail::begin(services);
  const ProductionOrderRecord before = orders.lock_and_load(tx, tenant_id, id);
  namespace lifecycle = domain::shared::lifecycle;
  // The lifecycle table decides which statuses allow deletion, so the rule is changed there and
  // not here.
  if (!lifecycle::allows(lifecycle::kProductionOrder, records::inventory::to_text(before.status),
                         lifecycle::kDeleted)) {
    throw InventoryError(InventoryError::Variant::InvalidStatusTransition,
                         std::string(records::inventory::to_text(before.status)), "deleted");
  }
  // The version comes from the row just locked, since the caller sends none. The audit row keeps
  // only the state before.
  orders.soft_delete(tx, tenant_id, id, before.version);
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kDelete),
                      std::string(kResource), id, records::to_value(before), std::nullopt);
  detail::commit(tx);
}

ProductionPostResult post(const InventoryServices& services, const Repository& orders,
                          const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  require_permission(services, kPost);
  auto tx = detail::begin(services);
  ProductionPostResult result = post_in_transaction(services, orders, tx, tenant_id, user_id, id);
  detail::commit(tx);
  return result;
}

ProductionOrderRecord cancel(const InventoryServices& services, const Repository& orders,
                             const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  require_permission(services, kCancel);
  auto tx = detail::begin(services);
  const ProductionOrderRecord before = orders.lock_and_load(tx, tenant_id, id);
  // Tested before the ledger is read, so an order that may not be cancelled stops here.
  ensure_status_transition(before.status, ProductionStatus::Cancelled);
  ProductionOrderRecord order = before;
  order.line_items.clear();
  std::vector<Posted> movements = posted_movements(tx, tenant_id, id);
  // In the order the posting wrote them: its lines' order (the ids, derived
  // from the lines, say nothing of it).
  const auto line_of = [&](const Posted& m) {
    // Gives the position of the first input line for the movement's product. With input lines A
    // and B, a movement of B gets 1; one that matches no input line gets 2, the line count, and
    // sorts last.
    std::size_t at = 0;
    for (const auto& line : before.line_items) {
      if (line.line_kind == ProductionLineKind::Input && line.product_id == m.product_id) break;
      ++at;
    }
    return at;
  };
  // Stability matters when two lines share a product: their movements compare equal and stay in
  // the id order of the query.
  std::stable_sort(movements.begin(), movements.end(),
                   [&](const Posted& x, const Posted& y) { return line_of(x) < line_of(y); });
  // The output the posting put in must still be there, all of it.
  Decimal output;
  for (const auto& m : movements) {
    if (m.type == MovementType::ProductionIn && m.product_id == order.output_product_id) {
      output = output + m.quantity;
    }
  }
  const Decimal on_hand = persistence::inventory::read_on_hand(
      tx, tenant_id, order.output_product_id, order.location_id);
  // If 10 were produced and only 8 are left at the location, cancelling is refused with both
  // figures; exactly 10 is enough. This runs before the first reversal is posted.
  if (on_hand < output) {
    throw InventoryError(InventoryError::Variant::InsufficientStock, output.to_string(),
                         on_hand.to_string());
  }
  const Timestamp now = services.clock.now();
  // From here to the cost collection the stored order must prove complete: a stamped unit cost and
  // a product on each input line. A failure leaves the ledger as it was.
  require_stamped_unit_cost(order.unit_cost);
  for (const auto& line : before.line_items) {
    if (line.line_kind != ProductionLineKind::Input) continue;
    if (!line.product_id) refuse(std::string(kNoInputProduct));
  }
  collect_input_costs(before.line_items);
  // The output back out first, then every input back in, each at the cost
  // it was posted with.
  for (const bool output_first : {true, false}) {
    // The list is walked twice: the first pass takes only the ProductionIn movements, the second
    // only the others. Within each pass the sorted line order holds.
    for (const auto& m : movements) {
      if ((m.type == MovementType::ProductionIn) != output_first) continue;
      // Negation undoes either direction: an input of -5 returns as +5, an output of +10 leaves as
      // -10. The movement type stays that of the original, so the sign alone tells a reversal
      // apart. A missing unit cost counts as zero.
      post_once(services, tx,
                movement_of(services, order, user_id, m.product_id, m.quantity.negated(), m.type,
                            m.unit_cost.value_or(Decimal()), now),
                persistence::schema::StockEvent::ProductionCancellation, m.id);
    }
  }
  order.status = ProductionStatus::Cancelled;
  order.updated_at = now;
  // The lines go back as they were loaded, and the order keeps its costs and posting time, so a
  // cancelled order still shows what was posted.
  ProductionOrderRecord after = orders.update(tx, order, before.line_items, before.version);
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kCancel),
                      std::string(kResource), id, records::to_value(before),
                      records::to_value(after));
  detail::commit(tx);
  return after;
}

ProductionPostResult create_and_post(const InventoryServices& services, const Repository& orders,
                                     const Uuid& tenant_id, const Uuid& user_id,
                                     const ProductionOrderRequest& req) {
  // Both permissions are required up front, so a user who may create but not post leaves no draft
  // behind.
  require_permission(services, kCreate);
  require_permission(services, kPost);
  auto [order, lines] = prepare(services, tenant_id, user_id, req);
  auto tx = detail::begin(services);
  const ProductionOrderRecord created = persist(services, orders, tx, order, lines);
  // Posting starts from the record just inserted, whose version the status update then builds on.
  // The audit trail gets a create row and a post row, as with two separate calls.
  ProductionPostResult result =
      post_in_transaction(services, orders, tx, tenant_id, user_id, created.id, &created);
  detail::commit(tx);
  return result;
}

ProductionPostResult update_and_post(const InventoryServices& services, const Repository& orders,
                                     const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
                                     const UpdateProductionOrderRequest& req) {
  require_permission(services, kUpdate);
  require_permission(services, kPost);
  auto tx = detail::begin(services);
  // The returned order is not needed: posting loads the row again in the same transaction and so
  // sees the new lines and version. The single commit comes after both, so the edit is not
  // committed without the posting.
  apply_update(services, orders, tx, tenant_id, user_id, id, req);
  ProductionPostResult result = post_in_transaction(services, orders, tx, tenant_id, user_id, id);
  detail::commit(tx);
  return result;
}

}  // namespace ferrovane::application::inventory::production
