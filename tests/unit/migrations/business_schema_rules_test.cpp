// The rules the m0001 .. m0013 schema enforces, checked on both engines with
// one table of cases. Each case runs inside a savepoint that is rolled back,
// on top of a small set of committed rows (two tenants, a user, locations, a
// unit, a product with its unit profile, parties, orders, an employee).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migrations/migrator.hpp"
#include "support/pg.hpp"
#include "support/raw_migration_context.hpp"
#include "support/temp_dir.hpp"

namespace ferrovane::testing {
namespace {

// These are macros and not constants because they are pasted between adjacent string literals,
// which the compiler joins into one statement. Each expands to a literal that carries its own SQL
// single quotes, so the surrounding SQL must not add any. The fixture below inserts a row under
// each of these ids.
#define T1 "'10000000-0000-7000-8000-000000000001'"
#define T2 "'10000000-0000-7000-8000-000000000002'"
#define U1 "'20000000-0000-7000-8000-000000000001'"
// Both locations belong to the first tenant. A transfer needs two different ones: L1 to L2 is
// accepted as setup, and L1 to L1 is the case that must be refused.
#define L1 "'30000000-0000-7000-8000-000000000001'"
#define L2 "'30000000-0000-7000-8000-000000000002'"
// The product's unit profile uses UN1 for stock, purchase and sales. UN2 is named by no other
// fixture row, so a case can soft-delete it or add it as a second stock unit.
#define UN1 "'40000000-0000-7000-8000-000000000001'"
#define UN2 "'40000000-0000-7000-8000-000000000002'"
#define P1 "'50000000-0000-7000-8000-000000000001'"
#define C1 "'60000000-0000-7000-8000-000000000001'"
#define S1 "'61000000-0000-7000-8000-000000000001'"
#define SO1 "'70000000-0000-7000-8000-000000000001'"
#define SOI1 "'71000000-0000-7000-8000-000000000001'"
#define Q1 "'72000000-0000-7000-8000-000000000001'"
#define E1 "'80000000-0000-7000-8000-000000000001'"
#define RD1 "'90000000-0000-7000-8000-000000000001'"
// Builds an id for a row that belongs to a single case. The argument is turned into text, not
// evaluated, so 01 keeps its zero, and it must have two characters to complete the twelve digits
// of the last group: X(07) ends in 000000000007. Numbers from 01 to 40 name rows the cases insert;
// 92 to 99 stand for rows that exist nowhere, such as an unknown user. Cases may share a number,
// since their rows are rolled back.
#define X(n) "'ff000000-0000-7000-8000-0000000000" #n "'"

// The order matters: a row comes after the rows it refers to, so tenants are first, the order
// comes after its customer and location, and the order item comes after both order and product. A
// tenant row carries its own id as tenant_id. Columns left out take the schema's defaults.
// Changing a code or sku here affects cases that reuse it, such as SKU1, C1, box and sales_trend.
const std::vector<std::string> kFixture = {
    "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, settings, "
    "status, status_changed_at) "
    "VALUES (" T1 ", " T1
    ", 'One', 'one', 'PKR', 'Asia/Karachi', 'en', '{}', 'active', '2024-01-01 00:00:00+00')",
    "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, settings, "
    "status, status_changed_at) "
    "VALUES (" T2 ", " T2
    ", 'Two', 'two', 'PKR', 'Asia/Karachi', 'en', '{}', 'active', '2024-01-01 00:00:00+00')",
    "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) "
    "VALUES (" U1 ", " T1 ", 'a@example.com', 'h', 'A', 'active')",
    "INSERT INTO locations (id, tenant_id, name, code) VALUES (" L1 ", " T1 ", 'Main', 'WH1')",
    "INSERT INTO locations (id, tenant_id, name, code) VALUES (" L2 ", " T1 ", 'Shop', 'WH2')",
    "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES (" UN1 ", " T1
    ", 'count', 'pcs', 'Pieces')",
    "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES (" UN2 ", " T1
    ", 'count', 'box', 'Box')",
    "INSERT INTO products (id, tenant_id, sku, name) VALUES (" P1 ", " T1 ", 'SKU1', 'Widget')",
    "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
    "default_purchase_unit_id, default_sales_unit_id) "
    "VALUES (" P1 ", " T1 ", " UN1 ", " UN1 ", " UN1 ")",
    "INSERT INTO customers (id, tenant_id, code, name) VALUES (" C1 ", " T1 ", 'C1', 'Customer')",
    "INSERT INTO suppliers (id, tenant_id, code, name) VALUES (" S1 ", " T1 ", 'S1', 'Supplier')",
    "INSERT INTO quotations (id, tenant_id, customer_id, quote_date, valid_until, created_by) "
    "VALUES (" Q1 ", " T1 ", " C1 ", '2024-01-01', '2024-02-01', " U1 ")",
    "INSERT INTO sales_orders (id, tenant_id, customer_id, location_id, order_date, created_by) "
    "VALUES (" SO1 ", " T1 ", " C1 ", " L1 ", '2024-01-01', " U1 ")",
    "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, unit_price, "
    "line_total) "
    "VALUES (" SOI1 ", " T1 ", " SO1 ", " P1 ", 1, 10, 10)",
    "INSERT INTO employees (id, tenant_id, code, full_name) VALUES (" E1 ", " T1
    ", 'E1', 'Salesman')",
    "INSERT INTO report_definitions (id, tenant_id, code, name) VALUES (" RD1 ", " T1
    ", 'sales_trend', 'Sales Trend')",
};

// Refused means that running the statement threw. The reason is not compared, only printed when
// the outcome is unexpected, so a refusal case should break exactly one rule and be valid in every
// other respect.
enum class Expect { Ok, Refused };
// Short names keep the two outcome columns of the table readable.
constexpr Expect OK = Expect::Ok;
constexpr Expect NO = Expect::Refused;

// The cases fill this by position, so the order of the members is part of the table's format. The
// last two have defaults and can be left out by a case that checks only whether the statement is
// accepted.
struct RuleCase {
  const char* name;
  // Runs inside the case's savepoint, so these rows vanish with the case. A failure here ends the
  // whole run, because the statement would then be tested against the wrong state.
  std::vector<std::string> setup;  // must all succeed
  std::string statement;           // the statement under test
  // The engines are given separate outcomes because their schemas are not equally strict.
  // PostgreSQL refuses a lower-case location code, a negative cost price and a ledger row naming
  // an unknown transfer, which SQLite accepts. For a driver or sales return status outside the
  // list it is the other way round.
  Expect on_pg;
  Expect on_sqlite;
  // Runs before the rollback, so it sees what the statement did. An empty text means no check. The
  // fixture puts no rows into audit_logs, product_prices, stock_transfer_items or
  // quotation_charges, which is why queries on them need no WHERE clause.
  std::string check_sql = {};    // after a successful statement: first value of this query ...
  // Compared as text and shared by both engines, so the query must yield the same text on each.
  // That is why the audit case maps its booleans to yes or no and the price case casts the
  // quantity to text, giving 1.0000.
  std::string check_value = {};  // ... must equal this
};

// Ends after VALUES, so a case appends one bracketed row. This text and the next two must be
// defined above kCases: the table joins them while it is being initialized, and objects in one
// source file are initialized in the order they are defined.
const std::string kEdge =
    "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, is_stock) "
    "VALUES ";
// Stops inside the column list on purpose. A case either closes it with a bracket and VALUES, or
// first adds another column, as the transfer case does with transfer_id.
const std::string kLedger =
    "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
    "quantity, performed_by";
// A case appends one bracketed row, ending in the charge kind, the amount and who is billed.
const std::string kCharge =
    "INSERT INTO quotation_charges (id, tenant_id, quotation_id, charge_kind, amount, billed_to) "
    "VALUES ";

// Many cases come in pairs that differ in one detail, so that the pair shows where a rule ends. A
// second live stock unit is refused, but accepted once the first is soft-deleted. Soft deletion
// also frees a product's sku, a role assignment and a report code. It does not free a permission
// code, a unit code, a customer code or an employee's attendance day: those stay taken, and the
// cases expect a refusal. When adding a case, place both outcomes and give its own rows unused X
// numbers within that case.
const std::vector<RuleCase> kCases = {
    {"tenant needs status_changed_at",
     {},
     "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, settings, "
     "status) VALUES (" X(01) ", " X(01) ", 'x', 'x', 'PKR', 'UTC', 'en', '{}', 'active')",
     NO,
     NO},
    {"audit log defaults",
     {},
     "INSERT INTO audit_logs (id, tenant_id, action, resource_type) VALUES (" X(
         02) ", " T1 ", 'product:create', 'product')",
     OK,
     OK,
     "SELECT CASE WHEN success AND version = 0 AND performed_at IS NOT NULL AND created_at IS NOT "
     "NULL "
     "THEN 'yes' ELSE 'no' END FROM audit_logs",
     "yes"},
    {"second live role assignment",
     {"INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES (" X(03) ", " T1 ", " U1
                                                                                ", " X(99) ")"},
     "INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES (" X(04) ", " T1 ", " U1
                                                                               ", " X(99) ")",
     NO,
     NO},
    {"role assignment after soft delete",
     {"INSERT INTO user_roles (id, tenant_id, user_id, role_id, deleted_at) VALUES (" X(
         03) ", " T1 ", " U1 ", " X(99) ", '2024-01-02 00:00:00+00')"},
     "INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES (" X(04) ", " T1 ", " U1
                                                                               ", " X(99) ")",
     OK,
     OK},
    {"role assignment for an unknown user",
     {},
     "INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES (" X(04) ", " T1 ", " X(
         98) ", " X(99) ")",
     NO,
     NO},
    {"delete a user who holds a role",
     {"INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES (" X(03) ", " T1 ", " U1
                                                                                ", " X(99) ")"},
     "DELETE FROM users WHERE id = " U1,
     NO,
     NO},
    {"permission code taken by a soft-deleted row",
     {"INSERT INTO permissions (id, code, resource, action, description, category, deleted_at) "
      "VALUES (" X(05) ", 'tenant:read', 'tenant', 'read', 'd', 'c', '2024-01-02 00:00:00+00')"},
     "INSERT INTO permissions (id, code, resource, action, description, category) VALUES (" X(
         06) ", 'tenant:read', 'tenant', 'read', 'd', 'c')",
     NO,
     NO},
    {"grant naming no role or permission",
     {},
     "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) VALUES (" X(
         07) ", " T1 ", " X(97) ", " X(96) ")",
     OK,
     OK},
    {"second live stock unit of a product",
     {kEdge + "(" X(10) ", " T1 ", " P1 ", " UN1 ", '1', TRUE)"},
     kEdge + "(" X(11) ", " T1 ", " P1 ", " UN2 ", '12', TRUE)",
     NO,
     NO},
    {"stock unit after the first one is soft-deleted",
     {kEdge + "(" X(10) ", " T1 ", " P1 ", " UN1 ", '1', TRUE)",
      "UPDATE product_uom_edge SET deleted_at = '2024-01-02 00:00:00+00' WHERE id = " X(10)},
     kEdge + "(" X(11) ", " T1 ", " P1 ", " UN2 ", '12', TRUE)",
     OK,
     OK},
    {"edge without any role flag",
     {},
     kEdge + "(" X(12) ", " T1 ", " P1 ", " UN1 ", '1', FALSE)",
     NO,
     NO},
    {"edge with factor zero",
     {},
     kEdge + "(" X(12) ", " T1 ", " P1 ", " UN1 ", '0', TRUE)",
     NO,
     NO},
    {"upper-case price level slug",
     {},
     "INSERT INTO price_levels (id, tenant_id, name, slug) VALUES (" X(13) ", " T1
                                                                           ", 'Retail', 'Retail')",
     NO,
     OK},
    {"product price default minimum quantity",
     {},
     "INSERT INTO product_prices (id, tenant_id, product_id, price_level_id, price, unit_id) "
     "VALUES (" X(14) ", " T1 ", " P1 ", " X(95) ", '5.0000', " UN1 ")",
     OK,
     OK,
     "SELECT CAST(min_quantity AS TEXT) FROM product_prices",
     "1.0000"},
    {"negative product price",
     {},
     "INSERT INTO product_prices (id, tenant_id, product_id, price_level_id, price, unit_id) "
     "VALUES (" X(14) ", " T1 ", " P1 ", " X(95) ", '-1', " UN1 ")",
     NO,
     NO},
    {"unit precision above ten",
     {},
     "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name, precision_scale) VALUES "
     "(" X(15) ", " T1 ", 'count', 'dz', 'Dozen', 11)",
     NO,
     NO},
    {"unit code of a soft-deleted unit",
     {"UPDATE unit_catalog SET deleted_at = '2024-01-02 00:00:00+00' WHERE id = " UN2},
     "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES (" X(
         15) ", " T1 ", 'count', 'box', 'Box')",
     NO,
     NO},
    {"negative cost price",
     {},
     "INSERT INTO products (id, tenant_id, sku, name, cost_price) VALUES (" X(
         16) ", " T1 ", 'SKU2', 'x', '-1')",
     NO,
     OK},
    {"reuse the sku of a soft-deleted product",
     {"UPDATE products SET deleted_at = '2024-01-02 00:00:00+00' WHERE id = " P1},
     "INSERT INTO products (id, tenant_id, sku, name) VALUES (" X(16) ", " T1 ", 'SKU1', 'x')",
     OK,
     OK},
    {"cascade group of one unit",
     {},
     "INSERT INTO product_uom_cascade_group (id, tenant_id, product_id, label, unit_ids) VALUES "
     "(" X(17) ", " T1 ", " P1 ", 'g', '[\"a\"]')",
     NO,
     NO},
    {"cascade group given an object",
     {},
     "INSERT INTO product_uom_cascade_group (id, tenant_id, product_id, label, unit_ids) VALUES "
     "(" X(17) ", " T1 ", " P1 ", 'g', '{\"a\": 1, \"b\": 2}')",
     NO,
     NO},
    {"lower-case location code",
     {},
     "INSERT INTO locations (id, tenant_id, name, code) VALUES (" X(18) ", " T1 ", 'x', 'wh-1')",
     NO,
     OK},
    {"unknown location type",
     {},
     "INSERT INTO locations (id, tenant_id, name, code, location_type) VALUES (" X(
         18) ", " T1 ", 'x', 'WH9', 'depot')",
     NO,
     NO},
    {"production movement before its migration",
     {},
     kLedger + ") VALUES (" X(19) ", " T1 ", " P1 ", " L1 ", 'production_in', '5', " U1 ")",
     NO,
     NO},
    {"sale of zero",
     {},
     kLedger + ") VALUES (" X(19) ", " T1 ", " P1 ", " L1 ", 'sale', '0', " U1 ")",
     NO,
     NO},
    {"correction of zero",
     {},
     kLedger + ") VALUES (" X(19) ", " T1 ", " P1 ", " L1 ", 'correction', '0', " U1 ")",
     OK,
     OK},
    {"receipt with a negative quantity",
     {},
     kLedger + ") VALUES (" X(19) ", " T1 ", " P1 ", " L1 ", 'receipt', '-1', " U1 ")",
     NO,
     NO},
    {"ledger row naming no transfer",
     {},
     kLedger + ", transfer_id) VALUES (" X(19) ", " T1 ", " P1 ", " L1 ", 'receipt', '1', " U1
                                               ", " X(94) ")",
     NO,
     OK},
    {"transfer to its own location",
     {},
     "INSERT INTO stock_transfers (id, tenant_id, from_location_id, to_location_id, initiated_by) "
     "VALUES (" X(20) ", " T1 ", " L1 ", " L1 ", " U1 ")",
     NO,
     NO},
    {"transfer line of zero",
     {"INSERT INTO stock_transfers (id, tenant_id, from_location_id, to_location_id, initiated_by) "
      "VALUES (" X(20) ", " T1 ", " L1 ", " L2 ", " U1 ")"},
     "INSERT INTO stock_transfer_items (id, tenant_id, transfer_id, product_id, unit_id, "
     "stock_quantity) VALUES (" X(21) ", " T1 ", " X(20) ", " P1 ", " UN1 ", '0')",
     NO,
     NO},
    {"deleting a transfer deletes its lines",
     {"INSERT INTO stock_transfers (id, tenant_id, from_location_id, to_location_id, initiated_by) "
      "VALUES (" X(20) ", " T1 ", " L1 ", " L2 ", " U1 ")",
      "INSERT INTO stock_transfer_items (id, tenant_id, transfer_id, product_id, unit_id, "
      "stock_quantity) VALUES (" X(21) ", " T1 ", " X(20) ", " P1 ", " UN1 ", '2')"},
     "DELETE FROM stock_transfers WHERE id = " X(20),
     OK,
     OK,
     "SELECT COUNT(*) FROM stock_transfer_items",
     "0"},
    {"two stock takes with one number",
     {"INSERT INTO stock_takes (id, tenant_id, stock_take_number, location_id, initiated_by) "
      "VALUES (" X(22) ", " T1 ", 'ST-1', " L1 ", " U1 ")"},
     "INSERT INTO stock_takes (id, tenant_id, stock_take_number, location_id, initiated_by) VALUES "
     "(" X(23) ", " T1 ", 'ST-1', " L1 ", " U1 ")",
     NO,
     NO},
    {"customer defaults",
     {},
     "INSERT INTO customers (id, tenant_id, code, name) VALUES (" X(24) ", " T1 ", 'C2', 'x')",
     OK,
     OK,
     "SELECT type || '/' || country || '/' || status FROM customers WHERE code = 'C2'",
     "retail/Pakistan/active"},
    {"customer code of a soft-deleted customer",
     {"UPDATE customers SET deleted_at = '2024-01-02 00:00:00+00' WHERE id = " C1},
     "INSERT INTO customers (id, tenant_id, code, name) VALUES (" X(24) ", " T1 ", 'C1', 'x')",
     NO,
     NO},
    {"charge kind outside the list",
     {},
     kCharge + "(" X(25) ", " T1 ", " Q1 ", 'freight', '1', 'customer')",
     NO,
     NO},
    {"charge billed to the supplier",
     {},
     kCharge + "(" X(25) ", " T1 ", " Q1 ", 'shipping', '1', 'supplier')",
     NO,
     NO},
    {"negative charge",
     {},
     kCharge + "(" X(25) ", " T1 ", " Q1 ", 'shipping', '-0.0001', 'customer')",
     NO,
     NO},
    {"deleting a quotation deletes its charges",
     {kCharge + "(" X(25) ", " T1 ", " Q1 ", 'loading', '1', 'company')"},
     "DELETE FROM quotations WHERE id = " Q1,
     OK,
     OK,
     "SELECT COUNT(*) FROM quotation_charges",
     "0"},
    {"salesman commission type outside the list",
     {},
     "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, employee_id, "
     "commission_type) VALUES (" X(26) ", " T1 ", " SO1 ", " E1 ", 'bonus')",
     NO,
     NO},
    {"salesman who is no employee",
     {},
     "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, employee_id, "
     "commission_type) VALUES (" X(26) ", " T1 ", " SO1 ", " X(93) ", 'manual')",
     NO,
     NO},
    {"driver status outside the list",
     {},
     "INSERT INTO drivers (id, tenant_id, code, name, status) VALUES (" X(
         27) ", " T1 ", 'D1', 'x', 'suspended')",
     OK,
     NO},
    {"delete a sales order that has a delivery",
     {"INSERT INTO deliveries (id, tenant_id, sales_order_id, customer_id, from_location_id) "
      "VALUES (" X(28) ", " T1 ", " SO1 ", " C1 ", " L1 ")"},
     "DELETE FROM sales_orders WHERE id = " SO1,
     NO,
     NO},
    {"sales return status outside the list",
     {},
     "INSERT INTO sales_returns (id, tenant_id, status, return_date) VALUES (" X(
         29) ", " T1 ", 'returned', '2024-01-01')",
     OK,
     NO},
    {"expense amounts are never negative",
     {"INSERT INTO expense_categories (id, tenant_id, code, name) VALUES (" X(
         30) ", " T1 ", 'RENT', 'Rent')"},
     "INSERT INTO expenses (id, tenant_id, expense_date, category_id, total_amount, created_by) "
     "VALUES (" X(31) ", " T1 ", '2024-01-01', " X(30) ", -5, " U1 ")",
     NO,
     NO},
    {"transaction of zero",
     {},
     "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, amount, created_by) VALUES (" X(
         32) ", " T1 ", 'in', '2024-01-01', 0, " U1 ")",
     NO,
     NO},
    {"payroll run ending before it starts",
     {},
     "INSERT INTO payroll_runs (id, tenant_id, period_start, period_end, pay_date, created_by) "
     "VALUES (" X(33) ", " T1 ", '2024-02-01', '2024-01-31', '2024-02-01', " U1 ")",
     NO,
     NO},
    {"attendance status outside the list",
     {},
     "INSERT INTO employee_attendance (id, tenant_id, employee_id, attendance_date, status) VALUES "
     "(" X(34) ", " T1 ", " E1 ", '2024-01-01', 'sick')",
     NO,
     NO},
    {"second attendance row of a day, first soft-deleted",
     {"INSERT INTO employee_attendance (id, tenant_id, employee_id, attendance_date, deleted_at) "
      "VALUES (" X(34) ", " T1 ", " E1 ", '2024-01-01', '2024-01-02 00:00:00+00')"},
     "INSERT INTO employee_attendance (id, tenant_id, employee_id, attendance_date) VALUES (" X(
         35) ", " T1 ", " E1 ", '2024-01-01')",
     NO,
     NO},
    {"holder type outside the list",
     {},
     "INSERT INTO equity_holders (id, tenant_id, code, name, holder_type) VALUES (" X(
         36) ", " T1 ", 'H1', 'x', 'company')",
     NO,
     NO},
    {"loyalty redeem limit above 100",
     {},
     "INSERT INTO loyalty_program_settings (id, tenant_id, redeem_max_percent) VALUES (" X(
         37) ", " T1 ", 100.0001)",
     NO,
     NO},
    {"second live loyalty settings row",
     {"INSERT INTO loyalty_program_settings (id, tenant_id) VALUES (" X(37) ", " T1 ")"},
     "INSERT INTO loyalty_program_settings (id, tenant_id) VALUES (" X(38) ", " T1 ")",
     NO,
     NO},
    {"export formats that are no array",
     {},
     "INSERT INTO report_definitions (id, tenant_id, code, name, export_formats) VALUES (" X(
         39) ", " T1 ", 'x', 'x', '{}')",
     NO,
     OK},
    {"report run of no report",
     {},
     "INSERT INTO report_runs (id, tenant_id, report_id, actor_user_id, format) VALUES (" X(
         40) ", " T1 ", " X(92) ", " U1 ", 'csv')",
     NO,
     NO},
    {"second live report code of a tenant, first soft-deleted",
     {"UPDATE report_definitions SET deleted_at = '2024-01-02 00:00:00+00' WHERE id = " RD1},
     "INSERT INTO report_definitions (id, tenant_id, code, name) VALUES (" X(
         39) ", " T1 ", 'sales_trend', 'x')",
     OK,
     OK},
};

// Both engines go through this one function, so the context type must offer run_script and query
// and be accepted by apply_up. The flag selects only the column of expected outcomes. The function
// returns void because the ASSERT macros used in it leave with a plain return.
template <typename Ctx>
void run_cases(Ctx& ctx, bool pg) {
  // The list is built in place and holds just what append_business_schema adds. The schema has to
  // exist before the fixture rows go in.
  apply_up(ctx, [] {
    migrations::MigrationList list;
    migrations::append_business_schema(list);
    return list;
  }());
  // These run before BEGIN, so they are outside the transaction that the last line rolls back. A
  // failing statement throws from here and no case is tried.
  for (const auto& sql : kFixture) ctx.run_script(sql);
  // PostgreSQL accepts a savepoint only inside a transaction, so one transaction is opened around
  // the whole table.
  ctx.run_script("BEGIN");
  for (const RuleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Set before the setup statements, so that rolling back to it removes their effects together
    // with those of the statement under test.
    ctx.run_script("SAVEPOINT rule_case");
    for (const auto& sql : c.setup) ASSERT_NO_THROW(ctx.run_script(sql)) << sql;
    // Records the outcome rather than asserting inside the try block, since for many cases an
    // exception is the expected result.
    bool ok = true;
    std::string error;
    try {
      ctx.run_script(c.statement);
    } catch (const std::exception& e) {
      ok = false;
      // The text is copied because the exception is gone once the handler ends, and the message is
      // needed below.
      error = e.what();
    }
    const Expect expected = pg ? c.on_pg : c.on_sqlite;
    // For an expected refusal, ok must be false. If a statement is refused against expectation,
    // the engine's own message is printed with the failure.
    EXPECT_EQ(ok, expected == OK) << error;
    // A failed statement leaves a PostgreSQL transaction unable to run queries until it is rolled
    // back to a savepoint, so the check is made only after success, even in a case that was
    // expected to fail.
    if (ok && !c.check_sql.empty()) {
      const TextRows rows = ctx.query(c.check_sql);
      // An empty result stops here, because the next line reads the first row.
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows[0][0], c.check_value);
    }
    // Undoes the case and, on PostgreSQL, makes the transaction usable again after a refused
    // statement. The savepoint itself survives this, and the next case sets a new one of the same
    // name, which then takes precedence. Without this line, the soft-deleted customer or product
    // of one case would still be soft-deleted in the next.
    ctx.run_script("ROLLBACK TO SAVEPOINT rule_case");
  }
  // Ends the transaction along with the savepoints still standing in it.
  ctx.run_script("ROLLBACK");
}

TEST(BusinessSchemaRules, Sqlite) {
  // Declared before the context, so it is destroyed after it, once the context no longer uses the
  // database file.
  TempDir dir;
  // Cases such as the role assignment for an unknown user expect a refusal here too, so this
  // connection has to enforce foreign keys, which SQLite by default leaves off.
  RawSqliteContext ctx((dir / "rules.sqlite").string());
  run_cases(ctx, false);
}

TEST(BusinessSchemaRules, Postgres) {
  // Stands first, ahead of the lines that create a database and connect to it.
  FV_REQUIRE_PG();
  // Must outlive the context, which connects to it; the order of declaration makes the context go
  // first.
  PgTestDatabase db;
  RawPgContext ctx(db.conninfo());
  run_cases(ctx, true);
}

}  // namespace
}  // namespace ferrovane::testing
