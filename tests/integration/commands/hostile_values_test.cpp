// Hostile values through the write commands of every area, each value made
// from the server's own rule for the column the field is stored in (the
// generated column rules of persistence/schema, looked up by the field's
// snake_case name): a text one character longer than its VARCHAR, a text
// with NUL, decimals beyond DECIMAL(19,4) (10^15, 28 digits, 2^64), integers
// beyond their type, dates the server cannot hold. Whatever a command does
// with such a value, two things hold: nothing the server would refuse is
// ever stored and queued for it, and a refusal is an answer the user can
// act on (never INTERNAL) that leaves nothing behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../trading/sales_order_fixture.hpp"
#include "desktop/commands/frame.hpp"
#include "persistence/schema/server_columns.hpp"

namespace ferrovane::testing {
namespace {

namespace schema = persistence::schema;
constexpr std::string_view kAmountOutOfRange = desktop::commands::kAmountOutOfRangeText;
using domain::shared::Decimal;
using json = nlohmann::json;

// The hostile values of one column, from its rule; `like` is the field's
// valid value (a text field gets texts, a number field numbers).
std::vector<json> hostile_values(const schema::ServerColumn& column, const json& like) {
  std::vector<json> out;
  using K = schema::ColumnKind;
  switch (column.kind) {
    case K::Varchar:
    case K::Char:
      if (like.is_string()) out.emplace_back(std::string(column.length + 1, 'x'));
      [[fallthrough]];
    case K::Text:
      if (like.is_string()) out.emplace_back(std::string("bad\0value", 9));
      break;
    case K::Numeric: {
      const std::string limit = "1" + std::string(column.precision - column.scale, '0');
      if (like.is_string()) {
        out.emplace_back(limit);
        out.emplace_back("-" + limit);
        out.emplace_back("1234567890123456789012345678");
        out.emplace_back("18446744073709551616");
      } else if (like.is_number()) {
        out.emplace_back(1e15);
        out.emplace_back(18446744073709551615ULL);
      }
      break;
    }
    case K::SmallInt:
    case K::Integer:
      if (like.is_number()) {
        out.emplace_back(std::int64_t{2147483648});
        out.emplace_back(std::int64_t{-2147483649});
      }
      break;
    case K::Date:
    case K::Timestamp:
      if (like.is_string()) {
        out.emplace_back("0000-01-01");
        out.emplace_back("-2026-01-01");
        out.emplace_back("10000-01-01");
      }
      break;
    default:
      break;
  }
  return out;
}

std::string snake(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// One object of a request and the table its fields are stored in.
struct Part {
  std::string pointer;  // JSON pointer into the call's arguments
  std::string table;
};

struct WriteCase {
  std::string command;
  std::function<json()> arguments;
  std::vector<Part> parts;
};

class HostileValues : public SalesOrderCommands {
 protected:
  void SetUp() override {
    SalesOrderCommands::SetUp();
    grant({"product:create", "customer:create", "supplier:create", "location:create",
           "inventory:adjust", "sales_order:create", "purchase_order:create", "transaction:create",
           "expense:create", "employee:create", "advance:create", "price_level:create",
           "expense_category:create"});
    product_id = product("HV-1");
    supplier_id = new_supplier("Hostile Supplies")["id"].get<std::string>();
    category_id = category("HV", "General");
  }

  std::int64_t queued() { return count("SELECT COUNT(*) AS n FROM sync_outbox"); }

  // Every queued row the server would refuse, as "table.column: message".
  std::vector<std::string> refused_rows() {
    std::vector<std::string> out;
    for (const auto& row : pool_->fetch_all(
             "SELECT table_name, data_json FROM sync_outbox WHERE data_json IS NOT NULL")) {
      const auto payload = json::parse(row.text("data_json"), nullptr, false);
      if (const auto fault = schema::row_failure(row.text("table_name"), payload))
        out.push_back(row.text("table_name") + "." + fault->column + ": " + fault->message);
    }
    return out;
  }

  // The payload of the newest queued row of `table`: what the server gets.
  json pushed(const std::string& table) {
    const auto row = pool_->fetch_optional(
        "SELECT data_json FROM sync_outbox WHERE table_name = $1 AND data_json IS NOT NULL ORDER "
        "BY rowid DESC LIMIT 1",
        {persistence::db::Value::text(table)});
    return row ? json::parse(row->text("data_json")) : json::object();
  }

  // A fresh suffix for the fields a second row may not repeat (SKU, codes, slugs).
  std::string unique() { return std::to_string(++made_); }

  std::vector<WriteCase> cases() {
    const std::string pc = unit_pc.to_string();
    return {
        {"catalog_create_product",
         [=, this] {
           return json{{"req",
                        {{"sku", "HV-SKU-" + unique()},
                         {"name", "Hostile tea"},
                         {"description", "leaves"},
                         {"barcode", "123"},
                         {"sellPrice", "10"},
                         {"costPrice", "12.5"},
                         {"uom",
                          {{"stockUnitId", pc},
                           {"stockUom", "PC"},
                           {"purchaseUom", "PC"},
                           {"salesUom", "PC"}}}}}};
         },
         {{"/req", "products"}}},
        {"catalog_create_price_level",
         [this] {
           return json{{"req",
                        {{"name", "Trade " + unique()},
                         {"slug", "trade-" + unique()},
                         {"description", "d"},
                         {"priority", 3},
                         {"isDefault", false}}}};
         },
         {{"/req", "price_levels"}}},
        {"trading_create_customer",
         [] {
           return json{{"req",
                        {{"name", "Hostile Traders"},
                         {"customerType", "retail"},
                         {"contact", {{"email", "h@x.pk"}, {"phone", "0300"}}},
                         {"invoiceNumbers", json::array()},
                         {"notes", "n"},
                         {"creditLimit", "100"}}}};
         },
         {{"/req", "customers"}, {"/req/contact", "customers"}}},
        {"trading_create_supplier",
         [] {
           return json{{"req",
                        {{"name", "Hostile Supplier"},
                         {"contact", json::object()},
                         {"contactPerson", "Imran"},
                         {"website", "x.pk"},
                         {"paymentTermsDays", 30},
                         {"currencyCode", "PKR"}}}};
         },
         {{"/req", "suppliers"}}},
        {"inv_create_location",
         [this] {
           return json{{"req",
                        {{"name", "Hostile store " + unique()},
                         {"code", "HVS" + unique()},
                         {"locationType", "store"},
                         {"isActive", true},
                         {"isDefault", false}}}};
         },
         {{"/req", "locations"}}},
        {"inv_create_adjustment",
         [=, this] {
           return json{{"req",
                        {{"productId", product_id},
                         {"locationId", branch_a},
                         {"adjustmentType", "add"},
                         {"quantity", "5"},
                         {"unitId", pc},
                         {"auditNote", "count"}}}};
         },
         {{"/req", "manual_adjustments"}}},
        {"trading_create_sales_order",
         [=, this] {
           return json{{"req", request(json::array({line(product_id, "2", "10")}))}};
         },
         {{"/req", "sales_orders"}, {"/req/items/0", "sales_order_items"}}},
        {"trading_create_purchase_order",
         [=, this] {
           return json{{"req",
                        {{"supplierId", supplier_id},
                         {"locationId", branch_a},
                         {"orderDate", "2026-03-01"},
                         {"notes", "n"},
                         {"shippingAmount", "0"},
                         {"items",
                          {{{"productId", product_id},
                            {"quantity", "2"},
                            {"unitPrice", "10"},
                            {"taxRate", "0"},
                            {"discountRate", "0"}}}}}}};
         },
         {{"/req", "purchase_orders"}, {"/req/items/0", "purchase_order_items"}}},
        {"finance_create_transaction",
         [=, this] {
           return json{{"req",
                        {{"txType", "in"},
                         {"txDate", "2026-02-01"},
                         {"partyType", "customer"},
                         {"partyId", customer_id},
                         {"locationId", branch_a},
                         {"amount", "25"},
                         {"notes", "n"},
                         {"post", false},
                         {"allocations", json::array()}}}};
         },
         {{"/req", "transactions"}}},
        {"finance_create_expense",
         [=, this] {
           return json{{"req",
                        {{"expenseDate", "2026-03-01"},
                         {"categoryId", category_id},
                         {"payeeName", "Landlord"},
                         {"subtotalAmount", "100"},
                         {"taxAmount", "0"},
                         {"totalAmount", "100"},
                         {"notes", "March rent"}}}};
         },
         {{"/req", "expenses"}}},
        {"hr_create_employee",
         [] {
           return json{{"req",
                        {{"fullName", "Hostile Hire"},
                         {"phone", "0300"},
                         {"email", "e@x.pk"},
                         {"department", "Sales"},
                         {"designation", "Clerk"},
                         {"cnic", "42101"},
                         {"joinDate", "2026-01-01"},
                         {"baseRate", "1000"},
                         {"standardWorkingDays", "26"},
                         {"notes", "n"}}}};
         },
         {{"/req", "employees"}}},
    };
  }

  int made_ = 0;
  std::string product_id;
  std::string supplier_id;
  std::string category_id;
};

TEST_F(HostileValues, NoCommandStoresWhatTheServerRefusesAndNoneAnswersInternal) {
  std::size_t tried = 0;
  for (const auto& c : cases()) {
    // The valid request goes through: the cases are real.
    const json valid = c.arguments();
    {
      const auto before = queued();
      const auto a = call(c.command, valid);
      ASSERT_TRUE(a.ok) << c.command << ": " << a.json_text;
      ASSERT_GT(queued(), before) << c.command;
    }
    for (const auto& part : c.parts) {
      const json& object = valid.at(json::json_pointer(part.pointer));
      for (const auto& [key, like] : object.items()) {
        const auto* column = schema::find_server_column(part.table, snake(key));
        if (column == nullptr) continue;
        for (const json& value : hostile_values(*column, like)) {
          json arguments = c.arguments();
          arguments[json::json_pointer(part.pointer + "/" + key)] = value;
          const std::string what = c.command + " " + part.pointer + "/" + key + " = " +
                                   value.dump(-1, ' ', false, json::error_handler_t::replace);
          const auto before = queued();
          const auto a = call(c.command, arguments);
          ++tried;
          if (a.ok) {
            EXPECT_EQ(refused_rows(), std::vector<std::string>{}) << what;
            continue;
          }
          const json answer = json::parse(a.json_text, nullptr, false);
          if (answer.is_object()) {
            EXPECT_NE(answer.value("code", ""), "INTERNAL") << what << ": " << a.json_text;
          }
          EXPECT_EQ(queued(), before) << what << ": a refused command left rows behind";
        }
      }
    }
  }
  EXPECT_EQ(refused_rows(), std::vector<std::string>{});
  EXPECT_GT(tried, 100u) << "the cases reach the columns they are meant to";
}

// The refusal names the field in the area's own validation form.
TEST_F(HostileValues, TheRefusalNamesTheFieldInTheAreasValidationForm) {
  const auto before = queued();
  json req = cases()[8].arguments();  // finance_create_transaction
  req["req"]["amount"] = "1234567890123456789012345678";
  // Finance shows its validation texts bare; an amount beyond what the decimals
  // hold at all is refused in its arithmetic, before any row names it.
  EXPECT_EQ(failed("finance_create_transaction", req), error("VALIDATION", kAmountOutOfRange));
  req["req"]["amount"] = "1000000000000000";
  EXPECT_EQ(
      failed("finance_create_transaction", req),
      error("VALIDATION", "amount is out of range: at most 15 digits before the decimal point"));
  json customer = cases()[2].arguments();
  customer["req"]["notes"] = std::string("a\0b", 3);
  EXPECT_EQ(failed("trading_create_customer", customer),
            error("VALIDATION", "Validation error: notes cannot contain NUL characters"));
  EXPECT_EQ(queued(), before);
}

// An amount that rounds to zero at the four stored places is zero.
TEST_F(HostileValues, AnAmountThatRoundsToZeroIsRefusedAsZero) {
  json req = cases()[8].arguments();
  req["req"]["amount"] = "0.00004";
  EXPECT_EQ(failed("finance_create_transaction", req),
            error("VALIDATION", "validation failed: transaction amount must be greater than zero"));
}

// Transaction and expense amounts sit in DECIMAL columns, which SQLite keeps
// as 64-bit floats when they are not whole: 15 significant digits survive.
// An amount either comes back digit for digit or is refused naming its
// field; it is never kept altered (99999999999999.9999 once came back as
// 100000000000000.0000).
TEST_F(HostileValues, AStoredAmountComesBackDigitForDigitOrIsRefused) {
  const std::string lost =
      "has more than 15 significant digits, more than this device keeps exactly";
  struct Case {
    std::string amount;
    bool kept;
  };
  const std::vector<Case> table{
      {"12345678901.2345", true},   {"99999999999999", true},       {"0.0001", true},
      {"100000000000000", true},    {"99999999999999.9999", false}, {"1234567890123.4567", false},
      {"100000000000000.5", false}, {"123456789012.34", true},
  };
  grant({"transaction:create", "transaction:read", "expense:create"});
  for (const auto& [amount, kept] : table) {
    json tx = cases()[8].arguments();
    tx["req"]["amount"] = amount;
    json expense = cases()[9].arguments();
    expense["req"]["subtotalAmount"] = amount;
    expense["req"]["totalAmount"] = amount;
    const auto before = queued();
    if (!kept) {
      EXPECT_EQ(failed("finance_create_transaction", tx), error("VALIDATION", "amount " + lost))
          << amount;
      const json refused = failed("finance_create_expense", expense);
      EXPECT_EQ(refused.value("code", ""), "VALIDATION") << amount << ": " << refused.dump();
      EXPECT_NE(refused.dump().find("Amount " + lost), std::string::npos) << refused.dump();
      EXPECT_EQ(queued(), before) << amount;
      continue;
    }
    const auto same = [&](const json& value) {
      const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
      return Decimal::parse_text(text).value() == Decimal::parse_text(amount).value();
    };
    const json stored = ok("finance_create_transaction", tx);
    const json read = ok("finance_get_transaction", {{"id", stored.at("id")}});
    EXPECT_TRUE(same(read.at("amount"))) << amount << " came back " << read.at("amount");
    EXPECT_TRUE(same(pushed("transactions").at("amount")))
        << amount << " goes out as " << pushed("transactions").at("amount");
    ok("finance_create_expense", expense);
    EXPECT_TRUE(same(pushed("expenses").at("total_amount")))
        << amount << " goes out as " << pushed("expenses").at("total_amount");
  }
  EXPECT_EQ(refused_rows(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ferrovane::testing
