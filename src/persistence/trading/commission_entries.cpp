/*
 * Reads and writes the salesmen assigned to an order's bills and the commission entries earned or
 * clawed back under them, and works out a product's commission rule. Each query binds the tenant,
 * and reads turn rows into domain structs through two shared row mappers. An entry starts unpaid
 * when it carries no payroll item; the unpaid listing finds it by that empty column, and linking
 * fills the column, which takes the entry out of later listings. Replacing assignments
 * soft-deletes rows and leaves the entries alone. Several functions run more than one statement
 * and open no transaction themselves, so the caller's transaction has to hold them together.
 */
#include "persistence/trading/commission_entries.hpp"

#include <algorithm>
#include <unordered_set>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_limits.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::trading {

namespace {

using domain::errors::TradingError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using domain::trading::CommissionEntryType;

// Takes the backend because the bound form of a timestamp is chosen per database; each time this
// code writes goes through here, so stored times keep one form per backend.
db::Value commission_entries_stamp(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}
// For columns that must hold a time. A nullable one such as deleted_at is read with
// optional_timestamp instead.
Timestamp timestamp_of(const db::Row& row, std::string_view column) {
  return Timestamp::from_sys_time(row.timestamp(column).utc);
}
// The null is typed as text, so the parameter keeps the column's kind whether or not a value is
// present.
db::Value commission_entries_text_or_null(const std::optional<std::string>& v) {
  return v ? db::Value::text(*v) : db::Value::null(db::ValueKind::text);
}

// Reads its columns by name, so a query feeding it must select all of them; the listings do so
// with SELECT *. An absent commission_value stays empty and is not turned into zero.
SalesmanAssignment assignment_from_row(const db::Row& row) {
  SalesmanAssignment a;
  a.id = db::uuid_column(row, "id");
  a.tenant_id = db::uuid_column(row, "tenant_id");
  a.sales_order_id = db::uuid_column(row, "sales_order_id");
  a.bill_reference = row.optional_text("bill_reference");
  a.employee_id = db::uuid_column(row, "employee_id");
  a.commission_type = domain::trading::commission_type_from_text(row.text("commission_type"));
  a.commission_value = db::optional_decimal_column(row, "commission_value");
  a.notes = row.optional_text("notes");
  a.version = row.i64("version");
  // Stays unset for rows of the two listings here, since both filter on deleted_at IS NULL.
  if (auto deleted = row.optional_timestamp("deleted_at")) {
    a.deleted_at = Timestamp::from_sys_time(deleted->utc);
  }
  a.created_at = timestamp_of(row, "created_at");
  a.updated_at = timestamp_of(row, "updated_at");
  return a;
}

// The assignment's id comes from the column sales_order_bill_salesmen_id. An empty payroll_item_id
// means the entry is unpaid, and an empty delivery_id marks it as order-level.
CommissionEntry entry_from_row(const db::Row& row) {
  CommissionEntry e;
  e.id = db::uuid_column(row, "id");
  e.tenant_id = db::uuid_column(row, "tenant_id");
  e.assignment_id = db::uuid_column(row, "sales_order_bill_salesmen_id");
  e.employee_id = db::uuid_column(row, "employee_id");
  e.sales_order_id = db::uuid_column(row, "sales_order_id");
  e.amount = db::decimal_column(row, "amount");
  // Only the exact text "clawback" gives a clawback; any other text reads as earned. A further
  // kind of entry would need its own case here and in the insert, which writes these same two
  // words.
  e.entry_type = row.text("entry_type") == "clawback" ? CommissionEntryType::Clawback
                                                      : CommissionEntryType::Earned;
  e.earned_at = timestamp_of(row, "earned_at");
  e.payroll_item_id = db::optional_uuid_column(row, "payroll_item_id");
  e.delivery_id = db::optional_uuid_column(row, "delivery_id");
  return e;
}

// Shared by both assignment listings. The statement passed in must use $1 for the tenant and $2
// for the one other key, and must select every column the row mapper reads.
std::vector<SalesmanAssignment> assignments(db::Executor& on, std::string_view sql,
                                            const Uuid& tenant_id, const Uuid& key) {
  return repo_call<TradingError>([&] {
    const auto b = on.backend();
    std::vector<SalesmanAssignment> out;
    for (const auto& row :
         on.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, key)})) {
      out.push_back(assignment_from_row(row));
    }
    return out;
  });
}

}  // namespace

// Filters on the entry's own sales_order_id and does not join the assignments, which is why
// entries outlive the replacement of their assignment in this list. The id settles the order of
// entries created at the same instant.
std::vector<CommissionEntry> list_commission_entries(db::Executor& tx, const Uuid& tenant_id,
                                                     const Uuid& order_id) {
  return repo_call<TradingError>([&] {
    const auto b = tx.backend();
    std::vector<CommissionEntry> out;
    for (const auto& row :
         tx.fetch_all("SELECT * FROM commission_entries WHERE tenant_id = $1 AND sales_order_id "
                      "= $2 AND deleted_at IS NULL ORDER BY created_at, id",
                      {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)})) {
      out.push_back(entry_from_row(row));
    }
    return out;
  });
}

std::vector<SalesmanAssignment> list_salesman_assignments(db::Executor& on, const Uuid& tenant_id,
                                                          const Uuid& order_id) {
  return assignments(on,
                     "SELECT * FROM sales_order_bill_salesmen WHERE tenant_id = $1 AND "
                     "sales_order_id = $2 AND deleted_at IS NULL ORDER BY created_at, id",
                     tenant_id, order_id);
}

std::vector<SalesmanAssignment> list_assignments_of_employee(db::Executor& on,
                                                             const Uuid& tenant_id,
                                                             const Uuid& employee_id) {
  return assignments(on,
                     "SELECT * FROM sales_order_bill_salesmen WHERE tenant_id = $1 AND "
                     "employee_id = $2 AND deleted_at IS NULL ORDER BY created_at, id",
                     tenant_id, employee_id);
}

// An employee with nothing unpaid has no key in the result, so look ids up with find rather than
// at. Each id falls in exactly one chunk, so the order of that chunk's statement is also the final
// order of the employee's list.
std::unordered_map<Uuid, std::vector<CommissionEntry>> unpaid_commission_entries(
    db::Executor& on, const Uuid& tenant_id, const std::vector<Uuid>& employee_ids) {
  return repo_call<TradingError>([&] {
    std::unordered_map<Uuid, std::vector<CommissionEntry>> out;
    std::vector<Uuid> ids;
    std::unordered_set<Uuid> seen;
    // Without this, an id given twice could land in two chunks and have its entries appended
    // twice, doubling what looks unpaid. First occurrences keep their order.
    for (const auto& id : employee_ids)
      if (seen.insert(id).second) ids.push_back(id);
    const auto b = on.backend();
    utils::in_id_chunks(ids.size(), [&](std::size_t first, std::size_t count) {
      // The tenant takes $1, so the ids start at $2: a chunk of three ids binds $2, $3 and $4. The
      // placeholder list must start at the same number.
      db::Values values{db::uuid_value(b, tenant_id)};
      for (std::size_t i = first; i < first + count; ++i)
        values.push_back(db::uuid_value(b, ids[i]));
      const std::string sql =
          "SELECT * FROM commission_entries WHERE tenant_id = $1 AND employee_id IN (" +
          utils::placeholder_list(2, count) +
          ") AND deleted_at IS NULL AND payroll_item_id IS NULL ORDER BY earned_at ASC, "
          "created_at ASC, id ASC";
      for (const auto& row : on.fetch_all(sql, values)) {
        auto entry = entry_from_row(row);
        out[entry.employee_id].push_back(std::move(entry));
      }
    });
    return out;
  });
}

// A payment links only entries no item pays yet, in the column the declared
// paid-once rule reads at push: an entry the server holds paid by another
// run's item refuses the payment that links it again.
static_assert(domain::shared::limits::kCommissionPaidOnce.table == "commission_entries" &&
              domain::shared::limits::kCommissionPaidOnce.link == "payroll_item_id" &&
              domain::shared::limits::kCommissionPaidOnce.amount == "amount" &&
              domain::shared::limits::kCommissionPaidOnce.kind == "entry_type" &&
              domain::shared::limits::kCommissionPaidOnce.less == "clawback" &&
              domain::shared::limits::kCommissionPaidOnce.link_table == "payroll_items");

// An entry already paid, deleted or of another tenant is skipped without an error, so a result
// below links.size() is the caller's only sign that some links did not take. An entry paired with
// two items takes the first pair and counts once: within a statement the first matching WHEN wins,
// and a later statement finds the entry already linked.
std::uint64_t link_commission_entries_to_items(db::Executor& tx, const Uuid& tenant_id,
                                               const std::vector<std::pair<Uuid, Uuid>>& links,
                                               const Timestamp& now) {
  return repo_call<TradingError>([&] {
    std::uint64_t linked = 0;
    const auto b = tx.backend();
    // Two bound values a link: half as many links as ids a statement.
    constexpr std::size_t kLinks = utils::kMaxIdsPerStatement / 2;
    // An empty list runs no statement and returns 0. The last statement may carry fewer links than
    // the rest.
    for (std::size_t first = 0; first < links.size(); first += kLinks) {
      const std::size_t count = std::min(kLinks, links.size() - first);
      db::Values values{db::uuid_value(b, tenant_id), commission_entries_stamp(b, now)};
      std::string cases;
      std::string ids;
      for (std::size_t i = 0; i < count; ++i) {
        // $1 and $2 are the tenant and the time, so link i uses $3+2i for the entry and $4+2i for
        // the item: the first link gets $3 and $4, the second $5 and $6. The two push_back calls
        // below must keep that order. The entry's placeholder serves both the CASE and the IN
        // list.
        const std::string entry = "$" + std::to_string(3 + 2 * i);
        cases += " WHEN " + entry + " THEN $" + std::to_string(4 + 2 * i);
        ids += (i > 0 ? ", " : "") + entry;
        values.push_back(db::uuid_value(b, links[first + i].first));
        values.push_back(db::uuid_value(b, links[first + i].second));
      }
      // The IN list holds the same ids as the CASE, so no updated row can miss every WHEN and be
      // given a null item. The test for an empty payroll_item_id keeps an entry with the item that
      // first paid it.
      linked += tx.execute("UPDATE commission_entries SET payroll_item_id = CASE id" + cases +
                               " END, updated_at = $2, version = version + 1 WHERE tenant_id = $1 "
                               "AND id IN (" +
                               ids + ") AND deleted_at IS NULL AND payroll_item_id IS NULL",
                           values);
    }
    return linked;
  });
}

// The tenant is taken from the entry itself, not from a separate argument. The amount goes through
// stored_commission before it is bound, so the stored figure can differ from e.amount in its last
// digits.
void insert_commission_entry(db::Executor& tx, const CommissionEntry& e, const Timestamp& now) {
  repo_call<TradingError>([&] {
    const auto b = tx.backend();
    // $11 is bound once and fills both created_at and updated_at, while earned_at keeps the
    // entry's own time.
    tx.execute(
        "INSERT INTO commission_entries (id, tenant_id, sales_order_bill_salesmen_id, "
        "employee_id, sales_order_id, amount, entry_type, earned_at, payroll_item_id, "
        "delivery_id, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
        "$9, $10, 0, $11, $11)",
        {db::uuid_value(b, e.id), db::uuid_value(b, e.tenant_id),
         db::uuid_value(b, e.assignment_id), db::uuid_value(b, e.employee_id),
         db::uuid_value(b, e.sales_order_id),
         db::Value::decimal(domain::trading::stored_commission(e.amount)),
         db::Value::text(e.entry_type == CommissionEntryType::Clawback ? "clawback" : "earned"),
         commission_entries_stamp(b, e.earned_at), db::optional_uuid_value(b, e.payroll_item_id),
         db::optional_uuid_value(b, e.delivery_id), commission_entries_stamp(b, now)});
  });
}

// The soft delete must come first: new rows of the same bill match its filter and would be deleted
// along with the old ones. Empty `rows` just clears the bill. Each row is inserted with its own
// bill_reference, so the rows should carry the reference passed here, or they join a bill whose
// old rows were not cleared.
void replace_assignments(db::Executor& tx, const Uuid& tenant_id, const Uuid& order_id,
                         const std::optional<std::string>& bill_reference,
                         const std::vector<SalesmanAssignment>& rows, const Timestamp& now) {
  repo_call<TradingError>([&] {
    const auto b = tx.backend();
    // Two statements are needed because in SQL `bill_reference = NULL` is never true, so the order
    // level has to be matched with IS NULL. The time is $4 in the first statement and $3 in the
    // second.
    if (bill_reference) {
      tx.execute(
          "UPDATE sales_order_bill_salesmen SET deleted_at = $4, updated_at = $4, version = "
          "version + 1 WHERE tenant_id = $1 AND sales_order_id = $2 AND bill_reference = $3 AND "
          "deleted_at IS NULL",
          {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id),
           db::Value::text(*bill_reference), commission_entries_stamp(b, now)});
    } else {
      tx.execute(
          "UPDATE sales_order_bill_salesmen SET deleted_at = $3, updated_at = $3, version = "
          "version + 1 WHERE tenant_id = $1 AND sales_order_id = $2 AND bill_reference IS NULL "
          "AND deleted_at IS NULL",
          {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id),
           commission_entries_stamp(b, now)});
    }
    // Tenant and order come from the arguments, whatever the row holds. Both timestamps come from
    // the row's created_at, not from `now`, which stamps only the soft delete. A commission value
    // is rescaled to four places, 2.5 becoming 2.5000, and a missing one is stored as null,
    // distinct from zero.
    for (const auto& a : rows) {
      tx.execute(
          "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, bill_reference, "
          "employee_id, commission_type, commission_value, notes, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 0, $9, $9)",
          {db::uuid_value(b, a.id), db::uuid_value(b, tenant_id), db::uuid_value(b, order_id),
           commission_entries_text_or_null(a.bill_reference), db::uuid_value(b, a.employee_id),
           db::Value::text(std::string(domain::trading::commission_type_text(a.commission_type))),
           a.commission_value ? db::Value::decimal(Decimal::rescale(*a.commission_value, 4))
                              : db::Value::null(db::ValueKind::decimal),
           commission_entries_text_or_null(a.notes), commission_entries_stamp(b, a.created_at)});
    }
  });
}

// An empty delivery_id is what makes an entry order-level. The join exists only to read the
// commission type and does not test the assignment's deleted_at, so an entry under a replaced
// assignment still counts. Clawbacks are not netted off: one earned row is enough.
bool has_order_level_earned(db::Executor& tx, const Uuid& tenant_id, const Uuid& order_id) {
  return repo_call<TradingError>([&] {
    const auto b = tx.backend();
    return tx
        .fetch_optional(
            "SELECT e.id FROM commission_entries e JOIN sales_order_bill_salesmen a ON "
            "a.tenant_id = e.tenant_id AND a.id = e.sales_order_bill_salesmen_id WHERE "
            "e.tenant_id = $1 AND e.sales_order_id = $2 AND e.entry_type = 'earned' AND "
            "e.delivery_id IS NULL AND e.deleted_at IS NULL AND a.commission_type <> "
            "'fixed_amount' LIMIT 1",
            {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)})
        .has_value();
  });
}

// A live rule without live tiers is still returned, with an empty tier list, so callers must
// handle that apart from none.
std::optional<ProductCommissionRule> resolve_for_product(db::Executor& tx, const Uuid& tenant_id,
                                                         const Uuid& product_id) {
  return repo_call<TradingError>([&]() -> std::optional<ProductCommissionRule> {
    const auto b = tx.backend();
    const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, product_id)};
    // The rule of the product, and the factor of the rule's unit: 1 for the
    // product's stock unit, else its live conversion edge.
    const auto rule = tx.fetch_optional(
        "SELECT r.id AS rule_id, r.unit_id AS unit_id, pup.stock_unit_id AS stock_unit_id, "
        "(SELECT e.to_stock_factor FROM product_uom_edge e WHERE e.tenant_id = p.tenant_id AND "
        "e.product_id = p.id AND e.unit_id = r.unit_id AND e.deleted_at IS NULL LIMIT 1) AS "
        "factor FROM products p JOIN commission_rules r ON r.tenant_id = p.tenant_id AND r.id = "
        "p.commission_rule_id AND r.deleted_at IS NULL LEFT JOIN product_uom_profile pup ON "
        "pup.tenant_id = p.tenant_id AND pup.product_id = p.id WHERE p.tenant_id = $1 AND p.id = "
        "$2",
        keys);
    // The rule is joined with an inner join, so a product without a live one gives no row. The
    // unit profile is a left join: a product lacking it still gives a row and depends on its
    // conversion edge.
    if (!rule) return std::nullopt;
    ProductCommissionRule out;
    out.unit_id = db::uuid_column(*rule, "unit_id");
    const auto stock_unit = db::optional_uuid_column(*rule, "stock_unit_id");
    // The stock unit needs no conversion edge, so it is tested before the factor is looked at. For
    // any other unit the edge decides: a rule priced per box with a to_stock_factor of 12 gives a
    // factor of 12.
    if (stock_unit && *stock_unit == out.unit_id) {
      out.factor = Decimal(1);
    } else {
      const auto factor = db::optional_decimal_column(*rule, "factor");
      // A zero or negative factor is treated like a missing edge, which keeps the promise that a
      // returned factor is greater than 0.
      if (!factor || !factor->is_positive()) return std::nullopt;
      out.factor = *factor;
    }
    // Compared as text, "10" would come before "9", so the query orders by creation only and the
    // price order is made afterwards on decimals. That sort is stable, so tiers with equal minimum
    // prices keep the created_at, id order given here.
    for (const auto& row : tx.fetch_all(
             "SELECT min_price, max_price, amount_per_unit FROM commission_rule_tiers WHERE "
             "tenant_id = $1 AND rule_id = $2 AND deleted_at IS NULL ORDER BY created_at, id",
             {db::uuid_value(b, tenant_id),
              db::uuid_value(b, db::uuid_column(*rule, "rule_id"))})) {
      out.tiers.push_back({db::decimal_column(row, "min_price"),
                           db::optional_decimal_column(row, "max_price"),
                           db::decimal_column(row, "amount_per_unit")});
    }
    // By minimum price, numerically (the stored texts do not sort as numbers).
    std::stable_sort(out.tiers.begin(), out.tiers.end(),
                     [](const auto& a, const auto& c) { return a.min_price < c.min_price; });
    return out;
  });
}

}  // namespace ferrovane::persistence::trading
