#include "support/pg.hpp"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace ferrovane::testing {
namespace {

void admin_exec(const std::string& sql) {
  PGconn* conn = PQconnectdb(pg_admin_conninfo().c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("cannot reach the PostgreSQL test cluster: " + msg);
  }
  PGresult* res = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  std::string msg = ok ? "" : PQresultErrorMessage(res);
  PQclear(res);
  PQfinish(conn);
  if (!ok) throw std::runtime_error(sql + ": " + msg);
}

}  // namespace

std::string pg_admin_conninfo() {
  const char* host = std::getenv("FV_PG_HOST");
  if (host == nullptr || *host == '\0') return {};
  return std::string("host=") + host + " user=fv dbname=postgres";
}

PgTestDatabase::PgTestDatabase() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  name_ = "fvtest_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
          std::to_string(rd() % 100000);
  admin_exec("CREATE DATABASE " + name_);
  conninfo_ = std::string("host=") + std::getenv("FV_PG_HOST") + " user=fv dbname=" + name_;
}

PgTestDatabase::~PgTestDatabase() {
  try {
    admin_exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (...) {
    // The cluster is torn down at the end of the run anyway.
  }
}

}  // namespace ferrovane::testing
