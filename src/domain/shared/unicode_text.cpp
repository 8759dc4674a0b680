/*
 * Checks, decodes and encodes UTF-8 and maps one character to upper case. The check is strict and
 * rests on utf8_sequence, while decoding rejects nothing, so a caller that needs valid text has to
 * run the check first. Upper-casing ends in encode_utf8 unless the character is one of the fixed
 * cases.
 */
#include "domain/shared/unicode_text.hpp"

#include <cstdint>
#include <cwctype>
#include <locale>
#include <stdexcept>

namespace ferrovane::domain::shared {

bool is_valid_utf8(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    // utf8_sequence returns 0 for an ASCII byte, so these must be stepped over before it is
    // called.
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const std::size_t length = utf8_sequence(p, end);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 1;
    // A lead byte with too few bytes after it is taken alone, which keeps the reads below inside
    // the text.
    if (i + len > text.size()) len = 1;
    // The mask strips the length bits from the lead byte: for C3 9F it is 0x1F, leaving 3, and 3
    // << 6 | 0x1F gives 0xDF.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string encode_utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string to_upper_full(char32_t cp) {
  switch (cp) {
    case 0xDF:
      return "SS";
    case 0xFB00:
      return "FF";
    case 0xFB01:
      return "FI";
    case 0xFB02:
      return "FL";
    case 0x149:
      return "\u02BCN";
    default:
      break;
  }
  // Built once, on the first call that gets here; a system without this locale falls back to the
  // classic one instead of throwing.
  static const std::locale utf8 = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  return encode_utf8(static_cast<char32_t>(
      std::use_facet<std::ctype<wchar_t>>(utf8).toupper(static_cast<wchar_t>(cp))));
}

}  // namespace ferrovane::domain::shared
