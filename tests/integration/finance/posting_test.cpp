// The posting services inside a caller's transaction on a real SQLCipher
// file: the expense's mirror transaction, the charge expenses of a sales
// order, the salary-advance expense, and the category made on first use.
#include <memory>

#include "application/finance/services/posting.hpp"
#include "domain/errors/area_errors.hpp"
#include "finance_fixture.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/trading/order_payment.hpp"

namespace ferrovane::testing {
namespace {

namespace df = domain::finance;
namespace fs = application::finance::services;
using domain::errors::FinanceError;
using domain::errors::HrError;
using domain::errors::TradingError;
using domain::shared::Decimal;
using records::trading::BilledTo;
using records::trading::SalesOrderChargeRecord;

// The helpers here give each test a short committed transaction over the fixture's pool, so what
// one step writes is what the next step reads. The tests call the posting functions directly with
// a hand-built PostingContext, then compare rows through SQL strings that carry the version, so a
// needless write shows up as a raised number.
class FinancePosting : public FinanceCommands {
 protected:
  // Members are built in declaration order, so the clock has to stand above the repositories that
  // are constructed with it.
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_ = domain::shared::SystemIdGenerator::instance();
  persistence::finance::TransactionRepository transactions_{clock_};
  persistence::finance::ExpenseRepository expenses_{clock_};
  persistence::finance::ExpenseCategoryRepository categories_{clock_};

  // Runs `body(context)` in one committed transaction.
  template <class Body>
  auto in_tx(Body&& body) {
    // The commit is reached only when the body returns. An exception leaves the function before
    // it, which the refusal tests rely on when they count rows afterwards.
    persistence::db::TransactionProvider provider(pool_);
    auto tx = provider.begin();
    const fs::PostingContext c{tx, transactions_, expenses_, categories_, clock_, ids_};
    // A void result cannot be held in a variable, so the two kinds of body need separate branches;
    // both commit after the body has run.
    if constexpr (std::is_void_v<decltype(body(c))>) {
      body(c);
      tx.commit();
    } else {
      // The result is taken into a local before the commit, so the caller receives it only once
      // the commit has gone through.
      auto out = body(c);
      tx.commit();
      return out;
    }
  }

  // Reads in a transaction of its own, so a test must call it again after each change: an Expense
  // loaded earlier keeps its old status, version and paid amount.
  df::Expense load(const std::string& id) {
    return in_tx([&](const fs::PostingContext& c) {
      return expenses_.find_by_id(c.tx, tenant, Uuid::parse(id).value());
    });
  }
  // Joins the mirrors of all expenses into one string, such as "out posted 250 bank v0". COALESCE
  // matters because in SQL a NULL method would turn the whole concatenation NULL, and group_concat
  // would then leave that row out.
  std::string mirrors() {
    return column(
        "SELECT group_concat(tx_type || ' ' || status || ' ' || CAST(amount AS TEXT) || ' ' || "
        "COALESCE(method, '-') || ' v' || version, '; ') AS v FROM transactions WHERE "
        "reference_type = 'expense'");
  }
};

TEST_F(FinancePosting, APaidExpenseIsMirroredOnceAndItsCancellationReversesTheMirror) {
  const std::string id = expense("250");
  // Puts the expense straight into the paid state by SQL, which by itself creates no mirror; the
  // sync calls below do that. The blank description lets the notes check show that blanks are not
  // copied into the mirror's text.
  exec(
      "UPDATE expenses SET status = 'paid', payment_method = 'bank', description = '  ', "
      "paid_at = '2026-02-03T10:00:00+00:00' WHERE id = $1",
      {id});
  // The second pass finds the mirror of the first and changes nothing, hence a single row still at
  // v0.
  for (int i = 0; i < 2; ++i) {
    const df::Expense e = load(id);
    in_tx([&](const fs::PostingContext& c) {
      fs::sync_expense_transaction(c, tenant, user, e, std::nullopt);
    });
  }
  EXPECT_EQ(mirrors(), "out posted 250 bank v0");
  const df::Expense paid = load(id);
  EXPECT_EQ(
      column("SELECT notes || ' | ' || tx_date || ' | ' || party_type AS v FROM transactions"),
      *paid.expense_number + ": Landlord (auto_from_expense:" + *paid.expense_number +
          ") | 2026-02-03 | other");
  // The mirror counts as the expense's payment.
  EXPECT_EQ(paid.paid_amount, Decimal(250));

  // A payroll target is appended once.
  const fs::AllocationTarget run{"payroll", Uuid::new_v4()};
  // The first pass adds the allocation and moves the mirror from v0 to v1. The second finds the
  // target already there, so the version stays at 1 and one allocation row remains.
  for (int i = 0; i < 2; ++i) {
    const df::Expense e = load(id);
    in_tx([&](const fs::PostingContext& c) {
      fs::sync_expense_transaction(c, tenant, user, e, run);
    });
  }
  EXPECT_EQ(mirrors(), "out posted 250 bank v1");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transaction_allocations WHERE applies_to_type = "
                  "'payroll' AND deleted_at IS NULL"),
            1);

  // Cancelling keeps the mirror row and its amount of 250 but turns its status to reversed at v2.
  // A reversed mirror no longer counts as payment, so the paid amount falls back to 0.
  exec("UPDATE expenses SET status = 'cancelled' WHERE id = $1", {id});
  const df::Expense cancelled = load(id);
  in_tx([&](const fs::PostingContext& c) {
    fs::sync_expense_transaction(c, tenant, user, cancelled, std::nullopt);
  });
  EXPECT_EQ(mirrors(), "out reversed 250 bank v2");
  EXPECT_EQ(load(id).paid_amount, Decimal(0));

  // A paid expense of nothing writes nothing.
  const std::string zero = expense("0");
  exec("UPDATE expenses SET status = 'paid' WHERE id = $1", {zero});
  const df::Expense nothing = load(zero);
  // The amount check throws before anything is committed, so the only transaction left is the
  // reversed one from above.
  try {
    in_tx([&](const fs::PostingContext& c) {
      fs::sync_expense_transaction(c, tenant, user, nothing, std::nullopt);
    });
    FAIL() << "a paid expense of 0 was mirrored";
  } catch (const FinanceError& e) {
    EXPECT_EQ(e.message(),
              "validation error: validation failed: transaction amount must be greater than zero");
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), 1);
}

// Follows one charge through the life of its expense: created, left alone when equal, updated in
// place, soft-deleted when the customer is billed, and locked once approved.
TEST_F(FinancePosting, CompanyChargesKeepOneDraftExpenseAtStoredPrecision) {
  const std::string freight = category("DELIVERY_FREIGHT", "Freight");
  SalesOrderChargeRecord charge;
  charge.id = Uuid::new_v4();
  charge.charge_kind = domain::shared::ChargeKind::Delivery;
  charge.label = std::string("DEL-7");
  charge.billed_to = BilledTo::Company;
  charge.amount = Decimal(10) / Decimal(3);  // a third of ten, more places than any column keeps
  // The charge list holds what the order has now, while `removed` names charges taken off it; each
  // call is its own committed transaction.
  const auto sync = [&](const std::vector<SalesOrderChargeRecord>& charges,
                        const std::vector<Uuid>& removed = {}) {
    in_tx([&](const fs::PostingContext& c) {
      fs::sync_charge_expenses(c, tenant, user, charges, removed, Uuid::parse(branch_a).value());
    });
  };
  // Soft-deleted rows are not filtered out. The last figure is 0 for a live row and 1 for a
  // deleted one, so deletion can be seen together with the version.
  const auto charge_expense = [&] {
    return column(
        "SELECT status || ' ' || CAST(subtotal_amount AS TEXT) || ' ' || CAST(tax_amount AS TEXT) "
        "|| "
        "' ' || CAST(total_amount AS TEXT) || "
        "' ' || payee_name || ' ' || description || ' v' || version || ' ' || "
        "(deleted_at IS NOT NULL) AS v FROM expenses WHERE source_document_id = $1",
        {charge.id.to_string()});
  };
  sync({charge});
  sync({charge});  // equal once rounded as stored: nothing written
  EXPECT_EQ(charge_expense(),
            "draft 3.3333 0 3.3333 Delivery Transporter delivery charge (DEL-7) v0 0");
  // The category made at the start is reused, as its code already exists.
  EXPECT_EQ(column("SELECT category_id AS v FROM expenses"), freight);
  EXPECT_TRUE(column("SELECT notes AS v FROM expenses")
                  .starts_with("auto_from_sales_order_charge:" + charge.id.to_string()));

  // A real change of amount updates the same draft, taking it from v0 to v1.
  charge.amount = Decimal(300);
  sync({charge});
  EXPECT_EQ(charge_expense(), "draft 300 0 300 Delivery Transporter delivery charge (DEL-7) v1 0");
  // When the customer pays, the company has no cost to book: the draft keeps its 300 but is marked
  // deleted at v2.
  charge.billed_to = BilledTo::Customer;
  sync({charge});
  EXPECT_EQ(charge_expense(), "draft 300 0 300 Delivery Transporter delivery charge (DEL-7) v2 1");

  // Once finance owns it, removing the charge is refused.
  charge.billed_to = BilledTo::Company;
  sync({charge});
  // The deleted_at condition restricts the approval to the live expense, leaving a soft-deleted
  // row for the same charge as it was.
  exec(
      "UPDATE expenses SET status = 'approved' WHERE source_document_id = $1 AND deleted_at IS "
      "NULL",
      {charge.id.to_string()});
  try {
    // The charge is absent from the current list and named as removed, which takes the removal
    // path rather than the update path.
    sync({}, {charge.id});
    FAIL() << "a finance-owned expense was removed";
  } catch (const TradingError& e) {
    EXPECT_TRUE(e.message().ends_with(" is approved; reverse it before removing the charge"))
        << e.message();
  }
  // Round-off charges never produce expenses; without the category a company
  // charge makes it (active, "Delivery Freight") and books its expense there.
  exec("DELETE FROM expenses");
  // Expenses point to their category, so they are deleted first. This also clears the approved
  // expense, letting the charge be booked again from nothing.
  exec("DELETE FROM expense_categories");
  // The copy stays billed to the company, so its kind is the only reason left for it to produce no
  // expense.
  SalesOrderChargeRecord round_off = charge;
  round_off.id = Uuid::new_v4();
  round_off.charge_kind = domain::shared::ChargeKind::RoundOff;
  sync({round_off});
  // The skipped charge must not create the category either, so the category is made only when an
  // expense needs it.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expense_categories"), 0);
  sync({charge});
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expense_categories WHERE code = 'DELIVERY_FREIGHT' "
                  "AND name = 'Delivery Freight' AND status = 'active'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses e JOIN expense_categories c ON c.id = "
                  "e.category_id WHERE c.code = 'DELIVERY_FREIGHT'"),
            1);
}

// Text after a colon becomes the payee and text before it goes in brackets: "Truck: Karim" gives
// "Karim" and "delivery charge (Truck) - Karim". With nothing after the colon, or a blank or
// absent label, the payee falls back to a default for the charge kind. A plain label is taken
// either as a reference, like "SO-12", or as a name, like "Porter".
TEST_F(FinancePosting, ChargeLabelsNameThePayee) {
  using K = domain::shared::ChargeKind;
  const std::vector<std::tuple<std::optional<std::string>, K, std::string, std::string>> cases = {
      {std::nullopt, K::Shipping, "Shipping Carrier", "shipping charge"},
      {std::string("  "), K::Other, "Service Provider", "other charge"},
      {std::string("Truck: Karim"), K::Delivery, "Karim", "delivery charge (Truck) - Karim"},
      {std::string("Truck:"), K::Loading, "Delivery Transporter", "loading charge (Truck)"},
      {std::string("SO-12"), K::Unloading, "Delivery Transporter", "unloading charge (SO-12)"},
      {std::string("Porter"), K::Loading, "Porter", "loading charge - Porter"},
  };
  for (const auto& [label, kind, payee, description] : cases) {
    EXPECT_EQ(fs::party_label(label, kind), std::make_pair(payee, description));
  }
}

TEST_F(FinancePosting, AnAdvanceIsAPaidExpenseWithItsMirrorAndCancelsWithIt) {
  // The method is given as "  Bank " here and "CASH" below; both are stored in normal form, so
  // surrounding spaces and letter case do not matter.
  const Uuid first = in_tx([&](const fs::PostingContext& c) {
    return fs::post_advance_expense(c, tenant, user, Decimal(1500), "ADV-1", std::string("Ali"),
                                    "  Bank ", "2026-02-01");
  });
  in_tx([&](const fs::PostingContext& c) {
    fs::post_advance_expense(c, tenant, user, Decimal(20), "ADV-2", std::nullopt, "CASH",
                             "2026-02-02");
  });
  // Two advances share one category: the first call creates it and the second finds it.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expense_categories WHERE code = 'SAL-ADV' AND name "
                  "= 'Salary Advance'"),
            1);
  const df::Expense e = load(first.to_string());
  EXPECT_EQ(e.status, df::ExpenseStatus::Paid);
  EXPECT_EQ(e.payment_method, domain::shared::TxPaymentMethod::Bank);
  EXPECT_EQ(e.description, "Salary Advance ADV-1");
  EXPECT_EQ(e.notes, "auto_from_salary_advance:ADV-1");
  // The paid amount comes from the mirror, so 1500 here shows that expense and transaction were
  // posted together.
  EXPECT_EQ(e.paid_amount, Decimal(1500));
  EXPECT_EQ(mirrors(), "out posted 1500 bank v0; out posted 20 cash v0");

  // The second cancel finds the expense already cancelled and writes nothing, so expense and
  // mirror both stay at version 1. The other advance is untouched.
  for (int i = 0; i < 2; ++i) {
    in_tx([&](const fs::PostingContext& c) { fs::cancel_advance_expense(c, tenant, first); });
  }
  EXPECT_EQ(load(first.to_string()).status, df::ExpenseStatus::Cancelled);
  EXPECT_EQ(load(first.to_string()).version, 1);
  EXPECT_EQ(mirrors(), "out reversed 1500 bank v1; out posted 20 cash v0");
  // An expense that never existed: nothing to do.
  in_tx(
      [&](const fs::PostingContext& c) { fs::cancel_advance_expense(c, tenant, Uuid::new_v4()); });
  // The negative amount is stopped by the expense's own validation, ahead of the mirror's "greater
  // than zero" rule, and reaches the caller as an HrError with the inner message kept.
  try {
    in_tx([&](const fs::PostingContext& c) {
      fs::post_advance_expense(c, tenant, user, Decimal(-1), "ADV-3", std::nullopt, "cash",
                               "2026-02-02");
    });
    FAIL() << "a negative advance was posted";
  } catch (const HrError& refused) {
    EXPECT_EQ(refused.message(),
              "repository error: validation error: validation failed: subtotal and tax must be "
              "non-negative");
  }
}

// Money paid is dated on the workspace's business day (Karachi here, five
// hours ahead of UTC, its midnight at 19:00 UTC): an expense paid at 23:59:59
// or 00:24 Karachi time, one paid with no time of its own as the clock reads
// either side of that midnight, and a salary advance paid either side of it.
TEST_F(FinancePosting, MoneyPaidIsDatedOnTheWorkspacesBusinessDay) {
  using domain::shared::Timestamp;
  const Timestamp before_midnight = Timestamp::from_utc(2026, 2, 3, 18, 59, 59);
  const Timestamp after_midnight = Timestamp::from_utc(2026, 2, 3, 19, 24);
  // Only the context carries this clock; the repositories still hold the fixture's system clock.
  // The expected days therefore depend on the posting code reading the time from the context.
  domain::shared::ManualClock clock(before_midnight);
  const auto posted = [&](auto&& body) {
    persistence::db::TransactionProvider provider(pool_);
    auto tx = provider.begin();
    const fs::PostingContext c{tx, transactions_, expenses_, categories_, clock, ids_};
    body(c);
    tx.commit();
  };
  // A mirror refers to its expense by reference_id, so the expense id is enough to find the date.
  const auto date_of = [&](const std::string& reference) {
    return column("SELECT tx_date AS v FROM transactions WHERE reference_id = $1", {reference});
  };
  // In the two cases with a paid time, the clock is set on the other side of midnight. Code that
  // dated by the clock instead of paid_at would then give the wrong day.
  struct Case {
    const char* name;
    std::optional<Timestamp> paid_at;
    Timestamp clock;
    const char* day;
  };
  for (const auto& [name, paid_at, now, day] : {
           Case{"paid at 23:59:59", before_midnight, after_midnight, "2026-02-03"},
           Case{"paid at 00:24", after_midnight, before_midnight, "2026-02-04"},
           Case{"paid now, before midnight", std::nullopt, before_midnight, "2026-02-03"},
           Case{"paid now, after midnight", std::nullopt, after_midnight, "2026-02-04"},
       }) {
    SCOPED_TRACE(name);
    const std::string id = expense("6500");
    exec("UPDATE expenses SET status = 'paid', payment_method = 'cash', paid_at = $2 WHERE id = $1",
         {id, paid_at ? paid_at->to_rfc3339() : std::string()});
    // The paid time has to be NULL before the expense is loaded, so that the posting falls back to
    // the clock.
    if (!paid_at) exec("UPDATE expenses SET paid_at = NULL WHERE id = $1", {id});
    clock.set(now);
    const df::Expense e = load(id);
    posted([&](const fs::PostingContext& c) {
      fs::sync_expense_transaction(c, tenant, user, e, std::nullopt);
    });
    EXPECT_EQ(date_of(id), day);
  }
  // The date argument is 2026-02-03 in both rounds, yet the second mirror is dated 2026-02-04: the
  // transaction's day follows the clock, not that argument.
  for (const auto& [now, day] :
       {std::pair{before_midnight, "2026-02-03"}, std::pair{after_midnight, "2026-02-04"}}) {
    clock.set(now);
    // Declared outside the lambda because `posted` discards what its body returns.
    Uuid advance;
    posted([&](const fs::PostingContext& c) {
      advance = fs::post_advance_expense(c, tenant, user, Decimal(1500), "ADV-" + std::string(day),
                                         std::string("Ali"), "cash", "2026-02-03");
    });
    EXPECT_EQ(date_of(advance.to_string()), day);
  }
}

// The match is on code alone: the renamed, inactive PAYROLL row is returned as it is, with no
// second one made. Lower-case "payroll" is a different code and gets its own row, which makes two.
TEST_F(FinancePosting, EnsureExpenseCategoryFindsByExactCodeWhateverItsStatus) {
  const std::string payroll = category("PAYROLL", "Wages (renamed)");
  exec("UPDATE expense_categories SET status = 'inactive'");
  const auto id = in_tx([&](const fs::PostingContext& c) {
    return fs::ensure_expense_category(c, tenant, "PAYROLL", "Payroll");
  });
  EXPECT_EQ(id.to_string(), payroll);
  in_tx([&](const fs::PostingContext& c) {
    return fs::ensure_expense_category(c, tenant, "payroll", "Payroll");
  });
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expense_categories"), 2);
}

TEST_F(FinancePosting, AnOrderWhoseTotalGrewTakesUpTheFreeRemaindersOfItsPaymentsOldestFirst) {
  namespace op = persistence::trading::order_payment;
  using persistence::trading::PaidOrder;
  const std::string buyer = customer("Amna")["id"];
  const std::string so = order(buyer, branch_a, "100");
  const std::string other = order(buyer, branch_a, "1000");
  // An older receipt of 120 (100 to the order, 5 elsewhere) and a newer one of 50 (10 to it).
  json older = receipt(
      buyer, "120", {allocation("sales_order", so, "90"), allocation("sales_order", other, "5")});
  // Dated back so that this receipt comes first in the oldest-first order. Its free part is 120 -
  // 90 - 5 = 25.
  older["txDate"] = "2026-01-05";
  ok("finance_create_transaction", {{"req", older}});
  ok("finance_create_transaction",
     {{"req", receipt(buyer, "50", {allocation("sales_order", so, "10")})}});
  // The total is changed directly in the table, so no allocation moves until the refit runs. The
  // returned figure is the amount newly allocated to the order.
  const auto refit = [&](const char* total) {
    exec("UPDATE sales_orders SET total_amount = $1 WHERE id = $2", {total, so});
    return in_tx([&](const fs::PostingContext& c) {
      return op::refit_order_allocations(c.tx, tenant, Uuid::parse(so).value(), PaidOrder::Sales,
                                         clock_);
    });
  };
  // Sorting inside the subquery puts the older receipt's amount first. One figure per receipt also
  // shows that a refit raises the existing allocation instead of adding a row.
  const auto allocated = [&] {
    return column(
        "SELECT group_concat(CAST(ta.amount AS TEXT), ' ') AS v FROM (SELECT ta.amount FROM "
        "transaction_allocations ta JOIN transactions t ON t.id = ta.transaction_id WHERE "
        "ta.applies_to_id = $1 ORDER BY t.tx_date) ta",
        {so});
  };
  // 100 is already allocated against a total of 90, so there is no room to fill and the result is
  // 0, not -10.
  EXPECT_EQ(refit("90"), Decimal(0));  // lowered: nothing is taken back
  EXPECT_EQ(allocated(), "90 10");
  EXPECT_EQ(refit("120"), Decimal(20));  // room 20, all from the older receipt's free 25
  EXPECT_EQ(allocated(), "110 10");
  // Room is 200 - 120 = 80, but only 5 + 40 = 45 is free, so the order ends with 165 allocated and
  // 35 still open.
  EXPECT_EQ(refit("200"), Decimal(45));  // the older's last 5, then the newer's free 40
  EXPECT_EQ(allocated(), "115 50");
  // The refitted allocations, 165 against 200, must also pass the separate limit check on the
  // order.
  EXPECT_NO_THROW(in_tx([&](const fs::PostingContext& c) {
    op::check_allocation_within_total(c.tx, PaidOrder::Sales, tenant, Uuid::parse(so).value());
  }));
}

}  // namespace
}  // namespace ferrovane::testing
