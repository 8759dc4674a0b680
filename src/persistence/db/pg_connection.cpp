#include "persistence/db/pg_connection.hpp"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "persistence/db/error.hpp"
#include "persistence/db/statement.hpp"

namespace ferrovane::persistence::db {
namespace {

struct ResultGuard {
  PGresult* res;
  ~ResultGuard() { PQclear(res); }
};

std::string trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

Error result_error(PGconn* conn, PGresult* res) {
  if (res == nullptr) return Error(ErrorKind::Connection, trimmed(PQerrorMessage(conn)));
  const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
  const char* constraint = PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME);
  const std::string code = state != nullptr ? state : "";
  std::string message = primary != nullptr ? primary : trimmed(PQresultErrorMessage(res));
  if (message.empty()) message = trimmed(PQerrorMessage(conn));
  ErrorKind kind = ErrorKind::Database;
  if (code == "23505")
    kind = ErrorKind::UniqueViolation;
  else if (code == "23503")
    kind = ErrorKind::ForeignKeyViolation;
  else if (code == "23514")
    kind = ErrorKind::CheckViolation;
  else if (code == "23502")
    kind = ErrorKind::NotNullViolation;
  else if (code == "40001" || code == "40P01" || code == "55P03")
    kind = ErrorKind::Busy;
  else if (code.empty() && PQstatus(conn) != CONNECTION_OK)
    kind = ErrorKind::Connection;
  return Error(kind, std::move(message), constraint != nullptr ? constraint : "", code);
}

Oid param_type(const Value& v) {
  switch (v.kind()) {
    case ValueKind::text:
      return pg_oid::kText;
    case ValueKind::uuid:
      return pg_oid::kUuid;
    case ValueKind::date:
      return pg_oid::kDate;
    case ValueKind::timestamp:
      return pg_oid::kTimestamptz;
    case ValueKind::decimal:
      return pg_oid::kNumeric;
    case ValueKind::i64:
      return pg_oid::kInt8;
    case ValueKind::boolean:
      return pg_oid::kBool;
    case ValueKind::json:
      return 0;
    case ValueKind::real:
      return pg_oid::kFloat8;
    case ValueKind::bytes:
      return pg_oid::kBytea;
  }
  return 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

Cell read_cell(PGresult* res, int row, int col) {
  Cell cell;
  const Oid type = PQftype(res, col);
  cell.pg_type = type;
  if (PQgetisnull(res, row, col)) return cell;
  const char* text = PQgetvalue(res, row, col);
  const auto len = static_cast<std::size_t>(PQgetlength(res, row, col));
  switch (type) {
    case pg_oid::kInt2:
    case pg_oid::kInt4:
    case pg_oid::kInt8:
      cell.storage = Storage::Integer;
      cell.integer = std::strtoll(text, nullptr, 10);
      break;
    case pg_oid::kFloat4:
    case pg_oid::kFloat8: {
      cell.storage = Storage::Real;
      const std::string_view t(text, len);
      if (t == "NaN")
        cell.real = std::nan("");
      else if (t == "Infinity")
        cell.real = HUGE_VAL;
      else if (t == "-Infinity")
        cell.real = -HUGE_VAL;
      else
        cell.real = std::strtod(text, nullptr);
      break;
    }
    case pg_oid::kBytea: {
      cell.storage = Storage::Blob;
      // hex output: \x0a1b...
      for (std::size_t i = 2; i + 1 < len; i += 2)
        cell.text.push_back(static_cast<char>((hex_digit(text[i]) << 4) | hex_digit(text[i + 1])));
      break;
    }
    default:
      cell.storage = Storage::Text;
      cell.text.assign(text, len);
      break;
  }
  return cell;
}

// Whether a command of this status (PQcmdStatus: "SELECT 3", "SAVEPOINT",
// "INSERT 0 1") reads or controls the transaction only.
bool leaves_data_as_it_was(const char* status) {
  const std::string_view s(status == nullptr ? "" : status);
  for (std::string_view read :
       {"SELECT", "SHOW", "SAVEPOINT", "RELEASE", "ROLLBACK", "BEGIN", "COMMIT", "SET", "FETCH"})
    if (s.starts_with(read)) return true;
  return false;
}

}  // namespace

std::unique_ptr<PgConnection> PgConnection::open(const std::string& conninfo) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (conn == nullptr)
    throw Error(ErrorKind::Connection, "out of memory while connecting to PostgreSQL");
  std::unique_ptr<PgConnection> out(new PgConnection(conn));
  if (PQstatus(conn) != CONNECTION_OK)
    throw Error(ErrorKind::Connection, trimmed(PQerrorMessage(conn)));
  // Server notices (e.g. "relation already exists, skipping") are not ours to print.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  if (PQsetClientEncoding(conn, "UTF8") != 0)
    throw Error(ErrorKind::Connection, trimmed(PQerrorMessage(conn)));
  // Dates and time stamps in the ISO form the row reads parse. The session
  // keeps UTC whatever zone the server was set up in: a time stamp's day, and
  // a day compared with a time stamp, are then the UTC day the statements of
  // both back ends mean (the embedded database keeps its times as UTC texts).
  out->run_script("SET DateStyle = 'ISO, YMD'; SET TimeZone = 'UTC'");
  return out;
}

PgConnection::~PgConnection() {
  PQfinish(conn_);
}

std::vector<Row> PgConnection::do_fetch_all(std::string_view sql, Params params) {
  const std::string text(sql);
  std::vector<Oid> types;
  std::vector<std::string> storage;
  std::vector<const char*> values;
  std::vector<int> lengths;
  types.reserve(params.size());
  storage.reserve(params.size());
  for (const auto& v : params) {
    types.push_back(param_type(v));
    storage.push_back(v.postgres_text());
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    values.push_back(params[i].is_null() ? nullptr : storage[i].c_str());
    lengths.push_back(static_cast<int>(storage[i].size()));
  }
  ResultGuard g{PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), types.data(),
                             values.data(), lengths.data(), nullptr, 0)};
  const auto status = PQresultStatus(g.res);
  if (g.res == nullptr || (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)) {
    ++changes_;
    throw result_error(conn_, g.res);
  }
  if (!leaves_data_as_it_was(PQcmdStatus(g.res))) ++changes_;
  std::vector<Row> rows;
  const int n = PQntuples(g.res);
  const int cols = PQnfields(g.res);
  if (n == 0) {
    last_affected_ = std::strtoull(PQcmdTuples(g.res), nullptr, 10);
    return rows;
  }
  std::vector<std::string> column_names;
  column_names.reserve(static_cast<std::size_t>(cols));
  for (int c = 0; c < cols; ++c) column_names.emplace_back(PQfname(g.res, c));
  const auto names = std::make_shared<const ColumnSet>(std::move(column_names));
  rows.reserve(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    std::vector<Cell> cells;
    cells.reserve(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) cells.push_back(read_cell(g.res, r, c));
    rows.emplace_back(BackendKind::Postgres, names, std::move(cells));
  }
  last_affected_ = std::strtoull(PQcmdTuples(g.res), nullptr, 10);
  return rows;
}

std::uint64_t PgConnection::do_execute(std::string_view sql, Params params) {
  do_fetch_all(sql, params);
  return last_affected_;
}

void PgConnection::do_run_script(std::string_view sql) {
  const std::string text(sql);
  ResultGuard g{PQexec(conn_, text.c_str())};
  ++changes_;
  const auto status = PQresultStatus(g.res);
  if (g.res == nullptr ||
      (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY))
    throw result_error(conn_, g.res);
}

void PgConnection::begin(TransactionMode) {
  run_script("BEGIN");
}
void PgConnection::commit() {
  run_script("COMMIT");
}
void PgConnection::rollback() {
  run_script("ROLLBACK");
}

bool PgConnection::in_transaction() const {
  return PQtransactionStatus(conn_) != PQTRANS_IDLE;
}

void PgConnection::ping() {
  if (PQstatus(conn_) != CONNECTION_OK)
    throw Error(ErrorKind::Connection, trimmed(PQerrorMessage(conn_)));
  run_script("SELECT 1");
}

}  // namespace ferrovane::persistence::db
