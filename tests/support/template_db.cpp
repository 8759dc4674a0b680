/*
 * Builds migrated databases once per program build and hands out copies. For SQLite, a per-process
 * map sits in front of a file in the template folder, and a file lock lets one process build it
 * while others wait. For PostgreSQL, an advisory lock does that job and the database's template
 * flag marks it finished. Both names carry the fingerprint of the running program, so a rebuilt
 * program looks for a different template.
 */
#include "support/template_db.hpp"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "migrations/local/desktop_indexes.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "migrations/script_runner.hpp"
#include "support/pg.hpp"

namespace ferrovane::testing {
namespace fs = std::filesystem;
namespace db = persistence::db;

namespace {

// Keeps the low digits: 0x1a2b with 8 digits is padded to 0000000000001a2b, and substr(8) leaves
// 00001a2b. `digits` must be between 0 and 16.
std::string hex(std::size_t value, int digits) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016zx", value);
  return std::string(buf).substr(16 - digits);
}

// The running program's name and a fingerprint of its file: a rebuild (or
// another checkout) gives another fingerprint, so a template never outlives
// the migrations that made it.
struct Program {
  fs::path path;
  std::string name;
  std::string fingerprint;
};

const Program& program() {
  static const Program p = [] {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot read /proc/self/exe: " + ec.message());
    struct stat st {};
    if (::stat(exe.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + exe.string());
    // Path, size and modification time to the nanosecond are joined with separators, e.g.
    // "/b/tests|4096|100.5"; a change in one of them changes the hashed text.
    const std::string identity = exe.string() + "|" + std::to_string(st.st_size) + "|" +
                                 std::to_string(st.st_mtim.tv_sec) + "." +
                                 std::to_string(st.st_mtim.tv_nsec);
    return Program{exe, exe.filename().string(), hex(std::hash<std::string>{}(identity), 16)};
  }();
  return p;
}

fs::path template_dir() {
  const char* env = std::getenv("FV_TEST_TEMPLATE_DIR");
  // An empty variable counts as unset.
  fs::path dir = (env != nullptr && *env != '\0') ? fs::path(env)
                                                  : program().path.parent_path() / "test-templates";
  fs::create_directories(dir);
  return dir;
}

const char* schema_name(Schema schema) {
  switch (schema) {
    case Schema::Shared:
      return "shared";
    case Schema::Local:
      return "local";
    case Schema::SharedLocal:
      return "shared-local";
    case Schema::Desktop:
      return "desktop";
  }
  return "unknown";
}

// An exclusive lock on a file, held for the life of the object.
class FileLock {
 public:
  explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open lock file " + path.string());
    // A signal can interrupt the wait, so EINTR tries again. On other errors the descriptor is
    // closed by hand, because the destructor does not run when a constructor throws.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        throw std::runtime_error("cannot lock " + path.string());
      }
    }
  }
  ~FileLock() { ::close(fd_); }  // closing releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// Shared runs the first step, Local the second, SharedLocal both, and Desktop all three. The order
// matters, as the desktop indexes need the tables to exist. The inner block ends the use of `conn`
// before the index step turns to the pool.
void migrate(db::Pool& pool, Schema schema) {
  if (schema != Schema::Local) migrations::apply_pending_migrations(pool, migrations::migrations());
  if (schema != Schema::Shared) {
    auto conn = pool.acquire();
    migrations::run_script_migrations(conn, migrations::local::kLocalRecordTable,
                                      migrations::local::desktop_local_migrations());
  }
  if (schema == Schema::Desktop) migrations::local::create_desktop_indexes(pool);
}

fs::path make_sqlite_template(Schema schema, const std::string& key_hex) {
  const Program& prog = program();
  const fs::path dir = template_dir();
  // The key goes into the name only as a short hash. The stem stays the same across builds, which
  // is how templates of earlier builds are found.
  const std::string stem =
      prog.name + "-" + schema_name(schema) + "-" + hex(std::hash<std::string>{}(key_hex), 8);
  const fs::path file = dir / (stem + "-" + prog.fingerprint + ".db");
  // A finished template needs no lock, since the name appears only through the rename below.
  if (fs::exists(file)) return file;

  const FileLock lock(dir / (stem + ".lock"));
  if (fs::exists(file)) return file;  // made while we waited
  // Templates of earlier builds of this program go.
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The dash after the stem spares the ".lock" and ".partial-" names, and the hash inside the
    // stem keeps templates of other schemas and keys out of the match.
    if (name.rfind(stem + "-", 0) == 0 && entry.path() != file) {
      std::error_code ignored;
      fs::remove(entry.path(), ignored);
    }
  }
  // Made under another name and renamed when complete, so a reader never
  // copies half a template. Rollback journal, no syncs: the copies choose
  // their own journal mode.
  const fs::path partial = dir / (stem + ".partial-" + std::to_string(::getpid()));
  std::error_code ignored;
  fs::remove(partial, ignored);
  db::SqliteOptions o;
  o.path = partial;
  o.key_hex = key_hex;
  o.synchronous = "OFF";
  {
    auto pool = db::open_sqlite_pool(o, {});
    migrate(*pool, schema);
    pool->close();
  }
  // Only the main file is renamed, so it has to hold everything by itself. A side file left after
  // the close could carry pages that the copies would then lack.
  for (const char* side : {"-journal", "-wal", "-shm"}) {
    if (fs::exists(partial.string() + side))
      throw std::runtime_error("template left " + partial.string() + side + " behind");
  }
  fs::rename(partial, file);
  return file;
}

}  // namespace

// The reference stays valid for the rest of the process, because map nodes do not move and entries
// are not erased. The mutex is held while a template is made, so other threads wait for it; if
// making it throws, nothing is stored and the next call tries again.
const fs::path& sqlite_template(Schema schema, const std::string& key_hex) {
  if (!db::is_valid_key_hex(key_hex))
    throw std::invalid_argument("a template database needs a 64-character hex key");
  static std::mutex mutex;
  static std::map<std::pair<Schema, std::string>, fs::path> made;
  const std::lock_guard lock(mutex);
  const auto key = std::make_pair(schema, key_hex);
  auto it = made.find(key);
  if (it == made.end()) it = made.emplace(key, make_sqlite_template(schema, key_hex)).first;
  return it->second;
}

void copy_sqlite_template(Schema schema, const std::string& key_hex, const fs::path& path) {
  // copy_file without options throws when `path` exists, so it never overwrites a database.
  fs::copy_file(sqlite_template(schema, key_hex), path);
}

std::shared_ptr<db::Pool> open_migrated_sqlite(const db::SqliteOptions& options, Schema schema,
                                               db::PoolOptions pool_options) {
  if (!options.key_hex)
    throw std::invalid_argument("open_migrated_sqlite needs a keyed database (key_hex)");
  if (!fs::exists(options.path)) copy_sqlite_template(schema, *options.key_hex, options.path);
  return db::open_sqlite_pool(options, pool_options);
}

namespace {

// One connection to the cluster for statements run one at a time, outside a transaction block, as
// CREATE DATABASE and DROP DATABASE require. It also owns the session that holds the advisory
// lock.
class AdminSession {
 public:
  AdminSession() : conn_(PQconnectdb(pg_admin_conninfo().c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      // libpq's message lives in the connection, so it is copied before PQfinish frees it.
      const std::string msg = PQerrorMessage(conn_);
      PQfinish(conn_);
      throw std::runtime_error("cannot reach the PostgreSQL test cluster: " + msg);
    }
  }
  ~AdminSession() { PQfinish(conn_); }
  AdminSession(const AdminSession&) = delete;
  AdminSession& operator=(const AdminSession&) = delete;

  // The first column of the first row, or empty without rows.
  std::string query(const std::string& sql) {
    PGresult* res = PQexec(conn_, sql.c_str());
    const auto status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const std::string msg = PQresultErrorMessage(res);
      PQclear(res);
      throw std::runtime_error(sql + ": " + msg);
    }
    std::string out =
        status == PGRES_TUPLES_OK && PQntuples(res) > 0 ? PQgetvalue(res, 0, 0) : std::string();
    PQclear(res);
    return out;
  }

 private:
  PGconn* conn_;
};

}  // namespace

const std::string& pg_migrated_template() {
  static const std::string name = [] {
    // The hex digits are lower case, so the unquoted name in CREATE DATABASE is the same text that
    // the datname lookup compares.
    const std::string tpl = "fvtpl_" + program().fingerprint;
    AdminSession admin;
    // One maker per cluster; the lock goes with the session.
    admin.query("SELECT pg_advisory_lock(4504501)");
    // "t" means finished, "f" means a maker stopped before the last step, and an empty string
    // means there is no such database.
    const std::string state =
        admin.query("SELECT datistemplate FROM pg_database WHERE datname = '" + tpl + "'");
    if (state == "t") return tpl;
    if (!state.empty()) admin.query("DROP DATABASE " + tpl + " WITH (FORCE)");  // half made
    admin.query("CREATE DATABASE " + tpl);
    {
      const std::string host = std::getenv("FV_PG_HOST");
      auto pool = db::open_postgres_pool("host=" + host + " user=fv dbname=" + tpl, {});
      migrations::apply_pending_migrations(*pool, migrations::migrations());
      // PostgreSQL refuses to copy a database that has other sessions, so the pool must be closed
      // first.
      pool->close();
    }
    // Marked complete, and closed to connections so nothing holds it while it is copied.
    admin.query("ALTER DATABASE " + tpl + " WITH ALLOW_CONNECTIONS false IS_TEMPLATE true");
    return tpl;
  }();
  return name;
}

}  // namespace ferrovane::testing
