// Buying and selling: customers, suppliers, quotations, purchase orders and
// sales orders with their lines, charges and salesman assignments.
//
// SQLite gets one script with every constraint inline. PostgreSQL gets eight
// tables in the statement builder's rendering, separate unique indexes, and
// three raw tables. The two results have the same columns in the same order;
// SQLite alone keeps the foreign keys to parties, products, locations, users
// and employees, PostgreSQL alone references tenants from the raw tables.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0005 {
namespace {

// Money and quantities are TEXT with the default '0.0000', the same four decimals that decimal(19,
// 4) shows on PostgreSQL, and taxable is an INTEGER of 0 or 1 because SQLite has no boolean type.
// NOT NULL is spelled out on id since SQLite does not imply it for a TEXT primary key. The UNIQUE
// constraints on codes and numbers cover soft-deleted rows too: a customer 'C1' with deleted_at
// set still blocks a new 'C1' in its tenant. NULL numbers do not clash, so many unnumbered orders
// can coexist.
constexpr std::string_view kSqlite = R"sql(
CREATE TABLE customers (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  type TEXT NOT NULL DEFAULT 'retail',
  price_level_id TEXT,
  email TEXT,
  phone TEXT,
  mobile TEXT,
  tax_id TEXT,
  address_line1 TEXT,
  address_line2 TEXT,
  city TEXT,
  state TEXT,
  postal_code TEXT,
  country TEXT NOT NULL DEFAULT 'Pakistan',
  credit_limit TEXT NOT NULL DEFAULT '0.0000',
  current_balance TEXT NOT NULL DEFAULT '0.0000',
  notes TEXT,
  status TEXT NOT NULL DEFAULT 'active',
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, code),
  FOREIGN KEY (tenant_id, price_level_id) REFERENCES price_levels (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE suppliers (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  contact_person TEXT,
  email TEXT,
  phone TEXT,
  mobile TEXT,
  fax TEXT,
  website TEXT,
  tax_id TEXT,
  address_line1 TEXT,
  address_line2 TEXT,
  city TEXT,
  state TEXT,
  postal_code TEXT,
  country TEXT NOT NULL DEFAULT 'Pakistan',
  payment_terms_days INTEGER NOT NULL DEFAULT 30,
  currency_code TEXT NOT NULL DEFAULT 'PKR',
  current_balance TEXT NOT NULL DEFAULT '0.0000',
  notes TEXT,
  status TEXT NOT NULL DEFAULT 'active',
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, code)
);
CREATE TABLE quotations (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  quote_number TEXT,
  customer_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft',
  quote_date TEXT NOT NULL,
  valid_until TEXT NOT NULL,
  subtotal TEXT NOT NULL DEFAULT '0.0000',
  tax_amount TEXT NOT NULL DEFAULT '0.0000',
  discount_amount TEXT NOT NULL DEFAULT '0.0000',
  total_amount TEXT NOT NULL DEFAULT '0.0000',
  terms TEXT,
  notes TEXT,
  customer_notes TEXT,
  converted_to_so_id TEXT,
  created_by TEXT NOT NULL,
  sent_at TEXT,
  accepted_at TEXT,
  rejected_at TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, quote_number),
  FOREIGN KEY (tenant_id, customer_id) REFERENCES customers (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE quotation_items (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  quotation_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  unit_id TEXT,
  stock_quantity TEXT NOT NULL,
  unit_price TEXT NOT NULL,
  tax_rate TEXT NOT NULL DEFAULT '0.0000',
  discount_rate TEXT NOT NULL DEFAULT '0.0000',
  line_total TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, quotation_id) REFERENCES quotations (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE quotation_charges (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  quotation_id TEXT NOT NULL,
  charge_kind TEXT NOT NULL,
  label TEXT,
  amount TEXT NOT NULL DEFAULT '0.0000',
  taxable INTEGER NOT NULL DEFAULT 0,
  billed_to TEXT NOT NULL DEFAULT 'customer',
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, quotation_id) REFERENCES quotations (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  CHECK (charge_kind IN ('shipping','loading','unloading','delivery','other')),
  CHECK (billed_to IN ('customer','company')),
  CHECK (CAST(amount AS REAL) >= 0)
);
CREATE INDEX idx_quotation_charges_quotation ON quotation_charges (tenant_id, quotation_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_quotation_charges_tenant_id ON quotation_charges (tenant_id) WHERE deleted_at IS NULL;
CREATE TABLE purchase_orders (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  po_number TEXT,
  supplier_id TEXT NOT NULL,
  location_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft',
  order_date TEXT NOT NULL,
  expected_date TEXT,
  received_date TEXT,
  subtotal TEXT NOT NULL DEFAULT '0.0000',
  tax_amount TEXT NOT NULL DEFAULT '0.0000',
  discount_amount TEXT NOT NULL DEFAULT '0.0000',
  shipping_amount TEXT NOT NULL DEFAULT '0.0000',
  total_amount TEXT NOT NULL DEFAULT '0.0000',
  paid_amount TEXT NOT NULL DEFAULT '0.0000',
  notes TEXT,
  supplier_reference TEXT,
  created_by TEXT NOT NULL,
  confirmed_by TEXT,
  confirmed_at TEXT,
  received_by TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, po_number),
  FOREIGN KEY (tenant_id, supplier_id) REFERENCES suppliers (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, confirmed_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, received_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE purchase_order_items (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  po_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  unit_id TEXT,
  stock_quantity TEXT NOT NULL,
  received_quantity TEXT NOT NULL DEFAULT '0.0000',
  damaged_quantity TEXT NOT NULL DEFAULT '0.0000',
  unit_price TEXT NOT NULL,
  tax_rate TEXT NOT NULL DEFAULT '0.0000',
  discount_rate TEXT NOT NULL DEFAULT '0.0000',
  line_total TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, po_id) REFERENCES purchase_orders (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE sales_orders (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  so_number TEXT,
  customer_id TEXT NOT NULL,
  location_id TEXT NOT NULL,
  quotation_id TEXT,
  status TEXT NOT NULL DEFAULT 'draft',
  order_date TEXT NOT NULL,
  delivery_date TEXT,
  subtotal TEXT NOT NULL DEFAULT '0.0000',
  tax_amount TEXT NOT NULL DEFAULT '0.0000',
  discount_amount TEXT NOT NULL DEFAULT '0.0000',
  shipping_amount TEXT NOT NULL DEFAULT '0.0000',
  total_amount TEXT NOT NULL DEFAULT '0.0000',
  paid_amount TEXT NOT NULL DEFAULT '0.0000',
  shipping_address TEXT,
  notes TEXT,
  customer_notes TEXT,
  created_by TEXT NOT NULL,
  confirmed_by TEXT,
  confirmed_at TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  UNIQUE (tenant_id, so_number),
  FOREIGN KEY (tenant_id, customer_id) REFERENCES customers (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, location_id) REFERENCES locations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, quotation_id) REFERENCES quotations (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, confirmed_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE sales_order_items (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  so_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  unit_id TEXT,
  bill_reference TEXT,
  stock_quantity TEXT NOT NULL,
  shipped_quantity TEXT NOT NULL DEFAULT '0.0000',
  shipped_stock_quantity TEXT NOT NULL DEFAULT '0.0000',
  unit_price TEXT NOT NULL,
  tax_rate TEXT NOT NULL DEFAULT '0.0000',
  discount_rate TEXT NOT NULL DEFAULT '0.0000',
  line_total TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, so_id) REFERENCES sales_orders (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, product_id) REFERENCES products (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE sales_order_bill_salesmen (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  sales_order_id TEXT NOT NULL,
  bill_reference TEXT,
  employee_id TEXT NOT NULL,
  commission_type TEXT NOT NULL CHECK (commission_type IN ('percentage','fixed_amount','product_based','manual')),
  commission_value TEXT,
  notes TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, sales_order_id) REFERENCES sales_orders (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, employee_id) REFERENCES employees (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE INDEX idx_sales_order_bill_salesmen_so ON sales_order_bill_salesmen (tenant_id, sales_order_id) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX idx_sales_order_bill_salesmen_assignment ON sales_order_bill_salesmen (tenant_id, sales_order_id, bill_reference, employee_id) WHERE deleted_at IS NULL;
CREATE TABLE sales_order_charges (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  sales_order_id TEXT NOT NULL,
  charge_kind TEXT NOT NULL,
  label TEXT,
  amount TEXT NOT NULL DEFAULT '0.0000',
  taxable INTEGER NOT NULL DEFAULT 0,
  billed_to TEXT NOT NULL DEFAULT 'customer',
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, sales_order_id) REFERENCES sales_orders (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,
  CHECK (charge_kind IN ('shipping','loading','unloading','delivery','other')),
  CHECK (billed_to IN ('customer','company')),
  CHECK (CAST(amount AS REAL) >= 0)
);
CREATE INDEX idx_sales_order_charges_order ON sales_order_charges (tenant_id, sales_order_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_sales_order_charges_tenant_id ON sales_order_charges (tenant_id) WHERE deleted_at IS NULL;
)sql";

// ---- PostgreSQL: builder tables -------------------------------------------------
constexpr std::string_view kCustomersPg = R"sql(CREATE TABLE IF NOT EXISTS "customers" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "code" varchar(50) NOT NULL,
  "name" varchar(255) NOT NULL,
  "type" varchar(20) NOT NULL DEFAULT 'retail',
  "price_level_id" uuid NULL,
  "email" varchar(255) NULL,
  "phone" varchar(50) NULL,
  "mobile" varchar(50) NULL,
  "tax_id" varchar(50) NULL,
  "address_line1" varchar(255) NULL,
  "address_line2" varchar(255) NULL,
  "city" varchar(100) NULL,
  "state" varchar(100) NULL,
  "postal_code" varchar(20) NULL,
  "country" varchar(100) NOT NULL DEFAULT 'Pakistan',
  "credit_limit" decimal(19, 4) NOT NULL DEFAULT 0,
  "current_balance" decimal(19, 4) NOT NULL DEFAULT 0,
  "notes" text NULL,
  "status" varchar(20) NOT NULL DEFAULT 'active',
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// Refers to no other table, so it can be created at any point before its first use. Uniqueness
// comes from two later statements: the (tenant_id, id) index follows at once, and (tenant_id,
// code) comes after all the builder tables. Two tenants may both have a supplier 'S1', but one
// tenant may not have it twice. The varchar lengths are enforced here and not by SQLite's TEXT: a
// code of 51 characters is an error on PostgreSQL and is stored on SQLite. current_balance has no
// sign check, so negative balances are accepted.
constexpr std::string_view kSuppliersPg = R"sql(CREATE TABLE IF NOT EXISTS "suppliers" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "code" varchar(50) NOT NULL,
  "name" varchar(255) NOT NULL,
  "contact_person" varchar(255) NULL,
  "email" varchar(255) NULL,
  "phone" varchar(50) NULL,
  "mobile" varchar(50) NULL,
  "fax" varchar(50) NULL,
  "website" varchar(255) NULL,
  "tax_id" varchar(50) NULL,
  "address_line1" varchar(255) NULL,
  "address_line2" varchar(255) NULL,
  "city" varchar(100) NULL,
  "state" varchar(100) NULL,
  "postal_code" varchar(20) NULL,
  "country" varchar(100) NOT NULL DEFAULT 'Pakistan',
  "payment_terms_days" integer NOT NULL DEFAULT 30,
  "currency_code" varchar(3) NOT NULL DEFAULT 'PKR',
  "current_balance" decimal(19, 4) NOT NULL DEFAULT 0,
  "notes" text NULL,
  "status" varchar(20) NOT NULL DEFAULT 'active',
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// converted_to_so_id is a plain uuid on both back ends. sales_orders is created later and itself
// carries a quotation_id, so a key in this direction would need a table that does not exist yet
// and would make the two tables depend on each other. The database does not check that a converted
// quotation points to a real order. It does not relate the amounts either: a total_amount that
// disagrees with subtotal, tax and discount is stored as given, and so is a valid_until earlier
// than quote_date.
constexpr std::string_view kQuotationsPg = R"sql(CREATE TABLE IF NOT EXISTS "quotations" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "quote_number" varchar(50) NULL,
  "customer_id" uuid NOT NULL,
  "status" varchar(20) NOT NULL DEFAULT 'draft',
  "quote_date" date NOT NULL,
  "valid_until" date NOT NULL,
  "subtotal" decimal(19, 4) NOT NULL DEFAULT 0,
  "tax_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "discount_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "total_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "terms" text NULL,
  "notes" text NULL,
  "customer_notes" text NULL,
  "converted_to_so_id" uuid NULL,
  "created_by" uuid NOT NULL,
  "sent_at" timestamp with time zone NULL,
  "accepted_at" timestamp with time zone NULL,
  "rejected_at" timestamp with time zone NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// The parent key is the pair (tenant_id, quotation_id), so a line cannot belong to another
// tenant's quotation; PostgreSQL accepts the constraint because the unique index on that pair was
// created just before. The cascade fires on a real DELETE only: setting deleted_at on a quotation
// leaves its lines live, and they have to be marked separately. No unique key covers the product,
// so one quotation may list the same product twice. Values are rounded to four decimals on
// storage, for example a tax_rate of 0.12345 becomes 0.1235.
constexpr std::string_view kQuotationItemsPg = R"sql(CREATE TABLE IF NOT EXISTS "quotation_items" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "quotation_id" uuid NOT NULL,
  "product_id" uuid NOT NULL,
  "unit_id" uuid NULL,
  "stock_quantity" decimal(19, 4) NOT NULL,
  "unit_price" decimal(19, 4) NOT NULL,
  "tax_rate" decimal(19, 4) NOT NULL DEFAULT 0,
  "discount_rate" decimal(19, 4) NOT NULL DEFAULT 0,
  "line_total" decimal(19, 4) NOT NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT "fk_quotation_items_parent" FOREIGN KEY ("tenant_id", "quotation_id") REFERENCES "quotations" ("tenant_id", "id") ON DELETE CASCADE
))sql";

// po_number may be NULL, and its unique index treats NULLs as different, so several unnumbered
// orders fit in one tenant while a second 'PO-1' is refused, even if the first is soft-deleted.
// status has no CHECK, so the database accepts any text of up to 20 characters and the set of
// valid states is kept by the code that writes it. order_date, expected_date and received_date are
// calendar dates without a time, whereas confirmed_at is an instant with a time zone; comparing
// the two kinds depends on the session's time zone.
constexpr std::string_view kPurchaseOrdersPg = R"sql(CREATE TABLE IF NOT EXISTS "purchase_orders" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "po_number" varchar(50) NULL,
  "supplier_id" uuid NOT NULL,
  "location_id" uuid NOT NULL,
  "status" varchar(20) NOT NULL DEFAULT 'draft',
  "order_date" date NOT NULL,
  "expected_date" date NULL,
  "received_date" date NULL,
  "subtotal" decimal(19, 4) NOT NULL DEFAULT 0,
  "tax_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "discount_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "shipping_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "total_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "paid_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "notes" text NULL,
  "supplier_reference" varchar(100) NULL,
  "created_by" uuid NOT NULL,
  "confirmed_by" uuid NULL,
  "confirmed_at" timestamp with time zone NULL,
  "received_by" uuid NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// received_quantity and damaged_quantity are NOT NULL with default 0, so a fresh line can be added
// up without guarding against NULL; a sum such as received + damaged gives 0 and not NULL. No
// constraint relates them to stock_quantity: receiving 12 against an ordered 10 is stored.
// line_total is a stored value without a default, so each insert must supply it, and changing
// unit_price or a rate later does not update it. Hard deletion of the order removes its lines.
constexpr std::string_view kPurchaseOrderItemsPg =
    R"sql(CREATE TABLE IF NOT EXISTS "purchase_order_items" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "po_id" uuid NOT NULL,
  "product_id" uuid NOT NULL,
  "unit_id" uuid NULL,
  "stock_quantity" decimal(19, 4) NOT NULL,
  "received_quantity" decimal(19, 4) NOT NULL DEFAULT 0,
  "damaged_quantity" decimal(19, 4) NOT NULL DEFAULT 0,
  "unit_price" decimal(19, 4) NOT NULL,
  "tax_rate" decimal(19, 4) NOT NULL DEFAULT 0,
  "discount_rate" decimal(19, 4) NOT NULL DEFAULT 0,
  "line_total" decimal(19, 4) NOT NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT "fk_po_items_parent" FOREIGN KEY ("tenant_id", "po_id") REFERENCES "purchase_orders" ("tenant_id", "id") ON DELETE CASCADE
))sql";

// The unique index on (tenant_id, id) that follows this table is the target for three children:
// the order lines, the order charges and the salesman assignments. Moving it behind any of them
// makes that child's CREATE TABLE fail. quotation_id is NULL for an order that did not come from a
// quotation. shipping_amount is a column of its own and is not linked by the schema to charge rows
// of kind 'shipping', so code that changes one must decide what happens to the other.
constexpr std::string_view kSalesOrdersPg = R"sql(CREATE TABLE IF NOT EXISTS "sales_orders" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "so_number" varchar(50) NULL,
  "customer_id" uuid NOT NULL,
  "location_id" uuid NOT NULL,
  "quotation_id" uuid NULL,
  "status" varchar(20) NOT NULL DEFAULT 'draft',
  "order_date" date NOT NULL,
  "delivery_date" date NULL,
  "subtotal" decimal(19, 4) NOT NULL DEFAULT 0,
  "tax_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "discount_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "shipping_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "total_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "paid_amount" decimal(19, 4) NOT NULL DEFAULT 0,
  "shipping_address" text NULL,
  "notes" text NULL,
  "customer_notes" text NULL,
  "created_by" uuid NOT NULL,
  "confirmed_by" uuid NULL,
  "confirmed_at" timestamp with time zone NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// bill_reference has the same type and length as the column of that name in
// sales_order_bill_salesmen, so a value that fits here fits there, but no key connects them:
// renaming a reference on the lines leaves the assignments with the old one. shipped_quantity and
// shipped_stock_quantity are separate columns that both start at 0, and the database neither
// derives one from the other nor limits them to stock_quantity. The table also gets a (tenant_id,
// id) unique index, which is what a composite foreign key to an order line needs as its target.
constexpr std::string_view kSalesOrderItemsPg =
    R"sql(CREATE TABLE IF NOT EXISTS "sales_order_items" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "so_id" uuid NOT NULL,
  "product_id" uuid NOT NULL,
  "unit_id" uuid NULL,
  "bill_reference" varchar(100) NULL,
  "stock_quantity" decimal(19, 4) NOT NULL,
  "shipped_quantity" decimal(19, 4) NOT NULL DEFAULT 0,
  "shipped_stock_quantity" decimal(19, 4) NOT NULL DEFAULT 0,
  "unit_price" decimal(19, 4) NOT NULL,
  "tax_rate" decimal(19, 4) NOT NULL DEFAULT 0,
  "discount_rate" decimal(19, 4) NOT NULL DEFAULT 0,
  "line_total" decimal(19, 4) NOT NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT "fk_so_items_parent" FOREIGN KEY ("tenant_id", "so_id") REFERENCES "sales_orders" ("tenant_id", "id") ON DELETE CASCADE
))sql";

// ---- PostgreSQL: raw tables --------------------------------------------------------
// The charge-kind checks keep PostgreSQL's default names
// (<table>_charge_kind_check): a later migration replaces them by name.
constexpr std::string_view kSalesOrderChargesPg = R"sql(
CREATE TABLE sales_order_charges (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  sales_order_id UUID NOT NULL,
  charge_kind VARCHAR(20) NOT NULL CHECK (charge_kind IN ('shipping','loading','unloading','delivery','other')),
  label VARCHAR(255),
  amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (amount >= 0),
  taxable BOOLEAN NOT NULL DEFAULT false,
  billed_to VARCHAR(10) NOT NULL DEFAULT 'customer' CHECK (billed_to IN ('customer','company')),
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT sales_order_charges_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_sales_order_charges_order FOREIGN KEY (tenant_id, sales_order_id)
    REFERENCES sales_orders (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE INDEX idx_sales_order_charges_order ON sales_order_charges (tenant_id, sales_order_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_sales_order_charges_tenant_id ON sales_order_charges (tenant_id) WHERE deleted_at IS NULL;
)sql";

// Mirrors the order charges with quotations as the parent, so a charge has the same columns on
// both sides of a conversion; a new kind or column belongs in both tables and in the SQLite
// script. An amount of 0 is accepted and -0.01 is refused, so a reduction cannot be entered as a
// negative charge. The two plain indexes cover live rows only, and PostgreSQL uses them only for
// queries whose condition implies deleted_at IS NULL.
constexpr std::string_view kQuotationChargesPg = R"sql(
CREATE TABLE quotation_charges (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id),
  quotation_id UUID NOT NULL,
  charge_kind VARCHAR(20) NOT NULL CHECK (charge_kind IN ('shipping','loading','unloading','delivery','other')),
  label VARCHAR(255),
  amount DECIMAL(19,4) NOT NULL DEFAULT 0 CHECK (amount >= 0),
  taxable BOOLEAN NOT NULL DEFAULT false,
  billed_to VARCHAR(10) NOT NULL DEFAULT 'customer' CHECK (billed_to IN ('customer','company')),
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT quotation_charges_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_quotation_charges_quotation FOREIGN KEY (tenant_id, quotation_id)
    REFERENCES quotations (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE INDEX idx_quotation_charges_quotation ON quotation_charges (tenant_id, quotation_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_quotation_charges_tenant_id ON quotation_charges (tenant_id) WHERE deleted_at IS NULL;
)sql";

// Links an employee to one bill of an order. For a given bill_reference, the partial unique index
// allows one live row per employee: a second live row for the same order, 'B1' and employee is
// refused, while a soft-deleted one does not count, so an assignment can be removed and made
// again. commission_value may be NULL for every commission_type, and no check relates the two, so
// readers must handle a missing value. Deleting the order takes its assignments along.
constexpr std::string_view kBillSalesmenPg = R"sql(
CREATE TABLE sales_order_bill_salesmen (
  id UUID PRIMARY KEY,
  tenant_id UUID NOT NULL REFERENCES tenants(id) ON DELETE RESTRICT ON UPDATE CASCADE,
  sales_order_id UUID NOT NULL,
  bill_reference VARCHAR(100),
  employee_id UUID NOT NULL,
  commission_type VARCHAR(20) NOT NULL CHECK (commission_type IN ('percentage','fixed_amount','product_based','manual')),
  commission_value DECIMAL(19,4),
  notes TEXT,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT sales_order_bill_salesmen_tenant_id_id_unique UNIQUE (tenant_id, id),
  CONSTRAINT fk_sales_order_bill_salesmen_order FOREIGN KEY (tenant_id, sales_order_id)
    REFERENCES sales_orders (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE INDEX idx_sales_order_bill_salesmen_so ON sales_order_bill_salesmen (tenant_id, sales_order_id) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX idx_sales_order_bill_salesmen_assignment ON sales_order_bill_salesmen (tenant_id, sales_order_id, bill_reference, employee_id) WHERE deleted_at IS NULL;
)sql";

// The 22 PostgreSQL statements in order; each parent's (tenant_id, id) index
// exists before the child whose foreign key references it.
constexpr std::string_view kPgStatements[] = {
    kCustomersPg,
    R"sql(CREATE UNIQUE INDEX "customers_tenant_id_id_unique" ON "customers" ("tenant_id", "id"))sql",
    kSuppliersPg,
    R"sql(CREATE UNIQUE INDEX "suppliers_tenant_id_id_unique" ON "suppliers" ("tenant_id", "id"))sql",
    kQuotationsPg,
    R"sql(CREATE UNIQUE INDEX "quotations_tenant_id_id_unique" ON "quotations" ("tenant_id", "id"))sql",
    kQuotationItemsPg,
    kPurchaseOrdersPg,
    R"sql(CREATE UNIQUE INDEX "purchase_orders_tenant_id_id_unique" ON "purchase_orders" ("tenant_id", "id"))sql",
    kPurchaseOrderItemsPg,
    kSalesOrdersPg,
    R"sql(CREATE UNIQUE INDEX "sales_orders_tenant_id_id_unique" ON "sales_orders" ("tenant_id", "id"))sql",
    kSalesOrderItemsPg,
    R"sql(CREATE UNIQUE INDEX "sales_order_items_tenant_id_id_unique" ON "sales_order_items" ("tenant_id", "id"))sql",
    R"sql(CREATE UNIQUE INDEX "idx_customers_tenant_code" ON "customers" ("tenant_id", "code"))sql",
    R"sql(CREATE UNIQUE INDEX "idx_suppliers_tenant_code" ON "suppliers" ("tenant_id", "code"))sql",
    R"sql(CREATE UNIQUE INDEX "idx_quotations_tenant_number" ON "quotations" ("tenant_id", "quote_number"))sql",
    R"sql(CREATE UNIQUE INDEX "idx_purchase_orders_tenant_number" ON "purchase_orders" ("tenant_id", "po_number"))sql",
    R"sql(CREATE UNIQUE INDEX "idx_sales_orders_tenant_number" ON "sales_orders" ("tenant_id", "so_number"))sql",
    kSalesOrderChargesPg,
    kQuotationChargesPg,
    kBillSalesmenPg,
};

// Chooses the back end by hand because the two sides differ in shape: SQLite has one script and
// PostgreSQL a list of statements, which does not fit a call taking one text for each. Columns are
// written out separately for each side, so a change to a table has to be made twice, in the same
// position.
void up(MigrationContext& ctx) {
  // There is no default label, so a compiler with switch warnings on can point out a newly added
  // back end. At run time a value matched by no case leaves the switch and reaches the throw
  // below, so an unknown back end never counts as a migration that succeeded.
  switch (ctx.backend()) {
    case BackendKind::Sqlite:
      // The tables and indexes go in with a single call, so run_script has to accept many
      // statements in one text. Their order puts parents first, although SQLite itself checks a
      // referenced table only when rows are changed and not when the child is created.
      ctx.run_script(kSqlite);
      // Needed to end the case: without it, control would run on into the PostgreSQL statements,
      // which would then be sent to SQLite.
      return;
    case BackendKind::Postgres:
      // Runs the array strictly from front to back, which is what makes its order matter. Most
      // entries are one statement, while the last three each hold a table and its two indexes. IF
      // NOT EXISTS covers the eight builder tables but not their indexes: if customers is already
      // there, its CREATE TABLE is skipped and the next entry fails on the existing index name, so
      // the list cannot simply be run again over a finished schema.
      for (std::string_view statement : kPgStatements) ctx.run_script(statement);
      return;
    case BackendKind::MySql:
      break;  // no driver and no rendering exist for it: refused like any per-back-end step
  }
  // Reached by break from the MySql case or by an unmatched value, before any SQL has run, so the
  // refusal leaves the schema as it was. The constant is copied into a std::string to build the
  // exception.
  throw MigrationError(std::string(steps::kUnsupportedBackend));
}

// The same DROP statements serve both back ends, in an order that suits the one with more keys.
// SQLite also links orders to quotations and parties, so tables that could go in any order on
// PostgreSQL must still go children first here. All rows are lost, and each table's indexes
// disappear with it. The first three drops tolerate a missing table; the other eight raise an
// error.
void down(MigrationContext& ctx) {
  // Points to sales_orders, and on SQLite to employees as well, so it has to go before the orders
  // do. Nothing here refers to it, which makes it a good place to start.
  steps::common(ctx, "DROP TABLE IF EXISTS sales_order_bill_salesmen");
  // Holds a key to quotations and is therefore cleared well before that table; its place relative
  // to the other two tables with IF EXISTS is free.
  steps::common(ctx, "DROP TABLE IF EXISTS quotation_charges");
  // The second of the three tables that reference sales_orders; the order lines below are the
  // third.
  steps::common(ctx, "DROP TABLE IF EXISTS sales_order_charges");
  // With this gone no table created here references sales_orders any more. Dropping the orders
  // earlier would be refused by PostgreSQL because of fk_so_items_parent.
  steps::common(ctx, "DROP TABLE sales_order_items");
  // Must come before quotations and customers. On SQLite its quotation_id and customer_id are ON
  // DELETE RESTRICT, and with foreign keys on, a drop first deletes the table's rows: dropping
  // quotations while one order still names a quotation would fail.
  steps::common(ctx, "DROP TABLE sales_orders");
  // Starts the purchasing side, which shares no keys with the sales side, so the two groups could
  // be swapped as long as each keeps its own order.
  steps::common(ctx, "DROP TABLE purchase_order_items");
  // Goes before suppliers, because supplier_id is a RESTRICT key on SQLite and a single remaining
  // order would block that drop.
  steps::common(ctx, "DROP TABLE purchase_orders");
  // The last table still pointing to quotations, now that the charges and the sales orders are
  // gone.
  steps::common(ctx, "DROP TABLE quotation_items");
  // Clears the last reference to customers: quotations and sales_orders both carry a customer_id,
  // and both have to be gone before the final drop.
  steps::common(ctx, "DROP TABLE quotations");
  // Free to go once purchase_orders is gone, the one table here with a supplier_id; its position
  // relative to customers does not matter.
  steps::common(ctx, "DROP TABLE suppliers");
  // Comes last as the root of the chain from customers through quotations to sales orders and
  // their lines. Its own key to price_levels on SQLite points outwards and goes with the table, so
  // it does not hinder the drop.
  steps::common(ctx, "DROP TABLE customers");
}

}  // namespace
}  // namespace m0005

// Makes the migration available outside while the scripts and both functions stay in the unnamed
// namespace. The caller receives sole ownership and can use the object only through its const
// interface.
std::unique_ptr<const SchemaMigration> m0005_trading_tables() {
  // Construction runs no SQL; it only stores the name and the two function pointers, and the
  // schema changes when one of them is called with a context. The m0005 qualifier picks this
  // migration's pair, since m0004 defines functions with the same names and signatures.
  return std::make_unique<FunctionMigration>("m0005_trading_tables", &m0005::up, &m0005::down);
}

}  // namespace ferrovane::migrations::business
