#pragma once
// Factories of the foundation and business-table migrations (m0001 .. m0013).
// Each lives in its own source file named after the migration; the list file
// appends them in order.
#include <memory>

#include "migrations/schema_migration.hpp"

namespace ferrovane::migrations::business {

std::unique_ptr<const SchemaMigration> m0001_foundation_auth();
std::unique_ptr<const SchemaMigration> m0002_catalog();
std::unique_ptr<const SchemaMigration> m0003_locations_inventory();
std::unique_ptr<const SchemaMigration> m0004_transfers_stock_takes();
std::unique_ptr<const SchemaMigration> m0005_trading_tables();
std::unique_ptr<const SchemaMigration> m0006_logistics_tables();
std::unique_ptr<const SchemaMigration> m0007_returns_tables();
std::unique_ptr<const SchemaMigration> m0008_finance_tables();
std::unique_ptr<const SchemaMigration> m0009_hr_tables();
std::unique_ptr<const SchemaMigration> m0010_investors_equity();
std::unique_ptr<const SchemaMigration> m0011_investments();
std::unique_ptr<const SchemaMigration> m0012_loyalty();
std::unique_ptr<const SchemaMigration> m0013_reporting();

}  // namespace ferrovane::migrations::business
