/*
 * Manages share classes through their repository, with domain rules checked on the values that
 * will be stored. Create fills a new class and validates it before opening a transaction; update
 * loads the stored class, lays the request over a copy and validates that inside the transaction.
 * Removal also consults the equity transactions before it deletes. In each write the audit entry
 * comes after the repository call and before the commit, so both end in the same transaction.
 */
#include "application/governance/share_classes.hpp"

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/governance/rules.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "records/record.hpp"

namespace ferrovane::application::governance::share_classes {

namespace {

namespace rg = records::governance;
namespace dg = domain::governance;
using domain::shared::Uuid;

// Shares the reply's record conversion, so audit states and answers have the same shape.
nlohmann::json share_class_state(const dg::ShareClass& share_class) {
  return records::to_value(rg::to_record(share_class));
}

}  // namespace

std::vector<rg::ShareClassRecord> list(const GovernanceServices& s, const Uuid& tenant_id) {
  steps::require(s, kList);
  auto tx = steps::begin_read(s);
  const auto classes = s.share_classes.list(tx, tenant_id);
  // Nothing below touches the database, so the transaction is finished before the records are
  // built.
  steps::commit(tx);
  std::vector<rg::ShareClassRecord> out;
  out.reserve(classes.size());
  for (const auto& c : classes) out.push_back(rg::to_record(c));
  return out;
}

rg::ShareClassRecord get(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  steps::require(s, kRead);
  auto tx = steps::begin_read(s);
  const auto share_class = s.share_classes.find_by_id(tx, tenant_id, id);
  steps::commit(tx);
  return rg::to_record(share_class);
}

rg::ShareClassRecord create(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rg::CreateShareClassRequest& req) {
  steps::require(s, kCreate);
  const auto now = s.clock.now();
  dg::ShareClass share_class;
  share_class.id = s.ids.new_v7();
  share_class.tenant_id = tenant_id;
  // Stands in until the repository's create returns the class with its drawn code, which is why
  // the audit row and the reply read from stored.
  share_class.code = "PENDING";
  share_class.name = req.name;
  // Compared as it will be stored: -0.00004 is zero.
  share_class.par_value = domain::finance::stored_money(req.par_value);
  share_class.created_at = now;
  share_class.updated_at = now;
  // Judges the par value after stored_money has been applied, so a tiny negative amount that
  // becomes zero is checked as zero.
  steps::rule([&] { dg::share_class::validate(share_class); });

  auto tx = steps::begin(s);
  const auto stored = s.share_classes.create(tx, share_class);
  steps::audit(s, tx, tenant_id, user_id, std::string(kCreate), "share_class", stored.id,
               std::nullopt, share_class_state(stored));
  steps::commit(tx);
  return rg::to_record(stored);
}

rg::ShareClassRecord update(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rg::UpdateShareClassRequest& req) {
  steps::require(s, kUpdate);
  auto tx = steps::begin(s);
  const auto stored = s.share_classes.find_by_id(tx, tenant_id, req.id);
  // Starts from the stored row, so the id, tenant and creation time carry over. The request
  // replaces only the code, name, par value, status and version; a field added to the class keeps
  // its stored value unless it is set here.
  dg::ShareClass share_class = stored;
  share_class.code = req.code;
  share_class.name = req.name;
  // Converted as in create, so the validation below sees the amount that will be stored, not the
  // raw request.
  share_class.par_value = domain::finance::stored_money(req.par_value);
  // No text is refused here: "inactive" gives an inactive class, but "Inactive" with a capital
  // gives an active one.
  share_class.status = dg::share_class::status_from_text(req.status);
  // Replaces the version copied from the stored row with the one the caller sent, so the
  // repository receives the version the edit was made against.
  share_class.version = req.version;
  steps::rule([&] { dg::share_class::validate(share_class); });
  const auto updated = s.share_classes.update(tx, share_class);
  // stored was left unchanged by the edits to the copy, so it still serves as the before state.
  steps::audit(s, tx, tenant_id, user_id, std::string(kUpdate), "share_class", updated.id,
               share_class_state(stored), share_class_state(updated));
  steps::commit(tx);
  return rg::to_record(updated);
}

void remove(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  steps::require(s, kDelete);
  auto tx = steps::begin(s);
  // Loaded ahead of the delete, since the audit row records the class as it was.
  const auto stored = s.share_classes.find_by_id(tx, tenant_id, id);
  // Posted transactions keep naming their class: it stays while they do.
  if (s.equity_transactions.class_has_posted(tx, tenant_id, id))
    throw domain::errors::GovernanceError(domain::errors::GovernanceError::Variant::Validation,
                                          std::string(domain::shared::lifecycle::kShareClassUsed));
  // Reached only when no posted transaction names the class. The check shares this transaction,
  // and the caller's version goes along with the delete.
  s.share_classes.soft_delete(tx, tenant_id, id, version);
  steps::audit(s, tx, tenant_id, user_id, std::string(kDelete), "share_class", id,
               share_class_state(stored), std::nullopt);
  steps::commit(tx);
}

}  // namespace ferrovane::application::governance::share_classes
