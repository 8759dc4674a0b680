// Every record the workspace numbers (a document number or a code), made
// on two devices apart under the same number, through the real commands and
// the stand-in (both stores): A syncs first, B's record is renumbered and
// sent again, or given up by B's user instead. At every point the server
// and both devices hold no goods, money or other row of a record that
// holder does not hold, and a record held reads as its moves left it.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "integration/sync/sync_device.hpp"
#include "integration/sync/walk_holdings.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/schema/numbered_tables.hpp"

namespace ferrovane::testing {
namespace numbered_walk {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;

// What one holder keeps live: table -> id -> column -> the value as text
// (figures in one form whatever their scale; a NULL left out).
using Live = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

class SyncNumberedWalkTest : public TwoDeviceTest {
 protected:
  void SetUp() override {
    b_on_second_process_ = walk::second_process();
    synced_at_set_up_ = true;
    TwoDeviceTest::SetUp();
  }

  // What `d` holds live of every synchronised table.
  static Live live_on(Device& d) {
    Live out;
    std::set<std::string> present;
    for (const auto& r : d.pool().fetch_all("SELECT name FROM sqlite_master WHERE type = 'table'"))
      present.insert(r.text("name"));
    for (const auto& table : persistence::local::sync_outbox::kSyncedTableList) {
      const std::string name(table.name);
      if (!present.contains(name)) continue;
      auto& rows = out[name];
      for (const auto& r : d.pool().fetch_all("SELECT * FROM " + name)) {
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < r.size(); ++i) {
          const auto& cell = r.cell(i);
          if (cell.storage == db::Storage::Null) continue;
          row[r.column_name(i)] = cell.storage == db::Storage::Integer
                                      ? std::to_string(cell.integer)
                                      : walk::canonical(cell.text);
        }
        if (row.contains("deleted_at") || !row.contains("id")) continue;
        rows[row["id"]] = std::move(row);
      }
    }
    return out;
  }

  // The same of the server's rows.
  Live live_on_server() {
    Live out;
    const json dump = get("/__standin/sync/rows").body;
    for (const auto& row : dump["tenants"][0]["rows"]) {
      if (row["deleted"] == true) continue;
      const json& data = row["data"];
      if (data.contains("deleted_at") && !data["deleted_at"].is_null()) continue;
      auto& held = out[row["table"].get<std::string>()][row["id"].get<std::string>()];
      for (const auto& [column, value] : data.items())
        if (!value.is_null()) held[column] = walk::canonical(value);
    }
    return out;
  }

  // What a holder keeps of record `id` of `table` and of every row naming it
  // (any column but a row's own id holding its id, the ledger's reference
  // and a payroll expense's note among them), as text: "none" where it
  // holds neither; else "<its status, or held> <its own figures, as
  // column=value>", then each table of rows naming it with their count and,
  // for the goods and the money, what they move: "inventory_ledger 1
  // (transfer_out -6)", "transactions 1 (out posted 100)".
  static std::string held(const Live& live, const std::string& table, const std::string& id,
                          const std::vector<std::string>& figures) {
    std::string out;
    const auto rows = live.find(table);
    const auto record = rows == live.end() ? nullptr : &rows->second;
    if (record && record->contains(id)) {
      const auto& row = record->at(id);
      out = row.contains("status") ? row.at("status") : "held";
      for (const auto& f : figures)
        out += " " + f + "=" + (row.contains(f) ? row.at(f) : std::string("null"));
      // The expense it was paid out by (a salary advance's), with its money.
      if (table != "expenses" && row.contains("expense_id"))
        out += "; its expense: " + held(live, "expenses", row.at("expense_id"), {"total_amount"});
    } else {
      out = "none";
    }
    const auto of = [](const std::map<std::string, std::string>& row, const char* column) {
      const auto it = row.find(column);
      return it == row.end() ? std::string("-") : it->second;
    };
    for (const auto& [other, held_rows] : live) {
      // The audit trail is history, written once: it keeps what a user did,
      // a record given up since among it.
      if (other == "audit_logs") continue;
      std::vector<std::string> moved;
      int naming = 0;
      for (const auto& [row_id, row] : held_rows) {
        if (other == table && row_id == id) continue;
        const bool names = std::any_of(row.begin(), row.end(), [&](const auto& cell) {
          return cell.first != "id" && cell.second.find(id) != std::string::npos;
        });
        if (!names) continue;
        ++naming;
        if (other == "inventory_ledger")
          moved.push_back(of(row, "movement_type") + " " + of(row, "quantity"));
        else if (other == "transactions")
          moved.push_back(of(row, "tx_type") + " " + of(row, "status") + " " + of(row, "amount"));
        else if (other == "transaction_allocations")
          moved.push_back(of(row, "applies_to_type") + " " + of(row, "amount"));
        else if (other == "investment_ledger_entries")
          moved.push_back(of(row, "entry_type") + " " + of(row, "amount"));
      }
      if (naming == 0) continue;
      std::sort(moved.begin(), moved.end());
      out += ", " + other + " " + std::to_string(naming);
      if (!moved.empty()) {
        out += " (";
        for (std::size_t i = 0; i < moved.size(); ++i) out += (i ? "; " : "") + moved[i];
        out += ")";
      }
    }
    return out;
  }

  // One numbered table's way through its life on a device: the record made
  // and moved on to where it books its money or moves its goods (`nth`
  // telling apart the records a story makes), its id; the columns of its
  // own row read as its figures; and what a holder reads of it so moved.
  struct Case {
    std::function<std::string(Device&, const std::string& nth)> make;
    std::vector<std::string> figures;
    std::string ends;
  };

  // Money of `amount` in or out (`type`) with the party, posted and
  // allocated whole to the document `id` of `kind`, made on `d`.
  void paid(Device& d, const std::string& type, const std::string& party_type,
            const std::string& party, const std::string& kind, const std::string& id,
            const std::string& amount) {
    answered(
        d, "finance_create_transaction",
        {{"req",
          {{"txType", type},
           {"partyType", party_type},
           {"partyId", party},
           {"locationId", main_},
           {"txDate", "2026-03-02"},
           {"amount", amount},
           {"method", "cash"},
           {"post", true},
           {"allocations",
            json::array({{{"appliesToType", kind}, {"appliesToId", id}, {"amount", amount}}})}}}});
  }

  static std::int64_t version_of(Device& d, const std::string& table, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM " + table + " WHERE id = $1", {db::Value::text(id)})
        .i64("version");
  }

  // On A, synced to both: a unit, tea and a blend, Main with 1,000 pieces
  // of each and Second, a customer, a supplier, Sami, a driver, an expense
  // category; a confirmed order of 40 pieces (delivered from), an order of
  // 20 pieces shipped whole (returned from), an order of 20 pieces from the
  // supplier received whole (sent back from); an investor, a share class
  // and a holder.
  void workspace() {
    Device& a = *a_;
    const std::string tenant = a.tenant().to_string();
    a.create_unit(unit_, "pcs");
    a.create_product(product_, "TEA-1", unit_, level_id(2702));
    a.create_product(blend_, "BLEND-1", unit_, level_id(2703));
    for (const auto& [id, name, code] :
         {std::tuple{main_, "Main", "MAIN"}, std::tuple{second_, "Second", "SEC"}})
      a.write_captured("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, $3, $4)",
                       {db::Value::text(id), db::Value::text(tenant), db::Value::text(name),
                        db::Value::text(code)});
    a.write_captured(
        "INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, 'S-1', 'Karachi Mills')",
        {db::Value::text(supplier_), db::Value::text(tenant)});
    a.write_captured(
        "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'EMP-S', 'Sami')",
        {db::Value::text(sami_), db::Value::text(tenant)});
    a.create_customer(customer_, "Bilal Traders");
    for (const auto& product : {product_, blend_})
      answered(a, "inv_create_adjustment",
               {{"req",
                 {{"productId", product},
                  {"locationId", main_},
                  {"adjustmentType", "add"},
                  {"quantity", "1000"},
                  {"unitId", unit_},
                  {"auditNote", "opening"}}}});
    driver_ = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}})["id"];
    category_ = answered(a, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}})["id"];
    delivered_ = confirmed_sales_order(a, customer_, main_, product_, "40", "B-1");
    const json sold = confirmed_sales_order(a, customer_, main_, product_, "20", "B-2");
    sold_line_ = sold["items"][0]["id"];
    a.write_captured(
        "UPDATE sales_order_items SET shipped_stock_quantity = '20', shipped_quantity = '20', "
        "version = version + 1 WHERE id = $1",
        {db::Value::text(sold_line_)});
    const json order = answered(a, "trading_create_purchase_order",
                                {{"req",
                                  {{"supplierId", supplier_},
                                   {"locationId", main_},
                                   {"orderDate", "2026-03-01"},
                                   {"shippingAmount", "0"},
                                   {"items",
                                    {{{"productId", product_},
                                      {"quantity", "20"},
                                      {"unitPrice", "3"},
                                      {"taxRate", "0"},
                                      {"discountRate", "0"}}}}}}});
    answered(a, "trading_confirm_purchase_order", {{"id", order["id"]}});
    bought_line_ =
        answered(a, "trading_get_purchase_order", {{"id", order["id"]}})["items"][0]["id"];
    answered(a, "trading_receive_purchase_order",
             {{"id", order["id"]},
              {"req", {{"items", {{{"itemId", bought_line_}, {"quantity", "20"}}}}}}});
    investor_ =
        answered(a, "investor_create",
                 {{"req", {{"name", "Amina Capital"}, {"investorType", "individual"}}}})["id"];
    share_class_ = answered(a, "share_class_create",
                            {{"req", {{"name", "Ordinary"}, {"parValue", "1"}}}})["id"];
    holder_ = answered(
        a, "equity_holder_create",
        {{"req", {{"name", "Amina"}, {"holderType", "person"}, {"isCofounder", false}}}})["id"];
    cycle_both();
    b_->let_commands_reach_the_server();
  }

  // The way of every numbered table, by its table.
  std::map<std::string, Case> cases() {
    // (none where the command refused, which the walk has reported)
    const auto id_of = [](const json& made) {
      return made.is_object() && made.contains("id") && made["id"].is_string()
                 ? made["id"].get<std::string>()
                 : std::string();
    };
    return {
        // 6 pieces sent from Main to Second and received there.
        {"stock_transfers",
         {[&](Device& d, const std::string&) {
            const std::string t = id_of(answered(
                d, "inv_create_transfer",
                {{"req",
                  {{"fromLocationId", main_},
                   {"toLocationId", second_},
                   {"lineItems",
                    json::array({json{
                        {"productId", product_}, {"unitId", unit_}, {"quantity", "6"}}})}}}}));
            answered(d, "inv_dispatch_transfer", {{"id", t}});
            answered(d, "inv_receive_transfer", {{"id", t}});
            return t;
          },
          {},
          "received, inventory_ledger 2 (transfer_in 6; transfer_out -6), stock_transfer_items 1"}},
        // 3 pieces short at Main counted and the count completed: tea on A,
        // the blend on B (a count of what another device counted apart is
        // refused for the stock it began from).
        {"stock_takes",
         {[&](Device& d, const std::string& nth) {
            const std::string counted = nth[0] == 'A' ? product_ : blend_;
            const std::string held = d.on_hand(counted, main_).value_or("0");
            const Decimal short_of = db::parse_decimal_text(held).value() - Decimal(3);
            const std::string t = id_of(answered(
                d, "inv_create_stock_take",
                {{"req",
                  {{"name", "Shelf " + nth},
                   {"locationId", main_},
                   {"lines", json::array({{{"productId", counted},
                                           {"countedQuantity", Decimal::to_text(short_of)}}})}}}}));
            answered(d, "inv_begin_stock_take", {{"id", t}});
            answered(d, "inv_complete_stock_take", {{"id", t}});
            return t;
          },
          {},
          "completed, inventory_ledger 1 (correction -3), stock_take_items 1"}},
        // 4 pieces of tea made into 2 of the blend, posted as made.
        {"production_orders",
         {[&](Device& d, const std::string&) {
            return answered(
                       d, "create_and_post_production_order",
                       {{"req",
                         {{"locationId", main_},
                          {"productionDate", "2026-03-05"},
                          {"outputProductId", blend_},
                          {"outputUnitId", unit_},
                          {"outputQuantity", "2"},
                          {"lineItems", json::array({{{"lineKind", "input"},
                                                      {"productId", product_},
                                                      {"unitId", unit_},
                                                      {"stockQuantity", "4"}}})}}}})["order"]["id"]
                .get<std::string>();
          },
          {},
          "posted, inventory_ledger 2 (production_in 2; production_out -4), production_order_items "
          "1"}},
        // A quotation of 3 pieces at 50.
        {"quotations",
         {[&](Device& d, const std::string&) {
            return id_of(answered(d, "trading_create_quotation",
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
                                     {"charges", json::array()}}}}));
          },
          {"total_amount"},
          "draft total_amount=150, quotation_items 1"}},
        // 10 pieces at 3 ordered, confirmed and received whole, and paid for.
        {"purchase_orders",
         {[&](Device& d, const std::string&) {
            const std::string po = id_of(answered(d, "trading_create_purchase_order",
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
                                                        {"discountRate", "0"}}}}}}}));
            answered(d, "trading_confirm_purchase_order", {{"id", po}});
            const std::string line =
                answered(d, "trading_get_purchase_order", {{"id", po}})["items"][0]["id"];
            answered(d, "trading_receive_purchase_order",
                     {{"id", po}, {"req", {{"items", {{{"itemId", line}, {"quantity", "10"}}}}}}});
            paid(d, "out", "supplier", supplier_, "purchase_order", po, "30");
            return po;
          },
          {"total_amount"},
          "received total_amount=30, inventory_ledger 1 (receipt 10), purchase_order_items 1, "
          "transaction_allocations 1 (purchase_order 30)"}},
        // An order of 5 pieces at 5, confirmed and paid for.
        {"sales_orders",
         {[&](Device& d, const std::string& nth) {
            const std::string so =
                id_of(confirmed_sales_order(d, customer_, main_, product_, "5", "W-" + nth));
            paid(d, "in", "customer", customer_, "sales_order", so, "25");
            return so;
          },
          {"total_amount"},
          "confirmed total_amount=25, sales_order_items 1, transaction_allocations 1 (sales_order "
          "25)"}},
        // 4 pieces of the order of 40 delivered, dispatched.
        {"deliveries",
         {[&](Device& d, const std::string&) {
            const auto& line = delivered_["items"][0];
            const std::string delivery = id_of(answered(d, "logistics_create_delivery",
                                                        {{"req",
                                                          {{"salesOrderId", delivered_["id"]},
                                                           {"customerId", customer_},
                                                           {"fromLocationId", main_},
                                                           {"driverId", driver_},
                                                           {"items",
                                                            {{{"productId", line["productId"]},
                                                              {"unitId", line["unitId"]},
                                                              {"salesOrderItemId", line["id"]},
                                                              {"stockQuantity", "4"}}}}}}}));
            answered(d, "logistics_dispatch_delivery", {{"id", delivery}});
            return delivery;
          },
          {},
          "dispatched, delivery_activity 1, delivery_items 1, inventory_ledger 1 (sale -4)"}},
        // 2 of the 20 pieces shipped returned to stock and completed: its
        // credit to the customer.
        {"sales_returns",
         {[&](Device& d, const std::string&) {
            const std::string r = id_of(answered(d, "returns_create_sales_return",
                                                 {{"req",
                                                   {{"customerId", customer_},
                                                    {"locationId", main_},
                                                    {"returnDate", "2026-03-10"},
                                                    {"reason", "Wrong size"},
                                                    {"items",
                                                     {{{"productId", product_},
                                                       {"salesOrderItemId", sold_line_},
                                                       {"stockQuantity", "2"},
                                                       {"unitPrice", "5"},
                                                       {"condition", "good"},
                                                       {"restockAction", "restock"}}}}}}}));
            answered(d, "returns_approve_sales_return", {{"id", r}});
            answered(d, "returns_complete_sales_return", {{"id", r}});
            return r;
          },
          {"refund_total"},
          "completed refund_total=10, inventory_ledger 1 (return_in 2), sales_return_activity 3, "
          "sales_return_items 1, transactions 1 (in posted 10)"}},
        // 2 of the 20 pieces received sent back to the supplier, approved and
        // closed: the goods out.
        {"purchase_returns",
         {[&](Device& d, const std::string&) {
            const std::string r = id_of(answered(d, "returns_create_purchase_return",
                                                 {{"req",
                                                   {{"supplierId", supplier_},
                                                    {"locationId", main_},
                                                    {"returnDate", "2026-03-10"},
                                                    {"reason", "Wrong size"},
                                                    {"items",
                                                     {{{"productId", product_},
                                                       {"purchaseOrderItemId", bought_line_},
                                                       {"stockQuantity", "2"}}}}}}}));
            answered(d, "returns_approve_purchase_return", {{"id", r}});
            answered(d, "returns_close_purchase_return", {{"id", r}});
            return r;
          },
          {},
          "completed, inventory_ledger 1 (return_out -2), purchase_return_activity 3, "
          "purchase_return_items 1"}},
        // 2 pieces at Main written off at their cost of 4, completed.
        {"damage_cases",
         {[&](Device& d, const std::string&) {
            const std::string c = id_of(answered(
                d, "returns_create_damage_case",
                {{"req",
                  {{"kind", "in_house"},
                   {"locationId", main_},
                   {"damageDate", "2026-03-05"},
                   {"items",
                    {{{"productId", product_}, {"stockQuantity", "2"}, {"unitCost", "4"}}}}}}}));
            answered(d, "returns_complete_damage_case", {{"id", c}});
            return c;
          },
          {},
          "completed, damage_case_activity 2, damage_case_items 1, inventory_ledger 1 (damage "
          "-2)"}},
        // Rent of 100, approved and paid in cash.
        {"expenses",
         {[&](Device& d, const std::string&) {
            const json made = answered(d, "finance_create_expense",
                                       {{"req",
                                         {{"expenseDate", "2026-03-01"},
                                          {"categoryId", category_},
                                          {"payeeName", "Landlord"},
                                          {"subtotalAmount", "100"},
                                          {"taxAmount", "0"},
                                          {"totalAmount", "100"}}}});
            const std::string e = id_of(made);
            answered(d, "finance_approve_expense", {{"id", e}, {"version", made["version"]}});
            answered(d, "finance_pay_expense",
                     {{"req",
                       {{"id", e},
                        {"paymentMethod", "cash"},
                        {"version", version_of(d, "expenses", e)}}}});
            return e;
          },
          {"total_amount"},
          "paid total_amount=100, transactions 1 (out posted 100)"}},
        {"locations",
         {[&](Device& d, const std::string& nth) { return store_location(d, "Kiosk " + nth); },
          {},
          "held"}},
        // A receipt of 20 from the customer, posted.
        {"transactions",
         {[&](Device& d, const std::string&) {
            return id_of(answered(d, "finance_create_transaction",
                                  {{"req",
                                    {{"txType", "in"},
                                     {"partyType", "customer"},
                                     {"partyId", customer_},
                                     {"locationId", main_},
                                     {"txDate", "2026-03-02"},
                                     {"amount", "20"},
                                     {"method", "cash"},
                                     {"post", true}}}}));
          },
          {"amount"},
          "posted amount=20"}},
        // A month's run paying Sami 3,000, approved and paid.
        {"payroll_runs",
         {[&](Device& d, const std::string&) {
            const int month = ++runs_;
            const std::string mm = (month < 10 ? "0" : "") + std::to_string(month);
            const std::string start = "2026-" + mm + "-01";
            const std::string end = "2026-" + mm + "-28";
            const json run = answered(d, "finance_create_payroll_run",
                                      {{"req",
                                        {{"periodStart", start},
                                         {"periodEnd", end},
                                         {"payDate", end},
                                         {"items",
                                          {{{"userId", sami_},
                                            {"grossAmount", "3000"},
                                            {"allowancesAmount", "0"},
                                            {"deductionsAmount", "0"},
                                            {"advanceDeductionAmount", "0"},
                                            {"netAmount", "3000"}}}}}}});
            const json approved = answered(d, "finance_approve_payroll_run",
                                           {{"id", run["id"]}, {"version", run["version"]}});
            answered(d, "finance_pay_payroll_run",
                     {{"id", run["id"]}, {"version", approved["version"]}});
            return id_of(run);
          },
          {},
          "paid, expenses 1, payroll_items 1, transaction_allocations 1 (payroll 3000)"}},
        {"customers",
         {[&](Device& d, const std::string& nth) {
            return id_of(answered(d, "trading_create_customer",
                                  {{"req",
                                    {{"name", "Customer " + nth},
                                     {"customerType", "retail"},
                                     {"contact", json::object()},
                                     {"creditLimit", "0"}}}}));
          },
          {},
          "active"}},
        {"suppliers",
         {[&](Device& d, const std::string& nth) {
            return id_of(answered(d, "trading_create_supplier",
                                  {{"req",
                                    {{"name", "Supplier " + nth},
                                     {"contact", json::object()},
                                     {"paymentTermsDays", 30},
                                     {"currencyCode", "PKR"}}}}));
          },
          {},
          "active"}},
        {"drivers",
         {[&](Device& d, const std::string& nth) {
            return id_of(
                answered(d, "logistics_create_driver", {{"req", {{"name", "Driver " + nth}}}}));
          },
          {},
          "active"}},
        {"employees",
         {[&](Device& d, const std::string& nth) {
            return id_of(
                answered(d, "hr_create_employee", {{"req", {{"fullName", "Employee " + nth}}}}));
          },
          {},
          "active"}},
        // 500 given to Sami in cash.
        {"salary_advances",
         {[&](Device& d, const std::string&) {
            return id_of(answered(d, "hr_create_advance",
                                  {{"req",
                                    {{"employeeId", sami_},
                                     {"employeeName", "Sami"},
                                     {"advanceDate", "2026-03-05"},
                                     {"amount", "500"},
                                     {"paymentMethod", "cash"}}}}));
          },
          {"outstanding_amount"},
          "outstanding outstanding_amount=500; its expense: paid total_amount=500, salary_advances "
          "1, transactions 1 (out posted 500)"}},
        {"investors",
         {[&](Device& d, const std::string& nth) {
            return id_of(
                answered(d, "investor_create",
                         {{"req", {{"name", "Investor " + nth}, {"investorType", "individual"}}}}));
          },
          {},
          "active"}},
        {"equity_holders",
         {[&](Device& d, const std::string& nth) {
            return id_of(answered(
                d, "equity_holder_create",
                {{"req",
                  {{"name", "Holder " + nth}, {"holderType", "person"}, {"isCofounder", false}}}}));
          },
          {},
          "active"}},
        {"share_classes",
         {[&](Device& d, const std::string& nth) {
            return id_of(answered(d, "share_class_create",
                                  {{"req", {{"name", "Class " + nth}, {"parValue", "1"}}}}));
          },
          {},
          "active"}},
        // 1,000 from the investor, activated: its principal in.
        {"investments",
         {[&](Device& d, const std::string&) {
            const json made = answered(d, "investment_create",
                                       {{"req",
                                         {{"investorId", investor_},
                                          {"principalAmount", "1000"},
                                          {"startDate", "2026-03-01"}}}});
            answered(d, "investment_activate",
                     {{"req", {{"id", made["id"]}, {"version", made["version"]}}}});
            return id_of(made);
          },
          {"principal_amount"},
          "active principal_amount=1000, investment_ledger_entries 1 (principal_in 1000), "
          "transaction_allocations 1 (investment 1000), transactions 1 (in posted 1000)"}},
        // 10 shares issued to the holder, approved.
        {"equity_transactions",
         {[&](Device& d, const std::string&) {
            const json made = answered(d, "equity_transaction_create",
                                       {{"req",
                                         {{"txType", "issue"},
                                          {"txDate", "2026-03-01"},
                                          {"shareClassId", share_class_},
                                          {"toHolderId", holder_},
                                          {"shares", "10"}}}});
            answered(d, "equity_transaction_approve",
                     {{"req", {{"id", made["id"]}, {"version", made["version"]}}}});
            return id_of(made);
          },
          {"shares"},
          "posted shares=10"}},
        {"expense_categories",
         {[&](Device& d, const std::string& nth) {
            return id_of(answered(d, "finance_create_expense_category",
                                  {{"req", {{"name", "Category " + nth}}}}));
          },
          {},
          "active"}},
    };
  }

  // What every holder keeps of `record`, each checked: where `on` names the
  // holder ("server", "A", "B") it holds the record as its moves left it
  // (`ends`), where `maybe` does it holds it so or not at all, and
  // elsewhere neither it nor any row naming it.
  void expect_held(const std::string& point, const std::string& table, const Case& c,
                   const std::string& record, const std::set<std::string>& on,
                   const std::set<std::string>& maybe = {}) {
    const std::map<std::string, Live> holders = {
        {"server", live_on_server()}, {"A", live_on(*a_)}, {"B", live_on(*b_)}};
    for (const auto& [name, live] : holders) {
      const std::string text = held(live, table, record, c.figures);
      const bool may_hold = maybe.contains(name) && text != "none";
      if (on.contains(name) || may_hold) {
        EXPECT_EQ(text, c.ends) << point << ": " << name << " holds " << record;
      } else {
        EXPECT_EQ(text, "none") << point << ": " << name << " holds what names " << record
                                << ", a record it does not hold";
      }
    }
  }

  // The number `record` of `table` carries on `d`.
  static std::string number_on(Device& d, const std::string& table, const std::string& record) {
    const auto column = persistence::schema::numbered_column(table);
    const auto row = d.pool().fetch_optional(
        "SELECT CAST(" + std::string(*column) + " AS TEXT) AS n FROM " + table + " WHERE id = $1",
        {db::Value::text(record)});
    return row ? row->text("n") : std::string("none");
  }

  // Discards every failed entry of `d`, each with its dependants.
  static void discard_failed(Device& d) {
    for (int left = 40; left > 0; --left) {
      const auto failed = d.pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' ORDER BY created_at, id LIMIT 1");
      if (!failed) return;
      const auto answer = d.command("discard_sync_queue_item",
                                    {{"id", failed->text("id")}, {"takeChildren", true}});
      ASSERT_TRUE(answer.ok) << answer.json_text;
    }
  }

  // What waits in `d`'s queue, one line each.
  static std::string queued(Device& d) {
    std::string out;
    for (const auto& r : d.pool().fetch_all(
             "SELECT table_name || ' ' || status || ' ' || COALESCE(last_error_code, '') || ' ' "
             "|| COALESCE(last_error_message, '') AS e FROM sync_outbox ORDER BY created_at, id"))
      out += "\n  " + r.text("e");
    return out;
  }

  // Each device's counters of `doc_type` stand where the other's highest
  // does, so that both draw the same next number; B's of every other
  // numbered kind stand well ahead of both, so that what else its moves
  // number (an expense's payment, a return's credit) takes a number no
  // record holds: only the record's own number is taken. With `every`,
  // every kind stands alike, and each number B's moves draw is taken too.
  void numbers_drawn_alike(const std::string& doc_type, bool every) {
    using Counters = std::map<std::pair<std::string, std::int64_t>, std::int64_t>;
    const auto counters = [](Device& d) {
      Counters out;
      for (const auto& r :
           d.pool().fetch_all("SELECT doc_type, year, last_seq FROM document_sequences"))
        out[{r.text("doc_type"), r.i64("year")}] = r.i64("last_seq");
      return out;
    };
    const Counters on_a = counters(*a_);
    const Counters on_b = counters(*b_);
    std::set<std::int64_t> years;
    for (const auto& [key, seq] : on_a) years.insert(key.second);
    const auto set = [](Device& d, const std::string& type, std::int64_t year, std::int64_t seq) {
      d.pool().execute(
          "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, $2, "
          "$3, $4) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE SET last_seq = "
          "excluded.last_seq",
          {db::Value::text(d.tenant().to_string()), db::Value::text(type), db::Value::i64(year),
           db::Value::i64(seq)});
    };
    for (const auto year : years)
      for (const auto& numbered : persistence::schema::kNumberedTables) {
        const std::string type(numbered.doc_type);
        const auto of = [&](const Counters& c) {
          const auto it = c.find({type, year});
          return it == c.end() ? std::int64_t{0} : it->second;
        };
        const std::int64_t highest = std::max(of(on_a), of(on_b));
        if (every || type == doc_type) {
          set(*a_, type, year, highest);
          set(*b_, type, year, highest);
        } else {
          set(*b_, type, year, highest + 100);
        }
      }
  }

  // One story of `table`: A and B each make its record under the same
  // number (and with `every_number`, each number their moves draw besides)
  // and move it on; A syncs, then B; then B's record, renumbered, is sent
  // again, or B's user gives it up first (`given_up`), and both sync.
  void story(const std::string& table, const Case& c, bool given_up, bool every_number) {
    Device& a = *a_;
    Device& b = *b_;
    const std::string branch = given_up ? "given up" : "sent again";
    SCOPED_TRACE(table + ", " + branch +
                 (every_number ? ", every number drawn alike" : ", its number alone drawn alike"));
    const std::string tag = std::to_string(++stories_);
    const auto numbered = std::find_if(persistence::schema::kNumberedTables.begin(),
                                       persistence::schema::kNumberedTables.end(),
                                       [&](const auto& t) { return t.table == table; });
    numbers_drawn_alike(std::string(numbered->doc_type), every_number);
    const int failed_before = walk::failures_so_far();
    const std::string theirs = c.make(a, "A" + tag);
    const std::string mine = c.make(b, "B" + tag);
    if (walk::failures_so_far() > failed_before) return;
    ASSERT_EQ(number_on(b, table, mine), number_on(a, table, theirs))
        << "B's record draws the number A's holds";
    cycle(a);
    cycle(b);
    const std::string pushed = "after B's push";
    expect_held(pushed, table, c, theirs, {"server", "A"}, {"B"});
    expect_held(pushed, table, c, mine, {"B"});
    if (given_up) {
      const auto answer =
          b.command("discard_sync_queue_item", {{"id", b.entry_id(mine)}, {"takeChildren", true}});
      EXPECT_TRUE(answer.ok) << answer.json_text;
      cycle_both();
      // And what the server refuses for want of it once it is given up (the
      // allocation of money to an order the server never took), as the
      // user gives up what the queue shows failed.
      discard_failed(b);
    }
    cycle_both();
    expect_held(branch, table, c, theirs, {"server", "A", "B"});
    expect_held(branch, table, c, mine,
                given_up ? std::set<std::string>{} : std::set<std::string>{"server", "A", "B"});
    if (!given_up) {
      const std::string renumbered = number_on(b, table, mine);
      EXPECT_NE(renumbered, number_on(a, table, theirs));
      EXPECT_EQ(number_on(a, table, mine), renumbered);
    }
    EXPECT_EQ(a.queue_size(), 0) << queued(a);
    EXPECT_EQ(b.queue_size(), 0) << queued(b);
  }

  // Every numbered table, read from the one list of them: each walked both
  // ways (sent again, given up), or named as wanting its case.
  void walk(bool every_number) {
    workspace();
    ASSERT_EQ(a_->queue_size(), 0) << queued(*a_);
    ASSERT_EQ(b_->queue_size(), 0) << queued(*b_);
    const auto ways = cases();
    for (const auto& numbered : persistence::schema::kNumberedTables) {
      const std::string table(numbered.table);
      const auto c = ways.find(table);
      if (c == ways.end()) {
        ADD_FAILURE() << "no case of the numbered table " << table;
        continue;
      }
      for (const bool given_up : {false, true}) story(table, c->second, given_up, every_number);
    }
  }

  const std::string unit_ = level_id(2700);
  const std::string product_ = level_id(2701);
  const std::string blend_ = level_id(2704);
  const std::string main_ = level_id(2705);
  const std::string second_ = level_id(2706);
  const std::string supplier_ = level_id(2707);
  const std::string sami_ = level_id(2708);
  const std::string customer_ = level_id(2709);
  std::string driver_;
  std::string category_;
  json delivered_;
  std::string sold_line_;
  std::string bought_line_;
  std::string investor_;
  std::string share_class_;
  std::string holder_;
  int runs_ = 0;
  int stories_ = 0;
};

// Only the record's own number is taken: what else its moves number (an
// expense's payment, money allocated to an order) waits with it.
TEST_P(SyncNumberedWalkTest, ARecordWhoseNumberAnotherDeviceTookFirstLeavesNothingOfItsStepBehind) {
  walk(false);
}

// Every number B's moves draw is taken as well (a return's credit, an
// advance's money): each is renumbered, and the step goes whole.
TEST_P(SyncNumberedWalkTest, ARecordWhoseStepsNumbersAreAllTakenLeavesNothingOfItsStepBehind) {
  walk(true);
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncNumberedWalkTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace numbered_walk
}  // namespace ferrovane::testing
