#pragma once
// The desktop's compact index of live unit profiles and the product list's
// read of it.
//
// The list reads every live profile of the tenant before its products
// (product_repository.cpp, ListedProfiles): the product id and the three
// unit ids of each. As texts those ids and the tenant's take about 190 bytes
// an entry, 5,500 pages of index at 100,000 profiles, and every one of them
// was read and decrypted again on every list. Here each id is held as its 16
// bytes: an id in the form the system writes (36 characters, lower-case
// hexadecimal digits, hyphens at 8, 13, 18 and 23) becomes the BLOB of its
// digits, any other text stays the text it is, and a cell that is not a text
// becomes NULL. Nothing is lost: two texts give the same cell only when they
// are the same text (a BLOB never equals a text), so the tenant's condition
// on the cells selects exactly the rows `tenant_id = $1` selects, and each
// cell gives back the stored text. The entry is about 95 bytes.
//
// The index leads with the tenant's cell, not the tenant_id column, so the
// planner never takes it for other reads by tenant_id (which read columns it
// does not hold); the list's statement names the same expressions and is
// answered from the index alone.
#include <string>
#include <string_view>

namespace ferrovane::persistence::catalog {

inline constexpr std::string_view kProfileUnitIdsIndex = "idx_local_product_uom_profile_ids";

// The cell an id column (or parameter) is held as, as described above.
inline std::string profile_id_cell(std::string_view column) {
  std::string pattern;
  for (int i = 0; i < 36; ++i)
    pattern += (i == 8 || i == 13 || i == 18 || i == 23) ? "-" : "[0-9a-f]";
  const std::string c(column);
  return "CASE WHEN typeof(" + c + ") <> 'text' THEN NULL WHEN " + c + " GLOB '" + pattern +
         "' THEN unhex(replace(" + c + ", '-', '')) ELSE " + c + " END";
}

// Created with the desktop's own indexes.
inline const std::string& profile_unit_ids_index_sql() {
  static const std::string sql =
      "CREATE INDEX IF NOT EXISTS " + std::string(kProfileUnitIdsIndex) +
      " ON product_uom_profile (" + profile_id_cell("tenant_id") + ", " +
      profile_id_cell("product_id") + ", " + profile_id_cell("stock_unit_id") + ", " +
      profile_id_cell("default_purchase_unit_id") + ", " +
      profile_id_cell("default_sales_unit_id") + ") WHERE deleted_at IS NULL";
  return sql;
}

// The product id and the stock, purchase and sales unit ids of every live
// profile of the tenant $1, as the index holds them.
inline const std::string& listed_profile_unit_ids_sql() {
  static const std::string sql =
      "SELECT " + profile_id_cell("product_id") + ", " + profile_id_cell("stock_unit_id") + ", " +
      profile_id_cell("default_purchase_unit_id") + ", " +
      profile_id_cell("default_sales_unit_id") + " FROM product_uom_profile WHERE " +
      profile_id_cell("tenant_id") + " = " + profile_id_cell("$1") + " AND deleted_at IS NULL";
  return sql;
}

}  // namespace ferrovane::persistence::catalog
