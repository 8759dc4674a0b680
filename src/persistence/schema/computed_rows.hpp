#pragma once
// Rows a device computes rather than a person types: the accrual run's
// ledger entries and its pool periods, the points an expiry run takes off
// each earn entry and what a device gives back of an expiry that took too
// much, and the money an investment's
// activation books (its principal entry, the finance transaction and its
// allocation, the equity issue), the commission entries a delivery, an
// order's completion, a sales return or a bad-debt write-off writes, and the
// stock movements a document's status change writes (a delivery's dispatch,
// a return's or a damage case's completion, a purchase order's receipt, a
// transfer's dispatch, receipt or cancellation, a stock take's completion, a
// production order's posting). Several devices may run the
// computation before each has the others' rows, so such a row takes an
// identity derived from what it is for (a plan and the period's start, a
// pool and the period's start, a pool period and the member's investment)
// instead of a random one: two devices computing the same period write the
// same row, the server keeps whichever arrives first, and the other device's
// create is the same change. The push then adopts the server's copy
// (desktop/sync/push) instead of leaving a conflict for a person to settle.
//
// A derived identity held by a deleted row (a period whose entry was deleted,
// so that the run computes it again) moves on to the next identity of the
// same purpose ("#1", "#2", ...): every device that holds the same rows picks
// the same one.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::schema {

// The synchronised tables whose computed rows carry a derived identity.
bool holds_computed_rows(std::string_view table) noexcept;

// The identity of a computed row of `table` for `purpose` in the workspace,
// and whether a live row holds it already (the row is written: it is not
// written twice). The identity is the first of the purpose's identities that
// no deleted row of the table holds. Throws db::Error.
struct ComputedRowSlot {
  domain::shared::Uuid id;
  bool written = false;
};
ComputedRowSlot computed_row_slot(db::Executor& tx, std::string_view table,
                                  const domain::shared::Uuid& tenant_id, std::string_view purpose);

// computed_row_slot for each of `purposes`, in their order: their first
// identities looked up together, in few statements, and a purpose whose first
// identity a deleted row holds gone through one by one. Throws db::Error.
std::vector<ComputedRowSlot> computed_row_slots(db::Executor& tx, std::string_view table,
                                                const domain::shared::Uuid& tenant_id,
                                                const std::vector<std::string>& purposes);

// The identity `purpose` gives a computed row of `table`, or none when a live
// row holds it already. Throws db::Error.
std::optional<domain::shared::Uuid> computed_row_id(db::Executor& tx, std::string_view table,
                                                    const domain::shared::Uuid& tenant_id,
                                                    std::string_view purpose);

// The live rows of `table` that hold one of `purpose`'s identities, in the
// order of the identities. Throws db::Error.
std::vector<domain::shared::Uuid> live_computed_rows(db::Executor& tx, std::string_view table,
                                                     const domain::shared::Uuid& tenant_id,
                                                     std::string_view purpose);

// Whether the record of `table` is a computed row: the table is one of them
// and the id is a derived (name-based) identity, never a random one.
bool is_computed_row(std::string_view table, const domain::shared::Uuid& id) noexcept;

// The purposes of the accrual run's rows.
std::string plan_accrual_purpose(const domain::shared::Uuid& plan_id,
                                 std::string_view period_start);
std::string pool_period_purpose(const domain::shared::Uuid& pool_id, std::string_view period_start);
std::string pool_allocation_purpose(const domain::shared::Uuid& period_id,
                                    const domain::shared::Uuid& investment_id);
// The activation's rows: the principal entry of an investment, and the rows
// that follow from that entry (its transaction, the transaction's allocation
// and the equity issue), so that a principal entry computed again after a
// delete takes new rows along with it.
std::string principal_purpose(const domain::shared::Uuid& investment_id);
// The expiry of one earn entry's points: one expiry entry per earn entry,
// whichever device runs the expiry.
std::string points_expiry_purpose(const domain::shared::Uuid& earn_entry_id);
// A return of points an expiry took beyond what it should have: the
// `number`th (from 0) of the expiry's returns.
std::string points_expiry_return_purpose(const domain::shared::Uuid& expiry_id, std::size_t number);
std::string principal_money_purpose(const domain::shared::Uuid& entry_id);
// A salesman assignment's commission entries: what one delivery earned,
// what the order's completion earned (a fixed amount), what one sales
// return takes back, and what the order's bad-debt write-off takes back.
std::string commission_delivery_purpose(const domain::shared::Uuid& assignment_id,
                                        const domain::shared::Uuid& delivery_id);
std::string commission_order_purpose(const domain::shared::Uuid& assignment_id);
std::string commission_return_purpose(const domain::shared::Uuid& return_id,
                                      const domain::shared::Uuid& assignment_id);
std::string commission_bad_debt_purpose(const domain::shared::Uuid& assignment_id);
// The stock movements of the status changes a document makes once: one per
// document line (for a production order's output, the order itself; for
// the reversal a cancellation posts, the movement it reverses).
enum class StockEvent : unsigned char {
  SalesReturnRestock,
  PurchaseReturnClose,
  DamageCaseCompletion,
  TransferDispatch,
  TransferReceipt,
  TransferCancellation,
  StockTakeCompletion,
  ProductionInput,
  ProductionOutput,
  ProductionCancellation,
  DeliveryDispatch,
};
std::string stock_movement_purpose(StockEvent event, const domain::shared::Uuid& line_id);
// A purchase order line's receipt taking it from `received_before` to
// `received_after` (decimal texts): a line is received in several steps, and
// its received quantity only grows through them.
std::string purchase_receipt_purpose(const domain::shared::Uuid& order_item_id,
                                     std::string_view received_before,
                                     std::string_view received_after);

// The money a document's status change books, which the document's status
// allows once.
// The credit note a sales return's completion posts.
std::string sales_return_credit_purpose(const domain::shared::Uuid& return_id);
// The supplier's transaction a damage case's completion posts, and its
// allocation to the purchase order.
std::string damage_case_money_purpose(const domain::shared::Uuid& case_id);
std::string damage_case_allocation_purpose(const domain::shared::Uuid& case_id);
// The transaction that mirrors an expense's payment, and its allocation to
// what the expense settles.
std::string expense_payment_purpose(const domain::shared::Uuid& expense_id);
std::string expense_payment_allocation_purpose(const domain::shared::Uuid& transaction_id,
                                               std::string_view applies_to_type,
                                               const domain::shared::Uuid& applies_to_id);
// The expense a payroll run's payment books, and what one of its items
// recovers of one advance.
std::string payroll_expense_purpose(const domain::shared::Uuid& run_id);
std::string payroll_recovery_purpose(const domain::shared::Uuid& item_id,
                                     const domain::shared::Uuid& advance_id);
// The category of a code the postings create when the workspace has none
// (the payroll, salary-advance and freight categories).
std::string expense_category_purpose(std::string_view code);

}  // namespace ferrovane::persistence::schema
