// The holdings walk behind the holder list, the cap table and the approval
// check: one table of posted-transaction walks and the stakes they leave.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "domain/governance/holdings.hpp"

namespace {

namespace dg = ferrovane::domain::governance;
using ferrovane::domain::shared::Decimal;
using ferrovane::domain::shared::Uuid;

// Pads the number to twelve digits to form a fixed id. Classes and holders use 1 to 8, and the
// transactions in the walks start at 101, so the ids do not collide.
Uuid holdings_id(int n) {
  const std::string digits = std::to_string(n);
  return Uuid::parse("00000000-0000-7000-8000-" + std::string(12 - digits.size(), '0') + digits)
      .value();
}
const Uuid kX = holdings_id(1);     // par 0.5
const Uuid kY = holdings_id(2);     // par 2
const Uuid kGone = holdings_id(3);  // a class not among the listed ones
const Uuid kA = holdings_id(5);
const Uuid kB = holdings_id(6);
const Uuid kC = holdings_id(7);
const Uuid kDeleted = holdings_id(8);  // never asked for: a deleted holder

// The defaults describe a posted move of class X on one common day, so a walk names a class, date
// or status only where it matters.
struct Move {
  dg::EquityTransactionType type;
  std::optional<Uuid> from;
  std::optional<Uuid> to;
  std::string shares;
  Uuid share_class = kX;
  std::string date = "2026-01-01";
  dg::EquityTransactionStatus status = dg::EquityTransactionStatus::Posted;
};

struct Expected {
  std::string shares, percent, value, class_name;  // class_name "" : none
};

// A holder mapped to nullopt must have no stake at all, which is not the same as a stake of zero
// shares.
struct Walk {
  std::string name;
  std::vector<Move> moves;
  std::map<Uuid, std::optional<Expected>> stakes;
  std::string total;
};

constexpr auto kIssue = dg::EquityTransactionType::Issue;
constexpr auto kTransfer = dg::EquityTransactionType::Transfer;
constexpr auto kBuyback = dg::EquityTransactionType::Buyback;
constexpr auto kDraft = dg::EquityTransactionStatus::Draft;
constexpr auto kCancelled = dg::EquityTransactionStatus::Cancelled;

TEST(EquityHoldings, WalksOfPostedTransactions) {
  // In the first walk A keeps 1000 - 400 = 600 and B 400 - 100 = 300. The total is 900, so A holds
  // 66.6667 percent, worth 600 * 0.5 = 300. With two classes the value is 10 * 2 + 10 * 0.5 = 25,
  // and X is shown for its earlier date although it comes second in the list. In the overdrawn
  // walk A ends at -3, which is not taken off the total: it stays 8. An issue ignores its from
  // holder and a buyback its to holder.
  const std::vector<Walk> walks{
      {"issue, transfer and buyback",
       {{kIssue, {}, kA, "1000"}, {kTransfer, kA, kB, "400"}, {kBuyback, kB, {}, "100"}},
       {{kA, Expected{"600", "66.6667", "300.0", "X"}},
        {kB, Expected{"300", "33.3333", "150.0", "X"}},
        {kC, std::nullopt}},
       "900"},
      {"drafts and cancelled count for nothing",
       {{kIssue, {}, kA, "10"},
        {kIssue, {}, kB, "10", kX, "2026-01-01", kDraft},
        {kIssue, {}, kB, "10", kX, "2026-01-01", kCancelled},
        {kBuyback, kA, {}, "10", kX, "2026-01-02", kCancelled}},
       {{kA, Expected{"10", "100", "5.0", "X"}}, {kB, std::nullopt}},
       "10"},
      {"thirds",
       {{kIssue, {}, kA, "1"}, {kIssue, {}, kB, "1"}, {kIssue, {}, kC, "1"}},
       {{kA, Expected{"1", "33.3333", "0.5", "X"}}, {kC, Expected{"1", "33.3333", "0.5", "X"}}},
       "3"},
      {"two classes: the earliest shown, each valued at its own par",
       {{kIssue, {}, kA, "10", kY, "2026-02-01"}, {kIssue, {}, kA, "10", kX, "2026-01-01"}},
       {{kA, Expected{"20", "100", "25.0", "X"}}},
       "20"},
      {"a deleted holder's shares count in the total",
       {{kIssue, {}, kA, "100"}, {kIssue, {}, kDeleted, "300"}},
       {{kA, Expected{"100", "25", "50.0", "X"}}},
       "400"},
      {"more given away than held: no stake, nothing in the total",
       {{kIssue, {}, kA, "5"}, {kTransfer, kA, kB, "8"}},
       {{kA, std::nullopt}, {kB, Expected{"8", "100", "4.0", "X"}}},
       "8"},
      {"a class not listed: no name, valued at par 1",
       {{kIssue, {}, kA, "3.5", kGone}},
       {{kA, Expected{"3.5", "100", "3.5", ""}}},
       "3.5"},
      {"a holder a type does not move stays as it is",
       {{kIssue, kB, kA, "4"}, {kBuyback, kA, kB, "1"}},
       {{kA, Expected{"3", "100", "1.5", "X"}}, {kB, std::nullopt}},
       "3"},
      {"rounding to four places, ties to even",
       {{kIssue, {}, kA, "4.0001"}, {kIssue, {}, kB, "4.0003"}, {kIssue, {}, kC, "0.0001"}},
       {{kA, Expected{"4.0001", "49.9981", "2.0000", "X"}},
        {kB, Expected{"4.0003", "50.0006", "2.0002", "X"}},
        {kC, Expected{"0.0001", "0.0012", "0.0000", "X"}}},
       "8.0005"},
  };
  // The last field is the par value behind each stake's value. kGone must stay out of this list,
  // because the walk with an unlisted class depends on it.
  const std::vector<dg::ShareClass> classes{
      {kX, Uuid{}, "X-1", "X", Decimal::parse_text("0.5").value()},
      {kY, Uuid{}, "Y-1", "Y", Decimal(2)}};
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.name);
    std::vector<dg::EquityTransaction> transactions;
    // Increased before each use, so the first transaction gets id 101.
    int n = 100;
    for (const auto& m : walk.moves) {
      dg::EquityTransaction t;
      t.id = holdings_id(++n);
      t.tx_type = m.type;
      t.from_holder_id = m.from;
      t.to_holder_id = m.to;
      t.shares = Decimal::parse_text(m.shares).value();
      t.share_class_id = m.share_class;
      t.tx_date = m.date;
      t.status = m.status;
      transactions.push_back(t);
    }
    const dg::EquityHoldings holdings(classes, transactions);
    EXPECT_EQ(holdings.total(), Decimal::parse_text(walk.total).value());
    for (const auto& [holder, expected] : walk.stakes) {
      const auto stake = holdings.stake(holder);
      // An assertion and not an expectation, since the lines below read the stake and may do so
      // only if it exists.
      ASSERT_EQ(stake.has_value(), expected.has_value());
      if (!expected) continue;
      EXPECT_EQ(Decimal::to_text(stake->shares_held), expected->shares);
      // Compared by value: the text keeps whatever places the arithmetic gave (25.00, 5.0).
      EXPECT_EQ(stake->equity_percent.value(), Decimal::parse_text(expected->percent).value());
      EXPECT_EQ(stake->value, Decimal::parse_text(expected->value).value());
      // Never more than four places.
      EXPECT_LE(stake->equity_percent->scale(), 4u);
      // The limit matters for value as well as percent: 4.0001 * 0.5 = 2.00005 is a tie and
      // becomes 2.0000, while 4.0003 * 0.5 = 2.00015 becomes 2.0002.
      EXPECT_LE(stake->value.scale(), 4u);
      EXPECT_EQ(stake->class_name.value_or(""), expected->class_name);
    }
  }
}

// Balances and issued figures come from the transactions alone, so the list of classes may be
// empty. A has 10 of X and 10 - 4 = 6 of Y, which makes 16 over both.
TEST(EquityHoldings, ClassBalancesAndIssuedShares) {
  std::vector<dg::EquityTransaction> transactions(3);
  transactions[0].tx_type = kIssue;
  transactions[0].to_holder_id = kA;
  transactions[0].shares = Decimal(10);
  transactions[0].share_class_id = kX;
  // Copied once the first issue is complete, so that only the class has to change.
  transactions[1] = transactions[0];
  transactions[1].share_class_id = kY;
  transactions[2].tx_type = kBuyback;
  transactions[2].from_holder_id = kA;
  transactions[2].shares = Decimal(4);
  transactions[2].share_class_id = kY;
  // Transactions that are not posted count for nothing, so all three need this status before the
  // holdings are built.
  for (auto& t : transactions) t.status = dg::EquityTransactionStatus::Posted;
  const dg::EquityHoldings holdings({}, transactions);
  EXPECT_EQ(holdings.balance(kA), Decimal(16));
  EXPECT_EQ(holdings.balance(kA, kY), Decimal(6));
  EXPECT_EQ(holdings.balance(kB, kY), Decimal(0));
  // A buyback leaves the issued figure as it was.
  EXPECT_EQ(holdings.issued(kY), Decimal(10));
  EXPECT_EQ(holdings.issued(kGone), Decimal(0));
}

}  // namespace
