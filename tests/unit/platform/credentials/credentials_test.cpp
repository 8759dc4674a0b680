// Credential entries: absent versus failure, the cache rules, and the file,
// memory and Secret Service back ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/credentials/credentials.hpp"
#include "support/temp_dir.hpp"

namespace cred = ferrovane::platform::credentials;
using cred::CredentialStoreFailure;
using Kind = ferrovane::domain::errors::ErrorKind::Kind;

namespace {

const cred::CredentialKey kToken{"t1", "u1", "d1", "refresh_token"};

TEST(Credentials, AccountTextJoinsTheFourParts) {
  EXPECT_EQ(cred::database_key_entry().account(), "system:system:system:sqlite_db_key");
  EXPECT_EQ(kToken.account(), "t1:u1:d1:refresh_token");
}

TEST(Credentials, AbsentIsNotCachedAndWrittenValuesAre) {
  auto store = std::make_shared<cred::MemoryCredentialStore>();
  cred::Credentials c(store);
  EXPECT_EQ(c.read_credential(kToken), std::nullopt);
  EXPECT_EQ(c.read_credential(kToken), std::nullopt);
  EXPECT_EQ(store->reads(), 2u);  // absence is asked again every time

  c.write_credential(kToken, "r-1");
  // Goes past Credentials straight to the store, so the value read next can come only from the
  // cache; the read count staying at 2 confirms it.
  store->remove(cred::kCredentialService, kToken.account());  // removed behind our back
  EXPECT_EQ(c.read_credential(kToken), "r-1");
  EXPECT_EQ(store->reads(), 2u);

  // The store's entry is already gone, so this call has just the cached value to drop; a delete
  // that stopped at the missing entry would leave "r-1" readable.
  c.delete_credential(kToken);
  EXPECT_EQ(c.read_credential(kToken), std::nullopt);
  EXPECT_NO_THROW(c.delete_credential(kToken));  // deleting nothing succeeds
}

TEST(Credentials, StoreFailuresAreErrorsNeverAbsence) {
  struct Case {
    CredentialStoreFailure failure;
    Kind kind;
    const char* text;
  };
  // The expected text for too_long takes its key name and maximum from first and size; for bad,
  // size is the byte count.
  CredentialStoreFailure too_long(CredentialStoreFailure::Reason::TooLong, "too long");
  too_long.first = "password";
  too_long.size = 2560;
  CredentialStoreFailure bad(CredentialStoreFailure::Reason::BadEncoding, "bad");
  bad.size = 7;
  const Case cases[] = {
      {CredentialStoreFailure(CredentialStoreFailure::Reason::NoStorageAccess,
                              "the keyring is locked"),
       Kind::Transient, "credential store unavailable: the keyring is locked"},
      {too_long, Kind::Validation, "credential value too long for key password (max 2560)"},
      {bad, Kind::Internal, "credential store returned invalid encoding (7 bytes)"},
      {CredentialStoreFailure(CredentialStoreFailure::Reason::Ambiguous, "x"), Kind::Conflict,
       "multiple matching credentials found"},
      {CredentialStoreFailure(CredentialStoreFailure::Reason::Other, "boom"), Kind::Internal,
       "credential store error: boom"},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<cred::MemoryCredentialStore>();
    cred::Credentials creds(store);
    store->fail_with(c.failure);
    try {
      creds.read_credential(kToken);
      // Reached when the read returns, even with nullopt; a failure passed off as absence is
      // caught here.
      ADD_FAILURE() << c.text;
    } catch (const ferrovane::domain::errors::ErrorKind& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.text(), c.text);
    }
  }
}

TEST(Credentials, FailedWriteLeavesTheCacheAlone) {
  auto store = std::make_shared<cred::MemoryCredentialStore>();
  cred::Credentials c(store);
  c.write_credential(kToken, "old");
  store->fail_writes_with(
      CredentialStoreFailure(CredentialStoreFailure::Reason::PlatformFailure, "full"));
  EXPECT_THROW(c.write_credential(kToken, "new"), ferrovane::domain::errors::ErrorKind);
  // Were the cache filled before the store accepted the value, this would give "new", which the
  // store never took.
  EXPECT_EQ(c.read_credential(kToken), "old");
}

TEST(FileCredentialStore, PrivateFilesWrittenAtomically) {
  ferrovane::testing::TempDir dir;
  const auto folder = dir / "data" / "credentials";
  cred::FileCredentialStore store(folder);
  EXPECT_EQ(store.read("ferrovane", "a"), std::nullopt);  // no folder yet: absent
  EXPECT_FALSE(store.remove("ferrovane", "a"));
  // The account looks like a path that climbs out of the folder. It must still be stored as one
  // file inside it, which the loop below confirms by counting; the second write replaces the
  // first.
  store.write("ferrovane", "../../etc/passwd", "v1");
  store.write("ferrovane", "../../etc/passwd", "v2");
  EXPECT_EQ(store.read("ferrovane", "../../etc/passwd"), "v2");
  EXPECT_EQ(store.read("other", "../../etc/passwd"), std::nullopt);

  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds. 0700 here and 0600 below leave
  // group and others no access.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    ++files;
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
    EXPECT_EQ(e.path().extension(), ".secret");  // no temporary files left
  }
  EXPECT_EQ(files, 1u);
  EXPECT_TRUE(store.remove("ferrovane", "../../etc/passwd"));
  EXPECT_EQ(store.read("ferrovane", "../../etc/passwd"), std::nullopt);

  // A folder that is too open is tightened on the next write.
  ::chmod(folder.c_str(), 0755);
  store.write("ferrovane", "b", "x");
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FileCredentialStore, AFolderThatIsAFileIsAFailure) {
  ferrovane::testing::TempDir dir;
  std::ofstream(dir / "creds") << "not a folder";
  cred::FileCredentialStore store(dir / "creds");
  EXPECT_THROW(store.write("ferrovane", "a", "x"), CredentialStoreFailure);
  // Reading must fail too: nullopt would tell the caller there is no credential, when in fact the
  // folder cannot be used.
  EXPECT_THROW(store.read("ferrovane", "a"), CredentialStoreFailure);
}

TEST(CredentialStoreSetting, ChoosesExplicitlyWithoutFallback) {
  // The variables belong to the whole process, so they are removed again before the last check,
  // which needs them unset.
  ferrovane::testing::TempDir dir;
  ::setenv("FERROVANE_CREDENTIAL_STORE", "file", 1);
  ::setenv("FERROVANE_CREDENTIAL_DIR", (dir / "c").c_str(), 1);
  auto file = cred::credential_store_from_environment();
  ASSERT_NE(dynamic_cast<cred::FileCredentialStore*>(file.get()), nullptr);
  EXPECT_EQ(dynamic_cast<cred::FileCredentialStore*>(file.get())->folder(), dir / "c");
  ::setenv("FERROVANE_CREDENTIAL_STORE", "keychain", 1);
  // A store name that is not known is refused; falling back to another store would put credentials
  // where nobody asked for them.
  EXPECT_THROW(cred::credential_store_from_environment(), CredentialStoreFailure);
  ::unsetenv("FERROVANE_CREDENTIAL_STORE");
  ::unsetenv("FERROVANE_CREDENTIAL_DIR");
  EXPECT_NE(
      dynamic_cast<cred::SecretServiceStore*>(cred::credential_store_from_environment().get()),
      nullptr);
}

// Runs against a real Secret Service: the test program starts itself again
// inside a private D-Bus session with an unlocked gnome-keyring, whose home
// folder goes when the session's shell ends.
TEST(SecretServiceStore, RealKeyring) {
  // The variable tells the two runs apart: without it this is the parent, which builds the session
  // and starts itself in it; with it, the child goes on to the checks below.
  if (std::getenv("FV_SECRET_SERVICE_CHILD") == nullptr) {
    if (std::system("command -v dbus-run-session >/dev/null 2>&1 && command -v "
                    "gnome-keyring-daemon >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "no Secret Service available here (dbus-run-session and gnome-keyring-daemon "
                      "are needed)";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The script stands in single quotes and the path after it becomes $0. The wait tries 200
    // times at 0.05 s, about 10 s of sleep in all, inside the 60 s that timeout allows. The trap
    // removes the temporary home when the shell exits.
    const std::string run =
        "timeout 60 dbus-run-session -- sh -c 'export HOME=$(mktemp -d); trap \"rm -rf $HOME\" "
        "EXIT; "
        "eval \"$(printf pw | gnome-keyring-daemon --unlock --components=secrets)\"; "
        // The daemon claims its bus name a moment after it answers; a client
        // that asks earlier would have D-Bus start a second, locked daemon.
        "for i in $(seq 200); do dbus-send --session --print-reply --dest=org.freedesktop.DBus "
        "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets "
        "2>/dev/null | grep -q true && break; sleep 0.05; done; "
        // The child runs this one test whole, whatever shard the parent ran.
        "unset GTEST_SHARD_INDEX GTEST_TOTAL_SHARDS GTEST_SHARD_STATUS_FILE; "
        "FV_SECRET_SERVICE_CHILD=1 \"$0\" --gtest_filter=SecretServiceStore.RealKeyring' '" +
        self + "' > /dev/null 2>&1";
    // The test run is the script's last command, so its exit status comes back through sh,
    // dbus-run-session and timeout: 0 only when the child passed.
    EXPECT_EQ(std::system(run.c_str()), 0) << "the keyring run failed; run it by hand: " << run;
    // The parent must stop here, or the checks would write to and delete from the keyring of the
    // user's own session.
    return;
  }
  cred::SecretServiceStore store;
  EXPECT_EQ(store.read("ferrovane", "system:system:system:sqlite_db_key"), std::nullopt);
  store.write("ferrovane", "system:system:system:sqlite_db_key", "k1");
  store.write("ferrovane", "system:system:system:sqlite_db_key",
              "k2");  // replaces, never duplicates
  EXPECT_EQ(store.read("ferrovane", "system:system:system:sqlite_db_key"), "k2");
  EXPECT_EQ(store.read("ferrovane", "t:u:d:refresh_token"), std::nullopt);
  EXPECT_TRUE(store.remove("ferrovane", "system:system:system:sqlite_db_key"));
  // remove reports whether there was an entry, so the second call gives false. It also shows that
  // the two writes left no duplicate behind.
  EXPECT_FALSE(store.remove("ferrovane", "system:system:system:sqlite_db_key"));
  EXPECT_EQ(store.read("ferrovane", "system:system:system:sqlite_db_key"), std::nullopt);
}

}  // namespace
