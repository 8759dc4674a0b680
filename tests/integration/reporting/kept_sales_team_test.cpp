// The desktop's kept salesperson orders over the seeded business: after each
// write to a row they are made from (an order, a line, a salesperson record,
// rows arriving out of order or replaced as a pull brings them) they are the
// rows made afresh from the source rows, and salesperson performance read
// from them gives the figures PostgreSQL gives from its statements.
#include <gtest/gtest.h>

#include "application/reporting/executor.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/reporting/trading_reports.hpp"
#include "seeded_both_back_ends.hpp"
#include "seeded_business.hpp"
#include "support/pg.hpp"

namespace ferrovane::testing {
namespace {

namespace sb = seeded;
using json = nlohmann::json;
namespace rex = application::reporting::executor;
namespace rpa = application::reporting::params;
namespace rt = persistence::reporting::trading;

// Every kept order and part, as text, in key order.
std::vector<std::string> team_rows(persistence::db::Pool& db) {
  std::vector<std::string> out;
  for (const auto& row : db.fetch_all(
           "SELECT so_id || '|' || COALESCE(tenant_id, '-') || '|' || COALESCE(order_date, '-') "
           "|| '|' || COALESCE(location_id, '-') || '|' || COALESCE(total, '-') || '|' || whole "
           "|| '|' || COALESCE(salesperson, '-') AS r FROM " +
           std::string(rt::kSalesTeamOrdersTable) + " ORDER BY so_id"))
    out.push_back(row.text("r"));
  for (const auto& row : db.fetch_all(
           "SELECT order_date || '|' || so_id || '|' || kind || '|' || part_id || '|' || "
           "COALESCE(amount, '-') || '|' || COALESCE(total, '-') || '|' || "
           "COALESCE(bill_reference, "
           "'-') || '|' || COALESCE(employee_id, '-') || '|' || COALESCE(commission_type, '-') AS "
           "r FROM " +
           std::string(rt::kSalesTeamPartsTable) + " ORDER BY order_date, so_id, kind, part_id"))
    out.push_back(row.text("r"));
  return out;
}

// The kept rows as the triggers left them, then made afresh from every
// source row by the statements the tables are first filled with: the same.
void expect_team_as_made_afresh(persistence::db::Pool& db) {
  const auto kept = team_rows(db);
  db.execute("DELETE FROM " + std::string(rt::kSalesTeamPartsTable));
  db.execute("DELETE FROM " + std::string(rt::kSalesTeamOrdersTable));
  db.run_script(rt::sales_team_orders_refresh(""));
  EXPECT_EQ(kept, team_rows(db));
}

// Salesperson performance over the year, the year at one branch, a quarter
// and a few days: the same on both back ends.
void expect_team_reports_equal(persistence::db::Pool& sqlite, persistence::db::Pool& pg) {
  const auto tenant = domain::shared::Uuid::parse(sb::kTenant).value();
  const auto today = domain::shared::BusinessDate::parse("2025-01-15").value();
  for (const auto& range : {json{{"date_from", "2024-01-01"}, {"date_to", "2024-12-31"}},
                            json{{"date_from", "2024-01-01"},
                                 {"date_to", "2024-12-31"},
                                 {"location_id", sb::kNorthBranch}},
                            json{{"date_from", "2024-04-01"}, {"date_to", "2024-06-30"}},
                            json{{"date_from", "2024-08-03"}, {"date_to", "2024-08-06"}}}) {
    SCOPED_TRACE(range.dump());
    const auto params = rpa::parse_params(range, today);
    EXPECT_EQ(rows_and_summary(rex::execute(sqlite, tenant, "sales_performance", params)),
              rows_and_summary(rex::execute(pg, tenant, "sales_performance", params)));
  }
}

// Whether the kept row of order `id` goes whole to one employee (-1 without a row).
int whole_of(persistence::db::Pool& db, const std::string& id) {
  const auto row = db.fetch_optional(
      "SELECT whole FROM " + std::string(rt::kSalesTeamOrdersTable) + " WHERE so_id = $1",
      {persistence::db::Value::text(id)});
  return row ? static_cast<int>(row->i64("whole")) : -1;
}

struct TeamWrite {
  std::string name;
  std::string sqlite;
  std::string pg;
  // The order to look at afterwards and whether it is then whole (1), shared
  // (0) or not kept (-1).
  std::string order;
  int whole = 0;
};

std::string team_line(int month, char branch, const std::string& product) {
  return "(SELECT id FROM sales_order_items WHERE so_id = '" +
         sb::seeded_sales_order(month, branch) + "' AND product_id = '" + product + "')";
}

std::string team_record(int month, char branch, const std::string& employee) {
  return "(SELECT id FROM sales_order_bill_salesmen WHERE sales_order_id = '" +
         sb::seeded_sales_order(month, branch) + "' AND employee_id = '" + employee + "')";
}

std::string new_record(const std::string& id, const std::string& order, const char* reference,
                       const std::string& employee, const char* type, const char* value) {
  return "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, bill_reference, "
         "employee_id, commission_type, commission_value) VALUES ('" +
         id + "', '" + sb::kTenant + "', '" + order + "', " +
         (reference ? "'" + std::string(reference) + "'" : std::string("NULL")) + ", '" + employee +
         "', '" + type + "', " + (value ? "'" + std::string(value) + "'" : std::string("NULL")) +
         ")";
}

std::string new_line(const std::string& id, const std::string& order, const char* total,
                     const char* reference) {
  return "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, "
         "unit_price, line_total, bill_reference) VALUES ('" +
         id + "', '" + sb::kTenant + "', '" + order + "', '" + sb::kGrout + "', '1.0000', '" +
         total + "', '" + total + "', " +
         (reference ? "'" + std::string(reference) + "'" : std::string("NULL")) + ")";
}

std::vector<TeamWrite> team_writes() {
  const auto both = [](std::string name, std::string sql, std::string order, int whole) {
    return TeamWrite{std::move(name), sql, sql, std::move(order), whole};
  };
  const auto a = [](int m) { return sb::seeded_sales_order(m, 'A'); };
  const auto b = [](int m) { return sb::seeded_sales_order(m, 'B'); };
  const std::string pulled = sb::seeded_id(0x3d, 1);
  const std::string pulled_line = sb::seeded_id(0x3d, 2);
  const std::string pulled_record = sb::seeded_id(0x3d, 3);
  const std::string order_row =
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, total_amount, created_by) VALUES ('" +
      pulled + "', '" + sb::kTenant + "', 'SO-2024-08-T', '" + sb::kChenab + "', '" +
      sb::kNorthBranch + "', 'confirmed', '2024-08-04', '30.0000', '" + sb::kOwner + "')";
  const std::string line_values = "VALUES ('" + pulled_line + "', '" + sb::kTenant + "', '" +
                                  pulled + "', '" + sb::kFloorTile +
                                  "', '3.0000', '10.0000', '30.0000', 'T-1')";
  const std::string line_row =
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, "
      "unit_price, line_total, bill_reference) " +
      line_values;
  const std::string record_row =
      new_record(pulled_record, pulled, "T-1", sb::kZara, "product_based", "50.0000");
  return {
      both("a shared order's line total changed",
           "UPDATE sales_order_items SET line_total = '99.0000' WHERE id = " +
               team_line(8, 'B', sb::kGrout),
           b(8), 0),
      both("a whole order given a second salesperson",
           new_record(sb::seeded_id(0x3d, 10), a(7), nullptr, sb::kUmar, "percentage", "1.0000"),
           a(7), 0),
      both("a shared order left with one salesperson",
           "UPDATE sales_order_bill_salesmen SET deleted_at = '2024-09-01T00:00:00Z' WHERE id = " +
               team_record(7, 'B', sb::kUmar),
           b(7), 1),
      both("a whole order's salesperson changed",
           "UPDATE sales_order_bill_salesmen SET employee_id = '" + sb::kZara +
               "' WHERE id = " + team_record(6, 'A', sb::kSana),
           a(6), 1),
      // A line with a bill reference goes to that reference's records only.
      both("a line given to another salesperson by its bill reference",
           new_record(sb::seeded_id(0x3d, 11), a(5), "R-5", sb::kUmar, "manual", nullptr) +
               "; UPDATE sales_order_items SET bill_reference = 'R-5' WHERE id = " +
               team_line(5, 'A', sb::kEmulsion),
           a(5), 0),
      both("a bill reference naming no record",
           "UPDATE sales_order_items SET bill_reference = 'R-0' WHERE id = " +
               team_line(9, 'A', sb::kEmulsion),
           a(9), 1),
      // Amounts in another form are shared out as they are read.
      both("a commission value not in four places",
           "UPDATE sales_order_bill_salesmen SET commission_value = '2.5' WHERE id = " +
               team_record(4, 'A', sb::kSana),
           a(4), 0),
      // What the record's part keeps of it besides its value.
      both("a shared order's record given another commission type",
           "UPDATE sales_order_bill_salesmen SET commission_type = 'fixed_amount' WHERE id = " +
               team_record(4, 'A', sb::kSana),
           a(4), 0),
      both("an order total not in four places",
           "UPDATE sales_orders SET total_amount = '215.5' WHERE id = '" + a(3) + "'", a(3), 0),
      both("a line total not in four places",
           "UPDATE sales_order_items SET line_total = '30.5' WHERE id = " +
               team_line(10, 'A', sb::kEmulsion),
           a(10), 0),
      both("an order's total changed",
           "UPDATE sales_orders SET total_amount = '190.0000' WHERE id = '" + a(11) + "'", a(11),
           1),
      both("an order cancelled",
           "UPDATE sales_orders SET status = 'cancelled' WHERE id = '" + b(9) + "'", b(9), -1),
      both("an order moved to another day and branch",
           "UPDATE sales_orders SET order_date = '2024-08-05', location_id = '" + sb::kNorthBranch +
               "' WHERE id = '" + b(10) + "'",
           b(10), 0),
      both("an order soft-deleted",
           "UPDATE sales_orders SET deleted_at = '2024-09-01T00:00:00Z' WHERE id = '" + a(2) + "'",
           a(2), -1),
      both("an order restored",
           "UPDATE sales_orders SET deleted_at = NULL WHERE id = '" + a(2) + "'", a(2), 1),
      both("a shared order's line soft-deleted",
           "UPDATE sales_order_items SET deleted_at = '2024-09-01T00:00:00Z' WHERE id = " +
               team_line(2, 'B', sb::kWallTile),
           b(2), 0),
      both("a record deleted",
           "DELETE FROM sales_order_bill_salesmen WHERE id = " + team_record(11, 'B', sb::kUmar),
           b(11), 1),
      both("an order's every line soft-deleted",
           "UPDATE sales_order_items SET deleted_at = '2024-09-01T00:00:00Z' WHERE so_id = '" +
               a(1) + "'",
           a(1), -1),
      // A line added to a whole order where its other lines go leaves its row
      // as it is; one going elsewhere, or in another form, makes it shared.
      both("a line added to a whole order",
           new_line(sb::seeded_id(0x3d, 20), a(9), "7.0000", nullptr), a(9), 1),
      both("a line added to a whole order for another salesperson",
           new_record(sb::seeded_id(0x3d, 21), a(12), "R-12", sb::kZara, "manual", nullptr) + "; " +
               new_line(sb::seeded_id(0x3d, 22), a(12), "7.0000", "R-12"),
           a(12), 0),
      both("a line in another form added to a whole order",
           new_line(sb::seeded_id(0x3d, 23), a(11), "7.5", nullptr), a(11), 0),
      both("drafts booked", "UPDATE sales_orders SET status = 'confirmed' WHERE status = 'draft'",
           "", 0),
      // The employee row is read with the kept rows: its deletion changes no kept row.
      both(
          "an employee deleted",
          "UPDATE employees SET deleted_at = '2024-12-01T00:00:00Z' WHERE id = '" + sb::kZara + "'",
          a(6), 1),
      // A pull may bring an order's record and line before the order (the
      // keys checked at the commit).
      {"a record and a line before their order",
       "PRAGMA defer_foreign_keys = ON; " + record_row + "; " + line_row + "; " + order_row,
       order_row + "; " + line_row + "; " + record_row, pulled, 1},
      {"a line replaced by a pull",
       "INSERT OR REPLACE INTO sales_order_items (id, tenant_id, so_id, product_id, "
       "stock_quantity, unit_price, line_total, bill_reference) VALUES ('" +
           pulled_line + "', '" + sb::kTenant + "', '" + pulled + "', '" + sb::kFloorTile +
           "', '3.0000', '10.0000', '30.0000', NULL)",
       "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, "
       "unit_price, line_total, bill_reference) VALUES ('" +
           pulled_line + "', '" + sb::kTenant + "', '" + pulled + "', '" + sb::kFloorTile +
           "', '3.0000', '10.0000', '30.0000', NULL) ON CONFLICT (id) DO UPDATE SET "
           "bill_reference = excluded.bill_reference",
       pulled, 1},
      both("an order deleted with its lines and records",
           "DELETE FROM sales_order_bill_salesmen WHERE sales_order_id = '" + pulled +
               "'; DELETE FROM sales_order_items WHERE so_id = '" + pulled +
               "'; DELETE FROM sales_orders WHERE id = '" + pulled + "'",
           pulled, -1),
  };
}

TEST(KeptSalesTeam, FollowsEveryWriteOfItsSourceRows) {
  FV_REQUIRE_PG();
  SeededOnBothBackEnds business;
  auto& sqlite = business.sqlite;
  auto& pg = business.pg;
  ASSERT_TRUE(rt::sales_team_orders_kept(*sqlite));
  EXPECT_FALSE(rt::sales_team_orders_kept(*pg));
  // As seeded: Main's orders go whole to Sana but January's (three
  // salespeople), North's are shared between two.
  EXPECT_EQ(whole_of(*sqlite, sb::seeded_sales_order(3, 'A')), 1);
  EXPECT_EQ(whole_of(*sqlite, sb::seeded_sales_order(1, 'A')), 0);
  EXPECT_EQ(whole_of(*sqlite, sb::seeded_sales_order(3, 'B')), 0);
  expect_team_as_made_afresh(*sqlite);
  expect_team_reports_equal(*sqlite, *pg);

  for (const auto& write : team_writes()) {
    SCOPED_TRACE(write.name);
    {
      auto tx = sqlite->begin();
      tx.run_script(write.sqlite);
      tx.commit();
    }
    pg->run_script(write.pg);
    if (!write.order.empty()) {
      EXPECT_EQ(whole_of(*sqlite, write.order), write.whole);
    }
    expect_team_as_made_afresh(*sqlite);
    expect_team_reports_equal(*sqlite, *pg);
  }

  // A trigger missing (a file an earlier build wrote): the tables are made
  // afresh at the next start, so a write it did not see is in them again.
  {
    SCOPED_TRACE("a trigger missing");
    sqlite->execute("DROP TRIGGER local_sales_team_orders_salesman_insert");
    const std::string sql = new_record(sb::seeded_id(0x3d, 12), sb::seeded_sales_order(8, 'A'),
                                       nullptr, sb::kUmar, "manual", nullptr);
    sqlite->execute(sql);
    pg->execute(sql);
    migrations::local::create_desktop_indexes(*sqlite);
    EXPECT_EQ(whole_of(*sqlite, sb::seeded_sales_order(8, 'A')), 0);
    expect_team_as_made_afresh(*sqlite);
    expect_team_reports_equal(*sqlite, *pg);
  }
}

}  // namespace
}  // namespace ferrovane::testing
