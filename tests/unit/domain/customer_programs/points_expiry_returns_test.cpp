#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "domain/customer_programs/loyalty.hpp"

namespace ferrovane::domain::customer_programs::points_ledger {
namespace {

using shared::Decimal;
using shared::Timestamp;
using shared::Uuid;

// One ledger entry of a case: its name, type, points, the minute it was
// recorded and the entry it names (an expiry's earn entry, a return's expiry).
struct Move {
  const char* name;
  PointsEntryType type;
  int points;
  int minute;
  const char* names = "";
};

Uuid id_of(const std::string& name) {
  return Uuid::v5(Uuid::kNamespaceOid, name);
}

std::vector<LedgerMove> moves_of(const std::vector<Move>& moves) {
  std::vector<LedgerMove> out;
  for (const auto& m : moves) {
    LedgerMove l;
    l.id = id_of(m.name);
    l.type = m.type;
    l.points = Decimal(m.points);
    l.created_at = Timestamp::from_utc(2026, 7, 1, 9, static_cast<unsigned>(m.minute));
    if (*m.names && m.type == PointsEntryType::Expire) l.expired_earn = id_of(m.names);
    if (*m.names && m.type == PointsEntryType::Adjust) l.returned_expiry = id_of(m.names);
    out.push_back(l);
  }
  return out;
}

constexpr auto kEarn = PointsEntryType::Earn;
constexpr auto kRedeem = PointsEntryType::Redeem;
constexpr auto kExpire = PointsEntryType::Expire;
constexpr auto kAdjust = PointsEntryType::Adjust;

// The moves are in ledger order (entry date); the minutes say which device
// knew what: an entry recorded after an expiry was not there when it ran.
TEST(PointsExpiryReturns, AnExpiryOwesWhatEntriesRecordedBeforeItHadUsedOfItsLot) {
  struct Case {
    const char* what;
    std::vector<Move> moves;
    std::map<std::string, std::pair<int, int>> owed_returned;  // by expiry
  };
  const Case cases[] = {
      {"a redemption recorded before the expiry, apart, used its lot",
       {{"e1", kEarn, 100, 0},
        {"r", kRedeem, -100, 2},
        {"e2", kEarn, 100, 1},
        {"x1", kExpire, -100, 3, "e1"}},
       {{"x1", {100, 0}}}},
      {"given back whole, it owes nothing more",
       {{"e1", kEarn, 100, 0},
        {"r", kRedeem, -100, 2},
        {"e2", kEarn, 100, 1},
        {"x1", kExpire, -100, 3, "e1"},
        {"back", kAdjust, 100, 5, "x1"}},
       {{"x1", {100, 100}}}},
      {"a redemption recorded after the expiry used what it left, as on one device",
       {{"e1", kEarn, 100, 0},
        {"r", kRedeem, -100, 4},
        {"e2", kEarn, 100, 1},
        {"x1", kExpire, -100, 3, "e1"}},
       {{"x1", {0, 0}}}},
      {"one recorded at the same instant counts as before it",
       {{"e1", kEarn, 100, 0}, {"r", kRedeem, -40, 3}, {"x1", kExpire, -100, 3, "e1"}},
       {{"x1", {40, 0}}}},
      {"a further earlier redemption arriving after a return owes the rest",
       {{"e1", kEarn, 100, 0},
        {"r", kRedeem, -50, 2},
        {"r2", kRedeem, -50, 2},
        {"x1", kExpire, -100, 3, "e1"},
        {"back", kAdjust, 50, 5, "x1"}},
       {{"x1", {100, 50}}}},
      {"a lot arriving after a return makes it too large (given back below zero)",
       {{"e0", kEarn, 100, 9},
        {"e1", kEarn, 100, 0},
        {"r", kRedeem, -100, 2},
        {"x1", kExpire, -100, 3, "e1"},
        {"back", kAdjust, 100, 5, "x1"}},
       {{"x1", {0, 100}}}},
      {"an expiry that took less than it might have keeps it: nothing is taken again",
       {{"e0", kEarn, 50, 9},
        {"e1", kEarn, 100, 0},
        {"r", kRedeem, -50, 2},
        {"x1", kExpire, -50, 3, "e1"}},
       {{"x1", {0, 0}}}},
      {"the next expiry is judged with the earlier one at what it should have taken",
       {{"e1", kEarn, 100, 0},
        {"r", kRedeem, -100, 2},
        {"e2", kEarn, 100, 1},
        {"x1", kExpire, -100, 3, "e1"},
        {"x2", kExpire, -100, 6, "e2"}},
       {{"x1", {100, 0}}, {"x2", {0, 0}}}},
      // One device: 50 redeemed, the expiry takes the 50 left, then an
      // earlier earn and a redemption are recorded; nothing is owed.
      {"one device's own history owes nothing",
       {{"e0", kEarn, 100, 4},
        {"e1", kEarn, 100, 0},
        {"r1", kRedeem, -50, 1},
        {"x1", kExpire, -50, 2, "e1"},
        {"r2", kRedeem, -100, 5},
        {"e2", kEarn, 100, 3},
        {"x2", kExpire, -100, 6, "e2"}},
       {{"x1", {0, 0}}, {"x2", {0, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::pair<int, int>> got;
    for (const auto& r : expiry_returns(moves_of(c.moves))) {
      for (const auto& m : c.moves)
        if (id_of(m.name) == r.expiry_id)
          got[m.name] = {std::stoi(r.owed.to_string()), std::stoi(r.returned.to_string())};
    }
    EXPECT_EQ(got, c.owed_returned);
  }
}

// A return lowers what its expiry took, so the earn entry keeps the points
// and expires them on its own date; it is no lot of its own.
TEST(PointsExpiryReturns, APointGivenBackIsItsEarnEntrysAgain) {
  const auto rests = earn_rests(moves_of({{"e1", kEarn, 100, 0},
                                          {"r", kRedeem, -100, 2},
                                          {"e2", kEarn, 100, 1},
                                          {"x1", kExpire, -100, 3, "e1"},
                                          {"back", kAdjust, 100, 5, "x1"}}));
  ASSERT_EQ(rests.size(), 2u);
  EXPECT_EQ(rests[0].rest, Decimal{});
  EXPECT_EQ(rests[1].rest, Decimal(100)) << "the second earn entry still holds its points";
}

}  // namespace
}  // namespace ferrovane::domain::customer_programs::points_ledger
