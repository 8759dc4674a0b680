// Two pushes that meet on the PostgreSQL store at the same instant, through
// two stand-in processes on one database (as a server of several processes
// runs): each process settles its own pushes one at a time, so only the
// database's locks order pushes of two processes. A push holds the records
// its rules judge locked until it commits, and so does a push whose rows
// keep one of them from its delete or a move (a plan's accrual, an order's
// goods shipped): the other push waits for it and is judged against what
// it wrote, as if the two had come one after the other, whichever comes
// first.
//
// The moment is made, not waited for: the test holds a lock the first push
// needs for its writes after it has taken its records' locks, shows that
// the second push waits, then lets both go.
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <tuple>

#include "domain/finance/transaction.hpp"
#include "domain/shared/record_limits.hpp"
#include "integration/sync/sync_device.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

class SyncPushesAtOnce : public StandinStoreHolder, public StandinTest {
 protected:
  SyncPushesAtOnce() : StandinStoreHolder(StandinStore::Postgres), StandinTest(store_args_) {}

  void SetUp() override {
    FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
    // The second process starts on the workspace the first one wrote.
    other_ = std::make_unique<CloudStandin>(store_args_);
    a_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    b_ = std::make_unique<Device>(*other_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2");
    a_->sign_in("owner@acme.test", "pass-owner");
    b_->sign_in("owner@acme.test", "pass-owner");
    pg_ = db::open_postgres_pool(store_database_->conninfo(), {});
  }
  void TearDown() override {
    if (pg_) pg_->close();
  }

  // The backends of the store's database waiting for a lock.
  std::int64_t waiting() {
    return pg_
        ->fetch_one(
            "SELECT COUNT(*) AS n FROM pg_stat_activity WHERE datname = current_database() AND "
            "wait_event_type = 'Lock'")
        .i64("n");
  }
  // Waits (up to 30 s) until `done` holds; whether it did.
  static bool until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // An earning plan of an active investment, synced to both devices, then
  // deleted on A while B posts its January accrual, neither synced: the
  // plan's id.
  std::string plan_deleted_on_a_and_accrued_on_b() {
    Device& a = *a_;
    Device& b = *b_;
    const std::string id = january_earning_plan(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(a.queue_size(), 0);
    plan_deleted_on_one_and_accrued_on_other(a, b, id);
    EXPECT_EQ(accruals(b, id), 1) << "B posts January's accrual";
    due_now(a);
    due_now(b);
    return id;
  }

  // The live accruals of plan `id` on `d`.
  static std::int64_t accruals(Device& d, const std::string& id) {
    return d.pool()
        .fetch_one(
            "SELECT COUNT(*) AS n FROM investment_ledger_entries WHERE reference_id = $1 AND "
            "entry_type = 'accrual' AND deleted_at IS NULL",
            {db::Value::text(id)})
        .i64("n");
  }

  // `first` and `second` push at the same instant, `first` by a hair: the
  // test holds `table` locked, which `first`'s push writes after it has
  // taken its records' locks, until `second`'s push waits too (or is done).
  // Whether each waited; both pushes are done on return.
  struct AtOnce {
    bool first_waited = false;
    bool second_waited = false;
  };
  AtOnce push_at_once(Device& first, const std::string& table, Device& second) {
    AtOnce out;
    // The pushes are declared before the lock: were the test to end early,
    // the lock is let go before they are waited for.
    std::future<std::optional<std::string>> pushed_first;
    std::future<std::optional<std::string>> pushed_second;
    const auto second_done = [&] {
      return pushed_second.valid() &&
             pushed_second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    {
      auto hold = pg_->begin(db::TransactionMode::Immediate);
      hold.execute("LOCK TABLE " + table + " IN EXCLUSIVE MODE");
      pushed_first = std::async(std::launch::async, [&] { return first.cycle(); });
      out.first_waited = until([&] { return waiting() >= 1; });
      if (out.first_waited) {
        pushed_second = std::async(std::launch::async, [&] { return second.cycle(); });
        out.second_waited =
            until([&] { return waiting() >= 2 || second_done(); }) && !second_done();
      }
      hold.commit();
    }
    EXPECT_EQ(pushed_first.get(), std::nullopt);
    if (pushed_second.valid()) {
      EXPECT_EQ(pushed_second.get(), std::nullopt);
    }
    return out;
  }

  // `first` and `second`, their queues due now, push at the same instant
  // (push_at_once), `first` by a hair: `first`'s push reaches its write of
  // `table` (`what`, in words), `second`'s waits for it, and `first`'s queue
  // is sent whole.
  void pushed_at_once(Device& first, const std::string& table, const std::string& what,
                      Device& second) {
    const auto name = [&](const Device& d) { return &d == a_.get() ? "A" : "B"; };
    due_now(first);
    due_now(second);
    const auto met = push_at_once(first, table, second);
    ASSERT_TRUE(met.first_waited) << name(first) << "'s push did not reach its write of " << what;
    EXPECT_TRUE(met.second_waited)
        << name(second) << "'s push did not wait for " << name(first) << "'s";
    EXPECT_EQ(first.queue_size(), 0);
  }

  // A unit, a product `sku` of it and the location Main, made on A, with
  // the ids `base` + 1 to 4: the unit's, the product's and Main's.
  std::tuple<std::string, std::string, std::string> a_product_at_main(int base, const char* sku) {
    Device& a = *a_;
    const std::string unit = level_id(base + 1);
    const std::string product = level_id(base + 2);
    const std::string location = level_id(base + 4);
    a.create_unit(unit, "pcs");
    a.create_product(product, sku, unit, level_id(base + 3));
    a.write_captured(
        "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
        {db::Value::text(location), db::Value::text(a.tenant().to_string())});
    return {unit, product, location};
  }

  // A confirmed order of 10 pieces with a delivery of 4 of them planned,
  // from 100 received at Main, synced to both devices, then cancelled on A
  // while B dispatches the delivery, neither synced: the order's id.
  std::string order_cancelled_on_a_and_dispatched_on_b() {
    Device& a = *a_;
    Device& b = *b_;
    const auto tenant = db::Value::text(a.tenant().to_string());
    const auto [unit, product, location] = a_product_at_main(930, "TEA-1");
    const std::string customer = level_id(935);
    a.write_captured(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
        {db::Value::text(level_id(936)), tenant, db::Value::text(product),
         db::Value::text(location), db::Value::text(a.user().to_string())});
    a.create_customer(customer, "Bilal Traders");
    const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
    const json order = confirmed_sales_order(a, customer, location, product, "10", "B-1");
    if (!order["items"].is_array() || order["items"].empty()) {
      ADD_FAILURE() << order.dump();
      return {};
    }
    const auto& line = order["items"][0];
    const json delivery = answered(a, "logistics_create_delivery",
                                   {{"req",
                                     {{"salesOrderId", order["id"]},
                                      {"customerId", customer},
                                      {"fromLocationId", location},
                                      {"driverId", driver["id"]},
                                      {"items",
                                       {{{"productId", line["productId"]},
                                         {"unitId", line["unitId"]},
                                         {"salesOrderItemId", line["id"]},
                                         {"stockQuantity", "4"}}}}}}});
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(a.queue_size(), 0);
    // The receipt's snapshot, as a pulling device works it out.
    b.pool().execute(
        "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
        "quantity_reserved) VALUES ($1, $2, $3, $4, '100', '0') ON CONFLICT DO NOTHING",
        {db::Value::text(level_id(937)), tenant, db::Value::text(product),
         db::Value::text(location)});
    const std::string id = order["id"].get<std::string>();
    answered(a, "trading_cancel_sales_order", {{"id", id}});
    answered(b, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
    due_now(a);
    due_now(b);
    return id;
  }

  // A confirmed order of 10 pieces at 5 (50), synced to both devices, then
  // cancelled on A (or, `deleted`, the order left a draft and deleted on A)
  // while B takes a payment of 20 for it, neither synced: the order's id.
  std::string order_moved_on_a_and_paid_on_b(bool deleted = false) {
    Device& a = *a_;
    Device& b = *b_;
    const auto tenant = db::Value::text(a.tenant().to_string());
    const auto [unit, product, location] = a_product_at_main(940, "TEA-2");
    const std::string customer = level_id(945);
    a.create_customer(customer, "Bilal Traders");
    const json order = deleted ? draft_sales_order(a, customer, location, product, "10", "B-2")
                               : confirmed_sales_order(a, customer, location, product, "10", "B-2");
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(a.queue_size(), 0);
    const std::string id = order.value("id", "");
    answered(a, deleted ? "trading_delete_sales_order" : "trading_cancel_sales_order",
             {{"id", id}});
    answered(b, "finance_create_transaction",
             {{"req",
               {{"txType", "in"},
                {"partyType", "customer"},
                {"partyId", customer},
                {"locationId", location},
                {"txDate", "2026-03-02"},
                {"amount", "20"},
                {"method", "cash"},
                {"post", true},
                {"allocations",
                 {{{"appliesToType", "sales_order"}, {"appliesToId", id}, {"amount", "20"}}}}}}});
    due_now(a);
    due_now(b);
    return id;
  }

  // An investment of 1,000 from an investor, active, synced to both
  // devices, then cancelled on A while B pays 20 out to the investor
  // allocated to it, neither synced: the investment's id.
  std::string investment_cancelled_on_a_and_paid_on_b() {
    Device& a = *a_;
    Device& b = *b_;
    const auto [unit, product, location] = a_product_at_main(960, "TEA-4");
    const json draft = active_investment(a, "1000", "2026-03-01");
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(a.queue_size(), 0);
    const std::string id = draft.value("id", "");
    const auto version =
        a.pool()
            .fetch_one("SELECT version FROM investments WHERE id = $1", {db::Value::text(id)})
            .i64("version");
    answered(a, "investment_cancel", {{"req", {{"id", id}, {"version", version}}}});
    answered(b, "finance_create_transaction",
             {{"req",
               {{"txType", "out"},
                {"partyType", "investor"},
                {"partyId", draft["investorId"]},
                {"locationId", location},
                {"txDate", "2026-03-02"},
                {"amount", "20"},
                {"method", "cash"},
                {"post", true},
                {"allocations",
                 {{{"appliesToType", "investment"}, {"appliesToId", id}, {"amount", "20"}}}}}}});
    due_now(a);
    due_now(b);
    return id;
  }

  // Sami's advance of 5,000 and an approved run recovering 3,000 of it,
  // synced to both devices, then the advance cancelled on A while B pays the
  // run, neither synced: the advance's id and the run's.
  std::pair<std::string, std::string> advance_cancelled_on_a_and_recovered_on_b() {
    Device& a = *a_;
    Device& b = *b_;
    const std::string sami = level_id(971);
    a.write_captured(
        "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'Sami', 'Sami')",
        {db::Value::text(sami), db::Value::text(a.tenant().to_string())});
    const std::string advance = answered(a, "hr_create_advance",
                                         {{"req",
                                           {{"employeeId", sami},
                                            {"employeeName", "Sami"},
                                            {"advanceDate", "2026-11-20"},
                                            {"amount", "5000"},
                                            {"recoveryPerPeriod", "3000"}}}})["id"]
                                    .get<std::string>();
    const json run = answered(a, "finance_create_payroll_run",
                              {{"req",
                                {{"periodStart", "2027-01-01"},
                                 {"periodEnd", "2027-01-31"},
                                 {"payDate", "2027-02-01"},
                                 {"items",
                                  {{{"userId", sami},
                                    {"grossAmount", "30000"},
                                    {"allowancesAmount", "0"},
                                    {"deductionsAmount", "0"},
                                    {"advanceDeductionAmount", "3000"},
                                    {"netAmount", "27000"}}}}}}});
    const std::string id = run["id"].get<std::string>();
    answered(a, "finance_approve_payroll_run", {{"id", id}, {"version", run["version"]}});
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(a.queue_size(), 0);
    answered(a, "hr_cancel_advance",
             {{"id", advance},
              {"version", answered(a, "hr_get_advance", {{"id", advance}})["version"]}});
    answered(
        b, "finance_pay_payroll_run",
        {{"id", id}, {"version", answered(b, "finance_get_payroll_run", {{"id", id}})["version"]}});
    due_now(a);
    due_now(b);
    return {advance, id};
  }
  // The server's advance (status, outstanding), its recoveries and the run's
  // status.
  std::tuple<std::string, std::string, std::int64_t, std::string> server_advance(
      const std::string& advance, const std::string& run) {
    const auto row = pg_->fetch_one(
        "SELECT a.status::text AS status, a.outstanding_amount::text AS outstanding, (SELECT "
        "COUNT(*) FROM advance_recoveries r WHERE r.salary_advance_id = a.id AND r.deleted_at IS "
        "NULL) AS recoveries, (SELECT p.status::text FROM payroll_runs p WHERE p.id = $2::uuid) "
        "AS run FROM salary_advances a WHERE a.id = $1::uuid",
        {db::Value::text(advance), db::Value::text(run)});
    return {row.text("status"), row.text("outstanding"), row.i64("recoveries"), row.text("run")};
  }

  // A confirmed purchase order of 10 pieces at 3 into Main, made on A and
  // synced to both devices: the order as read back, its product, Main and
  // its supplier.
  struct PurchaseOrderOnBoth {
    json order;
    std::string product;
    std::string location;
    std::string supplier;
  };
  PurchaseOrderOnBoth purchase_order_on_both() {
    Device& a = *a_;
    Device& b = *b_;
    const auto tenant = db::Value::text(a.tenant().to_string());
    const auto [unit, product, location] = a_product_at_main(950, "TEA-3");
    const std::string supplier = level_id(955);
    a.write_captured(
        "INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, 'S-1', 'Karachi "
        "Mills')",
        {db::Value::text(supplier), tenant});
    const json created = answered(a, "trading_create_purchase_order",
                                  {{"req", purchase_order_of(supplier, location, product)}});
    answered(a, "trading_confirm_purchase_order", {{"id", created["id"]}});
    const json order = answered(a, "trading_get_purchase_order", {{"id", created["id"]}});
    if (!order["items"].is_array() || order["items"].empty()) {
      ADD_FAILURE() << order.dump();
      return {order, product, location, supplier};
    }
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(a.queue_size(), 0);
    return {order, product, location, supplier};
  }

  // The order of `purchase_order_on_both`, then 5 of its line received on A
  // while B receives 8, neither synced: the order as read back before.
  json order_received_on_both() {
    Device& a = *a_;
    Device& b = *b_;
    const json order = purchase_order_on_both().order;
    if (HasFailure()) return order;
    for (auto [d, quantity] : {std::pair{&a, "5"}, std::pair{&b, "8"}})
      answered(
          *d, "trading_receive_purchase_order",
          {{"id", order["id"]},
           {"req", {{"items", {{{"itemId", order["items"][0]["id"]}, {"quantity", quantity}}}}}}});
    due_now(a);
    due_now(b);
    return order;
  }

  // The server's status of sales order `id` and what its line holds shipped.
  std::pair<std::string, std::string> server_order(const std::string& id) {
    const auto row = pg_->fetch_one(
        "SELECT o.status::text AS status, i.shipped_quantity::text AS shipped FROM sales_orders o "
        "JOIN sales_order_items i ON i.so_id = o.id WHERE o.id = $1::uuid",
        {db::Value::text(id)});
    return {row.text("status"), row.text("shipped")};
  }

  // The last error text of `record`'s queue entry on `d`.
  // The story below, B's push first by a hair where `b_first`, else A's.
  void run_paid_on_both_at_once(bool b_first) {
    Device& a = *a_;
    Device& b = *b_;
    const std::string sami = level_id(981);
    a.write_captured(
        "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'Sami', 'Sami')",
        {db::Value::text(sami), db::Value::text(a.tenant().to_string())});
    const auto advance = [&](const std::string& amount) {
      return answered(a, "hr_create_advance",
                      {{"req",
                        {{"employeeId", sami},
                         {"employeeName", "Sami"},
                         {"advanceDate", "2026-11-20"},
                         {"amount", amount},
                         {"recoveryPerPeriod", "1000"}}}})["id"]
          .get<std::string>();
    };
    const std::string first = advance("3000");
    const std::string second = advance("4000");
    const json run = answered(a, "finance_create_payroll_run",
                              {{"req",
                                {{"periodStart", "2027-01-01"},
                                 {"periodEnd", "2027-01-31"},
                                 {"payDate", "2027-02-01"},
                                 {"items",
                                  {{{"userId", sami},
                                    {"grossAmount", "30000"},
                                    {"allowancesAmount", "0"},
                                    {"deductionsAmount", "0"},
                                    {"advanceDeductionAmount", "1000"},
                                    {"netAmount", "29000"}}}}}}});
    const std::string id = run["id"].get<std::string>();
    answered(a, "finance_approve_payroll_run", {{"id", id}, {"version", run["version"]}});
    ASSERT_EQ(a.cycle(), std::nullopt);
    ASSERT_EQ(b.cycle(), std::nullopt);
    ASSERT_EQ(a.queue_size(), 0);
    answered(
        a, "hr_cancel_advance",
        {{"id", first}, {"version", answered(a, "hr_get_advance", {{"id", first}})["version"]}});
    const auto pay = [&](Device& d) {
      answered(d, "finance_pay_payroll_run",
               {{"id", id},
                {"version", answered(d, "finance_get_payroll_run", {{"id", id}})["version"]}});
    };
    pay(a);
    pay(b);
    // What each recovered, and the item's id.
    const auto recovered = [&](Device& d) {
      const auto row = d.pool().fetch_one(
          "SELECT r.salary_advance_id AS advance, r.payroll_item_id AS item FROM "
          "advance_recoveries r WHERE r.deleted_at IS NULL");
      return std::pair{row.text("advance"), row.text("item")};
    };
    ASSERT_EQ(recovered(a).first, second) << "A's payment recovers of the second advance";
    ASSERT_EQ(recovered(b).first, first) << "B's payment recovers of the first advance";
    const std::string item = recovered(a).second;
    if (b_first) {
      pushed_at_once(b, "audit_logs", "the audit rows", a);
    } else {
      pushed_at_once(a, "audit_logs", "the audit rows", b);
    }
    if (HasFatalFailure()) return;
    Device& later = b_first ? a : b;
    ASSERT_EQ(later.entry(id),
              std::make_pair(std::string("failed"),
                             std::string(b_first ? "SYNC_LIMIT_CONFLICT" : "SYNC_STATE_CONFLICT")));
    if (b_first) {
      EXPECT_EQ(refusal_of(a, id),
                domain::shared::limits::kAdvanceRecoveredOnPayment.paid_first_refusal);
      EXPECT_EQ(a.entry(first),
                std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    }
    // The server's run, its item's recoveries and the run's payments.
    const auto server = pg_->fetch_one(
        "SELECT (SELECT status::text FROM payroll_runs WHERE id = $1::uuid) AS run, (SELECT "
        "string_agg(salary_advance_id::text, ',') FROM advance_recoveries WHERE payroll_item_id "
        "= $2::uuid AND deleted_at IS NULL) AS recovered, (SELECT COUNT(*) FROM "
        "transaction_allocations WHERE applies_to_id = $1::uuid AND deleted_at IS NULL) AS "
        "payments, (SELECT string_agg(status::text || ' ' || outstanding_amount::text, ', ' "
        "ORDER BY amount) FROM salary_advances) AS advances",
        {db::Value::text(id), db::Value::text(item)});
    EXPECT_EQ(server.text("run"), "paid");
    EXPECT_EQ(server.text("recovered"), b_first ? first : second);
    EXPECT_EQ(server.i64("payments"), 1);
    EXPECT_EQ(server.text("advances"), b_first
                                           ? "partially_recovered 2000.0000, outstanding 4000.0000"
                                           : "cancelled 3000.0000, partially_recovered 3000.0000");
  }

  static std::string refusal_of(Device& d, const std::string& record) {
    return d.pool()
        .fetch_one(
            "SELECT COALESCE(last_error_message, '') AS message FROM sync_outbox WHERE id = $1",
            {db::Value::text(d.entry_id(record))})
        .text("message");
  }

  // The change of `record` as `d` last sent it (`d` holds it refused), sent
  // again alone under a new change id by the owner through `process`: its
  // result.
  json sent_again_alone(const CloudStandin& process, Device& d, const std::string& record) {
    const auto sent = d.pool().fetch_one(
        "SELECT table_name, action, base_version, data_json FROM sync_outbox WHERE record_id = $1",
        {db::Value::text(record)});
    httplib::Client http(process.host(), process.port());
    http.set_read_timeout(30, 0);
    const Answer signed_in =
        answer(http.Post("/v1/auth/login",
                         json{{"email", "owner@acme.test"},
                              {"password", "pass-owner"},
                              {"deviceName", "Test PC"},
                              {"deviceId", "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0d4"},
                              {"deviceFingerprint", "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0d4"},
                              {"platform", "windows"}}
                             .dump(),
                         "application/json"));
    if (signed_in.status != 200) {
      ADD_FAILURE() << signed_in.text;
      return nullptr;
    }
    const json change = {{"change_id", domain::shared::Uuid::new_v4().to_string()},
                         {"table", sent.text("table_name")},
                         {"id", record},
                         {"action", sent.text("action")},
                         {"base_version", sent.i64("base_version")},
                         {"data", json::parse(sent.text("data_json"))}};
    const Answer pushed = answer(
        http.Post("/v1/sync/push", bearer(signed_in.body["data"]["accessToken"].get<std::string>()),
                  json{{"changes", json::array({change})}}.dump(), "application/json"));
    if (pushed.status != 200) {
      ADD_FAILURE() << pushed.text;
      return nullptr;
    }
    return pushed.body["data"]["results"][0];
  }
  // Whether `result` is a refusal with `code` and `message`.
  static ::testing::AssertionResult refused_as(const json& result, const std::string& code,
                                               const std::string& message) {
    if (result.is_object() && result.value("status", json()) == "error" &&
        result["error"].is_object() && result["error"].value("code", json()) == code &&
        result["error"].value("message", json()) == message)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.dump();
  }

  bool server_holds_live_plan(const std::string& id) {
    return pg_
        ->fetch_one(
            "SELECT deleted_at IS NULL AS live FROM investment_earning_plans WHERE id = $1::uuid",
            {db::Value::text(id)})
        .boolean("live");
  }
  std::int64_t server_accruals(const std::string& id) {
    return pg_
        ->fetch_one(
            "SELECT COUNT(*) AS n FROM investment_ledger_entries WHERE reference_id::text = $1 "
            "AND entry_type = 'accrual' AND deleted_at IS NULL",
            {db::Value::text(id)})
        .i64("n");
  }

  std::unique_ptr<CloudStandin> other_;
  std::unique_ptr<Device> a_;
  std::unique_ptr<Device> b_;
  std::shared_ptr<db::Pool> pg_;
};

// An earning plan is deleted on A while B posts its accrual; both push at
// the same instant, B's first by a hair. One device refuses the delete of a
// plan with a posted accrual, and so does the server for pushes one after
// the other; at the same instant B's push holds the plan locked (its
// accrual keeps the plan from a delete), A's delete waits for it (without
// that lock it would have judged its delete against the rows before B's
// accrual, and be done), then counts the accrual and is refused
// SYNC_STATE_CONFLICT: the plan and its accrual stand.
TEST_F(SyncPushesAtOnce, APlanDeletedAsAnotherDevicePushesItsAccrualWaitsAndIsRefused) {
  const std::string id = plan_deleted_on_a_and_accrued_on_b();
  if (HasFailure()) return;
  const auto met = push_at_once(*b_, "investment_ledger_entries", *a_);
  ASSERT_TRUE(met.first_waited) << "B's push did not reach its write of the accrual";
  EXPECT_TRUE(met.second_waited) << "A's push did not wait for B's";
  EXPECT_EQ(a_->entry(id),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_NE(refusal_of(*a_, id).find("This plan has 1 posted accrual(s) and cannot be deleted"),
            std::string::npos)
      << refusal_of(*a_, id);
  EXPECT_TRUE(server_holds_live_plan(id));
  EXPECT_EQ(server_accruals(id), 1);
}

// The other order: A's delete first by a hair. Its push holds the plan
// locked, B's accrual waits for it, then finds the plan deleted and is
// refused SYNC_STATE_CONFLICT: the plan is deleted with no accrual, as on
// one device, which posts none for a deleted plan.
TEST_F(SyncPushesAtOnce, AnAccrualPushedAsAnotherDeviceDeletesItsPlanWaitsAndIsRefused) {
  const std::string id = plan_deleted_on_a_and_accrued_on_b();
  if (HasFailure()) return;
  const auto met = push_at_once(*a_, "audit_logs", *b_);
  ASSERT_TRUE(met.first_waited) << "A's push did not reach its write of the audit rows";
  EXPECT_TRUE(met.second_waited) << "B's push did not wait for A's";
  EXPECT_EQ(a_->queue_size(), 0);
  const auto entry = b_->pool().fetch_one(
      "SELECT id FROM investment_ledger_entries WHERE reference_id = $1", {db::Value::text(id)});
  EXPECT_EQ(b_->entry(entry.text("id")),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_NE(refusal_of(*b_, entry.text("id")).find("The server holds this investment plan deleted"),
            std::string::npos)
      << refusal_of(*b_, entry.text("id"));
  EXPECT_FALSE(server_holds_live_plan(id));
  EXPECT_EQ(server_accruals(id), 0);
}

// An order is cancelled on A while B dispatches a delivery of 4 of its 10;
// both push at the same instant, B's first by a hair, its order's row left
// for a later batch (a queue an older build wrote, without steps, splits
// there when it is longer than a batch), so that B's push holds only the
// line's goods. One device refuses the cancel of an
// order with goods shipped, and so does the server for pushes one after the
// other; at the same instant B's push holds the order locked all the same
// (its line's goods keep the order from a cancel), A's cancel waits for it
// (without that lock it would have judged its cancel against the line
// before B's dispatch, and be done), then finds the goods and is refused
// SYNC_STATE_CONFLICT: the order stands confirmed with its 4 shipped.
TEST_F(SyncPushesAtOnce, AnOrderCancelledAsAnotherDevicePushesItsDispatchWaitsAndIsRefused) {
  const std::string id = order_cancelled_on_a_and_dispatched_on_b();
  if (HasFailure()) return;
  const auto later = db::Value::text("2999-01-02T00:00:00Z");
  b_->pool().execute(
      "UPDATE sync_outbox SET next_attempt_at = $1, step_id = NULL WHERE table_name = "
      "'sales_orders'",
      {later});
  const auto met = push_at_once(*b_, "inventory_ledger", *a_);
  ASSERT_TRUE(met.first_waited) << "B's push did not reach its write of the stock";
  EXPECT_TRUE(met.second_waited) << "A's push did not wait for B's";
  ASSERT_EQ(a_->entry(id),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_NE(refusal_of(*a_, id).find("Sales orders with shipped items cannot be cancelled"),
            std::string::npos)
      << refusal_of(*a_, id);
  EXPECT_EQ(server_order(id), std::make_pair(std::string("confirmed"), std::string("4.0000")));
  // B's order row, in its later batch, is taken.
  due_now(*b_);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->queue_size(), 0);
  EXPECT_EQ(server_order(id), std::make_pair(std::string("confirmed"), std::string("4.0000")));
}

// An order is cancelled on A while B takes a payment of 20 for it; both
// push at the same instant, B's first by a hair. One device refuses the
// cancel of an order with a posted payment, and so does the server for
// pushes one after the other; at the same instant B's push holds the order
// locked (its allocation names it), A's cancel waits for it, then counts
// the payment and is refused SYNC_STATE_CONFLICT: the order stands
// confirmed, paid 20.
TEST_F(SyncPushesAtOnce, AnOrderCancelledAsAnotherDevicePushesItsPaymentWaitsAndIsRefused) {
  const std::string id = order_moved_on_a_and_paid_on_b();
  if (HasFailure()) return;
  const auto met = push_at_once(*b_, "transaction_allocations", *a_);
  ASSERT_TRUE(met.first_waited) << "B's push did not reach its write of the allocation";
  EXPECT_TRUE(met.second_waited) << "A's push did not wait for B's";
  ASSERT_EQ(a_->entry(id),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_NE(refusal_of(*a_, id).find("Sales orders with posted payments cannot be cancelled"),
            std::string::npos)
      << refusal_of(*a_, id);
  EXPECT_EQ(pg_->fetch_one("SELECT status::text AS status FROM sales_orders WHERE id = $1::uuid",
                           {db::Value::text(id)})
                .text("status"),
            "confirmed");
  EXPECT_EQ(pg_->fetch_one("SELECT COUNT(*) AS n FROM transaction_allocations WHERE "
                           "applies_to_id = $1::uuid AND deleted_at IS NULL",
                           {db::Value::text(id)})
                .i64("n"),
            1);
}

// A draft receipt of 30 allocated to a confirmed order of 50, made on B
// and synced to both; A cancels the order while B posts the draft, the
// post sent without its allocation (as a PC sends it that writes back no
// allocation the post leaves as it was), and both push at the same
// instant, A's first by a hair. One device refuses the post of a draft
// allocated to a cancelled order, and so does the server for pushes one
// after the other; at the same instant B's push holds the order its
// draft's allocation names locked before it reads it, as a push of the
// allocation does, so it waits for A's cancel (without that lock it read
// the order confirmed, waited only to settle the order's payments, and was
// taken, 30 posted onto a cancelled order), then finds the order cancelled
// and the post is refused SYNC_ALLOCATION_INVALID: the order is cancelled
// with nothing posted on it, the receipt a draft.
TEST_F(SyncPushesAtOnce, ADraftPostedAsAnotherDeviceCancelsItsOrderWaitsAndIsRefused) {
  Device& a = *a_;
  Device& b = *b_;
  const auto [unit, product, location] = a_product_at_main(1100, "TEA-9");
  const std::string customer = level_id(1105);
  a.create_customer(customer, "Bilal Traders");
  const std::string id =
      confirmed_sales_order(a, customer, location, product, "10", "B-9").value("id", "");
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const json allocations =
      json::array({{{"appliesToType", "sales_order"}, {"appliesToId", id}, {"amount", "30"}}});
  const std::string money = answered(b, "finance_create_transaction",
                                     {{"req",
                                       {{"txType", "in"},
                                        {"partyType", "customer"},
                                        {"partyId", customer},
                                        {"locationId", location},
                                        {"txDate", "2026-03-02"},
                                        {"amount", "30"},
                                        {"method", "cash"},
                                        {"post", false},
                                        {"allocations", allocations}}}})
                                .value("id", "");
  due_now(b);
  EXPECT_EQ(b.cycle(), std::nullopt);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  answered(a, "trading_cancel_sales_order", {{"id", id}});
  answered(b, "finance_update_transaction",
           {{"req",
             {{"id", money},
              {"txDate", "2026-03-02"},
              {"partyType", "customer"},
              {"partyId", customer},
              {"locationId", location},
              {"amount", "30"},
              {"method", "cash"},
              {"status", "posted"},
              {"allocations", allocations},
              {"version", answered(b, "finance_get_transaction", {{"id", money}})["version"]}}}});
  b.pool().execute("DELETE FROM sync_outbox WHERE table_name = 'transaction_allocations'");
  pushed_at_once(a, "audit_logs", "the audit rows", b);
  if (HasFatalFailure()) return;
  const auto server = pg_->fetch_one(
      "SELECT o.status::text AS status, (SELECT t.status::text FROM transactions t WHERE t.id = "
      "$2::uuid) AS money FROM sales_orders o WHERE o.id = $1::uuid",
      {db::Value::text(id), db::Value::text(money)});
  EXPECT_EQ(server.text("status"), "cancelled");
  EXPECT_EQ(server.text("money"), "draft");
  ASSERT_EQ(b.entry(money),
            std::make_pair(std::string("failed"), std::string("SYNC_ALLOCATION_INVALID")));
  EXPECT_NE(refusal_of(b, money).find("allocation to a cancelled sales order is not allowed"),
            std::string::npos)
      << refusal_of(b, money);
}

// A draft order is deleted on A while B takes a payment of 20 for it; both
// push at the same instant, A's first by a hair. B's push holds the order
// locked before it reads the order its allocation names, as a push of the
// order does, so it waits for A's delete (without that lock it would have
// found the order live, waited only to judge its payment against the
// order's total, and been taken), then finds the order deleted and its
// allocation is refused: the order is deleted with nothing paid on it, as
// on one device, which allocates nothing to a deleted order; B's money
// stays, settling nothing.
TEST_F(SyncPushesAtOnce, APaymentPushedAsAnotherDeviceDeletesItsOrderWaitsAndIsRefused) {
  const std::string id = order_moved_on_a_and_paid_on_b(true);
  if (HasFailure()) return;
  const auto met = push_at_once(*a_, "audit_logs", *b_);
  ASSERT_TRUE(met.first_waited) << "A's push did not reach its write of the audit rows";
  EXPECT_TRUE(met.second_waited) << "B's push did not wait for A's";
  EXPECT_EQ(a_->queue_size(), 0);
  const auto allocation = b_->pool().fetch_one(
      "SELECT id, transaction_id FROM transaction_allocations WHERE applies_to_id = $1",
      {db::Value::text(id)});
  EXPECT_EQ(b_->entry(allocation.text("id")),
            std::make_pair(std::string("failed"), std::string("SYNC_ALLOCATION_INVALID")));
  const auto server = pg_->fetch_one(
      "SELECT o.deleted_at IS NULL AS live, (SELECT COUNT(*) FROM transaction_allocations a "
      "WHERE a.applies_to_id = o.id AND a.deleted_at IS NULL) AS allocations, (SELECT COUNT(*) "
      "FROM transactions t WHERE t.id = $2::uuid AND t.deleted_at IS NULL) AS money FROM "
      "sales_orders o WHERE o.id = $1::uuid",
      {db::Value::text(id), db::Value::text(allocation.text("transaction_id"))});
  EXPECT_FALSE(server.boolean("live"));
  EXPECT_EQ(server.i64("allocations"), 0);
  EXPECT_EQ(server.i64("money"), 1) << "the money B took stays";
}

// A confirmed order of 10 at 5 (50) is saved on A with 6 pieces (30) while
// B takes 40 for it; both push at the same instant, B's first by a hair.
// One device refuses an order's total below what is paid, and so does the
// server for pushes one after the other; at the same instant B's push holds
// the order locked (its allocation names it), A's save waits for it, then
// counts the 40 and is refused SYNC_LIMIT_CONFLICT with the command's text,
// its line with it: the order stays 50, paid 40.
TEST_F(SyncPushesAtOnce, AnOrderSavedBelowWhatIsPaidAsAnotherDevicePaysItWaitsAndIsRefused) {
  Device& a = *a_;
  Device& b = *b_;
  const auto [unit, product, location] = a_product_at_main(970, "TEA-8");
  const std::string customer = level_id(975);
  a.create_customer(customer, "Bilal Traders");
  const json order = confirmed_sales_order(a, customer, location, product, "10", "B-7");
  ASSERT_TRUE(order["items"].is_array() && !order["items"].empty()) << order.dump();
  const std::string id = order["id"];
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(a.queue_size(), 0);
  answered(b, "finance_create_transaction",
           {{"req",
             {{"txType", "in"},
              {"partyType", "customer"},
              {"partyId", customer},
              {"locationId", location},
              {"txDate", "2026-03-02"},
              {"amount", "40"},
              {"method", "cash"},
              {"post", true},
              {"allocations",
               {{{"appliesToType", "sales_order"}, {"appliesToId", id}, {"amount", "40"}}}}}}});
  json req =
      sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
  req["items"][0]["quantity"] = "6";
  answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
  due_now(a);
  due_now(b);

  const auto met = push_at_once(b, "transaction_allocations", a);
  ASSERT_TRUE(met.first_waited) << "B's push did not reach its write of the allocation";
  EXPECT_TRUE(met.second_waited) << "A's push did not wait for B's";
  EXPECT_EQ(b.queue_size(), 0);
  for (const auto& record : {id, order["items"][0]["id"].get<std::string>()}) {
    EXPECT_EQ(a.entry(record),
              std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  }
  namespace dft = domain::finance::transaction;
  const std::string text = dft::under_total_refusal(
      dft::allocation_rule(domain::shared::AllocationKind::SalesOrder), "40");
  EXPECT_EQ(refusal_of(a, id).rfind(text, 0), 0u) << refusal_of(a, id);
  const auto server = pg_->fetch_one(
      "SELECT o.total_amount::text AS total, (SELECT SUM(t.amount)::text FROM "
      "transaction_allocations t WHERE t.applies_to_id = o.id AND t.deleted_at IS NULL) AS paid "
      "FROM sales_orders o WHERE o.id = $1::uuid",
      {db::Value::text(id)});
  EXPECT_EQ(server.text("total"), "50.0000");
  EXPECT_EQ(server.text("paid"), "40.0000");
}

// An active investment is cancelled on A while B pays out 20 allocated to
// it; both push at the same instant, A's first by a hair. One device
// allocates no money to a cancelled investment ("allocation to a cancelled
// investment is not allowed"), and neither does the server for pushes one
// after the other. B's push holds the investment its allocation names
// locked before it reads it, as a push of the investment does, so it waits
// for A's cancel (without that lock it would have read the investment still
// active, before A's cancel was written, and taken the payment), then finds
// it cancelled and the allocation is refused SYNC_ALLOCATION_INVALID: the
// investment is cancelled with none of B's payment allocated to it; B's
// money stays, settling nothing. A payroll run's payment is locked the same way, as
// every kind an allocation names is.
TEST_F(SyncPushesAtOnce, APaymentPushedAsAnotherDeviceCancelsItsInvestmentWaitsAndIsRefused) {
  const std::string id = investment_cancelled_on_a_and_paid_on_b();
  if (HasFailure()) return;
  const auto met = push_at_once(*a_, "audit_logs", *b_);
  ASSERT_TRUE(met.first_waited) << "A's push did not reach its write of the audit rows";
  EXPECT_TRUE(met.second_waited) << "B's push did not wait for A's";
  EXPECT_EQ(a_->queue_size(), 0);
  // B's payment's allocation (the principal that came in is allocated too).
  const auto allocation = b_->pool().fetch_one(
      "SELECT a.id, a.transaction_id FROM transaction_allocations a JOIN transactions t ON t.id = "
      "a.transaction_id WHERE a.applies_to_id = $1 AND t.tx_type = 'out'",
      {db::Value::text(id)});
  ASSERT_EQ(b_->entry(allocation.text("id")),
            std::make_pair(std::string("failed"), std::string("SYNC_ALLOCATION_INVALID")));
  EXPECT_EQ(refusal_of(*b_, allocation.text("id")),
            "allocation to a cancelled investment is not allowed");
  const auto server = pg_->fetch_one(
      "SELECT i.status::text AS status, (SELECT COUNT(*) FROM transaction_allocations a WHERE "
      "a.transaction_id = $2::uuid AND a.deleted_at IS NULL) AS allocations, (SELECT COUNT(*) FROM "
      "transactions t WHERE t.id = $2::uuid AND t.deleted_at IS NULL) AS money FROM investments "
      "i WHERE i.id = $1::uuid",
      {db::Value::text(id), db::Value::text(allocation.text("transaction_id"))});
  EXPECT_EQ(server.text("status"), "cancelled");
  EXPECT_EQ(server.i64("allocations"), 0);
  EXPECT_EQ(server.i64("money"), 1) << "the money B took stays";
}

// The other order: A's cancel first by a hair. Its push holds the order
// locked, B's dispatch (with its order's row) waits for it, then finds the
// order cancelled and is refused SYNC_STATE_CONFLICT with every row of it:
// the order is cancelled with nothing shipped, as on one device, which
// dispatches nothing of a cancelled order.
TEST_F(SyncPushesAtOnce, ADispatchPushedAsAnotherDeviceCancelsItsOrderWaitsAndIsRefused) {
  const std::string id = order_cancelled_on_a_and_dispatched_on_b();
  if (HasFailure()) return;
  const auto met = push_at_once(*a_, "audit_logs", *b_);
  ASSERT_TRUE(met.first_waited) << "A's push did not reach its write of the audit rows";
  EXPECT_TRUE(met.second_waited) << "B's push did not wait for A's";
  EXPECT_EQ(a_->queue_size(), 0);
  const auto refused = b_->pool().fetch_all(
      "SELECT table_name, status, COALESCE(last_error_code, '') AS code FROM sync_outbox");
  EXPECT_FALSE(refused.empty());
  for (const auto& r : refused) {
    EXPECT_EQ(r.text("status") + " " + r.text("code"), "failed SYNC_STATE_CONFLICT")
        << r.text("table_name");
  }
  EXPECT_NE(refusal_of(*b_, id).find("The server holds this sales order cancelled"),
            std::string::npos)
      << refusal_of(*b_, id);
  EXPECT_EQ(server_order(id), std::make_pair(std::string("cancelled"), std::string("0.0000")));
}

// The same, B's order's row and its line left for a later batch (of a
// queue without steps, as above), so that B's push holds only the delivery
// dispatched and its stock movement. A's
// cancel first by a hair holds the order locked; B's push takes the same
// lock for the order its delivery names (without it B would have read the
// order still confirmed and shipped its goods), waits, then finds the order
// cancelled and is refused SYNC_STATE_CONFLICT: the delivery stays planned
// and no goods leave, and the order's row and line refused when they come.
TEST_F(SyncPushesAtOnce, ADispatchWithoutItsOrderPushedAsAnotherDeviceCancelsItWaitsAndIsRefused) {
  const std::string id = order_cancelled_on_a_and_dispatched_on_b();
  if (HasFailure()) return;
  const auto later = db::Value::text("2999-01-02T00:00:00Z");
  b_->pool().execute(
      "UPDATE sync_outbox SET next_attempt_at = $1, step_id = NULL WHERE table_name IN "
      "('sales_orders', 'sales_order_items')",
      {later});
  const auto met = push_at_once(*a_, "audit_logs", *b_);
  ASSERT_TRUE(met.first_waited) << "A's push did not reach its write of the audit rows";
  EXPECT_TRUE(met.second_waited) << "B's push did not wait for A's";
  EXPECT_EQ(a_->queue_size(), 0);
  const auto delivery = b_->pool().fetch_one("SELECT id FROM deliveries WHERE sales_order_id = $1",
                                             {db::Value::text(id)});
  const std::string refusal =
      "The server holds this sales order cancelled: another device moved it on first, and no "
      "goods of a cancelled sales order are moved";
  ASSERT_EQ(b_->entry(delivery.text("id")),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_EQ(refusal_of(*b_, delivery.text("id")), refusal);
  const auto server = pg_->fetch_one(
      "SELECT d.status::text AS status, (SELECT COUNT(*) FROM inventory_ledger l WHERE "
      "l.reference_id = d.id AND l.deleted_at IS NULL) AS moved FROM deliveries d WHERE d.id = "
      "$1::uuid",
      {db::Value::text(delivery.text("id"))});
  EXPECT_EQ(server.text("status"), "planned");
  EXPECT_EQ(server.i64("moved"), 0);
  EXPECT_EQ(server_order(id), std::make_pair(std::string("cancelled"), std::string("0.0000")));
  due_now(*b_);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  for (const auto& r : b_->pool().fetch_all(
           "SELECT table_name, status, COALESCE(last_error_code, '') AS code FROM sync_outbox")) {
    EXPECT_EQ(r.text("status") + " " + r.text("code"), "failed SYNC_STATE_CONFLICT")
        << r.text("table_name");
  }
  EXPECT_EQ(server_order(id), std::make_pair(std::string("cancelled"), std::string("0.0000")));
}

// A confirmed order of 10 pieces and 2 of another product: B plans and
// dispatches 4 of the first line while A, which has seen no delivery,
// saves the order without that line; both push at the same instant, B's
// first by a hair. One device refuses removing a line that has shipped,
// and so does the server for pushes one after the other; at the same
// instant A's push takes the line's lock that B's dispatch holds (its
// delivery line names it), waits, then finds the line shipped 4 and is
// refused SYNC_STATE_CONFLICT with the command's text, its order's row with
// it: the line stands, ordered 10 with 4 shipped, and the order 60.
TEST_F(SyncPushesAtOnce, ALineRemovedAsAnotherDevicePushesItsDispatchWaitsAndIsRefused) {
  Device& a = *a_;
  Device& b = *b_;
  const auto tenant = db::Value::text(a.tenant().to_string());
  const auto [unit, product, location] = a_product_at_main(960, "TEA-6");
  const std::string other = level_id(966);
  a.create_product(other, "TEA-7", unit, level_id(967));
  const std::string customer = level_id(965);
  a.write_captured(
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
      {db::Value::text(level_id(968)), tenant, db::Value::text(product), db::Value::text(location),
       db::Value::text(a.user().to_string())});
  a.create_customer(customer, "Bilal Traders");
  const json driver = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const auto line_of = [](const std::string& of, const char* quantity) {
    return json{{"productId", of}, {"quantity", quantity}, {"unitPrice", "5"},
                {"taxRate", "0"},  {"discountRate", "0"},  {"billReference", "B-6"}};
  };
  const json created = answered(a, "trading_create_sales_order",
                                {{"req",
                                  {{"customerId", customer},
                                   {"locationId", location},
                                   {"orderDate", "2026-03-01"},
                                   {"shippingAmount", "0"},
                                   {"items", {line_of(product, "10"), line_of(other, "2")}},
                                   {"charges", json::array()}}}});
  const json order = answered(a, "trading_confirm_sales_order", {{"id", created["id"]}});
  ASSERT_TRUE(order["items"].is_array() && order["items"].size() == 2) << order.dump();
  const std::string id = order["id"];
  const auto& line = order["items"][0];
  const std::string line_id = line["id"];
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(a.queue_size(), 0);
  // The receipt's snapshot, as a pulling device works it out.
  b.pool().execute(
      "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
      "quantity_reserved) VALUES ($1, $2, $3, $4, '100', '0') ON CONFLICT DO NOTHING",
      {db::Value::text(level_id(969)), tenant, db::Value::text(product),
       db::Value::text(location)});
  const json delivery = answered(b, "logistics_create_delivery",
                                 {{"req",
                                   {{"salesOrderId", id},
                                    {"customerId", customer},
                                    {"fromLocationId", location},
                                    {"driverId", driver["id"]},
                                    {"items",
                                     {{{"productId", line["productId"]},
                                       {"unitId", line["unitId"]},
                                       {"salesOrderItemId", line_id},
                                       {"stockQuantity", "4"}}}}}}});
  answered(b, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
  json req =
      sales_order_update(answered(a, "trading_get_sales_order", {{"id", id}}), json::object());
  req["items"].erase(0);
  answered(a, "trading_update_sales_order", {{"id", id}, {"req", req}});
  due_now(a);
  due_now(b);

  const auto met = push_at_once(b, "inventory_ledger", a);
  ASSERT_TRUE(met.first_waited) << "B's push did not reach its write of the stock";
  EXPECT_TRUE(met.second_waited) << "A's push did not wait for B's";
  EXPECT_EQ(b.queue_size(), 0);
  for (const auto& record : {id, line_id}) {
    EXPECT_EQ(a.entry(record),
              std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  }
  const std::string removed(domain::shared::limits::kDeliveriesWithinOrderLine.removed_refusal);
  EXPECT_EQ(refusal_of(a, line_id).rfind(removed, 0), 0u) << refusal_of(a, line_id);
  const auto server = pg_->fetch_one(
      "SELECT i.deleted_at IS NULL AS live, i.stock_quantity::text AS quantity, "
      "i.shipped_quantity::text AS shipped, o.total_amount::text AS total FROM sales_order_items "
      "i JOIN sales_orders o ON o.id = i.so_id WHERE i.id = $1::uuid",
      {db::Value::text(line_id)});
  EXPECT_TRUE(server.boolean("live"));
  EXPECT_EQ(server.text("quantity"), "10.0000");
  EXPECT_EQ(server.text("shipped"), "4.0000");
  EXPECT_EQ(server.text("total"), "60.0000");
}

// 5 of a purchase order line of 10 are received on A while B receives 8;
// both push at the same instant, B's first by a hair. One device refuses a
// receipt past what is ordered, and so does the server for pushes one after
// the other; at the same instant B's push holds the line locked (its
// receipt names it), A's receipt waits for it (without that lock it would
// have counted the line's receipts before B's, and been taken: 13 in of 10),
// then counts B's 8 and is refused SYNC_LIMIT_CONFLICT with its figures:
// the line holds 8 received, and 8 came in.
TEST_F(SyncPushesAtOnce, AReceiptPushedAsAnotherDeviceReceivesTheLineWaitsAndIsRefused) {
  const json order = order_received_on_both();
  if (HasFailure()) return;
  const std::string line = order["items"][0]["id"].get<std::string>();
  const auto met = push_at_once(*b_, "inventory_ledger", *a_);
  ASSERT_TRUE(met.first_waited) << "B's push did not reach its write of the stock";
  EXPECT_TRUE(met.second_waited) << "A's push did not wait for B's";
  EXPECT_EQ(b_->queue_size(), 0);
  const std::string receipt =
      a_->pool()
          .fetch_one("SELECT id FROM inventory_ledger WHERE reference_line_id = $1",
                     {db::Value::text(line)})
          .text("id");
  ASSERT_EQ(a_->entry(receipt),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  EXPECT_NE(refusal_of(*a_, receipt)
                .find("already take 8 of the 10 ordered of this order line, and with this "
                      "receipt they would take 13"),
            std::string::npos)
      << refusal_of(*a_, receipt);
  const auto server = pg_->fetch_one(
      "SELECT i.received_quantity::text AS received, (SELECT COALESCE(SUM(l.quantity), "
      "0)::text FROM inventory_ledger l WHERE l.reference_id = i.po_id AND l.deleted_at IS "
      "NULL) AS came_in FROM purchase_order_items i WHERE i.id = $1::uuid",
      {db::Value::text(line)});
  EXPECT_EQ(server.text("received"), "8.0000");
  EXPECT_EQ(server.text("came_in"), "8.0000");
}

// A purchase order line of 10 received, synced to both devices: A sends 8
// back on a purchase return while B, not pulled, completes a supplier damage
// case of 5 of it; both push at the same instant, A's first by a hair. One
// device refuses the damage past the 2 left, and so does the server for
// pushes one after the other; at the same instant A's push holds the line
// locked under the returns' limit, which B's damage case takes too, so B's
// push waits for A's (without that lock it would have counted the line's
// returns before A's 8, and been taken: 13 of the 10 received out of stock),
// then counts them and is refused SYNC_LIMIT_CONFLICT with its figures: the
// server holds the return's 8 and nothing damaged.
TEST_F(SyncPushesAtOnce, ADamageCasePushedAsAnotherDeviceSendsTheLineBackWaitsAndIsRefused) {
  Device& a = *a_;
  Device& b = *b_;
  const auto made = purchase_order_on_both();
  if (HasFailure()) return;
  const std::string line = made.order["items"][0]["id"].get<std::string>();
  answered(
      a, "trading_receive_purchase_order",
      {{"id", made.order["id"]}, {"req", {{"items", {{{"itemId", line}, {"quantity", "10"}}}}}}});
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);
  const std::string sent_back = answered(a, "returns_create_purchase_return",
                                         {{"req",
                                           {{"supplierId", made.supplier},
                                            {"locationId", made.location},
                                            {"returnDate", "2026-03-10"},
                                            {"reason", "Wrong size"},
                                            {"items",
                                             {{{"productId", made.product},
                                               {"purchaseOrderItemId", line},
                                               {"stockQuantity", "8"}}}}}}})["id"]
                                    .get<std::string>();
  answered(a, "returns_approve_purchase_return", {{"id", sent_back}});
  answered(a, "returns_close_purchase_return", {{"id", sent_back}});
  const std::string damage = answered(b, "returns_create_damage_case",
                                      {{"req",
                                        {{"kind", "supplier"},
                                         {"locationId", made.location},
                                         {"purchaseOrderId", made.order["id"]},
                                         {"supplierId", made.supplier},
                                         {"damageDate", "2026-03-05"},
                                         {"reason", "Crushed in transit"},
                                         {"items",
                                          {{{"productId", made.product},
                                            {"stockQuantity", "5"},
                                            {"poItemId", line},
                                            {"unitCost", "3"}}}}}}})["id"]
                                 .get<std::string>();
  answered(b, "returns_complete_damage_case", {{"id", damage}});
  pushed_at_once(a, "purchase_return_items", "the return's lines", b);
  if (HasFatalFailure()) return;
  ASSERT_EQ(b.entry(damage),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  EXPECT_NE(refusal_of(b, damage).find(
                "already take 0 of the 2 received of this order line (10 received, less 8 "
                "its purchase returns take), and with this damage case they would take 5"),
            std::string::npos)
      << refusal_of(b, damage);
  const auto server = pg_->fetch_one(
      "SELECT i.damaged_quantity::text AS damaged, (SELECT COALESCE(SUM(r.stock_quantity), "
      "0)::text FROM purchase_return_items r WHERE r.purchase_order_item_id = i.id AND "
      "r.deleted_at IS NULL) AS sent_back, (SELECT COUNT(*) FROM damage_cases c WHERE c.id = "
      "$2::uuid) AS cases FROM purchase_order_items i WHERE i.id = $1::uuid",
      {db::Value::text(line), db::Value::text(damage)});
  EXPECT_EQ(server.text("damaged"), "0.0000");
  EXPECT_EQ(server.text("sent_back"), "8.0000");
  EXPECT_EQ(server.i64("cases"), 0);
}

// A gives Sami 60 % of an order's product-based commission (and takes
// another order, whose audit row its push writes last) while B gives Uzma
// 60 % of it; both push at the same instant, A's first by a hair. One device
// refuses a bill's shares past the whole of it, and so does the server for
// pushes one after the other; at the same instant A's push holds the bill
// locked, B's push waits for it (without that lock it would have counted
// the bill's shares before A's, and been taken: 120 % given), then counts
// A's 60 % and is refused SYNC_LIMIT_CONFLICT with its figures: the server
// holds Sami's 60 % alone.
TEST_F(SyncPushesAtOnce, ASharePushedAsAnotherDeviceGivesTheBillsWaitsAndIsRefused) {
  Device& a = *a_;
  Device& b = *b_;
  const auto [unit, product, location] = a_product_at_main(970, "TEA-5");
  const std::string customer = level_id(975);
  const std::string sami = level_id(976);
  const std::string uzma = level_id(977);
  a.create_customer(customer, "Bilal Traders");
  for (const auto& [id, name] : {std::pair{sami, "Sami"}, std::pair{uzma, "Uzma"}})
    a.write_captured(
        "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, $3, $3)",
        {db::Value::text(id), db::Value::text(a.tenant().to_string()), db::Value::text(name)});
  const std::string order =
      draft_sales_order(a, customer, location, product, "10", "B-5").value("id", "");
  ASSERT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);
  const auto assign = [&](Device& d, const std::string& salesman) {
    answered(d, "trading_assign_salesmen",
             {{"req",
               {{"salesOrderId", order},
                {"assignments",
                 {{{"employeeId", salesman},
                   {"commissionType", "product_based"},
                   {"commissionValue", "60"}}}}}}});
  };
  assign(a, sami);
  draft_sales_order(a, customer, location, product, "1", "B-6");
  assign(b, uzma);
  pushed_at_once(a, "audit_logs", "the audit rows", b);
  if (HasFatalFailure()) return;
  const std::string on_b =
      b.pool()
          .fetch_one("SELECT id FROM sales_order_bill_salesmen WHERE sales_order_id = $1",
                     {db::Value::text(order)})
          .text("id");
  ASSERT_EQ(b.entry(on_b),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  EXPECT_EQ(refusal_of(b, on_b),
            "Total product-based share for this bill cannot exceed 100%. Available: 40%: the "
            "server holds 60% of this bill given first on another device, and with this push it "
            "would hold 120%");
  const auto server = pg_->fetch_all(
      "SELECT employee_id::text AS salesman, commission_value::text AS share FROM "
      "sales_order_bill_salesmen WHERE sales_order_id = $1::uuid AND deleted_at IS NULL",
      {db::Value::text(order)});
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(server[0].text("salesman"), sami);
  EXPECT_EQ(server[0].text("share"), "60.0000");
}

// Two earning plans that share the profit of one product, 60 % each, made
// on A and B apart; both push at the same instant, A's first by a hair. One
// device refuses a second share past the whole, and so does the server for
// pushes one after the other; at the same instant A's push holds the
// workspace's profit claims locked, B's push waits for it (without that lock
// it would have counted the claims before A's plan, and been taken: 120 % of
// the product's profit shared out), then counts A's 60 % and is refused
// SYNC_LIMIT_CONFLICT with its figures: the server holds A's plan alone.
TEST_F(SyncPushesAtOnce, APlanPushedAsAnotherDeviceSharesTheProductsProfitWaitsAndIsRefused) {
  Device& a = *a_;
  Device& b = *b_;
  const auto [unit, product, location] = a_product_at_main(980, "TEA-6");
  const json investment = active_investment(a, "100000", "2026-01-01");
  ASSERT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);
  const std::string on_a = product_profit_share_plan(a, investment, product, "Tea A");
  const std::string on_b = product_profit_share_plan(b, investment, product, "Tea B");
  pushed_at_once(a, "audit_logs", "the audit rows", b);
  if (HasFatalFailure()) return;
  ASSERT_EQ(b.entry(on_b),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  EXPECT_EQ(refusal_of(b, on_b),
            "Total active profit share cannot exceed 100% for Tea B: the server holds 60% with "
            "Tea A given first on another device, and with this push it would hold 120%");
  const auto server = pg_->fetch_all(
      "SELECT id::text AS id FROM investment_earning_plans WHERE deleted_at IS NULL");
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(server[0].text("id"), on_a);
}

// A makes Northside Traders with the phone 0300-1234567 while B makes
// Northside Hardware with +92 300 1234567, one number written two ways;
// both push at the same instant, A's first by a hair. One device refuses
// the second, and so does the server for pushes one after the other; at the
// same instant A's push holds the phone's key locked, B's push waits for it
// (without that lock, or with one taken on the phone as written, it would
// have found no other customer with the number, and been taken), then finds
// A's customer and is refused SYNC_LIMIT_CONFLICT with the command's text:
// the server holds A's customer alone with the number.
TEST_F(SyncPushesAtOnce, ACustomerPushedAsAnotherDeviceGivesItsPhoneWaitsAndIsRefused) {
  Device& a = *a_;
  Device& b = *b_;
  ASSERT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(b.cycle(), std::nullopt);
  const auto make = [](Device& d, const std::string& name, const std::string& phone) {
    return answered(d, "trading_create_customer",
                    {{"req",
                      {{"name", name},
                       {"customerType", "retail"},
                       {"contact", {{"phone", phone}}},
                       {"creditLimit", "0"}}}})
        .value("id", "");
  };
  const std::string on_a = make(a, "Northside Traders", "0300-1234567");
  // The two customers' codes differ: only the phone meets A's.
  b.draw_document_number("customer");
  const std::string on_b = make(b, "Northside Hardware", "+92 300 1234567");
  pushed_at_once(a, "audit_logs", "the audit rows", b);
  if (HasFatalFailure()) return;
  ASSERT_EQ(b.entry(on_b),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  EXPECT_EQ(refusal_of(b, on_b).rfind("Phone already used by customer Northside Traders: ", 0), 0)
      << refusal_of(b, on_b);
  const auto server = pg_->fetch_all(
      "SELECT id::text AS id FROM customers WHERE phone IS NOT NULL AND deleted_at IS NULL");
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(server[0].text("id"), on_a);
}

// The owner's PC moves a clerk's draft order of 10 at 5 from Saddar to
// Clifton while the clerk of Saddar, through the other process, his PC not
// yet pulled, edits it to 12; both push at the same instant, the owner's
// first by a hair. One PC walls the clerk from another branch's order, and
// so does the server for pushes one after the other; at the same instant
// the owner's push holds the order locked, the clerk's push reads the order
// for the wall under the same lock, so it waits for the move (without that
// lock it would have judged the wall against the order still at Saddar,
// and only its base was left to refuse the order's row), then finds it at
// Clifton and is refused FORBIDDEN, the order and its line: the server holds
// the order at Clifton, 10 at 5.
TEST_F(SyncPushesAtOnce, AClerksEditPushedAsTheOwnerMovesItsOrderWaitsAndIsRefused) {
  Device& owner = *a_;
  owner.let_commands_reach_the_server();
  const std::string saddar = store_location(owner, "Saddar");
  const std::string clifton = store_location(owner, "Clifton");
  const std::string unit = level_id(961);
  const std::string product = level_id(962);
  const std::string customer = level_id(964);
  owner.create_unit(unit, "pcs");
  owner.create_product(product, "TEA-4", unit, level_id(963));
  owner.create_customer(customer, "Bilal Traders");
  ASSERT_EQ(owner.cycle(), std::nullopt);
  const json codes = every_code_but_the_owners(owner);
  seed({{"tenant", {{"slug", "acme"}}},
        {"roles", {{{"name", "Clerk"}, {"permissions", codes}}}},
        {"users",
         {{{"email", "clerk@acme.test"},
           {"password", "pass-clerk"},
           {"roles", {"Clerk"}},
           {"allLocations", false},
           {"defaultLocationId", saddar}}}}});
  // A process started after the clerk was made, as the other process.
  CloudStandin clerks(store_args_);
  Device clerk(clerks, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0c3");
  clerk.let_commands_reach_the_server();
  clerk.sign_in("clerk@acme.test", "pass-clerk");
  ASSERT_EQ(clerk.cycle(), std::nullopt);
  const std::string order =
      draft_sales_order(clerk, customer, saddar, product, "10", "B-4")["id"].get<std::string>();
  ASSERT_EQ(clerk.cycle(), std::nullopt);
  ASSERT_EQ(owner.cycle(), std::nullopt);
  // The order updated on `d` as `d` reads it, `change` made to the request.
  const auto update = [&](Device& d, const std::function<void(json&)>& change) {
    json req =
        sales_order_update(answered(d, "trading_get_sales_order", {{"id", order}}), json::object());
    change(req);
    answered(d, "trading_update_sales_order", {{"id", order}, {"req", req}});
  };
  update(owner, [&](json& req) { req["locationId"] = clifton; });
  update(clerk, [](json& req) { req["items"][0]["quantity"] = "12"; });
  due_now(owner);
  due_now(clerk);

  const auto met = push_at_once(owner, "audit_logs", clerk);
  ASSERT_TRUE(met.first_waited) << "the owner's push did not reach its write of the audit rows";
  EXPECT_TRUE(met.second_waited) << "the clerk's push did not wait for the owner's";
  EXPECT_EQ(owner.queue_size(), 0);
  EXPECT_EQ(clerk.entry(order), std::make_pair(std::string("failed"), std::string("FORBIDDEN")));
  EXPECT_EQ(refusal_of(clerk, order),
            "The server holds this row of sales orders at another branch than yours. You can "
            "only create records for your own branch.");
  const auto queued = clerk.pool().fetch_all(
      "SELECT table_name, status, COALESCE(last_error_code, '') AS code FROM sync_outbox");
  EXPECT_FALSE(queued.empty());
  for (const auto& r : queued)
    EXPECT_EQ(r.text("status") + " " + r.text("code"), "failed FORBIDDEN") << r.text("table_name");
  const auto server = pg_->fetch_one(
      "SELECT o.location_id::text AS at, o.total_amount::text AS total, i.stock_quantity::text AS "
      "quantity FROM sales_orders o JOIN sales_order_items i ON i.so_id = o.id AND i.deleted_at "
      "IS NULL WHERE o.id = $1::uuid",
      {db::Value::text(order)});
  EXPECT_EQ(server.text("at"), clifton);
  EXPECT_EQ(server.text("total"), "50.0000");
  EXPECT_EQ(server.text("quantity"), "10.0000");
}

// A clerk bound to Saddar is moved to Clifton by the owner through one
// process while his PC, not yet told, pushes an edit of a Saddar order
// through another. One device walls a clerk from another branch's records,
// and so does the server for a push after the move; at the same instant the
// owner's save holds the clerk's user row, the clerk's push reads his branch
// from that row under its lock, so it waits for the move (without that lock,
// or reading the branch the clerk's own process held from its start, it judged
// him at Saddar for as long as that process ran, and took the edit), then
// finds him at Clifton and is refused FORBIDDEN: the server holds the order
// at Saddar, 10 at 5.
TEST_F(SyncPushesAtOnce, AClerksPushAsTheOwnerMovesHimWaitsAndIsJudgedAtHisNewBranch) {
  Device& owner = *a_;
  owner.let_commands_reach_the_server();
  const std::string saddar = store_location(owner, "Saddar");
  const std::string clifton = store_location(owner, "Clifton");
  const std::string unit = level_id(981);
  const std::string product = level_id(982);
  const std::string customer = level_id(984);
  owner.create_unit(unit, "pcs");
  owner.create_product(product, "TEA-5", unit, level_id(983));
  owner.create_customer(customer, "Bilal Traders");
  ASSERT_EQ(owner.cycle(), std::nullopt);
  const json codes = every_code_but_the_owners(owner);
  seed({{"tenant", {{"slug", "acme"}}},
        {"roles", {{{"name", "Clerk"}, {"permissions", codes}}}},
        {"users",
         {{{"email", "clerk@acme.test"},
           {"password", "pass-clerk"},
           {"roles", {"Clerk"}},
           {"allLocations", false},
           {"defaultLocationId", saddar}}}}});
  // A process started after the clerk was made, as the other process.
  CloudStandin clerks(store_args_);
  Device clerk(clerks, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0c3");
  clerk.sign_in("clerk@acme.test", "pass-clerk");
  ASSERT_EQ(clerk.cycle(), std::nullopt);
  const std::string order =
      draft_sales_order(clerk, customer, saddar, product, "10", "B-5")["id"].get<std::string>();
  ASSERT_EQ(clerk.cycle(), std::nullopt);
  ASSERT_EQ(clerk.queue_size(), 0);
  json req = sales_order_update(answered(clerk, "trading_get_sales_order", {{"id", order}}),
                                json::object());
  req["items"][0]["quantity"] = "12";
  answered(clerk, "trading_update_sales_order", {{"id", order}, {"req", req}});
  due_now(clerk);
  ASSERT_EQ(owner.cycle(), std::nullopt);
  json user;
  for (const auto& u : answered(owner, "foundation_list_users", {{"filter", json::object()}}))
    if (u["email"] == "clerk@acme.test") user = u;
  ASSERT_TRUE(user.is_object());

  // The owner's save reaches its write of the sessions, which the test
  // holds, with the clerk's row written; the clerk's push comes then.
  std::future<Answered> moved;
  std::future<std::optional<std::string>> pushed;
  bool first_waited = false;
  bool second_waited = false;
  {
    auto hold = pg_->begin(db::TransactionMode::Immediate);
    hold.execute("LOCK TABLE standin_sessions IN EXCLUSIVE MODE");
    moved = std::async(std::launch::async, [&] {
      return owner.command("foundation_update_user", {{"id", user["id"]},
                                                      {"patch", {{"defaultLocationId", clifton}}},
                                                      {"version", user["version"]}});
    });
    first_waited = until([&] { return waiting() >= 1; });
    if (first_waited) {
      pushed = std::async(std::launch::async, [&] { return clerk.cycle(); });
      const auto done = [&] {
        return pushed.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      };
      second_waited = until([&] { return waiting() >= 2 || done(); }) && !done();
    }
    hold.commit();
  }
  const Answered answer = moved.get();
  EXPECT_TRUE(answer.ok) << answer.json_text;
  ASSERT_TRUE(first_waited) << "the owner's save did not reach its write of the sessions";
  EXPECT_TRUE(second_waited) << "the clerk's push did not wait for the owner's save";
  EXPECT_EQ(pushed.get(), std::nullopt);
  EXPECT_EQ(pg_->fetch_one("SELECT default_location_id::text AS at FROM users WHERE id = $1::uuid",
                           {db::Value::text(user["id"].get<std::string>())})
                .text("at"),
            clifton);
  const auto server = pg_->fetch_one(
      "SELECT o.location_id::text AS at, o.total_amount::text AS total, i.stock_quantity::text AS "
      "quantity FROM sales_orders o JOIN sales_order_items i ON i.so_id = o.id AND i.deleted_at "
      "IS NULL WHERE o.id = $1::uuid",
      {db::Value::text(order)});
  EXPECT_EQ(server.text("at"), saddar);
  EXPECT_EQ(server.text("total"), "50.0000");
  EXPECT_EQ(server.text("quantity"), "10.0000");
  ASSERT_EQ(clerk.entry(order), std::make_pair(std::string("failed"), std::string("FORBIDDEN")));
  EXPECT_EQ(refusal_of(clerk, order),
            "The server holds this row of sales orders at another branch than yours. You can "
            "only create records for your own branch.");
}

// A payroll run of Sami's March made, approved and paid on A and on B apart;
// B's push is taken through the second process, then A's, through the
// first, is refused SYNC_LIMIT_CONFLICT, the run with its items and its
// payment's money. The run sent again without its items (as a PC whose
// queue lost them sends it) is refused as it was, through the process that
// refused it and through the other alike: what a process refused is kept in
// the database, in the push's transaction, where any process judges the
// record sent again (kept in the refusing process alone, the other took the
// run, two runs of Sami's March on the server).
TEST_F(SyncPushesAtOnce, ARunRefusedThroughOneProcessIsRefusedAgainThroughAnother) {
  Device& a = *a_;
  Device& b = *b_;
  const std::string sami = level_id(991);
  a.write_captured(
      "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'Sami', 'Sami')",
      {db::Value::text(sami), db::Value::text(a.tenant().to_string())});
  ASSERT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(b.cycle(), std::nullopt);
  const auto version_of = [](Device& d, const std::string& run) {
    return d.pool()
        .fetch_one("SELECT version FROM payroll_runs WHERE id = $1", {db::Value::text(run)})
        .i64("version");
  };
  // A run of Sami's March on `d`, approved and paid: its id.
  const auto paid_run = [&](Device& d) {
    const std::string run = answered(d, "finance_create_payroll_run",
                                     {{"req",
                                       {{"periodStart", "2026-03-01"},
                                        {"periodEnd", "2026-03-31"},
                                        {"payDate", "2026-04-01"},
                                        {"items",
                                         {{{"userId", sami},
                                           {"grossAmount", "27000"},
                                           {"allowancesAmount", "0"},
                                           {"deductionsAmount", "0"},
                                           {"advanceDeductionAmount", "0"},
                                           {"netAmount", "27000"}}}}}}})["id"]
                                .get<std::string>();
    answered(d, "finance_approve_payroll_run", {{"id", run}, {"version", version_of(d, run)}});
    answered(d, "finance_pay_payroll_run", {{"id", run}, {"version", version_of(d, run)}});
    return run;
  };
  const std::string on_a = paid_run(a);
  const std::string on_b = paid_run(b);
  due_now(b);
  ASSERT_EQ(b.cycle(), std::nullopt);
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.entry(on_a),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  const std::string text = refusal_of(a, on_a);
  const auto live_runs = [&] {
    std::vector<std::string> out;
    for (const auto& r : pg_->fetch_all(
             "SELECT id::text AS id FROM payroll_runs WHERE deleted_at IS NULL ORDER BY id"))
      out.push_back(r.text("id"));
    return out;
  };
  ASSERT_EQ(live_runs(), std::vector<std::string>{on_b});
  for (const CloudStandin* process : {&standin_, other_.get()}) {
    SCOPED_TRACE(process == &standin_ ? "through the refusing process" : "through the other");
    EXPECT_TRUE(refused_as(sent_again_alone(*process, a, on_a), "SYNC_LIMIT_CONFLICT", text));
    EXPECT_EQ(live_runs(), std::vector<std::string>{on_b});
  }
}

// A purchase order of 10 into Main, synced to both devices; A deletes Main
// while B receives 4 of the line into it. A's delete is taken through the
// first process, then B's receipt, through the second, is refused
// SYNC_PARENT_DELETED, its stock movement with the order and its line, one
// step. The order sent again without the rest of its step is refused as it
// was, through the process that refused it and through the other alike (kept
// in the refusing process alone, the other took the order's row without its
// line and its stock).
TEST_F(SyncPushesAtOnce, AStepRefusedThroughOneProcessIsRefusedAgainThroughAnother) {
  Device& a = *a_;
  Device& b = *b_;
  const auto on_both = purchase_order_on_both();
  ASSERT_FALSE(HasFailure());
  const json& order = on_both.order;
  const std::string id = order["id"].get<std::string>();
  answered(a, "inv_delete_location", {{"id", on_both.location}});
  answered(b, "trading_receive_purchase_order",
           {{"id", id},
            {"req", {{"items", {{{"itemId", order["items"][0]["id"]}, {"quantity", "4"}}}}}}});
  due_now(a);
  ASSERT_EQ(a.cycle(), std::nullopt);
  due_now(b);
  ASSERT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(b.entry(id), std::make_pair(std::string("failed"), std::string("SYNC_PARENT_DELETED")));
  const std::string text = refusal_of(b, id);
  // The server's order: its version, status and what its line received.
  const auto received = [&] {
    return pg_
        ->fetch_one(
            "SELECT o.version::text || ' ' || o.status::text || ' ' || "
            "i.received_quantity::text AS r FROM purchase_orders o JOIN purchase_order_items i ON "
            "i.po_id = o.id WHERE o.id = $1::uuid",
            {db::Value::text(id)})
        .text("r");
  };
  const std::string before = received();

  for (const CloudStandin* process : {other_.get(), &standin_}) {
    SCOPED_TRACE(process == other_.get() ? "through the refusing process" : "through the other");
    EXPECT_TRUE(refused_as(sent_again_alone(*process, b, id), "SYNC_PARENT_DELETED", text));
    EXPECT_EQ(received(), before);
  }
}

// The owner moves a Saddar clerk to Clifton through the first process, after
// a second process started (and after the owner signed in again on another
// PC through the first); the clerk then signs in through the second. Each
// process saves only what it changed: the clerk's sign-in writes his new
// session, and leaves the move and the owner's sessions as they are (the
// second process wrote back the copy it read at its start: the clerk at
// Saddar again, and the sessions made through the first deleted).
TEST_F(SyncPushesAtOnce, AnOwnersMoveThroughOneProcessStandsWhenAnotherSavesASignIn) {
  Device& owner = *a_;
  owner.let_commands_reach_the_server();
  const std::string saddar = store_location(owner, "Saddar");
  const std::string clifton = store_location(owner, "Clifton");
  ASSERT_EQ(owner.cycle(), std::nullopt);
  seed({{"tenant", {{"slug", "acme"}}},
        {"roles", {{{"name", "Clerk"}, {"permissions", every_code_but_the_owners(owner)}}}},
        {"users",
         {{{"email", "clerk@acme.test"},
           {"password", "pass-clerk"},
           {"roles", {"Clerk"}},
           {"allLocations", false},
           {"defaultLocationId", saddar}}}}});
  ASSERT_EQ(owner.cycle(), std::nullopt);
  CloudStandin clerks(store_args_);
  Device again(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0d4");
  again.sign_in("owner@acme.test", "pass-owner");
  json user;
  for (const auto& u : answered(owner, "foundation_list_users", {{"filter", json::object()}}))
    if (u["email"] == "clerk@acme.test") user = u;
  ASSERT_TRUE(user.is_object());
  answered(owner, "foundation_update_user",
           {{"id", user["id"]},
            {"patch", {{"defaultLocationId", clifton}}},
            {"version", user["version"]}});
  const auto sessions = [&] {
    std::set<std::string> out;
    for (const auto& r : pg_->fetch_all("SELECT id::text AS id FROM standin_sessions"))
      out.insert(r.text("id"));
    return out;
  };
  const std::set<std::string> before = sessions();
  const auto clerk_at = [&] {
    return pg_
        ->fetch_one("SELECT default_location_id::text AS at FROM users WHERE id = $1::uuid",
                    {db::Value::text(user["id"].get<std::string>())})
        .text("at");
  };
  ASSERT_EQ(clerk_at(), clifton);

  Device clerk(clerks, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0c3");
  clerk.sign_in("clerk@acme.test", "pass-clerk");
  EXPECT_EQ(clerk_at(), clifton);
  const std::set<std::string> after = sessions();
  EXPECT_EQ(after.size(), before.size() + 1);
  for (const auto& id : before) EXPECT_TRUE(after.contains(id)) << "session " << id << " deleted";
  // Both owner's PCs, signed in through the first process, still sync.
  EXPECT_EQ(owner.cycle(), std::nullopt);
  EXPECT_EQ(again.cycle(), std::nullopt);
}

// A clerk whose role grants customers' creation makes a customer; as his PC
// pushes it through the second process, the owner takes the grant away
// through the first. The owner's save holds the clerk's user row while it
// writes the grants; the clerk's push reads his grants after that row's
// lock, in its transaction, so it waits for the save and is refused
// FORBIDDEN, no customer on the server (judged by the grants the second
// process read at its start, the customer was taken).
TEST_F(SyncPushesAtOnce, AClerksPushAsTheOwnerTakesHisGrantAwayWaitsAndIsRefused) {
  Device& owner = *a_;
  owner.let_commands_reach_the_server();
  seed({{"tenant", {{"slug", "acme"}}},
        {"roles",
         {{{"name", "Clerk"},
           {"permissions", {"customer:read", "customer:list", "customer:create"}}}}},
        {"users",
         {{{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Clerk"}}}}}});
  CloudStandin clerks(store_args_);
  Device clerk(clerks, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0c3");
  clerk.sign_in("clerk@acme.test", "pass-clerk");
  ASSERT_EQ(clerk.cycle(), std::nullopt);
  const std::string customer = level_id(985);
  clerk.create_customer(customer, "Bilal Traders");
  due_now(clerk);
  ASSERT_EQ(owner.cycle(), std::nullopt);
  std::string role;
  for (const auto& r : answered(owner, "foundation_list_roles"))
    if (r["name"] == "Clerk") role = r["id"].get<std::string>();
  ASSERT_FALSE(role.empty());

  std::future<Answered> taken;
  std::future<std::optional<std::string>> pushed;
  bool first_waited = false;
  bool second_waited = false;
  {
    auto hold = pg_->begin(db::TransactionMode::Immediate);
    hold.execute("LOCK TABLE standin_sessions IN EXCLUSIVE MODE");
    taken = std::async(std::launch::async, [&] {
      return owner.command("foundation_revoke_permission",
                           {{"roleId", role}, {"permissionCode", "customer:create"}});
    });
    first_waited = until([&] { return waiting() >= 1; });
    if (first_waited) {
      pushed = std::async(std::launch::async, [&] { return clerk.cycle(); });
      const auto done = [&] {
        return pushed.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      };
      second_waited = until([&] { return waiting() >= 2 || done(); }) && !done();
    }
    hold.commit();
  }
  const Answered answer = taken.get();
  EXPECT_TRUE(answer.ok) << answer.json_text;
  ASSERT_TRUE(first_waited) << "the owner's save did not reach its write of the sessions";
  EXPECT_TRUE(second_waited) << "the clerk's push did not wait for the owner's save";
  EXPECT_EQ(pushed.get(), std::nullopt);
  ASSERT_EQ(clerk.entry(customer), std::make_pair(std::string("failed"), std::string("FORBIDDEN")));
  EXPECT_EQ(pg_->fetch_one("SELECT COUNT(*) AS n FROM customers WHERE id = $1::uuid",
                           {db::Value::text(customer)})
                .i64("n"),
            0);
}

// B, signed in through the second process, is signed out by the owner's
// other PC through the first: the session the second process is asked
// about is the one the database holds, so B's next sync is refused there
// (the second process honoured its own copy of the session, and B synced
// on; the first did not even list it).
TEST_F(SyncPushesAtOnce, ASessionEndedThroughOneProcessEndsThroughAnother) {
  Device& a = *a_;
  Device& b = *b_;
  a.let_commands_reach_the_server();
  ASSERT_EQ(b.cycle(), std::nullopt);
  std::string other;
  for (const auto& s : answered(a, "foundation_list_sessions"))
    if (!s.value("isCurrent", false)) other = s["id"].get<std::string>();
  ASSERT_FALSE(other.empty()) << "the first process does not list B's session";
  answered(a, "foundation_revoke_session", {{"sessionId", other}});
  EXPECT_NE(b.cycle(), std::nullopt);
  EXPECT_EQ(a.cycle(), std::nullopt);
}

// A PC signed in through the second process is signed out by the owner's
// other PC through the first while it turns its refresh token through the
// second, which saves the session's new tokens and last-used time: the
// owner's save holds the session's end unwritten, the refresh, having read
// the session live, waits for it and saves after it. A save writes only what
// it changed of a session, and nothing over a session ended, so the PC's
// session stays ended through either process (the second wrote its whole
// copy of the session back, live, and the PC synced on).
TEST_F(SyncPushesAtOnce, ASessionEndedThroughOneProcessStaysEndedAsAnotherSavesItsUse) {
  Device& a = *a_;
  a.let_commands_reach_the_server();
  httplib::Client http(other_->host(), other_->port());
  http.set_read_timeout(30, 0);
  const std::string device = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0f7";
  const Answer signed_in = answer(http.Post("/v1/auth/login",
                                            json{{"email", "owner@acme.test"},
                                                 {"password", "pass-owner"},
                                                 {"deviceName", "Till PC"},
                                                 {"deviceId", device},
                                                 {"platform", "windows"}}
                                                .dump(),
                                            "application/json"));
  ASSERT_EQ(signed_in.status, 200) << signed_in.text;
  const std::string refresh = signed_in.body["data"]["refreshToken"].get<std::string>();
  std::string till;
  for (const auto& s : answered(a, "foundation_list_sessions"))
    if (s.value("deviceName", "") == "Till PC") till = s["id"].get<std::string>();
  ASSERT_FALSE(till.empty()) << "the first process does not list the till's session";

  std::future<Answered> ended;
  std::future<Answer> turned;
  bool first_waited = false;
  bool second_waited = false;
  {
    auto hold = pg_->begin(db::TransactionMode::Immediate);
    hold.execute("LOCK TABLE standin_sessions IN EXCLUSIVE MODE");
    ended = std::async(std::launch::async, [&] {
      return a.command("foundation_revoke_session", {{"sessionId", till}});
    });
    first_waited = until([&] { return waiting() >= 1; });
    if (first_waited) {
      turned = std::async(std::launch::async, [&] {
        return answer(http.Post("/v1/auth/refresh", json{{"refreshToken", refresh}}.dump(),
                                "application/json"));
      });
      const auto done = [&] {
        return turned.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      };
      second_waited = until([&] { return waiting() >= 2 || done(); }) && !done();
    }
    hold.commit();
  }
  const Answered answer_ended = ended.get();
  EXPECT_TRUE(answer_ended.ok) << answer_ended.json_text;
  ASSERT_TRUE(first_waited) << "the owner's save did not reach its write of the sessions";
  EXPECT_TRUE(second_waited) << "the refresh did not wait for the owner's save";
  const Answer refreshed = turned.get();
  EXPECT_TRUE(pg_->fetch_one("SELECT (session ->> 'revoked')::boolean AS ended FROM "
                             "standin_sessions WHERE id = $1::uuid",
                             {db::Value::text(till)})
                  .boolean("ended"));
  EXPECT_FALSE(pg_->fetch_one("SELECT revoked_at IS NULL AS live FROM device_sessions WHERE id = "
                              "$1::uuid",
                              {db::Value::text(till)})
                   .boolean("live"));
  // Whichever tokens the till holds now, neither process takes them.
  std::vector<std::string> tokens = {signed_in.body["data"]["accessToken"].get<std::string>()};
  if (refreshed.status == 200)
    tokens.push_back(refreshed.body["data"]["accessToken"].get<std::string>());
  for (const CloudStandin* process : {other_.get(), &standin_}) {
    httplib::Client through(process->host(), process->port());
    for (const auto& token : tokens) {
      const Answer pulled = answer(through.Post(
          "/v1/sync/pull", bearer(token), json{{"since_version", 0}}.dump(), "application/json"));
      EXPECT_EQ(pulled.status, 401) << "the ended session still syncs";
    }
  }
  EXPECT_EQ(a.cycle(), std::nullopt);
}

// A's rename of a customer is taken through the first process and its answer
// lost; A sends it again, built on the same base, through a second process.
// The push that last wrote a row is kept in the database, so the second
// process takes it as the first would, A's own change sent again, not a
// conflict with itself (kept in the first process alone, the second
// answered it a conflict with the row A wrote); another device's change on
// that base is still a conflict.
TEST_F(SyncPushesAtOnce, AChangeSentAgainThroughAnotherProcessIsTakenAsItsOwnRetry) {
  Device& a = *a_;
  const std::string customer = level_id(986);
  a.create_customer(customer, "Bilal Traders");
  ASSERT_EQ(a.cycle(), std::nullopt);
  const std::int64_t base =
      a.pool()
          .fetch_one("SELECT version FROM customers WHERE id = $1", {db::Value::text(customer)})
          .i64("version");
  answered(a, "trading_update_customer",
           {{"id", customer}, {"req", {{"name", "Bilal & Sons"}, {"version", base}}}});
  const auto sent = a.pool().fetch_one(
      "SELECT table_name, action, base_version, data_json FROM sync_outbox WHERE record_id = $1",
      {db::Value::text(customer)});
  ASSERT_EQ(sent.i64("base_version"), base);
  // The change pushed through `process` with the access token `token`: its result.
  const auto push = [&](const CloudStandin& process, const std::string& token) {
    httplib::Client http(process.host(), process.port());
    http.set_read_timeout(30, 0);
    const json change = {{"change_id", domain::shared::Uuid::new_v4().to_string()},
                         {"table", sent.text("table_name")},
                         {"id", customer},
                         {"action", sent.text("action")},
                         {"base_version", base},
                         {"data", json::parse(sent.text("data_json"))}};
    const Answer pushed =
        answer(http.Post("/v1/sync/push", bearer(token),
                         json{{"changes", json::array({change})}}.dump(), "application/json"));
    EXPECT_EQ(pushed.status, 200) << pushed.text;
    return pushed.status == 200 ? pushed.body["data"]["results"][0] : json();
  };
  const auto sign_in = [&](const CloudStandin& process, const std::string& device) {
    httplib::Client http(process.host(), process.port());
    const Answer signed_in = answer(http.Post("/v1/auth/login",
                                              json{{"email", "owner@acme.test"},
                                                   {"password", "pass-owner"},
                                                   {"deviceName", "Test PC"},
                                                   {"deviceId", device},
                                                   {"platform", "windows"}}
                                                  .dump(),
                                              "application/json"));
    EXPECT_EQ(signed_in.status, 200) << signed_in.text;
    return signed_in.status == 200 ? signed_in.body["data"]["accessToken"].get<std::string>()
                                   : std::string();
  };
  const std::string pc = sign_in(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0e5");
  const std::string another = sign_in(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0e6");
  // A process started once both are signed in, which knows their sessions.
  CloudStandin later(store_args_);
  const json first = push(standin_, pc);
  ASSERT_EQ(first.value("status", json()), "accepted") << first.dump();
  const json again = push(later, pc);
  EXPECT_EQ(again.value("status", json()), "accepted") << again.dump();
  const json others = push(later, another);
  EXPECT_EQ(others.value("status", json()), "conflict") << others.dump();
  EXPECT_EQ(
      pg_->fetch_one("SELECT name FROM customers WHERE id = $1::uuid", {db::Value::text(customer)})
          .text("name"),
      "Bilal & Sons");
}

// A salary advance is cancelled on A while B pays a run recovering 3,000 of
// it; both push at the same instant, A's first by a hair. One device pays no
// run recovering a cancelled advance, and so does the server for pushes one
// after the other; at the same instant A's push holds the advance (the line
// its recoveries take of) locked, B's payment waits for it, then finds the
// advance cancelled and is refused SYNC_STATE_CONFLICT, its run with it: the
// advance is cancelled with 5,000 outstanding, nothing recovered, the run
// approved.
TEST_F(SyncPushesAtOnce, ARecoveryPushedAsAnotherDeviceCancelsItsAdvanceWaitsAndIsRefused) {
  const auto [advance, run] = advance_cancelled_on_a_and_recovered_on_b();
  if (HasFailure()) return;
  const auto met = push_at_once(*a_, "audit_logs", *b_);
  ASSERT_TRUE(met.first_waited) << "A's push did not reach its write of the audit rows";
  EXPECT_TRUE(met.second_waited) << "B's push did not wait for A's";
  EXPECT_EQ(a_->queue_size(), 0);
  ASSERT_EQ(b_->entry(run),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_EQ(refusal_of(*b_, run),
            "The server holds this salary advance cancelled: another device moved it on first, "
            "and a cancelled salary advance takes no recoveries");
  EXPECT_EQ(server_advance(advance, run),
            std::make_tuple(std::string("cancelled"), std::string("5000.0000"), std::int64_t{0},
                            std::string("approved")));
}

// The other order: B's payment first by a hair. Its push holds the advance
// locked, A's cancel waits for it, then counts B's recovery and is refused
// SYNC_STATE_CONFLICT with the command's text: the advance stands with
// 2,000 outstanding, the run paid.
TEST_F(SyncPushesAtOnce, AnAdvanceCancelledAsAnotherDevicePushesItsRecoveryWaitsAndIsRefused) {
  const auto [advance, run] = advance_cancelled_on_a_and_recovered_on_b();
  if (HasFailure()) return;
  const auto met = push_at_once(*b_, "audit_logs", *a_);
  ASSERT_TRUE(met.first_waited) << "B's push did not reach its write of the audit rows";
  EXPECT_TRUE(met.second_waited) << "A's push did not wait for B's";
  EXPECT_EQ(b_->queue_size(), 0);
  ASSERT_EQ(a_->entry(advance),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_EQ(refusal_of(*a_, advance),
            "advance can only be cancelled before any recovery is posted");
  EXPECT_EQ(server_advance(advance, run),
            std::make_tuple(std::string("partially_recovered"), std::string("2000.0000"),
                            std::int64_t{1}, std::string("paid")));
}

// Sami (paid a monthly 30,000) given an advance of 3,000 and then one of
// 4,000, each recovered 1,000 a month, and January's run deducting 1,000,
// approved: all synced on both devices. A cancels the first advance and
// pays the run, recovering its 1,000 of the second; B pays the run too,
// recovering the 1,000 of the first. Both push at the same instant, one
// first by a hair. The two recoveries have ids of their own and name
// advances of their own, so the paid-once judgement locks no link of them
// in common; the run orders them: each payment moves it to paid and pays
// it, a push holds the run's row and its payments locked from before its
// judging until it commits, and the later push waits for the earlier and
// is judged against what it wrote, as if the two had come one after the
// other. The run is paid once: B's push first, A's cancel is refused (the first
// advance is recovered) and its payment with it SYNC_LIMIT_CONFLICT in the
// paid-once words; A's first, B's recovery of the cancelled advance is
// refused with its payment SYNC_STATE_CONFLICT. Either way the server
// holds one recovery of the run's item and one payment of the run.
TEST_F(SyncPushesAtOnce, ARunPaidAsAnotherDevicePaysItWaitsAndIsRefused) {
  run_paid_on_both_at_once(true);
}
TEST_F(SyncPushesAtOnce, ARunPaidAsAnotherDeviceCancelsAnAdvanceAndPaysItWaitsAndIsRefused) {
  run_paid_on_both_at_once(false);
}

// 100 pieces at Main, synced to both devices: B sells 2 while A counts the
// shelf at 98 and sets it so, from its 100; both push at the same instant,
// B's first by a hair. The server refuses a count set from a stock another
// device changed first for pushes one after the other; at the same instant
// B's push holds the stock of the product there locked, A's push waits for
// it, then counts B's 2 and is refused SYNC_STATE_CONFLICT with its
// figures: the server holds 98, the sale's 2 out and no count.
TEST_F(SyncPushesAtOnce, ACountPushedAsAnotherDeviceSellsTheStockWaitsAndIsRefused) {
  Device& a = *a_;
  Device& b = *b_;
  const auto tenant = db::Value::text(a.tenant().to_string());
  const auto [unit, product, location] = a_product_at_main(970, "TEA-5");
  a.write_captured(
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
      {db::Value::text(level_id(975)), tenant, db::Value::text(product), db::Value::text(location),
       db::Value::text(a.user().to_string())});
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(b.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);
  for (Device* d : {&a, &b})
    d->pool().execute(
        "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
        "quantity_reserved) VALUES ($1, $2, $3, $4, '100', '0') ON CONFLICT DO NOTHING",
        {db::Value::text(level_id(976)), tenant, db::Value::text(product),
         db::Value::text(location)});
  const auto adjusted = [&](Device& d, const char* type, const char* quantity) {
    return answered(d, "inv_create_adjustment",
                    {{"req",
                      {{"productId", product},
                       {"locationId", location},
                       {"adjustmentType", type},
                       {"quantity", quantity},
                       {"unitId", unit},
                       {"auditNote", "shelf"}}}});
  };
  adjusted(b, "remove", "2");
  const json count = adjusted(a, "set", "98");
  pushed_at_once(b, "inventory_ledger", "the stock", a);
  if (HasFatalFailure()) return;
  namespace limits = domain::shared::limits;
  for (const char* key : {"id", "ledgerEntryId"}) {
    const std::string record = count.value(key, "");
    ASSERT_EQ(a.entry(record),
              std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
    EXPECT_EQ(refusal_of(a, record),
              limits::set_from_refusal(limits::kStockSetFromCount, "100", "98"));
  }
  EXPECT_EQ(pg_->fetch_one("SELECT SUM(quantity)::text AS n FROM inventory_ledger WHERE "
                           "product_id = $1::uuid AND location_id = $2::uuid AND deleted_at IS "
                           "NULL",
                           {db::Value::text(product), db::Value::text(location)})
                .text("n"),
            "98.0000");
}

// Sami earned 12.00 of commission, and December's run (made on A) and
// January's (made on B) were both generated before either was paid, each
// item carrying the 12.00; A pays December while B pays January, and both
// push at the same instant, A's first by a hair. One device refuses paying
// a commission already paid, and so does the server for pushes one after
// the other; at the same instant B's push waits for A's (the entry is
// linked under a lock of its own, and Sami's runs under his), then finds
// the entry paid by December and is refused SYNC_LIMIT_CONFLICT with its
// step: the server holds December paid, January approved, one payment and
// the entry linked to December.
TEST_F(SyncPushesAtOnce, ACommissionPaidAsAnotherDevicePaysItWaitsAndIsRefused) {
  Device& a = *a_;
  Device& b = *b_;
  const auto [unit, product, location] = a_product_at_main(970, "TEA-5");
  const std::string customer = level_id(975);
  const std::string sami = level_id(976);
  const std::string tenant = a.tenant().to_string();
  a.create_customer(customer, "Bilal Traders");
  a.write_captured(
      "INSERT INTO employees (id, tenant_id, code, full_name, base_rate, pay_type) VALUES ($1, "
      "$2, 'Sami', 'Sami', '30000', 'monthly')",
      {db::Value::text(sami), db::Value::text(tenant)});
  const std::string order =
      draft_sales_order(a, customer, location, product, "10", "B-5").value("id", "");
  answered(a, "trading_assign_salesmen",
           {{"req",
             {{"salesOrderId", order},
              {"assignments",
               {{{"employeeId", sami},
                 {"commissionType", "fixed_amount"},
                 {"commissionValue", "12"}}}}}}});
  const std::string assignment =
      a.pool()
          .fetch_one("SELECT id FROM sales_order_bill_salesmen WHERE sales_order_id = $1",
                     {db::Value::text(order)})
          .text("id");
  const std::string entry = level_id(977);
  a.write_captured(
      "INSERT INTO commission_entries (id, tenant_id, sales_order_bill_salesmen_id, employee_id, "
      "sales_order_id, amount, entry_type, earned_at) VALUES ($1, $2, $3, $4, $5, '12', "
      "'earned', '2026-12-10T10:00:00.000Z')",
      {db::Value::text(entry), db::Value::text(tenant), db::Value::text(assignment),
       db::Value::text(sami), db::Value::text(order)});
  ASSERT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(b.cycle(), std::nullopt);
  const auto generated = [&](Device& d, const std::string& start, const std::string& end) {
    const json run =
        answered(d, "finance_generate_payroll_run",
                 {{"req", {{"periodStart", start}, {"periodEnd", end}, {"payDate", end}}}});
    answered(d, "finance_approve_payroll_run", {{"id", run["id"]}, {"version", run["version"]}});
    return run["id"].get<std::string>();
  };
  const auto synced = [&] {
    for (Device* d : {&a, &b, &a}) {
      due_now(*d);
      ASSERT_EQ(d->cycle(), std::nullopt);
    }
  };
  const std::string december = generated(a, "2026-12-01", "2026-12-31");
  synced();
  const std::string january = generated(b, "2027-01-01", "2027-01-31");
  synced();
  ASSERT_EQ(a.queue_size(), 0);
  ASSERT_EQ(b.queue_size(), 0);
  const auto pay = [&](Device& d, const std::string& run) {
    const json held = answered(d, "finance_get_payroll_run", {{"id", run}});
    EXPECT_EQ(held["items"][0]["commissionAmount"], "12.0000") << held.dump();
    answered(d, "finance_pay_payroll_run", {{"id", run}, {"version", held["version"]}});
    return held["items"][0]["id"].get<std::string>();
  };
  const std::string december_item = pay(a, december);
  pay(b, january);
  pushed_at_once(a, "commission_entries", "the commission entries", b);
  if (HasFatalFailure()) return;
  ASSERT_EQ(b.entry(january),
            std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT")));
  EXPECT_EQ(refusal_of(b, january), domain::shared::limits::kCommissionPaidOnce.refusal);
  const auto server = pg_->fetch_one(
      "SELECT (SELECT status::text FROM payroll_runs WHERE id = $1::uuid) AS december, (SELECT "
      "status::text FROM payroll_runs WHERE id = $2::uuid) AS january, (SELECT COUNT(*) FROM "
      "transactions WHERE deleted_at IS NULL) AS payments, (SELECT payroll_item_id::text FROM "
      "commission_entries WHERE id = $3::uuid) AS paid_by",
      {db::Value::text(december), db::Value::text(january), db::Value::text(entry)});
  EXPECT_EQ(server.text("december"), "paid");
  EXPECT_EQ(server.text("january"), "approved");
  EXPECT_EQ(server.i64("payments"), 1);
  EXPECT_EQ(server.text("paid_by"), december_item);
}

// A confirmed order of 2 pieces, synced to the owner's PC and a clerk's,
// signed in through the second process. The clerk cancels it on his PC, and
// before it syncs the owner takes "sales_order:cancel" from his role and
// cancels the order himself; both push at the same instant, the owner's by
// a hair. The clerk's push waits for the owner's, whose lock on the order
// it needs before its move is judged, and is judged against what the
// owner's wrote: the order already cancelled, the clerk's row moves nothing
// and meets the owner's version as the same change, which his PC takes as
// taken, as it would have were the owner's push done first. Before, the
// move was judged on the state read before the lock, the order still
// confirmed (the owner's push written but not committed), and refused
// FORBIDDEN "permission denied: requires sales_order:cancel" for a cancel
// the server held, waiting in the clerk's queue.
TEST_F(SyncPushesAtOnce, AClerksMovePushedAsTheOwnerMakesItIsJudgedOnTheOwnersState) {
  Device& owner = *a_;
  owner.let_commands_reach_the_server();
  const auto [unit, product, location] = a_product_at_main(990, "TEA-9");
  const std::string customer = level_id(995);
  owner.write_captured(
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
      {db::Value::text(level_id(996)), db::Value::text(owner.tenant().to_string()),
       db::Value::text(product), db::Value::text(location),
       db::Value::text(owner.user().to_string())});
  owner.create_customer(customer, "Bilal Traders");
  const std::string order =
      confirmed_sales_order(owner, customer, location, product, "2", "B-9")["id"];
  // Confirmed at a fraction the server prints shorter than a PC does
  // (".25" against ".250"): the clerk's copy of the order still holds the
  // same instant as the server's.
  owner.write_captured("UPDATE sales_orders SET confirmed_at = $1 WHERE id = $2",
                       {db::Value::text("2026-11-02T10:00:00.250+00:00"), db::Value::text(order)});
  ASSERT_EQ(owner.cycle(), std::nullopt);
  seed({{"tenant", {{"slug", "acme"}}},
        {"roles", {{{"name", "Clerk"}, {"permissions", every_code_but_the_owners(owner)}}}},
        {"users",
         {{{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Clerk"}}}}}});
  Device clerk(*other_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0c4");
  clerk.sign_in("clerk@acme.test", "pass-clerk");
  ASSERT_EQ(clerk.cycle(), std::nullopt);
  ASSERT_EQ(owner.cycle(), std::nullopt);
  std::string role;
  for (const auto& r : answered(owner, "foundation_list_roles"))
    if (r["name"] == "Clerk") role = r["id"].get<std::string>();
  ASSERT_FALSE(role.empty());

  answered(clerk, "trading_cancel_sales_order", {{"id", order}});
  answered(owner, "foundation_revoke_permission",
           {{"roleId", role}, {"permissionCode", "sales_order:cancel"}});
  answered(owner, "trading_cancel_sales_order", {{"id", order}});
  pushed_at_once(owner, "audit_logs", "its audit row", clerk);
  if (HasFatalFailure()) return;
  EXPECT_EQ(clerk.entry(order), std::nullopt);
  EXPECT_EQ(pg_->fetch_one("SELECT status::text AS s FROM sales_orders WHERE id = $1::uuid",
                           {db::Value::text(order)})
                .text("s"),
            "cancelled");
}

}  // namespace
}  // namespace ferrovane::testing
