// Unit presets: the distinct unit sets the tenant's products use, derived on
// every request from the live profiles and edges, and the labels stored per
// preset signature.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "domain/shared/white_space.hpp"
#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/catalog/product_uom_sql.hpp"
#include "persistence/catalog/uom_identifiers.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::catalog {

using uom_sql::catalog_call;
using uom_sql::CatalogError;
using Label = uom::ProductUomPresetLabelsIdent;
using utils::quoted;

namespace {

// The loose default is not selected because the presets built below carry only the stock,
// purchase, sales and price units.
constexpr std::string_view kProfilesSql =
    "SELECT product_id, stock_unit_id, default_purchase_unit_id, default_sales_unit_id, "
    "default_price_unit_id "
    "FROM product_uom_profile WHERE tenant_id = $1 AND deleted_at IS NULL";

// Archived catalogue units still join: a preset shows every unit in use.
constexpr std::string_view kEdgesSql =
    "SELECT e.*, u.code AS unit_code, u.name AS unit_name, u.symbol AS unit_symbol FROM "
    "product_uom_edge AS e "
    "INNER JOIN unit_catalog AS u ON u.tenant_id = e.tenant_id AND u.id = e.unit_id "
    "WHERE e.tenant_id = $1 AND e.deleted_at IS NULL ORDER BY e.product_id ASC, e.sort_order ASC, "
    "e.id ASC";

// The text is put together on the first call and kept in a function-local static, whose
// initialisation the language makes thread-safe; the returned reference stays valid for the rest
// of the program.
const std::string& labels_sql() {
  static const std::string sql = "SELECT " + quoted(Label::Signature) + ", " +
                                 quoted(Label::Label) + " FROM " + quoted(Label::Table) +
                                 " WHERE " + quoted(Label::TenantId) + " = $1 AND " +
                                 quoted(Label::DeletedAt) + " IS NULL";
  return sql;
}

// A conflict on (tenant_id, signature) rewrites the label in place and brings
// a soft-deleted row back; id and created_at stay.
const std::string& upsert_label_sql() {
  static const std::string sql = [] {
    const std::string table = quoted(Label::Table);
    const std::string version = quoted(Label::Version);
    // The version is raised from the stored row, qualified by the table name, and not from
    // excluded, whose version is the literal 0 of the insert. A label stored at version 3
    // therefore becomes 4. $5 serves as both created_at and updated_at of a new row.
    return "INSERT INTO " + table + " (" + quoted(Label::Id) + ", " + quoted(Label::TenantId) +
           ", " + quoted(Label::Signature) + ", " + quoted(Label::Label) + ", " + version + ", " +
           quoted(Label::CreatedAt) + ", " + quoted(Label::UpdatedAt) +
           ") VALUES ($1, $2, $3, $4, 0, $5, $5) " + "ON CONFLICT (" + quoted(Label::TenantId) +
           ", " + quoted(Label::Signature) + ") DO UPDATE SET " + quoted(Label::Label) +
           " = excluded." + quoted(Label::Label) + ", " + quoted(Label::UpdatedAt) +
           " = excluded." + quoted(Label::UpdatedAt) + ", " + version + " = " + table + "." +
           version + " + 1, " + quoted(Label::DeletedAt) + " = NULL";
  }();
  return sql;
}

// There is no deleted_at condition, because the upsert that runs just before has cleared it.
// Tenant and signature are the upsert's conflict target, so the pair names one row.
const std::string& label_row_sql() {
  static const std::string sql = "SELECT " + quoted(Label::Id) + ", " + quoted(Label::Version) +
                                 " FROM " + quoted(Label::Table) + " WHERE " +
                                 quoted(Label::TenantId) + " = $1 AND " + quoted(Label::Signature) +
                                 " = $2 LIMIT 1";
  return sql;
}

// The defaults taken from one live profile, kept by product id while the edges are grouped. Only
// the price unit may be absent.
struct ProfileDefaults {
  Uuid stock;
  Uuid purchase;
  Uuid sales;
  std::optional<Uuid> price;
};

// The initialiser is positional, so its order must follow the field order of UomPresetEdge. The
// five role flags are all booleans, and swapping two of them would still compile.
records::catalog::UomPresetEdge preset_edge(const ProductUomEdgeRecord& e) {
  return {e.unit_id,  e.unit_code, e.unit_name,   e.unit_symbol, e.to_stock_factor,
          e.is_stock, e.is_sales,  e.is_purchase, e.is_loose,    e.is_reporting};
}

}  // namespace

std::vector<UomPreset> ProductUomRepository::list_uom_presets(db::Executor& ex,
                                                              const Uuid& tenant_id) const {
  const auto backend = ex.backend();
  // The label, profile and edge statements each have the tenant as their only parameter, so one
  // value list serves all three.
  const db::Values tenant{db::uuid_value(backend, tenant_id)};
  return catalog_call([&] {
    std::unordered_map<std::string, std::string> labels;
    for (const auto& row : ex.fetch_all(labels_sql(), tenant)) {
      const std::string label(domain::shared::trim_white_space(row.text("label")));
      // A label that is blank after trimming never enters the map, so its preset comes out with no
      // label instead of an empty one.
      if (!label.empty()) labels.insert_or_assign(row.text("signature"), label);
    }

    std::unordered_map<Uuid, ProfileDefaults> profiles;
    for (const auto& row : ex.fetch_all(kProfilesSql, tenant)) {
      profiles.insert_or_assign(
          db::uuid_column(row, "product_id"),
          ProfileDefaults{db::uuid_column(row, "stock_unit_id"),
                          db::uuid_column(row, "default_purchase_unit_id"),
                          db::uuid_column(row, "default_sales_unit_id"),
                          db::optional_uuid_column(row, "default_price_unit_id")});
    }

    // The rows come ordered by product, so each product's edges are one run;
    // products are visited in id order, which fixes whose defaults a shared
    // unit set shows.
    std::vector<std::pair<Uuid, std::vector<ProductUomEdgeRecord>>> groups;
    for (const auto& row : ex.fetch_all(kEdgesSql, tenant)) {
      auto edge = edge_from_row(row);
      // Comparing with the last group is enough only because of the ORDER BY on product_id. Rows
      // for products P1, P1, P2 give two groups of two and one edges; in the order P1, P2, P1 the
      // first product would be split into two incomplete sets.
      if (groups.empty() || groups.back().first != edge.product_id)
        groups.emplace_back(edge.product_id, std::vector<ProductUomEdgeRecord>{});
      // The edge is moved only now because the lines above still read its product_id.
      groups.back().second.push_back(std::move(edge));
    }

    std::vector<UomPreset> presets;
    std::unordered_set<std::string> seen;
    for (const auto& [product_id, edges] : groups) {
      const auto profile = profiles.find(product_id);
      // A product with edges but no live profile must be passed over before its signature is
      // recorded. Otherwise it would claim the signature, and a later product with the same units
      // and a profile would be dropped as a duplicate.
      if (profile == profiles.end()) continue;
      // The signature is sorted internally, so two products whose edges have the same units,
      // factors and roles share it even if their sort_order differs.
      std::string signature = preset_signature(edges);
      // insert reports false for a signature met before, so the first product in id order provides
      // the defaults and the edge order, and later ones add nothing.
      if (!seen.insert(signature).second) continue;
      UomPreset preset;
      if (auto label = labels.find(signature); label != labels.end()) preset.label = label->second;
      // The move must come after the label lookup, which still needs the text; the set of seen
      // signatures holds its own copy.
      preset.signature = std::move(signature);
      preset.stock_unit_id = profile->second.stock;
      preset.default_purchase_unit_id = profile->second.purchase;
      preset.default_sales_unit_id = profile->second.sales;
      preset.default_price_unit_id = profile->second.price;
      preset.edges.reserve(edges.size());
      for (const auto& e : edges) preset.edges.push_back(preset_edge(e));
      presets.push_back(std::move(preset));
    }
    // Signatures are unique by this point, so the comparison never meets a tie and the result does
    // not depend on std::sort being unstable.
    std::sort(presets.begin(), presets.end(),
              [](const UomPreset& a, const UomPreset& b) { return a.signature < b.signature; });
    return presets;
  });
}

UomPresetLabelRow ProductUomRepository::upsert_uom_preset_label(db::Executor& ex,
                                                                const Uuid& tenant_id,
                                                                const std::string& signature,
                                                                const std::string& label) const {
  const auto backend = ex.backend();
  const Uuid id = ids_.new_v7();
  const auto now = clock_.now();
  // A label of nothing but white space is stored as empty text, and list_uom_presets then shows
  // the preset without a label. The signature is not trimmed, since it has to match the computed
  // one exactly.
  const std::string trimmed(domain::shared::trim_white_space(label));
  catalog_call([&] {
    ex.execute(upsert_label_sql(), {db::uuid_value(backend, id), db::uuid_value(backend, tenant_id),
                                    db::Value::text(signature), db::Value::text(trimmed),
                                    db::timestamp_value(backend, now.to_sys_time())});
  });
  // The id and version come from the stored row because a rewritten label keeps its old id and has
  // a raised version; the id generated above is then unused.
  auto row = catalog_call([&]() -> std::optional<UomPresetLabelRow> {
    auto found = ex.fetch_optional(
        label_row_sql(), {db::uuid_value(backend, tenant_id), db::Value::text(signature)});
    if (!found) return std::nullopt;
    return UomPresetLabelRow{db::uuid_column(*found, "id"), found->i64("version")};
  });
  if (!row)
    throw CatalogError(CatalogError::Variant::Internal, "preset label row missing after upsert");
  return *row;
}

}  // namespace ferrovane::persistence::catalog
