/*
 * Copies domain expenses and categories field by field into their records, with no checks or
 * computed values.
 */
#include "records/finance/expense_records.hpp"

namespace ferrovane::records::finance {

// Assignment by name means that a field added to ExpenseRecord but forgotten here still compiles
// and goes out with its default, such as an empty optional.
ExpenseRecord to_dto(const domain::finance::Expense& e) {
  ExpenseRecord r;
  r.id = e.id;
  r.expense_number = e.expense_number;
  r.expense_date = e.expense_date;
  r.location_id = e.location_id;
  r.category_id = e.category_id;
  r.category_name = e.category_name;
  r.payee_name = e.payee_name;
  r.payer_name = e.payer_name;
  r.description = e.description;
  r.subtotal_amount = e.subtotal_amount;
  r.tax_amount = e.tax_amount;
  r.total_amount = e.total_amount;
  r.paid_amount = e.paid_amount;
  r.status = e.status;
  r.payment_method = e.payment_method;
  r.paid_at = e.paid_at;
  r.notes = e.notes;
  r.created_by = e.created_by;
  r.approved_by = e.approved_by;
  r.approved_at = e.approved_at;
  r.source_document_type = e.source_document_type;
  r.source_document_id = e.source_document_id;
  r.version = e.version;
  r.created_at = e.created_at;
  r.updated_at = e.updated_at;
  return r;
}

ExpenseCategoryRecord to_dto(const domain::finance::ExpenseCategory& c) {
  // The values are matched by position: code and name stand next to each other, so their order
  // must follow the struct's.
  return ExpenseCategoryRecord{c.id,      c.code,       c.name,      c.status,
                               c.version, c.created_at, c.updated_at};
}

}  // namespace ferrovane::records::finance
