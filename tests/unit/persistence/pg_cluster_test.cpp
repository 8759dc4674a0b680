// The test run's PostgreSQL cluster is reachable and gives each test its own database.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "support/pg.hpp"

TEST(PgTestCluster, FreshDatabasePerTest) {
  FV_REQUIRE_PG();
  ferrovane::testing::PgTestDatabase db;
  PGconn* conn = PQconnectdb(db.conninfo().c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PGresult* res =
      PQexec(conn, "SELECT current_database(), current_setting('server_version_num')::int / 10000");
  ASSERT_EQ(PQresultStatus(res), PGRES_TUPLES_OK);
  EXPECT_EQ(std::string(PQgetvalue(res, 0, 0)), db.name());
  EXPECT_EQ(std::string(PQgetvalue(res, 0, 1)), "15");
  PQclear(res);
  PQfinish(conn);
}
