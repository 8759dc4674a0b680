#include "persistence/governance/investment_ledger_repository.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/business_date.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/governance/governance_values.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::governance {

namespace {

using domain::errors::GovernanceError;
using domain::governance::InvestmentLedgerEntry;
using domain::shared::Uuid;

std::string ledger_date(std::string_view field, const std::string& text) {
  const auto parsed = domain::shared::BusinessDate::parse(text);
  if (!parsed)
    throw GovernanceError(
        GovernanceError::Variant::Validation,
        "InvestmentLedgerEntry." + std::string(field) + ": " + std::string(parsed.error()));
  return parsed.value().to_text();
}

db::Value ledger_date_or_null(db::BackendKind b, const std::optional<std::string>& text) {
  return text ? db::date_text_value(b, *text) : db::Value::null(db::ValueKind::date);
}

}  // namespace

InvestmentLedgerEntry ledger_entry_from_row(const db::Row& row) {
  InvestmentLedgerEntry e;
  e.id = db::uuid_column(row, "id");
  e.tenant_id = db::uuid_column(row, "tenant_id");
  e.investment_id = db::uuid_column(row, "investment_id");
  e.entry_type = domain::governance::ledger::type_from_text(row.text("entry_type"));
  e.entry_date = db::date_column(row, "entry_date");
  if (!row.is_null("period_start")) e.period_start = db::date_column(row, "period_start");
  if (!row.is_null("period_end")) e.period_end = db::date_column(row, "period_end");
  e.amount = decimal_at(row, "amount");
  if (auto method = row.optional_text("settlement_method"))
    e.settlement_method = domain::governance::ledger::method_from_text(*method);
  e.reference_type = row.optional_text("reference_type");
  e.reference_id = db::optional_uuid_column(row, "reference_id");
  e.notes = row.optional_text("notes");
  e.created_by = db::uuid_column(row, "created_by");
  e.version = row.i64("version");
  e.deleted_at = optional_stamp_at(row, "deleted_at");
  e.created_at = stamp_at(row, "created_at");
  e.updated_at = stamp_at(row, "updated_at");
  return e;
}

InvestmentLedgerEntry InvestmentLedgerRepository::create(db::Executor& tx,
                                                         InvestmentLedgerEntry e) const {
  static const std::string sql =
      "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
      "entry_date, period_start, period_end, amount, settlement_method, reference_type, "
      "reference_id, notes, created_by, version, deleted_at, created_at, updated_at) VALUES ($1, "
      "$2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17)";
  e.amount = stored_decimal(e.amount);
  if (e.amount.is_zero())
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("validation failed: amount must be non-zero"));
  e.entry_date = ledger_date("entry_date", e.entry_date);
  if (e.period_start) e.period_start = ledger_date("period_start", *e.period_start);
  if (e.period_end) e.period_end = ledger_date("period_end", *e.period_end);
  e.version = 0;
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    tx.execute(
        sql,
        {db::uuid_value(b, e.id), db::uuid_value(b, e.tenant_id),
         db::uuid_value(b, e.investment_id), db::Value::text(std::string(text_of(e.entry_type))),
         db::date_text_value(b, e.entry_date), ledger_date_or_null(b, e.period_start),
         ledger_date_or_null(b, e.period_end), decimal_value(e.amount),
         e.settlement_method ? db::Value::text(std::string(text_of(*e.settlement_method)))
                             : db::Value::null(db::ValueKind::text),
         text_or_null(e.reference_type), db::optional_uuid_value(b, e.reference_id),
         text_or_null(e.notes), db::uuid_value(b, e.created_by), db::Value::i64(0),
         optional_stamp_value(b, e.deleted_at), stamp_value(b, e.created_at),
         stamp_value(b, e.updated_at)});
  });
  return e;
}

std::vector<InvestmentLedgerEntry> InvestmentLedgerRepository::list_by_investment(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& investment_id) const {
  static const std::string sql =
      "SELECT * FROM investment_ledger_entries WHERE tenant_id = $1 AND investment_id = $2 AND "
      "deleted_at IS NULL";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    std::vector<InvestmentLedgerEntry> out;
    for (const auto& row :
         tx.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, investment_id)}))
      out.push_back(ledger_entry_from_row(row));
    return out;
  });
}

}  // namespace ferrovane::persistence::governance
