// Start-up of the local state, and the pre-migration copy decision.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "desktop/state/db/files.hpp"
#include "desktop/state/device_id.hpp"
#include "desktop/state/initialize.hpp"
#include "desktop/state/state_error.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "support/temp_dir.hpp"

namespace db = ferrovane::persistence::db;
namespace st = ferrovane::desktop::state;
namespace mig = ferrovane::migrations;
namespace cred = ferrovane::platform::credentials;
namespace fs = std::filesystem;
using ferrovane::domain::shared::ManualClock;
using ferrovane::domain::shared::Timestamp;

namespace {

void noop(mig::MigrationContext&) {}
void up_one(mig::MigrationContext& c) {
  mig::steps::common(c, "CREATE TABLE one (id TEXT PRIMARY KEY)");
}
void up_two(mig::MigrationContext& c) {
  mig::steps::common(c, "CREATE TABLE two (id TEXT PRIMARY KEY)");
}

mig::MigrationList shared_list(bool with_second) {
  mig::MigrationList out;
  out.push_back(std::make_unique<mig::FunctionMigration>("m0001_one", up_one, noop));
  if (with_second)
    out.push_back(std::make_unique<mig::FunctionMigration>("m0002_two", up_two, noop));
  return out;
}

struct Env {
  ferrovane::testing::TempDir dir;
  st::FixedAppPaths paths{dir / "data", dir / "config"};
  std::shared_ptr<cred::Credentials> credentials =
      std::make_shared<cred::Credentials>(std::make_shared<cred::MemoryCredentialStore>());
  st::DatabaseKey key{credentials};
  ManualClock clock{Timestamp::from_unix_millis(1'700'000'000'000)};
  bool second_migration = false;

  st::StartupDeps deps() {
    st::StartupDeps d{paths, key, clock};
    d.shared_migrations = [this] { return shared_list(second_migration); };
    d.load_config = [] { return ferrovane::desktop::config::DesktopConfig{}; };
    return d;
  }
  std::vector<fs::path> copies() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir / "data"))
      if (e.path().filename().string().find(".pre-migration-") != std::string::npos)
        out.push_back(e.path());
    return out;
  }
  // Start and stop once; returns the state's device id.
  std::string start() {
    auto s = st::initialize(deps());
    s.db_handle->close();
    s.sql_pool->close();
    clock.advance(std::chrono::milliseconds(5));
    return s.device_id;
  }
};

TEST(Initialize, FirstStartThenRestart) {
  Env env;
  auto s = st::initialize(env.deps());
  EXPECT_FALSE(s.pre_migration_copy.has_value());
  EXPECT_EQ(s.device_id.size(), 36u);
  EXPECT_EQ(st::read_device_id_file(env.dir / "config" / "device_id.txt"), s.device_id);
  EXPECT_EQ(st::read_migration_state(*s.sql_pool, "desktop_local_migrations"),
            (std::set<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                                   "13", "14", "15", "16"}));
  EXPECT_EQ(mig::recorded_migrations(*s.db_handle), std::vector<std::string>{"m0001_one"});
  EXPECT_GE(s.db_handle->size(), 1u);
  const auto id = s.device_id;
  s.db_handle->close();
  s.sql_pool->close();

  EXPECT_EQ(env.start(), id);  // same device, nothing pending, no copy
  EXPECT_TRUE(env.copies().empty());
}

TEST(Initialize, OneCopyWhenANewBuildBringsMigrations) {
  Env env;
  env.start();
  env.second_migration = true;
  {
    // Local migrations pending too (their record emptied): still one copy.
    auto s = st::initialize(env.deps());
    ASSERT_TRUE(s.pre_migration_copy.has_value());
    EXPECT_TRUE(s.pre_migration_copy->filename().string().ends_with(".bak"));
    EXPECT_EQ(s.pre_migration_copy->filename(),
              "ferrovane-desktop.sqlite.pre-migration-1700000000005.bak");
    EXPECT_EQ(mig::recorded_migrations(*s.db_handle).size(), 2u);
    s.db_handle->close();
    s.sql_pool->close();
  }
  EXPECT_EQ(env.copies().size(), 1u);
  env.start();
  EXPECT_EQ(env.copies().size(), 1u);
}

TEST(Initialize, TablesWithoutLocalRecordTakeACopyFirst) {
  Env env;
  {
    // A database with business tables but no record of the desktop-only migrations.
    auto prepared = st::prepare_database_file(env.paths, env.key, env.clock);
    prepared.sql_pool->run_script("CREATE TABLE legacy (id TEXT PRIMARY KEY)");
    prepared.sql_pool->close();
  }
  // The copy holds the database as it was before the local runner started.
  auto s = st::initialize(env.deps());
  ASSERT_TRUE(s.pre_migration_copy.has_value());
  EXPECT_EQ(env.copies().size(), 1u);
  db::SqliteOptions o;
  o.path = *s.pre_migration_copy;
  o.key_hex = env.key.get();
  o.create_if_missing = false;
  auto copy = db::SqliteConnection::open(o);
  EXPECT_TRUE(st::read_migration_state(*copy, "desktop_local_migrations").empty());
  EXPECT_EQ(
      copy->fetch_one("SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'legacy'").i64("n"), 1);
  EXPECT_EQ(st::read_migration_state(*s.sql_pool, "desktop_local_migrations").size(), 16u);
  s.db_handle->close();
  s.sql_pool->close();
}

TEST(Initialize, FailedCopyStopsBeforeAnyMigration) {
  Env env;
  env.start();
  env.second_migration = true;
  // A file already standing at the copy's name makes the copy fail.
  const auto taken = env.dir / "data" / "ferrovane-desktop.sqlite.pre-migration-1700000000005.bak";
  std::ofstream(taken) << "occupied";
  try {
    env.start();
    ADD_FAILURE();
  } catch (const st::StateError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("database backup failed: ", 0), 0u) << e.what();
  }
  env.second_migration = false;
  auto s = st::initialize(env.deps());
  EXPECT_EQ(mig::recorded_migrations(*s.db_handle), std::vector<std::string>{"m0001_one"});
  s.db_handle->close();
  s.sql_pool->close();
}

// A new build's migration adding two columns stops at its second (a full
// disk, the program killed): the workspace is left as it was, and the next
// start applies the migration instead of failing on "duplicate column name".
bool second_column_fails = false;
void up_two_columns(mig::MigrationContext& c) {
  mig::steps::common(c, "ALTER TABLE one ADD COLUMN note TEXT");
  mig::steps::common(c, second_column_fails ? "ALTER TABLE no_such_table ADD COLUMN code TEXT"
                                            : "ALTER TABLE one ADD COLUMN code TEXT");
}

TEST(Initialize, AMigrationStoppedPartWayIsAppliedAtTheNextStart) {
  Env env;
  env.start();
  auto d = env.deps();
  d.shared_migrations = [] {
    auto list = shared_list(false);
    list.push_back(
        std::make_unique<mig::FunctionMigration>("m0002_two_columns", up_two_columns, noop));
    return list;
  };
  second_column_fails = true;
  try {
    auto s = st::initialize(d);
    ADD_FAILURE();
  } catch (const st::StateError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("shared schema migrations failed: ", 0), 0u) << e.what();
  }
  second_column_fails = false;
  env.clock.advance(std::chrono::milliseconds(5));  // the next start's pre-migration copy

  auto s = st::initialize(d);
  EXPECT_EQ(mig::recorded_migrations(*s.db_handle),
            (std::vector<std::string>{"m0001_one", "m0002_two_columns"}));
  EXPECT_EQ(s.db_handle
                ->fetch_one("SELECT COUNT(*) AS n FROM pragma_table_info('one') WHERE name IN "
                            "('note', 'code')")
                .i64("n"),
            2);
  s.db_handle->close();
  s.sql_pool->close();
}

TEST(Initialize, TenantOverrideAndBrokenPreferences) {
  Env env;
  auto d = env.deps();
  d.receipt_tenant_id = []() -> std::optional<std::string> {
    throw std::runtime_error("corrupt preferences");
  };
  auto s = st::initialize(d);  // defaults are used
  EXPECT_FALSE(s.config.tenant_id.has_value());
  s.db_handle->close();
  s.sql_pool->close();

  d.receipt_tenant_id = [] { return std::optional<std::string>("tenant-from-receipt"); };
  ::unsetenv("FERROVANE_TENANT_ID");
  auto t = st::initialize(d);
  EXPECT_EQ(t.config.tenant_id, "tenant-from-receipt");
  t.db_handle->close();
  t.sql_pool->close();
}

TEST(Initialize, RealSchemaOnXdgFolders) {
  ferrovane::testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir / "xdg-data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "xdg-config").c_str(), 1);
  st::XdgAppPaths paths;
  auto credentials =
      std::make_shared<cred::Credentials>(std::make_shared<cred::MemoryCredentialStore>());
  st::DatabaseKey key(credentials);
  ferrovane::domain::shared::SystemClock clock;
  st::StartupDeps d{paths, key, clock};
  d.load_config = [] { return ferrovane::desktop::config::DesktopConfig{}; };
  auto s = st::initialize(d);
  EXPECT_EQ(s.database_path, dir / "xdg-data" / "ferrovane" / "ferrovane-desktop.sqlite");
  EXPECT_EQ(s.device_id_path, dir / "xdg-config" / "ferrovane" / "device_id.txt");
  EXPECT_EQ(mig::recorded_migrations(*s.db_handle).size(), mig::migrations().size());
  s.db_handle->close();
  s.sql_pool->close();
}

TEST(DeviceId, FileRules) {
  ferrovane::testing::TempDir dir;
  const auto path = dir / "config" / "nested" / "device_id.txt";
  const auto id = st::load_or_create(path);
  std::ifstream in(path, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(raw, id);      // no line break
  EXPECT_EQ(id[14], '7');  // version 7

  std::ofstream(path, std::ios::binary) << id << "\n";
  EXPECT_EQ(st::load_or_create(path), id);
  std::ofstream(path, std::ios::binary) << "  \n";
  EXPECT_EQ(st::load_or_create(path), "");  // white space only: empty, not replaced

  EXPECT_EQ(st::resolve_device_id(path, std::string("given-id")), "given-id");
  EXPECT_EQ(st::resolve_device_id(path, std::nullopt), "given-id");

  const auto folder_as_file = dir / "a-folder";
  fs::create_directories(folder_as_file);
  try {
    st::load_or_create(folder_as_file);
    ADD_FAILURE();
  } catch (const st::StateError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("failed to read device_id file: ", 0), 0u) << e.what();
  }
  std::ofstream(dir / "blocker") << "x";
  try {
    st::write_device_id(dir / "blocker" / "device_id.txt", "x");
    ADD_FAILURE();
  } catch (const st::StateError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("failed to create config directory: ", 0), 0u)
        << e.what();
  }
}

// A device id write that stops part way (a full disk, the program killed)
// leaves the file as it was: a cut or empty id read at the next start would
// be this installation's id for good, and every installation left with an
// empty file would share the one empty id.
// A write killed between its temporary and the rename leaves the temporary;
// the next start removes it, and leaves any other file of the folder.
TEST(DeviceId, TheNextStartRemovesATemporaryAKilledWriteLeft) {
  ferrovane::testing::TempDir dir;
  const auto path = dir / "config" / "device_id.txt";
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "0190a5b2-0000-7000-8000-00000000abcd";
  std::ofstream(path.string() + ".Ab12Cd.tmp", std::ios::binary) << "0190a5b2";
  std::ofstream(path.string() + ".backup", std::ios::binary) << "kept";
  EXPECT_EQ(st::load_or_create(path), "0190a5b2-0000-7000-8000-00000000abcd");
  EXPECT_FALSE(fs::exists(path.string() + ".Ab12Cd.tmp"));
  EXPECT_TRUE(fs::exists(path.string() + ".backup"));
}

TEST(DeviceId, AWriteThatStopsPartWayLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // the file's content; none: no file yet
  };
  const Case cases[] = {
      {"first start", std::nullopt},
      {"id replaced", std::string("0190a5b2-0000-7000-8000-00000000abcd")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ferrovane::testing::TempDir dir;
    const auto path = dir / "config" / "device_id.txt";
    if (c.before) {
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << *c.before;
    }
    // Files may grow to 8 bytes: the 36 bytes of an id fail part way.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = limit;
    small.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &small);
    bool refused = false;
    try {
      st::write_device_id(path, "0190a5b2-1111-7000-8000-00000000ef01");
    } catch (const st::StateError& e) {
      refused = std::string(e.what()).starts_with("failed to write device_id file: ");
    }
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(refused);
    if (c.before) {
      EXPECT_EQ(st::read_device_id_file(path), *c.before);
    } else {
      EXPECT_FALSE(fs::exists(path));
      EXPECT_EQ(st::load_or_create(path).size(), 36u);  // the next start makes a whole id
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()),
              1);
  }
}

}  // namespace
