// The evaluation commands through the real engine on a migrated SQLCipher
// file: the scheme's rules and versions, scoring from marks and day-by-day
// results, the grade band and bonus, the bulk day, deletes and revival, and
// the outbox rows each change leaves.
#include <algorithm>

#include "../catalog/catalog_fixture.hpp"

namespace ferrovane::testing {
namespace {

// The tests build a scheme of categories and grade bands, save evaluations against it, and compare
// the replies with the stored rows. An evaluation belongs to an employee and a period: saving the
// same pair again merges into the stored one, so a test's later saves depend on its earlier ones.
// Changes also leave rows in sync_outbox; tests that look at a single change empty that table
// first, since pending rows for one record may be merged. Decimals are compared through four, and
// the text below is expected with NOT_FOUND and with a stale-version CONFLICT.
constexpr std::string_view kGenericEvaluation =
    "An unexpected error occurred. Please contact support if this persists.";

// A decimal JSON text at four places, whatever form the database kept it in.
std::string four(const nlohmann::json& value) {
  // The reply must carry decimals as JSON strings: get<std::string> throws on a JSON number.
  const auto d = domain::shared::Decimal::parse_text(value.get<std::string>());
  return domain::shared::Decimal::to_text(domain::shared::Decimal::rescale(d.value(), 4));
}

// The user holds no employee permission here, so the employee helper inserts rows with SQL instead
// of calling hr_create_employee. Categories, bands and evaluations go through the commands, which
// means their rules, versions and outbox rows apply to what the helpers make.
class EvaluationCommandsTest : public CatalogCommands {
 protected:
  void SetUp() override {
    CatalogCommands::SetUp();
    sign_in();
    // There is no update permission in the list: saving an existing evaluation or category again
    // passes with these same ones.
    grant({"evaluation:create", "evaluation:read", "evaluation:list", "evaluation:delete",
           "evaluation_config:manage"});
  }

  // An employee row; `base_rate` and `days` empty for NULL.
  std::string employee(const std::string& name, const std::string& base_rate = "",
                       const std::string& days = "26") {
    const std::string id = Uuid::new_v4().to_string();
    // The parameters are all strings, so NULLIF turns an empty one into NULL. The code takes the
    // first eight characters of the random id, which keeps codes apart when a test makes hundreds
    // of employees.
    exec(
        "INSERT INTO employees (id, tenant_id, code, full_name, status, pay_type, base_rate, "
        "standard_working_days) VALUES ($1, $2, $3, $4, 'active', 'monthly', NULLIF($5, ''), "
        "NULLIF($6, ''))",
        {id, tenant.to_string(), "EMP-" + id.substr(0, 8), name, base_rate, days});
    return id;
  }
  // No id is sent, so this creates a category each time; a name that a live category already holds
  // is refused with CONFLICT.
  json category(const std::string& name, const std::string& max, int sort = 0, bool active = true) {
    return ok(
        "hr_upsert_evaluation_category",
        {{"req", {{"name", name}, {"maxMarks", max}, {"sortOrder", sort}, {"isActive", active}}}});
  }
  json band(const std::string& label, const std::string& min, std::optional<std::string> max,
            const std::string& bonus, int sort) {
    json req = {
        {"label", label}, {"minScore", min}, {"bonusPercentage", bonus}, {"sortOrder", sort}};
    // Without a maximum the key is left out altogether, which makes a band with no upper end.
    if (max) req["maxScore"] = *max;
    return ok("hr_upsert_evaluation_grade_band", {{"req", req}});
  }
  // A second call for the same employee and period updates the stored evaluation and keeps what
  // the request leaves out, so tests that want a fresh one must change the pair or delete the
  // rows.
  json save(json req) { return ok("hr_upsert_evaluation", {{"req", std::move(req)}}); }
  static json day(const json& category, const std::string& date, std::optional<bool> met) {
    json d = {{"categoryId", category["id"]}, {"evaluationDate", date}};
    // A day sent without "met" is not the same as one sent with false: it clears the stored result
    // for that date, while false records a day that was missed.
    if (met) d["met"] = *met;
    return d;
  }
  // The outbox rows of a table, oldest first: [record id, action, base version].
  json outbox(const std::string& table) {
    // The base version is the one the record had before the change, so an update that takes a
    // record from 0 to 1 is listed with 0.
    json out = json::array();
    for (const auto& row :
         pool_->fetch_all("SELECT record_id, action, base_version FROM sync_outbox WHERE "
                          "table_name = $1 ORDER BY created_at, id",
                          {persistence::db::Value::text(table)})) {
      out.push_back({row.text("record_id"), row.text("action"), row.i64("base_version")});
    }
    return out;
  }
  std::int64_t outbox_count(const std::string& table) {
    return count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = $1", {table});
  }
};

TEST_F(EvaluationCommandsTest, CategoriesFollowTheirRulesAndVersions) {
  const json c = ok("hr_upsert_evaluation_category",
                    {{"req", {{"name", " Punctuality "}, {"maxMarks", "10"}}}});
  EXPECT_EQ(c["name"], " Punctuality ");  // stored as given
  EXPECT_EQ(c["sortOrder"], 0);
  EXPECT_EQ(c["isActive"], true);
  EXPECT_EQ(c["version"], 0);
  EXPECT_EQ(c["createdAt"], c["updatedAt"]);

  struct Case {
    const char* what;
    json req;
    std::string message;
  };
  // The values sit right at the limits. 0.00004 becomes 0.0000 at four places, while 0.0001 is
  // accepted after the loop; 121 letters is one over the limit; 1000000000000000 is 0.0001 above
  // the largest value allowed. The name with a NUL needs its explicit length of 3, or the string
  // would end after "a".
  const std::vector<Case> refused = {
      {"blank name", {{"name", "   "}, {"maxMarks", "5"}}, "category name is required"},
      {"zero maximum", {{"name", "A"}, {"maxMarks", "0"}}, "category max marks must be positive"},
      {"a maximum that rounds to zero",
       {{"name", "A"}, {"maxMarks", "0.00004"}},
       "category max marks must be positive"},
      {"negative maximum",
       {{"name", "A"}, {"maxMarks", "-1"}},
       "category max marks must be positive"},
      {"name longer than the server keeps",
       {{"name", std::string(121, 'n')}, {"maxMarks", "5"}},
       "category name cannot be longer than 120 characters"},
      {"NUL in the name",
       {{"name", std::string("a\0b", 3)}, {"maxMarks", "5"}},
       "category name cannot contain NUL characters"},
      {"maximum beyond DECIMAL(19,4)",
       {{"name", "A"}, {"maxMarks", "1000000000000000"}},
       "category max marks must be between -999999999999999.9999 and 999999999999999.9999"},
  };
  for (const auto& r : refused) {
    // The loop goes on after a mismatch, so the label in "what" is needed to tell which case
    // failed.
    EXPECT_EQ(failed("hr_upsert_evaluation_category", {{"req", r.req}}),
              error("VALIDATION", "validation error: " + r.message))
        << r.what;
  }
  EXPECT_EQ(category("Tiny", "0.0001")["version"], 0);

  const std::string id = c["id"];
  const json u1 =
      ok("hr_upsert_evaluation_category",
         {{"req", {{"id", id}, {"name", "Punctuality"}, {"maxMarks", "10"}, {"version", 0}}}});
  EXPECT_EQ(u1["version"], 1);
  // The stored version is now 1, so repeating 0 is refused. The update after it sends 1 and
  // reaches 2, the base version the delete is expected to carry.
  EXPECT_EQ(failed("hr_upsert_evaluation_category",
                   {{"req", {{"id", id}, {"name", "P"}, {"maxMarks", "10"}, {"version", 0}}}}),
            error("CONFLICT", kGenericEvaluation));
  EXPECT_EQ(
      ok("hr_upsert_evaluation_category",
         {{"req",
           {{"id", id}, {"name", "Punctuality"}, {"maxMarks", "12"}, {"version", 1}}}})["version"],
      2);
  // Also a CONFLICT, but with its own message: here the name is taken, whereas above the version
  // was stale.
  EXPECT_EQ(failed("hr_upsert_evaluation_category",
                   {{"req", {{"name", "Punctuality"}, {"maxMarks", "3"}}}}),
            error("CONFLICT", "A record with this unique identifier or value already exists."));
  // Delete: the version before as base (a synced category: its create is no
  // longer pending, so the delete is not merged away), then NOT_FOUND with
  // nothing written.
  exec("DELETE FROM sync_outbox");
  // Taken before the first delete: the count must end exactly one higher, so the refused second
  // delete added no tombstone.
  const auto tombstones = count("SELECT COUNT(*) AS n FROM sync_tombstones");
  EXPECT_EQ(ok("hr_delete_evaluation_category", {{"id", id}}), nullptr);
  EXPECT_EQ(outbox("evaluation_categories"), json::array({{id, "delete", 2}}));
  EXPECT_EQ(failed("hr_delete_evaluation_category", {{"id", id}}),
            error("NOT_FOUND", kGenericEvaluation));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_tombstones"), tombstones + 1);
  EXPECT_EQ(failed("hr_delete_evaluation_category", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // The name is free again once its category is deleted.
  EXPECT_EQ(category("Punctuality", "5")["name"], "Punctuality");
}

// Follows one category through create, update and delete, emptying the outbox between the steps so
// that each change shows up as a row of its own.
TEST_F(EvaluationCommandsTest, CategoryOutboxRowsCarryTheVersionTheChangeStartedFrom) {
  const json c = category("Quality", "10");
  const std::string id = c["id"];
  EXPECT_EQ(outbox("evaluation_categories"), json::array({{id, "create", 0}}));
  exec("DELETE FROM sync_outbox");  // as after an upload
  // Starts from version 0 and stores version 1, so this row carries 0 and the delete further down
  // carries 1.
  ok("hr_upsert_evaluation_category",
     {{"req", {{"id", id}, {"name", "Quality"}, {"maxMarks", "8"}, {"version", 0}}}});
  EXPECT_EQ(outbox("evaluation_categories"), json::array({{id, "update", 0}}));
  exec("DELETE FROM sync_outbox");
  // An upper-case id finds the row and is recorded in its stored form.
  std::string upper = id;
  // The cast to unsigned char matters because std::toupper is undefined for negative values.
  // Digits and hyphens pass through unchanged; the letters a to f become capitals.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ok("hr_delete_evaluation_category", {{"id", upper}});
  EXPECT_EQ(outbox("evaluation_categories"), json::array({{id, "delete", 1}}));
}

TEST_F(EvaluationCommandsTest, GradeBandsFollowTheirRules) {
  // Both limits are inclusive: a band may begin and end on the same score, and a bonus of exactly
  // 100 is accepted.
  const json b = band("A", "0", std::string("0"), "100", 0);
  EXPECT_EQ(four(b["bonusPercentage"]), "100.0000");
  const json open = band("Top", "90", std::nullopt, "20", 1);
  EXPECT_FALSE(open.contains("maxScore"));
  EXPECT_FALSE(open.contains("meaning"));
  EXPECT_EQ(band("A", "1", std::string("2"), "0", 2)["label"], "A");  // labels may repeat

  struct Case {
    const char* what;
    json req;
    std::string message;
  };
  // The first case breaks two rules and expects the label's message, which fixes the order of the
  // checks. The numeric cases miss their limits by 0.0001, the smallest step at four places:
  // 4.9999 against a minimum of 5, and 100.0001 against 100.
  const std::vector<Case> refused = {
      {"blank label and negative minimum",
       {{"label", " "}, {"minScore", "-1"}, {"bonusPercentage", "0"}},
       "grade band label is required"},
      {"negative minimum",
       {{"label", "B"}, {"minScore", "-0.0001"}, {"bonusPercentage", "0"}},
       "grade band min score cannot be negative"},
      {"maximum below minimum",
       {{"label", "B"}, {"minScore", "5"}, {"maxScore", "4.9999"}, {"bonusPercentage", "0"}},
       "grade band max score must be >= min score"},
      {"bonus above 100",
       {{"label", "B"}, {"minScore", "0"}, {"bonusPercentage", "100.0001"}},
       "bonus percentage must be between 0 and 100"},
      {"negative bonus",
       {{"label", "B"}, {"minScore", "0"}, {"bonusPercentage", "-0.0001"}},
       "bonus percentage must be between 0 and 100"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(failed("hr_upsert_evaluation_grade_band", {{"req", r.req}}),
              error("VALIDATION", "validation error: " + r.message))
        << r.what;
  }
  const json list = ok("hr_list_evaluation_grade_bands");
  // Three bands were accepted above, so the refused ones left nothing behind. "Top" comes second
  // by its sort order of 1.
  ASSERT_EQ(list.size(), 3U);
  EXPECT_EQ(list[1]["label"], "Top");
}

TEST_F(EvaluationCommandsTest, ListsOrderBySortOrderThenNameAndKeepInactiveOnes) {
  // With no categories the reply is an empty array, not null.
  EXPECT_EQ(ok("hr_list_evaluation_categories"), json::array());
  // The names are chosen so that neither key explains the order alone: "z" leads by its sort order
  // of 0, and "a" comes before "b" by name because both have 1. "a" is inactive and is still
  // listed.
  category("b", "1", 1);
  category("a", "1", 1, false);
  category("z", "1", 0);
  // With sort order 0 this one would stand before "z" if deleted categories were listed.
  const json gone = category("gone", "1", 0);
  ok("hr_delete_evaluation_category", {{"id", gone["id"]}});
  json names = json::array();
  for (const auto& c : ok("hr_list_evaluation_categories")) names.push_back(c["name"]);
  EXPECT_EQ(names, json::array({"z", "a", "b"}));
}

TEST_F(EvaluationCommandsTest, MarksFromDailyResultsAreRoundedHalfToEven) {
  const std::string e = employee("Ayesha");
  struct Case {
    std::string max;
    int met;
    int days;
    std::string marks;
  };
  // Marks are the maximum times days met over days recorded, rounded to two places. 10 × 2/3 gives
  // 6.67. The ties show the rule: 5 × 1/8 = 0.625 goes down to the even 0.62, while 5 × 3/8 =
  // 1.875 goes up to the even 1.88. The last case, 1.25, needs no rounding.
  for (const auto& c : std::vector<Case>{{"10", 2, 3, "6.6700"},
                                         {"5", 1, 8, "0.6200"},
                                         {"5", 3, 8, "1.8800"},
                                         {"10", 1, 8, "1.2500"}}) {
    // The cases share one employee and one period, so without this the days of the case before
    // would be merged into the next. It also frees the category name "Daily". Mark rows go first,
    // because they refer to the evaluations and categories deleted after them.
    exec("DELETE FROM employee_evaluation_marks");
    exec("DELETE FROM employee_evaluations");
    exec("DELETE FROM evaluation_categories");
    const json cat = category("Daily", c.max);
    json days = json::array();
    // The first c.met days are met and the rest are not. The "0" put before the number gives a
    // proper date up to day 9, so a case must not use more days than that.
    for (int d = 1; d <= c.days; ++d)
      days.push_back(day(cat, "2024-05-0" + std::to_string(d), d <= c.met));
    const json saved = save({{"employeeId", e},
                             {"periodStart", "2024-05-01"},
                             {"periodEnd", "2024-05-31"},
                             {"dailyResults", days}});
    ASSERT_EQ(saved["marks"].size(), 1U);
    EXPECT_EQ(four(saved["marks"][0]["marksAwarded"]), c.marks)
        << c.max << " " << c.met << "/" << c.days;
    // With a single category the total is that category's marks.
    EXPECT_EQ(four(saved["totalScore"]), c.marks);
  }
}

TEST_F(EvaluationCommandsTest, TheTotalPicksTheFirstBandThatHoldsItAndGivesTheBonus) {
  const json cat = category("Work", "100");
  // The bands leave a gap between 49 and 50, and the last has no upper end.
  band("A", "0", std::string("49"), "0", 0);
  const json b = band("B", "50", std::string("79"), "5", 1);
  const json c = band("C", "80", std::nullopt, "10", 2);
  const std::string e = employee("Bilal", "50000");
  struct Case {
    std::string marks;
    std::string label;
    std::optional<std::string> band_id;
    std::string bonus;
  };
  // The three saves score the same evaluation again, since employee and period stay the same. 80
  // falls in "C" and gives 10% of 50000, which is 5000. 49.5 falls into the gap, so the band id
  // from the first save must go and the bonus becomes 0. 50 is the lower limit of "B" and gives
  // 5%, or 2500.
  for (const auto& k : std::vector<Case>{{"80", "C", c["id"], "5000.0000"},
                                         {"49.5", "Unranked", std::nullopt, "0.0000"},
                                         {"50", "B", b["id"], "2500.0000"}}) {
    const json saved = save({{"employeeId", e},
                             {"periodStart", "2024-06-01"},
                             {"periodEnd", "2024-06-30"},
                             {"marks", {{{"categoryId", cat["id"]}, {"marksAwarded", k.marks}}}}});
    EXPECT_EQ(saved["gradeLabelSnapshot"], k.label) << k.marks;
    EXPECT_EQ(saved.contains("gradeBandId"), k.band_id.has_value()) << k.marks;
    // An unranked evaluation has no gradeBandId key, and reading a missing key from a const json
    // is not allowed.
    if (k.band_id) {
      EXPECT_EQ(saved["gradeBandId"], *k.band_id);
    }
    EXPECT_EQ(four(saved["bonusAmount"]), k.bonus) << k.marks;
  }
  // Without a base rate there is no bonus, whatever the band.
  const json none = save({{"employeeId", employee("Chand")},
                          {"periodStart", "2024-06-01"},
                          {"periodEnd", "2024-06-30"},
                          {"marks", {{{"categoryId", cat["id"]}, {"marksAwarded", "90"}}}}});
  // The band is still found from the score of 90; the missing base rate affects just the bonus.
  EXPECT_EQ(none["gradeLabelSnapshot"], "C");
  EXPECT_EQ(four(none["bonusAmount"]), "0.0000");
}

TEST_F(EvaluationCommandsTest, ASecondSaveMergesItsDaysIntoTheStoredOnes) {
  // The sort orders fix the places in the reply: "Uniform" is marks[0] and "Attitude" is marks[1]
  // in the checks below.
  const json daily = category("Uniform", "10", 0);
  const json manual = category("Attitude", "5", 1);
  const json off = category("Retired", "5", 2, false);
  const std::string e = employee("Dana");
  const json period = {
      {"employeeId", e}, {"periodStart", "2024-05-01"}, {"periodEnd", "2024-05-31"}};
  json first = period;
  first["dailyResults"] = {day(daily, "2024-05-01", true), day(daily, "2024-05-02", false)};
  // Five entries lead to two marks. The repeated "Attitude" counts once, with 4. The 9 for
  // "Uniform" gives way to its daily results, one day met of two, so 10 × 1/2 = 5. The inactive
  // category and the unknown id are dropped without an error. The total is 5 + 4 = 9.
  first["marks"] = {{{"categoryId", manual["id"]}, {"marksAwarded", "2"}},
                    {{"categoryId", manual["id"]}, {"marksAwarded", "4"}},  // the last holds
                    {{"categoryId", daily["id"]}, {"marksAwarded", "9"}},   // days decide
                    {{"categoryId", off["id"]}, {"marksAwarded", "5"}},     // inactive: ignored
                    {{"categoryId", Uuid::new_v4().to_string()}, {"marksAwarded", "1"}}};
  first["workingDays"] = "22";
  const json a = save(first);
  ASSERT_EQ(a["marks"].size(), 2U);
  EXPECT_EQ(four(a["marks"][0]["marksAwarded"]), "5.0000");
  EXPECT_EQ(four(a["marks"][1]["marksAwarded"]), "4.0000");
  EXPECT_EQ(four(a["totalScore"]), "9.0000");
  EXPECT_EQ(a["version"], 0);

  // Day 2 becomes met, day 1 is cleared ("2024-5-1" is the same day), day 3 added.
  json second = period;
  // Stored were day 1 met and day 2 not met. After this merge day 2 is met, day 1 is gone and day
  // 3 is not met, so it is again one day of two and the marks stay at 5.
  second["dailyResults"] = {day(daily, "2024-05-02", true), day(daily, "2024-5-1", std::nullopt),
                            day(daily, "2024-05-03", false)};
  const json b = save(second);
  EXPECT_EQ(b["id"], a["id"]);
  EXPECT_EQ(b["version"], 1);  // the stored version, not a new record's
  EXPECT_EQ(b["createdAt"], a["createdAt"]);
  // The merged days come back in date order under their normal spelling, and the cleared day is
  // missing instead of being listed without a result.
  EXPECT_EQ(b["marks"][0]["dailyResults"],
            json::array({{{"evaluationDate", "2024-05-02"}, {"met", true}},
                         {{"evaluationDate", "2024-05-03"}, {"met", false}}}));
  EXPECT_EQ(four(b["marks"][0]["marksAwarded"]), "5.0000");
  EXPECT_EQ(four(b["marks"][1]["marksAwarded"]), "4.0000");  // kept from the stored evaluation
  EXPECT_EQ(four(b["workingDays"]), "22.0000");              // kept when not given

  // Clearing the last day scores 0 even when marks are given for it.
  json third = period;
  third["dailyResults"] = {day(daily, "2024-05-02", std::nullopt),
                           day(daily, "2024-05-03", std::nullopt)};
  third["marks"] = {{{"categoryId", daily["id"]}, {"marksAwarded", "7"}}};
  third["workingDays"] = "0";  // not above 0: the default
  const json c = save(third);
  // A category whose days have all been cleared does not fall back to the 7 sent as marks; it
  // scores 0 and keeps an empty list of days.
  EXPECT_EQ(four(c["marks"][0]["marksAwarded"]), "0.0000");
  EXPECT_EQ(c["marks"][0]["dailyResults"], json::array());
  EXPECT_EQ(four(c["workingDays"]), "26.0000");
  // The whole reply is compared with a fresh read, so the save must answer what it stored,
  // including version and timestamps.
  EXPECT_EQ(ok("hr_get_evaluation", {{"id", a["id"]}}), c);
}

TEST_F(EvaluationCommandsTest, SavesRefuseWhatTheRulesAndTheServerWouldRefuse) {
  const json cat = category("Work", "10");
  const std::string e = employee("Esa");
  // Builds a request that would be accepted and replaces single keys in it, so the refusal in each
  // case comes from the changed key.
  const auto with = [&](json change) {
    json req = {{"employeeId", e},
                {"periodStart", "2024-05-01"},
                {"periodEnd", "2024-05-31"},
                {"marks", {{{"categoryId", cat["id"]}, {"marksAwarded", "5"}}}}};
    for (auto& [k, v] : change.items()) req[k] = v;
    return json{{"req", req}};
  };
  struct Case {
    const char* what;
    json change;
    std::string message;
  };
  // "2024-02-30" has the right form but is no real day, and gets the same message as "May". "1e16"
  // is read as a number and refused for its size. Marks of 10.00005 count as above the maximum of
  // 10, while the 10.00004 at the end of this test is stored as 10.0000.
  const std::vector<Case> refused = {
      {"end before start",
       {{"periodEnd", "2024-04-30"}},
       "period end must be on or after period start"},
      {"no date", {{"periodStart", "May"}}, "period start must be a YYYY-MM-DD date"},
      {"no such day", {{"periodEnd", "2024-02-30"}}, "period end must be a YYYY-MM-DD date"},
      {"nothing to score",
       {{"marks", json::array()}},
       "at least one category mark or daily result is required"},
      {"a day outside the period",
       {{"dailyResults", {day(cat, "2024-06-01", true)}}},
       "daily result date 2024-06-01 must be a YYYY-MM-DD date within the period"},
      {"a day that does not exist",
       {{"dailyResults", {day(cat, "2024-05-32", true)}}},
       "daily result date 2024-05-32 must be a YYYY-MM-DD date within the period"},
      {"marks above the maximum",
       {{"marks", {{{"categoryId", cat["id"]}, {"marksAwarded", "10.00005"}}}}},
       "marks for 'Work' must be between 0 and 10"},
      {"negative marks",
       {{"marks", {{{"categoryId", cat["id"]}, {"marksAwarded", "-1"}}}}},
       "marks for 'Work' must be between 0 and 10"},
      {"NUL in the notes",
       {{"notes", std::string("a\0", 2)}},
       "notes cannot contain NUL characters"},
      {"working days beyond DECIMAL(19,4)",
       {{"workingDays", "1e16"}},
       "working days must be between -999999999999999.9999 and 999999999999999.9999"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(failed("hr_upsert_evaluation", with(r.change)),
              error("VALIDATION", "validation error: " + r.message))
        << r.what;
  }
  // An unknown employee is answered with NOT_FOUND, not with a validation message.
  EXPECT_EQ(failed("hr_upsert_evaluation", with({{"employeeId", Uuid::new_v4().to_string()}})),
            error("NOT_FOUND", kGenericEvaluation));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_evaluations"), 0);
  // The pattern covers the outbox rows of both the evaluations and their marks. The row left by
  // creating the category does not match, as its table name starts differently.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name LIKE "
                  "'employee_evaluation%'"),
            0);
  // Marks equal to the maximum after rounding to the stored places pass.
  EXPECT_EQ(
      four(ok("hr_upsert_evaluation",
              with({{"marks",
                     {{{"categoryId", cat["id"]}, {"marksAwarded", "10.00004"}}}}}))["totalScore"]),
      "10.0000");
}

TEST_F(EvaluationCommandsTest, ABulkDayIsAllOrNothing) {
  const json cat = category("Work", "10");
  const std::string a = employee("A"), b = employee("B");
  // The lambda sends a period of its own on purpose: saved[1] below must show the day's period
  // instead.
  const auto entry = [&](const std::string& e, const std::string& marks) {
    return json{{"employeeId", e},
                {"periodStart", "1999-01-01"},  // replaced by the day's period
                {"periodEnd", "1999-01-01"},
                {"marks", {{{"categoryId", cat["id"]}, {"marksAwarded", marks}}}}};
  };
  const auto bulk = [&](json entries) {
    return json{
        {"req",
         {{"periodStart", "2024-07-01"}, {"periodEnd", "2024-07-31"}, {"entries", entries}}}};
  };
  // The entry for A is valid and comes first, so the empty table checked below shows that the
  // failure of B takes A's evaluation with it.
  EXPECT_EQ(failed("hr_bulk_upsert_evaluation_day", bulk({entry(a, "5"), entry(b, "11")})),
            error("VALIDATION", "validation error: marks for 'Work' must be between 0 and 10"));
  // Two entries for one employee are refused outright instead of the second being merged into the
  // first.
  EXPECT_EQ(failed("hr_bulk_upsert_evaluation_day", bulk({entry(a, "5"), entry(a, "6")})),
            error("VALIDATION", "validation error: employee " + a +
                                    " appears more than once; send one entry per employee"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_evaluations"), 0);
  // A day without entries is accepted and answers an empty array.
  EXPECT_EQ(ok("hr_bulk_upsert_evaluation_day", bulk(json::array())), json::array());

  // Replies come in the order of the entries, which is why saved[0] can be checked against A.
  const json saved = ok("hr_bulk_upsert_evaluation_day", bulk({entry(a, "5"), entry(b, "6")}));
  ASSERT_EQ(saved.size(), 2U);
  EXPECT_EQ(saved[0]["employeeId"], a);
  EXPECT_EQ(saved[1]["periodStart"], "2024-07-01");
  // Each evaluation, then its marks, then its audit row.
  EXPECT_EQ(outbox("employee_evaluations"),
            json::array({{saved[0]["id"], "create", 0}, {saved[1]["id"], "create", 0}}));
  EXPECT_EQ(outbox_count("employee_evaluation_marks"), 2);
  // The bulk command audits under an action name of its own, with one row per employee and not one
  // for the whole call.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = "
                  "'evaluation:bulk_upsert_day'"),
            2);
}

// Saving a day again: each employee's stored evaluation is the one merged
// into (its id, creation and marks not given kept, its version raised and
// audited with its state before), whatever the others of the day hold.
TEST_F(EvaluationCommandsTest, ABulkDaySavedAgainMergesIntoEachEmployeesStoredEvaluation) {
  const json work = category("Work", "10", 0);
  const json care = category("Care", "10", 1);
  const std::string a = employee("A"), b = employee("B"), c = employee("C");
  // Names one category with its marks. A category that an entry does not mention keeps its stored
  // marks, which the totals below rely on.
  const auto mark = [](const json& cat, const std::string& marks) {
    return json{{"categoryId", cat["id"]}, {"marksAwarded", marks}};
  };
  // Each entry's own period is replaced by the day's.
  const auto entry = [](const std::string& e, json marks) {
    return json{{"employeeId", e},
                {"periodStart", "2024-07-02"},
                {"periodEnd", "2024-07-02"},
                {"marks", std::move(marks)}};
  };
  const auto bulk = [&](json entries) {
    return json{
        {"req",
         {{"periodStart", "2024-07-02"}, {"periodEnd", "2024-07-02"}, {"entries", entries}}}};
  };
  // A starts with 1 for "Work" and 2 for "Care", and B with 3 for "Work" alone.
  const json first = ok("hr_bulk_upsert_evaluation_day",
                        bulk({entry(a, json::array({mark(work, "1"), mark(care, "2")})),
                              entry(b, json::array({mark(work, "3")}))}));
  ASSERT_EQ(first.size(), 2U);
  outbox("employee_evaluations");

  // B first this time, then a new one, then A with only one category given.
  const json again =
      ok("hr_bulk_upsert_evaluation_day",
         bulk({entry(b, json::array({mark(care, "4")})), entry(c, json::array({mark(work, "5")})),
               entry(a, json::array({mark(work, "6")}))}));
  ASSERT_EQ(again.size(), 3U);
  // B was second in the first call and is first in this one, so its id must be found by employee,
  // not by place in the list.
  EXPECT_EQ(again[0]["id"], first[1]["id"]);
  EXPECT_EQ(again[0]["createdAt"], first[1]["createdAt"]);
  EXPECT_EQ(again[0]["version"], 1);
  EXPECT_EQ(four(again[0]["totalScore"]), "7.0000");  // 3 kept + 4
  // C had nothing stored, so a new evaluation starts at 0 beside the two that were raised.
  EXPECT_EQ(again[1]["version"], 0);
  EXPECT_EQ(again[2]["id"], first[0]["id"]);
  EXPECT_EQ(four(again[2]["totalScore"]), "8.0000");  // 6 + 2 kept
  for (const json& saved : again) EXPECT_EQ(ok("hr_get_evaluation", {{"id", saved["id"]}}), saved);
  // Five audit rows exist by now, two from the first call and three from the second. Those of A
  // and B in the second call have a state before; the three creations have none.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = "
                  "'evaluation:bulk_upsert_day' AND before_state IS NOT NULL"),
            2);
}

TEST_F(EvaluationCommandsTest, SavesAndDeletesRecordEveryRowTheyChange) {
  const json one = category("One", "10", 0);
  const json two = category("Two", "10", 1);
  const std::string e = employee("Farah");
  const json period = {
      {"employeeId", e}, {"periodStart", "2024-05-01"}, {"periodEnd", "2024-05-31"}};
  json req = period;
  req["marks"] = {{{"categoryId", one["id"]}, {"marksAwarded", "1"}},
                  {{"categoryId", two["id"]}, {"marksAwarded", "2"}}};
  const json first = save(req);
  const std::string id = first["id"];
  EXPECT_EQ(outbox("employee_evaluations"), json::array({{id, "create", 0}}));
  const json marks_created = outbox("employee_evaluation_marks");
  ASSERT_EQ(marks_created.size(), 2U);
  // Element 1 of an outbox entry is the action.
  for (const auto& m : marks_created) EXPECT_EQ(m[1], "create");

  // "Two" leaves the scheme: its mark row is deleted by the next save.
  ok("hr_upsert_evaluation_category", {{"req",
                                        {{"id", two["id"]},
                                         {"name", "Two"},
                                         {"maxMarks", "10"},
                                         {"isActive", false},
                                         {"version", 0}}}});
  // Gives marks for "One" alone. "Two" is inactive by now, so its stored mark is not kept as that
  // of an active category would be.
  json again = period;
  again["marks"] = {{{"categoryId", one["id"]}, {"marksAwarded", "3"}}};
  save(again);
  // The push needs the version each row had before the save; the pending
  // creates and these updates are merged by the queue.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_evaluation_marks WHERE deleted_at IS NULL"),
            1);
  // Distinct ids are counted because the number of rows depends on how the queue merges them; both
  // marks must still be there to push.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT record_id) AS n FROM sync_outbox WHERE table_name = "
                  "'employee_evaluation_marks'"),
            2);

  // A synced state: later changes go out on the versions the server holds.
  exec("DELETE FROM sync_outbox");
  // The alias n is needed because count reads the column of that name. The condition has to match
  // a single row.
  const auto version_of = [&](const std::string& table, const std::string& where) {
    return count("SELECT version AS n FROM " + table + " WHERE " + where);
  };
  // Both versions are read before the delete, which raises them; the outbox rows must carry these
  // earlier values.
  const auto eval_v = version_of("employee_evaluations", "id = '" + id + "'");
  const auto mark_one_v = version_of("employee_evaluation_marks",
                                     "category_id = '" + one["id"].get<std::string>() + "'");
  EXPECT_EQ(ok("hr_delete_evaluation", {{"id", id}}), nullptr);
  EXPECT_EQ(outbox("employee_evaluations"), json::array({{id, "delete", eval_v}}));
  const std::string mark_one =
      pool_
          ->fetch_one("SELECT id FROM employee_evaluation_marks WHERE category_id = $1",
                      {persistence::db::Value::text(one["id"])})
          .text("id");
  // The live mark changed (its base is the version before); the deleted one did
  // not and stays out of the outbox.
  EXPECT_EQ(outbox("employee_evaluation_marks"), json::array({{mark_one, "update", mark_one_v}}));

  // Counted after the successful delete, so the refused second one must leave the number
  // unchanged.
  const auto tombstones = count("SELECT COUNT(*) AS n FROM sync_tombstones");
  EXPECT_EQ(failed("hr_delete_evaluation", {{"id", id}}), error("NOT_FOUND", kGenericEvaluation));
  EXPECT_EQ(failed("hr_get_evaluation", {{"id", id}}), error("NOT_FOUND", kGenericEvaluation));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_tombstones"), tombstones);

  // Saving the period again revives the evaluation under its id, merging nothing.
  const json revived = save(again);
  EXPECT_EQ(revived["id"], id);
  // The delete raised the version once and the revival raises it again, so the numbering carries
  // on instead of starting over at 0.
  EXPECT_EQ(revived["version"], eval_v + 2);
}

TEST_F(EvaluationCommandsTest, ListsReturnTheEvaluationsWhosePeriodOverlaps) {
  const json cat = category("Work", "10");
  const std::string a = employee("A"), b = employee("B");
  // Each stored evaluation needs at least one mark, because a save with nothing to score is
  // refused.
  const auto put = [&](const std::string& e, const std::string& start, const std::string& end) {
    return save({{"employeeId", e},
                 {"periodStart", start},
                 {"periodEnd", end},
                 {"marks", {{{"categoryId", cat["id"]}, {"marksAwarded", "1"}}}}});
  };
  const json may = put(a, "2024-05-01", "2024-05-31");
  const json june = put(a, "2024-06-01", "2024-06-30");
  put(b, "2024-05-15", "2024-05-15");
  // Each element is the evaluation's own reply, byte for byte, its marks with it, and the
  // same text when taken in pieces.
  const json both{
      {"query", {{"periodStart", "2024-05-31"}, {"periodEnd", "2024-06-01"}, {"employeeId", a}}}};
  // June stands before May because the latest period comes first. Raw reply texts are joined, so
  // key order and number format must match too, which a comparison of parsed JSON would not
  // notice.
  const std::string expected = "[" + call("hr_get_evaluation", {{"id", june["id"]}}).json_text +
                               "," + call("hr_get_evaluation", {{"id", may["id"]}}).json_text + "]";
  EXPECT_EQ(call("hr_list_evaluations", both).json_text, expected);
  EXPECT_EQ(joined_pieces("hr_list_evaluations", both), expected);
  // Reduces an evaluation to employee, start and number of marks, enough to check selection and
  // order.
  const auto ids = [&](json query) {
    json out = json::array();
    for (const auto& e : ok("hr_list_evaluations", {{"query", query}})) {
      out.push_back({e["employeeId"], e["periodStart"], e["marks"].size()});
    }
    return out;
  };
  EXPECT_EQ(ids({{"periodStart", "2024-05-31"}, {"periodEnd", "2024-06-01"}, {"employeeId", a}}),
            json::array({{a, "2024-06-01", 1}, {a, "2024-05-01", 1}}));
  // A null employeeId means no filter. The two found are A's May evaluation and B's single day,
  // and "2024-5-15" is taken as the same date as its full form.
  EXPECT_EQ(
      ids({{"periodStart", "2024-5-15"}, {"periodEnd", "2024-05-15"}, {"employeeId", nullptr}})
          .size(),
      2U);
  EXPECT_EQ(ids({{"periodStart", "2024-08-01"}, {"periodEnd", "2024-08-31"}}), json::array());
}

TEST_F(EvaluationCommandsTest, AMonthsListFindsLongEvaluationsThatBeganBeforeIt) {
  // The list walks back from the month's start no further than the longest
  // evaluation kept lasts: the year-long one below begins exactly that far back.
  const json cat = category("Work", "10");
  const std::string a = employee("A"), b = employee("B"), c = employee("C");
  // Returns nothing, unlike the put of the test before: the expected list below is written out by
  // hand.
  const auto put = [&](const std::string& e, const std::string& start, const std::string& end) {
    save({{"employeeId", e},
          {"periodStart", start},
          {"periodEnd", end},
          {"marks", {{{"categoryId", cat["id"]}, {"marksAwarded", "1"}}}}});
  };
  // From 2023-06-01 to 2024-06-01 is 366 days, as 29 February 2024 lies between. A search that
  // went back a day less would miss this evaluation, although its last day is the first of the
  // month.
  put(a, "2023-06-01", "2024-06-01");  // the longest: ends on the month's first day
  put(a, "2024-06-30", "2024-06-30");
  put(b, "2023-07-01", "2024-05-31");  // ends the day before
  put(b, "2024-05-31", "2024-05-31");
  put(b, "2024-06-10", "2024-07-10");
  put(c, "2024-07-01", "2024-07-01");  // the day after
  json listed = json::array();
  for (const auto& e :
       ok("hr_list_evaluations",
          {{"query", {{"periodStart", "2024-06-01"}, {"periodEnd", "2024-06-30"}}}}))
    listed.push_back({e["employeeId"], e["periodStart"], e["marks"].size()});
  // Within an employee the later start comes first. B's July end reaches past the month and still
  // counts, while the periods ending on 31 May or starting on 1 July are out, which leaves C
  // without an entry.
  json expected = json::array({json::array({a, "2024-06-30", 1}), json::array({a, "2023-06-01", 1}),
                               json::array({b, "2024-06-10", 1})});
  // The list is ordered by employee id, and the ids are random, so either employee may come first.
  // The expected list is written with A leading; moving its first two elements to the end puts B
  // in front when B's id is the smaller.
  if (b < a) std::rotate(expected.begin(), expected.begin() + 2, expected.end());
  EXPECT_EQ(listed, expected);
}

// Every employee's list of a period is read some hundreds of evaluations at a
// time with their marks: each element is still the evaluation's own reply,
// its marks in their order, across the batches and in pieces.
TEST_F(EvaluationCommandsTest, ALongListKeepsEachEvaluationWithItsOwnMarksInOrder) {
  // The order of the marks in a reply is set by these sort orders, not by the order in which an
  // entry names the categories.
  const json work = category("Work", "10", 0);
  const json care = category("Care", "10", 1);
  const json time = category("Time", "10", 2);
  const auto mark = [](const json& cat, int marks) {
    return json{{"categoryId", cat["id"]}, {"marksAwarded", std::to_string(marks)}};
  };
  // 260 employees over two days: more evaluations than one batch reads, the
  // categories given in an order of their own by each employee, some with
  // fewer marks than others.
  std::vector<std::string> staff;
  for (int i = 0; i < 260; ++i) staff.push_back(employee("E" + std::to_string(i)));
  for (const std::string date : {"2024-06-03", "2024-06-04"}) {
    json entries = json::array();
    for (std::size_t i = 0; i < staff.size(); ++i) {
      // Keeps n between 0 and 9, so that both n and 9 - n stay within the maximum of 10.
      const int n = static_cast<int>(i % 10);
      // One employee in three has no "Care" mark. Mixed counts would show a mark that slipped to
      // the neighbouring evaluation, which equal counts could hide.
      json marks = i % 3 == 0   ? json::array({mark(time, n), mark(work, 9 - n)})
                   : i % 3 == 1 ? json::array({mark(care, n), mark(time, 1), mark(work, 2)})
                                : json::array({mark(work, n), mark(care, 3), mark(time, 4)});
      entries.push_back({{"employeeId", staff[i]},
                         {"periodStart", date},
                         {"periodEnd", date},
                         {"marks", std::move(marks)}});
    }
    ok("hr_bulk_upsert_evaluation_day",
       {{"req", {{"periodStart", date}, {"periodEnd", date}, {"entries", entries}}}});
  }
  const json query{{"query", {{"periodStart", "2024-06-01"}, {"periodEnd", "2024-06-30"}}}};
  const json listed = ok("hr_list_evaluations", query);
  // 260 employees on two days give 520. The check has to stop the test on failure, as the rest is
  // built from this list.
  ASSERT_EQ(listed.size(), 520U);
  std::vector<std::pair<std::string, std::string>> order;  // employee, then latest day first
  std::string expected = "[";
  for (const auto& e : listed) {
    order.emplace_back(e["employeeId"], e["periodStart"]);
    if (expected.size() > 1) expected += ",";
    // The expected text follows the order of the list itself, so it proves what is in the elements
    // but not their order; the is_sorted check covers that.
    expected += call("hr_get_evaluation", {{"id", e["id"]}}).json_text;
  }
  expected += "]";
  // Employees ascend by id, and within one employee the start date descends. Dates in YYYY-MM-DD
  // form sort correctly as text.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](const auto& x, const auto& y) {
    return x.first != y.first ? x.first < y.first : x.second > y.second;
  }));
  EXPECT_EQ(call("hr_list_evaluations", query).json_text, expected);
  EXPECT_EQ(joined_pieces("hr_list_evaluations", query), expected);
}

// "employeeIds" (the employees of one page of a month) keeps those
// employees' part of the whole list, in its order and byte for byte; the
// query's own employee narrows it further.
TEST_F(EvaluationCommandsTest, TheNamedEmployeesListIsTheirPartOfTheWholeList) {
  const json cat = category("Work", "10");
  const std::string a = employee("A"), b = employee("B"), c = employee("C");
  for (const auto& e : {a, b, c})
    for (const std::string date : {"2024-06-03", "2024-06-04"})
      save({{"employeeId", e},
            {"periodStart", date},
            {"periodEnd", date},
            {"marks", {{{"categoryId", cat["id"]}, {"marksAwarded", "1"}}}}});
  const json month = {{"periodStart", "2024-06-01"}, {"periodEnd", "2024-06-30"}};
  const json whole = ok("hr_list_evaluations", {{"query", month}});
  ASSERT_EQ(whole.size(), 6U);
  // Picks the named employees' evaluations out of the whole list and keeps its order, so the order
  // in which the ids are sent must not matter.
  const auto part = [&](const std::vector<std::string>& staff) {
    std::string text = "[";
    for (const auto& e : whole) {
      if (std::find(staff.begin(), staff.end(), e["employeeId"]) == staff.end()) continue;
      if (text.size() > 1) text += ",";
      text += call("hr_get_evaluation", {{"id", e["id"]}}).json_text;
    }
    return text + "]";
  };
  const std::string unknown = Uuid::new_v4().to_string();
  struct Case {
    json query;
    json ids;
    std::vector<std::string> staff;
  };
  json of_b = month;
  of_b["employeeId"] = b;
  // The first case names C twice and out of order, and nothing is repeated. An unknown id adds
  // nothing. An empty list of ids means no employees, not all of them. With the query's own
  // employee set to B, naming A and B leaves B, and naming A alone leaves nothing.
  for (const auto& [query, ids, staff] : {
           Case{month, {c, a, c}, {a, c}},
           Case{month, {unknown, b}, {b}},
           Case{month, json::array(), {}},
           Case{of_b, {a, b}, {b}},
           Case{of_b, {a}, {}},
       }) {
    SCOPED_TRACE(ids.dump() + " " + query.dump());
    // The ids are an argument beside the query, not a key inside it.
    const auto listed = call("hr_list_evaluations", {{"query", query}, {"employeeIds", ids}});
    ASSERT_TRUE(listed.ok) << listed.json_text;
    EXPECT_EQ(listed.json_text, part(staff));
  }
  EXPECT_FALSE(call("hr_list_evaluations", {{"query", month}, {"employeeIds", {"x"}}}).ok);
  json many = json::array();
  // The same id is sent 1001 times, so the limit counts the ids as sent and not the different
  // ones. This refusal has the code VALIDATION_ERROR, unlike the VALIDATION of the rules above.
  for (int i = 0; i < 1001; ++i) many.push_back(unknown);
  EXPECT_EQ(failed("hr_list_evaluations", {{"query", month}, {"employeeIds", many}}),
            error("VALIDATION_ERROR", "employeeIds names at most 1000 employees, not 1001"));
}

TEST_F(EvaluationCommandsTest, EachCommandNeedsItsPermission) {
  // Replaces the permissions from SetUp with one that none of the commands below asks for.
  grant({"evaluation:list"});
  struct Case {
    const char* command;
    json args;
    const char* code;
  };
  // The id belongs to no record, so FORBIDDEN instead of NOT_FOUND shows that the permission is
  // checked before the lookup.
  const std::string some = Uuid::new_v4().to_string();
  for (const auto& c : std::vector<Case>{
           {"hr_upsert_evaluation_category",
            {{"req", {{"name", "A"}, {"maxMarks", "1"}}}},
            "evaluation_config:manage"},
           {"hr_delete_evaluation_grade_band", {{"id", some}}, "evaluation_config:manage"},
           {"hr_get_evaluation", {{"id", some}}, "evaluation:read"},
           {"hr_delete_evaluation", {{"id", some}}, "evaluation:delete"},
           {"hr_bulk_upsert_evaluation_day",
            {{"req", {{"periodStart", "2024-01-01"}, {"periodEnd", "2024-01-01"}}}},
            "evaluation:create"}}) {
    EXPECT_EQ(failed(c.command, c.args), error("FORBIDDEN", std::string("unauthorized: ") + c.code))
        << c.command;
  }
  // The table starts empty in this test, so a refused command that had queued a change would show
  // here.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);
}

}  // namespace
}  // namespace ferrovane::testing
