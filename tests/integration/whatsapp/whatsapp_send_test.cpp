// Contacts, the number check and sending a prepared document against the
// messaging stand-in, through a linked account.
#include "whatsapp_fixture.hpp"

namespace ferrovane::testing {
namespace {

class WhatsappLinked : public WhatsappCommands {
 protected:
  void SetUp() override {
    WhatsappCommands::SetUp();
    sign_in();
    grant({"whatsapp:link"});
    link();
  }
};

TEST_F(WhatsappLinked, ContactsArePushedSortedByLowerCaseNameAndGoneAfterUnlink) {
  EXPECT_EQ(ok("whatsapp_contacts"), nlohmann::json::array());
  for (const auto& [number, name] :
       std::vector<std::pair<std::string, std::string>>{{"92300222", "alice"},
                                                        {"92300111", "Alice"},
                                                        {"92300333", "bob"},
                                                        {"92300444", "\xc3\x89mile"},
                                                        {"92300555", "  Zed  "},
                                                        {"92300666", "   "}})
    standin_->push_contact(shop_phone, number, name);
  // Alice and alice tie in lower case, and their order here is the reverse of the pushing order,
  // so arrival does not decide it. Zed is trimmed, the contact with a blank name is left out, and
  // the name starting with a non-ASCII byte comes after Zed.
  nlohmann::json want = nlohmann::json::array();
  for (const auto& [name, phone] :
       std::vector<std::pair<std::string, std::string>>{{"Alice", "92300111"},
                                                        {"alice", "92300222"},
                                                        {"bob", "92300333"},
                                                        {"Zed", "92300555"},
                                                        {"\xc3\x89mile", "92300444"}})
    want.push_back({{"name", name}, {"phone", phone}});
  ASSERT_TRUE(eventually([&] { return ok("whatsapp_contacts") == want; }))
      << ok("whatsapp_contacts").dump();
  ok("whatsapp_unlink");
  EXPECT_EQ(ok("whatsapp_contacts"), nlohmann::json::array());
}

TEST_F(WhatsappLinked, NumberCheckAsksOnceForTheUsableNumbers) {
  // Just one number is registered. Both spellings of it, 0300-0000000 and +92 300 0000000, become
  // 923000000000, so both are answered true, in request order and with the text as it was sent.
  // The unusable abc is answered false, not refused.
  standin_->register_numbers({"923000000000"});
  EXPECT_EQ(ok("whatsapp_check_numbers",
               {{"phones", {"0300-0000000", "abc", "+92 300 0000000", "923009999999"}}}),
            (nlohmann::json{{{"phone", "0300-0000000"}, {"registered", true}},
                            {{"phone", "abc"}, {"registered", false}},
                            {{"phone", "+92 300 0000000"}, {"registered", true}},
                            {{"phone", "923009999999"}, {"registered", false}}}));
  // No usable number: answered without a query.
  EXPECT_EQ(ok("whatsapp_check_numbers", {{"phones", {"12345"}}}),
            (nlohmann::json{{{"phone", "12345"}, {"registered", false}}}));
  for (std::size_t n : {0U, 26U})
    EXPECT_EQ(
        failed("whatsapp_check_numbers", {{"phones", std::vector<std::string>(n, "03001234567")}}),
        error("VALIDATION_ERROR", "Choose between 1 and 25 recipients."));
}

TEST_F(WhatsappLinked, SendUploadsOnceSavesNamedContactsAndReportsEachRecipient) {
  standin_->register_numbers({"923000000000", "923331234567"});
  // The text is 18 characters long, the byte count expected in the inbox below.
  prepare("tok-1", "Invoice-42.pdf", "%PDF-1.7 test slip");
  // Five kinds of recipient: named and registered, too short, registered without a name, named but
  // unregistered, and too long. The answers keep this order. The first name is trimmed at the ends
  // but its inner double space stays; Not Registered is saved as a contact although nothing could
  // be sent to it, Too Short is not.
  const auto sent =
      ok("whatsapp_send_prepared", {{"token", "tok-1"},
                                    {"recipients",
                                     {{{"phone", "0300-0000000"}, {"name", "  Shop  Owner  "}},
                                      {{"phone", "12345"}, {"name", "Too Short"}},
                                      {{"phone", "923331234567"}, {"name", nullptr}},
                                      {{"phone", "923009999999"}, {"name", "Not Registered"}},
                                      {{"phone", "1234567890123456"}}}}});
  EXPECT_EQ(sent, (nlohmann::json{{{"phone", "0300-0000000"}, {"sent", true}},
                                  {{"phone", "12345"}, {"sent", false}},
                                  {{"phone", "923331234567"}, {"sent", true}},
                                  {{"phone", "923009999999"}, {"sent", false}},
                                  {{"phone", "1234567890123456"}, {"sent", false}}}));
  const auto inbox = standin_->inbox("923000000000");
  ASSERT_EQ(inbox.size(), 1U);
  EXPECT_EQ(inbox[0]["fileName"], "Invoice-42.pdf");
  EXPECT_EQ(inbox[0]["mimeType"], "application/pdf");
  EXPECT_EQ(inbox[0]["from"], shop_phone);
  EXPECT_EQ(inbox[0]["bytes"], 18);
  // Named recipients whose numbers are usable are saved, with the trimmed name.
  EXPECT_EQ(ok("whatsapp_contacts"),
            (nlohmann::json{{{"name", "Not Registered"}, {"phone", "923009999999"}},
                            {{"name", "Shop  Owner"}, {"phone", "923000000000"}}}));
  // The document is not consumed; another preparation replaces it.
  EXPECT_EQ(ok("whatsapp_send_prepared",
               {{"token", "tok-1"}, {"recipients", {{{"phone", "923331234567"}}}}})[0]["sent"],
            true);
  prepare("tok-2", "Other.pdf", "%PDF");
  EXPECT_EQ(failed("whatsapp_send_prepared",
                   {{"token", "tok-1"}, {"recipients", {{{"phone", "923331234567"}}}}}),
            error("PDF_NOT_PREPARED", "The document is no longer ready. Please share it again."));
  // The token is the current one here, so the refusal comes from the empty recipient list.
  EXPECT_EQ(failed("whatsapp_send_prepared",
                   {{"token", "tok-2"}, {"recipients", nlohmann::json::array()}}),
            error("VALIDATION_ERROR", "Choose between 1 and 25 recipients."));
}

TEST_F(WhatsappLinked, ADroppedConnectionEndsTheReadinessWaitAtItsLimit) {
  standin_->register_numbers({"923000000000"});
  prepare("tok", "Slip.pdf", "%PDF-1.7");
  desktop::whatsapp::set_ready_limit(std::chrono::milliseconds(500));
  standin_->drop(true);
  // Waits until the client has noticed the drop; otherwise the send could start on a connection
  // still counted as up.
  ASSERT_TRUE(eventually([&] { return ok("whatsapp_status")["connected"] == false; }));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failed("whatsapp_send_prepared",
                   {{"token", "tok"}, {"recipients", {{{"phone", "923000000000"}}}}}),
            error("WHATSAPP_NOT_READY", desktop::whatsapp::kNotReadyMessage));
  // The lower bound shows that the command waited for the connection to return and did not give up
  // at once.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  // On a live connection 12345 is answered without a query. Offline it is refused too, so
  // readiness is checked even when no number is usable.
  EXPECT_EQ(failed("whatsapp_check_numbers", {{"phones", {"12345"}}}),
            error("WHATSAPP_NOT_READY", desktop::whatsapp::kNotReadyMessage));
  EXPECT_TRUE(standin_->inbox("923000000000").empty());
  // Back on line, the same send goes out.
  standin_->drop(false);
  ASSERT_TRUE(eventually([&] { return ok("whatsapp_status")["connected"] == true; }));
  EXPECT_EQ(ok("whatsapp_send_prepared",
               {{"token", "tok"}, {"recipients", {{{"phone", "923000000000"}}}}})[0]["sent"],
            true);
  // One document: the refused attempt was not queued for later delivery.
  EXPECT_EQ(standin_->inbox("923000000000").size(), 1U);
}

TEST_F(WhatsappCommands, SendWithoutALinkIsNotReadyAfterTheTokenCheck) {
  // No permission is granted, so the errors and the empty contact list below come about without
  // whatsapp:link.
  sign_in();
  prepare("tok", "Slip.pdf", "%PDF");
  // Both faults are present, a wrong token and no link; the token is the one reported, so it is
  // checked first.
  EXPECT_EQ(failed("whatsapp_send_prepared",
                   {{"token", "other"}, {"recipients", {{{"phone", "923000000000"}}}}}),
            error("PDF_NOT_PREPARED", "The document is no longer ready. Please share it again."));
  EXPECT_EQ(failed("whatsapp_send_prepared",
                   {{"token", "tok"}, {"recipients", {{{"phone", "923000000000"}}}}}),
            error("WHATSAPP_NOT_READY", desktop::whatsapp::kNotReadyMessage));
  EXPECT_EQ(ok("whatsapp_contacts"), nlohmann::json::array());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "whatsapp"));
}

}  // namespace
}  // namespace ferrovane::testing
