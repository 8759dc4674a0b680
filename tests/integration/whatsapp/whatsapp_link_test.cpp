// Linking, status and unlinking against the messaging stand-in, with the real
// session store.
#include "whatsapp_fixture.hpp"

namespace ferrovane::testing {
namespace {

namespace fs = std::filesystem;

const nlohmann::json kUnlinked = {
    {"state", "unlinked"}, {"qr", nullptr}, {"phone", nullptr}, {"connected", false}};

// SetUp has inserted the tenant and the user but no session row, so the refusal comes from the
// missing sign_in().
TEST_F(WhatsappCommands, WithoutSessionEveryCommandIsForbidden) {
  for (const char* name : {"whatsapp_status", "whatsapp_link_start", "whatsapp_unlink"})
    EXPECT_EQ(failed(name), error("FORBIDDEN", "No active session found")) << name;
}

TEST_F(WhatsappCommands, NeverLinkedIsUnlinkedAndCreatesNothing) {
  sign_in();
  grant({"whatsapp:link"});
  EXPECT_EQ(ok("whatsapp_status").dump(), kUnlinked.dump());
  EXPECT_FALSE(fs::exists(dir_ / "whatsapp"));
  // Unlinking nothing succeeds, deletes nothing and still tells the front end.
  const auto before = status_events();
  EXPECT_TRUE(ok("whatsapp_unlink").is_null());
  EXPECT_EQ(status_events(), before + 1);
  EXPECT_FALSE(fs::exists(dir_ / "whatsapp"));
}

TEST_F(WhatsappCommands, LinkingNeedsThePermissionAndHidesTheCodeWithoutIt) {
  sign_in();
  grant({});
  const auto refused = error("FORBIDDEN", "You do not have permission to link or unlink WhatsApp.");
  EXPECT_EQ(failed("whatsapp_link_start"), refused);
  EXPECT_EQ(failed("whatsapp_unlink"), refused);
  EXPECT_FALSE(fs::exists(dir_ / "whatsapp"));

  grant({"whatsapp:link"});
  ASSERT_EQ(ok("whatsapp_link_start")["state"], "pairing");
  ASSERT_TRUE(eventually([&] { return ok("whatsapp_status")["qr"].is_string(); }));
  // The permission is withdrawn while pairing goes on. The wait above has seen a code, so the null
  // below means that it is hidden, not that none exists yet.
  grant({});
  const auto hidden = ok("whatsapp_status");
  EXPECT_EQ(hidden["state"], "pairing");
  EXPECT_TRUE(hidden["qr"].is_null());
  EXPECT_TRUE(hidden["phone"].is_null());
}

TEST_F(WhatsappCommands, LinkScanStatusSecondLinkAndUnlink) {
  sign_in();
  grant({"whatsapp:link"});
  const auto started = ok("whatsapp_link_start");
  EXPECT_EQ(started["state"], "pairing");
  EXPECT_TRUE(started["phone"].is_null());
  EXPECT_TRUE(fs::exists(store_file()));

  // The pairing code on the page is the one the service offers.
  std::string code;
  ASSERT_TRUE(eventually([&] {
    const auto s = ok("whatsapp_status");
    code = s["qr"].is_string() ? s["qr"].get<std::string>() : "";
    return !code.empty();
  }));
  EXPECT_EQ(standin_->codes(), std::vector<std::string>{code});
  EXPECT_FALSE(standin_->scan("2@not-a-code", shop_phone));
  ASSERT_TRUE(standin_->scan(code, shop_phone));
  ASSERT_TRUE(eventually([&] {
    return ok("whatsapp_status") ==
           nlohmann::json{
               {"state", "linked"}, {"qr", nullptr}, {"phone", shop_phone}, {"connected", true}};
  }));

  // A second link while linked reports the link and pairs nothing new.
  EXPECT_EQ(ok("whatsapp_link_start")["state"], "linked");
  EXPECT_EQ(standin_->devices().size(), 1U);
  EXPECT_TRUE(standin_->codes().empty());

  EXPECT_TRUE(ok("whatsapp_unlink").is_null());
  EXPECT_EQ(ok("whatsapp_status").dump(), kUnlinked.dump());
  // The empty suffix is the database file itself; the other two are the companions SQLite keeps
  // beside it in write-ahead mode.
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_FALSE(fs::exists(store_file().string() + suffix)) << suffix;
  // The device was logged out on the service's side too.
  EXPECT_TRUE(standin_->devices().empty());
}

TEST_F(WhatsappCommands, ALinkSurvivesARestartAndAWrongKeyFailsToOpenTheStore) {
  sign_in();
  grant({"whatsapp:link"});
  link();
  // Empties the client slot, so the status below has to open the store from disk with the key in
  // force then.
  stop_client();

  // SQLCipher cannot tell a wrong key from a file that is no database, hence the message. The file
  // must survive the failed attempt, since the last step restores the link from it.
  key_ = std::string(64, 'b');
  const auto wrong = failed("whatsapp_status");
  EXPECT_EQ(wrong["code"], "INTERNAL");
  EXPECT_EQ(wrong["message"], "WhatsApp session store: file is not a database");
  EXPECT_TRUE(fs::exists(store_file()));

  // Makes the key callback throw before it reaches key_, so the wrong key still set there plays no
  // part.
  key_failure_ = "the credential store is locked";
  EXPECT_EQ(failed("whatsapp_status"),
            error("INTERNAL", "database key unavailable: the credential store is locked"));

  key_failure_.reset();
  key_ = std::string(64, 'a');
  // The first status after the restart restores the stored link by itself.
  ASSERT_TRUE(eventually([&] {
    const auto s = ok("whatsapp_status");
    return s["state"] == "linked" && s["phone"] == shop_phone && s["connected"] == true;
  }));
}

TEST_F(WhatsappCommands, LogOutFromThePhoneEndsTheLinkAndRemovesTheStore) {
  sign_in();
  grant({"whatsapp:link"});
  link();
  standin_->logout_phone(shop_phone);
  // Two separate waits: the status may already say unlinked while the file is still to be removed.
  ASSERT_TRUE(eventually([&] { return ok("whatsapp_status").dump() == kUnlinked.dump(); }));
  ASSERT_TRUE(eventually([&] { return !fs::exists(store_file()); }));
}

TEST_F(WhatsappCommands, UnlinkDuringPairingCancelsIt) {
  sign_in();
  grant({"whatsapp:link"});
  ASSERT_EQ(ok("whatsapp_link_start")["state"], "pairing");
  EXPECT_TRUE(ok("whatsapp_unlink").is_null());
  EXPECT_EQ(ok("whatsapp_status").dump(), kUnlinked.dump());
  EXPECT_FALSE(fs::exists(store_file()));
}

TEST_F(WhatsappCommands, UnlinkOfAPairedClientThatCannotReachTheServiceWaitsAtMostTheLimit) {
  sign_in();
  grant({"whatsapp:link"});
  link();
  const auto default_limit = desktop::whatsapp::ready_limit();
  desktop::whatsapp::set_ready_limit(std::chrono::milliseconds(300));
  standin_->drop(true);
  // Without this wait unlink could start while the client still counts as connected, and the
  // readiness wait would not be exercised.
  ASSERT_TRUE(eventually([&] { return ok("whatsapp_status")["connected"] == false; }));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(ok("whatsapp_unlink").is_null());
  // The limit is 300 ms; under half the default limit (15 s) leaves a loaded machine seconds of
  // room and still tells the limit from the default.
  EXPECT_LT(std::chrono::steady_clock::now() - started, default_limit / 2);
  EXPECT_EQ(ok("whatsapp_status").dump(), kUnlinked.dump());
  EXPECT_FALSE(fs::exists(store_file()));
}

class WhatsappExpiringCodes : public WhatsappCommands {
 protected:
  std::vector<std::string> standin_args() override {
    return {"--code-seconds", "1", "--codes", "2"};
  }
};

TEST_F(WhatsappExpiringCodes, CodesRotateAndAnUnscannedAttemptExpires) {
  sign_in();
  grant({"whatsapp:link"});
  ASSERT_EQ(ok("whatsapp_link_start")["state"], "pairing");
  std::string first;
  ASSERT_TRUE(eventually([&] {
    const auto s = ok("whatsapp_status");
    first = s["qr"].is_string() ? s["qr"].get<std::string>() : "";
    return !first.empty();
  }));
  ASSERT_TRUE(eventually([&] {
    const auto s = ok("whatsapp_status");
    // A null also differs from the first code, so the type is checked first and only another code
    // counts as a rotation.
    return s["qr"].is_string() && s["qr"] != first;
  }));
  ASSERT_TRUE(eventually([&] { return ok("whatsapp_status").dump() == kUnlinked.dump(); }));
  EXPECT_FALSE(fs::exists(store_file()));
}

TEST(WhatsappTransport, OnlyLoopbackAddressesAreAccepted) {
  using desktop::whatsapp::loopback_url;
  for (const char* url : {"http://127.0.0.1:8788", "http://localhost:1", "http://[::1]:65535/x"})
    EXPECT_TRUE(loopback_url(url)) << url;
  // In turn: wrong scheme, no port, a letter in the port, a host that merely begins like a
  // loopback address, two hosts elsewhere, and a port above 65535.
  for (const char* url : {"https://127.0.0.1:8788", "http://127.0.0.1", "http://127.0.0.1:80x",
                          "http://127.0.0.1.evil.com:80", "http://10.0.0.1:8788",
                          "http://web.example.com:443", "http://localhost:123456"})
    EXPECT_FALSE(loopback_url(url)) << url;
}

TEST(WhatsappNumbers, Normalisation) {
  using desktop::whatsapp::normalise_number;
  // A leading zero gives way to 92: 0300-0000000 loses its dash and first zero and becomes
  // 923000000000. The length is judged afterwards: seven zeros become 92000000, eight digits and
  // accepted, while 1234567 stays at seven and is refused. A lone 0 becomes 92, which is too
  // short, and sixteen digits are too many.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"0300-0000000", "923000000000"},
      {"+92 300 0000000", "923000000000"},
      {"1234567", std::nullopt},
      {"0000000", "92000000"},
      {"1234567890123456", std::nullopt},
      {"0", std::nullopt},
      {"abc", std::nullopt},
      {"\xd9\xa1\xd9\xa2\xd9\xa3 12345678", "12345678"},  // other scripts' digits dropped
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(normalise_number(text), want) << text;
  // Only the count matters here: the entries are equal and too short to be usable numbers, yet all
  // 25 are kept.
  EXPECT_EQ(desktop::whatsapp::check_recipient_count(std::vector<std::string>(25, "1")).size(),
            25U);
  for (std::size_t n : {0U, 26U}) {
    try {
      desktop::whatsapp::check_recipient_count(std::vector<std::string>(n, "03001234567"));
      ADD_FAILURE() << n;
    } catch (const desktop::error::CommandError& e) {
      EXPECT_EQ(e.message, "Choose between 1 and 25 recipients.");
    }
  }
}

TEST(WhatsappStore, KeyStatementAndRemoval) {
  const auto options = desktop::whatsapp::encrypted_store_init_sql(std::string(64, 'f'));
  // The x'...' form hands SQLCipher the 64 hex digits as a raw key, without derivation. A key is
  // not tested until something is read, so the count makes a wrong one fail right at opening.
  EXPECT_EQ(options.key_statement, "PRAGMA key = \"x'" + std::string(64, 'f') +
                                       "'\"; SELECT count(*) FROM sqlite_master;");
  EXPECT_EQ(options.busy_timeout_ms, 30000);
  TempDir dir;
  const auto path = dir.path() / "t.db";
  std::ofstream(path) << "x";
  desktop::whatsapp::remove_session_files(path);  // companions missing: skipped
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace ferrovane::testing
