// Stock movement posting on a real SQLCipher file: what a movement does to the
// ledger and the snapshot from each starting stock, the negative flag, exact
// sums, the snapshot-only write in both modes and the appended entry with its
// running balance.
#include "domain/errors/area_errors.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/inventory/inbound_cost.hpp"
#include "persistence/inventory/movement.hpp"
#include "stock_fixture.hpp"

namespace {

using ferrovane::domain::inventory::LedgerReferenceType;
using ferrovane::domain::inventory::MovementType;
using ferrovane::domain::shared::Decimal;
using ferrovane::domain::shared::SystemClock;
using ferrovane::domain::shared::SystemIdGenerator;
using ferrovane::domain::shared::Timestamp;
using ferrovane::testing::StockCommands;
namespace inv = ferrovane::persistence::inventory;
namespace db = ferrovane::persistence::db;

// Fixture for posting against one product and one location. Unless a test opens its own
// transaction, a movement goes from movement() through post(), which commits it, and snapshot()
// then reads the result back through the pool.
class Posting : public StockCommands {
 protected:
  void SetUp() override {
    StockCommands::SetUp();
    item = Uuid::parse(product("P1")).value();
    store = Uuid::new_v4();
    exec("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Store', 'S1')",
         {store.to_string(), tenant.to_string()});
  }

  // Builds a movement without posting it. The quantity is signed text and the sign is not derived
  // from the type, so a sale of five is passed as "-5". Cost, reference and notes stay unset for
  // the tests that need them to fill in.
  inv::StockMovement movement(MovementType type, const std::string& quantity) {
    inv::StockMovement m;
    m.id = Uuid::new_v4();
    m.tenant_id = tenant;
    m.product_id = item;
    m.location_id = store;
    m.movement_type = type;
    m.quantity = Decimal::parse_text(quantity).value();
    m.performed_by = user;
    m.performed_at = clock.now();
    return m;
  }

  // Runs each posting in a transaction of its own and commits before returning, so a later read
  // through the pool sees it. If the posting throws, the commit is never reached.
  inv::MovementPosting post(const inv::StockMovement& m) {
    db::TransactionProvider provider(pool_);
    auto tx = provider.begin();
    auto posted = inv::post_movement(tx, m, clock, SystemIdGenerator::instance());
    tx.commit();
    return posted;
  }

  // There is no WHERE clause, so this means something only while the table holds a single snapshot
  // row. The cast lets number and text columns be compared the same way. The column name becomes
  // part of the statement, so callers pass a literal.
  std::string snapshot(const std::string& column) {
    return pool_->fetch_one("SELECT CAST(" + column + " AS TEXT) AS v FROM stock_snapshots")
        .text("v");
  }

  SystemClock clock;
  Uuid item;
  Uuid store;
};

TEST_F(Posting, AMovementWritesItsEntryAndSetsTheSnapshot) {
  struct Case {
    const char* on_hand;  // nullptr: no snapshot yet
    MovementType type;
    const char* quantity;
    const char* balance;
    bool negative;
  };
  // Each balance is the starting stock plus the signed quantity: 3 - 5 = -2 is negative, 10 - 10 =
  // 0 is not, and -4 + 1.25 = -2.75 stays negative although stock came in.
  const std::vector<Case> cases = {
      {nullptr, MovementType::Receipt, "10", "10", false},
      {nullptr, MovementType::Sale, "-5", "-5", true},
      {"3", MovementType::Sale, "-5", "-2", true},
      {"3", MovementType::ReturnIn, "2.5", "5.5", false},
      {"10", MovementType::Damage, "-10", "0", false},
      {"10", MovementType::Correction, "0", "10", false},
      {"-4", MovementType::TransferIn, "1.25", "-2.75", true},
  };
  for (const auto& c : cases) {
    // A null on_hand must not reach the std::string constructor, hence the "none".
    SCOPED_TRACE(std::string(c.on_hand ? c.on_hand : "none") + " " + std::string(to_text(c.type)) +
                 " " + c.quantity);
    // SetUp runs once for the whole table of cases, so each case clears what the last one left.
    // Snapshots go before the ledger entries whose ids they hold.
    exec("DELETE FROM stock_snapshots");
    exec("DELETE FROM inventory_ledger");
    // The starting stock is itself posted, as a correction because that type takes either sign
    // here: "3" as well as "-4".
    if (c.on_hand) post(movement(MovementType::Correction, c.on_hand));
    const auto m = movement(c.type, c.quantity);
    const auto posted = post(m);
    EXPECT_EQ(posted.balance_after, Decimal::parse_text(c.balance).value());
    EXPECT_EQ(posted.is_negative, c.negative);
    // Parsed before comparing, so the value counts and not the number of decimals in the stored
    // text.
    EXPECT_EQ(Decimal::parse_text(snapshot("quantity_on_hand")).value(), posted.balance_after);
    EXPECT_EQ(snapshot("last_ledger_entry_id"), m.id.to_string());
    // A snapshot is created at version 0. With a starting stock, that first posting created it and
    // the movement of the case raised it to 1.
    EXPECT_EQ(snapshot("version"), c.on_hand ? "1" : "0");
    EXPECT_EQ(snapshot("quantity_reserved"), "0.0000");
    // The ledger entry is found under the movement's own id, so the caller chooses the id of the
    // entry before posting.
    const auto entry = pool_->fetch_one("SELECT * FROM inventory_ledger WHERE id = $1",
                                        {db::Value::text(m.id.to_string())});
    // Stored exactly as given: the sign is the caller's.
    EXPECT_EQ(entry.text("quantity"), c.quantity);
    EXPECT_EQ(entry.text("movement_type"), to_text(c.type));
    EXPECT_EQ(entry.i64("version"), 0);
  }
}

// In binary floating point 0.1 + 0.2 - 0.3 leaves a remainder of about 5.6e-17, so the zero checks
// fail if any step, or the stored column, goes through a double.
TEST_F(Posting, BalancesAreExactDecimals) {
  post(movement(MovementType::Receipt, "0.1"));
  post(movement(MovementType::Receipt, "0.2"));
  const auto posted = post(movement(MovementType::Sale, "-0.3"));
  EXPECT_TRUE(posted.balance_after.is_zero());
  EXPECT_FALSE(posted.is_negative);
  EXPECT_TRUE(Decimal::parse_text(snapshot("quantity_on_hand")).value().is_zero());
}

TEST_F(Posting, AWrongSignIsRefusedAndLeavesNothing) {
  db::TransactionProvider provider(pool_);
  {
    // The inner block ends the transaction without a commit, so the counts below it are read after
    // the refused posting is over.
    auto tx = provider.begin();
    EXPECT_THROW(inv::post_movement(tx, movement(MovementType::Sale, "5"), clock,
                                    SystemIdGenerator::instance()),
                 ferrovane::domain::errors::InventoryError);
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory_ledger"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_snapshots"), 0);
}

// Three writes hit the same row. Add on a missing snapshot creates it with 7 at version 0, the
// second Add makes it 7.1 at version 1, and Set replaces the sum with 2 at version 2.
TEST_F(Posting, SnapshotWritesSetOrAdd) {
  db::TransactionProvider provider(pool_);
  auto tx = provider.begin();
  const auto now = clock.now();
  inv::upsert_snapshot_quantity(tx, tenant, item, store, Uuid::new_v4(), Decimal(7),
                                inv::SnapshotQuantityMode::Add, std::nullopt, now);
  inv::upsert_snapshot_quantity(tx, tenant, item, store, Uuid::new_v4(),
                                Decimal::parse_text("0.1").value(), inv::SnapshotQuantityMode::Add,
                                std::nullopt, now);
  // Read through the open transaction, because the writes are not committed yet.
  EXPECT_EQ(inv::read_on_hand(tx, tenant, item, store), Decimal::parse_text("7.1").value());
  inv::upsert_snapshot_quantity(tx, tenant, item, store, Uuid::new_v4(), Decimal(2),
                                inv::SnapshotQuantityMode::Set, std::nullopt, now);
  tx.commit();
  EXPECT_EQ(snapshot("quantity_on_hand"), "2");
  EXPECT_EQ(snapshot("version"), "2");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_snapshots"), 1);
}

TEST_F(Posting, AnAppendedEntryCarriesItsRunningBalance) {
  const inv::InventoryLedgerRepository ledger(clock, SystemIdGenerator::instance());
  post(movement(MovementType::Receipt, "10"));
  db::TransactionProvider provider(pool_);
  auto tx = provider.begin();
  // The receipt of 10 is dated now and this entry in 2020. A balance taken in order of insertion
  // would be 9.7; in order of date it starts from 0 and ends at -0.3.
  auto earlier = movement(MovementType::Damage, "-0.3");
  earlier.performed_at = Timestamp::from_utc(2020, 1, 1);
  earlier.reference_type = LedgerReferenceType::Adjustment;
  earlier.notes = "broken";
  const auto entry = ledger.insert_entry(tx, earlier);
  tx.commit();
  // Dated before the receipt, it comes first in the running order.
  EXPECT_EQ(entry.balance_after, Decimal::parse_text("-0.3").value());
  EXPECT_EQ(entry.balance_before, Decimal(0));
  EXPECT_EQ(entry.direction, "out");
  // The signed quantity is split by direction: the outgoing side holds the amount without its sign
  // and the incoming side stays empty.
  EXPECT_EQ(entry.quantity_out, Decimal::parse_text("0.3").value());
  EXPECT_FALSE(entry.quantity_in);
  EXPECT_EQ(entry.reference_label, "Manual Adjustment");
  // The returned entry gives this placeholder although the movement names an existing product.
  EXPECT_EQ(entry.product_name, "N/A");
  EXPECT_EQ(entry.notes, "broken");
  // The snapshot is not touched by an appended entry.
  EXPECT_EQ(snapshot("quantity_on_hand"), "10");
}

// Posting a list together leaves exactly what posting it one by one leaves:
// the entries, each balance, the snapshots (a new one, an existing one, one
// moved three times: its version goes up per entry) and the kept inbound sums.
TEST_F(Posting, AListPostedTogetherEqualsOneByOne) {
  const Uuid other = Uuid::parse(product("P2")).value();
  const Uuid second_store = Uuid::new_v4();
  exec("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Yard', 'S2')",
       {second_store.to_string(), tenant.to_string()});
  // Builds the list anew on each call, so both runs post the same movements under different ids.
  const auto list = [&] {
    std::vector<inv::StockMovement> out;
    const auto add = [&](MovementType type, const char* quantity, const Uuid& product,
                         const Uuid& location, std::optional<const char*> cost) {
      auto m = movement(type, quantity);
      m.product_id = product;
      m.location_id = location;
      if (cost) m.unit_cost = Decimal::parse_text(*cost).value();
      m.reference_type = LedgerReferenceType::PurchaseOrder;
      out.push_back(m);
    };
    // The first product starts at 4 in the first store and moves to 6, 5.5 and then -3.5. The
    // other product and the second store have no snapshot before their single receipt.
    add(MovementType::Receipt, "2", item, store, "12.5");
    add(MovementType::Receipt, "1.5", other, store, "4");
    add(MovementType::Correction, "-0.5", item, store, "12.5");
    add(MovementType::Sale, "-9", item, store, std::nullopt);
    add(MovementType::Receipt, "3", item, second_store, "10");
    return out;
  };
  // The product's sums are kept, and it has stock at the first store.
  const auto prepare = [&] {
    exec("DELETE FROM stock_snapshots");
    exec("DELETE FROM inventory_ledger");
    // The kept sums are cleared as well, or the second run would start from those of the first.
    exec("DELETE FROM local_inbound_costs");
    auto start = movement(MovementType::Receipt, "4");
    start.unit_cost = Decimal(10);
    post(start);
    db::TransactionProvider provider(pool_);
    auto tx = provider.begin();
    // Asking for the cost is what makes the product's sums kept, so the commit matters even though
    // this looks like a read. A failed ASSERT leaves only this lambda, not the test.
    ASSERT_TRUE(inv::inbound_cost(tx, tenant, item).has_value());
    tx.commit();
  };
  // Renders the tables as text for comparison. Ids of entries differ between the runs, so they are
  // left out, and the snapshot's last entry is shown by its quantity through the join. Sorting by
  // rowid also checks that entries are written in list order.
  const auto state = [&] {
    std::string out;
    for (const auto& row : pool_->fetch_all(
             "SELECT movement_type, quantity, unit_cost FROM inventory_ledger ORDER BY rowid")) {
      out += row.text("movement_type") + " " + row.text("quantity") + " " +
             row.optional_text("unit_cost").value_or("-") + "\n";
    }
    for (const auto& row : pool_->fetch_all(
             "SELECT s.product_id, s.location_id, s.quantity_on_hand, s.version, l.quantity AS "
             "last FROM stock_snapshots s JOIN inventory_ledger l ON l.id = "
             "s.last_ledger_entry_id ORDER BY s.product_id, s.location_id")) {
      out += row.text("quantity_on_hand") + " v" + std::to_string(row.i64("version")) + " last " +
             row.text("last") + "\n";
    }
    for (const auto& row :
         pool_->fetch_all("SELECT quantity, value FROM local_inbound_costs ORDER BY product_id")) {
      out += "kept " + row.text("quantity") + " " + row.text("value") + "\n";
    }
    return out;
  };

  prepare();
  std::vector<inv::MovementPosting> one_by_one;
  for (const auto& m : list()) one_by_one.push_back(post(m));
  const std::string expected = state();

  prepare();
  db::TransactionProvider provider(pool_);
  auto tx = provider.begin();
  const auto together = inv::post_movements(tx, list(), clock, SystemIdGenerator::instance());
  tx.commit();
  EXPECT_EQ(state(), expected);
  // The loop indexes both vectors, so a difference in length has to stop the test here.
  ASSERT_EQ(together.size(), one_by_one.size());
  for (std::size_t i = 0; i < together.size(); ++i) {
    EXPECT_EQ(together[i].balance_after, one_by_one[i].balance_after) << i;
    EXPECT_EQ(together[i].is_negative, one_by_one[i].is_negative) << i;
  }
  // 4 + 2 - 0.5 - 9 = -3.5: each result holds the balance right after its own movement, not the
  // final one of the list.
  EXPECT_EQ(together[3].balance_after, Decimal::parse_text("-3.5").value());
  EXPECT_TRUE(together[3].is_negative);
  // The first product's sums stay kept (carried past the inserts), with its
  // priced entries at both stores added: 4 x 10 + 2 x 12.5 - 0.5 x 12.5 + 3 x 10.
  const auto kept =
      pool_->fetch_one("SELECT quantity, value FROM local_inbound_costs WHERE product_id = $1",
                       {db::Value::text(item.to_string())});
  // 4 + 2 - 0.5 + 3 = 8.5; the sale of 9 has no part in the inbound sums.
  EXPECT_EQ(Decimal::parse_text(kept.text("quantity")).value(), Decimal::parse_text("8.5").value());
  EXPECT_EQ(Decimal::parse_text(kept.text("value")).value(), Decimal::parse_text("88.75").value());
}

TEST(LedgerFilter, GroupsTypesAndDates) {
  using ferrovane::domain::errors::InventoryError;
  using ferrovane::domain::inventory::LedgerFilter;
  using ferrovane::domain::inventory::parse_ledger_filter;
  using ferrovane::domain::shared::BusinessDate;
  const auto date = [](const char* text) { return BusinessDate::parse(text).value(); };
  struct Case {
    std::optional<std::string> type;
    std::optional<BusinessDate> from;
    std::optional<BusinessDate> to;
    std::string failure;  // empty: accepted
  };
  // The group word "transfer" is matched in lower case only, while a single type such as "SALE" is
  // also accepted in capitals. A range may be open at the start or cover one day, but may not end
  // before it begins.
  const std::vector<Case> cases = {
      {"transfer", {}, {}, ""},
      {"SALE", {}, {}, ""},
      {"transfer_out_reversal", {}, {}, ""},
      {"Transfer", {}, {}, "Invalid movement type for operation"},
      {"shipment", {}, {}, "Invalid movement type for operation"},
      {{}, date("2024-03-10"), date("2024-03-10"), ""},
      {{}, {}, date("2024-03-09"), ""},
      {{}, date("2024-03-10"), date("2024-03-09"), "Validation error: Invalid ledger date range"},
  };
  for (const auto& c : cases) {
    // Both outcomes are checked: a case that should fail but passes meets a non-empty text in the
    // try block, and one that should pass but throws meets an empty text in the handler.
    try {
      parse_ledger_filter(LedgerFilter{c.type, c.from, c.to});
      EXPECT_EQ(c.failure, "") << c.type.value_or("-");
    } catch (const InventoryError& e) {
      EXPECT_EQ(e.message(), c.failure) << c.type.value_or("-");
    }
  }
}

}  // namespace
