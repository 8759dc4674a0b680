// The printing commands' roads through the shell without a display: sharing
// a prepared PDF (the file always on the clipboard first, then the file
// manager or a chat link), the printer settings program chosen, the PDF
// preparation's own refusals, and the QR and orientation commands.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "desktop/commands/printing/printing.hpp"
#include "printing_fixture.hpp"

namespace {

using ferrovane::testing::command_error;
using ferrovane::testing::PrintingWorld;
namespace dp = ferrovane::desktop::commands::printing;

// Sharing is compared byte for byte with this text and nothing here parses it, so it need not be a
// complete PDF.
constexpr const char* kPdfBytes = "%PDF-1.4 prepared";

// Reads back the file a clipboard URI names. The prefix is skipped without being checked, and each
// percent escape becomes one byte: "%20" gives 0x20, a space. The URI must come without a line
// ending, since that would become part of the path. A file that cannot be opened reads as an empty
// string, so the comparison with the expected bytes fails.
std::string file_at(const std::string& uri) {
  const std::string prefix = "file://";
  std::string path;
  for (std::size_t i = prefix.size(); i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size()) {
      // The two hex digits are consumed here and the loop's own step passes the percent sign,
      // three characters in all.
      path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PrintingShell, SharingPutsTheFileOnTheClipboardThenTakesTheRoadThereIs) {
  // A null phone means the argument is left out of the call, and refused_links holds link
  // prefixes, so "https:" refuses every web link at once.
  struct Road {
    const char* name;
    bool app_registered;
    std::vector<std::string> refused_links;
    nlohmann::json phone;
    nlohmann::json answer;
    std::vector<std::string> opened;  // "show" stands for the file manager call
  };
  // The expected links show how a number is read: punctuation and spaces go, and a leading 0 gives
  // way to 92, so "0300-0000000" becomes 923000000000, while "+92 300 0000000" already has its 92
  // and comes out the same. "abc" has no digits and counts as no number, so the web client opens
  // without a chat.
  const Road roads[] = {
      {"app registered", true, {}, "0300-0000000", "direct", {"show"}},
      {"chat link",
       false,
       {},
       "0300-0000000",
       "clipboard_fallback",
       {"whatsapp://send?phone=923000000000"}},
      {"chat link, international",
       false,
       {},
       "+92 300 0000000",
       "clipboard_fallback",
       {"whatsapp://send?phone=923000000000"}},
      {"no number", false, {}, nullptr, "clipboard_fallback", {"whatsapp://"}},
      {"lone zero", false, {}, "0", "clipboard_fallback", {"whatsapp://send?phone=92"}},
      {"web client",
       false,
       {"whatsapp:"},
       "abc",
       "clipboard_fallback",
       {"https://web.whatsapp.com/"}},
      {"web chat",
       false,
       {"whatsapp:"},
       "0300 1234567",
       "clipboard_fallback",
       {"https://wa.me/923001234567"}},
      {"nothing opens",
       false,
       {"whatsapp:", "https:"},
       "0300",
       command_error("INTERNAL", "could not open WhatsApp Web: no handler for https://wa.me/92300"),
       {}},
  };
  // Each road gets its own world, so the opener and clipboard hold the traces of one call only.
  for (const auto& road : roads) {
    PrintingWorld world;
    auto& opener = world.shell().recording_opener();
    if (road.app_registered) opener.handle_scheme("whatsapp");
    for (const auto& prefix : road.refused_links) opener.refuse_link_prefix(prefix);
    world.prepare("tok-1", "Invoice -12-2024.pdf", kPdfBytes);
    nlohmann::json args = {{"token", "tok-1"}};
    if (!road.phone.is_null()) args["phone"] = road.phone;
    const auto answered = world.call("printing_share_whatsapp", args);
    EXPECT_EQ(nlohmann::json::parse(answered.json_text), road.answer) << road.name;

    // These checks run for the failing road too: the file must be on the clipboard even when
    // nothing could be opened and the answer is an error.
    const auto held = world.shell().recording_clipboard().held();
    ASSERT_TRUE(held.uri_list) << road.name;
    // The URI list form escapes the space in the name and ends its line with CRLF; the plain text
    // form read below is the bare URI.
    EXPECT_NE(held.uri_list->find("/Invoice%20-12-2024.pdf\r\n"), std::string::npos) << road.name;
    EXPECT_EQ(*held.gnome_copied_files, "copy\n" + *held.text) << road.name;
    EXPECT_EQ(file_at(*held.text), kPdfBytes) << road.name;

    // The file manager entry carries a path under this world's temporary folder, which differs
    // from run to run, so it is cut to "show". Links are compared whole.
    auto opened = opener.opened();
    for (auto& o : opened)
      if (o.rfind("show ", 0) == 0) o = "show";
    EXPECT_EQ(opened, road.opened) << road.name;
  }
}

TEST(PrintingShell, ATokenThatIsNotPreparedOpensNothing) {
  PrintingWorld world;
  world.prepare("tok-b", "B.pdf", kPdfBytes);
  EXPECT_EQ(
      world.value("printing_share_whatsapp", {{"token", "tok-a"}, {"phone", "0300"}}),
      command_error("PDF_NOT_PREPARED", "The document is no longer ready. Please share it again."));
  EXPECT_TRUE(world.shell().recording_opener().opened().empty());
  EXPECT_FALSE(world.shell().recording_clipboard().held().text);
  // The same token shares again, as often as asked.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(world.value("printing_share_whatsapp", {{"token", "tok-b"}}), "clipboard_fallback");
  // One link for each of the two good shares; the refused token added none.
  EXPECT_EQ(world.shell().recording_opener().opened().size(), 2u);
}

TEST(PrintingShell, TheSettingsProgramIsTheFirstThatStarts) {
  struct Choice {
    std::vector<std::string> missing;
    std::string opened;
  };
  // The order of the tries: each refused program passes the call on to the next entry, and the
  // local web page comes last.
  const Choice choices[] = {
      {{}, "launch gnome-control-center printers"},
      {{"gnome-control-center"}, "launch system-config-printer"},
      {{"gnome-control-center", "system-config-printer"}, "http://localhost:631/printers/"},
  };
  for (const auto& c : choices) {
    PrintingWorld world;
    for (const auto& program : c.missing) world.shell().recording_opener().refuse_program(program);
    EXPECT_EQ(world.value("printing_open_system_settings", nlohmann::json::array()), nullptr);
    // Comparing the whole list also proves that a refused program leaves no entry and that nothing
    // more is started after the first success.
    EXPECT_EQ(world.shell().recording_opener().opened(), std::vector<std::string>{c.opened});
  }
  PrintingWorld none;
  none.shell().recording_opener().refuse_program("gnome-control-center");
  none.shell().recording_opener().refuse_program("system-config-printer");
  none.shell().recording_opener().refuse_link_prefix("http:");
  EXPECT_EQ(
      none.value("printing_open_system_settings"),
      command_error("INTERNAL", "could not open printer settings: no printer settings program"));
}

TEST(PrintingShell, PreparationRefusesTooLargeDocumentsBeforeAnyWindowAndNeedsADisplay) {
  PrintingWorld world;
  world.prepare("kept", "Kept.pdf", kPdfBytes);
  // Styles and body count together against the limit. The limit has to be even for this split:
  // with an odd one, two halves and one more byte would only equal it, and the refusal expected
  // below would not come.
  const std::string half(dp::kMaxDocumentBytes / 2, 'x');
  auto prepare = [&](std::string styles, std::string body) {
    return world.value("printing_prepare_pdf",
                       {{"fileName", "Invoice"},
                        {"document", {{"styles", std::move(styles)}, {"body", std::move(body)}}},
                        {"page", {{"widthMm", 210}, {"heightMm", 297}}}});
  };
  // Without a display, anything that gets as far as the window fails with the display error, so
  // this different error shows that the size is checked first.
  EXPECT_EQ(prepare(half, half + "x"),
            command_error("VALIDATION_ERROR", "The document is too large to share."));
  // Exactly the limit passes the size check and reaches the render window.
  EXPECT_EQ(prepare(half, half),
            command_error("INTERNAL", "PDF render window failed: PDF rendering needs a display"));
  // A failed preparation leaves the earlier document ready.
  EXPECT_EQ(world.value("printing_share_whatsapp", {{"token", "kept"}}), "clipboard_fallback");
  // The document in its array form is read as well.
  EXPECT_EQ(world.value("printing_prepare_pdf", {{"fileName", ""},
                                                 {"document", {"<style></style>", "<p>x</p>"}},
                                                 {"page", {{"widthMm", 80}, {"heightMm", 200}}}}),
            command_error("INTERNAL", "PDF render window failed: PDF rendering needs a display"));
}

TEST(PrintingShell, FileNamesAreSanitised) {
  // In the first name "#" and "/" each become a hyphen, then the outer spaces and the dot are
  // trimmed. A name with nothing but hyphens left falls back to "document". Letters and digits
  // outside ASCII stay as they are, and Unicode spaces are trimmed like plain ones.
  const std::pair<const char*, const char*> names[] = {
      {" Invoice #12/2024 .", "Invoice -12-2024"},
      {"---", "document"},
      {"", "document"},
      {"Payslip_March", "Payslip_March"},
      {"\xD8\xB1\xD8\xB3\xDB\x8C\xD8\xAF \xDB\xB1\xDB\xB2",
       "\xD8\xB1\xD8\xB3\xDB\x8C\xD8\xAF \xDB\xB1\xDB\xB2"},
      {"a:b*c?.pdf", "a-b-c-.pdf"},
      {"\t_x_ \xE2\x80\x83", "_x_"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(dp::sanitize_file_name(in), out) << in;
}

TEST(PrintingShell, QrAndOrientationCommands) {
  PrintingWorld world;
  // Whitespace alone counts as empty, Unicode spaces included. The code is VALIDATION here, where
  // the PDF preparation answers VALIDATION_ERROR.
  for (const char* blank : {"", "   ", " \t\r\n", "\xE3\x80\x80"})
    EXPECT_EQ(world.value("generate_qr_png", {{"value", blank}}),
              command_error("VALIDATION", "Nothing to encode: empty value."))
        << blank;
  const auto url = world.value("generate_qr_png", {{"value", " 42 "}});
  // An error would come back as an object, and reading that as a string would throw, so the test
  // stops here first.
  ASSERT_TRUE(url.is_string());
  // The text after the comma is how the fixed PNG signature begins in base64.
  EXPECT_EQ(url.get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  std::string too_long;
  // Two bytes a character, 4000 in all. The largest QR code holds 2953 bytes, so 2000 characters
  // are too long only because bytes are what count.
  for (int i = 0; i < 2000; ++i) too_long += "\xC3\xA9";
  EXPECT_EQ(world.value("generate_qr_png", {{"value", too_long}}),
            command_error("INTERNAL", "QR encoding failed: data too long"));
  for (bool landscape : {true, false})
    EXPECT_EQ(world.value("printing_set_orientation", {{"landscape", landscape}}), nullptr);
}

}  // namespace
