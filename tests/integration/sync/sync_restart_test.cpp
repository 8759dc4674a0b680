// A device whose process dies in the middle of a cycle: a child process runs
// the cycle on the device's file and is killed at one of the cycle's
// checkpoints (the push batch sent, one accepted row settled, a pulled page
// committed before its cursor). The device is then opened again from the
// file as the killed process left it; after a few cycles both devices and the
// server hold the same rows, each record once and each change under one
// version.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "integration/sync/sync_device.hpp"
#include "support/self_child.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

constexpr const char* kDbEnv = "FV_SYNC_RESTART_DB";
constexpr const char* kUrlEnv = "FV_SYNC_RESTART_URL";
constexpr const char* kPointEnv = "FV_SYNC_RESTART_POINT";
constexpr const char* kDeviceA = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1";
constexpr const char* kDeviceB = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2";

class SyncRestartTest : public StandinTest {
 protected:
  void SetUp() override {
    seed({{"tenant", {{"slug", "acme"}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
    b_ = std::make_unique<Device>(standin_, kDeviceB);
    b_->sign_in("owner@acme.test", "pass-owner");
  }

  std::map<std::string, json> server_levels() {
    return levels_of_server_rows(get("/__standin/sync/rows").body);
  }

  std::int64_t head_version() {
    return get("/__standin/sync/rows").body["tenants"][0]["headVersion"].get<std::int64_t>();
  }

  // Runs device A's cycle in a child process on `db_path` and kills it at `point`.
  void cycle_in_child_killed_at(const std::filesystem::path& db_path, const std::string& point) {
    const pid_t child = spawn_self_child(
        "SyncRestartChild.CyclesUntilCheckpoint",
        {std::string(kDbEnv) + "=" + db_path.string(),
         std::string(kUrlEnv) + "=" + standin_.base_url(), std::string(kPointEnv) + "=" + point});
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child was not killed at " << point << ": " << status;
  }

  std::unique_ptr<Device> b_;
};

TEST_F(SyncRestartTest, AProcessKilledMidCycleConvergesAfterRestart) {
  int next = 1;
  for (const std::string point : {"push-sent", "accept-applied", "page-committed"}) {
    SCOPED_TRACE(point);
    TempDir dir;
    const auto path = dir / "a.sqlite";
    // B's new rows are on the server for A to pull; A has rows of its own
    // waiting and an edit of one of B's rows.
    std::vector<std::string> from_b;
    for (int i = 0; i < 3; ++i) {
      from_b.push_back(level_id(next++));
      b_->upsert_level(from_b.back(), "b" + std::to_string(i), i);
    }
    ASSERT_EQ(b_->cycle(), std::nullopt);
    std::vector<std::string> from_a;
    {
      Device a(standin_.base_url(), kDeviceA, path);
      a.sign_in("owner@acme.test", "pass-owner");
      ASSERT_EQ(a.cycle(), std::nullopt);
      for (int i = 0; i < 4; ++i) {
        from_a.push_back(level_id(next++));
        a.upsert_level(from_a.back(), "a" + std::to_string(i), i);
      }
      a.upsert_level(from_b.front(), "edited by a", 9);
    }
    if (point == "page-committed") {
      // Something new to pull when A has nothing to push first.
      b_->upsert_level(level_id(next++), "late", 1);
      ASSERT_EQ(b_->cycle(), std::nullopt);
    }
    const auto head_before = head_version();

    cycle_in_child_killed_at(path, point);

    Device a(standin_.base_url(), kDeviceA, path);
    a.sign_in("owner@acme.test", "pass-owner");
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(a.cycle(), std::nullopt);
      EXPECT_EQ(b_->cycle(), std::nullopt);
    }
    const auto server = server_levels();
    EXPECT_EQ(a.levels(), server);
    EXPECT_EQ(b_->levels(), server);
    EXPECT_TRUE(a.outbox().empty());
    EXPECT_TRUE(b_->outbox().empty());
    for (const auto& id : from_a) EXPECT_TRUE(server.contains(id)) << id;
    EXPECT_EQ(server.at(from_b.front())["name"], "edited by a");
    // Every change of A took one version, whatever the killed process had
    // already sent: four creates and one edit.
    EXPECT_EQ(head_version() - head_before, 5);
    std::set<std::int64_t> versions;
    for (const auto& [id, row] : server) versions.insert(row["version"].get<std::int64_t>());
    EXPECT_EQ(versions.size(), server.size());
  }
}

// The child of the test above: runs only when started by it.
TEST(SyncRestartChild, CyclesUntilCheckpoint) {
  const char* path = std::getenv(kDbEnv);
  const char* url = std::getenv(kUrlEnv);
  const char* point = std::getenv(kPointEnv);
  if (path == nullptr || url == nullptr || point == nullptr)
    GTEST_SKIP() << "started by AProcessKilledMidCycleConvergesAfterRestart";
  Device a(url, kDeviceA, path);
  a.sign_in("owner@acme.test", "pass-owner");
  const std::string stop_at = point;
  // The kill skips every destructor: the device's folder (unused, the file is the parent's) goes
  // first.
  a.ctx().checkpoint = [stop_at, folder = a.folder()](std::string_view reached) {
    if (reached != stop_at) return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    ::kill(::getpid(), SIGKILL);
  };
  a.cycle();
}

}  // namespace
}  // namespace ferrovane::testing
