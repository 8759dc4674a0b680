/*
 * Creates and drops the databases that tests run in, each step over a short-lived libpq connection
 * to the maintenance database. The PgTestDatabase constructor picks a name, issues CREATE
 * DATABASE, and only then fills in the connection string that tests use. The destructor drops the
 * database by the same name. FV_PG_HOST decides which server both connections go to.
 */
#include "support/pg.hpp"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/template_db.hpp"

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
  // The text belongs to the result, so it is copied before PQclear frees it.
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

PgTestDatabase::PgTestDatabase(PgSchema schema) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  // For example, process 4711 making its first database may get fvtest_4711_0_52; lower-case
  // letters, digits and underscores need no quoting in the SQL.
  name_ = "fvtest_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
          std::to_string(rd() % 100000);
  if (schema == PgSchema::Empty) {
    admin_exec("CREATE DATABASE " + name_);
  } else {
    // The server refuses a template that a session is still leaving; it waits
    // a few seconds by itself, and we try a few times more.
    const std::string sql = "CREATE DATABASE " + name_ + " TEMPLATE " + pg_migrated_template();
    for (int attempt = 1;; ++attempt) {
      try {
        admin_exec(sql);
        break;
      } catch (const std::runtime_error& e) {
        // Other errors are rethrown at once. The fifth failure is final, so the pauses add at most
        // 4 x 200 ms.
        if (attempt == 5 ||
            std::string(e.what()).find("accessed by other users") == std::string::npos)
          throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
  }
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
