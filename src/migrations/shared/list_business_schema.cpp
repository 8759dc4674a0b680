/*
 * Appends the thirteen foundation and business-table migrations to the caller's list in number
 * order. The order matters at least between the first two, because m0002 declares foreign keys to
 * tenants and users, the tables that m0001 creates.
 */
#include "migrations/migrator.hpp"
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations {

void append_business_schema(MigrationList& out) {
  out.push_back(business::m0001_foundation_auth());
  out.push_back(business::m0002_catalog());
  out.push_back(business::m0003_locations_inventory());
  out.push_back(business::m0004_transfers_stock_takes());
  out.push_back(business::m0005_trading_tables());
  out.push_back(business::m0006_logistics_tables());
  out.push_back(business::m0007_returns_tables());
  out.push_back(business::m0008_finance_tables());
  out.push_back(business::m0009_hr_tables());
  out.push_back(business::m0010_investors_equity());
  out.push_back(business::m0011_investments());
  out.push_back(business::m0012_loyalty());
  out.push_back(business::m0013_reporting());
}

}  // namespace ferrovane::migrations
