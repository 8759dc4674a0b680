#pragma once
// QR code pictures: the symbol (libqrencode, level M, the smallest version
// that holds the data, never Micro QR) drawn as an 8-bit greyscale PNG
// (libpng) with 8 x 8 pixels a module and a quiet zone of 4 modules, black on
// white, and the PNG as a "data:image/png;base64," URL.
//
// The data is the text's bytes exactly: a text without NUL is split by the
// encoder into the mode segments that give the shortest stream; one holding
// NUL goes in whole as one 8-bit segment (a C string would be cut at it).
#include <stdexcept>
#include <string>

namespace ferrovane::platform::printing {

class QrError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kQrModulePixels = 8;
inline constexpr int kQrQuietModules = 4;

// The PNG file; throws QrError with "QR encoding failed: ..." or
// "PNG encoding failed: ...".
std::string qr_png(const std::string& value);
// "data:image/png;base64," and the PNG in standard Base64 with padding.
std::string qr_png_data_url(const std::string& value);
std::string base64(const std::string& bytes);

}  // namespace ferrovane::platform::printing
