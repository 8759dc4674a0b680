// The product search index.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The product search index: every products row's SKU and name in an FTS5
// table with the trigram tokenizer (case folded), keyed by the products
// rowid, kept by three triggers. The list search looks its candidates up
// here and still applies its LIKE condition to each (product_repository).
// The triggers are created last and in the same transaction as the fill, so
// their presence means the index is complete; a database without any of
// them (a new one, or one whose products table was replaced) gets the index
// built afresh from the table.
constexpr std::string_view kSearchTable = "products_search";

constexpr std::array<std::string_view, 3> kSearchTriggers{
    "products_search_insert", "products_search_update", "products_search_delete"};

constexpr std::string_view kBuildSearchIndex =
    R"sql(DROP TRIGGER IF EXISTS products_search_insert;
DROP TRIGGER IF EXISTS products_search_update;
DROP TRIGGER IF EXISTS products_search_delete;
DROP TABLE IF EXISTS products_search;
CREATE VIRTUAL TABLE products_search USING fts5(sku, name, tokenize = 'trigram case_sensitive 0');
INSERT INTO products_search (rowid, sku, name) SELECT rowid, sku, name FROM products;
CREATE TRIGGER products_search_insert AFTER INSERT ON products BEGIN
  INSERT OR REPLACE INTO products_search (rowid, sku, name) VALUES (new.rowid, new.sku, new.name);
END;
CREATE TRIGGER products_search_update AFTER UPDATE OF sku, name ON products BEGIN
  DELETE FROM products_search WHERE rowid = old.rowid;
  INSERT OR REPLACE INTO products_search (rowid, sku, name) VALUES (new.rowid, new.sku, new.name);
END;
CREATE TRIGGER products_search_delete AFTER DELETE ON products BEGIN
  DELETE FROM products_search WHERE rowid = old.rowid;
END;
)sql";

bool search_index_complete(persistence::db::Executor& db) {
  if (!exists(db, "table", kSearchTable)) return false;
  for (auto trigger : kSearchTriggers)
    if (!exists(db, "trigger", trigger)) return false;
  return true;
}

constexpr std::array<std::string_view, 1> kSearchSources{"products"};

void start_product_search(persistence::db::Executor& db, KeptBuilds) {
  keep(db, kSearchSources, search_index_complete, [] { return kBuildSearchIndex; });
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
