#pragma once
// A connection to PostgreSQL through libpq. Parameters travel in text format
// with the type of their value kind (uuid, date, timestamptz, numeric, int8,
// bool, text, float8, bytea; json untyped so that json and jsonb columns both
// take it); results come back in text format and are read by type OID.
#include <memory>
#include <string>

#include "persistence/db/connection.hpp"

struct pg_conn;

namespace ferrovane::persistence::db {

class PgConnection final : public Connection {
 public:
  // Throws db::Error (Connection) when the server cannot be reached.
  static std::unique_ptr<PgConnection> open(const std::string& conninfo);
  ~PgConnection() override;
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  BackendKind backend() const override { return BackendKind::Postgres; }

  void begin(TransactionMode mode) override;
  void commit() override;
  void rollback() override;
  bool in_transaction() const override;
  void ping() override;
  std::uint64_t change_count() const override { return changes_; }

 protected:
  std::uint64_t do_execute(std::string_view sql, Params params) override;
  std::vector<Row> do_fetch_all(std::string_view sql, Params params) override;
  void do_run_script(std::string_view sql) override;

 private:
  explicit PgConnection(pg_conn* conn) : conn_(conn) {}
  pg_conn* conn_;
  std::uint64_t last_affected_ = 0;
  std::uint64_t changes_ = 0;
};

}  // namespace ferrovane::persistence::db
