#include "persistence/customer_programs/points_ledger_repository.hpp"

#include <charconv>
#include <string>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/multi_row.hpp"
#include "persistence/utils/scaled_decimal.hpp"

namespace ferrovane::persistence::customer_programs {

namespace {

namespace dcp = domain::customer_programs;
using domain::errors::CustomerProgramsError;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::customer_programs::PointsLedgerEntryRecord;

constexpr std::size_t kPointsColumns = 14;

Decimal points4(const Decimal& v) {
  return Decimal::rescale(v, 4);
}

BusinessDate points_date(const db::Row& row, std::string_view column) {
  return BusinessDate(row.date(column));
}

PointsLedgerEntryRecord points_entry_of(const db::Row& row) {
  PointsLedgerEntryRecord e;
  e.entry_type = dcp::points_entry_type_from_stored(row.text("entry_type"));
  e.id = db::uuid_column(row, "id");
  e.tenant_id = db::uuid_column(row, "tenant_id");
  e.customer_id = db::uuid_column(row, "customer_id");
  e.entry_date = points_date(row, "entry_date");
  e.points = points4(db::decimal_column(row, "points"));
  e.reference_type = row.optional_text("reference_type");
  e.reference_id = db::optional_uuid_column(row, "reference_id");
  if (auto day = row.optional_date("expires_at")) e.expires_at = BusinessDate(*day);
  e.notes = row.optional_text("notes");
  e.created_by = db::uuid_column(row, "created_by");
  e.version = row.i64("version");
  e.created_at = Timestamp::from_sys_time(row.timestamp("created_at").utc);
  e.updated_at = Timestamp::from_sys_time(row.timestamp("updated_at").utc);
  return e;
}

// The balance select: on SQLite the scaled sum, NULL when a point value
// cannot be added that way; on PostgreSQL the exact NUMERIC sum as text.
const std::string& points_sum_sql(db::BackendKind b) {
  static const std::string sqlite =
      "SELECT CASE WHEN COALESCE(MAX(ABS(points)), 0) < 100000000000 AND "
      "COALESCE(MAX(typeof(points) = 'text'), 0) = 0 THEN COALESCE(SUM(CAST(ROUND(points * "
      "10000) AS INTEGER)), 0) END AS scaled FROM customer_points_ledger WHERE tenant_id = $1 AND "
      "customer_id = $2 AND deleted_at IS NULL";
  static const std::string pg =
      "SELECT CAST(COALESCE(SUM(points), 0) AS TEXT) AS total FROM customer_points_ledger WHERE "
      "tenant_id = $1 AND customer_id = $2 AND deleted_at IS NULL";
  return b == db::BackendKind::Postgres ? pg : sqlite;
}

}  // namespace

std::vector<PointsLedgerEntryRecord> PointsLedgerRepository::list_for_customer(
    const Uuid& tenant_id, const Uuid& customer_id) const {
  static const std::string sql =
      "SELECT * FROM customer_points_ledger WHERE tenant_id = $1 AND customer_id = $2 AND "
      "deleted_at IS NULL ORDER BY entry_date DESC, id DESC";
  return repo_call<CustomerProgramsError>([&] {
    const auto b = db_.backend();
    std::vector<PointsLedgerEntryRecord> out;
    for (const auto& row :
         db_.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, customer_id)}))
      out.push_back(points_entry_of(row));
    return out;
  });
}

std::optional<PointsLedgerEntryRecord> PointsLedgerRepository::find_entry(const Uuid& tenant_id,
                                                                          const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM customer_points_ledger WHERE tenant_id = $1 AND id = $2 AND deleted_at IS "
      "NULL";
  return repo_call<CustomerProgramsError>([&]() -> std::optional<PointsLedgerEntryRecord> {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) return std::nullopt;
    return points_entry_of(*row);
  });
}

Decimal PointsLedgerRepository::sum_points(const Uuid& tenant_id, const Uuid& customer_id) const {
  static const std::string each =
      "SELECT points FROM customer_points_ledger WHERE tenant_id = $1 AND customer_id = $2 AND "
      "deleted_at IS NULL";
  return repo_call<CustomerProgramsError>([&] {
    const auto b = db_.backend();
    const db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, customer_id)};
    const auto row = db_.fetch_one(points_sum_sql(b), values);
    if (b == db::BackendKind::Postgres) return points4(db::decimal_column(row, "total"));
    if (auto scaled = row.optional_i64("scaled")) return utils::decimal_from_scaled(*scaled);
    Decimal sum = points4(Decimal{});
    for (const auto& r : db_.fetch_all(each, values)) {
      auto next = Decimal::checked_add(sum, db::decimal_column(r, "points"));
      if (!next) throw db::Error::custom("points balance out of range");
      sum = next.value();
    }
    return points4(sum);
  });
}

std::vector<PointsLedgerRepository::DueEarn> PointsLedgerRepository::due_earn(
    const Uuid& tenant_id, const BusinessDate& as_of) const {
  static const std::string sql =
      "SELECT id, customer_id FROM customer_points_ledger WHERE tenant_id = $1 AND entry_type = "
      "'earn' AND expires_at IS NOT NULL AND expires_at <= $2 AND deleted_at IS NULL";
  return repo_call<CustomerProgramsError>([&] {
    const auto b = db_.backend();
    std::vector<DueEarn> out;
    for (const auto& row :
         db_.fetch_all(sql, {db::uuid_value(b, tenant_id), db::Value::date(as_of)}))
      out.push_back({db::uuid_column(row, "id"), db::uuid_column(row, "customer_id")});
    return out;
  });
}

std::unordered_map<Uuid, std::vector<dcp::points_ledger::LedgerMove>>
PointsLedgerRepository::moves_of(const Uuid& tenant_id, const std::vector<Uuid>& customers) const {
  std::unordered_map<Uuid, std::vector<dcp::points_ledger::LedgerMove>> out;
  repo_call<CustomerProgramsError>([&] {
    const auto b = db_.backend();
    utils::in_id_chunks(customers.size(), [&](std::size_t first, std::size_t count) {
      db::Values values{db::uuid_value(b, tenant_id)};
      for (std::size_t i = first; i < first + count; ++i)
        values.push_back(db::uuid_value(b, customers[i]));
      const std::string sql =
          "SELECT id, customer_id, entry_type, points, reference_type, reference_id FROM "
          "customer_points_ledger WHERE tenant_id = $1 AND customer_id IN (" +
          utils::placeholder_list(2, count) +
          ") AND deleted_at IS NULL ORDER BY customer_id, entry_date, created_at, id";
      for (const auto& row : db_.fetch_all(sql, values)) {
        dcp::points_ledger::LedgerMove m;
        m.id = db::uuid_column(row, "id");
        m.type = dcp::points_entry_type_from_stored(row.text("entry_type"));
        m.points = db::decimal_column(row, "points");
        if (m.type == dcp::PointsEntryType::Expire &&
            row.optional_text("reference_type") == dcp::kExpiredEarnReference)
          m.expired_earn = db::optional_uuid_column(row, "reference_id");
        out[db::uuid_column(row, "customer_id")].push_back(std::move(m));
      }
    });
  });
  return out;
}

void PointsLedgerRepository::append(db::Executor& tx,
                                    const std::vector<PointsLedgerEntryRecord>& entries) const {
  repo_call<CustomerProgramsError>([&] {
    const auto b = tx.backend();
    utils::in_row_chunks(entries.size(), [&](std::size_t first, std::size_t rows) {
      const std::string sql =
          "INSERT INTO customer_points_ledger (id, tenant_id, customer_id, entry_date, points, "
          "entry_type, reference_type, reference_id, expires_at, notes, created_by, version, "
          "created_at, updated_at) VALUES " +
          utils::values_rows(rows, kPointsColumns);
      db::Values values;
      values.reserve(rows * kPointsColumns);
      for (std::size_t i = first; i < first + rows; ++i) {
        const auto& e = entries[i];
        values.push_back(db::uuid_value(b, e.id));
        values.push_back(db::uuid_value(b, e.tenant_id));
        values.push_back(db::uuid_value(b, e.customer_id));
        values.push_back(db::Value::date(e.entry_date));
        values.push_back(db::Value::decimal(points4(e.points)));
        values.push_back(db::Value::text(std::string(dcp::text_of(e.entry_type))));
        values.push_back(e.reference_type ? db::Value::text(*e.reference_type)
                                          : db::Value::null(db::ValueKind::text));
        values.push_back(db::optional_uuid_value(b, e.reference_id));
        values.push_back(e.expires_at ? db::Value::date(*e.expires_at)
                                      : db::Value::null(db::ValueKind::date));
        values.push_back(e.notes ? db::Value::text(*e.notes)
                                 : db::Value::null(db::ValueKind::text));
        values.push_back(db::uuid_value(b, e.created_by));
        values.push_back(db::Value::i64(0));
        values.push_back(db::timestamp_value(b, e.created_at.to_sys_time()));
        values.push_back(db::timestamp_value(b, e.updated_at.to_sys_time()));
      }
      tx.execute(sql, values);
    });
  });
}

}  // namespace ferrovane::persistence::customer_programs
