// The branch wall of reads by id, walked over every branch-scoped document
// kind: a clerk bound to one branch who opens another branch's document by its
// id (an address typed in, a link) is refused by the branch the document is
// stored at, whatever frame the kind's read command runs in; his own
// branch's document, and a transfer that reaches his branch, are not refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../trading/sales_order_fixture.hpp"
#include "desktop/commands/context/branch_wall.hpp"

namespace ferrovane::testing {
namespace {

namespace cmd = desktop::commands;

constexpr std::string_view kOtherBranchRefusal = "You can only create records for your own branch.";

class BranchWallReads : public SalesOrderCommands {
 protected:
  void SetUp() override {
    SalesOrderCommands::SetUp();
    // Every right there is: only the branch may refuse.
    std::vector<std::string> codes;
    for (const auto& row : pool_->fetch_all("SELECT code FROM permissions", {}))
      codes.push_back(row.text("code"));
    grant(codes);
  }

  // A document of the kind's table stored at `first` (and `second`, for a
  // kind placed by two columns), with every other required column given a
  // plain value: the wall reads only where the document is stored.
  std::string stored_at(const cmd::BranchDocumentPlace& place, const std::string& first,
                        const std::string& second = "") {
    const std::string id = Uuid::new_v4().to_string();
    std::string columns = "id, tenant_id";
    std::string values = "'" + id + "', '" + tenant.to_string() + "'";
    const auto add = [&](std::string_view column, const std::string& value) {
      columns += ", " + std::string(column);
      values += value.empty() ? ", NULL" : ", '" + value + "'";
    };
    add(place.column, first);
    if (!place.other_column.empty()) add(place.other_column, second.empty() ? first : second);
    const std::string table(place.table);
    for (const auto& c : pool_->fetch_all("PRAGMA table_info(" + table + ")", {})) {
      const auto name = c.text("name");
      if (name == "id" || name == "tenant_id" || name == place.column ||
          name == place.other_column || c.i64("notnull") == 0 || !c.is_null("dflt_value"))
        continue;
      const auto type = c.text("type");
      const bool number = type.find("INT") != std::string::npos ||
                          type.find("NUM") != std::string::npos ||
                          type.find("DEC") != std::string::npos;
      columns += ", " + name;
      values += number ? ", 0" : ", 'x'";
    }
    pool_->run_script(
        "PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON; INSERT INTO " + table +
        " (" + columns + ") VALUES (" + values +
        "); PRAGMA ignore_check_constraints = OFF; PRAGMA foreign_keys = ON;");
    return id;
  }

  Answered read(const cmd::BranchDocumentPlace& place, const std::string& id) {
    return call(std::string(place.read_command), {{"id", id}});
  }
  static bool refused_by_branch(const Answered& a) {
    return !a.ok && json::parse(a.json_text) == error("FORBIDDEN", kOtherBranchRefusal);
  }
};

TEST_F(BranchWallReads, EveryKindIsReadOnlyAtItsOwnBranch) {
  for (const auto& place : cmd::kBranchDocuments) {
    SCOPED_TRACE(std::string(place.read_command));
    const auto at_b = stored_at(place, branch_b);
    bind_to(branch_a);
    const auto refused = read(place, at_b);
    EXPECT_TRUE(refused_by_branch(refused)) << refused.json_text;

    bind_to(branch_b);
    const auto own = read(place, at_b);
    EXPECT_FALSE(refused_by_branch(own)) << own.json_text;
    exec("UPDATE user_profile_cache SET all_locations = 1, default_location_id = NULL");
    const auto everywhere = read(place, at_b);
    EXPECT_FALSE(refused_by_branch(everywhere)) << everywhere.json_text;
  }
}

TEST_F(BranchWallReads, ATransferBelongsToBothItsBranchesAndARunOfEveryBranchToNone) {
  const auto& transfer =
      cmd::kBranchDocuments.at(static_cast<std::size_t>(cmd::BranchDocument::StockTransfer));
  const auto& payroll =
      cmd::kBranchDocuments.at(static_cast<std::size_t>(cmd::BranchDocument::PayrollRun));
  const auto b_to_a = stored_at(transfer, branch_b, branch_a);
  const auto every_branch = stored_at(payroll, "");
  bind_to(branch_a);
  EXPECT_FALSE(refused_by_branch(read(transfer, b_to_a)));
  EXPECT_TRUE(refused_by_branch(read(payroll, every_branch)));
  // A document that is not there is the read's own "not found", not the branch's.
  EXPECT_FALSE(refused_by_branch(read(transfer, Uuid::new_v4().to_string())));
}

}  // namespace
}  // namespace ferrovane::testing
