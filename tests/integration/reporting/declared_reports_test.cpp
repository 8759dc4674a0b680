// Every built report gives what it declares: the reply's columns are its
// declared columns, every row has a cell per column, its tiles are its
// declared tiles with their labels, and a column read as an amount or a sum
// is declared as money or a quantity (the kind the front end formats by).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "application/reporting/executor.hpp"
#include "seeded_both_back_ends.hpp"
#include "seeded_business.hpp"
#include "support/pg.hpp"

namespace ferrovane::testing {
namespace {

namespace rr = application::reporting;
namespace d = application::reporting::declared;
using json = nlohmann::json;

TEST(DeclaredReports, EveryReportGivesTheColumnsAndTilesItDeclares) {
  FV_REQUIRE_PG();
  SeededOnBothBackEnds business;
  const auto tenant = domain::shared::Uuid::parse(seeded::kTenant).value();
  const auto today = domain::shared::BusinessDate::parse("2025-01-15").value();
  // The year, with the party and product the reports that need one are given.
  const json parameters = {{"date_from", "2024-01-01"},
                           {"date_to", "2024-12-31"},
                           {"product_id", seeded::kFloorTile},
                           {"supplier_id", seeded::kSitara}};
  std::set<std::string_view> codes;
  for (const d::Report* report : rr::executor::declarations()) {
    SCOPED_TRACE(std::string(report->code));
    EXPECT_TRUE(codes.insert(report->code).second) << "declared twice";
    EXPECT_TRUE(rr::executor::is_catalogue_code(report->code));
    std::set<std::string_view> names;
    for (const auto& c : report->columns) {
      EXPECT_TRUE(names.insert(c.name).second) << c.name << " declared twice";
      const bool figure = c.read == rr::cells::Read::Amount || c.read == rr::cells::Read::Scaled ||
                          c.read == rr::cells::Read::ScaledOrNull;
      if (figure) {
        EXPECT_TRUE(c.kind == d::Kind::Money || c.kind == d::Kind::Quantity) << c.name;
      }
    }
    EXPECT_EQ(report->run == &d::run_list, report->statement != nullptr)
        << "a list runs its statement; a report of its own runs its function";

    const auto content = rr::executor::execute(*business.sqlite, tenant, report->code,
                                               rr::params::parse_params(parameters, today));
    EXPECT_EQ(content.columns, d::column_names(*report));
    for (const auto& row : content.rows) ASSERT_EQ(row.size(), report->columns.size());
    if (report->tiles.empty()) {
      EXPECT_FALSE(content.summary.has_value());
      continue;
    }
    ASSERT_TRUE(content.summary.has_value());
    ASSERT_EQ(content.summary->size(), report->tiles.size());
    for (std::size_t i = 0; i < report->tiles.size(); ++i) {
      EXPECT_EQ((*content.summary)[i]["id"], report->tiles[i].id);
      EXPECT_EQ((*content.summary)[i]["label"], report->tiles[i].label);
    }
  }
  EXPECT_EQ(codes.size(), 44u);
}

}  // namespace
}  // namespace ferrovane::testing
