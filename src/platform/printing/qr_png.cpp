/*
 * Turns a text into a QR symbol and the symbol into a greyscale PNG held in memory, optionally
 * wrapped as a data URL. qr_png has encode build the module matrix, paints it into rows of pixels
 * and hands those to write_png, whose libpng callbacks gather the output in a PngSink. Failures
 * reported by either library leave as QrError.
 */
#include "platform/printing/qr_png.hpp"

#include <openssl/evp.h>
#include <png.h>
#include <qrencode.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace ferrovane::platform::printing {

namespace {

struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
struct QrInputFree {
  void operator()(QRinput* input) const { QRinput_free(input); }
};

std::string encoder_text(int error) {
  if (error == ERANGE) return "data too long";
  if (error == EINVAL) return "invalid input";
  if (error == ENOMEM) return "out of memory";
  return std::strerror(error);
}

std::unique_ptr<QRcode, QrCodeFree> encode(const std::string& value) {
  // The encoder gives its reason through errno, so a value left by an earlier call is cleared
  // first; when it fails without setting one, EINVAL stands in below.
  errno = 0;
  QRcode* code = nullptr;
  if (value.find('\0') == std::string::npos) {
    code = QRcode_encodeString(value.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  } else {
    std::unique_ptr<QRinput, QrInputFree> input(QRinput_new2(0, QR_ECLEVEL_M));
    if (input && QRinput_append(input.get(), QR_MODE_8, static_cast<int>(value.size()),
                                reinterpret_cast<const unsigned char*>(value.data())) == 0)
      code = QRcode_encodeInput(input.get());
  }
  if (code == nullptr) throw QrError("QR encoding failed: " + encoder_text(errno ? errno : EINVAL));
  return std::unique_ptr<QRcode, QrCodeFree>(code);
}

struct PngSink {
  std::string bytes;
  std::string error;
};

void png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.append(reinterpret_cast<const char*>(data), length);
}
// The sink has nothing to flush, but a function is still passed: without one libpng may use its
// default flush, which takes the io pointer for a FILE*.
void png_flush(png_structp) {}
// libpng requires that an error handler does not return. The message is kept in the sink, then
// control jumps back to the setjmp in write_png, which frees both structs and throws.
void png_fail(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  sink->error = message != nullptr ? message : "unknown error";
  png_longjmp(png, 1);
}
void png_warn(png_structp, png_const_charp) {}

// Rows of the picture, built before libpng's setjmp so that nothing with a
// destructor lives across the jump.
std::string write_png(const std::vector<std::vector<png_byte>>& rows) {
  PngSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_warn);
  if (png == nullptr) throw QrError("PNG encoding failed: out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw QrError("PNG encoding failed: out of memory");
  }
  const auto side = static_cast<png_uint_32>(rows.size());
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    throw QrError("PNG encoding failed: " + sink.error);
  }
  png_set_write_fn(png, &sink, png_write, png_flush);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (const auto& row : rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(sink.bytes);
}

}  // namespace

std::string qr_png(const std::string& value) {
  const auto code = encode(value);
  const int modules = code->width;
  // A symbol of 21 modules becomes 21 + 2 * 4 = 29 with its margins, and 29 * 8 = 232 pixels a
  // side.
  const int side_modules = modules + 2 * kQrQuietModules;
  const auto side = static_cast<std::size_t>(side_modules * kQrModulePixels);
  std::vector<std::vector<png_byte>> rows(side, std::vector<png_byte>(side, 255));
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // The low bit tells dark from light; the other bits describe the module's role. Light
      // modules and the margin keep the 255 the rows were filled with.
      if ((code->data[y * modules + x] & 1) == 0) continue;
      const auto px = static_cast<std::size_t>((x + kQrQuietModules) * kQrModulePixels);
      const auto py = static_cast<std::size_t>((y + kQrQuietModules) * kQrModulePixels);
      for (std::size_t dy = 0; dy < kQrModulePixels; ++dy)
        std::memset(rows[py + dy].data() + px, 0, kQrModulePixels);
    }
  }
  return write_png(rows);
}

std::string base64(const std::string& bytes) {
  // 5 bytes need 4 * ((5 + 2) / 3) = 8 characters. EVP_EncodeBlock also writes a closing NUL,
  // which lands on the string's own terminator and is not counted in its result.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string qr_png_data_url(const std::string& value) {
  return "data:image/png;base64," + base64(qr_png(value));
}

}  // namespace ferrovane::platform::printing
