// The updater against a loopback release server of the test's own, through
// the program's libcurl transport, with keys and signatures made by the
// minisign tool itself (both its prehashed default and its legacy -l form):
// a good update installed by rename with the installed file's mode, and the
// refusals that must leave the running program and its folder as they were.
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/shell/updater_service.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/updater.hpp"
#include "support/self_child.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace pu = ferrovane::platform::updater;
using nlohmann::json;

// A file that can't be opened reads as an empty string instead of raising an error, so a missing
// program or signature shows up later as a mismatch in the comparing test.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Truncates an existing file in place, so its permission bits stay as they were. The temporary
// stream is closed at the end of the statement, so the bytes can be read by the next one.
void write_all(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}
// ASSERT_EQ needs a function returning void, and on failure it leaves only this helper: the test
// is marked failed while the caller carries on with its next line.
void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Gives each test its own folder, key pairs, server and "old build" program. A test sets up a case
// with sign() and publish(), then drives an updater from make_updater(), which reaches the server
// over real HTTP, and last looks at installed() and folder().
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v minisign >/dev/null 2>&1"), 0)
        << "the minisign tool is needed (scripts/install-deps installs it)";
    const auto d = dir_.path();
    // -W makes a secret key without a password, so neither this command nor the later signing
    // waits for input. The "key" pair is the one the updater is configured with; "other" serves to
    // make signatures that are well formed but by the wrong signer.
    run("minisign -G -W -p " + (d / "key.pub").string() + " -s " + (d / "key.sec").string());
    run("minisign -G -W -p " + (d / "other.pub").string() + " -s " + (d / "other.sec").string());
    // 27 bytes of script and 200,000 of filler make 200,027 bytes, so the half sent by the two
    // broken downloads below is 200,027 / 2 = 100,013.
    new_program_ = "#!/bin/sh\necho 'new build'\n" + std::string(200'000, 'x');
    write_all(d / "release.bin", new_program_);
    fs::create_directories(d / "app");
    write_all(installed(), "old build");
    fs::permissions(installed(), fs::perms(0755));
    // The signed copy is release.bin on disk and the bytes sent are served_. Keeping them apart
    // lets a test alter what is downloaded without changing what was signed.
    served_ = new_program_;

    // The manifest is serialised for each request, so a publish() takes effect from the next check
    // without restarting the server.
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest_.dump(), "application/json");
    });
    server_.Get("/release.bin", [this](const httplib::Request&, httplib::Response& res) {
      // Counted only for this path; the stalled and dropped downloads leave the counter alone.
      ++downloads_;
      res.set_content(served_, "application/octet-stream");
    });
    // Announces the whole file, sends half and then nothing more until the
    // test ends: a download that is still running when its process is killed.
    server_.Get("/stalled.bin", [this](const httplib::Request&, httplib::Response& res) {
      const std::size_t size = new_program_.size();
      res.set_content_provider(
          size, "application/octet-stream",
          [this, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // The first call has offset 0 and sends 100,013 bytes. The next call comes with offset
            // 100,013, skips this line and waits below, with the connection still open.
            if (offset == 0) return sink.write(new_program_.data(), size / 2);
            while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Returning false gives up the transfer, which frees the server's worker thread so
            // that the server can shut down.
            return false;
          });
    });
    // Announces the whole file and stops halfway.
    server_.Get("/dropped.bin", [this](const httplib::Request&, httplib::Response& res) {
      const std::size_t size = new_program_.size();
      res.set_content_provider(
          size, "application/octet-stream",
          [this, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // At offset 0 the half is sent; at offset 100,013 the test 100,013 >= 100,013 holds
            // and the transfer is cancelled, 100,014 bytes short of the announced length.
            if (offset >= size / 2) return false;
            sink.write(new_program_.data() + offset, size / 2);
            return true;
          });
    });
    // Binding comes before the thread starts, so port_ is already set when url() first needs it
    // and no fixed port can clash with another process.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() that came before the server listens would leave it listening.
    while (!server_.is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    // Must come before the join: a handler of /stalled.bin loops until this flag is set, and the
    // listening thread doesn't return while one of its workers is still busy.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  // The program has a folder to itself. Keys, signatures and release.bin lie one level up, so
  // folder() lists just the program and whatever an update puts beside it.
  fs::path installed() const { return dir_.path() / "app" / "ferrovane"; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The signature file of release.bin by `key` ("key" or "other"), legacy
  // when asked, with the trusted comment given (a release's names its version).
  std::string sign(const std::string& key = "key", bool legacy = false,
                   const std::string& comment = "version:0.7.0\tfile:ferrovane") {
    const auto d = dir_.path();
    const auto sig = d / "release.bin.minisig";
    // Without this, a signing command that failed would hand back the signature of an earlier
    // call; now it gives an empty string.
    fs::remove(sig);
    // The comment passes through the shell as a single-quoted printf format, so it must hold no
    // single quote, and a percent sign would be taken as a conversion.
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (d / (key + ".sec")).string() +
        " -m " + (d / "release.bin").string() + " -t \"$(printf '" + comment + "')\"");
    return read_all(sig);
  }
  // The version announced here is independent of the one in the signature's trusted comment, which
  // lets a test make the two disagree. The signature is the whole text of the .minisig file, and
  // the path selects how the server behaves during the download.
  void publish(const std::string& version, const std::string& signature,
               const std::string& path = "/release.bin") {
    manifest_ = {{"version", version},
                 {"notes", "Faster lists.\nFixes."},
                 {"date", "2026-12-28T00:00:00Z"},
                 {"linux", {{"url", url(path)}, {"signature", signature}}}};
  }
  pu::Updater make_updater() {
    pu::UpdaterSettings s;
    s.endpoint = url("/latest.json");
    s.pubkey = read_all(dir_.path() / "key.pub");
    // The version that the tests' numbers are measured against: 0.7.0 is newer, 0.6.6 older and
    // 0.6.7 the same.
    s.current_version = "0.6.7";
    s.executable = installed();
    return pu::Updater(s, ferrovane::desktop::shell::curl_update_transport());
  }
  // The files beside the installed program (a failed update leaves none).
  std::vector<std::string> folder() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path() / "app"))
      out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, and the tests compare the list as a whole.
    std::sort(out.begin(), out.end());
    return out;
  }

  ferrovane::testing::TempDir dir_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // The server's threads read this and served_ without a lock, so a test may change them only
  // while no request is under way.
  json manifest_;
  std::string new_program_;
  std::string served_;
  // Atomic, as is stopping_, because the test's thread and the server's threads both use it.
  std::atomic<int> downloads_{0};
  std::atomic<bool> stopping_{false};
};

TEST_F(Updater, AGoodUpdateInEitherSignatureFormIsInstalledWithTheProgramsMode) {
  for (const bool legacy : {false, true}) {
    // The first round has put the new build here, so the second must start again from the old one
    // or its check of the content would prove nothing.
    write_all(installed(), "old build");
    // Differs from the 0755 of SetUp, so a mode that was fixed in the updater, or taken from the
    // umask, would not pass the check below.
    fs::permissions(installed(), fs::perms(0750));
    publish("0.7.0", sign("key", legacy));
    auto u = make_updater();
    const auto found = u.check();
    ASSERT_TRUE(found) << legacy;
    // The record given to the interface carries the manifest's "notes" as "body" and adds the
    // running version; the download address and signature are left out.
    EXPECT_EQ(pu::update_record(*found, "0.6.7"), (json{{"version", "0.7.0"},
                                                        {"currentVersion", "0.6.7"},
                                                        {"body", "Faster lists.\nFixes."},
                                                        {"date", "2026-12-28T00:00:00Z"}}));
    std::vector<json> events;
    u.download_and_install([&](const json& e) { events.push_back(e); });
    EXPECT_EQ(read_all(installed()), new_program_) << legacy;
    EXPECT_EQ(fs::status(installed()).permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_EQ(folder(), std::vector<std::string>{"ferrovane"});
    // Started, at least one Progress and Finished. It is an ASSERT because front() and back()
    // below need a list that isn't empty.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(),
              (json{{"event", "Started"}, {"data", {{"contentLength", new_program_.size()}}}}));
    EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
    std::size_t received = 0;
    // How many chunks arrive depends on the network, so only their sum is fixed: 200,027. The
    // bounds skip the first event and the last, which carry no chunk.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress");
      received += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(received, new_program_.size());
  }
}

TEST_F(Updater, ARefusedUpdateLeavesTheProgramAndItsFolderAsTheyWere) {
  // The refusal is the start of the expected message. Since it differs with the reason, a row also
  // shows which check stopped the update, not merely that something did.
  struct Row {
    const char* what;
    std::function<void()> arrange;
    const char* refusal;
  };
  const std::vector<Row> rows = {
      {"a tampered file",
       [&] {
         publish("0.7.0", sign());
         // Byte 100 lies in the filler, so an 'x' becomes a 'y'. The length stays the same, and
         // only the signature over the content can tell.
         served_[100] ^= 1;
       },
       "the update was refused: the signature does not match the file"},
      {"another key's signature", [&] { publish("0.7.0", sign("other")); },
       "the update was refused: the signature was made with another key"},
      {"an edited trusted comment",
       [&] {
         auto text = sign();
         // Both texts are 13 characters long. The manifest announces 9.9.9 too, so the versions
         // agree, and the edit is found only because minisign signs the trusted comment as well.
         text.replace(text.find("version:0.7.0"), 13, "version:9.9.9");
         publish("9.9.9", text);
       },
       "the update was refused: the signature's trusted comment does not verify"},
      // The manifest is not signed: whoever serves it could announce any
      // version over an older release that is correctly signed.
      {"a replayed older release", [&] { publish("9.9.9", sign("key", false, "version:0.6.0")); },
       "the update was refused: the signed release is version 0.6.0, which is not newer than "
       "this version 0.6.7"},
      {"a replay of this very release",
       [&] { publish("9.9.9", sign("key", true, "version:0.6.7")); },
       "the update was refused: the signed release is version 0.6.7, which is not newer than "
       "this version 0.6.7"},
      {"a release announced as another version", [&] { publish("0.8.0", sign()); },
       "the update was refused: the signed release is version 0.7.0, not the version 0.8.0 the "
       "update server announced"},
      {"a signature that names no version",
       [&] { publish("0.7.0", sign("key", false, "ferrovane 0.7.0")); },
       "the update was refused: its signature names no version"},
      {"a dropped download", [&] { publish("0.7.0", sign(), "/dropped.bin"); },
       "the update could not be downloaded"},
      {"a missing file", [&] { publish("0.7.0", sign(), "/nothing.bin"); },
       "the update could not be downloaded: 404 Not Found"},
      {"an older version", [&] { publish("0.6.6", sign()); }, "no newer version is available"},
      {"the same version", [&] { publish("0.6.7", sign()); }, "no newer version is available"},
      {"a signature that is none", [&] { publish("0.7.0", "not a signature"); },
       "the signature is not a minisign signature"},
  };
  for (const auto& row : rows) {
    // The tampered row changes served_, and without this reset every later row would be served the
    // altered file.
    served_ = new_program_;
    downloads_ = 0;
    row.arrange();
    auto u = make_updater();
    try {
      // No check() comes first: download_and_install fetches the manifest and judges its version
      // itself, which is why the rows with 0.6.6 and 0.6.7 are refused here.
      u.download_and_install([](const json&) {});
      ADD_FAILURE() << row.what << ": installed";
    } catch (const pu::UpdateError& e) {
      // Only the start is compared, since a message may go on with details of the failure, as a
      // broken connection's can.
      EXPECT_TRUE(std::string(e.what()).starts_with(row.refusal)) << row.what << ": " << e.what();
    }
    EXPECT_EQ(read_all(installed()), "old build") << row.what;
    EXPECT_EQ(folder(), std::vector<std::string>{"ferrovane"}) << row.what;
    // What the signature says is judged before anything is downloaded.
    if (std::string_view(row.refusal).find("signed release") != std::string_view::npos ||
        std::string_view(row.refusal).find("trusted comment") != std::string_view::npos) {
      // This covers the three rows about the signed version and the one with the edited comment. A
      // tampered file can't be among them, as its bytes must arrive before they can be compared
      // with the signature.
      EXPECT_EQ(downloads_, 0) << row.what;
    }
  }
}

// These three names carry the parent's server address, key file and program path into the child
// process, where the fixture's members don't exist.
constexpr const char* kKilledEndpointEnv = "FV_KILLED_DOWNLOAD_ENDPOINT";
constexpr const char* kKilledKeyEnv = "FV_KILLED_DOWNLOAD_KEY";
constexpr const char* kKilledProgramEnv = "FV_KILLED_DOWNLOAD_PROGRAM";

// The child: an update download from the parent's server, which stalls
// halfway; the parent kills it there.
TEST(KilledDownloadChild, DownloadsUntilKilled) {
  // In an ordinary run of the whole suite the variables are unset and getenv returns null, so the
  // test skips itself instead of downloading.
  const char* endpoint = std::getenv(kKilledEndpointEnv);
  const char* key = std::getenv(kKilledKeyEnv);
  const char* program = std::getenv(kKilledProgramEnv);
  if (endpoint == nullptr || key == nullptr || program == nullptr)
    GTEST_SKIP() << "started by ADownloadKilledPartWayLeavesNothingForTheNextStartOrDownload";
  pu::UpdaterSettings s;
  s.endpoint = endpoint;
  s.pubkey = read_all(key);
  s.current_version = "0.6.7";
  s.executable = program;
  pu::Updater u(s, ferrovane::desktop::shell::curl_update_transport());
  u.download_and_install([](const json&) {});
  ADD_FAILURE() << "the download ended before it was killed";
}

TEST_F(Updater, ADownloadKilledPartWayLeavesNothingForTheNextStartOrDownload) {
  publish("0.7.0", sign(), "/stalled.bin");
  // Starts the child and kills it once half the file is in its update file;
  // the name of that file.
  auto kill_mid_download = [&]() -> std::string {
    // A process of its own is needed because SIGKILL lets no destructor or handler run, while a
    // download broken off inside this process would still clean up after itself.
    const pid_t child = ferrovane::testing::spawn_self_child(
        "KilledDownloadChild.DownloadsUntilKilled",
        {std::string(kKilledEndpointEnv) + "=" + url("/latest.json"),
         std::string(kKilledKeyEnv) + "=" + (dir_.path() / "key.pub").string(),
         std::string(kKilledProgramEnv) + "=" + installed().string()});
    std::string part;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    // Three ways out: the half file is seen, the time is up, or the child has ended. waitpid with
    // WNOHANG returns 0 only while the child is still running, so an early exit is noticed at
    // once.
    while (part.empty() && std::chrono::steady_clock::now() < deadline &&
           ::waitpid(child, &status, WNOHANG) == 0) {
      for (const auto& name : folder()) {
        std::error_code ec;
        if (name.starts_with(".ferrovane.update-") &&
            fs::file_size(dir_.path() / "app" / name, ec) >= new_program_.size() / 2)
          part = name;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An EXPECT, as the lambda returns a string, which ASSERT doesn't allow, and as the child has
    // to be killed and reaped even when this fails.
    EXPECT_FALSE(part.empty()) << "the child's download did not get halfway";
    // A download in progress keeps its file.
    EXPECT_EQ(make_updater().remove_leftover_downloads(), 0u);
    EXPECT_EQ(::kill(child, SIGKILL), 0);
    // Waits until the child is really gone. Only then has the system closed its files, so that the
    // leftover can be told from a download still in progress.
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    return part;
  };

  // What the kill leaves beside the program, removed as the next start does.
  const std::string part = kill_mid_download();
  // The leftover comes first in the sorted list because '.' sorts before 'f'.
  EXPECT_EQ(folder(), (std::vector<std::string>{part, "ferrovane"}));
  EXPECT_EQ(make_updater().remove_leftover_downloads(), 1u);
  EXPECT_EQ(folder(), std::vector<std::string>{"ferrovane"});

  // Or by the next download, which then installs.
  kill_mid_download();
  // The manifest still points at /stalled.bin, where this download would wait forever; publishing
  // again moves it to the complete file.
  publish("0.7.0", sign());
  make_updater().download_and_install([](const json&) {});
  EXPECT_EQ(read_all(installed()), new_program_);
  // Nothing called remove_leftover_downloads() after the second kill, so an empty folder beside
  // the program shows that the download itself cleared the old part.
  EXPECT_EQ(folder(), std::vector<std::string>{"ferrovane"});
}

TEST_F(Updater, AnInstallThatCannotBeWrittenIsRefusedBeforeAnyDownload) {
  publish("0.7.0", sign());
  pu::UpdaterSettings s;
  s.endpoint = url("/latest.json");
  s.pubkey = read_all(dir_.path() / "key.pub");
  s.current_version = "0.6.7";
  s.executable = "/proc/version";  // a folder no user can write, root included
  pu::Updater u(s, ferrovane::desktop::shell::curl_update_transport());
  bool started = false;
  try {
    // Started is the first event of a download, so a flag that stays false shows the refusal came
    // before it.
    u.download_and_install([&](const json&) { started = true; });
    ADD_FAILURE() << "installed";
  } catch (const pu::UpdateError& e) {
    EXPECT_TRUE(
        std::string(e.what()).starts_with("this installation cannot be updated by this "
                                          "user"))
        << e.what();
  }
  EXPECT_FALSE(started);
}

TEST_F(Updater, TheConfiguredKeyReadsAsTheConfigurationCarriesIt) {
  const std::string file = read_all(dir_.path() / "key.pub");
  const auto raw = pu::parse_public_key(file);
  // An ASSERT, because the value is dereferenced in the comparisons further down.
  ASSERT_TRUE(raw.value) << raw.error;
  std::string base64;
  {
    const auto p = dir_.path() / "key.b64";
    // -w0 keeps the output on one line. The whole key file is encoded, its comment line included,
    // so the parser has to decode twice to reach the key.
    const std::string command =
        "base64 -w0 " + (dir_.path() / "key.pub").string() + " > " + p.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    base64 = read_all(p);
  }
  // Base64 writes 4 characters for each started group of 3 bytes, so 152 characters are 38 groups,
  // a key file of 112 to 114 bytes.
  EXPECT_EQ(base64.size(), 152u);
  const auto carried = pu::parse_public_key(base64);
  ASSERT_TRUE(carried.value) << carried.error;
  EXPECT_EQ(carried.value->key, raw.value->key);
  EXPECT_EQ(carried.value->key_id, raw.value->key_id);
  EXPECT_FALSE(pu::parse_public_key("untrusted comment: x\nnot base64!").value);
}

TEST_F(Updater, OverridesAreHonouredOnlyForALoopbackEndpoint) {
  const nlohmann::ordered_json configured{{"endpoints", {"https://releases.example/latest.json"}},
                                          {"pubkey", "CONFIGURED"}};
  struct Row {
    const char* what;
    // nullopt stands for a variable that isn't set.
    std::optional<std::string> endpoint, key;
    std::string want_endpoint, want_key;
    bool refused;
  };
  const std::vector<Row> rows = {
      {"none", std::nullopt, std::nullopt, "https://releases.example/latest.json", "CONFIGURED",
       false},
      {"loopback endpoint and key", "http://127.0.0.1:9/latest.json", "TEST",
       "http://127.0.0.1:9/latest.json", "TEST", false},
      {"localhost", "http://localhost:9/latest.json", std::nullopt,
       "http://localhost:9/latest.json", "CONFIGURED", false},
      {"remote endpoint", "https://evil.example/latest.json", "TEST",
       "https://releases.example/latest.json", "CONFIGURED", true},
      {"key without a loopback endpoint", std::nullopt, "TEST",
       "https://releases.example/latest.json", "CONFIGURED", true},
      {"a host that only starts like loopback", "http://127.0.0.1.evil.example/latest.json",
       std::nullopt, "https://releases.example/latest.json", "CONFIGURED", true},
      {"credentials before a loopback host", "http://127.0.0.1@evil.example/latest.json",
       std::nullopt, "https://releases.example/latest.json", "CONFIGURED", true},
  };
  for (const auto& row : rows) {
    std::string refused;
    // The environment is read through a function passed in, so the rows neither change nor depend
    // on the variables of the test process.
    const auto s = pu::updater_settings(
        configured, "0.6.7", "/opt/ferrovane/ferrovane",
        [&](const char* name) -> std::optional<std::string> {
          if (std::string_view(name) == pu::kEndpointVariable) return row.endpoint;
          if (std::string_view(name) == pu::kPubkeyVariable) return row.key;
          return std::nullopt;
        },
        &refused);
    EXPECT_EQ(s.endpoint, row.want_endpoint) << row.what;
    EXPECT_EQ(s.pubkey, row.want_key) << row.what;
    EXPECT_EQ(!refused.empty(), row.refused) << row.what << ": " << refused;
  }
}

TEST_F(Updater, VersionsCompareByNumberAndPreReleasesComeFirst) {
  struct Row {
    const char *a, *b;
    // 1 when a is newer, 0 when equal, -1 when a is older, and nullopt when a version can't be
    // read, which is not the same as equal.
    std::optional<int> order;
  };
  // As text "0.6.10" would sort before "0.6.9"; as numbers 10 > 9 gives 1. The very long rc number
  // is beyond 64 bits and must still compare as larger than 100. With equal leading parts the
  // shorter pre-release comes first, so alpha is before alpha.1. An empty part, as in "rc..1" or a
  // trailing dash, or a missing third number makes the version unreadable.
  for (const Row& r : std::vector<Row>{{"0.6.10", "0.6.9", 1},
                                       {"0.6.7", "0.6.7", 0},
                                       {"v0.7.0", "0.6.7", 1},
                                       {"0.7.0-rc.1", "0.7.0", -1},
                                       // pre-releases: numbers as numbers, before words
                                       {"1.0.0-rc.9", "1.0.0-rc.10", -1},
                                       {"1.0.0-rc.10", "1.0.0-rc.9", 1},
                                       {"1.0.0-2", "1.0.0-10", -1},
                                       {"1.0.0-rc.99999999999999999999999", "1.0.0-rc.100", 1},
                                       {"1.0.0-alpha", "1.0.0-alpha.1", -1},
                                       {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
                                       {"1.0.0-beta.2", "1.0.0-beta.11", -1},
                                       {"1.0.0-beta", "1.0.0-alpha", 1},
                                       {"1.0.0-rc.1", "1.0.0-rc.1", 0},
                                       {"1.0.0-rc..1", "1.0.0", std::nullopt},
                                       {"1.0.0-", "1.0.0", std::nullopt},
                                       {"1.0.0", "0.99.99", 1},
                                       {"0.7", "0.6.7", std::nullopt},
                                       {"x", "0.6.7", std::nullopt}})
    EXPECT_EQ(pu::compare_versions(r.a, r.b), r.order) << r.a << " vs " << r.b;
}

}  // namespace
