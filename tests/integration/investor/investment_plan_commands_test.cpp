// The earning plan commands through the real engine: the field rules and
// texts, the profit-share ceiling over the tenant's active plans, the status
// moves with their versions, the delete refused by posted accruals, the
// product rows of a plan and the plan recorded with an investment.
#include <algorithm>

#include "investor_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Every test starts with one investor and one investment that is never activated, and the plans
// are attached to that draft. Requests are built from plan_req, or from an earlier answer through
// plan_update_of. accrue and forget_plans go straight to the tables, without the commands and
// their checks.
class PlanCommandsTest : public InvestorCommands {
 protected:
  void SetUp() override {
    InvestorCommands::SetUp();
    investor = new_investor("Amina Capital");
    // This investment takes the first investment number and books no money, which the recording
    // test at the end counts on.
    investment = ok("investment_create", {{"req",
                                           {{"investorId", investor["id"]},
                                            {"principalAmount", "100000"},
                                            {"startDate", "2026-01-01"}}}});
  }

  // A company-wide gross profit share of `percent`, with `extra` keys over it.
  json plan_req(const std::string& name, const std::string& percent,
                json extra = json::object()) const {
    // The defaults form a complete, valid plan, so a test case only has to name the keys it
    // changes.
    json req{{"investmentId", investment["id"]},
             {"displayName", name},
             {"method", "profit_share"},
             {"period", "monthly"},
             {"scope", "company"},
             {"profitBasis", "gross"},
             {"profitSharePercent", percent},
             {"targetAmount", "0"},
             {"startDate", "2026-01-01"}};
    // A null in `extra` removes the key instead of sending null, which is how a case leaves a
    // field out. For example, {"profitBasis", nullptr} turns the default into a revenue-based
    // share.
    for (auto& [k, v] : extra.items()) {
      if (v.is_null())
        req.erase(k);
      else
        req[k] = v;
    }
    return req;
  }
  json make_plan(const json& req) { return ok("investment_plan_create", {{"req", req}}); }
  // The plan as an update request that changes nothing.
  static json plan_update_of(const json& plan) {
    // Starts from the whole answer, so id, version, status and products are carried along. The
    // version is the one in `plan`: pass the latest answer for an update that should succeed, or
    // an older one to provoke a conflict.
    json req = plan;
    req.erase("createdAt");
    req.erase("updatedAt");
    req.erase("warnings");
    return req;
  }
  std::int64_t plans_stored() {
    return count("SELECT COUNT(*) AS n FROM investment_earning_plans WHERE deleted_at IS NULL");
  }
  // Removes the rows outright, so that the next case starts with the whole 100 percent free. The
  // product rows go first because they refer to the plans.
  void forget_plans() {
    exec("DELETE FROM investment_plan_products");
    exec("DELETE FROM investment_earning_plans");
  }
  // An accrual entry naming the plan, as the accrual run writes it.
  void accrue(const json& plan, const std::string& day, bool deleted = false) {
    // One day serves as entry date, period start and period end. A live entry gets a NULL
    // deleted_at; with `deleted` set it gets a timestamp and must no longer count as posted.
    exec(
        "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
        "entry_date, period_start, period_end, amount, reference_type, reference_id, created_by, "
        "version, deleted_at, created_at, updated_at) VALUES ($1, $2, $3, 'accrual', $4, $4, $4, "
        "'10', 'investment_plan', $5, $6, 0, NULLIF($7, ''), '2026-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z')",
        {Uuid::now_v7().to_string(), tenant.to_string(), plan["investmentId"], day, plan["id"],
         user.to_string(), deleted ? "2026-02-01T00:00:00Z" : ""});
  }

  json investor;
  json investment;
};

TEST_F(PlanCommandsTest, FieldRulesAndTextsRefuseAndWriteNothing) {
  const std::string location = new_location("L1");
  const std::string product = new_product("P1");
  // Shared by the refusals that come from the plan's own field rules. The cases without it fail
  // elsewhere: on a word that is not a known method, period, scope or basis, or on an id that
  // names no row.
  const std::string failed_rule = "validation error: validation failed: ";
  struct Case {
    const char* what;
    json extra;
    std::string message;
  };
  // Each entry changes a valid plan just enough to break a rule. "fixed without amount, scope
  // broken too" breaks two on purpose and so fixes the order: the missing amount is reported
  // before the missing location. Names are matched exactly, so a capital letter or a leading blank
  // makes them unknown.
  const std::vector<Case> cases = {
      {"share of 0",
       {{"profitSharePercent", "0"}},
       failed_rule + "profit_share_percent must be greater than 0 and at most 100"},
      {"share above 100",
       {{"profitSharePercent", "100.0001"}},
       failed_rule + "profit_share_percent must be greater than 0 and at most 100"},
      {"share without percent",
       {{"profitSharePercent", nullptr}},
       failed_rule + "profit_share_percent is required for profit_share"},
      {"share with a rate",
       {{"ratePercent", "5"}},
       failed_rule + "rate_percent and fixed_amount must be absent for profit_share"},
      {"rate with a basis",
       {{"method", "percent_principal"}, {"profitSharePercent", nullptr}, {"ratePercent", "5"}},
       failed_rule + "profit_basis applies only to profit_share"},
      {"rate of 0",
       {{"method", "percent_principal"}, {"profitSharePercent", nullptr}, {"ratePercent", "0"}},
       failed_rule + "rate_percent must be greater than 0 and at most 100"},
      {"fixed without amount, scope broken too",
       {{"method", "fixed_amount"},
        {"profitSharePercent", nullptr},
        {"profitBasis", nullptr},
        {"scope", "location"}},
       failed_rule + "fixed_amount is required for fixed_amount method"},
      {"location without location",
       {{"scope", "location"}},
       failed_rule + "location_id is required when scope is location"},
      {"company with location",
       {{"locationId", location}},
       failed_rule + "location_id must be null when scope is company or product"},
      {"product without products",
       {{"scope", "product"}},
       failed_rule + "at least one product is required when scope is product"},
      {"location with products",
       {{"scope", "location"}, {"locationId", location}, {"productIds", {product}}},
       failed_rule + "products must be empty when scope is not product"},
      {"the same product twice",
       {{"scope", "product"}, {"productIds", {product, product}}},
       failed_rule + "plan products must be unique"},
      {"end before start",
       {{"startDate", "2025-01-31"}, {"endDate", "2025-01-30"}},
       failed_rule + "end_date must be after start_date"},
      {"method in capitals",
       {{"method", "Profit_Share"}},
       "validation error: unknown earning method: Profit_Share"},
      {"period with a blank",
       {{"period", " monthly"}},
       "validation error: unknown plan period:  monthly"},
      {"scope branch", {{"scope", "branch"}}, "validation error: unknown plan scope: branch"},
      {"basis Gross", {{"profitBasis", "Gross"}}, "validation error: unknown profit basis: Gross"},
      {"no such location",
       {{"scope", "location"}, {"locationId", Uuid::now_v7().to_string()}},
       "A related record is missing. Refresh the data and select an available option."},
      {"no such product",
       {{"scope", "product"}, {"productIds", {Uuid::now_v7().to_string()}}},
       "A related record is missing. Refresh the data and select an available option."},
      {"no such investment",
       {{"investmentId", Uuid::now_v7().to_string()}},
       "A related record is missing. Refresh the data and select an available option."},
  };
  for (const auto& c : cases) {
    // No plan is stored while this loop runs, so a share of 10 cannot hit the ceiling and the
    // refusal has to come from the rule under test.
    const json answer =
        failed("investment_plan_create", {{"req", plan_req("Growth", "10", c.extra)}});
    EXPECT_EQ(answer, error("VALIDATION", c.message)) << c.what;
  }
  // 2025-02-30 has the form of a date but is not in the calendar. Only the start of the message is
  // compared, using rfind at position 0 as a starts-with test, so the wording of the date error
  // after the field name is left open.
  const json bad_day = failed("investment_plan_create",
                              {{"req", plan_req("Growth", "10", {{"startDate", "2025-02-30"}})}});
  EXPECT_EQ(bad_day["code"], "VALIDATION");
  EXPECT_EQ(bad_day["message"].get<std::string>().rfind(
                "validation error: InvestmentEarningPlan.start_date: ", 0),
            0u)
      << bad_day;
  // Checked before the first successful create below, since that one writes both a plan and its
  // audit row.
  EXPECT_EQ(plans_stored(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE resource_type = 'investment_plan'"),
            0);

  // What passes: 100 with a basis, a negative fixed amount, one day long.
  EXPECT_EQ(make_plan(plan_req("All", "100"))["profitSharePercent"], "100.0000");
  forget_plans();
  // Start and end are the same day and that is accepted, while the case above with an end one day
  // earlier was refused. So only an end before the start breaks the rule.
  const json fixed = make_plan(plan_req("Fixed", "0",
                                        {{"method", "fixed_amount"},
                                         {"profitSharePercent", nullptr},
                                         {"profitBasis", nullptr},
                                         {"fixedAmount", "-5"},
                                         {"startDate", "2025-01-31"},
                                         {"endDate", "2025-01-31"}}));
  EXPECT_EQ(fixed["fixedAmount"], "-5.0000");
  EXPECT_EQ(fixed["status"], "active");
  EXPECT_EQ(fixed["version"], 0);
  // Fields without a value are left out of the answer rather than sent as null, and so are empty
  // lists such as productIds and warnings.
  for (const char* absent : {"warnings", "locationId", "profitBasis", "profitSharePercent",
                             "ratePercent", "notes", "productIds"})
    EXPECT_FALSE(fixed.contains(absent)) << absent;
}

// The sum is taken for each location and each product separately: company plans count at all of
// them, others only at their own. A candidate is refused as soon as one of these sums would pass
// 100, and the message names the plans counted there and what was left.
TEST_F(PlanCommandsTest, TheCeilingCountsActiveSharesWithABasisAtEveryPoint) {
  const std::string x = new_location("X");
  const std::string y = new_location("Y");
  const std::string p = new_product("P");
  const std::string q = new_product("Q");
  // `at` and `of` give the keys that move a plan from company scope to one location or to a set of
  // products.
  const auto at = [](const std::string& location) {
    return json{{"scope", "location"}, {"locationId", location}};
  };
  const auto of = [](std::vector<std::string> products) {
    return json{{"scope", "product"}, {"productIds", products}};
  };
  const auto ceiling = [](const std::string& rest) {
    return error("VALIDATION",
                 "validation error: Total active profit share cannot exceed 100% for " + rest);
  };
  // The `existing` claims are saved through the real command, in order, before the candidate is
  // tried, so they must fit under the ceiling themselves.
  struct Claim {
    std::string name, percent;
    json extra;
  };
  struct Case {
    const char* what;
    std::vector<Claim> existing;
    Claim candidate;
    std::optional<json> refusal;  // none: saved
  };
  // "The same location": 30 + 50 leaves 20, so 25 is refused, while at the other location 30 + 70
  // is exactly 100 and passes. "Products checked one by one": PQ is fine for P with 50, but Q
  // would reach 60 + 50 = 110, so 40 is reported. Location and product sums are never added
  // together, which is why 80 and 80 can both stand.
  const std::vector<Case> cases = {
      {"company plans leave 30",
       {{"A", "30", {}}, {"B", "40", {}}},
       {"C", "40", {}},
       ceiling("C with A, B. available 30%")},
      {"equal to what is left", {{"A", "30", {}}, {"B", "40", {}}}, {"C", "30", {}}, std::nullopt},
      {"available written without zeros",
       {{"A", "60", {}}, {"B", "30", {}}},
       {"C", "10.5", {}},
       ceiling("C with A, B. available 10%")},
      {"a location of its own",
       {{"A", "30", {}}, {"L1", "50", at(x)}},
       {"L2", "70", at(y)},
       std::nullopt},
      {"the same location",
       {{"A", "30", {}}, {"L1", "50", at(x)}},
       {"L2", "25", at(x)},
       ceiling("L2 with A, L1. available 20%")},
      {"products checked one by one",
       {{"Q60", "60", of({q})}},
       {"PQ", "50", of({p, q})},
       ceiling("PQ with Q60. available 40%")},
      {"location and product apart", {{"L1", "80", at(x)}}, {"P80", "80", of({p})}, std::nullopt},
      {"a company plan meets the location",
       {{"L1", "80", at(x)}},
       {"Co", "30", {}},
       ceiling("Co with L1. available 20%")},
      {"a company plan meets the product",
       {{"P80", "80", of({p})}},
       {"Co", "30", {}},
       ceiling("Co with P80. available 20%")},
      {"revenue-based plans do not count",
       {{"Rev", "90", {{"profitBasis", nullptr}}}},
       {"Co", "100", {}},
       std::nullopt},
      {"nor plans of another method",
       {{"Rate",
         "0",
         {{"method", "percent_principal"},
          {"profitSharePercent", nullptr},
          {"profitBasis", nullptr},
          {"ratePercent", "90"}}}},
       {"Co", "100", {}},
       std::nullopt},
      {"a revenue-based candidate is never refused",
       {{"A", "100", {}}},
       {"Rev", "100", {{"profitBasis", nullptr}}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    forget_plans();
    for (const auto& e : c.existing) make_plan(plan_req(e.name, e.percent, e.extra));
    // `call` is used because the right outcome differs by case: a refusal is compared as a whole,
    // while a success only has to be a success.
    const auto answer =
        call("investment_plan_create",
             {{"req", plan_req(c.candidate.name, c.candidate.percent, c.candidate.extra)}});
    if (c.refusal)
      EXPECT_EQ(json::parse(answer.json_text), *c.refusal) << c.what;
    else
      EXPECT_TRUE(answer.ok) << c.what << ": " << answer.json_text;
  }

  // A paused plan does not count; resuming it is checked again.
  forget_plans();
  // Big holds 70 and is paused, so Other can take 40. Resuming would make 70 + 40 = 110, and the
  // message offers 100 - 40 = 60.
  const json big = make_plan(plan_req("Big", "70"));
  const json paused =
      ok("investment_plan_pause", {{"req", {{"id", big["id"]}, {"version", big["version"]}}}});
  make_plan(plan_req("Other", "40"));
  json resume = plan_update_of(paused);
  resume["status"] = "active";
  EXPECT_EQ(failed("investment_plan_update", {{"req", resume}}),
            ceiling("Big with Other. available 60%"));
  // Kept paused, any share is taken.
  json kept = plan_update_of(paused);
  // 100 + 40 would be over the ceiling, but a plan that stays paused is not measured against it.
  kept["profitSharePercent"] = "100";
  EXPECT_EQ(ok("investment_plan_update", {{"req", kept}})["profitSharePercent"], "100.0000");

  // An update does not count its own stored share.
  forget_plans();
  const json alone = make_plan(plan_req("Alone", "60"));
  // Counting the stored 60 as well as the new 70 would give 130 and a refusal, so the stored row
  // has to be left out of the sum.
  json raised = plan_update_of(alone);
  raised["profitSharePercent"] = "70";
  EXPECT_EQ(ok("investment_plan_update", {{"req", raised}})["version"], 1);
  forget_plans();
  const json sixty = make_plan(plan_req("Alone", "60"));
  make_plan(plan_req("Forty", "40"));
  json again = plan_update_of(sixty);
  // 61 + 40 = 101 is refused. The available 60 is 100 less Forty's share alone, again without the
  // plan's own stored 60.
  again["profitSharePercent"] = "61";
  EXPECT_EQ(failed("investment_plan_update", {{"req", again}}),
            ceiling("Alone with Forty. available 60%"));
}

TEST_F(PlanCommandsTest, PoolRowsCountAndWarn) {
  // Pools are written by their own commands; a row is enough for the checks.
  const auto pool = [&](const std::string& name, const std::string& status,
                        const std::string& retained, const std::string& scope,
                        const std::string& location) {
    // Written straight to the table, so none of the pool commands' own checks apply. A
    // company-wide pool gets a NULL location_id.
    exec(
        "INSERT INTO investment_profit_pools (id, tenant_id, name, scope, location_id, "
        "retained_percent, period, start_date, status) VALUES ($1, $2, $3, $4, NULLIF($5, ''), "
        "$6, 'monthly', '2026-01-01', $7)",
        {Uuid::now_v7().to_string(), tenant.to_string(), name, scope, location, retained, status});
  };
  const std::string x = new_location("X");
  const std::string y = new_location("Y");
  // A pool takes up 100 less its retained percent: 30 for Growth pool everywhere and 10 for X pool
  // at X. Draft pool would take 100 and leave no room for any plan below, so their success shows
  // that drafts are not counted.
  pool("Growth pool", "active", "70", "company", "");
  pool("Draft pool", "draft", "0", "company", "");
  pool("X pool", "active", "90", "location", x);
  // At X this is 60 + 30 + 10 = 100, exactly full, so a slightly larger share would already be
  // refused here.
  make_plan(plan_req("Sixty", "60"));
  // 60 + 30 (the pool hands out 100 - 70) + 10 = 100 at location Y.
  EXPECT_TRUE(call("investment_plan_create",
                   {{"req", plan_req("Y ten", "10", {{"scope", "location"}, {"locationId", y}})}})
                  .ok);
  // Y is now full at 60 + 10 + 30, so even 0.0001 is too much. In the message the pool is named
  // after the plans.
  EXPECT_EQ(
      failed("investment_plan_create",
             {{"req", plan_req("Y more", "0.0001", {{"scope", "location"}, {"locationId", y}})}}),
      error("VALIDATION",
            "validation error: Total active profit share cannot exceed 100% for Y more with "
            "Sixty, Y ten, Growth pool. available 0%"));

  // A revenue-based plan is warned of each active pool it overlaps.
  const json revenue = make_plan(plan_req(
      "Takings", "5", {{"profitBasis", nullptr}, {"scope", "location"}, {"locationId", x}}));
  // The plan is saved although X is already full, since a revenue-based share has no part in the
  // ceiling. It overlaps the company pool and the pool at X; Draft pool gives no warning.
  EXPECT_EQ(revenue["warnings"],
            json({"Revenue-based plan overlaps profit pool Growth pool. Both accrue separately.",
                  "Revenue-based plan overlaps profit pool X pool. Both accrue separately."}));
  // Warnings belong to the answer of the save and are not given again when the plan is read.
  EXPECT_FALSE(ok("investment_plan_get", {{"id", revenue["id"]}}).contains("warnings"));
  const json elsewhere = make_plan(plan_req(
      "Takings Y", "5", {{"profitBasis", nullptr}, {"scope", "location"}, {"locationId", y}}));
  // At Y only the company-wide Growth pool overlaps.
  EXPECT_EQ(elsewhere["warnings"].size(), 1u);
}

TEST_F(PlanCommandsTest, StatusMovesFollowTheVersionAndTheTable) {
  const json plan = make_plan(plan_req("Growth", "10"));
  // Sends the version held in `p`, so passing an older copy of a plan is how a stale request is
  // made here.
  const auto move = [&](const std::string& command, const json& p) {
    return call(command, {{"req", {{"id", p["id"]}, {"version", p["version"]}}}});
  };
  const json paused = json::parse(move("investment_plan_pause", plan).json_text);
  EXPECT_EQ(paused["status"], "paused");
  EXPECT_EQ(paused["version"], 1);
  // Pause and end share this wording. An update of an ended plan is refused with a different text,
  // checked further down.
  const auto transition = [](const std::string& from, const std::string& to) {
    return error("VALIDATION",
                 "invalid status transition: invalid status transition from " + from + " to " + to);
  };
  EXPECT_EQ(json::parse(move("investment_plan_pause", paused).json_text),
            transition("paused", "paused"));
  // A stale version is told before the transition.
  EXPECT_EQ(json::parse(move("investment_plan_pause", plan).json_text),
            error("CONFLICT", kInvestorGeneric));

  // Resumed through an update, paused and ended again.
  json resume = plan_update_of(paused);
  resume["status"] = "active";
  // Version 2, because the pause and the resume each raised it by one.
  const json active = ok("investment_plan_update", {{"req", resume}});
  EXPECT_EQ(active["status"], "active");
  EXPECT_EQ(active["version"], 2);
  // The later moves on `ended` carry its current version, so they are refused for the status and
  // not for a conflict.
  const json ended = json::parse(move("investment_plan_end", active).json_text);
  EXPECT_EQ(ended["status"], "ended");
  EXPECT_EQ(json::parse(move("investment_plan_end", ended).json_text),
            transition("ended", "ended"));
  EXPECT_EQ(json::parse(move("investment_plan_pause", ended).json_text),
            transition("ended", "paused"));
  json late = plan_update_of(ended);
  late["status"] = "active";
  EXPECT_EQ(failed("investment_plan_update", {{"req", late}}),
            error("VALIDATION", "validation error: cannot update an ended investment plan"));
  // End was asked for twice but succeeded once, so a refused move leaves no audit row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'investment_plan:end'"), 1);

  // Another investment or a stale version is refused; an unknown status too.
  const json other = make_plan(plan_req("Other", "10"));
  // Everything else in the request, version included, is current, so only the changed investment
  // can cause the refusal.
  json moved = plan_update_of(other);
  moved["investmentId"] = Uuid::now_v7().to_string();
  EXPECT_EQ(
      failed("investment_plan_update", {{"req", moved}}),
      error("VALIDATION",
            "validation error: a plan stays with its investment: investmentId cannot change"));
  // `other` is still at version 0, as the refused update before it raised nothing. A version that
  // is too high conflicts just like one that is too low.
  json stale = plan_update_of(other);
  stale["version"] = 3;
  EXPECT_EQ(failed("investment_plan_update", {{"req", stale}}),
            error("CONFLICT", kInvestorGeneric));
  json odd = plan_update_of(other);
  odd["status"] = "closed";
  EXPECT_EQ(failed("investment_plan_update", {{"req", odd}}),
            error("VALIDATION", "validation error: unknown plan status: closed"));

  // Pausing needs the update code; the pause code alone is nothing.
  grant({"investment_plan:create", "investment_plan:read", "investment_plan:delete"});
  // `other` is still active and at the version sent, so nothing but the missing right can refuse
  // this pause.
  EXPECT_EQ(json::parse(move("investment_plan_pause", other).json_text),
            error("FORBIDDEN", "unauthorized: investment_plan:update"));
}

TEST_F(PlanCommandsTest, DeleteIsRefusedByItsOwnPostedAccrualsOnly) {
  const json plan = make_plan(plan_req("Growth", "10"));
  const json sibling = make_plan(plan_req("Sibling", "10"));
  // Four entries are written but only two block the delete: the third is marked deleted and the
  // fourth belongs to the sibling plan. The message below has to say 2.
  accrue(plan, "2026-01-31");
  accrue(plan, "2026-02-28");
  accrue(plan, "2026-03-31", true);
  accrue(sibling, "2026-01-31");
  EXPECT_EQ(failed("investment_plan_delete", {{"id", plan["id"]}, {"version", 0}}),
            error("VALIDATION",
                  "validation error: This plan has 2 posted accrual(s) and cannot be deleted. "
                  "Pause it instead to stop future accruals."));
  // The accruals are told before a stale version.
  EXPECT_EQ(failed("investment_plan_delete", {{"id", plan["id"]}, {"version", 7}})["code"],
            "VALIDATION");

  // A plan with no accruals, so that its delete is decided by the version alone. It has a product,
  // so a plan with a product row is deleted too.
  const std::string product = new_product("P1");
  const json third =
      make_plan(plan_req("Third", "10", {{"scope", "product"}, {"productIds", {product}}}));
  const json ended =
      ok("investment_plan_end", {{"req", {{"id", third["id"]}, {"version", third["version"]}}}});
  // Ending raised the version to 1, so 0 is stale and the plan stays in place. The next call sends
  // the current version and succeeds with a null answer.
  EXPECT_EQ(failed("investment_plan_delete", {{"id", third["id"]}, {"version", 0}}),
            error("CONFLICT", kInvestorGeneric));
  EXPECT_TRUE(
      ok("investment_plan_delete", {{"id", third["id"]}, {"version", ended["version"]}}).is_null());
  EXPECT_EQ(failed("investment_plan_get", {{"id", third["id"]}}),
            error("NOT_FOUND", kInvestorGeneric));
  // Once deleted, the plan is reported as not found rather than as a conflict, even though a
  // version is sent with the request.
  EXPECT_EQ(failed("investment_plan_delete", {{"id", third["id"]}, {"version", 2}}),
            error("NOT_FOUND", kInvestorGeneric));
  // An id that cannot be read as an identifier gets its own error code, apart from an id that
  // names no plan.
  EXPECT_EQ(failed("investment_plan_delete", {{"id", "abc"}, {"version", 0}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // The growth plan and its sibling remain: the refused deletes removed nothing, and the deleted
  // plan is no longer listed.
  EXPECT_EQ(ok("investment_plan_list").size(), 2u);
}

TEST_F(PlanCommandsTest, ProductRowsAreReplacedOnEachSave) {
  const std::string a = new_product("A");
  const std::string b = new_product("B");
  const std::string c = new_product("C");
  const json plan =
      make_plan(plan_req("Lines", "10", {{"scope", "product"}, {"productIds", {a, b}}}));
  EXPECT_EQ(plan["productIds"], json({a, b}));
  // The whole plan is compared, not just its products, so a read must return what the create
  // answered. Erasing warnings does nothing when the key is absent.
  EXPECT_EQ(ok("investment_plan_get", {{"id", plan["id"]}}), [&] {
    json stored = plan;
    stored.erase("warnings");
    return stored;
  }());
  json req = plan_update_of(plan);
  // B is in both the old and the new list, which tells replacing all rows apart from changing only
  // the difference.
  req["productIds"] = {b, c};
  const json updated = ok("investment_plan_update", {{"req", req}});
  EXPECT_EQ(updated["productIds"], json({b, c}));
  EXPECT_EQ(ok("investment_plan_get", {{"id", plan["id"]}})["productIds"], json({b, c}));
  // The old rows retired in the timestamp form of every row, their version raised.
  const auto retired = pool_->fetch_all(
      "SELECT product_id, version, deleted_at, updated_at FROM investment_plan_products WHERE "
      "investment_plan_id = $1 AND deleted_at IS NOT NULL ORDER BY product_id",
      {persistence::db::Value::text(plan["id"])});
  // Two retired rows, A and B: B's old row is retired although B stays in the plan, and a new row
  // is written for it. Updating only the difference would retire A alone.
  ASSERT_EQ(retired.size(), 2u);
  for (const auto& row : retired) {
    EXPECT_EQ(row.i64("version"), 1);
    EXPECT_EQ(row.text("deleted_at"), row.text("updated_at"));
    // In a timestamp such as 2026-01-01T00:00:00Z the date fills positions 0 to 9, so the T stands
    // at 10. A form with a blank between date and time would fail here.
    EXPECT_EQ(row.text("deleted_at").find('T'), 10u) << row.text("deleted_at");
  }
  // The live rows are B and C, so a save neither doubles the product it keeps nor leaves the
  // dropped one active.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investment_plan_products WHERE investment_plan_id = "
                  "$1 AND deleted_at IS NULL",
                  {plan["id"]}),
            2);
}

TEST_F(PlanCommandsTest, RecordingAnInvestmentAttachesItsPlan) {
  // 95 leaves exactly 5, which the recorded plan below takes in full. The one after it then finds
  // 0 available.
  make_plan(plan_req("Existing", "95"));
  // The plan names a random investmentId, since the real one does not exist until the command has
  // created it. The checks below expect the new investment's id in its place, both in the answer
  // and in the stored plan.
  const json with_plan =
      ok("investment_record",
         {{"req",
           {{"investorId", investor["id"]},
            {"principalAmount", "750"},
            {"startDate", "2026-04-01"},
            {"plan", plan_req("Five", "5", {{"investmentId", Uuid::now_v7().to_string()}})}}}});
  const std::string recorded_id = with_plan["investment"]["id"];
  EXPECT_EQ(with_plan["plan"]["investmentId"], recorded_id);
  EXPECT_EQ(with_plan["plan"]["displayName"], "Five");
  EXPECT_EQ(ok("investment_plan_get", {{"id", with_plan["plan"]["id"]}})["investmentId"],
            recorded_id);
  // The second number, as the investment from SetUp holds the first.
  EXPECT_EQ(with_plan["investment"]["investmentNumber"], drawn("INVT", 2));

  // A plan over the ceiling leaves nothing, the investment's number included.
  EXPECT_EQ(failed("investment_record", {{"req",
                                          {{"investorId", investor["id"]},
                                           {"principalAmount", "10"},
                                           {"startDate", "2026-04-01"},
                                           {"plan", plan_req("One", "1")}}}}),
            error("VALIDATION",
                  "validation error: Total active profit share cannot exceed 100% for One with "
                  "Existing, Five. available 0%"));
  // Two investments, the one from SetUp and the one recorded with its plan, but only one
  // transaction, because the first was never activated.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investments"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), 1);
  // Without the plan code only plan-less recording passes.
  auto codes = all_codes();
  // Every code but one is kept, so the refusal can only come from the missing plan right. The same
  // request was refused for the ceiling just above, so the right is checked before the shares are
  // summed.
  codes.erase(std::remove(codes.begin(), codes.end(), "investment_plan:create"), codes.end());
  grant(codes);
  EXPECT_EQ(failed("investment_record", {{"req",
                                          {{"investorId", investor["id"]},
                                           {"principalAmount", "10"},
                                           {"startDate", "2026-04-01"},
                                           {"plan", plan_req("One", "1")}}}}),
            error("FORBIDDEN", "unauthorized: investment_plan:create"));
  // The third number follows directly on the second, so neither of the refused recordings used one
  // up.
  EXPECT_EQ(
      ok("investment_record", {{"req",
                                {{"investorId", investor["id"]},
                                 {"principalAmount", "10"},
                                 {"startDate", "2026-04-01"}}}})["investment"]["investmentNumber"],
      drawn("INVT", 3));
}

}  // namespace
}  // namespace ferrovane::testing
