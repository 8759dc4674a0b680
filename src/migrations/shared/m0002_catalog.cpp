// The product catalogue: units of measure, attribute templates, price levels,
// products, each product's unit profile with its conversion edges, revisions,
// cascade groups and preset labels, and product prices.
//
// PostgreSQL names its table constraints; SQLite declares the same ones
// unnamed. Decimals are DECIMAL(19,4) on PostgreSQL and four-decimal TEXT on
// SQLite, where checks compare CAST(... AS REAL).
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0002 {
namespace {

// ---- 1. unit_catalog ---------------------------------------------------------
constexpr std::string_view kUnitCatalogPg = R"sql(
CREATE TABLE unit_catalog (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL,
  dimension_kind VARCHAR(16) NOT NULL,
  code VARCHAR(32) NOT NULL,
  name VARCHAR(128) NOT NULL,
  symbol VARCHAR(16) NULL,
  precision_scale SMALLINT NOT NULL DEFAULT 4,
  base_factor DECIMAL(19,4) NOT NULL DEFAULT 1,
  status VARCHAR(16) NOT NULL DEFAULT 'active',
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT unit_catalog_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT unit_catalog_tenant_id_code_unique UNIQUE (tenant_id, code),
  CHECK (dimension_kind IN ('count', 'length', 'area', 'volume', 'weight', 'power', 'custom')),
  CHECK (status IN ('active', 'archived')),
  CHECK (precision_scale >= 0 AND precision_scale <= 10)
);
CREATE INDEX idx_unit_catalog_tenant_status ON unit_catalog (tenant_id, status);
CREATE INDEX idx_unit_catalog_tenant_kind ON unit_catalog (tenant_id, dimension_kind);
)sql";

// The text holds three statements, the table and two indexes, and is handed over as one step.
// UNIQUE (tenant_id, id) is the parent key for the unit columns of product_uom_profile and
// product_uom_edge, which thereby accept only units of their own tenant. UNIQUE (tenant_id, code)
// has no deleted_at condition, so an archived or soft-deleted unit keeps its code taken.
// precision_scale may run from 0 to 10, both ends included.
constexpr std::string_view kUnitCatalogSqlite = R"sql(
CREATE TABLE unit_catalog (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  dimension_kind TEXT NOT NULL,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  symbol TEXT NULL,
  precision_scale INTEGER NOT NULL DEFAULT 4,
  base_factor TEXT NOT NULL DEFAULT '1.0000',
  status TEXT NOT NULL DEFAULT 'active',
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, code),
  CHECK (dimension_kind IN ('count', 'length', 'area', 'volume', 'weight', 'power', 'custom')),
  CHECK (status IN ('active', 'archived')),
  CHECK (precision_scale >= 0 AND precision_scale <= 10)
);
CREATE INDEX idx_unit_catalog_tenant_status ON unit_catalog (tenant_id, status);
CREATE INDEX idx_unit_catalog_tenant_kind ON unit_catalog (tenant_id, dimension_kind);
)sql";

// ---- 2. attribute_templates ----------------------------------------------------
constexpr std::string_view kAttributeTemplatesPg = R"sql(
CREATE TABLE attribute_templates (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  name VARCHAR(100) NOT NULL,
  slug VARCHAR(100) NOT NULL,
  description VARCHAR(500) NULL,
  schema JSONB NOT NULL DEFAULT '{}',
  is_default BOOLEAN NOT NULL DEFAULT false,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT attribute_templates_tenant_id_id_unique UNIQUE (tenant_id, id),
  CHECK (slug ~ '^[a-z][a-z0-9_-]*$')
);
CREATE UNIQUE INDEX idx_attribute_templates_tenant_slug ON attribute_templates (tenant_id, slug) WHERE deleted_at IS NULL;
CREATE INDEX idx_attribute_templates_tenant_id ON attribute_templates (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_attribute_templates_is_default ON attribute_templates (tenant_id, is_default) WHERE deleted_at IS NULL;
)sql";

// The PostgreSQL form checks slug with its ~ operator, which SQLite lacks, so here the format
// rests on the code that writes the rows. That pattern wants a lower-case letter first, then
// lower-case letters, digits, underscores or hyphens: tile-size_2 passes, while 2tile and Tile
// fail. The unique slug index covers live rows only, so a soft-deleted template releases its slug.
// The schema column defaults to an empty JSON object and is never NULL.
constexpr std::string_view kAttributeTemplatesSqlite = R"sql(
CREATE TABLE attribute_templates (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  name TEXT NOT NULL,
  slug TEXT NOT NULL,
  description TEXT NULL,
  schema TEXT NOT NULL DEFAULT '{}',
  is_default INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_attribute_templates_tenant_slug ON attribute_templates (tenant_id, slug) WHERE deleted_at IS NULL;
CREATE INDEX idx_attribute_templates_tenant_id ON attribute_templates (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_attribute_templates_is_default ON attribute_templates (tenant_id, is_default) WHERE deleted_at IS NULL;
)sql";

// ---- 3. price_levels -----------------------------------------------------------
constexpr std::string_view kPriceLevelsPg = R"sql(
CREATE TABLE price_levels (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  name VARCHAR(100) NOT NULL,
  slug VARCHAR(100) NOT NULL CHECK (slug ~ '^[a-z][a-z0-9_-]*$'),
  description VARCHAR(500) NULL,
  priority INTEGER NOT NULL DEFAULT 0 CHECK (priority >= 0),
  is_default BOOLEAN NOT NULL DEFAULT false,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT price_levels_tenant_id_id_unique UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_price_levels_tenant_slug ON price_levels (tenant_id, slug) WHERE deleted_at IS NULL;
CREATE INDEX idx_price_levels_tenant_id ON price_levels (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_price_levels_priority ON price_levels (tenant_id, priority) WHERE deleted_at IS NULL;
)sql";

// priority is a true integer, so its check can compare directly, without the CAST that the text
// decimals need. Zero is allowed and negative values are not. The priority index is not unique, so
// two levels of a tenant may share a priority, and a reader that sorts by it needs a second
// criterion for a stable order. As with templates, the slug becomes free again once its row is
// soft-deleted.
constexpr std::string_view kPriceLevelsSqlite = R"sql(
CREATE TABLE price_levels (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  name TEXT NOT NULL,
  slug TEXT NOT NULL,
  description TEXT NULL,
  priority INTEGER NOT NULL DEFAULT 0 CHECK (priority >= 0),
  is_default INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_price_levels_tenant_slug ON price_levels (tenant_id, slug) WHERE deleted_at IS NULL;
CREATE INDEX idx_price_levels_tenant_id ON price_levels (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_price_levels_priority ON price_levels (tenant_id, priority) WHERE deleted_at IS NULL;
)sql";

// ---- 4. products ---------------------------------------------------------------
constexpr std::string_view kProductsPg = R"sql(
CREATE TABLE products (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  attribute_template_id UUID NULL,
  sku VARCHAR(100) NOT NULL,
  barcode VARCHAR(100) NULL,
  name VARCHAR(255) NOT NULL,
  description TEXT NULL,
  cost_price DECIMAL(19,4) NOT NULL DEFAULT 0.0000,
  sell_price DECIMAL(19,4) NOT NULL DEFAULT 0.0000,
  commission_type VARCHAR(20) NULL CHECK (commission_type IS NULL OR commission_type IN ('percentage', 'fixed_amount')),
  commission_rate DECIMAL(19,4) NULL CHECK (commission_rate IS NULL OR commission_rate >= 0),
  low_stock_threshold DECIMAL(19,4) NULL,
  weight_value DECIMAL(19,4) NULL,
  attributes JSONB NOT NULL DEFAULT '{}',
  status VARCHAR(20) NOT NULL DEFAULT 'draft',
  image_url VARCHAR(500) NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT products_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_products_attribute_template FOREIGN KEY (tenant_id, attribute_template_id)
    REFERENCES attribute_templates (tenant_id, id),
  CHECK (status IN ('draft', 'active', 'inactive', 'discontinued', 'archived')),
  CHECK (cost_price >= 0),
  CHECK (sell_price >= 0),
  CHECK (low_stock_threshold IS NULL OR low_stock_threshold >= 0),
  CHECK (weight_value IS NULL OR weight_value >= 0)
);
CREATE UNIQUE INDEX idx_products_tenant_sku ON products (tenant_id, sku) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX idx_products_tenant_barcode ON products (tenant_id, barcode) WHERE deleted_at IS NULL AND barcode IS NOT NULL;
CREATE INDEX idx_products_tenant_id ON products (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_status ON products (tenant_id, status) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_name ON products (tenant_id, name) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_template ON products (tenant_id, attribute_template_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_attributes_gin ON products USING GIN (attributes) WHERE deleted_at IS NULL;
)sql";

// SKU and barcode are unique per tenant among live products, so a soft-deleted product gives both
// back. The extra condition on barcode leaves products without one out of the index, and any
// number of them can exist. A NULL attribute_template_id switches off its foreign key check;
// otherwise the template must be of the same tenant. The GIN index of the PostgreSQL form has no
// counterpart here, because attributes is plain text on SQLite.
constexpr std::string_view kProductsSqlite = R"sql(
CREATE TABLE products (
  id TEXT PRIMARY KEY NOT NULL,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  attribute_template_id TEXT NULL,
  sku TEXT NOT NULL,
  barcode TEXT NULL,
  name TEXT NOT NULL,
  description TEXT NULL,
  cost_price TEXT NOT NULL DEFAULT '0.0000',
  sell_price TEXT NOT NULL DEFAULT '0.0000',
  commission_type TEXT NULL CHECK (commission_type IS NULL OR commission_type IN ('percentage', 'fixed_amount')),
  commission_rate TEXT NULL,
  low_stock_threshold TEXT NULL,
  weight_value TEXT NULL,
  attributes TEXT NOT NULL DEFAULT '{}',
  status TEXT NOT NULL DEFAULT 'draft',
  image_url TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, attribute_template_id) REFERENCES attribute_templates (tenant_id, id),
  CHECK (status IN ('draft', 'active', 'inactive', 'discontinued', 'archived'))
);
CREATE UNIQUE INDEX idx_products_tenant_sku ON products (tenant_id, sku) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX idx_products_tenant_barcode ON products (tenant_id, barcode) WHERE deleted_at IS NULL AND barcode IS NOT NULL;
CREATE INDEX idx_products_tenant_id ON products (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_status ON products (tenant_id, status) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_name ON products (tenant_id, name) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_template ON products (tenant_id, attribute_template_id) WHERE deleted_at IS NULL;
)sql";

// ---- 5. product_uom_profile: one row per product, keyed by product_id --------
constexpr std::string_view kUomProfilePg = R"sql(
CREATE TABLE product_uom_profile (
  product_id UUID PRIMARY KEY REFERENCES products(id) ON DELETE CASCADE,
  tenant_id UUID NOT NULL,
  stock_unit_id UUID NOT NULL,
  default_purchase_unit_id UUID NOT NULL,
  default_sales_unit_id UUID NOT NULL,
  default_loose_unit_id UUID NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT product_uom_profile_tenant_id_product_id_unique UNIQUE (tenant_id, product_id),
  CONSTRAINT fk_product_uom_profile_stock_unit FOREIGN KEY (tenant_id, stock_unit_id)
    REFERENCES unit_catalog (tenant_id, id),
  CONSTRAINT fk_product_uom_profile_purchase_unit FOREIGN KEY (tenant_id, default_purchase_unit_id)
    REFERENCES unit_catalog (tenant_id, id),
  CONSTRAINT fk_product_uom_profile_sales_unit FOREIGN KEY (tenant_id, default_sales_unit_id)
    REFERENCES unit_catalog (tenant_id, id),
  CONSTRAINT fk_product_uom_profile_loose_unit FOREIGN KEY (tenant_id, default_loose_unit_id)
    REFERENCES unit_catalog (tenant_id, id)
);
)sql";

// product_id is the primary key, so a product has at most one profile, and a soft-deleted profile
// still occupies the place. Deleting the product row cascades to the profile, but edges and
// cascade groups refer to the profile without a cascade, so the whole deletion fails while any of
// them remain. Stock, purchase and sales units are required and must belong to the profile's
// tenant; the loose unit may be NULL and is then not checked.
constexpr std::string_view kUomProfileSqlite = R"sql(
CREATE TABLE product_uom_profile (
  product_id TEXT PRIMARY KEY REFERENCES products(id) ON DELETE CASCADE,
  tenant_id TEXT NOT NULL,
  stock_unit_id TEXT NOT NULL,
  default_purchase_unit_id TEXT NOT NULL,
  default_sales_unit_id TEXT NOT NULL,
  default_loose_unit_id TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, product_id),
  FOREIGN KEY (tenant_id, stock_unit_id) REFERENCES unit_catalog (tenant_id, id),
  FOREIGN KEY (tenant_id, default_purchase_unit_id) REFERENCES unit_catalog (tenant_id, id),
  FOREIGN KEY (tenant_id, default_sales_unit_id) REFERENCES unit_catalog (tenant_id, id),
  FOREIGN KEY (tenant_id, default_loose_unit_id) REFERENCES unit_catalog (tenant_id, id)
);
)sql";

// ---- 6. product_uom_edge -------------------------------------------------------
constexpr std::string_view kUomEdgePg = R"sql(
CREATE TABLE product_uom_edge (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL,
  product_id UUID NOT NULL,
  unit_id UUID NOT NULL,
  to_stock_factor DECIMAL(19,4) NOT NULL CHECK (to_stock_factor > 0),
  is_stock BOOLEAN NOT NULL DEFAULT false,
  is_sales BOOLEAN NOT NULL DEFAULT false,
  is_purchase BOOLEAN NOT NULL DEFAULT false,
  is_loose BOOLEAN NOT NULL DEFAULT false,
  is_reporting BOOLEAN NOT NULL DEFAULT false,
  sort_order SMALLINT NOT NULL DEFAULT 0,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT product_uom_edge_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT product_uom_edge_product_id_unit_id_unique UNIQUE (product_id, unit_id),
  CONSTRAINT fk_product_uom_edge_profile FOREIGN KEY (tenant_id, product_id)
    REFERENCES product_uom_profile (tenant_id, product_id),
  CONSTRAINT fk_product_uom_edge_unit FOREIGN KEY (tenant_id, unit_id)
    REFERENCES unit_catalog (tenant_id, id),
  CHECK (is_stock OR is_sales OR is_purchase OR is_loose OR is_reporting)
);
)sql";

// The CAST in the factor check is essential. Without it SQLite would compare as text, and '0.0000'
// > '0' is true, so a zero factor would pass. With it '0.0000' becomes 0.0 and is rejected,
// '0.5000' passes, and text that is not a number casts to 0.0 and fails too. UNIQUE (product_id,
// unit_id) includes soft-deleted rows, so a removed edge must be revived, not inserted again. The
// last check demands at least one role flag per edge.
constexpr std::string_view kUomEdgeSqlite = R"sql(
CREATE TABLE product_uom_edge (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  unit_id TEXT NOT NULL,
  to_stock_factor TEXT NOT NULL CHECK (CAST(to_stock_factor AS REAL) > 0),
  is_stock INTEGER NOT NULL DEFAULT 0,
  is_sales INTEGER NOT NULL DEFAULT 0,
  is_purchase INTEGER NOT NULL DEFAULT 0,
  is_loose INTEGER NOT NULL DEFAULT 0,
  is_reporting INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (product_id, unit_id),
  FOREIGN KEY (tenant_id, product_id) REFERENCES product_uom_profile (tenant_id, product_id),
  FOREIGN KEY (tenant_id, unit_id) REFERENCES unit_catalog (tenant_id, id),
  CHECK (is_stock != 0 OR is_sales != 0 OR is_purchase != 0 OR is_loose != 0 OR is_reporting != 0)
);
)sql";

// At most one live stock-unit edge per product.
constexpr std::string_view kOneStockUnitPg =
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_product_one_stock_unit ON product_uom_edge (product_id) "
    "WHERE is_stock = true AND deleted_at IS NULL";
// Separate from the PostgreSQL text because the flag is an integer here, while PostgreSQL has no
// comparison between boolean and integer. To move the stock role from piece to box, clear is_stock
// on the piece edge first: setting box to 1 while piece is still live with 1 violates the index.
// The index sets an upper limit only, so a product without a stock edge is accepted.
constexpr std::string_view kOneStockUnitSqlite =
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_product_one_stock_unit ON product_uom_edge (product_id) "
    "WHERE is_stock = 1 AND deleted_at IS NULL";

// ---- 7. product_uom_revision: append-only history -----------------------------
constexpr std::string_view kUomRevisionPg = R"sql(
CREATE TABLE product_uom_revision (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL,
  product_id UUID NOT NULL,
  actor_user_id UUID NOT NULL,
  reason TEXT NOT NULL,
  old_profile_snapshot JSONB NOT NULL,
  new_profile_snapshot JSONB NOT NULL,
  effective_at TIMESTAMPTZ NOT NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT product_uom_revision_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_product_uom_revision_product FOREIGN KEY (tenant_id, product_id)
    REFERENCES products (tenant_id, id),
  CONSTRAINT fk_product_uom_revision_actor FOREIGN KEY (tenant_id, actor_user_id)
    REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
)sql";

// There is no version, updated_at or deleted_at column, as a row is meant to stay as written. The
// key goes to products and not to the profile, so a revision does not depend on the profile row.
// It has no cascade, however, so one revision is enough to block the deletion of its product, and
// RESTRICT does the same for the acting user. effective_at has no default and must be supplied,
// apart from created_at.
constexpr std::string_view kUomRevisionSqlite = R"sql(
CREATE TABLE product_uom_revision (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  actor_user_id TEXT NOT NULL,
  reason TEXT NOT NULL,
  old_profile_snapshot TEXT NOT NULL,
  new_profile_snapshot TEXT NOT NULL,
  effective_at TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id),
  FOREIGN KEY (tenant_id, actor_user_id) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
)sql";

// ---- 8. product_uom_cascade_group: unit_ids is an array of at least two ids --
constexpr std::string_view kCascadeGroupPg = R"sql(
CREATE TABLE product_uom_cascade_group (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL,
  product_id UUID NOT NULL,
  label TEXT NOT NULL,
  unit_ids JSONB NOT NULL,
  sort_order SMALLINT NOT NULL DEFAULT 0,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT product_uom_cascade_group_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_product_uom_cascade_group_profile FOREIGN KEY (tenant_id, product_id)
    REFERENCES product_uom_profile (tenant_id, product_id),
  CHECK (jsonb_typeof(unit_ids) = 'array' AND jsonb_array_length(unit_ids) >= 2)
);
)sql";

// json_array_length gives 0 for valid JSON that is not an array, so this form needs no separate
// type test like jsonb_typeof on PostgreSQL. '["a","b"]' gives 2 and passes; '["a"]' gives 1 and
// '{}' gives 0, and both are refused, as is malformed text. Foreign keys cannot reach into the
// array, so whether its ids name existing units, or repeat one, is for the writer to check. The
// product needs a profile before it can have a group.
constexpr std::string_view kCascadeGroupSqlite = R"sql(
CREATE TABLE product_uom_cascade_group (
  id TEXT PRIMARY KEY NOT NULL,
  tenant_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  label TEXT NOT NULL,
  unit_ids TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, product_id) REFERENCES product_uom_profile (tenant_id, product_id),
  CHECK (json_valid(unit_ids) AND json_array_length(unit_ids) >= 2)
);
)sql";

// ---- 9. product_uom_preset_labels ------------------------------------------------
constexpr std::string_view kPresetLabelsPg = R"sql(
CREATE TABLE product_uom_preset_labels (
  id UUID NOT NULL PRIMARY KEY,
  tenant_id UUID NOT NULL,
  signature TEXT NOT NULL,
  label TEXT NOT NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT product_uom_preset_labels_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT product_uom_preset_labels_tenant_id_signature_unique UNIQUE (tenant_id, signature)
);
CREATE INDEX idx_product_uom_preset_labels_tenant_id ON product_uom_preset_labels (tenant_id) WHERE deleted_at IS NULL;
)sql";

// The table has no product_id: a label belongs to a signature within a tenant, whichever product
// produces that signature. The UNIQUE on (tenant_id, signature) also counts soft-deleted rows,
// although the index below it covers live rows only. To restore a deleted label, update the old
// row; a fresh insert with the same signature fails.
constexpr std::string_view kPresetLabelsSqlite = R"sql(
CREATE TABLE product_uom_preset_labels (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  signature TEXT NOT NULL,
  label TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, signature)
);
CREATE INDEX idx_product_uom_preset_labels_tenant_id ON product_uom_preset_labels (tenant_id) WHERE deleted_at IS NULL;
)sql";

// ---- 10. product_prices ----------------------------------------------------------
constexpr std::string_view kProductPricesPg = R"sql(
CREATE TABLE product_prices (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  product_id UUID NOT NULL,
  price_level_id UUID NOT NULL,
  price DECIMAL(19,4) NOT NULL CHECK (price >= 0),
  min_quantity DECIMAL(19,4) NOT NULL DEFAULT 1.0000 CHECK (min_quantity > 0),
  unit_id UUID NOT NULL,
  effective_from TIMESTAMPTZ NULL,
  effective_until TIMESTAMPTZ NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT product_prices_tenant_id_id_unique UNIQUE (tenant_id, id),
  CHECK (effective_until IS NULL OR effective_from IS NULL OR effective_until > effective_from)
);
CREATE UNIQUE INDEX idx_product_prices_product_level_qty ON product_prices (tenant_id, product_id, price_level_id, unit_id, min_quantity) WHERE deleted_at IS NULL;
CREATE INDEX idx_product_prices_product_id ON product_prices (tenant_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_product_prices_price_level_id ON product_prices (tenant_id, price_level_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_product_prices_tenant_id ON product_prices (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_product_prices_effective ON product_prices (tenant_id, product_id, effective_from, effective_until) WHERE deleted_at IS NULL;
)sql";

// min_quantity is part of the unique key and is text here, so '1' and '1.0000' count as different,
// whereas PostgreSQL's DECIMAL treats them as equal. Writers must keep to four decimals for the
// key to catch duplicates. Text order misleads as well: '10.0000' sorts before '9.0000', so
// comparing quantities needs a CAST. The effective dates are not in the key, so two live prices
// for the same level, unit and quantity collide even if their periods differ. A price of 0 is
// valid, a quantity of 0 is not.
constexpr std::string_view kProductPricesSqlite = R"sql(
CREATE TABLE product_prices (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  price_level_id TEXT NOT NULL,
  price TEXT NOT NULL CHECK (CAST(price AS REAL) >= 0),
  min_quantity TEXT NOT NULL DEFAULT '1.0000' CHECK (CAST(min_quantity AS REAL) > 0),
  unit_id TEXT NOT NULL,
  effective_from TEXT NULL,
  effective_until TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id)
);
CREATE UNIQUE INDEX idx_product_prices_product_level_qty ON product_prices (tenant_id, product_id, price_level_id, unit_id, min_quantity) WHERE deleted_at IS NULL;
CREATE INDEX idx_product_prices_product_id ON product_prices (tenant_id, product_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_product_prices_price_level_id ON product_prices (tenant_id, price_level_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_product_prices_tenant_id ON product_prices (tenant_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_product_prices_effective ON product_prices (tenant_id, product_id, effective_from, effective_until) WHERE deleted_at IS NULL;
)sql";

// Requires m0001 to have run, as tenants and users are parents of tables here. The order within
// follows the foreign keys: units and templates, then products, then the profile, then what hangs
// on the profile. The CREATE TABLE statements have no IF NOT EXISTS, so repeating this over tables
// that exist ends with an error at the first of them.
void up(MigrationContext& ctx) {
  // unit_catalog comes before the profile and the edges, whose composite keys refer to its
  // (tenant_id, id) pair. It refers to no other table itself.
  steps::per_backend(ctx, kUnitCatalogPg, kUnitCatalogSqlite);
  steps::per_backend(ctx, kAttributeTemplatesPg, kAttributeTemplatesSqlite);
  steps::per_backend(ctx, kPriceLevelsPg, kPriceLevelsSqlite);
  // Needs attribute_templates from two steps earlier for its template key, and must itself precede
  // the profile and the revision table, which both refer to products.
  steps::per_backend(ctx, kProductsPg, kProductsSqlite);
  steps::per_backend(ctx, kUomProfilePg, kUomProfileSqlite);
  // Edges refer to the profile and not directly to products. When rows are written the same chain
  // applies: product, then profile, then edges.
  steps::per_backend(ctx, kUomEdgePg, kUomEdgeSqlite);
  // A step of its own after the edge table, because the condition on is_stock has to be worded
  // differently for each back end.
  steps::per_backend(ctx, kOneStockUnitPg, kOneStockUnitSqlite);
  steps::per_backend(ctx, kUomRevisionPg, kUomRevisionSqlite);
  steps::per_backend(ctx, kCascadeGroupPg, kCascadeGroupSqlite);
  steps::per_backend(ctx, kPresetLabelsPg, kPresetLabelsSqlite);
  // Product, price level and unit are plain columns without foreign keys in product_prices, so on
  // PostgreSQL only tenants has to exist before this step. Prices also do not block the deletion
  // of a product, and none are removed with it.
  steps::per_backend(ctx, kProductPricesPg, kProductPricesSqlite);
}

// Drops in the exact reverse of the creation order, so a table goes only after those that refer to
// it. Some statements tolerate a missing table through IF EXISTS and the others fail on one, so
// this is not a script to run twice: a repeat already stops at product_prices.
void down(MigrationContext& ctx) {
  steps::common(ctx, "DROP TABLE product_prices");
  steps::common(ctx, "DROP TABLE IF EXISTS product_uom_preset_labels");
  steps::common(ctx, "DROP TABLE IF EXISTS product_uom_cascade_group");
  steps::common(ctx, "DROP TABLE product_uom_revision");
  // Must precede the drop of product_uom_edge to have any effect, since dropping the table takes
  // its indexes along. IF EXISTS lets the run go on when the index is not there.
  steps::common(ctx, "DROP INDEX IF EXISTS uq_product_one_stock_unit");
  steps::common(ctx, "DROP TABLE IF EXISTS product_uom_edge");
  // Both tables that refer to the profile, the edges and the cascade groups, are gone at this
  // point. Moved above either of them, this statement would be refused by PostgreSQL.
  steps::common(ctx, "DROP TABLE product_uom_profile");
  // Possible only now that the profile and the revisions, which hold foreign keys to products,
  // have been dropped. attribute_templates has to wait in turn until products is gone.
  steps::common(ctx, "DROP TABLE products");
  steps::common(ctx, "DROP TABLE price_levels");
  steps::common(ctx, "DROP TABLE attribute_templates");
  // Last, as it was created first. Its units were referred to by the profile and the edges, and
  // those tables no longer exist here.
  steps::common(ctx, "DROP TABLE unit_catalog");
}

}  // namespace
}  // namespace m0002

// Wraps the two functions under the migration's name and passes ownership to the caller, which is
// append_business_schema. They are stored as function pointers, so nothing touches the database
// when the list is built; the statements run once up or down is called with a context.
std::unique_ptr<const SchemaMigration> m0002_catalog() {
  return std::make_unique<FunctionMigration>("m0002_catalog", &m0002::up, &m0002::down);
}

}  // namespace ferrovane::migrations::business
