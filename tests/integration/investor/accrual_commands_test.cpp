// Profit pools and the accrual run through the real engine, over the seeded
// trading year of the report tests (2024): the pool rules and the shared
// profit ceiling, the pool statuses, plan and pool periods accrued once with
// their amounts as worked out by hand from the seeded months, and runs repeated,
// run after a deleted entry and run twice at once.
#include "../reporting/seeded_business.hpp"
#include "application/governance/investment_accruals.hpp"
#include "investor_fixture.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/schema/computed_rows.hpp"

namespace ferrovane::testing {
namespace {

namespace sb = seeded;

class AccrualCommandsTest : public InvestorCommands {
 protected:
  void SetUp() override {
    InvestorCommands::SetUp();
    for (const auto& sql : sb::seeded_business_rows(false)) pool_->execute(sql);
    investor = new_investor("Amina Capital");
  }
  json active_investment(const std::string& principal, const std::string& start = "2024-01-01") {
    const json draft = ok(
        "investment_create",
        {{"req",
          {{"investorId", investor["id"]}, {"principalAmount", principal}, {"startDate", start}}}});
    return ok("investment_activate",
              {{"req", {{"id", draft["id"]}, {"version", draft["version"]}}}});
  }
  json pool_req(const std::string& name, const std::string& retained,
                const std::vector<std::pair<json, std::string>>& members,
                json extra = json::object()) const {
    json list = json::array();
    for (const auto& [investment, share] : members)
      list.push_back({{"investmentId", investment["id"]}, {"sharePercent", share}});
    json req{{"name", name},
             {"scope", "company"},
             {"productIds", json::array()},
             {"retainedPercent", retained},
             {"period", "monthly"},
             {"startDate", "2024-01-01"},
             {"endDate", "2024-02-29"},
             {"members", list}};
    for (auto& [k, v] : extra.items()) req[k] = v;
    return req;
  }
  static json pool_update_of(const json& pool, const std::string& status) {
    json req = pool;
    for (const char* key : {"tenantId", "createdAt", "updatedAt"}) req.erase(key);
    json members = json::array();
    for (const auto& m : pool["members"])
      members.push_back({{"investmentId", m["investmentId"]}, {"sharePercent", m["sharePercent"]}});
    req["members"] = members;
    req["status"] = status;
    return req;
  }
  json plan(const json& investment, const std::string& name, json fields) {
    json req{{"investmentId", investment["id"]},
             {"displayName", name},
             {"period", "monthly"},
             {"scope", "company"},
             {"targetAmount", "0"},
             {"startDate", "2024-01-01"}};
    for (auto& [k, v] : fields.items()) req[k] = v;
    return ok("investment_plan_create", {{"req", req}});
  }
  json run() { return ok("investment_plan_process_accruals"); }
  // The entries of a plan or pool period, oldest period first.
  std::vector<persistence::db::Row> entries_of(const std::string& reference_id) {
    return pool_->fetch_all(
        "SELECT * FROM investment_ledger_entries WHERE reference_id = $1 AND deleted_at IS NULL "
        "ORDER BY period_end",
        {persistence::db::Value::text(reference_id)});
  }
  // "<period start> <amount>" of the live entries naming `reference`.
  std::vector<std::string> amounts(const json& reference) {
    std::vector<std::string> out;
    for (const auto& e : entries_of(reference.get<std::string>()))
      out.push_back(e.text("period_start") + " " +
                    domain::shared::Decimal::to_text(e.decimal("amount").normalized()));
    return out;
  }

  json investor;
};

// A run counts the periods that have ended by the workspace's business day: a
// period ending today accrues even in the first hours of the day in Karachi,
// while the UTC day is still the one before.
TEST_F(AccrualCommandsTest, APeriodEndingOnTheBusinessDayAccruesThatDay) {
  const json lender = active_investment("10000");
  const std::string today = business_today();
  const json ends_today = plan(lender, "Today",
                               {{"method", "fixed_amount"},
                                {"fixedAmount", "25"},
                                {"period", "custom"},
                                {"endDate", today}});
  run();
  const auto entries = entries_of(ends_today["id"]);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text("period_end"), today);
}

TEST_F(AccrualCommandsTest, PlansAccrueEachEndedPeriodOnceWithItsAmount) {
  const json lender = active_investment("10000");
  const json rate = plan(lender, "Rate",
                         {{"method", "percent_principal"},
                          {"ratePercent", "2"},
                          {"startDate", "2024-01-15"},
                          {"endDate", "2024-04-14"}});
  const json share = plan(lender, "Share",
                          {{"method", "profit_share"},
                           {"profitBasis", "gross"},
                           {"profitSharePercent", "10"},
                           {"endDate", "2024-03-31"}});
  const json north = plan(lender, "North",
                          {{"method", "fixed_amount"},
                           {"fixedAmount", "25"},
                           {"scope", "location"},
                           {"locationId", sb::kNorthBranch},
                           {"endDate", "2024-02-29"}});
  const json tiles = plan(lender, "Tiles",
                          {{"method", "fixed_amount"},
                           {"fixedAmount", "2"},
                           {"scope", "product"},
                           {"productIds", {sb::kFloorTile}},
                           {"endDate", "2024-01-31"}});
  // Nothing sells at an empty branch: its share is zero, skipped and counted.
  const json empty = plan(lender, "Empty",
                          {{"method", "profit_share"},
                           {"profitBasis", "gross"},
                           {"profitSharePercent", "10"},
                           {"scope", "location"},
                           {"locationId", new_location("EMPTY")},
                           {"endDate", "2024-01-31"}});
  const json paused = plan(lender, "Paused", {{"method", "fixed_amount"}, {"fixedAmount", "1"}});
  ok("investment_plan_pause", {{"req", {{"id", paused["id"]}, {"version", 0}}}});
  const json draft = ok(
      "investment_create",
      {{"req",
        {{"investorId", investor["id"]}, {"principalAmount", "5"}, {"startDate", "2024-01-01"}}}});
  plan(draft, "Of a draft", {{"method", "fixed_amount"}, {"fixedAmount", "1"}});

  const json first = run();
  EXPECT_EQ(first["createdPoolPeriods"], json::array());
  EXPECT_EQ(first["skippedProfitShare"], 1);
  EXPECT_EQ(first["created"].size(), 3u + 3u + 2u + 1u);

  const auto rate_entries = entries_of(rate["id"]);
  ASSERT_EQ(rate_entries.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> months = {
      {"2024-01-15", "2024-02-14"}, {"2024-02-15", "2024-03-14"}, {"2024-03-15", "2024-04-14"}};
  for (std::size_t i = 0; i < months.size(); ++i) {
    EXPECT_EQ(rate_entries[i].text("period_start"), months[i].first);
    EXPECT_EQ(rate_entries[i].text("period_end"), months[i].second);
    EXPECT_EQ(rate_entries[i].text("entry_date"), months[i].second);
    EXPECT_EQ(ok("investment_ledger_get", {{"id", rate_entries[i].text("id")}})["amount"],
              "200.0000");
    EXPECT_EQ(rate_entries[i].text("notes"), "Accrual for plan Rate");
    EXPECT_EQ(rate_entries[i].text("reference_type"), "investment_plan");
  }
  // A tenth of each month's gross profit. Every month of the first quarter
  // sells 295.80 (Main 10 Floor Tiles at 12.50 and 2 Emulsion at 45.25,
  // North 4 Wall Tiles at 20 and 3 Grout at 0.10) at a cost of 136.15
  // (60 + 40 + 36 + 0.15): gross profit 159.65, whatever the charges (they
  // are other income and expenses, below the gross line).
  const auto share_entries = entries_of(share["id"]);
  ASSERT_EQ(share_entries.size(), 3u);
  for (std::size_t i = 0; i < share_entries.size(); ++i)
    EXPECT_EQ(ok("investment_ledger_get", {{"id", share_entries[i].text("id")}})["amount"],
              "15.9650")
        << i;
  EXPECT_EQ(entries_of(north["id"]).size(), 2u);
  // January's 10 Floor Tiles at 2 each.
  ASSERT_EQ(entries_of(tiles["id"]).size(), 1u);
  EXPECT_EQ(ok("investment_ledger_get", {{"id", entries_of(tiles["id"])[0].text("id")}})["amount"],
            "20.0000");
  EXPECT_TRUE(entries_of(empty["id"]).empty());
  EXPECT_TRUE(entries_of(paused["id"]).empty());
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'investment_ledger:create' "
                  "AND resource_id IN (SELECT id FROM investment_ledger_entries WHERE entry_type = "
                  "'accrual')"),
            9);

  // Again: nothing new, the skipped period counted again.
  const json second = run();
  EXPECT_EQ(second["created"], json::array());
  EXPECT_EQ(second["skippedProfitShare"], 1);

  // The latest entry gone, only its period comes back; an earlier one stays gone.
  exec("UPDATE investment_ledger_entries SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = $1",
       {rate_entries[2].text("id")});
  const json third = run();
  ASSERT_EQ(third["created"].size(), 1u);
  EXPECT_EQ(third["created"][0]["periodStart"], "2024-03-15");
  exec("UPDATE investment_ledger_entries SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = $1",
       {rate_entries[0].text("id")});
  EXPECT_EQ(run()["created"], json::array());
  EXPECT_EQ(entries_of(rate["id"]).size(), 2u);

  // A plan with accruals is not deleted; the run needs the ledger's create code.
  EXPECT_EQ(failed("investment_plan_delete", {{"id", share["id"]}, {"version", 0}})["code"],
            "VALIDATION");
  grant({"investment_ledger:list"});
  EXPECT_EQ(failed("investment_plan_process_accruals"),
            error("FORBIDDEN", "unauthorized: investment_ledger:create"));
}

// A draft investment a pool names keeps its place in the pool: its delete
// is refused naming the pool (a draft pool too) until the pool lets it go.
TEST_F(AccrualCommandsTest, ADraftAPoolNamesIsDeletedOnceThePoolLetsItGo) {
  const json a = active_investment("100");
  const json draft = ok("investment_create", {{"req",
                                               {{"investorId", investor["id"]},
                                                {"principalAmount", "100"},
                                                {"startDate", "2024-01-01"}}}});
  const json pool =
      ok("investment_pool_create", {{"req", pool_req("Growth", "0", {{a, "50"}, {draft, "50"}})}});
  EXPECT_EQ(failed("investment_delete", {{"id", draft["id"]}, {"version", draft["version"]}}),
            error("VALIDATION",
                  "validation error: this investment is a member of the pool Growth; remove it "
                  "from the pool first"));
  json fewer = pool_update_of(pool, "draft");
  fewer["members"] = {{{"investmentId", a["id"]}, {"sharePercent", "100"}}};
  ok("investment_pool_update", {{"req", fewer}});
  EXPECT_TRUE(
      ok("investment_delete", {{"id", draft["id"]}, {"version", draft["version"]}}).is_null());
}

TEST_F(AccrualCommandsTest, PoolRulesStatusesAndTheSharedCeiling) {
  const json a = active_investment("100");
  const json b = active_investment("100");
  const json c = active_investment("100");
  const std::string rule = "validation error: validation failed: ";
  EXPECT_EQ(failed("investment_pool_create",
                   {{"req", pool_req("Thirds", "0", {{a, "33.33"}, {b, "33.33"}, {c, "33.33"}})}}),
            error("VALIDATION", rule + "member shares must total exactly 100%"));
  EXPECT_EQ(
      failed("investment_pool_create", {{"req", pool_req("Twice", "0", {{a, "50"}, {a, "50"}})}}),
      error("VALIDATION",
            rule + "members require unique investments and shares between 0 and 100"));
  EXPECT_EQ(failed("investment_pool_create",
                   {{"req", pool_req("Custom", "0", {{a, "100"}}, {{"period", "weekly"}})}}),
            error("VALIDATION", "validation error: unknown plan period: weekly"));
  const std::string lost = Uuid::now_v7().to_string();
  EXPECT_EQ(
      failed("investment_pool_create",
             {{"req", pool_req("Lost", "0", {{a, "100"}},
                               {{"scope", "product"}, {"productIds", {lost}}})}}),
      error("VALIDATION", "validation error: products reference " + lost + " is unavailable"));
  const json thirds =
      ok("investment_pool_create",
         {{"req", pool_req("Thirds", "70", {{a, "33.3333"}, {b, "33.3333"}, {c, "33.3334"}})}});
  EXPECT_EQ(thirds["status"], "draft");
  EXPECT_EQ(thirds["members"].size(), 3u);
  EXPECT_EQ(thirds["retainedPercent"], "70.0000");

  // The ceiling: an active gross plan of 60 and the active pool handing out 30.
  plan(a, "Sixty",
       {{"method", "profit_share"}, {"profitBasis", "gross"}, {"profitSharePercent", "60"}});
  const json active = ok("investment_pool_update", {{"req", pool_update_of(thirds, "active")}});
  EXPECT_EQ(active["version"], 1);
  EXPECT_EQ(failed("investment_pool_create", {{"req", pool_req("Twenty", "80", {{a, "100"}})}}),
            error("VALIDATION",
                  "validation error: Total active profit share cannot exceed 100% for Twenty with "
                  "Sixty, Thirds. available 10%"));
  const json ten = ok("investment_pool_create", {{"req", pool_req("Ten", "90", {{b, "100"}})}});
  // Plans see the active pool too.
  EXPECT_EQ(failed("investment_plan_create", {{"req",
                                               {{"investmentId", a["id"]},
                                                {"displayName", "Eleven"},
                                                {"method", "profit_share"},
                                                {"period", "monthly"},
                                                {"scope", "company"},
                                                {"profitBasis", "net"},
                                                {"profitSharePercent", "11"},
                                                {"targetAmount", "0"},
                                                {"startDate", "2024-01-01"}}}})["message"],
            "validation error: Total active profit share cannot exceed 100% for Eleven with "
            "Sixty, Thirds. available 10%");

  // Statuses: active never back to draft, closed frozen, only drafts deleted.
  EXPECT_EQ(failed("investment_pool_update", {{"req", pool_update_of(active, "draft")}}),
            error("VALIDATION", "validation error: pool status transition is not allowed"));
  EXPECT_EQ(failed("investment_pool_update", {{"req", pool_update_of(active, "Active")}}),
            error("VALIDATION", "validation error: unknown pool status"));
  EXPECT_EQ(failed("investment_pool_delete", {{"id", active["id"]}, {"version", 1}}),
            error("VALIDATION", "validation error: only draft pools can be deleted"));
  json stale = pool_update_of(active, "active");
  stale["version"] = 0;
  EXPECT_EQ(failed("investment_pool_update", {{"req", stale}}),
            error("CONFLICT", kInvestorGeneric));
  // A member dropped is removed with its tombstone; the others keep their rows.
  json fewer = pool_update_of(active, "closed");
  fewer["members"] = {{{"investmentId", a["id"]}, {"sharePercent", "50"}},
                      {{"investmentId", b["id"]}, {"sharePercent", "50"}}};
  const json closed = ok("investment_pool_update", {{"req", fewer}});
  EXPECT_EQ(closed["status"], "closed");
  EXPECT_EQ(closed["members"][0]["id"], active["members"][0]["id"]);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_tombstones WHERE table_name = "
                  "'investment_profit_pool_members'"),
            1);
  EXPECT_EQ(failed("investment_pool_update", {{"req", pool_update_of(closed, "closed")}}),
            error("VALIDATION", "validation error: pool status transition is not allowed"));
  EXPECT_TRUE(ok("investment_pool_delete", {{"id", ten["id"]}, {"version", 0}}).is_null());
  EXPECT_EQ(failed("investment_pool_get", {{"id", ten["id"]}}),
            error("NOT_FOUND", kInvestorGeneric));
  EXPECT_EQ(failed("investment_pool_get", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(ok("investment_pool_list").size(), 1u);
  EXPECT_EQ(ok("investment_pool_periods", {{"poolId", closed["id"]}}), json::array());
}

TEST_F(AccrualCommandsTest, PoolPeriodsSplitTheGrossProfitAmongEligibleMembers) {
  const json early = active_investment("100");
  const json late = active_investment("100", "2024-02-10");
  const json created = ok("investment_pool_create",
                          {{"req", pool_req("Growth", "20", {{early, "50"}, {late, "50"}})}});
  ok("investment_pool_update", {{"req", pool_update_of(created, "active")}});
  const json result = run();
  ASSERT_EQ(result["createdPoolPeriods"].size(), 2u);
  const json january = result["createdPoolPeriods"][0];
  const json february = result["createdPoolPeriods"][1];
  EXPECT_EQ(january["periodStart"], "2024-01-01");
  EXPECT_EQ(february["periodEnd"], "2024-02-29");
  // Each month: revenue 295.80, gross profit 159.65 (cost 136.15); 80 % of
  // it, 127.72, goes to the members, half each: 63.86. The late member joins
  // in February; January's second half stays with the business.
  for (const auto& [period, from, late_gets, distributed, retained] :
       {std::tuple{january, "2024-01-01", false, "63.8600", "95.7900"},
        std::tuple{february, "2024-02-01", true, "127.7200", "31.9300"}}) {
    EXPECT_EQ(period["grossProfit"], "159.6500") << from;
    EXPECT_EQ(period["revenue"], "295.8000") << from;
    const json& allocations = period["allocations"];
    ASSERT_EQ(allocations.size(), 2u);
    EXPECT_EQ(allocations[0]["amount"], "63.86") << from;
    EXPECT_EQ(allocations[1]["amount"], late_gets ? "63.86" : "0.00") << from;
    EXPECT_EQ(allocations[1]["ledgerEntryId"].is_null(), !late_gets) << from;
    EXPECT_EQ(period["distributableAmount"], distributed) << from;
    EXPECT_EQ(period["retainedAmount"], retained) << from;
    EXPECT_EQ(ok("investment_pool_period_get", {{"id", period["id"]}}), period);
  }
  // Three member entries, after no plan ones; each names its pool period.
  ASSERT_EQ(result["created"].size(), 3u);
  EXPECT_EQ(result["created"][0]["referenceId"], january["id"]);
  EXPECT_EQ(result["created"][0]["notes"], "Accrual for pool Growth");
  EXPECT_EQ(result["created"][0]["investmentId"], early["id"]);
  const json periods = ok("investment_pool_periods", {{"poolId", created["id"]}});
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_EQ(periods[0]["id"], february["id"]);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = "
                  "'investment_pool_period:create'"),
            2);
  // Each audit row keeps the record it made as the reply gives it, keys in
  // byte order: the state text written straight from the record is the dump
  // of its value.
  const auto stored_state = [&](const std::string& action, const json& id) {
    return pool_
        ->fetch_one(
            "SELECT CAST(after_state AS TEXT) AS s FROM audit_logs WHERE action = $1 AND "
            "resource_id = $2",
            {persistence::db::Value::text(action),
             persistence::db::Value::text(id.get<std::string>())})
        .text("s");
  };
  for (const json& entry : result["created"])
    EXPECT_EQ(stored_state("investment_ledger:create", entry["id"]), entry.dump());
  for (const json& period : result["createdPoolPeriods"])
    EXPECT_EQ(stored_state("investment_pool_period:create", period["id"]), period.dump());
  EXPECT_EQ(run()["createdPoolPeriods"], json::array());
  // The ledger list names the pool accruals by their month.
  const json lines = ok("investment_ledger_list");
  EXPECT_EQ(lines.back()["reference"], "Feb 2024");
}

// A return dated back into a month the run accrued already (the draft
// return of August completed as of 20 January) takes 12.50 of revenue and
// 6.00 of cost back from January: the next run accrues January again on
// its figures now, its entries and the pool's period deleted and written
// anew under the next identities of the plan's and the pool's month, as a
// device that had the return before its first run would have written
// them. February, and a plan changed since it accrued January, are left as
// they stand; a run after that writes nothing.
TEST_F(AccrualCommandsTest, APeriodWhoseFiguresChangedSinceItAccruedIsAccruedAgain) {
  const json lender = active_investment("10000");
  const json share = plan(lender, "Share",
                          {{"method", "profit_share"},
                           {"profitBasis", "gross"},
                           {"profitSharePercent", "10"},
                           {"endDate", "2024-02-29"}});
  const json edited = plan(lender, "Edited",
                           {{"method", "profit_share"},
                            {"profitBasis", "gross"},
                            {"profitSharePercent", "5"},
                            {"endDate", "2024-02-29"}});
  const json created =
      ok("investment_pool_create", {{"req", pool_req("Growth", "20", {{lender, "100"}})}});
  ok("investment_pool_update", {{"req", pool_update_of(created, "active")}});
  const json first = run();
  ASSERT_EQ(first["createdPoolPeriods"].size(), 2u);
  const json january = first["createdPoolPeriods"][0];
  // January's gross profit 159.65 on revenue 295.80, as every month's.
  EXPECT_EQ(amounts(share["id"]),
            (std::vector<std::string>{"2024-01-01 15.965", "2024-02-01 15.965"}));
  EXPECT_EQ(amounts(january["id"]), std::vector<std::string>{"2024-01-01 127.72"});

  exec(
      "UPDATE sales_returns SET status = 'completed', return_date = '2024-01-20' WHERE "
      "sr_number = 'SR-2024-002'");
  json change = edited;
  for (const char* key : {"tenantId", "createdAt", "updatedAt", "warnings"}) change.erase(key);
  change["profitSharePercent"] = "4";
  ok("investment_plan_update", {{"req", change}});
  const json second = run();
  ASSERT_EQ(second["createdPoolPeriods"].size(), 1u);
  const json again = second["createdPoolPeriods"][0];
  EXPECT_EQ(again["periodStart"], "2024-01-01");
  EXPECT_NE(again["id"], january["id"]);
  EXPECT_TRUE(persistence::schema::is_computed_row(
      "investment_profit_pool_periods",
      domain::shared::Uuid::parse(again["id"].get<std::string>()).value()));
  EXPECT_EQ(again["returns"], "12.5000");
  EXPECT_EQ(again["grossProfit"], "153.1500");
  EXPECT_EQ(again["distributableAmount"], "122.5200");
  EXPECT_EQ(amounts(january["id"]), std::vector<std::string>{});
  EXPECT_EQ(amounts(again["id"]), std::vector<std::string>{"2024-01-01 122.52"});
  EXPECT_EQ(amounts(share["id"]),
            (std::vector<std::string>{"2024-01-01 15.315", "2024-02-01 15.965"}));
  EXPECT_EQ(amounts(edited["id"]),
            (std::vector<std::string>{"2024-01-01 7.9825", "2024-02-01 7.9825"}));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investment_profit_pool_periods WHERE deleted_at IS "
                  "NOT NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action IN "
                  "('investment_ledger:delete', 'investment_pool_period:delete')"),
            3);
  const json third = run();
  EXPECT_EQ(third["created"], json::array());
  EXPECT_EQ(third["createdPoolPeriods"], json::array());
}

// The same return dated back into January once the plans and the pool no
// longer run: a change of status alone (a pause, an end, a pause and a
// resume, by the plan's own commands or by an edit that changes nothing
// else; a pool's close) leaves the terms January was accrued on, so the
// next run accrues it again as a running plan's; a plan whose share
// changed before its pause is left as it stands. A plan paused and a pool
// closed before they ever ran accrue nothing.
TEST_F(AccrualCommandsTest, APeriodOfAPlanOrPoolStoppedSinceItAccruedIsAccruedAgain) {
  const json lender = active_investment("10000");
  const json closed_first =
      ok("investment_pool_create", {{"req", pool_req("Closed first", "20", {{lender, "100"}})}});
  const json opened =
      ok("investment_pool_update", {{"req", pool_update_of(closed_first, "active")}});
  ok("investment_pool_update", {{"req", pool_update_of(opened, "closed")}});
  const json share = {{"method", "profit_share"},
                      {"profitBasis", "gross"},
                      {"profitSharePercent", "4"},
                      {"endDate", "2024-02-29"}};
  const json paused_first = plan(lender, "Paused first", share);
  ok("investment_plan_pause",
     {{"req", {{"id", paused_first["id"]}, {"version", paused_first["version"]}}}});
  // How each plan is moved after the first run; its January after the second.
  const auto status = [&](const char* command) {
    return [this, command](const json& p) {
      return ok(command, {{"req", {{"id", p["id"]}, {"version", p["version"]}}}});
    };
  };
  const auto edited = [&](const std::function<void(json&)>& change) {
    return [this, change](const json& p) {
      json req = p;
      for (const char* key : {"tenantId", "createdAt", "updatedAt", "warnings"}) req.erase(key);
      change(req);
      return ok("investment_plan_update", {{"req", req}});
    };
  };
  struct Case {
    const char* name;
    std::vector<std::function<json(const json&)>> moves;
    const char* january;
  };
  const std::vector<Case> cases = {
      {"Paused", {status("investment_plan_pause")}, "6.126"},
      {"Ended", {status("investment_plan_end")}, "6.126"},
      {"Paused and resumed",
       {status("investment_plan_pause"), edited([](json& r) { r["status"] = "active"; })},
       "6.126"},
      {"Paused by an edit", {edited([](json& r) { r["status"] = "paused"; })}, "6.126"},
      {"Changed, then paused",
       {edited([](json& r) { r["profitSharePercent"] = "3"; }), status("investment_plan_pause")},
       "6.386"},
  };
  std::vector<json> plans;
  for (const auto& c : cases) plans.push_back(plan(lender, c.name, share));
  const json created =
      ok("investment_pool_create", {{"req", pool_req("Growth", "20", {{lender, "100"}})}});
  const json growth = ok("investment_pool_update", {{"req", pool_update_of(created, "active")}});
  const json first = run();
  ASSERT_EQ(first["createdPoolPeriods"].size(), 2u);
  const json january = first["createdPoolPeriods"][0];
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json moved = plans[i];
    for (const auto& move : cases[i].moves) moved = move(moved);
  }
  ok("investment_pool_update", {{"req", pool_update_of(growth, "closed")}});

  exec(
      "UPDATE sales_returns SET status = 'completed', return_date = '2024-01-20' WHERE "
      "sr_number = 'SR-2024-002'");
  const json second = run();
  ASSERT_EQ(second["createdPoolPeriods"].size(), 1u);
  const json again = second["createdPoolPeriods"][0];
  EXPECT_EQ(again["poolId"], growth["id"]);
  EXPECT_EQ(again["periodStart"], "2024-01-01");
  EXPECT_EQ(again["distributableAmount"], "122.5200");
  EXPECT_EQ(amounts(january["id"]), std::vector<std::string>{});
  EXPECT_EQ(amounts(again["id"]), std::vector<std::string>{"2024-01-01 122.52"});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(amounts(plans[i]["id"]),
              (std::vector<std::string>{std::string("2024-01-01 ") + cases[i].january,
                                        "2024-02-01 6.386"}));
  }
  EXPECT_EQ(amounts(paused_first["id"]), std::vector<std::string>{});
  EXPECT_EQ(ok("investment_pool_periods", {{"poolId", closed_first["id"]}}), json::array());
  const json third = run();
  EXPECT_EQ(third["created"], json::array());
  EXPECT_EQ(third["createdPoolPeriods"], json::array());
}

TEST_F(AccrualCommandsTest, TwoRunsAtOnceWriteEveryPeriodOnce) {
  const json lender = active_investment("1000");
  for (int i = 0; i < 4; ++i)
    plan(lender, "Rate " + std::to_string(i),
         {{"method", "percent_principal"}, {"ratePercent", "1"}, {"endDate", "2024-12-31"}});
  const json created =
      ok("investment_pool_create",
         {{"req", pool_req("Growth", "0", {{lender, "100"}}, {{"endDate", "2024-06-30"}})}});
  ok("investment_pool_update", {{"req", pool_update_of(created, "active")}});
  for (int round = 0; round < 3; ++round) {
    Answers answers;
    together().arm(2);
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(engine_->invoke_dispatcher(
          answers.call("investment_plan_process_accruals", json::object())));
    const auto both = answers.wait_for(2);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(together().met()) << "the two runs did not start together";
    EXPECT_TRUE(both[0].ok && both[1].ok) << both[0].json_text << " / " << both[1].json_text;
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investment_ledger_entries WHERE reference_type = "
                    "'investment_plan' AND deleted_at IS NULL"),
              4 * 12);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investment_profit_pool_periods"), 6);
    if (round == 0)
      exec(
          "UPDATE investment_ledger_entries SET deleted_at = '2026-01-01T00:00:00Z' WHERE "
          "period_end = '2024-12-31'");
  }
}

// The investor area's repositories and services over one handle (the shared
// one, or a write transaction), as a command wires them: the accrual run called
// with write transactions of the test's own.
struct GovernanceOver {
  GovernanceOver(persistence::db::Executor& db, persistence::db::TransactionProvider provider)
      : audit(db, clock, ids), transactions(std::move(provider)) {}
  application::governance::GovernanceServices services() {
    return {investors,    share_classes,
            holders,      equity_transactions,
            investments,  ledger,
            plans,        pools,
            money,        audit,
            transactions, [](std::string_view) {},
            clock,        ids};
  }
  domain::shared::SystemClock clock;
  domain::shared::IdGenerator& ids = domain::shared::SystemIdGenerator::instance();
  persistence::governance::InvestorRepository investors{clock};
  persistence::governance::ShareClassRepository share_classes{clock};
  persistence::governance::EquityHolderRepository holders{clock};
  persistence::governance::EquityTransactionRepository equity_transactions{clock};
  persistence::governance::InvestmentRepository investments{clock};
  persistence::governance::InvestmentLedgerRepository ledger{clock};
  persistence::governance::InvestmentPlanRepository plans{clock, ids};
  persistence::governance::ProfitPoolRepository pools{clock, ids};
  persistence::finance::TransactionRepository money{clock};
  persistence::foundation::AuditLogRepository audit;
  persistence::db::TransactionProvider transactions;
};

// The run reads every plan and its investment first and writes afterwards, a
// few plans to a write transaction: an investment closed or cancelled in
// between (another window, a pulled change) earns nothing more, as it earns
// nothing in a run begun after it; a plan of an investment still active is
// written as before.
TEST_F(AccrualCommandsTest, AnInvestmentClosedWhileARunReadsEarnsNothingMore) {
  for (const char* step : {"investment_close", "investment_cancel"}) {
    SCOPED_TRACE(step);
    const json lender = active_investment("1000");
    const json kept = active_investment("500");
    const json rate =
        plan(lender, "Rate",
             {{"method", "percent_principal"}, {"ratePercent", "1"}, {"endDate", "2024-03-31"}});
    const json other =
        plan(kept, "Other",
             {{"method", "percent_principal"}, {"ratePercent", "1"}, {"endDate", "2024-03-31"}});
    GovernanceOver shared(*pool_, persistence::db::TransactionProvider(pool_));
    bool changed = false;
    const auto result = application::governance::investment_accruals::run(
        shared.services(), tenant, user,
        [&](const std::function<void(const application::governance::GovernanceServices&)>& unit) {
          if (!changed) {
            ok(step, {{"req", {{"id", lender["id"]}, {"version", lender["version"]}}}});
            changed = true;
          }
          auto tx = pool_->begin();
          GovernanceOver written(tx, persistence::db::TransactionProvider(tx));
          unit(written.services());
          tx.commit();
        });
    ASSERT_TRUE(changed);
    EXPECT_TRUE(entries_of(rate["id"]).empty());
    ASSERT_EQ(entries_of(other["id"]).size(), 3u);
    ASSERT_EQ(result.created.size(), 3u);
    for (const auto& entry : result.created) {
      ASSERT_TRUE(entry.reference_id);
      EXPECT_EQ(entry.reference_id->to_string(), other["id"]);
    }
    EXPECT_EQ(run()["created"], json::array());
  }
}

// A run that fails midway keeps what its earlier write transactions wrote,
// each plan whole or not at all, so the next run, going on from each plan's
// last accrued period, writes every period left: the same entries, in the
// reply's order (plan by plan, period by period), as one run would have.
TEST_F(AccrualCommandsTest, ARunFailedMidwayIsCompletedByTheNext) {
  const json lender = active_investment("1000");
  std::vector<std::string> plans;
  for (int i = 0; i < 12; ++i)
    plans.push_back(plan(
        lender, "Rate " + std::to_string(i),
        {{"method", "percent_principal"}, {"ratePercent", "1"}, {"endDate", "2024-06-30"}})["id"]);
  // The run's first write transaction takes one plan: the tenth fails a later one.
  exec(
      "CREATE TRIGGER stop_midway BEFORE INSERT ON investment_ledger_entries WHEN "
      "NEW.reference_id = '" +
      plans[9] + "' BEGIN SELECT RAISE(ABORT, 'stopped midway'); END");
  failed("investment_plan_process_accruals");
  std::size_t whole = 0;
  for (const auto& id : plans) {
    const auto n = entries_of(id).size();
    EXPECT_TRUE(n == 0 || n == 6) << id << " has " << n << " periods";
    whole += n == 6 ? 1 : 0;
  }
  EXPECT_GE(whole, 1u);
  EXPECT_LT(whole, plans.size());

  exec("DROP TRIGGER stop_midway");
  const json second = run();
  EXPECT_EQ(second["created"].size(), 6 * (plans.size() - whole));
  std::vector<std::pair<std::string, std::string>> order;
  for (const json& e : second["created"]) order.emplace_back(e["referenceId"], e["periodStart"]);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    const auto at = [&](const std::string& id) {
      return std::find(plans.begin(), plans.end(), id) - plans.begin();
    };
    return std::pair(at(a.first), a.second) < std::pair(at(b.first), b.second);
  })) << second["created"].dump();
  auto tx = pool_->begin(persistence::db::TransactionMode::Deferred);
  for (const auto& id : plans) {
    const auto rows = entries_of(id);
    ASSERT_EQ(rows.size(), 6u) << id;
    for (std::size_t m = 0; m < rows.size(); ++m) {
      const std::string start = "2024-0" + std::to_string(m + 1) + "-01";
      EXPECT_EQ(rows[m].text("period_start"), start);
      EXPECT_EQ(rows[m].text("id"), persistence::schema::computed_row_slot(
                                        tx, "investment_ledger_entries", tenant,
                                        persistence::schema::plan_accrual_purpose(
                                            domain::shared::Uuid::parse(id).value(), start))
                                        .id.to_string());
      EXPECT_EQ(ok("investment_ledger_get", {{"id", rows[m].text("id")}})["amount"], "10.0000");
    }
  }
  tx.commit();
  EXPECT_EQ(run()["created"], json::array());
}

// The run reads the identities of a plan's periods together: each is the one
// read alone, whether free, held by a live row, held by a deleted row (the
// next one), past two deleted rows, or past a deleted row to a live one; and
// so for more purposes than one statement reads.
TEST_F(AccrualCommandsTest, IdentitiesReadTogetherAreThoseReadOneByOne) {
  namespace ps = persistence::schema;
  const json lender = active_investment("1000");
  plan(lender, "Rate",
       {{"method", "percent_principal"}, {"ratePercent", "1"}, {"endDate", "2024-01-31"}});
  const std::string model = run()["created"][0]["id"];
  const std::string_view table = "investment_ledger_entries";
  auto tx = pool_->begin();
  // A row of the table holding `id`, live or deleted.
  const auto hold = [&](const domain::shared::Uuid& id, bool live) {
    tx.execute(
        "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
        "entry_date, period_start, period_end, amount, reference_type, reference_id, notes, "
        "created_by, version, deleted_at, created_at, updated_at) SELECT $1, tenant_id, "
        "investment_id, entry_type, entry_date, period_start, period_end, amount, reference_type, "
        "reference_id, notes, created_by, 0, $3, created_at, updated_at FROM "
        "investment_ledger_entries WHERE id = $2",
        {persistence::db::Value::text(id.to_string()), persistence::db::Value::text(model),
         live ? persistence::db::Value::null(persistence::db::ValueKind::text)
              : persistence::db::Value::text("2026-01-01T00:00:00Z")});
  };
  // Each purpose's rows, by generation: true live, false deleted.
  const std::vector<std::pair<std::string, std::vector<bool>>> cases = {
      {"free", {}},
      {"live", {true}},
      {"deleted", {false}},
      {"deleted twice", {false, false}},
      {"deleted, then live", {false, true}},
  };
  std::vector<std::string> purposes;
  for (const auto& [purpose, rows] : cases) {
    purposes.push_back(purpose);
    for (std::size_t g = 0; g < rows.size(); ++g) {
      const auto slot = ps::computed_row_slot(tx, table, tenant, purpose);
      ASSERT_FALSE(slot.written) << purpose;
      hold(slot.id, rows[g]);
    }
  }
  for (int i = 0; i < 600; ++i) {
    purposes.push_back("many/" + std::to_string(i));
    if (i % 7 == 0) hold(ps::computed_row_slot(tx, table, tenant, purposes.back()).id, true);
  }
  const auto together = ps::computed_row_slots(tx, table, tenant, purposes);
  ASSERT_EQ(together.size(), purposes.size());
  std::size_t written = 0;
  for (std::size_t i = 0; i < purposes.size(); ++i) {
    const auto alone = ps::computed_row_slot(tx, table, tenant, purposes[i]);
    EXPECT_EQ(together[i].id, alone.id) << purposes[i];
    EXPECT_EQ(together[i].written, alone.written) << purposes[i];
    written += together[i].written ? 1 : 0;
  }
  EXPECT_EQ(written, 2u + 86u);  // "live", "deleted, then live" and every seventh of the many
  tx.rollback();
}

// A pool's dates the server cannot hold are refused as every other
// command's are (before the local table's checks compare them as texts),
// and the last day the server holds is taken.
TEST_F(AccrualCommandsTest, PoolDatesOutsideWhatTheServerHoldsAreRefused) {
  const json a = active_investment("100");
  const std::string range = " must be a date between 0001-01-01 and 9999-12-31";
  for (const char* field : {"startDate", "endDate"}) {
    for (const char* date : {"10000-01-01", "0000-01-01", "-2026-01-01"}) {
      SCOPED_TRACE(std::string(field) + " " + date);
      EXPECT_EQ(failed("investment_pool_create",
                       {{"req", pool_req("P", "0", {{a, "100"}}, {{field, date}})}}),
                error("VALIDATION", "validation error: " + std::string(field) + range));
    }
  }
  const json last = ok("investment_pool_create",
                       {{"req", pool_req("Open", "0", {{a, "100"}}, {{"endDate", "9999-12-31"}})}});
  EXPECT_EQ(last["endDate"], "9999-12-31");
  json later = pool_update_of(last, "draft");
  later["endDate"] = "10000-01-01";
  EXPECT_EQ(failed("investment_pool_update", {{"req", later}}),
            error("VALIDATION", "validation error: endDate" + range));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investment_profit_pools"), 1);
}

}  // namespace
}  // namespace ferrovane::testing
