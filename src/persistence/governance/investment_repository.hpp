// The investments table, on the handle each operation is given, each read
// with its investor's name. Failures are GovernanceError: InvestmentNotFound
// for a missing or deleted row, Validation for a broken rule, an unreadable
// date or a refused change of its stored state, InvalidStatusTransition,
// Conflict "version mismatch", Repository with the database text (an
// investor, holder, class or user the tenant lacks arrives this way).
#pragma once

#include <vector>

#include "domain/governance/investment.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/executor.hpp"
#include "records/engine/text_writer.hpp"

namespace ferrovane::persistence::governance {

domain::governance::Investment investment_from_row(const db::Row& row);

class InvestmentRepository {
 public:
  explicit InvestmentRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // Draws the number, validates, inserts at version 0 and reads the row back.
  domain::governance::Investment create(db::Executor& tx,
                                        domain::governance::Investment investment) const;
  domain::governance::Investment find_by_id(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& id) const;
  // The list's reply: every live investment of the tenant, by number, its
  // record's text appended to `w` as its row is stepped (none is kept).
  void write_listed(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                    records::TextWriter& w) const;
  // The complete new state, its version the expected one: a draft stays a
  // draft, an active one changes only its end date, notes and equity fields,
  // closed and cancelled ones are refused.
  domain::governance::Investment update(db::Executor& tx,
                                        domain::governance::Investment investment) const;
  domain::governance::Investment set_status(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& id,
                                            domain::governance::InvestmentStatus status,
                                            std::int64_t expected_version) const;
  // Drafts only.
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

 private:
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::governance
