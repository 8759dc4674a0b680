/*
 * Reads and writes investment_earning_plans and its product rows in investment_plan_products on
 * the caller's handle. A plan read back takes two steps: plan_from_row builds it from its own row,
 * then load_products fills product_ids from the second table. Writes go the other way: the rules
 * are checked, dates and decimals are brought to their stored forms, the plan row is written, then
 * replace_products writes the links. Changes to an existing plan are guarded by its version, once
 * against a fresh read and again in the WHERE clause, and each raises the version by one.
 */
#include "persistence/governance/investment_plan_repository.hpp"

#include <string>
#include <unordered_map>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/business_date.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/governance/governance_values.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::governance {

namespace {

using domain::errors::DomainError;
using domain::errors::GovernanceError;
using domain::governance::InvestmentEarningPlan;
using domain::governance::PlanStatus;
using domain::shared::Uuid;
namespace plan_rules = domain::governance::plan;

// Runs the domain rules and rethrows their DomainError as a GovernanceError, so callers of create
// and update have one error type to handle.
void plan_repository_rules(const InvestmentEarningPlan& p) {
  try {
    plan_rules::validate(p);
  } catch (const DomainError& e) {
    throw GovernanceError::from(e);
  }
}

// Parses the text and writes it back through to_text, so the entity holds the same form as the one
// sent to the database. A date that cannot be read is a Validation error that names the field, for
// example "InvestmentEarningPlan.end_date: " followed by the parser's message.
std::string plan_date(std::string_view field, const std::string& text) {
  const auto parsed = domain::shared::BusinessDate::parse(text);
  if (!parsed)
    throw GovernanceError(
        GovernanceError::Variant::Validation,
        "InvestmentEarningPlan." + std::string(field) + ": " + std::string(parsed.error()));
  return parsed.value().to_text();
}

// The dates read and the decimals in their stored form.
void plan_stored_forms(InvestmentEarningPlan& p) {
  p.start_date = plan_date("start_date", p.start_date);
  if (p.end_date) p.end_date = plan_date("end_date", *p.end_date);
  // The loop goes through pointers to the optionals so that the plan itself is changed; a value
  // that is absent stays absent and is not turned into zero.
  for (auto* v : {&p.profit_share_percent, &p.rate_percent, &p.fixed_amount})
    if (*v) **v = stored_decimal(**v);
  p.target_amount = stored_decimal(p.target_amount);
}

// An absent decimal is bound as a null that still carries the decimal kind, not as an untyped one.
db::Value plan_decimal_or_null(const std::optional<domain::shared::Decimal>& v) {
  return v ? decimal_value(*v) : db::Value::null(db::ValueKind::decimal);
}

// Builds the plan from its own row alone: product_ids stays empty until load_products runs, so a
// caller that returns the plan must call that too.
InvestmentEarningPlan plan_from_row(const db::Row& row) {
  InvestmentEarningPlan p;
  p.id = db::uuid_column(row, "id");
  p.tenant_id = db::uuid_column(row, "tenant_id");
  p.investment_id = db::uuid_column(row, "investment_id");
  p.location_id = db::optional_uuid_column(row, "location_id");
  p.method = plan_rules::method_from_text(row.text("method"));
  p.period = plan_rules::period_from_text(row.text("period"));
  p.scope = plan_rules::scope_from_text(row.text("scope"));
  if (auto basis = row.optional_text("profit_basis"))
    p.profit_basis = plan_rules::basis_from_text(*basis);
  p.profit_share_percent = optional_decimal_at(row, "profit_share_percent");
  p.rate_percent = optional_decimal_at(row, "rate_percent");
  p.fixed_amount = optional_decimal_at(row, "fixed_amount");
  p.display_name = row.optional_text("display_name").value_or("");
  // A null target reads as zero, and either way the amount is brought to a scale of 4, so plans
  // from different rows carry their targets at one scale.
  p.target_amount = optional_decimal_at(row, "target_amount").value_or(domain::shared::Decimal());
  p.target_amount = domain::shared::Decimal::rescale(p.target_amount, 4);
  p.notes = row.optional_text("notes");
  p.start_date = db::date_column(row, "start_date");
  if (!row.is_null("end_date")) p.end_date = db::date_column(row, "end_date");
  p.status = plan_rules::status_from_text(row.text("status"));
  p.version = row.i64("version");
  p.deleted_at = optional_stamp_at(row, "deleted_at");
  p.created_at = stamp_at(row, "created_at");
  p.updated_at = stamp_at(row, "updated_at");
  p.terms_changed_at = optional_stamp_at(row, "terms_changed_at");
  return p;
}

// The values for $1 to $14, in the order that the SQL of both create and update numbers them. The
// two statements share this list, so a column added or moved here must be renumbered in both,
// along with the values each appends after it.
db::Values plan_row_values(db::BackendKind b, const InvestmentEarningPlan& p) {
  return {db::Value::text(std::string(text_of(p.method))),
          db::Value::text(std::string(text_of(p.period))),
          db::Value::text(std::string(text_of(p.scope))),
          db::optional_uuid_value(b, p.location_id),
          p.profit_basis ? db::Value::text(std::string(text_of(*p.profit_basis)))
                         : db::Value::null(db::ValueKind::text),
          plan_decimal_or_null(p.profit_share_percent),
          plan_decimal_or_null(p.rate_percent),
          plan_decimal_or_null(p.fixed_amount),
          db::Value::text(p.display_name),
          decimal_value(p.target_amount),
          text_or_null(p.notes),
          db::date_text_value(b, p.start_date),
          p.end_date ? db::date_text_value(b, *p.end_date) : db::Value::null(db::ValueKind::date),
          db::Value::text(std::string(text_of(p.status)))};
}

GovernanceError plan_conflict(std::string text) {
  return GovernanceError(GovernanceError::Variant::Conflict, std::move(text));
}

}  // namespace

InvestmentEarningPlan InvestmentPlanRepository::find_by_id(db::Executor& tx, const Uuid& tenant_id,
                                                           const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM investment_earning_plans WHERE tenant_id = $1 AND id = $2 AND deleted_at IS "
      "NULL";
  // A vector for a single plan, because load_products works on a vector. After the call it holds
  // exactly one element: a missing or deleted row has already thrown InvestmentPlanNotFound.
  std::vector<InvestmentEarningPlan> plans;
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw GovernanceError(GovernanceError::Variant::InvestmentPlanNotFound);
    plans.push_back(plan_from_row(*row));
  });
  load_products(tx, tenant_id, plans);
  return std::move(plans.front());
}

std::vector<InvestmentEarningPlan> InvestmentPlanRepository::list(db::Executor& tx,
                                                                  const Uuid& tenant_id) const {
  static const std::string sql =
      "SELECT * FROM investment_earning_plans WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY "
      "created_at, id";
  std::vector<InvestmentEarningPlan> plans;
  repo_call<GovernanceError>([&] {
    for (const auto& row : tx.fetch_all(sql, {db::uuid_value(tx.backend(), tenant_id)}))
      plans.push_back(plan_from_row(row));
  });
  load_products(tx, tenant_id, plans);
  return plans;
}

// Appends to product_ids without clearing it, so the plans must arrive with empty lists, as
// plan_from_row leaves them. One plan is read by its id; for two or more, a single statement reads
// the tenant's live links and sorts them out in memory, which saves a query per plan.
void InvestmentPlanRepository::load_products(db::Executor& tx, const Uuid& tenant_id,
                                             std::vector<InvestmentEarningPlan>& plans) const {
  if (plans.empty()) return;
  static const std::string one_sql =
      "SELECT investment_plan_id, product_id FROM investment_plan_products WHERE tenant_id = $1 "
      "AND investment_plan_id = $2 AND deleted_at IS NULL ORDER BY id";
  static const std::string all_sql =
      "SELECT investment_plan_id, product_id FROM investment_plan_products WHERE tenant_id = $1 "
      "AND deleted_at IS NULL ORDER BY id";
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    // Maps a plan id to its position in `plans`, so that each link row finds its plan without a
    // scan.
    std::unordered_map<Uuid, std::size_t> index;
    for (std::size_t i = 0; i < plans.size(); ++i) index.emplace(plans[i].id, i);
    const auto rows =
        plans.size() == 1
            ? tx.fetch_all(one_sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, plans[0].id)})
            : tx.fetch_all(all_sql, {db::uuid_value(b, tenant_id)});
    for (const auto& row : rows) {
      // A link may belong to a plan that is not in the list: soft_delete leaves the product rows
      // of a deleted plan live, and the tenant-wide statement still returns them. Those rows are
      // passed over.
      const auto at = index.find(db::uuid_column(row, "investment_plan_id"));
      if (at != index.end())
        plans[at->second].product_ids.push_back(db::uuid_column(row, "product_id"));
    }
  });
}

// Retires the plan's live links and inserts the whole new list, including products that were there
// before, which get a new row and id. An empty list leaves the plan with no live products.
void InvestmentPlanRepository::replace_products(db::Executor& tx, const Uuid& tenant_id,
                                                const Uuid& plan_id,
                                                const std::vector<Uuid>& product_ids) const {
  static const std::string retire_sql =
      "UPDATE investment_plan_products SET deleted_at = $3, updated_at = $3, version = version + 1 "
      "WHERE tenant_id = $1 AND investment_plan_id = $2 AND deleted_at IS NULL";
  static const std::string insert_sql =
      "INSERT INTO investment_plan_products (id, tenant_id, investment_plan_id, product_id, "
      "version, deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, 0, NULL, $5, $5)";
  const auto now = clock_.now();
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    // This must run before the inserts: it matches each live link of the plan, so run afterwards
    // it would retire the new rows as well.
    tx.execute(retire_sql,
               {db::uuid_value(b, tenant_id), db::uuid_value(b, plan_id), stamp_value(b, now)});
    for (const auto& product : product_ids)
      tx.execute(insert_sql,
                 {db::uuid_value(b, ids_.new_v7()), db::uuid_value(b, tenant_id),
                  db::uuid_value(b, plan_id), db::uuid_value(b, product), stamp_value(b, now)});
  });
}

// The caller supplies the ids and both timestamps of the plan; the clock is read only for the
// product rows. The version starts at 0 whatever the caller passed, in the statement and in the
// returned plan alike.
InvestmentEarningPlan InvestmentPlanRepository::create(db::Executor& tx,
                                                       InvestmentEarningPlan p) const {
  static const std::string sql =
      "INSERT INTO investment_earning_plans (method, period, scope, location_id, profit_basis, "
      "profit_share_percent, rate_percent, fixed_amount, display_name, target_amount, notes, "
      "start_date, end_date, status, id, tenant_id, investment_id, version, deleted_at, "
      "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
      "$14, $15, $16, $17, 0, NULL, $18, $19)";
  plan_repository_rules(p);
  plan_stored_forms(p);
  p.version = 0;
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    auto values = plan_row_values(b, p);
    // Appended in placeholder order after the 14 shared values: id is $15, tenant $16, investment
    // $17, created_at $18 and updated_at $19.
    for (auto v : {db::uuid_value(b, p.id), db::uuid_value(b, p.tenant_id),
                   db::uuid_value(b, p.investment_id), stamp_value(b, p.created_at),
                   stamp_value(b, p.updated_at)})
      values.push_back(std::move(v));
    tx.execute(sql, values);
  });
  replace_products(tx, p.tenant_id, p.id, p.product_ids);
  return p;
}

// Rewrites the plan's fields and its product list. With a stored version of 3, the caller must
// pass 3; the row is then written with 4, and the returned plan carries 4.
InvestmentEarningPlan InvestmentPlanRepository::update(db::Executor& tx,
                                                       InvestmentEarningPlan p) const {
  static const std::string sql =
      "UPDATE investment_earning_plans SET method = $1, period = $2, scope = $3, location_id = $4, "
      "profit_basis = $5, profit_share_percent = $6, rate_percent = $7, fixed_amount = $8, "
      "display_name = $9, target_amount = $10, notes = $11, start_date = $12, end_date = $13, "
      "status = $14, version = $15, updated_at = $16, terms_changed_at = $21 WHERE tenant_id = $17 "
      "AND id = $18 AND version = $19 AND status = $20 AND deleted_at IS NULL";
  plan_repository_rules(p);
  // The stored plan, products included, is needed for more than the version check: its status
  // guards the write, its terms are compared with the new ones, and its investment and creation
  // time go into the result.
  const auto stored = find_by_id(tx, p.tenant_id, p.id);
  if (stored.version != p.version) throw plan_conflict("version mismatch");
  if (stored.status == PlanStatus::Ended)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("cannot update ended plan"));
  // Done before the terms are compared, so that `p` is held against the stored plan in its stored
  // forms and not as the caller happened to write them.
  plan_stored_forms(p);
  // An edit that keeps the terms changes the status alone, and keeps the
  // time the terms date from.
  p.terms_changed_at = plan_rules::same_terms(stored, p)
                           ? std::optional(plan_rules::terms_changed_at(stored))
                           : std::nullopt;
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    auto values = plan_row_values(b, p);
    // These fill $15 to $21 in order. The status bound to $20 is the one just read, not the new
    // one in $14, so the write matches nothing if the status has moved since the read.
    for (auto v : {db::Value::i64(p.version + 1), stamp_value(b, now),
                   db::uuid_value(b, p.tenant_id), db::uuid_value(b, p.id),
                   db::Value::i64(p.version), db::Value::text(std::string(text_of(stored.status))),
                   optional_stamp_value(b, p.terms_changed_at)})
      values.push_back(std::move(v));
    return tx.execute(sql, values);
  });
  // The row can still change between the read and the write, in which case no row matches.
  // Checking here, ahead of replace_products, keeps the product links untouched when the plan was
  // not written.
  expect_changed<GovernanceError>(changed,
                                  "version or status mismatch or investment plan not found");
  replace_products(tx, p.tenant_id, p.id, p.product_ids);
  // The statement sets neither of these columns, so whatever the caller passed for them is
  // replaced by what the row holds.
  p.investment_id = stored.investment_id;
  p.created_at = stored.created_at;
  p.version += 1;
  p.updated_at = now;
  return p;
}

// Changes the status without touching terms or products. The domain decides which transitions are
// allowed, judged from the stored status and not from anything the caller claims.
InvestmentEarningPlan InvestmentPlanRepository::set_status(db::Executor& tx, const Uuid& tenant_id,
                                                           const Uuid& id, PlanStatus status,
                                                           std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE investment_earning_plans SET status = $3, version = $4, updated_at = $5, "
      "terms_changed_at = $7 WHERE tenant_id = $1 AND id = $2 AND version = $6 AND deleted_at IS "
      "NULL";
  const auto stored = find_by_id(tx, tenant_id, id);
  if (stored.version != expected_version) throw plan_conflict("version mismatch");
  try {
    plan_rules::ensure_status_transition(stored.status, status);
  } catch (const DomainError& e) {
    throw GovernanceError::from(e);
  }
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(
        sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
              db::Value::text(std::string(text_of(status))), db::Value::i64(expected_version + 1),
              stamp_value(b, now), db::Value::i64(expected_version),
              stamp_value(b, plan_rules::terms_changed_at(stored))});
  });
  expect_changed<GovernanceError>(changed, "version mismatch");
  // The copy starts from the stored plan, so it already carries the products that find_by_id
  // loaded; only the columns written above are then brought up to date.
  auto changed_plan = stored;
  // The status alone changes: the terms keep their time.
  changed_plan.terms_changed_at = plan_rules::terms_changed_at(stored);
  changed_plan.status = status;
  changed_plan.version = expected_version + 1;
  changed_plan.updated_at = now;
  return changed_plan;
}

// Marks the plan deleted and raises its version, whatever its status. Its product links stay as
// they are. A second call fails at find_by_id, which sees live plans only.
void InvestmentPlanRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                           std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE investment_earning_plans SET deleted_at = $3, version = $4, updated_at = $3 WHERE "
      "tenant_id = $1 AND id = $2 AND version = $5 AND deleted_at IS NULL";
  const auto stored = find_by_id(tx, tenant_id, id);
  if (stored.version != expected_version) throw plan_conflict("version mismatch");
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql,
                      {db::uuid_value(b, tenant_id), db::uuid_value(b, id), stamp_value(b, now),
                       db::Value::i64(expected_version + 1), db::Value::i64(expected_version)});
  });
  expect_changed<GovernanceError>(changed, "version mismatch");
}

}  // namespace ferrovane::persistence::governance
