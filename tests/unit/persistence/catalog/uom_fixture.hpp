/*
 * Gives each test a new database holding two tenants, with both repositories sharing one
 * hand-moved clock and one id source. SetUp must finish before any helper is used, since the
 * helpers go through the database and the repositories it creates. Units, profiles and edges are
 * written through the repositories, products by direct SQL. Helpers that take a tenant default to
 * the first one, so a test names the second only when it checks separation.
 */
#pragma once
// A migrated database of either back end with two tenants, the unit
// catalogue and product unit repositories, and helpers that create units,
// products and profiles.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/decimal.hpp"
#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/catalog/unit_catalog_repository.hpp"
#include "persistence/db/binders.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::testing {

namespace uom_test {

using domain::errors::CatalogError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using persistence::catalog::ProductUomRepository;
using persistence::catalog::UnitCatalogRepository;
using records::catalog::CreateUomUnitRequest;
using records::catalog::ProductUomEdgeInput;
using records::catalog::ProductUomProfileInput;

inline const Uuid kTenant = Uuid::parse("0190b7a2-0000-7000-8000-0000000000aa").value();
inline const Uuid kOtherTenant = Uuid::parse("0190b7a2-0000-7000-8000-0000000000bb").value();
inline const Timestamp kStart = Timestamp::from_utc(2025, 5, 5, 10, 0, 0);

inline Decimal dec(const char* text) {
  return Decimal::parse_text(text).value();
}

// The engines' foreign-key texts: "FOREIGN KEY constraint failed" (SQLite),
// "... violates foreign key constraint ..." (PostgreSQL).
inline bool names_foreign_key(const std::string& text) {
  return text.find("FOREIGN KEY") != std::string::npos ||
         text.find("foreign key") != std::string::npos;
}

inline Timestamp updated_at_of(const persistence::db::Row& row) {
  return Timestamp::from_sys_time(row.timestamp("updated_at").utc);
}

// Runs `call` and answers the CatalogError it throws (fails the test when it
// throws nothing).
template <class F>
CatalogError catalog_failure(F&& call) {
  // Only a CatalogError is caught here; any other exception leaves the helper and fails the test
  // by itself.
  try {
    call();
  } catch (const CatalogError& e) {
    return e;
  }
  // Records the failure without ending the test, because a function that returns a value cannot
  // use a fatal assertion. The error returned next only lets the caller go on.
  ADD_FAILURE() << "expected a CatalogError";
  return CatalogError(CatalogError::Variant::Internal, "none");
}

class UomFixture : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres) FV_REQUIRE_PG();
    db_ = MigratedDb::open(GetParam());
    // Both tenants go in before anything else, as the rows made later carry their ids.
    insert_tenant(ex(), kTenant);
    insert_tenant(ex(), kOtherTenant);
    units_ = std::make_unique<UnitCatalogRepository>(ex(), clock_, ids_);
    repo_ = std::make_unique<ProductUomRepository>(clock_, ids_);
  }

  persistence::db::Executor& ex() { return *db_.pool; }
  // The server dialect's sync triggers stamp version (the tenant's change
  // counter) and updated_at themselves, so exact values are checked locally only.
  bool local() const { return GetParam() == Backend::Sqlite; }
  persistence::db::BackendKind backend() { return ex().backend(); }

  // The name and symbol follow from the code: BOX is named "BOX name" and has the symbol BOX.
  // Tests rely on this, and on the kind "count" and scale 2.
  Uuid unit(const std::string& code, const Uuid& tenant = kTenant) {
    return units_
        ->create(tenant, CreateUomUnitRequest{code, code + " name", code, "count", "active", 2})
        .id;
  }

  Uuid product(const std::string& sku, const Uuid& tenant = kTenant) {
    const Uuid id = ids_.new_v7();
    ex().execute(
        "INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, $3, $4)",
        {persistence::db::uuid_value(backend(), id), persistence::db::uuid_value(backend(), tenant),
         persistence::db::Value::text(sku), persistence::db::Value::text(sku + " name")});
    return id;
  }

  // Uses one unit for stock, purchase and sales, and leaves loose and price empty.
  records::catalog::ProductUomProfileRecord profile(const Uuid& product_id, const Uuid& stock,
                                                    const Uuid& tenant = kTenant) {
    return repo_->upsert_profile(ex(), tenant,
                                 ProductUomProfileInput{product_id, stock, stock, stock, {}, {}});
  }

  // An edge that is not the stock one gets the next flag set instead, so each edge carries exactly
  // one flag.
  records::catalog::ProductUomEdgeRecord edge(const Uuid& product_id, const Uuid& unit_id,
                                              const char* factor, bool is_stock = false,
                                              const Uuid& tenant = kTenant) {
    return repo_->upsert_edge(ex(), tenant,
                              ProductUomEdgeInput{product_id, unit_id, dec(factor), is_stock,
                                                  !is_stock, false, false, false});
  }

  // The statement has to name its result column n.
  std::int64_t count(const std::string& sql) { return ex().fetch_one(sql).i64("n"); }

  MigratedDb db_;
  // The clock and the id source are declared before the repositories that use them, so they are
  // destroyed after them.
  domain::shared::ManualClock clock_{kStart};
  domain::shared::SystemIdGenerator ids_;
  std::unique_ptr<UnitCatalogRepository> units_;
  std::unique_ptr<ProductUomRepository> repo_;
};

}  // namespace uom_test

}  // namespace ferrovane::testing
