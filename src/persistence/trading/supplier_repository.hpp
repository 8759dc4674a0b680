// The suppliers table: the same shape as the customers table
// (customer_repository.hpp), with these differences: a unique violation is
// DuplicateSupplierCode carrying the code concerned (the drawn code on
// insert, the record's code on update); update stamps updated_at itself and
// rewrites created_at from the record; a soft delete touches only a live row,
// so deleting twice keeps the first deletion time; the address is absent when
// line 1 and city are both NULL.
#pragma once

#include <optional>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/trading/party_records.hpp"

namespace ferrovane::persistence::trading {

using domain::shared::Uuid;
using records::trading::SupplierFilter;
using records::trading::SupplierRecord;

SupplierRecord supplier_from_row(const db::Row& row, const domain::shared::Decimal& balance);

class SupplierRepository {
 public:
  SupplierRepository(db::Executor& shared_db, const domain::shared::Clock& clock)
      : db_(shared_db), clock_(clock) {}

  // SupplierNotFound when no live row has the id.
  SupplierRecord find_by_id(const Uuid& tenant_id, const Uuid& id,
                            const std::optional<Uuid>& location) const;
  // Most recently updated first (then by id), narrowed by status and search
  // (name, code, phone, mobile, e-mail, contact person), and cut to the
  // filter's page of page_size rows (page 0 reads as 1; page_size 0: every
  // row). Balances read for the page's suppliers only.
  std::vector<SupplierRecord> list(const Uuid& tenant_id, const SupplierFilter& filter,
                                   const std::optional<Uuid>& location) const;
  std::string create(db::Executor& tx, const SupplierRecord& supplier) const;
  // Conflict "Supplier <id> was modified by another user; please reload and retry".
  void update(db::Executor& tx, const SupplierRecord& supplier) const;
  // Purchase orders, purchase returns, damage cases, financial transactions.
  bool has_documents(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) const;
  void soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::trading
