#include "persistence/catalog/product_repository.hpp"

#include <deque>
#include <string>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/row_adapters.hpp"

namespace ferrovane::persistence::catalog {

using domain::shared::Uuid;
using records::catalog::CreateProductRequest;
using records::catalog::FormulaLineInput;
using records::catalog::FormulaLineRecord;
using records::catalog::ProductListFilter;
using records::catalog::ProductRecord;
using records::catalog::ProductUomRecord;
using records::catalog::UpdateProductRequest;

namespace {

using domain::errors::CatalogError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using Col = ProductColumn;

// The unique index on (tenant_id, barcode) among live products.
constexpr std::string_view kBarcodeIndex = "idx_products_tenant_barcode";
constexpr std::string_view kVersionMismatch = "Version mismatch or product not found";

std::string col(Col c) {
  return std::string(utils::unquoted(c));
}

db::Value decimal_or_null(const std::optional<Decimal>& value) {
  return value ? db::Value::decimal(*value) : db::Value::null(db::ValueKind::decimal);
}
db::Value text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}
db::Value stamp(db::BackendKind backend, const Timestamp& t) {
  return db::timestamp_value(backend, t.to_sys_time());
}

Timestamp utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

// A failed insert or update of a products row. The barcode index keeps the
// database's own text (the error mapping names it); any other uniqueness is
// the SKU's. The violated constraint is told by the error's constraint name.
[[noreturn]] void throw_write_failure(const db::Error& e, const std::string& sku) {
  if (db::is_unique_violation(e)) {
    static const std::string barcode_column = col(Col::Table) + "." + col(Col::Barcode);
    if (e.violates(kBarcodeIndex, barcode_column)) throw repository_error<CatalogError>(e);
    throw CatalogError(CatalogError::Variant::DuplicateProductSku, sku);
  }
  throw repository_error<CatalogError>(e);
}

// SELECT * FROM products WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL
const std::string& find_sql() {
  static const std::string sql = "SELECT * FROM " + col(Col::Table) + " WHERE " +
                                 col(Col::TenantId) + " = $1 AND " + col(Col::Id) + " = $2 AND " +
                                 col(Col::DeletedAt) + " IS NULL";
  return sql;
}

}  // namespace

ProductRecord product_from_row(const db::Row& row, ProductUomRecord uom) {
  ProductRecord p;
  p.id = db::uuid_column(row, "id");
  p.tenant_id = db::uuid_column(row, "tenant_id");
  p.sku = row.text("sku");
  p.name = row.text("name");
  p.description = row.optional_text("description");
  p.barcode = row.optional_text("barcode");
  p.status = row.text("status");
  p.cost_price = db::decimal_column(row, "cost_price");
  p.sell_price = db::decimal_column(row, "sell_price");
  p.commission_rule_id = db::optional_uuid_column(row, "commission_rule_id");
  p.low_stock_threshold = db::optional_decimal_column(row, "low_stock_threshold");
  p.weight_value = db::optional_decimal_column(row, "weight_value");
  p.attribute_template_id = db::optional_uuid_column(row, "attribute_template_id");
  const std::string attributes = row.json("attributes");
  p.attributes = nlohmann::json::parse(attributes, nullptr, false);
  if (p.attributes.is_discarded()) throw db::Error::custom("attributes: not a JSON value");
  p.version = row.i64("version");
  p.created_at = utc(row.timestamp("created_at"));
  p.updated_at = utc(row.timestamp("updated_at"));
  p.uom = std::move(uom);
  return p;
}

std::string like_pattern(std::string_view search) {
  std::string out = "%";
  out.reserve(search.size() + 2);
  for (char c : search) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

void ProductRepository::ensure_commission_rule_available(
    db::Executor& conn, const Uuid& tenant_id,
    const std::optional<Uuid>& commission_rule_id) const {
  if (!commission_rule_id) return;
  std::string sql =
      "SELECT id FROM commission_rules WHERE tenant_id=$1 AND id=$2 AND deleted_at IS NULL";
  const auto backend = conn.backend();
  if (backend == db::BackendKind::Postgres) sql += " FOR SHARE";
  const auto row = repo_call<CatalogError>([&] {
    return conn.fetch_optional(
        sql, {db::uuid_value(backend, tenant_id), db::uuid_value(backend, *commission_rule_id)});
  });
  if (!row) throw CatalogError(CatalogError::Variant::Validation, "Commission rule is unavailable");
}

ProductRecord ProductRepository::create(db::Executor& tx, const Uuid& tenant_id,
                                        const CreateProductRequest& request) const {
  ensure_commission_rule_available(tx, tenant_id, request.commission_rule_id);
  const Uuid id = ids_.new_v7();
  const Timestamp now = clock_.now();
  const auto b = tx.backend();
  static const std::string sql = [] {
    std::string s = "INSERT INTO " + col(Col::Table) + " (";
    const Col cols[] = {Col::Id,
                        Col::TenantId,
                        Col::Sku,
                        Col::Name,
                        Col::Description,
                        Col::Barcode,
                        Col::Status,
                        Col::AttributeTemplateId,
                        Col::Attributes,
                        Col::CostPrice,
                        Col::SellPrice,
                        Col::CommissionRuleId,
                        Col::LowStockThreshold,
                        Col::WeightValue,
                        Col::Version,
                        Col::CreatedAt,
                        Col::UpdatedAt};
    std::string values;
    for (std::size_t i = 0; i < std::size(cols); ++i) {
      if (i > 0) {
        s += ", ";
        values += ", ";
      }
      s += col(cols[i]);
      values += "$" + std::to_string(i + 1);
    }
    return s + ") VALUES (" + values + ")";
  }();
  try {
    tx.execute(sql,
               {db::uuid_value(b, id), db::uuid_value(b, tenant_id), db::Value::text(request.sku),
                db::Value::text(request.name), text_or_null(request.description),
                text_or_null(request.barcode),
                db::Value::text(request.status.value_or(std::string(kStatusDraft))),
                db::optional_uuid_value(b, request.attribute_template_id),
                db::Value::json(request.attributes ? request.attributes->dump() : "{}"),
                db::Value::decimal(request.cost_price), db::Value::decimal(request.sell_price),
                db::optional_uuid_value(b, request.commission_rule_id),
                decimal_or_null(request.low_stock_threshold), decimal_or_null(request.weight_value),
                db::Value::i64(0), stamp(b, now), stamp(b, now)});
  } catch (const db::Error& e) {
    throw_write_failure(e, request.sku);
  }
  auto created = find_by_id(tx, tenant_id, id);
  if (!created)
    throw CatalogError(CatalogError::Variant::Internal, "Failed to retrieve created product");
  return std::move(*created);
}

ProductRecord ProductRepository::update(db::Executor& tx, const Uuid& tenant_id,
                                        const Uuid& product_id,
                                        const UpdateProductRequest& request) const {
  if (request.commission_rule_id.given() && request.commission_rule_id.value()) {
    ensure_commission_rule_available(tx, tenant_id, request.commission_rule_id.value());
  }
  const Timestamp now = clock_.now();
  const auto b = tx.backend();
  db::Values values;
  std::string sets;
  auto set = [&](Col c, db::Value v) {
    values.push_back(std::move(v));
    if (!sets.empty()) sets += ", ";
    sets += col(c) + " = $" + std::to_string(values.size());
  };
  set(Col::UpdatedAt, stamp(b, now));
  values.push_back(db::Value::i64(1));
  sets +=
      ", " + col(Col::Version) + " = " + col(Col::Version) + " + $" + std::to_string(values.size());
  if (request.sku) set(Col::Sku, db::Value::text(*request.sku));
  if (request.name) set(Col::Name, db::Value::text(*request.name));
  if (request.description) set(Col::Description, db::Value::text(*request.description));
  if (request.barcode) set(Col::Barcode, db::Value::text(*request.barcode));
  if (request.status) set(Col::Status, db::Value::text(*request.status));
  if (request.cost_price) set(Col::CostPrice, db::Value::decimal(*request.cost_price));
  if (request.sell_price) set(Col::SellPrice, db::Value::decimal(*request.sell_price));
  if (request.commission_rule_id.given()) {
    set(Col::CommissionRuleId, db::optional_uuid_value(b, request.commission_rule_id.value()));
  }
  set(Col::LowStockThreshold, decimal_or_null(request.low_stock_threshold));
  set(Col::WeightValue, decimal_or_null(request.weight_value));
  if (request.attribute_template_id) {
    set(Col::AttributeTemplateId, db::uuid_value(b, *request.attribute_template_id));
  }
  if (request.attributes) set(Col::Attributes, db::Value::json(request.attributes->dump()));

  std::string sql = "UPDATE " + col(Col::Table) + " SET " + sets + " WHERE ";
  values.push_back(db::uuid_value(b, tenant_id));
  sql += col(Col::TenantId) + " = $" + std::to_string(values.size());
  values.push_back(db::uuid_value(b, product_id));
  sql += " AND " + col(Col::Id) + " = $" + std::to_string(values.size());
  values.push_back(db::Value::i64(request.version));
  sql += " AND " + col(Col::Version) + " = $" + std::to_string(values.size());
  sql += " AND " + col(Col::DeletedAt) + " IS NULL";

  std::uint64_t changed = 0;
  try {
    changed = tx.execute(sql, values);
  } catch (const db::Error& e) {
    throw_write_failure(e, request.sku.value_or(std::string()));
  }
  expect_changed<CatalogError>(changed, kVersionMismatch);
  auto updated = find_by_id(tx, tenant_id, product_id);
  if (!updated)
    throw CatalogError(CatalogError::Variant::Internal, "Failed to retrieve updated product");
  return std::move(*updated);
}

std::optional<ProductRecord> ProductRepository::find_by_id(const Uuid& tenant_id,
                                                           const Uuid& product_id) const {
  return find_by_id(db_, tenant_id, product_id);
}

std::optional<ProductRecord> ProductRepository::find_by_id(db::Executor& conn,
                                                           const Uuid& tenant_id,
                                                           const Uuid& product_id) const {
  return repo_call<CatalogError>([&]() -> std::optional<ProductRecord> {
    const auto b = conn.backend();
    auto row = conn.fetch_optional(find_sql(),
                                   {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id)});
    if (!row) return std::nullopt;
    return product_from_row(*row,
                            uom_summary(uom_.find_profile_units(conn, tenant_id, product_id)));
  });
}

std::vector<ProductRecord> ProductRepository::list(const Uuid& tenant_id,
                                                   const ProductListFilter& filter) const {
  return repo_call<CatalogError>([&] {
    const auto b = db_.backend();
    db::Values values{db::uuid_value(b, tenant_id)};
    std::string sql = "SELECT * FROM " + col(Col::Table) + " WHERE " + col(Col::TenantId) +
                      " = $1 AND " + col(Col::DeletedAt) + " IS NULL";
    if (filter.status) {
      values.push_back(db::Value::text(*filter.status));
      sql += " AND " + col(Col::Status) + " = $" + std::to_string(values.size());
    }
    if (filter.search) {
      values.push_back(db::Value::text(like_pattern(*filter.search)));
      const std::string n = std::to_string(values.size());
      sql += " AND (" + col(Col::Sku) + " LIKE $" + n + " ESCAPE '\\' OR " + col(Col::Name) +
             " LIKE $" + n + " ESCAPE '\\')";
    }
    sql += " ORDER BY " + col(Col::Name) + " ASC";
    const auto rows = db_.fetch_all(sql, values);
    std::vector<Uuid> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) ids.push_back(db::uuid_column(row, "id"));
    const auto units = uom_.find_profile_units_for_products(db_, tenant_id, ids);
    std::vector<ProductRecord> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto it = units.find(ids[i]);
      out.push_back(product_from_row(
          rows[i],
          uom_summary(it != units.end() ? std::optional<ProfileUnits>(it->second) : std::nullopt)));
    }
    return out;
  });
}

void ProductRepository::archive(const Uuid& tenant_id, const Uuid& product_id,
                                std::int64_t expected_version) const {
  const Timestamp now = clock_.now();
  const auto b = db_.backend();
  static const std::string sql =
      "UPDATE " + col(Col::Table) + " SET " + col(Col::Status) + " = $1, " + col(Col::DeletedAt) +
      " = $2, " + col(Col::UpdatedAt) + " = $2, " + col(Col::Version) + " = " + col(Col::Version) +
      " + $3 WHERE " + col(Col::TenantId) + " = $4 AND " + col(Col::Id) + " = $5 AND " +
      col(Col::Version) + " = $6 AND " + col(Col::DeletedAt) + " IS NULL";
  const std::uint64_t changed = repo_call<CatalogError>([&] {
    return db_.execute(sql, {db::Value::text(std::string(kStatusArchived)), stamp(b, now),
                             db::Value::i64(1), db::uuid_value(b, tenant_id),
                             db::uuid_value(b, product_id), db::Value::i64(expected_version)});
  });
  expect_changed<CatalogError>(changed, kVersionMismatch);
}

// ---- recipe lines ---------------------------------------------------------------

namespace {

constexpr std::string_view kLiveRecipeSql =
    "SELECT id, input_product_id, unit_id, quantity_per_unit, sort_order FROM product_recipe_items "
    "WHERE tenant_id = $1 AND product_id = $2 AND deleted_at IS NULL ORDER BY sort_order, id";
constexpr std::string_view kRecipeUpdateSql =
    "UPDATE product_recipe_items SET input_product_id = $4, unit_id = $5, quantity_per_unit = $6, "
    "sort_order = $7, "
    "version = version + 1, deleted_at = NULL, updated_at = $8 WHERE tenant_id = $1 AND product_id "
    "= $2 AND id = $3";
constexpr std::string_view kRecipeInsertSql =
    "INSERT INTO product_recipe_items (tenant_id, product_id, id, input_product_id, unit_id, "
    "quantity_per_unit, "
    "sort_order, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, 0, $8, $8)";

// The eight values of one line to write, in binding order.
struct RecipeRow {
  Uuid id;
  const FormulaLineInput* line = nullptr;
  std::int32_t sort_order = 0;
};

FormulaLineRecord formula_line(const db::Row& row) {
  const utils::RecipeLineRow r = utils::recipe_line_from_row(row);
  return FormulaLineRecord{r.id, r.input_product_id, r.unit_id, r.quantity_per_unit, r.sort_order};
}

}  // namespace

void ProductRepository::reconcile_recipe_items(db::Executor& tx, const Uuid& tenant_id,
                                               const Uuid& product_id,
                                               const std::vector<FormulaLineInput>& lines) const {
  repo_call<CatalogError>([&] {
    const auto b = tx.backend();
    const auto live =
        tx.fetch_all(kLiveRecipeSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id)});
    std::unordered_map<Uuid, std::deque<Uuid>> by_input;
    for (const auto& row : live) {
      const FormulaLineRecord line = formula_line(row);
      by_input[line.input_product_id].push_back(line.id);
    }
    const Timestamp now = clock_.now();
    std::vector<RecipeRow> rows;
    rows.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      RecipeRow r;
      auto& queue = by_input[lines[i].input_product_id];
      if (queue.empty()) {
        r.id = ids_.new_v7();
      } else {
        r.id = queue.front();
        queue.pop_front();
      }
      r.line = &lines[i];
      r.sort_order = lines[i].sort_order.value_or(static_cast<std::int32_t>(i));
      rows.push_back(r);
    }
    const db::Value when = stamp(b, now);
    auto statement = [&](std::string_view sql) {
      return [&, sql](const RecipeRow& r, db::BackendKind backend) {
        return db::Statement{
            std::string(sql),
            {db::uuid_value(backend, tenant_id), db::uuid_value(backend, product_id),
             db::uuid_value(backend, r.id), db::uuid_value(backend, r.line->input_product_id),
             db::uuid_value(backend, r.line->unit_id),
             db::Value::decimal(r.line->quantity_per_unit), db::Value::i64(r.sort_order), when},
            backend};
      };
    };
    utils::reconcile_children<RecipeRow>(
        tx, tenant_id, product_id, rows, now, utils::child_tables::kProductRecipeItems,
        [](const RecipeRow& r) { return r.id; }, statement(kRecipeUpdateSql),
        statement(kRecipeInsertSql));
  });
}

std::vector<FormulaLineRecord> ProductRepository::list_recipe_items(const Uuid& tenant_id,
                                                                    const Uuid& product_id) const {
  return repo_call<CatalogError>([&] {
    const auto b = db_.backend();
    const auto rows = db_.fetch_all(kLiveRecipeSql,
                                    {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id)});
    return utils::decode_all(rows, formula_line);
  });
}

}  // namespace ferrovane::persistence::catalog
