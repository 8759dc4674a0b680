// Two devices of one workspace, each with its own SQLCipher file, syncing
// through the real stand-in (both stores) now and then: random sequences of
// the real commands that move the money of people (salary advances given,
// recovered by paid runs and cancelled, payroll runs made, paid and
// cancelled, attendance that feeds a run), of customers' points (earned,
// redeemed, expired and given back) and of investors (payouts, accruals, a
// closed investment). After the last sync, and the discards of what lands in
// review, the server and both devices hold the same rows, and what one
// device alone always keeps holds on each: no advance recovered past what
// was advanced, no employee paid twice for a day, a cancelled run or advance
// moves no money, a paid run paid what its items net and recovering what
// they deduct, no customer's points below zero, no investment paid out past
// its balance.
#include <random>
#include <sstream>

#include "domain/governance/ledger.hpp"
#include "integration/sync/sync_device.hpp"
#include "integration/sync/walk_holdings.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;
using walk::canonical;
using walk::held_by;
using walk::held_by_server;
using walk::Holding;

// What is compared of each table, and judged.
const std::map<std::string, std::vector<std::string>>& compared_columns() {
  static const std::map<std::string, std::vector<std::string>> columns = {
      {"salary_advances", {"employee_id", "amount", "outstanding_amount", "status", "expense_id"}},
      {"advance_recoveries", {"payroll_item_id", "salary_advance_id", "amount"}},
      {"payroll_runs", {"status", "period_start", "period_end"}},
      {"payroll_items",
       {"payroll_run_id", "user_id", "gross_amount", "net_amount", "advance_deduction_amount"}},
      {"employee_attendance", {"employee_id", "attendance_date", "status"}},
      {"customer_points_ledger", {"customer_id", "points", "entry_type"}},
      {"investments", {"status", "principal_amount"}},
      {"investment_ledger_entries", {"investment_id", "entry_type", "amount"}},
      {"expenses", {"status"}},
      {"transactions", {"status", "amount"}},
      {"transaction_allocations", {"transaction_id", "applies_to_type", "applies_to_id", "amount"}},
  };
  return columns;
}

Decimal figure(const std::string& text) {
  const auto parsed = db::parse_decimal_text(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed ? parsed.value() : Decimal{};
}

// What one device alone always keeps, judged on one holding: each broken
// rule a line.
std::vector<std::string> broken_rules(const Holding& h) {
  std::vector<std::string> broken;
  const auto live = [&](const std::string& table) {
    std::map<std::string, std::map<std::string, std::string>> out;
    if (const auto t = h.find(table); t != h.end())
      for (const auto& [id, row] : t->second)
        if (row.at("deleted") == "0") out[id] = row;
    return out;
  };
  const auto advances = live("salary_advances");
  const auto recoveries = live("advance_recoveries");
  const auto runs = live("payroll_runs");
  const auto items = live("payroll_items");
  const auto allocations = live("transaction_allocations");
  const auto expenses = live("expenses");
  const auto transactions = live("transactions");

  // Advances: recovered within what was advanced, the outstanding amount
  // what the recoveries leave; a cancelled one recovered by nothing, its
  // expense cancelled with it.
  for (const auto& [id, a] : advances) {
    Decimal recovered;
    for (const auto& [rid, r] : recoveries)
      if (r.at("salary_advance_id") == id) recovered = recovered + figure(r.at("amount"));
    if (figure(a.at("amount")) < recovered)
      broken.push_back("advance " + id + " recovered " + recovered.to_string() + " of " +
                       a.at("amount"));
    if (a.at("status") == "cancelled") {
      if (recovered != Decimal{})
        broken.push_back("cancelled advance " + id + " recovered " + recovered.to_string());
      const auto expense = expenses.find(a.at("expense_id"));
      if (expense != expenses.end() && expense->second.at("status") != "cancelled")
        broken.push_back("cancelled advance " + id + " keeps its expense " +
                         expense->second.at("status"));
    } else if (figure(a.at("outstanding_amount")) != figure(a.at("amount")) - recovered) {
      broken.push_back("advance " + id + " outstanding " + a.at("outstanding_amount") + " of " +
                       a.at("amount") + " recovered " + recovered.to_string());
    }
  }
  // An employee is in one live run (cancelled ones aside) for any month, and
  // paid for it once.
  std::map<std::pair<std::string, std::string>, int> in_runs;
  std::map<std::pair<std::string, std::string>, int> paid;
  for (const auto& [iid, item] : items) {
    const auto run = runs.find(item.at("payroll_run_id"));
    if (run == runs.end() || run->second.at("status") == "cancelled") continue;
    const std::pair key{item.at("user_id"), run->second.at("period_start")};
    ++in_runs[key];
    if (run->second.at("status") == "paid") ++paid[key];
  }
  for (const auto& [key, n] : in_runs)
    if (n > 1)
      broken.push_back("employee " + key.first + " in " + std::to_string(n) + " runs of " +
                       key.second + " (" + std::to_string(paid[key]) + " paid)");
  // A cancelled run moves no money: nothing allocated to it, nothing
  // recovered by its items.
  for (const auto& [rid, run] : runs) {
    if (run.at("status") != "cancelled") continue;
    for (const auto& [aid, a] : allocations) {
      if (a.at("applies_to_id") != rid) continue;
      const auto tx = transactions.find(a.at("transaction_id"));
      if (tx != transactions.end() && tx->second.at("status") == "posted")
        broken.push_back("cancelled run " + rid + " paid " + a.at("amount"));
    }
    for (const auto& [cid, r] : recoveries) {
      const auto item = items.find(r.at("payroll_item_id"));
      if (item != items.end() && item->second.at("payroll_run_id") == rid)
        broken.push_back("cancelled run " + rid + " recovered " + r.at("amount"));
    }
  }
  // Money paid to a run names a run paid, and a run paid is paid once.
  std::map<std::string, int> payments;
  for (const auto& [aid, a] : allocations) {
    if (a.at("applies_to_type") != "payroll") continue;
    const auto tx = transactions.find(a.at("transaction_id"));
    if (tx == transactions.end() || tx->second.at("status") != "posted") continue;
    const auto run = runs.find(a.at("applies_to_id"));
    if (run == runs.end() || run->second.at("status") != "paid")
      broken.push_back("money " + a.at("amount") + " paid to run " + a.at("applies_to_id") +
                       (run == runs.end() ? " not held" : " held " + run->second.at("status")));
    ++payments[a.at("applies_to_id")];
  }
  for (const auto& [run, n] : payments)
    if (n > 1) broken.push_back("run " + run + " paid " + std::to_string(n) + " times");
  // A run paid is paid what its items net, and each of its items recovers
  // of the advances what it deducts; the item of a run not paid recovers
  // nothing.
  std::map<std::string, Decimal> paid_to, net_of, recovered_by;
  for (const auto& [aid, a] : allocations) {
    const auto tx = transactions.find(a.at("transaction_id"));
    if (a.at("applies_to_type") == "payroll" && tx != transactions.end() &&
        tx->second.at("status") == "posted")
      paid_to[a.at("applies_to_id")] = paid_to[a.at("applies_to_id")] + figure(a.at("amount"));
  }
  for (const auto& [cid, r] : recoveries)
    recovered_by[r.at("payroll_item_id")] =
        recovered_by[r.at("payroll_item_id")] + figure(r.at("amount"));
  for (const auto& [iid, item] : items) {
    const std::string& rid = item.at("payroll_run_id");
    net_of[rid] = net_of[rid] + figure(item.at("net_amount"));
    const auto run = runs.find(rid);
    const bool run_paid = run != runs.end() && run->second.at("status") == "paid";
    const Decimal deducted = run_paid ? figure(item.at("advance_deduction_amount")) : Decimal{};
    if (recovered_by[iid] != deducted)
      broken.push_back(
          "item " + iid + " of run " + rid + " recovered " + recovered_by[iid].to_string() +
          " deducting " + item.at("advance_deduction_amount") + " (run " +
          (run == runs.end() ? std::string("not held") : run->second.at("status")) + ")");
  }
  for (const auto& [rid, run] : runs)
    if (run.at("status") == "paid" && paid_to[rid] != net_of[rid])
      broken.push_back("paid run " + rid + " paid " + paid_to[rid].to_string() + " of its net " +
                       net_of[rid].to_string());
  // No customer's points below zero.
  std::map<std::string, Decimal> points;
  for (const auto& [id, e] : live("customer_points_ledger"))
    points[e.at("customer_id")] = points[e.at("customer_id")] + figure(e.at("points"));
  for (const auto& [customer, balance] : points)
    if (balance < Decimal{})
      broken.push_back("customer " + customer + " holds " + balance.to_string() + " points");
  // No investment paid out past its balance.
  namespace ledger = domain::governance::ledger;
  std::map<std::string, Decimal> balances;
  for (const auto& [id, e] : live("investment_ledger_entries"))
    balances[e.at("investment_id")] =
        balances[e.at("investment_id")] +
        ledger::balance_movement(ledger::type_from_text(e.at("entry_type")),
                                 figure(e.at("amount")));
  for (const auto& [investment, balance] : balances)
    if (balance < Decimal{})
      broken.push_back("investment " + investment + " balance " + balance.to_string());
  return broken;
}

class SyncPeopleMoneyWalkTest : public TwoDeviceTest {
 protected:
  void SetUp() override {
    b_on_second_process_ = walk::second_process();
    TwoDeviceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    loyalty_on(*a_);
    investment_ = active_investment(*a_, "1000", "2024-01-01")["id"].get<std::string>();
    for (const auto& [month, rate] : {std::pair{"01", "1"}, std::pair{"02", "2"}})
      answered(*a_, "investment_plan_create",
               {{"req",
                 {{"investmentId", investment_},
                  {"displayName", std::string("Rate of ") + month},
                  {"method", "percent_principal"},
                  {"ratePercent", rate},
                  {"period", "monthly"},
                  {"scope", "company"},
                  {"targetAmount", "0"},
                  {"startDate", std::string("2024-") + month + "-01"},
                  {"endDate", std::string("2024-") + month + (month[1] == '1' ? "-31" : "-29")}}}});
    const std::string tenant = a_->tenant().to_string();
    for (const auto& [id, name, pay, rate] : {std::tuple{sami_, "Sami", "monthly", "30000"},
                                              std::tuple{uzma_, "Uzma", "daily", "1000"}})
      a_->write_captured(
          "INSERT INTO employees (id, tenant_id, code, full_name, pay_type, base_rate) VALUES ($1, "
          "$2, $3, $3, $4, $5)",
          {db::Value::text(id), db::Value::text(tenant), db::Value::text(name),
           db::Value::text(pay), db::Value::text(rate)});
    for (const auto& [id, name] : {std::pair{hina_, "Hina"}, std::pair{omar_, "Omar"}})
      a_->create_customer(id, name);
    cycle_both(2);
    ASSERT_EQ(a_->queue_size(), 0);
    ASSERT_EQ(b_->queue_size(), 0);
  }

  // A random live record of `table` on `d`: (id, version), or none.
  static std::optional<std::pair<std::string, std::int64_t>> pick(Device& d, std::mt19937& rng,
                                                                  const std::string& table) {
    const auto rows = d.pool().fetch_all("SELECT id, version FROM " + table +
                                         " WHERE deleted_at IS NULL ORDER BY id");
    if (rows.empty()) return std::nullopt;
    const auto& r = rows[rng() % rows.size()];
    return std::pair{r.text("id"), r.i64("version")};
  }

  // One step of the walk on `d`: what it did, for the log.
  std::string step(Device& d, std::mt19937& rng) {
    static const char* const kMonths[][2] = {
        {"2026-10-01", "2026-10-31"}, {"2026-11-01", "2026-11-30"}, {"2026-12-01", "2026-12-31"}};
    const auto& employee = rng() % 2 == 0 ? sami_ : uzma_;
    const auto& customer = rng() % 2 == 0 ? hina_ : omar_;
    const auto result = [](const Answered& a) {
      if (a.ok) return std::string(" ok");
      const json j = json::parse(a.json_text, nullptr, false);
      return " refused: " + (j.is_object() ? j.value("message", a.json_text) : a.json_text);
    };
    const auto with_run = [&](const std::string& what, const std::string& command) {
      const auto r = pick(d, rng, "payroll_runs");
      if (!r) return "no run to " + what;
      return what + " run " + r->first +
             result(d.command(command, {{"id", r->first}, {"version", r->second}}));
    };
    switch (rng() % 23) {
      case 0: {
        const std::string amount = std::to_string(1000 * (1 + rng() % 4));
        const std::string per = rng() % 2 == 0 ? "1000" : "3000";
        return "advance " + amount + " to " + employee + " by " + per +
               result(d.command("hr_create_advance", {{"req",
                                                       {{"employeeId", employee},
                                                        {"employeeName", "Staff"},
                                                        {"advanceDate", "2026-09-20"},
                                                        {"amount", amount},
                                                        {"recoveryPerPeriod", per}}}}));
      }
      case 1: {
        const auto a = pick(d, rng, "salary_advances");
        if (!a) return "no advance to cancel";
        return "cancel advance " + a->first +
               result(d.command("hr_cancel_advance", {{"id", a->first}, {"version", a->second}}));
      }
      case 2:
      case 3: {
        const auto& m = kMonths[rng() % 3];
        const auto made =
            d.command("finance_generate_payroll_run",
                      {{"req", {{"periodStart", m[0]}, {"periodEnd", m[1]}, {"payDate", m[1]}}}});
        std::string out = std::string("run of ") + m[0] + result(made);
        if (!made.ok) return out;
        const json run = json::parse(made.json_text);
        out += " " + run["id"].get<std::string>();
        if (rng() % 2 == 0) return out;
        return out + ", approved" +
               result(d.command("finance_approve_payroll_run",
                                {{"id", run["id"]}, {"version", run["version"]}}));
      }
      case 4:
        return with_run("approve", "finance_approve_payroll_run");
      case 5:
        return with_run("regenerate", "finance_regenerate_payroll_run");
      case 6:
        return with_run("delete", "finance_delete_payroll_run");
      case 7:
      case 8:
        return with_run("pay", "finance_pay_payroll_run");
      case 9:
        return with_run("cancel", "finance_cancel_payroll_run");
      case 10: {
        char day[16];
        std::snprintf(day, sizeof day, "2026-%02d-%02d", 10 + static_cast<int>(rng() % 3),
                      1 + static_cast<int>(rng() % 3));
        const std::string status = rng() % 3 == 0 ? "absent" : "present";
        return std::string("attendance of ") + day + " " + status +
               result(d.command(
                   "hr_upsert_attendance",
                   {{"req",
                     {{"employeeId", uzma_}, {"attendanceDate", day}, {"status", status}}}}));
      }
      case 11: {
        const auto a = pick(d, rng, "employee_attendance");
        if (!a) return "no attendance to delete";
        return "delete attendance " + a->first +
               result(d.command("hr_delete_attendance", {{"id", a->first}}));
      }
      case 12:
      case 13: {
        const std::string points = std::to_string(20 * (1 + rng() % 6));
        const std::string expires = rng() % 2 == 0 ? "2026-06-30" : "2027-06-30";
        return "earn " + points + " for " + customer + " until " + expires +
               result(d.command("customer_programs_points_create_entry",
                                {{"req",
                                  {{"customerId", customer},
                                   {"entryDate", "2026-01-10"},
                                   {"points", points},
                                   {"entryType", "earn"},
                                   {"expiresAt", expires}}}}));
      }
      case 14:
      case 15: {
        const std::string points = "-" + std::to_string(10 * (1 + rng() % 6));
        return "redeem " + points + " of " + customer +
               result(d.command("customer_programs_points_create_entry",
                                {{"req",
                                  {{"customerId", customer},
                                   {"entryDate", "2026-02-10"},
                                   {"points", points},
                                   {"entryType", "redeem"}}}}));
      }
      case 16:
        return "expire points" +
               result(d.command("customer_programs_points_expire", {{"asOf", "2026-07-01"}}));
      case 17: {
        const std::string amount = std::to_string(150 * (1 + rng() % 3));
        return "payout " + amount +
               result(d.command("investment_payout_create", {{"req",
                                                              {{"investmentId", investment_},
                                                               {"amount", amount},
                                                               {"date", "2026-03-01"}}}}));
      }
      case 18:
        return "accruals" + result(d.command("investment_plan_process_accruals", json::object()));
      case 19: {
        const std::string month = rng() % 2 == 0 ? "03" : "04";
        const std::string rate = std::to_string(1 + rng() % 3);
        return "plan of " + month + " at " + rate +
               result(
                   d.command("investment_plan_create",
                             {{"req",
                               {{"investmentId", investment_},
                                {"displayName", "Rate " + rate + " of " + month},
                                {"method", "percent_principal"},
                                {"ratePercent", rate},
                                {"period", "monthly"},
                                {"scope", "company"},
                                {"targetAmount", "0"},
                                {"startDate", "2024-" + month + "-01"},
                                {"endDate", "2024-" + month + (month == "03" ? "-31" : "-30")}}}}));
      }
      case 20: {
        if (rng() % 3 != 0) break;
        const auto version = d.pool()
                                 .fetch_one("SELECT version FROM investments WHERE id = $1",
                                            {db::Value::text(investment_)})
                                 .i64("version");
        return "close investment" +
               result(d.command("investment_close",
                                {{"req", {{"id", investment_}, {"version", version}}}}));
      }
      default:
        break;
    }
    const auto failed = d.cycle();
    return "sync" + (failed ? " failed: " + *failed : std::string());
  }

  // `steps` random steps of seed `seed` on either device, then the devices
  // settled and judged; the walk is printed when anything failed.
  void walk(unsigned seed, int steps) {
    const int failures = walk::failures_so_far();
    std::mt19937 rng(seed);
    std::ostringstream log;
    for (int i = 0; i < steps; ++i) {
      const bool on_a = rng() % 2 == 0;
      log << i << " " << (on_a ? "A" : "B") << ": " << step(on_a ? *a_ : *b_, rng) << "\n";
    }
    const std::string discarded = walk::settle(*a_, *b_);
    const Holding server = held_by_server(get("/__standin/sync/rows").body, compared_columns());
    const Holding on_a = held_by(*a_, compared_columns());
    const Holding on_b = held_by(*b_, compared_columns());
    for (const auto& [name, held] :
         {std::pair{"server", &server}, std::pair{"A", &on_a}, std::pair{"B", &on_b}})
      for (const auto& line : broken_rules(*held)) ADD_FAILURE() << name << ": " << line;
    for (const auto& [table, columns] : compared_columns()) {
      const auto rows_of = [&](const Holding& h) {
        const auto t = h.find(table);
        auto rows =
            t == h.end() ? std::map<std::string, std::map<std::string, std::string>>() : t->second;
        // A deleted record is held deleted or not at all (one made and
        // deleted before it was sent never reaches the server), whatever it
        // held when it went.
        std::erase_if(rows, [&](const auto& row) { return row.second.at("deleted") == "1"; });
        return rows;
      };
      EXPECT_EQ(rows_of(on_a), rows_of(server)) << table << " on A";
      EXPECT_EQ(rows_of(on_b), rows_of(server)) << table << " on B";
    }
    if (walk::failures_so_far() > failures)
      ADD_FAILURE() << "seed " << seed << " walked:\n" << log.str() << "discarded:" << discarded;
  }

  std::string investment_;
  const std::string sami_ = level_id(60010);
  const std::string uzma_ = level_id(60011);
  const std::string hina_ = level_id(60020);
  const std::string omar_ = level_id(60021);
};

// Each seed a workspace of its own, 60 steps: seed 3 gives an advance on a
// PC whose expense number another PC took, 326 pays a run renumbered at
// push that another PC's run of the month then refuses, 395 pays a run from
// a copy another PC changed, 206 marks one day on both PCs apart.
TEST_P(SyncPeopleMoneyWalkTest, RandomPeopleMoneyApartKeepsWhatOneDeviceKeepsSeed3) {
  walk(3, 60);
}
TEST_P(SyncPeopleMoneyWalkTest, RandomPeopleMoneyApartKeepsWhatOneDeviceKeepsSeed326) {
  walk(326, 60);
}
TEST_P(SyncPeopleMoneyWalkTest, RandomPeopleMoneyApartKeepsWhatOneDeviceKeepsSeed395) {
  walk(395, 60);
}
TEST_P(SyncPeopleMoneyWalkTest, RandomPeopleMoneyApartKeepsWhatOneDeviceKeepsSeed206) {
  walk(206, 60);
}

// Seed 51, 120 steps: a run generated again on one PC while the other,
// apart, approved it with its first items, which held each employee twice.
TEST_P(SyncPeopleMoneyWalkTest, RandomPeopleMoneyApartKeepsWhatOneDeviceKeepsSeed51Long) {
  walk(51, 120);
}

// Seed 2035, 88 steps: a run renumbered at push went again without its
// items, still waiting out their retry, and its payment then lowered an
// advance with a recovery the server could not take. Seed 2071, 200 steps:
// a run refused with its items was paid and sent again, and the server,
// refusing it as before, took the advance its recovery lowered.
TEST_P(SyncPeopleMoneyWalkTest, RandomPeopleMoneyApartKeepsWhatOneDeviceKeepsSeed2035) {
  walk(2035, 88);
}
TEST_P(SyncPeopleMoneyWalkTest, RandomPeopleMoneyApartKeepsWhatOneDeviceKeepsSeed2071) {
  walk(2071, 200);
}

// A few walks of other seeds, one after the other on the same workspace (or
// those FV_WALK_SEEDS names, for a search).
TEST_P(SyncPeopleMoneyWalkTest, RandomPeopleMoneyApartKeepsWhatOneDeviceKeeps) {
  const auto [seeds, steps] = walk::walk_seeds({1u, 2u}, 60);
  for (const unsigned seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    walk(seed, steps);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncPeopleMoneyWalkTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
