// The door on two PCs apart, on both stores of the stand-in: what the owner
// takes away of a clerk's rights on his own PC, the server holds against
// what the clerk's PC queued before it heard of it, as the clerk's PC
// itself refuses it once it has pulled.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "desktop/commands/command_table.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/decimal.hpp"
#include "integration/sync/sync_device.hpp"
#include "migrations/shared/permission_seeds.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

class DoorApartTest : public StandinStoreHolder,
                      public StandinTest,
                      public ::testing::WithParamInterface<StandinStore> {
 protected:
  DoorApartTest() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  // The codes the clerk's role starts with.
  virtual json clerk_codes() const {
    return {"customer:read",      "customer:list",      "customer:create",   "customer:update",
            "customer:delete",    "supplier:read",      "supplier:list",     "supplier:create",
            "supplier:update",    "supplier:delete",    "price_level:read",  "price_level:list",
            "price_level:create", "price_level:update", "price_level:delete"};
  }

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"roles", {{{"name", "Clerk"}, {"permissions", clerk_codes()}}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}},
            {{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Clerk"}}}}}});
    owner_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    clerk_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2");
    owner_->sign_in("owner@acme.test", "pass-owner");
    owner_->let_commands_reach_the_server();
    clerk_->sign_in("clerk@acme.test", "pass-clerk");
    clerk_->let_commands_reach_the_server();
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    for (const auto& r : answered(*owner_, "foundation_list_roles"))
      if (r["name"] == "Clerk") role_ = r["id"].get<std::string>();
    ASSERT_FALSE(role_.empty());
  }

  void grant(const std::string& code, bool on) {
    answered(*owner_, on ? "foundation_grant_permission" : "foundation_revoke_permission",
             {{"roleId", role_}, {"permissionCode", code}});
    ASSERT_EQ(owner_->cycle(), std::nullopt);
  }

  std::unique_ptr<Device> owner_;
  std::unique_ptr<Device> clerk_;
  std::string role_;
};

// The clerk deletes a customer, a supplier or a price level on his PC while
// his role may, and before his PC syncs the owner takes a right from his
// role on his own PC. The right to delete taken, the server refuses the
// delete FORBIDDEN and keeps the record live, the refusal waiting in his
// queue with its code; another right of the table taken, the delete goes.
// Before, any write right of the table let a delete through, so a clerk
// whose role had lost the right to delete customers deleted them from a PC
// that had not yet heard of it.
TEST_P(DoorApartTest, ADeleteQueuedBeforeTheRightToDeleteWasTakenIsRefused) {
  const struct {
    const char* table;
    const char* taken;
    bool refused;
  } cases[] = {
      {"customers", "customer:delete", true},
      {"suppliers", "supplier:delete", true},
      {"price_levels", "price_level:delete", true},
      {"customers", "customer:update", false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + ", " + c.taken + " taken");
    const std::string table = c.table;
    const std::string name = "Bilal Traders " + std::to_string(++round);
    json made;
    if (table == "customers")
      made = answered(*owner_, "trading_create_customer",
                      {{"req",
                        {{"name", name},
                         {"customerType", "retail"},
                         {"contact", json::object()},
                         {"creditLimit", "0"}}}});
    else if (table == "suppliers")
      made = answered(*owner_, "trading_create_supplier",
                      {{"req",
                        {{"name", name},
                         {"contact", json::object()},
                         {"paymentTermsDays", 30},
                         {"currencyCode", "PKR"}}}});
    else
      made = answered(*owner_, "catalog_create_price_level",
                      {{"req",
                        {{"name", name},
                         {"slug", "trade-" + std::to_string(round)},
                         {"priority", round},
                         {"isDefault", false}}}});
    const std::string id = made["id"].get<std::string>();
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    ASSERT_EQ(clerk_->cycle(), std::nullopt);

    answered(*clerk_,
             table == "customers"   ? "trading_delete_customer"
             : table == "suppliers" ? "trading_delete_supplier"
                                    : "catalog_delete_price_level",
             {{"id", id}});
    grant(c.taken, false);
    (void)clerk_->cycle();

    const auto held = server_rows_of(get("/__standin/sync/rows").body, c.table, {});
    ASSERT_TRUE(held.contains(id));
    EXPECT_EQ(held.at(id)["deleted"], !c.refused);
    if (c.refused) {
      const auto entry = clerk_->entry(id);
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(entry->second, "FORBIDDEN");
    } else {
      EXPECT_EQ(clerk_->entry(id), std::nullopt);
    }
    grant(c.taken, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, DoorApartTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

// A clerk whose role holds every right but the owner's, in a workspace of
// one product with 100 pieces at Main, an empty second branch, a blend made
// of the product, a customer, a supplier and an employee.
class MovesApartTest : public DoorApartTest {
 protected:
  json clerk_codes() const override {
    json codes = json::array();
    for (const auto& p : migrations::shared::full_permission_catalogue())
      if (!p.code.starts_with("system:")) codes.push_back(std::string(p.code));
    return codes;
  }

  void SetUp() override {
    DoorApartTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Device& o = *owner_;
    const std::string tenant = o.tenant().to_string();
    o.create_unit(unit_, "pcs");
    o.create_product(product_, "TEA-1", unit_, level_id(903));
    o.create_product(blend_, "BLEND-1", unit_, level_id(921));
    for (const auto& [id, name, code] :
         {std::tuple{main_, "Main", "MAIN"}, std::tuple{second_, "Second", "SEC"}})
      o.write_captured("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, $3, $4)",
                       {persistence::db::Value::text(id), persistence::db::Value::text(tenant),
                        persistence::db::Value::text(name), persistence::db::Value::text(code)});
    o.write_captured(
        "INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, 'S-1', 'Karachi Mills')",
        {persistence::db::Value::text(supplier_), persistence::db::Value::text(tenant)});
    o.write_captured(
        "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'Sami', 'Sami')",
        {persistence::db::Value::text(sami_), persistence::db::Value::text(tenant)});
    o.write_captured(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
        {persistence::db::Value::text(level_id(906)), persistence::db::Value::text(tenant),
         persistence::db::Value::text(product_), persistence::db::Value::text(main_),
         persistence::db::Value::text(o.user().to_string())});
    o.create_customer(customer_, "Bilal Traders");
    cycle_both();
    for (Device* d : {owner_.get(), clerk_.get()})
      d->pool().execute(
          "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
          "quantity_reserved) VALUES ($1, $2, $3, $4, '100', '0') ON CONFLICT DO NOTHING",
          {persistence::db::Value::text(level_id(908)), persistence::db::Value::text(tenant),
           persistence::db::Value::text(product_), persistence::db::Value::text(main_)});
  }

  void cycle(Device& d) {
    due_now(d);
    EXPECT_EQ(d.cycle(), std::nullopt);
  }
  void cycle_both() {
    cycle(*owner_);
    cycle(*clerk_);
  }

  // The rows the server holds, from its dump (table, id, deleted, data).
  std::vector<json> server_rows() {
    const json dump = get("/__standin/sync/rows").body;
    return dump["tenants"][0]["rows"].get<std::vector<json>>();
  }
  std::string server_status(const std::string& table, const std::string& id) {
    for (const auto& row : server_rows())
      if (row["table"] == table && row["id"] == id) return row["data"].value("status", "");
    return "";
  }
  // The server's live rows of other tables than `table` and the audit trail
  // that name the record `id` in a column: what its moves made.
  std::multiset<std::string> rows_naming(const std::string& table, const std::string& id) {
    std::multiset<std::string> out;
    for (const auto& row : server_rows()) {
      if (row["table"] == table || row["table"] == "audit_logs" || row["deleted"] == true) continue;
      for (const auto& [column, value] : row["data"].items())
        if (value == id) out.insert(row["table"].get<std::string>() + " " + row["data"].dump());
    }
    return out;
  }
  std::int64_t version_on(Device& d, const std::string& table, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM " + table + " WHERE id = $1",
                   {persistence::db::Value::text(id)})
        .i64("version");
  }

  // A purchase order of 10 pieces at 3 from the supplier into Main, made
  // and confirmed on `d`: as read back.
  json confirmed_purchase_order(Device& d) {
    const json order = answered(d, "trading_create_purchase_order",
                                {{"req",
                                  {{"supplierId", supplier_},
                                   {"locationId", main_},
                                   {"orderDate", "2026-03-01"},
                                   {"shippingAmount", "0"},
                                   {"items",
                                    {{{"productId", product_},
                                      {"quantity", "10"},
                                      {"unitPrice", "3"},
                                      {"taxRate", "0"},
                                      {"discountRate", "0"}}}}}}});
    answered(d, "trading_confirm_purchase_order", {{"id", order["id"]}});
    return answered(d, "trading_get_purchase_order", {{"id", order["id"]}});
  }
  // A sales return of 5 pieces of a confirmed order shipped in part, made
  // on `d` and approved if asked: its id.
  std::string sales_return(Device& d, bool approved) {
    const json order = confirmed_sales_order(d, customer_, main_, product_, "5", "B-1");
    const std::string sold = order["items"][0]["id"];
    d.write_captured(
        "UPDATE sales_order_items SET shipped_stock_quantity = '5', shipped_quantity = '5', "
        "version = version + 1 WHERE id = $1",
        {persistence::db::Value::text(sold)});
    const json r = answered(d, "returns_create_sales_return",
                            {{"req",
                              {{"customerId", customer_},
                               {"locationId", main_},
                               {"returnDate", "2026-03-10"},
                               {"reason", "Wrong size"},
                               {"items",
                                {{{"productId", product_},
                                  {"salesOrderItemId", sold},
                                  {"stockQuantity", "5"},
                                  {"unitPrice", "5"},
                                  {"condition", "good"},
                                  {"restockAction", "restock"}}}}}}});
    if (approved) answered(d, "returns_approve_sales_return", {{"id", r["id"]}});
    return r["id"].get<std::string>();
  }
  // A purchase return of 3 of a received order's pieces, made on `d` and
  // approved if asked: its id.
  std::string purchase_return(Device& d, bool approved) {
    const json po = confirmed_purchase_order(d);
    answered(d, "trading_receive_purchase_order",
             {{"id", po["id"]},
              {"req", {{"items", {{{"itemId", po["items"][0]["id"]}, {"quantity", "10"}}}}}}});
    const json r = answered(d, "returns_create_purchase_return",
                            {{"req",
                              {{"supplierId", supplier_},
                               {"locationId", main_},
                               {"returnDate", "2026-03-10"},
                               {"reason", "Wrong size"},
                               {"items",
                                {{{"productId", product_},
                                  {"purchaseOrderItemId", po["items"][0]["id"]},
                                  {"stockQuantity", "3"}}}}}}});
    if (approved) answered(d, "returns_approve_purchase_return", {{"id", r["id"]}});
    return r["id"].get<std::string>();
  }
  // A transfer of 6 pieces from Main to the second branch, made on `d` and
  // dispatched if asked: its id.
  std::string transfer(Device& d, bool dispatched) {
    const json t = answered(
        d, "inv_create_transfer",
        {{"req",
          {{"fromLocationId", main_},
           {"toLocationId", second_},
           {"lineItems",
            json::array({json{{"productId", product_}, {"unitId", unit_}, {"quantity", "6"}}})}}}});
    if (dispatched) answered(d, "inv_dispatch_transfer", {{"id", t["id"]}});
    return t["id"].get<std::string>();
  }
  // A production order at Main turning 4 pieces into 2 of the blend, made
  // on `d` and posted if asked: its id.
  std::string production(Device& d, bool posted) {
    const json p = answered(d, "create_production_order",
                            {{"req",
                              {{"locationId", main_},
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
  // A stock take of the product at Main counted 90, begun if asked: its id.
  std::string stock_take(Device& d, bool begun) {
    const json t =
        answered(d, "inv_create_stock_take",
                 {{"req",
                   {{"name", "Shelf A"},
                    {"locationId", main_},
                    {"lines", {{{"productId", product_}, {"countedQuantity", "90"}}}}}}});
    if (begun) answered(d, "inv_begin_stock_take", {{"id", t["id"]}});
    return t["id"].get<std::string>();
  }

  using Move = std::function<void(Device&, const std::string&)>;
  // A command that moves a record on under a right of its own: the record's
  // table, the state it moves from and to and the code, the record made in
  // the state it moves from on a PC, and the command made on a PC.
  struct MoveCase {
    const char* command;
    const char* table;
    const char* from;
    const char* to;
    const char* code;
    std::function<std::string(Device&)> prepare;
    Move move;
  };
  // Every command that moves a record on under a right of its own, from the
  // command table.
  std::vector<MoveCase> move_cases() {
    const auto by_id = [](const char* command, json more = json::object()) -> Move {
      return [command, more](Device& d, const std::string& id) {
        json payload = more;
        payload["id"] = id;
        answered(d, command, payload);
      };
    };
    const auto with_version = [this](const char* command, const char* table) -> Move {
      return [this, command, table](Device& d, const std::string& id) {
        answered(d, command, {{"id", id}, {"version", version_on(d, table, id)}});
      };
    };
    const auto req_with_version = [this](const char* command, const char* table,
                                         json more = json::object()) -> Move {
      return [this, command, table, more](Device& d, const std::string& id) {
        json req = more;
        req["id"] = id;
        req["version"] = version_on(d, table, id);
        answered(d, command, {{"req", req}});
      };
    };
    return {
        {"trading_cancel_sales_order", "sales_orders", "confirmed", "cancelled",
         "sales_order:cancel",
         [this](Device& d) {
           return confirmed_sales_order(d, customer_, main_, product_, "2", "B-2")["id"]
               .get<std::string>();
         },
         by_id("trading_cancel_sales_order")},
        {"trading_cancel_purchase_order", "purchase_orders", "confirmed", "cancelled",
         "purchase_order:cancel",
         [this](Device& d) { return confirmed_purchase_order(d)["id"].get<std::string>(); },
         by_id("trading_cancel_purchase_order")},
        {"trading_convert_quotation_to_so", "quotations", "draft", "converted",
         "sales_order:create",
         [this](Device& d) {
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
         },
         by_id("trading_convert_quotation_to_so")},
        {"returns_approve_sales_return", "sales_returns", "draft", "approved",
         "sales_return:approve", [this](Device& d) { return sales_return(d, false); },
         by_id("returns_approve_sales_return")},
        {"returns_cancel_sales_return", "sales_returns", "draft", "cancelled",
         "sales_return:cancel", [this](Device& d) { return sales_return(d, false); },
         by_id("returns_cancel_sales_return", {{"reason", "Kept it"}})},
        {"returns_complete_sales_return", "sales_returns", "approved", "completed",
         "sales_return:process", [this](Device& d) { return sales_return(d, true); },
         by_id("returns_complete_sales_return")},
        {"returns_approve_purchase_return", "purchase_returns", "draft", "approved",
         "purchase_return:approve", [this](Device& d) { return purchase_return(d, false); },
         by_id("returns_approve_purchase_return")},
        {"returns_cancel_purchase_return", "purchase_returns", "draft", "cancelled",
         "purchase_return:cancel", [this](Device& d) { return purchase_return(d, false); },
         by_id("returns_cancel_purchase_return", {{"reason", "Supplier refused it"}})},
        {"returns_close_purchase_return", "purchase_returns", "approved", "completed",
         "purchase_return:close", [this](Device& d) { return purchase_return(d, true); },
         by_id("returns_close_purchase_return")},
        {"returns_complete_damage_case", "damage_cases", "draft", "completed", "damage_case:post",
         [this](Device& d) {
           return answered(d, "returns_create_damage_case",
                           {{"req",
                             {{"kind", "in_house"},
                              {"locationId", main_},
                              {"damageDate", "2026-03-05"},
                              {"items",
                               {{{"productId", product_},
                                 {"stockQuantity", "2"},
                                 {"unitCost", "4"}}}}}}})["id"]
               .get<std::string>();
         },
         by_id("returns_complete_damage_case")},
        {"returns_cancel_damage_case", "damage_cases", "draft", "cancelled", "damage_case:cancel",
         [this](Device& d) {
           return answered(d, "returns_create_damage_case",
                           {{"req",
                             {{"kind", "in_house"},
                              {"locationId", main_},
                              {"damageDate", "2026-03-05"},
                              {"items",
                               {{{"productId", product_},
                                 {"stockQuantity", "1"},
                                 {"unitCost", "4"}}}}}}})["id"]
               .get<std::string>();
         },
         by_id("returns_cancel_damage_case", {{"reason", "Found it whole"}})},
        {"finance_approve_expense", "expenses", "draft", "approved", "expense:approve",
         [this](Device& d) {
           const json category =
               answered(d, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
           return answered(d, "finance_create_expense",
                           {{"req",
                             {{"expenseDate", "2026-03-01"},
                              {"categoryId", category["id"]},
                              {"payeeName", "Landlord"},
                              {"subtotalAmount", "500"},
                              {"taxAmount", "0"},
                              {"totalAmount", "500"}}}})["id"]
               .get<std::string>();
         },
         with_version("finance_approve_expense", "expenses")},
        {"finance_cancel_expense", "expenses", "draft", "cancelled", "expense:cancel",
         [this](Device& d) {
           const json category =
               answered(d, "finance_create_expense_category", {{"req", {{"name", "Power"}}}});
           return answered(d, "finance_create_expense",
                           {{"req",
                             {{"expenseDate", "2026-03-01"},
                              {"categoryId", category["id"]},
                              {"payeeName", "K-Electric"},
                              {"subtotalAmount", "300"},
                              {"taxAmount", "0"},
                              {"totalAmount", "300"}}}})["id"]
               .get<std::string>();
         },
         with_version("finance_cancel_expense", "expenses")},
        {"finance_approve_payroll_run", "payroll_runs", "draft", "approved", "payroll:approve",
         [this](Device& d) { return march_payroll_run(d, sami_); },
         with_version("finance_approve_payroll_run", "payroll_runs")},
        {"finance_reverse_transaction", "transactions", "posted", "reversed", "transaction:reverse",
         [this](Device& d) {
           return answered(d, "finance_create_transaction",
                           {{"req",
                             {{"txType", "in"},
                              {"partyType", "customer"},
                              {"partyId", customer_},
                              {"locationId", main_},
                              {"txDate", "2026-03-02"},
                              {"amount", "20"},
                              {"method", "cash"},
                              {"post", true}}}})["id"]
               .get<std::string>();
         },
         req_with_version("finance_reverse_transaction", "transactions", {{"reason", "bounced"}})},
        {"equity_transaction_approve", "equity_transactions", "draft", "posted",
         "equity_transaction:approve",
         [this](Device& d) {
           const json share_class = answered(d, "share_class_create",
                                             {{"req", {{"name", "Ordinary"}, {"parValue", "1"}}}});
           const json holder = answered(
               d, "equity_holder_create",
               {{"req", {{"name", "Amina"}, {"holderType", "person"}, {"isCofounder", false}}}});
           return answered(d, "equity_transaction_create",
                           {{"req",
                             {{"txType", "issue"},
                              {"txDate", "2026-03-01"},
                              {"shareClassId", share_class["id"]},
                              {"toHolderId", holder["id"]},
                              {"shares", "282"}}}})["id"]
               .get<std::string>();
         },
         req_with_version("equity_transaction_approve", "equity_transactions")},
        {"investment_activate", "investments", "draft", "active", "investment:approve",
         [this](Device& d) {
           const json investor =
               answered(d, "investor_create",
                        {{"req", {{"name", "Amina Capital"}, {"investorType", "individual"}}}});
           return answered(d, "investment_create",
                           {{"req",
                             {{"investorId", investor["id"]},
                              {"principalAmount", "50000"},
                              {"startDate", "2026-03-01"}}}})["id"]
               .get<std::string>();
         },
         req_with_version("investment_activate", "investments")},
        {"inv_complete_stock_take", "stock_takes", "in_progress", "completed",
         "stock_take:complete", [this](Device& d) { return stock_take(d, true); },
         by_id("inv_complete_stock_take")},
        {"inv_cancel_stock_take", "stock_takes", "draft", "cancelled", "stock_take:cancel",
         [this](Device& d) { return stock_take(d, false); }, by_id("inv_cancel_stock_take")},
        {"inv_dispatch_transfer", "stock_transfers", "draft", "in_transit",
         "stock_transfer:dispatch", [this](Device& d) { return transfer(d, false); },
         by_id("inv_dispatch_transfer")},
        {"inv_receive_transfer", "stock_transfers", "in_transit", "received",
         "stock_transfer:receive", [this](Device& d) { return transfer(d, true); },
         by_id("inv_receive_transfer")},
        {"inv_cancel_transfer", "stock_transfers", "draft", "cancelled", "stock_transfer:cancel",
         [this](Device& d) { return transfer(d, false); }, by_id("inv_cancel_transfer")},
        {"post_production_order", "production_orders", "draft", "posted", "production:post",
         [this](Device& d) { return production(d, false); }, by_id("post_production_order")},
        {"cancel_production_order", "production_orders", "posted", "cancelled", "production:cancel",
         [this](Device& d) { return production(d, true); }, by_id("cancel_production_order")},
        {"hr_cancel_advance", "salary_advances", "outstanding", "cancelled", "advance:cancel",
         [this](Device& d) {
           return answered(d, "hr_create_advance",
                           {{"req",
                             {{"employeeId", sami_},
                              {"employeeName", "Sami"},
                              {"advanceDate", "2026-03-05"},
                              {"amount", "5000"}}}})["id"]
               .get<std::string>();
         },
         with_version("hr_cancel_advance", "salary_advances")},
    };
  }

  const std::string unit_ = level_id(901);
  const std::string product_ = level_id(902);
  const std::string blend_ = level_id(920);
  const std::string main_ = level_id(910);
  const std::string second_ = level_id(911);
  const std::string supplier_ = level_id(912);
  const std::string sami_ = level_id(913);
  const std::string customer_ = level_id(907);
};

// Every command that moves a record on under a right of its own, from the
// command table: the clerk moves the record on his PC while his role may,
// and before his PC syncs the owner takes that right from his role (the
// role keeps every other, the table's update among them). The server
// refuses the move FORBIDDEN and keeps the record as it was, taking nothing
// of what the move made (its stock, money or order); the refusal waits in
// the clerk's queue with its code, and retried once the right is given
// back, the move is taken. Before, any write right of the table let the
// move through, so a clerk whose role had lost the right to cancel orders
// cancelled one from a PC that had not yet heard of it.
TEST_P(MovesApartTest, AMoveQueuedBeforeItsRightWasTakenIsRefused) {
  const auto cases = move_cases();
  const auto declared = domain::foundation::sync_move_permissions();
  const auto catalogue = migrations::shared::full_permission_catalogue();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The command's move is declared with its code, a code of the catalogue.
    EXPECT_TRUE(std::any_of(declared.begin(), declared.end(),
                            [&](const auto& m) {
                              return m.table == c.table && m.to == c.to &&
                                     (m.from.empty() || m.from == c.from) &&
                                     std::find(m.codes.begin(), m.codes.end(), c.code) !=
                                         m.codes.end();
                            }))
        << "the move of " << c.command << " is not declared with " << c.code;
    EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(),
                            [&](const auto& p) { return p.code == c.code; }));

    const std::string id = c.prepare(*owner_);
    cycle_both();
    ASSERT_EQ(server_status(c.table, id), c.from);
    const auto made_before = rows_naming(c.table, id);
    c.move(*clerk_, id);
    grant(c.code, false);
    cycle(*clerk_);
    EXPECT_EQ(server_status(c.table, id), c.from);
    EXPECT_EQ(rows_naming(c.table, id), made_before) << "nothing of the move is taken";
    EXPECT_EQ(clerk_->entry(id), std::make_pair(std::string("failed"), std::string("FORBIDDEN")));
    EXPECT_EQ(clerk_->pool()
                  .fetch_one("SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE "
                             "record_id = $1",
                             {persistence::db::Value::text(id)})
                  .text("m"),
              std::string("permission denied: requires ") + c.code);
    grant(c.code, true);
    answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(id)}});
    cycle(*clerk_);
    EXPECT_EQ(server_status(c.table, id), c.to);
    // The whole of its step went again with it: nothing is left.
    EXPECT_EQ(clerk_->queue_size(), 0);
    cycle_both();
  }
}

// The same moves, each made on a record the clerk creates on his PC after
// the owner took the move's right from his role and before his PC syncs
// (his PC has not heard of it, so it still lets him), and the commands that
// create a record and move it on at once: the server holds no copy of the
// record and judges it as reached from the state its create writes. It
// refuses the record FORBIDDEN with the whole of its step (its create,
// which its moves join), taking none of it; the refusal waits in the
// clerk's queue with its code, and retried once the right is given back,
// the record is taken in the state it was moved to. Before, a record new to
// the server was taken in any state, so a clerk whose role had lost the
// right to cancel orders created one and cancelled it before his PC heard
// of it.
TEST_P(MovesApartTest, AMoveOfARecordNewToTheServerIsJudgedFromItsCreate) {
  auto cases = move_cases();
  // The commands that create a record and move it on at once, under the
  // move's right beside the create's.
  const Move made_at_once = [](Device&, const std::string&) {};
  cases.push_back({"create_and_post_production_order", "production_orders", "draft", "posted",
                   "production:post",
                   [this](Device& d) {
                     return answered(d, "create_and_post_production_order",
                                     {{"req",
                                       {{"locationId", main_},
                                        {"productionDate", "2026-03-05"},
                                        {"outputProductId", blend_},
                                        {"outputUnitId", unit_},
                                        {"outputQuantity", "2"},
                                        {"lineItems",
                                         {{{"lineKind", "input"},
                                           {"productId", product_},
                                           {"unitId", unit_},
                                           {"stockQuantity", "4"}}}}}}})["order"]["id"]
                         .get<std::string>();
                   },
                   made_at_once});
  cases.push_back({"returns_create_and_complete_damage_case", "damage_cases", "draft", "completed",
                   "damage_case:post",
                   [this](Device& d) {
                     return answered(d, "returns_create_and_complete_damage_case",
                                     {{"req",
                                       {{"kind", "in_house"},
                                        {"locationId", main_},
                                        {"damageDate", "2026-03-05"},
                                        {"items",
                                         {{{"productId", product_},
                                           {"stockQuantity", "2"},
                                           {"unitCost", "4"}}}}}}})["id"]
                         .get<std::string>();
                   },
                   made_at_once});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    grant(c.code, false);
    const std::string id = c.prepare(*clerk_);
    c.move(*clerk_, id);
    cycle(*clerk_);
    EXPECT_EQ(server_status(c.table, id), "") << "the server holds none of it";
    EXPECT_EQ(rows_naming(c.table, id), std::multiset<std::string>()) << "nothing of it is taken";
    EXPECT_EQ(clerk_->entry(id), std::make_pair(std::string("failed"), std::string("FORBIDDEN")));
    EXPECT_EQ(clerk_->pool()
                  .fetch_one("SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE "
                             "record_id = $1",
                             {persistence::db::Value::text(id)})
                  .text("m"),
              std::string("permission denied: requires ") + c.code);
    grant(c.code, true);
    answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(id)}});
    cycle(*clerk_);
    EXPECT_EQ(server_status(c.table, id), c.to);
    EXPECT_EQ(clerk_->queue_size(), 0);
    cycle_both();
  }
}

// A move another command makes as part of its own goes with that
// command's right: the clerk cancels Sami's advance of 5,000 on his PC, its
// paid expense cancelled and its payment reversed with it, and before his
// PC syncs the owner takes "expense:cancel" and "transaction:reverse" from
// his role (it keeps "advance:cancel"). The server takes the cancel whole:
// the advance's expense cancelled and its payment reversed, nothing left in
// the clerk's queue.
TEST_P(MovesApartTest, AnAdvancesCancelGoesWithItsOwnRight) {
  const std::string advance = answered(*owner_, "hr_create_advance",
                                       {{"req",
                                         {{"employeeId", sami_},
                                          {"employeeName", "Sami"},
                                          {"advanceDate", "2026-03-05"},
                                          {"amount", "5000"}}}})["id"]
                                  .get<std::string>();
  cycle_both();
  const std::string expense = clerk_->pool()
                                  .fetch_one("SELECT expense_id FROM salary_advances WHERE id = $1",
                                             {persistence::db::Value::text(advance)})
                                  .text("expense_id");
  std::string payment;
  for (const auto& row : server_rows())
    if (row["table"] == "transactions" && row["data"]["reference_id"] == expense)
      payment = row["id"].get<std::string>();
  ASSERT_FALSE(payment.empty());
  ASSERT_EQ(server_status("expenses", expense), "paid");
  ASSERT_EQ(server_status("transactions", payment), "posted");
  answered(*clerk_, "hr_cancel_advance",
           {{"id", advance}, {"version", version_on(*clerk_, "salary_advances", advance)}});
  grant("expense:cancel", false);
  grant("transaction:reverse", false);
  cycle(*clerk_);
  EXPECT_EQ(server_status("expenses", expense), "cancelled");
  EXPECT_EQ(server_status("transactions", payment), "reversed");
  EXPECT_EQ(server_status("salary_advances", advance), "cancelled");
  EXPECT_EQ(clerk_->queue_size(), 0);
}

// The cancel's right is checked before anything of the advance, as the
// clerk's own PC checks it: Sami, paid a monthly 30,000, is given an
// advance of 5,000 recovered 3,000 a month, and synced; the owner pays
// March's run on his PC, recovering 3,000 of it, and syncs, and the clerk's
// PC, not pulled since, cancels the advance, its 5,000 still outstanding
// there; before it syncs, the owner takes "advance:cancel" from his role.
// The server refuses the cancel FORBIDDEN with that code, as the clerk's PC
// would, not with the recoveries' own refusal; given the right back and
// retried, the cancel is refused by the recoveries' rule. The advance stays
// as the owner's run left it, 2,000 outstanding.
TEST_P(MovesApartTest, APartlyRecoveredAdvancesCancelTakesItsRightFirst) {
  owner_->write_captured(
      "UPDATE employees SET base_rate = '30000', pay_type = 'monthly', version = version + 1 "
      "WHERE id = $1",
      {persistence::db::Value::text(sami_)});
  const json made = answered(*owner_, "hr_create_advance",
                             {{"req",
                               {{"employeeId", sami_},
                                {"employeeName", "Sami"},
                                {"advanceDate", "2026-03-05"},
                                {"amount", "5000"},
                                {"recoveryPerPeriod", "3000"}}}});
  const std::string advance = made["id"].get<std::string>();
  const std::string expense = made["expenseId"].get<std::string>();
  cycle_both();
  const json run = answered(
      *owner_, "finance_generate_payroll_run",
      {{"req",
        {{"periodStart", "2026-03-01"}, {"periodEnd", "2026-03-31"}, {"payDate", "2026-03-31"}}}});
  answered(*owner_, "finance_approve_payroll_run",
           {{"id", run["id"]}, {"version", run["version"]}});
  answered(
      *owner_, "finance_pay_payroll_run",
      {{"id", run["id"]},
       {"version", answered(*owner_, "finance_get_payroll_run", {{"id", run["id"]}})["version"]}});
  cycle(*owner_);
  ASSERT_EQ(server_status("salary_advances", advance), "partially_recovered");

  answered(*clerk_, "hr_cancel_advance",
           {{"id", advance}, {"version", version_on(*clerk_, "salary_advances", advance)}});
  grant("advance:cancel", false);
  cycle(*clerk_);
  const auto last_error = [&] {
    return clerk_->pool()
        .fetch_one(
            "SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE "
            "record_id = $1",
            {persistence::db::Value::text(advance)})
        .text("m");
  };
  EXPECT_EQ(clerk_->entry(advance),
            std::make_pair(std::string("failed"), std::string("FORBIDDEN")));
  EXPECT_EQ(last_error(), "permission denied: requires advance:cancel");
  EXPECT_EQ(server_status("salary_advances", advance), "partially_recovered");
  EXPECT_EQ(server_status("expenses", expense), "paid") << "its expense's cancel goes with it";

  grant("advance:cancel", true);
  answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(advance)}});
  cycle(*clerk_);
  EXPECT_EQ(clerk_->entry(advance),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_EQ(last_error(), "advance can only be cancelled before any recovery is posted");
  EXPECT_EQ(server_status("salary_advances", advance), "partially_recovered");
  for (const auto& row : server_rows()) {
    if (row["table"] == "salary_advances" && row["id"] == advance) {
      EXPECT_EQ(row["data"]["outstanding_amount"], "2000.0000");
    }
  }
}

// A record's create and its move reaching the server as two changes of
// its row in one push, each in its own step (the create queued, the move
// made while it waited): the clerk's role lost "sales_order:cancel", and
// his PC made an order of 2 pieces, confirmed it and cancelled it. Pushed
// with the order's row in its create's step as a draft, with the order's
// line and the audit rows, and again cancelled in the cancel's own step,
// the cancel's refusal takes both steps: every change is refused FORBIDDEN
// naming the right (the order's rows their step), and the server holds
// nothing of the order. Before, the create's step was judged apart from the order's row,
// its line refused as naming an order the server does not hold
// (SYNC_APPLY_FAILED, its foreign key), not with the cancel's refusal.
TEST_P(MovesApartTest, ACreateAndItsMoveInTwoStepsOfOnePushAreRefusedTogether) {
  grant("sales_order:cancel", false);
  const std::string order =
      confirmed_sales_order(*clerk_, customer_, main_, product_, "2", "T-1")["id"]
          .get<std::string>();
  answered(*clerk_, "trading_cancel_sales_order", {{"id", order}});
  const std::string create_step = Uuid::new_v4().to_string();
  const std::string cancel_step = Uuid::new_v4().to_string();
  json changes = json::array();
  json moved = json::array();
  std::set<std::string> queued;
  for (const auto& r : clerk_->pool().fetch_all("SELECT table_name, record_id, action, data_json "
                                                "FROM sync_outbox ORDER BY created_at")) {
    json data = json::parse(r.text("data_json"));
    queued.insert(r.text("record_id"));
    const bool the_order = r.text("record_id") == order;
    if (the_order) {
      json cancelled = data;
      data["status"] = "draft";
      moved.push_back({{"change_id", Uuid::new_v4().to_string()},
                       {"table", "sales_orders"},
                       {"id", order},
                       {"base_version", 0},
                       {"action", "update"},
                       {"data", cancelled},
                       {"tenant_id", clerk_->tenant().to_string()},
                       {"step", cancel_step}});
    }
    changes.push_back({{"change_id", Uuid::new_v4().to_string()},
                       {"table", r.text("table_name")},
                       {"id", r.text("record_id")},
                       {"base_version", 0},
                       {"action", r.text("action")},
                       {"data", data},
                       {"tenant_id", clerk_->tenant().to_string()},
                       {"step", create_step}});
  }
  for (auto& change : moved) changes.push_back(std::move(change));
  ASSERT_GT(changes.size(), 3U);
  const Answer signed_in = login("clerk@acme.test", "pass-clerk", "device-clerk-again");
  ASSERT_EQ(signed_in.status, 200) << signed_in.text;
  const Answer pushed = post("/v1/sync/push", {{"changes", changes}},
                             bearer(signed_in.body["data"]["accessToken"].get<std::string>()));
  ASSERT_EQ(pushed.status, 200) << pushed.text;
  for (const auto& result : pushed.body["data"]["results"]) {
    EXPECT_EQ(result.value("status", ""), "error") << result.dump();
    EXPECT_EQ(result["error"].value("code", ""), "FORBIDDEN") << result.dump();
    EXPECT_EQ(result["error"].value("message", ""),
              "permission denied: requires sales_order:cancel")
        << result.dump();
    // The order's rows name their step, which the PC holds them by.
    if (changes[result.value("index", 0)]["table"] != "audit_logs") {
      EXPECT_TRUE(result["error"].value("step", "") == create_step ||
                  result["error"].value("step", "") == cancel_step)
          << result.dump();
    }
  }
  for (const auto& row : server_rows())
    EXPECT_FALSE(queued.contains(row["id"].get<std::string>())) << row.dump();
}

// Every delete command of the command table, with the code it checks and
// the tables its delete deletes rows of, its record's table first; no code
// for a command whose delete checks none (a unit's, an edge's or a cascade
// group's, which any session may make and the table's write right takes)
// or that the server answers at once (a role's, a user's, a customer's
// purge and its preview), and so never waits in a queue; no table for a
// command that refuses every delete.
struct DeleteCommand {
  std::string_view command;
  std::string_view code;
  std::vector<std::string_view> tables;
};

const std::vector<DeleteCommand>& delete_commands() {
  static const std::vector<DeleteCommand> all = {
      {"foundation_delete_role", {}, {}},
      {"foundation_delete_user", {}, {}},
      {"trading_purge_customer", {}, {}},
      {"trading_customer_purge_preview", {}, {}},
      {"catalog_delete_uom_unit", {}, {"unit_catalog"}},
      {"catalog_remove_product_uom_edge", {}, {"product_uom_edge"}},
      {"catalog_delete_cascade_group", {}, {"product_uom_cascade_group"}},
      {"catalog_archive_product", "product:delete", {"products"}},
      {"catalog_delete_product_price", "product_price:delete", {"product_prices"}},
      {"catalog_delete_price_level", "price_level:delete", {"price_levels"}},
      {"catalog_delete_attribute_template", "attribute_template:delete", {"attribute_templates"}},
      {"catalog_delete_commission_rule",
       "product:update",
       {"commission_rules", "commission_rule_tiers"}},
      {"inv_delete_location", "location:delete", {"locations"}},
      // An adjustment posts its stock at once, and is never deleted.
      {"inv_delete_adjustment", "inventory:adjust", {}},
      {"inv_delete_transfer", "stock_transfer:delete", {"stock_transfers", "stock_transfer_items"}},
      {"inv_delete_display_position", "display_position:delete", {"display_positions"}},
      {"delete_production_order",
       "production:delete",
       {"production_orders", "production_order_items"}},
      {"hr_delete_employee", "employee:delete", {"employees"}},
      {"hr_delete_attendance", "attendance:manage", {"employee_attendance"}},
      {"hr_delete_evaluation_category", "evaluation_config:manage", {"evaluation_categories"}},
      {"hr_delete_evaluation_grade_band", "evaluation_config:manage", {"evaluation_grade_bands"}},
      {"hr_delete_evaluation",
       "evaluation:delete",
       {"employee_evaluations", "employee_evaluation_marks"}},
      {"logistics_delete_driver", "driver:delete", {"drivers"}},
      {"trading_delete_customer", "customer:delete", {"customers"}},
      {"trading_delete_supplier", "supplier:delete", {"suppliers"}},
      {"trading_delete_sales_order", "sales_order:delete", {"sales_orders"}},
      {"finance_delete_transaction", "transaction:delete", {"transactions"}},
      {"finance_delete_expense", "expense:delete", {"expenses"}},
      {"finance_delete_expense_category", "expense_category:delete", {"expense_categories"}},
      {"finance_delete_payroll_run", "payroll:delete", {"payroll_runs"}},
      {"investor_delete", "investor:delete", {"investors"}},
      {"share_class_delete", "share_class:delete", {"share_classes"}},
      {"equity_holder_delete", "equity_holder:delete", {"equity_holders"}},
      {"equity_transaction_delete", "equity_transaction:delete", {"equity_transactions"}},
      {"investment_delete", "investment:delete", {"investments"}},
      {"investment_plan_delete", "investment_plan:delete", {"investment_earning_plans"}},
      {"investment_ledger_delete", "investment_ledger:delete", {"investment_ledger_entries"}},
      {"investment_pool_delete",
       "investment_plan:delete",
       {"investment_profit_pools", "investment_profit_pool_members",
        "investment_profit_pool_products"}},
  };
  return all;
}

// Whether a command of the command table deletes, by its name.
bool deletes_by_name(std::string_view name) {
  for (std::string_view word : {"delete", "remove", "archive", "purge"})
    if (name.find(word) != std::string_view::npos) return true;
  return false;
}

const DeleteCommand* delete_command(std::string_view name) {
  for (const auto& c : delete_commands())
    if (c.command == name) return &c;
  return nullptr;
}

// Every delete command of the command table is known with its code, and
// each table its delete deletes from is declared with that code, its
// record's table's deletes with it first (so that its refusal names it); a
// command that checks none leaves its tables to their write right.
TEST(SyncDeletePermissions, EveryDeleteCommandsTablesAreDeclaredWithItsCode) {
  const auto declared = domain::foundation::sync_delete_permissions();
  const auto catalogue = migrations::shared::full_permission_catalogue();
  for (const auto& entry : desktop::commands::command_table()) {
    const std::string_view name = entry.name;
    if (!deletes_by_name(name) || name == "discard_sync_queue_item") continue;
    SCOPED_TRACE(std::string(name));
    const DeleteCommand* c = delete_command(name);
    ASSERT_NE(c, nullptr) << "a delete command the walks do not know";
    if (c->code.empty()) {
      for (const auto table : c->tables)
        EXPECT_TRUE(std::none_of(declared.begin(), declared.end(),
                                 [&](const auto& d) { return d.table == table; }))
            << table << " is declared, though " << name << " checks no code";
      continue;
    }
    EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(),
                            [&](const auto& p) { return p.code == c->code; }));
    if (c->tables.empty()) continue;
    for (const auto table : c->tables)
      EXPECT_TRUE(std::any_of(declared.begin(), declared.end(),
                              [&](const auto& d) {
                                return d.table == table && d.kind_column.empty() &&
                                       std::find(d.codes.begin(), d.codes.end(), c->code) !=
                                           d.codes.end();
                              }))
          << "the deletes of " << table << " are not declared with " << c->code;
    const auto first = std::find_if(declared.begin(), declared.end(),
                                    [&](const auto& d) { return d.table == c->tables.front(); });
    EXPECT_TRUE(first != declared.end() && first->codes.front() == c->code)
        << "the deletes of " << c->tables.front() << " are not declared with " << c->code
        << " first";
  }
}

// Every delete command of the command table that a PC queues, under the
// code it checks: the clerk deletes a record on his PC while his role may,
// and before his PC syncs the owner takes that code from his role (the
// role keeps every other, the table's create and update among them). The
// server refuses the delete FORBIDDEN and keeps the record live; the
// refusal waits in the clerk's queue with its code, and retried once the
// right is given back, the delete is taken. Before, any write right of the
// table let the delete through, so a clerk whose role had lost the right to
// delete locations deleted one from a PC that had not yet heard of it. The
// tables the clerk's PC sends deleted are those the command is known by.
TEST_P(MovesApartTest, ADeleteQueuedBeforeItsRightWasTakenIsRefused) {
  using Remove = std::function<Answered(Device&, const std::string&)>;
  const auto by_id = [](const char* command) -> Remove {
    return [command](Device& d, const std::string& id) { return d.command(command, {{"id", id}}); };
  };
  const auto with_version = [this](const char* command, const char* table) -> Remove {
    return [this, command, table](Device& d, const std::string& id) {
      return d.command(command, {{"id", id}, {"version", version_on(d, table, id)}});
    };
  };
  const auto made = [this](const char* command, json req) {
    return [this, command, req] {
      return answered(*owner_, command, {{"req", req}})["id"].get<std::string>();
    };
  };
  const auto draft_investment = [this] {
    const json investor =
        answered(*owner_, "investor_create",
                 {{"req", {{"name", "Amina Capital"}, {"investorType", "individual"}}}});
    return answered(*owner_, "investment_create",
                    {{"req",
                      {{"investorId", investor["id"]},
                       {"principalAmount", "50000"},
                       {"startDate", "2026-03-01"}}}})["id"]
        .get<std::string>();
  };
  const auto category = [this](const char* name) {
    return answered(*owner_, "hr_upsert_evaluation_category",
                    {{"req", {{"name", name}, {"maxMarks", "10"}}}})["id"]
        .get<std::string>();
  };
  struct Case {
    std::function<std::string()> prepare;  // the record, on the owner's PC
    Remove remove;                         // the command, on the clerk's PC
  };
  const std::map<std::string_view, Case> cases = {
      {"catalog_archive_product",
       {[&] {
          owner_->create_product(level_id(930), "SOAP-1", unit_, level_id(931));
          return level_id(930);
        },
        with_version("catalog_archive_product", "products")}},
      {"catalog_delete_product_price",
       {[&] {
          const json level = answered(*owner_, "catalog_create_price_level",
                                      {{"req",
                                        {{"name", "Wholesale"},
                                         {"slug", "wholesale"},
                                         {"priority", 5},
                                         {"isDefault", false}}}});
          return answered(*owner_, "catalog_upsert_product_price",
                          {{"req",
                            {{"productId", product_},
                             {"priceLevelId", level["id"]},
                             {"unitId", unit_},
                             {"price", "7"},
                             {"minQuantity", "1"}}}})["id"]
              .get<std::string>();
        },
        by_id("catalog_delete_product_price")}},
      {"catalog_delete_price_level",
       {made("catalog_create_price_level",
             {{"name", "Trade"}, {"slug", "trade"}, {"priority", 6}, {"isDefault", false}}),
        by_id("catalog_delete_price_level")}},
      {"catalog_delete_attribute_template",
       {made("catalog_create_attribute_template", {{"name", "Shoes"},
                                                   {"slug", "shoes"},
                                                   {"schema", json::object()},
                                                   {"isDefault", false}}),
        by_id("catalog_delete_attribute_template")}},
      {"catalog_delete_commission_rule",
       {made("catalog_create_commission_rule",
             {{"name", "Tiles"},
              {"unitId", unit_},
              {"tiers", {{{"minPrice", "0"}, {"amountPerUnit", "1.5"}}}}}),
        with_version("catalog_delete_commission_rule", "commission_rules")}},
      {"inv_delete_location",
       {made("inv_create_location", {{"name", "Third"},
                                     {"code", "THR"},
                                     {"locationType", "warehouse"},
                                     {"isActive", true},
                                     {"isDefault", false}}),
        by_id("inv_delete_location")}},
      {"inv_delete_adjustment",
       {made("inv_create_adjustment", {{"productId", product_},
                                       {"locationId", main_},
                                       {"adjustmentType", "add"},
                                       {"quantity", "3"},
                                       {"unitId", unit_},
                                       {"auditNote", "count"}}),
        {}}},
      {"inv_delete_transfer",
       {[&] { return transfer(*owner_, false); }, by_id("inv_delete_transfer")}},
      {"inv_delete_display_position",
       {made("inv_create_display_position",
             {{"locationId", main_}, {"columnLabel", "A"}, {"rowLabel", "1"}}),
        by_id("inv_delete_display_position")}},
      {"delete_production_order",
       {[&] { return production(*owner_, false); }, by_id("delete_production_order")}},
      {"hr_delete_employee",
       {made("hr_create_employee", {{"fullName", "Zara"}}), by_id("hr_delete_employee")}},
      {"hr_delete_attendance",
       {made("hr_upsert_attendance",
             {{"employeeId", sami_}, {"attendanceDate", "2026-03-02"}, {"status", "present"}}),
        by_id("hr_delete_attendance")}},
      {"hr_delete_evaluation_category",
       {[&] { return category("Punctuality"); }, by_id("hr_delete_evaluation_category")}},
      {"hr_delete_evaluation_grade_band",
       {made("hr_upsert_evaluation_grade_band",
             {{"label", "A"}, {"minScore", "0"}, {"bonusPercentage", "0"}, {"sortOrder", 0}}),
        by_id("hr_delete_evaluation_grade_band")}},
      {"hr_delete_evaluation",
       {[&] {
          return answered(
                     *owner_, "hr_upsert_evaluation",
                     {{"req",
                       {{"employeeId", sami_},
                        {"periodStart", "2026-03-01"},
                        {"periodEnd", "2026-03-31"},
                        {"marks",
                         {{{"categoryId", category("Uniform")}, {"marksAwarded", "8"}}}}}}})["id"]
              .get<std::string>();
        },
        by_id("hr_delete_evaluation")}},
      {"logistics_delete_driver",
       {made("logistics_create_driver", {{"name", "Asif"}}), by_id("logistics_delete_driver")}},
      {"trading_delete_customer",
       {made("trading_create_customer", {{"name", "Chand Stores"},
                                         {"customerType", "retail"},
                                         {"contact", json::object()},
                                         {"creditLimit", "0"}}),
        by_id("trading_delete_customer")}},
      {"trading_delete_supplier",
       {made("trading_create_supplier", {{"name", "Lahore Mills"},
                                         {"contact", json::object()},
                                         {"paymentTermsDays", 30},
                                         {"currencyCode", "PKR"}}),
        by_id("trading_delete_supplier")}},
      {"trading_delete_sales_order",
       {[&] {
          return draft_sales_order(*owner_, customer_, main_, product_, "2", "B-3")["id"]
              .get<std::string>();
        },
        by_id("trading_delete_sales_order")}},
      {"finance_delete_expense",
       {[&] {
          const json rent =
              answered(*owner_, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
          return answered(*owner_, "finance_create_expense",
                          {{"req",
                            {{"expenseDate", "2026-03-01"},
                             {"categoryId", rent["id"]},
                             {"payeeName", "Landlord"},
                             {"subtotalAmount", "500"},
                             {"taxAmount", "0"},
                             {"totalAmount", "500"}}}})["id"]
              .get<std::string>();
        },
        with_version("finance_delete_expense", "expenses")}},
      {"finance_delete_expense_category",
       {made("finance_create_expense_category", {{"name", "Travel"}}),
        with_version("finance_delete_expense_category", "expense_categories")}},
      {"finance_delete_transaction",
       {made("finance_create_transaction", {{"txType", "in"},
                                            {"partyType", "customer"},
                                            {"partyId", customer_},
                                            {"locationId", main_},
                                            {"txDate", "2026-03-02"},
                                            {"amount", "20"},
                                            {"method", "cash"},
                                            {"post", false}}),
        with_version("finance_delete_transaction", "transactions")}},
      {"finance_delete_payroll_run",
       {[this] { return march_payroll_run(*owner_, sami_); },
        with_version("finance_delete_payroll_run", "payroll_runs")}},
      {"investor_delete",
       {made("investor_create", {{"name", "Noor Capital"}, {"investorType", "individual"}}),
        with_version("investor_delete", "investors")}},
      {"share_class_delete",
       {made("share_class_create", {{"name", "Preferred"}, {"parValue", "1"}}),
        with_version("share_class_delete", "share_classes")}},
      {"equity_holder_delete",
       {made("equity_holder_create",
             {{"name", "Farah"}, {"holderType", "person"}, {"isCofounder", false}}),
        with_version("equity_holder_delete", "equity_holders")}},
      {"equity_transaction_delete",
       {[&] {
          const json share_class = answered(*owner_, "share_class_create",
                                            {{"req", {{"name", "Ordinary"}, {"parValue", "1"}}}});
          const json holder = answered(
              *owner_, "equity_holder_create",
              {{"req", {{"name", "Amina"}, {"holderType", "person"}, {"isCofounder", false}}}});
          return answered(*owner_, "equity_transaction_create",
                          {{"req",
                            {{"txType", "issue"},
                             {"txDate", "2026-03-01"},
                             {"shareClassId", share_class["id"]},
                             {"toHolderId", holder["id"]},
                             {"shares", "282"}}}})["id"]
              .get<std::string>();
        },
        with_version("equity_transaction_delete", "equity_transactions")}},
      {"investment_delete", {draft_investment, with_version("investment_delete", "investments")}},
      {"investment_plan_delete",
       {[&] {
          return answered(*owner_, "investment_plan_create",
                          {{"req",
                            {{"investmentId", draft_investment()},
                             {"displayName", "Growth"},
                             {"method", "profit_share"},
                             {"period", "monthly"},
                             {"scope", "company"},
                             {"profitBasis", "gross"},
                             {"profitSharePercent", "10"},
                             {"targetAmount", "0"},
                             {"startDate", "2026-03-01"}}}})["id"]
              .get<std::string>();
        },
        with_version("investment_plan_delete", "investment_earning_plans")}},
      {"investment_ledger_delete",
       {[&] {
          return answered(*owner_, "investment_ledger_create",
                          {{"req",
                            {{"investmentId", draft_investment()},
                             {"entryType", "adjustment"},
                             {"entryDate", "2026-03-01"},
                             {"amount", "10"}}}})["id"]
              .get<std::string>();
        },
        with_version("investment_ledger_delete", "investment_ledger_entries")}},
      {"investment_pool_delete",
       {[&] {
          return answered(*owner_, "investment_pool_create",
                          {{"req",
                            {{"name", "Shared"},
                             {"scope", "product"},
                             {"productIds", {product_}},
                             {"retainedPercent", "0"},
                             {"period", "monthly"},
                             {"startDate", "2026-01-01"},
                             {"endDate", "2026-02-28"},
                             {"members",
                              {{{"investmentId", draft_investment()},
                                {"sharePercent", "100"}}}}}}})["id"]
              .get<std::string>();
        },
        with_version("investment_pool_delete", "investment_profit_pools")}},
  };
  for (const auto& command : delete_commands()) {
    if (command.code.empty()) continue;
    SCOPED_TRACE(std::string(command.command));
    const auto walked = cases.find(command.command);
    ASSERT_NE(walked, cases.end()) << "a delete command with a code the walk does not make";
    const std::string code(command.code);
    const std::string id = walked->second.prepare();
    cycle_both();
    if (command.tables.empty()) {
      // It deletes nothing, and queues nothing.
      EXPECT_FALSE(clerk_->command(std::string(command.command), {{"id", id}}).ok);
      EXPECT_EQ(clerk_->queue_size(), 0);
      continue;
    }
    const std::string table(command.tables.front());
    const auto deleted_on_server = [&]() -> std::optional<bool> {
      for (const auto& row : server_rows())
        if (row["table"] == table && row["id"] == id) return row["deleted"].get<bool>();
      return std::nullopt;
    };
    ASSERT_EQ(deleted_on_server(), false);
    const auto removed = walked->second.remove(*clerk_, id);
    ASSERT_TRUE(removed.ok) << removed.json_text;
    // The tables the clerk's PC sends rows of deleted.
    std::set<std::string> sent;
    for (const auto& row : clerk_->pool().fetch_all(
             "SELECT DISTINCT table_name AS t FROM sync_outbox WHERE action = 'delete' OR "
             "json_extract(data_json, '$.deleted_at') IS NOT NULL",
             {}))
      sent.insert(row.text("t"));
    EXPECT_EQ(sent, std::set<std::string>(command.tables.begin(), command.tables.end()));
    grant(code, false);
    cycle(*clerk_);
    EXPECT_EQ(deleted_on_server(), false) << "the record stays live";
    EXPECT_EQ(clerk_->entry(id), std::make_pair(std::string("failed"), std::string("FORBIDDEN")));
    EXPECT_EQ(clerk_->pool()
                  .fetch_one("SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE "
                             "record_id = $1",
                             {persistence::db::Value::text(id)})
                  .text("m"),
              "permission denied: requires " + code);
    grant(code, true);
    answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(id)}});
    cycle(*clerk_);
    EXPECT_EQ(deleted_on_server(), true);
    EXPECT_EQ(clerk_->queue_size(), 0);
    cycle_both();
  }
}

// A delete another command makes as part of its own goes with that
// command's right: the clerk takes the company's delivery charge of 30 off
// a draft order on his PC, its draft expense deleted with it, and before
// his PC syncs the owner takes "expense:delete" from his role (it keeps
// "sales_order:update"). The server takes the save whole: the charge gone
// and its expense deleted, nothing left in the clerk's queue.
TEST_P(MovesApartTest, AChargesExpenseGoesWithTheOrdersUpdate) {
  const json made = answered(*owner_, "trading_create_sales_order",
                             {{"req",
                               {{"customerId", customer_},
                                {"locationId", main_},
                                {"orderDate", "2026-03-01"},
                                {"shippingAmount", "0"},
                                {"items",
                                 {{{"productId", product_},
                                   {"quantity", "2"},
                                   {"unitPrice", "5"},
                                   {"taxRate", "0"},
                                   {"discountRate", "0"}}}},
                                {"charges",
                                 {{{"chargeKind", "delivery"},
                                   {"amount", "30"},
                                   {"taxable", false},
                                   {"billedTo", "company"}}}}}}});
  const std::string order = made["id"].get<std::string>();
  cycle_both();
  const auto expenses = clerk_->pool().fetch_all(
      "SELECT id FROM expenses WHERE deleted_at IS NULL AND total_amount = '30.0000'", {});
  ASSERT_EQ(expenses.size(), 1U);
  const std::string expense = expenses.front().text("id");
  ASSERT_EQ(server_status("expenses", expense), "draft");

  const json held = answered(*clerk_, "trading_get_sales_order", {{"id", order}});
  answered(*clerk_, "trading_update_sales_order",
           {{"id", order}, {"req", sales_order_update(held, {{"charges", json::array()}})}});
  grant("expense:delete", false);
  cycle(*clerk_);
  bool expense_deleted = false;
  for (const auto& row : server_rows())
    if (row["table"] == "expenses" && row["id"] == expense) expense_deleted = row["deleted"];
  EXPECT_TRUE(expense_deleted);
  EXPECT_EQ(clerk_->queue_size(), 0);
}

// The clerk cancels Sami's advance of 5,000 on his PC, its paid expense
// cancelled and its payment reversed with it, the audit row
// "advance:cancel" written in the same step, and before his PC syncs the
// owner takes "advance:cancel" from his role: the server refuses the step
// whole, FORBIDDEN. Whichever of the write's rows the clerk then discards
// first (the advance's cancel, the expense's, the payment's reverse), the
// write no longer goes as it was made, and its audit row is given up with
// that first discard, gone from his queue and his PC: no retry of what is
// left of the write takes it to the server, and the owner's PC never holds
// it. Before, the audit row waited until the last of the write's rows was
// discarded, and went with the retry of what was left: the server's log,
// and the owner's PC after its pull, said the advance was cancelled while
// both held it outstanding.
TEST_P(MovesApartTest, AWritesAuditRowIsGivenUpWithTheFirstOfItsRowsDiscarded) {
  namespace db = persistence::db;
  const auto holds_audit = [](Device& d, const std::string& id) {
    return d.pool()
        .fetch_optional("SELECT 1 FROM audit_logs WHERE id = $1", {db::Value::text(id)})
        .has_value();
  };
  const auto on_server = [&](const std::string& id) {
    int n = 0;
    for (const auto& row : server_rows())
      if (row["table"] == "audit_logs" && row["id"] == id) ++n;
    return n;
  };
  for (const char* first : {"salary_advances", "expenses", "transactions"}) {
    SCOPED_TRACE(std::string("discarded first: ") + first);
    const std::string advance = answered(*owner_, "hr_create_advance",
                                         {{"req",
                                           {{"employeeId", sami_},
                                            {"employeeName", "Sami"},
                                            {"advanceDate", "2026-03-05"},
                                            {"amount", "5000"}}}})["id"]
                                    .get<std::string>();
    cycle_both();
    const std::string expense =
        clerk_->pool()
            .fetch_one("SELECT expense_id FROM salary_advances WHERE id = $1",
                       {db::Value::text(advance)})
            .text("expense_id");
    std::string payment;
    for (const auto& row : server_rows())
      if (row["table"] == "transactions" && row["data"]["reference_id"] == expense)
        payment = row["id"].get<std::string>();
    ASSERT_FALSE(payment.empty());
    answered(*clerk_, "hr_cancel_advance",
             {{"id", advance}, {"version", version_on(*clerk_, "salary_advances", advance)}});
    std::set<std::string> audits;
    for (const auto& r : clerk_->pool().fetch_all(
             "SELECT a.record_id FROM sync_outbox a JOIN sync_outbox r ON r.step_id = a.step_id "
             "WHERE r.record_id = $1 AND a.table_name = 'audit_logs'",
             {db::Value::text(advance)}))
      audits.insert(r.text("record_id"));
    ASSERT_FALSE(audits.empty());
    grant("advance:cancel", false);
    cycle(*clerk_);
    const std::map<std::string, std::string> rows = {
        {"salary_advances", advance}, {"expenses", expense}, {"transactions", payment}};
    for (const auto& [table, id] : rows)
      ASSERT_EQ(clerk_->entry(id), std::make_pair(std::string("failed"), std::string("FORBIDDEN")))
          << table;
    for (const auto& audit : audits)
      ASSERT_EQ(clerk_->entry(audit),
                std::make_pair(std::string("failed"), std::string("FORBIDDEN")));

    answered(*clerk_, "discard_sync_queue_item",
             {{"id", clerk_->entry_id(rows.at(first))}, {"takeChildren", true}});
    for (const auto& audit : audits) {
      EXPECT_EQ(clerk_->entry(audit), std::nullopt) << audit;
      EXPECT_FALSE(holds_audit(*clerk_, audit)) << audit;
    }
    // What is left of the write goes again, without its audit row.
    for (const auto& [table, id] : rows)
      if (table != first && clerk_->entry(id)) {
        answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(id)}});
        break;
      }
    cycle_both();
    for (const auto& audit : audits) {
      EXPECT_EQ(on_server(audit), 0) << audit;
      EXPECT_FALSE(holds_audit(*owner_, audit)) << audit;
    }
    for (int left = 20; left > 0; --left) {
      const auto failed = clerk_->pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id");
      if (!failed) break;
      answered(*clerk_, "discard_sync_queue_item",
               {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    grant("advance:cancel", true);
    cycle_both();
    EXPECT_EQ(clerk_->queue_size(), 0);
    for (const auto& audit : audits) EXPECT_EQ(on_server(audit), 0) << audit;
  }
}

// The clerk cancels Sami's advance of 5,000 on his PC, its paid expense
// cancelled and its payment reversed with it, one step, and before his PC
// syncs the owner takes "advance:cancel" from his role. The step's rows are
// due at different times, as after a push that failed as a whole when a
// later write merged into some of them (those due at once) while the rest
// wait out their back-off: either the advance's row waits, or the
// expense's and payment's. The push sends the step whole with the first of
// its rows due, and the server refuses it whole, FORBIDDEN, again once every
// row is due: the advance outstanding, its expense paid and its payment
// posted, nothing of the step in the server's log. Retried whole once the
// right is given back, it is taken. Before, the rows due went alone: the
// expense's cancel and the payment's reverse, which his role still grants,
// were taken without the advance's, in the same push or in the next.
TEST_P(MovesApartTest, AStepWhoseRowsAreDueApartGoesWhole) {
  namespace db = persistence::db;
  for (const bool advance_waits : {true, false}) {
    SCOPED_TRACE(advance_waits ? "the advance's row waits" : "the expense's and payment's wait");
    const std::string advance = answered(*owner_, "hr_create_advance",
                                         {{"req",
                                           {{"employeeId", sami_},
                                            {"employeeName", "Sami"},
                                            {"advanceDate", "2026-03-05"},
                                            {"amount", "5000"}}}})["id"]
                                    .get<std::string>();
    cycle_both();
    const std::string expense =
        clerk_->pool()
            .fetch_one("SELECT expense_id FROM salary_advances WHERE id = $1",
                       {db::Value::text(advance)})
            .text("expense_id");
    std::string payment;
    for (const auto& row : server_rows())
      if (row["table"] == "transactions" && row["data"]["reference_id"] == expense)
        payment = row["id"].get<std::string>();
    ASSERT_FALSE(payment.empty());
    answered(*clerk_, "hr_cancel_advance",
             {{"id", advance}, {"version", version_on(*clerk_, "salary_advances", advance)}});
    std::set<std::string> audits;
    for (const auto& r : clerk_->pool().fetch_all(
             "SELECT a.record_id FROM sync_outbox a JOIN sync_outbox r ON r.step_id = a.step_id "
             "WHERE r.record_id = $1 AND a.table_name = 'audit_logs'",
             {db::Value::text(advance)}))
      audits.insert(r.text("record_id"));
    ASSERT_FALSE(audits.empty());
    grant("advance:cancel", false);
    const auto held_as_before = [&] {
      EXPECT_EQ(server_status("salary_advances", advance), "outstanding");
      EXPECT_EQ(server_status("expenses", expense), "paid");
      EXPECT_EQ(server_status("transactions", payment), "posted");
      for (const auto& row : server_rows())
        if (row["table"] == "audit_logs") {
          EXPECT_FALSE(audits.contains(row["id"])) << row.dump();
        }
    };
    const std::vector<std::string> waiting = advance_waits
                                                 ? std::vector<std::string>{advance}
                                                 : std::vector<std::string>{expense, payment};
    for (const auto& id : waiting)
      clerk_->pool().execute(
          "UPDATE sync_outbox SET attempt_count = 1, next_attempt_at = '2998-01-01T00:00:00Z' "
          "WHERE record_id = $1",
          {db::Value::text(id)});
    EXPECT_EQ(clerk_->cycle(), std::nullopt);
    held_as_before();
    cycle(*clerk_);
    held_as_before();
    for (const auto& id : {advance, expense, payment})
      EXPECT_EQ(clerk_->entry(id), std::make_pair(std::string("failed"), std::string("FORBIDDEN")));

    grant("advance:cancel", true);
    answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(advance)}});
    cycle(*clerk_);
    EXPECT_EQ(server_status("salary_advances", advance), "cancelled");
    EXPECT_EQ(server_status("expenses", expense), "cancelled");
    EXPECT_EQ(server_status("transactions", payment), "reversed");
    EXPECT_EQ(clerk_->queue_size(), 0);
    cycle_both();
  }
}

// The clerk cancels Sami's advance of 5,000 on his PC, its paid expense
// cancelled and its payment reversed with it, one step, and before his PC
// syncs the owner takes "advance:cancel" from his role: the server refuses
// the step whole, FORBIDDEN. The clerk gives up one of its rows from his
// queue and retries what is left: the advance's given up and the expense's
// retried (the payment's with it), or the expense's given up and, the right
// given back, the advance's retried. The server holds the step refused: what
// is left of it is refused again, FORBIDDEN, named with the step, taking
// nothing, and once the clerk gives it up too the server and both PCs hold
// the advance outstanding, its expense paid and its payment posted. Before,
// the server judged each push's rows alone and took what was left: the
// expense cancelled and the payment reversed with the advance outstanding,
// or the advance cancelled with its expense still paid.
TEST_P(MovesApartTest, WhatIsLeftOfAStepRefusedForItsRightIsRefusedAgain) {
  namespace db = persistence::db;
  for (const bool advance_given_up : {true, false}) {
    SCOPED_TRACE(advance_given_up ? "the advance's given up" : "the expense's given up");
    const std::string advance = answered(*owner_, "hr_create_advance",
                                         {{"req",
                                           {{"employeeId", sami_},
                                            {"employeeName", "Sami"},
                                            {"advanceDate", "2026-03-05"},
                                            {"amount", "5000"}}}})["id"]
                                    .get<std::string>();
    cycle_both();
    const std::string expense =
        clerk_->pool()
            .fetch_one("SELECT expense_id FROM salary_advances WHERE id = $1",
                       {db::Value::text(advance)})
            .text("expense_id");
    std::string payment;
    for (const auto& row : server_rows())
      if (row["table"] == "transactions" && row["data"]["reference_id"] == expense)
        payment = row["id"].get<std::string>();
    ASSERT_FALSE(payment.empty());
    answered(*clerk_, "hr_cancel_advance",
             {{"id", advance}, {"version", version_on(*clerk_, "salary_advances", advance)}});
    grant("advance:cancel", false);
    cycle(*clerk_);
    ASSERT_EQ(clerk_->entry(advance),
              std::make_pair(std::string("failed"), std::string("FORBIDDEN")));
    const auto held_as_before = [&] {
      EXPECT_EQ(server_status("salary_advances", advance), "outstanding");
      EXPECT_EQ(server_status("expenses", expense), "paid");
      EXPECT_EQ(server_status("transactions", payment), "posted");
    };

    answered(
        *clerk_, "discard_sync_queue_item",
        {{"id", clerk_->entry_id(advance_given_up ? advance : expense)}, {"takeChildren", true}});
    if (!advance_given_up) grant("advance:cancel", true);
    const std::string left = advance_given_up ? expense : advance;
    answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(left)}});
    cycle(*clerk_);
    held_as_before();
    EXPECT_EQ(clerk_->entry(left), std::make_pair(std::string("failed"), std::string("FORBIDDEN")));
    EXPECT_EQ(clerk_->entry(payment),
              std::make_pair(std::string("failed"), std::string("FORBIDDEN")));

    for (int n = 20; n > 0; --n) {
      const auto failed = clerk_->pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id");
      if (!failed) break;
      answered(*clerk_, "discard_sync_queue_item",
               {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    if (advance_given_up) grant("advance:cancel", true);
    cycle_both();
    EXPECT_EQ(clerk_->queue_size(), 0);
    held_as_before();
    for (Device* d : {owner_.get(), clerk_.get()}) {
      const auto held = d->pool().fetch_one(
          "SELECT (SELECT status FROM salary_advances WHERE id = $1) AS a, (SELECT status FROM "
          "expenses WHERE id = $2) AS e, (SELECT status FROM transactions WHERE id = $3) AS t",
          {db::Value::text(advance), db::Value::text(expense), db::Value::text(payment)});
      EXPECT_EQ(held.text("a") + " " + held.text("e") + " " + held.text("t"),
                "outstanding paid posted");
    }
  }
}

// A period accrued again deletes what the run wrote of it under the right
// to process accruals: the clerk runs the accruals of February 2024 on his
// PC on a sale of 24 at 5 (an earning plan sharing 10 % of the gross
// profit: 12), and once a second sale of 10 in February has reached him
// and the owner has taken "investment_ledger:delete" from his role (it
// keeps "investment_ledger:create"), he runs them again, the entry of 12
// deleted for one of 17. The server takes the run whole: the first entry
// deleted and the second live, nothing left in his queue.
TEST_P(MovesApartTest, AnAccrualRunAgainGoesWithTheRightToProcessAccruals) {
  const json driver = answered(*owner_, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  const auto sold = [&](const std::string& quantity, const std::string& bill,
                        const std::string& day) {
    const json order = confirmed_sales_order(*owner_, customer_, main_, product_, quantity, bill);
    const auto& line = order["items"][0];
    const json delivery = answered(*owner_, "logistics_create_delivery",
                                   {{"req",
                                     {{"salesOrderId", order["id"]},
                                      {"customerId", customer_},
                                      {"fromLocationId", main_},
                                      {"driverId", driver["id"]},
                                      {"items",
                                       {{{"productId", line["productId"]},
                                         {"unitId", line["unitId"]},
                                         {"salesOrderItemId", line["id"]},
                                         {"stockQuantity", quantity}}}}}}});
    answered(*owner_, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
    answered(*owner_, "logistics_mark_delivery_delivered", {{"id", delivery["id"]}});
    // Its goods left (and its revenue counts) on `day`.
    owner_->write_captured(
        "UPDATE deliveries SET dispatched_at = $1 || substr(dispatched_at, 11), delivered_at = "
        "$1 || substr(COALESCE(delivered_at, dispatched_at), 11), version = version + 1 WHERE id "
        "= $2",
        {persistence::db::Value::text(day),
         persistence::db::Value::text(delivery["id"].get<std::string>())});
  };
  sold("24", "B-7", "2024-02-10");
  const json investment = active_investment(*owner_, "100000", "2024-01-01");
  const std::string plan = answered(*owner_, "investment_plan_create",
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
  cycle_both();
  // The plan's accrual entries on the server, live and deleted: id, amount.
  const auto accruals = [&](bool deleted) {
    std::map<std::string, domain::shared::Decimal> out;
    for (const auto& row : server_rows())
      if (row["table"] == "investment_ledger_entries" && row["deleted"] == deleted &&
          row["data"].value("entry_type", "") == "accrual" &&
          row["data"].value("reference_id", "") == plan)
        out.emplace(
            row["id"].get<std::string>(),
            domain::shared::Decimal::parse_text(row["data"]["amount"].get<std::string>()).value());
    return out;
  };

  answered(*clerk_, "investment_plan_process_accruals");
  cycle_both();
  const auto first = accruals(false);
  ASSERT_EQ(first.size(), 1U);
  EXPECT_EQ(first.begin()->second, domain::shared::Decimal::parse_text("12").value());
  sold("10", "B-8", "2024-02-20");
  cycle_both();
  grant("investment_ledger:delete", false);
  answered(*clerk_, "investment_plan_process_accruals");
  cycle(*clerk_);
  EXPECT_EQ(clerk_->queue_size(), 0);
  const auto live = accruals(false);
  ASSERT_EQ(live.size(), 1U);
  EXPECT_EQ(live.begin()->second, domain::shared::Decimal::parse_text("17").value());
  EXPECT_EQ(accruals(true), first);
}

// A delete granted by the row's kind is judged by the kind of the row the
// server holds, not the one pushed: a PC of another build sends, as the
// clerk whose role lost the right to delete ledger entries (or expenses),
// the delete of an ordinary entry (a draft expense) the server holds with
// its data saying it is an accrual's (a charge's). The server refuses it
// FORBIDDEN under the table's own delete and keeps the row live. Before, it
// took the kind as pushed and let the delete go under the right to process
// accruals (to change orders).
TEST_P(MovesApartTest, ADeleteSentAsOfAnotherKindIsJudgedByTheRowHeld) {
  const json investment = active_investment(*owner_, "100000", "2024-01-01");
  const std::string entry = answered(*owner_, "investment_ledger_create",
                                     {{"req",
                                       {{"investmentId", investment["id"]},
                                        {"entryType", "adjustment"},
                                        {"entryDate", "2026-03-01"},
                                        {"amount", "40"}}}})["id"]
                                .get<std::string>();
  const json category =
      answered(*owner_, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
  const std::string expense = answered(*owner_, "finance_create_expense",
                                       {{"req",
                                         {{"expenseDate", "2026-03-01"},
                                          {"categoryId", category["id"]},
                                          {"payeeName", "Landlord"},
                                          {"subtotalAmount", "500"},
                                          {"taxAmount", "0"},
                                          {"totalAmount", "500"}}}})["id"]
                                  .get<std::string>();
  cycle_both();
  const Answer signed_in = login("clerk@acme.test", "pass-clerk", "clerk-other-build");
  ASSERT_EQ(signed_in.status, 200) << signed_in.text;
  const std::string token = signed_in.body["data"]["accessToken"].get<std::string>();

  const struct {
    const char* table;
    std::string id;
    const char* column;
    std::string_view kind;
    const char* taken;
  } cases[] = {
      {"investment_ledger_entries", entry, "reference_type",
       domain::foundation::kPlanAccrualReference, "investment_ledger:delete"},
      {"expenses", expense, "source_document_type", domain::foundation::kChargeExpenseSource,
       "expense:delete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    json data;
    for (const auto& row : server_rows())
      if (row["table"] == c.table && row["id"] == c.id) data = row["data"];
    ASSERT_TRUE(data.is_object());
    data[c.column] = std::string(c.kind);
    data["deleted_at"] = "2026-03-02T10:00:00.000Z";
    grant(c.taken, false);
    const Answer a = post("/v1/sync/push",
                          {{"changes",
                            {{{"change_id", domain::shared::Uuid::new_v4().to_string()},
                              {"table", c.table},
                              {"id", c.id},
                              {"base_version", data["version"]},
                              {"action", "delete"},
                              {"tenant_id", data["tenant_id"]},
                              {"data", data}}}}},
                          bearer(token));
    ASSERT_EQ(a.status, 200) << a.text;
    const json& result = a.body["data"]["results"][0];
    const json error = result["error"].is_object() ? result["error"] : json::object();
    EXPECT_EQ(result.value("status", ""), "error") << result;
    EXPECT_EQ(error.value("code", ""), "FORBIDDEN") << result;
    EXPECT_EQ(error.value("message", ""), std::string("permission denied: requires ") + c.taken)
        << result;
    const auto held = server_rows_of(get("/__standin/sync/rows").body, c.table, {});
    ASSERT_TRUE(held.contains(c.id));
    EXPECT_EQ(held.at(c.id)["deleted"], false);
    grant(c.taken, true);
  }
}

// A kind grants rights its rows alone take: the clerk, who may write ledger
// entries, expenses and transactions but lost the right to delete entries
// (expenses, to reverse transactions), makes an ordinary entry of 40 an
// accrual by type on his PC, as the ledger's edit lets him, and from a PC
// of another build deletes it; gives the entry an accrual run's reference,
// a draft expense of 500 a charge's source, a posted payment of 20 an
// expense's reference, and that payment reversed at once. The delete is
// judged as the ledger's own, an accrual run's entries being told by their
// reference, and as no command changes those kinds on a PC the server
// judges each change as the stricter of the two kinds: each is refused
// FORBIDDEN with the table's own right and the row kept as it was. A
// draft's reference, which the transaction's edit changes and no kind's
// move leaves from, goes through. Before, each change was taken.
TEST_P(MovesApartTest, AKindChangedByAnUpdateIsJudgedAsTheStricterKind) {
  const json investment = active_investment(*owner_, "100000", "2024-01-01");
  const std::string entry = answered(*owner_, "investment_ledger_create",
                                     {{"req",
                                       {{"investmentId", investment["id"]},
                                        {"entryType", "adjustment"},
                                        {"entryDate", "2026-03-01"},
                                        {"amount", "40"}}}})["id"]
                                .get<std::string>();
  const json category =
      answered(*owner_, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
  const std::string expense = answered(*owner_, "finance_create_expense",
                                       {{"req",
                                         {{"expenseDate", "2026-03-01"},
                                          {"categoryId", category["id"]},
                                          {"payeeName", "Landlord"},
                                          {"subtotalAmount", "500"},
                                          {"taxAmount", "0"},
                                          {"totalAmount", "500"}}}})["id"]
                                  .get<std::string>();
  const auto payment = [&](bool post) {
    return answered(*owner_, "finance_create_transaction",
                    {{"req",
                      {{"txType", "in"},
                       {"partyType", "customer"},
                       {"partyId", customer_},
                       {"locationId", main_},
                       {"txDate", "2026-03-02"},
                       {"amount", "20"},
                       {"method", "cash"},
                       {"post", post}}}})["id"]
        .get<std::string>();
  };
  const std::string posted = payment(true);
  const std::string draft = payment(false);
  cycle_both();
  grant("investment_ledger:delete", false);
  answered(*clerk_, "investment_ledger_update",
           {{"req",
             {{"id", entry},
              {"version", version_on(*clerk_, "investment_ledger_entries", entry)},
              {"investmentId", investment["id"]},
              {"entryType", "accrual"},
              {"entryDate", "2026-03-01"},
              {"amount", "40"}}}});
  cycle(*clerk_);
  EXPECT_EQ(clerk_->queue_size(), 0);
  grant("investment_ledger:delete", true);
  const Answer signed_in = login("clerk@acme.test", "pass-clerk", "clerk-other-build");
  ASSERT_EQ(signed_in.status, 200) << signed_in.text;
  const std::string token = signed_in.body["data"]["accessToken"].get<std::string>();

  const struct {
    const char* table;
    std::string id;
    json set;
    const char* taken;
    const char* refusal;  // none: taken
  } cases[] = {
      {"investment_ledger_entries",
       entry,
       {{"deleted_at", "2026-03-03T10:00:00.000Z"}},
       "investment_ledger:delete",
       "permission denied: requires investment_ledger:delete"},
      {"investment_ledger_entries",
       entry,
       {{"reference_type", domain::foundation::kPlanAccrualReference}},
       "investment_ledger:delete",
       "permission denied: requires investment_ledger:delete"},
      {"expenses",
       expense,
       {{"source_document_type", domain::foundation::kChargeExpenseSource}},
       "expense:delete",
       "permission denied: requires expense:delete"},
      {"transactions",
       posted,
       {{"reference_type", "expense"}, {"reference_id", expense}},
       "transaction:reverse",
       "permission denied: requires transaction:reverse"},
      {"transactions",
       posted,
       {{"reference_type", "expense"}, {"reference_id", expense}, {"status", "reversed"}},
       "transaction:reverse",
       "permission denied: requires transaction:reverse"},
      {"transactions",
       draft,
       {{"reference_type", "expense"}, {"reference_id", expense}},
       "transaction:reverse",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.set.dump());
    json held;
    for (const auto& row : server_rows())
      if (row["table"] == c.table && row["id"] == c.id) held = row["data"];
    ASSERT_TRUE(held.is_object());
    json data = held;
    data.update(c.set);
    data["version"] = held["version"].get<std::int64_t>() + 1;
    data["updated_at"] = "2026-03-03T10:00:00.000Z";
    grant(c.taken, false);
    const Answer a = post("/v1/sync/push",
                          {{"changes",
                            {{{"change_id", domain::shared::Uuid::new_v4().to_string()},
                              {"table", c.table},
                              {"id", c.id},
                              {"base_version", held["version"]},
                              {"action", c.set.contains("deleted_at") ? "delete" : "update"},
                              {"tenant_id", held["tenant_id"]},
                              {"data", data}}}}},
                          bearer(token));
    ASSERT_EQ(a.status, 200) << a.text;
    const json& result = a.body["data"]["results"][0];
    const json error = result["error"].is_object() ? result["error"] : json::object();
    json now;
    for (const auto& row : server_rows())
      if (row["table"] == c.table && row["id"] == c.id) now = row["data"];
    if (c.refusal != nullptr) {
      EXPECT_EQ(result.value("status", ""), "error") << result;
      EXPECT_EQ(error.value("code", ""), "FORBIDDEN") << result;
      EXPECT_EQ(error.value("message", ""), c.refusal) << result;
      for (const auto& [column, value] : c.set.items())
        EXPECT_EQ(now.value(column, json()), held.value(column, json())) << column;
    } else {
      EXPECT_EQ(result.value("status", ""), "accepted") << result;
      for (const auto& [column, value] : c.set.items()) EXPECT_EQ(now[column], value) << column;
    }
    grant(c.taken, true);
  }
}

// The clerk dispatches a transfer of 6 pieces from Main to the second
// branch on his PC, and before it syncs the owner takes
// "stock_transfer:dispatch" from his role: the dispatch is refused
// FORBIDDEN with its movement out of Main. The clerk, whose PC still holds
// the transfer on its way, then receives it there, and the transfer's row
// goes again in the receipt's write, which the server refuses for the
// dispatch it still lacks. Given the right back, the clerk retries the
// transfer: the server takes it received with both its movements, Main at
// 94 and the second branch at 6, and nothing is left in his queue. Before,
// the dispatch's movement stayed behind in the step first refused, which
// the server, remembering it whole, refused again each time it came alone:
// the server held the transfer received with 6 in at the second branch and
// nothing out of Main, 106 pieces of 100, and the movement waited for good.
TEST_P(MovesApartTest, AMoveRefusedAndMovedOnGoesAgainWithWhatItMoved) {
  const std::string id = transfer(*owner_, false);
  cycle_both();
  // The server's stock of the product by branch, from its movements.
  const auto held_stock = [&] {
    std::map<std::string, domain::shared::Decimal> out;
    for (const auto& row : server_rows())
      if (row["table"] == "inventory_ledger" && row["deleted"] == false &&
          row["data"].value("product_id", "") == product_) {
        auto& at = out[row["data"]["location_id"].get<std::string>()];
        at =
            at +
            domain::shared::Decimal::parse_text(row["data"]["quantity"].get<std::string>()).value();
      }
    return out;
  };
  const auto stock_before = held_stock();
  answered(*clerk_, "inv_dispatch_transfer", {{"id", id}});
  grant("stock_transfer:dispatch", false);
  cycle(*clerk_);
  EXPECT_EQ(server_status("stock_transfers", id), "draft");
  answered(*clerk_, "inv_receive_transfer", {{"id", id}});
  cycle(*clerk_);
  EXPECT_EQ(server_status("stock_transfers", id), "draft");
  EXPECT_EQ(held_stock(), stock_before);
  for (const auto& r :
       clerk_->pool().fetch_all("SELECT table_name, status, COALESCE(last_error_message, '') AS m "
                                "FROM sync_outbox ORDER BY table_name, id"))
    EXPECT_EQ(r.text("status") + " " + r.text("m"),
              "failed permission denied: requires stock_transfer:dispatch")
        << r.text("table_name");

  grant("stock_transfer:dispatch", true);
  answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(id)}});
  cycle(*clerk_);
  EXPECT_EQ(server_status("stock_transfers", id), "received");
  EXPECT_EQ(clerk_->queue_size(), 0);
  const auto stock = held_stock();
  EXPECT_EQ(stock.at(main_).to_string(), "94.0000");
  ASSERT_TRUE(stock.contains(second_));
  EXPECT_EQ(stock.at(second_).to_string(), "6.0000");
}

INSTANTIATE_TEST_SUITE_P(Stores, MovesApartTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
