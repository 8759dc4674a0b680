// One delivery dispatched and delivered on two devices while they are
// apart, through the real commands, then synced through the stand-in (both
// stores): the delivery itself meets a version conflict on the second
// device, and the rows its status change wrote on the side land on the
// server once, not once per device: the goods it takes out of stock, the
// commission it earns. The delivery and the order it ships wait on the
// second device for the user to settle.
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <tuple>

#include "desktop/error/command_error.hpp"
#include "desktop/sync/apply/apply.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/record_limits.hpp"
#include "integration/sync/sync_device.hpp"
#include "persistence/db/row_readers.hpp"
#include "support/log_capture.hpp"
#include "support/self_child.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;

// What the child of the restart test is told, and the PC it plays.
constexpr const char* kRestartDbEnv = "FV_SIDE_EFFECTS_RESTART_DB";
constexpr const char* kRestartUrlEnv = "FV_SIDE_EFFECTS_RESTART_URL";
constexpr const char* kRestartedDevice = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0c3";

class SyncSideEffectsTest : public TwoDeviceTest {
 protected:
  void SetUp() override {
    synced_at_set_up_ = true;
    TwoDeviceTest::SetUp();
  }

  // `d`'s entry of `record` refused `code` (and `text`, where given); retried,
  // it is judged again against the server's row and refused the same (the
  // queue sends the whole of its step again). Where `pieces` (other rows of
  // the refused step) are given, the rest of the step is discarded first and
  // each piece, retried on its own (built on the server's copy its refusal
  // carried back, its own data as it was), is refused with its first
  // refusal's code and text, after `cause_gone` (where given) takes away
  // what refused the step. Then every failed entry of `d` is discarded,
  // each refused `code` or one of `also` (a record's discard takes its lines
  // along, and the entries of its dependants where the server holds it
  // deleted), and both devices synced.
  void refused_retried_discarded(Device& d, const std::string& record, const std::string& code,
                                 const std::string& text = "",
                                 const std::set<std::string>& also = {},
                                 const std::vector<std::string>& pieces = {},
                                 const std::function<void()>& cause_gone = {}) {
    const auto refused = std::make_pair(std::string("failed"), code);
    const auto message_of = [&](const std::string& of) {
      return d.pool()
          .fetch_one(
              "SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE record_id = $1",
              {db::Value::text(of)})
          .text("m");
    };
    const auto message = [&] { return message_of(record); };
    ASSERT_EQ(d.entry(record), refused);
    if (!text.empty()) {
      EXPECT_EQ(message(), text);
    }
    answered(d, "retry_sync_queue_item", {{"id", d.entry_id(record)}});
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
    EXPECT_EQ(d.entry(record), refused);
    if (!text.empty()) {
      EXPECT_EQ(message(), text);
    }
    // Discards the failed entries of `d` but `kept`'s.
    const auto discard_failed = [&](const std::set<std::string>& kept) {
      for (int left = 20; left > 0; --left) {
        std::optional<db::Row> failed;
        for (auto& row : d.pool().fetch_all(
                 "SELECT id, table_name, record_id, COALESCE(last_error_code, '') AS code FROM "
                 "sync_outbox WHERE status = 'failed' ORDER BY created_at, id"))
          if (!kept.contains(row.text("record_id"))) {
            failed = std::move(row);
            break;
          }
        if (!failed) return;
        if (!also.contains(failed->text("code"))) {
          EXPECT_EQ(failed->text("code"), code) << failed->text("table_name");
        }
        const auto answer = d.command("discard_sync_queue_item",
                                      {{"id", failed->text("id")}, {"takeChildren", true}});
        ASSERT_TRUE(answer.ok) << answer.json_text;
      }
    };
    if (!pieces.empty()) {
      const std::set<std::string> kept(pieces.begin(), pieces.end());
      std::map<std::string,
               std::pair<std::optional<std::pair<std::string, std::string>>, std::string>>
          first;
      for (const auto& piece : pieces) {
        first[piece] = {d.entry(piece), message_of(piece)};
        ASSERT_TRUE(first[piece].first.has_value() && first[piece].first->first == "failed")
            << piece;
      }
      ASSERT_NO_FATAL_FAILURE(discard_failed(kept));
      if (cause_gone) {
        ASSERT_NO_FATAL_FAILURE(cause_gone());
      }
      for (const auto& piece : pieces) {
        SCOPED_TRACE("retried alone: " + piece);
        answered(d, "retry_sync_queue_item", {{"id", d.entry_id(piece)}});
        due_now(d);
        EXPECT_EQ(d.cycle(), std::nullopt);
        EXPECT_EQ(d.entry(piece), first[piece].first);
        EXPECT_EQ(message_of(piece), first[piece].second);
      }
    }
    ASSERT_NO_FATAL_FAILURE(discard_failed({}));
    cycle_both();
  }

  json server_dump() { return get("/__standin/sync/rows").body; }

  // What the workspaces here start from, on device A: the product in pieces
  // and the Main branch with 100 of it received, a customer and what `more`
  // writes; then both devices synced and the receipt's snapshot on each, as a
  // pulling device works it out.
  void a_base_workspace(const std::function<void(Device&, const std::string&)>& more) {
    Device& a = *a_;
    const std::string tenant = a.tenant().to_string();
    a.create_unit(unit_, "pcs");
    a.create_product(product_, "TEA-1", unit_, level_id(903));
    a.write_captured(
        "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
        {db::Value::text(location_), db::Value::text(tenant)});
    more(a, tenant);
    a.write_captured(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
        {db::Value::text(level_id(906)), db::Value::text(tenant), db::Value::text(product_),
         db::Value::text(location_), db::Value::text(a.user().to_string())});
    customer_ = level_id(907);
    a.create_customer(customer_, "Bilal Traders");
    cycle_both();
    for (Device* d : {a_.get(), b_.get()}) {
      d->pool().execute(
          "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
          "quantity_reserved) VALUES ($1, $2, $3, $4, '100', '0') ON CONFLICT DO NOTHING",
          {db::Value::text(level_id(908)), db::Value::text(tenant), db::Value::text(product_),
           db::Value::text(location_)});
    }
  }

  // A workspace on device A, synced to both: a branch with 100 pieces of a
  // product whose commission rule pays 0.50 a piece, a customer, a driver,
  // two salesmen, and a confirmed order of 24 pieces at 5.00 with Sami
  // (product based, the whole share) and Uzma (fixed 25) on it, and a
  // planned delivery of all 24.
  void a_workspace() {
    a_base_workspace([this](Device& a, const std::string& tenant) {
      a.write_captured(
          "INSERT INTO commission_rules (id, tenant_id, name, unit_id) VALUES ($1, $2, 'Tea', $3)",
          {db::Value::text(level_id(904)), db::Value::text(tenant), db::Value::text(unit_)});
      a.write_captured(
          "INSERT INTO commission_rule_tiers (id, tenant_id, rule_id, min_price, amount_per_unit) "
          "VALUES ($1, $2, $3, '0', '0.50')",
          {db::Value::text(level_id(905)), db::Value::text(tenant),
           db::Value::text(level_id(904))});
      a.write_captured(
          "UPDATE products SET commission_rule_id = $1, version = version + 1 WHERE id = $2",
          {db::Value::text(level_id(904)), db::Value::text(product_)});
      for (const auto& [id, name] : {std::pair{sami_, "Sami"}, std::pair{uzma_, "Uzma"}}) {
        a.write_captured(
            "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, $3, $3)",
            {db::Value::text(id), db::Value::text(tenant), db::Value::text(name)});
      }
    });
    Device& a = *a_;

    driver_ = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
    order_ = confirmed_sales_order(a, "24", "B-1");
    ASSERT_TRUE(order_.contains("items"));
    answered(a, "trading_assign_salesmen",
             {{"req",
               {{"salesOrderId", order_["id"]},
                {"assignments",
                 {{{"employeeId", sami_}, {"commissionType", "product_based"}},
                  {{"employeeId", uzma_},
                   {"commissionType", "fixed_amount"},
                   {"commissionValue", "25"}}}}}}});
    const auto& line = order_["items"][0];
    delivery_ = answered(a, "logistics_create_delivery",
                         {{"req",
                           {{"salesOrderId", order_["id"]},
                            {"customerId", customer_},
                            {"fromLocationId", location_},
                            {"driverId", driver_["id"]},
                            {"items",
                             {{{"productId", line["productId"]},
                               {"unitId", line["unitId"]},
                               {"salesOrderItemId", line["id"]},
                               {"stockQuantity", "24"}}}}}}});
    ASSERT_TRUE(delivery_.contains("id"));
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b_->queue_size(), 0);
  }

  void dispatch_and_deliver(Device& d) {
    answered(d, "logistics_dispatch_delivery", {{"id", delivery_["id"]}});
    answered(d, "logistics_mark_delivery_delivered", {{"id", delivery_["id"]}});
  }

  // Sami paid a monthly 30,000 and Uzma made inactive, written on `d`: a
  // payroll run then pays Sami alone.
  void sami_paid_monthly_alone(Device& d) {
    d.write_captured(
        "UPDATE employees SET base_rate = '30000', pay_type = 'monthly', version = version + 1 "
        "WHERE id = $1",
        {db::Value::text(sami_)});
    d.write_captured(
        "UPDATE employees SET status = 'inactive', version = version + 1 WHERE id = $1",
        {db::Value::text(uzma_)});
  }

  // The workspace with Sami paid a monthly 30,000 alone (written on A),
  // synced to both.
  void sami_alone_workspace() {
    a_workspace();
    if (HasFatalFailure()) return;
    sami_paid_monthly_alone(*a_);
    cycle_both();
  }

  // Sami's commission entry of `delivery` on `d`: its id.
  std::string samis_entry(Device& d, const std::string& delivery) {
    return d.pool()
        .fetch_one("SELECT id FROM commission_entries WHERE employee_id = $1 AND delivery_id = $2",
                   {db::Value::text(sami_), db::Value::text(delivery)})
        .text("id");
  }

  // December's run made and approved on `d`, its item paying Sami's 12.00
  // of commission, and paid: its id in `run`.
  void december_paid_with_the_12(Device& d, std::string& run) {
    run = approved_period_run(d, "2026-12-01", "2026-12-31");
    const json held = answered(d, "finance_get_payroll_run", {{"id", run}});
    ASSERT_EQ(held["items"][0]["commissionAmount"], "12.0000") << held.dump();
    answered(d, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
  }

  // `run`, paid on `d` with commission no entry on the server adds up to,
  // refused with its step: the server holds neither the run nor its items.
  void refused_as_paid_once(Device& d, const std::string& run) {
    EXPECT_TRUE(server_live("payroll_runs", [&](const json& r) { return r["id"] == run; }).empty());
    EXPECT_TRUE(server_live("payroll_items", [&](const json& r) {
                  return r["payroll_run_id"] == run;
                }).empty());
    ASSERT_EQ(d.entry(run),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    EXPECT_EQ(d.pool()
                  .fetch_one("SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox "
                             "WHERE record_id = $1",
                             {db::Value::text(run)})
                  .text("m"),
              domain::shared::limits::kCommissionPaidOnce.short_refusal);
  }

  // Every failed entry of `d` discarded, each with its dependants.
  void every_failed_given_up(Device& d) {
    for (int left = 40; left > 0; --left) {
      const auto failed =
          d.pool().fetch_optional("SELECT id FROM sync_outbox WHERE status = 'failed' LIMIT 1");
      if (!failed) break;
      const auto answer = d.command("discard_sync_queue_item",
                                    {{"id", failed->text("id")}, {"takeChildren", true}});
      ASSERT_TRUE(answer.ok) << answer.json_text;
    }
  }

  // How many live copies of payroll run `run` `d` holds.
  static std::int64_t live_runs(Device& d, const std::string& run) {
    return d.pool()
        .fetch_one("SELECT COUNT(*) AS n FROM payroll_runs WHERE id = $1 AND deleted_at IS NULL",
                   {db::Value::text(run)})
        .i64("n");
  }

  // The status `d` holds delivery `delivery` in.
  static std::string delivery_status(Device& d, const std::string& delivery) {
    return d.pool()
        .fetch_one("SELECT status FROM deliveries WHERE id = $1", {db::Value::text(delivery)})
        .text("status");
  }

  // The live commission entry `entry` on `d`: its amount and the payroll item
  // paying it, or none.
  static std::optional<db::Row> live_entry(Device& d, const std::string& entry) {
    return d.pool().fetch_optional(
        "SELECT CAST(amount AS TEXT) AS amount, payroll_item_id FROM commission_entries WHERE "
        "id = $1 AND deleted_at IS NULL",
        {db::Value::text(entry)});
  }

  // Two draft orders synced to both; B bills the company a delivery charge
  // on the first and takes it off again (its draft freight expense made and
  // gone with it) and syncs: the server holds the freight category. A,
  // apart, does the same on the second, so it makes the category too, under
  // the same identity, and its push is lost on the way: the category's
  // create waits unsent as A syncs again, holding the server's copy of the
  // row the pull went past. With `refused_first` every later push of A is
  // lost too, until the queue stops trying and the create fails, the copy
  // kept on its entry. A's user
  // then deletes the category; the server and both PCs must hold it
  // deleted, nothing left waiting.
  void category_deleted_the_server_holds(bool refused_first) {
    a_base_workspace([](Device&, const std::string&) {});
    Device& a = *a_;
    Device& b = *b_;
    const json first = draft_sales_order(a, customer_, location_, product_, "2", "B-1");
    const json second = draft_sales_order(a, customer_, location_, product_, "2", "B-2");
    cycle_both();
    const auto charged_and_taken_off = [&](Device& d, const json& order) {
      const std::string id = order["id"];
      const json held = answered(d, "trading_get_sales_order", {{"id", id}});
      answered(d, "trading_update_sales_order",
               {{"id", id},
                {"req", sales_order_update(held, {{"charges",
                                                   {{{"chargeKind", "delivery"},
                                                     {"amount", "30"},
                                                     {"taxable", false},
                                                     {"billedTo", "company"}}}}})}});
      const json charged = answered(d, "trading_get_sales_order", {{"id", id}});
      answered(d, "trading_update_sales_order",
               {{"id", id}, {"req", sales_order_update(charged, {{"charges", json::array()}})}});
    };
    const auto category_on = [](Device& d) {
      return d.pool().fetch_optional(
          "SELECT id, deleted_at IS NOT NULL AS deleted, version FROM expense_categories WHERE "
          "code = 'DELIVERY_FREIGHT'");
    };
    charged_and_taken_off(b, first);
    EXPECT_EQ(b.cycle(), std::nullopt);
    const auto on_b = category_on(b);
    ASSERT_TRUE(on_b.has_value());
    const std::string category = on_b->text("id");
    const auto on_server = [&] {
      return server_live("expense_categories", [&](const json& c) { return c["id"] == category; });
    };
    ASSERT_EQ(on_server().size(), 1u);

    charged_and_taken_off(a, second);
    const auto on_a = category_on(a);
    ASSERT_TRUE(on_a.has_value());
    ASSERT_EQ(on_a->text("id"), category) << "the code's identity, on any PC";
    ASSERT_EQ(
        post("/__standin/faults", {{"path", "/v1/sync/push"}, {"count", 1}, {"drop", true}}).status,
        200);
    EXPECT_NE(a.cycle(), std::nullopt);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_EQ(a.entry(category),
              std::make_pair(std::string("pending"), std::string("sync_push_failed")));
    if (refused_first) {
      // Every try lost on the way, until the queue stops trying.
      for (int tries = 9; tries > 0 && a.entry(category)->first == "pending"; --tries) {
        ASSERT_EQ(
            post("/__standin/faults", {{"path", "/v1/sync/push"}, {"count", 1}, {"drop", true}})
                .status,
            200);
        due_now(a);
        EXPECT_NE(a.cycle(), std::nullopt);
      }
      ASSERT_EQ(a.entry(category),
                std::make_pair(std::string("failed"), std::string("sync_push_failed")));
    }
    ASSERT_FALSE(a.pool()
                     .fetch_one("SELECT server_data_json FROM sync_outbox WHERE record_id = $1",
                                {db::Value::text(category)})
                     .is_null("server_data_json"));
    answered(a, "finance_delete_expense_category",
             {{"id", category}, {"version", category_on(a)->i64("version")}});
    // The rest of A's write, failed with it, tried again.
    for (const auto& failed :
         a.pool().fetch_all("SELECT id FROM sync_outbox WHERE status = 'failed'"))
      answered(a, "retry_sync_queue_item", {{"id", failed.text("id")}});
    due_now(a);
    cycle_both();

    EXPECT_TRUE(on_server().empty()) << "the server keeps the category A deleted";
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      const auto row = category_on(*d);
      ASSERT_TRUE(row.has_value());
      EXPECT_EQ(row->i64("deleted"), 1);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }

  // What A takes back of its delivery before it is sent. `EntryFirstApart`:
  // the entry's create, tried first while A's commands cannot reach the
  // server. The rest of the entry's write (the delivery's dispatch and
  // delivery, one step) goes with it, and the step's updates need the
  // server's copies: the discard is refused, CONFLICT, and every row and
  // entry of A stays as it was (before, the step's commission entries and
  // the delivery's activity were given up first). Tried again once A's
  // commands reach the server, it goes whole.
  enum class TakenBack { Entry, Delivery, DeliveryOfAPaidEntry, EntryFirstApart };

  // The planned delivery, held on both PCs. B dispatches and delivers it and
  // syncs: the server holds Sami's 12.00 entry of that delivery, under the
  // identity the delivery and assignment give it on any PC. A, apart,
  // dispatches and delivers it too, and its push is lost on the way: the
  // entry's create waits its back-off, unsent, as A syncs again and the
  // pull goes past the server's entry of the same identity (a row with a
  // change of A's waiting is not stored over it). A's user then gives up,
  // by `how`, the entry's create or the delivery's change with what belongs
  // to it (once a run A paid links the entry, so the entry's create
  // changed again). Before, A removed the entry as one the server never
  // held, and lacked the 12.00 the server and B hold: the server's copy
  // stayed with failed entries only, and a change merged into a create
  // dropped it. A now holds the server's entry, as B does.
  void pending_entry_taken_back(TakenBack how) {
    a_workspace();
    if (HasFatalFailure()) return;
    Device& a = *a_;
    Device& b = *b_;
    if (how != TakenBack::EntryFirstApart) a.let_commands_reach_the_server();
    sami_paid_monthly_alone(a);
    cycle_both();
    const std::string delivery = delivery_["id"].get<std::string>();
    dispatch_and_deliver(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    const auto on_server = [&](const std::string& entry) {
      return server_live("commission_entries", [&](const json& e) { return e["id"] == entry; });
    };

    dispatch_and_deliver(a);
    const std::string entry = samis_entry(a, delivery);
    ASSERT_EQ(on_server(entry).size(), 1u);
    ASSERT_EQ(
        post("/__standin/faults", {{"path", "/v1/sync/push"}, {"count", 1}, {"drop", true}}).status,
        200);
    EXPECT_NE(a.cycle(), std::nullopt);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_EQ(a.entry(entry),
              std::make_pair(std::string("pending"), std::string("sync_push_failed")));
    if (how == TakenBack::DeliveryOfAPaidEntry) {
      std::string run;
      ASSERT_NO_FATAL_FAILURE(december_paid_with_the_12(a, run));
      ASSERT_FALSE(a.pool()
                       .fetch_one("SELECT payroll_item_id FROM commission_entries WHERE id = $1",
                                  {db::Value::text(entry)})
                       .is_null("payroll_item_id"));
    }
    const std::string given_up =
        how == TakenBack::Entry || how == TakenBack::EntryFirstApart ? entry : delivery;
    if (how == TakenBack::EntryFirstApart) {
      const auto held_on_a = [&] {
        std::vector<std::string> out;
        for (const auto& r : a.pool().fetch_all(
                 "SELECT id || ' ' || table_name || ' ' || action || ' ' || status || ' ' || "
                 "COALESCE(server_data_json, '-') AS e FROM sync_outbox ORDER BY id",
                 {}))
          out.push_back(r.text("e"));
        for (const auto& r : a.pool().fetch_all(
                 "SELECT id || ' ' || version || ' ' || CAST(amount AS TEXT) || ' ' || "
                 "COALESCE(deleted_at, '-') AS e FROM commission_entries ORDER BY id",
                 {}))
          out.push_back(r.text("e"));
        for (const auto& r : a.pool().fetch_all(
                 "SELECT id FROM delivery_activity WHERE deleted_at IS NULL ORDER BY id", {}))
          out.push_back(r.text("id"));
        return out;
      };
      const auto before = held_on_a();
      const auto refused = a.command("discard_sync_queue_item",
                                     {{"id", a.entry_id(given_up)}, {"takeChildren", true}});
      ASSERT_FALSE(refused.ok);
      EXPECT_EQ(json::parse(refused.json_text)["code"], "CONFLICT") << refused.json_text;
      EXPECT_EQ(held_on_a(), before);
      a.let_commands_reach_the_server();
    }
    answered(a, "discard_sync_queue_item", {{"id", a.entry_id(given_up)}, {"takeChildren", true}});
    due_now(a);
    cycle_both();

    const auto held = on_server(entry);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(money(held[0]["amount"]), "12");
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      const auto row = live_entry(*d, entry);
      ASSERT_TRUE(row.has_value());
      EXPECT_EQ(money(row->text("amount")), "12");
      EXPECT_EQ(row->optional_text("payroll_item_id"),
                held[0]["payroll_item_id"].is_null()
                    ? std::nullopt
                    : std::optional<std::string>(held[0]["payroll_item_id"].get<std::string>()));
      EXPECT_EQ(delivery_status(*d, delivery), "delivered");
    }
  }

  // What the server keeps of December's run that B paid with the 12.00 its
  // delivery of the order earned, once A first did `first` to that delivery
  // (cancelled it, or delivered it itself) and synced: the run refused with
  // its step, and, once B discards, the delivery `delivery` and `entries` of
  // Sami's commission left unpaid everywhere (the test below).
  void paid_with_commission_not_taken(const std::string& first, const std::string& delivery_is,
                                      std::int64_t entries) {
    sami_alone_workspace();
    if (HasFatalFailure()) return;
    Device& a = *a_;
    Device& b = *b_;
    const std::string delivery = delivery_["id"].get<std::string>();
    if (first == "logistics_cancel_delivery") {
      answered(a, first, {{"id", delivery}, {"reason", "Customer away"}});
    } else {
      dispatch_and_deliver(a);
    }
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_EQ(a.queue_size(), 0);

    dispatch_and_deliver(b);
    std::string run;
    ASSERT_NO_FATAL_FAILURE(december_paid_with_the_12(b, run));
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_as_paid_once(b, run));
    ASSERT_NO_FATAL_FAILURE(every_failed_given_up(b));
    cycle_both();
    EXPECT_TRUE(server_live("payroll_runs", [&](const json& r) { return r["id"] == run; }).empty());
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      EXPECT_EQ(d->queue_size(), 0);
      EXPECT_EQ(live_runs(*d, run), 0);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM commission_entries WHERE employee_id = "
                               "$1 AND payroll_item_id IS NULL AND deleted_at IS NULL",
                               {db::Value::text(sami_)})
                    .i64("n"),
                entries);
      EXPECT_EQ(delivery_status(*d, delivery), delivery_is);
      // What the delivery that stands shipped: nothing of a cancelled one.
      EXPECT_EQ(money(answered(*d, "trading_get_sales_order",
                               {{"id", order_["id"]}})["items"][0]["shippedQuantity"]),
                entries == 0 ? "0" : "24");
      EXPECT_EQ(local_movements(*d, delivery), entries);
    }
    const auto line = server_live(
        "sales_order_items", [&](const json& l) { return l["id"] == order_["items"][0]["id"]; });
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(money(line[0]["shipped_quantity"]), entries == 0 ? "0" : "24");
    EXPECT_EQ(server_live("inventory_ledger",
                          [&](const json& m) {
                            return m["movement_type"] == "sale" && m["reference_id"] == delivery;
                          })
                  .size(),
              static_cast<std::size_t>(entries));
  }

  // A payroll run of the period, made and approved on `d`: its id.
  std::string approved_period_run(Device& d, const std::string& start, const std::string& end) {
    const json run =
        answered(d, "finance_generate_payroll_run",
                 {{"req", {{"periodStart", start}, {"periodEnd", end}, {"payDate", end}}}});
    answered(d, "finance_approve_payroll_run", {{"id", run["id"]}, {"version", run["version"]}});
    return run["id"].get<std::string>();
  }

  // Sami (now paid a monthly 30,000, Uzma inactive) given an advance of
  // 5,000 recovered 3,000 a month, synced; then January's run made and
  // approved on B and December's on A (`between` done after January's and
  // before December's), synced: the advance and the two runs.
  struct TwoRuns {
    std::string advance;
    std::string january;
    std::string december;
  };
  void two_runs_approved_apart(TwoRuns& out, const std::function<void()>& between = {}) {
    a_workspace();
    if (HasFatalFailure()) return;
    Device& a = *a_;
    Device& b = *b_;
    sami_paid_monthly_alone(a);
    out.advance = answered(a, "hr_create_advance",
                           {{"req",
                             {{"employeeId", sami_},
                              {"employeeName", "Sami"},
                              {"advanceDate", "2026-11-20"},
                              {"amount", "5000"},
                              {"recoveryPerPeriod", "3000"}}}})["id"]
                      .get<std::string>();
    cycle_both();
    out.january = approved_period_run(b, "2027-01-01", "2027-01-31");
    if (between) between();
    out.december = approved_period_run(a, "2026-12-01", "2026-12-31");
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
  }

  // The same damage case of 5 completed on B while A's purchase return of 8
  // of the line's 10 stands, refused whole; once A cancels the return, B
  // retries the order line alone (the tests below). `older`: B's queue
  // written by a build that kept no steps (each row a step of its own) and
  // the retry's pushes of two rows at the most, fewer than the step's.
  void damage_case_completed_after_its_line_was_refused(bool older_queue);

  void refused_step_retried_once_its_cause_is_gone(bool older) {
    a_stock_workspace();
    if (HasFatalFailure()) return;
    Device& a = *a_;
    Device& b = *b_;
    const json po = confirmed_purchase_order(a, supplier_, "3");
    const std::string line = po["items"][0]["id"].get<std::string>();
    answered(a, "trading_receive_purchase_order",
             {{"id", po["id"]}, {"req", {{"items", {{{"itemId", line}, {"quantity", "10"}}}}}}});
    cycle_both();
    const auto stock = db::parse_decimal_text(stock_at(a, location_)).value();
    const std::string sent_back =
        answered(a, "returns_create_purchase_return",
                 {{"req", purchase_return_of(line, "8", "2026-03-10")}})["id"]
            .get<std::string>();
    answered(a, "returns_approve_purchase_return", {{"id", sent_back}});
    const std::string on_b =
        answered(b, "returns_create_damage_case", {{"req", damage_of(po, "5")}})["id"]
            .get<std::string>();
    answered(b, "returns_complete_damage_case", {{"id", on_b}});
    if (older) b.pool().execute("UPDATE sync_outbox SET step_id = NULL");
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    // Every entry B holds is refused as the one step, the order line among
    // them.
    const auto step_of = [&] {
      std::map<std::string, std::string> out;  // record -> status, code and step
      for (const auto& r : b.pool().fetch_all(
               "SELECT record_id, status || ' ' || COALESCE(last_error_code, '') || ' ' || "
               "COALESCE(refused_step, '-') AS s FROM sync_outbox"))
        out[r.text("record_id")] = r.text("s");
      return out;
    };
    const auto refused = step_of();
    ASSERT_GE(refused.size(), 4u);
    ASSERT_TRUE(refused.contains(line));
    ASSERT_TRUE(refused.contains(on_b));
    for (const auto& [record, state] : refused) {
      EXPECT_EQ(state, refused.at(on_b)) << record;
      EXPECT_EQ(state.rfind("failed SYNC_LIMIT_CONFLICT ", 0), 0u) << record << ": " << state;
    }
    EXPECT_NE(refused.at(on_b), "failed SYNC_LIMIT_CONFLICT -");

    // The return cancelled on A and synced: the line's 10 are free again.
    answered(a, "returns_cancel_purchase_return", {{"id", sent_back}});
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(step_of(), refused);

    if (older) b.ctx().push_batch_rows = 2;
    answered(b, "retry_sync_queue_item", {{"id", b.entry_id(line)}});
    cycle_both();
    EXPECT_EQ(b.queue_size(), 0) << ::testing::PrintToString(step_of());
    const auto held =
        server_live("damage_cases", [&](const json& row) { return row["id"] == on_b; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["status"], "completed");
    EXPECT_EQ(server_movements(on_b).size(), 1u);
    const auto held_line =
        server_live("purchase_order_items", [&](const json& row) { return row["id"] == line; });
    ASSERT_EQ(held_line.size(), 1u);
    EXPECT_EQ(held_line[0]["damaged_quantity"], "5.0000");
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(d->queue_size(), 0);
      EXPECT_EQ(stock_at(*d, location_),
                Decimal::to_text((stock - Decimal::from_u64(5)).normalized()));
      EXPECT_EQ(damaged_of(*d, line), "5");
      EXPECT_EQ(damage_credited(*d), "15");
      EXPECT_EQ(
          d->pool()
              .fetch_one("SELECT status FROM damage_cases WHERE id = $1", {db::Value::text(on_b)})
              .text("status"),
          "completed");
    }
  }

  // employee -> the sum of the live entries (earned less clawed back).
  std::map<std::string, std::string> commission_of(const std::vector<json>& entries) {
    std::map<std::string, Decimal> sums;
    for (const auto& e : entries) {
      const auto amount =
          db::parse_decimal_text(e["amount"].is_string() ? e["amount"].get<std::string>()
                                                         : e["amount"].dump())
              .value();
      auto& sum = sums[e["employee_id"].get<std::string>()];
      sum = e["entry_type"] == "clawback" ? sum - amount : sum + amount;
    }
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : sums) out[k] = Decimal::to_text(v.normalized());
    return out;
  }
  std::vector<json> local_entries(Device& d) {
    std::vector<json> out;
    for (const auto& r : d.pool().fetch_all(
             "SELECT id, employee_id, entry_type, CAST(amount AS TEXT) AS amount FROM "
             "commission_entries WHERE "
             "deleted_at IS NULL")) {
      out.push_back({{"id", r.text("id")},
                     {"employee_id", r.text("employee_id")},
                     {"entry_type", r.text("entry_type")},
                     {"amount", r.text("amount")}});
    }
    return out;
  }

  // An order of `quantity` pieces of the product at 5 for the customer at
  // Main, made and confirmed on `d`: the confirmed order.
  json confirmed_sales_order(Device& d, const std::string& quantity, const std::string& bill) {
    return testing::confirmed_sales_order(d, customer_, location_, product_, quantity, bill);
  }

  // An order of 10 pieces of the product and 2 of the blend, each at 5, for
  // the customer at Main, both lines on `bill`, made and confirmed on `d`.
  json confirmed_order_of_two_lines(Device& d, const std::string& bill) {
    return answered(d, "trading_confirm_sales_order",
                    {{"id", answered(d, "trading_create_sales_order",
                                     {{"req",
                                       {{"customerId", customer_},
                                        {"locationId", location_},
                                        {"orderDate", "2026-03-01"},
                                        {"shippingAmount", "0"},
                                        {"items",
                                         {{{"productId", product_},
                                           {"quantity", "10"},
                                           {"unitPrice", "5"},
                                           {"taxRate", "0"},
                                           {"discountRate", "0"},
                                           {"billReference", bill}},
                                          {{"productId", blend_},
                                           {"quantity", "2"},
                                           {"unitPrice", "5"},
                                           {"taxRate", "0"},
                                           {"discountRate", "0"},
                                           {"billReference", bill}}}},
                                        {"charges", json::array()}}}})["id"]}});
  }

  // A delivery of `quantity` pieces of `order`'s first line from Main by
  // `driver`, planned on `d`: the delivery.
  json planned(Device& d, const json& order, const std::string& quantity, const json& driver) {
    const auto& line = order["items"][0];
    return answered(d, "logistics_create_delivery",
                    {{"req",
                      {{"salesOrderId", order["id"]},
                       {"customerId", customer_},
                       {"fromLocationId", location_},
                       {"driverId", driver["id"]},
                       {"items",
                        {{{"productId", line["productId"]},
                          {"unitId", line["unitId"]},
                          {"salesOrderItemId", line["id"]},
                          {"stockQuantity", quantity}}}}}}});
  }

  // A confirmed order `number` of 10 pieces and 2 of the blend on B and a
  // delivery of 4 of the pieces planned there, synced to both; A changes the
  // delivery's notes (or makes `on_a` of it) and syncs, and B, not pulled,
  // dispatches it on the copy it read and syncs: the order and the delivery.
  std::pair<json, std::string> dispatched_over_a_newer_copy(
      const std::string& number = "R-1",
      const std::function<void(Device&, const std::string&)>& on_a = {}) {
    Device& a = *a_;
    Device& b = *b_;
    const json driver = answered(b, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
    const json order = confirmed_order_of_two_lines(b, number);
    const std::string delivery = planned(b, order, "4", driver)["id"];
    cycle_both(2);
    if (on_a)
      on_a(a, delivery);
    else
      answered(a, "logistics_update_delivery",
               {{"req", {{"id", delivery}, {"notes", "Call first"}}}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(b.entry(delivery).value_or(std::pair<std::string, std::string>()).first, "failed");
    return {order, delivery};
  }
  // Every failed entry of `d` discarded, with its children, and both
  // devices synced, their queues empty.
  void discard_failed(Device& d) {
    for (int left = 20; left > 0; --left) {
      const auto failed = d.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id");
      if (!failed) break;
      answered(d, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both(2);
    EXPECT_EQ(a_->queue_size(), 0);
    EXPECT_EQ(b_->queue_size(), 0);
  }
  // The delivery's status, the order's first line's shipped figure, the
  // live sale movements and the stock at Main, on the server and on each
  // PC, all `status` and `shipped` (the sale's quantity out, "-" for none);
  // no line ships beyond what the live movements of its deliveries take out.
  void agree_on_dispatch(const json& order, const std::string& delivery, const std::string& status,
                         const std::string& shipped, const std::string& stock) {
    const auto held = server_live("deliveries", [&](const json& d) { return d["id"] == delivery; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["status"], status);
    const auto line = server_live(
        "sales_order_items", [&](const json& l) { return l["id"] == order["items"][0]["id"]; });
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(money(line[0]["shipped_quantity"]), shipped);
    std::vector<std::string> out;
    for (const auto& m : server_live("inventory_ledger", [&](const json& m) {
           return m["movement_type"] == "sale" && m["reference_id"] == delivery;
         }))
      out.push_back(money(m["quantity"]));
    EXPECT_EQ(
        out, shipped == "0" ? std::vector<std::string>{} : std::vector<std::string>{"-" + shipped});
    EXPECT_EQ(server_stock_at(location_), stock);
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      EXPECT_EQ(answered(*d, "logistics_get_delivery", {{"id", delivery}})["status"], status);
      EXPECT_EQ(money(answered(*d, "trading_get_sales_order",
                               {{"id", order["id"]}})["items"][0]["shippedQuantity"]),
                shipped);
      EXPECT_EQ(local_movements(*d, delivery), shipped == "0" ? 0 : 1);
      EXPECT_EQ(stock_at(*d, location_), stock);
    }
  }

  // A delivery of `quantity` pieces of `order`'s first line from Main by
  // Karim, made, dispatched and delivered on `d`: the delivery.
  json delivered(Device& d, const json& order, const std::string& quantity) {
    const json delivery = planned(d, order, quantity, driver_);
    answered(d, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
    answered(d, "logistics_mark_delivery_delivered", {{"id", delivery["id"]}});
    return delivery;
  }

  // A sale's goods leave (and its revenue counts) on its delivery's day:
  // `delivery` moved on `d` to `day`, as if it had left then.
  static void left_on(Device& d, const json& delivery, const std::string& day) {
    d.write_captured(
        "UPDATE deliveries SET dispatched_at = $1 || substr(dispatched_at, 11), delivered_at = "
        "$1 || substr(COALESCE(delivered_at, dispatched_at), 11), version = version + 1 WHERE id "
        "= $2",
        {db::Value::text(day), db::Value::text(delivery["id"].get<std::string>())});
  }

  // An earning plan of `investment`, made on `d`, sharing 10 % of the
  // company's gross profit month by month over the first quarter of 2024:
  // its id.
  static std::string quarter_share_plan(Device& d, const json& investment) {
    return answered(d, "investment_plan_create",
                    {{"req",
                      {{"investmentId", investment["id"]},
                       {"displayName", "Quarter share"},
                       {"method", "profit_share"},
                       {"period", "monthly"},
                       {"scope", "company"},
                       {"profitBasis", "gross"},
                       {"profitSharePercent", "10"},
                       {"targetAmount", "0"},
                       {"startDate", "2024-01-01"},
                       {"endDate", "2024-03-31"}}}})["id"]
        .get<std::string>();
  }

  // A's February accrued on its sale of 24 (12) by a plan made and run
  // before its first sync, synced, and a second sale of 10 made on A in
  // April, outside the plan's quarter: the investment (100,000), the plan
  // and the second delivery.
  struct FebruaryAccrued {
    json investment;
    std::string plan;
    json second;
  };
  FebruaryAccrued february_accrued_on_a() {
    Device& a = *a_;
    FebruaryAccrued out;
    out.investment = active_investment(a, "100000", "2024-01-01");
    out.plan = quarter_share_plan(a, out.investment);
    dispatch_and_deliver(a);
    left_on(a, delivery_, "2024-02-10");
    out.second = delivered(a, confirmed_sales_order(a, "10", "B-2"), "10");
    left_on(a, out.second, "2024-04-10");
    answered(a, "investment_plan_process_accruals");
    cycle_both();
    return out;
  }

  // The plan's live accruals on the server: "<period start> <amount>; ...".
  std::string plan_accruals_on_server(const std::string& plan) {
    std::string out;
    for (const auto& e : server_live("investment_ledger_entries", [&](const json& r) {
           return r["reference_id"] == plan && r["entry_type"] == "accrual";
         }))
      out += e["period_start"].get<std::string>() + " " +
             Decimal::rescale(*Decimal::from_json(e["amount"]), 4).to_string() + "; ";
    return out;
  }

  // A pool of `investment` made active on `d`, giving it half of the
  // company's gross profit month by month over the first quarter of 2024:
  // the pool as read back.
  static json quarter_pool(Device& d, const json& investment) {
    const json pool = answered(
        d, "investment_pool_create",
        {{"req",
          {{"name", "Quarter pool"},
           {"scope", "company"},
           {"productIds", json::array()},
           {"retainedPercent", "50"},
           {"period", "monthly"},
           {"startDate", "2024-01-01"},
           {"endDate", "2024-03-31"},
           {"members", {{{"investmentId", investment["id"]}, {"sharePercent", "100"}}}}}}});
    return pool_moved(d, pool, "active");
  }

  // `pool` moved on `d` to `status`, the rest of it as it was: the pool as
  // read back.
  static json pool_moved(Device& d, json pool, const std::string& status) {
    for (const char* key : {"tenantId", "createdAt", "updatedAt"}) pool.erase(key);
    json members = json::array();
    for (const auto& m : pool["members"])
      members.push_back({{"investmentId", m["investmentId"]}, {"sharePercent", m["sharePercent"]}});
    pool["members"] = members;
    pool["status"] = status;
    return answered(d, "investment_pool_update", {{"req", pool}});
  }

  // The plan `id` paused or ended (`command`) on `d` at the version `d` holds.
  static void plan_moved(Device& d, const std::string& command, const std::string& id) {
    const auto version =
        d.pool()
            .fetch_one("SELECT version FROM investment_earning_plans WHERE id = $1",
                       {db::Value::text(id)})
            .i64("version");
    answered(d, command, {{"req", {{"id", id}, {"version", version}}}});
  }

  // The live rows of an accrual's table on `d` ("investment_ledger_entries"
  // or "investment_profit_pool_periods"), their columns as texts.
  static std::vector<json> accrual_rows(Device& d, const std::string& table) {
    std::vector<json> out;
    const std::string sql =
        table == "investment_ledger_entries"
            ? "SELECT id, reference_id, reference_type, entry_type, period_start, CAST(amount AS "
              "TEXT) AS amount FROM investment_ledger_entries WHERE deleted_at IS NULL"
            : "SELECT pool_id, period_start, allocations, CAST(revenue AS TEXT) AS revenue, "
              "CAST(distributable_amount AS TEXT) AS distributable_amount FROM "
              "investment_profit_pool_periods WHERE deleted_at IS NULL";
    for (const auto& r : d.pool().fetch_all(sql)) {
      json row = json::object();
      for (std::size_t i = 0; i < r.size(); ++i) {
        const auto& c = r.column_name(i);
        row[c] = r.is_null(c) ? json() : json(r.text(c));
      }
      out.push_back(row);
    }
    return out;
  }

  // "<each plan's entries by period start, then |> <the pool's periods by
  // start: revenue, distributable and its members' entries>" of the live
  // rows `rows` gives of a table (the server's, or a device's).
  static std::string accrual_figures(
      const std::function<std::vector<json>(const std::string&)>& rows,
      const std::vector<std::string>& plans, const std::string& pool_id) {
    const auto money = [](const json& v) {
      return Decimal::to_text(
          db::parse_decimal_text(v.is_string() ? v.get<std::string>() : v.dump())
              .value()
              .normalized());
    };
    std::string out;
    const auto entries_held = rows("investment_ledger_entries");
    for (const auto& plan : plans) {
      for (const auto& e : entries_held)
        if (e["reference_id"] == plan && e["entry_type"] == "accrual")
          out += e["period_start"].get<std::string>() + " " + money(e["amount"]) + "; ";
      out += "|";
    }
    std::map<std::string, std::string> entries;  // id -> amount
    for (const auto& e : entries_held)
      if (e["reference_type"] == "investment_pool_period")
        entries[e["id"].get<std::string>()] = money(e["amount"]);
    std::map<std::string, std::string> periods;
    for (const auto& p : rows("investment_profit_pool_periods")) {
      if (p["pool_id"] != pool_id) continue;
      std::string named;
      const json allocations = p["allocations"].is_string()
                                   ? json::parse(p["allocations"].get<std::string>())
                                   : p["allocations"];
      for (const auto& al : allocations)
        if (al["ledgerEntryId"].is_string()) {
          const auto held = entries.find(al["ledgerEntryId"].get<std::string>());
          named += held == entries.end() ? " (missing entry)" : " " + held->second;
          if (held != entries.end()) entries.erase(held);
        }
      periods[p["period_start"].get<std::string>()] =
          money(p["revenue"]) + " " + money(p["distributable_amount"]) + named;
    }
    for (const auto& [start, text] : periods) out += " " + start + " " + text + ";";
    for (const auto& [id, amount] : entries) out += " stray entry " + amount + ";";
    return out;
  }

  // The queue entries left on `d`, each a failure.
  static void nothing_left(Device& d) {
    for (const auto& r : d.pool().fetch_all(
             "SELECT table_name, action, status, COALESCE(last_error_code, '') AS code FROM "
             "sync_outbox"))
      ADD_FAILURE() << "left: " << r.text("table_name") << " " << r.text("action") << " "
                    << r.text("status") << " " << r.text("code");
  }

  static std::string at4(const Decimal& d) { return Decimal::rescale(d, 4).to_string(); }

  // The points of the customer's live entries on the server.
  Decimal points_on_server(const std::string& customer) {
    Decimal sum;
    for (const auto& e : server_live("customer_points_ledger",
                                     [&](const json& r) { return r["customer_id"] == customer; }))
      sum += Decimal::from_json(e["points"]).value();
    return sum;
  }

  // The customer's balance on `d`, to four places.
  static std::string balance_on(Device& d, const std::string& customer) {
    return at4(*Decimal::from_json(
        answered(d, "customer_programs_points_get_balance", {{"customerId", customer}})));
  }

  // A purchase order of 10 pieces of the product at `price` from `supplier`
  // into Main, made and confirmed on `d`: the order as read back.
  json confirmed_purchase_order(Device& d, const std::string& supplier, const std::string& price) {
    const json order = answered(d, "trading_create_purchase_order",
                                {{"req",
                                  {{"supplierId", supplier},
                                   {"locationId", location_},
                                   {"orderDate", "2026-03-01"},
                                   {"shippingAmount", "0"},
                                   {"items",
                                    {{{"productId", product_},
                                      {"quantity", "10"},
                                      {"unitPrice", price},
                                      {"taxRate", "0"},
                                      {"discountRate", "0"}}}}}}});
    answered(d, "trading_confirm_purchase_order", {{"id", order["id"]}});
    return answered(d, "trading_get_purchase_order", {{"id", order["id"]}});
  }

  // A purchase return to the supplier of `quantity` of order line `line`,
  // dated `date`, as its create command takes it.
  json purchase_return_of(const std::string& line, const std::string& quantity,
                          const std::string& date) const {
    return json{
        {"supplierId", supplier_},
        {"locationId", location_},
        {"returnDate", date},
        {"reason", "Wrong size"},
        {"items",
         {{{"productId", product_}, {"purchaseOrderItemId", line}, {"stockQuantity", quantity}}}}};
  }
  // The first line of purchase order `po` priced again at `price` on `d`,
  // from the copy of the order `d` holds.
  static void line_priced_again(Device& d, const json& po, const std::string& price) {
    const json held = answered(d, "trading_get_purchase_order", {{"id", po["id"]}});
    answered(d, "trading_adjust_purchase_order_prices",
             {{"id", po["id"]},
              {"req",
               {{"version", held["version"]},
                {"reason", "late invoice"},
                {"items", {{{"itemId", po["items"][0]["id"]}, {"unitPrice", price}}}}}}});
  }
  // The first line of purchase order `po` corrected to `quantity` at 3 on
  // `d`, from the copy of the order `d` holds: the command's answer.
  static Answered line_correction(Device& d, const json& po, const std::string& quantity) {
    const json held = answered(d, "trading_get_purchase_order", {{"id", po["id"]}});
    return d.command("trading_correct_purchase_order_line", {{"id", po["id"]},
                                                             {"req",
                                                              {{"itemId", po["items"][0]["id"]},
                                                               {"version", held["version"]},
                                                               {"reason", "miscounted"},
                                                               {"action",
                                                                {{"type", "edit"},
                                                                 {"quantity", quantity},
                                                                 {"unitPrice", "3"},
                                                                 {"taxRate", "0"},
                                                                 {"discountRate", "0"}}}}}});
  }
  // The same correction, taken.
  static void line_corrected(Device& d, const json& po, const std::string& quantity) {
    const auto answer = line_correction(d, po, quantity);
    EXPECT_TRUE(answer.ok) << "trading_correct_purchase_order_line: " << answer.json_text;
  }
  // A purchase order line of 10 at 3 received 6 on A and synced to B; A
  // prices the line again at 4 and syncs, and B, not pulled, sends 2 of it
  // back to the supplier, the return approved: the order and the return.
  std::pair<json, std::string> returned_on_b_after_a_priced_again() {
    Device& a = *a_;
    Device& b = *b_;
    const json po = confirmed_purchase_order(a, supplier_, "3");
    answered(a, "trading_receive_purchase_order",
             {{"id", po["id"]},
              {"req", {{"items", {{{"itemId", po["items"][0]["id"]}, {"quantity", "6"}}}}}}});
    cycle_both();
    line_priced_again(a, po, "4");
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    const std::string sent_back =
        answered(b, "returns_create_purchase_return",
                 {{"req", purchase_return_of(po["items"][0]["id"], "2", "2026-03-10")}})["id"]
            .get<std::string>();
    answered(b, "returns_approve_purchase_return", {{"id", sent_back}});
    return {po, sent_back};
  }
  // A sales return from the customer of `quantity` of order line `line` at
  // `price`, taken back at the workspace's location in `condition` and
  // dealt with by `action` (back in stock, or scrapped), as its create
  // command takes it.
  json sales_return_of(const json& line, const std::string& quantity, const std::string& price,
                       const std::string& condition = "good",
                       const std::string& action = "restock") const {
    return json{{"customerId", customer_},
                {"locationId", location_},
                {"returnDate", "2026-03-10"},
                {"reason", "Wrong size"},
                {"items",
                 {{{"productId", product_},
                   {"salesOrderItemId", line},
                   {"stockQuantity", quantity},
                   {"unitPrice", price},
                   {"condition", condition},
                   {"restockAction", action}}}}};
  }
  // A sales return on `d` of `quantity` of order line `line` at 5, back in
  // stock, made and approved: its id.
  std::string approved_sales_return(Device& d, const json& line, const std::string& quantity) {
    const std::string id = answered(d, "returns_create_sales_return",
                                    {{"req", sales_return_of(line, quantity, "5")}})["id"]
                               .get<std::string>();
    answered(d, "returns_approve_sales_return", {{"id", id}});
    return id;
  }
  // The same return completed too: `quantity` back in stock.
  std::string completed_sales_return(Device& d, const json& line, const std::string& quantity) {
    const std::string id = approved_sales_return(d, line, quantity);
    answered(d, "returns_complete_sales_return", {{"id", id}});
    return id;
  }
  // The figure the query `sql` reads as "v" of the row `id` ($1) on `d`.
  static std::string decimal_at(Device& d, const std::string& sql, const std::string& id) {
    const auto text = d.pool().fetch_one(sql, {db::Value::text(id)}).text("v");
    return Decimal::to_text(db::parse_decimal_text(text).value().normalized());
  }
  // What order line `line` says is damaged, on `d`.
  static std::string damaged_of(Device& d, const std::string& line) {
    return decimal_at(
        d, "SELECT CAST(damaged_quantity AS TEXT) AS v FROM purchase_order_items WHERE id = $1",
        line);
  }
  // A supplier's damage case of `quantity` of the order's first line at 3,
  // as its create command takes it.
  json damage_of(const json& po, const std::string& quantity) const {
    return json{{"kind", "supplier"},
                {"locationId", location_},
                {"purchaseOrderId", po["id"]},
                {"supplierId", supplier_},
                {"damageDate", "2026-03-05"},
                {"reason", "Crushed in transit"},
                {"items",
                 {{{"productId", product_},
                   {"stockQuantity", quantity},
                   {"poItemId", po["items"][0]["id"]},
                   {"unitCost", "3"}}}}};
  }
  // What the live damage cases credited their suppliers, on `d`.
  static std::string damage_credited(Device& d) {
    Decimal sum;
    for (const auto& r : d.pool().fetch_all(
             "SELECT CAST(amount AS TEXT) AS amount FROM transactions WHERE deleted_at IS NULL "
             "AND reference_type = 'damage_case'"))
      sum += db::parse_decimal_text(r.text("amount")).value();
    return Decimal::to_text(sum.normalized());
  }

  // A transfer of 6 pieces from Main to the second branch, made on `d` and
  // dispatched if asked: its id.
  std::string transfer_of_six(Device& d, bool dispatched) {
    const json t = answered(
        d, "inv_create_transfer",
        {{"req",
          {{"fromLocationId", location_},
           {"toLocationId", second_},
           {"lineItems",
            json::array({json{{"productId", product_}, {"unitId", unit_}, {"quantity", "6"}}})}}}});
    if (dispatched) answered(d, "inv_dispatch_transfer", {{"id", t["id"]}});
    return t["id"].get<std::string>();
  }

  // A production order at Main turning 4 pieces of the product into 2 of
  // the blend, made on `d` and posted if asked: its id.
  std::string production_of_two(Device& d, bool posted) {
    const json p = answered(d, "create_production_order",
                            {{"req",
                              {{"locationId", location_},
                               {"productionDate", "2026-03-05"},
                               {"outputProductId", blend_},
                               {"outputUnitId", unit_},
                               {"outputQuantity", "2"},
                               {"lineItems",
                                {{{"lineKind", "input"},
                                  {"productId", product_},
                                  {"unitId", unit_},
                                  {"stockQuantity", "4"}}}}}}});
    if (posted) answered(d, "post_production_order", {{"id", p["id"]}});
    return p["id"].get<std::string>();
  }

  // The documents the two-device walks of the declared lives move apart,
  // and the steps they take on one device.
  //
  // Sami, an employee a payroll run pays, made on A and synced to both.
  void sami_on_both() {
    a_->write_captured(
        "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'Sami', 'Sami')",
        {db::Value::text(sami_), db::Value::text(a_->tenant().to_string())});
    cycle_both();
  }

  using Move = std::function<void(Device&, const std::string&)>;

  static std::int64_t version_of(Device& d, const std::string& table, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM " + table + " WHERE id = $1", {db::Value::text(id)})
        .i64("version");
  }
  // `command` given the document's id and `more`.
  static Move by_id(const char* command, json more = json::object()) {
    return [command, more](Device& d, const std::string& id) {
      json payload = more;
      payload["id"] = id;
      answered(d, command, payload);
    };
  }
  // `command` given the id and the version the device holds of the document.
  static Move with_version(const char* command, const char* table) {
    return [command, table](Device& d, const std::string& id) {
      answered(d, command, {{"id", id}, {"version", version_of(d, table, id)}});
    };
  }
  // The same, the two and `more` in its "req".
  static Move req_with_version(const char* command, const char* table, json more = json::object()) {
    return [command, table, more](Device& d, const std::string& id) {
      json req = more;
      req["id"] = id;
      req["version"] = version_of(d, table, id);
      answered(d, command, {{"req", req}});
    };
  }
  // The stock take's one line counted `counted` and the count completed.
  static Move count_and_complete(const char* counted) {
    return [counted](Device& d, const std::string& id) {
      const json take = answered(d, "inv_get_stock_take", {{"id", id}});
      answered(d, "inv_update_stock_take_line",
               {{"stockTakeId", id},
                {"lineId", take["lines"][0]["id"]},
                {"req", {{"countedQuantity", counted}}}});
      answered(d, "inv_complete_stock_take", {{"id", id}});
    };
  }
  // The profit pool saved as its page saves it, moved to `status` and, where
  // given, renamed `name`.
  static Move pool_saved(const std::string& status, const std::string& name) {
    return [status, name](Device& d, const std::string& id) {
      json pool = answered(d, "investment_pool_get", {{"id", id}});
      for (const char* key : {"tenantId", "createdAt", "updatedAt"}) pool.erase(key);
      pool["status"] = status;
      if (!name.empty()) pool["name"] = name;
      answered(d, "investment_pool_update", {{"req", pool}});
    };
  }

  // Drafts made on `d`, each its id: an expense of 5,000 for rent.
  static std::string rent_expense(Device& d) {
    const json category =
        answered(d, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
    return answered(d, "finance_create_expense",
                    {{"req",
                      {{"expenseDate", "2026-03-01"},
                       {"categoryId", category["id"]},
                       {"payeeName", "Landlord"},
                       {"subtotalAmount", "5000"},
                       {"taxAmount", "0"},
                       {"totalAmount", "5000"}}}})["id"]
        .get<std::string>();
  }
  // An issue of 282 ordinary shares to Amina.
  static std::string issue_of_282_shares(Device& d) {
    const json share_class =
        answered(d, "share_class_create", {{"req", {{"name", "Ordinary"}, {"parValue", "1"}}}});
    const json holder =
        answered(d, "equity_holder_create",
                 {{"req", {{"name", "Amina"}, {"holderType", "person"}, {"isCofounder", false}}}});
    return answered(d, "equity_transaction_create",
                    {{"req",
                      {{"txType", "issue"},
                       {"txDate", "2026-03-01"},
                       {"shareClassId", share_class["id"]},
                       {"toHolderId", holder["id"]},
                       {"shares", "282"}}}})["id"]
        .get<std::string>();
  }
  // A stock take `name` of the product at Main, begun.
  std::string begun_stock_take(Device& d, const std::string& name) {
    const json t = answered(
        d, "inv_create_stock_take",
        {{"req",
          {{"name", name}, {"locationId", location_}, {"lines", {{{"productId", product_}}}}}}});
    answered(d, "inv_begin_stock_take", {{"id", t["id"]}});
    return t["id"].get<std::string>();
  }
  // A quotation of 3 pieces at 50.
  std::string quotation_of_three(Device& d) {
    return answered(d, "trading_create_quotation",
                    {{"req",
                      {{"customerId", customer_},
                       {"quoteDate", "2026-03-01"},
                       {"validUntil", "2026-03-31"},
                       {"items",
                        {{{"productId", product_},
                          {"quantity", "3"},
                          {"unitPrice", "50"},
                          {"taxRate", "0"},
                          {"discountRate", "0"}}}},
                       {"charges", json::array()}}}})["id"]
        .get<std::string>();
  }
  // An investment of `principal` from a new investor `investor`, with the
  // rest of its request in `more`: its record.
  static json investment_from(Device& d, const std::string& investor, const std::string& principal,
                              json more = json::object()) {
    const json made = answered(d, "investor_create",
                               {{"req", {{"name", investor}, {"investorType", "individual"}}}});
    json req = std::move(more);
    req["investorId"] = made["id"];
    req["principalAmount"] = principal;
    req["startDate"] = "2026-03-01";
    return answered(d, "investment_create", {{"req", req}});
  }
  // The profit pool of the branch's profit, retaining 90 percent, its one
  // member Chen Partners' investment of 30,000.
  static std::string branch_profit_pool(Device& d) {
    const json investment = investment_from(d, "Chen Partners", "30000");
    return answered(d, "investment_pool_create",
                    {{"req",
                      {{"name", "Branch profit"},
                       {"scope", "company"},
                       {"productIds", json::array()},
                       {"retainedPercent", "90"},
                       {"period", "monthly"},
                       {"startDate", "2026-03-01"},
                       {"members",
                        {{{"investmentId", investment["id"]}, {"sharePercent", "100"}}}}}}})["id"]
        .get<std::string>();
  }
  // A receipt of 20 in cash from the customer at Main.
  std::string receipt_of_20(Device& d) {
    return answered(d, "finance_create_transaction",
                    {{"req",
                      {{"txType", "in"},
                       {"partyType", "customer"},
                       {"partyId", customer_},
                       {"locationId", location_},
                       {"txDate", "2026-03-02"},
                       {"amount", "20"},
                       {"method", "cash"}}}})["id"]
        .get<std::string>();
  }

  // A stock workspace on device A, synced to both: 100 pieces of the
  // product at Main, an empty second branch, another product (a production
  // order's output), a customer and a supplier.
  void a_stock_workspace() {
    a_base_workspace([this](Device& a, const std::string& tenant) {
      a.create_product(blend_, "BLEND-1", unit_, level_id(921));
      a.write_captured(
          "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Second', 'SEC')",
          {db::Value::text(second_), db::Value::text(tenant)});
      a.write_captured(
          "INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, 'S-1', 'Karachi "
          "Mills')",
          {db::Value::text(supplier_), db::Value::text(tenant)});
    });
  }

  // The blend counted in `unit` on `d`, 12 pieces to it, as its units page
  // adds one: the unit's edge of the blend.
  std::string box_of_blend(Device& d, const std::string& unit) {
    return product_unit_edge(d, blend_, unit, "12");
  }

  // December's payroll run of one employee paid `pay` a month (its net pay,
  // nothing deducted), approved on `d`: its id.
  std::string approved_run(Device& d, const std::string& pay) {
    d.write_captured(
        "INSERT INTO employees (id, tenant_id, code, full_name, base_rate, pay_type) VALUES ($1, "
        "$2, 'Nadia', 'Nadia', $3, 'monthly')",
        {db::Value::text(nadia_), db::Value::text(d.tenant().to_string()), db::Value::text(pay)});
    const json made = answered(d, "finance_generate_payroll_run",
                               {{"req",
                                 {{"periodStart", "2026-12-01"},
                                  {"periodEnd", "2026-12-31"},
                                  {"payDate", "2026-12-31"}}}});
    answered(d, "finance_approve_payroll_run", {{"id", made["id"]}, {"version", made["version"]}});
    return made["id"].get<std::string>();
  }

  // The documents a command of their own pays, booking what it finds open
  // (their pay step): a payroll run, an expense.
  const std::vector<std::string> paid_by_step_ = {"payroll_runs", "expenses"};

  // A document of a total of 100 paid by its step (`table`: a payroll run
  // of net 100, an approved expense of 100), made on A and synced to both;
  // then A pays 70 of it allocated to it and B pays it by its own step,
  // apart, neither synced.
  struct PaidApart {
    std::string document;
    std::string allocated_on_a;
    std::string paid_on_a;
  };
  PaidApart paid_by_a_and_by_bs_step(const std::string& table) {
    Device& a = *a_;
    Device& b = *b_;
    namespace dft = domain::finance::transaction;
    const auto rule = std::find_if(dft::kAllocationRules.begin(), dft::kAllocationRules.end(),
                                   [&](const auto& r) { return r.table == table; });
    const std::string kind(domain::shared::kAllocationKindTexts[static_cast<std::size_t>(
        rule - dft::kAllocationRules.begin())]);
    PaidApart out;
    if (table == "payroll_runs") {
      out.document = approved_run(a, "100");
    } else if (table == "expenses") {
      const json category =
          answered(a, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
      const json draft = answered(a, "finance_create_expense",
                                  {{"req",
                                    {{"expenseDate", "2026-12-01"},
                                     {"categoryId", category["id"]},
                                     {"payeeName", "Landlord"},
                                     {"subtotalAmount", "100"},
                                     {"taxAmount", "0"},
                                     {"totalAmount", "100"}}}});
      answered(a, "finance_approve_expense", {{"id", draft["id"]}, {"version", draft["version"]}});
      out.document = draft["id"].get<std::string>();
    } else {
      ADD_FAILURE() << "no document paid by its step for " << table;
      return out;
    }
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(b.queue_size(), 0);
    const json manual = answered(
        a, "finance_create_transaction",
        {{"req",
          {{"txType", "out"},
           {"locationId", location_},
           {"txDate", "2026-12-31"},
           {"amount", "70"},
           {"method", "cash"},
           {"post", true},
           {"allocations",
            json::array(
                {{{"appliesToType", kind}, {"appliesToId", out.document}, {"amount", "70"}}})}}}});
    out.paid_on_a = manual["id"].get<std::string>();
    out.allocated_on_a =
        a.pool()
            .fetch_one("SELECT id FROM transaction_allocations WHERE transaction_id = $1",
                       {db::Value::text(out.paid_on_a)})
            .text("id");
    pay_by_step(b, table, out.document);
    EXPECT_EQ(step_figures(a, table, out.document), "approved 70 100");
    EXPECT_EQ(step_figures(b, table, out.document), "paid 100 100");
    return out;
  }
  // The document paid on `d` by its own pay step.
  void pay_by_step(Device& d, const std::string& table, const std::string& document) {
    if (table == "payroll_runs") {
      const json held = answered(d, "finance_get_payroll_run", {{"id", document}});
      answered(d, "finance_pay_payroll_run", {{"id", document}, {"version", held["version"]}});
    } else {
      const json held = answered(d, "finance_get_expense", {{"id", document}});
      answered(
          d, "finance_pay_expense",
          {{"req", {{"id", document}, {"paymentMethod", "cash"}, {"version", held["version"]}}}});
    }
  }
  // "<status> <paid> <total>" of such a document on a device.
  std::string step_figures(Device& d, const std::string& table, const std::string& document) {
    if (table == "payroll_runs") return run_figures(d, document);
    const json e = answered(d, "finance_get_expense", {{"id", document}});
    return e["status"].get<std::string>() + " " + money(e["paidAmount"]) + " " +
           money(e["totalAmount"]);
  }

  // "<status> <paid> <net>" of a payroll run on a device.
  std::string run_figures(Device& d, const std::string& run) {
    const json r = answered(d, "finance_get_payroll_run", {{"id", run}});
    return r["status"].get<std::string>() + " " + money(r["paidAmount"]) + " " +
           money(r["totalNet"]);
  }
  // The money the device's posted transactions paid out.
  std::string paid_out(Device& d) {
    return money(answered(d, "finance_get_transaction_summary", json::object())["paidTotal"]);
  }
  // What they paid out past `before`, a figure paid_out gave.
  std::string paid_since(Device& d, const std::string& before) {
    return Decimal::to_text(
        (db::parse_decimal_text(paid_out(d)).value() - db::parse_decimal_text(before).value())
            .normalized());
  }
  static std::string money(const json& value) {
    return Decimal::to_text(db::parse_decimal_text(value.get<std::string>()).value().normalized());
  }

  // "<movement type> <quantity>" of the live ledger rows of one document on
  // the server (its reference, or the transfer it belongs to), sorted.
  std::vector<std::string> server_movements(const std::string& document) {
    std::vector<std::string> out;
    for (const auto& m : server_live("inventory_ledger", [&](const json& m) {
           return m["reference_id"] == document || m["transfer_id"] == document;
         }))
      out.push_back(m["movement_type"].get<std::string>() + " " + m["quantity"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::int64_t local_movements(Device& d, const std::string& document) {
    return d.pool()
        .fetch_one(
            "SELECT COUNT(*) AS n FROM inventory_ledger WHERE deleted_at IS NULL AND "
            "(reference_id = $1 OR transfer_id = $1)",
            {db::Value::text(document)})
        .i64("n");
  }
  // "<status> listed <its lines' quantity> moved <its movements>" of
  // purchase return `id` on the server, on A and on B ("-" where it is not
  // held).
  std::vector<std::string> purchase_return_held(const std::string& id) {
    std::vector<std::string> held;
    {
      Decimal listed, moved;
      for (const auto& i : server_live("purchase_return_items", [&](const json& r) {
             return r["purchase_return_id"] == id;
           }))
        listed += db::parse_decimal_text(i["stock_quantity"].get<std::string>()).value();
      for (const auto& m :
           server_live("inventory_ledger", [&](const json& r) { return r["reference_id"] == id; }))
        moved += db::parse_decimal_text(m["quantity"].get<std::string>()).value();
      const auto r =
          server_live("purchase_returns", [&](const json& row) { return row["id"] == id; });
      held.push_back((r.empty() ? std::string("-") : r[0]["status"].get<std::string>()) +
                     " listed " + Decimal::to_text(listed.normalized()) + " moved " +
                     Decimal::to_text(moved.normalized()));
    }
    for (Device* d : {a_.get(), b_.get()}) {
      Decimal listed, moved;
      for (const auto& i : d->pool().fetch_all(
               "SELECT CAST(stock_quantity AS TEXT) AS q FROM purchase_return_items WHERE "
               "purchase_return_id = $1 AND deleted_at IS NULL",
               {db::Value::text(id)}))
        listed += db::parse_decimal_text(i.text("q")).value();
      for (const auto& m : d->pool().fetch_all(
               "SELECT CAST(quantity AS TEXT) AS q FROM inventory_ledger WHERE reference_id = $1 "
               "AND deleted_at IS NULL",
               {db::Value::text(id)}))
        moved += db::parse_decimal_text(m.text("q")).value();
      const auto r = d->pool().fetch_optional(
          "SELECT status FROM purchase_returns WHERE id = $1 AND deleted_at IS NULL",
          {db::Value::text(id)});
      held.push_back((r ? r->text("status") : std::string("-")) + " listed " +
                     Decimal::to_text(listed.normalized()) + " moved " +
                     Decimal::to_text(moved.normalized()));
    }
    return held;
  }
  // Customer receipt `id` of `amount` in cash on 2 March, updated on `d` to
  // `status`, from the version `d` holds; `allocations` given when not null.
  Answered update_receipt(Device& d, const std::string& id, const std::string& amount,
                          const std::string& status, const json& allocations = nullptr) {
    json req = {{"id", id},
                {"txDate", "2026-03-02"},
                {"partyType", "customer"},
                {"partyId", customer_},
                {"locationId", location_},
                {"amount", amount},
                {"method", "cash"},
                {"status", status},
                {"version", answered(d, "finance_get_transaction", {{"id", id}})["version"]}};
    if (!allocations.is_null()) req["allocations"] = allocations;
    return d.command("finance_update_transaction", {{"req", req}});
  }
  std::string stock_at(Device& d, const std::string& location) {
    const auto text = d.on_hand(product_, location);
    return text ? Decimal::to_text(db::parse_decimal_text(*text).value().normalized()) : "-";
  }
  // What the server's live movements of the product at `location` add up
  // to, as stock_at writes it.
  std::string server_stock_at(const std::string& location) {
    const auto held = server_live("inventory_ledger", [&](const json& m) {
      return m["product_id"] == product_ && m["location_id"] == location;
    });
    if (held.empty()) return "-";
    Decimal sum;
    for (const auto& m : held)
      sum += db::parse_decimal_text(m["quantity"].get<std::string>()).value();
    return Decimal::to_text(sum.normalized());
  }

  const std::string blend_ = level_id(920);
  const std::string second_ = level_id(922);
  const std::string supplier_ = level_id(923);
  // A's dispatch of the delivery synced first, then B's dispatch and
  // delivery of it, made apart; B's refused entries retried (or not) and
  // then discarded.
  void delivered_from_a_moved_copy(bool retried) {
    a_workspace();
    if (HasFatalFailure()) return;
    answered(*a_, "logistics_dispatch_delivery", {{"id", delivery_["id"]}});
    due_now(*a_);
    EXPECT_EQ(a_->cycle(), std::nullopt);
    dispatch_and_deliver(*b_);
    due_now(*b_);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    const std::pair<std::string, std::string> refused{"failed", "SYNC_STATE_CONFLICT"};
    EXPECT_EQ(b_->entry(delivery_["id"]), refused);
    if (retried) {
      answered(*b_, "retry_sync_queue_item", {{"id", b_->entry_id(delivery_["id"])}});
      due_now(*b_);
      EXPECT_EQ(b_->cycle(), std::nullopt);
    }
    for (int left = 20; left > 0; --left) {
      const auto failed = b_->pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id");
      if (!failed) break;
      answered(*b_, "discard_sync_queue_item",
               {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    // What the delivery earned: Sami's share of its 24 pieces.
    const std::map<std::string, std::string> earned =
        retried ? std::map<std::string, std::string>{{sami_, "12"}}
                : std::map<std::string, std::string>{};
    const auto entries = server_live(
        "commission_entries", [&](const json& e) { return e["delivery_id"] == delivery_["id"]; });
    EXPECT_EQ(commission_of(entries), earned) << json(entries).dump();
    const auto held =
        server_live("deliveries", [&](const json& row) { return row["id"] == delivery_["id"]; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["status"], retried ? "delivered" : "dispatched");
    for (Device* d : {a_.get(), b_.get()}) {
      std::vector<json> local;
      for (const auto& r : d->pool().fetch_all(
               "SELECT employee_id, entry_type, CAST(amount AS TEXT) AS amount FROM "
               "commission_entries WHERE delivery_id = $1 AND deleted_at IS NULL",
               {db::Value::text(delivery_["id"].get<std::string>())}))
        local.push_back({{"employee_id", r.text("employee_id")},
                         {"entry_type", r.text("entry_type")},
                         {"amount", r.text("amount")}});
      EXPECT_EQ(commission_of(local), earned);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT status FROM deliveries WHERE id = $1",
                               {db::Value::text(delivery_["id"].get<std::string>())})
                    .text("status"),
                retried ? "delivered" : "dispatched");
      EXPECT_EQ(d->queue_size(), 0);
    }
  }

  // A's dispatch of the delivery synced first, then B's dispatch and
  // delivery of it, made apart, and B's return of 4 of its pieces, completed
  // while the delivery waits in review; B's refused entries retried (or not)
  // and then discarded.
  void returned_while_its_delivery_waits(bool retried) {
    a_workspace();
    if (HasFatalFailure()) return;
    answered(*a_, "logistics_dispatch_delivery", {{"id", delivery_["id"]}});
    due_now(*a_);
    EXPECT_EQ(a_->cycle(), std::nullopt);
    dispatch_and_deliver(*b_);
    due_now(*b_);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    ASSERT_EQ(b_->entry(delivery_["id"]),
              std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    const std::string ret = completed_sales_return(*b_, order_["items"][0]["id"], "4");
    ASSERT_EQ(commission_of(local_entries(*b_))[sami_], "10");
    const std::string clawback =
        b_->pool()
            .fetch_one("SELECT id FROM commission_entries WHERE entry_type = 'clawback'")
            .text("id");
    due_now(*b_);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    EXPECT_EQ(b_->entry(clawback),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    if (retried) {
      for (const std::string& record : {delivery_["id"].get<std::string>(), clawback})
        answered(*b_, "retry_sync_queue_item", {{"id", b_->entry_id(record)}});
      due_now(*b_);
      EXPECT_EQ(b_->cycle(), std::nullopt);
    }
    for (int left = 20; left > 0; --left) {
      const auto failed = b_->pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id");
      if (!failed) break;
      answered(*b_, "discard_sync_queue_item",
               {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    const auto sami = [&](const std::vector<json>& entries) {
      const auto all = commission_of(entries);
      const auto it = all.find(sami_);
      return it == all.end() ? std::string("nothing") : it->second;
    };
    const std::string kept = retried ? "10" : "nothing";
    const auto entries = server_live(
        "commission_entries", [&](const json& e) { return e["sales_order_id"] == order_["id"]; });
    EXPECT_EQ(sami(entries), kept) << json(entries).dump();
    const auto held = server_live("sales_returns", [&](const json& r) { return r["id"] == ret; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["status"], "completed");
    for (Device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(sami(local_entries(*d)), kept);
      EXPECT_EQ(
          d->pool()
              .fetch_one("SELECT status FROM sales_returns WHERE id = $1", {db::Value::text(ret)})
              .text("status"),
          "completed");
      EXPECT_EQ(d->queue_size(), 0);
    }
  }

  // B generates December's run before it has Sami's advance of 5,000 (1,000
  // a month), pulls the advance, raises his rate to 31,000 and generates the
  // run again: its item now deducts 1,000 (31,000 less 1,000, the same 30,000
  // net), its own row unchanged but for its version. A, not pulled since the
  // first generation, approves and pays its copy (nothing deducted). The
  // server holds the run at a newer version than A's copy: A's payment is
  // refused SYNC_STATE_CONFLICT with its step; `overwritten`, A's user (who
  // may overwrite the server's copy) retries it onto the server's copy, and
  // that write is refused too, SYNC_LIMIT_CONFLICT, its payment recovering
  // nothing of the 1,000 the item deducts there. Once A discards, the server
  // and both devices hold the run as B generated it, a draft deducting
  // 1,000, with nothing paid, nothing recovered and the advance's 5,000
  // outstanding.
  void run_paid_from_an_older_copy(bool overwritten) {
    sami_alone_workspace();
    if (HasFatalFailure()) return;
    Device& a = *a_;
    Device& b = *b_;
    const std::string advance = answered(a, "hr_create_advance",
                                         {{"req",
                                           {{"employeeId", sami_},
                                            {"employeeName", "Sami"},
                                            {"advanceDate", "2026-11-20"},
                                            {"amount", "5000"},
                                            {"recoveryPerPeriod", "1000"}}}})["id"]
                                    .get<std::string>();
    due_now(a);
    ASSERT_EQ(a.cycle(), std::nullopt);
    const std::string run = answered(b, "finance_generate_payroll_run",
                                     {{"req",
                                       {{"periodStart", "2026-12-01"},
                                        {"periodEnd", "2026-12-31"},
                                        {"payDate", "2026-12-31"}}}})["id"]
                                .get<std::string>();
    cycle_both();
    const auto held_on = [&](Device& d) {
      return answered(d, "finance_get_payroll_run", {{"id", run}});
    };
    ASSERT_EQ(held_on(a)["items"][0]["advanceDeductionAmount"], "0.0000");
    b.write_captured(
        "UPDATE employees SET base_rate = '31000', version = version + 1 WHERE id = $1",
        {db::Value::text(sami_)});
    answered(b, "finance_regenerate_payroll_run",
             {{"id", run}, {"version", held_on(b)["version"]}});
    ASSERT_EQ(held_on(b)["items"][0]["advanceDeductionAmount"], "1000.0000");
    due_now(b);
    ASSERT_EQ(b.cycle(), std::nullopt);
    answered(a, "finance_approve_payroll_run", {{"id", run}, {"version", held_on(a)["version"]}});
    answered(a, "finance_pay_payroll_run", {{"id", run}, {"version", held_on(a)["version"]}});
    // The payment's step: the run's paid state with the expense, transaction
    // and allocation it booked (an audit row of it may be taken on its own),
    // refused on the stale copy and, overwritten onto the server's, for the
    // 1,000 its item deducts there that the payment recovers nothing of.
    for (const bool over : {false, true}) {
      if (over && !overwritten) break;
      SCOPED_TRACE(over ? "overwritten" : "sent");
      if (over) answered(a, "retry_sync_queue_item", {{"id", a.entry_id(run)}});
      due_now(a);
      EXPECT_EQ(a.cycle(), std::nullopt);
      const std::string code = over ? "SYNC_LIMIT_CONFLICT" : "SYNC_STATE_CONFLICT";
      EXPECT_EQ(a.entry(run), std::make_pair(std::string("failed"), code));
      if (over && a.entry(run)) {
        EXPECT_EQ(a.pool()
                      .fetch_one("SELECT last_error_message AS m FROM sync_outbox WHERE id = $1",
                                 {db::Value::text(a.entry_id(run))})
                      .text("m"),
                  domain::shared::limits::kAdvanceRecoveredOnPayment.refusal);
      }
      for (const auto& r : a.pool().fetch_all(
               "SELECT table_name, status, COALESCE(last_error_code, '') AS code FROM "
               "sync_outbox WHERE table_name <> 'audit_logs'"))
        EXPECT_EQ(r.text("status") + " " + r.text("code"), "failed " + code)
            << r.text("table_name");
      const auto runs = server_live("payroll_runs", [&](const json& r) { return r["id"] == run; });
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0]["status"], "draft");
    }
    for (int left = 30; left > 0; --left) {
      const auto failed =
          a.pool().fetch_optional("SELECT id FROM sync_outbox WHERE status = 'failed' LIMIT 1");
      if (!failed) break;
      const auto answer = a.command("discard_sync_queue_item", {{"id", failed->text("id")}});
      ASSERT_TRUE(answer.ok) << answer.json_text;
    }
    cycle_both();

    const auto runs = server_live("payroll_runs", [&](const json& r) { return r["id"] == run; });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["status"], "draft");
    EXPECT_TRUE(server_live("transaction_allocations", [&](const json& r) {
                  return r["applies_to_id"] == run;
                }).empty());
    EXPECT_TRUE(server_live("advance_recoveries", [](const json&) { return true; }).empty());
    for (Device* d : {a_.get(), b_.get()}) {
      const json held = held_on(*d);
      EXPECT_EQ(held["status"], "draft");
      EXPECT_EQ(held["items"][0]["advanceDeductionAmount"], "1000.0000");
      EXPECT_EQ(held["items"][0]["netAmount"], "30000.0000");
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM transaction_allocations WHERE "
                               "applies_to_id = $1 AND deleted_at IS NULL",
                               {db::Value::text(run)})
                    .i64("n"),
                0);
      const auto outstanding = d->pool()
                                   .fetch_one(
                                       "SELECT CAST(outstanding_amount AS TEXT) AS v FROM "
                                       "salary_advances WHERE id = $1",
                                       {db::Value::text(advance)})
                                   .text("v");
      EXPECT_EQ(Decimal::to_text(db::parse_decimal_text(outstanding).value().normalized()), "5000");
      EXPECT_EQ(d->queue_size(), 0);
    }
  }

  const std::string unit_ = level_id(901);
  const std::string product_ = level_id(902);
  const std::string location_ = level_id(909);
  const std::string sami_ = level_id(910);
  const std::string uzma_ = level_id(911);
  const std::string nadia_ = level_id(930);
  std::string customer_;
  json driver_;
  json order_;
  json delivery_;
};

TEST_P(SyncSideEffectsTest, ADeliveryDeliveredOnTwoDevicesApartEarnsItsCommissionOnce) {
  a_workspace();
  if (HasFatalFailure()) return;
  dispatch_and_deliver(*a_);
  dispatch_and_deliver(*b_);
  const std::map<std::string, std::string> once = {{sami_, "12"}, {uzma_, "25"}};
  EXPECT_EQ(commission_of(local_entries(*a_)), once);
  EXPECT_EQ(commission_of(local_entries(*b_)), once);

  cycle_both();
  const auto entries = server_live(
      "commission_entries", [&](const json& e) { return e["sales_order_id"] == order_["id"]; });
  EXPECT_EQ(commission_of(entries), once) << json(entries).dump();
  EXPECT_EQ(commission_of(local_entries(*a_)), once);
  EXPECT_EQ(commission_of(local_entries(*b_)), once);
  EXPECT_EQ(b_->pool()
                .fetch_one("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = "
                           "'commission_entries'")
                .i64("n"),
            0)
      << "B's entries were taken as the server's";

  // The delivery itself, and the order's shipped quantities, wait on B as
  // conflicts for the user to settle; its commission does not.
  EXPECT_EQ(b_->entry(delivery_["id"]),
            std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
}

// A delivery dispatched on A while B, apart, dispatched and delivered it:
// A syncs first. One PC earns commission on a delivery as it is delivered,
// and B delivered it from the planned copy the server no longer holds: its
// delivery is refused SYNC_STATE_CONFLICT with the commission the delivery
// earned, where the version answer alone left Sami's 12 taken for a
// delivery the server holds dispatched. Retried, B's delivery is judged on
// the server's dispatched copy and taken with its commission; discarded, the
// delivery stays dispatched and nothing is earned, on the server and both
// PCs.
TEST_P(SyncSideEffectsTest, ADeliveryDeliveredFromACopyAnotherPCMovedTakesItsCommissionAlong) {
  delivered_from_a_moved_copy(true);
}
TEST_P(SyncSideEffectsTest, ADeliveryDeliveredFromACopyAnotherPCMovedEarnsNothingDiscarded) {
  delivered_from_a_moved_copy(false);
}

// A delivery dispatched on A while B, apart, dispatched and delivered it,
// then took 4 of its 24 pieces back by a return completed while its
// delivery waited in review: one PC takes back of Sami no more than he holds
// on the order, and B counted the 12 its refused delivery earned him, of
// which the server holds nothing. The return's taking back of 2 is refused
// SYNC_LIMIT_CONFLICT, where it was taken and, once B discarded, left Sami
// owing 2 of an order he earned nothing on, on the server and both PCs.
// Retried with the delivery, judged on the server's dispatched copy, it is
// taken after the 12 and Sami keeps 10; discarded, he holds nothing, and the
// return stays completed everywhere.
TEST_P(SyncSideEffectsTest, AReturnTakesBackOfTheSalesmanOnlyWhatTheServerHoldsEarned) {
  returned_while_its_delivery_waits(true);
}
TEST_P(SyncSideEffectsTest, AReturnTakesBackNoCommissionTheServerNeverTookFromTheSalesman) {
  returned_while_its_delivery_waits(false);
}

// An order of two lines of 10 pieces, both delivered on A and synced, earns
// Sami 10 (0.50 a piece). A and B, apart, each took 8 of the first line back
// by a return, completed, each taking back 4 of his commission. B's return
// goes past what was delivered of the line (16 of 10) and is refused
// SYNC_LIMIT_CONFLICT with its goods, but its taking back of 4, which names
// only the order and stays within the 6 the server holds him on it, was
// taken alone, so once B discarded, Sami held 2 on the server and both PCs
// for a return that never happened. It goes with its return: Sami holds 6
// everywhere, and only A's return and its 8 pieces back are held.
TEST_P(SyncSideEffectsTest, ATakingBackOfCommissionGoesWithItsReturnRefusedPastWhatWasDelivered) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  json lines = json::array();
  for (int k = 0; k < 2; ++k)
    lines.push_back({{"productId", product_},
                     {"quantity", "10"},
                     {"unitPrice", "5"},
                     {"taxRate", "0"},
                     {"discountRate", "0"},
                     {"billReference", "B-1"}});
  const json order = answered(a, "trading_confirm_sales_order",
                              {{"id", answered(a, "trading_create_sales_order",
                                               {{"req",
                                                 {{"customerId", customer_},
                                                  {"locationId", location_},
                                                  {"orderDate", "2026-03-01"},
                                                  {"shippingAmount", "0"},
                                                  {"items", lines},
                                                  {"charges", json::array()}}}})["id"]}});
  ASSERT_EQ(order["items"].size(), 2u);
  answered(a, "trading_assign_salesmen",
           {{"req",
             {{"salesOrderId", order["id"]},
              {"assignments", {{{"employeeId", sami_}, {"commissionType", "product_based"}}}}}}});
  json items = json::array();
  for (const auto& line : order["items"])
    items.push_back({{"productId", line["productId"]},
                     {"unitId", line["unitId"]},
                     {"salesOrderItemId", line["id"]},
                     {"stockQuantity", "10"}});
  const json delivery = answered(a, "logistics_create_delivery",
                                 {{"req",
                                   {{"salesOrderId", order["id"]},
                                    {"customerId", customer_},
                                    {"fromLocationId", location_},
                                    {"driverId", driver_["id"]},
                                    {"items", items}}}});
  answered(a, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
  answered(a, "logistics_mark_delivery_delivered", {{"id", delivery["id"]}});
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const std::map<std::string, std::string> earned = {{sami_, "10"}};
  ASSERT_EQ(commission_of(local_entries(b)), earned);

  const auto returned = [&](Device& d) {
    return completed_sales_return(d, order["items"][0]["id"], "8");
  };
  const std::string on_a = returned(a);
  const std::string on_b = returned(b);
  const std::map<std::string, std::string> kept = {{sami_, "6"}};
  ASSERT_EQ(commission_of(local_entries(b)), kept);
  const std::string clawback =
      b.pool()
          .fetch_one("SELECT id FROM commission_entries WHERE entry_type = 'clawback'")
          .text("id");
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const std::pair<std::string, std::string> refused{"failed", "SYNC_LIMIT_CONFLICT"};
  EXPECT_EQ(b.entry(on_b), refused);
  EXPECT_EQ(b.entry(clawback), refused);
  for (int left = 20; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();

  const auto entries = server_live(
      "commission_entries", [&](const json& e) { return e["sales_order_id"] == order["id"]; });
  EXPECT_EQ(commission_of(entries), kept) << json(entries).dump();
  std::vector<std::string> returns;
  for (const auto& r : server_live("sales_returns", [](const json&) { return true; }))
    returns.push_back(r["id"].get<std::string>());
  EXPECT_EQ(returns, std::vector<std::string>{on_a});
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(commission_of(local_entries(*d)), kept);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM sales_returns WHERE deleted_at IS NULL")
                  .i64("n"),
              1);
    EXPECT_EQ(d->on_hand(product_, location_), "88.0000");
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// An order line of 3 pieces, delivered on A, and a return of 2 of it
// approved there, both synced to B. A completed the return and synced; B,
// apart, cancelled it from its approved copy and took the 2 back again by a
// return of its own, completed: one PC refuses a return past what was
// delivered, and B saw none of the first. The cancel is refused
// SYNC_STATE_CONFLICT, the server keeping the first return completed, but
// B's return was judged as though the cancel were taken, and the server
// held 4 returned of the 3 delivered. It is refused SYNC_LIMIT_CONFLICT
// with its goods: the server holds the first return alone, 2 of the 3.
TEST_P(SyncSideEffectsTest, AReturnMadeOverAReturnCancelledApartFromAStaleCopyIsRefused) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json order = answered(a, "trading_confirm_sales_order",
                              {{"id", answered(a, "trading_create_sales_order",
                                               {{"req",
                                                 {{"customerId", customer_},
                                                  {"locationId", location_},
                                                  {"orderDate", "2026-03-01"},
                                                  {"shippingAmount", "0"},
                                                  {"items",
                                                   {{{"productId", product_},
                                                     {"quantity", "3"},
                                                     {"unitPrice", "4"},
                                                     {"taxRate", "0"},
                                                     {"discountRate", "0"},
                                                     {"billReference", "B-1"}}}},
                                                  {"charges", json::array()}}}})["id"]}});
  const json& line = order["items"][0];
  const json delivery = answered(a, "logistics_create_delivery",
                                 {{"req",
                                   {{"salesOrderId", order["id"]},
                                    {"customerId", customer_},
                                    {"fromLocationId", location_},
                                    {"driverId", driver_["id"]},
                                    {"items",
                                     {{{"productId", line["productId"]},
                                       {"unitId", line["unitId"]},
                                       {"salesOrderItemId", line["id"]},
                                       {"stockQuantity", "3"}}}}}}});
  answered(a, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
  answered(a, "logistics_mark_delivery_delivered", {{"id", delivery["id"]}});
  const auto returned = [&](Device& d) {
    const std::string id = answered(d, "returns_create_sales_return",
                                    {{"req", sales_return_of(line["id"], "2", "4")}})["id"]
                               .get<std::string>();
    answered(d, "returns_approve_sales_return", {{"id", id}});
    return id;
  };
  const std::string first = returned(a);
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);

  answered(a, "returns_complete_sales_return", {{"id", first}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  answered(b, "returns_cancel_sales_return", {{"id", first}, {"reason", "Kept it"}});
  const std::string second = returned(b);
  answered(b, "returns_complete_sales_return", {{"id", second}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(b.entry(first),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_EQ(b.entry(second),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));

  std::map<std::string, std::string> held;
  for (const auto& r : server_live("sales_returns", [](const json&) { return true; }))
    held[r["id"].get<std::string>()] = r["status"].get<std::string>();
  EXPECT_EQ(held, (std::map<std::string, std::string>{{first, "completed"}}));
  EXPECT_TRUE(server_live("sales_return_items", [&](const json& i) {
                return i["sales_return_id"] == second;
              }).empty());
}

// A return approved on both PCs, cancelled on B and synced while A, not
// pulled, completed it from its approved copy, then applied its credit to an
// order: A's completion is refused (a cancelled return is not completed), and
// its credit note and what applies it go with it, so the server and both PCs
// hold the return cancelled and no posted credit note for it, as one PC
// never posts one for a cancelled return.
TEST_P(SyncSideEffectsTest, ACreditNoteOfAReturnCompletedOverACancelApartGoesWithIt) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json order = confirmed_sales_order(a, "3", "B-2");
  const json& line = order["items"][0];
  const json delivery = answered(a, "logistics_create_delivery",
                                 {{"req",
                                   {{"salesOrderId", order["id"]},
                                    {"customerId", customer_},
                                    {"fromLocationId", location_},
                                    {"driverId", driver_["id"]},
                                    {"items",
                                     {{{"productId", line["productId"]},
                                       {"unitId", line["unitId"]},
                                       {"salesOrderItemId", line["id"]},
                                       {"stockQuantity", "3"}}}}}}});
  answered(a, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
  answered(a, "logistics_mark_delivery_delivered", {{"id", delivery["id"]}});
  const std::string ret = approved_sales_return(a, line["id"], "2");
  const json other = confirmed_sales_order(a, "4", "B-3");
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);

  answered(b, "returns_cancel_sales_return", {{"id", ret}, {"reason", "Kept it"}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  answered(a, "returns_complete_sales_return", {{"id", ret}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(a.entry(ret),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  const auto notes = [&] {
    return server_live("transactions", [&](const json& t) {
      return t["reference_id"] == ret && t["tx_type"] == "in" && t["status"] == "posted";
    });
  };
  EXPECT_TRUE(notes().empty()) << json(notes()).dump();
  answered(a, "returns_settle_sales_return_credit",
           {{"req",
             {{"id", ret},
              {"applications", json::array({{{"salesOrderId", other["id"]}, {"amount", "5"}}})}}}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_TRUE(notes().empty()) << json(notes()).dump();
  const std::string note =
      a.pool()
          .fetch_one("SELECT id FROM transactions WHERE reference_id = $1 AND tx_type = 'in'",
                     {db::Value::text(ret)})
          .text("id");
  EXPECT_EQ(a.entry(note),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  for (int left = 20; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  EXPECT_TRUE(notes().empty()) << json(notes()).dump();
  EXPECT_TRUE(server_live("transaction_allocations", [&](const json& t) {
                return t["applies_to_id"] == other["id"];
              }).empty());
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(answered(*d, "returns_get_sales_return", {{"id", ret}})["status"], "cancelled");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM transactions WHERE deleted_at IS NULL AND "
                             "reference_id = $1",
                             {db::Value::text(ret)})
                  .i64("n"),
              0);
  }
}

// The goods leave the branch once: one sale movement of the 24 pieces on the
// server, and 76 left on both devices (never 52).
TEST_P(SyncSideEffectsTest, ADeliveryDispatchedOnTwoDevicesApartTakesItsGoodsOutOnce) {
  a_workspace();
  if (HasFatalFailure()) return;
  answered(*a_, "logistics_dispatch_delivery", {{"id", delivery_["id"]}});
  answered(*b_, "logistics_dispatch_delivery", {{"id", delivery_["id"]}});
  cycle_both();
  std::vector<std::string> sales;
  for (const auto& m : server_live(
           "inventory_ledger", [&](const json& m) { return m["reference_id"] == delivery_["id"]; }))
    sales.push_back(m["movement_type"].get<std::string>() + " " + m["quantity"].get<std::string>());
  EXPECT_EQ(sales, std::vector<std::string>{"sale -24.0000"});
  for (Device* d : {a_.get(), b_.get()}) {
    EXPECT_EQ(d->on_hand(product_, location_), "76.0000");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger WHERE reference_id = $1",
                             {db::Value::text(delivery_["id"].get<std::string>())})
                  .i64("n"),
              1);
  }
  EXPECT_EQ(b_->pool()
                .fetch_one("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = "
                           "'inventory_ledger'")
                .i64("n"),
            0);
}

// Every status change a document makes once that moves stock, made on both
// devices apart after the document reached them: the goods move once on the
// server and on both devices, and the second device's movements leave its
// queue (the document itself waits there as a conflict), or, of a document
// its life closes in the state the change leaves it in (a completed return
// or damage case), wait refused with it, the whole step, until the device
// gives it up. The rows run in turn in one workspace, so the stock carries
// over from row to row.
TEST_P(SyncSideEffectsTest, EveryStatusChangeMadeOnTwoDevicesApartMovesTheGoodsOnce) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  const auto transfer = [&](bool dispatched) { return transfer_of_six(a, dispatched); };
  const auto production = [&](bool posted) { return production_of_two(a, posted); };
  std::string po_line;  // the line the purchase order's receipt brings in
  struct Row {
    const char* change;
    // Makes the document on device A; the command and its payload that make
    // the change on each device, and the document's id.
    std::function<std::tuple<std::string, json, std::string>()> prepare;
    std::vector<std::string> movements;
    const char* main;
    const char* second;
  };
  const std::vector<Row> rows = {
      {"a sales return's completion restocks",
       [&] {
         // Sold and shipped: an order line the customer can return from.
         const json order = confirmed_sales_order(a, "5", "B-1");
         const std::string sold = order["items"][0]["id"];
         a.write_captured(
             "UPDATE sales_order_items SET shipped_stock_quantity = '5', shipped_quantity = '5', "
             "version = version + 1 WHERE id = $1",
             {db::Value::text(sold)});
         const std::string r = approved_sales_return(a, sold, "5");
         return std::tuple{std::string("returns_complete_sales_return"), json{{"id", r}}, r};
       },
       {"return_in 5.0000"},
       "105",
       "-"},
      {"a purchase order's partial receipt brings the goods in",
       [&] {
         const json got = confirmed_purchase_order(a, supplier_, "3");
         const json& o = got;
         po_line = got["items"][0]["id"];
         return std::tuple{
             std::string("trading_receive_purchase_order"),
             json{{"id", o["id"]},
                  {"req", {{"items", {{{"itemId", got["items"][0]["id"]}, {"quantity", "4"}}}}}}},
             o["id"].get<std::string>()};
       },
       {"receipt 4.0000"},
       "109",
       "-"},
      {"a purchase return's close takes the goods back out",
       [&] {
         const json r = answered(a, "returns_create_purchase_return",
                                 {{"req", purchase_return_of(po_line, "3", "2026-03-10")}});
         answered(a, "returns_approve_purchase_return", {{"id", r["id"]}});
         return std::tuple{std::string("returns_close_purchase_return"), json{{"id", r["id"]}},
                           r["id"].get<std::string>()};
       },
       {"return_out -3.0000"},
       "106",
       "-"},
      {"a damage case's completion writes the damage off",
       [&] {
         const json c =
             answered(a, "returns_create_damage_case",
                      {{"req",
                        {{"kind", "in_house"},
                         {"locationId", location_},
                         {"damageDate", "2026-03-05"},
                         {"items", {{{"productId", product_}, {"stockQuantity", "2"}}}}}}});
         return std::tuple{std::string("returns_complete_damage_case"), json{{"id", c["id"]}},
                           c["id"].get<std::string>()};
       },
       {"damage -2.0000"},
       "104",
       "-"},
      {"a transfer's dispatch takes the goods out of the source",
       [&] {
         const auto id = transfer(false);
         return std::tuple{std::string("inv_dispatch_transfer"), json{{"id", id}}, id};
       },
       {"transfer_out -6.0000"},
       "98",
       "-"},
      {"a transfer's receipt brings them into the destination",
       [&] {
         const auto id = transfer(true);
         return std::tuple{std::string("inv_receive_transfer"), json{{"id", id}}, id};
       },
       {"transfer_in 6.0000", "transfer_out -6.0000"},
       "92",
       "6"},
      {"a dispatched transfer's cancellation brings them back",
       [&] {
         const auto id = transfer(true);
         return std::tuple{std::string("inv_cancel_transfer"), json{{"id", id}}, id};
       },
       {"transfer_out -6.0000", "transfer_out_reversal 6.0000"},
       "92",
       "6"},
      {"a stock take's completion corrects the count",
       [&] {
         const json t =
             answered(a, "inv_create_stock_take",
                      {{"req",
                        {{"name", "Shelf A"},
                         {"locationId", location_},
                         {"lines", {{{"productId", product_}, {"countedQuantity", "90"}}}}}}});
         answered(a, "inv_begin_stock_take", {{"id", t["id"]}});
         return std::tuple{std::string("inv_complete_stock_take"), json{{"id", t["id"]}},
                           t["id"].get<std::string>()};
       },
       {"correction -2.0000"},
       "90",
       "6"},
      {"a production order's posting uses the input and makes the output",
       [&] {
         const auto id = production(false);
         return std::tuple{std::string("post_production_order"), json{{"id", id}}, id};
       },
       {"production_in 2.0000", "production_out -4.0000"},
       "86",
       "6"},
      {"a posted production order's cancellation undoes it",
       [&] {
         const auto id = production(true);
         return std::tuple{std::string("cancel_production_order"), json{{"id", id}}, id};
       },
       {"production_in -2.0000", "production_in 2.0000", "production_out -4.0000",
        "production_out 4.0000"},
       "86",
       "6"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.change);
    auto [command, payload, document] = row.prepare();
    cycle_both();
    answered(a, command, payload);
    answered(*b_, command, payload);
    cycle_both();
    for (int left = 20; left > 0; --left) {
      const auto refused = b_->pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' AND last_error_code = "
          "'SYNC_STATE_CONFLICT' ORDER BY created_at, id LIMIT 1");
      if (!refused) break;
      answered(*b_, "discard_sync_queue_item",
               {{"id", refused->text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    EXPECT_EQ(server_movements(document), row.movements);
    for (Device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(local_movements(*d, document), static_cast<std::int64_t>(row.movements.size()));
      EXPECT_EQ(stock_at(*d, location_), row.main);
      EXPECT_EQ(stock_at(*d, second_), row.second);
    }
    EXPECT_EQ(b_->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = "
                             "'inventory_ledger'")
                  .i64("n"),
              0);
  }
}

// The money rows of every status change that books money, made on both
// devices apart: the server, A and B hold afterwards exactly the rows A's
// change alone wrote (the same ids), and the same balance of the money that
// moved. Each case prepares its document on A, synced to both, in one
// workspace.
TEST_P(SyncSideEffectsTest, MoneyAStatusChangeBooksOnTwoDevicesApartIsBookedOnce) {
  const std::vector<std::string> money_tables = {"transactions", "transaction_allocations",
                                                 "expenses", "advance_recoveries",
                                                 "commission_entries"};
  using Ids = std::map<std::string, std::set<std::string>>;
  const auto local_ids = [&](Device& d) {
    Ids out;
    for (const auto& t : money_tables)
      for (const auto& r : d.pool().fetch_all("SELECT id FROM " + t + " WHERE deleted_at IS NULL"))
        out[t].insert(r.text("id"));
    return out;
  };
  const auto server_ids = [&] {
    Ids out;
    for (const auto& t : money_tables)
      for (const auto& r : server_live(t, [](const json&) { return true; }))
        out[t].insert(r["id"].get<std::string>());
    return out;
  };
  // Money in less money out over the live transactions.
  const auto local_balance = [](Device& d) {
    Decimal sum;
    for (const auto& r : d.pool().fetch_all(
             "SELECT tx_type, CAST(amount AS TEXT) AS amount FROM transactions WHERE deleted_at "
             "IS NULL")) {
      const Decimal amount = db::parse_decimal_text(r.text("amount")).value();
      sum = r.text("tx_type") == "in" ? sum + amount : sum - amount;
    }
    return Decimal::to_text(sum.normalized());
  };
  const auto server_balance = [&] {
    Decimal sum;
    for (const auto& t : server_live("transactions", [](const json&) { return true; })) {
      const Decimal amount =
          db::parse_decimal_text(t["amount"].is_string() ? t["amount"].get<std::string>()
                                                         : t["amount"].dump())
              .value();
      sum = t["tx_type"] == "in" ? sum + amount : sum - amount;
    }
    return Decimal::to_text(sum.normalized());
  };

  const auto by_id = [](const json& id) {
    return std::function<json(Device&)>([id](Device&) { return json{{"id", id}}; });
  };
  struct Case {
    std::string name;
    // The document on A, returned as the command that changes its status
    // and its arguments on a device (the version as that device holds it).
    std::function<std::pair<std::string, std::function<json(Device&)>>()> prepare;
  };
  const std::vector<Case> cases = {
      {"a sales return's completion (its credit note)",
       [&] {
         dispatch_and_deliver(*a_);
         cycle_both();
         const json created = answered(
             *a_, "returns_create_sales_return",
             {{"req", sales_return_of(order_["items"][0]["id"], "4", "5", "damaged", "scrap")}});
         answered(*a_, "returns_approve_sales_return", {{"id", created["id"]}});
         return std::pair{std::string("returns_complete_sales_return"), by_id(created["id"])};
       }},
      {"a supplier damage case's completion (its transaction and allocation)",
       [&] {
         const json supplier = answered(*a_, "trading_create_supplier",
                                        {{"req",
                                          {{"name", "Karachi Mills"},
                                           {"contact", json::object()},
                                           {"paymentTermsDays", 30},
                                           {"currencyCode", "PKR"}}}});
         const json order = confirmed_purchase_order(*a_, supplier["id"].get<std::string>(), "50");
         const json line = order["items"][0];
         answered(*a_, "trading_receive_purchase_order",
                  {{"id", order["id"]},
                   {"req", {{"items", {{{"itemId", line["id"]}, {"quantity", "10"}}}}}}});
         const json draft = answered(*a_, "returns_create_damage_case",
                                     {{"req",
                                       {{"kind", "supplier"},
                                        {"locationId", location_},
                                        {"purchaseOrderId", order["id"]},
                                        {"supplierId", supplier["id"]},
                                        {"damageDate", "2026-03-05"},
                                        {"reason", "Crushed in transit"},
                                        {"items",
                                         {{{"productId", product_},
                                           {"stockQuantity", "2"},
                                           {"poItemId", line["id"]},
                                           {"unitCost", "50"}}}}}}});
         return std::pair{std::string("returns_complete_damage_case"), by_id(draft["id"])};
       }},
      {"an expense's payment (its mirror)",
       [&] {
         const json category =
             answered(*a_, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
         const json draft = answered(*a_, "finance_create_expense",
                                     {{"req",
                                       {{"expenseDate", "2026-03-01"},
                                        {"categoryId", category["id"]},
                                        {"payeeName", "Landlord"},
                                        {"subtotalAmount", "300"},
                                        {"taxAmount", "0"},
                                        {"totalAmount", "300"}}}});
         answered(*a_, "finance_approve_expense",
                  {{"id", draft["id"]}, {"version", draft["version"]}});
         return std::pair{
             std::string("finance_pay_expense"), [id = draft["id"]](Device& d) {
               const json held = answered(d, "finance_get_expense", {{"id", id}});
               return json{
                   {"req", {{"id", id}, {"paymentMethod", "cash"}, {"version", held["version"]}}}};
             }};
       }},
      {"a payroll run's payment (its expense, mirror, allocation and advance recovery)",
       [&] {
         answered(*a_, "hr_create_advance",
                  {{"req",
                    {{"employeeId", sami_},
                     {"employeeName", "Sami"},
                     {"advanceDate", "2026-03-05"},
                     {"amount", "500"}}}});
         const json run = answered(*a_, "finance_create_payroll_run",
                                   {{"req",
                                     {{"periodStart", "2026-03-01"},
                                      {"periodEnd", "2026-03-31"},
                                      {"payDate", "2026-04-01"},
                                      {"items",
                                       {{{"userId", sami_},
                                         {"grossAmount", "3000"},
                                         {"allowancesAmount", "0"},
                                         {"deductionsAmount", "0"},
                                         {"advanceDeductionAmount", "200"},
                                         {"netAmount", "2800"}}}}}}});
         answered(*a_, "finance_approve_payroll_run",
                  {{"id", run["id"]}, {"version", run["version"]}});
         return std::pair{std::string("finance_pay_payroll_run"), [id = run["id"]](Device& d) {
                            const json held = answered(d, "finance_get_payroll_run", {{"id", id}});
                            return json{{"id", id}, {"version", held["version"]}};
                          }};
       }},
  };
  a_workspace();
  if (HasFatalFailure()) return;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [command, args] = c.prepare();
    cycle_both();
    // What waits on a device besides the conflicts of the documents
    // themselves (an expense's or a run's status change, as the delivery's).
    const auto waiting_money = [&](Device& d) {
      std::vector<std::string> out;
      for (const auto& r : d.pool().fetch_all("SELECT table_name, action, status FROM sync_outbox"))
        if ((std::find(money_tables.begin(), money_tables.end(), r.text("table_name")) !=
                 money_tables.end() &&
             r.text("action") == "create") ||
            r.text("status") == "pending")
          out.push_back(r.text("table_name") + " " + r.text("status"));
      return out;
    };
    ASSERT_EQ(a_->queue_size(), 0);
    ASSERT_EQ(waiting_money(*b_), std::vector<std::string>{});
    const std::string balance_before = server_balance();

    answered(*a_, command, args(*a_));
    answered(*b_, command, args(*b_));
    const Ids written_by_a = local_ids(*a_);
    const std::string balance_of_a = local_balance(*a_);
    EXPECT_NE(balance_of_a, balance_before) << "the change books money";
    cycle_both();

    EXPECT_EQ(waiting_money(*b_), std::vector<std::string>{}) << "B took the server's copies";
    EXPECT_EQ(server_ids(), written_by_a);
    EXPECT_EQ(local_ids(*a_), written_by_a);
    EXPECT_EQ(local_ids(*b_), written_by_a);
    for (const auto& balance : {server_balance(), local_balance(*a_), local_balance(*b_)})
      EXPECT_EQ(balance, balance_of_a);
  }
}

// A document moved one way on A and another way on B while apart (a
// transfer received on one and cancelled on the other, a transfer or a
// delivery dispatched, a purchase return closed or a stock take completed
// on one and cancelled on the other, a production order posted on one and
// posted and cancelled on the other): each device posts
// the movements of its own change, which the server takes (they are rows of
// their own), while B's change of the document waits as a conflict. Once B's
// user settles it, the document keeps the movements of the status it ends
// in, and only those, on the server and both devices, and the stock shows
// it: a retry keeps B's change, a discard A's. Where the document's life
// does not lead from A's status to B's (a received transfer, a dispatched
// delivery, a closed purchase return or a completed stock take is never
// cancelled), B's change is refused, retried or not, and A's stands.
TEST_P(SyncSideEffectsTest, ADocumentMovedTwoWaysApartKeepsTheGoodsOfTheWayItEndsIn) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto transfer = [&](bool dispatched) { return transfer_of_six(a, dispatched); };
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const auto delivery = [&] {
    const json order = confirmed_sales_order(a, "4", "B-2");
    const auto& line = order["items"][0];
    return answered(a, "logistics_create_delivery",
                    {{"req",
                      {{"salesOrderId", order["id"]},
                       {"customerId", customer_},
                       {"fromLocationId", location_},
                       {"driverId", driver["id"]},
                       {"items",
                        {{{"productId", line["productId"]},
                          {"unitId", line["unitId"]},
                          {"salesOrderItemId", line["id"]},
                          {"stockQuantity", "4"}}}}}}})["id"]
        .get<std::string>();
  };
  // 10 pieces bought and received at Main, for the purchase returns.
  const json po = confirmed_purchase_order(a, supplier_, "3");
  answered(a, "trading_receive_purchase_order",
           {{"id", po["id"]},
            {"req", {{"items", {{{"itemId", po["items"][0]["id"]}, {"quantity", "10"}}}}}}});
  const auto purchase_return = [&] {
    const json r = answered(
        a, "returns_create_purchase_return",
        {{"req", purchase_return_of(po["items"][0]["id"].get<std::string>(), "3", "2026-03-10")}});
    answered(a, "returns_approve_purchase_return", {{"id", r["id"]}});
    return r["id"].get<std::string>();
  };
  const auto stock_take = [&] {
    const json t =
        answered(a, "inv_create_stock_take",
                 {{"req",
                   {{"name", "Shelf A"},
                    {"locationId", location_},
                    {"lines", {{{"productId", product_}, {"countedQuantity", "90"}}}}}}});
    answered(a, "inv_begin_stock_take", {{"id", t["id"]}});
    return t["id"].get<std::string>();
  };
  const auto production = [&] { return production_of_two(a, false); };
  const json cancel_delivery = {{"reason", "Customer called it off"}};
  struct Case {
    std::string change;
    std::function<std::string()> prepare;  // the document, on A
    std::string on_a;
    std::string on_b;
    json b_payload;  // beside the id
    std::string settle;
    std::vector<std::string> movements;
    std::string main;
    std::string second;
    std::string b_first = {};  // a change B makes first, if any
    // What B's change meets: the server's newer copy, or (where the life of
    // the document does not lead from the server's state to B's) a refusal
    // that a retry meets again, until B discards it.
    std::string refusal = "SYNC_CONFLICT";
  };
  const std::vector<Case> cases = {
      {"a transfer received on A and cancelled on B, B's cancellation discarded",
       [&] { return transfer(true); },
       "inv_receive_transfer",
       "inv_cancel_transfer",
       json::object(),
       "discard_sync_queue_item",
       {"transfer_in 6.0000", "transfer_out -6.0000"},
       "104",
       "6",
       {},
       "SYNC_STATE_CONFLICT"},
      {"a transfer received on A and cancelled on B, B's cancellation retried and refused",
       [&] { return transfer(true); },
       "inv_receive_transfer",
       "inv_cancel_transfer",
       json::object(),
       "retry_sync_queue_item",
       {"transfer_in 6.0000", "transfer_out -6.0000"},
       "98",
       "12",
       {},
       "SYNC_STATE_CONFLICT"},
      {"a draft transfer dispatched on A and cancelled on B, B's cancellation retried",
       [&] { return transfer(false); },
       "inv_dispatch_transfer",
       "inv_cancel_transfer",
       json::object(),
       "retry_sync_queue_item",
       {},
       "98",
       "12"},
      {"a draft transfer dispatched on A and cancelled on B, B's cancellation discarded",
       [&] { return transfer(false); },
       "inv_dispatch_transfer",
       "inv_cancel_transfer",
       json::object(),
       "discard_sync_queue_item",
       {"transfer_out -6.0000"},
       "92",
       "12"},
      {"a delivery dispatched on A and cancelled on B, B's cancellation retried and refused",
       delivery,
       "logistics_dispatch_delivery",
       "logistics_cancel_delivery",
       cancel_delivery,
       "retry_sync_queue_item",
       {"sale -4.0000"},
       "88",
       "12",
       {},
       "SYNC_STATE_CONFLICT"},
      {"a delivery dispatched on A and cancelled on B, B's cancellation discarded",
       delivery,
       "logistics_dispatch_delivery",
       "logistics_cancel_delivery",
       cancel_delivery,
       "discard_sync_queue_item",
       {"sale -4.0000"},
       "84",
       "12",
       {},
       "SYNC_STATE_CONFLICT"},
      {"a purchase return closed on A and cancelled on B, B's cancellation retried and refused",
       purchase_return,
       "returns_close_purchase_return",
       "returns_cancel_purchase_return",
       {{"reason", "Supplier refused it"}},
       "retry_sync_queue_item",
       {"return_out -3.0000"},
       "81",
       "12",
       {},
       "SYNC_STATE_CONFLICT"},
      {"a purchase return closed on A and cancelled on B, B's cancellation discarded",
       purchase_return,
       "returns_close_purchase_return",
       "returns_cancel_purchase_return",
       {{"reason", "Supplier refused it"}},
       "discard_sync_queue_item",
       {"return_out -3.0000"},
       "78",
       "12",
       {},
       "SYNC_STATE_CONFLICT"},
      {"a stock take completed on A and cancelled on B, B's cancellation retried and refused",
       stock_take,
       "inv_complete_stock_take",
       "inv_cancel_stock_take",
       json::object(),
       "retry_sync_queue_item",
       {"correction 12.0000"},
       "90",
       "12",
       {},
       "SYNC_STATE_CONFLICT"},
      {"a stock take completed on A and cancelled on B, B's cancellation discarded",
       stock_take,
       "inv_complete_stock_take",
       "inv_cancel_stock_take",
       json::object(),
       "discard_sync_queue_item",
       {},
       "90",
       "12",
       {},
       "SYNC_STATE_CONFLICT"},
      {"a production order posted on A, posted and cancelled on B, B's cancellation discarded",
       production,
       "post_production_order",
       "cancel_production_order",
       json::object(),
       "discard_sync_queue_item",
       {"production_in 2.0000", "production_out -4.0000"},
       "86",
       "12",
       "post_production_order"},
      {"a production order posted on A, posted and cancelled on B, B's cancellation retried",
       production,
       "post_production_order",
       "cancel_production_order",
       json::object(),
       "retry_sync_queue_item",
       {"production_in -2.0000", "production_in 2.0000", "production_out -4.0000",
        "production_out 4.0000"},
       "86",
       "12",
       "post_production_order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string document = c.prepare();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    answered(a, c.on_a, {{"id", document}});
    if (!c.b_first.empty()) answered(b, c.b_first, {{"id", document}});
    json payload = c.b_payload;
    payload["id"] = document;
    answered(b, c.on_b, payload);
    cycle_both();
    ASSERT_EQ(b.entry(document), std::make_pair(std::string("failed"), c.refusal));
    // Every change of B's that lost (a posting also stamps its lines' costs),
    // the audit rows of its steps going with them.
    for (const auto& entry : b.pool().fetch_all(
             "SELECT id FROM sync_outbox WHERE status = 'failed' AND table_name <> 'audit_logs'"))
      answered(b, c.settle, {{"id", entry.text("id")}});
    cycle_both();
    // A refused move stays refused however often it is retried: discarded,
    // B takes the server's document.
    if (c.refusal != "SYNC_CONFLICT") {
      if (c.settle == "retry_sync_queue_item") {
        EXPECT_EQ(b.entry(document), std::make_pair(std::string("failed"), c.refusal));
      }
      // The audit rows of B's refused steps go with their discard.
      for (const auto& entry : b.pool().fetch_all(
               "SELECT id FROM sync_outbox WHERE status = 'failed' AND table_name <> 'audit_logs'"))
        answered(b, "discard_sync_queue_item", {{"id", entry.text("id")}});
      cycle_both();
    }

    EXPECT_EQ(server_movements(document), c.movements);
    for (Device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(local_movements(*d, document), static_cast<std::int64_t>(c.movements.size()));
      EXPECT_EQ(stock_at(*d, location_), c.main);
      EXPECT_EQ(stock_at(*d, second_), c.second);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// On two PCs apart, with a draft transfer of 6 pieces from Main to Second
// synced on both, A cancelled the draft and synced, and B, not pulled,
// dispatched it and then cancelled it, syncing between the two or not: the
// server holds the transfer cancelled from its draft, which moved no goods,
// so neither B's dispatch nor its cancel's giving back moves any there,
// whether B's refused entries are retried or discarded. The transfer ends
// cancelled with no movement on the server and both PCs, and Main and
// Second hold what they held before it, as on one PC.
TEST_P(SyncSideEffectsTest, ATransferCancelledAsADraftApartMovesNoGoodsOfAnotherDevicesDispatch) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto sync = [](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  struct Case {
    std::string name;
    bool synced_between;  // B synced its dispatch before its cancel
    bool retried;         // B's refused entries retried before they are discarded
  };
  const std::vector<Case> cases = {
      {"B's dispatch and cancel pushed together, discarded", false, false},
      {"B's dispatch and cancel pushed together, retried", false, true},
      {"B's dispatch pushed before its cancel, discarded", true, false},
      {"B's dispatch pushed before its cancel, retried", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = transfer_of_six(a, false);
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    answered(a, "inv_cancel_transfer", {{"id", id}});
    sync(a);
    answered(b, "inv_dispatch_transfer", {{"id", id}});
    if (c.synced_between) sync(b);
    answered(b, "inv_cancel_transfer", {{"id", id}});
    sync(b);
    ASSERT_EQ(b.entry(id).value_or(std::pair{std::string(), std::string()}).first, "failed");
    // B's movements wait refused beside it, none taken.
    const auto movements = b.pool().fetch_all(
        "SELECT status, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE table_name = "
        "'inventory_ledger'");
    EXPECT_FALSE(movements.empty());
    for (const auto& m : movements)
      EXPECT_EQ(m.text("status") + " " + m.text("code"), "failed SYNC_STATE_CONFLICT");
    // A discard takes the rest of its step along, so one at a time.
    const auto discard_failed = [&] {
      while (const auto entry = b.pool().fetch_optional(
                 "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY table_name <> "
                 "'stock_transfers', id LIMIT 1"))
        answered(b, "discard_sync_queue_item", {{"id", entry->text("id")}});
    };
    if (c.retried) {
      for (const auto& entry :
           b.pool().fetch_all("SELECT id FROM sync_outbox WHERE status = 'failed'"))
        answered(b, "retry_sync_queue_item", {{"id", entry.text("id")}});
      cycle_both();
    }
    // What a retry meets again is discarded: B takes the server's transfer.
    discard_failed();
    cycle_both();

    EXPECT_EQ(server_movements(id), std::vector<std::string>());
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      EXPECT_EQ(
          d->pool()
              .fetch_one("SELECT status FROM stock_transfers WHERE id = $1", {db::Value::text(id)})
              .text("status"),
          "cancelled");
      EXPECT_EQ(local_movements(*d, id), 0);
      EXPECT_EQ(stock_at(*d, location_), "100");
      EXPECT_EQ(stock_at(*d, second_), "-");
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// A document's older copy coming from the server (a page replayed, a late
// answer) is not stored over the newer one the device holds, and rules out
// nothing: the movements of the status the device holds stay.
TEST_P(SyncSideEffectsTest, AnOlderCopyOfADocumentLeavesTheMovementsOfTheStatusItHolds) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  const std::string id = transfer_of_six(a, false);
  cycle_both();
  json draft;
  std::int64_t draft_version = 0;
  {
    auto tx = a.pool().begin();
    draft = ferrovane::desktop::sync::change_capture::row_snapshot_json(tx, "stock_transfers", id)
                .value();
    draft_version = draft.at("version").get<std::int64_t>();
  }
  ASSERT_EQ(draft.at("status"), "draft");
  answered(a, "inv_dispatch_transfer", {{"id", id}});
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(local_movements(a, id), 1);
  ASSERT_EQ(stock_at(a, location_), "94");

  auto tx = a.pool().begin();
  ferrovane::desktop::sync::apply::apply_pull_change(
      tx, {"stock_transfers", id, draft_version, "upsert", draft}, a.tenant());
  tx.commit();
  EXPECT_EQ(
      a.pool()
          .fetch_one("SELECT status FROM stock_transfers WHERE id = $1", {db::Value::text(id)})
          .text("status"),
      "in_transit");
  EXPECT_EQ(local_movements(a, id), 1);
  EXPECT_EQ(a.queue_size(), 0);
}

// Every declared life of a document, walked from the declarations: device A
// deletes or cancels the document while device B moves it on (confirms,
// receives, completes, pays, posts); B syncs, then A. A's change is refused
// SYNC_STATE_CONFLICT, is refused again when retried (it is judged against
// the server's row, as one device judges it), and once discarded leaves A
// holding B's document: the document ends as one device's sequence ends,
// B's move standing and A's refused.
TEST_P(SyncSideEffectsTest, AStaleDeleteOrCancelRetriedAfterItLostIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_on_both();
  struct Case {
    std::function<std::string()> prepare;  // the document, on A
    Move on_a;                             // the stale delete or cancel
    Move on_b;                             // the move that wins
    std::string ends;                      // the document's status in the end
    // The figures the document leaves, as one device's sequence leaves them.
    std::function<void(const std::string&)> figures = {};
  };
  // The stock of a product at Main on a device, as a number, and what the
  // walk's earlier cases left there before the case at hand.
  const auto stock_of = [&](Device& d, const std::string& product) {
    const auto text = d.on_hand(product, location_);
    return text ? db::parse_decimal_text(*text).value() : Decimal();
  };
  Decimal product_before;
  Decimal blend_before;
  const std::map<std::string, Case> cases = {
      {"sales_orders",
       {[&] {
          return answered(a, "trading_create_sales_order",
                          {{"req",
                            {{"customerId", customer_},
                             {"locationId", location_},
                             {"orderDate", "2026-03-01"},
                             {"shippingAmount", "0"},
                             {"items",
                              {{{"productId", product_},
                                {"quantity", "10"},
                                {"unitPrice", "50"},
                                {"taxRate", "0"},
                                {"discountRate", "0"},
                                {"billReference", "B-9"}}}},
                             {"charges", json::array()}}}})["id"]
              .get<std::string>();
        },
        by_id("trading_delete_sales_order"), by_id("trading_confirm_sales_order"), "confirmed"}},
      {"purchase_orders",
       {[&] { return confirmed_purchase_order(a, supplier_, "4")["id"].get<std::string>(); },
        by_id("trading_cancel_purchase_order"),
        [&](Device& d, const std::string& id) {
          const json order = answered(d, "trading_get_purchase_order", {{"id", id}});
          answered(
              d, "trading_receive_purchase_order",
              {{"id", id},
               {"req", {{"items", {{{"itemId", order["items"][0]["id"]}, {"quantity", "10"}}}}}}});
        },
        "received"}},
      {"sales_returns",
       {[&] {
          const json order = confirmed_sales_order(a, "5", "B-1");
          const std::string sold = order["items"][0]["id"];
          a.write_captured(
              "UPDATE sales_order_items SET shipped_stock_quantity = '5', shipped_quantity = '5', "
              "version = version + 1 WHERE id = $1",
              {db::Value::text(sold)});
          return approved_sales_return(a, sold, "5");
        },
        by_id("returns_cancel_sales_return", {{"reason", "Kept it"}}),
        by_id("returns_complete_sales_return"), "completed"}},
      {"purchase_returns",
       {[&] {
          const json po = confirmed_purchase_order(a, supplier_, "3");
          answered(
              a, "trading_receive_purchase_order",
              {{"id", po["id"]},
               {"req", {{"items", {{{"itemId", po["items"][0]["id"]}, {"quantity", "10"}}}}}}});
          const json r = answered(
              a, "returns_create_purchase_return",
              {{"req",
                purchase_return_of(po["items"][0]["id"].get<std::string>(), "3", "2026-03-10")}});
          answered(a, "returns_approve_purchase_return", {{"id", r["id"]}});
          return r["id"].get<std::string>();
        },
        by_id("returns_cancel_purchase_return", {{"reason", "Supplier refused it"}}),
        by_id("returns_close_purchase_return"), "completed"}},
      {"expenses",
       {[&] { return rent_expense(a); }, with_version("finance_delete_expense", "expenses"),
        [&](Device& d, const std::string& id) {
          with_version("finance_approve_expense", "expenses")(d, id);
          answered(d, "finance_pay_expense",
                   {{"req",
                     {{"id", id},
                      {"paymentMethod", "cash"},
                      {"version", version_of(d, "expenses", id)}}}});
        },
        "paid"}},
      {"payroll_runs",
       {[&] { return march_payroll_run(a, sami_); },
        with_version("finance_delete_payroll_run", "payroll_runs"),
        [&](Device& d, const std::string& id) {
          with_version("finance_approve_payroll_run", "payroll_runs")(d, id);
          with_version("finance_pay_payroll_run", "payroll_runs")(d, id);
        },
        "paid"}},
      {"equity_transactions",
       {[&] { return issue_of_282_shares(a); },
        with_version("equity_transaction_delete", "equity_transactions"),
        [&](Device& d, const std::string& id) {
          answered(d, "equity_transaction_approve",
                   {{"req", {{"id", id}, {"version", version_of(d, "equity_transactions", id)}}}});
        },
        "posted"}},
      {"deliveries",
       {[&] {
          const json driver =
              answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
          const json order = confirmed_sales_order(a, "4", "B-2");
          const auto& line = order["items"][0];
          return answered(a, "logistics_create_delivery",
                          {{"req",
                            {{"salesOrderId", order["id"]},
                             {"customerId", customer_},
                             {"fromLocationId", location_},
                             {"driverId", driver["id"]},
                             {"items",
                              {{{"productId", line["productId"]},
                                {"unitId", line["unitId"]},
                                {"salesOrderItemId", line["id"]},
                                {"stockQuantity", "4"}}}}}}})["id"]
              .get<std::string>();
        },
        by_id("logistics_cancel_delivery", {{"reason", "Customer called it off"}}),
        by_id("logistics_dispatch_delivery"), "dispatched",
        [&](const std::string& id) {
          EXPECT_EQ(server_movements(id), std::vector<std::string>{"sale -4.0000"});
          for (Device* d : {a_.get(), b_.get()}) EXPECT_EQ(local_movements(*d, id), 1);
        }}},
      {"stock_transfers",
       {[&] { return transfer_of_six(a, false); }, by_id("inv_delete_transfer"),
        by_id("inv_dispatch_transfer"), "in_transit",
        [&](const std::string& id) {
          EXPECT_EQ(server_movements(id), std::vector<std::string>{"transfer_out -6.0000"});
          for (Device* d : {a_.get(), b_.get()}) EXPECT_EQ(local_movements(*d, id), 1);
        }}},
      // Counted 90 and completed on A, 95 on B: a completed count is never
      // completed again or changed, so A's completion is refused and the
      // count and the stock agree at 95 everywhere.
      {"stock_takes",
       {[&] { return begun_stock_take(a, "Shelf A"); }, count_and_complete("90"),
        count_and_complete("95"), "completed",
        [&](const std::string& id) {
          const auto lines = server_live(
              "stock_take_items", [&](const json& row) { return row["stock_take_id"] == id; });
          ASSERT_EQ(lines.size(), 1u);
          EXPECT_EQ(lines[0]["counted_quantity"], "95.0000");
          EXPECT_EQ(server_movements(id).size(), 1u) << "one correction, B's";
          for (Device* d : {a_.get(), b_.get()}) {
            EXPECT_EQ(local_movements(*d, id), 1);
            EXPECT_EQ(d->pool()
                          .fetch_one("SELECT counted_quantity FROM stock_take_items WHERE "
                                     "stock_take_id = $1",
                                     {db::Value::text(id)})
                          .text("counted_quantity"),
                      "95.0000");
            EXPECT_EQ(stock_at(*d, location_), "95");
          }
        }}},
      // Cancelled on A while B converts it: the order B made is the one
      // order of the quotation, and the quotation names it everywhere.
      {"quotations",
       {[&] { return quotation_of_three(a); }, by_id("trading_cancel_quotation"),
        by_id("trading_convert_quotation_to_so"), "converted",
        [&](const std::string& id) {
          const auto orders = server_live(
              "sales_orders", [&](const json& row) { return row["quotation_id"] == id; });
          ASSERT_EQ(orders.size(), 1u);
          const std::string order = orders[0]["id"];
          EXPECT_EQ(orders[0]["status"], "draft");
          EXPECT_EQ(orders[0]["total_amount"], "150.0000") << "3 at 50";
          EXPECT_EQ(server_live(
                        "quotations",
                        [&](const json& row) { return row["id"] == id; })[0]["converted_to_so_id"],
                    order);
          for (Device* d : {a_.get(), b_.get()}) {
            EXPECT_EQ(d->pool()
                          .fetch_one("SELECT converted_to_so_id FROM quotations WHERE id = $1",
                                     {db::Value::text(id)})
                          .text("converted_to_so_id"),
                      order);
            EXPECT_EQ(d->pool()
                          .fetch_one("SELECT COUNT(*) AS n FROM sales_orders WHERE quotation_id = "
                                     "$1 AND deleted_at IS NULL",
                                     {db::Value::text(id)})
                          .i64("n"),
                      1);
          }
        }}},
      // Deleted as a draft on A while B posts it: B's posting stands, 4
      // pieces used and 2 of the blend made, once.
      {"production_orders",
       {[&] { return production_of_two(a, false); }, by_id("delete_production_order"),
        by_id("post_production_order"), "posted",
        [&](const std::string& id) {
          EXPECT_EQ(server_movements(id),
                    (std::vector<std::string>{"production_in 2.0000", "production_out -4.0000"}));
          for (Device* d : {a_.get(), b_.get()}) {
            EXPECT_EQ(local_movements(*d, id), 2);
            EXPECT_EQ(stock_of(*d, product_), product_before - Decimal(4));
            EXPECT_EQ(stock_of(*d, blend_), blend_before + Decimal(2));
            EXPECT_EQ(d->pool()
                          .fetch_one("SELECT COUNT(*) AS n FROM production_order_items WHERE "
                                     "production_order_id = $1 AND deleted_at IS NULL",
                                     {db::Value::text(id)})
                          .i64("n"),
                      1)
                << "the input line stays with the order";
          }
        }}},
      // Cancelled as a draft on A while B completes it: the 2 pieces are
      // written off once, a loss of 8 at their cost of 4, and the case's
      // trail says created and completed, never cancelled.
      {"damage_cases",
       {[&] {
          return answered(a, "returns_create_damage_case",
                          {{"req",
                            {{"kind", "in_house"},
                             {"locationId", location_},
                             {"damageDate", "2026-03-05"},
                             {"items",
                              {{{"productId", product_},
                                {"stockQuantity", "2"},
                                {"unitCost", "4"}}}}}}})["id"]
              .get<std::string>();
        },
        by_id("returns_cancel_damage_case", {{"reason", "Found it whole"}}),
        by_id("returns_complete_damage_case"), "completed",
        [&](const std::string& id) {
          const auto written_off = server_live(
              "inventory_ledger", [&](const json& row) { return row["reference_id"] == id; });
          ASSERT_EQ(written_off.size(), 1u);
          EXPECT_EQ(written_off[0]["movement_type"], "damage");
          EXPECT_EQ(written_off[0]["quantity"], "-2.0000");
          EXPECT_EQ(written_off[0]["unit_cost"], "4.0000");
          const auto trail = [](std::vector<std::string> actions) {
            std::sort(actions.begin(), actions.end());
            return actions;
          };
          std::vector<std::string> on_server;
          for (const auto& row : server_live("damage_case_activity", [&](const json& row) {
                 return row["damage_case_id"] == id;
               }))
            on_server.push_back(row["action"]);
          EXPECT_EQ(trail(on_server), (std::vector<std::string>{"completed", "created"}));
          for (Device* d : {a_.get(), b_.get()}) {
            EXPECT_EQ(local_movements(*d, id), 1);
            EXPECT_EQ(stock_of(*d, product_), product_before - Decimal(2));
            std::vector<std::string> local;
            for (const auto& row :
                 d->pool().fetch_all("SELECT action FROM damage_case_activity WHERE "
                                     "damage_case_id = $1 AND deleted_at IS NULL",
                                     {db::Value::text(id)}))
              local.push_back(row.text("action"));
            EXPECT_EQ(trail(local), (std::vector<std::string>{"completed", "created"}));
          }
        }}},
      // Deleted as a draft on A while B activates it: the investment stands
      // active with its principal of 50,000 booked once, as a ledger entry
      // and the money in from the investor.
      {"investments",
       {[&] { return investment_from(a, "Amina Capital", "50000")["id"].get<std::string>(); },
        with_version("investment_delete", "investments"),
        [&](Device& d, const std::string& id) {
          answered(d, "investment_activate",
                   {{"req", {{"id", id}, {"version", version_of(d, "investments", id)}}}});
        },
        "active",
        [&](const std::string& id) {
          const auto entries = server_live("investment_ledger_entries", [&](const json& row) {
            return row["investment_id"] == id;
          });
          ASSERT_EQ(entries.size(), 1u);
          EXPECT_EQ(entries[0]["entry_type"], "principal_in");
          EXPECT_EQ(entries[0]["amount"], "50000.0000");
          const auto money = server_live(
              "transactions", [&](const json& row) { return row["reference_id"] == id; });
          ASSERT_EQ(money.size(), 1u);
          EXPECT_EQ(money[0]["tx_type"], "in");
          EXPECT_EQ(money[0]["amount"], "50000.0000");
          for (Device* d : {a_.get(), b_.get()}) {
            for (const char* table : {"investment_ledger_entries", "transactions"}) {
              const std::string column =
                  std::string(table) == "transactions" ? "reference_id" : "investment_id";
              EXPECT_EQ(d->pool()
                            .fetch_one("SELECT COUNT(*) AS n FROM " + std::string(table) +
                                           " WHERE " + column + " = $1 AND deleted_at IS NULL",
                                       {db::Value::text(id)})
                            .i64("n"),
                        1)
                  << table;
            }
          }
        }}},
      // Paused on A while B ends it: an ended plan earns nothing more, and
      // A's pause does not bring it back.
      {"investment_earning_plans",
       {[&] {
          const json investment = investment_from(a, "Bilal Holdings", "20000");
          return answered(a, "investment_plan_create",
                          {{"req",
                            {{"investmentId", investment["id"]},
                             {"displayName", "Monthly share"},
                             {"method", "profit_share"},
                             {"period", "monthly"},
                             {"scope", "company"},
                             {"profitBasis", "gross"},
                             {"profitSharePercent", "10"},
                             {"targetAmount", "0"},
                             {"startDate", "2026-03-01"}}}})["id"]
              .get<std::string>();
        },
        [&](Device& d, const std::string& id) {
          answered(
              d, "investment_plan_pause",
              {{"req", {{"id", id}, {"version", version_of(d, "investment_earning_plans", id)}}}});
        },
        [&](Device& d, const std::string& id) {
          answered(
              d, "investment_plan_end",
              {{"req", {{"id", id}, {"version", version_of(d, "investment_earning_plans", id)}}}});
        },
        "ended"}},
      // A draft profit pool deleted on A while B activates it: the pool
      // stands active, its member kept.
      {"investment_profit_pools",
       {[&] { return branch_profit_pool(a); },
        with_version("investment_pool_delete", "investment_profit_pools"), pool_saved("active", ""),
        "active",
        [&](const std::string& id) {
          EXPECT_EQ(server_live("investment_profit_pool_members",
                                [&](const json& row) { return row["pool_id"] == id; })
                        .size(),
                    1u);
        }}},
      // A draft receipt of 20 deleted on A while B posts it: the money
      // stands posted, received once.
      {"transactions",
       {[&] { return receipt_of_20(a); },
        with_version("finance_delete_transaction", "transactions"),
        [&](Device& d, const std::string& id) {
          const auto posted = update_receipt(d, id, "20", "posted");
          EXPECT_TRUE(posted.ok) << posted.json_text;
        },
        "posted",
        [&](const std::string& id) {
          for (Device* d : {a_.get(), b_.get()}) {
            EXPECT_EQ(d->pool()
                          .fetch_one("SELECT COUNT(*) AS n FROM transactions WHERE id = $1 AND "
                                     "deleted_at IS NULL AND status = 'posted'",
                                     {db::Value::text(id)})
                          .i64("n"),
                      1);
          }
        }}},
  };
  for (const auto* life : domain::shared::lifecycle::lifecycles()) {
    const std::string table(life->table);
    SCOPED_TRACE(table);
    const auto c = cases.find(table);
    ASSERT_NE(c, cases.end()) << "no two-device case for the life of " << table;
    const std::string document = c->second.prepare();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    product_before = stock_of(a, product_);
    blend_before = stock_of(a, blend_);
    c->second.on_a(a, document);
    c->second.on_b(b, document);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, document, "SYNC_STATE_CONFLICT"));

    const auto server = server_live(table, [&](const json& row) { return row["id"] == document; });
    ASSERT_EQ(server.size(), 1u) << "the server holds the document live";
    EXPECT_EQ(server[0]["status"], c->second.ends);
    for (Device* d : {a_.get(), b_.get()}) {
      const auto row = d->pool().fetch_one(
          "SELECT status, deleted_at IS NULL AS live FROM " + table + " WHERE id = $1",
          {db::Value::text(document)});
      EXPECT_EQ(row.text("status"), c->second.ends);
      EXPECT_TRUE(row.boolean("live"));
      EXPECT_EQ(d->queue_size(), 0);
    }
    if (c->second.figures) c->second.figures(document);
  }
}

// Every declared life with states that close its record, walked from the
// declarations: B moves the document to a closed state (completes, posts,
// closes, cancels, reverses, receives) and syncs first; A, not pulled,
// changes its older copy as one device lets it in the state that copy is in
// and moves it to the same closed state, and syncs. One device changes
// nothing of a document in that state, not even keeping it there, so A's
// change is refused SYNC_STATE_CONFLICT, again when retried over the
// server's copy, and once discarded the server and both devices hold the
// document as B left it, its goods moved once and its money booked once
// (a return A completed for 3 of B's 5: A's own movement and credit note,
// computed rows of the same ids, give way to B's, and A's stock counts B's).
TEST_P(SyncSideEffectsTest, AClosedDocumentTakesNoChangeFromAnOlderCopy) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_on_both();
  // An edit of the copy on a device, then the move to the closed state.
  const auto then = [](Move edit, Move move) {
    return [edit, move](Device& d, const std::string& id) {
      edit(d, id);
      move(d, id);
    };
  };
  struct Case {
    std::function<std::string()> prepare;  // the document, on A
    Move on_a;                             // the change of A's older copy
    Move on_b;                             // the move that closes it first
    std::string ends;                      // the document's status in the end
    // A column of the document A's change sets otherwise, and what B left
    // in it; none where A only makes the move again.
    std::string column = {};
    std::string kept = {};
    // The stock movements naming the document, once each.
    std::size_t movements = 0;
    // The money booked for the document (its credit note), as B booked it,
    // on the server and both devices; not looked at where empty.
    std::string booked = {};
  };
  // A draft document saved again on a device from its own copy, with
  // `edit` applied to what it was made with (read when it is saved), then
  // moved on by `moves`.
  const auto edited_then = [&](const char* update, const char* table, const json& made,
                               std::function<void(json&)> edit, std::vector<const char*> moves) {
    return [&, update, table, edit, moves](Device& d, const std::string& id) {
      json req = made;
      req["id"] = id;
      req["version"] = version_of(d, table, id);
      edit(req);
      answered(d, update, {{"req", req}});
      for (const char* move : moves) answered(d, move, {{"id", id}});
    };
  };
  const auto moved = [&](std::vector<const char*> moves) {
    return [&, moves](Device& d, const std::string& id) {
      for (const char* move : moves) answered(d, move, {{"id", id}});
    };
  };
  const auto fewer = [](const char* quantity, const char* reason) {
    return [quantity, reason](json& req) {
      req["items"][0]["stockQuantity"] = quantity;
      req["reason"] = reason;
    };
  };
  // The goods a customer can return: an order line of 5 shipped.
  const auto sold_line = [&] {
    const json order = confirmed_sales_order(a, "5", "B-1");
    const std::string sold = order["items"][0]["id"];
    a.write_captured(
        "UPDATE sales_order_items SET shipped_stock_quantity = '5', shipped_quantity = '5', "
        "version = version + 1 WHERE id = $1",
        {db::Value::text(sold)});
    return sold;
  };
  json sales_return_made;
  json purchase_return_made;
  const json damage_made{{"kind", "in_house"},
                         {"locationId", location_},
                         {"damageDate", "2026-03-05"},
                         {"reason", "Fell off the shelf"},
                         {"items", {{{"productId", product_}, {"stockQuantity", "2"}}}}};
  const std::map<std::string, Case> cases = {
      {"expenses",
       {[&] { return rent_expense(a); }, with_version("finance_cancel_expense", "expenses"),
        with_version("finance_cancel_expense", "expenses"), "cancelled"}},
      {"payroll_runs",
       {[&] { return march_payroll_run(a, sami_); },
        with_version("finance_cancel_payroll_run", "payroll_runs"),
        with_version("finance_cancel_payroll_run", "payroll_runs"), "cancelled"}},
      // Posted on B at 282 shares, edited to 300 on A's draft copy and
      // posted: the holder holds 282.
      {"equity_transactions",
       {[&] { return issue_of_282_shares(a); },
        then(
            [&](Device& d, const std::string& id) {
              const json held = answered(d, "equity_transaction_get", {{"id", id}});
              answered(d, "equity_transaction_update",
                       {{"req",
                         {{"id", id},
                          {"txType", "issue"},
                          {"txDate", "2026-03-01"},
                          {"shareClassId", held["shareClassId"]},
                          {"toHolderId", held["toHolderId"]},
                          {"shares", "300"},
                          {"version", held["version"]}}}});
            },
            req_with_version("equity_transaction_approve", "equity_transactions")),
        req_with_version("equity_transaction_approve", "equity_transactions"), "posted", "shares",
        "282"}},
      // Counted 95 and completed on B, 90 on A: one correction, B's.
      {"stock_takes",
       {[&] { return begun_stock_take(a, "Shelf B"); }, count_and_complete("90"),
        count_and_complete("95"), "completed", "", "", 1}},
      {"quotations",
       {[&] { return quotation_of_three(a); }, by_id("trading_cancel_quotation"),
        by_id("trading_cancel_quotation"), "cancelled"}},
      // Closed on B; A, its copy active, saves another note and closes it.
      {"investments",
       {[&] {
          const json i = investment_from(a, "Dina Capital", "50000", {{"notes", "first"}});
          answered(a, "investment_activate", {{"req", {{"id", i["id"]}, {"version", 0}}}});
          return i["id"].get<std::string>();
        },
        then(
            [&](Device& d, const std::string& id) {
              const json held = answered(d, "investment_get", {{"id", id}});
              json req{{"id", id},
                       {"investorId", held["investorId"]},
                       {"investmentKind", held["investmentKind"]},
                       {"principalAmount", held["principalAmount"]},
                       {"startDate", held["startDate"]},
                       {"notes", "renewed on A"},
                       {"version", held["version"]}};
              answered(d, "investment_update", {{"req", req}});
            },
            req_with_version("investment_close", "investments")),
        req_with_version("investment_close", "investments"), "closed", "notes", "first"}},
      // Closed on B; A, its copy active, renames it and closes it.
      {"investment_profit_pools",
       {[&] {
          const std::string id = branch_profit_pool(a);
          pool_saved("active", "")(a, id);
          return id;
        },
        pool_saved("closed", "Renamed on A"), pool_saved("closed", ""), "closed", "name",
        "Branch profit"}},
      // Ended on B; A, its copy active, renames it and ends it.
      {"investment_earning_plans",
       {[&] {
          const json investor =
              answered(a, "investor_create",
                       {{"req", {{"name", "Bilal Holdings"}, {"investorType", "individual"}}}});
          const json investment = answered(a, "investment_create",
                                           {{"req",
                                             {{"investorId", investor["id"]},
                                              {"principalAmount", "20000"},
                                              {"startDate", "2026-03-01"}}}});
          return answered(a, "investment_plan_create",
                          {{"req",
                            {{"investmentId", investment["id"]},
                             {"displayName", "Monthly share"},
                             {"method", "profit_share"},
                             {"period", "monthly"},
                             {"scope", "company"},
                             {"profitBasis", "gross"},
                             {"profitSharePercent", "10"},
                             {"targetAmount", "0"},
                             {"startDate", "2026-03-01"}}}})["id"]
              .get<std::string>();
        },
        then(
            [&](Device& d, const std::string& id) {
              json plan = answered(d, "investment_plan_get", {{"id", id}});
              for (const char* key : {"createdAt", "updatedAt", "warnings"}) plan.erase(key);
              plan["displayName"] = "Renamed on A";
              answered(d, "investment_plan_update", {{"req", plan}});
            },
            req_with_version("investment_plan_end", "investment_earning_plans")),
        req_with_version("investment_plan_end", "investment_earning_plans"), "ended",
        "display_name", "Monthly share"}},
      // Completed on B as drafted, 5 back in and a credit of 25; A, its copy
      // a draft, takes 3 back for another reason and completes it.
      {"sales_returns",
       {[&] {
          sales_return_made = {{"customerId", customer_},
                               {"locationId", location_},
                               {"returnDate", "2026-03-10"},
                               {"reason", "Wrong size"},
                               {"items",
                                {{{"productId", product_},
                                  {"salesOrderItemId", sold_line()},
                                  {"stockQuantity", "5"},
                                  {"unitPrice", "5"},
                                  {"condition", "good"},
                                  {"restockAction", "restock"}}}}};
          return answered(a, "returns_create_sales_return", {{"req", sales_return_made}})["id"]
              .get<std::string>();
        },
        edited_then("returns_update_sales_return", "sales_returns", sales_return_made,
                    fewer("3", "Changed on A"),
                    {"returns_approve_sales_return", "returns_complete_sales_return"}),
        moved({"returns_approve_sales_return", "returns_complete_sales_return"}), "completed",
        "reason", "Wrong size", 1, "25"}},
      // Closed on B, 3 sent back of the 4 received; A sends 2 back.
      {"purchase_returns",
       {[&] {
          const json po = confirmed_purchase_order(a, supplier_, "3");
          answered(a, "trading_receive_purchase_order",
                   {{"id", po["id"]},
                    {"req", {{"items", {{{"itemId", po["items"][0]["id"]}, {"quantity", "4"}}}}}}});
          purchase_return_made = purchase_return_of(po["items"][0]["id"], "3", "2026-03-10");
          return answered(a, "returns_create_purchase_return",
                          {{"req", purchase_return_made}})["id"]
              .get<std::string>();
        },
        edited_then("returns_update_purchase_return", "purchase_returns", purchase_return_made,
                    fewer("2", "Changed on A"),
                    {"returns_approve_purchase_return", "returns_close_purchase_return"}),
        moved({"returns_approve_purchase_return", "returns_close_purchase_return"}), "completed",
        "reason", "Wrong size", 1}},
      // Completed on B, 2 written off; A writes 1 off for another reason.
      {"damage_cases",
       {[&] {
          return answered(a, "returns_create_damage_case", {{"req", damage_made}})["id"]
              .get<std::string>();
        },
        edited_then("returns_update_damage_case", "damage_cases", damage_made,
                    fewer("1", "Changed on A"), {"returns_complete_damage_case"}),
        moved({"returns_complete_damage_case"}), "completed", "reason", "Fell off the shelf", 1}},
      {"transactions",
       {[&] {
          const std::string id = receipt_of_20(a);
          const auto posted = update_receipt(a, id, "20", "posted");
          EXPECT_TRUE(posted.ok) << posted.json_text;
          return id;
        },
        req_with_version("finance_reverse_transaction", "transactions", {{"reason", "Twice"}}),
        req_with_version("finance_reverse_transaction", "transactions", {{"reason", "Bounced"}}),
        "reversed", "", "", 0}},
  };
  // A figure as text, a number in its shortest form.
  const auto text_of = [](const json& value) {
    if (value.is_null()) return std::string("(null)");
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    const auto number = db::parse_decimal_text(text);
    return number ? Decimal::to_text(number.value().normalized()) : text;
  };
  std::size_t walked = 0;
  for (const auto* life : domain::shared::lifecycle::lifecycles()) {
    if (life->closed.empty()) continue;
    const std::string table(life->table);
    SCOPED_TRACE(table);
    const auto c = cases.find(table);
    ASSERT_NE(c, cases.end()) << "no two-device case for the closed states of " << table;
    ASSERT_TRUE(domain::shared::lifecycle::closes(*life, c->second.ends));
    const std::string document = c->second.prepare();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    c->second.on_b(b, document);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    c->second.on_a(a, document);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, document, "SYNC_STATE_CONFLICT"));
    cycle_both();

    const auto server = server_live(table, [&](const json& row) { return row["id"] == document; });
    ASSERT_EQ(server.size(), 1u) << "the server holds the document live";
    EXPECT_EQ(server[0]["status"], c->second.ends);
    if (!c->second.column.empty()) {
      EXPECT_EQ(text_of(server[0][c->second.column]), c->second.kept);
    }
    EXPECT_EQ(server_movements(document).size(), c->second.movements);
    const auto booked_on_server = [&] {
      std::vector<std::string> out;
      for (const auto& t : server_live(
               "transactions", [&](const json& row) { return row["reference_id"] == document; }))
        out.push_back(text_of(t["amount"]));
      return out;
    };
    const auto booked = [&](Device& d) {
      std::vector<std::string> out;
      for (const auto& t : d.pool().fetch_all(
               "SELECT CAST(amount AS TEXT) AS amount FROM transactions WHERE deleted_at IS NULL "
               "AND reference_id = $1",
               {db::Value::text(document)}))
        out.push_back(text_of(t.text("amount")));
      return out;
    };
    const std::vector<std::string> money{c->second.booked};
    if (!c->second.booked.empty()) {
      EXPECT_EQ(booked_on_server(), money);
    }
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      if (!c->second.booked.empty()) {
        EXPECT_EQ(booked(*d), money);
      }
      const std::string column = c->second.column.empty() ? "status" : c->second.column;
      const auto row = d->pool().fetch_one(
          "SELECT status, CAST(" + column + " AS TEXT) AS kept FROM " + table + " WHERE id = $1",
          {db::Value::text(document)});
      EXPECT_EQ(row.text("status"), c->second.ends);
      if (!c->second.column.empty()) {
        EXPECT_EQ(row.is_null("kept") ? std::string("(null)") : text_of(row.text("kept")),
                  c->second.kept);
      }
      EXPECT_EQ(local_movements(*d, document), static_cast<std::int64_t>(c->second.movements));
      EXPECT_EQ(d->queue_size(), 0);
      // The stock each device shows sums what the server holds, its own
      // refused movements given up for the server's copies of them.
      EXPECT_EQ(stock_at(*d, location_), server_stock_at(location_));
    }
    ++walked;
  }
  EXPECT_EQ(walked, cases.size()) << "a case for a life that closes nothing";
}

// An ended plan takes no change, but is still deleted, as one PC deletes
// it: B ends a plan and syncs; A pulls the ended plan, deletes it and syncs.
// The delete is taken, and the server and both PCs hold the plan deleted,
// both queues empty.
TEST_P(SyncSideEffectsTest, AnEndedPlanIsStillDeleted) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json investor =
      answered(a, "investor_create",
               {{"req", {{"name", "Bilal Holdings"}, {"investorType", "individual"}}}});
  const json investment = answered(a, "investment_create",
                                   {{"req",
                                     {{"investorId", investor["id"]},
                                      {"principalAmount", "20000"},
                                      {"startDate", "2026-03-01"}}}});
  const auto version_of = [](Device& d, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM investment_earning_plans WHERE id = $1",
                   {db::Value::text(id)})
        .i64("version");
  };
  const std::string plan = answered(a, "investment_plan_create",
                                    {{"req",
                                      {{"investmentId", investment["id"]},
                                       {"displayName", "Blend share"},
                                       {"method", "profit_share"},
                                       {"period", "monthly"},
                                       {"scope", "product"},
                                       {"productIds", {product_, blend_}},
                                       {"profitBasis", "gross"},
                                       {"profitSharePercent", "10"},
                                       {"targetAmount", "0"},
                                       {"startDate", "2026-03-01"}}}})["id"];
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  answered(b, "investment_plan_end", {{"req", {{"id", plan}, {"version", version_of(b, plan)}}}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(answered(a, "investment_plan_get", {{"id", plan}})["status"], "ended");
  answered(a, "investment_plan_delete", {{"id", plan}, {"version", version_of(a, plan)}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(a.queue_size(), 0) << "A's delete refused";
  cycle_both();

  EXPECT_TRUE(server_live("investment_earning_plans", [&](const json& row) {
                return row["id"] == plan;
              }).empty());
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM investment_earning_plans WHERE id = $1 "
                             "AND deleted_at IS NULL",
                             {db::Value::text(plan)})
                  .i64("n"),
              0);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A return or a damage case completed (closed, of a purchase return) or
// cancelled on both PCs apart, after it reached both: B syncs first, then A.
// One PC completes or cancels it once, so A's same move is refused
// SYNC_STATE_CONFLICT as a closed record's, again when retried, with the
// rest of its step (its movements and credit note, the same computed rows as
// B's, and its activity); once A gives it up the server and both PCs hold it
// as B left it: the goods moved once, the credit booked once, the move in
// its history once (a cancel with B's reason), and both queues empty.
TEST_P(SyncSideEffectsTest, AReturnOrDamageCaseMovedOnBothPCsApartIsMovedOnce) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  std::string po_line;
  const auto sales_return = [&] {
    const json order = confirmed_sales_order(a, "5", "B-1");
    const std::string sold = order["items"][0]["id"];
    a.write_captured(
        "UPDATE sales_order_items SET shipped_stock_quantity = '5', shipped_quantity = '5', "
        "version = version + 1 WHERE id = $1",
        {db::Value::text(sold)});
    return approved_sales_return(a, sold, "5");
  };
  const auto purchase_return = [&] {
    if (po_line.empty()) {
      const json po = confirmed_purchase_order(a, supplier_, "3");
      po_line = po["items"][0]["id"];
      answered(
          a, "trading_receive_purchase_order",
          {{"id", po["id"]}, {"req", {{"items", {{{"itemId", po_line}, {"quantity", "8"}}}}}}});
    }
    const std::string id =
        answered(a, "returns_create_purchase_return",
                 {{"req", purchase_return_of(po_line, "3", "2026-03-10")}})["id"];
    answered(a, "returns_approve_purchase_return", {{"id", id}});
    return id;
  };
  const auto damage_case = [&] {
    return answered(a, "returns_create_damage_case",
                    {{"req",
                      {{"kind", "in_house"},
                       {"locationId", location_},
                       {"damageDate", "2026-03-05"},
                       {"items", {{{"productId", product_}, {"stockQuantity", "2"}}}}}}})["id"]
        .get<std::string>();
  };
  struct Case {
    const char* name;
    std::function<std::string()> prepare;  // on A, synced to both after
    const char* table;
    const char* activity;  // its history, and the column naming it there
    const char* names;
    const char* command;  // the move
    bool with_reason;     // a cancel, given its reason
    const char* ends;
    const char* action;     // the move in its history
    std::size_t movements;  // naming it, once each
    std::string credit;     // the credit note booked for it, none where empty
  };
  const std::vector<Case> cases = {
      {"a sales return completed", sales_return, "sales_returns", "sales_return_activity",
       "sales_return_id", "returns_complete_sales_return", false, "completed", "completed", 1,
       "25"},
      {"a sales return cancelled", sales_return, "sales_returns", "sales_return_activity",
       "sales_return_id", "returns_cancel_sales_return", true, "cancelled", "cancelled", 0},
      {"a purchase return closed", purchase_return, "purchase_returns", "purchase_return_activity",
       "purchase_return_id", "returns_close_purchase_return", false, "completed", "completed", 1},
      {"a purchase return cancelled", purchase_return, "purchase_returns",
       "purchase_return_activity", "purchase_return_id", "returns_cancel_purchase_return", true,
       "cancelled", "cancelled", 0},
      {"a damage case completed", damage_case, "damage_cases", "damage_case_activity",
       "damage_case_id", "returns_complete_damage_case", false, "completed", "completed", 1},
      {"a damage case cancelled", damage_case, "damage_cases", "damage_case_activity",
       "damage_case_id", "returns_cancel_damage_case", true, "cancelled", "cancelled", 0},
  };
  const auto moved_in_history = [](const std::vector<json>& rows, const Case& c) {
    std::vector<std::string> out;
    for (const auto& row : rows)
      if (row["action"] == c.action)
        out.push_back(row["reason"].is_string() ? row["reason"].get<std::string>() : "-");
    return out;
  };
  const auto credit_of = [](const std::vector<json>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
      const std::string text =
          row["amount"].is_string() ? row["amount"].get<std::string>() : row["amount"].dump();
      out.push_back(Decimal::to_text(db::parse_decimal_text(text).value().normalized()));
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = c.prepare();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const auto move = [&](Device& d, const char* reason) {
      json payload{{"id", id}};
      if (c.with_reason) payload["reason"] = reason;
      answered(d, c.command, payload);
    };
    move(b, "Kept on B");
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    move(a, "Kept on A");
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, id, "SYNC_STATE_CONFLICT"));

    const std::vector<std::string> once{c.with_reason ? "Kept on B" : "-"};
    const std::vector<std::string> credit =
        c.credit.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.credit};
    const auto server = server_live(c.table, [&](const json& row) { return row["id"] == id; });
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(server[0]["status"], c.ends);
    EXPECT_EQ(moved_in_history(
                  server_live(c.activity, [&](const json& row) { return row[c.names] == id; }), c),
              once);
    EXPECT_EQ(server_movements(id).size(), c.movements);
    EXPECT_EQ(credit_of(server_live("transactions",
                                    [&](const json& row) { return row["reference_id"] == id; })),
              credit);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT status FROM " + std::string(c.table) + " WHERE id = $1",
                               {db::Value::text(id)})
                    .text("status"),
                c.ends);
      std::vector<json> history;
      for (const auto& row :
           d->pool().fetch_all("SELECT action, reason FROM " + std::string(c.activity) + " WHERE " +
                                   c.names + " = $1 AND deleted_at IS NULL",
                               {db::Value::text(id)}))
        history.push_back({{"action", row.text("action")},
                           {"reason", row.is_null("reason") ? json() : json(row.text("reason"))}});
      EXPECT_EQ(moved_in_history(history, c), once);
      EXPECT_EQ(local_movements(*d, id), static_cast<std::int64_t>(c.movements));
      EXPECT_EQ(stock_at(*d, location_), server_stock_at(location_));
      std::vector<json> money;
      for (const auto& row : d->pool().fetch_all(
               "SELECT CAST(amount AS TEXT) AS amount FROM transactions WHERE deleted_at IS NULL "
               "AND reference_id = $1",
               {db::Value::text(id)}))
        money.push_back({{"amount", row.text("amount")}});
      EXPECT_EQ(credit_of(money), credit);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// An order cancelled or deleted on A while B ships or receives part of it,
// apart: B syncs, then A. On one device the goods moved keep the order from
// the move ("Sales orders with shipped items cannot be cancelled. ..."), so
// A's move is refused SYNC_STATE_CONFLICT (retried, refused again) with the
// command's text; once A discards it the order stands as B left it, its
// goods moved once, on the server and both devices. Walked from every
// figure declared to keep a record from a move.
TEST_P(SyncSideEffectsTest, AnOrderMovedApartWhileAnotherDeviceMovedItsGoodsKeepsThem) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto stock_of = [&](Device& d) {
    const auto text = d.on_hand(product_, location_);
    return text ? db::parse_decimal_text(*text).value() : Decimal();
  };
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  struct Case {
    std::string name;
    std::function<std::string()> prepare;                    // the order, on A
    std::string move;                                        // A's command
    json more;                                               // the rest of its payload
    std::function<void(Device&, const std::string&)> goods;  // B's move of part of the goods
    std::string ends;                                        // the order's status in the end
    std::string moved;                                       // the line's figure in the end
    Decimal stock;                                           // what B's move did to the stock
  };
  std::string delivery;
  // A confirmed order of 10 with a planned delivery of 4 of it.
  const auto order_with_delivery = [&] {
    const json order = confirmed_sales_order(a, "10", "B-8");
    const auto& line = order["items"][0];
    delivery = answered(a, "logistics_create_delivery",
                        {{"req",
                          {{"salesOrderId", order["id"]},
                           {"customerId", customer_},
                           {"fromLocationId", location_},
                           {"driverId", driver["id"]},
                           {"items",
                            {{{"productId", line["productId"]},
                              {"unitId", line["unitId"]},
                              {"salesOrderItemId", line["id"]},
                              {"stockQuantity", "4"}}}}}}})["id"]
                   .get<std::string>();
    return order["id"].get<std::string>();
  };
  const auto dispatch = [&](Device& d, const std::string&) {
    answered(d, "logistics_dispatch_delivery", {{"id", delivery}});
  };
  const auto line_figure = [](Device& d, const char* command, const std::string& id,
                              const char* key) {
    const json order = answered(d, command, {{"id", id}});
    return Decimal::to_text(
        db::parse_decimal_text(order["items"][0][key].get<std::string>()).value().normalized());
  };
  const std::map<std::string, std::vector<Case>> cases = {
      {"sales_orders",
       {{"cancelled while 4 of 10 are dispatched", order_with_delivery,
         "trading_cancel_sales_order", json::object(), dispatch, "confirmed", "4", Decimal(-4)}}},
      {"purchase_orders",
       {{"cancelled while 6 of 10 are received",
         [&] { return confirmed_purchase_order(a, supplier_, "4")["id"].get<std::string>(); },
         "trading_cancel_purchase_order", json::object(),
         [&](Device& d, const std::string& id) {
           const json order = answered(d, "trading_get_purchase_order", {{"id", id}});
           answered(
               d, "trading_receive_purchase_order",
               {{"id", id},
                {"req", {{"items", {{{"itemId", order["items"][0]["id"]}, {"quantity", "6"}}}}}}});
         },
         "confirmed", "6", Decimal(6)}}},
  };
  for (const auto* life : domain::shared::lifecycle::lifecycles()) {
    if (life->held_back.empty()) continue;
    const std::string table(life->table);
    SCOPED_TRACE(table);
    const auto of_table = cases.find(table);
    ASSERT_NE(of_table, cases.end()) << "no two-device case for the figures that keep " << table;
    const bool sales = table == "sales_orders";
    for (const auto& c : of_table->second) {
      SCOPED_TRACE(c.name);
      const std::string order = c.prepare();
      cycle_both();
      ASSERT_EQ(a.queue_size(), 0);
      ASSERT_EQ(b.queue_size(), 0);
      const Decimal stock_before = stock_of(a);
      json payload = c.more;
      payload["id"] = order;
      answered(a, c.move.c_str(), payload);
      c.goods(b, order);
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
      due_now(a);
      EXPECT_EQ(a.cycle(), std::nullopt);
      ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, order, "SYNC_STATE_CONFLICT"));
      const auto server = server_live(table, [&](const json& row) { return row["id"] == order; });
      ASSERT_EQ(server.size(), 1u);
      EXPECT_EQ(server[0]["status"], c.ends);
      for (Device* d : {a_.get(), b_.get()}) {
        SCOPED_TRACE(d == a_.get() ? "A" : "B");
        const char* get = sales ? "trading_get_sales_order" : "trading_get_purchase_order";
        EXPECT_EQ(answered(*d, get, {{"id", order}})["status"], c.ends);
        EXPECT_EQ(line_figure(*d, get, order, sales ? "shippedQuantity" : "receivedQuantity"),
                  c.moved);
        EXPECT_EQ(stock_of(*d), stock_before + c.stock);
        EXPECT_EQ(d->queue_size(), 0);
        // And the move made again is refused as one device refuses it.
        const auto again = d->command(c.move, payload);
        EXPECT_FALSE(again.ok);
        EXPECT_NE(again.json_text.find(sales ? "Sales orders with shipped items cannot be"
                                             : "Purchase orders with received items cannot be"),
                  std::string::npos)
            << again.json_text;
      }
    }
  }
}

// A confirmed order of 10 pieces and 2 of the blend at 5 (60) whose first
// line B ships 4 of while A, apart, saves the order with that line cut to
// 3, removed, or priced at 6, as one device allows of a line nothing was
// shipped of. One device refuses each of them once the line has shipped
// ("Cannot reduce quantity below shipped amount (4)"), and so does the
// server: B syncs, then A, whose save (the order's row and its lines) is
// refused with the command's text, again when retried, and discarded. The
// server and both devices end as one device would: the line ordered 10 at
// 5 with 4 shipped, the order 60, the 4 gone from stock. A cut to what was
// shipped is one device's save too: it meets no more than the order's
// newer copy, and kept over it, the order is 30.
TEST_P(SyncSideEffectsTest, AShippedLineSavedApartBelowWhatItShippedIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto& rule = domain::shared::limits::kDeliveriesWithinOrderLine;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const auto stock = [&](Device& d) {
    return db::parse_decimal_text(d.on_hand(product_, location_).value_or("0")).value();
  };
  struct Case {
    std::string name;
    std::function<void(json& req)> change;  // A's change to its save of the order
    std::string code;                       // empty: taken
    std::string refusal;
    std::string quantity = "10";  // the first line's in the end
    std::string total = "60";
  };
  const std::string held =
      ": the server holds 4 of this order line taken by its deliveries, made first on another "
      "device";
  const std::vector<Case> cases = {
      {"cut to 3", [](json& req) { req["items"][0]["quantity"] = "3"; }, "SYNC_LIMIT_CONFLICT",
       std::string(rule.lowered_refusal) + " (4)" + held},
      {"removed", [](json& req) { req["items"].erase(0); }, "SYNC_STATE_CONFLICT",
       std::string(rule.removed_refusal) + held},
      {"priced at 6", [](json& req) { req["items"][0]["unitPrice"] = "6"; }, "SYNC_STATE_CONFLICT",
       std::string(rule.fixed_refusal) + held},
      {"cut to the 4 shipped", [](json& req) { req["items"][0]["quantity"] = "4"; }, "", "", "4",
       "30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json order = confirmed_order_of_two_lines(a, "B-8");
    const std::string id = order["id"];
    const auto& line = order["items"][0];
    const std::string line_id = line["id"];
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const Decimal stock_before = stock(a);
    // B plans and dispatches 4 of the first line; A has seen no delivery.
    const json delivery = planned(b, order, "4", driver);
    answered(b, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
    json req =
        sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
    c.change(req);
    answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    if (c.code.empty()) {
      // At most the order's newer copy stands in its way, which A's user
      // keeps his save over.
      for (const auto& row : a.pool().fetch_all(
               "SELECT record_id, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE "
               "status = 'failed'")) {
        EXPECT_EQ(row.text("code"), "SYNC_CONFLICT");
        answered(a, "retry_sync_queue_item", {{"id", a.entry_id(row.text("record_id"))}});
      }
      cycle_both();
    } else {
      EXPECT_EQ(a.entry(id), std::make_pair(std::string("failed"), c.code));
      ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, line_id, c.code, c.refusal));
    }
    const auto server_line =
        server_live("sales_order_items", [&](const json& row) { return row["id"] == line_id; });
    ASSERT_EQ(server_line.size(), 1u);
    EXPECT_EQ(money(server_line[0]["stock_quantity"]), c.quantity);
    EXPECT_EQ(money(server_line[0]["shipped_quantity"]), "4");
    EXPECT_EQ(money(server_line[0]["unit_price"]), "5");
    const auto server_order =
        server_live("sales_orders", [&](const json& row) { return row["id"] == id; });
    ASSERT_EQ(server_order.size(), 1u);
    EXPECT_EQ(money(server_order[0]["total_amount"]), c.total);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
      ASSERT_EQ(now["items"].size(), 2u);
      EXPECT_EQ(now["items"][0]["id"], line_id);
      EXPECT_EQ(money(now["items"][0]["quantity"]), c.quantity);
      EXPECT_EQ(money(now["items"][0]["shippedQuantity"]), "4");
      EXPECT_EQ(money(now["items"][0]["unitPrice"]), "5");
      EXPECT_EQ(money(now["amounts"]["total_amount"]), c.total);
      EXPECT_EQ(stock(*d), stock_before - Decimal(4));
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// One PC, apart from the server, changes a line of a confirmed order of 10
// pieces and 2 of the blend at 5 (60) as it allows of a line nothing was
// taken of yet, then ships goods of the order with later steps of its own,
// and syncs: the pieces priced at 6 and then a delivery of them dispatched
// (4 planned and synced before, or 3 planned in the same push before the
// repricing), the pieces cut to 6 and then all 6 dispatched, the blend's
// planned delivery cancelled, its line removed and then 4 pieces
// dispatched, or the pieces' planned delivery cancelled, their line removed
// and then the blend's delivery dispatched. One device judges each change by what was taken of the
// line before it, and so does the server: the push is taken whole, nothing waits in review, and the
// server and both PCs hold the order as the PC left it. Each refusal a within rule declares against
// a pushed line's change (lowered, removed, priced again, on a record) has its story here.
TEST_P(SyncSideEffectsTest, ALineChangedBeforeItsOwnPCShipsOfItIsTaken) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const auto save = [&](const std::string& id, const std::function<void(json & items)>& change) {
    json req =
        sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
    change(req["items"]);
    answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
  };
  const auto dispatch = [&](const json& delivery) {
    answered(a, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
  };
  struct Case {
    std::string name;
    std::string table;    // the items' table of the rule whose refusal the story walks
    std::string refusal;  // the declared refusal it walks
    // What A does apart, given the order and the deliveries synced before it.
    std::function<void(const json& order, const json& pieces, const json& blend)> apart;
    // "<quantity> at <price>, <shipped> shipped" of each line in the end, then the total.
    std::string ends;
  };
  using domain::shared::limits::Within;
  const std::map<std::string, std::string_view Within::*> refusals = {
      {"lowered", &Within::lowered_refusal},
      {"removed", &Within::removed_refusal},
      {"fixed", &Within::fixed_refusal},
      {"on record", &Within::on_record_refusal}};
  const std::vector<Case> cases = {
      {"priced at 6, then a delivery synced before dispatched", "delivery_items", "fixed",
       [&](const json& order, const json& pieces, const json&) {
         save(order["id"], [](json& items) { items[0]["unitPrice"] = "6"; });
         dispatch(pieces);
       },
       "10 at 6, 4 shipped; 2 at 5, 0 shipped; 70"},
      {"a delivery planned, priced at 6, then the delivery dispatched", "delivery_items", "fixed",
       [&](const json& order, const json&, const json&) {
         const json fresh = planned(a, order, "3", driver);
         save(order["id"], [](json& items) { items[0]["unitPrice"] = "6"; });
         dispatch(fresh);
       },
       "10 at 6, 3 shipped; 2 at 5, 0 shipped; 70"},
      {"cut to 6, then 6 dispatched", "delivery_items", "lowered",
       [&](const json& order, const json& pieces, const json&) {
         save(order["id"], [](json& items) { items[0]["quantity"] = "6"; });
         dispatch(pieces);
         dispatch(planned(a, order, "2", driver));
       },
       "6 at 5, 6 shipped; 2 at 5, 0 shipped; 40"},
      {"the blend's delivery cancelled and its line removed, then the pieces dispatched",
       "delivery_items", "removed",
       [&](const json& order, const json& pieces, const json& blend) {
         answered(a, "logistics_cancel_delivery", {{"id", blend["id"]}, {"reason", "recount"}});
         save(order["id"], [](json& items) { items.erase(1); });
         dispatch(pieces);
       },
       "10 at 5, 4 shipped; 50"},
      {"the pieces' delivery cancelled and their line removed, then the blend dispatched",
       "delivery_items", "on record",
       [&](const json& order, const json& pieces, const json& blend) {
         answered(a, "logistics_cancel_delivery", {{"id", pieces["id"]}, {"reason", "recount"}});
         save(order["id"], [](json& items) { items.erase(0); });
         dispatch(blend);
       },
       "2 at 5, 1 shipped; 10"},
  };
  // Every refusal the rules declare has its story, and each story walks one.
  for (const auto& rule : domain::shared::limits::within_rules())
    for (const auto& [kind, member] : refusals) {
      if ((rule.*member).empty()) continue;
      EXPECT_TRUE(std::ranges::any_of(
          cases, [&](const Case& c) { return c.table == rule.table && c.refusal == kind; }))
          << rule.table << " declares a " << kind << " refusal no story here walks";
    }
  for (const auto& c : cases) {
    const auto* rule = domain::shared::limits::within_rule_of(c.table);
    ASSERT_NE(rule, nullptr) << c.name;
    ASSERT_TRUE(refusals.contains(c.refusal)) << c.name;
    EXPECT_FALSE(((*rule).*refusals.at(c.refusal)).empty()) << c.name;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json order = confirmed_order_of_two_lines(a, "R-2");
    const std::string id = order["id"];
    const json pieces = planned(a, order, "4", driver);
    json blend_order = order;
    blend_order["items"][0] = order["items"][1];
    const json blend = planned(a, blend_order, "1", driver);
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    c.apart(order, pieces, blend);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    // Anything refused is a failure, discarded so that the next story
    // starts at rest.
    for (const auto& row : a.pool().fetch_all(
             "SELECT id, table_name, COALESCE(last_error_code, '') AS code, "
             "COALESCE(last_error_message, '') AS message FROM sync_outbox WHERE status = "
             "'failed' ORDER BY created_at, id")) {
      ADD_FAILURE() << row.text("table_name") << " refused " << row.text("code") << ": "
                    << row.text("message");
      a.command("discard_sync_queue_item", {{"id", row.text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    const auto lines = [&](const json& items, const json& total) {
      std::string out;
      for (const auto& i : items)
        out += money(i["q"]) + " at " + money(i["p"]) + ", " + money(i["s"]) + " shipped; ";
      return out + money(total);
    };
    json server_items = json::array();
    for (const auto& line :
         server_live("sales_order_items", [&](const json& row) { return row["so_id"] == id; }))
      server_items.push_back({{"q", line["stock_quantity"]},
                              {"p", line["unit_price"]},
                              {"s", line["shipped_quantity"]},
                              {"product", line["product_id"]}});
    std::sort(server_items.begin(), server_items.end(), [&](const json& x, const json& y) {
      return (x["product"] == product_) > (y["product"] == product_);
    });
    const auto server_order =
        server_live("sales_orders", [&](const json& row) { return row["id"] == id; });
    ASSERT_EQ(server_order.size(), 1u);
    EXPECT_EQ(lines(server_items, server_order[0]["total_amount"]), c.ends);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
      json items = json::array();
      for (const auto& i : now["items"])
        items.push_back({{"q", i["quantity"]}, {"p", i["unitPrice"]}, {"s", i["shippedQuantity"]}});
      EXPECT_EQ(lines(items, now["amounts"]["total_amount"]), c.ends);
    }
  }
}

// A confirmed order of 10 pieces and 2 of the blend at 5 (60), a delivery
// of 6 of the pieces planned on A and synced: B dispatches it, and A, not
// pulled, plans and dispatches another of 4. B syncs, then A, whose line
// (4 shipped) is refused as built on an older copy and waits in review, so
// the server's line says 6 shipped while its deliveries ship 10. Both mark
// the 6 delivered, A first, and B, not pulled since its dispatch, its line
// and deliveries saying 6 shipped, saves the order with the line cut to 6,
// as its command lets it, and syncs, its mark refused and waiting in
// review. One device never cuts a line below what its deliveries ship, and
// neither does the server: B's save is refused with the command's text,
// again when retried, and once both discard what waits, the line stands
// ordered 10 with 10 shipped on the server and both PCs, the order 60.
TEST_P(SyncSideEffectsTest, ALineCutApartBelowWhatTheServersDeliveriesShipIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto& rule = domain::shared::limits::kDeliveriesWithinOrderLine;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const json order = confirmed_order_of_two_lines(a, "B-9");
  const std::string id = order["id"];
  const std::string line_id = order["items"][0]["id"];
  const json first = planned(a, order, "6", driver);
  cycle_both();
  answered(b, "logistics_dispatch_delivery", {{"id", first["id"]}});
  const json second = planned(a, order, "4", driver);
  answered(a, "logistics_dispatch_delivery", {{"id", second["id"]}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  answered(b, "logistics_mark_delivery_delivered", {{"id", first["id"]}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(a.entry(line_id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  answered(a, "logistics_mark_delivery_delivered", {{"id", first["id"]}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  const json held = answered(b, "trading_get_sales_order", {{"id", id}});
  ASSERT_EQ(money(held["items"][0]["shippedQuantity"]), "6");
  json req = sales_order_update(held, json::object());
  req["items"][0]["quantity"] = "6";
  answered(b, "trading_update_sales_order", {{"id", id}, {"req", req}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
      b, line_id, "SYNC_LIMIT_CONFLICT",
      std::string(rule.lowered_refusal) +
          " (10): the server holds 10 of this order line taken by its deliveries, made first on "
          "another device",
      {"SYNC_CONFLICT"}));
  for (int left = 20; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  const auto server_line =
      server_live("sales_order_items", [&](const json& row) { return row["id"] == line_id; });
  ASSERT_EQ(server_line.size(), 1u);
  EXPECT_EQ(money(server_line[0]["stock_quantity"]), "10");
  EXPECT_EQ(money(server_line[0]["shipped_quantity"]), "10");
  const auto server_order =
      server_live("sales_orders", [&](const json& row) { return row["id"] == id; });
  ASSERT_EQ(server_order.size(), 1u);
  EXPECT_EQ(money(server_order[0]["total_amount"]), "60");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
    EXPECT_EQ(money(now["items"][0]["quantity"]), "10");
    EXPECT_EQ(money(now["items"][0]["shippedQuantity"]), "10");
    EXPECT_EQ(money(now["amounts"]["total_amount"]), "60");
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A confirmed order of 10 pieces and 2 of the blend at 5 (60), synced to
// both. B plans a delivery of 8 of the pieces and syncs; A, not pulled,
// cuts the pieces to 6 (40), plans a delivery of the 6, dispatches it and
// syncs. The server refuses the line, its deliveries then taking more than
// it holds, with A's delivery; the order's row, which A's save wrote with
// the line, goes with it, though the line's entry now carries the dispatch
// made after the save, rather than being taken and leaving an order of 40
// over lines of 60. Once A discards what waits, the order stands at 60 over
// its lines of 10 and 2 on the server and both PCs.
TEST_P(SyncSideEffectsTest, AnOrderCutApartBelowAnotherPCsDeliveryKeepsItsTotalWithItsLine) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  {
    const json order = confirmed_order_of_two_lines(a, "C-1");
    const std::string id = order["id"];
    cycle_both();
    planned(b, order, "8", driver);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    const json held = answered(a, "trading_get_sales_order", {{"id", id}});
    json req = sales_order_update(held, json::object());
    req["items"][0]["quantity"] = "6";
    answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
    const json mine = planned(a, held, "6", driver);
    answered(a, "logistics_dispatch_delivery", {{"id", mine["id"]}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    discard_failed(a);
    Decimal lines;
    for (const auto& line :
         server_live("sales_order_items", [&](const json& row) { return row["so_id"] == id; }))
      lines = lines + db::parse_decimal_text(line["stock_quantity"].get<std::string>()).value() *
                          db::parse_decimal_text(line["unit_price"].get<std::string>()).value();
    EXPECT_EQ(Decimal::to_text(lines.normalized()), "60");
    const auto server_order =
        server_live("sales_orders", [&](const json& row) { return row["id"] == id; });
    ASSERT_EQ(server_order.size(), 1u);
    EXPECT_EQ(money(server_order[0]["total_amount"]), "60");
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
      EXPECT_EQ(money(now["items"][0]["quantity"]), "10");
      EXPECT_EQ(money(now["amounts"]["total_amount"]), "60");
    }
  }
}

// A confirmed order of 10 pieces and 2 of the blend at 5 (60), a delivery
// of 6 of the pieces planned on A and synced: B dispatches it, and A, not
// pulled, plans and dispatches another of 4, its line refused as built on
// an older copy while its delivery is taken. Both mark the 6 delivered, A
// first, so B's waits in review, and B pulls A's 4: its line's figure, which
// passes over its own delivery while it waits, still says 6, while its own
// deliveries ship 10. One device counts what its deliveries ship, as the
// server does: B's command refuses the line cut to 6 in the server's words
// and writes nothing, and the order stays as it was, nothing more queued.
TEST_P(SyncSideEffectsTest, APCCountsItsOwnDeliveryWaitingInReviewInWhatALineShipped) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto& rule = domain::shared::limits::kDeliveriesWithinOrderLine;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const json order = confirmed_order_of_two_lines(a, "B-10");
  const std::string id = order["id"];
  const std::string line_id = order["items"][0]["id"];
  const json first = planned(a, order, "6", driver);
  cycle_both();
  answered(b, "logistics_dispatch_delivery", {{"id", first["id"]}});
  const json second = planned(a, order, "4", driver);
  answered(a, "logistics_dispatch_delivery", {{"id", second["id"]}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  answered(b, "logistics_mark_delivery_delivered", {{"id", first["id"]}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  answered(a, "logistics_mark_delivery_delivered", {{"id", first["id"]}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.entry(first["id"]),
            std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  const json held = answered(b, "trading_get_sales_order", {{"id", id}});
  ASSERT_EQ(money(held["items"][0]["shippedQuantity"]), "6");
  const auto queued = b.queue_size();
  json req = sales_order_update(held, json::object());
  req["items"][0]["quantity"] = "6";
  const auto answer = b.command("trading_update_sales_order", {{"id", id}, {"req", req}});
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json_text.find(std::string(rule.lowered_refusal) + " (10)"), std::string::npos)
      << answer.json_text;
  const json now = answered(b, "trading_get_sales_order", {{"id", id}});
  EXPECT_EQ(now["version"], held["version"]);
  EXPECT_EQ(money(now["items"][0]["quantity"]), "10");
  EXPECT_EQ(money(now["amounts"]["total_amount"]), "60");
  EXPECT_EQ(b.queue_size(), queued);
}

// A confirmed order of 10 pieces and 2 of the blend at 5 (60), saved apart
// on each PC: A without the blend's line (50), B without the pieces' line
// (10), or with the pieces cut to 6 (40) or priced at 6 (70). A syncs,
// then B, whose save is built on the order as it was before A's: its order
// row meets the server's newer copy (SYNC_CONFLICT), and the line it takes
// off or changes in what it adds to the total goes with it, refused
// SYNC_STATE_CONFLICT, rather than being taken and leaving the order with
// no line, or a line of 30 or 60, under A's total of 50. Once B discards
// what waits, the order stands as A saved it on the server and both PCs:
// its one line of 10 pieces at 5 adding up to its total.
TEST_P(SyncSideEffectsTest, AnOrderSavedApartOnACopyAnotherPCSavedKeepsWhatItsTotalAddsUp) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::map<std::string, std::function<void(json & items)>> cases = {
      {"without the pieces' line", [](json& items) { items.erase(0); }},
      {"the pieces cut to 6", [](json& items) { items[0]["quantity"] = "6"; }},
      {"the pieces priced at 6", [](json& items) { items[0]["unitPrice"] = "6"; }},
  };
  // "<line> <quantity> at <price>; ... total <total>" of the order.
  const auto lines = [&](const std::vector<json>& items, const json& total) {
    std::string out;
    for (const auto& i : items)
      out += i["id"].get<std::string>() + " " + money(i["q"]) + " at " + money(i["p"]) + "; ";
    return out + "total " + money(total);
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    const json order = confirmed_order_of_two_lines(a, "B-9");
    const std::string id = order["id"];
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    for (Device* d : {&a, &b}) {
      json req =
          sales_order_update(answered(*d, "trading_get_sales_order", {{"id", id}}), json::object());
      if (d == &a) {
        req["items"].erase(1);
      } else {
        change(req["items"]);
      }
      answered(*d, "trading_update_sales_order", {{"id", id}, {"req", req}});
    }
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(b.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
    EXPECT_EQ(b.entry(order["items"][0]["id"]),
              std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    for (int left = 20; left > 0; --left) {
      const auto failed = b.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(b.queue_size(), 0);
    const std::string kept = order["items"][0]["id"].get<std::string>() + " 10 at 5; total 50";
    std::vector<json> held;
    for (const auto& r :
         server_live("sales_order_items", [&](const json& r) { return r["so_id"] == id; }))
      held.push_back({{"id", r["id"]}, {"q", r["stock_quantity"]}, {"p", r["unit_price"]}});
    const auto server_order =
        server_live("sales_orders", [&](const json& r) { return r["id"] == id; });
    ASSERT_EQ(server_order.size(), 1u);
    EXPECT_EQ(lines(held, server_order[0]["total_amount"]), kept);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
      std::vector<json> items;
      for (const auto& i : now.value("items", json::array()))
        items.push_back({{"id", i["id"]}, {"q", i["quantity"]}, {"p", i["unitPrice"]}});
      EXPECT_EQ(lines(items, now["amounts"]["total_amount"]), kept);
    }
  }
}

// A line taxed again on B, its line total the same, while A, apart,
// changed the same line without its document's row and synced: an order
// of 10 pieces and 2 of the blend at 5 whose blend B priced at 6 (62) and
// whose pieces' line A gave another bill (its order row meeting B's newer
// copy, the line taken), then the pieces taxed at 17 on B; a purchase
// order of 10 received at 3 (30), 4 of it damaged on A (the line alone),
// then its line corrected on B to the same 10 at 3 taxed at 17. B's
// document row is built on the copy the server holds, its line on the one
// A replaced: the line meets its newer copy, and the document's row, whose
// tax its save raised with it, meets it with it (SYNC_CONFLICT), as the
// save is refused whole on one device, never taken with a tax its lines do
// not make nor refused for its sums. Once B discards what waits, the
// document keeps the sums of the lines the server holds, there and on both
// PCs.
TEST_P(SyncSideEffectsTest, ALineTaxedAgainOnALineAnotherPCChangedMeetsItsNewerCopyWithIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const auto order_saved = [&](Device& d, const std::string& id,
                               const std::function<void(json & items)>& change) {
    json req =
        sales_order_update(answered(d, "trading_get_sales_order", {{"id", id}}), json::object());
    change(req["items"]);
    answered(d, "trading_update_sales_order", {{"id", id}, {"req", req}});
    synced(d);
  };
  const auto discard_all = [&](Device& d) {
    for (int left = 20; left > 0; --left) {
      const auto failed = d.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(d, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
  };
  struct Case {
    std::string name;
    std::string table;  // the document's
    // Made on A and synced to both: the document and the line taxed again.
    std::function<std::pair<std::string, std::string>()> made;
    // A's change of the line, its document's row left as it is, synced.
    std::function<void(const std::string& id)> on_a;
    // B's save taxing the line at 17, synced.
    std::function<void(const std::string& id)> on_b;
    std::string ends;  // "<subtotal> <tax> <total>" of the document once B discards
    std::string kept;  // and once B keeps its save over A's line
  };
  const std::vector<Case> cases = {
      {"a sales order", "sales_orders",
       [&] {
         const json order = confirmed_order_of_two_lines(a, "B-30");
         return std::pair{order["id"].get<std::string>(),
                          order["items"][0]["id"].get<std::string>()};
       },
       [&](const std::string& id) {
         order_saved(b, id, [](json& items) { items[1]["unitPrice"] = "6"; });
         order_saved(a, id, [](json& items) { items[0]["billReference"] = "B-31"; });
         EXPECT_EQ(a.entry(id),
                   std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
         discard_all(a);
       },
       [&](const std::string& id) {
         order_saved(b, id, [](json& items) { items[0]["taxRate"] = "17"; });
       },
       "62 0 62", "62 8.5 70.5"},
      {"a purchase order", "purchase_orders",
       [&] {
         const json po = confirmed_purchase_order(a, supplier_, "3");
         answered(a, "trading_receive_purchase_order",
                  {{"id", po["id"]},
                   {"req", {{"items", {{{"itemId", po["items"][0]["id"]}, {"quantity", "10"}}}}}}});
         return std::pair{po["id"].get<std::string>(), po["items"][0]["id"].get<std::string>()};
       },
       [&](const std::string& id) {
         const json po = answered(a, "trading_get_purchase_order", {{"id", id}});
         answered(a, "returns_complete_damage_case",
                  {{"id", answered(a, "returns_create_damage_case",
                                   {{"req", damage_of(po, "4")}})["id"]}});
         synced(a);
       },
       [&](const std::string& id) {
         const json po = answered(b, "trading_get_purchase_order", {{"id", id}});
         answered(b, "trading_correct_purchase_order_line",
                  {{"id", id},
                   {"req",
                    {{"itemId", po["items"][0]["id"]},
                     {"version", po["version"]},
                     {"reason", "taxed"},
                     {"action",
                      {{"type", "edit"},
                       {"quantity", "10"},
                       {"unitPrice", "3"},
                       {"taxRate", "17"},
                       {"discountRate", "0"}}}}}});
         synced(b);
       },
       "30 0 30", "30 5.1 35.1"},
  };
  for (const auto& c : cases)
    for (const bool kept : {false, true}) {
      SCOPED_TRACE(c.name + (kept ? ", B's save kept" : ", B's save discarded"));
      const auto [id, line] = c.made();
      cycle_both();
      ASSERT_EQ(a.queue_size(), 0);
      ASSERT_EQ(b.queue_size(), 0);
      c.on_a(id);
      c.on_b(id);
      const auto conflict = std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT"));
      EXPECT_EQ(b.entry(line), conflict);
      EXPECT_EQ(b.entry(id), conflict);
      if (kept) {
        answered(b, "retry_sync_queue_item", {{"id", b.entry_id(line)}});
        cycle_both();
      }
      discard_all(b);
      cycle_both();
      EXPECT_EQ(a.queue_size(), 0);
      EXPECT_EQ(b.queue_size(), 0);
      const auto sums = [](const json& row) {
        return money(row["subtotal"]) + " " + money(row["tax_amount"]) + " " +
               money(row["total_amount"]);
      };
      const std::string& ends = kept ? c.kept : c.ends;
      const auto held = server_live(c.table, [&](const json& r) { return r["id"] == id; });
      ASSERT_EQ(held.size(), 1u);
      EXPECT_EQ(sums(held[0]), ends) << "the server";
      for (Device* d : {&a, &b}) {
        const auto row = d->pool().fetch_one(
            "SELECT CAST(subtotal AS TEXT) AS subtotal, CAST(tax_amount AS TEXT) AS tax_amount, "
            "CAST(total_amount AS TEXT) AS total_amount FROM " +
                c.table + " WHERE id = $1",
            {db::Value::text(id)});
        EXPECT_EQ(sums({{"subtotal", row.text("subtotal")},
                        {"tax_amount", row.text("tax_amount")},
                        {"total_amount", row.text("total_amount")}}),
                  ends)
            << (d == &a ? "A" : "B");
      }
    }
}

// A confirmed order of 10 pieces and 2 of the blend at 5 (60), saved apart
// on each PC: A without the blend's line (50), B without the pieces' line
// (10). A syncs, then B: its save meets A's newer copy and waits in the
// review, while the pull brings A's taking off of the blend's line. B holds
// its save whole while it waits, the blend's line under its total of 10
// (written under it, A's change left B's order with no line at all under
// 10, paid past it), and the queue lists the line's copy as waiting, its
// retry overwriting nothing, till the order's own entry is answered. Once
// B discards what waits, the order stands as A saved it, its one line of
// 10 pieces adding up to 50, on the server and both PCs, whichever entry
// goes first; once B keeps his save, it goes over A's as B saving after A
// would have made it: neither line, 0.
TEST_P(SyncSideEffectsTest, AnOrderSavedApartKeepsItsLinesWhileItsSaveWaitsInReview) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  struct Answer {
    std::string name;
    std::string first;  // the record whose entry B answers first
    bool keep;          // kept (the rest then discarded), else discarded
  };
  const std::vector<Answer> answers = {
      {"the order discarded first", "order", false},
      {"the pieces' line discarded first", "pieces", false},
      {"the order kept", "order", true},
  };
  int bill = 40;
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name);
    const json order = confirmed_order_of_two_lines(a, "B-" + std::to_string(++bill));
    const std::string id = order["id"];
    const std::string pieces = order["items"][0]["id"];
    const std::string blend = order["items"][1]["id"];
    cycle_both();
    ASSERT_EQ(b.queue_size(), 0);
    for (Device* d : {&a, &b}) {
      json req =
          sales_order_update(answered(*d, "trading_get_sales_order", {{"id", id}}), json::object());
      req["items"].erase(d == &a ? 1 : 0);
      answered(*d, "trading_update_sales_order", {{"id", id}, {"req", req}});
    }
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(b.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
    // "<line> <quantity>; ... total <total>" of the order as `d` shows it.
    const auto held = [&](Device& d) {
      const json now = answered(d, "trading_get_sales_order", {{"id", id}});
      std::string out;
      for (const auto& i : now.value("items", json::array()))
        out += i["id"].get<std::string>() + " " + money(i["quantity"]) + "; ";
      return out + "total " + money(now["amounts"]["total_amount"]);
    };
    EXPECT_EQ(held(b), blend + " 2; total 10");
    const json listed = answered(b, "list_sync_queue");
    const auto waiting = std::find_if(listed.begin(), listed.end(), [&](const json& item) {
      return item["id"] == b.entry_id(blend);
    });
    ASSERT_NE(waiting, listed.end());
    EXPECT_EQ((*waiting)["lastErrorCode"], "SYNC_PULL_WAITS_FOR_REVIEW");
    EXPECT_FALSE(waiting->value("overwrites", false));
    const std::string first = b.entry_id(answer.first == "order" ? id : pieces);
    if (answer.keep) {
      answered(b, "retry_sync_queue_item", {{"id", first}});
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
    } else {
      answered(b, "discard_sync_queue_item", {{"id", first}, {"takeChildren", true}});
      // The line's copy waits for the order's own entry, and goes with it.
      if (answer.first == "order")
        EXPECT_EQ(b.entry(blend), std::nullopt);
      else
        EXPECT_EQ(b.entry(blend),
                  std::make_pair(std::string("failed"), std::string("SYNC_PULL_WAITS_FOR_REVIEW")));
    }
    for (int left = 20; left > 0; --left) {
      const auto failed = b.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(b.queue_size(), 0);
    const std::string ends = answer.keep ? "total 0" : pieces + " 10; total 50";
    std::string server;
    for (const auto& r :
         server_live("sales_order_items", [&](const json& r) { return r["so_id"] == id; }))
      server += r["id"].get<std::string>() + " " + money(r["stock_quantity"]) + "; ";
    const auto server_order =
        server_live("sales_orders", [&](const json& r) { return r["id"] == id; });
    ASSERT_EQ(server_order.size(), 1u);
    EXPECT_EQ(server + "total " + money(server_order[0]["total_amount"]), ends);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(held(*d), ends);
    }
  }
}

// A confirmed order of 10 pieces and 2 of the blend at 5 (60), saved apart
// on each PC: A taxes the blend at 17 (61.7, its line's total the same),
// B cuts the pieces to 6 (40). A syncs, then B: its save meets A's newer
// copy and waits in the review, while the pull brings A's blend taxed. B
// holds its save whole while it waits, the blend untaxed under its tax of
// nothing (written under it, the blend's tax would stand under an order
// taxed nothing), and the queue lists the line's copy as waiting for the
// order's own entry. Once B discards what waits, the order stands as A
// saved it (61.7); once B keeps his save, it goes over A's as B saving
// after A would have made it: 6 pieces and the blend taxed, 41.7; on the
// server and both PCs.
TEST_P(SyncSideEffectsTest, AnOrderSavedApartKeepsItsLinesTaxWhileItsSaveWaitsInReview) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  int bill = 60;
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "B's save kept" : "B's save discarded");
    const json order = confirmed_order_of_two_lines(a, "B-" + std::to_string(++bill));
    const std::string id = order["id"];
    const std::string blend = order["items"][1]["id"];
    cycle_both();
    ASSERT_EQ(b.queue_size(), 0);
    for (Device* d : {&a, &b}) {
      json req =
          sales_order_update(answered(*d, "trading_get_sales_order", {{"id", id}}), json::object());
      if (d == &a)
        req["items"][1]["taxRate"] = "17";
      else
        req["items"][0]["quantity"] = "6";
      answered(*d, "trading_update_sales_order", {{"id", id}, {"req", req}});
    }
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(b.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
    // "<quantity> taxed <rate>; ... tax <tax> total <total>" of the order as
    // `d` shows it.
    const auto held = [&](Device& d) {
      const json now = answered(d, "trading_get_sales_order", {{"id", id}});
      std::string out;
      for (const auto& i : now.value("items", json::array()))
        out += money(i["quantity"]) + " taxed " + money(i["taxRate"]) + "; ";
      return out + "tax " + money(now["amounts"]["tax_amount"]) + " total " +
             money(now["amounts"]["total_amount"]);
    };
    EXPECT_EQ(held(b), "6 taxed 0; 2 taxed 0; tax 0 total 40");
    EXPECT_EQ(b.entry(blend),
              std::make_pair(std::string("failed"), std::string("SYNC_PULL_WAITS_FOR_REVIEW")));
    if (keep) {
      answered(b, "retry_sync_queue_item", {{"id", b.entry_id(id)}});
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
    }
    for (int left = 20; left > 0; --left) {
      const auto failed = b.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(b.queue_size(), 0);
    const std::string ends = keep ? "6 taxed 0; 2 taxed 17; tax 1.7 total 41.7"
                                  : "10 taxed 0; 2 taxed 17; tax 1.7 total 61.7";
    const auto server_order =
        server_live("sales_orders", [&](const json& r) { return r["id"] == id; });
    ASSERT_EQ(server_order.size(), 1u);
    EXPECT_EQ("tax " + money(server_order[0]["tax_amount"]) + " total " +
                  money(server_order[0]["total_amount"]),
              ends.substr(ends.find("tax ")));
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(held(*d), ends);
    }
  }
}

// A draft purchase order of 10 pieces at 4 (40), synced to both PCs: A
// confirms it and syncs, while B, apart, confirms it and syncs: B's
// confirm meets A's newer copy and waits in the review. A corrects the
// line to 6 (24) and syncs, and B's pull brings the corrected line, which
// waits for the order's review (its own entry holding the server's copy,
// nothing of B's). B then cancels the order,
// which queues the order's row again in place of its refused entry, with
// the refused entries of the lines it wrote: the line's waiting copy is no
// change of B's and is not sent as one (sent, it went as an update with
// nothing in it, refused MISSING_REQUIRED_FIELD, and the server's copy it
// held was lost, so it could not be discarded either). It waits on, and
// once B discards what waits, the order stands as A left it, confirmed
// with its line of 6 (24); once B keeps his cancel, it goes over A's copy:
// cancelled, its line of 6; on the server and both PCs.
TEST_P(SyncSideEffectsTest, ALinesWaitingCopyStaysACopyWhenItsOrderIsChangedAgain) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "B's cancel kept" : "B's cancel discarded");
    const json made = answered(a, "trading_create_purchase_order",
                               {{"req",
                                 {{"supplierId", supplier_},
                                  {"locationId", location_},
                                  {"orderDate", "2026-03-01"},
                                  {"shippingAmount", "0"},
                                  {"items",
                                   {{{"productId", product_},
                                     {"quantity", "10"},
                                     {"unitPrice", "4"},
                                     {"taxRate", "0"},
                                     {"discountRate", "0"}}}}}}});
    const std::string id = made["id"];
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    answered(a, "trading_confirm_purchase_order", {{"id", id}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    answered(b, "trading_confirm_purchase_order", {{"id", id}});
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(b.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
    const json po = answered(a, "trading_get_purchase_order", {{"id", id}});
    const std::string line = po["items"][0]["id"];
    answered(a, "trading_correct_purchase_order_line",
             {{"id", id},
              {"req",
               {{"itemId", line},
                {"version", po["version"]},
                {"reason", "miscounted"},
                {"action",
                 {{"type", "edit"},
                  {"quantity", "6"},
                  {"unitPrice", "4"},
                  {"taxRate", "0"},
                  {"discountRate", "0"}}}}}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    const auto waits =
        std::make_pair(std::string("failed"), std::string("SYNC_PULL_WAITS_FOR_REVIEW"));
    ASSERT_EQ(b.entry(line), waits);
    answered(b, "trading_cancel_purchase_order", {{"id", id}});
    EXPECT_EQ(b.entry(line), waits);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    const auto after = b.entry(line);
    EXPECT_TRUE(after == std::nullopt || after == waits) << after->first << " " << after->second;
    if (keep) {
      answered(b, "retry_sync_queue_item", {{"id", b.entry_id(id)}});
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
    }
    for (int left = 20; left > 0; --left) {
      const auto failed = b.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      const auto discarded = b.command("discard_sync_queue_item",
                                       {{"id", failed->text("id")}, {"takeChildren", true}});
      ASSERT_TRUE(discarded.ok) << discarded.json_text;
    }
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(b.queue_size(), 0);
    const std::string ends = std::string(keep ? "cancelled" : "confirmed") + " 6 total 24";
    const auto server_order =
        server_live("purchase_orders", [&](const json& r) { return r["id"] == id; });
    const auto server_line =
        server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; });
    ASSERT_EQ(server_order.size(), 1u);
    ASSERT_EQ(server_line.size(), 1u);
    EXPECT_EQ(server_order[0]["status"].get<std::string>() + " " +
                  money(server_line[0]["stock_quantity"]) + " total " +
                  money(server_order[0]["total_amount"]),
              ends);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      const json held = answered(*d, "trading_get_purchase_order", {{"id", id}});
      ASSERT_EQ(held["items"].size(), 1u);
      EXPECT_EQ(held["status"].get<std::string>() + " " + money(held["items"][0]["quantity"]) +
                    " total " + money(held["amounts"]["total_amount"]),
                ends);
    }
  }
}

// A confirmed order of 10 pieces and 2 of the blend at 5 (60): B prices
// the blend at 6 (62) and syncs; A, apart, gives the pieces' line another
// bill and syncs, its order row meeting B's newer copy while the line,
// whose figures B left alone, is taken, and A discards the order's entry.
// Then B, which has not pulled that, saves the order without the pieces'
// line (12), or with them cut to 6 (42): its order row is built on the
// copy the server holds, but its line on the one A's bill replaced, and
// that line meets its newer copy; the order row meets it with it
// (SYNC_CONFLICT), rather than being taken with a total of lines the
// server does not hold. Once B discards what waits, the order is 62 with
// its two lines on the server and both PCs.
TEST_P(SyncSideEffectsTest, AnOrderSavedOnALineAnotherPCChangedMeetsItsNewerCopyWithIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::map<std::string, std::function<void(json & items)>> cases = {
      {"without the pieces' line", [](json& items) { items.erase(0); }},
      {"the pieces cut to 6", [](json& items) { items[0]["quantity"] = "6"; }},
  };
  const auto save = [&](Device& d, const std::string& id,
                        const std::function<void(json & items)>& change) {
    json req =
        sales_order_update(answered(d, "trading_get_sales_order", {{"id", id}}), json::object());
    change(req["items"]);
    answered(d, "trading_update_sales_order", {{"id", id}, {"req", req}});
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const auto discard_all = [&](Device& d) {
    for (int left = 20; left > 0; --left) {
      const auto failed = d.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(d, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    const json order = confirmed_order_of_two_lines(a, "B-10");
    const std::string id = order["id"];
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    save(b, id, [](json& items) { items[1]["unitPrice"] = "6"; });
    save(a, id, [](json& items) { items[0]["billReference"] = "B-11"; });
    EXPECT_EQ(a.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
    discard_all(a);
    save(b, id, change);
    EXPECT_EQ(b.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
    discard_all(b);
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(b.queue_size(), 0);
    // "<quantity> at <price>; ... total <total>" of the order's lines.
    const auto lines = [&](std::vector<std::pair<std::string, std::string>> items,
                           const json& total) {
      std::sort(items.begin(), items.end());
      std::string out;
      for (const auto& [q, p] : items) out += q + " at " + p + "; ";
      return out + "total " + money(total);
    };
    std::vector<std::pair<std::string, std::string>> held;
    for (const auto& r :
         server_live("sales_order_items", [&](const json& r) { return r["so_id"] == id; }))
      held.emplace_back(money(r["stock_quantity"]), money(r["unit_price"]));
    const auto server_order =
        server_live("sales_orders", [&](const json& r) { return r["id"] == id; });
    ASSERT_EQ(server_order.size(), 1u);
    const std::string kept = "10 at 5; 2 at 6; total 62";
    EXPECT_EQ(lines(held, server_order[0]["total_amount"]), kept);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
      std::vector<std::pair<std::string, std::string>> items;
      for (const auto& i : now.value("items", json::array()))
        items.emplace_back(money(i["quantity"]), money(i["unitPrice"]));
      EXPECT_EQ(lines(items, now["amounts"]["total_amount"]), kept);
    }
  }
}

// A confirmed order of 10 pieces and 2 of the blend at 5 (60): B prices
// the blend at 6 (62) and syncs; A, apart, saves the order with the pieces
// cut to 6 (40), without the pieces' line (10), or with the blend cut to 1
// (55), and its save meets B's newer copy. A's user keeps his save over it
// (the order's entry, or the line's) and leaves whatever else waits: the
// save goes whole, on the lines A now holds, as A saving the order after
// B's price would have made it. The server and both PCs end with A's
// change over B's price, the total what the lines add up to, never A's
// total of lines it no longer holds.
TEST_P(SyncSideEffectsTest, AnOrderSaveKeptOverAnotherPCsLineAddsUpToItsLines) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  struct Save {
    std::string name;
    std::function<void(json& items)> change;  // A's
    std::string ends;                         // the order's lines and total in the end
  };
  const std::vector<Save> saves = {
      {"the pieces cut to 6", [](json& items) { items[0]["quantity"] = "6"; },
       "6 at 5; 2 at 6; total 42"},
      {"without the pieces' line", [](json& items) { items.erase(0); }, "2 at 6; total 12"},
      {"the blend cut to 1", [](json& items) { items[1]["quantity"] = "1"; },
       "10 at 5; 1 at 5; total 55"},
  };
  // "<quantity> at <price>; ... total <total>", the lines in their order.
  const auto lines = [&](std::vector<json> items, const json& total) {
    std::sort(items.begin(), items.end(),
              [](const json& x, const json& y) { return x["id"] < y["id"]; });
    std::string out;
    for (const auto& i : items) out += money(i["q"]) + " at " + money(i["p"]) + "; ";
    return out + "total " + money(total);
  };
  int bill = 20;
  for (const auto& save : saves) {
    for (const bool order_kept : {true, false}) {
      SCOPED_TRACE(save.name + (order_kept ? ", the order's entry kept" : ", a line's kept"));
      const json order = confirmed_order_of_two_lines(a, "B-" + std::to_string(++bill));
      const std::string id = order["id"];
      cycle_both();
      ASSERT_EQ(a.queue_size(), 0);
      ASSERT_EQ(b.queue_size(), 0);
      for (Device* d : {&b, &a}) {
        json req = sales_order_update(answered(*d, "trading_get_sales_order", {{"id", id}}),
                                      json::object());
        if (d == &b) {
          req["items"][1]["unitPrice"] = "6";
        } else {
          save.change(req["items"]);
        }
        answered(*d, "trading_update_sales_order", {{"id", id}, {"req", req}});
        due_now(*d);
        EXPECT_EQ(d->cycle(), std::nullopt);
      }
      ASSERT_EQ(a.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
      const auto line = a.pool().fetch_one(
          "SELECT record_id FROM sync_outbox WHERE status = 'failed' AND table_name = "
          "'sales_order_items' ORDER BY created_at, id LIMIT 1");
      answered(a, "retry_sync_queue_item",
               {{"id", a.entry_id(order_kept ? id : line.text("record_id"))}});
      cycle_both();
      for (const auto& r : a.pool().fetch_all("SELECT id FROM sync_outbox WHERE status = 'failed'"))
        answered(a, "discard_sync_queue_item", {{"id", r.text("id")}, {"takeChildren", true}});
      cycle_both();
      EXPECT_EQ(a.queue_size(), 0);
      EXPECT_EQ(b.queue_size(), 0);
      std::vector<json> held;
      for (const auto& r :
           server_live("sales_order_items", [&](const json& r) { return r["so_id"] == id; }))
        held.push_back({{"id", r["id"]}, {"q", r["stock_quantity"]}, {"p", r["unit_price"]}});
      const auto server_order =
          server_live("sales_orders", [&](const json& r) { return r["id"] == id; });
      ASSERT_EQ(server_order.size(), 1u);
      EXPECT_EQ(lines(held, server_order[0]["total_amount"]), save.ends);
      for (Device* d : {&a, &b}) {
        SCOPED_TRACE(d == &a ? "A" : "B");
        const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
        std::vector<json> items;
        for (const auto& i : now.value("items", json::array()))
          items.push_back({{"id", i["id"]}, {"q", i["quantity"]}, {"p", i["unitPrice"]}});
        EXPECT_EQ(lines(items, now["amounts"]["total_amount"]), save.ends);
      }
    }
  }
}

// A document whose row keeps what its lines add up to (a quotation, a
// purchase order, a sales return), saved on both PCs apart, B first and
// synced; A's save, whose every line it rewrites, meets B's newer copy. A's
// user keeps his save over it (the document's entry, or a line's) and
// leaves whatever else waits: the save goes whole, on the lines A holds
// then, and the server and both PCs end with the total its lines add up
// to: 10 pieces and 2 of the blend at 5 that B cut to 1 of the blend and A
// to 6 pieces (A's 6 and 2, 40) or to no pieces (A's 2, 10), never A's
// total over B's lines; 10 pieces alone that B gave 2 of the blend and A
// cut to 6 (6 and B's 2 of the blend, 40), never A's 30 over B's line.
TEST_P(SyncSideEffectsTest, ADocumentSaveKeptOverAnotherPCsLineAddsUpToItsLines) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  // The document's lines as its save takes them: the pieces and the blend
  // at 5 (none of either when empty), with `more` of each line where the
  // document names more (a return's order lines, its quantity in stock
  // units).
  const auto two_lines = [&](const std::string& pieces, const std::string& blend,
                             const json& more) {
    json items = json::array();
    std::size_t i = 0;
    for (const auto& [product, quantity] :
         {std::pair{product_, pieces}, std::pair{blend_, blend}}) {
      json item = {{"productId", product},
                   {more.empty() ? "quantity" : "stockQuantity", quantity},
                   {"unitPrice", "5"},
                   {"taxRate", "0"},
                   {"discountRate", "0"}};
      if (i < more.size()) item.update(more[i]);
      ++i;
      if (!quantity.empty()) items.push_back(std::move(item));
    }
    return items;
  };
  const auto version_of = [](Device& d, const std::string& table, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM " + table + " WHERE id = $1", {db::Value::text(id)})
        .i64("version");
  };
  struct Document {
    std::string table;   // the document's
    std::string lines;   // its lines' table
    std::string parent;  // their column naming it
    std::string total;   // the document's column of what they add up to
    // On `d`, with `pieces` and `blend` of its lines: its id.
    std::function<std::string(Device&, const std::string&, const std::string&)> made;
    // `d` saves it with `pieces` and `blend` of its lines.
    std::function<void(Device&, const std::string&, const std::string&, const std::string&)> saved;
  };
  json order_lines;  // the sales return's lines are the order's
  int bill = 0;
  const std::vector<Document> documents = {
      {"quotations", "quotation_items", "quotation_id", "total_amount",
       [&](Device& d, const std::string& pieces, const std::string& blend) {
         return answered(d, "trading_create_quotation",
                         {{"req",
                           {{"customerId", customer_},
                            {"quoteDate", "2026-03-01"},
                            {"validUntil", "2026-03-31"},
                            {"items", two_lines(pieces, blend, json::array())},
                            {"charges", json::array()}}}})["id"]
             .get<std::string>();
       },
       [&](Device& d, const std::string& id, const std::string& pieces, const std::string& blend) {
         answered(d, "trading_update_quotation",
                  {{"id", id},
                   {"req",
                    {{"customerId", customer_},
                     {"quoteDate", "2026-03-01"},
                     {"validUntil", "2026-03-31"},
                     {"items", two_lines(pieces, blend, json::array())},
                     {"charges", json::array()},
                     {"version", version_of(d, "quotations", id)}}}});
       }},
      {"purchase_orders", "purchase_order_items", "po_id", "total_amount",
       [&](Device& d, const std::string& pieces, const std::string& blend) {
         return answered(d, "trading_create_purchase_order",
                         {{"req",
                           {{"supplierId", supplier_},
                            {"locationId", location_},
                            {"orderDate", "2026-03-01"},
                            {"shippingAmount", "0"},
                            {"items", two_lines(pieces, blend, json::array())}}}})["id"]
             .get<std::string>();
       },
       [&](Device& d, const std::string& id, const std::string& pieces, const std::string& blend) {
         answered(d, "trading_update_purchase_order",
                  {{"id", id},
                   {"req",
                    {{"supplierId", supplier_},
                     {"locationId", location_},
                     {"orderDate", "2026-03-01"},
                     {"shippingAmount", "0"},
                     {"items", two_lines(pieces, blend, json::array())},
                     {"version", version_of(d, "purchase_orders", id)}}}});
       }},
      {"sales_returns", "sales_return_items", "sales_return_id", "refund_total",
       [&](Device& d, const std::string& pieces, const std::string& blend) {
         // Of an order shipped whole: lines the customer can give back.
         const json order = confirmed_order_of_two_lines(d, "B-4" + std::to_string(++bill));
         for (const auto& line : order["items"])
           d.write_captured(
               "UPDATE sales_order_items SET shipped_stock_quantity = stock_quantity, "
               "shipped_quantity = stock_quantity, version = version + 1 WHERE id = $1",
               {db::Value::text(line["id"].get<std::string>())});
         order_lines = json::array();
         for (const auto& line : order["items"])
           order_lines.push_back({{"salesOrderItemId", line["id"]},
                                  {"condition", "good"},
                                  {"restockAction", "restock"}});
         return answered(d, "returns_create_sales_return",
                         {{"req",
                           {{"customerId", customer_},
                            {"locationId", location_},
                            {"returnDate", "2026-03-10"},
                            {"reason", "Wrong size"},
                            {"items", two_lines(pieces, blend, order_lines)}}}})["id"]
             .get<std::string>();
       },
       [&](Device& d, const std::string& id, const std::string& pieces, const std::string& blend) {
         answered(d, "returns_update_sales_return",
                  {{"req",
                    {{"id", id},
                     {"customerId", customer_},
                     {"locationId", location_},
                     {"returnDate", "2026-03-10"},
                     {"reason", "Wrong size"},
                     {"items", two_lines(pieces, blend, order_lines)},
                     {"version", version_of(d, "sales_returns", id)}}}});
       }},
  };
  struct Save {
    std::string name;
    std::pair<std::string, std::string> made, on_b, on_a;  // the pieces and the blend
    std::string ends;  // the document's lines and total in the end
  };
  const std::vector<Save> saves = {
      {"the blend cut on B, the pieces on A",
       {"10", "2"},
       {"10", "1"},
       {"6", "2"},
       "6 at 5; 2 at 5; total 40"},
      {"the blend cut on B, the pieces taken off on A",
       {"10", "2"},
       {"10", "1"},
       {"", "2"},
       "2 at 5; total 10"},
      {"the blend added on B, the pieces cut on A",
       {"10", ""},
       {"10", "2"},
       {"6", ""},
       "6 at 5; 2 at 5; total 40"},
  };
  // "<quantity> at <price>; ... total <total>", the lines by id.
  const auto figures = [](std::vector<std::pair<std::string, std::string>> lines,
                          const std::string& total) {
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& [id, line] : lines) out += line + "; ";
    return out + "total " + total;
  };
  for (const auto& document : documents) {
    for (const auto& save : saves)
      for (const bool document_kept : {true, false}) {
        SCOPED_TRACE(document.table + ", " + save.name +
                     (document_kept ? ", its entry kept" : ", a line's kept"));
        const std::string id = document.made(a, save.made.first, save.made.second);
        cycle_both();
        ASSERT_EQ(a.queue_size(), 0);
        ASSERT_EQ(b.queue_size(), 0);
        document.saved(b, id, save.on_b.first, save.on_b.second);
        due_now(b);
        EXPECT_EQ(b.cycle(), std::nullopt);
        document.saved(a, id, save.on_a.first, save.on_a.second);
        due_now(a);
        EXPECT_EQ(a.cycle(), std::nullopt);
        ASSERT_EQ(a.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
        const auto line = a.pool().fetch_optional(
            "SELECT record_id FROM sync_outbox WHERE status = 'failed' AND table_name = $1 ORDER "
            "BY "
            "created_at, id LIMIT 1",
            {db::Value::text(document.lines)});
        ASSERT_TRUE(line.has_value());
        answered(a, "retry_sync_queue_item",
                 {{"id", a.entry_id(document_kept ? id : line->text("record_id"))}});
        cycle_both();
        for (const auto& r :
             a.pool().fetch_all("SELECT id FROM sync_outbox WHERE status = 'failed'"))
          answered(a, "discard_sync_queue_item", {{"id", r.text("id")}, {"takeChildren", true}});
        cycle_both();
        EXPECT_EQ(a.queue_size(), 0);
        EXPECT_EQ(b.queue_size(), 0);
        std::vector<std::pair<std::string, std::string>> held;
        for (const auto& r :
             server_live(document.lines, [&](const json& r) { return r[document.parent] == id; }))
          held.emplace_back(r["id"].get<std::string>(),
                            money(r["stock_quantity"]) + " at " + money(r["unit_price"]));
        const auto row = server_live(document.table, [&](const json& r) { return r["id"] == id; });
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(figures(held, money(row[0][document.total])), save.ends) << "the server";
        for (Device* d : {&a, &b}) {
          std::vector<std::pair<std::string, std::string>> lines;
          for (const auto& r : d->pool().fetch_all(
                   "SELECT id, CAST(stock_quantity AS TEXT) AS q, CAST(unit_price AS TEXT) AS p "
                   "FROM " +
                       document.lines + " WHERE " + document.parent +
                       " = $1 AND deleted_at IS NULL",
                   {db::Value::text(id)}))
            lines.emplace_back(r.text("id"), money(r.text("q")) + " at " + money(r.text("p")));
          const std::string total =
              d->pool()
                  .fetch_one("SELECT CAST(" + document.total + " AS TEXT) AS t FROM " +
                                 document.table + " WHERE id = $1",
                             {db::Value::text(id)})
                  .text("t");
          EXPECT_EQ(figures(lines, money(total)), save.ends) << (d == &a ? "A" : "B");
        }
      }
  }
}

// A draft order of 10 pieces and 2 of the blend at 5 (60); B gave the
// pieces' line another bill, the line's row alone, and synced. A, not
// pulled, then saved the order without the pieces' line (10): the line's
// removal met B's copy of it and the order's row went with it
// (SYNC_CONFLICT on both stores), both waiting in review. A then confirmed
// the order, which queued its row again, and the row went alone, its total
// of 10 built without a line the server still held, so the server and both
// PCs held an order of 10 over lines of 60 (the sales walk's seed 6120 of
// 200 steps on the memory store). A document's row queued again takes the
// refused entries of the lines and charges its total adds up along, and
// goes with them: the removal meets B's copy again, the order with it, and
// once A discards, the order is 60 with its two lines everywhere.
TEST_P(SyncSideEffectsTest, AnOrderQueuedAgainOverItsRefusedLineGoesWithIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json made = answered(a, "trading_create_sales_order",
                             {{"req",
                               {{"customerId", customer_},
                                {"locationId", location_},
                                {"orderDate", "2026-03-01"},
                                {"shippingAmount", "0"},
                                {"items",
                                 {{{"productId", product_},
                                   {"quantity", "10"},
                                   {"unitPrice", "5"},
                                   {"taxRate", "0"},
                                   {"discountRate", "0"},
                                   {"billReference", "Q-1"}},
                                  {{"productId", blend_},
                                   {"quantity", "2"},
                                   {"unitPrice", "5"},
                                   {"taxRate", "0"},
                                   {"discountRate", "0"},
                                   {"billReference", "Q-1"}}}},
                                {"charges", json::array()}}}});
  const std::string id = made["id"];
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const auto save = [&](const std::function<void(json & items)>& change) {
    json req =
        sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
    change(req["items"]);
    answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
  };
  b.write_captured(
      "UPDATE sales_order_items SET bill_reference = 'Q-2', version = version + 1 WHERE id = $1",
      {db::Value::text(answered(b, "trading_get_sales_order", {{"id", id}})["items"][0]["id"]
                           .get<std::string>())});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  save([](json& items) { items.erase(0); });
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(a.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  answered(a, "trading_confirm_sales_order", {{"id", id}});
  cycle_both();
  // The audit rows of the refused steps go with their discard.
  for (Device* d : {&a, &b})
    for (const auto& r : d->pool().fetch_all(
             "SELECT id FROM sync_outbox WHERE status = 'failed' AND table_name <> 'audit_logs'"))
      answered(*d, "discard_sync_queue_item", {{"id", r.text("id")}, {"takeChildren", true}});
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  // "<quantity> at <price>; ... total <total>", the lines in their order.
  const auto lines = [&](std::vector<json> items, const json& total) {
    std::sort(items.begin(), items.end(),
              [](const json& x, const json& y) { return x["id"] < y["id"]; });
    std::string out;
    for (const auto& i : items) out += money(i["q"]) + " at " + money(i["p"]) + "; ";
    return out + "total " + money(total);
  };
  const std::string kept = "10 at 5; 2 at 5; total 60";
  std::vector<json> held;
  for (const auto& r :
       server_live("sales_order_items", [&](const json& r) { return r["so_id"] == id; }))
    held.push_back({{"id", r["id"]}, {"q", r["stock_quantity"]}, {"p", r["unit_price"]}});
  const auto server_order =
      server_live("sales_orders", [&](const json& r) { return r["id"] == id; });
  ASSERT_EQ(server_order.size(), 1u);
  EXPECT_EQ(lines(held, server_order[0]["total_amount"]), kept);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
    std::vector<json> items;
    for (const auto& i : now.value("items", json::array()))
      items.push_back({{"id", i["id"]}, {"q", i["quantity"]}, {"p", i["unitPrice"]}});
    EXPECT_EQ(lines(items, now["amounts"]["total_amount"]), kept);
  }
}

// A confirmed order with a line of 10 at 5 that B plans a delivery of 4 of
// while A, apart, saves the order without that line or with it cut to 3.
// One device refuses either save while the delivery is planned ("Cannot
// remove ... it is on delivery"), or refuses the dispatch that would ship
// more than the line holds. Two devices apart end the same whichever
// reaches the server first and whether B dispatches before or after its
// sync: goods leave stock only for a line the server and both PCs hold at
// 10, never for a line held removed or cut below what left, a line on B's
// delivery the server holds is not removed, and what is
// refused is refused in view of the user (a failed entry or a refused
// dispatch), with every PC's figures the server's.
TEST_P(SyncSideEffectsTest, APlannedDeliveryOfALineSavedApartDispatchesNothingTheLineLacks) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const auto stock = [&](Device& d) {
    return db::parse_decimal_text(d.on_hand(product_, location_).value_or("0")).value();
  };
  struct Case {
    std::string name;
    bool removed;         // A removes the line (else cuts it to 3)
    bool a_first;         // A's save reaches the server before B's delivery
    bool dispatch_first;  // B dispatches before its first sync
  };
  std::vector<Case> cases;
  for (const bool removed : {true, false})
    for (const bool a_first : {true, false})
      for (const bool dispatch_first : {true, false})
        cases.push_back(
            {std::string(removed ? "removed" : "cut to 3") + (a_first ? ", A first" : ", B first") +
                 (dispatch_first ? ", dispatched before B's sync" : ", dispatched after B's sync"),
             removed, a_first, dispatch_first});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cycle_both();
    const json order = confirmed_order_of_two_lines(a, "B-9");
    const std::string id = order["id"];
    const auto& line = order["items"][0];
    const std::string line_id = line["id"];
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const Decimal stock_before = stock(a);
    // B plans 4 of the first line; A has seen no delivery.
    const json delivery = planned(b, order, "4", driver);
    const std::string delivery_id = delivery["id"];
    json req =
        sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
    if (c.removed) {
      req["items"].erase(0);
    } else {
      req["items"][0]["quantity"] = "3";
    }
    answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
    std::optional<std::string> dispatch_refused;
    const auto dispatch = [&] {
      const auto answer = b.command("logistics_dispatch_delivery", {{"id", delivery_id}});
      if (!answer.ok) dispatch_refused = answer.json_text;
    };
    if (c.dispatch_first) dispatch();
    Device& first = c.a_first ? a : b;
    Device& second = c.a_first ? b : a;
    due_now(first);
    EXPECT_EQ(first.cycle(), std::nullopt);
    due_now(second);
    EXPECT_EQ(second.cycle(), std::nullopt);
    due_now(first);
    EXPECT_EQ(first.cycle(), std::nullopt);
    if (!c.dispatch_first) {
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
      dispatch();
    }
    cycle_both();
    std::map<std::string, std::string> failed;
    for (Device* d : {&a, &b})
      for (const auto& row : d->pool().fetch_all(
               "SELECT table_name, COALESCE(last_error_code, '') AS code, "
               "COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE status = 'failed'"))
        failed[std::string(d == &a ? "A " : "B ") + row.text("table_name")] =
            row.text("code") + ": " + row.text("m");
    // What is refused is in view: a refused dispatch, or B's failed entries;
    // A's removal, where B's delivery reached the server first, as one
    // device holding the delivery refuses it.
    const bool took_all = !c.a_first && (c.dispatch_first || c.removed);
    if (!took_all) {
      EXPECT_TRUE(dispatch_refused || failed.contains("B deliveries") ||
                  failed.contains("B delivery_items"));
    }
    if (c.removed && !c.a_first) {
      EXPECT_TRUE(failed.contains("A sales_order_items"));
    }
    // Every entry left refused is discarded, as the user would.
    for (Device* d : {&a, &b})
      for (const auto& row : d->pool().fetch_all(
               "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id"))
        (void)d->command("discard_sync_queue_item",
                         {{"id", row.text("id")}, {"takeChildren", true}});
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(b.queue_size(), 0);
    // The order ends as one device would leave it: the line of 10 with 4
    // shipped where B's dispatch, or B's delivery before A's removal,
    // reached the server first, else the line as A saved it and nothing out
    // of stock; the server and both PCs alike.
    const auto server_line =
        server_live("sales_order_items", [&](const json& row) { return row["id"] == line_id; });
    const auto server_delivery =
        server_live("deliveries", [&](const json& row) { return row["id"] == delivery_id; });
    const bool dispatched =
        !server_delivery.empty() && server_delivery[0]["status"] == "dispatched";
    EXPECT_EQ(dispatched, took_all);
    if (took_all) {
      ASSERT_EQ(server_line.size(), 1U);
      EXPECT_EQ(money(server_line[0]["stock_quantity"]), "10");
      EXPECT_EQ(money(server_line[0]["shipped_quantity"]), "4");
    } else if (c.removed) {
      EXPECT_TRUE(server_line.empty());
    } else {
      ASSERT_EQ(server_line.size(), 1U);
      EXPECT_EQ(money(server_line[0]["stock_quantity"]), "3");
      EXPECT_EQ(money(server_line[0]["shipped_quantity"]), "0");
    }
    const std::string shipped = took_all ? "4" : "0";
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
      ASSERT_EQ(now["items"].size(), c.removed && !took_all ? 1U : 2U);
      const auto& line_now = now["items"][0];
      if (c.removed && !took_all) {
        EXPECT_NE(line_now["id"], line_id);
      } else {
        EXPECT_EQ(money(line_now["quantity"]), took_all ? "10" : "3");
        EXPECT_EQ(money(line_now["shippedQuantity"]), shipped);
      }
      EXPECT_EQ(Decimal::to_text((stock_before - stock(*d)).normalized()), shipped);
    }
  }
}

// A confirmed order of 60 (a line of 10 at 5 and one of 2) that A plans a
// delivery of 8 of the first line for while B, apart, plans 8 of it too,
// with a delivery charge of 20 billed to the customer, which puts a charge
// line on the order and raises its total to 80 in the same step. A syncs,
// then B: B's delivery is refused SYNC_LIMIT_CONFLICT, and the step's
// charge and its order row (the total it raised) with it, as one device
// refuses the whole delivery. Once B discards, the server and both PCs hold
// the order at 60 with a subtotal of 60 and no charge, A's delivery alone,
// rather than a total of 80 no line or charge adds up to.
TEST_P(SyncSideEffectsTest, ADeliveryChargeOfARefusedDeliveryTakesItsOrdersTotalAlong) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const json order = confirmed_order_of_two_lines(a, "B-9");
  const std::string id = order["id"];
  const auto& line = order["items"][0];
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const std::string on_a = planned(a, order, "8", driver)["id"];
  const std::string on_b = answered(b, "logistics_create_delivery",
                                    {{"req",
                                      {{"salesOrderId", id},
                                       {"customerId", customer_},
                                       {"fromLocationId", location_},
                                       {"driverId", driver["id"]},
                                       {"deliveryChargeAmount", "20"},
                                       {"deliveryChargeBilledTo", "customer"},
                                       {"items",
                                        {{{"productId", line["productId"]},
                                          {"unitId", line["unitId"]},
                                          {"salesOrderItemId", line["id"]},
                                          {"stockQuantity", "8"}}}}}}})["id"];
  ASSERT_EQ(money(answered(b, "trading_get_sales_order", {{"id", id}})["amounts"]["total_amount"]),
            "80");
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  for (const auto& record : {on_b, id})
    EXPECT_EQ(b.entry(record),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")))
        << record;
  // "<total> <subtotal> <charges>" of the order.
  const auto server_figures = [&] {
    const auto held = server_live("sales_orders", [&](const json& r) { return r["id"] == id; });
    if (held.size() != 1u) return std::string("no order");
    return money(held[0]["total_amount"]) + " " + money(held[0]["subtotal"]) + " " +
           std::to_string(server_live("sales_order_charges", [&](const json& r) {
                            return r["sales_order_id"] == id;
                          }).size());
  };
  EXPECT_EQ(server_figures(), "60 60 0") << "before B discards";
  for (int left = 20; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  EXPECT_EQ(server_figures(), "60 60 0");
  const auto deliveries =
      server_live("deliveries", [&](const json& r) { return r["sales_order_id"] == id; });
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0]["id"], on_a);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(
        decimal_at(*d, "SELECT CAST(total_amount AS TEXT) AS v FROM sales_orders WHERE id = $1",
                   id) +
            " " +
            decimal_at(*d, "SELECT CAST(subtotal AS TEXT) AS v FROM sales_orders WHERE id = $1",
                       id),
        "60 60");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM sales_order_charges WHERE "
                             "sales_order_id = $1 AND deleted_at IS NULL",
                             {db::Value::text(id)})
                  .i64("n"),
              0);
  }
}

// A confirmed order of 60 with a planned delivery of 8 carrying a charge of
// 20 billed to the customer (the order at 80), synced to both. A dispatches
// the delivery while B, apart, cancels it, which takes its charge off the
// order and lowers the order to 60 in the same step. A syncs, then B: B's
// cancel of a delivery the server holds dispatched is refused
// SYNC_STATE_CONFLICT, and with it the removal of its charge and the
// order's lowered total, as one device refuses the whole cancel. Once B
// discards, the server and both PCs hold the order at 80 with its charge
// beside the dispatched delivery, rather than a delivery gone out with its
// charge taken off the customer's bill.
TEST_P(SyncSideEffectsTest, ACancelOfADispatchedDeliveryRefusedTakesItsChargesRemovalAlong) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const json order = confirmed_order_of_two_lines(a, "B-9");
  const std::string id = order["id"];
  const auto& line = order["items"][0];
  const std::string delivery = answered(a, "logistics_create_delivery",
                                        {{"req",
                                          {{"salesOrderId", id},
                                           {"customerId", customer_},
                                           {"fromLocationId", location_},
                                           {"driverId", driver["id"]},
                                           {"deliveryChargeAmount", "20"},
                                           {"deliveryChargeBilledTo", "customer"},
                                           {"items",
                                            {{{"productId", line["productId"]},
                                              {"unitId", line["unitId"]},
                                              {"salesOrderItemId", line["id"]},
                                              {"stockQuantity", "8"}}}}}}})["id"];
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  ASSERT_EQ(money(answered(b, "trading_get_sales_order", {{"id", id}})["amounts"]["total_amount"]),
            "80");
  answered(a, "logistics_dispatch_delivery", {{"id", delivery}});
  answered(b, "logistics_cancel_delivery", {{"id", delivery}, {"reason", "Customer away"}});
  ASSERT_EQ(money(answered(b, "trading_get_sales_order", {{"id", id}})["amounts"]["total_amount"]),
            "60");
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(b.entry(delivery),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  // "<total> <charges>" of the order on the server.
  const auto server_figures = [&] {
    const auto held = server_live("sales_orders", [&](const json& r) { return r["id"] == id; });
    if (held.size() != 1u) return std::string("no order");
    return money(held[0]["total_amount"]) + " " +
           std::to_string(server_live("sales_order_charges", [&](const json& r) {
                            return r["sales_order_id"] == id;
                          }).size());
  };
  EXPECT_EQ(server_figures(), "80 1") << "before B discards";
  for (int left = 20; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  EXPECT_EQ(server_figures(), "80 1");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json held = answered(*d, "trading_get_sales_order", {{"id", id}});
    EXPECT_EQ(money(held["amounts"]["total_amount"]), "80");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM sales_order_charges WHERE "
                             "sales_order_id = $1 AND deleted_at IS NULL",
                             {db::Value::text(id)})
                  .i64("n"),
              1);
    EXPECT_EQ(
        d->pool()
            .fetch_one("SELECT status FROM deliveries WHERE id = $1", {db::Value::text(delivery)})
            .text("status"),
        "dispatched");
  }
}

// An order line of 9 that B plans and dispatches 6 of while A, apart, cuts
// it to 5; A syncs, then B, whose dispatch is refused SYNC_LIMIT_CONFLICT
// with its step. While it waits for the user, B marks the delivery
// delivered, or leaves it; then every entry B holds refused is discarded,
// whatever their order. The line comes back as the server holds it, 5
// ordered and nothing shipped, on both PCs as on the server, and the 6 are
// back in stock: a line written from the server counts no goods of a
// dispatch the server refused, which its delivery's discard takes back.
TEST_P(SyncSideEffectsTest, ALineWrittenBackFromTheServerKeepsNoGoodsOfARefusedDispatch) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  for (const bool delivered : {false, true}) {
    SCOPED_TRACE(delivered ? "delivered while refused" : "left dispatched");
    const json order = confirmed_sales_order(a, "9", delivered ? "W-2" : "W-1");
    const std::string id = order["id"];
    const std::string line = order["items"][0]["id"];
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const std::string stock_before = stock_at(b, location_);
    const std::string delivery = planned(b, order, "6", driver)["id"];
    json req =
        sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
    req["items"][0]["quantity"] = "5";
    answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
    answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(b.entry(delivery),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    if (delivered) {
      answered(b, "logistics_mark_delivery_delivered", {{"id", delivery}});
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
    }
    for (int left = 20; left > 0; --left) {
      const auto failed = b.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(b.queue_size(), 0);
    const auto held =
        server_live("sales_order_items", [&](const json& r) { return r["id"] == line; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(money(held[0]["stock_quantity"]) + " " + money(held[0]["shipped_stock_quantity"]),
              "5 0");
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(decimal_at(*d,
                           "SELECT CAST(shipped_stock_quantity AS TEXT) AS v FROM "
                           "sales_order_items WHERE id = $1",
                           line),
                "0");
      EXPECT_EQ(stock_at(*d, location_), stock_before);
    }
  }
}

// A confirmed order of 10 pieces and 2 of the blend at 5, with a delivery of
// 4 of the pieces planned on B, synced to both. B plans and dispatches
// another 2 of the pieces and syncs, and A, not pulled, plans a delivery of
// 1 of the blend, prices the pieces at 6 and dispatches B's 4, and syncs:
// the server refuses the repricing ("Cannot change price on a line that has
// already shipped", B's 2 shipped first), and with it the dispatch and the
// blend's delivery, whose step wrote the order's row. A then dispatches the
// blend's delivery and syncs again, and discards what was refused. The
// stock goes with its delivery: the 1 of the blend the dispatch took out of
// stock, which names the delivery as its reference alone, is not left out
// for a delivery none of them holds, and the server and both PCs hold B's
// 2 pieces out and no more.
TEST_P(SyncSideEffectsTest, ADispatchOfADeliveryRefusedWithAStaleSaveTakesItsStockAlong) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const json order = confirmed_order_of_two_lines(a, "R-1");
  const std::string id = order["id"];
  const auto& blend_line = order["items"][1];
  cycle_both();
  const std::string pieces = planned(b, order, "4", driver)["id"];
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const std::string blend = answered(a, "logistics_create_delivery",
                                     {{"req",
                                       {{"salesOrderId", id},
                                        {"customerId", customer_},
                                        {"fromLocationId", location_},
                                        {"driverId", driver["id"]},
                                        {"items",
                                         {{{"productId", blend_line["productId"]},
                                           {"unitId", blend_line["unitId"]},
                                           {"salesOrderItemId", blend_line["id"]},
                                           {"stockQuantity", "1"}}}}}}})["id"];
  json req =
      sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
  req["items"][0]["unitPrice"] = "6";
  answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
  answered(b, "logistics_dispatch_delivery", {{"id", planned(b, order, "2", driver)["id"]}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  answered(a, "logistics_dispatch_delivery", {{"id", pieces}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(a.entry(blend),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  answered(a, "logistics_dispatch_delivery", {{"id", blend}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  for (int left = 30; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  // "<product> <what left it>" of the live sale movements, and whether the
  // delivery each names is held, on the server and on each PC.
  const auto product_name = [&](const std::string& p) {
    return p == product_ ? std::string("pieces") : p == blend_ ? std::string("blend") : p;
  };
  std::vector<std::string> server_out;
  for (const auto& m : server_live("inventory_ledger",
                                   [](const json& m) { return m["movement_type"] == "sale"; })) {
    const bool held = !server_live("deliveries", [&](const json& d) {
                         return d["id"] == m["reference_id"];
                       }).empty();
    server_out.push_back(product_name(m["product_id"]) + " " + money(m["quantity"]) +
                         (held ? "" : " of a delivery not held"));
  }
  std::sort(server_out.begin(), server_out.end());
  EXPECT_EQ(server_out, std::vector<std::string>{"pieces -2"});
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    std::vector<std::string> out;
    for (const auto& m : d->pool().fetch_all(
             "SELECT m.product_id, CAST(m.quantity AS TEXT) AS q, d.id IS NOT NULL AS held FROM "
             "inventory_ledger m LEFT JOIN deliveries d ON d.id = m.reference_id AND d.deleted_at "
             "IS NULL WHERE m.movement_type = 'sale' AND m.deleted_at IS NULL"))
      out.push_back(product_name(m.text("product_id")) + " " +
                    Decimal::to_text(db::parse_decimal_text(m.text("q")).value().normalized()) +
                    (m.i64("held") != 0 ? "" : " of a delivery not held"));
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, server_out);
    const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
    EXPECT_EQ(money(now["items"][0]["unitPrice"]) + " " +
                  money(now["items"][0]["shippedQuantity"]) + " " +
                  money(now["items"][1]["shippedQuantity"]),
              "5 2 0");
  }
}

// A delivery planned on B and synced to both, its notes changed on A and
// synced, and dispatched on B, not pulled, on the copy it read: the server
// holds the newer copy of the delivery, so the dispatch goes whole with the
// rows its step wrote (the stock it took out, the order line's shipped
// figure). Once B discards it, the delivery is planned, nothing shipped and
// the stock back, on the server and both PCs; kept over the server's copy,
// the dispatch is taken whole.
TEST_P(SyncSideEffectsTest, ADispatchOnAnOlderCopyOfItsDeliveryGoesWholeWithItsStep) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  const auto [order, delivery] = dispatched_over_a_newer_copy();
  discard_failed(*b_);
  agree_on_dispatch(order, delivery, "planned", "0", "100");
}

// The same, the delivery cancelled on A first: the server refuses B's
// dispatch, a cancelled delivery going nowhere, and with it the order
// line's shipped figure the dispatch raised, which would otherwise say 4
// shipped with nothing out. Once B discards, the delivery is cancelled,
// nothing shipped and the stock where it was, on the server and both PCs.
TEST_P(SyncSideEffectsTest, ADispatchOfADeliveryAnotherPCCancelledFirstShipsNothing) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  const auto [order, delivery] =
      dispatched_over_a_newer_copy("R-1", [&](Device& a, const std::string& id) {
        answered(a, "logistics_cancel_delivery", {{"id", id}, {"reason", "Customer away"}});
      });
  EXPECT_EQ(b_->entry(delivery),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  discard_failed(*b_);
  agree_on_dispatch(order, delivery, "cancelled", "0", "100");
}

// A confirmed order of 8 pieces with a delivery of 1 planned, synced to
// both. A cancels the delivery and syncs; B, not pulled, dispatches it and
// takes the piece back by a return of the line, completed, and syncs. The
// server refuses the dispatch (a cancelled delivery goes nowhere) with the
// line's shipped figure it raised, so the line has shipped nothing there,
// and one PC returns nothing of a line that shipped nothing: the return is
// refused SYNC_LIMIT_CONFLICT with its goods back. Once B discards, the
// delivery is cancelled, the line shipped and returned of nothing, and the
// stock as it was, on the server and both PCs.
TEST_P(SyncSideEffectsTest, AReturnOfADispatchRefusedOverACancelApartIsRefusedWithIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(b, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const json order = confirmed_sales_order(b, "8", "C-1");
  const std::string line = order["items"][0]["id"];
  const std::string delivery = planned(b, order, "1", driver)["id"];
  cycle_both(2);
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  answered(a, "logistics_cancel_delivery", {{"id", delivery}, {"reason", "Customer away"}});
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
  const std::string ret = completed_sales_return(b, line, "1");
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(b.entry(delivery),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_EQ(b.entry(ret),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  discard_failed(b);
  agree_on_dispatch(order, delivery, "cancelled", "0", "100");
  EXPECT_TRUE(server_live("sales_returns", [&](const json& r) { return r["id"] == ret; }).empty());
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM sales_return_items WHERE "
                             "sales_order_item_id = $1 AND deleted_at IS NULL",
                             {db::Value::text(line)})
                  .i64("n"),
              0);
  }
}

TEST_P(SyncSideEffectsTest, ADispatchOnAnOlderCopyOfItsDeliveryKeptOverTheServersIsTakenWhole) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  const auto [order, delivery] = dispatched_over_a_newer_copy();
  Device& b = *b_;
  answered(b, "retry_sync_queue_item", {{"id", b.entry_id(delivery)}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  discard_failed(b);
  agree_on_dispatch(order, delivery, "dispatched", "4", "96");
}

// A confirmed order of 8 pieces with a delivery of 1 planned, synced to
// both. A prices the order again and syncs; B, not pulled, saves the order
// on the copy it read (refused, the server holding A's newer copy), then
// dispatches the delivery and syncs; A, not pulled since, cancels the
// order and syncs. One device never cancels an order with goods out, so
// neither does the server: after both have synced and given up what was
// refused, the order is confirmed with 1 shipped and the delivery
// dispatched, on the server and both PCs, and nothing is left to send.
TEST_P(SyncSideEffectsTest, AnOrderCancelledApartFromADispatchBehindARefusedSaveKeepsItsGoods) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const json order = confirmed_sales_order(a, "8", "W-0");
  const std::string id = order["id"];
  const std::string delivery = planned(a, order, "1", driver)["id"];
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  json req =
      sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
  req["items"][0]["unitPrice"] = "3";
  answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  json on_b =
      sales_order_update(answered(b, "trading_get_sales_order", {{"id", id}}), json::object());
  on_b["shippingAmount"] = "1";
  answered(b, "trading_update_sales_order", {{"id", id}, {"req", on_b}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  answered(a, "trading_cancel_sales_order", {{"id", id}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(a.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  for (int round = 0; round < 3; ++round) {
    for (Device* d : {&a, &b})
      for (int left = 20; left > 0; --left) {
        const auto failed = d->pool().fetch_optional(
            "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id");
        if (!failed) break;
        answered(*d, "discard_sync_queue_item",
                 {{"id", failed->text("id")}, {"takeChildren", true}});
      }
    cycle_both(2);
  }
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  const auto held = server_live("sales_orders", [&](const json& o) { return o["id"] == id; });
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["status"], "confirmed");
  const auto line = server_live("sales_order_items",
                                [&](const json& l) { return l["id"] == order["items"][0]["id"]; });
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(money(line[0]["shipped_quantity"]), "1");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
    EXPECT_EQ(now["status"], "confirmed");
    EXPECT_EQ(money(now["items"][0]["shippedQuantity"]), "1");
    EXPECT_EQ(answered(*d, "logistics_get_delivery", {{"id", delivery}})["status"], "dispatched");
  }
}

// A confirmed order of 10 pieces and 2 of the blend synced on both, and,
// in some stories, a delivery of 4 of the pieces planned on B and synced
// too. Apart, A does what B's delivery cannot stand beside, B plans or
// changes its delivery and dispatches it, and A syncs, then B, whose
// delivery the server refuses. Once B discards what was refused, the
// stock its dispatch took out goes with the delivery, and so does the
// charge it billed: the server and both PCs hold no sale movement of a
// delivery none of them holds, each PC's stock at Main is the server's, and
// every live delivery's charge is the charge line its order holds of it,
// as one PC, which writes them in one step, holds them.
TEST_P(SyncSideEffectsTest, ADeliveryRefusedAtPushTakesItsStockAndChargeAlong) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  cycle_both();
  const auto saved_with = [&](Device& d, const std::string& id,
                              const std::function<void(json&)>& change) {
    json req =
        sales_order_update(answered(d, "trading_get_sales_order", {{"id", id}}), json::object());
    change(req);
    answered(d, "trading_update_sales_order", {{"id", id}, {"req", req}});
  };
  const auto priced_again = [&](const json& order) {
    saved_with(a, order["id"], [](json& req) { req["items"][0]["unitPrice"] = "6"; });
  };
  // A delivery from Main of `quantity` of the order's `line` on B, with
  // `charge` billed to `billed_to` where given.
  const auto planned_on_b = [&](const json& order, std::size_t line, const std::string& quantity,
                                const std::string& charge = "",
                                const std::string& billed_to = "customer") {
    const auto& item = order["items"][line];
    json req{{"salesOrderId", order["id"]},
             {"customerId", customer_},
             {"fromLocationId", location_},
             {"driverId", driver["id"]},
             {"items",
              {{{"productId", item["productId"]},
                {"unitId", item["unitId"]},
                {"salesOrderItemId", item["id"]},
                {"stockQuantity", quantity}}}}};
    if (!charge.empty()) {
      req["deliveryChargeAmount"] = charge;
      req["deliveryChargeBilledTo"] = billed_to;
    }
    return answered(b, "logistics_create_delivery", {{"req", req}})["id"].get<std::string>();
  };
  const auto charged_on_b = [&](const std::string& delivery, const std::string& billed_to) {
    const json d = answered(b, "logistics_get_delivery", {{"id", delivery}});
    json req{{"id", d["id"]},
             {"fromLocationId", d["fromLocationId"]},
             {"driverId", d["driverId"]},
             {"deliveryChargeAmount", "20"},
             {"deliveryChargeBilledTo", billed_to}};
    answered(b, "logistics_update_delivery", {{"req", req}});
  };
  struct Story {
    std::string name;
    bool planned_first;  // B's delivery of 4 pieces planned and synced before
    std::function<void(const json& order, const std::string& planned)> on_a;
    // B's delivery to dispatch.
    std::function<std::string(const json& order, const std::string& planned)> on_b;
    std::string code;  // its refusal
  };
  const auto as_planned = [](const json&, const std::string& planned) { return planned; };
  const auto four_pieces = [&](const json& order, const std::string&) {
    return planned_on_b(order, 0, "4");
  };
  const std::vector<Story> stories = {
      {"the order cancelled first", true,
       [&](const json& order, const std::string&) {
         answered(a, "trading_cancel_sales_order", {{"id", order["id"]}});
       },
       as_planned, "SYNC_STATE_CONFLICT"},
      {"the delivery cancelled first", true,
       [&](const json&, const std::string& planned) {
         answered(a, "logistics_cancel_delivery", {{"id", planned}, {"reason", "Not wanted"}});
       },
       as_planned, "SYNC_STATE_CONFLICT"},
      {"the line cut below it first", false,
       [&](const json& order, const std::string&) {
         saved_with(a, order["id"], [](json& req) { req["items"][0]["quantity"] = "3"; });
       },
       four_pieces, "SYNC_LIMIT_CONFLICT"},
      // The dispatch raised the shipped figure of a line the server holds
      // deleted, which is not brought back, and the delivery goes with it.
      {"the line removed first", false,
       [&](const json& order, const std::string&) {
         saved_with(a, order["id"], [](json& req) { req["items"].erase(0); });
       },
       four_pieces, "SYNC_STATE_CONFLICT"},
      {"the line shipped in full first", false,
       [&](const json& order, const std::string&) {
         answered(a, "logistics_dispatch_delivery",
                  {{"id", planned(a, order, "10", driver)["id"]}});
       },
       four_pieces, "SYNC_LIMIT_CONFLICT"},
      {"of the blend, beside the pieces priced again after A shipped of them", false,
       [&](const json& order, const std::string&) {
         answered(a, "logistics_dispatch_delivery", {{"id", planned(a, order, "2", driver)["id"]}});
       },
       [&](const json& order, const std::string&) {
         saved_with(b, order["id"], [](json& req) { req["items"][0]["unitPrice"] = "6"; });
         return planned_on_b(order, 1, "1");
       },
       "SYNC_STATE_CONFLICT"},
      {"charged to the customer on the order A priced again", true,
       [&](const json& order, const std::string&) { priced_again(order); },
       [&](const json&, const std::string& planned) {
         charged_on_b(planned, "customer");
         return planned;
       },
       "SYNC_STATE_CONFLICT"},
      {"charged to the company on the order A priced again", true,
       [&](const json& order, const std::string&) { priced_again(order); },
       [&](const json&, const std::string& planned) {
         charged_on_b(planned, "company");
         return planned;
       },
       "SYNC_STATE_CONFLICT"},
      {"made with a charge to the customer on the order A priced again", false,
       [&](const json& order, const std::string&) { priced_again(order); },
       [&](const json& order, const std::string&) { return planned_on_b(order, 0, "4", "20"); },
       "SYNC_STATE_CONFLICT"},
  };
  const auto product_name = [&](const std::string& p) {
    return p == product_ ? std::string("pieces") : p == blend_ ? std::string("blend") : p;
  };
  const auto figure = [](const std::string& text) {
    return Decimal::to_text(db::parse_decimal_text(text).value().normalized());
  };
  int bill = 0;
  for (const auto& story : stories) {
    SCOPED_TRACE(story.name);
    const json order = confirmed_order_of_two_lines(a, "T-" + std::to_string(++bill));
    cycle_both();
    const std::string planned_first = story.planned_first ? planned_on_b(order, 0, "4") : "";
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    story.on_a(order, planned_first);
    const std::string delivery = story.on_b(order, planned_first);
    answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(b.entry(delivery), std::make_pair(std::string("failed"), story.code));
    for (int left = 30; left > 0; --left) {
      const auto failed = b.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(b.queue_size(), 0);
    // "<product> <quantity>" of the live sale movements, each marked where
    // no live delivery is its reference, and the stock at Main, on the
    // server; and "<delivery> <its charge> <billed to>" of every delivery
    // wanting a charge, against "<delivery> <amount> <company or customer>"
    // of every charge line a delivery billed.
    std::vector<std::string> server_out;
    std::map<std::string, Decimal> server_stock;
    for (const auto& m : server_live(
             "inventory_ledger", [&](const json& m) { return m["location_id"] == location_; })) {
      server_stock[m["product_id"]] +=
          db::parse_decimal_text(m["quantity"].get<std::string>()).value();
      if (m["movement_type"] != "sale") continue;
      const bool held = !server_live("deliveries", [&](const json& d) {
                           return d["id"] == m["reference_id"];
                         }).empty();
      server_out.push_back(product_name(m["product_id"]) + " " + money(m["quantity"]) +
                           (held ? "" : " of a delivery not held"));
    }
    std::sort(server_out.begin(), server_out.end());
    for (const auto& out : server_out) EXPECT_EQ(out.find("not held"), std::string::npos) << out;
    std::vector<std::string> wanted;
    for (const auto& d : server_live("deliveries", [&](const json& d) {
           return d["delivery_charge_billed_to"].is_string() &&
                  money(d["delivery_charge_amount"]) != "0";
         }))
      wanted.push_back(d["delivery_number"].get<std::string>() + " " +
                       money(d["delivery_charge_amount"]) + " " +
                       d["delivery_charge_billed_to"].get<std::string>());
    std::sort(wanted.begin(), wanted.end());
    std::vector<std::string> billed;
    for (const auto& c : server_live("sales_order_charges", [](const json& c) {
           return c["source_delivery_id"].is_string();
         })) {
      const auto source = server_live(
          "deliveries", [&](const json& d) { return d["id"] == c["source_delivery_id"]; });
      billed.push_back((source.empty() ? std::string("a delivery not held")
                                       : source[0]["delivery_number"].get<std::string>()) +
                       " " + money(c["amount"]) + " " + c["billed_to"].get<std::string>());
    }
    std::sort(billed.begin(), billed.end());
    EXPECT_EQ(billed, wanted);
    // The freight expense of each charge billed to the company, and none of
    // a charge not held.
    std::size_t company = 0;
    for (const auto& line : billed) company += line.ends_with(" company") ? 1 : 0;
    const auto freight = server_live("expenses", [](const json& e) {
      return e["source_document_type"] == "sales_order_charge";
    });
    EXPECT_EQ(freight.size(), company);
    for (const auto& e : freight)
      EXPECT_EQ(server_live("sales_order_charges",
                            [&](const json& c) { return c["id"] == e["source_document_id"]; })
                    .size(),
                1u);
    const auto total_on_server = [&] {
      const auto held =
          server_live("sales_orders", [&](const json& o) { return o["id"] == order["id"]; });
      return held.size() == 1u ? money(held[0]["total_amount"]) : std::string("no order");
    }();
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      std::vector<std::string> out;
      for (const auto& m : d->pool().fetch_all(
               "SELECT m.product_id, CAST(m.quantity AS TEXT) AS q, d.id IS NOT NULL AS held "
               "FROM inventory_ledger m LEFT JOIN deliveries d ON d.id = m.reference_id AND "
               "d.deleted_at IS NULL WHERE m.movement_type = 'sale' AND m.deleted_at IS NULL"))
        out.push_back(product_name(m.text("product_id")) + " " + figure(m.text("q")) +
                      (m.i64("held") != 0 ? "" : " of a delivery not held"));
      std::sort(out.begin(), out.end());
      EXPECT_EQ(out, server_out);
      for (const auto& p : {product_, blend_})
        EXPECT_EQ(figure(d->on_hand(p, location_).value_or("0")),
                  Decimal::to_text(server_stock[p].normalized()))
            << product_name(p);
      EXPECT_EQ(money(answered(*d, "trading_get_sales_order",
                               {{"id", order["id"]}})["amounts"]["total_amount"]),
                total_on_server);
      std::vector<std::string> charges;
      for (const auto& c : d->pool().fetch_all(
               "SELECT COALESCE(d.delivery_number, 'a delivery not held') AS n, CAST(c.amount AS "
               "TEXT) AS amount, c.billed_to FROM sales_order_charges c LEFT JOIN "
               "deliveries d ON d.id = c.source_delivery_id AND d.deleted_at IS NULL WHERE "
               "c.source_delivery_id IS NOT NULL AND c.deleted_at IS NULL"))
        charges.push_back(c.text("n") + " " + figure(c.text("amount")) + " " + c.text("billed_to"));
      std::sort(charges.begin(), charges.end());
      EXPECT_EQ(charges, billed);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM expenses e JOIN sales_order_charges c ON "
                               "c.id = e.source_document_id AND c.deleted_at IS NULL WHERE "
                               "e.source_document_type = 'sales_order_charge' AND e.deleted_at IS "
                               "NULL")
                    .i64("n"),
                static_cast<std::int64_t>(company));
    }
  }
}

// A confirmed order of 4 at 5 (20) that A, apart, cuts to 1 piece (5) while
// B plans a delivery of the 4, takes a receipt of 27 allocating 11 to the
// order and dispatches the 4: A syncs, then B. B's push carries its copy of
// the order (its dispatch saved it), built on the copy before A's cut,
// which loses to the server's: the 11 is judged against the server's total
// of 5 and refused SYNC_LIMIT_CONFLICT, as one device refuses a payment past
// an order's total, rather than taken against the 20 of B's stale copy.
// Once B discards, the order is 1 piece for 5, unpaid and nothing shipped,
// and the receipt's 27 on account, on the server and both PCs.
TEST_P(SyncSideEffectsTest, APaymentPastAnOrderAnotherDeviceCutIsJudgedByTheServersTotal) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const json order = confirmed_sales_order(a, "4", "T-1");
  const std::string id = order["id"];
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  json req =
      sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
  req["items"][0]["quantity"] = "1";
  answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
  const std::string delivery = planned(b, order, "4", driver)["id"];
  const std::string receipt =
      answered(b, "finance_create_transaction",
               {{"req", customer_receipt(customer_, location_, "27", id, "11")}})["id"];
  const std::string allocation =
      b.pool()
          .fetch_one("SELECT id FROM transaction_allocations WHERE transaction_id = $1",
                     {db::Value::text(receipt)})
          .text("id");
  answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(b.entry(allocation),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  for (int left = 20; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  EXPECT_TRUE(server_live("transaction_allocations", [&](const json& r) {
                return r["applies_to_id"] == id;
              }).empty());
  ASSERT_EQ(server_live("transactions", [&](const json& r) { return r["id"] == receipt; }).size(),
            1u);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json held = answered(*d, "trading_get_sales_order", {{"id", id}});
    EXPECT_EQ(money(held["amounts"]["total_amount"]) + " " + money(held["amounts"]["paid_amount"]) +
                  " " + money(held["items"][0]["shippedQuantity"]),
              "5 0 0");
    EXPECT_EQ(money(answered(*d, "trading_get_customer", {{"id", customer_}})["currentBalance"]),
              "-22");
  }
}

// A draft order of 8 made on A and synced; B saves it with 6 and syncs,
// while A, which has not pulled, confirms it, plans a delivery of 1 and
// syncs (its confirm loses to B's save, SYNC_CONFLICT, the delivery is
// taken), then dispatches the 1 and syncs again: the dispatch and its goods
// are taken, while A's line row, which carried the 1 shipped, is refused
// with the order, built on the copy before B's save; B, which has not
// pulled the dispatch, cancels the planned delivery, refused as the server
// holds it dispatched. Once each discards, A's line and B's delivery are
// written back from the server's copies, the line raised to what the taken
// dispatch ships, and that raise reaches the server like any correction a
// pull makes: the line says 1 shipped of 6 on the server and both PCs, as
// the delivery that took the 1 out of stock says.
TEST_P(SyncSideEffectsTest, ALineDiscardedAfterItsDispatchWasTakenKeepsWhatTheDispatchShipped) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const std::string id = draft_sales_order(a, customer_, location_, product_, "8", "F-1")["id"];
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  json req =
      sales_order_update(answered(b, "trading_get_sales_order", {{"id", id}}), json::object());
  req["items"][0]["quantity"] = "6";
  answered(b, "trading_update_sales_order", {{"id", id}, {"req", req}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.queue_size(), 0);
  const json order = answered(a, "trading_confirm_sales_order", {{"id", id}});
  const std::string line = order["items"][0]["id"];
  const std::string delivery = planned(a, order, "1", driver)["id"];
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  answered(a, "logistics_dispatch_delivery", {{"id", delivery}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(a.entry(line), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  // B, which has not pulled the dispatch, cancels the planned delivery.
  answered(b, "logistics_cancel_delivery", {{"id", delivery}, {"reason", "Customer away"}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(b.entry(delivery),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  for (Device* d : {&a, &b})
    for (int left = 20; left > 0; --left) {
      const auto failed = d->pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(*d, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  const auto held_delivery =
      server_live("deliveries", [&](const json& r) { return r["id"] == delivery; });
  ASSERT_EQ(held_delivery.size(), 1u);
  EXPECT_EQ(held_delivery[0]["status"], "dispatched");
  const auto held =
      server_live("sales_order_items", [&](const json& r) { return r["id"] == line; });
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(money(held[0]["stock_quantity"]) + " " + money(held[0]["shipped_stock_quantity"]),
            "6 1");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(decimal_at(*d,
                         "SELECT CAST(stock_quantity AS TEXT) AS v FROM sales_order_items WHERE "
                         "id = $1",
                         line) +
                  " " +
                  decimal_at(*d,
                             "SELECT CAST(shipped_stock_quantity AS TEXT) AS v FROM "
                             "sales_order_items WHERE id = $1",
                             line),
              "6 1");
    EXPECT_EQ(stock_at(*d, location_), "99");
  }
}

// A draft purchase order of 10 made on A and synced; B saves it with 8 and
// syncs, while A, which has not pulled, confirms it and receives 6. One
// device receives only into a confirmed order ("Invalid status transition:
// from Draft to Received/Partial"), and the server holds the order as B left
// it, a draft: A's confirm loses to B's save, and so does the line's 6
// received, but the stock movement, new to the server, took the 6 into
// stock for an order nobody confirmed. It is refused SYNC_STATE_CONFLICT,
// again when retried, and once A discards the order stands as B saved it,
// nothing received, on the server and both PCs. Whichever way A's queue
// goes up (whole, or a row at a time without steps), an order the server
// holds as a draft that the same push confirms takes its receipt as before.
TEST_P(SyncSideEffectsTest, AReceiptOfAnOrderTheServerHoldsAsADraftIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto draft = [&] {
    const json order = answered(a, "trading_create_purchase_order",
                                {{"req",
                                  {{"supplierId", supplier_},
                                   {"locationId", location_},
                                   {"orderDate", "2026-03-01"},
                                   {"shippingAmount", "0"},
                                   {"items",
                                    {{{"productId", product_},
                                      {"quantity", "10"},
                                      {"unitPrice", "4"},
                                      {"taxRate", "0"},
                                      {"discountRate", "0"}}}}}}});
    cycle_both();
    return order["id"].get<std::string>();
  };
  const auto confirm_and_receive = [&](const std::string& id) {
    answered(a, "trading_confirm_purchase_order", {{"id", id}});
    const json order = answered(a, "trading_get_purchase_order", {{"id", id}});
    answered(a, "trading_receive_purchase_order",
             {{"id", id},
              {"req", {{"items", {{{"itemId", order["items"][0]["id"]}, {"quantity", "6"}}}}}}});
    return order["items"][0]["id"].get<std::string>();
  };
  const auto received_of = [&](Device& d, const std::string& line) {
    return decimal_at(d,
                      "SELECT CAST(received_quantity AS TEXT) AS v FROM purchase_order_items "
                      "WHERE id = $1",
                      line);
  };

  {
    SCOPED_TRACE("saved on B first");
    const std::string id = draft();
    ASSERT_EQ(a.queue_size(), 0);
    const std::string before = stock_at(a, location_);
    json req = answered(b, "trading_get_purchase_order", {{"id", id}});
    answered(b, "trading_update_purchase_order",
             {{"id", id},
              {"req",
               {{"supplierId", supplier_},
                {"locationId", location_},
                {"orderDate", "2026-03-01"},
                {"shippingAmount", "0"},
                {"version", req["version"]},
                {"items",
                 {{{"productId", product_},
                   {"quantity", "8"},
                   {"unitPrice", "4"},
                   {"taxRate", "0"},
                   {"discountRate", "0"}}}}}}});
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    ASSERT_EQ(b.queue_size(), 0);
    const std::string line = confirm_and_receive(id);
    const std::string movement =
        a.pool()
            .fetch_one("SELECT id FROM inventory_ledger WHERE reference_id = $1",
                       {db::Value::text(id)})
            .text("id");
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(server_movements(id), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
        a, movement, "SYNC_STATE_CONFLICT",
        "The server holds this purchase order draft: another device changed it first, and no "
        "goods of a draft purchase order are moved",
        {"SYNC_CONFLICT"}));
    cycle_both();
    EXPECT_EQ(server_movements(id), std::vector<std::string>{});
    const auto held = server_live("purchase_orders", [&](const json& r) { return r["id"] == id; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["status"], "draft");
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(answered(*d, "trading_get_purchase_order", {{"id", id}})["status"], "draft");
      EXPECT_EQ(received_of(*d, line), "0");
      EXPECT_EQ(local_movements(*d, id), 0);
      EXPECT_EQ(stock_at(*d, location_), before);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
  // 0: one push; 1: a row a push, the confirm and the receipt one step (a
  // merged row joins its record's later step); 2: a row a push without
  // steps, as rows an older build queued, whose movement goes up ahead of
  // the order's confirm and waits refused until a retry finds it confirmed.
  for (const int split : {0, 1, 2}) {
    SCOPED_TRACE("confirmed and received, split " + std::to_string(split));
    const std::string id = draft();
    const std::string before = stock_at(a, location_);
    if (split > 0) {
      ASSERT_EQ(post("/__standin/settings", {{"pushBatchLimit", 1}}).status, 200);
    }
    const std::string line = confirm_and_receive(id);
    if (split == 2) a.pool().execute("UPDATE sync_outbox SET step_id = NULL");
    cycle_both(split > 0 ? 12 : 3);
    ASSERT_EQ(post("/__standin/settings", {{"pushBatchLimit", 0}}).status, 200);
    if (split == 2) {
      for (const auto& r : a.pool().fetch_all("SELECT id FROM sync_outbox WHERE status = 'failed'"))
        answered(a, "retry_sync_queue_item", {{"id", r.text("id")}});
      cycle_both();
    }
    EXPECT_EQ(server_movements(id), std::vector<std::string>{"receipt 6.0000"});
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(answered(*d, "trading_get_purchase_order", {{"id", id}})["status"], "confirmed");
      EXPECT_EQ(received_of(*d, line), "6");
      EXPECT_EQ(local_movements(*d, id), 1);
      EXPECT_EQ(stock_at(*d, location_), Decimal::to_text(Decimal::parse_text(before).value() +
                                                          Decimal::parse_text("6").value()));
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// A confirmed order of 10 at 5 (50) that B takes 40 for while A, apart,
// saves it with fewer pieces, as one device allows of an order nothing is
// paid for. One device refuses a total below what is paid ("The order
// total cannot be less than the payments already allocated to it (40)"),
// and so does the server: B syncs, then A, whose save (the order's row and
// its line) is refused with the command's text, again when retried, and
// discarded; the server and both devices hold the order of 10 for 50, paid
// 40, as one device would. Cut to 8, the 40 paid, it is one device's save
// too, and is taken.
TEST_P(SyncSideEffectsTest, AnOrderSavedApartBelowWhatAnotherDevicePaidIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  namespace dft = domain::finance::transaction;
  struct Case {
    std::string quantity;  // A's save of the line
    bool refused;
  };
  int bill = 0;
  for (const auto& c : {Case{"6", true}, Case{"8", false}}) {
    SCOPED_TRACE("cut to " + c.quantity);
    const json order = confirmed_sales_order(a, "10", "T-" + std::to_string(++bill));
    const std::string id = order["id"];
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    answered(b, "finance_create_transaction",
             {{"req", customer_receipt(customer_, location_, "40", id, "40")}});
    json req =
        sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
    req["items"][0]["quantity"] = c.quantity;
    answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    std::string total = "50";
    if (c.refused) {
      ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
          a, id, "SYNC_LIMIT_CONFLICT",
          dft::under_total_refusal(dft::allocation_rule(domain::shared::AllocationKind::SalesOrder),
                                   "40") +
              ": the server holds it paid 40, by payments another device took first"));
    } else {
      // At most the order's newer copy stands in its way, which A's user
      // keeps his save over.
      for (const auto& row : a.pool().fetch_all(
               "SELECT record_id, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE "
               "status = 'failed'")) {
        EXPECT_EQ(row.text("code"), "SYNC_CONFLICT");
        answered(a, "retry_sync_queue_item", {{"id", a.entry_id(row.text("record_id"))}});
      }
      cycle_both();
      total = "40";
    }
    const auto server =
        server_live("sales_orders", [&](const json& row) { return row["id"] == id; });
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(money(server[0]["total_amount"]), total);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
      EXPECT_EQ(money(now["items"][0]["quantity"]), c.refused ? "10" : c.quantity);
      EXPECT_EQ(money(now["amounts"]["total_amount"]), total);
      EXPECT_EQ(money(now["amounts"]["paid_amount"]), "40");
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// An order of 10 pieces at 5 (50) with Uzma on it for a fixed 25, delivered
// in full on A and so completed, synced to both. B takes a payment of it and
// syncs; A, not pulled, writes the order off as bad debt for the 50 it still
// sees unpaid, and syncs. One device writes off only what is unpaid ("Sales
// order must have a positive unpaid balance"), so neither does the server:
// the write-off, its clawback of Uzma's commission with it, is refused
// SYNC_LIMIT_CONFLICT with the command's text, and once A discards it the
// order stands paid as B left it, Uzma's 25 whole. Written off in the same
// push as A's own payment of part of it, the rest is taken: the write-off is
// judged by what the server holds paid.
TEST_P(SyncSideEffectsTest, AnOrderWrittenOffApartFromItsPaymentIsRefused) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  // A write-off needs the connection (its session refreshed): A's commands
  // reach the server.
  a.let_commands_reach_the_server();
  struct Case {
    std::string on_b;     // what B takes of the order, apart
    std::string on_a;     // what A takes of it itself before its write-off
    std::string written;  // what A writes off
    bool refused;
  };
  int bill = 0;
  for (const auto& c :
       {Case{"50", "", "50", true}, Case{"20", "", "50", true}, Case{"", "20", "30", false}}) {
    SCOPED_TRACE("B takes " + c.on_b + ", A takes " + c.on_a);
    const json order = confirmed_sales_order(a, "10", "W-" + std::to_string(++bill));
    const std::string id = order["id"];
    answered(a, "trading_assign_salesmen",
             {{"req",
               {{"salesOrderId", id},
                {"assignments",
                 {{{"employeeId", uzma_},
                   {"commissionType", "fixed_amount"},
                   {"commissionValue", "25"}}}}}}});
    const std::string delivery = planned(a, order, "10", driver_)["id"];
    answered(a, "logistics_dispatch_delivery", {{"id", delivery}});
    answered(a, "logistics_mark_delivery_delivered", {{"id", delivery}});
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    ASSERT_EQ(answered(b, "trading_get_sales_order", {{"id", id}})["status"], "completed");
    if (!c.on_b.empty()) {
      answered(b, "finance_create_transaction",
               {{"req", customer_receipt(customer_, location_, c.on_b, id, c.on_b)}});
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
    }
    if (!c.on_a.empty())
      answered(a, "finance_create_transaction",
               {{"req", customer_receipt(customer_, location_, c.on_a, id, c.on_a)}});
    const json written =
        answered(a, "trading_write_off_bad_debt",
                 {{"salesOrderId", id},
                  {"version", answered(a, "trading_get_sales_order", {{"id", id}})["version"]}});
    ASSERT_EQ(money(written["badDebtAmount"]), c.written);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    std::string paid = c.on_a.empty() ? c.on_b : c.on_a;
    std::map<std::string, std::string> earned = {{uzma_, "25"}};
    if (c.refused) {
      ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
          a, id, "SYNC_LIMIT_CONFLICT",
          "Sales order must have a positive unpaid balance: the server holds it paid " + c.on_b +
              " of its 50, by payments another device took first"));
    } else {
      cycle_both();
      earned[uzma_] = "10";
    }
    const auto server =
        server_live("sales_orders", [&](const json& row) { return row["id"] == id; });
    ASSERT_EQ(server.size(), 1u);
    if (c.refused) {
      EXPECT_TRUE(server[0].value("bad_debt_amount", json()).is_null()) << server[0].dump();
    } else {
      EXPECT_EQ(money(server[0]["bad_debt_amount"]), c.written);
    }
    EXPECT_EQ(commission_of(server_live("commission_entries",
                                        [&](const json& e) { return e["sales_order_id"] == id; })),
              earned);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
      EXPECT_EQ(money(now["amounts"]["paid_amount"]), paid);
      if (c.refused) {
        EXPECT_TRUE(now.value("badDebtAmount", json()).is_null()) << now.dump();
      } else {
        EXPECT_EQ(money(now["badDebtAmount"]), c.written);
      }
      std::vector<json> entries;
      for (const auto& r : d->pool().fetch_all(
               "SELECT employee_id, entry_type, CAST(amount AS TEXT) AS amount FROM "
               "commission_entries WHERE sales_order_id = $1 AND deleted_at IS NULL",
               {db::Value::text(id)}))
        entries.push_back({{"employee_id", r.text("employee_id")},
                           {"entry_type", r.text("entry_type")},
                           {"amount", r.text("amount")}});
      EXPECT_EQ(commission_of(entries), earned);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}
// An order cancelled (or cancelled and deleted) on A and synced while B,
// not yet pulled, moves part of its goods: dispatches 4 of a sales order's
// 10, receives 6 of a purchase order's 10. The server takes one change a
// push here and B's rows carry no step, as rows an older build queued, so
// B's queue goes up a row at a time, and the order's own row (refused for
// its life) never comes with the step's other rows: the stock movement,
// the line's figure, the delivery dispatched. One device moves no goods of a cancelled order
// ("Cannot dispatch a delivery for a cancelled sales order"), nor does the
// server: each of those rows is refused SYNC_STATE_CONFLICT naming the state
// it holds (retried, refused again; those naming a deleted order through its
// key SYNC_PARENT_DELETED, as before), and once B discards them the order
// stands as A left it with nothing moved, on the server and both devices.
// Walked from every state a declared line figure keeps a record from.
TEST_P(SyncSideEffectsTest, GoodsMovedApartOfAnOrderAnotherDeviceCancelledAreRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  struct Case {
    std::function<std::string()> prepare;                    // the order, on A
    std::vector<std::string> moves;                          // A's commands
    std::function<void(Device&, const std::string&)> goods;  // B's move of part of the goods
    std::string step;  // the document the step's stock movement names
  };
  std::string delivery;
  const auto order_with_delivery = [&] {
    const json order = confirmed_sales_order(a, "10", "B-9");
    const auto& line = order["items"][0];
    delivery = answered(a, "logistics_create_delivery",
                        {{"req",
                          {{"salesOrderId", order["id"]},
                           {"customerId", customer_},
                           {"fromLocationId", location_},
                           {"driverId", driver["id"]},
                           {"items",
                            {{{"productId", line["productId"]},
                              {"unitId", line["unitId"]},
                              {"salesOrderItemId", line["id"]},
                              {"stockQuantity", "4"}}}}}}})["id"]
                   .get<std::string>();
    return order["id"].get<std::string>();
  };
  const auto dispatch = [&](Device& d, const std::string&) {
    answered(d, "logistics_dispatch_delivery", {{"id", delivery}});
  };
  const auto receive = [&](Device& d, const std::string& id) {
    const json order = answered(d, "trading_get_purchase_order", {{"id", id}});
    answered(d, "trading_receive_purchase_order",
             {{"id", id},
              {"req", {{"items", {{{"itemId", order["items"][0]["id"]}, {"quantity", "6"}}}}}}});
  };
  const std::map<std::string, Case> cases = {
      {"sales_orders cancelled",
       {order_with_delivery, {"trading_cancel_sales_order"}, dispatch, "delivery"}},
      {"sales_orders deleted",
       {order_with_delivery,
        {"trading_cancel_sales_order", "trading_delete_sales_order"},
        dispatch,
        "delivery"}},
      {"purchase_orders cancelled",
       {[&] { return confirmed_purchase_order(a, supplier_, "4")["id"].get<std::string>(); },
        {"trading_cancel_purchase_order"},
        receive,
        "order"}},
  };
  std::size_t walked = 0;
  for (const auto* life : domain::shared::lifecycle::lifecycles()) {
    for (const auto& held : life->held_back) {
      const std::string table(life->table);
      const std::string lines(held.table);
      for (const auto to : held.to) {
        const std::string name = table + " " + std::string(to);
        SCOPED_TRACE(name);
        const auto c = cases.find(name);
        ASSERT_NE(c, cases.end()) << "no two-device case for goods moved of a record held so";
        ++walked;
        const std::string order = c->second.prepare();
        cycle_both();
        ASSERT_EQ(a.queue_size(), 0);
        ASSERT_EQ(b.queue_size(), 0);
        const std::string before_a = stock_at(a, location_);
        const std::string before_b = stock_at(b, location_);
        for (const auto& move : c->second.moves) {
          answered(a, move.c_str(), {{"id", order}});
          due_now(a);
          EXPECT_EQ(a.cycle(), std::nullopt);
          EXPECT_EQ(a.queue_size(), 0);
        }
        ASSERT_EQ(post("/__standin/settings", {{"pushBatchLimit", 1}}).status, 200);
        c->second.goods(b, order);
        b.pool().execute("UPDATE sync_outbox SET step_id = NULL");
        const std::string line = b.pool()
                                     .fetch_one("SELECT id FROM " + lines + " WHERE " +
                                                    std::string(held.column) + " = $1",
                                                {db::Value::text(order)})
                                     .text("id");
        const std::string step = c->second.step == "delivery" ? delivery : order;
        const std::string movement =
            b.pool()
                .fetch_one("SELECT id FROM inventory_ledger WHERE reference_id = $1",
                           {db::Value::text(step)})
                .text("id");
        due_now(b);
        EXPECT_EQ(b.cycle(), std::nullopt);
        // Nothing of the step is on the server: no movement, nothing moved
        // on the line, the delivery still planned.
        const auto server_state = [&] {
          EXPECT_EQ(server_movements(step), std::vector<std::string>{});
          const auto held_lines =
              server_live(lines, [&](const json& row) { return row["id"] == line; });
          ASSERT_EQ(held_lines.size(), 1u);
          EXPECT_EQ(Decimal::to_text(db::parse_decimal_text(
                                         held_lines[0][std::string(held.figure)].get<std::string>())
                                         .value()
                                         .normalized()),
                    "0");
          if (step == delivery) {
            const auto held_delivery =
                server_live("deliveries", [&](const json& row) { return row["id"] == delivery; });
            ASSERT_EQ(held_delivery.size(), 1u);
            EXPECT_EQ(held_delivery[0]["status"], "planned");
          }
        };
        server_state();
        const std::string record(life->record);
        const std::string refusal =
            "The server holds this " + record + " " + std::string(to) + ": another device " +
            (to == domain::shared::lifecycle::kDeleted ? "deleted it" : "moved it on") +
            " first, and no goods of a " + std::string(to) + " " + record + " are moved";
        // The line and the delivery of an order the server holds deleted
        // name it through its key, and are refused as any row of a deleted
        // parent.
        const bool deleted = to == domain::shared::lifecycle::kDeleted;
        if (deleted) {
          EXPECT_EQ(b.entry(line),
                    std::make_pair(std::string("failed"), std::string("SYNC_PARENT_DELETED")));
        } else {
          EXPECT_EQ(b.entry(line),
                    std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
        }
        ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
            b, movement, "SYNC_STATE_CONFLICT", refusal,
            deleted ? std::set<std::string>{"SYNC_PARENT_DELETED"} : std::set<std::string>{}));
        ASSERT_EQ(post("/__standin/settings", {{"pushBatchLimit", 0}}).status, 200);
        cycle_both();
        server_state();
        for (Device* d : {a_.get(), b_.get()}) {
          SCOPED_TRACE(d == a_.get() ? "A" : "B");
          const auto row = d->pool().fetch_one(
              "SELECT status, deleted_at IS NULL AS live FROM " + table + " WHERE id = $1",
              {db::Value::text(order)});
          EXPECT_EQ(row.text("status"), "cancelled");
          EXPECT_EQ(row.boolean("live"), !deleted);
          EXPECT_EQ(d->pool()
                        .fetch_one("SELECT " + std::string(held.figure) + " AS figure FROM " +
                                       lines + " WHERE id = $1",
                                   {db::Value::text(line)})
                        .text("figure"),
                    "0.0000");
          EXPECT_EQ(local_movements(*d, step), 0);
          EXPECT_EQ(stock_at(*d, location_), d == a_.get() ? before_a : before_b);
          EXPECT_EQ(d->queue_size(), 0);
        }
      }
    }
  }
  EXPECT_EQ(walked, cases.size());
}

// A record its life takes through a state on to its delete, that it cannot
// be deleted from at once (a confirmed order cancelled, then deleted), both
// moves made on A before it syncs: A's queue holds the delete alone, which
// carries the row as A left it, so the server judges the move through that
// state and the delete from it, and takes both: the record is deleted in
// that state on the server and on B as on A, nothing left in either queue.
// Walked over every life's moves to such a state.
TEST_P(SyncSideEffectsTest, ARecordMovedOnAndDeletedOnOneDeviceBeforeItSyncsIsDeleted) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  namespace lifecycle = domain::shared::lifecycle;
  struct Case {
    std::function<std::string()> prepare;  // the record, on A, in the state moved from
    std::vector<std::string> moves;        // A's commands, the delete last
  };
  const std::map<std::string, Case> cases = {
      {"sales_orders confirmed cancelled",
       {[&] { return confirmed_sales_order(a, "10", "D-1")["id"].get<std::string>(); },
        {"trading_cancel_sales_order", "trading_delete_sales_order"}}},
  };
  std::size_t walked = 0;
  for (const auto* life : lifecycle::lifecycles()) {
    const std::string table(life->table);
    for (const auto& move : life->moves) {
      if (move.to == lifecycle::kDeleted ||
          lifecycle::allows(*life, move.from, lifecycle::kDeleted) ||
          !lifecycle::allows(*life, move.to, lifecycle::kDeleted))
        continue;
      const std::string name = table + " " + std::string(move.from) + " " + std::string(move.to);
      SCOPED_TRACE(name);
      const auto c = cases.find(name);
      ASSERT_NE(c, cases.end()) << "no case for a delete through a state on one device";
      ++walked;
      const std::string id = c->second.prepare();
      cycle_both();
      ASSERT_EQ(a.queue_size(), 0);
      for (const auto& command : c->second.moves) answered(a, command, {{"id", id}});
      due_now(a);
      EXPECT_EQ(a.cycle(), std::nullopt);
      EXPECT_EQ(a.entry(id), std::nullopt);
      cycle_both();
      EXPECT_EQ(server_live(table, [&](const json& row) { return row["id"] == id; }),
                std::vector<json>{});
      json held = json::object();
      const json dump = server_dump();
      for (const auto& row : dump["tenants"][0]["rows"])
        if (row["table"] == table && row["id"] == id) held = row;
      EXPECT_EQ(held.value("deleted", false), true) << held.dump();
      EXPECT_EQ(held.value("data", json::object()).value(std::string(life->column), ""), move.to)
          << held.dump();
      for (Device* d : {a_.get(), b_.get()}) {
        SCOPED_TRACE(d == a_.get() ? "A" : "B");
        const auto row = d->pool().fetch_one("SELECT " + std::string(life->column) +
                                                 " AS state, deleted_at IS NULL AS live FROM " +
                                                 table + " WHERE id = $1",
                                             {db::Value::text(id)});
        // B, which held it before the move, takes the delete as any.
        if (d == a_.get()) {
          EXPECT_EQ(row.text("state"), move.to);
        }
        EXPECT_FALSE(row.boolean("live"));
        EXPECT_EQ(d->queue_size(), 0);
      }
    }
  }
  EXPECT_EQ(walked, cases.size());
}

// The same cancel and delete on A, while B, apart, shipped 4 of the
// order's 10 or took a payment of 20 for it, and synced first: on one device
// either keeps the order from its cancel and its delete, so A's delete,
// carrying the cancelled row, is refused SYNC_STATE_CONFLICT with the
// delete's own text (retried, refused again); once A discards, the order stands confirmed on
// the server and both devices, as B left it.
TEST_P(SyncSideEffectsTest, ADeleteThroughACancelAnotherDeviceForbadeIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  namespace lifecycle = domain::shared::lifecycle;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const auto* life = lifecycle::lifecycle_of("sales_orders");
  ASSERT_NE(life, nullptr);
  struct Case {
    std::string name;
    std::function<void(const std::string& order, const json& line)> on_b;
    std::string refusal;
  };
  std::string delivery;
  const std::vector<Case> cases = {
      {"4 shipped",
       [&](const std::string&, const json&) {
         answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
       },
       std::string(lifecycle::held_back_from(*life, lifecycle::kDeleted)->refusal)},
      {"20 paid",
       [&](const std::string& order, const json&) {
         answered(b, "finance_create_transaction",
                  {{"req", customer_receipt(customer_, location_, "20", order, "20")}});
       },
       std::string(lifecycle::paid_back_from(*life, lifecycle::kDeleted)->refusal)},
  };
  int bill = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json order = confirmed_sales_order(a, "10", "F-" + std::to_string(++bill));
    const std::string id = order["id"].get<std::string>();
    const auto& line = order["items"][0];
    delivery = answered(a, "logistics_create_delivery",
                        {{"req",
                          {{"salesOrderId", id},
                           {"customerId", customer_},
                           {"fromLocationId", location_},
                           {"driverId", driver["id"]},
                           {"items",
                            {{{"productId", line["productId"]},
                              {"unitId", line["unitId"]},
                              {"salesOrderItemId", line["id"]},
                              {"stockQuantity", "4"}}}}}}})["id"]
                   .get<std::string>();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    c.on_b(id, line);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    answered(a, "trading_cancel_sales_order", {{"id", id}});
    answered(a, "trading_delete_sales_order", {{"id", id}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, id, "SYNC_STATE_CONFLICT", c.refusal));
    const auto server =
        server_live("sales_orders", [&](const json& row) { return row["id"] == id; });
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(server[0]["status"], "confirmed");
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      const auto row = d->pool().fetch_one(
          "SELECT status, deleted_at IS NULL AS live FROM sales_orders WHERE id = $1",
          {db::Value::text(id)});
      EXPECT_EQ(row.text("status"), "confirmed");
      EXPECT_TRUE(row.boolean("live"));
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// An order cancelled (a draft one deleted) on A while B takes a payment of
// 20 for it, apart: B syncs, then A. On one device a posted payment keeps
// the order from the move ("Sales orders with posted payments cannot be
// cancelled. ..."), so A's move is refused SYNC_STATE_CONFLICT (retried,
// refused again) with the command's text; once A discards it the order
// stands as B left it, paid 20, on the server and both devices, and the
// move made again is refused there. Walked from every payment declared to
// keep a record from a move.
TEST_P(SyncSideEffectsTest, AnOrderMovedApartWhileAnotherDeviceTookItsPaymentKeepsIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  namespace lifecycle = domain::shared::lifecycle;
  struct Case {
    std::string name;
    std::function<std::string()> prepare;  // the order, on A
    std::string to;                        // where A moves it
    std::string move;                      // A's command
    json money;                            // B's payment's party and direction
    std::string ends;                      // the order's status in the end
  };
  const json receipt = {{"txType", "in"},
                        {"partyType", "customer"},
                        {"partyId", customer_},
                        {"locationId", location_}};
  const json to_supplier = {{"txType", "out"},
                            {"partyType", "supplier"},
                            {"partyId", supplier_},
                            {"locationId", location_}};
  const std::map<std::string, std::vector<Case>> cases = {
      {"sales_orders",
       {{"a confirmed order of 50 cancelled",
         [&] { return confirmed_sales_order(a, "10", "P-1")["id"].get<std::string>(); },
         "cancelled", "trading_cancel_sales_order", receipt, "confirmed"},
        {"a draft order of 50 deleted",
         [&] {
           return answered(a, "trading_create_sales_order",
                           {{"req",
                             {{"customerId", customer_},
                              {"locationId", location_},
                              {"orderDate", "2026-03-01"},
                              {"shippingAmount", "0"},
                              {"items",
                               {{{"productId", product_},
                                 {"quantity", "10"},
                                 {"unitPrice", "5"},
                                 {"taxRate", "0"},
                                 {"discountRate", "0"},
                                 {"billReference", "P-2"}}}},
                              {"charges", json::array()}}}})["id"]
               .get<std::string>();
         },
         std::string(lifecycle::kDeleted), "trading_delete_sales_order", receipt, "draft"}}},
      {"purchase_orders",
       {{"a confirmed order of 40 cancelled",
         [&] { return confirmed_purchase_order(a, supplier_, "4")["id"].get<std::string>(); },
         "cancelled", "trading_cancel_purchase_order", to_supplier, "confirmed"}}},
  };
  const auto paid_of = [](Device& d, const char* get, const std::string& id) {
    const json order = answered(d, get, {{"id", id}});
    return Decimal::to_text(
        db::parse_decimal_text(order["amounts"]["paid_amount"].get<std::string>())
            .value()
            .normalized());
  };
  for (const auto* life : lifecycle::lifecycles()) {
    if (life->paid_back.empty()) continue;
    const std::string table(life->table);
    SCOPED_TRACE(table);
    const auto of_table = cases.find(table);
    ASSERT_NE(of_table, cases.end()) << "no two-device case for the payments that keep " << table;
    const bool sales = table == "sales_orders";
    const char* get = sales ? "trading_get_sales_order" : "trading_get_purchase_order";
    for (const auto& rule : life->paid_back) {
      for (const auto to : rule.to) {
        const auto c = std::find_if(of_table->second.begin(), of_table->second.end(),
                                    [&](const Case& k) { return k.to == to; });
        ASSERT_NE(c, of_table->second.end()) << "no two-device case for " << to;
        SCOPED_TRACE(c->name);
        const std::string order = c->prepare();
        cycle_both();
        ASSERT_EQ(a.queue_size(), 0);
        ASSERT_EQ(b.queue_size(), 0);
        answered(a, c->move, {{"id", order}});
        json req = c->money;
        req["txDate"] = "2026-03-02";
        req["amount"] = "20";
        req["method"] = "cash";
        req["post"] = true;
        req["allocations"] = json::array({{{"appliesToType", std::string(rule.kind)},
                                           {"appliesToId", order},
                                           {"amount", "20"}}});
        answered(b, "finance_create_transaction", {{"req", req}});
        due_now(b);
        EXPECT_EQ(b.cycle(), std::nullopt);
        due_now(a);
        EXPECT_EQ(a.cycle(), std::nullopt);
        ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, order, "SYNC_STATE_CONFLICT"));
        const auto server = server_live(table, [&](const json& row) { return row["id"] == order; });
        ASSERT_EQ(server.size(), 1u);
        EXPECT_EQ(server[0]["status"], c->ends);
        for (Device* d : {a_.get(), b_.get()}) {
          SCOPED_TRACE(d == a_.get() ? "A" : "B");
          EXPECT_EQ(answered(*d, get, {{"id", order}})["status"], c->ends);
          EXPECT_EQ(paid_of(*d, get, order), "20");
          EXPECT_EQ(d->queue_size(), 0);
          const auto again = d->command(c->move, {{"id", order}});
          EXPECT_FALSE(again.ok);
          EXPECT_NE(again.json_text.find(std::string(rule.refusal)), std::string::npos)
              << again.json_text;
        }
      }
    }
  }
}

// A posted payment of 20 kept on account, synced to both devices; A then
// allocates it whole to an order, while B, not pulled, reverses the payment
// and then cancels (deletes) the order, which on B's copy nothing pays: A
// syncs, then B. B's reversal is built on a copy of the payment older than
// the server's, which A's allocation moved on, so it loses to it
// (SYNC_CONFLICT) and the server keeps the payment posted, settling the
// order 20. B's move is judged by the payment as the server keeps it, not
// as the losing reversal would leave it: refused SYNC_STATE_CONFLICT with
// the command's text (retried, refused again), so no cancelled or deleted
// order is settled by a posted payment. Once B discards, the order stands
// as before, paid 20, on the server and both devices. Walked from every
// payment declared to keep a record from a move.
TEST_P(SyncSideEffectsTest, AnOrderMovedApartAfterAStaleReversalOfItsPaymentKeepsIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  namespace lifecycle = domain::shared::lifecycle;
  struct Case {
    std::function<std::string()> prepare;  // the order, on A
    std::string move;                      // B's command
    json money;                            // the payment's party and direction
    std::string ends;                      // the order's status in the end
  };
  const json receipt = {{"txType", "in"},
                        {"partyType", "customer"},
                        {"partyId", customer_},
                        {"locationId", location_}};
  const json to_supplier = {{"txType", "out"},
                            {"partyType", "supplier"},
                            {"partyId", supplier_},
                            {"locationId", location_}};
  const std::map<std::pair<std::string, std::string>, Case> cases = {
      {{"sales_orders", "cancelled"},
       {[&] { return confirmed_sales_order(a, "10", "R-1")["id"].get<std::string>(); },
        "trading_cancel_sales_order", receipt, "confirmed"}},
      {{"sales_orders", std::string(lifecycle::kDeleted)},
       {[&] {
          return answered(a, "trading_create_sales_order",
                          {{"req",
                            {{"customerId", customer_},
                             {"locationId", location_},
                             {"orderDate", "2026-03-01"},
                             {"shippingAmount", "0"},
                             {"items",
                              {{{"productId", product_},
                                {"quantity", "10"},
                                {"unitPrice", "5"},
                                {"taxRate", "0"},
                                {"discountRate", "0"},
                                {"billReference", "R-2"}}}},
                             {"charges", json::array()}}}})["id"]
              .get<std::string>();
        },
        "trading_delete_sales_order", receipt, "draft"}},
      {{"purchase_orders", "cancelled"},
       {[&] { return confirmed_purchase_order(a, supplier_, "4")["id"].get<std::string>(); },
        "trading_cancel_purchase_order", to_supplier, "confirmed"}},
  };
  const auto paid_of = [](Device& d, const char* get, const std::string& id) {
    const json order = answered(d, get, {{"id", id}});
    return Decimal::to_text(
        db::parse_decimal_text(order["amounts"]["paid_amount"].get<std::string>())
            .value()
            .normalized());
  };
  const auto version_of = [](Device& d, const std::string& tx) {
    return answered(d, "finance_get_transaction", {{"id", tx}})["version"];
  };
  for (const auto* life : lifecycle::lifecycles()) {
    if (life->paid_back.empty()) continue;
    const std::string table(life->table);
    SCOPED_TRACE(table);
    const char* get =
        table == "sales_orders" ? "trading_get_sales_order" : "trading_get_purchase_order";
    for (const auto& rule : life->paid_back) {
      for (const auto to : rule.to) {
        const auto c = cases.find({table, std::string(to)});
        ASSERT_NE(c, cases.end()) << "no two-device case for " << table << " " << to;
        SCOPED_TRACE(std::string(to));
        const std::string order = c->second.prepare();
        json req = c->second.money;
        req["txDate"] = "2026-03-02";
        req["amount"] = "20";
        req["method"] = "cash";
        req["post"] = true;
        req["allocations"] = json::array();
        const std::string payment = answered(a, "finance_create_transaction", {{"req", req}})["id"];
        cycle_both();
        ASSERT_EQ(a.queue_size(), 0);
        ASSERT_EQ(b.queue_size(), 0);
        answered(a, "finance_allocate_transaction",
                 {{"req",
                   {{"id", payment},
                    {"version", version_of(a, payment)},
                    {"allocations", json::array({{{"appliesToType", std::string(rule.kind)},
                                                  {"appliesToId", order},
                                                  {"amount", "20"}}})}}}});
        answered(
            b, "finance_reverse_transaction",
            {{"req", {{"id", payment}, {"version", version_of(b, payment)}, {"reason", "x"}}}});
        answered(b, c->second.move, {{"id", order}});
        due_now(a);
        EXPECT_EQ(a.cycle(), std::nullopt);
        due_now(b);
        EXPECT_EQ(b.cycle(), std::nullopt);
        EXPECT_EQ(b.entry(payment),
                  std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
        ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
            b, order, "SYNC_STATE_CONFLICT", std::string(rule.refusal), {"SYNC_CONFLICT"}));
        const auto server = server_live(table, [&](const json& row) { return row["id"] == order; });
        ASSERT_EQ(server.size(), 1u);
        EXPECT_EQ(server[0]["status"], c->second.ends);
        const auto money_on_server =
            server_live("transactions", [&](const json& row) { return row["id"] == payment; });
        ASSERT_EQ(money_on_server.size(), 1u);
        EXPECT_EQ(money_on_server[0]["status"], "posted");
        for (Device* d : {a_.get(), b_.get()}) {
          SCOPED_TRACE(d == a_.get() ? "A" : "B");
          EXPECT_EQ(answered(*d, get, {{"id", order}})["status"], c->second.ends);
          EXPECT_EQ(paid_of(*d, get, order), "20");
          EXPECT_EQ(answered(*d, "finance_get_transaction", {{"id", payment}})["status"], "posted");
          EXPECT_EQ(d->queue_size(), 0);
        }
      }
    }
  }
}

// The other way round: A's delete or cancel reaches the server first, and
// B's move of the document, made apart, books stock or money of its own (a
// posting's movements, a completion's write-off, an activation's
// principal). B's move is refused with every row of it, those naming the
// document as their reference too, so the server never holds stock or money
// of a document it holds deleted or cancelled; once B discards, B holds
// the server's document and its stock and money as before the move.
TEST_P(SyncSideEffectsTest, AMoveRefusedAfterAStaleCopyIsRefusedWithTheStockAndMoneyItBooked) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto version_of = [](Device& d, const std::string& table, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM " + table + " WHERE id = $1", {db::Value::text(id)})
        .i64("version");
  };
  const json investor = answered(
      a, "investor_create", {{"req", {{"name", "Amina Capital"}, {"investorType", "individual"}}}});
  struct Case {
    std::string table;
    std::function<std::string()> prepare;  // the document, on A
    std::function<void(Device&, const std::string&)> on_a;
    std::function<void(Device&, const std::string&)> on_b;
    std::string ends;  // the document's status on the server ("deleted" when gone)
    // (table, column naming the document) of the rows B's move booked.
    std::vector<std::pair<std::string, std::string>> booked;
  };
  const std::vector<Case> cases = {
      {"production_orders",
       [&] { return production_of_two(a, false); },
       [&](Device& d, const std::string& id) {
         answered(d, "delete_production_order", {{"id", id}});
       },
       [&](Device& d, const std::string& id) {
         answered(d, "post_production_order", {{"id", id}});
       },
       "deleted",
       {{"inventory_ledger", "reference_id"}}},
      {"damage_cases",
       [&] {
         return answered(a, "returns_create_damage_case",
                         {{"req",
                           {{"kind", "in_house"},
                            {"locationId", location_},
                            {"damageDate", "2026-03-05"},
                            {"items", {{{"productId", product_}, {"stockQuantity", "2"}}}}}}})["id"]
             .get<std::string>();
       },
       [&](Device& d, const std::string& id) {
         answered(d, "returns_cancel_damage_case", {{"id", id}, {"reason", "Found it whole"}});
       },
       [&](Device& d, const std::string& id) {
         answered(d, "returns_complete_damage_case", {{"id", id}});
       },
       "cancelled",
       {{"inventory_ledger", "reference_id"}}},
      {"investments",
       [&] {
         return answered(a, "investment_create",
                         {{"req",
                           {{"investorId", investor["id"]},
                            {"principalAmount", "50000"},
                            {"startDate", "2026-03-01"}}}})["id"]
             .get<std::string>();
       },
       [&](Device& d, const std::string& id) {
         answered(d, "investment_delete",
                  {{"id", id}, {"version", version_of(d, "investments", id)}});
       },
       [&](Device& d, const std::string& id) {
         answered(d, "investment_activate",
                  {{"req", {{"id", id}, {"version", version_of(d, "investments", id)}}}});
       },
       "deleted",
       {{"investment_ledger_entries", "investment_id"}, {"transactions", "reference_id"}}},
  };
  const auto live_on = [](Device& d, const std::string& table, const std::string& column,
                          const std::string& id) {
    return d.pool()
        .fetch_one("SELECT COUNT(*) AS n FROM " + table + " WHERE " + column +
                       " = $1 AND deleted_at IS NULL",
                   {db::Value::text(id)})
        .i64("n");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string document = c.prepare();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const std::string stock_before = stock_at(b, location_);
    c.on_a(a, document);
    c.on_b(b, document);
    for (const auto& [table, column] : c.booked)
      ASSERT_GT(live_on(b, table, column, document), 0) << "B's move books " << table;
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    ASSERT_EQ(b.entry(document),
              std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    for (const auto& [table, column] : c.booked)
      EXPECT_TRUE(
          server_live(table, [&](const json& row) { return row[column] == document; }).empty())
          << "the server keeps none of " << table;
    // Every failed entry discarded, a document's rows before the document
    // (which refuses to go while they wait) or along with it.
    for (bool progress = true; progress;) {
      progress = false;
      for (const auto& entry : b.pool().fetch_all(
               "SELECT id, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE status = "
               "'failed'")) {
        EXPECT_EQ(entry.text("code"), "SYNC_STATE_CONFLICT");
        if (!b.pool().fetch_optional("SELECT 1 FROM sync_outbox WHERE id = $1",
                                     {db::Value::text(entry.text("id"))}))
          continue;
        const auto answer = b.command("discard_sync_queue_item", {{"id", entry.text("id")}});
        if (answer.ok) {
          progress = true;
        } else {
          EXPECT_NE(answer.json_text.find("SYNC_UNSENT_CHILDREN"), std::string::npos)
              << answer.json_text;
        }
      }
    }
    ASSERT_EQ(b.queue_size(), 0);
    cycle_both();

    for (Device* d : {a_.get(), b_.get()}) {
      const auto row = d->pool().fetch_one(
          "SELECT status, deleted_at IS NOT NULL AS gone FROM " + c.table + " WHERE id = $1",
          {db::Value::text(document)});
      EXPECT_EQ(row.boolean("gone") ? std::string("deleted") : row.text("status"), c.ends);
      for (const auto& [table, column] : c.booked)
        EXPECT_EQ(live_on(*d, table, column, document), 0) << table;
      EXPECT_EQ(stock_at(*d, location_), stock_before);
      EXPECT_EQ(d->queue_size(), 0);
    }
    for (const auto& [table, column] : c.booked)
      EXPECT_TRUE(
          server_live(table, [&](const json& row) { return row[column] == document; }).empty())
          << table;
  }
}

// Every declared one-per limit, walked from the declarations: the record
// made on both devices apart (a quotation converted on each into its own
// order, a salesman assigned on each to the same order, a customer or a
// supplier made on each with one phone written two ways); B syncs, then A.
// A's record and its lines are refused SYNC_LIMIT_CONFLICT (a phone with
// the command's text naming B's), again when retried, and once A discards
// what lost, one record stands on the server and both devices, as on one
// device.
TEST_P(SyncSideEffectsTest, ARecordMadeTwiceApartPastItsOnePerLimitIsMadeOnce) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  struct Case {
    std::function<std::string()> prepare;                   // the value, made on A
    std::function<void(Device&, const std::string&)> make;  // one record holding it
  };
  std::string order;  // the order a salesman is assigned to
  // The phone as each device writes it, and the name it gives its party.
  const auto phone_on = [&](Device& d) {
    return &d == &a ? std::string("0300-1234567") : std::string("+92 300 1234567");
  };
  const auto party_on = [&](Device& d) {
    return &d == &a ? std::string("Northside Traders") : std::string("Northside Hardware");
  };
  const std::map<std::string, Case> cases = {
      {"sales_orders",
       {[&] {
          return answered(a, "trading_create_quotation",
                          {{"req",
                            {{"customerId", customer_},
                             {"quoteDate", "2026-03-01"},
                             {"validUntil", "2026-03-31"},
                             {"items",
                              {{{"productId", product_},
                                {"quantity", "10"},
                                {"unitPrice", "50"},
                                {"taxRate", "0"},
                                {"discountRate", "0"}}}},
                             {"charges", json::array()}}}})["id"]
              .get<std::string>();
        },
        [](Device& d, const std::string& quotation) {
          answered(d, "trading_convert_quotation_to_so", {{"id", quotation}});
        }}},
      // Sami on an order as a whole, which no key of the server's holds once.
      {"sales_order_bill_salesmen",
       {[&] {
          a.write_captured(
              "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'Sami', "
              "'Sami')",
              {db::Value::text(sami_), db::Value::text(a.tenant().to_string())});
          order = confirmed_sales_order(a, "10", "B-1")["id"].get<std::string>();
          return sami_;
        },
        [&](Device& d, const std::string& salesman) {
          answered(d, "trading_assign_salesmen",
                   {{"req",
                     {{"salesOrderId", order},
                      {"assignments",
                       {{{"employeeId", salesman},
                         {"commissionType", "fixed_amount"},
                         {"commissionValue", "5"}}}}}}});
        }}},
      {"customers",
       {[] { return std::string("3001234567"); },
        [&](Device& d, const std::string&) {
          // The two customers' codes differ: only the phone meets A's.
          if (&d == &b) d.draw_document_number("customer");
          answered(d, "trading_create_customer",
                   {{"req",
                     {{"name", party_on(d)},
                      {"customerType", "retail"},
                      {"contact", {{"phone", phone_on(d)}}},
                      {"creditLimit", "0"}}}});
        }}},
      {"suppliers",
       {[] { return std::string("3001234567"); },
        [&](Device& d, const std::string&) {
          if (&d == &b) d.draw_document_number("supplier");
          answered(d, "trading_create_supplier",
                   {{"req",
                     {{"name", party_on(d)},
                      {"contact", {{"phone", phone_on(d)}}},
                      {"paymentTermsDays", 30},
                      {"currencyCode", "PKR"}}}});
        }}},
  };
  for (const auto& rule : domain::shared::limits::one_per_rules()) {
    const std::string table(rule.table);
    const std::string column(rule.column);
    SCOPED_TRACE(table);
    const auto c = cases.find(table);
    ASSERT_NE(c, cases.end()) << "no two-device case for the limit of " << table;
    const std::string source = c->second.prepare();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    c->second.make(a, source);
    c->second.make(b, source);
    // Whether a row's value is the one held (a phone by its key).
    const auto holds = [&](const std::string& value) {
      return rule.key ? rule.key(value) == source : value == source;
    };
    // The ids of the live records holding the value on `d`.
    const auto holders_on = [&](Device& d) {
      std::vector<std::string> out;
      for (const auto& row :
           d.pool().fetch_all("SELECT id, COALESCE(" + column + ", '') AS value FROM " + table +
                              " WHERE deleted_at IS NULL"))
        if (holds(row.text("value"))) out.push_back(row.text("id"));
      return out;
    };
    const auto made_on = [&](Device& d) {
      const auto ids = holders_on(d);
      return ids.size() == 1 ? ids[0] : std::string("(" + std::to_string(ids.size()) + " made)");
    };
    const std::string on_a = made_on(a);
    const std::string on_b = made_on(b);
    // The refusal's text: the command's, naming B's record, where it has one.
    const auto refused_with_the_text = [&] {
      if (!rule.key) return;
      const std::string message =
          a.pool()
              .fetch_one(
                  "SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE "
                  "record_id = $1",
                  {db::Value::text(on_a)})
              .text("m");
      EXPECT_EQ(message.rfind(domain::shared::limits::holder_refusal(rule, party_on(b)) + ": ", 0),
                0)
          << message;
    };
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_EQ(a.entry(on_a),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    refused_with_the_text();
    answered(a, "retry_sync_queue_item", {{"id", a.entry_id(on_a)}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(a.entry(on_a),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    refused_with_the_text();
    // Each failed entry discarded (a record's discard takes its lines along).
    for (int left = 20; left > 0; --left) {
      const auto failed =
          a.pool().fetch_optional("SELECT id FROM sync_outbox WHERE status = 'failed' LIMIT 1");
      if (!failed) break;
      const auto answer = a.command("discard_sync_queue_item", {{"id", failed->text("id")}});
      ASSERT_TRUE(answer.ok) << answer.json_text;
    }
    cycle_both();

    const auto server = server_live(table, [&](const json& row) {
      return row[column].is_string() && holds(row[column].get<std::string>());
    });
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(server[0]["id"], on_b);
    for (Device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(holders_on(*d), std::vector<std::string>{on_b});
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// A bill's salesmen given apart on two devices, each device's within the
// bill alone: A gives Sami 60 % of an order's product-based commission, B
// gives another 60 % to Uzma, or Sami a second time at 30 %; A syncs, then
// B. B's assignment is refused SYNC_LIMIT_CONFLICT with the figures, again
// when retried, and once B discards it the bill holds A's alone: the order
// delivered on B earns Sami his 60 % of the 12.00 and no one anything more,
// on the server and both devices, as on one device.
TEST_P(SyncSideEffectsTest, ABillsSalesmenGivenApartPastItsLimitsEarnAsOnOneDevice) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto assign = [](Device& d, const std::string& order, const std::string& salesman,
                         const std::string& share) {
    answered(d, "trading_assign_salesmen",
             {{"req",
               {{"salesOrderId", order},
                {"assignments",
                 {{{"employeeId", salesman},
                   {"commissionType", "product_based"},
                   {"commissionValue", share}}}}}}});
  };
  // employee -> share of the order's live assignments, on `d`.
  const auto salesmen_on = [](Device& d, const std::string& order) {
    std::map<std::string, std::string> out;
    for (const auto& r : d.pool().fetch_all(
             "SELECT employee_id, CAST(commission_value AS TEXT) AS share FROM "
             "sales_order_bill_salesmen WHERE sales_order_id = $1 AND deleted_at IS NULL",
             {db::Value::text(order)}))
      out[r.text("employee_id")] =
          Decimal::to_text(db::parse_decimal_text(r.text("share")).value().normalized());
    return out;
  };
  const auto entries_on = [](Device& d, const std::string& order) {
    std::vector<json> out;
    for (const auto& r :
         d.pool().fetch_all("SELECT employee_id, entry_type, CAST(amount AS TEXT) AS amount FROM "
                            "commission_entries WHERE sales_order_id = $1 AND deleted_at IS NULL",
                            {db::Value::text(order)}))
      out.push_back({{"employee_id", r.text("employee_id")},
                     {"entry_type", r.text("entry_type")},
                     {"amount", r.text("amount")}});
    return out;
  };
  struct Case {
    std::string salesman;  // B's
    std::string share;
    std::string text;  // B's refusal
  };
  const std::vector<Case> cases = {
      {uzma_, "60",
       "Total product-based share for this bill cannot exceed 100%. Available: 40%: the server "
       "holds 60% of this bill given first on another device, and with this push it would hold "
       "120%"},
      {sami_, "30",
       "A salesman can be assigned only once to the same bill: the server holds another "
       "assignment of the salesman " +
           sami_ + " to this bill, made first on another device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.share);
    const json order = confirmed_sales_order(a, "24", "B-2");
    const auto& line = order["items"][0];
    const json delivery = answered(a, "logistics_create_delivery",
                                   {{"req",
                                     {{"salesOrderId", order["id"]},
                                      {"customerId", customer_},
                                      {"fromLocationId", location_},
                                      {"driverId", driver_["id"]},
                                      {"items",
                                       {{{"productId", line["productId"]},
                                         {"unitId", line["unitId"]},
                                         {"salesOrderItemId", line["id"]},
                                         {"stockQuantity", "24"}}}}}}});
    cycle_both();
    const std::string id = order["id"].get<std::string>();
    assign(a, id, sami_, "60");
    assign(b, id, c.salesman, c.share);
    const std::string on_b = b.pool()
                                 .fetch_one(
                                     "SELECT id FROM sales_order_bill_salesmen WHERE "
                                     "sales_order_id = $1 AND deleted_at IS NULL",
                                     {db::Value::text(id)})
                                 .text("id");
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    refused_retried_discarded(b, on_b, "SYNC_LIMIT_CONFLICT", c.text);
    if (HasFatalFailure()) return;

    answered(b, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
    answered(b, "logistics_mark_delivery_delivered", {{"id", delivery["id"]}});
    cycle_both();
    const std::map<std::string, std::string> sami_alone = {{sami_, "60"}};
    const std::map<std::string, std::string> earned = {{sami_, "7.2"}};
    std::map<std::string, std::string> on_server;
    for (const auto& row : server_live("sales_order_bill_salesmen",
                                       [&](const json& r) { return r["sales_order_id"] == id; }))
      on_server[row["employee_id"].get<std::string>()] = Decimal::to_text(
          db::parse_decimal_text(row["commission_value"].get<std::string>()).value().normalized());
    EXPECT_EQ(on_server, sami_alone);
    EXPECT_EQ(commission_of(server_live("commission_entries",
                                        [&](const json& e) { return e["sales_order_id"] == id; })),
              earned);
    for (Device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(salesmen_on(*d, id), sami_alone);
      EXPECT_EQ(commission_of(entries_on(*d, id)), earned);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// Two earning plans that share the profit of one product, 60 % each, made
// apart on two devices, each device's within the whole alone; A syncs, then
// B. B's plan and its product are refused SYNC_LIMIT_CONFLICT with the
// figures, again when retried, and once B discards them A's plan alone
// shares the product's profit on the server and both devices, as on one
// device.
TEST_P(SyncSideEffectsTest, TwoPlansSharingAProductsProfitApartPastTheWholeAreOneAsOnOneDevice) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json investment = active_investment(a, "100000", "2026-01-01");
  cycle_both();
  const std::string on_a = product_profit_share_plan(a, investment, product_, "Tea A");
  const std::string on_b = product_profit_share_plan(b, investment, product_, "Tea B");
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  refused_retried_discarded(b, on_b, "SYNC_LIMIT_CONFLICT",
                            "Total active profit share cannot exceed 100% for Tea B: the server "
                            "holds 60% with Tea A given first on another device, and with this "
                            "push it would hold 120%");
  if (HasFatalFailure()) return;

  const auto plans = server_live("investment_earning_plans", [](const json&) { return true; });
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0]["id"], on_a);
  EXPECT_EQ(server_live("investment_plan_products",
                        [&](const json& r) { return r["product_id"] == product_; })
                .size(),
            1u);
  for (Device* d : {a_.get(), b_.get()}) {
    EXPECT_EQ(
        d->pool()
            .fetch_one("SELECT COUNT(*) AS n FROM investment_earning_plans p JOIN "
                       "investment_plan_products x ON x.investment_plan_id = p.id AND "
                       "x.deleted_at IS NULL WHERE p.deleted_at IS NULL AND x.product_id = $1",
                       {db::Value::text(product_)})
            .i64("n"),
        1);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// Every declared one-per-period limit, walked from the declarations: a
// record made, approved and paid on each device apart for the same value and
// period (a payroll run of Sami's March on each); B syncs, then A. A's
// record, its items and the money its payment booked are refused
// SYNC_LIMIT_CONFLICT, again when retried, and once A discards them one
// record stands, paid once, on the server and both devices.
TEST_P(SyncSideEffectsTest, ARecordMadeTwiceApartForOnePeriodIsMadeOnce) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_on_both();
  // Makes the record on `d`: its id.
  const std::map<std::string, std::function<std::string(Device&)>> cases = {
      {"payroll_runs", [&](Device& d) {
         const std::string id = answered(d, "finance_create_payroll_run",
                                         {{"req",
                                           {{"periodStart", "2026-03-01"},
                                            {"periodEnd", "2026-03-31"},
                                            {"payDate", "2026-04-01"},
                                            {"items",
                                             {{{"userId", sami_},
                                               {"grossAmount", "27000"},
                                               {"allowancesAmount", "0"},
                                               {"deductionsAmount", "0"},
                                               {"advanceDeductionAmount", "0"},
                                               {"netAmount", "27000"}}}}}}})["id"]
                                    .get<std::string>();
         with_version("finance_approve_payroll_run", "payroll_runs")(d, id);
         with_version("finance_pay_payroll_run", "payroll_runs")(d, id);
         return id;
       }}};
  for (const auto& rule : domain::shared::limits::one_per_period_rules()) {
    const std::string table(rule.table);
    SCOPED_TRACE(table);
    const auto c = cases.find(table);
    ASSERT_NE(c, cases.end()) << "no two-device case for the limit of " << table;
    const std::string on_a = c->second(a);
    const std::string on_b = c->second(b);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    // Nothing of A's payment reached the server.
    const auto money_of = [&](const std::string& run) {
      return server_live("transaction_allocations",
                         [&](const json& row) { return row["applies_to_id"] == run; });
    };
    EXPECT_TRUE(money_of(on_a).empty());
    EXPECT_EQ(money_of(on_b).size(), 1u);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, on_a, "SYNC_LIMIT_CONFLICT"));

    const auto runs = server_live(table, [](const json&) { return true; });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["id"], on_b);
    EXPECT_TRUE(money_of(on_a).empty());
    const auto paid = server_live("expenses", [](const json& row) {
      return row["total_amount"] == "27000.0000" && row["deleted_at"].is_null();
    });
    EXPECT_EQ(paid.size(), 1u) << "paid once";
    for (Device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM " + table + " WHERE deleted_at IS NULL")
                    .i64("n"),
                1);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM expenses WHERE deleted_at IS NULL AND "
                               "CAST(total_amount AS TEXT) IN ('27000', '27000.0000')")
                    .i64("n"),
                1);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// Every declared within limit, walked from the declarations: a record made
// on each device apart whose items together pass a line (an order of 10
// dispatched in full on each, two returns of 8 of the 10 delivered or
// received, an advance of 5,000 recovered 3,000 by a run paid on each); B
// syncs, then A. A's record, its items and the stock and money its steps
// moved are refused SYNC_LIMIT_CONFLICT, again when retried, and once A
// discards what lost, the line is taken once on the server and both
// devices, as on one device (10 out, never 20; 8 back, never 16; 2,000
// outstanding and one run paid, where one device refuses the second
// recovery).
TEST_P(SyncSideEffectsTest, ARecordTakingALineWholeOnTwoDevicesApartTakesItOnce) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  struct Case {
    std::function<std::string()> prepare;      // the line, made on A
    std::function<std::string(Device&)> make;  // the record that takes it whole, on a device
    std::function<void(Device&)> figures;      // the figures as one device's sequence ends
    // Nothing of A's step is on the server, given A's record (after the
    // refusal and after the retry).
    std::function<void(const std::string&)> refused = [](const std::string&) {};
    // The record whose change the user retries, given A's record: the
    // record itself, or the step that wrote it (an item's run, without
    // which the item is not retried).
    std::function<std::string(const std::string&)> retried = [](const std::string& record) {
      return record;
    };
    // The record the line's item names, given the record made: the record
    // itself, or what the item belongs to (a receipt's order).
    std::function<std::string(const std::string&)> parent = [](const std::string& record) {
      return record;
    };  // What is done once both devices end as one (a record that lives on
    // past the refused step is taken again as any other).
    std::function<void()> after = [] {};
  };
  json order;
  json driver;
  std::string po_line;
  std::string stock_before;  // at Main once a case's line is made
  const std::string kBeyondDelivered =
      "Total return quantity cannot exceed the quantity delivered on the source order line";
  const auto plus = [](const std::string& stock, const std::string& by) {
    return Decimal::to_text(
        (db::parse_decimal_text(stock).value() + db::parse_decimal_text(by).value()).normalized());
  };
  // What the live refunds of sales returns paid out, on `d`.
  const auto refunded = [](Device& d) {
    Decimal sum;
    for (const auto& r : d.pool().fetch_all(
             "SELECT CAST(amount AS TEXT) AS amount FROM transactions WHERE deleted_at IS NULL "
             "AND reference_type = 'sales_return' AND tx_type = 'out'"))
      sum += db::parse_decimal_text(r.text("amount")).value();
    return Decimal::to_text(sum.normalized());
  };
  std::map<std::string, std::string> run_of;  // a payroll item -> its run
  const auto run_version = [](Device& d, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM payroll_runs WHERE id = $1", {db::Value::text(id)})
        .i64("version");
  };
  std::string advance;
  json received_po;
  const auto line_received = [&](Device& d) {
    return decimal_at(d,
                      "SELECT CAST(received_quantity AS TEXT) AS v FROM purchase_order_items "
                      "WHERE id = $1",
                      received_po["items"][0]["id"].get<std::string>());
  };
  const std::map<std::string, Case> cases = {
      // 8 of an order line of 10 received on B and 5 on A: 8 in once, never
      // 13 against the 10 ordered with the line saying 8 or 5.
      {"inventory_ledger",
       {[&] {
          received_po = confirmed_purchase_order(a, supplier_, "3");
          stock_before = stock_at(a, location_);
          return received_po["items"][0]["id"].get<std::string>();
        },
        [&](Device& d) {
          const std::string line = received_po["items"][0]["id"].get<std::string>();
          answered(
              d, "trading_receive_purchase_order",
              {{"id", received_po["id"]},
               {"req", {{"items", {{{"itemId", line}, {"quantity", &d == &a ? "5" : "8"}}}}}}});
          return d.pool()
              .fetch_one(
                  "SELECT id FROM inventory_ledger WHERE reference_line_id = $1 AND deleted_at "
                  "IS NULL",
                  {db::Value::text(line)})
              .text("id");
        },
        [&](Device& d) {
          EXPECT_EQ(stock_at(d, location_), plus(stock_before, "8"));
          EXPECT_EQ(line_received(d), "8");
          // As on one device, 3 more of the 2 left are refused.
          const auto again = d.command(
              "trading_receive_purchase_order",
              {{"id", received_po["id"]},
               {"req",
                {{"items", {{{"itemId", received_po["items"][0]["id"]}, {"quantity", "3"}}}}}}});
          EXPECT_FALSE(again.ok);
          EXPECT_NE(again.json_text.find("exceeds the remaining quantity of 2"), std::string::npos)
              << again.json_text;
        },
        [&](const std::string&) {
          EXPECT_EQ(server_movements(received_po["id"].get<std::string>()),
                    std::vector<std::string>{"receipt 8.0000"});
          const auto held = server_live("purchase_order_items", [&](const json& row) {
            return row["id"] == received_po["items"][0]["id"];
          });
          ASSERT_EQ(held.size(), 1u);
          EXPECT_EQ(held[0]["received_quantity"], "8.0000");
        },
        [](const std::string& record) { return record; },
        [&](const std::string&) { return received_po["id"].get<std::string>(); },
        // The order its refused receipt took along is taken changed later,
        // sent without receipts: its prices adjusted on A, none changed,
        // are taken, not refused again as the receipt was.
        [&] {
          const json now = answered(a, "trading_get_purchase_order", {{"id", received_po["id"]}});
          answered(a, "trading_adjust_purchase_order_prices",
                   {{"id", received_po["id"]},
                    {"req",
                     {{"version", now["version"]},
                      {"reason", "late invoice"},
                      {"items", json::array()}}}});
          ASSERT_GT(a.queue_size(), 0);
          due_now(a);
          EXPECT_EQ(a.cycle(), std::nullopt);
          EXPECT_EQ(a.queue_size(), 0);
        }}},
      {"delivery_items",
       {[&] {
          driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
          order = confirmed_sales_order(a, "10", "B-1");
          return order["items"][0]["id"].get<std::string>();
        },
        [&](Device& d) {
          const auto& line = order["items"][0];
          const std::string id = answered(d, "logistics_create_delivery",
                                          {{"req",
                                            {{"salesOrderId", order["id"]},
                                             {"customerId", customer_},
                                             {"fromLocationId", location_},
                                             {"driverId", driver["id"]},
                                             {"items",
                                              {{{"productId", line["productId"]},
                                                {"unitId", line["unitId"]},
                                                {"salesOrderItemId", line["id"]},
                                                {"stockQuantity", "10"}}}}}}})["id"]
                                     .get<std::string>();
          answered(d, "logistics_dispatch_delivery", {{"id", id}});
          return id;
        },
        [&](Device& d) {
          EXPECT_EQ(stock_at(d, location_), "90");
          const auto shipped =
              d.pool()
                  .fetch_one(
                      "SELECT CAST(shipped_quantity AS TEXT) AS q FROM sales_order_items "
                      "WHERE id = $1",
                      {db::Value::text(order["items"][0]["id"].get<std::string>())})
                  .text("q");
          EXPECT_EQ(Decimal::to_text(db::parse_decimal_text(shipped).value().normalized()), "10");
        }}},
      // Two returns of 8 of an order line of 10 delivered, each restocked
      // and refunded 40 (8 at 5): 8 back in once and 40 refunded once, never
      // 16 back (6 pieces that do not exist) and 80 refunded for 50 sold.
      {"sales_return_items",
       {[&] {
          driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
          order = confirmed_sales_order(a, "10", "B-2");
          const auto& line = order["items"][0];
          const std::string delivery = answered(a, "logistics_create_delivery",
                                                {{"req",
                                                  {{"salesOrderId", order["id"]},
                                                   {"customerId", customer_},
                                                   {"fromLocationId", location_},
                                                   {"driverId", driver["id"]},
                                                   {"items",
                                                    {{{"productId", line["productId"]},
                                                      {"unitId", line["unitId"]},
                                                      {"salesOrderItemId", line["id"]},
                                                      {"stockQuantity", "10"}}}}}}})["id"]
                                           .get<std::string>();
          answered(a, "logistics_dispatch_delivery", {{"id", delivery}});
          answered(a, "logistics_mark_delivery_delivered", {{"id", delivery}});
          stock_before = stock_at(a, location_);
          return line["id"].get<std::string>();
        },
        [&](Device& d) {
          const std::string id = completed_sales_return(d, order["items"][0]["id"], "8");
          answered(d, "returns_settle_sales_return_credit",
                   {{"req", {{"id", id}, {"cashAmount", "40"}, {"cashMethod", "cash"}}}});
          return id;
        },
        [&](Device& d) {
          EXPECT_EQ(stock_at(d, location_), plus(stock_before, "8"));
          EXPECT_EQ(refunded(d), "40");
          // As on one device, a second return of 8 is refused.
          const auto again = d.command("returns_create_sales_return",
                                       {{"req",
                                         {{"customerId", customer_},
                                          {"locationId", location_},
                                          {"returnDate", "2026-03-11"},
                                          {"reason", "Wrong size"},
                                          {"items",
                                           {{{"productId", product_},
                                             {"salesOrderItemId", order["items"][0]["id"]},
                                             {"stockQuantity", "8"},
                                             {"unitPrice", "5"},
                                             {"condition", "good"},
                                             {"restockAction", "restock"}}}}}}});
          EXPECT_FALSE(again.ok);
          EXPECT_NE(again.json_text.find(kBeyondDelivered), std::string::npos) << again.json_text;
        }}},
      // Two purchase returns of 8 of an order line of 10 received: 8 go back
      // out once, never 16.
      {"purchase_return_items",
       {[&] {
          const json po = confirmed_purchase_order(a, supplier_, "3");
          answered(
              a, "trading_receive_purchase_order",
              {{"id", po["id"]},
               {"req", {{"items", {{{"itemId", po["items"][0]["id"]}, {"quantity", "10"}}}}}}});
          stock_before = stock_at(a, location_);
          po_line = po["items"][0]["id"].get<std::string>();
          return po_line;
        },
        [&](Device& d) {
          const std::string id =
              answered(d, "returns_create_purchase_return",
                       {{"req", purchase_return_of(po_line, "8", "2026-03-10")}})["id"]
                  .get<std::string>();
          answered(d, "returns_approve_purchase_return", {{"id", id}});
          answered(d, "returns_close_purchase_return", {{"id", id}});
          return id;
        },
        [&](Device& d) {
          EXPECT_EQ(stock_at(d, location_), plus(stock_before, "-8"));
          const auto again = d.command("returns_create_purchase_return",
                                       {{"req", purchase_return_of(po_line, "8", "2026-03-11")}});
          EXPECT_FALSE(again.ok);
          EXPECT_NE(again.json_text.find(kBeyondDelivered), std::string::npos) << again.json_text;
        }}},
      // 8 of an order line of 10 received written off as damaged on B and 5
      // on A, each case completed with the supplier's credit: 8 leave stock
      // and 24 are credited once, never 13 of the 10 received and 39.
      {"damage_case_items",
       {[&] {
          const json po = confirmed_purchase_order(a, supplier_, "3");
          po_line = po["items"][0]["id"].get<std::string>();
          answered(a, "trading_receive_purchase_order",
                   {{"id", po["id"]},
                    {"req", {{"items", {{{"itemId", po_line}, {"quantity", "10"}}}}}}});
          received_po = po;
          stock_before = stock_at(a, location_);
          return po_line;
        },
        [&](Device& d) {
          const std::string id =
              answered(d, "returns_create_damage_case",
                       {{"req", damage_of(received_po, &d == &a ? "5" : "8")}})["id"]
                  .get<std::string>();
          answered(d, "returns_complete_damage_case", {{"id", id}});
          return id;
        },
        [&](Device& d) {
          EXPECT_EQ(stock_at(d, location_), plus(stock_before, "-8"));
          EXPECT_EQ(damaged_of(d, po_line), "8");
          EXPECT_EQ(damage_credited(d), "24");
          // As on one device, 5 more of the 2 left are refused.
          const auto again =
              d.command("returns_create_damage_case", {{"req", damage_of(received_po, "5")}});
          EXPECT_FALSE(again.ok);
          EXPECT_NE(again.json_text.find("exceeds received-but-undamaged quantity of 2"),
                    std::string::npos)
              << again.json_text;
        },
        [&](const std::string& record) {
          EXPECT_TRUE(server_live("transactions",
                                  [&](const json& row) { return row["reference_id"] == record; })
                          .empty())
              << "its credit goes with it";
        }}},
      {"advance_recoveries",
       {[&] {
          a.write_captured(
              "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'Sami', "
              "'Sami')",
              {db::Value::text(sami_), db::Value::text(a.tenant().to_string())});
          advance = answered(a, "hr_create_advance",
                             {{"req",
                               {{"employeeId", sami_},
                                {"employeeName", "Sami"},
                                {"advanceDate", "2026-11-20"},
                                {"amount", "5000"},
                                {"recoveryPerPeriod", "3000"}}}})["id"]
                        .get<std::string>();
          return advance;
        },
        // December's run on A, January's on B, each recovering 3,000.
        [&](Device& d) {
          const bool december = &d == &a;
          const std::string id =
              answered(d, "finance_create_payroll_run",
                       {{"req",
                         {{"periodStart", december ? "2026-12-01" : "2027-01-01"},
                          {"periodEnd", december ? "2026-12-31" : "2027-01-31"},
                          {"payDate", december ? "2027-01-01" : "2027-02-01"},
                          {"items",
                           {{{"userId", sami_},
                             {"grossAmount", "30000"},
                             {"allowancesAmount", "0"},
                             {"deductionsAmount", "0"},
                             {"advanceDeductionAmount", "3000"},
                             {"netAmount", "27000"}}}}}}})["id"]
                  .get<std::string>();
          answered(d, "finance_approve_payroll_run", {{"id", id}, {"version", run_version(d, id)}});
          answered(d, "finance_pay_payroll_run", {{"id", id}, {"version", run_version(d, id)}});
          const std::string item =
              answered(d, "finance_get_payroll_run", {{"id", id}})["items"][0]["id"]
                  .get<std::string>();
          run_of[item] = id;
          return item;
        },
        [&](Device& d) {
          EXPECT_EQ(decimal_at(d,
                               "SELECT CAST(outstanding_amount AS TEXT) AS v FROM salary_advances "
                               "WHERE id = $1",
                               advance),
                    "2000");
          EXPECT_EQ(d.pool()
                        .fetch_one("SELECT COUNT(*) AS n FROM payroll_runs WHERE deleted_at IS "
                                   "NULL AND status = 'paid'")
                        .i64("n"),
                    1);
          EXPECT_EQ(d.pool()
                        .fetch_one("SELECT COUNT(*) AS n FROM expenses WHERE deleted_at IS NULL "
                                   "AND CAST(total_amount AS TEXT) IN ('27000', '27000.0000')")
                        .i64("n"),
                    1);
          const auto held =
              server_live("salary_advances", [&](const json& row) { return row["id"] == advance; });
          ASSERT_EQ(held.size(), 1u);
          EXPECT_EQ(Decimal::to_text(
                        db::parse_decimal_text(held[0]["outstanding_amount"].get<std::string>())
                            .value()
                            .normalized()),
                    "2000");
        },
        [&](const std::string& item) {
          const std::string run = run_of.at(item);
          EXPECT_TRUE(server_live("payroll_runs", [&](const json& row) { return row["id"] == run; })
                          .empty())
              << "the run goes with its recovery";
          EXPECT_TRUE(server_live("transaction_allocations",
                                  [&](const json& row) { return row["applies_to_id"] == run; })
                          .empty())
              << "and its payment's money";
          const auto held =
              server_live("salary_advances", [&](const json& row) { return row["id"] == advance; });
          ASSERT_EQ(held.size(), 1u);
          EXPECT_EQ(held[0]["outstanding_amount"], "2000.0000");
        },
        [&](const std::string& item) { return run_of.at(item); }}},
  };
  for (const auto& rule : domain::shared::limits::within_rules()) {
    const std::string table(rule.table);
    const std::string parent_table(rule.parent_table);
    SCOPED_TRACE(table);
    const auto c = cases.find(table);
    ASSERT_NE(c, cases.end()) << "no two-device case for the limit of " << table;
    const std::string line = c->second.prepare();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const std::string on_a = c->second.make(a);
    const std::string on_b = c->second.make(b);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_EQ(a.entry(on_a),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    // Nothing of A's record reached the server: neither it nor its stock.
    EXPECT_TRUE(
        server_live(parent_table, [&](const json& row) { return row["id"] == on_a; }).empty());
    EXPECT_TRUE(server_movements(on_a).empty());
    c->second.refused(on_a);
    const std::string retried = c->second.retried(on_a);
    answered(a, "retry_sync_queue_item", {{"id", a.entry_id(retried)}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(a.entry(retried),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    c->second.refused(on_a);
    for (int left = 20; left > 0; --left) {
      const auto failed =
          a.pool().fetch_optional("SELECT id FROM sync_outbox WHERE status = 'failed' LIMIT 1");
      if (!failed) break;
      const auto answer = a.command("discard_sync_queue_item", {{"id", failed->text("id")}});
      ASSERT_TRUE(answer.ok) << answer.json_text;
    }
    cycle_both();

    const auto items = server_live(
        table, [&](const json& row) { return row[std::string(rule.item_line)] == line; });
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0][std::string(rule.item_parent)], c->second.parent(on_b));
    for (Device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM " + table + " WHERE " +
                                   std::string(rule.item_line) + " = $1 AND deleted_at IS NULL",
                               {db::Value::text(line)})
                    .i64("n"),
                1);
      c->second.figures(*d);
      EXPECT_EQ(d->queue_size(), 0);
    }
    c->second.after();
  }
}

// A draft damage case of 5 of a purchase order line of 10 received, made on
// A and synced, then completed on A while B, apart, takes 8 of the line
// first: a damage case of its own, drafted and synced beside A's, completed;
// or a purchase return sending 8 back. B syncs, then A. A draft writes
// nothing off, so both were drafted as on one device; the completion writes
// the goods off and books the supplier's credit, and A's would take 13 of
// the 10 received, or 5 of the 2 the return left. It is refused
// SYNC_LIMIT_CONFLICT with the line and the stock and credit it booked,
// again when retried; once A discards, its case is a draft as the server
// holds it, 8 have left stock, the line says what B's step took of it on the
// server and both devices, and completing it is refused as on one device.
// Corrected to the 2 left, it completes on A: its stock movement and credit
// take again the identities of those given up, which A's capture no longer
// refuses as rows the server never had, and the server judges it within
// what is left beside B's step: the 10 received have left stock and the
// line and the supplier's credit count A's 2 on the server and both devices.
TEST_P(SyncSideEffectsTest, ADraftDamageCaseCompletedApartPastWhatWasReceivedIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  struct TakenFirst {
    std::string what;
    // B's step, apart, taking 8 of order `po`'s line, once A's draft is on
    // both devices.
    std::function<void(const json& po)> on_b;
    std::string refusal;
    std::string damaged;   // the line's damaged figure once A discards
    std::string credited;  // and the supplier's credit of the order's cases
  };
  const std::vector<TakenFirst> rows = {
      {"another damage case",
       [&](const json& po) {
         const std::string on_b =
             answered(b, "returns_create_damage_case", {{"req", damage_of(po, "8")}})["id"]
                 .get<std::string>();
         cycle_both();
         answered(b, "returns_complete_damage_case", {{"id", on_b}});
       },
       "The damage cases on the server already take 8 of the 10 received of this order line, and "
       "with this damage case they would take 13: another device made one first, and the damage "
       "cases of this order line take no more than is received",
       "8", "24"},
      {"a purchase return",
       [&](const json& po) {
         const std::string back =
             answered(b, "returns_create_purchase_return",
                      {{"req", purchase_return_of(po["items"][0]["id"].get<std::string>(), "8",
                                                  "2026-03-10")}})["id"]
                 .get<std::string>();
         answered(b, "returns_approve_purchase_return", {{"id", back}});
         answered(b, "returns_close_purchase_return", {{"id", back}});
       },
       "The damage cases on the server already take 0 of the 2 received of this order line (10 "
       "received, less 8 its purchase returns take), and with this damage case they would take 5: "
       "another device made one first, and the damage cases of this order line take no more than "
       "is received",
       "0", "0"},
  };
  const auto plus = [](const std::string& figure, const std::string& by) {
    return Decimal::to_text(
        (db::parse_decimal_text(figure).value() + db::parse_decimal_text(by).value()).normalized());
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const json po = confirmed_purchase_order(a, supplier_, "3");
    const std::string line = po["items"][0]["id"].get<std::string>();
    answered(a, "trading_receive_purchase_order",
             {{"id", po["id"]}, {"req", {{"items", {{{"itemId", line}, {"quantity", "10"}}}}}}});
    const std::string on_a =
        answered(a, "returns_create_damage_case", {{"req", damage_of(po, "5")}})["id"]
            .get<std::string>();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    const std::string stock = stock_at(a, location_);
    // What the damage cases of this order credited its supplier, on `d`.
    const auto credited = [&](Device& d) {
      Decimal sum;
      for (const auto& r : d.pool().fetch_all(
               "SELECT CAST(amount AS TEXT) AS amount FROM transactions WHERE deleted_at IS NULL "
               "AND reference_type = 'damage_case' AND reference_id IN (SELECT id FROM "
               "damage_cases WHERE purchase_order_id = $1)",
               {db::Value::text(po["id"].get<std::string>())}))
        sum += db::parse_decimal_text(r.text("amount")).value();
      return Decimal::to_text(sum.normalized());
    };
    row.on_b(po);
    answered(a, "returns_complete_damage_case", {{"id", on_a}});
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    // The order line, retried alone (on the server's copy its refusal
    // brought back, newer than the one A built on where B's case took the
    // line first) once the rest of the step is discarded, stays refused.
    ASSERT_NO_FATAL_FAILURE(
        refused_retried_discarded(a, on_a, "SYNC_LIMIT_CONFLICT", row.refusal, {}, {line}));

    const auto held = server_live("damage_cases", [&](const json& r) { return r["id"] == on_a; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["status"], "draft");
    EXPECT_TRUE(server_movements(on_a).empty());
    EXPECT_TRUE(server_live("transactions", [&](const json& r) {
                  return r["reference_id"] == on_a;
                }).empty());
    const auto held_line =
        server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; });
    ASSERT_EQ(held_line.size(), 1u);
    EXPECT_EQ(held_line[0]["damaged_quantity"], row.damaged + ".0000");
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(stock_at(*d, location_), plus(stock, "-8"));
      EXPECT_EQ(
          d->pool()
              .fetch_one("SELECT status FROM damage_cases WHERE id = $1", {db::Value::text(on_a)})
              .text("status"),
          "draft");
      EXPECT_EQ(damaged_of(*d, line), row.damaged);
      EXPECT_EQ(credited(*d), row.credited);
      EXPECT_EQ(d->queue_size(), 0);
    }
    const auto again = a.command("returns_complete_damage_case", {{"id", on_a}});
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.json_text.find("exceeds received-but-undamaged quantity of 2"),
              std::string::npos)
        << again.json_text;

    // Corrected to the 2 left and completed again on A.
    const json draft = answered(a, "returns_get_damage_case", {{"id", on_a}});
    json edit = damage_of(po, "2");
    edit["id"] = on_a;
    edit["version"] = draft["version"];
    answered(a, "returns_update_damage_case", {{"req", edit}});
    answered(a, "returns_complete_damage_case", {{"id", on_a}});
    cycle_both();
    cycle_both();
    const auto done = server_live("damage_cases", [&](const json& r) { return r["id"] == on_a; });
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]["status"], "completed");
    EXPECT_EQ(server_movements(on_a), std::vector<std::string>{"damage -2.0000"});
    const auto done_line =
        server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; });
    ASSERT_EQ(done_line.size(), 1u);
    EXPECT_EQ(done_line[0]["damaged_quantity"], plus(row.damaged, "2") + ".0000");
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(stock_at(*d, location_), plus(stock, "-10"));
      EXPECT_EQ(damaged_of(*d, line), plus(row.damaged, "2"));
      EXPECT_EQ(credited(*d), plus(row.credited, "6"));
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// An order line of 10, synced on both devices: A delivers 4 of it and B,
// apart, all 10, each delivery made and dispatched; both draw the same
// delivery number. B syncs, then A: A's step waits for its delivery to be
// renumbered, and the delivery is refused SYNC_LIMIT_CONFLICT (14 of the 10
// ordered). A's order line says 4 shipped where the server's says B's 10.
// Whichever way A's user then goes (retrying the delivery with what goes
// with it and then each entry still refused alone, giving the delivery up
// first and retrying the line alone, or retrying the line and the delivery
// together), the line never lowers the server's figure: after every push
// the server's line says 10 shipped. Retried together, the line is taken
// on the server's copy while the delivery is refused again, and A's line
// says 10, not 14: a delivery refused waits for its user and ships nothing
// of the line meanwhile. Once A discards what stays refused, the line says
// 10 shipped and Main holds 90 on the server and both devices, with nothing
// left to send.
TEST_P(SyncSideEffectsTest, ADeliveryLineSentBelowTheServersShippedFigureNeverLowersIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  // Makes and dispatches a delivery of `quantity` of `order`'s line on `d`.
  const auto deliver = [&](Device& d, const json& order, const std::string& quantity) {
    const auto& item = order["items"][0];
    const std::string id = answered(d, "logistics_create_delivery",
                                    {{"req",
                                      {{"salesOrderId", order["id"]},
                                       {"customerId", customer_},
                                       {"fromLocationId", location_},
                                       {"driverId", driver["id"]},
                                       {"items",
                                        {{{"productId", item["productId"]},
                                          {"unitId", item["unitId"]},
                                          {"salesOrderItemId", item["id"]},
                                          {"stockQuantity", quantity}}}}}}})["id"]
                               .get<std::string>();
    answered(d, "logistics_dispatch_delivery", {{"id", id}});
    return id;
  };
  const auto shipped_on = [](Device& d, const std::string& line) {
    return decimal_at(
        d, "SELECT CAST(shipped_quantity AS TEXT) AS v FROM sales_order_items WHERE id = $1", line);
  };
  // Retries A's failed entry of `record` (and what goes with it) and syncs A.
  const auto retry = [&](const std::string& record) {
    answered(a, "retry_sync_queue_item", {{"id", a.entry_id(record)}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
  };
  const auto discard_failed = [&](const std::set<std::string>& kept) {
    for (int left = 20; left > 0; --left) {
      std::optional<db::Row> failed;
      for (auto& row : a.pool().fetch_all(
               "SELECT id, record_id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, "
               "id"))
        if (!kept.contains(row.text("record_id"))) {
          failed = std::move(row);
          break;
        }
      if (!failed) return;
      const auto answer = a.command("discard_sync_queue_item",
                                    {{"id", failed->text("id")}, {"takeChildren", true}});
      ASSERT_TRUE(answer.ok) << answer.json_text;
    }
  };
  struct Way {
    std::string what;
    bool delivery_first;    // the delivery retried before the line, else given up first
    bool together = false;  // the line and the delivery retried, then one sync
  };
  const std::vector<Way> ways = {{"the delivery retried first", true},
                                 {"the delivery given up first", false},
                                 {"the line and the delivery retried together", false, true}};
  int bill = 0;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    const json order = confirmed_sales_order(a, "10", "B-" + std::to_string(++bill));
    const std::string line = order["items"][0]["id"].get<std::string>();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    const std::string stock = stock_at(a, location_);
    const std::string on_a = deliver(a, order, "4");
    deliver(b, order, "10");
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_EQ(a.entry(on_a),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    const auto server_shipped = [&] {
      const auto held =
          server_live("sales_order_items", [&](const json& r) { return r["id"] == line; });
      return held.size() == 1u ? held[0]["shipped_quantity"].get<std::string>() : "-";
    };
    EXPECT_EQ(server_shipped(), "10.0000");
    if (way.together) {
      answered(a, "retry_sync_queue_item", {{"id", a.entry_id(line)}});
      answered(a, "retry_sync_queue_item", {{"id", a.entry_id(on_a)}});
      due_now(a);
      EXPECT_EQ(a.cycle(), std::nullopt);
      EXPECT_EQ(server_shipped(), "10.0000") << "retried together";
      // The line is taken on the server's copy beside its delivery refused
      // again, which ships nothing of it meanwhile.
      EXPECT_EQ(shipped_on(a, line), "10");
    } else if (way.delivery_first) {
      retry(on_a);
      EXPECT_EQ(server_shipped(), "10.0000") << "retried with its delivery";
    } else {
      ASSERT_NO_FATAL_FAILURE(discard_failed({line}));
      due_now(a);
      EXPECT_EQ(a.cycle(), std::nullopt);
    }
    if (a.entry(line) && a.entry(line)->first == "failed") {
      retry(line);
      EXPECT_EQ(server_shipped(), "10.0000") << "retried alone";
    }
    ASSERT_NO_FATAL_FAILURE(discard_failed({}));
    cycle_both();

    EXPECT_EQ(server_shipped(), "10.0000");
    EXPECT_TRUE(server_live("deliveries", [&](const json& r) { return r["id"] == on_a; }).empty());
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(shipped_on(*d, line), "10");
      EXPECT_EQ(stock_at(*d, location_), Decimal::to_text((db::parse_decimal_text(stock).value() -
                                                           db::parse_decimal_text("10").value())
                                                              .normalized()));
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// A purchase order line of 10 received: A sends 8 back to the supplier on a
// purchase return and syncs; B, not pulled, completes a supplier damage case
// of 5 of the same line, which writes 5 off stock and books the supplier's
// credit of 15. On one device the case is refused (2 left once 8 went back);
// apart, B's completion is refused SYNC_LIMIT_CONFLICT with the figures,
// again when retried, and once B discards it 8 left stock, the line says
// none damaged and the supplier is credited nothing, on the server and both
// devices, where a damage case of 5 is refused as on one device. The order
// line, refused in words of its own as one row of the case's step, retried
// alone once the rest of the step is discarded, is refused again with them,
// also where the return, only approved, is cancelled first and its own
// words no longer hold: the server never holds the line saying 5 damaged
// with no damage case.
TEST_P(SyncSideEffectsTest, ADamageCaseCompletedApartPastWhatAReturnLeftIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  struct Case {
    const char* what;
    bool closed;  // the return sent back (else approved, and cancelled)
  };
  for (const Case& row : {Case{"closed", true}, Case{"approved, cancelled apart", false}}) {
    SCOPED_TRACE(row.what);
    const json po = confirmed_purchase_order(a, supplier_, "3");
    const std::string line = po["items"][0]["id"].get<std::string>();
    answered(a, "trading_receive_purchase_order",
             {{"id", po["id"]}, {"req", {{"items", {{{"itemId", line}, {"quantity", "10"}}}}}}});
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const auto stock = db::parse_decimal_text(stock_at(a, location_)).value();
    const auto credited_before = db::parse_decimal_text(damage_credited(a)).value();
    const std::string sent_back =
        answered(a, "returns_create_purchase_return",
                 {{"req", purchase_return_of(line, "8", "2026-03-10")}})["id"]
            .get<std::string>();
    answered(a, "returns_approve_purchase_return", {{"id", sent_back}});
    if (row.closed) answered(a, "returns_close_purchase_return", {{"id", sent_back}});
    const std::string on_b =
        answered(b, "returns_create_damage_case", {{"req", damage_of(po, "5")}})["id"]
            .get<std::string>();
    answered(b, "returns_complete_damage_case", {{"id", on_b}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_EQ(a.queue_size(), 0);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
        b, on_b, "SYNC_LIMIT_CONFLICT",
        "The damage cases on the server already take 0 of the 2 received of this order line (10 "
        "received, less 8 its purchase returns take), and with this damage case they would take "
        "5: another device made one first, and the damage cases of this order line take no more "
        "than is received",
        {}, {line}, [&] {
          if (row.closed) return;
          answered(a, "returns_cancel_purchase_return", {{"id", sent_back}});
          cycle_both();
        }));

    EXPECT_TRUE(
        server_live("damage_cases", [&](const json& r) { return r["id"] == on_b; }).empty());
    EXPECT_TRUE(server_movements(on_b).empty());
    EXPECT_TRUE(server_live("transactions", [&](const json& r) {
                  return r["reference_id"] == on_b;
                }).empty());
    const auto held_line =
        server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; });
    ASSERT_EQ(held_line.size(), 1u);
    EXPECT_EQ(held_line[0]["damaged_quantity"], "0.0000");
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(stock_at(*d, location_),
                Decimal::to_text((row.closed ? stock - Decimal::from_u64(8) : stock).normalized()));
      EXPECT_EQ(damaged_of(*d, line), "0");
      EXPECT_EQ(damage_credited(*d), Decimal::to_text(credited_before.normalized()));
      EXPECT_EQ(d->queue_size(), 0);
      if (!row.closed) continue;
      const auto again = d->command("returns_create_damage_case", {{"req", damage_of(po, "5")}});
      EXPECT_FALSE(again.ok);
      EXPECT_NE(again.json_text.find("exceeds received-but-undamaged quantity of 2"),
                std::string::npos)
          << again.json_text;
    }
  }
}

// A and B, apart, each make a purchase order of 10, and take the same
// number for it; A syncs first. B receives its order in full and, in a step
// of its own, sends 2 back to the supplier on a purchase return it creates,
// approves and completes at once, and syncs. The server refuses B's order's
// number, and its line and receipt wait for the order renumbered; the
// return, whose line names that order line, waits with them: taken without
// its line (which the server cannot hold before its order), it would stand
// completed listing nothing, with the 2 its completion took out of stock.
// Once both sync until quiet and B discards whatever was refused, the
// server holds the return completed with the 2 it took out, and the
// server and both PCs hold no completed return listing nothing and no
// movement of a return none of them holds, and each PC's stock at Main is
// the server's.
TEST_P(SyncSideEffectsTest, AReturnOfALineWhoseOrderWaitsRenumberedWaitsWithIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json on_a = confirmed_purchase_order(a, supplier_, "3");
  const json po = confirmed_purchase_order(b, supplier_, "3");
  const auto number_of = [](Device& d, const json& order) {
    return d.pool()
        .fetch_one("SELECT po_number FROM purchase_orders WHERE id = $1",
                   {db::Value::text(order["id"].get<std::string>())})
        .text("po_number");
  };
  ASSERT_EQ(number_of(a, on_a), number_of(b, po));
  const std::string line = po["items"][0]["id"].get<std::string>();
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);
  answered(b, "trading_receive_purchase_order",
           {{"id", po["id"]}, {"req", {{"items", {{{"itemId", line}, {"quantity", "10"}}}}}}});
  const std::string back = answered(b, "returns_create_purchase_return",
                                    {{"req", purchase_return_of(line, "2", "2026-03-10")}})["id"]
                               .get<std::string>();
  answered(b, "returns_approve_purchase_return", {{"id", back}});
  answered(b, "returns_close_purchase_return", {{"id", back}});
  // Synced until quiet, what the server refused discarded as B's user
  // settles it from the queue.
  for (int round = 0; round < 10; ++round) {
    cycle_both(1);
    bool any = false;
    for (int left = 30; left > 0; --left) {
      const auto failed = b.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      any = true;
      answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    if (!any && b.queue_size() == 0) break;
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);

  // "<return> <status> listed <n> moved <m>" of each return not cancelled,
  // and "movement of a return not held" for each live return movement whose
  // return is not held, from the rows given.
  const auto returns_told = [](const std::vector<json>& returns, const std::vector<json>& items,
                               const std::vector<json>& movements) {
    std::map<std::string, Decimal> listed, moved;
    for (const auto& i : items)
      listed[i["purchase_return_id"].get<std::string>()] +=
          db::parse_decimal_text(i["stock_quantity"].get<std::string>()).value();
    for (const auto& m : movements)
      moved[m["reference_id"].get<std::string>()] +=
          db::parse_decimal_text(m["quantity"].get<std::string>()).value();
    std::vector<std::string> out;
    std::set<std::string> held;
    for (const auto& r : returns) {
      held.insert(r["id"].get<std::string>());
      if (r["status"] == "completed" && listed[r["id"]].is_zero())
        out.push_back("completed return listing nothing, moved " +
                      Decimal::to_text(moved[r["id"]].normalized()));
    }
    for (const auto& [id, sum] : moved)
      if (!held.contains(id)) out.push_back("movement of a return not held");
    return out;
  };
  const auto server_told = returns_told(
      server_live("purchase_returns", [](const json&) { return true; }),
      server_live("purchase_return_items", [](const json&) { return true; }),
      server_live("inventory_ledger",
                  [](const json& m) { return m["reference_type"] == "purchase_return"; }));
  EXPECT_EQ(server_told, std::vector<std::string>{});
  // Renumbered, B's order goes, and the return with it, whole.
  const auto held = server_live("purchase_returns", [&](const json& r) { return r["id"] == back; });
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["status"], "completed");
  EXPECT_EQ(server_movements(back), std::vector<std::string>{"return_out -2.0000"});
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const auto rows = [&](const std::string& sql) {
      std::vector<json> out;
      for (const auto& r : d->pool().fetch_all(sql)) {
        json row = json::object();
        for (const auto& column :
             {"id", "status", "purchase_return_id", "stock_quantity", "reference_id", "quantity"})
          if (r.has_column(column)) row[column] = r.text(column);
        out.push_back(row);
      }
      return out;
    };
    EXPECT_EQ(
        returns_told(
            rows("SELECT id, status FROM purchase_returns WHERE deleted_at IS NULL"),
            rows("SELECT id, purchase_return_id, CAST(stock_quantity AS TEXT) AS stock_quantity "
                 "FROM purchase_return_items WHERE deleted_at IS NULL"),
            rows("SELECT id, reference_id, CAST(quantity AS TEXT) AS quantity FROM "
                 "inventory_ledger WHERE deleted_at IS NULL AND reference_type = "
                 "'purchase_return'")),
        std::vector<std::string>{});
    EXPECT_EQ(stock_at(*d, location_), server_stock_at(location_));
  }
}

// The same damage case of 5 completed on B while A's purchase return of 8
// of the line's 10 stands: B's step is refused SYNC_LIMIT_CONFLICT whole,
// each of its rows named as one step. Once A cancels the return and both
// sync, B retries the order line alone from the queue: the queue sends the
// step's every row again, as B holds them, and the server takes them; the
// server and both devices hold the case completed, 5 written off stock and
// the line, and 15 credited.
TEST_P(SyncSideEffectsTest, ARefusedStepRetriedFromOneEntryIsTakenWholeOnceItsCauseIsGone) {
  refused_step_retried_once_its_cause_is_gone(false);
}

// The same, B's queue written by a build that kept no steps and retried in
// pushes shorter than the step: the rows retried together go together
// still, so the server takes them whole rather than refuse each part sent
// without the rest.
TEST_P(SyncSideEffectsTest, ARefusedStepRetriedInPushesShorterThanItIsTakenWhole) {
  refused_step_retried_once_its_cause_is_gone(true);
}

// Every declared credit limit, walked from the declarations: what settles a
// record's credit on each device apart (a sales return's credit of 200
// applied to an order on each; a return's credit of 150 made on both and
// refunded in cash on both); B syncs, then A. A's settling rows are refused
// SYNC_LIMIT_CONFLICT together (or, where A completed the return too, with
// its completion, refused SYNC_STATE_CONFLICT as a completed return's, whose
// credit note they settle), again when retried, and once A discards them
// the credit is settled once on the server and both devices, as on one
// device, where the second settlement is refused: settled 200 of 200, not
// 400 with -200 open; 150 left the till, not 300.
TEST_P(SyncSideEffectsTest, ACreditSettledOnTwoDevicesApartIsSettledOnce) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  // An order of 10 at 50 for the customer, delivered in full on A.
  const json sold = answered(a, "trading_create_sales_order",
                             {{"req",
                               {{"customerId", customer_},
                                {"locationId", location_},
                                {"orderDate", "2026-03-01"},
                                {"shippingAmount", "0"},
                                {"items",
                                 {{{"productId", product_},
                                   {"quantity", "10"},
                                   {"unitPrice", "50"},
                                   {"taxRate", "0"},
                                   {"discountRate", "0"},
                                   {"billReference", "B-1"}}}},
                                {"charges", json::array()}}}});
  answered(a, "trading_confirm_sales_order", {{"id", sold["id"]}});
  const json line = answered(a, "trading_get_sales_order", {{"id", sold["id"]}})["items"][0];
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const std::string delivery = answered(a, "logistics_create_delivery",
                                        {{"req",
                                          {{"salesOrderId", sold["id"]},
                                           {"customerId", customer_},
                                           {"fromLocationId", location_},
                                           {"driverId", driver["id"]},
                                           {"items",
                                            {{{"productId", line["productId"]},
                                              {"unitId", line["unitId"]},
                                              {"salesOrderItemId", line["id"]},
                                              {"stockQuantity", "10"}}}}}}})["id"]
                                   .get<std::string>();
  answered(a, "logistics_dispatch_delivery", {{"id", delivery}});
  answered(a, "logistics_mark_delivery_delivered", {{"id", delivery}});
  // A return of `quantity` of the order at 50, approved on A: its id.
  const auto approved_return = [&](const std::string& quantity) {
    const std::string id =
        answered(a, "returns_create_sales_return",
                 {{"req", sales_return_of(line["id"], quantity, "50", "damaged", "scrap")}})["id"]
            .get<std::string>();
    answered(a, "returns_approve_sales_return", {{"id", id}});
    return id;
  };
  // "credit settled open" of a return on a device.
  const auto credit_of = [](Device& d, const std::string& id) {
    const json r = answered(d, "returns_get_sales_return", {{"id", id}});
    const auto figure = [&](const char* key) {
      return Decimal::to_text(
          db::parse_decimal_text(r[key].get<std::string>()).value().normalized());
    };
    return figure("creditAmount") + " " + figure("settledAmount") + " " + figure("openCredit");
  };
  const auto paid_of = [](Device& d, const std::string& order) {
    const json o = answered(d, "trading_get_sales_order", {{"id", order}});
    return Decimal::to_text(db::parse_decimal_text(o["amounts"]["paid_amount"].get<std::string>())
                                .value()
                                .normalized());
  };
  // What the refunds of a return paid out on a device.
  const auto refunded = [](Device& d, const std::string& id) {
    Decimal sum;
    for (const auto& r : d.pool().fetch_all(
             "SELECT CAST(amount AS TEXT) AS amount FROM transactions WHERE deleted_at IS NULL "
             "AND reference_id = $1 AND tx_type = 'out'",
             {db::Value::text(id)}))
      sum += db::parse_decimal_text(r.text("amount")).value();
    return Decimal::to_text(sum.normalized());
  };
  const auto settle = [](Device& d, const std::string& id, json parts) {
    parts["id"] = id;
    return d.command("returns_settle_sales_return_credit", {{"req", std::move(parts)}});
  };

  struct Case {
    std::string name;
    std::function<std::string()> prepare;  // the return, on A, synced after
    // Settles it on a device: the id of the row that settles it there.
    std::function<std::string(Device&, const std::string&)> settle;
    std::function<void(Device&, const std::string&)> figures;  // as one device's sequence ends
    std::string refused = "SYNC_LIMIT_CONFLICT";               // A's settling rows
  };
  std::vector<std::string> orders;  // the two orders the first case applies credit to
  const std::map<std::string, std::vector<Case>> cases = {
      {"sales_return",
       {{"a credit of 200 applied to an order on each device",
         [&] {
           const std::string id = approved_return("4");
           answered(a, "returns_complete_sales_return", {{"id", id}});
           for (const char* bill : {"B-2", "B-3"})
             orders.push_back(confirmed_sales_order(a, "40", bill)["id"].get<std::string>());
           return id;
         },
         [&](Device& d, const std::string& id) {
           const std::string order = &d == &a ? orders[0] : orders[1];
           const auto answer = settle(
               d, id,
               {{"applications", json::array({{{"salesOrderId", order}, {"amount", "200"}}})}});
           EXPECT_TRUE(answer.ok) << answer.json_text;
           return d.pool()
               .fetch_one(
                   "SELECT id FROM transaction_allocations WHERE applies_to_id = $1 AND "
                   "deleted_at IS NULL",
                   {db::Value::text(order)})
               .text("id");
         },
         [&](Device& d, const std::string& id) {
           EXPECT_EQ(credit_of(d, id), "200 200 0");
           EXPECT_EQ(paid_of(d, orders[0]), "0");
           EXPECT_EQ(paid_of(d, orders[1]), "200");
           const auto again = settle(
               d, id,
               {{"applications", json::array({{{"salesOrderId", orders[0]}, {"amount", "200"}}})}});
           EXPECT_FALSE(again.ok);
           EXPECT_NE(again.json_text.find("settlement exceeds open customer credit"),
                     std::string::npos)
               << again.json_text;
         }},
        {"a credit of 150 made and refunded on each device", [&] { return approved_return("3"); },
         [&](Device& d, const std::string& id) {
           answered(d, "returns_complete_sales_return", {{"id", id}});
           const auto answer = settle(d, id, {{"cashAmount", "150"}, {"cashMethod", "cash"}});
           EXPECT_TRUE(answer.ok) << answer.json_text;
           return d.pool()
               .fetch_one(
                   "SELECT id FROM transactions WHERE reference_id = $1 AND tx_type = 'out' AND "
                   "deleted_at IS NULL",
                   {db::Value::text(id)})
               .text("id");
         },
         [&](Device& d, const std::string& id) {
           EXPECT_EQ(credit_of(d, id), "150 150 0");
           EXPECT_EQ(refunded(d, id), "150");
           const auto again = settle(d, id, {{"cashAmount", "150"}, {"cashMethod", "cash"}});
           EXPECT_FALSE(again.ok);
           EXPECT_NE(again.json_text.find("settlement exceeds open customer credit"),
                     std::string::npos)
               << again.json_text;
         },
         "SYNC_STATE_CONFLICT"}}},
  };
  for (const auto& rule : domain::shared::limits::credit_rules()) {
    const std::string reference(rule.reference);
    SCOPED_TRACE(reference);
    const auto of_rule = cases.find(reference);
    ASSERT_NE(of_rule, cases.end()) << "no two-device case for the credit limit of " << reference;
    for (const auto& c : of_rule->second) {
      SCOPED_TRACE(c.name);
      const std::string record = c.prepare();
      cycle_both();
      ASSERT_EQ(a.queue_size(), 0);
      ASSERT_EQ(b.queue_size(), 0);
      const std::string on_a = c.settle(a, record);
      const std::string on_b = c.settle(b, record);
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
      due_now(a);
      EXPECT_EQ(a.cycle(), std::nullopt);
      // Nothing of A's settlement reached the server.
      EXPECT_TRUE(server_live(std::string(rule.money_table), [&](const json& row) {
                    return row["id"] == on_a;
                  }).empty());
      EXPECT_TRUE(server_live(std::string(rule.allocation_table), [&](const json& row) {
                    return row["id"] == on_a;
                  }).empty());
      // Refused, again when retried; the step's rows wait together, each for
      // the limit.
      ASSERT_NO_FATAL_FAILURE(
          refused_retried_discarded(a, on_a, c.refused, "", {"SYNC_LIMIT_CONFLICT"}));
      for (Device* d : {a_.get(), b_.get()}) {
        SCOPED_TRACE(d == a_.get() ? "A" : "B");
        c.figures(*d, record);
        EXPECT_EQ(d->queue_size(), 0);
      }
    }
  }
}

// A document paid in part on each device while they are apart, the two
// payments together more than the document's total: B syncs, then A. A's
// allocation is refused SYNC_LIMIT_CONFLICT (retried, it is refused again);
// its money stays, a receipt or payment that settles nothing. Once A
// discards the allocation every device and the server hold the document
// paid by B's payment alone, as one device holds it, and the same payment
// made again on either device is refused as one device refuses it.
TEST_P(SyncSideEffectsTest, PaymentsAllocatedApartPastADocumentsTotalAreRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  namespace dft = domain::finance::transaction;
  // A payment of `amount` allocated whole to the document, posted: the
  // command's answer.
  const auto pay = [](Device& d, const json& money, const std::string& kind,
                      const std::string& document, const std::string& amount) {
    json req = money;
    req["txDate"] = "2026-03-02";
    req["amount"] = amount;
    req["method"] = "cash";
    req["post"] = true;
    req["allocations"] =
        json::array({{{"appliesToType", kind}, {"appliesToId", document}, {"amount", amount}}});
    return d.command("finance_create_transaction", {{"req", std::move(req)}});
  };
  struct Case {
    std::function<std::string()> prepare;  // the document, on A
    json money;                            // the payment's party and direction
    std::string amount;                    // each device's payment
    std::function<std::string(Device&, const std::string&)> paid;  // as the device shows it
    std::string refusal;                                           // one device's text
  };
  const json receipt = {{"txType", "in"},
                        {"partyType", "customer"},
                        {"partyId", customer_},
                        {"locationId", location_}};
  const json to_supplier = {{"txType", "out"},
                            {"partyType", "supplier"},
                            {"partyId", supplier_},
                            {"locationId", location_}};
  const auto order_paid = [&](const char* command) {
    return [&, command](Device& d, const std::string& id) {
      return money(answered(d, command, {{"id", id}})["amounts"]["paid_amount"]);
    };
  };
  const std::map<std::string, Case> cases = {
      // An order of 10 at 5 (50): 30 taken on each device.
      {"sales_orders",
       {[&] { return confirmed_sales_order(a, "10", "B-7")["id"].get<std::string>(); }, receipt,
        "30", order_paid("trading_get_sales_order"),
        "payment allocation would exceed order total"}},
      // An order of 10 at 4 (40): 25 paid on each device.
      {"purchase_orders",
       {[&] { return confirmed_purchase_order(a, supplier_, "4")["id"].get<std::string>(); },
        to_supplier, "25", order_paid("trading_get_purchase_order"),
        "payment allocation would exceed order total"}},
      // An approved expense of 5,000: 3,000 paid on each device.
      {"expenses",
       {[&] {
          const json category =
              answered(a, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
          const json expense = answered(a, "finance_create_expense",
                                        {{"req",
                                          {{"expenseDate", "2026-03-01"},
                                           {"categoryId", category["id"]},
                                           {"payeeName", "Landlord"},
                                           {"subtotalAmount", "5000"},
                                           {"taxAmount", "0"},
                                           {"totalAmount", "5000"}}}});
          answered(a, "finance_approve_expense",
                   {{"id", expense["id"]}, {"version", expense["version"]}});
          return expense["id"].get<std::string>();
        },
        {{"txType", "out"}, {"locationId", location_}},
        "3000",
        [&](Device& d, const std::string& id) {
          return money(answered(d, "finance_get_expense", {{"id", id}})["paidAmount"]);
        },
        "allocation exceeds expense outstanding balance"}},
      // An approved run of net 100, its total its item's: 70 paid on each device.
      {"payroll_runs",
       {[&] { return approved_run(a, "100"); },
        {{"txType", "out"}, {"locationId", location_}},
        "70",
        [&](Device& d, const std::string& id) {
          const json run = answered(d, "finance_get_payroll_run", {{"id", id}});
          EXPECT_EQ(money(run["totalNet"]), "100");
          return money(run["paidAmount"]);
        },
        "allocation exceeds payroll run outstanding balance"}},
  };
  for (std::size_t k = 0; k < dft::kAllocationRules.size(); ++k) {
    const auto& rule = dft::kAllocationRules[k];
    if (!rule.keeps_total()) continue;
    const std::string table(rule.table);
    SCOPED_TRACE(table);
    const auto c = cases.find(table);
    ASSERT_NE(c, cases.end()) << "no two-device case for the total of " << table;
    const std::string kind(domain::shared::kAllocationKindTexts[k]);
    const std::string document = c->second.prepare();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const auto on_a = pay(a, c->second.money, kind, document, c->second.amount);
    const auto on_b = pay(b, c->second.money, kind, document, c->second.amount);
    ASSERT_TRUE(on_a.ok) << on_a.json_text;
    ASSERT_TRUE(on_b.ok) << on_b.json_text;
    const std::string paid_on_a = json::parse(on_a.json_text)["id"];
    const std::string paid_on_b = json::parse(on_b.json_text)["id"];
    const std::string allocated_on_a =
        a.pool()
            .fetch_one("SELECT id FROM transaction_allocations WHERE transaction_id = $1",
                       {db::Value::text(paid_on_a)})
            .text("id");
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, allocated_on_a, "SYNC_LIMIT_CONFLICT"));
    const auto allocations = server_live("transaction_allocations", [&](const json& row) {
      return row["applies_to_id"] == document;
    });
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0]["transaction_id"], paid_on_b);
    const auto kept =
        server_live("transactions", [&](const json& row) { return row["id"] == paid_on_a; });
    ASSERT_EQ(kept.size(), 1u) << "the money A took stays";
    EXPECT_EQ(money(kept[0]["amount"]), c->second.amount);
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      EXPECT_EQ(c->second.paid(*d, document), c->second.amount);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM transaction_allocations WHERE "
                               "transaction_id = $1 AND deleted_at IS NULL",
                               {db::Value::text(paid_on_a)})
                    .i64("n"),
                0)
          << "A's money settles nothing";
      EXPECT_EQ(d->queue_size(), 0);
      const auto again = pay(*d, c->second.money, kind, document, c->second.amount);
      EXPECT_FALSE(again.ok);
      EXPECT_NE(again.json_text.find(c->second.refusal), std::string::npos) << again.json_text;
    }
  }
}

// Every document paid by a step of its own (a payroll run of net 100, an
// approved expense of 100; each declared so by its allocation rule),
// synced: A pays 70 of it allocated to it while B, apart, pays it by its own
// step, which books what B sees open, the whole 100 (a run's expense, a
// payment out and the allocation; an expense's payment naming it, which
// allocates nothing). On one device the two fit the total together, 70 and
// then the 30 left open; apart, whichever reaches the server second is
// refused SYNC_LIMIT_CONFLICT, again when retried. B second: its step goes
// whole, the move to paid with the money it booked, and once B discards
// the document stands approved with 70 paid everywhere, and paying it again
// books the 30 open.
TEST_P(SyncSideEffectsTest, ADocumentPaidByItsStepPastAnotherDevicesPaymentIsRefusedWhole) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  namespace dft = domain::finance::transaction;
  for (const auto& rule : dft::kAllocationRules)
    if (!rule.pay_step.empty()) {
      EXPECT_NE(std::find(paid_by_step_.begin(), paid_by_step_.end(), rule.table),
                paid_by_step_.end())
          << "no two-device case for the pay step of " << rule.table;
    }
  for (const auto& table : paid_by_step_) {
    SCOPED_TRACE(table);
    const auto& rule = *std::find_if(dft::kAllocationRules.begin(), dft::kAllocationRules.end(),
                                     [&](const auto& r) { return r.table == table; });
    const std::string before = paid_out(a);
    const auto spent = [&](Device& d) { return paid_since(d, before); };
    const auto paid = paid_by_a_and_by_bs_step(table);
    if (HasFatalFailure()) return;
    // The server's money and expenses before either device syncs.
    const auto server_ids = [&] {
      std::map<std::string, std::set<std::string>> out;
      for (const std::string t : {"transactions", "expenses"})
        for (const auto& row : server_live(t, [](const json&) { return true; }))
          out[t].insert(row["id"].get<std::string>());
      return out;
    };
    auto held = server_ids();
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
        b, paid.document, "SYNC_LIMIT_CONFLICT",
        "This " + std::string(rule.document) +
            "'s total of 100 is already paid 70 on the server, and with this change it would be "
            "paid 170: another device took a payment for it first, and no more is paid than the "
            "total"));
    const auto allocations = server_live("transaction_allocations", [&](const json& row) {
      return row["applies_to_id"] == paid.document;
    });
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0]["id"], paid.allocated_on_a);
    held["transactions"].insert(paid.paid_on_a);
    EXPECT_EQ(server_ids(), held) << "nothing of B's step reached the server";
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      EXPECT_EQ(step_figures(*d, table, paid.document), "approved 70 100");
      EXPECT_EQ(spent(*d), "70");
      EXPECT_EQ(d->queue_size(), 0);
    }
    pay_by_step(b, table, paid.document);
    cycle_both();
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      EXPECT_EQ(step_figures(*d, table, paid.document), "paid 100 100");
      EXPECT_EQ(spent(*d), "100") << "the step books the 30 left open";
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// The other order: B's step reaches the server first and pays the document
// its 100; A's allocation of 70 is refused SYNC_LIMIT_CONFLICT alone, as any
// payment past a document's total, again when retried, and its 70 is kept
// as a payment out that settles nothing.
TEST_P(SyncSideEffectsTest, APaymentPastADocumentAnotherDevicePaidByItsStepIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  for (const auto& table : paid_by_step_) {
    SCOPED_TRACE(table);
    const std::string before = paid_out(a);
    const auto paid = paid_by_a_and_by_bs_step(table);
    if (HasFatalFailure()) return;
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(
        refused_retried_discarded(a, paid.allocated_on_a, "SYNC_LIMIT_CONFLICT"));
    const auto allocations = server_live("transaction_allocations", [&](const json& row) {
      return row["applies_to_id"] == paid.document;
    });
    EXPECT_TRUE(std::none_of(allocations.begin(), allocations.end(),
                             [&](const json& row) { return row["id"] == paid.allocated_on_a; }));
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      EXPECT_EQ(step_figures(*d, table, paid.document), "paid 100 100");
      EXPECT_EQ(paid_since(*d, before), "170") << "A's money stays, settling nothing";
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM transaction_allocations WHERE id = $1 "
                               "AND deleted_at IS NULL",
                               {db::Value::text(paid.allocated_on_a)})
                    .i64("n"),
                0);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// An approved expense of 100, synced: A takes 60 of it by hand, allocated
// to it, and pays it by its step, which books the 40 left open; B, apart,
// pays it by its step, the whole 100. The step's payment is one row
// whichever device writes it, so B's meets A's on the server and B takes
// A's copy, as it takes the expense's: the expense is paid 100 on the
// server and both devices, 100 paid out, nothing refused.
TEST_P(SyncSideEffectsTest, AnExpensePaidByItsStepOnBothDevicesApartAfterAPartPaidIsPaidOnce) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json category =
      answered(a, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
  const json draft = answered(a, "finance_create_expense",
                              {{"req",
                                {{"expenseDate", "2026-12-01"},
                                 {"categoryId", category["id"]},
                                 {"payeeName", "Landlord"},
                                 {"subtotalAmount", "100"},
                                 {"taxAmount", "0"},
                                 {"totalAmount", "100"}}}});
  answered(a, "finance_approve_expense", {{"id", draft["id"]}, {"version", draft["version"]}});
  const std::string expense = draft["id"];
  cycle_both();
  const std::string before = paid_out(a);
  answered(
      a, "finance_create_transaction",
      {{"req",
        {{"txType", "out"},
         {"locationId", location_},
         {"txDate", "2026-12-31"},
         {"amount", "60"},
         {"method", "cash"},
         {"post", true},
         {"allocations",
          json::array(
              {{{"appliesToType", "expense"}, {"appliesToId", expense}, {"amount", "60"}}})}}}});
  pay_by_step(a, "expenses", expense);
  pay_by_step(b, "expenses", expense);
  EXPECT_EQ(paid_since(a, before), "100");
  EXPECT_EQ(paid_since(b, before), "100");
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  cycle_both();
  EXPECT_EQ(b.pool()
                .fetch_one("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = "
                           "'transactions' OR status = 'failed' AND table_name NOT IN "
                           "('expenses', 'audit_logs')")
                .i64("n"),
            0)
      << "B's payment met A's (the audit row of its step waits with the expense)";
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    EXPECT_EQ(step_figures(*d, "expenses", expense), "paid 100 100");
    EXPECT_EQ(paid_since(*d, before), "100");
  }
}

// An approved expense of 100, synced. A takes a payment of 30 and syncs;
// B, apart, pays the expense by its step, its payment drawn under the
// number A's payment holds on the server. B's push is answered
// SYNC_DUPLICATE_NUMBER for the payment, which B renumbers, and the
// expense's move to paid waits with it (SYNC_STEP_WAITING), where it was
// taken alone: A then pulled the expense paid with no payment, cancelled it
// reversing nothing, and B's payment, sent again renumbered, was taken
// posted, so the server and both PCs held a cancelled expense still paid 100
// by its own payment. Now A cancels the approved expense; B's step, sent
// again, is refused SYNC_STATE_CONFLICT with its payment, and once B
// discards it the expense stands cancelled with no payment of its own on
// the server and both PCs, A's 30 the only money paid out.
TEST_P(SyncSideEffectsTest, AnExpensesPaymentByItsStepWaitsForItsMoneyRenumbered) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json category =
      answered(a, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
  const json draft = answered(a, "finance_create_expense",
                              {{"req",
                                {{"expenseDate", "2026-12-01"},
                                 {"categoryId", category["id"]},
                                 {"payeeName", "Landlord"},
                                 {"subtotalAmount", "100"},
                                 {"taxAmount", "0"},
                                 {"totalAmount", "100"}}}});
  answered(a, "finance_approve_expense", {{"id", draft["id"]}, {"version", draft["version"]}});
  const std::string expense = draft["id"];
  cycle_both();
  ASSERT_EQ(b.queue_size(), 0);
  const std::string before = paid_out(a);
  const std::string theirs = answered(a, "finance_create_transaction",
                                      {{"req",
                                        {{"txType", "out"},
                                         {"locationId", location_},
                                         {"txDate", "2026-12-02"},
                                         {"amount", "30"},
                                         {"method", "cash"},
                                         {"post", true}}}})["id"];
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  pay_by_step(b, "expenses", expense);
  const auto own_payments = [&](Device& d) {
    return d.pool().fetch_all(
        "SELECT id, tx_number, status FROM transactions WHERE reference_id = $1 AND "
        "deleted_at IS NULL",
        {db::Value::text(expense)});
  };
  const auto mine = own_payments(b);
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_EQ(
      mine[0].text("tx_number"),
      a.pool()
          .fetch_one("SELECT tx_number FROM transactions WHERE id = $1", {db::Value::text(theirs)})
          .text("tx_number"));
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const auto held = [&] {
    const auto rows =
        server_live("expenses", [&](const json& row) { return row["id"] == expense; });
    return rows.size() == 1 ? rows[0]["status"] : json();
  };
  EXPECT_EQ(held(), "approved") << "the payment waits for its money";

  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  answered(a, "finance_cancel_expense",
           {{"id", expense},
            {"version", answered(a, "finance_get_expense", {{"id", expense}})["version"]}});
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  for (int round = 0; round < 3; ++round) {
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
  }
  EXPECT_EQ(b.entry(expense),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  for (int left = 20; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();

  EXPECT_EQ(held(), "cancelled");
  EXPECT_TRUE(server_live("transactions",
                          [&](const json& row) {
                            return row["reference_id"] == expense && row["status"] == "posted";
                          })
                  .empty())
      << "no payment of its own pays the cancelled expense";
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(step_figures(*d, "expenses", expense), "cancelled 0 100");
    for (const auto& row : own_payments(*d)) EXPECT_NE(row.text("status"), "posted");
    EXPECT_EQ(paid_since(*d, before), "30");
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A document cancelled on A, which syncs, while B, which has not pulled,
// takes a payment allocated to it: one device refuses an allocation to a
// cancelled document ("allocation to a cancelled sales order is not
// allowed"), and so does the server. B's allocation is refused
// SYNC_ALLOCATION_INVALID with that text, again when retried; its
// transaction is kept, money taken that settles nothing, and once B
// discards the allocation the document stands cancelled and unpaid on the
// server and both devices.
TEST_P(SyncSideEffectsTest, APaymentAllocatedApartToADocumentCancelledIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto figure = [](const json& value) {
    return Decimal::to_text(db::parse_decimal_text(value.get<std::string>()).value().normalized());
  };
  struct Case {
    std::string table;
    std::function<std::string()> prepare;  // the document, on A
    std::string cancel;                    // A's command
    std::string get;
    json money;                                    // B's payment's party and direction
    std::function<std::string(const json&)> paid;  // from the get's answer
  };
  const json receipt = {{"txType", "in"},
                        {"partyType", "customer"},
                        {"partyId", customer_},
                        {"locationId", location_}};
  const json to_supplier = {{"txType", "out"},
                            {"partyType", "supplier"},
                            {"partyId", supplier_},
                            {"locationId", location_}};
  const auto order_paid = [&](const json& order) {
    return figure(order["amounts"]["paid_amount"]);
  };
  const std::vector<Case> cases = {
      {"sales_orders",
       [&] { return confirmed_sales_order(a, "10", "C-1")["id"].get<std::string>(); },
       "trading_cancel_sales_order", "trading_get_sales_order", receipt, order_paid},
      {"purchase_orders",
       [&] { return confirmed_purchase_order(a, supplier_, "4")["id"].get<std::string>(); },
       "trading_cancel_purchase_order", "trading_get_purchase_order", to_supplier, order_paid},
      {"expenses",
       [&] {
         const json category =
             answered(a, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
         const json expense = answered(a, "finance_create_expense",
                                       {{"req",
                                         {{"expenseDate", "2026-03-01"},
                                          {"categoryId", category["id"]},
                                          {"payeeName", "Landlord"},
                                          {"subtotalAmount", "5000"},
                                          {"taxAmount", "0"},
                                          {"totalAmount", "5000"}}}});
         answered(a, "finance_approve_expense",
                  {{"id", expense["id"]}, {"version", expense["version"]}});
         return expense["id"].get<std::string>();
       },
       "finance_cancel_expense", "finance_get_expense",
       json{{"txType", "out"}, {"locationId", location_}},
       [&](const json& expense) { return figure(expense["paidAmount"]); }},
  };
  namespace dft = domain::finance::transaction;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const auto rule = std::find_if(dft::kAllocationRules.begin(), dft::kAllocationRules.end(),
                                   [&](const auto& r) { return r.table == c.table; });
    ASSERT_NE(rule, dft::kAllocationRules.end());
    const std::string kind(
        domain::shared::kAllocationKindTexts[rule - dft::kAllocationRules.begin()]);
    const std::string refusal =
        "allocation to a cancelled " + std::string(rule->document) + " is not allowed";
    const std::string document = c.prepare();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    json cancel = {{"id", document}};
    if (c.table == "expenses")
      cancel["version"] = answered(a, c.get, {{"id", document}})["version"];
    answered(a, c.cancel, cancel);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_EQ(a.queue_size(), 0);
    const auto pay = [&](Device& d) {
      json req = c.money;
      req["txDate"] = "2026-03-02";
      req["amount"] = "30";
      req["method"] = "cash";
      req["post"] = true;
      req["allocations"] =
          json::array({{{"appliesToType", kind}, {"appliesToId", document}, {"amount", "30"}}});
      return d.command("finance_create_transaction", {{"req", std::move(req)}});
    };
    const auto paid = pay(b);
    ASSERT_TRUE(paid.ok) << paid.json_text;
    const std::string money = json::parse(paid.json_text)["id"];
    const std::string allocation =
        b.pool()
            .fetch_one("SELECT id FROM transaction_allocations WHERE transaction_id = $1",
                       {db::Value::text(money)})
            .text("id");
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(
        refused_retried_discarded(b, allocation, "SYNC_ALLOCATION_INVALID", refusal));
    EXPECT_TRUE(server_live("transaction_allocations", [&](const json& row) {
                  return row["applies_to_id"] == document;
                }).empty());
    const auto kept =
        server_live("transactions", [&](const json& row) { return row["id"] == money; });
    ASSERT_EQ(kept.size(), 1u) << "the money B took stays";
    EXPECT_EQ(figure(kept[0]["amount"]), "30");
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      const json held = answered(*d, c.get, {{"id", document}});
      EXPECT_EQ(held["status"], "cancelled");
      EXPECT_EQ(c.paid(held), "0");
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM transaction_allocations WHERE "
                               "applies_to_id = $1 AND deleted_at IS NULL",
                               {db::Value::text(document)})
                    .i64("n"),
                0);
      EXPECT_EQ(d->queue_size(), 0);
      const auto again = pay(*d);
      EXPECT_FALSE(again.ok);
      EXPECT_NE(again.json_text.find(refusal), std::string::npos) << again.json_text;
    }
  }
}

// A draft order of 10 at 5 made on A and synced; B, apart, deletes the
// draft and syncs, while A, which has not pulled, confirms it and takes a
// receipt of 40 allocating 30 to it. One device allocates nothing to an
// order it no longer holds, and neither does the server: A's confirm is
// refused (the order is deleted), and the receipt's allocation with it,
// SYNC_ALLOCATION_INVALID, again when retried, rather than leaving posted
// money settling an order the server holds deleted. Once A discards, the
// order is deleted on every device and the server, no allocation names
// it, and the receipt is kept, the customer's 40 on account alike on both
// devices.
TEST_P(SyncSideEffectsTest, AReceiptAllocatedApartToAnOrderAnotherDeviceDeletedIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string refusal =
      "The server holds this sales order deleted: another device deleted it first, and no "
      "money settles a deleted sales order";
  const std::string order = draft_sales_order(a, customer_, location_, product_, "10", "D-1")["id"];
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  answered(b, "trading_delete_sales_order", {{"id", order}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.queue_size(), 0);
  answered(a, "trading_confirm_sales_order", {{"id", order}});
  const std::string receipt =
      answered(a, "finance_create_transaction",
               {{"req", customer_receipt(customer_, location_, "40", order, "30")}})["id"];
  const std::string allocation =
      a.pool()
          .fetch_one("SELECT id FROM transaction_allocations WHERE transaction_id = $1",
                     {db::Value::text(receipt)})
          .text("id");
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_TRUE(server_live("transaction_allocations", [&](const json& row) {
                return row["applies_to_id"] == order;
              }).empty());
  ASSERT_NO_FATAL_FAILURE(
      refused_retried_discarded(a, allocation, "SYNC_ALLOCATION_INVALID", refusal,
                                {"SYNC_STATE_CONFLICT", "SYNC_PARENT_DELETED"}));
  EXPECT_TRUE(
      server_live("sales_orders", [&](const json& row) { return row["id"] == order; }).empty());
  EXPECT_TRUE(server_live("transaction_allocations", [&](const json& row) {
                return row["applies_to_id"] == order;
              }).empty());
  const auto kept =
      server_live("transactions", [&](const json& row) { return row["id"] == receipt; });
  ASSERT_EQ(kept.size(), 1u) << "the money A took stays";
  EXPECT_EQ(money(kept[0]["amount"]), "40");
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM sales_orders WHERE id = $1 AND "
                             "deleted_at IS NULL",
                             {db::Value::text(order)})
                  .i64("n"),
              0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM transaction_allocations WHERE "
                             "applies_to_id = $1 AND deleted_at IS NULL",
                             {db::Value::text(order)})
                  .i64("n"),
              0);
    EXPECT_EQ(money(answered(*d, "trading_get_customer", {{"id", customer_}})["currentBalance"]),
              "-40");
  }
}

// A draft receipt of 30 on B allocated to an order, synced; A cancels the
// order (a draft's money keeps no order from its cancel) and syncs, and B,
// which has not pulled, posts the draft as it stands. One device refuses
// the post of a draft allocated to a cancelled order ("allocation to a
// cancelled sales order is not allowed"), and so does the server: the
// receipt's post is refused SYNC_ALLOCATION_INVALID with that text, with
// its allocation, again when retried, rather than taking the posted money
// onto the allocation the server already held. Once B discards, the
// receipt is a draft on every device, the order cancelled and unpaid; the
// draft posted without the allocation is taken, settling nothing.
TEST_P(SyncSideEffectsTest, ADraftReceiptPostedApartAfterItsOrdersCancelIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string refusal = "allocation to a cancelled sales order is not allowed";
  const std::string order = confirmed_sales_order(a, "10", "C-1")["id"];
  cycle_both();
  const json allocations =
      json::array({{{"appliesToType", "sales_order"}, {"appliesToId", order}, {"amount", "30"}}});
  const json draft = answered(b, "finance_create_transaction",
                              {{"req",
                                {{"txType", "in"},
                                 {"partyType", "customer"},
                                 {"partyId", customer_},
                                 {"locationId", location_},
                                 {"txDate", "2026-03-02"},
                                 {"amount", "30"},
                                 {"method", "cash"},
                                 {"post", false},
                                 {"allocations", allocations}}}});
  const std::string money = draft["id"];
  cycle_both();
  ASSERT_EQ(b.queue_size(), 0);
  answered(a, "trading_cancel_sales_order", {{"id", order}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);
  const auto post = [&](Device& d, const json& with) {
    return update_receipt(d, money, "30", "posted", with);
  };
  const auto posted = post(b, allocations);
  ASSERT_TRUE(posted.ok) << posted.json_text;
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(b, money, "SYNC_ALLOCATION_INVALID", refusal));
  const auto kept =
      server_live("transactions", [&](const json& row) { return row["id"] == money; });
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["status"], "draft");
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    const json held = answered(*d, "trading_get_sales_order", {{"id", order}});
    EXPECT_EQ(held["status"], "cancelled");
    EXPECT_EQ(
        Decimal::to_text(db::parse_decimal_text(held["amounts"]["paid_amount"].get<std::string>())
                             .value()
                             .normalized()),
        "0");
    const json receipt = answered(*d, "finance_get_transaction", {{"id", money}});
    EXPECT_EQ(receipt["status"], "draft");
    ASSERT_EQ(receipt["allocations"].size(), 1u) << receipt.dump();
    EXPECT_EQ(receipt["allocations"][0]["appliesToId"], order);
    EXPECT_EQ(d->queue_size(), 0);
    const auto again = post(*d, allocations);
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.json_text.find(refusal), std::string::npos) << again.json_text;
  }
  const auto unallocated = post(b, json::array());
  ASSERT_TRUE(unallocated.ok) << unallocated.json_text;
  cycle_both();
  EXPECT_EQ(b.queue_size(), 0);
  const auto taken =
      server_live("transactions", [&](const json& row) { return row["id"] == money; });
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0]["status"], "posted");
  EXPECT_TRUE(server_live("transaction_allocations", [&](const json& row) {
                return row["transaction_id"] == money;
              }).empty());
  EXPECT_EQ(answered(a, "finance_get_transaction", {{"id", money}})["status"], "posted");
}

// A purchase order of 10 at 4 (40) paid 25, and a draft payment of 30 to
// the supplier, synced. A allocates 20 of the draft to the order, which one
// PC takes of a draft, as a draft settles nothing; B, apart, posts the draft
// as it holds it: allocated nothing, or 10 of it to another order. On one PC
// posting the draft so allocated is refused, 20 being more than the 15 left
// open; apart, the server took the post onto A's 20, the order paid 45 of
// 40 on the server and both PCs (where the store holds A's reallocation as
// no change of the payment's own row, or once B keeps its post over the
// conflict it meets). B's post is refused SYNC_LIMIT_CONFLICT with its
// step, again when retried; once B discards, the payment stays a draft
// allocating 20 to the order everywhere, the order paid 25, and posting it
// is refused on either PC as one PC refuses it.
TEST_P(SyncSideEffectsTest, ADraftPostedApartOntoAnotherDevicesAllocationPastATotalIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto allocation = [](const std::string& order, const std::string& amount) {
    return json{{"appliesToType", "purchase_order"}, {"appliesToId", order}, {"amount", amount}};
  };
  const auto payment = [&](Device& d, const std::string& amount, bool post, const json& to) {
    return answered(d, "finance_create_transaction",
                    {{"req",
                      {{"txType", "out"},
                       {"partyType", "supplier"},
                       {"partyId", supplier_},
                       {"locationId", location_},
                       {"txDate", "2026-03-02"},
                       {"amount", amount},
                       {"method", "cash"},
                       {"post", post},
                       {"allocations", to}}}})["id"]
        .get<std::string>();
  };
  const auto paid = [&](Device& d, const std::string& order) {
    return Decimal::to_text(
        db::parse_decimal_text(
            answered(d, "trading_get_purchase_order", {{"id", order}})["amounts"]["paid_amount"]
                .get<std::string>())
            .value()
            .normalized());
  };
  const std::string refusal = "payment allocation would exceed order total";
  for (const bool elsewhere : {false, true}) {
    SCOPED_TRACE(elsewhere ? "B posts it allocated to another order" : "B posts it as it is");
    const std::string order = confirmed_purchase_order(a, supplier_, "4")["id"];
    const std::string other = confirmed_purchase_order(a, supplier_, "4")["id"];
    payment(a, "25", true, json::array({allocation(order, "25")}));
    const std::string draft = payment(b, "30", false, json::array());
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const auto allocated = a.command(
        "finance_allocate_transaction",
        {{"req",
          {{"id", draft},
           {"version", answered(a, "finance_get_transaction", {{"id", draft}})["version"]},
           {"allocations", json::array({allocation(order, "20")})}}}});
    ASSERT_TRUE(allocated.ok) << allocated.json_text;
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_EQ(a.queue_size(), 0);
    const auto post = [&](Device& d, const json& to) {
      return d.command(
          "finance_update_transaction",
          {{"req",
            {{"id", draft},
             {"txDate", "2026-03-02"},
             {"partyType", "supplier"},
             {"partyId", supplier_},
             {"locationId", location_},
             {"amount", "30"},
             {"method", "cash"},
             {"status", "posted"},
             {"version", answered(d, "finance_get_transaction", {{"id", draft}})["version"]},
             {"allocations", to}}}});
    };
    const auto posted = post(b, elsewhere ? json::array({allocation(other, "10")}) : json::array());
    ASSERT_TRUE(posted.ok) << posted.json_text;
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(b, draft, "SYNC_LIMIT_CONFLICT"));
    const auto kept =
        server_live("transactions", [&](const json& row) { return row["id"] == draft; });
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["status"], "draft");
    const auto on_server = server_live(
        "transaction_allocations", [&](const json& row) { return row["transaction_id"] == draft; });
    ASSERT_EQ(on_server.size(), 1u);
    EXPECT_EQ(on_server[0]["applies_to_id"], order);
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      const json held = answered(*d, "finance_get_transaction", {{"id", draft}});
      EXPECT_EQ(held["status"], "draft");
      ASSERT_EQ(held["allocations"].size(), 1u) << held.dump();
      EXPECT_EQ(held["allocations"][0]["appliesToId"], order);
      EXPECT_EQ(paid(*d, order), "25");
      EXPECT_EQ(paid(*d, other), "0");
      EXPECT_EQ(d->queue_size(), 0);
      const auto again = post(*d, json::array({allocation(order, "20")}));
      EXPECT_FALSE(again.ok);
      EXPECT_NE(again.json_text.find(refusal), std::string::npos) << again.json_text;
    }
  }
}

// A purchase order of 10 at 4 (40) and a draft payment of 32 to the
// supplier allocating 26 of it to the order, synced. A pays 35 of the order
// with another payment; B, apart, posts the draft as 23 with its allocation
// cut to 10, which one PC takes while the order is open (10 of 40), and
// which a PC that knows of A's 35 refuses. The server refused the cut
// allocation as past the order's total and took the post, under the
// allocation of 26 it kept: a payment of 23 allocating 26, posted, the
// order paid 61 of 40 on the server and both PCs. B's post is refused
// SYNC_LIMIT_CONFLICT with its allocation, again when retried; once B
// discards, the payment stays the draft of 32 allocating 26 everywhere, the
// order paid 35, and B's post is refused on either PC as one PC refuses it.
TEST_P(SyncSideEffectsTest, ADraftPostedApartWithItsAllocationCutPastATotalIsRefusedWhole) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto allocation = [](const std::string& order, const std::string& amount) {
    return json{{"appliesToType", "purchase_order"}, {"appliesToId", order}, {"amount", amount}};
  };
  const auto payment = [&](Device& d, const std::string& amount, bool post, const json& to) {
    return answered(d, "finance_create_transaction",
                    {{"req",
                      {{"txType", "out"},
                       {"partyType", "supplier"},
                       {"partyId", supplier_},
                       {"locationId", location_},
                       {"txDate", "2026-03-02"},
                       {"amount", amount},
                       {"method", "cash"},
                       {"post", post},
                       {"allocations", to}}}})["id"]
        .get<std::string>();
  };
  const auto figure = [](const json& v) {
    return Decimal::to_text(db::parse_decimal_text(v.get<std::string>()).value().normalized());
  };
  const std::string order = confirmed_purchase_order(a, supplier_, "4")["id"];
  const std::string draft = payment(a, "32", false, json::array({allocation(order, "26")}));
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  payment(a, "35", true, json::array({allocation(order, "35")}));
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);
  const auto post = [&](Device& d) {
    return d.command(
        "finance_update_transaction",
        {{"req",
          {{"id", draft},
           {"txDate", "2026-03-02"},
           {"partyType", "supplier"},
           {"partyId", supplier_},
           {"locationId", location_},
           {"amount", "23"},
           {"method", "cash"},
           {"status", "posted"},
           {"version", answered(d, "finance_get_transaction", {{"id", draft}})["version"]},
           {"allocations", json::array({allocation(order, "10")})}}}});
  };
  const auto posted = post(b);
  ASSERT_TRUE(posted.ok) << posted.json_text;
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(b, draft, "SYNC_LIMIT_CONFLICT"));
  cycle_both();
  const auto kept =
      server_live("transactions", [&](const json& row) { return row["id"] == draft; });
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["status"], "draft");
  EXPECT_EQ(figure(kept[0]["amount"]), "32");
  const auto on_server = server_live(
      "transaction_allocations", [&](const json& row) { return row["transaction_id"] == draft; });
  ASSERT_EQ(on_server.size(), 1u);
  EXPECT_EQ(figure(on_server[0]["amount"]), "26");
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    const json held = answered(*d, "finance_get_transaction", {{"id", draft}});
    EXPECT_EQ(held["status"], "draft");
    EXPECT_EQ(figure(held["amount"]), "32");
    ASSERT_EQ(held["allocations"].size(), 1u) << held.dump();
    EXPECT_EQ(figure(held["allocations"][0]["amount"]), "26");
    EXPECT_EQ(figure(answered(*d, "trading_get_purchase_order",
                              {{"id", order}})["amounts"]["paid_amount"]),
              "35");
    EXPECT_EQ(d->queue_size(), 0);
    const auto again = post(*d);
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.json_text.find("payment allocation would exceed order total"),
              std::string::npos)
        << again.json_text;
  }
}

// A customer's receipt of 100 kept on account, applied whole to an order of
// 100 on each device while they are apart (a posted receipt allocated; a
// draft one edited to settle the order): B syncs, then A. A's step, the
// receipt's row and its allocation, is refused SYNC_LIMIT_CONFLICT together
// (retried, it is refused again); once A discards it every device and the
// server hold the receipt settling B's order alone, as one device holds it,
// and the receipt applied to both orders is refused on either device as one
// device refuses it.
TEST_P(SyncSideEffectsTest, AReceiptAppliedWholeOnTwoDevicesApartIsAppliedOnce) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto& rule = domain::finance::transaction::kAllocatedWithinAmount;
  const auto allocation = [](const std::string& order) {
    return json{{"appliesToType", "sales_order"}, {"appliesToId", order}, {"amount", "100"}};
  };
  const auto reallocate = [&](Device& d, const std::string& id, const json& allocations) {
    const json held = answered(d, "finance_get_transaction", {{"id", id}});
    return d.command(
        "finance_allocate_transaction",
        {{"req", {{"id", id}, {"version", held["version"]}, {"allocations", allocations}}}});
  };
  const auto edit = [&](Device& d, const std::string& id, const json& allocations) {
    return update_receipt(d, id, "100", "draft", allocations);
  };
  struct Case {
    std::string name;
    bool posted;  // the receipt, made on A
    std::function<Answered(Device&, const std::string&, const json&)> apply;
  };
  const std::vector<Case> cases = {
      {"a posted receipt on account allocated to an order on each device", true, reallocate},
      {"a draft receipt edited to settle an order on each device", false, edit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string receipt = answered(a, "finance_create_transaction",
                                         {{"req",
                                           {{"txType", "in"},
                                            {"partyType", "customer"},
                                            {"partyId", customer_},
                                            {"locationId", location_},
                                            {"txDate", "2026-03-02"},
                                            {"amount", "100"},
                                            {"method", "cash"},
                                            {"post", c.posted}}}})["id"]
                                    .get<std::string>();
    // Two orders of 20 at 5: 100 each.
    std::vector<std::string> orders;
    for (const char* bill : {"R-1", "R-2"})
      orders.push_back(confirmed_sales_order(a, "20", bill)["id"].get<std::string>());
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const auto on_a = c.apply(a, receipt, json::array({allocation(orders[0])}));
    const auto on_b = c.apply(b, receipt, json::array({allocation(orders[1])}));
    ASSERT_TRUE(on_a.ok) << on_a.json_text;
    ASSERT_TRUE(on_b.ok) << on_b.json_text;
    // The allocations of the receipt a device holds: the orders they settle.
    const auto settles = [&](Device& d) {
      std::vector<std::string> out;
      for (const auto& r :
           d.pool().fetch_all("SELECT applies_to_id FROM transaction_allocations WHERE "
                              "transaction_id = $1 AND deleted_at IS NULL ORDER BY applies_to_id",
                              {db::Value::text(receipt)}))
        out.push_back(r.text("applies_to_id"));
      return out;
    };
    const std::string allocated_on_a =
        a.pool()
            .fetch_one(
                "SELECT id FROM transaction_allocations WHERE transaction_id = $1 AND "
                "deleted_at IS NULL",
                {db::Value::text(receipt)})
            .text("id");
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(a.entry(receipt),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    EXPECT_TRUE(server_live(std::string(rule.allocation_table), [&](const json& row) {
                  return row["id"] == allocated_on_a;
                }).empty());
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, allocated_on_a, "SYNC_LIMIT_CONFLICT"));
    const auto on_server = server_live(std::string(rule.allocation_table), [&](const json& row) {
      return row["transaction_id"] == receipt;
    });
    ASSERT_EQ(on_server.size(), 1u);
    EXPECT_EQ(on_server[0]["applies_to_id"], orders[1]);
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      EXPECT_EQ(settles(*d), std::vector<std::string>{orders[1]});
      EXPECT_EQ(d->queue_size(), 0);
      const auto both =
          c.apply(*d, receipt, json::array({allocation(orders[1]), allocation(orders[0])}));
      EXPECT_FALSE(both.ok);
      EXPECT_NE(both.json_text.find(std::string(rule.refusal)), std::string::npos)
          << both.json_text;
    }
  }
}

// A purchase order of 10 at 3, received in full on A and synced; B pays the
// supplier 30, 10 of it to the order, and both sync, so A holds B's payment
// as the server gives it (on PostgreSQL its day as a time stamp,
// "2026-03-02T00:00:00+00:00"); then A pays 30 more, again 10 to the order,
// and corrects the line to 12 (36). The order's room of 16 is taken from
// its oldest payment first: B's goes to 26 and A's stays at 10, on A as it
// corrects, and on the server and B once both sync. Oldest first had read
// the days as texts, and A's day alone ("2026-03-02") came before the
// server's form of the same day: A's newer payment took the 16.
TEST_P(SyncSideEffectsTest, AnOrderGrownOnAPCTakesItsRoomFromItsOldestPaymentPulledOrNot) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json po = confirmed_purchase_order(a, supplier_, "3");
  const std::string order = po["id"];
  answered(a, "trading_receive_purchase_order",
           {{"id", order},
            {"req", {{"items", {{{"itemId", po["items"][0]["id"]}, {"quantity", "10"}}}}}}});
  cycle_both();
  const auto pay = [&](Device& d) {
    return answered(d, "finance_create_transaction",
                    {{"req",
                      {{"txType", "out"},
                       {"partyType", "supplier"},
                       {"partyId", supplier_},
                       {"locationId", location_},
                       {"txDate", "2026-03-02"},
                       {"amount", "30"},
                       {"method", "cash"},
                       {"post", true},
                       {"allocations", json::array({{{"appliesToType", "purchase_order"},
                                                     {"appliesToId", order},
                                                     {"amount", "10"}}})}}}})["id"]
        .get<std::string>();
  };
  const std::string older = pay(b);
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const std::string newer = pay(a);
  line_corrected(a, po, "12");
  // "<older's allocation> <newer's>" to the order.
  const auto allocated = [&](const std::vector<json>& rows) {
    std::map<std::string, std::string> of;
    for (const auto& r : rows)
      if (r["applies_to_id"] == order)
        of[r["transaction_id"]] =
            money(r["amount"].is_string() ? r["amount"] : json(r["amount"].dump()));
    return of[older] + " " + of[newer];
  };
  const auto held_on = [&](Device& d) {
    std::vector<json> rows;
    for (const auto& r : d.pool().fetch_all(
             "SELECT transaction_id, applies_to_id, CAST(amount AS TEXT) AS amount FROM "
             "transaction_allocations WHERE deleted_at IS NULL"))
      rows.push_back({{"transaction_id", r.text("transaction_id")},
                      {"applies_to_id", r.text("applies_to_id")},
                      {"amount", r.text("amount")}});
    return allocated(rows);
  };
  EXPECT_EQ(held_on(a), "26 10");
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  EXPECT_EQ(allocated(server_live("transaction_allocations")), "26 10");
  EXPECT_EQ(held_on(a), "26 10");
  EXPECT_EQ(held_on(b), "26 10");
}

// A customer's receipt of 44 allocated 28 to an order of 10 at 5, synced;
// then, apart, A saves that order at 4 a piece, which takes 12 more of the
// receipt's free money onto it (40 of 44, as one PC refits an order's
// payments to its total), and B moves the receipt's money to another order,
// 27 of it: A syncs, then B. B's removal of the allocation is built on it as
// it was before A's save and loses to the server's copy, so its 27 is more
// than the receipt has left: B's move is refused SYNC_LIMIT_CONFLICT as its
// step, rather than its 27 taken beside the 40 the server keeps (67 of 44).
// Once B discards, the receipt settles 40 of the first order on the server
// and both PCs.
TEST_P(SyncSideEffectsTest, AReceiptMovedApartWhileItsOrderIsSavedSettlesNoMoreThanItIs) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string receipt =
      answered(a, "finance_create_transaction",
               {{"req", customer_receipt(customer_, location_, "44")}})["id"];
  const json first = confirmed_sales_order(a, "10", "M-1");
  const std::string second = confirmed_sales_order(a, "10", "M-2")["id"];
  const auto allocate = [&](Device& d, const std::string& order, const std::string& amount) {
    const json held = answered(d, "finance_get_transaction", {{"id", receipt}});
    return d.command("finance_allocate_transaction",
                     {{"req",
                       {{"id", receipt},
                        {"version", held["version"]},
                        {"allocations", json::array({{{"appliesToType", "sales_order"},
                                                      {"appliesToId", order},
                                                      {"amount", amount}}})}}}});
  };
  ASSERT_TRUE(allocate(a, first["id"], "28").ok);
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  json req = sales_order_update(answered(a, "trading_get_sales_order", {{"id", first["id"]}}),
                                json::object());
  req["items"][0]["unitPrice"] = "4";
  answered(a, "trading_update_sales_order", {{"id", first["id"]}, {"req", req}});
  const auto moved = allocate(b, second, "27");
  ASSERT_TRUE(moved.ok) << moved.json_text;
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  // B's move is refused whole, as its step: the receipt's row and both of
  // its allocation changes.
  EXPECT_EQ(b.entry(receipt),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  for (int left = 20; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  // "<order> <amount>; ..." of the receipt's live allocations.
  const auto settles = [&](const std::vector<json>& rows) {
    std::map<std::string, std::string> by_order;
    for (const auto& r : rows) by_order[r["applies_to_id"]] = money(r["amount"]);
    std::string out;
    for (const auto& [order, amount] : by_order) out += order + " " + amount + "; ";
    return out;
  };
  const auto on_server = server_live("transaction_allocations",
                                     [&](const json& r) { return r["transaction_id"] == receipt; });
  const std::string kept = first["id"].get<std::string>() + " 40; ";
  EXPECT_EQ(settles(on_server), kept);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    std::vector<json> rows;
    for (const auto& r : d->pool().fetch_all(
             "SELECT applies_to_id, CAST(amount AS TEXT) AS amount FROM transaction_allocations "
             "WHERE transaction_id = $1 AND deleted_at IS NULL",
             {db::Value::text(receipt)}))
      rows.push_back({{"applies_to_id", r.text("applies_to_id")}, {"amount", r.text("amount")}});
    EXPECT_EQ(settles(rows), kept);
  }
}

// The same saves apart, where B, having moved the receipt's money off the
// first order, takes another receipt of 20 for it, which on B's copy is
// paid nothing: A syncs, then B. B's removal of the first allocation loses
// to the server's copy, which A's save took to 40, so the first order stays
// paid 40 of its 40 there, and B's 20 would take it to 60: it is refused
// SYNC_LIMIT_CONFLICT, judged by the allocations that stay, not as if the
// removal stood. Once B discards what waits, the first order is paid 40 on
// the server and both PCs, and B's receipt of 20 settles nothing.
TEST_P(SyncSideEffectsTest, AReceiptForAnOrderWhosePaymentWasMovedApartIsJudgedByWhatStays) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto receipt = [&](Device& d, const std::string& amount, const json& allocations) {
    return d.command("finance_create_transaction", {{"req",
                                                     {{"txType", "in"},
                                                      {"partyType", "customer"},
                                                      {"partyId", customer_},
                                                      {"locationId", location_},
                                                      {"txDate", "2026-03-02"},
                                                      {"amount", amount},
                                                      {"method", "cash"},
                                                      {"allocations", allocations},
                                                      {"post", true}}}});
  };
  const std::string first = confirmed_sales_order(a, "10", "M-1")["id"];
  const std::string second = confirmed_sales_order(a, "10", "M-2")["id"];
  const auto to = [](const std::string& order, const std::string& amount) {
    return json::array(
        {{{"appliesToType", "sales_order"}, {"appliesToId", order}, {"amount", amount}}});
  };
  const auto made = receipt(a, "44", to(first, "28"));
  ASSERT_TRUE(made.ok) << made.json_text;
  const std::string moved_receipt = json::parse(made.json_text)["id"];
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  json req =
      sales_order_update(answered(a, "trading_get_sales_order", {{"id", first}}), json::object());
  req["items"][0]["unitPrice"] = "4";
  answered(a, "trading_update_sales_order", {{"id", first}, {"req", req}});
  const json held = answered(b, "finance_get_transaction", {{"id", moved_receipt}});
  const auto moved = b.command(
      "finance_allocate_transaction",
      {{"req",
        {{"id", moved_receipt}, {"version", held["version"]}, {"allocations", to(second, "27")}}}});
  ASSERT_TRUE(moved.ok) << moved.json_text;
  const auto late = receipt(b, "20", to(first, "20"));
  ASSERT_TRUE(late.ok) << late.json_text;
  const std::string late_receipt = json::parse(late.json_text)["id"];
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const std::string late_allocation =
      b.pool()
          .fetch_one("SELECT id FROM transaction_allocations WHERE transaction_id = $1",
                     {db::Value::text(late_receipt)})
          .text("id");
  EXPECT_EQ(b.entry(late_allocation),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  for (int left = 20; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  // "<receipt's amount> <allocated>; ..." of the first order's live
  // allocations, by receipt.
  const auto paid = [&](const std::vector<json>& rows) {
    std::map<std::string, std::string> by_receipt;
    for (const auto& r : rows)
      by_receipt[r["transaction_id"] == moved_receipt ? "44" : "20"] = money(r["amount"]);
    std::string out;
    for (const auto& [of, amount] : by_receipt) out += of + " " + amount + "; ";
    return out;
  };
  const auto on_first = [&](const json& r) {
    return r["applies_to_type"] == "sales_order" && r["applies_to_id"] == first;
  };
  EXPECT_EQ(paid(server_live("transaction_allocations", on_first)), "44 40; ");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    std::vector<json> rows;
    for (const auto& r : d->pool().fetch_all(
             "SELECT transaction_id, applies_to_type, applies_to_id, CAST(amount AS TEXT) AS "
             "amount FROM transaction_allocations WHERE deleted_at IS NULL"))
      if (r.text("applies_to_id") == first)
        rows.push_back(
            {{"transaction_id", r.text("transaction_id")}, {"amount", r.text("amount")}});
    EXPECT_EQ(paid(rows), "44 40; ");
    EXPECT_EQ(
        money(answered(*d, "trading_get_sales_order", {{"id", first}})["amounts"]["paid_amount"]),
        "40");
  }
}

// A customer (supplier) kept from its delete while in use: a new one synced
// to both devices, sold to (bought from) on A while B deletes it; A syncs,
// then B. B's delete is refused SYNC_STATE_CONFLICT (retried, it is refused
// again); once B discards it, the party is live on the server and both
// devices beside the order that names it, and its delete is refused on
// either device as one device refuses it.
TEST_P(SyncSideEffectsTest, APartyUsedOnOneDeviceWhileTheOtherDeletesItStays) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  struct Case {
    std::function<std::string()> make;                   // the party, on A
    std::function<std::string(const std::string&)> use;  // its order, on A
    std::string remove;                                  // the delete command
    std::string refusal;                                 // one device's text
  };
  const std::map<std::string, Case> cases = {
      {"customers",
       {[&] {
          return answered(a, "trading_create_customer",
                          {{"req",
                            {{"name", "Naveed Stores"},
                             {"customerType", "retail"},
                             {"contact", json::object()},
                             {"invoiceNumbers", json::array()},
                             {"creditLimit", "0"}}}})["id"]
              .get<std::string>();
        },
        [&](const std::string& party) {
          return testing::confirmed_sales_order(a, party, location_, product_, "2", "N-1")["id"]
              .get<std::string>();
        },
        "trading_delete_customer", "\"code\":\"CONFLICT\""}},
      {"suppliers",
       {[&] {
          return answered(a, "trading_create_supplier",
                          {{"req",
                            {{"name", "Faisal Packaging"},
                             {"contact", json::object()},
                             {"paymentTermsDays", 30},
                             {"currencyCode", "PKR"}}}})["id"]
              .get<std::string>();
        },
        [&](const std::string& party) {
          return confirmed_purchase_order(a, party, "4")["id"].get<std::string>();
        },
        "trading_delete_supplier", "\"code\":\"CONFLICT\""}},
  };
  // The parties' rules (every rule, in both orders:
  // ARecordUsedOnOneDeviceWhileTheOtherDeletesItStaysOrTheUseIsRefused).
  for (const char* parties : {"customers", "suppliers"}) {
    const std::string table(parties);
    SCOPED_TRACE(table);
    ASSERT_NE(domain::shared::lifecycle::in_use_of(table), nullptr);
    const auto c = cases.find(table);
    const std::string party = c->second.make();
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const std::string order = c->second.use(party);
    answered(b, c->second.remove, {{"id", party}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(b, party, "SYNC_STATE_CONFLICT"));
    EXPECT_EQ(server_live(table, [&](const json& row) { return row["id"] == party; }).size(), 1u);
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      EXPECT_EQ(d->queue_size(), 0);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM " + table +
                                   " WHERE id = $1 AND deleted_at IS NULL",
                               {db::Value::text(party)})
                    .i64("n"),
                1)
          << "the party stays";
      EXPECT_TRUE(d->pool()
                      .fetch_optional("SELECT 1 AS n FROM " +
                                          std::string(table == "customers" ? "sales_orders"
                                                                           : "purchase_orders") +
                                          " WHERE id = $1 AND deleted_at IS NULL",
                                      {db::Value::text(order)})
                      .has_value())
          << "its order stays";
      const auto again = d->command(c->second.remove, {{"id", party}});
      EXPECT_FALSE(again.ok);
      EXPECT_NE(again.json_text.find(c->second.refusal), std::string::npos) << again.json_text;
    }
  }
}

// Every record a command keeps from its delete while other rows use it,
// walked from the declarations, in both orders. A record synced to both
// devices is used on A (shares issued to a holder or in a class, 4 pieces
// received into a location, a delivery planned with a driver, a product
// paid by a commission rule) while B deletes it. A syncs, then B: B's delete is refused
// SYNC_STATE_CONFLICT with the delete's own text, again when retried; once B discards it, the
// record is live on the server and both devices beside its use, and its
// delete is refused on either device in the same words. B syncs, then A: A's
// use is refused SYNC_PARENT_DELETED with the rows of its step (the receipt's
// order and line), again when retried; once A discards it, the record is
// deleted everywhere and nothing used it, as on one device (no stock at the
// location, the order line received 0, no posted shares, no delivery, no
// product naming the rule).
// A makes a unit, Box; B, which has not pulled it, is asked to delete it by
// its id (a list read before, another device's record): B holds no Box and
// deletes nothing, so nothing of it goes to the server. Once both sync Box is
// live on the server and both devices, as A made it; before, B's deletion
// reached the server first and A's Box, refused against it, stayed live on A
// alone.
TEST_P(SyncSideEffectsTest, AUnitDeletedOnADeviceThatNeverHeldItStaysWhereItWasMade) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string box = answered(a, "catalog_create_uom_unit",
                                   {{"req",
                                     {{"code", "BOX"},
                                      {"name", "Box"},
                                      {"symbol", ""},
                                      {"dimensionKind", "count"},
                                      {"status", "active"},
                                      {"precisionScale", 2}}}})["id"]
                              .get<std::string>();
  answered(b, "catalog_delete_uom_unit", {{"id", box}});
  EXPECT_EQ(b.entry(box), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  cycle_both();
  EXPECT_EQ(server_live("unit_catalog", [&](const json& r) { return r["id"] == box; }).size(), 1u);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    const auto row = d->pool().fetch_optional(
        "SELECT deleted_at IS NULL AS live FROM unit_catalog WHERE id = $1",
        {db::Value::text(box)});
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(row->boolean("live"));
  }
}

// A new unit, Box, synced to both; A counts the blend in boxes of 12 and
// syncs; B, which has not pulled that, deletes Box (no product of its counts
// in it) and syncs. One device deletes no unit a product counts in, and
// neither does the server: B's delete is refused SYNC_STATE_CONFLICT, and
// once B discards it Box is live with the blend's box on the server and both
// devices, where B refuses its delete as one device does.
TEST_P(SyncSideEffectsTest, AUnitDeletedApartWhileTheOtherCountsAProductInItStays) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string box = answered(a, "catalog_create_uom_unit",
                                   {{"req",
                                     {{"code", "BOX"},
                                      {"name", "Box"},
                                      {"symbol", ""},
                                      {"dimensionKind", "count"},
                                      {"status", "active"},
                                      {"precisionScale", 2}}}})["id"]
                              .get<std::string>();
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const std::string edge = box_of_blend(a, box);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  answered(b, "catalog_delete_uom_unit", {{"id", box}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.entry(box),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  answered(b, "discard_sync_queue_item", {{"id", b.entry_id(box)}});
  cycle_both();

  const auto live = [](const std::vector<json>& rows) { return rows.size(); };
  EXPECT_EQ(live(server_live("unit_catalog", [&](const json& r) { return r["id"] == box; })), 1u);
  EXPECT_EQ(live(server_live("product_uom_edge", [&](const json& r) { return r["id"] == edge; })),
            1u);
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    for (const auto& [table, id] :
         {std::pair{"unit_catalog", box}, std::pair{"product_uom_edge", edge}})
      EXPECT_TRUE(d->pool()
                      .fetch_one(std::string("SELECT deleted_at IS NULL AS live FROM ") + table +
                                     " WHERE id = $1",
                                 {db::Value::text(id)})
                      .boolean("live"))
          << table;
  }
  const auto again = b.command("catalog_delete_uom_unit", {{"id", box}});
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.json_text.find("Unit is in use and cannot be deleted"), std::string::npos)
      << again.json_text;
}

// A record synced to both whose use B ends apart, on a copy the server will
// not take, and then deletes, as one device lets it once nothing uses it:
// - Box, the blend counted in it; A counts the blend in boxes of 10 and syncs;
//   B, not pulled, removes the blend's box (its copy of 12 now older than the
//   server's) and deletes Box. The removal is refused SYNC_CONFLICT, so the
//   blend still counts in Box on the server, and so is the delete, as one
//   device refuses it: once B discards both, Box and the blend's box of 10
//   are live everywhere.
// - A shop holding 2 pieces; A drafts a transfer from Main and syncs, taking
//   the next transfer number; B, not pulled, sends the shop's 2 back to Main
//   by a transfer of that number (made, dispatched, received) and deletes the
//   shop. The transfer waits for a new number, so the shop still holds its 2
//   on the server, and the delete is refused; the transfer goes renumbered
//   at B's next sync, and the delete retried then is taken: the shop deleted
//   everywhere, holding nothing.
// Before, the server judged each delete by the push's rows as sent, the
// refused removal and the waiting transfer among them, and took it: Box
// deleted with the blend counting in it, the shop deleted with its 2 pieces
// (the renumbered transfer refused SYNC_PARENT_DELETED).
TEST_P(SyncSideEffectsTest, ADeleteApartIsJudgedByTheRowsTheServerTakesWithIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto transfer = [&](Device& d, const std::string& from, const std::string& to,
                            const std::string& quantity, bool moved) {
    const json t = answered(
        d, "inv_create_transfer",
        {{"req",
          {{"fromLocationId", from},
           {"toLocationId", to},
           {"lineItems",
            json::array(
                {json{{"productId", product_}, {"unitId", unit_}, {"quantity", quantity}}})}}}});
    if (moved) {
      answered(d, "inv_dispatch_transfer", {{"id", t["id"]}});
      answered(d, "inv_receive_transfer", {{"id", t["id"]}});
    }
    return t["id"].get<std::string>();
  };
  const auto server_stock = [&](const std::string& location) {
    Decimal sum;
    for (const auto& m : server_live("inventory_ledger", [&](const json& r) {
           return r["location_id"] == location && r["product_id"] == product_;
         }))
      sum += db::parse_decimal_text(m["quantity"].get<std::string>()).value();
    return Decimal::to_text(sum.normalized());
  };
  const auto live_on = [&](Device* d, const std::string& table, const std::string& id) {
    if (d == nullptr)
      return server_live(table, [&](const json& r) { return r["id"] == id; }).size() == 1;
    return d->pool()
               .fetch_one(
                   "SELECT COUNT(*) AS n FROM " + table + " WHERE id = $1 AND deleted_at IS NULL",
                   {db::Value::text(id)})
               .i64("n") == 1;
  };
  const auto cycled = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };

  // Each case on its own: a fatal failure of one leaves the other to run.
  const auto unit_case = [&] {
    SCOPED_TRACE("a unit whose edge is removed on an older copy");
    const std::string box = answered(a, "catalog_create_uom_unit",
                                     {{"req",
                                       {{"code", "BOX"},
                                        {"name", "Box"},
                                        {"symbol", ""},
                                        {"dimensionKind", "count"},
                                        {"status", "active"},
                                        {"precisionScale", 2}}}})["id"]
                                .get<std::string>();
    const std::string edge = box_of_blend(a, box);
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    product_unit_edge(a, blend_, box, "10");
    cycled(a);
    answered(b, "catalog_remove_product_uom_edge", {{"id", edge}});
    answered(b, "catalog_delete_uom_unit", {{"id", box}});
    cycled(b);
    EXPECT_EQ(b.entry(edge), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
        b, box, "SYNC_STATE_CONFLICT",
        "This unit is in use on the server (its product uom edge name it): another device used "
        "it first, and a unit in use is not deleted",
        {"SYNC_CONFLICT"}));
    for (Device* d : {static_cast<Device*>(nullptr), &a, &b}) {
      SCOPED_TRACE(d == nullptr ? "server" : d == &a ? "A" : "B");
      if (d != nullptr) {
        EXPECT_EQ(d->queue_size(), 0);
      }
      EXPECT_TRUE(live_on(d, "unit_catalog", box));
      ASSERT_TRUE(live_on(d, "product_uom_edge", edge));
      const std::string factor =
          d == nullptr
              ? server_live("product_uom_edge",
                            [&](const json& r) { return r["id"] == edge; })[0]["to_stock_factor"]
                    .get<std::string>()
              : d->pool()
                    .fetch_one(
                        "SELECT CAST(to_stock_factor AS TEXT) AS f FROM product_uom_edge "
                        "WHERE id = $1",
                        {db::Value::text(edge)})
                    .text("f");
      EXPECT_EQ(Decimal::to_text(db::parse_decimal_text(factor).value().normalized()), "10");
    }
  };
  const auto shop_case = [&] {
    SCOPED_TRACE("a shop emptied by a transfer waiting for its number");
    const std::string shop = store_location(a, "Shop 1");
    transfer(a, location_, shop, "2", true);
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    transfer(a, location_, second_, "1", false);
    cycled(a);
    const std::string back = transfer(b, shop, location_, "2", true);
    answered(b, "inv_delete_location", {{"id", shop}});
    cycled(b);
    ASSERT_EQ(b.entry(shop),
              std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    EXPECT_EQ(b.pool()
                  .fetch_one("SELECT last_error_message AS m FROM sync_outbox WHERE record_id = $1",
                             {db::Value::text(shop)})
                  .text("m"),
              "Location has inventory: 1 products must be transferred before deleting");
    EXPECT_EQ(server_stock(shop), "2");
    cycled(b);
    EXPECT_EQ(b.entry(back), std::nullopt);
    EXPECT_EQ(server_stock(shop), "0");
    answered(b, "retry_sync_queue_item", {{"id", b.entry_id(shop)}});
    cycled(b);
    cycle_both();
    for (Device* d : {static_cast<Device*>(nullptr), &a, &b}) {
      SCOPED_TRACE(d == nullptr ? "server" : d == &a ? "A" : "B");
      EXPECT_FALSE(live_on(d, "locations", shop));
      EXPECT_TRUE(live_on(d, "stock_transfers", back));
      if (d == nullptr) continue;
      EXPECT_EQ(d->queue_size(), 0);
      const std::string held = stock_at(*d, shop);
      EXPECT_TRUE(held == "-" || held == "0") << held;
    }
    EXPECT_EQ(server_stock(shop), "0");
  };
  unit_case();
  shop_case();
}

// A shop with nothing in it, synced to both; A drafts a document there and
// syncs: a broken piece set aside (a damage case), the blend to be made of
// a piece (a production order), or two pieces delivered from Main to be
// taken back in at the shop (a sales return). B deletes the shop, which
// holds nothing, and syncs; A, which has not pulled that, writes the piece
// off, posts the order, or approves and completes the return. The server
// takes no stock movement at a place deleted, so A's movement is refused
// SYNC_PARENT_DELETED, and with it the document's move it is the goods of
// (one step), retried or not, and the return's credit note; once A discards
// them the document is a draft that moved nothing, on the server and both
// devices, as the shop's deletion leaves it.
TEST_P(SyncSideEffectsTest, GoodsMovedApartAtAPlaceDeletedAreRefusedWithTheirDocumentsMove) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  struct Case {
    const char* table;
    std::function<std::string(const std::string& shop)> draft;  // on A
    std::function<void(const std::string& id)> move;            // on A
  };
  const std::vector<Case> cases = {
      {"damage_cases",
       [&](const std::string& shop) {
         return answered(a, "returns_create_damage_case",
                         {{"req",
                           {{"kind", "in_house"},
                            {"locationId", shop},
                            {"damageDate", "2026-03-06"},
                            {"reason", "broken"},
                            {"items",
                             {{{"productId", product_},
                               {"unitId", unit_},
                               {"stockQuantity", "1"}}}}}}})["id"]
             .get<std::string>();
       },
       [&](const std::string& id) {
         answered(a, "returns_complete_damage_case", {{"id", id}});
       }},
      {"production_orders",
       [&](const std::string& shop) {
         return answered(a, "create_production_order",
                         {{"req",
                           {{"locationId", shop},
                            {"productionDate", "2026-03-05"},
                            {"outputProductId", blend_},
                            {"outputUnitId", unit_},
                            {"outputQuantity", "1"},
                            {"lineItems", json::array({{{"lineKind", "input"},
                                                        {"productId", product_},
                                                        {"unitId", unit_},
                                                        {"stockQuantity", "1"}}})}}}})["id"]
             .get<std::string>();
       },
       [&](const std::string& id) {
         answered(a, "post_production_order", {{"id", id}});
       }},
      {"sales_returns",
       [&](const std::string& shop) {
         // Two pieces delivered from Main, taken back in at the shop.
         const json order = confirmed_sales_order(a, "2", "R-1");
         const auto& line = order["items"][0];
         const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
         const json delivery = answered(a, "logistics_create_delivery",
                                        {{"req",
                                          {{"salesOrderId", order["id"]},
                                           {"customerId", customer_},
                                           {"fromLocationId", location_},
                                           {"driverId", driver["id"]},
                                           {"items",
                                            {{{"productId", line["productId"]},
                                              {"unitId", line["unitId"]},
                                              {"salesOrderItemId", line["id"]},
                                              {"stockQuantity", "2"}}}}}}});
         answered(a, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
         answered(a, "logistics_mark_delivery_delivered", {{"id", delivery["id"]}});
         return answered(a, "returns_create_sales_return",
                         {{"req",
                           {{"customerId", customer_},
                            {"locationId", shop},
                            {"returnDate", "2026-03-10"},
                            {"reason", "Wrong size"},
                            {"items",
                             {{{"productId", product_},
                               {"salesOrderItemId", line["id"]},
                               {"stockQuantity", "2"},
                               {"unitPrice", "5"},
                               {"condition", "good"},
                               {"restockAction", "restock"}}}}}}})["id"]
             .get<std::string>();
       },
       [&](const std::string& id) {
         answered(a, "returns_approve_sales_return", {{"id", id}});
         answered(a, "returns_complete_sales_return", {{"id", id}});
       }},
  };
  int shops = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string shop = store_location(a, "Shop " + std::to_string(++shops));
    const std::string id = c.draft(shop);
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    answered(b, "inv_delete_location", {{"id", shop}});
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    c.move(id);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, id, "SYNC_PARENT_DELETED"));

    EXPECT_EQ(server_movements(id), std::vector<std::string>{});
    EXPECT_EQ(
        server_live("transactions", [&](const json& r) { return r["reference_id"] == id; }).size(),
        0u);
    const auto held = server_live(c.table, [&](const json& r) { return r["id"] == id; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["status"], "draft");
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(d->queue_size(), 0);
      EXPECT_EQ(d->pool()
                    .fetch_one(std::string("SELECT status FROM ") + c.table + " WHERE id = $1",
                               {db::Value::text(id)})
                    .text("status"),
                "draft");
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger WHERE deleted_at IS "
                               "NULL AND (reference_id = $1 OR location_id = $2)",
                               {db::Value::text(id), db::Value::text(shop)})
                    .i64("n"),
                0);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM transactions WHERE deleted_at IS NULL "
                               "AND reference_id = $1",
                               {db::Value::text(id)})
                    .i64("n"),
                0);
    }
  }
}

// A shop with one employee, Sana, synced to both. A deletes the shop (it
// holds no stock, and an employee keeps no place from its delete) and syncs,
// then renames Sana, whose place is the shop as before, and syncs. The
// server takes the rename as A took it: the row names the shop as the
// server's copy of it already did, no new use of a place gone. Nothing is
// left failed on A, and the server and B hold the rename at the deleted
// shop.
TEST_P(SyncSideEffectsTest, ARowNamingAPlaceDeletedSinceTakesItsOtherChanges) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string shop = store_location(a, "Shop 1");
  const std::string sana = answered(a, "hr_create_employee",
                                    {{"req", {{"fullName", "Sana"}, {"locationId", shop}}}})["id"]
                               .get<std::string>();
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  answered(a, "inv_delete_location", {{"id", shop}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);
  const json held = answered(a, "hr_get_employee", {{"id", sana}});
  answered(a, "hr_update_employee",
           {{"id", sana}, {"req", {{"fullName", "Sana Malik"}, {"version", held["version"]}}}});
  cycle_both();

  EXPECT_EQ(a.entry(sana), std::nullopt);
  const auto on_server = server_live("employees", [&](const json& r) { return r["id"] == sana; });
  ASSERT_EQ(on_server.size(), 1u);
  EXPECT_EQ(on_server[0]["full_name"], "Sana Malik");
  EXPECT_EQ(on_server[0]["location_id"], shop);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    const auto row = d->pool().fetch_one(
        "SELECT full_name, location_id FROM employees WHERE id = $1", {db::Value::text(sana)});
    EXPECT_EQ(row.text("full_name"), "Sana Malik");
    EXPECT_EQ(row.text("location_id"), shop);
  }
}

// A new unit, Box, synced to both. B deletes it (no product of its counts in
// it) and syncs; A, which has not pulled that, counts the tea in boxes of 12
// and posts the blend made of a box of tea, and syncs. The server takes no
// row in a unit it holds deleted, so A's box of tea and the order's line in
// it are refused SYNC_PARENT_DELETED, and with them the rest of the posting
// (one step): the order and the stock it moved, retried or not. Once A
// discards them no order is anywhere and the stock is what it was, as on
// one device, which posts no order without its input.
TEST_P(SyncSideEffectsTest, AProductionPostedApartInAUnitDeletedIsRefusedWhole) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string box = answered(a, "catalog_create_uom_unit",
                                   {{"req",
                                     {{"code", "BOX"},
                                      {"name", "Box"},
                                      {"symbol", ""},
                                      {"dimensionKind", "count"},
                                      {"status", "active"},
                                      {"precisionScale", 2}}}})["id"]
                              .get<std::string>();
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const auto stock = [&](Device& d, const std::string& product) {
    const auto text = d.on_hand(product, location_);
    return text ? Decimal::to_text(db::parse_decimal_text(*text).value().normalized()) : "0";
  };
  const std::string tea = stock(a, product_);
  const std::string blend = stock(a, blend_);
  answered(b, "catalog_delete_uom_unit", {{"id", box}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  product_unit_edge(a, product_, box, "12");
  const std::string order =
      answered(a, "create_and_post_production_order",
               {{"req",
                 {{"locationId", location_},
                  {"productionDate", "2026-03-05"},
                  {"outputProductId", blend_},
                  {"outputUnitId", unit_},
                  {"outputQuantity", "12"},
                  {"lineItems", json::array({{{"lineKind", "input"},
                                              {"productId", product_},
                                              {"unitId", box},
                                              {"stockQuantity", "1"}}})}}}})["order"]["id"]
          .get<std::string>();
  ASSERT_NE(stock(a, product_), tea);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, order, "SYNC_PARENT_DELETED"));

  EXPECT_TRUE(
      server_live("production_orders", [&](const json& r) { return r["id"] == order; }).empty());
  EXPECT_EQ(server_movements(order), std::vector<std::string>{});
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger WHERE deleted_at IS NULL "
                             "AND reference_id = $1",
                             {db::Value::text(order)})
                  .i64("n"),
              0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM production_orders WHERE deleted_at IS "
                             "NULL AND id = $1",
                             {db::Value::text(order)})
                  .i64("n"),
              0);
    EXPECT_EQ(stock(*d, product_), tea);
    EXPECT_EQ(stock(*d, blend_), blend);
  }
}

// Five of the blend made of five of tea at Main and posted on A, synced to
// both. B writes three of the blend off by hand and syncs; A, which has not
// pulled that, cancels the order, its five still there as A holds them, and
// syncs. One device cancels no order whose output is not all there to take
// back ("Insufficient stock"), and neither does the server: A's cancel is
// refused SYNC_STATE_CONFLICT with the stock it moved back, retried or not,
// and once A discards them the order is posted with two of the blend and 95
// of tea at Main, on the server and both devices, where A refuses the cancel
// as one device does; the stock is never taken below nothing. With three of
// the blend back, A's cancel is taken, its movements under identities past
// the ones it discarded, which B never held: B pulls them as the cancel's
// and keeps the posting's movements they undo, as on one device.
TEST_P(SyncSideEffectsTest, AProductionCancelledApartPastItsOutputOnHandIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string order =
      answered(a, "create_and_post_production_order",
               {{"req",
                 {{"locationId", location_},
                  {"productionDate", "2026-03-05"},
                  {"outputProductId", blend_},
                  {"outputUnitId", unit_},
                  {"outputQuantity", "5"},
                  {"lineItems", json::array({{{"lineKind", "input"},
                                              {"productId", product_},
                                              {"unitId", unit_},
                                              {"stockQuantity", "5"}}})}}}})["order"]["id"]
          .get<std::string>();
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  answered(b, "inv_create_adjustment",
           {{"req",
             {{"productId", blend_},
              {"locationId", location_},
              {"adjustmentType", "remove"},
              {"quantity", "3"},
              {"unitId", unit_},
              {"auditNote", "spilt"}}}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  answered(a, "cancel_production_order", {{"id", order}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, order, "SYNC_STATE_CONFLICT"));

  const auto held =
      server_live("production_orders", [&](const json& r) { return r["id"] == order; });
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["status"], "posted");
  EXPECT_EQ(server_movements(order).size(), 2u);
  const auto stock = [&](Device& d, const std::string& product) {
    const auto text = d.on_hand(product, location_);
    return text ? Decimal::to_text(db::parse_decimal_text(*text).value().normalized()) : "0";
  };
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT status FROM production_orders WHERE id = $1",
                             {db::Value::text(order)})
                  .text("status"),
              "posted");
    EXPECT_EQ(stock(*d, blend_), "2");
    EXPECT_EQ(stock(*d, product_), "95");
  }
  const auto again = a.command("cancel_production_order", {{"id", order}});
  EXPECT_FALSE(again.ok);

  // Three of the blend back at Main: A's cancel is taken, all the blend out
  // and all the tea back, once.
  answered(b, "inv_create_adjustment",
           {{"req",
             {{"productId", blend_},
              {"locationId", location_},
              {"adjustmentType", "add"},
              {"quantity", "3"},
              {"unitId", unit_},
              {"auditNote", "found"}}}});
  cycle_both();
  answered(a, "cancel_production_order", {{"id", order}});
  cycle_both();
  EXPECT_EQ(server_movements(order).size(), 4u);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A, cancelled" : "B, cancelled");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(stock(*d, blend_), "0");
    EXPECT_EQ(stock(*d, product_), "100");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger WHERE deleted_at IS NULL "
                             "AND reference_id = $1",
                             {db::Value::text(order)})
                  .i64("n"),
              4);
  }
}

TEST_P(SyncSideEffectsTest, ARecordUsedOnOneDeviceWhileTheOtherDeletesItStaysOrTheUseIsRefused) {
  namespace lifecycle = domain::shared::lifecycle;
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto version_of = [](Device& d, const std::string& table, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM " + table + " WHERE id = $1", {db::Value::text(id)})
        .i64("version");
  };
  const auto count = [](Device& d, const std::string& sql, const std::string& id) {
    return std::to_string(d.pool().fetch_one(sql, {db::Value::text(id)}).i64("n"));
  };
  const std::string share_class =
      answered(a, "share_class_create", {{"req", {{"name", "Ordinary"}, {"parValue", "1"}}}})["id"]
          .get<std::string>();
  const auto holder_named = [&](const std::string& name) {
    return answered(
               a, "equity_holder_create",
               {{"req", {{"name", name}, {"holderType", "person"}, {"isCofounder", false}}}})["id"]
        .get<std::string>();
  };
  const std::string holder = holder_named("Amina");
  // 100 shares issued and posted on `d`: the transaction.
  const auto issued = [&](Device& d, const std::string& to, const std::string& in) {
    const json t = answered(d, "equity_transaction_create",
                            {{"req",
                              {{"txType", "issue"},
                               {"txDate", "2026-03-01"},
                               {"shareClassId", in},
                               {"toHolderId", to},
                               {"shares", "100"}}}});
    answered(
        d, "equity_transaction_approve",
        {{"req", {{"id", t["id"]}, {"version", version_of(d, "equity_transactions", t["id"])}}}});
    return t["id"].get<std::string>();
  };
  const auto posted_naming = [&](const std::string& column) {
    return [&, column](Device* d, const std::string& id) {
      if (d == nullptr)
        return std::to_string(server_live("equity_transactions", [&](const json& r) {
                                return r["status"] == "posted" && r[column] == id;
                              }).size());
      return count(*d,
                   "SELECT COUNT(*) AS n FROM equity_transactions WHERE deleted_at IS NULL AND "
                   "status = 'posted' AND " +
                       column + " = $1",
                   id);
    };
  };
  const auto versioned = [&](const char* command, const char* table) {
    return [&, command, table](Device& d, const std::string& id) {
      return d.command(command, {{"id", id}, {"version", version_of(d, table, id)}});
    };
  };
  // The order a receipt into a location is for, by location.
  std::map<std::string, json> orders;
  // The planned delivery a driver is given, by driver.
  std::map<std::string, std::string> deliveries;
  int rules = 0;      // the commission rules made
  int units = 0;      // the units made
  int positions = 0;  // the display positions made
  struct Case {
    std::function<std::string()> make;                               // the record, on A
    std::function<std::string(Device&, const std::string&)> use;     // its use: the row refused
    std::function<Answered(Device&, const std::string&)> remove;     // the delete command
    std::function<std::string(Device*, const std::string&)> figure;  // what uses it (server: null)
    std::string used;                                                // the figure once used
    std::string refusal;                                             // the delete's text
    std::string local = {};  // what one device answers, where not the text
  };
  const std::map<std::string, Case> cases = {
      {"customers",
       {[&] {
          return answered(a, "trading_create_customer",
                          {{"req",
                            {{"name", "Naveed Stores"},
                             {"customerType", "retail"},
                             {"contact", json::object()},
                             {"invoiceNumbers", json::array()},
                             {"creditLimit", "0"}}}})["id"]
              .get<std::string>();
        },
        [&](Device& d, const std::string& party) {
          return testing::confirmed_sales_order(d, party, location_, product_, "2", "N-1")["id"]
              .get<std::string>();
        },
        [&](Device& d, const std::string& id) {
          return d.command("trading_delete_customer", {{"id", id}});
        },
        [&](Device* d, const std::string& id) {
          if (d == nullptr)
            return std::to_string(server_live("sales_orders", [&](const json& r) {
                                    return r["customer_id"] == id;
                                  }).size());
          return count(*d,
                       "SELECT COUNT(*) AS n FROM sales_orders WHERE deleted_at IS NULL AND "
                       "customer_id = $1",
                       id);
        },
        "1", "", "\"code\":\"CONFLICT\""}},
      {"suppliers",
       {[&] {
          return answered(a, "trading_create_supplier",
                          {{"req",
                            {{"name", "Faisal Packaging"},
                             {"contact", json::object()},
                             {"paymentTermsDays", 30},
                             {"currencyCode", "PKR"}}}})["id"]
              .get<std::string>();
        },
        [&](Device& d, const std::string& party) {
          return confirmed_purchase_order(d, party, "4")["id"].get<std::string>();
        },
        [&](Device& d, const std::string& id) {
          return d.command("trading_delete_supplier", {{"id", id}});
        },
        [&](Device* d, const std::string& id) {
          if (d == nullptr)
            return std::to_string(server_live("purchase_orders", [&](const json& r) {
                                    return r["supplier_id"] == id;
                                  }).size());
          return count(*d,
                       "SELECT COUNT(*) AS n FROM purchase_orders WHERE deleted_at IS NULL AND "
                       "supplier_id = $1",
                       id);
        },
        "1", "", "\"code\":\"CONFLICT\""}},
      {"equity_holders",
       {[&] { return holder_named("Bilqees"); },
        [&](Device& d, const std::string& id) { return issued(d, id, share_class); },
        versioned("equity_holder_delete", "equity_holders"), posted_naming("to_holder_id"), "1",
        std::string(lifecycle::kHolderHoldsShares)}},
      {"share_classes",
       {[&] {
          return answered(a, "share_class_create",
                          {{"req", {{"name", "Preference"}, {"parValue", "10"}}}})["id"]
              .get<std::string>();
        },
        [&](Device& d, const std::string& id) { return issued(d, holder, id); },
        versioned("share_class_delete", "share_classes"), posted_naming("share_class_id"), "1",
        std::string(lifecycle::kShareClassUsed)}},
      {"locations",
       {[&] {
          const std::string id = answered(a, "inv_create_location",
                                          {{"req",
                                            {{"name", "Korangi store"},
                                             {"code", "KOR-" + std::to_string(orders.size())},
                                             {"locationType", "warehouse"},
                                             {"isActive", true},
                                             {"isDefault", false}}}})["id"]
                                     .get<std::string>();
          // A purchase order of 10 into it, confirmed.
          const json order = answered(a, "trading_create_purchase_order",
                                      {{"req",
                                        {{"supplierId", supplier_},
                                         {"locationId", id},
                                         {"orderDate", "2026-03-01"},
                                         {"shippingAmount", "0"},
                                         {"items",
                                          {{{"productId", product_},
                                            {"quantity", "10"},
                                            {"unitPrice", "3"},
                                            {"taxRate", "0"},
                                            {"discountRate", "0"}}}}}}});
          answered(a, "trading_confirm_purchase_order", {{"id", order["id"]}});
          orders[id] = answered(a, "trading_get_purchase_order", {{"id", order["id"]}});
          return id;
        },
        [&](Device& d, const std::string& id) {
          const json& order = orders.at(id);
          answered(
              d, "trading_receive_purchase_order",
              {{"id", order["id"]},
               {"req", {{"items", {{{"itemId", order["items"][0]["id"]}, {"quantity", "4"}}}}}}});
          // Its stock movement, refused on its own: the order and line go with it.
          return d.pool()
              .fetch_one("SELECT id FROM inventory_ledger WHERE location_id = $1",
                         {db::Value::text(id)})
              .text("id");
        },
        [&](Device& d, const std::string& id) {
          return d.command("inv_delete_location", {{"id", id}});
        },
        [&](Device* d, const std::string& id) {
          // The stock there and what the order's line received.
          const std::string line = orders.at(id)["items"][0]["id"].get<std::string>();
          if (d == nullptr) {
            Decimal stock;
            for (const auto& m : server_live("inventory_ledger",
                                             [&](const json& r) { return r["location_id"] == id; }))
              stock += db::parse_decimal_text(m["quantity"].get<std::string>()).value();
            const auto lines =
                server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; });
            return Decimal::to_text(stock.normalized()) + " " +
                   (lines.empty()
                        ? std::string("-")
                        : Decimal::to_text(db::parse_decimal_text(
                                               lines[0]["received_quantity"].get<std::string>())
                                               .value()
                                               .normalized()));
          }
          const auto received = d->pool().fetch_one(
              "SELECT CAST(received_quantity AS TEXT) AS q FROM purchase_order_items WHERE id = $1",
              {db::Value::text(line)});
          const std::string stock = stock_at(*d, id);
          return (stock == "-" ? std::string("0") : stock) + " " +
                 Decimal::to_text(db::parse_decimal_text(received.text("q")).value().normalized());
        },
        "4 4", "Location has inventory: 1 products must be transferred before deleting"}},
      {"drivers",
       {[&] {
          const std::string id =
              answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}})["id"]
                  .get<std::string>();
          const json order =
              confirmed_sales_order(a, "2", "D-" + std::to_string(deliveries.size()));
          const auto& line = order["items"][0];
          deliveries[id] = answered(a, "logistics_create_delivery",
                                    {{"req",
                                      {{"salesOrderId", order["id"]},
                                       {"customerId", customer_},
                                       {"fromLocationId", location_},
                                       {"items",
                                        {{{"productId", line["productId"]},
                                          {"unitId", line["unitId"]},
                                          {"salesOrderItemId", line["id"]},
                                          {"stockQuantity", "2"}}}}}}})["id"]
                               .get<std::string>();
          return id;
        },
        [&](Device& d, const std::string& id) {
          answered(d, "logistics_assign_delivery_driver",
                   {{"input", {{"id", deliveries.at(id)}, {"driverId", id}}}});
          return deliveries.at(id);
        },
        [&](Device& d, const std::string& id) {
          return d.command("logistics_delete_driver", {{"id", id}});
        },
        [&](Device* d, const std::string& id) {
          if (d == nullptr)
            return std::to_string(server_live("deliveries", [&](const json& r) {
                                    return r["driver_id"] == id;
                                  }).size());
          return count(*d,
                       "SELECT COUNT(*) AS n FROM deliveries WHERE deleted_at IS NULL AND "
                       "driver_id = $1",
                       id);
        },
        "1", std::string(lifecycle::kDriverHasDeliveries),
        // The driver's text stays in the log; one device answers the code.
        "\"code\":\"CONFLICT\""}},
      {"employees",
       {[&] {
          return answered(a, "hr_create_employee", {{"req", {{"fullName", "Rafiq"}}}})["id"]
              .get<std::string>();
        },
        // A day of attendance kept for him.
        [&](Device& d, const std::string& id) {
          return answered(d, "hr_upsert_attendance",
                          {{"req",
                            {{"employeeId", id},
                             {"attendanceDate", "2026-03-02"},
                             {"status", "present"}}}})["id"]
              .get<std::string>();
        },
        [&](Device& d, const std::string& id) {
          return d.command("hr_delete_employee", {{"id", id}});
        },
        [&](Device* d, const std::string& id) {
          if (d == nullptr)
            return std::to_string(server_live("employee_attendance", [&](const json& r) {
                                    return r["employee_id"] == id;
                                  }).size());
          return count(*d,
                       "SELECT COUNT(*) AS n FROM employee_attendance WHERE deleted_at IS NULL "
                       "AND employee_id = $1",
                       id);
        },
        "1", std::string(lifecycle::kEmployeeHasHistory)}},
      {"investors",
       {[&] {
          return answered(
                     a, "investor_create",
                     {{"req", {{"name", "Amina Capital"}, {"investorType", "individual"}}}})["id"]
              .get<std::string>();
        },
        // An investment of his, active.
        [&](Device& d, const std::string& id) {
          const json draft = answered(
              d, "investment_create",
              {{"req",
                {{"investorId", id}, {"principalAmount", "100000"}, {"startDate", "2026-01-01"}}}});
          answered(d, "investment_activate",
                   {{"req", {{"id", draft["id"]}, {"version", draft["version"]}}}});
          return draft["id"].get<std::string>();
        },
        versioned("investor_delete", "investors"),
        [&](Device* d, const std::string& id) {
          if (d == nullptr)
            return std::to_string(server_live("investments", [&](const json& r) {
                                    return r["investor_id"] == id && r["status"] == "active";
                                  }).size());
          return count(*d,
                       "SELECT COUNT(*) AS n FROM investments WHERE deleted_at IS NULL AND "
                       "status = 'active' AND investor_id = $1",
                       id);
        },
        "1", std::string(lifecycle::kInvestorInvested),
        // One device answers the code.
        "\"code\":\"CONFLICT\""}},
      {"commission_rules",
       {[&] {
          return answered(
                     a, "catalog_create_commission_rule",
                     {{"req",
                       {{"name", "Tea " + std::to_string(++rules)},
                        {"unitId", unit_},
                        {"tiers",
                         json::array({{{"minPrice", "0"}, {"amountPerUnit", "0.50"}}})}}}})["id"]
              .get<std::string>();
        },
        // The blend paid by it, as the product's page saves it.
        [&](Device& d, const std::string& id) {
          d.write_captured(
              "UPDATE products SET commission_rule_id = $1, version = version + 1 WHERE id = $2",
              {db::Value::text(id), db::Value::text(blend_)});
          return blend_;
        },
        versioned("catalog_delete_commission_rule", "commission_rules"),
        [&](Device* d, const std::string& id) {
          if (d == nullptr)
            return std::to_string(server_live("products", [&](const json& r) {
                                    return r["commission_rule_id"] == id;
                                  }).size());
          return count(*d,
                       "SELECT COUNT(*) AS n FROM products WHERE deleted_at IS NULL AND "
                       "commission_rule_id = $1",
                       id);
        },
        "1", std::string(lifecycle::kCommissionRuleUsed)}},
      {"unit_catalog",
       {[&] {
          const std::string code = "BOX" + std::to_string(++units);
          return answered(a, "catalog_create_uom_unit",
                          {{"req",
                            {{"code", code},
                             {"name", code},
                             {"symbol", ""},
                             {"dimensionKind", "count"},
                             {"status", "active"},
                             {"precisionScale", 2}}}})["id"]
              .get<std::string>();
        },
        // The blend counted in it, 12 to the piece.
        [&](Device& d, const std::string& id) { return box_of_blend(d, id); },
        [&](Device& d, const std::string& id) {
          return d.command("catalog_delete_uom_unit", {{"id", id}});
        },
        [&](Device* d, const std::string& id) {
          if (d == nullptr)
            return std::to_string(server_live("product_uom_edge", [&](const json& r) {
                                    return r["unit_id"] == id;
                                  }).size());
          return count(*d,
                       "SELECT COUNT(*) AS n FROM product_uom_edge WHERE deleted_at IS NULL AND "
                       "unit_id = $1",
                       id);
        },
        "1",
        "This unit is in use on the server (its product uom edge name it): another device used "
        "it first, and a unit in use is not deleted",
        "Unit is in use and cannot be deleted"}},
      {"display_positions",
       {[&] {
          return answered(a, "inv_create_display_position",
                          {{"req",
                            {{"locationId", location_},
                             {"columnLabel", "W"},
                             {"rowLabel", std::to_string(++positions)}}}})["id"]
              .get<std::string>();
        },
        // The blend shown on it: its display status.
        [&](Device& d, const std::string& id) {
          return answered(d, "inv_set_product_display",
                          {{"req",
                            {{"productId", blend_},
                             {"locationId", location_},
                             {"displayed", true},
                             {"displayPositionId", id}}}})["id"]
              .get<std::string>();
        },
        [&](Device& d, const std::string& id) {
          return d.command("inv_delete_display_position", {{"id", id}});
        },
        [&](Device* d, const std::string& id) {
          if (d == nullptr)
            return std::to_string(server_live("product_display_status", [&](const json& r) {
                                    return r["display_position_id"] == id;
                                  }).size());
          return count(*d,
                       "SELECT COUNT(*) AS n FROM product_display_status WHERE deleted_at IS NULL "
                       "AND is_displayed = 1 AND display_position_id = $1",
                       id);
        },
        "1", std::string(lifecycle::kDisplayPositionShowing)}},
  };
  const auto live_on = [&](Device* d, const std::string& table, const std::string& id) {
    if (d == nullptr)
      return server_live(table, [&](const json& row) { return row["id"] == id; }).size() == 1;
    return d->pool()
        .fetch_optional("SELECT 1 AS n FROM " + table + " WHERE id = $1 AND deleted_at IS NULL",
                        {db::Value::text(id)})
        .has_value();
  };
  for (const auto* rule : lifecycle::in_use_rules()) {
    const std::string table(rule->table);
    const auto c = cases.find(table);
    ASSERT_NE(c, cases.end()) << "no two-device case for the delete of a " << rule->record;
    // Each order on its own: a fatal failure of one leaves the others to run.
    const auto walk = [&](const bool delete_first) {
      SCOPED_TRACE(table + (delete_first ? ": deleted, then used apart" : ": used, then deleted"));
      const std::string record = c->second.make();
      cycle_both();
      ASSERT_EQ(a.queue_size(), 0);
      ASSERT_EQ(b.queue_size(), 0);
      const std::string unused = c->second.figure(&a, record);
      const std::string use = c->second.use(a, record);
      const auto removed = c->second.remove(b, record);
      ASSERT_TRUE(removed.ok) << removed.json_text;
      Device& first = delete_first ? b : a;
      Device& second = delete_first ? a : b;
      due_now(first);
      EXPECT_EQ(first.cycle(), std::nullopt);
      due_now(second);
      EXPECT_EQ(second.cycle(), std::nullopt);
      if (delete_first) {
        // A receipt's order, retried alone once its stock movement and line
        // are discarded, stays refused: the server takes no piece of the
        // step.
        std::vector<std::string> pieces;
        if (table == "locations") pieces.push_back(orders.at(record)["id"].get<std::string>());
        ASSERT_NO_FATAL_FAILURE(
            refused_retried_discarded(a, use, "SYNC_PARENT_DELETED", "", {}, pieces));
      } else {
        ASSERT_NO_FATAL_FAILURE(
            refused_retried_discarded(b, record, "SYNC_STATE_CONFLICT", c->second.refusal));
      }
      for (Device* d : {static_cast<Device*>(nullptr), a_.get(), b_.get()}) {
        SCOPED_TRACE(d == nullptr ? "server" : d == a_.get() ? "A" : "B");
        if (d != nullptr) {
          EXPECT_EQ(d->queue_size(), 0);
        }
        EXPECT_EQ(live_on(d, table, record), !delete_first);
        EXPECT_EQ(c->second.figure(d, record), delete_first ? unused : c->second.used);
        if (d == nullptr || delete_first) continue;
        const auto again = c->second.remove(*d, record);
        EXPECT_FALSE(again.ok);
        const std::string& local = c->second.local.empty() ? c->second.refusal : c->second.local;
        EXPECT_NE(again.json_text.find(local), std::string::npos) << again.json_text;
      }
    };
    walk(false);
    walk(true);
  }
}

// An employee's history is his record's: a day of attendance kept for him,
// or an advance of 5,000 given him, on A while B, not pulled, deletes him
// (one PC refuses the delete once either is there). A syncs, then B: B's
// delete is refused SYNC_STATE_CONFLICT with the command's text, again when
// retried, and once B discards it the employee is live on the server and
// both PCs with what A gave him, and B's delete is refused at once. Before,
// the server took the delete and every PC held a deleted employee whose
// attendance or advance still named him.
TEST_P(SyncSideEffectsTest, AnEmployeeGivenHistoryApartIsNotDeleted) {
  Device& a = *a_;
  Device& b = *b_;
  struct Use {
    std::string name;
    std::string table;  // the rows naming him
    std::function<void(Device&, const std::string&)> give;
  };
  const std::vector<Use> uses = {
      {"attendance", "employee_attendance",
       [&](Device& d, const std::string& id) {
         answered(d, "hr_upsert_attendance",
                  {{"req",
                    {{"employeeId", id}, {"attendanceDate", "2026-03-02"}, {"status", "absent"}}}});
       }},
      {"advance", "salary_advances",
       [&](Device& d, const std::string& id) {
         answered(d, "hr_create_advance",
                  {{"req",
                    {{"employeeId", id},
                     {"employeeName", "Rafiq"},
                     {"advanceDate", "2026-03-05"},
                     {"amount", "5000"}}}});
       }},
  };
  for (const auto& use : uses) {
    SCOPED_TRACE(use.name);
    const std::string employee =
        answered(a, "hr_create_employee", {{"req", {{"fullName", "Rafiq " + use.name}}}})["id"]
            .get<std::string>();
    cycle_both();
    use.give(a, employee);
    const auto removed = b.command("hr_delete_employee", {{"id", employee}});
    ASSERT_TRUE(removed.ok) << removed.json_text;
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(
        refused_retried_discarded(b, employee, "SYNC_STATE_CONFLICT",
                                  std::string(domain::shared::lifecycle::kEmployeeHasHistory)));
    EXPECT_EQ(server_live("employees", [&](const json& r) { return r["id"] == employee; }).size(),
              1U);
    EXPECT_EQ(
        server_live(use.table, [&](const json& r) { return r["employee_id"] == employee; }).size(),
        1U);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(d->queue_size(), 0);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM employees WHERE id = $1 AND deleted_at "
                               "IS NULL",
                               {db::Value::text(employee)})
                    .i64("n"),
                1);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM " + use.table +
                                   " WHERE employee_id = $1 AND deleted_at IS NULL",
                               {db::Value::text(employee)})
                    .i64("n"),
                1);
      const auto again = d->command("hr_delete_employee", {{"id", employee}});
      EXPECT_FALSE(again.ok);
      EXPECT_NE(again.json_text.find(domain::shared::lifecycle::kEmployeeHasHistory),
                std::string::npos)
          << again.json_text;
    }
  }
}

// An investor's money at work keeps him: with a draft investment of 100,000
// of his synced on both PCs, A activates it (or makes and activates another)
// while B, not pulled, deletes the investor, as one PC lets it while his
// investments are drafts. A syncs, then B: B's delete is refused
// SYNC_STATE_CONFLICT with the command's words, again when retried, and once
// B discards it the investor is live on the server and both PCs with his
// investment active, and B's delete is refused at once. Before, the server
// took the delete and every PC held an active investment of a deleted
// investor.
TEST_P(SyncSideEffectsTest, AnInvestorWhoseInvestmentIsActivatedApartIsNotDeleted) {
  Device& a = *a_;
  Device& b = *b_;
  const auto version_of = [](Device& d, const std::string& table, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM " + table + " WHERE id = $1", {db::Value::text(id)})
        .i64("version");
  };
  const auto draft_of = [&](const std::string& investor) {
    return answered(a, "investment_create",
                    {{"req",
                      {{"investorId", investor},
                       {"principalAmount", "100000"},
                       {"startDate", "2026-01-01"}}}})["id"]
        .get<std::string>();
  };
  const auto activated = [&](const std::string& investment) {
    answered(
        a, "investment_activate",
        {{"req", {{"id", investment}, {"version", version_of(a, "investments", investment)}}}});
  };
  for (const bool synced_draft : {true, false}) {
    SCOPED_TRACE(synced_draft ? "the draft both hold activated" : "another made and activated");
    const std::string investor =
        answered(a, "investor_create",
                 {{"req", {{"name", "Amina Capital"}, {"investorType", "individual"}}}})["id"]
            .get<std::string>();
    std::string investment;
    if (synced_draft) investment = draft_of(investor);
    cycle_both();
    if (!synced_draft) investment = draft_of(investor);
    activated(investment);
    const auto removed = b.command(
        "investor_delete", {{"id", investor}, {"version", version_of(b, "investors", investor)}});
    ASSERT_TRUE(removed.ok) << removed.json_text;
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(
        refused_retried_discarded(b, investor, "SYNC_STATE_CONFLICT",
                                  std::string(domain::shared::lifecycle::kInvestorInvested)));
    EXPECT_EQ(server_live("investors", [&](const json& r) { return r["id"] == investor; }).size(),
              1U);
    EXPECT_EQ(
        server_live("investments",
                    [&](const json& r) { return r["id"] == investment && r["status"] == "active"; })
            .size(),
        1U);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(d->queue_size(), 0);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM investors WHERE id = $1 AND deleted_at "
                               "IS NULL",
                               {db::Value::text(investor)})
                    .i64("n"),
                1);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT status FROM investments WHERE id = $1",
                               {db::Value::text(investment)})
                    .text("status"),
                "active");
      const auto again =
          d->command("investor_delete",
                     {{"id", investor}, {"version", version_of(*d, "investors", investor)}});
      EXPECT_FALSE(again.ok);
      EXPECT_NE(again.json_text.find("\"code\":\"CONFLICT\""), std::string::npos)
          << again.json_text;
    }
  }
}

// A display position at Main showing the blend is not deleted on one PC
// ("Display position is in use"), nor by two apart. A shows the blend on
// A3 and syncs; B, not pulled, deletes A3 and syncs: B's delete is refused
// SYNC_STATE_CONFLICT with the command's text, again when retried, and once
// B discards it A3 is live on the server and both PCs with the blend shown
// on it, B's delete refused at once. In the other order B's delete goes
// first and A's display of the blend on the position gone is refused
// SYNC_PARENT_DELETED. A position A showed the blend on and took it off
// again is not in use: B's delete, not pulled, is taken. Before, the server took B's
// delete and every PC held the blend shown on a position deleted.
TEST_P(SyncSideEffectsTest, ADisplayPositionShowingAProductApartIsNotDeleted) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  int made = 0;
  const auto position = [&] {
    const std::string id = answered(a, "inv_create_display_position",
                                    {{"req",
                                      {{"locationId", location_},
                                       {"columnLabel", "A"},
                                       {"rowLabel", std::to_string(++made)}}}})["id"]
                               .get<std::string>();
    cycle_both();
    return id;
  };
  const auto show = [&](Device& d, const std::string& id, bool displayed) {
    return answered(d, "inv_set_product_display",
                    {{"req",
                      {{"productId", blend_},
                       {"locationId", location_},
                       {"displayed", displayed},
                       {"displayPositionId", id}}}})["id"]
        .get<std::string>();
  };
  const auto remove = [&](Device& d, const std::string& id) {
    return d.command("inv_delete_display_position", {{"id", id}});
  };
  const auto live_on = [&](Device* d, const std::string& id) {
    if (d == nullptr)
      return server_live("display_positions", [&](const json& r) {
               return r["id"] == id;
             }).size() == 1;
    return d->pool()
        .fetch_optional("SELECT 1 AS n FROM display_positions WHERE id = $1 AND deleted_at IS NULL",
                        {db::Value::text(id)})
        .has_value();
  };
  const auto shown_on = [&](Device* d, const std::string& id) {
    if (d == nullptr)
      return server_live("product_display_status",
                         [&](const json& r) {
                           return r["display_position_id"] == id && r["is_displayed"] != false &&
                                  r["is_displayed"] != 0 && r["is_displayed"] != "false";
                         })
          .size();
    return static_cast<std::size_t>(
        d->pool()
            .fetch_one("SELECT COUNT(*) AS n FROM product_display_status WHERE deleted_at IS NULL "
                       "AND is_displayed = 1 AND display_position_id = $1",
                       {db::Value::text(id)})
            .i64("n"));
  };
  const std::string in_use(domain::shared::lifecycle::kDisplayPositionShowing);

  {
    SCOPED_TRACE("shown, then deleted apart");
    const std::string a3 = position();
    show(a, a3, true);
    ASSERT_TRUE(remove(b, a3).ok);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(b, a3, "SYNC_STATE_CONFLICT", in_use));
    for (Device* d : {static_cast<Device*>(nullptr), &a, &b}) {
      SCOPED_TRACE(d == nullptr ? "server" : d == &a ? "A" : "B");
      EXPECT_TRUE(live_on(d, a3));
      EXPECT_EQ(shown_on(d, a3), 1U);
      if (d == nullptr) continue;
      EXPECT_EQ(d->queue_size(), 0);
      const auto again = remove(*d, a3);
      EXPECT_FALSE(again.ok);
      EXPECT_NE(again.json_text.find(in_use), std::string::npos) << again.json_text;
    }
    // Taken off it, the blend frees the position for the next one.
    show(a, a3, false);
    cycle_both();
  }
  {
    SCOPED_TRACE("deleted, then shown apart");
    const std::string a4 = position();
    const std::string status = show(a, a4, true);
    ASSERT_TRUE(remove(b, a4).ok);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, status, "SYNC_PARENT_DELETED"));
    for (Device* d : {static_cast<Device*>(nullptr), &a, &b}) {
      SCOPED_TRACE(d == nullptr ? "server" : d == &a ? "A" : "B");
      EXPECT_FALSE(live_on(d, a4));
      EXPECT_EQ(shown_on(d, a4), 0U);
      if (d != nullptr) {
        EXPECT_EQ(d->queue_size(), 0);
      }
    }
  }
  {
    SCOPED_TRACE("taken off, then deleted apart");
    const std::string a5 = position();
    show(a, a5, true);
    show(a, a5, false);
    ASSERT_TRUE(remove(b, a5).ok);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    cycle_both();
    for (Device* d : {static_cast<Device*>(nullptr), &a, &b}) {
      SCOPED_TRACE(d == nullptr ? "server" : d == &a ? "A" : "B");
      EXPECT_FALSE(live_on(d, a5));
      EXPECT_EQ(shown_on(d, a5), 0U);
      if (d != nullptr) {
        EXPECT_EQ(d->queue_size(), 0);
      }
    }
  }
}

// The blend shown on a display position at Main and taken off it again, and
// the position deleted on B, as one PC lets it while it shows nothing:
// showing the blend there again is what the delete refuses, and neither two
// PCs apart nor one do it. A, not pulled, shows it there again and syncs:
// the server refuses it SYNC_PARENT_DELETED, again when retried, and once A
// discards it the blend is shown on the position nowhere. On B, which holds
// the position deleted, the command refuses it (its position not found),
// and so does a write of the status that shows it there, refused where
// every write is judged with the text a new row naming the position gets,
// the status left as it was and nothing queued; a write of it that
// leaves it taken off is let through, and the server takes it. Before, B
// wrote the status shown on its position deleted, and the server refused it.
TEST_P(SyncSideEffectsTest, AProductShownAgainOnAPositionDeletedIsRefusedOnThePCAsOnTheServer) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string position =
      answered(
          a, "inv_create_display_position",
          {{"req", {{"locationId", location_}, {"columnLabel", "C"}, {"rowLabel", "7"}}}})["id"]
          .get<std::string>();
  const auto show = [&](Device& d, bool displayed) {
    return d.command("inv_set_product_display", {{"req",
                                                  {{"productId", blend_},
                                                   {"locationId", location_},
                                                   {"displayed", displayed},
                                                   {"displayPositionId", position}}}});
  };
  ASSERT_TRUE(show(a, true).ok);
  const auto taken_off = show(a, false);
  ASSERT_TRUE(taken_off.ok) << taken_off.json_text;
  cycle_both();
  const std::string status =
      a.pool()
          .fetch_one("SELECT id FROM product_display_status WHERE display_position_id = $1",
                     {db::Value::text(position)})
          .text("id");
  const auto answer = b.command("inv_delete_display_position", {{"id", position}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);

  ASSERT_TRUE(show(a, true).ok);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, status, "SYNC_PARENT_DELETED"));
  const auto shown_on_server = [&] {
    return server_live("product_display_status",
                       [&](const json& r) {
                         return r["id"] == status && r["is_displayed"] != false &&
                                r["is_displayed"] != 0 && r["is_displayed"] != "false";
                       })
        .size();
  };
  EXPECT_EQ(shown_on_server(), 0U);

  const auto shown = [&](Device& d) {
    return d.pool()
        .fetch_one("SELECT is_displayed FROM product_display_status WHERE id = $1",
                   {db::Value::text(status)})
        .i64("is_displayed");
  };
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(shown(*d), 0);
    EXPECT_EQ(d->queue_size(), 0);
  }
  const auto again = show(b, true);
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.json_text.find("\"code\":\"NOT_FOUND\""), std::string::npos) << again.json_text;
  try {
    b.write_captured(
        "UPDATE product_display_status SET is_displayed = 1, removed_at = NULL, version = version "
        "+ 1 WHERE id = $1",
        {db::Value::text(status)});
    ADD_FAILURE() << "B showed the blend on a position it holds deleted";
  } catch (const desktop::error::CommandError& e) {
    EXPECT_EQ(e.message, desktop::error::kRelatedRecordText);
  }
  EXPECT_EQ(shown(b), 0);
  EXPECT_EQ(b.queue_size(), 0);

  // Left taken off, the status is B's to write, and the server's to take.
  b.write_captured(
      "UPDATE product_display_status SET removed_at = '2026-03-06T09:00:00.000Z', version = "
      "version + 1 WHERE id = $1",
      {db::Value::text(status)});
  ASSERT_EQ(b.queue_size(), 1);
  cycle_both();
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A, synced" : "B, synced");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(shown(*d), 0);
  }
  const auto held =
      server_live("product_display_status", [&](const json& r) { return r["id"] == status; });
  ASSERT_EQ(held.size(), 1U);
  EXPECT_EQ(held[0].value("removed_at", json()).dump().find("2026-03-06"), 1U) << held[0].dump();
  EXPECT_EQ(shown_on_server(), 0U);
}

// Two runs made and approved together, paid apart: Sami's advance of 5,000
// is recovered 3,000 by January's run paid on B and 3,000 by December's paid
// on A, whose item also pays the commission Sami earned. B syncs, then A.
// A's payment is refused SYNC_LIMIT_CONFLICT as one step: the run's paid
// state, its money, the recovery, the advance's figure and the commission
// entries it linked to the run's item (none of them reaches the server,
// retried or not); once A discards them, both devices and the server end as
// one device does when it refuses the second recovery: January paid,
// December approved, 2,000 outstanding and the commission still unpaid.
TEST_P(SyncSideEffectsTest, AnAdvanceRecoveredPastItsBalanceByARunPaidApartIsRecoveredOnce) {
  TwoRuns two;
  // Sami earns his commission after January's run was made: December's pays it.
  two_runs_approved_apart(two, [&] { dispatch_and_deliver(*a_); });
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string& advance = two.advance;
  const std::string& january = two.january;
  const std::string& december = two.december;
  const auto pay = [&](Device& d, const std::string& run) {
    const json held = answered(d, "finance_get_payroll_run", {{"id", run}});
    EXPECT_EQ(held["items"][0]["advanceDeductionAmount"], "3000.0000") << held.dump();
    answered(d, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
    return held["items"][0]["id"].get<std::string>();
  };
  const std::string december_item = pay(a, december);
  pay(b, january);
  ASSERT_EQ(
      a.pool()
          .fetch_one("SELECT COUNT(*) AS n FROM commission_entries WHERE payroll_item_id = $1",
                     {db::Value::text(december_item)})
          .i64("n"),
      1)
      << "December's payment pays Sami's commission";

  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  // Nothing of A's payment on the server: the run approved, no money of
  // it, the advance as January's recovery leaves it, the commission unpaid.
  const auto nothing_of_a = [&] {
    const auto runs =
        server_live("payroll_runs", [&](const json& r) { return r["id"] == december; });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["status"], "approved");
    EXPECT_TRUE(server_live("transaction_allocations", [&](const json& r) {
                  return r["applies_to_id"] == december;
                }).empty());
    EXPECT_TRUE(server_live("advance_recoveries", [&](const json& r) {
                  return r["payroll_item_id"] == december_item;
                }).empty());
    const auto held =
        server_live("salary_advances", [&](const json& r) { return r["id"] == advance; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["outstanding_amount"], "2000.0000");
    for (const auto& e : server_live("commission_entries",
                                     [&](const json& r) { return r["employee_id"] == sami_; }))
      EXPECT_TRUE(e["payroll_item_id"].is_null()) << e.dump();
  };
  for (int round = 0; round < 2; ++round) {
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(a.entry(december),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    for (const auto& r : a.pool().fetch_all(
             "SELECT table_name, status, COALESCE(last_error_code, '') AS code FROM sync_outbox "
             "WHERE table_name IN ('commission_entries', 'advance_recoveries', "
             "'salary_advances', 'transaction_allocations')"))
      EXPECT_EQ(r.text("status") + " " + r.text("code"), "failed SYNC_LIMIT_CONFLICT")
          << r.text("table_name");
    nothing_of_a();
    if (round == 0) answered(a, "retry_sync_queue_item", {{"id", a.entry_id(december)}});
  }
  for (int left = 30; left > 0; --left) {
    const auto failed =
        a.pool().fetch_optional("SELECT id FROM sync_outbox WHERE status = 'failed' LIMIT 1");
    if (!failed) break;
    const auto answer = a.command("discard_sync_queue_item", {{"id", failed->text("id")}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }
  cycle_both();

  nothing_of_a();
  for (Device* d : {a_.get(), b_.get()}) {
    const auto status_of = [&](const std::string& run) {
      return d->pool()
          .fetch_one("SELECT status FROM payroll_runs WHERE id = $1", {db::Value::text(run)})
          .text("status");
    };
    EXPECT_EQ(status_of(january), "paid");
    EXPECT_EQ(status_of(december), "approved");
    const auto outstanding = d->pool()
                                 .fetch_one(
                                     "SELECT CAST(outstanding_amount AS TEXT) AS v FROM "
                                     "salary_advances WHERE id = $1",
                                     {db::Value::text(advance)})
                                 .text("v");
    EXPECT_EQ(Decimal::to_text(db::parse_decimal_text(outstanding).value().normalized()), "2000");
    EXPECT_EQ(
        d->pool()
            .fetch_one("SELECT COUNT(*) AS n FROM advance_recoveries WHERE deleted_at IS NULL")
            .i64("n"),
        1);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM commission_entries WHERE employee_id = $1 "
                             "AND payroll_item_id IS NULL AND deleted_at IS NULL",
                             {db::Value::text(sami_)})
                  .i64("n"),
              1)
        << "the commission waits for December's payment";
    EXPECT_EQ(d->queue_size(), 0);
  }
  // And December's payment, made again on either device, is refused as one
  // device refuses the second recovery.
  for (Device* d : {a_.get(), b_.get()}) {
    const json held = answered(*d, "finance_get_payroll_run", {{"id", december}});
    const auto again =
        d->command("finance_pay_payroll_run", {{"id", december}, {"version", held["version"]}});
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.json_text.find("is more than the salary advances still outstanding (2000)"),
              std::string::npos)
        << again.json_text;
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// Sami (paid a monthly 30,000, alone) given an advance of 3,000 recovered
// 1,000 a month, December's run made on A (deducting 1,000) and approved,
// and then a second advance of 4,000, also 1,000 a month: all synced on
// both. A cancels the first advance and pays the run, recovering its 1,000
// of the second; B, not pulled, pays the run too, recovering the 1,000 of
// the first. B syncs, then A. One PC pays a run once and recovers of the
// advances what its items deduct: A's cancel is refused (the first advance
// is recovered now), and so is A's payment SYNC_LIMIT_CONFLICT, its run
// with its recovery of the second advance (again when retried), where the
// server took that recovery beside B's; once A discards, the run is
// paid once everywhere, its item recovering 1,000 of the first advance
// alone, the second still 4,000 outstanding.
TEST_P(SyncSideEffectsTest, ARunPaidApartFromOtherAdvancesRecoversItsDeductionOnce) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_paid_monthly_alone(a);
  const auto advance = [&](const std::string& amount) {
    return answered(a, "hr_create_advance",
                    {{"req",
                      {{"employeeId", sami_},
                       {"employeeName", "Sami"},
                       {"advanceDate", "2026-11-20"},
                       {"amount", amount},
                       {"recoveryPerPeriod", "1000"}}}})["id"]
        .get<std::string>();
  };
  const std::string first = advance("3000");
  const std::string run = approved_period_run(a, "2026-12-01", "2026-12-31");
  const std::string second = advance("4000");
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);

  const auto pay = [&](Device& d) {
    const json held = answered(d, "finance_get_payroll_run", {{"id", run}});
    EXPECT_EQ(held["items"][0]["advanceDeductionAmount"], "1000.0000") << held.dump();
    answered(d, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
    return held["items"][0]["id"].get<std::string>();
  };
  answered(a, "hr_cancel_advance",
           {{"id", first},
            {"version", a.pool()
                            .fetch_one("SELECT version FROM "
                                       "salary_advances WHERE id = $1",
                                       {db::Value::text(first)})
                            .i64("version")}});
  const std::string item = pay(a);
  pay(b);
  const auto recovered_of = [&](Device& d, const std::string& advance_id) {
    return d.pool()
        .fetch_one(
            "SELECT COUNT(*) AS n FROM advance_recoveries WHERE payroll_item_id = $1 AND "
            "salary_advance_id = $2 AND deleted_at IS NULL",
            {db::Value::text(item), db::Value::text(advance_id)})
        .i64("n");
  };
  ASSERT_EQ(recovered_of(a, second), 1) << "A's payment recovers of the second advance";
  ASSERT_EQ(recovered_of(b, first), 1) << "B's payment recovers of the first advance";

  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.queue_size(), 0);
  // What the server holds of the run: B's payment alone.
  const auto paid_once = [&] {
    const auto recoveries = server_live(
        "advance_recoveries", [&](const json& r) { return r["payroll_item_id"] == item; });
    ASSERT_EQ(recoveries.size(), 1u);
    EXPECT_EQ(recoveries[0]["salary_advance_id"], first);
    const auto held =
        server_live("salary_advances", [&](const json& r) { return r["id"] == second; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["outstanding_amount"], "4000.0000");
    EXPECT_EQ(server_live("transaction_allocations",
                          [&](const json& r) { return r["applies_to_id"] == run; })
                  .size(),
              1u);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "pushed" : "retried");
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    paid_once();
    // Retried on the server's copy of the run, it is refused as a change of
    // a paid run.
    const std::string code = round == 0 ? "SYNC_LIMIT_CONFLICT" : "SYNC_STATE_CONFLICT";
    EXPECT_EQ(a.entry(run), std::make_pair(std::string("failed"), code));
    if (round == 0) {
      EXPECT_EQ(a.pool()
                    .fetch_one("SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox "
                               "WHERE record_id = $1",
                               {db::Value::text(run)})
                    .text("m"),
                domain::shared::limits::kAdvanceRecoveredOnPayment.paid_first_refusal);
    }
    const auto recoveries = a.pool().fetch_all(
        "SELECT status, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE "
        "table_name = 'advance_recoveries'");
    ASSERT_EQ(recoveries.size(), 1u) << "A's recovery waits";
    EXPECT_EQ(recoveries[0].text("status"), "failed");
    EXPECT_NE(recoveries[0].text("code"), "");
    if (round == 0) answered(a, "retry_sync_queue_item", {{"id", a.entry_id(run)}});
  }
  for (int left = 30; left > 0; --left) {
    const auto failed =
        a.pool().fetch_optional("SELECT id FROM sync_outbox WHERE status = 'failed' LIMIT 1");
    if (!failed) break;
    const auto answer =
        a.command("discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }
  cycle_both();
  paid_once();
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(
        d->pool()
            .fetch_one("SELECT status FROM payroll_runs WHERE id = $1", {db::Value::text(run)})
            .text("status"),
        "paid");
    EXPECT_EQ(recovered_of(*d, first), 1);
    EXPECT_EQ(recovered_of(*d, second), 0);
    const auto advance_is = [&](const std::string& id) {
      const auto r = d->pool().fetch_one(
          "SELECT status, CAST(outstanding_amount AS TEXT) AS v FROM salary_advances WHERE id = $1",
          {db::Value::text(id)});
      return r.text("status") + " " +
             Decimal::to_text(db::parse_decimal_text(r.text("v")).value().normalized());
    };
    EXPECT_EQ(advance_is(first), "partially_recovered 2000");
    EXPECT_EQ(advance_is(second), "outstanding 4000");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM transaction_allocations WHERE "
                             "applies_to_id = $1 AND deleted_at IS NULL",
                             {db::Value::text(run)})
                  .i64("n"),
              1);
  }
}

// An order of 2 pieces at 5 made on A and saved again before A synced, a
// line of 3 at 7 added (31), pushed in batches of 2 rows: the second save
// merges into the first's entry of the order's row and so joins its step,
// which goes whole, so the order's total of 31 never reaches the server in a
// push without the line of 21 it adds, which the server would refuse as a
// total its lines do not make. Nothing waits, and the server holds the order
// at 31 with both lines.
TEST_P(SyncSideEffectsTest, AnOrderSavedTwiceGoesWithTheLinesItsTotalAddsUp) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  const std::string id = draft_sales_order(a, customer_, location_, product_, "2", "H-1")["id"];
  json req =
      sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
  req["items"].push_back({{"productId", product_},
                          {"quantity", "3"},
                          {"unitPrice", "7"},
                          {"taxRate", "0"},
                          {"discountRate", "0"},
                          {"billReference", "H-2"}});
  answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
  a.ctx().push_batch_rows = 2;
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(a.queue_size(), 0);
  const auto orders = server_live("sales_orders", [&](const json& row) { return row["id"] == id; });
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(money(orders[0]["total_amount"]), "31");
  EXPECT_EQ(
      server_live("sales_order_items", [&](const json& row) { return row["so_id"] == id; }).size(),
      2u);
}

// The same two payments, A's step now larger than the rows A's pushes take
// (a run of several hundred employees meets the 1,000; here A's batch is
// made two rows): the step goes whole in one push, never cut at the
// batch's end, so the rule refusing the second recovery sees it whole and
// none of it reaches the server (cut, the run's money went in the first
// push and was taken before its recovery was refused in a later one).
TEST_P(SyncSideEffectsTest, APayStepLargerThanAPushGoesWholeAndIsRefusedWhole) {
  TwoRuns two;
  two_runs_approved_apart(two);
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string& advance = two.advance;
  const std::string& january = two.january;
  const std::string& december = two.december;
  const auto pay = [&](Device& d, const std::string& run) {
    const json held = answered(d, "finance_get_payroll_run", {{"id", run}});
    answered(d, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
  };
  pay(a, december);
  pay(b, january);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);

  // What the server holds of each record A's queue waits with: its version
  // and deletion, or nothing.
  const auto waiting = [&] {
    std::map<std::pair<std::string, std::string>, json> out;
    for (const auto& r : a.pool().fetch_all("SELECT table_name, record_id FROM sync_outbox"))
      out[{r.text("table_name"), r.text("record_id")}] = "not held";
    return out;
  };
  const auto held = [&](std::map<std::pair<std::string, std::string>, json> records) {
    const json dump = server_dump();
    for (const auto& row : dump["tenants"][0]["rows"]) {
      const auto it = records.find({row["table"].get<std::string>(), row["id"].get<std::string>()});
      if (it != records.end()) it->second = {row["data"]["version"], row["deleted"]};
    }
    return records;
  };
  const auto before = held(waiting());
  ASSERT_GT(before.size(), 4u) << "the step is more than two batches of two rows";
  a.ctx().push_batch_rows = 2;
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  // The step's rows wait, refused, and the server holds each as before.
  const auto refused = held(waiting());
  std::set<std::string> tables;
  for (const auto& [record, holding] : refused) {
    tables.insert(record.first);
    EXPECT_EQ(holding, before.at(record)) << record.first;
  }
  EXPECT_EQ(tables,
            (std::set<std::string>{"advance_recoveries", "audit_logs", "expenses", "payroll_runs",
                                   "salary_advances", "transaction_allocations", "transactions"}));
  EXPECT_EQ(server_live("payroll_runs", [&](const json& r) { return r["id"] == december; })
                .at(0)["status"],
            "approved");
  EXPECT_TRUE(server_live("transaction_allocations", [&](const json& r) {
                return r["applies_to_id"] == december;
              }).empty());
  EXPECT_EQ(server_live("salary_advances", [&](const json& r) { return r["id"] == advance; })
                .at(0)["outstanding_amount"],
            "2000.0000");
  for (const auto& r : a.pool().fetch_all(
           "SELECT table_name, status, COALESCE(last_error_code, '') AS code FROM sync_outbox"))
    EXPECT_EQ(r.text("status") + " " + r.text("code"), "failed SYNC_LIMIT_CONFLICT")
        << r.text("table_name");
}

// Sami's advance of 5,000, recovered 3,000 a month, and a run that recovers
// it, made and approved on both devices; then, apart, A cancels the advance
// and B pays the run. One device refuses either once the other is done: a
// cancelled advance is recovered by no run ("is more than the salary
// advances still outstanding (0)"), and an advance is cancelled only before
// any recovery ("advance can only be cancelled before any recovery is
// posted"). Whichever device syncs second is refused SYNC_STATE_CONFLICT,
// again when retried, as one step: B's payment with its recovery, its
// money and the advance it lowered; A's cancel with the advance's expense
// and its money. Once it discards them, the server and both devices hold
// what one device would: the advance cancelled with 5,000 outstanding and
// the run approved, nothing paid or recovered; or the run paid, 2,000
// outstanding and the advance's money still paid out.
TEST_P(SyncSideEffectsTest, AnAdvanceCancelledApartFromARunRecoveringItIsOneOrTheOther) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_paid_monthly_alone(a);
  struct Case {
    std::string name;
    bool cancel_first;  // A's cancel synced before B pays
    std::string start;
    std::string end;
  };
  const std::vector<Case> cases = {{"cancelled first", true, "2027-01-01", "2027-01-31"},
                                   {"recovered first", false, "2027-02-01", "2027-02-28"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json advance = answered(a, "hr_create_advance",
                                  {{"req",
                                    {{"employeeId", sami_},
                                     {"employeeName", "Sami"},
                                     {"advanceDate", "2026-11-20"},
                                     {"amount", "5000"},
                                     {"recoveryPerPeriod", "3000"}}}});
    const std::string id = advance["id"].get<std::string>();
    cycle_both();
    const json made =
        answered(b, "finance_generate_payroll_run",
                 {{"req", {{"periodStart", c.start}, {"periodEnd", c.end}, {"payDate", c.end}}}});
    const std::string run = made["id"].get<std::string>();
    answered(b, "finance_approve_payroll_run", {{"id", run}, {"version", made["version"]}});
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    const json held = answered(b, "finance_get_payroll_run", {{"id", run}});
    ASSERT_EQ(held["items"][0]["advanceDeductionAmount"], "3000.0000") << held.dump();
    const json net = held["items"][0]["netAmount"];
    const auto cancel = [&] {
      const json got = answered(a, "hr_get_advance", {{"id", id}});
      answered(a, "hr_cancel_advance", {{"id", id}, {"version", got["version"]}});
      due_now(a);
      EXPECT_EQ(a.cycle(), std::nullopt);
    };
    const auto pay = [&] {
      answered(b, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
    };
    if (c.cancel_first) {
      cancel();
      pay();
      ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
          b, run, "SYNC_STATE_CONFLICT",
          "The server holds this salary advance cancelled: another device moved it on first, and "
          "a cancelled salary advance takes no recoveries"));
    } else {
      pay();
      cancel();
      ASSERT_NO_FATAL_FAILURE(
          refused_retried_discarded(a, id, "SYNC_STATE_CONFLICT",
                                    "advance can only be cancelled before any recovery is posted"));
    }
    const std::string expense = advance["expenseId"].get<std::string>();
    const auto server_row = [&](const std::string& table, const std::string& of) {
      const auto rows = server_live(table, [&](const json& row) { return row["id"] == of; });
      EXPECT_EQ(rows.size(), 1u) << table;
      return rows.empty() ? json::object() : rows[0];
    };
    const auto money = [](const json& v) {
      return Decimal::to_text(db::parse_decimal_text(v.get<std::string>()).value().normalized());
    };
    // The advance, the run, and the advance's own money: as the server holds
    // them, and on each device.
    const std::string advance_status = c.cancel_first ? "cancelled" : "partially_recovered";
    const std::string outstanding = c.cancel_first ? "5000" : "2000";
    const std::string run_status = c.cancel_first ? "approved" : "paid";
    const std::string expense_status = c.cancel_first ? "cancelled" : "paid";
    EXPECT_EQ(server_row("salary_advances", id)["status"], advance_status);
    EXPECT_EQ(money(server_row("salary_advances", id)["outstanding_amount"]), outstanding);
    EXPECT_EQ(server_row("payroll_runs", run)["status"], run_status);
    EXPECT_EQ(server_row("expenses", expense)["status"], expense_status);
    EXPECT_EQ(server_live("advance_recoveries",
                          [&](const json& row) { return row["salary_advance_id"] == id; })
                  .size(),
              c.cancel_first ? 0u : 1u);
    EXPECT_EQ(server_live("transaction_allocations",
                          [&](const json& row) { return row["applies_to_id"] == run; })
                  .size(),
              c.cancel_first ? 0u : 1u);
    for (Device* d : {a_.get(), b_.get()}) {
      SCOPED_TRACE(d == a_.get() ? "A" : "B");
      EXPECT_EQ(d->queue_size(), 0);
      const auto text = [&](const std::string& sql, const std::string& of) {
        return d->pool().fetch_one(sql, {db::Value::text(of)}).text("v");
      };
      EXPECT_EQ(text("SELECT status AS v FROM salary_advances WHERE id = $1", id), advance_status);
      EXPECT_EQ(
          decimal_at(*d,
                     "SELECT CAST(outstanding_amount AS TEXT) AS v FROM salary_advances WHERE "
                     "id = $1",
                     id),
          outstanding);
      EXPECT_EQ(text("SELECT status AS v FROM payroll_runs WHERE id = $1", run), run_status);
      EXPECT_EQ(answered(*d, "finance_get_payroll_run", {{"id", run}})["items"][0]["netAmount"],
                net);
      EXPECT_EQ(text("SELECT status AS v FROM expenses WHERE id = $1", expense), expense_status);
      EXPECT_EQ(text("SELECT status AS v FROM transactions WHERE reference_id = $1", expense),
                c.cancel_first ? "reversed" : "posted");
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM advance_recoveries WHERE "
                               "salary_advance_id = $1 AND deleted_at IS NULL",
                               {db::Value::text(id)})
                    .i64("n"),
                c.cancel_first ? 0 : 1);
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM transaction_allocations WHERE "
                               "applies_to_id = $1 AND deleted_at IS NULL",
                               {db::Value::text(run)})
                    .i64("n"),
                c.cancel_first ? 0 : 1);
      // And what the other device did is refused here as on one device.
      if (c.cancel_first) {
        const auto again = d->command(
            "finance_pay_payroll_run",
            {{"id", run},
             {"version", answered(*d, "finance_get_payroll_run", {{"id", run}})["version"]}});
        EXPECT_FALSE(again.ok);
        EXPECT_NE(again.json_text.find("is more than the salary advances still outstanding (0)"),
                  std::string::npos)
            << again.json_text;
      } else {
        const auto again = d->command(
            "hr_cancel_advance",
            {{"id", id}, {"version", answered(*d, "hr_get_advance", {{"id", id}})["version"]}});
        EXPECT_FALSE(again.ok);
        EXPECT_NE(
            again.json_text.find("advance can only be cancelled before any recovery is posted"),
            std::string::npos)
            << again.json_text;
      }
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// The pay step of B's run, recovering 3,000 of Sami's advance, still waits
// in B's queue when A's cancel of the advance has reached the server and
// the server's history is compacted: B's push fails for a passing reason,
// its pull is told its cursor is stale, and the recovery sets the step
// aside in its vault, downloads the cancelled advance and writes the step
// back (its lowered advance, overtaken by the cancel, waits in the
// recovery inbox). The rows written back are the same step: the server
// refuses the recovery of a cancelled advance, and with it the run's
// payment and money, so the server holds the run approved with nothing
// paid, and every row of the step waits on B refused under one name, for
// the queue to retry or discard whole.
TEST_P(SyncSideEffectsTest, APayStepWrittenBackFromTheRecoveryVaultIsRefusedWhole) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_paid_monthly_alone(a);
  const std::string advance = answered(a, "hr_create_advance",
                                       {{"req",
                                         {{"employeeId", sami_},
                                          {"employeeName", "Sami"},
                                          {"advanceDate", "2026-11-20"},
                                          {"amount", "5000"},
                                          {"recoveryPerPeriod", "3000"}}}})["id"]
                                  .get<std::string>();
  cycle_both();
  const std::string run = approved_period_run(b, "2027-01-01", "2027-01-31");
  cycle_both();
  const json got = answered(a, "hr_get_advance", {{"id", advance}});
  answered(a, "hr_cancel_advance", {{"id", advance}, {"version", got["version"]}});
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  const json held = answered(b, "finance_get_payroll_run", {{"id", run}});
  answered(b, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
  ASSERT_EQ(b.pool().fetch_one("SELECT COUNT(DISTINCT step_id) AS n FROM sync_outbox").i64("n"), 1);

  ASSERT_EQ(post("/__standin/sync/compact", {{"tenantId", b.tenant().to_string()}}).status, 200);
  ASSERT_EQ(
      post("/__standin/faults", {{"path", "/v1/sync/push"}, {"count", 1}, {"status", 503}}).status,
      200);
  due_now(b);
  (void)b.cycle();
  ASSERT_EQ(b.pool()
                .fetch_one("SELECT COALESCE(MAX(recovery_active), 0) AS n FROM device_sync_state")
                .i64("n"),
            0);
  // The run's payment is written back; the advance it lowered waits.
  EXPECT_EQ(b.pool()
                .fetch_one("SELECT status FROM payroll_runs WHERE id = $1", {db::Value::text(run)})
                .text("status"),
            "paid");
  EXPECT_EQ(b.pool()
                .fetch_one("SELECT COUNT(*) AS n FROM sync_recovery_vault WHERE table_name = "
                           "'salary_advances'")
                .i64("n"),
            1);
  EXPECT_EQ(b.pool()
                .fetch_one("SELECT COUNT(DISTINCT COALESCE(step_id, id)) AS n FROM sync_outbox")
                .i64("n"),
            1)
      << "the rows written back are one step";

  // Pushes of two rows at the most, fewer than the step's.
  b.ctx().push_batch_rows = 2;
  due_now(b);
  (void)b.cycle();
  EXPECT_EQ(
      server_live("payroll_runs", [&](const json& r) { return r["id"] == run; }).at(0)["status"],
      "approved");
  EXPECT_TRUE(server_live("transaction_allocations", [&](const json& r) {
                return r["applies_to_id"] == run;
              }).empty());
  EXPECT_TRUE(server_live("advance_recoveries", [&](const json& r) {
                return r["salary_advance_id"] == advance;
              }).empty());
  std::set<std::string> names;
  for (const auto& r :
       b.pool().fetch_all("SELECT table_name, status, COALESCE(last_error_code, '') AS code, "
                          "COALESCE(refused_step, '') AS step FROM sync_outbox")) {
    EXPECT_EQ(r.text("status") + " " + r.text("code"), "failed SYNC_STATE_CONFLICT")
        << r.text("table_name");
    names.insert(r.text("step"));
  }
  EXPECT_EQ(names.size(), 1u);
  EXPECT_FALSE(names.contains(""));
}

// A run paid on A while B cancelled it, apart; B syncs, then A. A's payment
// is refused SYNC_STATE_CONFLICT as one step: the run's paid state with the
// expense, transaction and allocation it booked and the commission entries
// it linked to the run's item, none of which reaches the server, retried or
// not; once A discards them the run is cancelled with no money booked and
// the commission unpaid, on the server and both devices, as on one device,
// where a cancelled run is not paid.
TEST_P(SyncSideEffectsTest, ARunPaidWhileAnotherDeviceCancelledItBooksNothing) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_paid_monthly_alone(a);
  dispatch_and_deliver(a);
  const json made = answered(
      a, "finance_generate_payroll_run",
      {{"req",
        {{"periodStart", "2026-12-01"}, {"periodEnd", "2026-12-31"}, {"payDate", "2026-12-31"}}}});
  const std::string run = made["id"].get<std::string>();
  answered(a, "finance_approve_payroll_run", {{"id", run}, {"version", made["version"]}});
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const json held = answered(a, "finance_get_payroll_run", {{"id", run}});
  ASSERT_EQ(held["items"][0]["commissionAmount"], "12.0000") << held.dump();
  answered(a, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
  answered(b, "finance_cancel_payroll_run", {{"id", run}, {"version", held["version"]}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);

  const auto nothing_of_a = [&] {
    const auto runs = server_live("payroll_runs", [&](const json& r) { return r["id"] == run; });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["status"], "cancelled");
    for (const auto* table : {"transaction_allocations", "transactions", "expenses"})
      EXPECT_TRUE(server_live(table,
                              [&](const json& r) {
                                return r.value("applies_to_id", json()) == run ||
                                       r.value("total_amount", json()) == "30012.0000" ||
                                       r.value("amount", json()) == "30012.0000";
                              })
                      .empty())
          << table;
    for (const auto& e : server_live("commission_entries",
                                     [&](const json& r) { return r["employee_id"] == sami_; }))
      EXPECT_TRUE(e["payroll_item_id"].is_null()) << e.dump();
  };
  for (int round = 0; round < 2; ++round) {
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    for (const auto& r : a.pool().fetch_all(
             "SELECT table_name, status, COALESCE(last_error_code, '') AS code FROM sync_outbox"))
      EXPECT_EQ(r.text("status") + " " + r.text("code"), "failed SYNC_STATE_CONFLICT")
          << r.text("table_name");
    nothing_of_a();
    if (round == 0) answered(a, "retry_sync_queue_item", {{"id", a.entry_id(run)}});
  }
  for (int left = 30; left > 0; --left) {
    const auto failed =
        a.pool().fetch_optional("SELECT id FROM sync_outbox WHERE status = 'failed' LIMIT 1");
    if (!failed) break;
    const auto answer = a.command("discard_sync_queue_item", {{"id", failed->text("id")}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }
  cycle_both();

  nothing_of_a();
  for (Device* d : {a_.get(), b_.get()}) {
    EXPECT_EQ(
        d->pool()
            .fetch_one("SELECT status FROM payroll_runs WHERE id = $1", {db::Value::text(run)})
            .text("status"),
        "cancelled");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM transaction_allocations WHERE "
                             "applies_to_id = $1 AND deleted_at IS NULL",
                             {db::Value::text(run)})
                  .i64("n"),
              0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM commission_entries WHERE employee_id = $1 "
                             "AND payroll_item_id IS NULL AND deleted_at IS NULL",
                             {db::Value::text(sami_)})
                  .i64("n"),
              1)
        << "the commission waits for another run";
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A payment made on a copy of the run older than its regeneration on
// another device (run_paid_from_an_older_copy): refused as sent (PostgreSQL
// kept the run's version and took it: paid 30,000, the item deducting 1,000
// of an advance nothing recovered), and refused again overwritten onto the
// server's copy, which both stores took so.
TEST_P(SyncSideEffectsTest, ARunPaidFromACopyOlderThanItsRegenerationIsRefused) {
  run_paid_from_an_older_copy(false);
}

TEST_P(SyncSideEffectsTest, ARunPaidFromAnOlderCopyIsRefusedOverwrittenOntoTheServersToo) {
  run_paid_from_an_older_copy(true);
}

// Sami's advance of 5,000, recovered 1,000 a month, on both devices; A pays
// December's run and syncs, while B, apart, pays its own December's run and
// then January's, each recovering 1,000 of the advance. B's December is
// refused SYNC_LIMIT_CONFLICT, Sami being in A's run of the month, with its
// step, the advance's row among it; that row carries January's recovery
// too, the two payments one step on B, so January's run goes with it, its
// money and its recovery (January was taken paid alone, Sami paid 29,000
// net for it with nothing recovered of his advance). Once B discards, the
// server and both devices hold A's December alone, paid, 1,000 recovered
// and 4,000 outstanding.
TEST_P(SyncSideEffectsTest, ARunPaidAfterARunRefusedOnTheSameAdvanceGoesWithIt) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_paid_monthly_alone(a);
  const std::string advance = answered(a, "hr_create_advance",
                                       {{"req",
                                         {{"employeeId", sami_},
                                          {"employeeName", "Sami"},
                                          {"advanceDate", "2026-11-20"},
                                          {"amount", "5000"},
                                          {"recoveryPerPeriod", "1000"}}}})["id"]
                                  .get<std::string>();
  cycle_both();
  const auto pay = [&](Device& d, const std::string& run) {
    const json held = answered(d, "finance_get_payroll_run", {{"id", run}});
    answered(d, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
  };
  const std::string paid_on_a = approved_period_run(a, "2026-12-01", "2026-12-31");
  pay(a, paid_on_a);
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  pay(b, approved_period_run(b, "2026-12-01", "2026-12-31"));
  const std::string january = approved_period_run(b, "2027-01-01", "2027-01-31");
  pay(b, january);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(b.entry(january),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  for (int left = 30; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    const auto answer =
        b.command("discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }
  cycle_both();

  // Each holder's live runs by status, what they recover and pay, and what
  // the advance has outstanding.
  const auto held_by = [&](Device* d) {
    std::map<std::string, std::string> runs;
    std::string outstanding;
    std::size_t recoveries = 0, payments = 0;
    if (d == nullptr) {
      for (const auto& r : server_live("payroll_runs", [](const json&) { return true; }))
        runs[r["id"].get<std::string>()] = r["status"].get<std::string>();
      recoveries = server_live("advance_recoveries", [](const json&) { return true; }).size();
      payments = server_live("transaction_allocations", [](const json& r) {
                   return r["applies_to_type"] == "payroll";
                 }).size();
      outstanding = server_live("salary_advances", [&](const json& r) {
                      return r["id"] == advance;
                    }).at(0)["outstanding_amount"];
    } else {
      for (const auto& r :
           d->pool().fetch_all("SELECT id, status FROM payroll_runs WHERE deleted_at IS NULL"))
        runs[r.text("id")] = r.text("status");
      const auto count = [&](const std::string& sql) {
        return static_cast<std::size_t>(d->pool().fetch_one(sql).i64("n"));
      };
      recoveries = count("SELECT COUNT(*) AS n FROM advance_recoveries WHERE deleted_at IS NULL");
      payments = count(
          "SELECT COUNT(*) AS n FROM transaction_allocations WHERE applies_to_type = 'payroll' "
          "AND deleted_at IS NULL");
      outstanding = d->pool()
                        .fetch_one(
                            "SELECT CAST(outstanding_amount AS TEXT) AS v FROM salary_advances "
                            "WHERE id = $1",
                            {db::Value::text(advance)})
                        .text("v");
    }
    outstanding = Decimal::to_text(db::parse_decimal_text(outstanding).value().normalized());
    return std::tuple{runs, recoveries, payments, outstanding};
  };
  const std::map<std::string, std::string> only_a{{paid_on_a, "paid"}};
  for (Device* d : {static_cast<Device*>(nullptr), &a, &b}) {
    SCOPED_TRACE(d == nullptr ? "server" : d == &a ? "A" : "B");
    EXPECT_EQ(held_by(d), std::tuple(only_a, std::size_t{1}, std::size_t{1}, std::string("4000")));
    if (d != nullptr) {
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// Sami's advance of 4,000, recovered 3,000 a month, on both devices; B's run
// of November reaches the server under the number A's run of December drew
// too, while A, apart, pays December's run, recovering 3,000 of the advance.
// A's push is answered SYNC_DUPLICATE_NUMBER for the run, which A renumbers,
// and the rest of the run's pay step (its money, the recovery, the advance
// it lowered) waits with it, none of it taken; B's own run of December
// reaches the server before A's next push, which refuses A's run and its
// whole step SYNC_LIMIT_CONFLICT. Once A discards, the server and both
// devices hold what one device does that refuses the run: no money paid to
// a run nobody holds, the advance outstanding in full.
TEST_P(SyncSideEffectsTest, ARunRenumberedAtPushKeepsItsPayStepWithItTillItIsRefused) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_paid_monthly_alone(a);
  const std::string advance = answered(a, "hr_create_advance",
                                       {{"req",
                                         {{"employeeId", sami_},
                                          {"employeeName", "Sami"},
                                          {"advanceDate", "2026-11-20"},
                                          {"amount", "4000"},
                                          {"recoveryPerPeriod", "3000"}}}})["id"]
                                  .get<std::string>();
  cycle_both();
  approved_period_run(b, "2026-11-01", "2026-11-30");
  due_now(b);
  ASSERT_EQ(b.cycle(), std::nullopt);
  answered(
      b, "finance_generate_payroll_run",
      {{"req",
        {{"periodStart", "2026-12-01"}, {"periodEnd", "2026-12-31"}, {"payDate", "2026-12-31"}}}});
  const std::string run = approved_period_run(a, "2026-12-01", "2026-12-31");
  const json held = answered(a, "finance_get_payroll_run", {{"id", run}});
  ASSERT_EQ(held["items"][0]["advanceDeductionAmount"], "3000.0000") << held.dump();
  answered(a, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
  for (Device* d : {&a, &b, &a}) {
    due_now(*d);
    EXPECT_EQ(d->cycle(), std::nullopt);
  }
  EXPECT_EQ(a.entry(run),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  for (int left = 30; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    const auto answer =
        a.command("discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }
  cycle_both();

  const auto paid_to_runs = [](const std::vector<json>& allocations) {
    std::vector<json> out;
    for (const auto& r : allocations)
      if (r["applies_to_type"] == "payroll") out.push_back(r);
    return out;
  };
  EXPECT_TRUE(server_live("payroll_runs", [&](const json& r) { return r["id"] == run; }).empty());
  EXPECT_EQ(paid_to_runs(server_live("transaction_allocations", [](const json&) { return true; })),
            std::vector<json>());
  EXPECT_TRUE(server_live("advance_recoveries", [](const json&) { return true; }).empty());
  const auto on_server =
      server_live("salary_advances", [&](const json& r) { return r["id"] == advance; });
  ASSERT_EQ(on_server.size(), 1u);
  EXPECT_EQ(on_server[0]["status"], "outstanding");
  EXPECT_EQ(on_server[0]["outstanding_amount"], "4000.0000");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM transaction_allocations WHERE "
                             "applies_to_type = 'payroll' AND deleted_at IS NULL")
                  .i64("n"),
              0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT status FROM salary_advances WHERE id = $1",
                             {db::Value::text(advance)})
                  .text("status"),
              "outstanding");
    EXPECT_EQ(decimal_at(*d,
                         "SELECT CAST(outstanding_amount AS TEXT) AS v FROM salary_advances "
                         "WHERE id = $1",
                         advance),
              "4000");
  }
}
// B's run of November reaches the server under the number A's run of
// December, made apart, drew too: A's push is answered SYNC_DUPLICATE_NUMBER
// for the run, which A renumbers, and its items SYNC_STEP_WAITING. At A's
// next sync, with nothing moved on the clock, the run goes again with its
// items, not alone while they sit out their retry: the server held A's run
// of December holding nobody, and B, once pulled, made a run of December for
// Sami beside it, which the server took and A's items then could not join.
TEST_P(SyncSideEffectsTest, ARunRenumberedAtPushTakesItsWaitingItemsAlongAtOnce) {
  sami_alone_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  approved_period_run(b, "2026-11-01", "2026-11-30");
  due_now(b);
  ASSERT_EQ(b.cycle(), std::nullopt);
  const std::string run = approved_period_run(a, "2026-12-01", "2026-12-31");
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);  // answered for the number, renumbered at the pull
  EXPECT_EQ(a.cycle(), std::nullopt);  // the renumbered run, at once, no clock moved
  const auto items_on_server = [&] {
    return server_live("payroll_items", [&](const json& r) { return r["payroll_run_id"] == run; })
        .size();
  };
  EXPECT_EQ(server_live("payroll_runs", [&](const json& r) { return r["id"] == run; }).size(), 1u);
  EXPECT_EQ(items_on_server(), 1u) << "the run reached the server without its items";
  EXPECT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.cycle(), std::nullopt);
  const auto again = b.command(
      "finance_generate_payroll_run",
      {{"req",
        {{"periodStart", "2026-12-01"}, {"periodEnd", "2026-12-31"}, {"payDate", "2026-12-31"}}}});
  EXPECT_FALSE(again.ok) << "Sami is in A's run of December already: " << again.json_text;
}

// Sami's advance of 2,000, recovered 1,000 a month, on both devices. A's
// run of December reaches the server first; B's, made apart, is refused with
// its items, which B leaves in its queue. Once A cancels its run, B pays its
// own, recovering 1,000 of the advance, and sends the run again with the
// payment: the server refuses the run as it did, and takes along the whole
// of the step that paid it, the recovery of an item it never took and the
// advance that recovery lowered among it; it took the advance alone, 1,000
// outstanding with nothing recovered, on the server and on A.
TEST_P(SyncSideEffectsTest, ARunRefusedBeforeAndPaidTakesItsRecoveriesAdvancesAlong) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_paid_monthly_alone(a);
  const std::string advance = answered(a, "hr_create_advance",
                                       {{"req",
                                         {{"employeeId", sami_},
                                          {"employeeName", "Sami"},
                                          {"advanceDate", "2026-11-20"},
                                          {"amount", "2000"},
                                          {"recoveryPerPeriod", "1000"}}}})["id"]
                                  .get<std::string>();
  cycle_both();
  const std::string first = approved_period_run(a, "2026-12-01", "2026-12-31");
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  const std::string run = approved_period_run(b, "2026-12-01", "2026-12-31");
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.entry(run),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  const json held_first = answered(a, "finance_get_payroll_run", {{"id", first}});
  answered(a, "finance_cancel_payroll_run", {{"id", first}, {"version", held_first["version"]}});
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const json held = answered(b, "finance_get_payroll_run", {{"id", run}});
  ASSERT_EQ(held["items"][0]["advanceDeductionAmount"], "1000.0000") << held.dump();
  answered(b, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const auto outstanding_on_server = [&] {
    const auto rows =
        server_live("salary_advances", [&](const json& r) { return r["id"] == advance; });
    return rows.size() == 1 ? rows[0]["outstanding_amount"].get<std::string>()
                            : std::string("none");
  };
  EXPECT_EQ(outstanding_on_server(), "2000.0000") << "the advance lowered without its recovery";
  for (int left = 30; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    const auto answer =
        b.command("discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }
  cycle_both();
  EXPECT_EQ(outstanding_on_server(), "2000.0000");
  EXPECT_TRUE(server_live("advance_recoveries", [](const json&) { return true; }).empty());
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(decimal_at(*d,
                         "SELECT CAST(outstanding_amount AS TEXT) AS v FROM salary_advances "
                         "WHERE id = $1",
                         advance),
              "2000");
  }
}

// Sami's advance of 2,000, recovered 1,000 a month, given on B (and synced
// to A, or not yet sent); A's run of December reaches the server first, and
// B's, made apart and paid, is refused with its step, its recovery of 1,000
// and the advance's row saying 1,000 left among it, which B leaves in its
// queue. B then pays January's run, recovering the other 1,000, and syncs:
// the advance's row, saying nothing left where the server's recoveries, the
// push's January among them, leave 1,000, is refused, but January's run was
// taken paid, its payment's money with it, while its recovery was refused
// with the advance where the server held none, leaving a paid run deducting
// 1,000 of which nothing was recovered, and taken where it held one, that
// advance then 2,000 outstanding with 1,000 recovered; one device never
// holds either. The advance's refusal takes the recovery and its run's step
// along, as a recovery past its advance does: once B discards, the server
// and both devices hold no run paid, nothing recovered and the advance, where
// the server holds it, 2,000 outstanding.
TEST_P(SyncSideEffectsTest, AnAdvanceRefusedForWhatItSaysLeftTakesTheRunRecoveringItAlong) {
  sami_alone_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  struct Case {
    std::string name;
    bool advance_synced;  // the advance reaches the server before the runs
    std::string refused_start, refused_end, paid_start, paid_end;
  };
  const std::vector<Case> cases = {
      {"advance new to the server", false, "2026-12-01", "2026-12-31", "2027-01-01", "2027-01-31"},
      {"advance the server holds", true, "2027-02-01", "2027-02-28", "2027-03-01", "2027-03-31"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string advance = answered(b, "hr_create_advance",
                                         {{"req",
                                           {{"employeeId", sami_},
                                            {"employeeName", "Sami"},
                                            {"advanceDate", "2026-11-20"},
                                            {"amount", "2000"},
                                            {"recoveryPerPeriod", "1000"}}}})["id"]
                                    .get<std::string>();
    if (c.advance_synced) cycle_both();
    const auto pay = [&](const std::string& run) {
      const json held = answered(b, "finance_get_payroll_run", {{"id", run}});
      EXPECT_EQ(held["items"][0]["advanceDeductionAmount"], "1000.0000") << held.dump();
      answered(b, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
    };
    approved_period_run(a, c.refused_start, c.refused_end);
    due_now(a);
    ASSERT_EQ(a.cycle(), std::nullopt);
    const std::string refused = approved_period_run(b, c.refused_start, c.refused_end);
    pay(refused);
    ASSERT_EQ(b.entry(refused),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    const std::string paid = approved_period_run(b, c.paid_start, c.paid_end);
    pay(paid);
    EXPECT_EQ(b.entry(paid),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    EXPECT_TRUE(server_live("payroll_runs",
                            [&](const json& r) { return r["id"] == paid && r["status"] == "paid"; })
                    .empty())
        << "January's run paid without the recovery of its deduction";
    for (int left = 40; left > 0; --left) {
      const auto failed = b.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();

    // Each holder's paid runs, recoveries, money paid to runs, and its
    // advance's outstanding figure (none where it holds no such advance).
    const auto held_by = [&](Device* d) {
      std::size_t paid_runs = 0, recoveries = 0, payments = 0;
      std::string outstanding = "none";
      if (d == nullptr) {
        paid_runs =
            server_live("payroll_runs", [](const json& r) { return r["status"] == "paid"; }).size();
        recoveries = server_live("advance_recoveries", [](const json&) { return true; }).size();
        payments = server_live("transaction_allocations", [](const json& r) {
                     return r["applies_to_type"] == "payroll";
                   }).size();
        const auto rows =
            server_live("salary_advances", [&](const json& r) { return r["id"] == advance; });
        if (!rows.empty()) outstanding = rows[0]["outstanding_amount"].get<std::string>();
      } else {
        const auto count = [&](const std::string& sql) {
          return static_cast<std::size_t>(d->pool().fetch_one(sql).i64("n"));
        };
        paid_runs = count(
            "SELECT COUNT(*) AS n FROM payroll_runs WHERE status = 'paid' AND deleted_at IS NULL");
        recoveries = count("SELECT COUNT(*) AS n FROM advance_recoveries WHERE deleted_at IS NULL");
        payments = count(
            "SELECT COUNT(*) AS n FROM transaction_allocations WHERE applies_to_type = 'payroll' "
            "AND deleted_at IS NULL");
        if (const auto row = d->pool().fetch_optional(
                "SELECT CAST(outstanding_amount AS TEXT) AS v FROM salary_advances WHERE id = $1 "
                "AND deleted_at IS NULL",
                {db::Value::text(advance)}))
          outstanding = row->text("v");
      }
      if (outstanding != "none")
        outstanding = Decimal::to_text(db::parse_decimal_text(outstanding).value().normalized());
      return std::tuple{paid_runs, recoveries, payments, outstanding};
    };
    const auto expected = std::tuple{std::size_t{0}, std::size_t{0}, std::size_t{0},
                                     std::string(c.advance_synced ? "2000" : "none")};
    for (Device* d : {static_cast<Device*>(nullptr), &a, &b}) {
      SCOPED_TRACE(d == nullptr ? "server" : d == &a ? "A" : "B");
      EXPECT_EQ(held_by(d), expected);
      if (d != nullptr) {
        EXPECT_EQ(d->queue_size(), 0);
      }
    }
  }
}

// An order line of 10 on both devices; A plans a delivery of 2 while B,
// apart, plans one of 5 under the delivery number A's drew too, and
// dispatches it. A's reaches the server first, and B's push is answered
// SYNC_DUPLICATE_NUMBER for the delivery, which B renumbers; before B sends
// it again, A plans another of 6. The rest of B's step, the 5 out of stock
// among it, waits with its delivery, so that when the renumbered delivery
// is refused (its 5 with A's 8 would take 13 of the 10 ordered) its stock
// goes with it, where it was taken at the first push and stayed, naming a
// delivery nobody holds. Once B discards, the server and both devices hold
// A's deliveries alone and the stock as it was, as one device that refuses
// the third delivery would.
TEST_P(SyncSideEffectsTest, ADeliveryRenumberedAtPushKeepsItsDispatchWithItTillItIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const json order = confirmed_sales_order(a, "10", "R-1");
  cycle_both();
  ASSERT_EQ(b.queue_size(), 0);
  const std::string before = stock_at(a, location_);
  const json first = planned(a, order, "2", driver);
  const json second = planned(b, order, "5", driver);
  ASSERT_EQ(first["deliveryNumber"], second["deliveryNumber"]);
  const std::string delivery = second["id"];
  answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(server_movements(delivery), std::vector<std::string>{});
  planned(a, order, "6", driver);
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  for (int round = 0; round < 3; ++round) {
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(server_movements(delivery), std::vector<std::string>{}) << "round " << round;
  }
  EXPECT_EQ(b.entry(delivery),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  for (int left = 20; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(server_movements(delivery), std::vector<std::string>{});
  EXPECT_TRUE(
      server_live("deliveries", [&](const json& r) { return r["id"] == delivery; }).empty());
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(local_movements(*d, delivery), 0);
    EXPECT_EQ(stock_at(*d, location_), before);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM deliveries WHERE deleted_at IS NULL")
                  .i64("n"),
              2);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// An order of one line of 10 at 5 (50) with a planned delivery of 1 on both
// devices; B plans another of 7 and syncs, while A, apart, cuts the line to
// 3 (15), which one device allows under its planned delivery of 1, and
// dispatches the 1. A syncs: its dispatch is refused SYNC_LIMIT_CONFLICT,
// the server's deliveries taking 8 of the 3 A's line says, with the push's
// row of the line, which carries A's cut as well; the order row A's cut
// lowered to 15 goes with its line, rather than being taken alone under the
// line of 50 the server keeps. Once A discards what waits, the order is 50
// with its line of 10 at 5 on the server and both devices.
TEST_P(SyncSideEffectsTest, ALineRefusedWithItsDispatchTakesTheTotalItsCutLoweredAlong) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const json order = confirmed_sales_order(a, "10", "C-1");
  const std::string id = order["id"];
  const json first = planned(a, order, "1", driver);
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  planned(b, order, "7", driver);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  json req =
      sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
  req["items"][0]["quantity"] = "3";
  answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
  answered(a, "logistics_dispatch_delivery", {{"id", first["id"]}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(a.entry(first["id"]),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  for (int left = 20; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  const auto server_order =
      server_live("sales_orders", [&](const json& r) { return r["id"] == id; });
  const auto server_line =
      server_live("sales_order_items", [&](const json& r) { return r["so_id"] == id; });
  ASSERT_EQ(server_order.size(), 1u);
  ASSERT_EQ(server_line.size(), 1u);
  EXPECT_EQ(money(server_order[0]["total_amount"]) + " " + money(server_line[0]["stock_quantity"]) +
                " " + money(server_line[0]["line_total"]),
            "50 10 50");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json now = answered(*d, "trading_get_sales_order", {{"id", id}});
    ASSERT_EQ(now.value("items", json::array()).size(), 1u);
    EXPECT_EQ(money(now["amounts"]["total_amount"]) + " " + money(now["items"][0]["quantity"]),
              "50 10");
  }
}

// An order line of 8 on both devices; B, apart, delivers 2 of it under the
// delivery number A drew for a delivery of another order, and takes 1 back
// by a return, completed. A's delivery reaches the server first: B's is
// answered SYNC_DUPLICATE_NUMBER and its step waits to be sent again
// renumbered, the line's 2 shipped with it, so the return, which one PC
// takes only of what was delivered, is judged on the line the server holds,
// none of it shipped, and refused SYNC_LIMIT_CONFLICT, where it was taken
// on the line the push left waiting. Where A then cancels the order, which
// the server holds delivered of nothing, B's renumbered delivery is refused
// too and, once B discards, nothing is delivered or returned of the line
// anywhere (the return stood of a line shipped of nothing on the server and
// both PCs). Where A does not, the renumbered delivery is taken, and the
// return, retried, is taken after it: 2 shipped and 1 returned everywhere.
TEST_P(SyncSideEffectsTest, AReturnOfADeliveryWaitingForItsNumberIsJudgedWithoutIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const std::pair<std::string, std::string> limit{"failed", "SYNC_LIMIT_CONFLICT"};
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "A cancels the order" : "the delivery is taken renumbered");
    const json order = confirmed_sales_order(a, "8", cancelled ? "W-1" : "W-2");
    const json other = confirmed_sales_order(a, "4", cancelled ? "W-3" : "W-4");
    const std::string line = order["items"][0]["id"];
    cycle_both();
    ASSERT_EQ(b.queue_size(), 0);
    // A's delivery of the other order drawn under the number of B's.
    const json second = planned(b, order, "2", driver);
    json first = planned(a, other, "1", driver);
    for (int more = 0; more < 3 && first["deliveryNumber"] != second["deliveryNumber"]; ++more)
      first = planned(a, other, "1", driver);
    ASSERT_EQ(first["deliveryNumber"], second["deliveryNumber"]);
    answered(b, "logistics_dispatch_delivery", {{"id", second["id"]}});
    answered(b, "logistics_mark_delivery_delivered", {{"id", second["id"]}});
    const std::string ret = completed_sales_return(b, line, "1");
    due_now(a);
    ASSERT_EQ(a.cycle(), std::nullopt);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(b.entry(ret), limit) << "judged on the line the server holds";
    if (cancelled) {
      answered(a, "trading_cancel_sales_order", {{"id", order["id"]}});
      due_now(a);
      ASSERT_EQ(a.cycle(), std::nullopt);
    }
    for (int round = 0; round < 3; ++round) {
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
    }
    if (!cancelled) {
      EXPECT_EQ(b.entry(second["id"]), std::nullopt) << "the delivery is taken renumbered";
      EXPECT_EQ(b.entry(ret), limit);
      answered(b, "retry_sync_queue_item", {{"id", b.entry_id(ret)}});
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
    }
    for (int left = 20; left > 0; --left) {
      const auto failed = b.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    // What the line shipped and what its live returns take back of it.
    const std::string shipped = cancelled ? "0" : "2";
    const std::string returned = cancelled ? "0" : "1";
    const auto text = [](const Decimal& d) { return Decimal::to_text(d.normalized()); };
    const auto held_line =
        server_live("sales_order_items", [&](const json& r) { return r["id"] == line; });
    ASSERT_EQ(held_line.size(), 1u);
    EXPECT_EQ(text(*Decimal::from_json(held_line[0]["shipped_stock_quantity"])), shipped);
    Decimal back;
    for (const auto& item : server_live(
             "sales_return_items", [&](const json& r) { return r["sales_order_item_id"] == line; }))
      if (!server_live("sales_returns", [&](const json& r) {
             return r["id"] == item["sales_return_id"] && r["status"] != "cancelled";
           }).empty())
        back += *Decimal::from_json(item["stock_quantity"]);
    EXPECT_EQ(text(back), returned) << "on the server";
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(decimal_at(*d,
                           "SELECT CAST(shipped_stock_quantity AS TEXT) AS v FROM "
                           "sales_order_items WHERE id = $1",
                           line),
                shipped);
      Decimal taken_back;
      for (const auto& r : d->pool().fetch_all(
               "SELECT CAST(i.stock_quantity AS TEXT) AS q FROM sales_return_items i JOIN "
               "sales_returns r ON r.id = i.sales_return_id WHERE i.sales_order_item_id = $1 AND "
               "i.deleted_at IS NULL AND r.deleted_at IS NULL AND r.status <> 'cancelled'",
               {db::Value::text(line)}))
        taken_back += db::parse_decimal_text(r.text("q")).value();
      EXPECT_EQ(text(taken_back), returned);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// An order line of 10 with a planned delivery of 6 on both devices; B cuts
// the line to 5, which one device allows under a planned delivery, and A,
// apart, dispatches the 6, which one device holding the cut refuses. The
// delivery's move to dispatched is refused SYNC_LIMIT_CONFLICT with the
// rest of its step, the 6 out of stock and the line saying 6 shipped of the
// server's 5, where the server refused the line alone and took the dispatch
// and its stock, 6 out on a line of 5; marked delivered meanwhile, it is
// refused again; and once A discards, the pull no longer raises the line by
// the dispatch again (refused again at each push, for good). The
// server and both devices hold the line at 5 with nothing shipped, the
// delivery planned and the stock as it was, and nothing waits.
TEST_P(SyncSideEffectsTest, ADispatchPastALineAnotherDeviceCutIsRefusedWithItsStock) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const json order = confirmed_sales_order(a, "10", "C-1");
  const std::string id = order["id"];
  const std::string line = order["items"][0]["id"];
  const std::string delivery = planned(a, order, "6", driver)["id"];
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const std::string before = stock_at(a, location_);
  json req =
      sales_order_update(answered(b, "trading_get_sales_order", {{"id", id}}), json::object());
  req["items"][0]["quantity"] = "5";
  answered(b, "trading_update_sales_order", {{"id", id}, {"req", req}});
  due_now(b);
  ASSERT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.queue_size(), 0);
  answered(a, "logistics_dispatch_delivery", {{"id", delivery}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  for (const std::string& row : {line, delivery})
    EXPECT_EQ(a.entry(row),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  EXPECT_EQ(server_movements(delivery), std::vector<std::string>{});
  // Marked delivered while the line waits in review, the delivery is sent
  // without it, and refused as the dispatch was.
  answered(a, "logistics_mark_delivery_delivered", {{"id", delivery}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(a.entry(delivery),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  EXPECT_EQ(server_movements(delivery), std::vector<std::string>{});
  EXPECT_EQ(
      server_live("deliveries", [&](const json& r) { return r["id"] == delivery; }).at(0)["status"],
      "planned");
  for (int left = 20; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(server_movements(delivery), std::vector<std::string>{});
  const auto held = server_live("deliveries", [&](const json& r) { return r["id"] == delivery; });
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["status"], "planned");
  const auto held_line =
      server_live("sales_order_items", [&](const json& r) { return r["id"] == line; });
  ASSERT_EQ(held_line.size(), 1u);
  EXPECT_EQ(
      money(held_line[0]["stock_quantity"]) + " " + money(held_line[0]["shipped_stock_quantity"]),
      "5 0");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(local_movements(*d, delivery), 0);
    EXPECT_EQ(stock_at(*d, location_), before);
    EXPECT_EQ(
        d->pool()
            .fetch_one("SELECT status FROM deliveries WHERE id = $1", {db::Value::text(delivery)})
            .text("status"),
        "planned");
    EXPECT_EQ(decimal_at(*d,
                         "SELECT CAST(stock_quantity AS TEXT) AS v FROM sales_order_items WHERE "
                         "id = $1",
                         line) +
                  " " +
                  decimal_at(*d,
                             "SELECT CAST(shipped_stock_quantity AS TEXT) AS v FROM "
                             "sales_order_items WHERE id = $1",
                             line),
              "5 0");
  }
}

// A's rent of 300 reaches the server first under the expense number B's
// advance of 2,000 to Uzma, given apart, drew for its own expense (the
// advance's number is its own). The server answers B's expense
// SYNC_DUPLICATE_NUMBER, and the advance naming it waits for it as any row
// naming a parent the server does not hold; on PostgreSQL, whose key from an
// advance to its expense is checked only as the push commits, the advance
// was taken without it and the whole push failed at its end, every time, so
// that B synced nothing more. Once the expense is renumbered, the rent and
// the advance with its expense are on the server and both devices, and
// nothing waits.
TEST_P(SyncSideEffectsTest, AnAdvanceWhoseExpenseIsRenumberedAtPushWaitsForIt) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto advance = [&](Device& d, const std::string& employee, const std::string& amount) {
    return answered(d, "hr_create_advance",
                    {{"req",
                      {{"employeeId", employee},
                       {"employeeName", "Staff"},
                       {"advanceDate", "2026-11-20"},
                       {"amount", amount}}}});
  };
  const json category =
      answered(a, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
  const std::string rent = answered(a, "finance_create_expense",
                                    {{"req",
                                      {{"expenseDate", "2026-11-01"},
                                       {"categoryId", category["id"]},
                                       {"payeeName", "Landlord"},
                                       {"subtotalAmount", "300"},
                                       {"taxAmount", "0"},
                                       {"totalAmount", "300"}}}})["id"]
                               .get<std::string>();
  const json to_uzma = advance(b, uzma_, "2000");
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  cycle_both();
  const std::string id = to_uzma["id"].get<std::string>();
  const std::string expense = to_uzma["expenseId"].get<std::string>();
  EXPECT_EQ(server_live("salary_advances", [&](const json& r) { return r["id"] == id; }).size(),
            1u);
  for (const std::string& e : {expense, rent})
    EXPECT_EQ(server_live("expenses", [&](const json& r) { return r["id"] == e; }).size(), 1u);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM salary_advances s JOIN expenses e ON "
                             "e.id = s.expense_id WHERE s.id = $1 AND e.deleted_at IS NULL",
                             {db::Value::text(id)})
                  .i64("n"),
              1);
    EXPECT_EQ(
        d->pool()
            .fetch_one("SELECT COUNT(*) AS n FROM expenses WHERE id = $1", {db::Value::text(rent)})
            .i64("n"),
        1);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A's rent reaches the server first under the expense number B's advance
// of 1,000 to Sami, given apart, drew for its own expense; B then makes
// December's run, which deducts the 1,000, and pays it, so that the advance
// and the payment recovering it are one step. The server answered the
// expense SYNC_DUPLICATE_NUMBER, and the advance and its recovery, naming
// what it did not hold, waited, but it took the run paid with its money:
// the server and, pulled, A held a paid run whose item deducts 1,000 with
// nothing recovered, which stayed so had the advance been refused once
// renumbered. The run's step waits for the expense (SYNC_STEP_WAITING), and
// once renumbered goes whole: the run paid, the 1,000 recovered, the advance
// recovered, on the server and both devices.
TEST_P(SyncSideEffectsTest, ARunPaidRecoveringAnAdvanceWhoseExpenseIsRenumberedWaitsForIt) {
  sami_alone_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json category =
      answered(a, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
  const std::string rent = answered(a, "finance_create_expense",
                                    {{"req",
                                      {{"expenseDate", "2026-11-01"},
                                       {"categoryId", category["id"]},
                                       {"payeeName", "Landlord"},
                                       {"subtotalAmount", "300"},
                                       {"taxAmount", "0"},
                                       {"totalAmount", "300"}}}})["id"]
                               .get<std::string>();
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  const std::string advance = answered(b, "hr_create_advance",
                                       {{"req",
                                         {{"employeeId", sami_},
                                          {"employeeName", "Sami"},
                                          {"advanceDate", "2026-11-20"},
                                          {"amount", "1000"},
                                          {"recoveryPerPeriod", "1000"}}}})["id"]
                                  .get<std::string>();
  const std::string run = approved_period_run(b, "2026-12-01", "2026-12-31");
  const json held = answered(b, "finance_get_payroll_run", {{"id", run}});
  ASSERT_EQ(held["items"][0]["advanceDeductionAmount"], "1000.0000") << held.dump();
  answered(b, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
  const auto recovered_on_server = [&] {
    return server_live("advance_recoveries",
                       [&](const json& r) { return r["salary_advance_id"] == advance; })
        .size();
  };
  const auto run_status_on_server = [&] {
    const auto rows = server_live("payroll_runs", [&](const json& r) { return r["id"] == run; });
    return rows.size() == 1 ? rows[0]["status"].get<std::string>() : std::string("none");
  };
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_FALSE(run_status_on_server() == "paid" && recovered_on_server() == 0)
      << "the run was taken paid without the recovery of its item";
  EXPECT_EQ(run_status_on_server(), "none") << "the run's step waits whole for the expense";
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  cycle_both();
  EXPECT_EQ(run_status_on_server(), "paid");
  EXPECT_EQ(recovered_on_server(), 1u);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(
        d->pool()
            .fetch_one("SELECT status FROM payroll_runs WHERE id = $1", {db::Value::text(run)})
            .text("status"),
        "paid");
    const auto recoveries = d->pool().fetch_all(
        "SELECT CAST(amount AS TEXT) AS v FROM advance_recoveries WHERE salary_advance_id = $1 "
        "AND deleted_at IS NULL",
        {db::Value::text(advance)});
    ASSERT_EQ(recoveries.size(), 1u);
    EXPECT_EQ(
        Decimal::to_text(db::parse_decimal_text(recoveries[0].text("v")).value().normalized()),
        "1000");
    EXPECT_EQ(decimal_at(*d,
                         "SELECT CAST(outstanding_amount AS TEXT) AS v FROM salary_advances "
                         "WHERE id = $1",
                         advance),
              "0");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT s.status || ' ' || "
                             "CAST(e.expense_number <> r.expense_number AS TEXT) AS v FROM "
                             "salary_advances s JOIN expenses e ON e.id = s.expense_id JOIN "
                             "expenses r ON r.id = $2 WHERE s.id = $1 AND e.deleted_at IS NULL",
                             {db::Value::text(advance), db::Value::text(rent)})
                  .text("v"),
              "recovered 1");
  }
}

// December's draft run of Sami's 30,000, on both devices; B approves it,
// and A, apart, approves and pays the copy it holds. A's payment built on a
// copy of the run the server holds no longer is refused SYNC_STATE_CONFLICT
// as one step, the run's paid state with the money it booked, none of which
// reaches the server (the run alone was answered a conflict, and the money
// paid for it taken, so that once A gave the conflict up the run waited
// approved with 30,000 paid to it, and B paid it again); once A discards,
// the run waits approved with nothing paid on the server and both devices,
// and paid on B it is paid once. (Retried, the payment is built on the
// server's copy and taken: the run paid once as well.)
TEST_P(SyncSideEffectsTest, ARunPaidFromACopyAnotherDeviceMovedOnBooksNothing) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_paid_monthly_alone(a);
  const std::string run = answered(a, "finance_generate_payroll_run",
                                   {{"req",
                                     {{"periodStart", "2026-12-01"},
                                      {"periodEnd", "2026-12-31"},
                                      {"payDate", "2026-12-31"}}}})["id"]
                              .get<std::string>();
  cycle_both();
  const auto version_on = [&](Device& d) {
    return answered(d, "finance_get_payroll_run", {{"id", run}})["version"];
  };
  answered(b, "finance_approve_payroll_run", {{"id", run}, {"version", version_on(b)}});
  due_now(b);
  ASSERT_EQ(b.cycle(), std::nullopt);
  answered(a, "finance_approve_payroll_run", {{"id", run}, {"version", version_on(a)}});
  answered(a, "finance_pay_payroll_run", {{"id", run}, {"version", version_on(a)}});
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.entry(run),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  for (const auto& r : a.pool().fetch_all(
           "SELECT table_name, status, COALESCE(last_error_code, '') AS code FROM sync_outbox"))
    EXPECT_EQ(r.text("status") + " " + r.text("code"), "failed SYNC_STATE_CONFLICT")
        << r.text("table_name");
  for (int left = 30; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    const auto answer =
        a.command("discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }
  cycle_both();

  const auto payments_on = [&](Device* d) {
    if (d == nullptr)
      return static_cast<std::int64_t>(server_live("transaction_allocations", [&](const json& r) {
                                         return r["applies_to_id"] == run;
                                       }).size());
    return d->pool()
        .fetch_one(
            "SELECT COUNT(*) AS n FROM transaction_allocations WHERE applies_to_id = $1 "
            "AND deleted_at IS NULL",
            {db::Value::text(run)})
        .i64("n");
  };
  const auto status_on = [&](Device* d) {
    if (d == nullptr)
      return server_live("payroll_runs", [&](const json& r) { return r["id"] == run; })
          .at(0)["status"]
          .get<std::string>();
    return d->pool()
        .fetch_one("SELECT status FROM payroll_runs WHERE id = $1", {db::Value::text(run)})
        .text("status");
  };
  for (Device* d : {static_cast<Device*>(nullptr), &a, &b}) {
    SCOPED_TRACE(d == nullptr ? "server" : d == &a ? "A" : "B");
    EXPECT_EQ(status_on(d), "approved");
    EXPECT_EQ(payments_on(d), 0);
    if (d != nullptr) {
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
  answered(b, "finance_pay_payroll_run", {{"id", run}, {"version", version_on(b)}});
  cycle_both();
  for (Device* d : {static_cast<Device*>(nullptr), &a, &b}) {
    SCOPED_TRACE(d == nullptr ? "server, paid on B" : d == &a ? "A, paid on B" : "B, paid on B");
    EXPECT_EQ(status_on(d), "paid");
    EXPECT_EQ(payments_on(d), 1);
  }
}

// An earning plan is deleted on A while B posts its accrual, before either
// syncs; B syncs, then A. One device refuses the delete of a plan with a
// posted accrual ("This plan has 1 posted accrual(s) and cannot be
// deleted. ..."), and so does the server: A's delete is refused
// SYNC_STATE_CONFLICT, again when retried, and once A discards it the plan
// and its accrual stand on the server and both devices, as on one device.
TEST_P(SyncSideEffectsTest, APlanDeletedWhileAnotherDevicePostedItsAccrualStays) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string id = january_earning_plan(a);
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);

  plan_deleted_on_one_and_accrued_on_other(a, b, id);
  const auto accruals = [&](Device& d) {
    return d.pool()
        .fetch_one(
            "SELECT COUNT(*) AS n FROM investment_ledger_entries WHERE reference_id = $1 AND "
            "entry_type = 'accrual' AND deleted_at IS NULL",
            {db::Value::text(id)})
        .i64("n");
  };
  ASSERT_EQ(accruals(b), 1) << "B posts January's accrual";
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  for (int round = 0; round < 2; ++round) {
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(a.entry(id),
              std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    const auto message = a.pool().fetch_one(
        "SELECT COALESCE(last_error_message, '') AS message FROM sync_outbox WHERE id = $1",
        {db::Value::text(a.entry_id(id))});
    EXPECT_NE(
        message.text("message").find("This plan has 1 posted accrual(s) and cannot be deleted"),
        std::string::npos)
        << message.text("message");
    const auto plans =
        server_live("investment_earning_plans", [&](const json& r) { return r["id"] == id; });
    ASSERT_EQ(plans.size(), 1u) << "the server holds the plan live";
    if (round == 0) answered(a, "retry_sync_queue_item", {{"id", a.entry_id(id)}});
  }
  answered(a, "discard_sync_queue_item", {{"id", a.entry_id(id)}});
  cycle_both();

  EXPECT_EQ(server_live("investment_ledger_entries",
                        [&](const json& r) {
                          return r["reference_id"] == id && r["entry_type"] == "accrual";
                        })
                .size(),
            1u);
  for (Device* d : {a_.get(), b_.get()}) {
    EXPECT_TRUE(d->pool()
                    .fetch_one("SELECT deleted_at IS NULL AS live FROM investment_earning_plans "
                               "WHERE id = $1",
                               {db::Value::text(id)})
                    .boolean("live"));
    EXPECT_EQ(accruals(*d), 1);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// The other order: A deletes the plan and syncs first, then B, which had not
// pulled the delete, syncs January's accrual. One device posts no accrual of
// a deleted plan (and deletes none that has one), and neither does the
// server: B's accrual is refused SYNC_STATE_CONFLICT, again when retried,
// and once B discards it the plan is deleted with no accrual anywhere, as on
// one device.
TEST_P(SyncSideEffectsTest, AnAccrualOfAPlanAnotherDeviceDeletedFirstIsRefused) {
  Device& a = *a_;
  Device& b = *b_;
  const std::string id = january_earning_plan(a);
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);

  plan_deleted_on_one_and_accrued_on_other(a, b, id);
  const auto accrual_of = [&](Device& d) {
    return d.pool().fetch_optional(
        "SELECT id FROM investment_ledger_entries WHERE reference_id = $1 AND entry_type = "
        "'accrual' AND deleted_at IS NULL",
        {db::Value::text(id)});
  };
  const auto accrual = accrual_of(b);
  ASSERT_TRUE(accrual.has_value()) << "B posts January's accrual";
  const std::string entry = accrual->text("id");
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0) << "the server takes the delete of a plan without accruals";
  for (int round = 0; round < 2; ++round) {
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(b.entry(entry),
              std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    const auto message = b.pool().fetch_one(
        "SELECT COALESCE(last_error_message, '') AS message FROM sync_outbox WHERE id = $1",
        {db::Value::text(b.entry_id(entry))});
    EXPECT_NE(message.text("message").find("The server holds this investment plan deleted"),
              std::string::npos)
        << message.text("message");
    if (round == 0) answered(b, "retry_sync_queue_item", {{"id", b.entry_id(entry)}});
  }
  answered(b, "discard_sync_queue_item", {{"id", b.entry_id(entry)}});
  cycle_both();

  EXPECT_TRUE(server_live("investment_ledger_entries", [&](const json& r) {
                return r["reference_id"] == id;
              }).empty());
  EXPECT_TRUE(server_live("investment_earning_plans", [&](const json& r) {
                return r["id"] == id;
              }).empty());
  for (Device* d : {a_.get(), b_.get()}) {
    EXPECT_FALSE(accrual_of(*d).has_value());
    EXPECT_FALSE(d->pool()
                     .fetch_one("SELECT deleted_at IS NULL AS live FROM investment_earning_plans "
                                "WHERE id = $1",
                                {db::Value::text(id)})
                     .boolean("live"));
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// February 2024's sales made on both devices, B's apart: A ran the accruals
// of the quarter on its own sale of 24 alone (an earning plan sharing 10 %
// of the gross profit, a pool giving its one member half of it), B on both
// sales, and A synced first: its figures stand on the server and B adopts
// them, B's sale of 10 reaching A afterwards. As on one device holding both
// sales when it ran, the next run on any device (here on both, apart, each
// holding A's accruals and both sales) accrues February again on the 34
// sold: one live entry of the plan's February, one live period of the
// pool's, its member's entry the one the period names, the same on the
// server and both devices; a run after that writes nothing.
TEST_P(SyncSideEffectsTest,
       AnAccrualRunBeforeAnotherDevicesSalesOfThePeriodCountsThemOnceTheyCome) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json investment = active_investment(a, "100000", "2024-01-01");
  const std::string plan = quarter_share_plan(a, investment);
  const std::string pool_id = quarter_pool(a, investment)["id"].get<std::string>();
  dispatch_and_deliver(a);
  left_on(a, delivery_, "2024-02-10");
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);

  // B sells 10 in February apart; A runs the quarter before it hears of it.
  left_on(b, delivered(b, confirmed_sales_order(b, "10", "B-2"), "10"), "2024-02-20");
  for (Device* d : {&a, &b})
    EXPECT_EQ(answered(*d, "investment_plan_process_accruals")["createdPoolPeriods"].size(), 3u);

  const auto figures = [&](const std::function<std::vector<json>(const std::string&)>& rows) {
    return accrual_figures(rows, {plan}, pool_id);
  };
  const auto on_server = [&](const std::string& table) {
    return server_live(table, [](const json&) { return true; });
  };
  const auto on = [&](Device& d) {
    return [&d](const std::string& table) { return accrual_rows(d, table); };
  };
  // A's sale alone: 24 at 5.
  const std::string alone =
      "2024-02-01 12; | 2024-01-01 0 0; 2024-02-01 120 60 60; 2024-03-01 0 0;";
  const std::string both = "2024-02-01 17; | 2024-01-01 0 0; 2024-02-01 170 85 85; 2024-03-01 0 0;";
  EXPECT_EQ(figures(on(a)), alone);
  EXPECT_EQ(figures(on(b)), both);
  cycle_both();
  EXPECT_EQ(figures(on_server), alone) << "the run stands as A made it";
  EXPECT_EQ(figures(on(b)), alone) << "B adopts it";

  // Both sales held on both devices, each runs apart, then both sync.
  for (Device* d : {&a, &b}) answered(*d, "investment_plan_process_accruals");
  cycle_both();
  EXPECT_EQ(figures(on_server), both);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(figures(on(*d)), both);
    // Nothing left in the queue: the second device's deletes and creates
    // met the first's.
    nothing_left(*d);
    const json again = answered(*d, "investment_plan_process_accruals");
    EXPECT_TRUE(again["created"].empty()) << again.dump();
    EXPECT_TRUE(again["createdPoolPeriods"].empty()) << again.dump();
  }
}

// As above, the plans and the pool no longer running once A has accrued
// the quarter on its own sale: A ends one plan and closes the pool before
// it syncs, and B, once synced, pauses the other plan (in March, say). A
// change of status alone changes no term a period was accrued on, so once
// B's sale of 10 has reached A the next run on each device (apart) accrues
// February again on the 34 sold, as for a running plan and pool, the same
// on the server and both devices, and accrues no new period; the plans and
// the pool stay as they were moved.
TEST_P(SyncSideEffectsTest,
       AnAccrualOfAPlanOrPoolStoppedSinceCountsAnotherDevicesSalesThatCameLate) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json investment = active_investment(a, "100000", "2024-01-01");
  const std::string ended = quarter_share_plan(a, investment);
  const std::string paused = quarter_share_plan(a, investment);
  const std::string pool_id = quarter_pool(a, investment)["id"].get<std::string>();
  dispatch_and_deliver(a);
  left_on(a, delivery_, "2024-02-10");
  cycle_both();
  left_on(b, delivered(b, confirmed_sales_order(b, "10", "B-2"), "10"), "2024-02-20");
  answered(a, "investment_plan_process_accruals");
  plan_moved(a, "investment_plan_end", ended);
  pool_moved(a, answered(a, "investment_pool_get", {{"id", pool_id}}), "closed");
  cycle_both();
  plan_moved(b, "investment_plan_pause", paused);
  cycle_both();

  const auto figures = [&](const std::function<std::vector<json>(const std::string&)>& rows) {
    return accrual_figures(rows, {ended, paused}, pool_id);
  };
  const auto on_server = [&](const std::string& table) {
    return server_live(table, [](const json&) { return true; });
  };
  const std::string alone =
      "2024-02-01 12; |2024-02-01 12; | 2024-01-01 0 0; 2024-02-01 120 60 60; 2024-03-01 0 0;";
  const std::string both =
      "2024-02-01 17; |2024-02-01 17; | 2024-01-01 0 0; 2024-02-01 170 85 85; 2024-03-01 0 0;";
  ASSERT_EQ(figures(on_server), alone);
  for (Device* d : {&a, &b}) answered(*d, "investment_plan_process_accruals");
  cycle_both();
  EXPECT_EQ(figures(on_server), both);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(figures([d](const std::string& table) { return accrual_rows(*d, table); }), both);
    nothing_left(*d);
    const json again = answered(*d, "investment_plan_process_accruals");
    EXPECT_TRUE(again["created"].empty()) << again.dump();
    EXPECT_TRUE(again["createdPoolPeriods"].empty()) << again.dump();
  }
  const auto status_on_server = [&](const std::string& table, const std::string& id) {
    const auto rows = server_live(table, [&](const json& r) { return r["id"] == id; });
    return rows.size() == 1 ? rows[0]["status"].get<std::string>() : std::string("(none)");
  };
  EXPECT_EQ(status_on_server("investment_earning_plans", ended), "ended");
  EXPECT_EQ(status_on_server("investment_earning_plans", paused), "paused");
  EXPECT_EQ(status_on_server("investment_profit_pools", pool_id), "closed");
}

// The second sale moved into February on A once the plan's run is synced:
// the next run accrues February again on the 34 sold (17), as it does for a
// plan that synced before it ran. The plan, pushed with the run's entries,
// has not changed since they were written, whenever the server stamped it.
TEST_P(SyncSideEffectsTest, APlanRunBeforeItFirstSyncedIsAccruedAgainWhenItsFiguresChange) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  const auto accrued = february_accrued_on_a();
  ASSERT_EQ(plan_accruals_on_server(accrued.plan), "2024-02-01 12.0000; ");
  left_on(a, accrued.second, "2024-02-20");
  EXPECT_EQ(answered(a, "investment_plan_process_accruals")["created"].size(), 1U);
  cycle_both();
  EXPECT_EQ(plan_accruals_on_server(accrued.plan), "2024-02-01 17.0000; ");
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b_->queue_size(), 0);
}

// A payout on A of the whole balance February's accrual gave (100,000 and
// 12), then February accrued again on A before it synced, on the second
// sale moved into February (17). One device takes both: the payout was
// within the balance when it was made, and the accrual run is no payout.
// The server takes the push as that device made it, the payout judged on the
// accrual it held and then the accrual's delete and its new entry: the
// payout and 17 stand, nothing left in a queue.
TEST_P(SyncSideEffectsTest, APayoutBeforeItsPeriodIsAccruedAgainInTheSamePushIsTaken) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  const auto accrued = february_accrued_on_a();
  const json payout = answered(a, "investment_payout_create",
                               {{"req",
                                 {{"investmentId", accrued.investment["id"]},
                                  {"amount", "100012"},
                                  {"date", "2024-04-01"}}}});
  left_on(a, accrued.second, "2024-02-20");
  answered(a, "investment_plan_process_accruals");
  cycle_both();

  for (Device* d : {a_.get(), b_.get()})
    for (const auto& r : d->pool().fetch_all(
             "SELECT table_name, action, COALESCE(last_error_code, '') AS code FROM sync_outbox"))
      ADD_FAILURE() << (d == a_.get() ? "A" : "B") << " left: " << r.text("table_name") << " "
                    << r.text("action") << " " << r.text("code");
  EXPECT_EQ(server_live("investment_ledger_entries",
                        [&](const json& r) { return r["id"] == payout["ledgerEntry"]["id"]; })
                .size(),
            1U);
  EXPECT_EQ(plan_accruals_on_server(accrued.plan), "2024-02-01 17.0000; ");
}

// A stock set by hand to a counted figure on one device while the other,
// apart, changed that stock first: the count was set from a stock the server
// no longer holds, so it is refused, again when retried, its ledger entry
// retried alone too; once discarded, the server and both devices hold what
// the shelf holds, as on one device. A count followed by a sale on its own
// device before it syncs, and adds and removes made apart, are taken as
// they were. The cases run in turn in one workspace, the stock carrying
// over.
TEST_P(SyncSideEffectsTest, AStockSetToACountApartFromAnotherDevicesChangeIsCountedAgain) {
  namespace limits = domain::shared::limits;
  a_base_workspace([](Device&, const std::string&) {});
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  // An adjustment of the stock on `d`: its id and its ledger entry's.
  const auto adjusted = [&](Device& d, const std::string& type, const std::string& quantity) {
    const json made = answered(d, "inv_create_adjustment",
                               {{"req",
                                 {{"productId", product_},
                                  {"locationId", location_},
                                  {"adjustmentType", type},
                                  {"quantity", quantity},
                                  {"unitId", unit_},
                                  {"auditNote", "shelf count"}}}});
    return std::make_pair(made.value("id", std::string()),
                          made.value("ledgerEntryId", std::string()));
  };
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const auto server_stock = [&] {
    Decimal sum;
    for (const auto& m : server_live("inventory_ledger", [&](const json& r) {
           return r["product_id"] == product_ && r["location_id"] == location_;
         }))
      sum += db::parse_decimal_text(m["quantity"].get<std::string>()).value();
    return Decimal::to_text(sum.normalized());
  };
  const auto everywhere = [&](const std::string& stock) {
    EXPECT_EQ(server_stock(), stock);
    for (Device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(stock_at(*d, location_), stock);
      EXPECT_EQ(d->queue_size(), 0);
    }
  };
  // `d`'s count, its adjustment and its movement, refused with `text`;
  // retried, the movement alone and then both together, refused again
  // with it; then discarded, the movement taking its count along.
  const auto counted_again = [&](Device& d, const std::pair<std::string, std::string>& count,
                                 const std::string& text) {
    const auto refused = [&](const char* when) {
      SCOPED_TRACE(when);
      for (const auto& record : {count.first, count.second}) {
        EXPECT_EQ(d.entry(record),
                  std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
        EXPECT_EQ(d.pool()
                      .fetch_one("SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox "
                                 "WHERE record_id = $1",
                                 {db::Value::text(record)})
                      .text("m"),
                  text);
      }
    };
    refused("pushed");
    answered(d, "retry_sync_queue_item", {{"id", d.entry_id(count.second)}});
    synced(d);
    refused("its movement retried alone");
    answered(d, "retry_sync_queue_item", {{"id", d.entry_id(count.second)}});
    answered(d, "retry_sync_queue_item", {{"id", d.entry_id(count.first)}});
    synced(d);
    refused("retried together");
    answered(d, "discard_sync_queue_item",
             {{"id", d.entry_id(count.second)}, {"takeChildren", true}});
    cycle_both();
  };
  {
    SCOPED_TRACE("another device sold 2 before the shelf was counted at 98");
    adjusted(b, "remove", "2");
    const auto count = adjusted(a, "set", "98");
    synced(b);
    synced(a);
    counted_again(a, count, limits::set_from_refusal(limits::kStockSetFromCount, "100", "98"));
    everywhere("98");
  }
  {
    SCOPED_TRACE("both devices counted the shelf at 90");
    adjusted(a, "set", "90");
    const auto count = adjusted(b, "set", "90");
    synced(a);
    synced(b);
    counted_again(b, count, limits::set_from_refusal(limits::kStockSetFromCount, "98", "90"));
    everywhere("90");
  }
  {
    SCOPED_TRACE("a count, then a sale on the same device, before it syncs");
    adjusted(a, "set", "80");
    adjusted(a, "remove", "5");
    synced(a);
    EXPECT_EQ(a.queue_size(), 0);
    cycle_both();
    everywhere("75");
  }
  {
    SCOPED_TRACE("adds and removes apart are never a stale count");
    adjusted(b, "remove", "3");
    adjusted(a, "add", "10");
    adjusted(a, "remove", "1");
    synced(b);
    synced(a);
    EXPECT_EQ(a.queue_size(), 0);
    cycle_both();
    everywhere("81");
  }
  {
    SCOPED_TRACE("a count refused, retried once the other device's change is undone");
    adjusted(b, "remove", "2");
    const auto count = adjusted(a, "set", "79");
    synced(b);
    synced(a);
    for (const auto& record : {count.first, count.second})
      EXPECT_EQ(a.entry(record),
                std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    // The 2 put back on B: the server holds the 81 A counted from again, so
    // the count, retried from either entry, is judged afresh and taken.
    adjusted(b, "add", "2");
    synced(b);
    answered(a, "retry_sync_queue_item", {{"id", a.entry_id(count.second)}});
    synced(a);
    EXPECT_EQ(a.queue_size(), 0);
    cycle_both();
    everywhere("79");
  }
}

// A stock take completed on one device whose count was taken against a
// stock the other, apart, had changed before the stock take began: each
// counted line posts its difference from the stock its device held then, so
// the server would end short of the shelf. The completion is refused whole,
// both lines' corrections and the stock take, again when retried (a
// correction alone, then all together); once discarded, the server and
// both devices hold what they held before it, and the stock take is
// counted again. What moves after a stock take began, on the other device
// or on its own and synced before it completes, stays moved on top of the
// count as on one device. The cases run in turn in one workspace, the stock
// carrying over.
TEST_P(SyncSideEffectsTest, AStockTakeCountedFromAStockAnotherDeviceChangedIsCountedAgain) {
  namespace limits = domain::shared::limits;
  const std::string coffee = level_id(941);
  a_base_workspace([&](Device& a, const std::string& tenant) {
    a.create_product(coffee, "COF-1", unit_, level_id(942));
    a.write_captured(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '50', $5)",
        {db::Value::text(level_id(943)), db::Value::text(tenant), db::Value::text(coffee),
         db::Value::text(location_), db::Value::text(a.user().to_string())});
  });
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  for (Device* d : {&a, &b})
    d->pool().execute(
        "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
        "quantity_reserved) VALUES ($1, $2, $3, $4, '50', '0') ON CONFLICT DO NOTHING",
        {db::Value::text(level_id(944)), db::Value::text(a.tenant().to_string()),
         db::Value::text(coffee), db::Value::text(location_)});
  const auto removed = [&](Device& d, const std::string& quantity) {
    answered(d, "inv_create_adjustment",
             {{"req",
               {{"productId", product_},
                {"locationId", location_},
                {"adjustmentType", "remove"},
                {"quantity", quantity},
                {"unitId", unit_},
                {"auditNote", "sold"}}}});
  };
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  // A stock take of both products at Main, begun on `d`.
  const auto begun = [&](Device& d) {
    const json t = answered(
        d, "inv_create_stock_take",
        {{"req",
          {{"name", "Shelf A"},
           {"locationId", location_},
           {"lines", json::array({json{{"productId", product_}}, json{{"productId", coffee}}})}}}});
    answered(d, "inv_begin_stock_take", {{"id", t["id"]}});
    return t["id"].get<std::string>();
  };
  // Its lines counted (by product) and the stock take completed on `d`:
  // the corrections' ids.
  const auto completed = [&](Device& d, const std::string& id,
                             const std::map<std::string, std::string>& counts) {
    const json take = answered(d, "inv_get_stock_take", {{"id", id}});
    for (const auto& line : take["lines"]) {
      const auto counted = counts.find(line["productId"].get<std::string>());
      if (counted == counts.end()) continue;
      answered(d, "inv_update_stock_take_line",
               {{"stockTakeId", id},
                {"lineId", line["id"]},
                {"req", {{"countedQuantity", counted->second}}}});
    }
    const json done = answered(d, "inv_complete_stock_take", {{"id", id}});
    EXPECT_EQ(done.value("status", ""), "completed") << done.dump();
    std::vector<std::string> out;
    for (const auto& r : d.pool().fetch_all(
             "SELECT id FROM inventory_ledger WHERE reference_id = $1 ORDER BY product_id",
             {db::Value::text(id)}))
      out.push_back(r.text("id"));
    return out;
  };
  const auto server_stock = [&](const std::string& product) {
    Decimal sum;
    for (const auto& m : server_live("inventory_ledger", [&](const json& r) {
           return r["product_id"] == product && r["location_id"] == location_;
         }))
      sum += db::parse_decimal_text(m["quantity"].get<std::string>()).value();
    return Decimal::to_text(sum.normalized());
  };
  const auto stock_of = [&](Device& d, const std::string& product) {
    const auto text = d.on_hand(product, location_);
    return text ? Decimal::to_text(db::parse_decimal_text(*text).value().normalized()) : "-";
  };
  // The tea and the coffee on the server and both devices, nothing queued.
  const auto everywhere = [&](const std::string& tea, const std::string& coffee_held) {
    EXPECT_EQ(server_stock(product_), tea);
    EXPECT_EQ(server_stock(coffee), coffee_held);
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(stock_of(*d, product_), tea);
      EXPECT_EQ(stock_of(*d, coffee), coffee_held);
      EXPECT_EQ(d->queue_size(), 0);
    }
  };
  const auto status_everywhere = [&](const std::string& id) {
    std::vector<std::string> out;
    for (const auto& r : server_live("stock_takes", [&](const json& r) { return r["id"] == id; }))
      out.push_back(r.value("status", ""));
    for (Device* d : {&a, &b})
      out.push_back(
          d->pool()
              .fetch_one("SELECT status FROM stock_takes WHERE id = $1", {db::Value::text(id)})
              .text("status"));
    return out;
  };
  {
    SCOPED_TRACE("another device sold 2 of the tea before the stock take began");
    removed(b, "2");
    const std::string take = begun(a);
    synced(a);
    synced(b);
    const auto corrections = completed(a, take, {{product_, "98"}, {coffee, "48"}});
    ASSERT_EQ(corrections.size(), 2U);
    synced(a);
    const std::string text = limits::set_from_refusal(limits::kStockTakeSetFromCount, "100", "98");
    // The completion, its corrections and the counts of its lines.
    std::vector<std::string> records = corrections;
    records.push_back(take);
    const json counted = answered(a, "inv_get_stock_take", {{"id", take}});
    for (const auto& line : counted["lines"]) records.push_back(line["id"].get<std::string>());
    const auto refused = [&](const char* when) {
      SCOPED_TRACE(when);
      for (const auto& record : records) {
        EXPECT_EQ(a.entry(record),
                  std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
        EXPECT_EQ(a.pool()
                      .fetch_one("SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox "
                                 "WHERE record_id = $1",
                                 {db::Value::text(record)})
                      .text("m"),
                  text);
      }
      // Half a stock take is never taken: the coffee's count was right.
      EXPECT_EQ(server_stock(product_), "98");
      EXPECT_EQ(server_stock(coffee), "50");
    };
    refused("pushed");
    answered(a, "retry_sync_queue_item", {{"id", a.entry_id(corrections[0])}});
    synced(a);
    refused("a correction retried alone");
    for (const auto& record : records)
      answered(a, "retry_sync_queue_item", {{"id", a.entry_id(record)}});
    synced(a);
    refused("retried together");
    for (const auto& record : records)
      if (a.entry(record))
        answered(a, "discard_sync_queue_item",
                 {{"id", a.entry_id(record)}, {"takeChildren", true}});
    cycle_both();
    everywhere("98", "50");
    EXPECT_EQ(status_everywhere(take),
              (std::vector<std::string>{"in_progress", "in_progress", "in_progress"}));
    // Counted again, from the stock both hold now.
    answered(a, "inv_cancel_stock_take", {{"id", take}});
    completed(a, begun(a), {{product_, "98"}, {coffee, "48"}});
    synced(a);
    cycle_both();
    everywhere("98", "48");
  }
  {
    SCOPED_TRACE("the other device sold 3 after the stock take began");
    const std::string take = begun(a);
    removed(b, "3");
    synced(b);
    synced(a);
    completed(a, take, {{product_, "90"}});
    synced(a);
    cycle_both();
    everywhere("87", "48");
  }
  {
    SCOPED_TRACE("its own device sold 1 after it began and synced before it completed");
    const std::string take = begun(a);
    removed(a, "1");
    synced(a);
    completed(a, take, {{product_, "80"}});
    synced(a);
    cycle_both();
    everywhere("79", "48");
    EXPECT_EQ(status_everywhere(take),
              (std::vector<std::string>{"completed", "completed", "completed"}));
  }
}

// A purchase order line of 10 received 6 on A and synced, then corrected
// or received on each device apart. One device corrects a line from what
// it has received, and the correction brings in the difference to its new
// figure; a correction made from 6 while the other device took the line
// elsewhere first (corrected it to 8, or received 2 more) would add its
// difference to the wrong figure, leaving the line saying one figure
// received and the order's goods another. It is refused SYNC_STATE_CONFLICT
// with its order and its movement, again when retried; so is one made from
// 6 on a line the other device changed without moving its goods (priced it
// again), whose line and order lose to the server's copy and would leave the
// correction's goods moved for a line that never said so. Discarded, the
// server and both devices hold what the other device left, the order's
// goods what its line says, also where the refused rows wait while a pull
// brings the other device's next receipt. A receipt and two corrections on
// one device in one push (the line ending below its receipt), and a
// correction made once the other device's change arrived, are taken.
TEST_P(SyncSideEffectsTest, APurchaseLineCorrectedApartFromAStaleReceiptIsCorrectedAgain) {
  namespace limits = domain::shared::limits;
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const auto receive = [&](Device& d, const json& po, const std::string& quantity) {
    answered(d, "trading_receive_purchase_order",
             {{"id", po["id"]},
              {"req", {{"items", {{{"itemId", po["items"][0]["id"]}, {"quantity", quantity}}}}}}});
  };
  // "<ordered> <received> <goods brought in>" of the order's line on the
  // server and on each device, and the stock at Main on each device.
  const auto figures = [&](const json& po) {
    const std::string line = po["items"][0]["id"].get<std::string>();
    std::vector<std::string> out;
    Decimal goods;
    for (const auto& m : server_live("inventory_ledger", [&](const json& r) {
           return r["reference_id"] == po["id"] && r["reference_type"] == "purchase_order";
         }))
      goods += db::parse_decimal_text(m["quantity"].get<std::string>()).value();
    for (const auto& l :
         server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; }))
      out.push_back(money(l["stock_quantity"]) + " " + money(l["received_quantity"]) + " " +
                    Decimal::to_text(goods.normalized()));
    for (Device* d : {&a, &b}) {
      Decimal local;
      for (const auto& r : d->pool().fetch_all(
               "SELECT CAST(quantity AS TEXT) AS q FROM inventory_ledger WHERE reference_id = $1 "
               "AND deleted_at IS NULL",
               {db::Value::text(po["id"].get<std::string>())}))
        local += db::parse_decimal_text(r.text("q")).value();
      out.push_back(
          decimal_at(*d,
                     "SELECT CAST(stock_quantity AS TEXT) AS v FROM purchase_order_items WHERE "
                     "id = $1",
                     line) +
          " " +
          decimal_at(*d,
                     "SELECT CAST(received_quantity AS TEXT) AS v FROM purchase_order_items "
                     "WHERE id = $1",
                     line) +
          " " + Decimal::to_text(local.normalized()) + " stock " + stock_at(*d, location_));
    }
    return out;
  };
  const auto rule = limits::kPurchaseLineSetFromCorrection;
  // What A does with the refused rows: retries them and, refused again,
  // discards them; discards them at once; or retries them, which sends its
  // order and line on the server's copy, as A holds them (the user keeps
  // this device's version), and the server takes the correction whole.
  enum class Then : std::uint8_t { RetriedRefusedAgain, Discarded, RetriedTaken };
  struct Case {
    const char* name;
    std::function<void(const json&)> on_b;  // apart, synced first
    const char* on_a;                       // A's correction from 6
    std::string text;                       // the refusal
    Then then;
    std::vector<std::string> left;  // ordered, received, goods (and stock) after
  };
  // Each case starts from the stock the one before left.
  const std::vector<Case> cases = {
      {"B corrected the line to 8",
       [&](const json& po) { line_corrected(b, po, "8"); },
       "4",
       limits::set_from_refusal(rule, "6", "8"),
       Then::RetriedRefusedAgain,
       {"8 8 8", "8 8 8 stock 108", "8 8 8 stock 108"}},
      {"B received 2 more",
       [&](const json& po) { receive(b, po, "2"); },
       "5",
       limits::set_from_refusal(rule, "6", "8"),
       Then::RetriedRefusedAgain,
       {"10 8 8", "10 8 8 stock 116", "10 8 8 stock 116"}},
      {"B priced the line again, A corrected it down and discarded it",
       [&](const json& po) { line_priced_again(b, po, "4"); },
       "4",
       limits::set_from_changed_refusal(rule),
       Then::Discarded,
       {"10 6 6", "10 6 6 stock 122", "10 6 6 stock 122"}},
      {"B priced the line again, A corrected it up and retried it",
       [&](const json& po) { line_priced_again(b, po, "4"); },
       "8",
       limits::set_from_changed_refusal(rule),
       Then::RetriedTaken,
       {"8 8 8", "8 8 8 stock 130", "8 8 8 stock 130"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json po = confirmed_purchase_order(a, supplier_, "3");
    receive(a, po, "6");
    cycle_both();
    c.on_b(po);
    line_corrected(a, po, c.on_a);
    synced(b);
    synced(a);
    const std::string order = po["id"].get<std::string>();
    const std::string line = po["items"][0]["id"].get<std::string>();
    // The order, its line and A's correction's movement (its audit row
    // waits with them, to go with their retry or discard).
    std::vector<std::string> refused;
    for (const auto& r : a.pool().fetch_all("SELECT record_id FROM sync_outbox WHERE table_name "
                                            "<> 'audit_logs' ORDER BY table_name DESC"))
      refused.push_back(r.text("record_id"));
    ASSERT_EQ(refused.size(), 3U);
    EXPECT_EQ(refused[0], order);
    EXPECT_EQ(refused[1], line);
    const std::string& text = c.text;
    const auto all_refused = [&](const char* when) {
      SCOPED_TRACE(when);
      for (const auto& record : refused) {
        EXPECT_EQ(a.entry(record),
                  std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")))
            << record;
        EXPECT_EQ(a.pool()
                      .fetch_one("SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox "
                                 "WHERE record_id = $1",
                                 {db::Value::text(record)})
                      .text("m"),
                  text);
      }
    };
    all_refused("pushed");
    if (c.then != Then::Discarded) {
      answered(a, "retry_sync_queue_item", {{"id", a.entry_id(refused.back())}});
      synced(a);
    }
    if (c.then == Then::RetriedRefusedAgain) all_refused("the correction retried alone");
    for (const auto& record : refused)
      if (a.entry(record))
        answered(a, "discard_sync_queue_item",
                 {{"id", a.entry_id(record)}, {"takeChildren", true}});
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(b.queue_size(), 0);
    EXPECT_EQ(figures(po), c.left);
  }
  {
    SCOPED_TRACE("received and corrected twice on A in one push, and once more after B's receipt");
    const json po = confirmed_purchase_order(a, supplier_, "3");
    receive(a, po, "6");
    line_corrected(a, po, "8");
    line_corrected(a, po, "5");
    synced(a);
    cycle_both();
    for (const auto& r :
         a.pool().fetch_all("SELECT table_name || ' ' || COALESCE(last_error_code, '') || ' ' || "
                            "COALESCE(last_error_message, '') AS refused FROM sync_outbox"))
      ADD_FAILURE() << "left on A: " << r.text("refused");
    ASSERT_EQ(a.queue_size(), 0);
    EXPECT_EQ(figures(po),
              (std::vector<std::string>{"5 5 5", "5 5 5 stock 135", "5 5 5 stock 135"}));
    const json other = confirmed_purchase_order(a, supplier_, "3");
    receive(a, other, "6");
    cycle_both();
    receive(b, other, "1");
    synced(b);
    synced(a);
    line_corrected(a, other, "9");
    cycle_both();
    EXPECT_EQ(figures(other),
              (std::vector<std::string>{"9 9 9", "9 9 9 stock 144", "9 9 9 stock 144"}));
  }
  {
    // The refused receipt and correction wait on A while it pulls B's last
    // receipt; discarded oldest first, the line A writes back from the
    // server counts neither.
    SCOPED_TRACE("A's receipt and correction refused, then discarded one by one");
    const json po = confirmed_purchase_order(a, supplier_, "3");
    cycle_both();
    receive(b, po, "5");
    receive(a, po, "4");
    synced(b);
    line_corrected(a, po, "9");
    receive(b, po, "5");
    synced(a);
    synced(b);
    synced(a);
    for (int left = 10; left > 0; --left) {
      const auto failed = a.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(figures(po),
              (std::vector<std::string>{"10 10 10", "10 10 10 stock 154", "10 10 10 stock 154"}));
  }
}

// A purchase order line of 10 received 6 on A and synced; A then pays 10
// of the order and prices its line again at the price it holds, which
// moves the order's row (its paid amount) and leaves the line's as it was:
// the PostgreSQL server keeps such a row, and its version, where the memory
// store gives it a new one. B, not pulled, corrects the line to 4 from its
// copy, received in full, taking 2 out. B's order loses to A's copy, and
// the line it writes goes with it: a correction's movement taken without
// them would leave the line saying 6 received and the order's goods 4. It
// is refused with its order and line, SYNC_STATE_CONFLICT, as a correction
// made before another device priced the line; discarded, the server and
// both devices hold the line at 10 with 6 received and the order's 6
// brought in, and Main's stock what A's receipt left.
TEST_P(SyncSideEffectsTest, APurchaseLineCorrectedFromAStaleCopyOfItsOrderGoesWithTheOrder) {
  namespace limits = domain::shared::limits;
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const json po = confirmed_purchase_order(a, supplier_, "3");
  const std::string order = po["id"].get<std::string>();
  const std::string line = po["items"][0]["id"].get<std::string>();
  answered(a, "trading_receive_purchase_order",
           {{"id", order}, {"req", {{"items", {{{"itemId", line}, {"quantity", "6"}}}}}}});
  cycle_both();
  const std::string stock = stock_at(a, location_);
  answered(
      a, "finance_create_transaction",
      {{"req",
        {{"txType", "out"},
         {"partyType", "supplier"},
         {"partyId", supplier_},
         {"locationId", location_},
         {"txDate", "2026-03-02"},
         {"amount", "10"},
         {"method", "cash"},
         {"post", true},
         {"allocations",
          {{{"appliesToType", "purchase_order"}, {"appliesToId", order}, {"amount", "10"}}}}}}});
  line_priced_again(a, po, "3");
  synced(a);
  line_corrected(b, po, "4");
  synced(b);
  const std::string movement =
      b.pool()
          .fetch_one(
              "SELECT id FROM inventory_ledger WHERE reference_id = $1 AND movement_type = "
              "'correction'",
              {db::Value::text(order)})
          .text("id");
  for (const std::string& record : {order, line, movement}) {
    EXPECT_EQ(b.entry(record),
              std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")))
        << record;
    const auto message = b.pool().fetch_optional(
        "SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE record_id = $1",
        {db::Value::text(record)});
    EXPECT_EQ(message ? message->text("m") : "taken",
              limits::set_from_changed_refusal(limits::kPurchaseLineSetFromCorrection))
        << record;
  }
  for (int left = 10; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  // "<ordered> <received> <goods the order brought in>" of the line on the
  // server and on each device, and Main's stock on each device.
  std::vector<std::string> held;
  Decimal goods;
  for (const auto& m :
       server_live("inventory_ledger", [&](const json& r) { return r["reference_id"] == order; }))
    goods += db::parse_decimal_text(m["quantity"].get<std::string>()).value();
  for (const auto& l :
       server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; }))
    held.push_back(money(l["stock_quantity"]) + " " + money(l["received_quantity"]) + " " +
                   Decimal::to_text(goods.normalized()));
  for (Device* d : {&a, &b}) {
    Decimal brought_in;
    for (const auto& r : d->pool().fetch_all(
             "SELECT CAST(quantity AS TEXT) AS q FROM inventory_ledger WHERE reference_id = $1 "
             "AND deleted_at IS NULL",
             {db::Value::text(order)}))
      brought_in += db::parse_decimal_text(r.text("q")).value();
    held.push_back(
        decimal_at(
            *d, "SELECT CAST(stock_quantity AS TEXT) AS v FROM purchase_order_items WHERE id = $1",
            line) +
        " " +
        decimal_at(*d,
                   "SELECT CAST(received_quantity AS TEXT) AS v FROM purchase_order_items WHERE "
                   "id = $1",
                   line) +
        " " + Decimal::to_text(brought_in.normalized()) +
        (stock_at(*d, location_) == stock ? "" : " stock " + stock_at(*d, location_)));
  }
  EXPECT_EQ(held, (std::vector<std::string>{"10 6 6", "10 6 6", "10 6 6"}));
}

// A purchase order line of 10 received 6 on A and synced to B; A prices
// the line again and syncs, and B, not pulled, sends 2 of it back to the
// supplier, the return approved and completed (2 out of Main), and then
// corrects the line from its older copy of the order. The server refuses
// the correction with its order and line, SYNC_STATE_CONFLICT, and with
// them the return's line, which names the order line: the return's line
// goes and the return, completed, goes with it, as one device completes no
// return without lines. Once B discards what was refused, no completed
// return on the server or either device lists other than what its
// completion took out of stock.
TEST_P(SyncSideEffectsTest, AReturnsLineRefusedWithAStaleCorrectionTakesItsCompletionAlong) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const auto [po, sent_back] = returned_on_b_after_a_priced_again();
  answered(b, "returns_close_purchase_return", {{"id", sent_back}});
  line_corrected(b, po, "7");
  synced(b);
  for (int left = 20; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  const std::vector<std::string> held = purchase_return_held(sent_back);
  // Stock moves out only with a completed return listing it.
  for (const auto& h : held) {
    const bool kept =
        h == "completed listed 2 moved -2" || (h.rfind("completed", 0) != 0 && h.size() > 8 &&
                                               h.compare(h.size() - 8, 8, " moved 0") == 0);
    EXPECT_TRUE(kept) << h;
  }
  EXPECT_EQ(held[0], held[1]);
  EXPECT_EQ(held[0], held[2]);
}

// The same line of 10 received 6 on A and synced to B; A prices the line
// again and syncs, and B, not pulled, sends 2 of it back to the supplier,
// the return approved only, and corrects the line from its older copy. The
// server refuses the correction, and with it the return, its line and its
// activity, which never reached it. B then completes its return (2 out of
// Main) and syncs: the return's row goes again, as a create, the server
// holding nothing of it, and its line, refused in the same write, goes again
// with it. The line, still a row of the correction's step the server holds
// refused, is refused again, and takes the return along with the 2 its
// completion took out; sent alone, the return was taken completed listing
// nothing, with the 2 out. Once B discards what was refused, no completed
// return on the server or either PC lists other than what its completion
// took out, and each PC's stock at Main is the server's.
TEST_P(SyncSideEffectsTest, AReturnRefusedWithAStaleCorrectionAndCompletedAfterGoesWithItsLine) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const auto [po, sent_back] = returned_on_b_after_a_priced_again();
  line_corrected(b, po, "7");
  synced(b);
  ASSERT_TRUE(b.entry(sent_back).has_value());
  ASSERT_EQ(b.entry(sent_back)->first, "failed");
  answered(b, "returns_close_purchase_return", {{"id", sent_back}});
  synced(b);
  for (int left = 20; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  // Stock moves out only with a completed return listing it.
  const std::vector<std::string> held = purchase_return_held(sent_back);
  for (const auto& h : held) {
    const bool kept =
        h == "completed listed 2 moved -2" || (h.rfind("completed", 0) != 0 && h.size() > 8 &&
                                               h.compare(h.size() - 8, 8, " moved 0") == 0);
    EXPECT_TRUE(kept) << h;
  }
  EXPECT_EQ(held[0], held[1]);
  EXPECT_EQ(held[0], held[2]);
  for (Device* d : {&a, &b})
    EXPECT_EQ(stock_at(*d, location_), server_stock_at(location_)) << (d == &a ? "A" : "B");
}

// A purchase order line of 10 received in full on A and synced; then B,
// apart, sends 4 of it back to the supplier (or writes 4 off as damaged),
// and A, which has not pulled that, corrects the line to 3, received in
// full at 3. One device refuses a correction below what the line's returns
// or damage cases take ("Quantity cannot go below the returned or damaged
// quantity"), which would leave more sent back than was ever received.
// The server refuses it too, SYNC_LIMIT_CONFLICT with the command's text,
// with its order and the correction's stock movement, again when retried;
// discarded, the line is 10 received with its goods in, everywhere, and A,
// now holding B's return, refuses the correction itself.
TEST_P(SyncSideEffectsTest, APurchaseLineCorrectedApartBelowWhatAnotherDeviceTookBackIsRefused) {
  namespace limits = domain::shared::limits;
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  // "<ordered> <received> <goods the order brought in>" of the line on the
  // server and on each device.
  const auto figures = [&](const json& po) {
    const std::string line = po["items"][0]["id"].get<std::string>();
    std::vector<std::string> out;
    Decimal goods;
    for (const auto& m : server_live("inventory_ledger", [&](const json& r) {
           return r["reference_id"] == po["id"] && r["reference_type"] == "purchase_order";
         }))
      goods += db::parse_decimal_text(m["quantity"].get<std::string>()).value();
    for (const auto& l :
         server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; }))
      out.push_back(money(l["stock_quantity"]) + " " + money(l["received_quantity"]) + " " +
                    Decimal::to_text(goods.normalized()));
    for (Device* d : {&a, &b}) {
      Decimal local;
      for (const auto& r : d->pool().fetch_all(
               "SELECT CAST(quantity AS TEXT) AS q FROM inventory_ledger WHERE reference_id = $1 "
               "AND deleted_at IS NULL",
               {db::Value::text(po["id"].get<std::string>())}))
        local += db::parse_decimal_text(r.text("q")).value();
      out.push_back(decimal_at(*d,
                               "SELECT CAST(stock_quantity AS TEXT) AS v FROM "
                               "purchase_order_items WHERE id = $1",
                               line) +
                    " " +
                    decimal_at(*d,
                               "SELECT CAST(received_quantity AS TEXT) AS v FROM "
                               "purchase_order_items WHERE id = $1",
                               line) +
                    " " + Decimal::to_text(local.normalized()));
    }
    return out;
  };
  struct Case {
    const char* name;
    std::function<void(const json& po)> on_b;  // taking 4 of the line back, apart
    const char* records;                       // what the refusal says takes it
  };
  const std::vector<Case> cases = {
      {"a purchase return",
       [&](const json& po) {
         const std::string back =
             answered(b, "returns_create_purchase_return",
                      {{"req", purchase_return_of(po["items"][0]["id"].get<std::string>(), "4",
                                                  "2026-03-10")}})["id"]
                 .get<std::string>();
         answered(b, "returns_approve_purchase_return", {{"id", back}});
       },
       "purchase returns"},
      {"a damage case",
       [&](const json& po) {
         const std::string off =
             answered(b, "returns_create_damage_case", {{"req", damage_of(po, "4")}})["id"]
                 .get<std::string>();
         answered(b, "returns_complete_damage_case", {{"id", off}});
       },
       "damage cases"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json po = confirmed_purchase_order(a, supplier_, "3");
    answered(a, "trading_receive_purchase_order",
             {{"id", po["id"]},
              {"req", {{"items", {{{"itemId", po["items"][0]["id"]}, {"quantity", "10"}}}}}}});
    cycle_both();
    c.on_b(po);
    synced(b);
    ASSERT_TRUE(line_correction(a, po, "3").ok);
    synced(a);
    // The order, its line and the correction's movement (its audit row
    // waits with them, to go with their retry or discard).
    std::vector<std::string> refused;
    for (const auto& r : a.pool().fetch_all("SELECT record_id FROM sync_outbox WHERE table_name "
                                            "<> 'audit_logs' ORDER BY table_name DESC"))
      refused.push_back(r.text("record_id"));
    ASSERT_EQ(refused.size(), 3U);
    EXPECT_EQ(refused[0], po["id"]);
    EXPECT_EQ(refused[1], po["items"][0]["id"]);
    const std::string text = std::string(limits::kPurchaseReturnsWithinReceived.cut_refusal) +
                             ": the server holds 4 of this order line taken by its " + c.records +
                             ", made first on another device";
    const auto all_refused = [&](const char* when) {
      SCOPED_TRACE(when);
      for (const auto& record : refused) {
        EXPECT_EQ(a.entry(record),
                  std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")))
            << record;
        EXPECT_EQ(a.pool()
                      .fetch_one("SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox "
                                 "WHERE record_id = $1",
                                 {db::Value::text(record)})
                      .text("m"),
                  text);
      }
    };
    all_refused("pushed");
    answered(a, "retry_sync_queue_item", {{"id", a.entry_id(refused.back())}});
    synced(a);
    all_refused("retried");
    for (const auto& record : refused)
      if (a.entry(record))
        answered(a, "discard_sync_queue_item",
                 {{"id", a.entry_id(record)}, {"takeChildren", true}});
    cycle_both();
    EXPECT_EQ(a.queue_size(), 0);
    EXPECT_EQ(b.queue_size(), 0);
    EXPECT_EQ(figures(po), (std::vector<std::string>{"10 10 10", "10 10 10", "10 10 10"}));
    const auto again = line_correction(a, po, "3");
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.json_text.find(limits::kPurchaseReturnsWithinReceived.cut_refusal),
              std::string::npos)
        << again.json_text;
  }
}

// An order line of 10 received 4 on A and 6 on B, apart: once both have
// synced and discarded what the server refused, the line is received in
// full on the server and both devices, and the order is received there
// too, as one device marks it on its last receipt; as on one device, a
// further receipt and a cancel are refused. Whichever device syncs first,
// and whether each syncs once or twice before the other, the order ends
// received, never left waiting as a conflict the same change made twice.
TEST_P(SyncSideEffectsTest, AnOrderReceivedInFullApartIsReceivedAsOnOneDevice) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const auto receive = [&](Device& d, const json& po, const std::string& quantity) {
    return d.command(
        "trading_receive_purchase_order",
        {{"id", po["id"]},
         {"req", {{"items", {{{"itemId", po["items"][0]["id"]}, {"quantity", quantity}}}}}}});
  };
  struct Case {
    const char* name;
    std::vector<Device*> order;  // who syncs, in turn, once both received apart
  };
  const std::vector<Case> cases = {
      {"A first", {&a, &b, &a, &b}},
      {"B first", {&b, &a, &b, &a}},
      {"A twice, then B", {&a, &a, &b, &b, &a}},
  };
  bool both_at_once = false;  // in some case, both devices moved the order
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json po = confirmed_purchase_order(a, supplier_, "3");
    cycle_both();
    ASSERT_TRUE(receive(a, po, "4").ok);
    ASSERT_TRUE(receive(b, po, "6").ok);
    for (Device* d : c.order) synced(*d);
    for (Device* d : {&a, &b}) {
      for (int left = 10; left > 0; --left) {
        const auto failed = d->pool().fetch_optional(
            "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
        if (!failed) break;
        answered(*d, "discard_sync_queue_item",
                 {{"id", failed->text("id")}, {"takeChildren", true}});
      }
    }
    // Then each in turn. Where both hold the line in full from the server
    // with nothing waiting before either has sent its move, both move the
    // order on: the same change twice, which the second finds taken.
    const std::string id = po["id"].get<std::string>();
    for (int turn = 0; turn < 6; ++turn) {
      synced(turn % 2 == 0 ? a : b);
      both_at_once = both_at_once || (a.entry(id) && b.entry(id));
    }
    for (Device* d : {&a, &b})
      for (const auto& r : d->pool().fetch_all(
               "SELECT table_name || ' ' || status || ' ' || COALESCE(last_error_code, '') AS left "
               "FROM sync_outbox"))
        ADD_FAILURE() << (d == &a ? "A " : "B ") << r.text("left");
    const std::string line = po["items"][0]["id"].get<std::string>();
    const auto on_server =
        server_live("purchase_orders", [&](const json& r) { return r["id"] == id; });
    ASSERT_EQ(on_server.size(), 1u);
    EXPECT_EQ(on_server[0]["status"], "received");
    const auto held =
        server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(money(held[0]["received_quantity"]), "10");
    EXPECT_EQ(server_movements(id), (std::vector<std::string>{"receipt 4.0000", "receipt 6.0000"}));
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      const json order = answered(*d, "trading_get_purchase_order", {{"id", id}});
      EXPECT_EQ(order["status"], "received");
      EXPECT_EQ(money(order["items"][0]["receivedQuantity"]), "10");
      EXPECT_FALSE(receive(*d, po, "1").ok);
      EXPECT_FALSE(d->command("trading_cancel_purchase_order", {{"id", id}}).ok);
    }
  }
  EXPECT_TRUE(both_at_once);
}

// An order line of 10 received 4 on B and synced; then, apart, A (which has
// not pulled) receives 5 and B 3 more. A syncs first: its receipt's
// movement is taken, the 5 in stock on the server, and its line row, which
// carried the figure (5, past the server's 4), takes the server's copy and
// works its figure out again from A's rows, as no conflict. B's receipt
// would take the line past what is ordered and is refused, with its line,
// which waits refused, so B's raise is not sent; once B discards what the
// server refused, its line is written back from the server's copy, raised
// again to 9, and that raise reaches the server like any correction a pull
// makes: the line says 9 received on the server and both PCs, as the goods
// brought in say.
TEST_P(SyncSideEffectsTest, APurchaseLineDiscardedAfterItsReceiptWasTakenKeepsWhatCameIn) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const json po = confirmed_purchase_order(a, supplier_, "3");
  const std::string id = po["id"].get<std::string>();
  const std::string line = po["items"][0]["id"].get<std::string>();
  cycle_both();
  const auto receive = [&](Device& d, const std::string& quantity) {
    answered(d, "trading_receive_purchase_order",
             {{"id", id}, {"req", {{"items", {{{"itemId", line}, {"quantity", quantity}}}}}}});
  };
  receive(b, "4");
  synced(b);
  receive(a, "5");
  receive(b, "3");
  synced(a);
  synced(b);
  EXPECT_NE(a.entry(line), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  EXPECT_EQ(b.entry(line),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  EXPECT_EQ(server_movements(id), (std::vector<std::string>{"receipt 4.0000", "receipt 5.0000"}));
  for (Device* d : {&a, &b})
    for (int left = 10; left > 0; --left) {
      const auto failed = d->pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(*d, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
  cycle_both();
  for (Device* d : {&a, &b})
    for (const auto& r : d->pool().fetch_all(
             "SELECT table_name || ' ' || status || ' ' || COALESCE(last_error_code, '') AS left "
             "FROM sync_outbox"))
      ADD_FAILURE() << (d == &a ? "A " : "B ") << r.text("left");
  const auto held =
      server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; });
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(money(held[0]["received_quantity"]), "9");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json order = answered(*d, "trading_get_purchase_order", {{"id", id}});
    EXPECT_EQ(order["status"], "confirmed");
    EXPECT_EQ(money(order["items"][0]["receivedQuantity"]), "9");
    EXPECT_EQ(local_movements(*d, id), 2);
  }
}

// An order of 10 at 3 (30) paid 7 by a payment of 40, synced; its line
// received 3 on B and 2 on A apart, A's copy of the line losing to B's at
// push (a conflict A holds). A then prices the line again at 5, which on one
// PC raises the order to 50 and tops the payment's allocation up to its 40.
// The save goes whole: its order row meets the newer copy its line meets
// (SYNC_CONFLICT), and the top-up, written in the same step to fit the
// total the save raised, goes with it, where before it was taken alone,
// judged against the 50 the server never took, so that the server and both
// PCs held the order at 30 paid 40. Once A discards, the order is 30 paid 7
// everywhere.
TEST_P(SyncSideEffectsTest, APaymentToppedUpByASaveThatMeetsANewerCopyGoesWithIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json po = confirmed_purchase_order(a, supplier_, "3");
  const std::string id = po["id"].get<std::string>();
  const std::string line = po["items"][0]["id"].get<std::string>();
  const std::string payment = answered(a, "finance_create_transaction",
                                       {{"req",
                                         {{"txType", "out"},
                                          {"partyType", "supplier"},
                                          {"partyId", supplier_},
                                          {"locationId", location_},
                                          {"txDate", "2026-03-02"},
                                          {"amount", "40"},
                                          {"method", "cash"},
                                          {"post", true},
                                          {"allocations",
                                           {{{"appliesToType", "purchase_order"},
                                             {"appliesToId", id},
                                             {"amount", "7"}}}}}}})["id"]
                                  .get<std::string>();
  cycle_both();
  const auto receive = [&](Device& d, const std::string& quantity) {
    answered(d, "trading_receive_purchase_order",
             {{"id", id}, {"req", {{"items", {{{"itemId", line}, {"quantity", quantity}}}}}}});
  };
  receive(b, "3");
  receive(a, "2");
  for (Device* d : {&b, &a}) {
    due_now(*d);
    EXPECT_EQ(d->cycle(), std::nullopt);
  }
  // Where A's receipt wrote its order row over B's too (as the store
  // minted B's receipt a version of it), A leaves that row to the server's
  // copy, keeping its line's conflict.
  if (a.entry(id)) {
    answered(a, "discard_sync_queue_item", {{"id", a.entry_id(id)}, {"takeChildren", false}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
  }
  ASSERT_EQ(a.entry(id), std::nullopt);
  ASSERT_EQ(a.entry(line), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  const auto figures = [&](Device& d) {
    const json order = answered(d, "trading_get_purchase_order", {{"id", id}});
    return money(order["amounts"]["total_amount"]) + " paid " +
           money(order["amounts"]["paid_amount"]);
  };
  answered(a, "trading_adjust_purchase_order_prices",
           {{"id", id},
            {"req",
             {{"version", answered(a, "trading_get_purchase_order", {{"id", id}})["version"]},
              {"reason", "late invoice"},
              {"items", {{{"itemId", line}, {"unitPrice", "5"}}}}}}});
  ASSERT_EQ(figures(a), "50 paid 40");
  const std::string topped_up =
      a.pool()
          .fetch_one(
              "SELECT id FROM transaction_allocations WHERE transaction_id = $1 AND "
              "deleted_at IS NULL",
              {db::Value::text(payment)})
          .text("id");
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  const auto on_server = [&] {
    const auto rows = server_live("transaction_allocations",
                                  [&](const json& r) { return r["transaction_id"] == payment; });
    return rows.size() == 1 ? money(rows[0]["amount"]) : std::string("-");
  };
  EXPECT_EQ(on_server(), "7");
  ASSERT_TRUE(a.entry(id).has_value());
  EXPECT_EQ(a.entry(id)->first, "failed");
  EXPECT_EQ(a.entry(topped_up), a.entry(id));
  for (int left = 10; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  EXPECT_EQ(on_server(), "7");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(figures(*d), "30 paid 7");
  }
}

// An order line of 10 received 3 on B and 2 on A, apart: A's copy of the
// line loses to B's at push (a conflict A holds, its pull having brought the
// line to the 5 the receipts add up to), and A then corrects the line to 6,
// which on one device fills it and marks the order received. The move rides
// on a line the server never takes: it is refused SYNC_STATE_CONFLICT, where
// before it stood, the server holding a received order whose line was
// received 5 of 10, with the correction's text, as the correction was made
// on the copy of the line that lost ("correct it again"). Once A discards what was refused,
// the order is confirmed everywhere, its line and its goods at 5, and can be
// received to the end, which marks it received.
TEST_P(SyncSideEffectsTest, AnOrderMovedOnALineTheServerRefusesWaitsWithIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const json po = confirmed_purchase_order(a, supplier_, "3");
  const std::string id = po["id"].get<std::string>();
  const std::string line = po["items"][0]["id"].get<std::string>();
  const auto receive = [&](Device& d, const std::string& quantity) {
    answered(d, "trading_receive_purchase_order",
             {{"id", id}, {"req", {{"items", {{{"itemId", line}, {"quantity", quantity}}}}}}});
  };
  cycle_both();
  receive(b, "3");
  receive(a, "2");
  synced(b);
  synced(a);
  ASSERT_EQ(a.entry(line), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  const json held = answered(a, "trading_get_purchase_order", {{"id", id}});
  ASSERT_EQ(money(held["items"][0]["receivedQuantity"]), "5");
  answered(a, "trading_correct_purchase_order_line",
           {{"id", id},
            {"req",
             {{"itemId", line},
              {"version", held["version"]},
              {"reason", "miscounted"},
              {"action",
               {{"type", "edit"},
                {"quantity", "6"},
                {"unitPrice", "3"},
                {"taxRate", "0"},
                {"discountRate", "0"}}}}}});
  ASSERT_EQ(answered(a, "trading_get_purchase_order", {{"id", id}})["status"], "received");
  synced(a);
  const auto order_on_server = [&] {
    const auto rows =
        server_live("purchase_orders", [&](const json& r) { return r.value("id", json()) == id; });
    return rows.size() == 1 ? rows[0]["status"].get<std::string>() : std::string("-");
  };
  EXPECT_EQ(order_on_server(), "confirmed");
  EXPECT_EQ(a.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  const auto refused = a.pool().fetch_optional(
      "SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE record_id = $1",
      {db::Value::text(id)});
  EXPECT_EQ(refused ? refused->text("m") : std::string(),
            domain::shared::limits::set_from_changed_refusal(
                domain::shared::limits::kPurchaseLineSetFromCorrection));
  for (int left = 10; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  EXPECT_EQ(order_on_server(), "confirmed");
  Decimal goods;
  for (const auto& m : server_live("inventory_ledger", [&](const json& r) {
         return r.value("reference_id", json()) == id;
       }))
    goods += db::parse_decimal_text(m["quantity"].get<std::string>()).value();
  EXPECT_EQ(Decimal::to_text(goods.normalized()), "5");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json order = answered(*d, "trading_get_purchase_order", {{"id", id}});
    EXPECT_EQ(order["status"], "confirmed");
    EXPECT_EQ(money(order["items"][0]["quantity"]), "10");
    EXPECT_EQ(money(order["items"][0]["receivedQuantity"]), "5");
  }
  receive(b, "5");
  cycle_both();
  EXPECT_EQ(order_on_server(), "received");
  EXPECT_EQ(answered(a, "trading_get_purchase_order", {{"id", id}})["status"], "received");
}

// An order of 10 at 3 received in full and synced to both; B pays the
// supplier 30 for it and syncs, and A, which has not pulled the payment,
// corrects the line to 8 received, a total of 24, which B itself refuses
// with the command's text. A's push lowers the order's total below what the
// server holds paid: the order is refused with its line, and the
// correction's movement of -2 with them, where before the goods were taken
// out on the server while the line stayed at 10. Once A discards, the line
// and its goods are 10 on the server and both PCs.
TEST_P(SyncSideEffectsTest, APurchaseLineCorrectedApartBelowWhatAnotherDevicePaidMovesNoGoods) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const json po = confirmed_purchase_order(a, supplier_, "3");
  const std::string id = po["id"].get<std::string>();
  const std::string line = po["items"][0]["id"].get<std::string>();
  answered(a, "trading_receive_purchase_order",
           {{"id", id}, {"req", {{"items", {{{"itemId", line}, {"quantity", "10"}}}}}}});
  cycle_both();
  answered(b, "finance_create_transaction",
           {{"req",
             {{"txType", "out"},
              {"partyType", "supplier"},
              {"partyId", supplier_},
              {"locationId", location_},
              {"txDate", "2026-03-02"},
              {"amount", "30"},
              {"method", "cash"},
              {"post", true},
              {"allocations",
               {{{"appliesToType", "purchase_order"}, {"appliesToId", id}, {"amount", "30"}}}}}}});
  synced(b);
  const auto correct = [&](Device& d) {
    const json held = answered(d, "trading_get_purchase_order", {{"id", id}});
    return d.command("trading_correct_purchase_order_line", {{"id", id},
                                                             {"req",
                                                              {{"itemId", line},
                                                               {"version", held["version"]},
                                                               {"reason", "miscounted"},
                                                               {"action",
                                                                {{"type", "edit"},
                                                                 {"quantity", "8"},
                                                                 {"unitPrice", "3"},
                                                                 {"taxRate", "0"},
                                                                 {"discountRate", "0"}}}}}});
  };
  const auto on_b = correct(b);
  EXPECT_FALSE(on_b.ok);
  EXPECT_NE(on_b.json_text.find("cannot be less than the payments already allocated"),
            std::string::npos)
      << on_b.json_text;
  ASSERT_TRUE(correct(a).ok);
  synced(a);
  EXPECT_EQ(a.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  const auto server_goods = [&] {
    Decimal goods;
    for (const auto& m : server_live("inventory_ledger", [&](const json& r) {
           return r.value("reference_id", json()) == id;
         }))
      goods += db::parse_decimal_text(m["quantity"].get<std::string>()).value();
    return Decimal::to_text(goods.normalized());
  };
  EXPECT_EQ(server_goods(), "10");
  for (int left = 10; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  EXPECT_EQ(server_goods(), "10");
  const auto held =
      server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; });
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(money(held[0]["received_quantity"]), "10");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json order = answered(*d, "trading_get_purchase_order", {{"id", id}});
    EXPECT_EQ(money(order["items"][0]["receivedQuantity"]), "10");
    EXPECT_EQ(money(order["amounts"]["total_amount"]), "30");
  }
}

// A draft payment of 40 to the supplier, 23 of it allocated to an order,
// synced to both; A posts it with 11 allocated, then allocates it afresh
// (5 to another order, the 11 deleted), and syncs. The server holds the first
// allocation deleted as A last had it, 11; B, which pulls only its
// deletion, holds it deleted at the server's version with the content the
// server holds, not the 23 it last saw live, as it would hold it had it
// pulled each change in turn.
TEST_P(SyncSideEffectsTest, ARowChangedAndDeletedApartIsPulledDeletedAsTheServerHoldsIt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json po = confirmed_purchase_order(a, supplier_, "3");
  const std::string order = po["id"].get<std::string>();
  const std::string other = confirmed_purchase_order(a, supplier_, "3")["id"].get<std::string>();
  const auto payment = [&](const std::string& amount) {
    return json{
        {"txType", "out"},
        {"partyType", "supplier"},
        {"partyId", supplier_},
        {"locationId", location_},
        {"txDate", "2026-03-02"},
        {"amount", "40"},
        {"method", "cash"},
        {"allocations",
         {{{"appliesToType", "purchase_order"}, {"appliesToId", order}, {"amount", amount}}}}};
  };
  json made = payment("23");
  made["post"] = false;
  const std::string tx =
      answered(a, "finance_create_transaction", {{"req", made}})["id"].get<std::string>();
  cycle_both();
  const std::string first =
      a.pool()
          .fetch_one("SELECT id FROM transaction_allocations WHERE transaction_id = $1",
                     {db::Value::text(tx)})
          .text("id");
  const auto version_of = [&](Device& d) {
    return d.pool()
        .fetch_one("SELECT version FROM transactions WHERE id = $1", {db::Value::text(tx)})
        .i64("version");
  };
  json posted = payment("11");
  posted["id"] = tx;
  posted["status"] = "posted";
  posted["version"] = version_of(a);
  answered(a, "finance_update_transaction", {{"req", posted}});
  const std::string amount_sql =
      "SELECT CAST(amount AS TEXT) AS v FROM transaction_allocations WHERE id = $1";
  ASSERT_EQ(decimal_at(a, amount_sql, first), "11")
      << "the posting changes the allocation in place";
  answered(
      a, "finance_allocate_transaction",
      {{"req",
        {{"id", tx},
         {"version", version_of(a)},
         {"allocations",
          {{{"appliesToType", "purchase_order"}, {"appliesToId", other}, {"amount", "5"}}}}}}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  json held;
  const json dump = server_dump();
  for (const auto& row : dump["tenants"][0]["rows"])
    if (row["table"] == "transaction_allocations" && row["id"] == first) held = row;
  ASSERT_TRUE(held.is_object());
  EXPECT_EQ(held["deleted"], true);
  EXPECT_EQ(money(held["data"]["amount"]), "11");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const auto row = d->pool().fetch_one(
        "SELECT version, deleted_at IS NOT NULL AS gone FROM transaction_allocations WHERE id = $1",
        {db::Value::text(first)});
    EXPECT_EQ(decimal_at(*d, amount_sql, first) + " " + std::to_string(row.i64("version")) + " " +
                  std::to_string(row.i64("gone")),
              "11 " + std::to_string(held["data"]["version"].get<std::int64_t>()) + " 1");
  }
}

// A opens two shops and syncs; B, which has not pulled them, opens two of
// its own, drawing the same place numbers, and writes 2 of the tea off at
// each by a damage case completed at once, and syncs: its shops wait to go
// again renumbered, and each case and its write-off wait with its shop
// (taken alone, a case stood completed while its movement was refused for
// want of the shop). B then deletes the first shop, which the server never
// took, and its case and movement go with it; the second goes renumbered
// with its case and write-off. No case anywhere writes off nothing.
TEST_P(SyncSideEffectsTest, AWriteOffAtAShopWaitingRenumberedWaitsWithIt) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const json shop_of = {{"name", "Shop"},
                        {"code", ""},
                        {"locationType", "store"},
                        {"isActive", true},
                        {"isDefault", false}};
  for (int i = 0; i < 2; ++i) answered(a, "inv_create_location", {{"req", shop_of}});
  synced(a);
  std::vector<std::string> shops, cases;
  for (int i = 0; i < 2; ++i) {
    shops.push_back(
        answered(b, "inv_create_location", {{"req", shop_of}})["id"].get<std::string>());
    cases.push_back(
        answered(
            b, "returns_create_and_complete_damage_case",
            {{"req",
              {{"kind", "in_house"},
               {"locationId", shops.back()},
               {"damageDate", "2026-03-06"},
               {"reason", "broken"},
               {"items",
                {{{"productId", product_}, {"unitId", unit_}, {"stockQuantity", "2"}}}}}}})["id"]
            .get<std::string>());
  }
  // Each case as a holder keeps it: its status (none when not held) and
  // what its movements write off.
  const auto held_as = [&](const std::vector<json>& held_cases,
                           const std::vector<json>& movements) {
    std::map<std::string, std::string> out;
    for (const auto& dc : cases) {
      Decimal moved;
      for (const auto& m : movements)
        if (m["reference_id"] == dc)
          moved +=
              db::parse_decimal_text(m["quantity"].is_string() ? m["quantity"].get<std::string>()
                                                               : m["quantity"].dump())
                  .value();
      std::string status = "none";
      for (const auto& c : held_cases)
        if (c["id"] == dc) status = c["status"].get<std::string>();
      out[dc] = status + " " + Decimal::to_text(moved.normalized());
    }
    return out;
  };
  const auto on_server = [&] {
    return held_as(server_live("damage_cases", [](const json&) { return true; }),
                   server_live("inventory_ledger", [](const json&) { return true; }));
  };
  const auto on = [&](Device& d) {
    std::vector<json> held_cases, movements;
    for (const auto& r :
         d.pool().fetch_all("SELECT id, status FROM damage_cases WHERE deleted_at IS NULL"))
      held_cases.push_back({{"id", r.text("id")}, {"status", r.text("status")}});
    for (const auto& r : d.pool().fetch_all(
             "SELECT reference_id, CAST(quantity AS TEXT) AS q FROM inventory_ledger WHERE "
             "deleted_at IS NULL AND reference_type = 'damage_case'"))
      movements.push_back({{"reference_id", r.text("reference_id")}, {"quantity", r.text("q")}});
    return held_as(held_cases, movements);
  };
  synced(b);
  EXPECT_EQ(on_server(),
            (std::map<std::string, std::string>{{cases[0], "none 0"}, {cases[1], "none 0"}}))
      << "each case waits with its write-off for its shop";
  answered(b, "inv_delete_location", {{"id", shops[0]}});
  synced(b);
  synced(a);
  synced(b);
  const std::map<std::string, std::string> kept = {{cases[0], "none 0"},
                                                   {cases[1], "completed -2"}};
  EXPECT_EQ(on_server(), kept);
  EXPECT_EQ(on(a), kept);
  EXPECT_EQ(on(b), kept);
  EXPECT_EQ(b.queue_size(), 0);
}

// A price level "silver" synced to both PCs: A gives it the slug "gold" and
// syncs, then deletes it and syncs; B, which has not pulled either, makes a
// level of its own with the slug "gold". B's pull of the deletion cannot
// take the deleted level's content, whose slug B's own level holds live:
// the deletion goes alone, logged, and B's level keeps its slug, live and
// synced, the deleted level at the server's version.
TEST_P(SyncSideEffectsTest, ADeletionWhoseContentCannotBeStoredGoesAlone) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const json level = answered(
      a, "catalog_create_price_level",
      {{"req", {{"name", "Silver"}, {"slug", "silver"}, {"priority", 7}, {"isDefault", false}}}});
  const std::string id = level["id"].get<std::string>();
  cycle_both();
  answered(a, "catalog_update_price_level",
           {{"id", id},
            {"req",
             {{"slug", "gold"},
              {"version", answered(a, "catalog_get_price_level", {{"id", id}})["version"]}}}});
  synced(a);
  answered(a, "catalog_delete_price_level", {{"id", id}});
  synced(a);
  ASSERT_EQ(a.queue_size(), 0);
  const json own = answered(
      b, "catalog_create_price_level",
      {{"req", {{"name", "Gold"}, {"slug", "gold"}, {"priority", 8}, {"isDefault", false}}}});
  LogCapture logs;
  synced(b);
  synced(b);
  const auto warned = logs.with_message(
      "sync apply: a deleted row's content could not be stored; its deletion goes alone");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("record_id"), id);
  EXPECT_EQ(b.queue_size(), 0);
  json deleted;
  const json dump = server_dump();
  for (const auto& row : dump["tenants"][0]["rows"])
    if (row["table"] == "price_levels" && row["id"] == id) deleted = row;
  ASSERT_TRUE(deleted.is_object());
  ASSERT_EQ(deleted["deleted"], true);
  ASSERT_EQ(deleted["data"]["slug"], "gold");
  const auto held = b.pool().fetch_one(
      "SELECT version, slug, deleted_at IS NOT NULL AS gone FROM price_levels WHERE id = $1",
      {db::Value::text(id)});
  EXPECT_EQ(held.i64("gone"), 1);
  EXPECT_EQ(held.i64("version"), deleted["data"]["version"].get<std::int64_t>());
  EXPECT_EQ(held.text("slug"), "silver") << "the content goes with the deletion or not at all";
  const auto kept =
      b.pool().fetch_one("SELECT slug, deleted_at IS NULL AS live FROM price_levels WHERE id = $1",
                         {db::Value::text(own["id"].get<std::string>())});
  EXPECT_EQ(kept.text("slug"), "gold");
  EXPECT_EQ(kept.i64("live"), 1);
  const auto on_server =
      server_live("price_levels", [&](const json& r) { return r["id"] == own["id"]; });
  ASSERT_EQ(on_server.size(), 1u);
  EXPECT_EQ(on_server[0]["slug"], "gold");
}

// A sales order line of 10 shipped and delivered 4 on A and 6 on B, apart,
// with Uzma on it for a fixed 25: once both have synced and discarded what
// the server refused, the line is shipped in full on the server and both
// devices, and the order is completed there too, with Uzma's 25 earned once,
// as one device completes the order and earns it when its last delivery
// is delivered.
TEST_P(SyncSideEffectsTest, AnOrderDeliveredInFullApartIsCompletedAsOnOneDevice) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json order = confirmed_sales_order(a, "10", "B-9");
  const std::string id = order["id"].get<std::string>();
  answered(a, "trading_assign_salesmen",
           {{"req",
             {{"salesOrderId", id},
              {"assignments",
               {{{"employeeId", uzma_},
                 {"commissionType", "fixed_amount"},
                 {"commissionValue", "25"}}}}}}});
  cycle_both();
  const auto& line = order["items"][0];
  for (Device* d : {&a, &b}) {
    const json delivery = answered(*d, "logistics_create_delivery",
                                   {{"req",
                                     {{"salesOrderId", id},
                                      {"customerId", customer_},
                                      {"fromLocationId", location_},
                                      {"driverId", driver_["id"]},
                                      {"items",
                                       {{{"productId", line["productId"]},
                                         {"unitId", line["unitId"]},
                                         {"salesOrderItemId", line["id"]},
                                         {"stockQuantity", d == &a ? "4" : "6"}}}}}}});
    answered(*d, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
    answered(*d, "logistics_mark_delivery_delivered", {{"id", delivery["id"]}});
    EXPECT_EQ(answered(*d, "trading_get_sales_order", {{"id", id}})["status"], "confirmed");
  }
  for (Device* d : {&a, &b, &a, &b}) {
    due_now(*d);
    EXPECT_EQ(d->cycle(), std::nullopt);
  }
  for (Device* d : {&a, &b}) {
    for (int left = 10; left > 0; --left) {
      const auto failed = d->pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(*d, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
  }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  const auto on_server = server_live("sales_orders", [&](const json& r) { return r["id"] == id; });
  ASSERT_EQ(on_server.size(), 1u);
  EXPECT_EQ(on_server[0]["status"], "completed");
  const std::map<std::string, std::string> earned = {{uzma_, "25"}};
  EXPECT_EQ(commission_of(server_live("commission_entries",
                                      [&](const json& e) { return e["sales_order_id"] == id; })),
            earned);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json held = answered(*d, "trading_get_sales_order", {{"id", id}});
    EXPECT_EQ(held["status"], "completed");
    EXPECT_EQ(money(held["items"][0]["shippedQuantity"]), "10");
    std::vector<json> entries;
    for (const auto& r :
         d->pool().fetch_all("SELECT employee_id, entry_type, CAST(amount AS TEXT) AS amount FROM "
                             "commission_entries WHERE sales_order_id = $1 AND deleted_at IS NULL",
                             {db::Value::text(id)}))
      entries.push_back({{"employee_id", r.text("employee_id")},
                         {"entry_type", r.text("entry_type")},
                         {"amount", r.text("amount")}});
    EXPECT_EQ(commission_of(entries), earned);
  }
}

// A confirmed order of 10 with one delivery of the 10 planned: A dispatches
// it and syncs; B, which has not pulled that, dispatches it too and syncs:
// its dispatch loses to A's and waits refused. B then notes on the order to
// ring before coming, and syncs. A delivers, which on A completes the order,
// and syncs: the delivery is taken, the order's move loses to B's note and
// waits refused. The server holds the order shipped and delivered in full,
// yet confirmed, and each PC holds its own refused change of it, so no pull
// judges it. Once each discards, A's order is the server's copy (confirmed)
// and B's delivery the server's (delivered): each PC then holds the order
// filled, and it is completed there and on the server, with B's note, as one
// device completes it with its last delivery.
TEST_P(SyncSideEffectsTest, AnOrderFilledByWhatADiscardWritesBackIsCompleted) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const json order = confirmed_sales_order(a, "10", "F-1");
  const std::string id = order["id"].get<std::string>();
  const std::string delivery = planned(a, order, "10", driver_)["id"].get<std::string>();
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  answered(a, "logistics_dispatch_delivery", {{"id", delivery}});
  synced(a);
  answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
  synced(b);
  EXPECT_EQ(b.entry(delivery), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  json req =
      sales_order_update(answered(b, "trading_get_sales_order", {{"id", id}}), json::object());
  req["notes"] = "Ring before coming";
  answered(b, "trading_update_sales_order", {{"id", id}, {"req", req}});
  synced(b);
  answered(a, "logistics_mark_delivery_delivered", {{"id", delivery}});
  ASSERT_EQ(answered(a, "trading_get_sales_order", {{"id", id}})["status"], "completed");
  synced(a);
  synced(b);
  EXPECT_EQ(a.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  EXPECT_EQ(b.entry(delivery), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  const auto on_server = [&](const std::string& table, const std::string& record) {
    const auto rows = server_live(table, [&](const json& r) { return r["id"] == record; });
    return rows.size() == 1 ? rows[0] : json();
  };
  ASSERT_EQ(on_server("deliveries", delivery)["status"], "delivered");
  ASSERT_EQ(on_server("sales_orders", id)["status"], "confirmed");
  for (Device* d : {&a, &b})
    for (int left = 10; left > 0; --left) {
      const auto failed = d->pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(*d, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  EXPECT_EQ(on_server("sales_orders", id)["status"], "completed");
  EXPECT_EQ(on_server("sales_orders", id)["notes"], "Ring before coming");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json held = answered(*d, "trading_get_sales_order", {{"id", id}});
    EXPECT_EQ(held["status"], "completed");
    EXPECT_EQ(money(held["items"][0]["shippedQuantity"]), "10");
    EXPECT_EQ(held["notes"], "Ring before coming");
    EXPECT_EQ(
        d->pool()
            .fetch_one("SELECT status FROM deliveries WHERE id = $1", {db::Value::text(delivery)})
            .text("status"),
        "delivered");
  }
}

// A confirmed order of 10 with one delivery of the 10 planned, on both PCs.
// A dispatches it and syncs, B pulls that, then notes on the order to ring
// before coming and syncs. A delivers, which on A completes the order, and
// syncs: the delivery is taken, the order's move loses to B's note and waits
// refused on A. B's next pull cannot store the delivered copy (its disk
// refuses the write) and parks it; once B can, the user retries it, which
// writes the server's copy as a discard does: B then holds the order filled,
// with nothing of it waiting, and completes it as the pull would have, with
// its note, on the server too; once A discards its refused move, both PCs
// hold it completed.
TEST_P(SyncSideEffectsTest, AnOrderFilledByAParkedPulledRowRetriedIsCompleted) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  const json order = confirmed_sales_order(a, "10", "F-2");
  const std::string id = order["id"].get<std::string>();
  const std::string delivery = planned(a, order, "10", driver_)["id"].get<std::string>();
  cycle_both();
  answered(a, "logistics_dispatch_delivery", {{"id", delivery}});
  synced(a);
  synced(b);
  json req =
      sales_order_update(answered(b, "trading_get_sales_order", {{"id", id}}), json::object());
  req["notes"] = "Ring before coming";
  answered(b, "trading_update_sales_order", {{"id", id}, {"req", req}});
  synced(b);
  ASSERT_EQ(b.queue_size(), 0);
  answered(a, "logistics_mark_delivery_delivered", {{"id", delivery}});
  ASSERT_EQ(answered(a, "trading_get_sales_order", {{"id", id}})["status"], "completed");
  synced(a);
  ASSERT_EQ(a.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  b.pool().run_script("CREATE TRIGGER refuse_delivery BEFORE UPDATE ON deliveries WHEN old.id = '" +
                      delivery + "' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  synced(b);
  ASSERT_EQ(b.entry(delivery),
            std::make_pair(std::string("failed"), std::string("SYNC_PULL_APPLY_FAILED")));
  b.pool().run_script("DROP TRIGGER refuse_delivery");
  answered(b, "retry_sync_queue_item", {{"id", b.entry_id(delivery)}});
  EXPECT_EQ(answered(b, "trading_get_sales_order", {{"id", id}})["status"], "completed");
  synced(b);
  EXPECT_EQ(b.queue_size(), 0);
  const auto on_server = server_live("sales_orders", [&](const json& r) { return r["id"] == id; });
  ASSERT_EQ(on_server.size(), 1u);
  EXPECT_EQ(on_server[0]["status"], "completed");
  EXPECT_EQ(on_server[0]["notes"], "Ring before coming");
  answered(a, "discard_sync_queue_item", {{"id", a.entry_id(id)}, {"takeChildren", true}});
  cycle_both();
  EXPECT_EQ(a.queue_size(), 0);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json held = answered(*d, "trading_get_sales_order", {{"id", id}});
    EXPECT_EQ(held["status"], "completed");
    EXPECT_EQ(money(held["items"][0]["shippedQuantity"]), "10");
    EXPECT_EQ(held["notes"], "Ring before coming");
    EXPECT_EQ(
        d->pool()
            .fetch_one("SELECT status FROM deliveries WHERE id = $1", {db::Value::text(delivery)})
            .text("status"),
        "delivered");
  }
}

// Sami earned 12.00 of commission, and December's run (made on A) and
// January's (made on B) were both generated before either was paid, so
// each item carries the 12.00. One device pays the first and refuses the
// second ("no longer matches the unpaid commission entries"); paid apart
// (A December, B January; B syncs first), A's payment is refused
// SYNC_LIMIT_CONFLICT as one step: the run's paid state, its expense and
// payment, and the commission entry it linked (none reaches the server,
// retried or not). Once A discards them, the commission is paid once, by
// January, on both devices and the server, December approved, and paying it
// again is refused on either device as on one.
TEST_P(SyncSideEffectsTest, CommissionPaidByTwoRunsPaidApartIsPaidOnce) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_paid_monthly_alone(a);
  dispatch_and_deliver(a);
  cycle_both();
  const std::string december = approved_period_run(a, "2026-12-01", "2026-12-31");
  const std::string january = approved_period_run(b, "2027-01-01", "2027-01-31");
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const auto pay = [&](Device& d, const std::string& run) {
    const json held = answered(d, "finance_get_payroll_run", {{"id", run}});
    EXPECT_EQ(held["items"][0]["commissionAmount"], "12.0000") << held.dump();
    answered(d, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
    return held["items"][0]["id"].get<std::string>();
  };
  pay(a, december);
  const std::string january_item = pay(b, january);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);

  // The commission paid once on the server, by January's run.
  const auto paid_once = [&] {
    const auto runs =
        server_live("payroll_runs", [&](const json& r) { return r["id"] == december; });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["status"], "approved");
    EXPECT_TRUE(server_live("transaction_allocations", [&](const json& r) {
                  return r["applies_to_id"] == december;
                }).empty());
    EXPECT_EQ(server_live("transactions", [](const json& r) { return r["amount"] == "30012.0000"; })
                  .size(),
              1u);
    const auto entries =
        server_live("commission_entries", [&](const json& r) { return r["employee_id"] == sami_; });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["payroll_item_id"], january_item);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "pushed" : "retried");
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(a.entry(december),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
    for (const auto& r : a.pool().fetch_all(
             "SELECT table_name, status, COALESCE(last_error_code, '') AS code FROM sync_outbox "
             "WHERE table_name IN ('commission_entries', 'expenses', 'transactions', "
             "'transaction_allocations')"))
      EXPECT_EQ(r.text("status") + " " + r.text("code"), "failed SYNC_LIMIT_CONFLICT")
          << r.text("table_name");
    paid_once();
    if (round == 0) answered(a, "retry_sync_queue_item", {{"id", a.entry_id(december)}});
  }
  EXPECT_EQ(a.pool()
                .fetch_one("SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE "
                           "record_id = $1",
                           {db::Value::text(december)})
                .text("m"),
            "The commission this run pays was paid first by another payroll run on another "
            "device: cancel this run and generate it again");
  for (int left = 30; left > 0; --left) {
    const auto failed =
        a.pool().fetch_optional("SELECT id FROM sync_outbox WHERE status = 'failed' LIMIT 1");
    if (!failed) break;
    const auto answer = a.command("discard_sync_queue_item", {{"id", failed->text("id")}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }
  cycle_both();

  paid_once();
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    const auto status_of = [&](const std::string& run) {
      return d->pool()
          .fetch_one("SELECT status FROM payroll_runs WHERE id = $1", {db::Value::text(run)})
          .text("status");
    };
    EXPECT_EQ(status_of(january), "paid");
    EXPECT_EQ(status_of(december), "approved");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM commission_entries WHERE employee_id = $1 "
                             "AND payroll_item_id = $2 AND deleted_at IS NULL",
                             {db::Value::text(sami_), db::Value::text(january_item)})
                  .i64("n"),
              1);
    EXPECT_EQ(d->queue_size(), 0);
    const json held = answered(*d, "finance_get_payroll_run", {{"id", december}});
    const auto again =
        d->command("finance_pay_payroll_run", {{"id", december}, {"version", held["version"]}});
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.json_text.find("no longer matches the unpaid commission entries"),
              std::string::npos)
        << again.json_text;
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// December's run for Sami, generated on A before anything was delivered
// (no commission), held on both PCs as a draft. A approves and pays it and
// syncs. B, apart, delivers the order (Sami earns 12.00), generates the run
// again from its draft copy (its item now carrying the 12.00), approves and
// pays it, and syncs. One PC pays a run once and changes no item of a paid
// run: B's run, whose payment links the 12.00 to a run A paid first, is
// refused SYNC_LIMIT_CONFLICT, and the server refuses its item, and the link
// of the 12.00 with it, SYNC_STATE_CONFLICT, where the item was taken
// before; once B discards them every holder
// keeps the run as A paid it: its item pays no commission, none is linked to
// it, and the 12.00 earned stays unpaid for the next run.
TEST_P(SyncSideEffectsTest, ARunPaidAgainApartFromAnOlderDraftLeavesThePaidRunAsPaid) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_paid_monthly_alone(a);
  const json run = answered(
      a, "finance_generate_payroll_run",
      {{"req",
        {{"periodStart", "2026-12-01"}, {"periodEnd", "2026-12-31"}, {"payDate", "2026-12-31"}}}});
  const std::string id = run["id"].get<std::string>();
  const std::string item = run["items"][0]["id"].get<std::string>();
  ASSERT_EQ(run["items"][0]["commissionAmount"], "0.0000") << run.dump();
  cycle_both();
  const json draft = answered(b, "finance_get_payroll_run", {{"id", id}});
  const json approved = answered(
      a, "finance_approve_payroll_run",
      {{"id", id}, {"version", answered(a, "finance_get_payroll_run", {{"id", id}})["version"]}});
  answered(a, "finance_pay_payroll_run", {{"id", id}, {"version", approved["version"]}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);

  dispatch_and_deliver(b);
  const json again =
      answered(b, "finance_regenerate_payroll_run", {{"id", id}, {"version", draft["version"]}});
  ASSERT_EQ(again["items"][0]["commissionAmount"], "12.0000") << again.dump();
  const json approved_on_b =
      answered(b, "finance_approve_payroll_run", {{"id", id}, {"version", again["version"]}});
  answered(b, "finance_pay_payroll_run", {{"id", id}, {"version", approved_on_b["version"]}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(b.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  EXPECT_EQ(b.pool()
                .fetch_one("SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox "
                           "WHERE record_id = $1",
                           {db::Value::text(id)})
                .text("m"),
            domain::shared::limits::kCommissionPaidOnce.paid_first_refusal);
  EXPECT_EQ(b.entry(item),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  const auto items = server_live("payroll_items", [&](const json& r) { return r["id"] == item; });
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["commission_amount"], "0.0000");
  EXPECT_EQ(items[0]["net_amount"], "30000.0000");
  EXPECT_TRUE(server_live("commission_entries", [&](const json& r) {
                return r["payroll_item_id"] == item;
              }).empty());
  for (int left = 30; left > 0; --left) {
    const auto failed =
        b.pool().fetch_optional("SELECT id FROM sync_outbox WHERE status = 'failed' LIMIT 1");
    if (!failed) break;
    const auto answer =
        b.command("discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }
  cycle_both();
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    const json held = answered(*d, "finance_get_payroll_run", {{"id", id}});
    EXPECT_EQ(held["status"], "paid");
    EXPECT_EQ(held["items"][0]["commissionAmount"], "0.0000") << held.dump();
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM commission_entries WHERE payroll_item_id "
                             "= $1 AND deleted_at IS NULL",
                             {db::Value::text(item)})
                  .i64("n"),
              0);
  }
}

// A January run for Sami (30,000), held on both PCs as a draft. A approves
// and pays it and syncs. B, apart, moves its pay date to the 1st with a
// note, approves and pays it, and syncs: its run loses to A's paid copy and
// its item is refused, the lines of a paid run not changed. B's owner, who
// may overwrite, keeps B's run over the server's copy. One PC changes
// nothing of a paid run: the server refuses the kept run SYNC_STATE_CONFLICT,
// again when retried, and once B discards, the server and both PCs hold the
// run as A paid it, due on the 31st without a note, paid once.
TEST_P(SyncSideEffectsTest, APaidRunKeptOverAnotherPCsPaymentIsNotChanged) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  sami_paid_monthly_alone(a);
  const json run = answered(
      a, "finance_generate_payroll_run",
      {{"req",
        {{"periodStart", "2026-01-01"}, {"periodEnd", "2026-01-31"}, {"payDate", "2026-01-31"}}}});
  const std::string id = run["id"].get<std::string>();
  cycle_both();
  const json approved = answered(
      a, "finance_approve_payroll_run",
      {{"id", id}, {"version", answered(a, "finance_get_payroll_run", {{"id", id}})["version"]}});
  answered(a, "finance_pay_payroll_run", {{"id", id}, {"version", approved["version"]}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);

  const json draft = answered(b, "finance_get_payroll_run", {{"id", id}});
  const json moved = answered(b, "finance_update_payroll_run",
                              {{"req",
                                {{"id", id},
                                 {"periodStart", "2026-01-01"},
                                 {"periodEnd", "2026-01-31"},
                                 {"payDate", "2026-01-01"},
                                 {"notes", "Paid early"},
                                 {"version", draft["version"]},
                                 {"items", draft["items"]}}}});
  const json approved_on_b =
      answered(b, "finance_approve_payroll_run", {{"id", id}, {"version", moved["version"]}});
  answered(b, "finance_pay_payroll_run", {{"id", id}, {"version", approved_on_b["version"]}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  answered(b, "retry_sync_queue_item", {{"id", b.entry_id(id)}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
      b, id, "SYNC_STATE_CONFLICT",
      "The server holds this payroll run paid: another device moved it on first, and a paid "
      "payroll run is not changed",
      {"SYNC_CONFLICT"}));
  cycle_both();
  const auto server = server_live("payroll_runs", [&](const json& r) { return r["id"] == id; });
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(server[0]["status"], "paid");
  EXPECT_EQ(server[0]["pay_date"], "2026-01-31");
  EXPECT_EQ(server[0]["notes"], nullptr);
  EXPECT_EQ(server_live("transaction_allocations",
                        [&](const json& r) { return r["applies_to_id"] == id; })
                .size(),
            1u);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    const json held = answered(*d, "finance_get_payroll_run", {{"id", id}});
    EXPECT_EQ(held["status"], "paid");
    EXPECT_EQ(held["payDate"], "2026-01-31");
    EXPECT_EQ(held.value("notes", json()), json());
    EXPECT_EQ(held["paidAmount"], "30000.0000");
  }
}

// A month's run for Sami generated on A, held on both PCs as a draft. B,
// apart, deletes it, or generates it again once Sami's rate rose to 31,000,
// and syncs; A, which has not pulled that, edits Sami's item to 1 and
// syncs. One PC edits no item of a run it holds deleted (not found) nor of
// one generated again since the item was read (a version conflict): the
// server refuses A's edit, SYNC_STATE_CONFLICT with its run where it holds
// the run deleted, SYNC_CONFLICT where it holds the item generated again,
// and once A discards, every holder keeps the run as B left it: none, or
// Sami's item rebuilt at 31,000.
TEST_P(SyncSideEffectsTest, AnItemEditedApartFromItsRunsDeleteOrRegenerationIsRefused) {
  sami_alone_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  struct Case {
    std::string change;
    std::string month;
    bool deleted;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"deleted on B", "10", true, "SYNC_STATE_CONFLICT"},
      {"generated again on B", "11", false, "SYNC_CONFLICT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string start = "2026-" + c.month + "-01";
    const std::string end = "2026-" + c.month + "-30";
    const std::string id =
        answered(a, "finance_generate_payroll_run",
                 {{"req", {{"periodStart", start}, {"periodEnd", end}, {"payDate", end}}}})["id"]
            .get<std::string>();
    cycle_both();
    const json held = answered(b, "finance_get_payroll_run", {{"id", id}});
    if (c.deleted) {
      answered(b, "finance_delete_payroll_run", {{"id", id}, {"version", held["version"]}});
    } else {
      b.write_captured(
          "UPDATE employees SET base_rate = '31000', version = version + 1 WHERE id = $1",
          {db::Value::text(sami_)});
      answered(b, "finance_regenerate_payroll_run", {{"id", id}, {"version", held["version"]}});
    }
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    const json item = answered(a, "finance_get_payroll_run", {{"id", id}})["items"][0];
    const std::string item_id = item["id"].get<std::string>();
    answered(a, "finance_update_payroll_item",
             {{"req",
               {{"payrollRunId", id},
                {"itemId", item_id},
                {"grossAmount", "1"},
                {"allowancesAmount", "0"},
                {"deductionsAmount", "0"},
                {"netAmount", "1"},
                {"itemVersion", item["version"]}}}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(a.entry(item_id), std::make_pair(std::string("failed"), c.refusal));
    if (c.deleted) {
      EXPECT_EQ(a.entry(id),
                std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    }
    const auto on_server =
        server_live("payroll_items", [&](const json& r) { return r["id"] == item_id; });
    ASSERT_EQ(on_server.size(), 1u);
    EXPECT_EQ(money(on_server[0]["gross_amount"]), c.deleted ? "30000" : "31000");
    for (int left = 20; left > 0; --left) {
      const auto failed = a.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();
    EXPECT_EQ(server_live("payroll_runs", [&](const json& r) { return r["id"] == id; }).size(),
              c.deleted ? 0u : 1u);
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(d->queue_size(), 0);
      const auto run = d->command("finance_get_payroll_run", {{"id", id}});
      if (c.deleted) {
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(json::parse(run.json_text)["code"], "NOT_FOUND");
      } else {
        ASSERT_TRUE(run.ok) << run.json_text;
        const json items = json::parse(run.json_text)["items"];
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(money(items[0]["grossAmount"]), "31000");
      }
    }
  }
}

// The order's planned delivery of 24, held on both PCs. A, first, cancels it
// or delivers it itself (Sami's 12.00 then earned on A), and syncs; B,
// apart, dispatches and delivers it (Sami earns the 12.00 on B, the same
// entry), then makes, approves and pays December's run, its item paying the
// 12.00 and linking the entry, and syncs. The server does not take B's link:
// it refuses the entry with its delivery (a cancelled delivery delivers
// nothing), or keeps A's copy of it, unpaid, over B's. B's run would then
// stand paid with an item paying 12.00 that no entry adds up to, where one
// PC pays only what its entries add up to: the run is refused
// SYNC_LIMIT_CONFLICT with its step, and once B discards, no holder keeps
// the run, and Sami's commission is what A left (none, or the 12.00 unpaid).
TEST_P(SyncSideEffectsTest, ARunPaidWithCommissionOfADeliveryCancelledFirstIsRefused) {
  paid_with_commission_not_taken("logistics_cancel_delivery", "cancelled", 0);
}
TEST_P(SyncSideEffectsTest, ARunPaidWithCommissionAnotherPCEarnedFirstIsRefused) {
  paid_with_commission_not_taken("logistics_mark_delivery_delivered", "delivered", 1);
}

// As above, A cancelling the delivery first, and B's run refused with the
// entry its payment linked. B's user then gives up the refused entry alone
// and sends the run again: its pay step goes without the entry, no row of
// the push linking the item, and the run would stand paid on the server
// with 12.00 of commission that no entry there adds up to. It is refused
// again, and once B gives it up too, no holder keeps the run.
TEST_P(SyncSideEffectsTest, ARunPaidAgainWithoutTheRefusedEntryItLinkedIsRefused) {
  sami_alone_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string delivery = delivery_["id"].get<std::string>();
  answered(a, "logistics_cancel_delivery", {{"id", delivery}, {"reason", "Customer away"}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);

  dispatch_and_deliver(b);
  std::string run;
  ASSERT_NO_FATAL_FAILURE(december_paid_with_the_12(b, run));
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.entry(run),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  const std::string entry = samis_entry(b, delivery);
  ASSERT_TRUE(b.entry(entry).has_value());
  const auto gave_up = b.command("discard_sync_queue_item", {{"id", b.entry_id(entry)}});
  ASSERT_TRUE(gave_up.ok) << gave_up.json_text;
  answered(b, "retry_sync_queue_item", {{"id", b.entry_id(run)}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(refused_as_paid_once(b, run));
  ASSERT_NO_FATAL_FAILURE(every_failed_given_up(b));
  cycle_both();
  EXPECT_TRUE(server_live("payroll_runs", [&](const json& r) { return r["id"] == run; }).empty());
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(live_runs(*d, run), 0);
    EXPECT_EQ(delivery_status(*d, delivery), "cancelled");
  }
}

// The order's planned delivery of 24, held on both PCs. B dispatches it and
// syncs; A, apart, dispatches and delivers it (Sami earning 12.00 on A) and
// syncs: the delivery is refused, and the entry with it. A makes, approves
// and pays December's run, its item paying the 12.00 and linking the entry,
// and syncs: the run is refused with its step, the entry again with it.
// B then delivers the delivery and syncs: Sami's entry of that delivery and
// assignment, the same identity as A's, is the server's now, unpaid, and
// A's next pull leaves its copy on A's refused create. A's user gives the
// run up, and with it the items and the links of the entry to them: A
// removed the entry with them as one the server never held, and its pull
// had gone past the server's copy, so A lacked Sami's 12.00 that the
// server and B hold. The entry is the server's: A takes its copy, and the
// server and both PCs hold Sami's 12.00 earned, unpaid, and no run.
TEST_P(SyncSideEffectsTest, AnEntryGivenUpWithARefusedRunKeepsTheServersCopyOfIt) {
  sami_alone_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string delivery = delivery_["id"].get<std::string>();
  answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);

  dispatch_and_deliver(a);
  const std::string entry = samis_entry(a, delivery);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.entry(entry).value_or(std::make_pair(std::string(), std::string())).first, "failed");
  std::string run;
  ASSERT_NO_FATAL_FAILURE(december_paid_with_the_12(a, run));
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.entry(run).value_or(std::make_pair(std::string(), std::string())).first, "failed");

  answered(b, "logistics_mark_delivery_delivered", {{"id", delivery}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(
      server_live("commission_entries", [&](const json& e) { return e["id"] == entry; }).size(),
      1u);
  EXPECT_EQ(a.cycle(), std::nullopt);

  const auto gave_up =
      a.command("discard_sync_queue_item", {{"id", a.entry_id(run)}, {"takeChildren", true}});
  ASSERT_TRUE(gave_up.ok) << gave_up.json_text;
  discard_failed(a);
  cycle_both();
  const auto on_server =
      server_live("commission_entries", [&](const json& e) { return e["id"] == entry; });
  ASSERT_EQ(on_server.size(), 1u);
  EXPECT_EQ(money(on_server[0]["amount"]), "12");
  EXPECT_TRUE(on_server[0]["payroll_item_id"].is_null()) << on_server[0].dump();
  EXPECT_TRUE(server_live("payroll_runs", [&](const json& r) { return r["id"] == run; }).empty());
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    const auto held_entry = live_entry(*d, entry);
    ASSERT_TRUE(held_entry.has_value());
    EXPECT_EQ(money(held_entry->text("amount")), "12");
    EXPECT_TRUE(held_entry->is_null("payroll_item_id"));
    EXPECT_EQ(live_runs(*d, run), 0);
    EXPECT_EQ(delivery_status(*d, delivery), "delivered");
  }
}

// The order's planned delivery of 24, held on both PCs. B dispatches it and
// syncs; A, apart, dispatches and delivers it (Sami earning 12.00 on A) and
// syncs: the delivery is refused, and Sami's entry with it. B then delivers
// the delivery and syncs, so the server holds Sami's entry of that delivery
// and assignment, the identity A's entry has, and A's next pull leaves its
// copy on A's refused create. A's user retries the entry, then, before it
// is sent, gives it up. The retry dropped the copy, so A removed the entry
// as one the server never held and lacked the 12.00 the server and B hold;
// the retried create now keeps the copy, and A holds the server's entry.
TEST_P(SyncSideEffectsTest, AnEntryRetriedThenGivenUpKeepsTheServersCopyOfIt) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  a.let_commands_reach_the_server();
  cycle_both();
  const std::string delivery = delivery_["id"].get<std::string>();
  answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);

  dispatch_and_deliver(a);
  const std::string entry = samis_entry(a, delivery);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.entry(entry).value_or(std::make_pair(std::string(), std::string())).first, "failed");
  answered(b, "logistics_mark_delivery_delivered", {{"id", delivery}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const auto on_server = [&] {
    return server_live("commission_entries", [&](const json& e) { return e["id"] == entry; });
  };
  ASSERT_EQ(on_server().size(), 1u);
  EXPECT_EQ(a.cycle(), std::nullopt);
  const auto copy_held = [&] {
    return !a.pool()
                .fetch_one("SELECT server_data_json FROM sync_outbox WHERE record_id = $1",
                           {db::Value::text(entry)})
                .is_null("server_data_json");
  };
  ASSERT_TRUE(copy_held());

  answered(a, "retry_sync_queue_item", {{"id", a.entry_id(entry)}});
  ASSERT_EQ(a.entry(entry).value_or(std::make_pair(std::string(), std::string())).first, "pending");
  EXPECT_TRUE(copy_held()) << "the retried create keeps the server's copy";
  answered(a, "discard_sync_queue_item", {{"id", a.entry_id(entry)}, {"takeChildren", true}});
  discard_failed(a);
  due_now(a);
  cycle_both();

  const auto held = on_server();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(money(held[0]["amount"]), "12");
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    const auto row = live_entry(*d, entry);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(money(row->text("amount")), "12");
  }
}

TEST_P(SyncSideEffectsTest, AnEntryGivenUpBeforeItIsSentKeepsTheServersCopyOfIt) {
  pending_entry_taken_back(TakenBack::Entry);
}

TEST_P(SyncSideEffectsTest, ADeliveryGivenUpBeforeItIsSentKeepsTheServersEntryOfIt) {
  pending_entry_taken_back(TakenBack::Delivery);
}

TEST_P(SyncSideEffectsTest, ADeliveryGivenUpOnceARunPaidItsUnsentEntryKeepsTheServersEntry) {
  pending_entry_taken_back(TakenBack::DeliveryOfAPaidEntry);
}

TEST_P(SyncSideEffectsTest, AnEntryGivenUpApartFromTheServerGivesUpNothingOfItsWrite) {
  pending_entry_taken_back(TakenBack::EntryFirstApart);
}

// The freight category of an order's charge takes the identity its code
// gives it on any PC, and A's user deletes it while A's create of it waits,
// holding the server's copy (see category_deleted_the_server_holds). Before,
// the create stayed a create, carrying the deletion (the charge's freight
// expense, a row with money, names it, its create waiting too), and the
// server took it as the row it holds, live: A got that row back and its
// user's delete was lost. (Without such a dependant the delete cancelled the
// create as one the server never held, and A alone held the category
// deleted.) The delete now goes to the server as a delete, on the copy's
// version: the server deletes its row, and both PCs hold it deleted.
TEST_P(SyncSideEffectsTest, ADeletedCreateTheServerHoldsGoesToTheServerAsADelete) {
  category_deleted_the_server_holds(false);
}

// The same, every later push of A lost on the way until the queue stops
// trying: the create fails, keeping the server's copy. Before, the delete went on the refused
// create's base (0) and the server refused it as stale: A's user met a conflict over a category no
// one else changed, and discarding it gave the category back. The delete now goes on the copy's
// version, as a waiting create's does.
TEST_P(SyncSideEffectsTest, ADeletedRefusedCreateTheServerHoldsGoesToTheServerAsADelete) {
  category_deleted_the_server_holds(true);
}

// An order of 10 pieces with Sami on it (0.50 a piece), synced. B delivers
// 6 of it and syncs; A, apart, delivers 6 of its own, Sami earning 3 by
// each, and syncs: A's delivery goes past the line (12 of 10) and is
// refused SYNC_LIMIT_CONFLICT with the 3 it earned. A then makes and
// approves Sami's December run, synced, and pays it while its delivery
// waits in review: the payment links the 6 A holds unpaid, its own 3 among
// them, which went again with the payment's step and was taken alone, the
// server holding no delivery that earned it, so once A discarded, the
// server and both PCs held the run paid and Sami 3 earned by a delivery
// none of them holds delivered. One PC earns commission only by a delivery
// delivered: the entry is refused SYNC_STATE_CONFLICT, and the payment that
// links it SYNC_LIMIT_CONFLICT with its step, so once A discards, Sami holds
// 3 earned by B's delivery alone, unpaid, and the run stays approved, on
// the server and both PCs.
TEST_P(SyncSideEffectsTest, CommissionOfARefusedDeliveryIsNotTakenWithTheRunThatPaysIt) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json order = confirmed_sales_order(a, "10", "B-1");
  answered(a, "trading_assign_salesmen",
           {{"req",
             {{"salesOrderId", order["id"]},
              {"assignments", {{{"employeeId", sami_}, {"commissionType", "product_based"}}}}}}});
  sami_paid_monthly_alone(a);
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  const auto deliver = [&](Device& d) {
    const auto& line = order["items"][0];
    const json made = answered(d, "logistics_create_delivery",
                               {{"req",
                                 {{"salesOrderId", order["id"]},
                                  {"customerId", customer_},
                                  {"fromLocationId", location_},
                                  {"driverId", driver_["id"]},
                                  {"items",
                                   {{{"productId", line["productId"]},
                                     {"unitId", line["unitId"]},
                                     {"salesOrderItemId", line["id"]},
                                     {"stockQuantity", "6"}}}}}}});
    answered(d, "logistics_dispatch_delivery", {{"id", made["id"]}});
    answered(d, "logistics_mark_delivery_delivered", {{"id", made["id"]}});
    return made["id"].get<std::string>();
  };
  const std::string on_b = deliver(b);
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const std::string on_a = deliver(a);
  const std::string earned_on_a =
      a.pool()
          .fetch_one("SELECT id FROM commission_entries WHERE delivery_id = $1",
                     {db::Value::text(on_a)})
          .text("id");
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  const std::pair<std::string, std::string> past_the_line{"failed", "SYNC_LIMIT_CONFLICT"};
  EXPECT_EQ(a.entry(on_a), past_the_line);
  EXPECT_EQ(a.entry(earned_on_a), past_the_line);
  const std::string december = approved_period_run(a, "2026-12-01", "2026-12-31");
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  const json held = answered(a, "finance_get_payroll_run", {{"id", december}});
  ASSERT_EQ(held["status"], "approved") << held.dump();
  EXPECT_EQ(held["items"][0]["commissionAmount"], "6.0000") << held.dump();
  answered(a, "finance_pay_payroll_run", {{"id", december}, {"version", held["version"]}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(a.entry(earned_on_a),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_EQ(a.entry(december), past_the_line);
  for (int left = 40; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();

  const auto entries = server_live(
      "commission_entries", [&](const json& e) { return e["sales_order_id"] == order["id"]; });
  ASSERT_EQ(entries.size(), 1u) << json(entries).dump();
  EXPECT_EQ(commission_of(entries), (std::map<std::string, std::string>{{sami_, "3"}}));
  EXPECT_EQ(entries[0]["delivery_id"], on_b);
  EXPECT_TRUE(entries[0]["payroll_item_id"].is_null()) << entries[0].dump();
  const auto runs = server_live("payroll_runs", [&](const json& r) { return r["id"] == december; });
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["status"], "approved");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM commission_entries WHERE delivery_id = $1 "
                             "AND deleted_at IS NULL",
                             {db::Value::text(on_a)})
                  .i64("n"),
              0);
    EXPECT_EQ(
        d->pool()
            .fetch_one("SELECT status FROM payroll_runs WHERE id = $1", {db::Value::text(december)})
            .text("status"),
        "approved");
  }
}

// A customer earned 100 points expiring on 30 June and 100 expiring on 31
// December, held on both devices. B redeems 100 (dated February) apart while
// A, not holding the redemption, runs the expiry as of 30 June, which takes
// the first 100 whole. One device doing the same in that order expires
// nothing on 30 June (the redemption used those points first) and leaves
// 100. Whichever reaches the server first, the expiry is kept and the device
// that holds both gives back what it took too much (where the expiry is
// first, both write the return before either sends it, and the second's is
// the same change): the server and both devices hold 100, one return,
// nothing left in a queue. The 31 December
// expiry, run on B, then takes the 100 left, as on one device.
TEST_P(SyncSideEffectsTest, PointsAnExpiryTookApartFromTheirRedemptionAreGivenBack) {
  Device& a = *a_;
  Device& b = *b_;
  loyalty_on(a);
  const auto held_everywhere = [&](const std::string& customer, const std::string& points) {
    EXPECT_EQ(at4(points_on_server(customer)), points) << "on the server";
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(balance_on(*d, customer), points);
      EXPECT_EQ(d->queue_size(), 0);
    }
  };
  for (const bool expiry_first : {true, false}) {
    SCOPED_TRACE(expiry_first ? "the expiry reaches the server first"
                              : "the redemption reaches the server first");
    const std::string customer = domain::shared::Uuid::now_v7().to_string();
    a.create_customer(customer, expiry_first ? "Zara" : "Yusuf");
    points_entry(a, customer, "earn", "100", "2026-01-10", "2026-06-30");
    points_entry(a, customer, "earn", "100", "2026-03-10", "2026-12-31");
    cycle_both();
    points_entry(b, customer, "redeem", "-100", "2026-02-15");
    EXPECT_EQ(answered(a, "customer_programs_points_expire", {{"asOf", "2026-06-30"}}), 1);
    Device& first = expiry_first ? a : b;
    Device& second = expiry_first ? b : a;
    due_now(first);
    EXPECT_EQ(first.cycle(), std::nullopt);
    due_now(second);
    EXPECT_EQ(second.cycle(), std::nullopt);
    cycle_both();
    held_everywhere(customer, "100.0000");
    const auto returns = server_live("customer_points_ledger", [&](const json& r) {
      return r["customer_id"] == customer && r["entry_type"] == "adjust";
    });
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0]["reference_type"], "loyalty_expiry");
    EXPECT_EQ(at4(*Decimal::from_json(returns[0]["points"])), "100.0000");

    EXPECT_EQ(answered(b, "customer_programs_points_expire", {{"asOf", "2026-12-31"}}), 1);
    cycle_both();
    held_everywhere(customer, "0.0000");
  }
}

// As above, the expiry reaching the server first, but B's write of the
// return fails (a trigger in B's file). The pull still completes, and the
// failure shows in B's sync status as a reconcile's does; B's next pull,
// bringing nothing of the customer, writes the return, and the status
// clears.
TEST_P(SyncSideEffectsTest, PointsReturnAFailedPullLeftUnwrittenIsWrittenByTheNextPull) {
  Device& a = *a_;
  Device& b = *b_;
  loyalty_on(a);
  const std::string customer = domain::shared::Uuid::now_v7().to_string();
  a.create_customer(customer, "Zara");
  points_entry(a, customer, "earn", "100", "2026-01-10", "2026-06-30");
  points_entry(a, customer, "earn", "100", "2026-03-10", "2026-12-31");
  cycle_both();
  points_entry(b, customer, "redeem", "-100", "2026-02-15");
  EXPECT_EQ(answered(a, "customer_programs_points_expire", {{"asOf", "2026-06-30"}}), 1);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);

  b.pool().run_script(
      "CREATE TRIGGER stop_points_return BEFORE INSERT ON customer_points_ledger WHEN "
      "new.entry_type = 'adjust' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  // The second cycle takes back whatever of B's own the first sent.
  for (int i = 0; i < 2; ++i) {
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    // What the sync status shows as its last error.
    const auto shown = b.ctx().reconcile_error();
    ASSERT_TRUE(shown.has_value());
    EXPECT_NE(shown->find("disk I/O error"), std::string::npos) << *shown;
  }
  EXPECT_EQ(balance_on(b, customer), "0.0000");

  b.pool().run_script("DROP TRIGGER stop_points_return");
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(balance_on(b, customer), "100.0000");
  EXPECT_EQ(b.ctx().reconcile_error(), std::nullopt);
  cycle_both();
  EXPECT_EQ(at4(points_on_server(customer)), "100.0000");
  for (Device* d : {&a, &b}) {
    EXPECT_EQ(balance_on(*d, customer), "100.0000");
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// As above, on a third PC whose program is closed between the failed pull
// and the next one: its failed pulls run in a child process on its file
// (SyncSideEffectsRestartChild), and the program opened again on the file,
// the trigger gone, pulls nothing of the customer and still writes the
// return.
TEST_P(SyncSideEffectsTest, PointsReturnAFailedPullLeftUnwrittenIsWrittenAfterARestart) {
  Device& a = *a_;
  TempDir files;
  const auto file = files / "c.sqlite";
  const auto open_c = [&] {
    auto c = std::make_unique<Device>(standin_.base_url(), kRestartedDevice, file);
    c->sign_in("owner@acme.test", "pass-owner");
    return c;
  };
  auto c = open_c();
  loyalty_on(a);
  const std::string customer = domain::shared::Uuid::now_v7().to_string();
  a.create_customer(customer, "Zara");
  points_entry(a, customer, "earn", "100", "2026-01-10", "2026-06-30");
  points_entry(a, customer, "earn", "100", "2026-03-10", "2026-12-31");
  cycle_both();
  EXPECT_EQ(c->cycle(), std::nullopt);
  points_entry(*c, customer, "redeem", "-100", "2026-02-15");
  EXPECT_EQ(answered(a, "customer_programs_points_expire", {{"asOf", "2026-06-30"}}), 1);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  c->pool().run_script(
      "CREATE TRIGGER stop_points_return BEFORE INSERT ON customer_points_ledger WHEN "
      "new.entry_type = 'adjust' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  due_now(*c);
  c.reset();

  const pid_t child = spawn_self_child("SyncSideEffectsRestartChild.PullsWithTheReturnStopped",
                                       {std::string(kRestartDbEnv) + "=" + file.string(),
                                        std::string(kRestartUrlEnv) + "=" + standin_.base_url()});
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;

  c = open_c();
  EXPECT_EQ(balance_on(*c, customer), "0.0000");
  c->pool().run_script("DROP TRIGGER stop_points_return");
  due_now(*c);
  EXPECT_EQ(c->cycle(), std::nullopt);
  EXPECT_EQ(balance_on(*c, customer), "100.0000");
  EXPECT_EQ(c->ctx().reconcile_error(), std::nullopt);
  for (int round = 0; round < 2; ++round) {
    cycle_both(1);
    due_now(*c);
    EXPECT_EQ(c->cycle(), std::nullopt);
  }
  cycle_both(1);
  EXPECT_EQ(at4(points_on_server(customer)), "100.0000");
  for (Device* d : {&a, c.get()}) {
    EXPECT_EQ(balance_on(*d, customer), "100.0000");
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// As PointsAnExpiryTookApartFromTheirRedemptionAreGivenBack, the expiry
// reaching the server first, but B's push of the redemption fails for a
// passing reason (the server unavailable, or the answer lost once the
// server took it), so the redemption still waits in B's queue when the
// same cycle's pull brings the expiry. B gives back what the expiry took
// of the redemption's points in the redemption's step and, once the push
// goes through, the server and both devices hold 100, one return, nothing
// left in a queue, as one device doing the same in that order.
TEST_P(SyncSideEffectsTest, PointsRedemptionWaitingToBeSentWhenThePullBringsTheExpiry) {
  Device& a = *a_;
  Device& b = *b_;
  loyalty_on(a);
  for (const auto& [what, fault] :
       {std::pair<const char*, json>{"the server unavailable", {{"status", 503}}},
        std::pair<const char*, json>{"the answer lost", {{"dropAfterApply", true}}}}) {
    SCOPED_TRACE(what);
    const std::string customer = domain::shared::Uuid::now_v7().to_string();
    a.create_customer(customer, "Zara");
    points_entry(a, customer, "earn", "100", "2026-01-10", "2026-06-30");
    points_entry(a, customer, "earn", "100", "2026-03-10", "2026-12-31");
    cycle_both();
    const std::string redemption =
        points_entry(b, customer, "redeem", "-100", "2026-02-15")["id"].get<std::string>();
    EXPECT_EQ(answered(a, "customer_programs_points_expire", {{"asOf", "2026-06-30"}}), 1);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);

    json rule = fault;
    rule["path"] = "/v1/sync/push";
    rule["count"] = 1;
    ASSERT_EQ(post("/__standin/faults", rule).status, 200);
    due_now(b);
    EXPECT_TRUE(b.cycle().has_value()) << "B's push fails";
    ASSERT_EQ(del("/__standin/faults").status, 200);
    ASSERT_TRUE(b.entry(redemption).has_value());
    ASSERT_EQ(b.entry(redemption)->first, "pending");
    // Given back on B in the redemption's step: the two go in one push.
    const auto given_back = b.pool().fetch_all(
        "SELECT o.step_id FROM customer_points_ledger p JOIN sync_outbox o ON o.record_id = p.id "
        "WHERE p.entry_type = 'adjust' AND p.customer_id = $1",
        {db::Value::text(customer)});
    ASSERT_EQ(given_back.size(), 1U);
    EXPECT_EQ(given_back[0].optional_text("step_id"),
              b.pool()
                  .fetch_one("SELECT step_id FROM sync_outbox WHERE record_id = $1",
                             {db::Value::text(redemption)})
                  .optional_text("step_id"));
    EXPECT_EQ(balance_on(b, customer), "100.0000");

    cycle_both();
    EXPECT_EQ(at4(points_on_server(customer)), "100.0000");
    const auto returns = server_live("customer_points_ledger", [&](const json& r) {
      return r["customer_id"] == customer && r["entry_type"] == "adjust";
    });
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(at4(*Decimal::from_json(returns[0]["points"])), "100.0000");
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(balance_on(*d, customer), "100.0000");
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// A customer earned 100 points expiring on 30 June, held on both devices.
// B redeems the 100 (dated February) apart from A, which runs the expiry as
// of 30 June. One device doing the same in that order keeps the redemption
// and expires nothing: the balance is 0 with the redemption kept; two
// devices end the same whichever reaches the server first.
//  - The expiry first (recorded after the redemption): the server refuses
//    B's redemption below zero; B, pulling the expiry, gives back what it
//    took of the redemption's points in the redemption's step, held refused
//    with it, and the queue's retry of the redemption sends both, which the
//    server takes; discarded instead, the redemption takes the return along.
//  - The redemption first: A's expiry is refused below zero and, once A
//    holds the redemption, given up by itself: nothing expired, as on one
//    device (PointsExpiryRefusedAfterTheRedemptionThatUsedThemTakesWhatItLeft).
//  - A redemption recorded after the expiry (dated before it) used what
//    the expiry left, as on one device: it stays refused, nothing is given
//    back, and the user discards it.
TEST_P(SyncSideEffectsTest, PointsRedeemedApartFromTheExpiryThatTookThemEndAsOnOneDevice) {
  Device& a = *a_;
  Device& b = *b_;
  loyalty_on(a);
  const auto on_server = [&](const std::string& customer) {
    std::map<std::string, Decimal> by_type;
    for (const auto& e : server_live("customer_points_ledger",
                                     [&](const json& r) { return r["customer_id"] == customer; }))
      by_type[e["entry_type"].get<std::string>()] += Decimal::from_json(e["points"]).value();
    std::map<std::string, std::string> out;
    for (const auto& [type, points] : by_type) out[type] = at4(points);
    return out;
  };
  const auto held_at_zero = [&](const std::string& customer) {
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(balance_on(*d, customer), "0.0000");
      EXPECT_EQ(d->queue_size(), 0);
    }
  };
  enum class Order : std::uint8_t {
    ExpiryFirst,
    ExpiryFirstDiscarded,
    RedemptionFirst,
    RedeemedAfterTheExpiry
  };
  for (const auto order : {Order::ExpiryFirst, Order::ExpiryFirstDiscarded, Order::RedemptionFirst,
                           Order::RedeemedAfterTheExpiry}) {
    const bool expiry_first = order == Order::ExpiryFirst || order == Order::ExpiryFirstDiscarded;
    SCOPED_TRACE(order == Order::ExpiryFirst ? "the expiry reaches the server first"
                 : order == Order::ExpiryFirstDiscarded
                     ? "the expiry reaches the server first, the redemption discarded"
                 : order == Order::RedemptionFirst ? "the redemption reaches the server first"
                                                   : "redeemed after the expiry ran");
    const std::string customer = domain::shared::Uuid::now_v7().to_string();
    a.create_customer(customer, "Zara");
    points_entry(a, customer, "earn", "100", "2026-01-10", "2026-06-30");
    cycle_both();
    const auto redeem = [&] {
      return points_entry(b, customer, "redeem", "-100", "2026-02-15")["id"].get<std::string>();
    };
    const std::string redemption = order == Order::RedeemedAfterTheExpiry ? "" : redeem();
    EXPECT_EQ(answered(a, "customer_programs_points_expire", {{"asOf", "2026-06-30"}}), 1);
    const std::string late = order == Order::RedeemedAfterTheExpiry ? redeem() : "";
    Device& first = order == Order::RedemptionFirst ? b : a;
    Device& second = order == Order::RedemptionFirst ? a : b;
    due_now(first);
    EXPECT_EQ(first.cycle(), std::nullopt);
    due_now(second);
    EXPECT_EQ(second.cycle(), std::nullopt);
    cycle_both();
    const auto refused =
        std::make_pair(std::string("failed"), std::string("SYNC_BALANCE_CONFLICT"));
    if (expiry_first) {
      ASSERT_EQ(b.entry(redemption), refused);
      // Given back on B, held with the redemption: B holds 0, nothing of it
      // reached the server.
      const auto held = b.pool().fetch_all(
          "SELECT p.id, o.status, o.refused_step FROM customer_points_ledger p JOIN sync_outbox o "
          "ON o.record_id = p.id WHERE p.entry_type = 'adjust' AND p.customer_id = $1",
          {db::Value::text(customer)});
      ASSERT_EQ(held.size(), 1U);
      EXPECT_EQ(held[0].text("status"), "failed");
      EXPECT_EQ(held[0].optional_text("refused_step"),
                b.pool()
                    .fetch_one("SELECT refused_step FROM sync_outbox WHERE record_id = $1",
                               {db::Value::text(redemption)})
                    .optional_text("refused_step"));
      EXPECT_EQ(balance_on(b, customer), "0.0000");
      EXPECT_EQ(on_server(customer), (std::map<std::string, std::string>{{"earn", "100.0000"},
                                                                         {"expire", "-100.0000"}}));
      if (order == Order::ExpiryFirstDiscarded) {
        const auto answer = b.command("discard_sync_queue_item", {{"id", b.entry_id(redemption)}});
        ASSERT_TRUE(answer.ok) << answer.json_text;
        EXPECT_EQ(b.pool()
                      .fetch_one("SELECT COUNT(*) AS n FROM customer_points_ledger WHERE "
                                 "customer_id = $1 AND entry_type IN ('adjust', 'redeem')",
                                 {db::Value::text(customer)})
                      .i64("n"),
                  0);
        cycle_both();
        EXPECT_EQ(on_server(customer), (std::map<std::string, std::string>{
                                           {"earn", "100.0000"}, {"expire", "-100.0000"}}));
      } else {
        answered(b, "retry_sync_queue_item", {{"id", b.entry_id(redemption)}});
        cycle_both();
        EXPECT_EQ(on_server(customer),
                  (std::map<std::string, std::string>{{"adjust", "100.0000"},
                                                      {"earn", "100.0000"},
                                                      {"expire", "-100.0000"},
                                                      {"redeem", "-100.0000"}}));
      }
    } else if (order == Order::RedemptionFirst) {
      // A's refused expiry, which should have taken nothing, is given up
      // without anyone discarding it.
      EXPECT_EQ(a.pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM customer_points_ledger WHERE "
                               "entry_type = 'expire' AND customer_id = $1",
                               {db::Value::text(customer)})
                    .i64("n"),
                0);
      EXPECT_EQ(on_server(customer), (std::map<std::string, std::string>{{"earn", "100.0000"},
                                                                         {"redeem", "-100.0000"}}));
    } else {
      ASSERT_EQ(b.entry(late), refused);
      EXPECT_EQ(b.queue_size(), 1) << "nothing is given back";
      answered(b, "retry_sync_queue_item", {{"id", b.entry_id(late)}});
      cycle_both();
      ASSERT_EQ(b.entry(late), refused);
      const auto answer = b.command("discard_sync_queue_item", {{"id", b.entry_id(late)}});
      ASSERT_TRUE(answer.ok) << answer.json_text;
      cycle_both();
      EXPECT_EQ(on_server(customer), (std::map<std::string, std::string>{{"earn", "100.0000"},
                                                                         {"expire", "-100.0000"}}));
    }
    held_at_zero(customer);
  }
}

// A customer's earn entries, held on both devices; B redeems (dated
// February) apart from A, which runs the expiry as of 30 June, and B's
// redemption reaches the server first, so A's expiry of the first earn
// entry takes the balance below zero and is refused. Recorded before the
// expiry, the redemption had used those points: one device doing the same
// in that order expires only what the redemption left. A, pulling the
// redemption, writes its refused expiry as it should have been (none where
// the redemption used the lot whole, the rest otherwise), with no one
// settling it: the server and both devices end as one device does, nothing
// left in a queue. A redemption recorded after the expiry (dated before it)
// used what the expiry left, as on one device, where the expiry is owed
// whole: the expiry stays refused as it was.
TEST_P(SyncSideEffectsTest, PointsExpiryRefusedAfterTheRedemptionThatUsedThemTakesWhatItLeft) {
  Device& a = *a_;
  Device& b = *b_;
  loyalty_on(a);
  struct Case {
    const char* what;
    const char* second_lot;  // earned in March, expiring 31 December; none when empty
    const char* redeemed;
    bool redeemed_after_the_expiry;
    const char* balance;  // on the server and both devices
    const char* expired;  // what the server's expiry takes; none when empty
  };
  const Case cases[] = {
      {"the redemption used the only lot whole: nothing expires", "", "-100", false, "0.0000", ""},
      {"the redemption used the lot in part: the rest expires", "50", "-80", false, "50.0000",
       "-20.0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string customer = domain::shared::Uuid::now_v7().to_string();
    a.create_customer(customer, "Zara");
    points_entry(a, customer, "earn", "100", "2026-01-10", "2026-06-30");
    if (*c.second_lot) points_entry(a, customer, "earn", c.second_lot, "2026-03-10", "2026-12-31");
    cycle_both();
    points_entry(b, customer, "redeem", c.redeemed, "2026-02-15");
    EXPECT_EQ(answered(a, "customer_programs_points_expire", {{"asOf", "2026-06-30"}}), 1);
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    cycle_both();
    const auto expiries = server_live("customer_points_ledger", [&](const json& r) {
      return r["customer_id"] == customer && r["entry_type"] == "expire";
    });
    if (*c.expired) {
      ASSERT_EQ(expiries.size(), 1U);
      EXPECT_EQ(at4(*Decimal::from_json(expiries[0]["points"])), c.expired);
    } else {
      EXPECT_TRUE(expiries.empty());
    }
    EXPECT_EQ(at4(points_on_server(customer)), c.balance);
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(balance_on(*d, customer), c.balance);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }

  // Redeemed after the expiry ran: the expiry is owed whole and stays refused.
  const std::string customer = domain::shared::Uuid::now_v7().to_string();
  a.create_customer(customer, "Yusuf");
  points_entry(a, customer, "earn", "100", "2026-01-10", "2026-06-30");
  cycle_both();
  EXPECT_EQ(answered(a, "customer_programs_points_expire", {{"asOf", "2026-06-30"}}), 1);
  points_entry(b, customer, "redeem", "-100", "2026-02-15");
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  cycle_both();
  const auto expiry = a.pool().fetch_one(
      "SELECT id FROM customer_points_ledger WHERE entry_type = 'expire' AND customer_id = $1",
      {db::Value::text(customer)});
  EXPECT_EQ(a.entry(expiry.text("id")),
            std::make_pair(std::string("failed"), std::string("SYNC_BALANCE_CONFLICT")));
  EXPECT_EQ(balance_on(a, customer), "-100.0000");
  EXPECT_EQ(balance_on(b, customer), "0.0000");
}

// A quotation made into an order on B while A, apart, had sent it or
// cancelled it first and synced: on one PC the order is made and the
// quotation says converted in one step, so the server takes neither without
// the other. B's conversion, made on a copy the server no longer holds, is
// refused SYNC_STATE_CONFLICT with the order it made and the order's lines.
// Retried, it is judged on the server's copy: a sent quotation converts, and
// the server and both PCs hold it converted naming its one order; a
// cancelled one does not, and is refused again. Discarded, no order is made
// of the quotation and it stands as A left it, everywhere. B's order saved
// again while its conversion waits in review goes to the server without the
// quotation's move, and is refused as well, where it was taken alone and
// stood naming a quotation the server and both PCs held sent; refused then
// as a step of its own, it goes again with the conversion whichever of the
// two B retries, where a retry of either was refused again, the conversion
// without its order and the order without its conversion, until B
// discarded them.
TEST_P(SyncSideEffectsTest, AQuotationConvertedOnACopyAnotherPCMovedTakesItsOrderAlong) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  struct Case {
    const char* first;  // A's move, synced first
    bool retried;       // B retries its conversion before it discards what is refused
    const char* ends;
    // B saves the order again while its conversion waits in review, and
    // syncs: the order goes without its quotation's move.
    bool saved_again = false;
    // B retries its order's entry in place of its quotation's.
    bool retries_the_order = false;
  };
  const Case cases[] = {{"trading_send_quotation", true, "converted"},
                        {"trading_send_quotation", false, "sent"},
                        {"trading_cancel_quotation", true, "cancelled"},
                        {"trading_send_quotation", false, "sent", true},
                        {"trading_send_quotation", true, "converted", true},
                        {"trading_send_quotation", true, "converted", true, true}};
  const std::pair<std::string, std::string> refused{"failed", "SYNC_STATE_CONFLICT"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + (c.retried ? ", retried" : ", discarded") +
                 (c.saved_again ? ", saved again" : "") +
                 (c.retries_the_order ? ", the order retried" : ""));
    const std::string quotation = answered(a, "trading_create_quotation",
                                           {{"req",
                                             {{"customerId", customer_},
                                              {"quoteDate", "2026-03-01"},
                                              {"validUntil", "2026-03-31"},
                                              {"items",
                                               {{{"productId", product_},
                                                 {"quantity", "4"},
                                                 {"unitPrice", "50"},
                                                 {"taxRate", "0"},
                                                 {"discountRate", "0"}}}},
                                              {"charges", json::array()}}}})["id"];
    cycle_both();
    answered(a, c.first, {{"id", quotation}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    const std::string order =
        answered(b, "trading_convert_quotation_to_so", {{"id", quotation}})["convertedToSoId"];
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(b.entry(quotation), refused);
    EXPECT_EQ(b.entry(order), refused) << "the order goes with its quotation's conversion";
    if (c.saved_again) {
      json req = sales_order_update(answered(b, "trading_get_sales_order", {{"id", order}}),
                                    {{"quotationId", quotation}});
      req["items"][0]["billReference"] = "B-1";
      answered(b, "trading_update_sales_order", {{"id", order}, {"req", req}});
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
      EXPECT_EQ(b.entry(order), refused) << "the order is not taken without its conversion";
    }
    if (c.retried) {
      answered(b, "retry_sync_queue_item",
               {{"id", b.entry_id(c.retries_the_order ? order : quotation)}});
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
    }
    for (int left = 20; left > 0; --left) {
      const auto failed = b.pool().fetch_optional(
          "SELECT id, COALESCE(last_error_code, '') AS code FROM "
          "sync_outbox WHERE status = 'failed' ORDER BY created_at, id");
      if (!failed) break;
      EXPECT_EQ(failed->text("code"), refused.second);
      answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();

    const bool converted = std::string(c.ends) == "converted";
    const auto held =
        server_live("quotations", [&](const json& row) { return row["id"] == quotation; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["status"], c.ends);
    EXPECT_EQ(held[0]["converted_to_so_id"], converted ? json(order) : json()) << held[0].dump();
    EXPECT_EQ(server_live("sales_orders",
                          [&](const json& row) { return row["quotation_id"] == quotation; })
                  .size(),
              converted ? 1u : 0u);
    EXPECT_EQ(
        server_live("sales_order_items", [&](const json& row) { return row["so_id"] == order; })
            .size(),
        converted ? 1u : 0u);
    for (Device* d : {&a, &b}) {
      const auto row = d->pool().fetch_one(
          "SELECT status, COALESCE(converted_to_so_id, '') AS made FROM "
          "quotations WHERE id = $1",
          {db::Value::text(quotation)});
      EXPECT_EQ(row.text("status"), c.ends);
      EXPECT_EQ(row.text("made"), converted ? order : "");
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT COUNT(*) AS n FROM sales_orders WHERE quotation_id = $1 "
                               "AND deleted_at IS NULL",
                               {db::Value::text(quotation)})
                    .i64("n"),
                converted ? 1 : 0);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// A sent quotation that B made into an order and synced, then deleted that
// order, still a draft, and synced again: the server holds the quotation
// converted, naming B's deleted order, as one PC would. A, apart, had made
// it into an order of its own: A's conversion is refused as the quotation is
// converted already, but its order, new to the server, met no other live
// order of the quotation under the one-order limit and was taken, so once A
// discarded, the server and both PCs held A's order of a quotation that
// names B's, a quotation made into two orders. An order made of a quotation
// the server holds converted into another is refused SYNC_STATE_CONFLICT
// with its lines; discarded, the quotation has no live order anywhere.
TEST_P(SyncSideEffectsTest, AnOrderOfAQuotationTheServerHoldsConvertedIntoAnotherIsRefused) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string quotation = answered(a, "trading_create_quotation",
                                         {{"req",
                                           {{"customerId", customer_},
                                            {"quoteDate", "2026-03-01"},
                                            {"validUntil", "2026-03-31"},
                                            {"items",
                                             {{{"productId", product_},
                                               {"quantity", "4"},
                                               {"unitPrice", "50"},
                                               {"taxRate", "0"},
                                               {"discountRate", "0"}}}},
                                            {"charges", json::array()}}}})["id"];
  answered(a, "trading_send_quotation", {{"id", quotation}});
  cycle_both();
  const std::string on_b =
      answered(b, "trading_convert_quotation_to_so", {{"id", quotation}})["convertedToSoId"];
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  answered(b, "trading_delete_sales_order", {{"id", on_b}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.queue_size(), 0);

  const std::string on_a =
      answered(a, "trading_convert_quotation_to_so", {{"id", quotation}})["convertedToSoId"];
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  const std::pair<std::string, std::string> refused{"failed", "SYNC_STATE_CONFLICT"};
  EXPECT_EQ(a.entry(quotation), refused);
  EXPECT_EQ(a.entry(on_a), refused);
  for (int left = 20; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();

  const auto held =
      server_live("quotations", [&](const json& row) { return row["id"] == quotation; });
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["status"], "converted");
  EXPECT_EQ(held[0]["converted_to_so_id"], on_b);
  EXPECT_TRUE(server_live("sales_orders", [&](const json& row) {
                return row["quotation_id"] == quotation;
              }).empty());
  EXPECT_TRUE(server_live("sales_order_items", [&](const json& row) {
                return row["so_id"] == on_a;
              }).empty());
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const auto row = d->pool().fetch_one(
        "SELECT status, COALESCE(converted_to_so_id, '') AS made FROM quotations WHERE id = $1",
        {db::Value::text(quotation)});
    EXPECT_EQ(row.text("status"), "converted");
    EXPECT_EQ(row.text("made"), on_b);
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM sales_orders WHERE quotation_id = $1 AND "
                             "deleted_at IS NULL",
                             {db::Value::text(quotation)})
                  .i64("n"),
              0);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A quotation both PCs made into an order apart, A's order drawn under the
// number of an order B made meanwhile, which reaches the server first: A's
// push is answered SYNC_DUPLICATE_NUMBER for its order, which A renumbers,
// and its quotation's conversion waits with it (SYNC_STEP_WAITING), where
// it was taken alone and named an order the server never held. B's
// conversion then reaches the server and stands, and A's, sent again
// renumbered, loses to it: its quotation SYNC_STATE_CONFLICT, its order by
// the one-order limit. Once A discards them, the quotation names B's order,
// its one order, on the server and both PCs.
TEST_P(SyncSideEffectsTest, AQuotationsConversionWaitsForItsOrderRenumbered) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string quotation = answered(a, "trading_create_quotation",
                                         {{"req",
                                           {{"customerId", customer_},
                                            {"quoteDate", "2026-03-01"},
                                            {"validUntil", "2026-03-31"},
                                            {"items",
                                             {{{"productId", product_},
                                               {"quantity", "4"},
                                               {"unitPrice", "50"},
                                               {"taxRate", "0"},
                                               {"discountRate", "0"}}}},
                                            {"charges", json::array()}}}})["id"];
  answered(a, "trading_send_quotation", {{"id", quotation}});
  cycle_both();
  ASSERT_EQ(b.queue_size(), 0);
  const std::string other = confirmed_sales_order(b, "2", "R-1")["id"];
  const std::string mine =
      answered(a, "trading_convert_quotation_to_so", {{"id", quotation}})["convertedToSoId"];
  const auto number_of = [](Device& d, const std::string& order) {
    return d.pool()
        .fetch_one("SELECT so_number FROM sales_orders WHERE id = $1", {db::Value::text(order)})
        .text("so_number");
  };
  ASSERT_EQ(number_of(a, mine), number_of(b, other));
  due_now(b);
  ASSERT_EQ(b.cycle(), std::nullopt);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  const auto held_quotation = [&] {
    const auto held =
        server_live("quotations", [&](const json& row) { return row["id"] == quotation; });
    return held.size() == 1 ? held[0] : json();
  };
  EXPECT_EQ(held_quotation()["status"], "sent") << "the conversion waits for its order";
  EXPECT_TRUE(server_live("sales_orders", [&](const json& row) {
                return row["quotation_id"] == quotation;
              }).empty());

  const std::string theirs =
      answered(b, "trading_convert_quotation_to_so", {{"id", quotation}})["convertedToSoId"];
  due_now(b);
  ASSERT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(b.queue_size(), 0);
  for (int round = 0; round < 3; ++round) {
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
  }
  EXPECT_EQ(a.entry(quotation),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_EQ(a.entry(mine),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  for (int left = 20; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();

  EXPECT_EQ(held_quotation()["status"], "converted");
  EXPECT_EQ(held_quotation()["converted_to_so_id"], theirs);
  const auto orders = server_live(
      "sales_orders", [&](const json& row) { return row["quotation_id"] == quotation; });
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["id"], theirs);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const auto row = d->pool().fetch_one(
        "SELECT status, COALESCE(converted_to_so_id, '') AS made FROM quotations WHERE id = $1",
        {db::Value::text(quotation)});
    EXPECT_EQ(row.text("status"), "converted");
    EXPECT_EQ(row.text("made"), theirs);
    const auto made = d->pool().fetch_all(
        "SELECT id FROM sales_orders WHERE quotation_id = $1 AND deleted_at IS NULL",
        {db::Value::text(quotation)});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].text("id"), theirs);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A draft quotation cancelled (or made into an order) on B and synced,
// while A, apart, edited its lines and then cancelled it (or made it into
// an order) too: one PC edits a quotation only as a draft, and a cancelled
// or converted one leads nowhere and is not changed. A's quotation row and
// its lines are refused SYNC_STATE_CONFLICT (its order with them, and for
// the one order of the quotation), where the version answer alone left A's
// lines taken under the total the server kept; once A discards them the
// quotation stands as B left it, its lines adding up to its total, on the
// server and both PCs.
TEST_P(SyncSideEffectsTest, AQuotationEditedApartWhileTheOtherClosedItKeepsItsLines) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto line = [&](const char* quantity) {
    return json{{"productId", product_},
                {"quantity", quantity},
                {"unitPrice", "50"},
                {"taxRate", "0"},
                {"discountRate", "0"}};
  };
  for (const auto& [move, ends] : {std::pair{"trading_cancel_quotation", "cancelled"},
                                   std::pair{"trading_convert_quotation_to_so", "converted"}}) {
    SCOPED_TRACE(move);
    const json made = answered(a, "trading_create_quotation",
                               {{"req",
                                 {{"customerId", customer_},
                                  {"quoteDate", "2026-03-01"},
                                  {"validUntil", "2026-03-31"},
                                  {"items", json::array({line("4")})},
                                  {"charges", json::array()}}}});
    const std::string quotation = made["id"];
    cycle_both();
    answered(b, move, {{"id", quotation}});
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    answered(a, "trading_update_quotation",
             {{"id", quotation},
              {"req",
               {{"customerId", customer_},
                {"quoteDate", "2026-03-01"},
                {"validUntil", "2026-03-31"},
                {"items", json::array({line("1"), line("2")})},
                {"charges", json::array()},
                {"version", a.pool()
                                .fetch_one("SELECT version FROM quotations WHERE id = $1",
                                           {db::Value::text(quotation)})
                                .i64("version")}}}});
    answered(a, move, {{"id", quotation}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(a, quotation, "SYNC_STATE_CONFLICT", "",
                                                      {"SYNC_LIMIT_CONFLICT"}));

    const auto held =
        server_live("quotations", [&](const json& row) { return row["id"] == quotation; });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["status"], ends);
    EXPECT_EQ(held[0]["total_amount"], "200.0000");
    EXPECT_EQ(server_live("sales_orders",
                          [&](const json& row) { return row["quotation_id"] == quotation; })
                  .size(),
              std::string(ends) == "converted" ? 1u : 0u);
    const auto lines = server_live(
        "quotation_items", [&](const json& row) { return row["quotation_id"] == quotation; });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["line_total"], "200.0000");
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(d->pool()
                    .fetch_one("SELECT status FROM quotations WHERE id = $1",
                               {db::Value::text(quotation)})
                    .text("status"),
                ends);
      const auto rows = d->pool().fetch_all(
          "SELECT CAST(line_total AS TEXT) AS total FROM quotation_items WHERE quotation_id = $1 "
          "AND deleted_at IS NULL",
          {db::Value::text(quotation)});
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(db::parse_decimal_text(rows[0].text("total")).value(), Decimal(200));
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// A draft quotation of 4 pieces at 50, synced to both; A drew its lines
// again as 4 of the blend (the quotation's row the same but for its version
// and times, its total still 200) and synced, while B, not pulled, drew them
// again on its copy as 2 of the blend (100) and synced. B's taking off of
// the first line meets A's newer copy of it, and takes B's quotation row
// along (SYNC_CONFLICT); its new line goes with them, as written in the
// same save under B's total, where it was taken alone beside A's under the
// total A's save wrote (on PostgreSQL, whose store kept the quotation's
// version for A's save): 300 of lines under a total of 200. Once B keeps
// the server's copy, the quotation's one line adds up to its 200 on the
// server and both PCs.
TEST_P(SyncSideEffectsTest, AQuotationsLinesDrawnAgainOnTwoPCsApartAddUpToItsTotal) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto line = [&](const char* quantity, const std::string& product) {
    return json{{"productId", product},
                {"quantity", quantity},
                {"unitPrice", "50"},
                {"taxRate", "0"},
                {"discountRate", "0"}};
  };
  const std::string quotation = answered(a, "trading_create_quotation",
                                         {{"req",
                                           {{"customerId", customer_},
                                            {"quoteDate", "2026-03-01"},
                                            {"validUntil", "2026-03-31"},
                                            {"items", json::array({line("4", product_)})},
                                            {"charges", json::array()}}}})["id"];
  cycle_both();
  const auto drawn_again = [&](Device& d, const char* quantity) {
    answered(d, "trading_update_quotation",
             {{"id", quotation},
              {"req",
               {{"customerId", customer_},
                {"quoteDate", "2026-03-01"},
                {"validUntil", "2026-03-31"},
                {"items", json::array({line(quantity, blend_)})},
                {"charges", json::array()},
                {"version", d.pool()
                                .fetch_one("SELECT version FROM quotations WHERE id = $1",
                                           {db::Value::text(quotation)})
                                .i64("version")}}}});
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  drawn_again(a, "4");
  drawn_again(b, "2");
  const std::string added =
      b.pool()
          .fetch_one(
              "SELECT id FROM quotation_items WHERE quotation_id = $1 AND deleted_at IS NULL",
              {db::Value::text(quotation)})
          .text("id");
  EXPECT_EQ(b.entry(quotation),
            std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  EXPECT_EQ(b.entry(added),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  for (int left = 10; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();

  const auto held =
      server_live("quotations", [&](const json& row) { return row["id"] == quotation; });
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["total_amount"], "200.0000");
  std::vector<std::string> lines;
  for (const auto& l : server_live(
           "quotation_items", [&](const json& row) { return row["quotation_id"] == quotation; }))
    lines.push_back(l["line_total"].get<std::string>());
  EXPECT_EQ(lines, std::vector<std::string>{"200.0000"});
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    const json q = answered(*d, "trading_get_quotation", {{"id", quotation}});
    ASSERT_EQ(q["items"].size(), 1u);
    EXPECT_EQ(db::parse_decimal_text(q["amounts"]["total_amount"].get<std::string>()).value(),
              Decimal(200));
    EXPECT_EQ(db::parse_decimal_text(q["items"][0]["lineTotal"].get<std::string>()).value(),
              Decimal(200));
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A shop of A's, synced to both and holding nothing, deleted on A. One
// device puts no goods at a place it deleted: a transfer into the shop, a
// stock added there by hand, a production order there, and the write-off of
// a damage case set aside there are refused on A, as the server refuses the
// rows of another device that had not seen the delete. Else A's pieces came
// to a place deleted, and the server held the shop deleted with them once A
// synced in two pushes, or took the pieces and refused the delete.
TEST_P(SyncSideEffectsTest, NoGoodsMoveAtAPlaceItsDeviceDeleted) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string shop = store_location(a, "Shop");
  const json damage = answered(
      a, "returns_create_damage_case",
      {{"req",
        {{"kind", "in_house"},
         {"locationId", shop},
         {"damageDate", "2026-03-06"},
         {"reason", "broken"},
         {"items", {{{"productId", product_}, {"unitId", unit_}, {"stockQuantity", "1"}}}}}}});
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  answered(a, "inv_delete_location", {{"id", shop}});
  const std::string refusal(desktop::error::kRelatedRecordText);
  const std::vector<std::pair<std::string, json>> refused = {
      {"inv_create_transfer",
       {{"req",
         {{"fromLocationId", location_},
          {"toLocationId", shop},
          {"lineItems",
           json::array({json{{"productId", product_}, {"unitId", unit_}, {"quantity", "1"}}})}}}}},
      {"inv_create_adjustment",
       {{"req",
         {{"productId", product_},
          {"locationId", shop},
          {"adjustmentType", "add"},
          {"quantity", "1"},
          {"unitId", unit_},
          {"auditNote", "found"}}}}},
      {"create_and_post_production_order",
       {{"req",
         {{"locationId", shop},
          {"productionDate", "2026-03-05"},
          {"outputProductId", blend_},
          {"outputUnitId", unit_},
          {"outputQuantity", "1"},
          {"lineItems", json::array({{{"lineKind", "input"},
                                      {"productId", product_},
                                      {"unitId", unit_},
                                      {"stockQuantity", "1"}}})}}}}},
      {"returns_complete_damage_case", {{"id", damage["id"]}}},
  };
  for (const auto& [name, payload] : refused) {
    SCOPED_TRACE(name);
    const auto answer = a.command(name, payload);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json_text, nullptr, false).value("message", ""), refusal)
        << answer.json_text;
  }
  cycle_both();
  const auto places = server_live("locations", [&](const json& l) { return l["id"] == shop; });
  EXPECT_TRUE(places.empty());
  EXPECT_TRUE(server_live("inventory_ledger", [&](const json& m) {
                return m["location_id"] == shop;
              }).empty());
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(stock_at(*d, location_), "100");
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger WHERE deleted_at IS NULL "
                             "AND location_id = $1",
                             {db::Value::text(shop)})
                  .i64("n"),
              0);
  }
}

// A draft production order of B's, two of the blend of four of tea, synced
// to both; B saves it again as three of the blend and syncs. A, which has
// not pulled that, posts it and syncs, then cancels it and syncs. The server
// holds B's draft, so A's order loses its race each time, and the goods of
// a draft move nowhere: the posting's movements and the cancel's, which A
// sent in two pushes, are refused with the order. Once A discards, the order
// is B's draft everywhere, nothing moved, as on one device, which moves no
// goods of a draft. (The server took the cancel's movements alone, a draft
// giving back tea it never took and taking out a blend it never made.)
TEST_P(SyncSideEffectsTest, AProductionPostedAndCancelledOnACopyAnotherPCSavedMovesNothing) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string order = production_of_two(b, false);
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const json held = answered(b, "get_production_order", {{"id", order}});
  answered(b, "update_production_order",
           {{"id", order},
            {"req",
             {{"locationId", location_},
              {"productionDate", "2026-03-05"},
              {"outputProductId", blend_},
              {"outputUnitId", unit_},
              {"outputQuantity", "3"},
              {"version", held["version"]},
              {"lineItems", json::array({{{"lineKind", "input"},
                                          {"productId", product_},
                                          {"unitId", unit_},
                                          {"stockQuantity", "4"}}})}}}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  answered(a, "post_production_order", {{"id", order}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  answered(a, "cancel_production_order", {{"id", order}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(server_movements(order), std::vector<std::string>{});
  for (int left = 20; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();

  EXPECT_EQ(server_movements(order), std::vector<std::string>{});
  const auto orders =
      server_live("production_orders", [&](const json& r) { return r["id"] == order; });
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["status"], "draft");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    const json mine = answered(*d, "get_production_order", {{"id", order}});
    EXPECT_EQ(mine["status"], "draft");
    EXPECT_EQ(local_movements(*d, order), 0);
    EXPECT_EQ(stock_at(*d, location_), "100");
  }
}

// A draft production order, two of the blend of four of tea, synced to
// both; B saves it again as three of the blend of five and syncs. A, which
// has not pulled that, posts its copy and syncs: its order meets B's newer
// draft and waits in review with its input line and the movements of its
// posting. A's user keeps his post (the order's entry, its line's or one
// of its movements') and leaves whatever else waits: the posting goes
// whole, so the server and both PCs hold A's order posted on its line of
// four, its costs stamped, with the goods it moved, four of the tea used
// and two of the blend made, as one PC posting it leaves them. So too from
// a queue an earlier server left, the order and its line lost to B's
// (SYNC_CONFLICT) and the movements refused apart in a step of their own.
// (The keep took the order and its line alone, and once the movements were
// discarded every holder kept a posted order that had moved nothing.)
TEST_P(SyncSideEffectsTest, AProductionPostKeptOverAnotherPCsDraftSaveMovesItsGoods) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto blend_at = [&](Device& d) {
    const auto text = d.on_hand(blend_, location_);
    return text ? Decimal::to_text(db::parse_decimal_text(*text).value().normalized()) : "0";
  };
  // What the server's live movements of `product` at Main add up to.
  const auto server_stock = [&](const std::string& product) {
    Decimal sum;
    for (const auto& m : server_live("inventory_ledger", [&](const json& m) {
           return m["product_id"] == product && m["location_id"] == location_;
         }))
      sum += Decimal::from_json(m["quantity"]).value();
    return Decimal::to_text(sum.normalized());
  };
  // The first failed entry on A of a row of `table` naming the order in
  // `column`.
  const auto failed_of = [&](const std::string& table, const std::string& column,
                             const std::string& order) {
    const auto row = a.pool().fetch_optional(
        "SELECT o.id FROM sync_outbox o JOIN " + table +
            " r ON r.id = o.record_id WHERE o.status = 'failed' AND o.table_name = $1 AND r." +
            column + " = $2 ORDER BY o.created_at, o.id LIMIT 1",
        {db::Value::text(table), db::Value::text(order)});
    return row ? row->text("id") : std::string();
  };
  struct Kept {
    std::string name;
    std::function<std::string(const std::string& order)> entry;  // the one kept
  };
  const std::vector<Kept> kept = {
      {"the order's entry kept", [&](const std::string& order) { return a.entry_id(order); }},
      {"its line's entry kept",
       [&](const std::string& order) {
         return failed_of("production_order_items", "production_order_id", order);
       }},
      {"a movement's entry kept",
       [&](const std::string& order) {
         return failed_of("inventory_ledger", "reference_id", order);
       }},
  };
  for (const bool earlier : {false, true})
    for (const auto& k : kept) {
      SCOPED_TRACE(k.name + (earlier ? ", from a queue an earlier server left" : ""));
      const std::string order = production_of_two(a, false);
      cycle_both();
      ASSERT_EQ(a.queue_size(), 0);
      ASSERT_EQ(b.queue_size(), 0);
      // Where one PC posting it leaves the stock.
      const std::string tea = std::to_string(std::stoi(stock_at(a, location_)) - 4);
      const std::string blend = std::to_string(std::stoi(blend_at(a)) + 2);
      const json held = answered(b, "get_production_order", {{"id", order}});
      json lines = json::array();
      for (const auto& line : held["lineItems"])
        lines.push_back({{"id", line["id"]},
                         {"lineKind", "input"},
                         {"productId", product_},
                         {"unitId", unit_},
                         {"stockQuantity", "5"}});
      answered(b, "update_production_order",
               {{"id", order},
                {"req",
                 {{"locationId", location_},
                  {"productionDate", "2026-03-05"},
                  {"outputProductId", blend_},
                  {"outputUnitId", unit_},
                  {"outputQuantity", "3"},
                  {"version", held["version"]},
                  {"lineItems", lines}}}});
      due_now(b);
      EXPECT_EQ(b.cycle(), std::nullopt);
      answered(a, "post_production_order", {{"id", order}});
      due_now(a);
      EXPECT_EQ(a.cycle(), std::nullopt);
      ASSERT_EQ(a.entry(order)->first, "failed");
      EXPECT_EQ(server_movements(order), std::vector<std::string>{});
      if (earlier) {
        a.pool().execute(
            "UPDATE sync_outbox SET last_error_code = 'SYNC_CONFLICT', last_error_message = "
            "'server won LWW race', refused_step = NULL WHERE status = 'failed' AND table_name "
            "IN ('production_orders', 'production_order_items')");
        a.pool().execute(
            "UPDATE sync_outbox SET refused_step = (SELECT MIN(id) FROM sync_outbox WHERE "
            "table_name = 'inventory_ledger' AND status = 'failed') WHERE status = 'failed' AND "
            "table_name = 'inventory_ledger'");
      }
      const std::string entry = k.entry(order);
      ASSERT_FALSE(entry.empty());
      answered(a, "retry_sync_queue_item", {{"id", entry}});
      cycle_both();
      for (const auto& r : a.pool().fetch_all("SELECT id FROM sync_outbox WHERE status = 'failed'"))
        answered(a, "discard_sync_queue_item", {{"id", r.text("id")}, {"takeChildren", true}});
      cycle_both();

      EXPECT_EQ(server_movements(order),
                (std::vector<std::string>{"production_in 2.0000", "production_out -4.0000"}));
      const auto orders =
          server_live("production_orders", [&](const json& r) { return r["id"] == order; });
      ASSERT_EQ(orders.size(), 1u);
      EXPECT_EQ(orders[0]["status"], "posted");
      EXPECT_EQ(money(orders[0]["output_quantity"]), "2");
      const auto items = server_live("production_order_items", [&](const json& r) {
        return r["production_order_id"] == order;
      });
      ASSERT_EQ(items.size(), 1u);
      EXPECT_EQ(money(items[0]["stock_quantity"]), "4");
      const auto cost_of = [&](const json& cost) {
        return cost.is_string() ? money(cost) : std::string("none");
      };
      const std::string cost = cost_of(items[0]["unit_cost"]);
      EXPECT_NE(cost, "none") << "the posting stamps its input's cost";
      EXPECT_EQ(server_stock(product_), tea) << "the server";
      EXPECT_EQ(server_stock(blend_), blend) << "the server";
      for (Device* d : {&a, &b}) {
        SCOPED_TRACE(d == &a ? "A" : "B");
        EXPECT_EQ(d->queue_size(), 0);
        const json mine = answered(*d, "get_production_order", {{"id", order}});
        EXPECT_EQ(mine["status"], "posted");
        EXPECT_EQ(money(mine["outputQuantity"]), "2");
        ASSERT_EQ(mine["lineItems"].size(), 1u);
        EXPECT_EQ(money(mine["lineItems"][0]["stockQuantity"]), "4");
        EXPECT_EQ(cost_of(mine["lineItems"][0]["unitCost"]), cost);
        EXPECT_EQ(local_movements(*d, order), 2);
        EXPECT_EQ(stock_at(*d, location_), tea);
        EXPECT_EQ(blend_at(*d), blend);
      }
    }
}

// A draft production order, two of the blend of four of tea, synced to
// both. A posts it (and cancels it too, in one case) and syncs; B, which
// has not pulled that, posts its copy, cancels it and syncs: its order
// meets A's newer copy (SYNC_CONFLICT), and the movements of its cancel,
// which name the order, are refused apart, a production order's goods
// moving only with its own moves (or they are the rows A's own cancel
// made, their ids drawn from the order's lines). B's user keeps his
// cancel, by the order's entry or by one of its movements': the keep takes
// the rest along, nothing is left in review, and the server and both PCs
// hold the order cancelled with one posting's movements and one cancel's,
// the tea and the blend at Main back where they were before it was posted,
// as one PC leaves them. Where A, holding the order posted as B does, sent
// the blend it made to the second branch first, B's cancel takes back
// what Main no longer holds, which one PC refuses: it is refused with its
// movements, kept or not, and once B discards, every holder keeps the
// order posted and the blend where A sent it.
TEST_P(SyncSideEffectsTest, AProductionCancelKeptOverAnotherPCsChangeMovesItsGoodsBackOnce) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto blend_at = [&](Device& d, const std::string& location) {
    const auto text = d.on_hand(blend_, location);
    return text ? Decimal::to_text(db::parse_decimal_text(*text).value().normalized()) : "0";
  };
  // What the server's live movements of `product` at `location` add up to.
  const auto server_stock = [&](const std::string& product, const std::string& location) {
    Decimal sum;
    for (const auto& m : server_live("inventory_ledger", [&](const json& m) {
           return m["product_id"] == product && m["location_id"] == location;
         }))
      sum += Decimal::from_json(m["quantity"]).value();
    return Decimal::to_text(sum.normalized());
  };
  enum class OnA { Posted, PostedAndCancelled, OutputSentAway };
  struct Case {
    std::string name;
    OnA on_a;
    bool by_movement;  // else by the order's entry
  };
  const std::vector<Case> cases = {
      {"posted on A, B's cancel kept by the order's entry", OnA::Posted, false},
      {"posted on A, B's cancel kept by a movement's entry", OnA::Posted, true},
      {"posted and cancelled on A, B's cancel kept by the order's entry", OnA::PostedAndCancelled,
       false},
      {"its blend sent away on A, B's cancel kept and refused", OnA::OutputSentAway, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool refused = c.on_a == OnA::OutputSentAway;
    const std::string order = production_of_two(a, refused);
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    // Where one PC leaves the goods: given back, or posted and sent on.
    const std::string tea = stock_at(a, location_);
    const std::string blend = refused ? "0" : blend_at(a, location_);
    const std::string blend_away =
        std::to_string(std::stoi(blend_at(a, second_)) + (refused ? 2 : 0));
    if (refused) {
      const json sent = answered(
          a, "inv_create_transfer",
          {{"req",
            {{"fromLocationId", location_},
             {"toLocationId", second_},
             {"lineItems",
              json::array({json{{"productId", blend_}, {"unitId", unit_}, {"quantity", "2"}}})}}}});
      answered(a, "inv_dispatch_transfer", {{"id", sent["id"]}});
      answered(a, "inv_receive_transfer", {{"id", sent["id"]}});
    } else {
      answered(a, "post_production_order", {{"id", order}});
    }
    if (c.on_a == OnA::PostedAndCancelled) answered(a, "cancel_production_order", {{"id", order}});
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    if (!refused) answered(b, "post_production_order", {{"id", order}});
    answered(b, "cancel_production_order", {{"id", order}});
    due_now(b);
    EXPECT_EQ(b.cycle(), std::nullopt);
    const auto refusal = std::make_pair(
        std::string("failed"), std::string(refused ? "SYNC_STATE_CONFLICT" : "SYNC_CONFLICT"));
    ASSERT_EQ(b.entry(order), refusal);
    std::string kept = b.entry_id(order);
    if (c.by_movement) {
      const auto movement = b.pool().fetch_optional(
          "SELECT o.id FROM sync_outbox o JOIN inventory_ledger l ON l.id = o.record_id WHERE "
          "o.status = 'failed' AND l.reference_id = $1 ORDER BY o.created_at, o.id LIMIT 1",
          {db::Value::text(order)});
      ASSERT_TRUE(movement.has_value());
      kept = movement->text("id");
    }
    answered(b, "retry_sync_queue_item", {{"id", kept}});
    cycle_both();
    if (refused) {
      EXPECT_EQ(b.entry(order), refusal);
      for (int left = 20; left > 0; --left) {
        const auto failed = b.pool().fetch_optional(
            "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
        if (!failed) break;
        answered(b, "discard_sync_queue_item",
                 {{"id", failed->text("id")}, {"takeChildren", true}});
      }
      cycle_both();
    }

    const std::string status = refused ? "posted" : "cancelled";
    const std::vector<std::string> movements =
        refused ? std::vector<std::string>{"production_in 2.0000", "production_out -4.0000"}
                : std::vector<std::string>{"production_in -2.0000", "production_in 2.0000",
                                           "production_out -4.0000", "production_out 4.0000"};
    EXPECT_EQ(server_movements(order), movements);
    const auto orders =
        server_live("production_orders", [&](const json& r) { return r["id"] == order; });
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["status"], status);
    EXPECT_EQ(server_stock(product_, location_), tea) << "the server";
    EXPECT_EQ(server_stock(blend_, location_), blend) << "the server";
    EXPECT_EQ(server_stock(blend_, second_), blend_away) << "the server";
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(d->queue_size(), 0);
      EXPECT_EQ(answered(*d, "get_production_order", {{"id", order}})["status"], status);
      EXPECT_EQ(local_movements(*d, order), static_cast<std::int64_t>(movements.size()));
      EXPECT_EQ(stock_at(*d, location_), tea);
      EXPECT_EQ(blend_at(*d, location_), blend);
      EXPECT_EQ(blend_at(*d, second_), blend_away);
    }
  }
}

// A purchase line of 10 with 4 received, synced to both; A sends the 4
// back to the supplier and syncs. B, which has not pulled that, writes 2 of
// them off as crushed, the supplier's to bear, and syncs: the server refuses
// the case, the 4 received being all sent back. B, which now holds A's
// return, cancels it, receives 1 more and syncs: the line goes again with
// the receipt, room enough on it now, still saying the 2 of B's refused case
// damaged, and is refused with the receipt's stock, as one device's line
// says damaged only what its written-off cases take. Once B discards, the
// line is 4 received and none damaged everywhere, the return cancelled.
// (The server took the line saying 2 damaged with no case of it, and both
// devices held it so for good.)
TEST_P(SyncSideEffectsTest, ALineSayingItsRefusedCasesDamageIsRefusedWithItsNextReceipt) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json po = confirmed_purchase_order(a, supplier_, "3");
  const std::string line = po["items"][0]["id"].get<std::string>();
  answered(a, "trading_receive_purchase_order",
           {{"id", po["id"]}, {"req", {{"items", {{{"itemId", line}, {"quantity", "4"}}}}}}});
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const json back = answered(a, "returns_create_purchase_return",
                             {{"req", purchase_return_of(line, "4", "2026-03-10")}});
  answered(a, "returns_approve_purchase_return", {{"id", back["id"]}});
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  const json damage =
      answered(b, "returns_create_and_complete_damage_case", {{"req", damage_of(po, "2")}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.entry(damage["id"].get<std::string>()),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  answered(b, "returns_cancel_purchase_return", {{"id", back["id"]}});
  answered(b, "trading_receive_purchase_order",
           {{"id", po["id"]}, {"req", {{"items", {{{"itemId", line}, {"quantity", "1"}}}}}}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const auto held_line = [&] {
    return server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; });
  };
  ASSERT_EQ(held_line().size(), 1u);
  EXPECT_EQ(
      Decimal::to_text(db::parse_decimal_text(held_line()[0]["damaged_quantity"].get<std::string>())
                           .value()
                           .normalized()),
      "0");
  for (int left = 20; left > 0; --left) {
    const auto failed = b.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(b, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();

  const auto after = held_line();
  ASSERT_EQ(after.size(), 1u);
  for (const auto& [column, figure] :
       {std::pair{"damaged_quantity", "0"}, std::pair{"received_quantity", "4"}})
    EXPECT_EQ(Decimal::to_text(
                  db::parse_decimal_text(after[0][column].get<std::string>()).value().normalized()),
              figure)
        << column;
  EXPECT_EQ(server_movements(po["id"].get<std::string>()),
            std::vector<std::string>{"receipt 4.0000"});
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(damaged_of(*d, line), "0");
    EXPECT_EQ(decimal_at(*d,
                         "SELECT CAST(received_quantity AS TEXT) AS v FROM purchase_order_items "
                         "WHERE id = $1",
                         line),
              "4");
    EXPECT_EQ(stock_at(*d, location_), "104");
  }
}

// A draft production order of A's, two of the blend of four of tea, synced
// to both. A posts it; B, apart, saves it again as three of the blend and
// posts it; A cancels it. Whichever reaches the server first stands: A's
// posting and cancel (the order cancelled, its goods moved and given back
// once), or B's posting (three of the blend made). The other's movements,
// made on a copy the server holds no longer, are refused with its order, so
// once it discards, the server and both PCs hold the one device's order and
// its goods moved once, as one device moves a posted order's goods once and
// gives them back once. (With A's first, the server took B's posting too,
// the cancelled order's output brought in twice and given back once.)
TEST_P(SyncSideEffectsTest, AProductionPostedApartOnBothPCsMovesOnlyTheFirstsGoods) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  for (const bool a_first : {true, false}) {
    SCOPED_TRACE(a_first ? "A's first" : "B's first");
    const std::string order = production_of_two(a, false);
    cycle_both();
    ASSERT_EQ(a.queue_size(), 0);
    ASSERT_EQ(b.queue_size(), 0);
    answered(a, "post_production_order", {{"id", order}});
    const json held = answered(b, "get_production_order", {{"id", order}});
    answered(b, "update_and_post_production_order",
             {{"id", order},
              {"req",
               {{"locationId", location_},
                {"productionDate", "2026-03-05"},
                {"outputProductId", blend_},
                {"outputUnitId", unit_},
                {"outputQuantity", "3"},
                {"version", held["version"]},
                {"lineItems", json::array({{{"lineKind", "input"},
                                            {"productId", product_},
                                            {"unitId", unit_},
                                            {"stockQuantity", "4"}}})}}}});
    answered(a, "cancel_production_order", {{"id", order}});
    for (Device* d : a_first ? std::vector<Device*>{&a, &b} : std::vector<Device*>{&b, &a}) {
      due_now(*d);
      EXPECT_EQ(d->cycle(), std::nullopt);
    }
    const std::vector<std::string> first =
        a_first ? std::vector<std::string>{"production_in -2.0000", "production_in 2.0000",
                                           "production_out -4.0000", "production_out 4.0000"}
                : std::vector<std::string>{"production_in 3.0000", "production_out -4.0000"};
    EXPECT_EQ(server_movements(order), first);
    Device& second = a_first ? b : a;
    for (int left = 20; left > 0; --left) {
      const auto failed = second.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) break;
      answered(second, "discard_sync_queue_item",
               {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    cycle_both();

    EXPECT_EQ(server_movements(order), first);
    const auto orders =
        server_live("production_orders", [&](const json& r) { return r["id"] == order; });
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["status"], a_first ? "cancelled" : "posted");
    for (Device* d : {&a, &b}) {
      SCOPED_TRACE(d == &a ? "A" : "B");
      EXPECT_EQ(d->queue_size(), 0);
      EXPECT_EQ(answered(*d, "get_production_order", {{"id", order}})["status"],
                orders[0]["status"]);
      EXPECT_EQ(local_movements(*d, order), static_cast<std::int64_t>(first.size()));
    }
  }
  // Only B's posting moved anything: four of the tea into three of the blend.
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(stock_at(*d, location_), "96");
    const auto blend = d->on_hand(blend_, location_);
    ASSERT_TRUE(blend.has_value());
    EXPECT_EQ(Decimal::to_text(db::parse_decimal_text(*blend).value().normalized()), "3");
  }
}

// A purchase line of 10 with 4 received, synced to both. B sends 1 back to
// the supplier, opens a draft damage case and syncs. A, which has not
// pulled that, writes the 4 off as crushed and syncs: its case bears the
// number B's draft took, so its step waits to be renumbered, and the
// server refuses the case, 3 being left of the line. The line, saying the
// 4 of that case damaged, goes with the case's refusal. Once A discards,
// the line is 4 received and none damaged everywhere. (The line, left out
// of the judging while its step waited, was taken alone once the case was
// refused, and the server and both devices held it saying 4 damaged with
// no case of it.)
TEST_P(SyncSideEffectsTest, ALineSayingARefusedCaseDamagedGoesWithItWhileItsStepWaits) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const json po = confirmed_purchase_order(a, supplier_, "3");
  const std::string line = po["items"][0]["id"].get<std::string>();
  answered(a, "trading_receive_purchase_order",
           {{"id", po["id"]}, {"req", {{"items", {{{"itemId", line}, {"quantity", "4"}}}}}}});
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const json back = answered(b, "returns_create_purchase_return",
                             {{"req", purchase_return_of(line, "1", "2026-03-10")}});
  answered(b, "returns_approve_purchase_return", {{"id", back["id"]}});
  const json draft = answered(b, "returns_create_damage_case", {{"req", damage_of(po, "1")}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.queue_size(), 0);
  const json damage =
      answered(a, "returns_create_and_complete_damage_case", {{"req", damage_of(po, "4")}});
  const auto number_of = [](Device& d, const json& dc) {
    return d.pool()
        .fetch_one("SELECT dc_number FROM damage_cases WHERE id = $1",
                   {db::Value::text(dc["id"].get<std::string>())})
        .text("dc_number");
  };
  ASSERT_EQ(number_of(a, damage), number_of(b, draft));
  due_now(a);
  a.cycle();
  ASSERT_EQ(a.entry(damage["id"].get<std::string>()),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  const auto held_line = [&] {
    return server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; });
  };
  ASSERT_EQ(held_line().size(), 1u);
  EXPECT_EQ(
      Decimal::to_text(db::parse_decimal_text(held_line()[0]["damaged_quantity"].get<std::string>())
                           .value()
                           .normalized()),
      "0");
  for (int left = 20; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();

  const auto after = held_line();
  ASSERT_EQ(after.size(), 1u);
  for (const auto& [column, figure] :
       {std::pair{"damaged_quantity", "0"}, std::pair{"received_quantity", "4"}})
    EXPECT_EQ(Decimal::to_text(
                  db::parse_decimal_text(after[0][column].get<std::string>()).value().normalized()),
              figure)
        << column;
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(damaged_of(*d, line), "0");
    EXPECT_EQ(stock_at(*d, location_), "104");
  }
}

// A unit, Box, in which the tea is also counted, and a purchase line of 10
// received 4, synced to both. B takes Box off the tea, deletes it and syncs;
// A, which has not pulled that, opens a draft damage case of the 4 in boxes
// and syncs: its line names the deleted unit and is refused with the case
// (SYNC_PARENT_DELETED). A, which still holds the draft, completes it and
// syncs: the completion queues the refused case again with its line, and
// the server refuses the line for its unit again, with the case, its
// write-off and its credit. Where A's queue was left by a build that
// queued the case again alone (`older_queue`: its line left refused), the
// completion reaches the server without an item of the case and is refused
// with its write-off and its credit (SYNC_LIMIT_CONFLICT), as one device
// never completes a case without items. Either way, once A discards, no
// case is held anywhere, the line is 4 received and none damaged, and Main
// keeps its stock. (The case was taken completed with no item, writing the
// 4 off and crediting the supplier, while its line said none damaged.)
void SyncSideEffectsTest::damage_case_completed_after_its_line_was_refused(bool older_queue) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string box = answered(a, "catalog_create_uom_unit",
                                   {{"req",
                                     {{"code", "BOX"},
                                      {"name", "Box"},
                                      {"symbol", ""},
                                      {"dimensionKind", "count"},
                                      {"status", "active"},
                                      {"precisionScale", 2}}}})["id"]
                              .get<std::string>();
  const std::string edge = product_unit_edge(a, product_, box, "1");
  const json po = confirmed_purchase_order(a, supplier_, "3");
  const std::string line = po["items"][0]["id"].get<std::string>();
  answered(a, "trading_receive_purchase_order",
           {{"id", po["id"]}, {"req", {{"items", {{{"itemId", line}, {"quantity", "4"}}}}}}});
  cycle_both();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  answered(b, "catalog_remove_product_uom_edge", {{"id", edge}});
  answered(b, "catalog_delete_uom_unit", {{"id", box}});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  json in_boxes = damage_of(po, "4");
  in_boxes["items"][0]["unitId"] = box;
  const std::string dc =
      answered(a, "returns_create_damage_case", {{"req", in_boxes}})["id"].get<std::string>();
  due_now(a);
  a.cycle();
  ASSERT_EQ(a.entry(dc), std::make_pair(std::string("failed"), std::string("SYNC_PARENT_DELETED")));
  const std::string item =
      answered(a, "returns_get_damage_case", {{"id", dc}})["items"][0]["id"].get<std::string>();
  // The older build left the line's refused entry as it was.
  if (older_queue)
    a.pool().execute("CREATE TABLE kept_entry AS SELECT * FROM sync_outbox WHERE record_id = $1",
                     {db::Value::text(item)});
  answered(a, "returns_complete_damage_case", {{"id", dc}});
  if (older_queue) {
    a.pool().execute("DELETE FROM sync_outbox WHERE record_id = $1", {db::Value::text(item)});
    a.pool().execute("INSERT INTO sync_outbox SELECT * FROM kept_entry");
    a.pool().execute("DROP TABLE kept_entry");
  }
  due_now(a);
  a.cycle();
  EXPECT_EQ(a.entry(dc), std::make_pair(std::string("failed"),
                                        std::string(older_queue ? "SYNC_LIMIT_CONFLICT"
                                                                : "SYNC_PARENT_DELETED")));
  EXPECT_EQ(a.entry(item),
            std::make_pair(std::string("failed"), std::string("SYNC_PARENT_DELETED")));
  EXPECT_TRUE(server_live("damage_cases", [](const json&) { return true; }).empty());
  EXPECT_TRUE(server_live("inventory_ledger", [](const json& m) {
                return m["reference_type"] == "damage_case";
              }).empty());
  for (int left = 20; left > 0; --left) {
    const auto failed = a.pool().fetch_optional(
        "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
    if (!failed) break;
    answered(a, "discard_sync_queue_item", {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  cycle_both();

  EXPECT_TRUE(server_live("damage_cases", [](const json&) { return true; }).empty());
  const auto held =
      server_live("purchase_order_items", [&](const json& r) { return r["id"] == line; });
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(Decimal::to_text(db::parse_decimal_text(held[0]["damaged_quantity"].get<std::string>())
                                 .value()
                                 .normalized()),
            "0");
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(d->pool().fetch_one("SELECT COUNT(*) AS n FROM damage_cases").i64("n"), 0);
    EXPECT_EQ(damaged_of(*d, line), "0");
    EXPECT_EQ(damage_credited(*d), "0");
    EXPECT_EQ(stock_at(*d, location_), "104");
  }
}

TEST_P(SyncSideEffectsTest, ADamageCaseCompletedAfterItsLineWasRefusedGoesAgainWithIt) {
  damage_case_completed_after_its_line_was_refused(false);
}

TEST_P(SyncSideEffectsTest, ADamageCaseCompletedWithoutTheItemsTheServerRefusedIsRefused) {
  damage_case_completed_after_its_line_was_refused(true);
}

// One PC holds one live default price level at most: its "Make default"
// takes the mark off every other level in the same step. Two PCs apart each
// make another level the default; the workspace must end with one default on
// the server and both PCs, as one PC would hold it.
TEST_P(SyncSideEffectsTest, TwoPCsApartMakingAnotherPriceLevelTheDefaultKeepOneDefault) {
  Device& a = *a_;
  Device& b = *b_;
  const auto level = [&](const std::string& name, bool is_default) {
    const std::string id =
        answered(
            a, "catalog_create_price_level",
            {{"req",
              {{"name", name}, {"slug", name}, {"priority", 1}, {"isDefault", is_default}}}})["id"]
            .get<std::string>();
    return id;
  };
  const std::string retail = level("retail", true);
  const std::string wholesale = level("wholesale", false);
  const std::string trade = level("trade", false);
  cycle_both();
  const auto make_default = [&](Device& d, const std::string& id) {
    const json got = answered(d, "catalog_get_price_level", {{"id", id}});
    return answered(d, "catalog_update_price_level",
                    {{"id", id}, {"req", {{"isDefault", true}, {"version", got["version"]}}}});
  };
  const auto defaults_on = [&](Device* d) {
    std::set<std::string> ids;
    if (d == nullptr) {
      for (const json& r : server_live("price_levels", [](const json& r) {
             return r["is_default"] == true || r["is_default"] == 1 || r["is_default"] == "true";
           }))
        ids.insert(r["id"].get<std::string>());
      return ids;
    }
    for (const auto& r : d->pool().fetch_all(
             "SELECT id FROM price_levels WHERE deleted_at IS NULL AND is_default = 1", {}))
      ids.insert(r.text("id"));
    return ids;
  };

  const auto everywhere = [&](const std::set<std::string>& want) {
    for (Device* d : {static_cast<Device*>(nullptr), &a, &b}) {
      SCOPED_TRACE(d == nullptr ? "server" : d == &a ? "A" : "B");
      EXPECT_EQ(defaults_on(d), want);
      if (d != nullptr) {
        EXPECT_EQ(d->queue_size(), 0);
      }
    }
  };
  everywhere({retail});

  // B's step, its clearing of Retail and its Trade, is refused whole: the
  // server holds Wholesale the default, and B keeps the server's one. Either
  // store says why in the same words, and B's review of refused changes
  // knows every row refused with the step (Trade, its audit row) by the key
  // that refused it.
  make_default(a, wholesale);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  make_default(b, trade);
  EXPECT_EQ(defaults_on(&b), std::set<std::string>{trade});
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  std::map<std::string, std::string> refused_keys;
  std::map<std::string, std::string> failed;
  for (const json& item : answered(b, "list_sync_queue"))
    refused_keys[item["id"].get<std::string>()] = item.value("refusedKey", "");
  for (const auto& row : b.pool().fetch_all("SELECT id FROM sync_outbox WHERE status = 'failed'"))
    failed[row.text("id")] = "oneDefault";
  EXPECT_TRUE(failed.contains(b.entry_id(trade)));
  EXPECT_EQ(refused_keys, failed);
  ASSERT_NO_FATAL_FAILURE(refused_retried_discarded(
      b, trade, "SYNC_DUPLICATE_KEY",
      "Another device made another price level the default first: the workspace keeps one "
      "default price level."));
  everywhere({wholesale});

  // One PC's honest steps are taken: a level made the default, and a new
  // level created as the default, each taking the mark off the old one.
  make_default(b, trade);
  cycle_both();
  everywhere({trade});
  const std::string shop =
      answered(a, "catalog_create_price_level",
               {{"req",
                 {{"name", "shop"}, {"slug", "shop"}, {"priority", 2}, {"isDefault", true}}}})["id"]
          .get<std::string>();
  cycle_both();
  everywhere({shop});
}

// What a PC writes after a pull only so that its rows follow what the cloud
// holds, on C, a clerk's PC: the points an expiry owes given back (the
// expiry on A, the redemption on B, apart), a sales order moved on as its
// delivery fills it (the delivery taken from A, the order's own move held
// back by B's note), and a purchase line's received figure raised to what
// its receipts take in (4 on A, 6 on B, apart). The clerk's roles never let
// him write them (he only reads), or let him when his PC wrote them and the
// owner took the role away before his push, the owners' own writes of them
// reaching the server before his push or after. The server refuses his
// PC's writes FORBIDDEN; they were never his own change, and give way to
// the server's rows: nothing waits in C's queue, and once every PC syncs
// (the owners discarding what the server refused of their own) C holds
// what the server holds. Before, the refused writes waited in the clerk's
// review, changes he never made.
TEST_P(SyncSideEffectsTest, WritesThatOnlyFollowAPullGiveWayWhereTheServerRefusesThem) {
  a_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  a.let_commands_reach_the_server();
  a.write_captured(
      "INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, 'S-1', 'Karachi Mills')",
      {db::Value::text(supplier_), db::Value::text(a.tenant().to_string())});
  loyalty_on(a);
  seed({{"tenant", {{"slug", "acme"}}},
        {"roles",
         {{{"name", "Reader"},
           {"permissions",
            {"customer:read", "sales_order:read", "purchase_order:read", "loyalty:read"}}},
          {{"name", "Clerk"},
           {"permissions", {"sales_order:update", "purchase_order:update", "loyalty:read"}}}}},
        {"users",
         {{{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Reader"}}}}}});
  Device c(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0c3");
  c.sign_in("clerk@acme.test", "pass-clerk");
  c.let_commands_reach_the_server();
  const auto synced = [&](Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  };
  for (Device* d : {&a, &b, &c}) synced(*d);
  std::string clerk_role;
  for (const auto& r : answered(a, "foundation_list_roles"))
    if (r["name"] == "Clerk") clerk_role = r["id"].get<std::string>();
  ASSERT_FALSE(clerk_role.empty());
  const std::string clerk = c.user().to_string();
  const auto left = [](Device& d) {
    std::vector<std::string> out;
    for (const auto& r : d.pool().fetch_all(
             "SELECT table_name || ' ' || status || ' ' || COALESCE(last_error_code, '') AS e "
             "FROM sync_outbox ORDER BY table_name, record_id"))
      out.push_back(r.text("e"));
    return out;
  };
  // The owners sync, discarding what the server refused of their own.
  const auto owners_settle = [&] {
    for (int round = 0; round < 3; ++round) {
      for (Device* d : {&a, &b}) {
        synced(*d);
        for (int n = 10; n > 0; --n) {
          const auto failed = d->pool().fetch_optional(
              "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
          if (!failed) break;
          answered(*d, "discard_sync_queue_item",
                   {{"id", failed->text("id")}, {"takeChildren", true}});
        }
      }
    }
    for (Device* d : {&a, &b}) synced(*d);
  };
  const auto status_of = [](Device& d, const std::string& table, const std::string& id) {
    const auto r = d.pool().fetch_optional("SELECT status FROM " + table + " WHERE id = $1",
                                           {db::Value::text(id)});
    return r ? r->text("status") : std::string("<none>");
  };
  const auto server_status = [&](const std::string& table, const std::string& id) {
    const auto rows = server_live(table, [&](const json& r) { return r["id"] == id; });
    return rows.size() == 1 ? rows[0]["status"].get<std::string>() : std::string("<none>");
  };

  // Each story writes apart on A and B and syncs them, so that the server
  // holds what C's pull follows; then gives (C's figure, the server's) and
  // what both end at.
  struct Story {
    const char* name;
    std::function<std::string()> apart;  // the record the story follows
    std::function<std::pair<std::string, std::string>(const std::string&)> held;
    std::string end;
  };
  const std::vector<Story> stories = {
      {"the points an expiry owes given back",
       [&] {
         const std::string customer = domain::shared::Uuid::now_v7().to_string();
         a.create_customer(customer, "Zara");
         points_entry(a, customer, "earn", "100", "2026-01-10", "2026-06-30");
         points_entry(a, customer, "earn", "100", "2026-03-10", "2026-12-31");
         for (Device* d : {&a, &b, &c}) synced(*d);
         points_entry(b, customer, "redeem", "-100", "2026-02-15");
         EXPECT_EQ(answered(a, "customer_programs_points_expire", {{"asOf", "2026-06-30"}}), 1);
         synced(a);
         synced(b);
         return customer;
       },
       [&](const std::string& customer) {
         Decimal on_c;
         for (const auto& r : c.pool().fetch_all(
                  "SELECT CAST(points AS TEXT) AS p FROM customer_points_ledger WHERE "
                  "customer_id = $1 AND deleted_at IS NULL",
                  {db::Value::text(customer)}))
           on_c += db::parse_decimal_text(r.text("p")).value();
         return std::make_pair(at4(on_c), at4(points_on_server(customer)));
       },
       "100.0000"},
      {"a sales order its delivery fills moved on",
       [&] {
         const json order = confirmed_sales_order(a, "10", "W-1");
         const std::string id = order["id"].get<std::string>();
         const std::string delivery = planned(a, order, "10", driver_)["id"].get<std::string>();
         for (Device* d : {&a, &b, &c}) synced(*d);
         answered(a, "logistics_dispatch_delivery", {{"id", delivery}});
         synced(a);
         answered(b, "logistics_dispatch_delivery", {{"id", delivery}});
         synced(b);
         json req = sales_order_update(answered(b, "trading_get_sales_order", {{"id", id}}),
                                       json::object());
         req["notes"] = "Ring before coming";
         answered(b, "trading_update_sales_order", {{"id", id}, {"req", req}});
         synced(b);
         answered(a, "logistics_mark_delivery_delivered", {{"id", delivery}});
         synced(a);
         EXPECT_EQ(server_status("sales_orders", id), "confirmed");
         return id;
       },
       [&](const std::string& id) {
         return std::make_pair(status_of(c, "sales_orders", id), server_status("sales_orders", id));
       },
       "completed"},
      {"a purchase line's received figure raised",
       [&] {
         const json po = confirmed_purchase_order(a, supplier_, "3");
         for (Device* d : {&a, &b, &c}) synced(*d);
         for (Device* d : {&a, &b})
           answered(
               *d, "trading_receive_purchase_order",
               {{"id", po["id"]},
                {"req",
                 {{"items",
                   {{{"itemId", po["items"][0]["id"]}, {"quantity", d == &a ? "4" : "6"}}}}}}});
         synced(a);
         synced(b);
         return po["id"].get<std::string>();
       },
       [&](const std::string& id) {
         return std::make_pair(status_of(c, "purchase_orders", id),
                               server_status("purchase_orders", id));
       },
       "received"},
  };
  enum class Clerk : std::uint8_t { NeverMay, TakenHisFirst, TakenTheirsFirst };
  for (const auto& story : stories) {
    for (const Clerk may : {Clerk::NeverMay, Clerk::TakenHisFirst, Clerk::TakenTheirsFirst}) {
      SCOPED_TRACE(std::string(story.name) + (may == Clerk::NeverMay ? ", the clerk never may"
                                              : may == Clerk::TakenHisFirst
                                                  ? ", his right taken, his push first"
                                                  : ", his right taken, theirs first"));
      if (may != Clerk::NeverMay) {
        answered(a, "foundation_assign_role", {{"roleId", clerk_role}, {"userId", clerk}});
        synced(c);
      }
      const std::string record = story.apart();
      synced(c);
      if (may != Clerk::NeverMay) {
        EXPECT_FALSE(left(c).empty()) << "C follows the pull";
        answered(a, "foundation_revoke_role", {{"roleId", clerk_role}, {"targetUserId", clerk}});
      }
      if (may == Clerk::TakenTheirsFirst) owners_settle();
      synced(c);
      EXPECT_EQ(left(c), std::vector<std::string>{});
      owners_settle();
      synced(c);
      EXPECT_EQ(left(c), std::vector<std::string>{});
      for (Device* d : {&a, &b}) EXPECT_EQ(left(*d), std::vector<std::string>{});
      EXPECT_EQ(story.held(record), std::make_pair(story.end, story.end));
    }
  }
}

// A record of no declared life that A deletes and syncs, while B, apart,
// edits it on the copy it read and syncs: a loading charge of 20 on a
// confirmed order of 60 (A takes the charge off, the order at 60; B raises
// it to 25, the order at 85), or a driver (A deletes him; B gives him a new
// phone number). The server refuses B's edit SYNC_STATE_CONFLICT, as one PC
// refuses an edit of a record it deleted (an order's edit naming a charge it
// took off starts a new one), with the order's row that B's save raised by
// the charge, and refuses it again when B keeps it and retries it over the
// server's copy. Once B gives it up, the server and both PCs hold the record
// deleted, and the order at 60 with no charge.
TEST_P(SyncSideEffectsTest, AnEditApartOfARecordAnotherPCDeletedDoesNotBringItBack) {
  a_stock_workspace();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const auto figure = [](const json& value) {
    return Decimal::to_text(db::parse_decimal_text(value.get<std::string>()).value().normalized());
  };
  const auto live_on = [](Device& d, const std::string& table, const std::string& id) {
    return d.pool()
        .fetch_one(
            "SELECT COUNT(*) AS n FROM \"" + table + "\" WHERE id = $1 AND deleted_at IS NULL",
            {db::Value::text(id)})
        .i64("n");
  };
  struct Case {
    std::string what;
    std::string table;
    // The record, synced to both PCs: its id.
    std::function<std::string()> made;
    std::function<void(Device&, const std::string&)> deleted;  // on A
    std::function<void(Device&, const std::string&)> edited;   // on B
    // What else the case leaves, checked on the server and both PCs.
    std::function<void()> after = {};
  };
  std::string order;
  const std::vector<Case> cases = {
      {"an order's charge", "sales_order_charges",
       [&] {
         const json made = confirmed_order_of_two_lines(a, "K-1");
         order = made["id"].get<std::string>();
         json req = sales_order_update(made, json::object());
         req["charges"] = json::array({{{"chargeKind", "loading"},
                                        {"label", "Loading"},
                                        {"amount", "20"},
                                        {"taxable", false},
                                        {"billedTo", "customer"}}});
         answered(a, "trading_update_sales_order", {{"id", order}, {"req", req}});
         const json charged = answered(a, "trading_get_sales_order", {{"id", order}});
         return charged["charges"][0]["id"].get<std::string>();
       },
       [&](Device& d, const std::string&) {
         json req = sales_order_update(answered(d, "trading_get_sales_order", {{"id", order}}),
                                       json::object());
         req["charges"] = json::array();
         answered(d, "trading_update_sales_order", {{"id", order}, {"req", req}});
       },
       [&](Device& d, const std::string&) {
         json req = sales_order_update(answered(d, "trading_get_sales_order", {{"id", order}}),
                                       json::object());
         req["charges"][0]["amount"] = "25";
         answered(d, "trading_update_sales_order", {{"id", order}, {"req", req}});
         const json raised = answered(d, "trading_get_sales_order", {{"id", order}});
         ASSERT_EQ(figure(raised["amounts"]["total_amount"]), "85");
       },
       [&] {
         const auto held =
             server_live("sales_orders", [&](const json& r) { return r["id"] == order; });
         ASSERT_EQ(held.size(), 1u);
         EXPECT_EQ(figure(held[0]["total_amount"]), "60");
         for (Device* d : {&a, &b}) {
           SCOPED_TRACE(d == &a ? "A" : "B");
           const json now = answered(*d, "trading_get_sales_order", {{"id", order}});
           EXPECT_EQ(figure(now["amounts"]["total_amount"]), "60");
           EXPECT_EQ(now.value("charges", json::array()).size(), 0u);
         }
       }},
      {"a driver", "drivers",
       [&] {
         return answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}})["id"]
             .get<std::string>();
       },
       [&](Device& d, const std::string& id) {
         answered(d, "logistics_delete_driver", {{"id", id}});
       },
       [&](Device& d, const std::string& id) {
         const json held = answered(d, "logistics_get_driver", {{"id", id}});
         answered(d, "logistics_update_driver",
                  {{"id", id}, {"req", {{"phone", "0300-1234567"}, {"version", held["version"]}}}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = c.made();
    if (HasFatalFailure()) return;
    cycle_both();
    ASSERT_EQ(live_on(b, c.table, id), 1);
    c.deleted(a, id);
    cycle(a);
    c.edited(b, id);
    if (HasFatalFailure()) return;
    cycle(b);
    // B keeps its edit: each failed entry retried over the server's copy.
    for (const auto& r : b.pool().fetch_all(
             "SELECT id FROM sync_outbox WHERE status = 'failed' AND table_name <> 'audit_logs'"))
      b.command("retry_sync_queue_item", {{"id", r.text("id")}});
    cycle(b);
    EXPECT_EQ(b.entry(id),
              std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    std::string words(c.table);
    std::replace(words.begin(), words.end(), '_', ' ');
    const auto refused = b.pool().fetch_optional(
        "SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE record_id = $1",
        {db::Value::text(id)});
    EXPECT_EQ(refused ? refused->text("m") : std::string(),
              "The server holds this row of " + words +
                  " deleted: another device deleted it first, and a deleted row of " + words +
                  " is not brought back");
    discard_failed(b);
    EXPECT_TRUE(server_live(c.table, [&](const json& r) { return r["id"] == id; }).empty());
    for (Device* d : {&a, &b}) EXPECT_EQ(live_on(*d, c.table, id), 0) << (d == &a ? "A" : "B");
    if (c.after) c.after();
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncSideEffectsTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

// The child of PointsReturnAFailedPullLeftUnwrittenIsWrittenAfterARestart:
// the PC's program pulls twice with the return's write stopped, shows the
// failure, and is closed. Runs only when started by it.
TEST(SyncSideEffectsRestartChild, PullsWithTheReturnStopped) {
  const char* path = std::getenv(kRestartDbEnv);
  const char* url = std::getenv(kRestartUrlEnv);
  if (path == nullptr || url == nullptr)
    GTEST_SKIP() << "started by PointsReturnAFailedPullLeftUnwrittenIsWrittenAfterARestart";
  Device c(url, kRestartedDevice, path);
  c.sign_in("owner@acme.test", "pass-owner");
  // The second cycle takes back whatever of C's own the first sent.
  for (int i = 0; i < 2; ++i) {
    due_now(c);
    EXPECT_EQ(c.cycle(), std::nullopt);
    const auto shown = c.ctx().reconcile_error();
    ASSERT_TRUE(shown.has_value());
    EXPECT_NE(shown->find("disk I/O error"), std::string::npos) << *shown;
  }
}

}  // namespace
}  // namespace ferrovane::testing
