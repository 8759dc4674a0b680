#include "persistence/catalog/product_repository.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "persistence/catalog/profile_unit_ids.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/cell_text.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/column_reads.hpp"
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
namespace cells = utils::cells;

// The unique index on (tenant_id, barcode) among live products.
constexpr std::string_view kBarcodeIndex = "idx_products_tenant_barcode";
constexpr std::string_view kProductVersionMismatch = "Version mismatch or product not found";

std::string col(Col c) {
  return std::string(utils::unquoted(c));
}

db::Value decimal_or_null(const std::optional<Decimal>& value) {
  return value ? db::Value::decimal(*value) : db::Value::null(db::ValueKind::decimal);
}
db::Value text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}
db::Value product_stamp(db::BackendKind backend, const Timestamp& t) {
  return db::timestamp_value(backend, t.to_sys_time());
}

Timestamp product_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

// A failed insert or update of a products row. The barcode index keeps the
// database's own text (the error mapping names it); any other uniqueness is
// the SKU's. The violated constraint is told by the error's constraint name.
[[noreturn]] void product_throw_write_failure(const db::Error& e, const std::string& sku) {
  if (db::is_unique_violation(e)) {
    static const std::string barcode_column = col(Col::Table) + "." + col(Col::Barcode);
    if (e.violates(kBarcodeIndex, barcode_column)) throw repository_error<CatalogError>(e);
    throw CatalogError(CatalogError::Variant::DuplicateProductSku, sku);
  }
  throw repository_error<CatalogError>(e);
}

// The list statement up to its filters: every product column and the unit
// summary of the product's live profile, whose three units must all be found
// (as the single-product read requires) or the product has none. $1 is the
// tenant. The profile is keyed by product and each unit by tenant and id, so
// every product yields exactly one row. `from` names the products table (p),
// alone or reached from the search index.
std::string list_sql_head(std::string_view from) {
  std::string sql =
      "SELECT p.*, ub.id AS uom_stock_unit_id, ub.code AS uom_stock_code, up.code AS "
      "uom_purchase_code, us.code AS uom_sales_code FROM ";
  sql += from;
  sql +=
      " LEFT JOIN product_uom_profile prof ON prof.product_id = p.id AND prof.tenant_id = $1 AND "
      "prof.deleted_at IS NULL LEFT JOIN unit_catalog ub ON ub.tenant_id = prof.tenant_id AND "
      "ub.id = prof.stock_unit_id LEFT JOIN unit_catalog up ON up.tenant_id = prof.tenant_id AND "
      "up.id = prof.default_purchase_unit_id LEFT JOIN unit_catalog us ON us.tenant_id = "
      "prof.tenant_id AND us.id = prof.default_sales_unit_id WHERE p.tenant_id = $1 AND "
      "p.deleted_at IS NULL";
  return sql;
}

// The list statement on SQLite up to its filters: the same rows with the
// profile's three unit ids in place of their codes, which the list finds in
// the tenant's units read once (tenant_units): three lookups per product in
// the unit table were about 40% of the whole list at 100,000 products.
std::string list_sql_head_unit_ids(std::string_view from) {
  std::string sql =
      "SELECT p.*, prof.stock_unit_id AS uom_stock_unit_id, prof.default_purchase_unit_id AS "
      "uom_purchase_unit_id, prof.default_sales_unit_id AS uom_sales_unit_id FROM ";
  sql += from;
  sql +=
      " LEFT JOIN product_uom_profile prof ON prof.product_id = p.id AND prof.tenant_id = $1 AND "
      "prof.deleted_at IS NULL WHERE p.tenant_id = $1 AND p.deleted_at IS NULL";
  return sql;
}

// Reads of one column by its position (persistence/utils/column_reads.hpp),
// for rows whose column positions are found once per statement. The amounts
// keep a reading of their own: only a clean SQLite text takes the quick road,
// any other storage goes through the by-name reader with its warnings.
const db::Cell* sqlite_text_at(const db::Row& row, std::size_t i) {
  const db::Cell& c = row.cell(i);
  return c.storage == db::Storage::Text && c.pg_type == 0 ? &c : nullptr;
}
using utils::i64_at;
using utils::null_at;
using utils::text_at;
using utils::uuid_at;
// The optional reads take a column the row lacks as NULL, as the by-name ones do.
using Position = std::optional<std::size_t>;
std::optional<std::string> optional_text_at(const db::Row& row, Position i) {
  if (!i || null_at(row, *i)) return std::nullopt;
  return text_at(row, *i);
}
std::optional<Uuid> optional_uuid_at(const db::Row& row, Position i) {
  if (!i || null_at(row, *i)) return std::nullopt;
  return uuid_at(row, *i);
}
Decimal decimal_at(const db::Row& row, std::size_t i) {
  if (const auto* c = sqlite_text_at(row, i)) {
    if (auto d = db::parse_decimal_text(c->text)) return *d;
  }
  return db::decimal_column(row, row.column_name(i));
}
std::optional<Decimal> optional_decimal_at(const db::Row& row, Position i) {
  if (!i || null_at(row, *i)) return std::nullopt;
  return decimal_at(row, *i);
}
Timestamp instant_at(const db::Row& row, std::size_t i) {
  return product_utc(utils::timestamp_at(row, i));
}

// The position of every column a product is read from (a missing required
// one is refused as the by-name reads refuse it), and of the list's unit
// summary when the statement has it.
struct ProductColumns {
  explicit ProductColumns(const db::Row& row) {
    auto at = [&](std::string_view column) { return utils::position_of(row, column); };
    id = at("id");
    tenant_id = at("tenant_id");
    sku = at("sku");
    name = at("name");
    description = row.find("description");
    barcode = row.find("barcode");
    status = at("status");
    cost_price = at("cost_price");
    sell_price = at("sell_price");
    commission_rule_id = row.find("commission_rule_id");
    low_stock_threshold = row.find("low_stock_threshold");
    weight_value = row.find("weight_value");
    attribute_template_id = row.find("attribute_template_id");
    attributes = at("attributes");
    version = at("version");
    created_at = at("created_at");
    updated_at = at("updated_at");
    stock_unit_id = row.find("uom_stock_unit_id");
    stock_code = row.find("uom_stock_code");
    purchase_code = row.find("uom_purchase_code");
    sales_code = row.find("uom_sales_code");
    purchase_unit_id = row.find("uom_purchase_unit_id");
    sales_unit_id = row.find("uom_sales_unit_id");
  }
  std::size_t id, tenant_id, sku, name, status, cost_price, sell_price, attributes, version,
      created_at, updated_at;
  Position description, barcode, commission_rule_id, low_stock_threshold, weight_value,
      attribute_template_id, stock_unit_id, stock_code, purchase_code, sales_code, purchase_unit_id,
      sales_unit_id;
};

ProductRecord product_at(const db::Row& row, const ProductColumns& col, ProductUomRecord uom) {
  ProductRecord p;
  p.id = uuid_at(row, col.id);
  p.tenant_id = uuid_at(row, col.tenant_id);
  p.sku = text_at(row, col.sku);
  p.name = text_at(row, col.name);
  p.description = optional_text_at(row, col.description);
  p.barcode = optional_text_at(row, col.barcode);
  p.status = text_at(row, col.status);
  p.cost_price = decimal_at(row, col.cost_price);
  p.sell_price = decimal_at(row, col.sell_price);
  p.commission_rule_id = optional_uuid_at(row, col.commission_rule_id);
  p.low_stock_threshold = optional_decimal_at(row, col.low_stock_threshold);
  p.weight_value = optional_decimal_at(row, col.weight_value);
  p.attribute_template_id = optional_uuid_at(row, col.attribute_template_id);
  const db::Cell* attributes = sqlite_text_at(row, col.attributes);
  const std::string_view text =
      attributes != nullptr ? std::string_view(attributes->text) : std::string_view();
  if (text == "{}") {
    // The usual empty object needs no parser (attributes starts as one).
  } else {
    const std::string json =
        attributes != nullptr ? attributes->text : row.json(row.column_name(col.attributes));
    p.attributes = nlohmann::json::parse(json, nullptr, false);
    if (p.attributes.is_discarded()) throw db::Error::custom("attributes: not a JSON value");
  }
  p.version = i64_at(row, col.version);
  p.created_at = instant_at(row, col.created_at);
  p.updated_at = instant_at(row, col.updated_at);
  p.uom = std::move(uom);
  return p;
}

// The unit summary joined by the list statement: the profile's three unit
// codes, or "N/A" for each when any of them is missing.
ProductUomRecord joined_uom_summary(const db::Row& row, const ProductColumns& col) {
  auto code = [&](Position i) { return optional_text_at(row, i); };
  ProductUomRecord r;
  auto stock = code(col.stock_code);
  auto purchase = code(col.purchase_code);
  auto sales = code(col.sales_code);
  if (!stock || !purchase || !sales) {
    r.stock_uom = r.purchase_uom = r.sales_uom = "N/A";
    return r;
  }
  r.stock_unit_id = col.stock_unit_id ? uuid_at(row, *col.stock_unit_id)
                                      : db::uuid_column(row, "uom_stock_unit_id");
  r.stock_uom = std::move(*stock);
  r.purchase_uom = std::move(*purchase);
  r.sales_uom = std::move(*sales);
  return r;
}

// The code of each unit of the tenant by its id as stored (a unit without a
// code is there without one).
using UnitCodes = std::unordered_map<std::string, std::optional<std::string>>;

UnitCodes tenant_units(db::Executor& conn, const db::Value& tenant) {
  UnitCodes out;
  db::for_each_row(conn, "SELECT id, code FROM unit_catalog WHERE tenant_id = $1", {tenant},
                   [&](const db::Row& row) {
                     out.emplace(text_at(row, 0), optional_text_at(row, std::size_t{1}));
                   });
  return out;
}

// The unit summary of a row of list_sql_head_unit_ids, as joined_uom_summary
// gives it: a unit id the tenant's units lack is a unit not found.
ProductUomRecord listed_uom_summary(const db::Row& row, const ProductColumns& col,
                                    const UnitCodes& units) {
  auto code = [&](Position i) -> std::optional<std::string> {
    if (!i || null_at(row, *i)) return std::nullopt;
    const auto* c = sqlite_text_at(row, *i);
    const auto it = units.find(c != nullptr ? c->text : text_at(row, *i));
    return it == units.end() ? std::nullopt : it->second;
  };
  ProductUomRecord r;
  auto stock = code(col.stock_unit_id);
  auto purchase = code(col.purchase_unit_id);
  auto sales = code(col.sales_unit_id);
  if (!stock || !purchase || !sales) {
    r.stock_uom = r.purchase_uom = r.sales_uom = "N/A";
    return r;
  }
  r.stock_unit_id = uuid_at(row, *col.stock_unit_id);
  r.stock_uom = std::move(*stock);
  r.purchase_uom = std::move(*purchase);
  r.sales_uom = std::move(*sales);
  return r;
}

// The tenant's live unit profiles by product id, read in one walk of their
// compact index (profile_unit_ids.hpp) before a list that reaches most
// products: the list then reads no profile page out of order (at 100,000
// products the profile index and the products table together are more than
// the page cache, so a join in name order read and decrypted most of their
// pages again on every call). Each distinct unit id is kept once, with its
// code and its parsed form, so a listed product's unit summary is three
// index lookups into small tables; the summary is exactly that of
// listed_uom_summary for the same profile row.
class ListedProfiles {
 public:
  using Units = std::array<std::uint32_t, 3>;  // stock, purchase, sales

  // The number of live profiles read.
  std::size_t size() const { return entries_.size() + others_.size(); }

  // None when a stored id is not a text (the join then decides how it
  // compares, and the list joins the profiles as before).
  static std::optional<ListedProfiles> read(db::Executor& conn, const db::Value& tenant,
                                            const UnitCodes& units) {
    ListedProfiles out;
    std::unordered_map<std::string, std::uint32_t> unit_index;
    // The cells of the last unit ids, as the index holds them.
    std::array<std::string, 3> last_cells;
    std::array<bool, 3> last_packed{};
    Units last_units{};
    bool texts = true;
    // The cells are read where the engine holds them: only a unit id not
    // seen before is copied.
    db::for_each_row_view(
        conn, listed_profile_unit_ids_sql(), {tenant}, [&](const db::RowView& row) {
          if (!texts) return;
          std::array<std::string_view, 4> cells{};
          std::array<bool, 4> packed{};
          for (std::size_t i = 0; i < cells.size(); ++i) {
            if (const auto bytes = row.sqlite_blob(i); bytes && bytes->size() == kPackedId) {
              cells[i] = *bytes;
              packed[i] = true;
            } else if (const auto text = row.sqlite_text(i)) {
              cells[i] = *text;
            } else {
              texts = false;
              return;
            }
          }
          // Most profiles name the units of the one before them.
          Units u{};
          for (std::size_t i = 0; i < 3; ++i) {
            const std::string_view cell = cells[i + 1];
            if (!out.entries_.empty() && packed[i + 1] == last_packed[i] && cell == last_cells[i]) {
              u[i] = last_units[i];
              continue;
            }
            std::string id = packed[i + 1] ? id_text(cell) : std::string(cell);
            auto [at, added] = unit_index.try_emplace(
                std::move(id), static_cast<std::uint32_t>(out.units_.size()));
            if (added) out.units_.push_back(unit_of(at->first, units));
            u[i] = at->second;
            last_cells[i] = cell;
            last_packed[i] = packed[i + 1];
            last_units[i] = u[i];
          }
          if (packed[0]) {
            Entry e{};
            write_id_text(cells[0], e.id.data());
            e.units = u;
            out.entries_.push_back(e);
          } else if (cells[0].size() == kIdLength) {
            Entry e{};
            std::memcpy(e.id.data(), cells[0].data(), kIdLength);
            e.units = u;
            out.entries_.push_back(e);
          } else {
            out.others_.emplace(std::string(cells[0]), u);
          }
        });
    if (!texts) return std::nullopt;
    out.index_entries();
    return out;
  }
  // The units of the product whose id cell is `id`, as positions into the
  // distinct units read, or kNoProfile: two products with the same key have
  // the same unit summary.
  static constexpr Units kNoProfile{UINT32_MAX, UINT32_MAX, UINT32_MAX};
  Units key(const db::Row& row, std::size_t id) const {
    const db::Cell* c = sqlite_text_at(row, id);
    return c == nullptr ? kNoProfile : key_of(c->text);
  }
  // The same for the text of a product's id cell.
  Units key_of(std::string_view id) const {
    const Units* u = find(id);
    return u == nullptr ? kNoProfile : *u;
  }

  // The unit summary of the product whose id cell is `id` (N/A for each
  // unit without a profile, or when any of its units has no code).
  ProductUomRecord summary(const db::Row& row, std::size_t id) const {
    return summary_of(key(row, id));
  }
  ProductUomRecord summary_of(const Units& key) const {
    const Units* u = key == kNoProfile ? nullptr : &key;
    ProductUomRecord r;
    if (u == nullptr || !units_[(*u)[0]].code || !units_[(*u)[1]].code || !units_[(*u)[2]].code) {
      r.stock_uom = r.purchase_uom = r.sales_uom = "N/A";
      return r;
    }
    const Unit& stock = units_[(*u)[0]];
    if (!stock.id) throw db::Error::custom(fmt::format("uom_stock_unit_id: {}", stock.id_error));
    r.stock_unit_id = *stock.id;
    r.stock_uom = *stock.code;
    r.purchase_uom = *units_[(*u)[1]].code;
    r.sales_uom = *units_[(*u)[2]].code;
    return r;
  }

 private:
  static constexpr std::size_t kIdLength = 36;
  static constexpr std::size_t kPackedId = 16;
  // The text of an id the index holds as its 16 bytes: the form it was
  // stored in (lower-case digits, hyphens at 8, 13, 18 and 23).
  static void write_id_text(std::string_view bytes, char* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::size_t at = 0;
    for (std::size_t i = 0; i < kPackedId; ++i) {
      if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = '-';
      const auto b = static_cast<unsigned char>(bytes[i]);
      out[at++] = kDigits[b >> 4];
      out[at++] = kDigits[b & 15];
    }
  }
  static std::string id_text(std::string_view bytes) {
    std::string out(kIdLength, '-');
    write_id_text(bytes, out.data());
    return out;
  }
  struct Entry {
    std::array<char, kIdLength> id;
    Units units;
  };
  struct Unit {
    std::optional<std::string> code;  // none: not a unit of the tenant, or without a code
    std::optional<Uuid> id;
    std::string id_error;
  };

  static Unit unit_of(const std::string& id, const UnitCodes& units) {
    Unit u;
    if (const auto it = units.find(id); it != units.end()) u.code = it->second;
    auto parsed = Uuid::parse(id);
    if (parsed) {
      u.id = *parsed;
    } else {
      u.id_error = parsed.error();
    }
    return u;
  }

  const Units* find(std::string_view id) const {
    if (id.size() != kIdLength) {
      const auto it = others_.find(std::string(id));
      return it == others_.end() ? nullptr : &it->second;
    }
    for (std::size_t slot = first_slot(id.data());; slot = (slot + 1) & mask_) {
      const std::uint32_t at = slots_[slot];
      if (at == 0) return nullptr;
      const Entry& e = entries_[at - 1];
      if (std::memcmp(e.id.data(), id.data(), kIdLength) == 0) return &e.units;
    }
  }

  // The entries by id in an open-addressed table at most half full (a slot
  // holds an entry's position + 1, 0 when empty). The first entry of an id
  // read twice is the one found.
  void index_entries() {
    std::size_t size = 16;
    while (size < 2 * entries_.size()) size *= 2;
    mask_ = size - 1;
    shift_ = 64;
    for (std::size_t s = size; s > 1; s /= 2) --shift_;
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      for (std::size_t slot = first_slot(entries_[i].id.data());; slot = (slot + 1) & mask_) {
        const std::uint32_t at = slots_[slot];
        if (at == 0) {
          slots_[slot] = static_cast<std::uint32_t>(i + 1);
          break;
        }
        if (std::memcmp(entries_[at - 1].id.data(), entries_[i].id.data(), kIdLength) == 0) break;
      }
    }
  }
  // The slot an id's probe starts at, from its last sixteen characters (the
  // random part of the ids the system makes; any text works, only the spread
  // would suffer).
  std::size_t first_slot(const char* id) const {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, id + kIdLength - 16, 8);
    std::memcpy(&b, id + kIdLength - 8, 8);
    return static_cast<std::size_t>(((a * 0x9E3779B97F4A7C15ULL) ^ b) * 0xC2B2AE3D27D4EB4FULL >>
                                    shift_) &
           mask_;
  }

  std::vector<Unit> units_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
  std::unordered_map<std::string, Units> others_;
};

// The desktop's trigram index over products.sku and products.name, keyed by
// the products rowid (created with the desktop's own indexes).
constexpr std::string_view kSearchTable = "products_search";

bool has_search_index(db::Executor& db) {
  return db::local_table_ready(db, kSearchTable);
}

// The number of characters of valid UTF-8 text, or none.
std::optional<std::size_t> utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    if (c < 0x80)
      len = 1;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
      len = 2;
    else if ((c & 0xF0) == 0xE0)
      len = 3;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
      len = 4;
    else
      return std::nullopt;
    if (i + len > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return std::nullopt;
    i += len;
  }
  return count;
}

}  // namespace

std::optional<std::string> trigram_phrase(std::string_view search) {
  const auto length = utf8_length(search);
  if (!length || *length < 3) return std::nullopt;
  std::string out = "\"";
  out.reserve(search.size() + 2);
  for (char c : search) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

ProductRecord product_from_row(const db::Row& row, ProductUomRecord uom) {
  return product_at(row, ProductColumns(row), std::move(uom));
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
                db::Value::i64(0), product_stamp(b, now), product_stamp(b, now)});
  } catch (const db::Error& e) {
    product_throw_write_failure(e, request.sku);
  }
  auto created = find_by_id(tx, tenant_id, id);
  if (!created)
    throw CatalogError(CatalogError::Variant::Internal, "Failed to retrieve created product");
  return std::move(*created);
}

ProductRecord ProductRepository::update(db::Executor& tx, const Uuid& tenant_id,
                                        const Uuid& product_id, const UpdateProductRequest& request,
                                        const ProductUomRecord& unit_summary) const {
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
  set(Col::UpdatedAt, product_stamp(b, now));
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
  // The row comes back from the statement itself: no second read of it.
  sql += " AND " + col(Col::DeletedAt) + " IS NULL RETURNING *";

  std::optional<db::Row> row;
  try {
    row = tx.fetch_optional(sql, values);
  } catch (const db::Error& e) {
    product_throw_write_failure(e, request.sku.value_or(std::string()));
  }
  expect_changed<CatalogError>(row ? 1 : 0, kProductVersionMismatch);
  return repo_call<CatalogError>([&] {
    const ProductColumns columns(*row);
    return product_at(*row, columns, unit_summary);
  });
}

std::optional<ProductRecord> ProductRepository::find_by_id(const Uuid& tenant_id,
                                                           const Uuid& product_id) const {
  return find_by_id(db_, tenant_id, product_id);
}

std::optional<ProductRecord> ProductRepository::find_by_id(db::Executor& conn,
                                                           const Uuid& tenant_id,
                                                           const Uuid& product_id) const {
  // The product and its unit summary in one statement, as the list reads them.
  static const std::string sql = list_sql_head("products p") + " AND p.id = $2";
  return repo_call<CatalogError>([&]() -> std::optional<ProductRecord> {
    const auto b = conn.backend();
    auto row =
        conn.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id)});
    if (!row) return std::nullopt;
    const ProductColumns columns(*row);
    return product_at(*row, columns, joined_uom_summary(*row, columns));
  });
}

namespace {

using namespace std::string_view_literals;

// The list's statement with its values, and what its rows are completed with.
struct ListedQuery {
  std::string sql;
  db::Values values;
  bool sqlite = false;
  UnitCodes units;
  std::optional<ListedProfiles> profiles;

  // The record of one row of the statement.
  ProductRecord product(const db::Row& row, const ProductColumns& columns) const {
    return product_at(row, columns,
                      profiles ? profiles->summary(row, columns.id)
                      : sqlite ? listed_uom_summary(row, columns, units)
                               : joined_uom_summary(row, columns));
  }
};

ListedQuery listed_query(db::Executor& db, const Uuid& tenant_id, const ProductListFilter& filter) {
  ListedQuery q;
  const auto b = db.backend();
  q.values.push_back(db::uuid_value(b, tenant_id));
  // A search the index can answer starts from the index's matches: the
  // CROSS JOIN keeps the planner from walking the whole name index instead.
  const auto phrase = filter.search ? trigram_phrase(*filter.search) : std::nullopt;
  const bool indexed = phrase && b == db::BackendKind::Sqlite && has_search_index(db);
  const std::string search_table(kSearchTable);
  const std::string from =
      indexed ? search_table + " CROSS JOIN products p ON p.rowid = " + search_table + ".rowid"
              : std::string("products p");
  q.sqlite = b == db::BackendKind::Sqlite;
  if (q.sqlite) q.units = tenant_units(db, q.values.front());
  // A list without a search reaches most products: their profiles are read
  // first, in one walk (ListedProfiles); a search reaches a few, each
  // profile joined.
  if (q.sqlite && !filter.search) q.profiles = ListedProfiles::read(db, q.values.front(), q.units);
  q.sql = q.profiles
              ? "SELECT p.* FROM " + from + " WHERE p.tenant_id = $1 AND p.deleted_at IS NULL"
          : q.sqlite ? list_sql_head_unit_ids(from)
                     : list_sql_head(from);
  if (filter.status) {
    q.values.push_back(db::Value::text(*filter.status));
    q.sql += " AND p." + col(Col::Status) + " = $" + std::to_string(q.values.size());
  }
  if (filter.search) {
    q.values.push_back(db::Value::text(like_pattern(*filter.search)));
    const std::string n = std::to_string(q.values.size());
    q.sql += " AND (p." + col(Col::Sku) + " LIKE $" + n + " ESCAPE '\\' OR p." + col(Col::Name) +
             " LIKE $" + n + " ESCAPE '\\')";
  }
  if (indexed) {
    q.values.push_back(db::Value::text(*phrase));
    q.sql += " AND " + search_table + " MATCH $" + std::to_string(q.values.size());
  }
  // Equal names keep the order of the rows in the name index (the order
  // they were stored in), whichever way the rows are found.
  q.sql += " ORDER BY p." + col(Col::Name) + " ASC";
  if (q.sqlite) q.sql += ", p.rowid ASC";
  return q;
}

// Writes the record text of listed products straight from their rows' cells,
// field by field as the record writer writes a ProductRecord (its keys, their
// order, the omitted absent fields), with each value written by that value's
// own form. A row it cannot take as it is (a cell that is not a text where
// the record reads one, an id in another spelling, a stored value that does
// not read, attributes other than the empty object) is refused before
// anything is kept, and written through its record instead.
class ListedProductWriter {
 public:
  ListedProductWriter(const ListedProfiles& profiles, bool with_cost)
      : profiles_(profiles), with_cost_(with_cost) {}

  // Appends the row's record text to `w`; false (nothing appended) for a row
  // to be written through its record.
  bool write(records::TextWriter& w, const db::RowView& row, const ProductColumns& col) {
    std::string& out = w.buffer();
    const std::size_t mark = out.size();
    if (write_fields(w, row, col)) return true;
    out.resize(mark);
    return false;
  }

 private:
  bool write_fields(records::TextWriter& w, const db::RowView& row, const ProductColumns& col) {
    std::string& out = w.buffer();
    if (!cells::id(out, "{\"id\":", row, col.id)) return false;
    if (!cells::id(out, ",\"tenantId\":", row, col.tenant_id)) return false;
    if (!cells::text(w, ",\"sku\":", row, col.sku)) return false;
    if (!cells::text(w, ",\"name\":", row, col.name)) return false;
    if (!cells::optional_text(w, ",\"description\":", row, col.description)) return false;
    if (!cells::optional_text(w, ",\"barcode\":", row, col.barcode)) return false;
    if (!cells::text(w, ",\"status\":", row, col.status)) return false;
    if (!uom_text(out, row, col.id)) return false;
    // Without the cost permission the cost is still read (a cost that does
    // not read fails the row as the record's read fails it), only not written.
    if (with_cost_ ? !cells::decimal(w, ",\"costPrice\":", row, col.cost_price)
                   : !cells::readable_decimal(row, col.cost_price))
      return false;
    if (!cells::decimal(w, ",\"sellPrice\":", row, col.sell_price)) return false;
    // The commission rule is written null when absent; the others are left out.
    if (!col.commission_rule_id || cells::null_at(row, *col.commission_rule_id)) {
      out.append(R"(,"commissionRuleId":null)"sv);
    } else if (!cells::id(out, ",\"commissionRuleId\":", row, *col.commission_rule_id)) {
      return false;
    }
    if (!cells::optional_decimal(w, ",\"lowStockThreshold\":", row, col.low_stock_threshold))
      return false;
    if (!cells::optional_decimal(w, ",\"weightValue\":", row, col.weight_value)) return false;
    if (col.attribute_template_id && !cells::null_at(row, *col.attribute_template_id) &&
        !cells::id(out, ",\"attributeTemplateId\":", row, *col.attribute_template_id))
      return false;
    const auto attributes = row.sqlite_text(col.attributes);
    if (!attributes || *attributes != "{}") return false;
    out.append(R"(,"attributes":{})"sv);
    if (!cells::integer(w, ",\"version\":", row, col.version)) return false;
    if (!cells::instant(w, ",\"createdAt\":", row, col.created_at)) return false;
    if (!cells::instant(w, ",\"updatedAt\":", row, col.updated_at)) return false;
    out.push_back('}');
    return true;
  }

  // The record text of the row's unit summary, written once for each
  // distinct set of units (most products share a few). False for an id
  // that is not a text.
  bool uom_text(std::string& out, const db::RowView& row, std::size_t id) {
    const auto t = row.sqlite_text(id);
    if (!t) return false;
    const ListedProfiles::Units key = profiles_.key_of(*t);
    if (last_ == nullptr || last_key_ != key) {
      auto it = uoms_.find(key);
      if (it == uoms_.end()) {
        records::TextWriter text;
        records::write_to<ProductUomRecord>(text, profiles_.summary_of(key));
        it = uoms_.emplace(key, text.take()).first;
      }
      last_key_ = key;
      last_ = &it->second;
    }
    out.append(R"(,"uom":)"sv);
    out.append(*last_);
    return true;
  }

  const ListedProfiles& profiles_;
  bool with_cost_;
  std::map<ListedProfiles::Units, std::string> uoms_;
  ListedProfiles::Units last_key_{};
  const std::string* last_ = nullptr;
};

}  // namespace

std::vector<ProductRecord> ProductRepository::list(const Uuid& tenant_id,
                                                   const ProductListFilter& filter) const {
  std::vector<ProductRecord> out;
  for_each_listed(tenant_id, filter, [&](ProductRecord&& p) { out.push_back(std::move(p)); });
  return out;
}

void ProductRepository::for_each_listed(const Uuid& tenant_id, const ProductListFilter& filter,
                                        const std::function<void(ProductRecord&&)>& each) const {
  repo_call<CatalogError>([&] {
    // The units, the profiles and the products are read in one state of
    // the file (see write_listed).
    db::Transaction tx = db::begin_read(db_);
    const ListedQuery q = listed_query(tx, tenant_id, filter);
    // Every row of the statement has the same columns: found in the first.
    std::optional<ProductColumns> columns;
    db::for_each_row(tx, q.sql, q.values, [&](const db::Row& row) {
      if (!columns) columns.emplace(row);
      each(q.product(row, *columns));
    });
    tx.commit();
  });
}

void ProductRepository::write_listed(const Uuid& tenant_id, const ProductListFilter& filter,
                                     bool with_cost,
                                     const std::function<records::TextWriter&()>& next,
                                     const std::function<void(std::size_t)>& expect) const {
  repo_call<CatalogError>([&] {
    // The list's statements (the units, the profiles, the products) run in
    // one read transaction on one connection: each on its own would read
    // the file as the last commit left it, so a product committed between
    // the profiles and the products would be listed without its units.
    db::Transaction tx = db::begin_read(db_);
    const ListedQuery q = listed_query(tx, tenant_id, filter);
    std::optional<ProductColumns> columns;
    const auto through_record = [&](records::TextWriter& w, const db::Row& row) {
      ProductRecord product = q.product(row, *columns);
      if (!with_cost) product.cost_price.reset();
      records::write_to<ProductRecord>(w, product);
    };
    if (!q.profiles) {
      db::for_each_row(tx, q.sql, q.values, [&](const db::Row& row) {
        if (!columns) columns.emplace(row);
        through_record(next(), row);
      });
      tx.commit();
      return;
    }
    // Nearly every product has its profile.
    if (expect) expect(q.profiles->size());
    // Each row is written from its cells where the engine holds them; only
    // a row in another stored form is copied, for its record.
    ListedProductWriter direct(*q.profiles, with_cost);
    db::for_each_row_view(tx, q.sql, q.values, [&](const db::RowView& row) {
      if (!columns) columns.emplace(row.row());
      records::TextWriter& w = next();
      if (direct.write(w, row, *columns)) return;
      through_record(w, row.row());
    });
    tx.commit();
  });
}

// The archive is the product's delete, which the server takes without the
// row and archives as declared.
static_assert(kStatusArchived == domain::shared::lifecycle::kProductArchivedByDelete.state);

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
    return db_.execute(sql, {db::Value::text(std::string(kStatusArchived)), product_stamp(b, now),
                             db::Value::i64(1), db::uuid_value(b, tenant_id),
                             db::uuid_value(b, product_id), db::Value::i64(expected_version)});
  });
  expect_changed<CatalogError>(changed, kProductVersionMismatch);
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
    const db::Value when = product_stamp(b, now);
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
