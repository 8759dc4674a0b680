/*
 * Runs the customer and supplier use cases: read, list, create, update and delete. Each one checks
 * its permission before touching any data. The writing ones then open a transaction, change the
 * party, add an audit entry and commit, in that order, so the change and its audit entry are
 * committed together. Create and update read the party again after the commit and return that
 * record, while remove returns the ids of the finance transactions deleted with the party. The
 * helpers at the top turn access, foundation and database errors into TradingError, so callers
 * have one error type to handle for those steps.
 */
#include "application/trading/parties.hpp"

#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/trading/party.hpp"
#include "persistence/db/error.hpp"
#include "persistence/finance/party_transactions.hpp"
#include "records/record.hpp"

namespace ferrovane::application::trading {

using domain::shared::Uuid;
namespace rt = records::trading;

namespace {

using domain::errors::AccessError;
using domain::errors::ApplicationError;
using domain::errors::FoundationError;
using domain::errors::TradingError;
using domain::foundation::AuditLogEntry;
using persistence::db::Transaction;

// Refusal is signalled by the AccessError that check throws, so a normal return means the
// permission is held. Call it first in every use case.
void require(const TradingServices& s, std::string_view code) {
  try {
    s.check(code);
  } catch (const AccessError& e) {
    throw TradingError::from(e);
  }
}

Transaction begin(const TradingServices& s) {
  try {
    return s.transactions.begin();
  } catch (const FoundationError& e) {
    throw TradingError::from(e);
  }
}

// Writes through the caller's transaction and must run before commit_party. If the insert fails,
// the exception leaves the use case before the commit is reached.
void audit(const TradingServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string action, std::string resource_type, const Uuid& resource_id,
           std::optional<nlohmann::json> before, std::optional<nlohmann::json> after) {
  try {
    s.audit.insert(tx, AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, std::move(action),
                                             std::move(resource_type), resource_id,
                                             std::move(before), std::move(after)));
  } catch (const FoundationError& e) {
    throw TradingError::from(e);
  }
}

// A commit can fail even after every statement succeeded, so its database error is translated here
// as well, keeping the database's text.
void commit_party(Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw TradingError(TradingError::Variant::Repository, std::string(e.what()));
  }
}

TradingError validation(std::string text) {
  return TradingError(TradingError::Variant::Validation, std::move(text));
}

// The party's opening-balance and manual-charge transactions leave with it.
std::vector<Uuid> delete_party_transactions(const TradingServices& s, Transaction& tx,
                                            const Uuid& tenant_id, std::string_view type,
                                            const Uuid& id) {
  std::vector<Uuid> ids;
  try {
    for (const auto& t :
         persistence::finance::soft_delete_by_party(tx, tenant_id, type, id, s.clock)) {
      ids.push_back(t.id);
    }
  } catch (const persistence::db::Error& e) {
    // The text is first passed through FinanceError, so the message carries that type's wording
    // although a TradingError is thrown.
    throw TradingError(TradingError::Variant::Repository,
                       domain::errors::FinanceError(
                           domain::errors::FinanceError::Variant::Repository, std::string(e.what()))
                           .message());
  }
  return ids;
}

}  // namespace

namespace customers {

// The optional location goes to the repository as given. The use cases that write pass none when
// they read a party back.
rt::CustomerRecord get(const TradingServices& s, const Uuid& tenant_id, const Uuid& id,
                       const std::optional<Uuid>& location) {
  require(s, kRead);
  return s.customers.find_by_id(tenant_id, id, location);
}

std::vector<rt::CustomerRecord> list(const TradingServices& s, const Uuid& tenant_id,
                                     const rt::CustomerFilter& filter,
                                     const std::optional<Uuid>& location) {
  require(s, kList);
  return s.customers.list(tenant_id, filter, location);
}

// Takes the same permission and filter as list but hands the rows to the writer instead of
// returning them. Keep the two checks alike, or the same data would be reachable under different
// permissions.
void write_list(const TradingServices& s, const Uuid& tenant_id, const rt::CustomerFilter& filter,
                const std::optional<Uuid>& location, records::TextWriter& w) {
  require(s, kList);
  s.customers.write_listed(tenant_id, filter, location, w);
}

rt::CustomerRecord create(const TradingServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const rt::CreateCustomerRequest& request) {
  require(s, kCreate);
  // The clock is read once, so a new customer has identical created_at and updated_at values.
  const auto now = s.clock.now();
  rt::CustomerRecord c;
  // The id is made here, before the insert, so the audit entry and the final read can both refer
  // to it.
  c.id = s.ids.new_v7();
  c.tenant_id = tenant_id;
  // A placeholder: the repository's create returns the real code, which replaces this one below.
  c.code = "PENDING";
  c.name = request.name;
  c.customer_type = request.customer_type;
  c.price_level_id = request.price_level_id;
  c.contact = request.contact;
  c.address = request.address;
  c.tax_id = request.tax_id;
  c.invoice_numbers = domain::trading::normalize_invoice_numbers(request.invoice_numbers);
  c.credit_limit = request.credit_limit;
  c.notes = request.notes;
  c.created_at = now;
  c.updated_at = now;

  Transaction tx = begin(s);
  // The returned code is validated inside the open transaction, so a code that fails leaves by
  // exception with nothing audited or committed.
  auto code = domain::trading::customer::validate_code(s.customers.create(tx, c));
  if (!code) throw validation(code.error());
  // Must precede the audit call, otherwise the logged image would hold the placeholder instead of
  // the customer's code.
  c.code = code.value();
  audit(s, tx, tenant_id, user_id, "customer:create", "customer", c.id, std::nullopt,
        records::to_value(c));
  commit_party(tx);
  return s.customers.find_by_id(tenant_id, c.id, std::nullopt);
}

rt::CustomerRecord update(const TradingServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const Uuid& id, const rt::UpdateCustomerRequest& request) {
  require(s, kUpdate);
  rt::CustomerRecord c = s.customers.find_by_id(tenant_id, id, std::nullopt);
  // The caller sends back the version it last read. If two editors both read version 3, the first
  // save makes it 4, and the second, still sending 3, is refused with Conflict here.
  if (c.version != request.version)
    throw TradingError(TradingError::Variant::Conflict, std::string("Version mismatch"));
  // The before image has to be taken here, ahead of the assignments, because the same record
  // object is then edited in place.
  const nlohmann::json before = records::to_value(rt::row_image(c));
  // An absent field keeps its stored value. The test is for presence, not content, so a credit
  // limit of zero or an empty name that was sent is applied. Fields copied without the star are
  // optional in the record too; leaving one out of the request does not clear it.
  if (request.name) c.name = *request.name;
  if (request.customer_type) c.customer_type = *request.customer_type;
  if (request.price_level_id) c.price_level_id = request.price_level_id;
  if (request.contact) c.contact = *request.contact;
  if (request.address) c.address = request.address;
  if (request.tax_id) c.tax_id = request.tax_id;
  if (request.invoice_numbers)
    c.invoice_numbers = domain::trading::normalize_invoice_numbers(*request.invoice_numbers);
  if (request.credit_limit) c.credit_limit = *request.credit_limit;
  if (request.notes) c.notes = request.notes;
  if (request.status) c.status = *request.status;
  c.version += 1;
  c.updated_at = s.clock.now();

  Transaction tx = begin(s);
  // The record passed on already carries the raised version and the new update time, and the audit
  // entry's after image shows both.
  s.customers.update(tx, c);
  audit(s, tx, tenant_id, user_id, "customer:update", "customer", id, before, records::to_value(c));
  commit_party(tx);
  return s.customers.find_by_id(tenant_id, id, std::nullopt);
}

std::vector<Uuid> remove(const TradingServices& s, const Uuid& tenant_id, const Uuid& user_id,
                         const Uuid& id) {
  require(s, kDelete);
  Transaction tx = begin(s);
  // Asked inside the transaction and ahead of any deletion, so a customer that has documents is
  // refused with nothing changed. The error carries the customer's id as its text.
  if (s.customers.has_documents(tx, tenant_id, id))
    throw TradingError(TradingError::Variant::CustomerInUse, id.to_string());
  s.customers.soft_delete(tx, tenant_id, id);
  // The ids are collected before the commit but reach the caller only if it succeeds, since a
  // failed commit throws.
  auto transactions = delete_party_transactions(s, tx, tenant_id, "customer", id);
  // A deletion is logged by action and id alone, with neither a before nor an after image.
  audit(s, tx, tenant_id, user_id, "customer:delete", "customer", id, std::nullopt, std::nullopt);
  commit_party(tx);
  return transactions;
}

}  // namespace customers

namespace suppliers {

// Follows the customer read, including the same permission constant, so one grant covers reading
// both kinds of party.
rt::SupplierRecord get(const TradingServices& s, const Uuid& tenant_id, const Uuid& id,
                       const std::optional<Uuid>& location) {
  require(s, kRead);
  return s.suppliers.find_by_id(tenant_id, id, location);
}

std::vector<rt::SupplierRecord> list(const TradingServices& s, const Uuid& tenant_id,
                                     const rt::SupplierFilter& filter,
                                     const std::optional<Uuid>& location) {
  require(s, kList);
  return s.suppliers.list(tenant_id, filter, location);
}

// Same sequence as for a customer: insert with a placeholder code, validate the code that comes
// back, audit, commit, read again.
rt::SupplierRecord create(const TradingServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const rt::CreateSupplierRequest& request) {
  require(s, kCreate);
  const auto now = s.clock.now();
  rt::SupplierRecord p;
  p.id = s.ids.new_v7();
  p.tenant_id = tenant_id;
  p.code = "PENDING";
  p.name = request.name;
  p.contact_person = request.contact_person;
  p.contact = request.contact;
  p.website = request.website;
  p.tax_id = request.tax_id;
  p.address = request.address;
  p.payment_terms_days = request.payment_terms_days;
  p.currency_code = request.currency_code;
  p.notes = request.notes;
  p.created_at = now;
  p.updated_at = now;

  Transaction tx = begin(s);
  // Suppliers have their own code rule, separate from the customers' one, so a change to one
  // format does not carry over to the other.
  auto code = domain::trading::supplier::validate_code(s.suppliers.create(tx, p));
  if (!code) throw validation(code.error());
  p.code = code.value();
  audit(s, tx, tenant_id, user_id, "supplier:create", "supplier", p.id, std::nullopt,
        records::to_value(p));
  commit_party(tx);
  return s.suppliers.find_by_id(tenant_id, p.id, std::nullopt);
}

rt::SupplierRecord update(const TradingServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const Uuid& id, const rt::UpdateSupplierRequest& request) {
  require(s, kUpdate);
  rt::SupplierRecord p = s.suppliers.find_by_id(tenant_id, id, std::nullopt);
  // Checked before the transaction is opened, so a stale request ends without starting one.
  if (p.version != request.version)
    throw TradingError(TradingError::Variant::Conflict, std::string("Version mismatch"));
  const nlohmann::json before = records::to_value(rt::row_image(p));
  if (request.name) p.name = *request.name;
  if (request.contact_person) p.contact_person = request.contact_person;
  if (request.contact) p.contact = *request.contact;
  if (request.website) p.website = request.website;
  if (request.tax_id) p.tax_id = request.tax_id;
  if (request.address) p.address = request.address;
  // Zero days is a value like any other here: sending 0 sets the terms to 0, while leaving the
  // field out keeps the old number.
  if (request.payment_terms_days) p.payment_terms_days = *request.payment_terms_days;
  if (request.currency_code) p.currency_code = *request.currency_code;
  if (request.notes) p.notes = request.notes;
  if (request.status) p.status = *request.status;
  p.version += 1;
  p.updated_at = s.clock.now();

  Transaction tx = begin(s);
  // The update comes before its audit entry, so a supplier write that throws never gets as far as
  // being logged.
  s.suppliers.update(tx, p);
  audit(s, tx, tenant_id, user_id, "supplier:update", "supplier", id, before, records::to_value(p));
  commit_party(tx);
  return s.suppliers.find_by_id(tenant_id, id, std::nullopt);
}

std::vector<Uuid> remove(const TradingServices& s, const Uuid& tenant_id, const Uuid& user_id,
                         const Uuid& id) {
  require(s, kDelete);
  Transaction tx = begin(s);
  // The supplier counterpart of the customer check, with its own error variant so callers can tell
  // which kind of party is still in use.
  if (s.suppliers.has_documents(tx, tenant_id, id))
    throw TradingError(TradingError::Variant::SupplierInUse, id.to_string());
  s.suppliers.soft_delete(tx, tenant_id, id);
  // The type text selects whose transactions are deleted along with the id, so it must match the
  // kind of party being removed.
  auto transactions = delete_party_transactions(s, tx, tenant_id, "supplier", id);
  audit(s, tx, tenant_id, user_id, "supplier:delete", "supplier", id, std::nullopt, std::nullopt);
  commit_party(tx);
  return transactions;
}

}  // namespace suppliers

}  // namespace ferrovane::application::trading
