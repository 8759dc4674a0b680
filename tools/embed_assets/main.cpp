// Build tool: compresses the front end's built files into the program.
//
// Usage: embed_assets --name NAME --out-dir DIR INPUT_DIR...
//
// Every regular file under the input folders becomes one entry keyed by its
// path with a leading "/" (a later folder's file replaces an earlier one with
// the same key). Each file is compressed with brotli (22-bit window), also
// those that do not shrink. The tool writes:
//   DIR/NAME.bin  the compressed entries, back to back;
//   DIR/NAME.S    pulls NAME.bin into the read-only data of the program;
//   DIR/NAME.cpp  the sorted entry table, the SHA-256 hashes of every ".js"
//                 file and of every inline script of every ".html" page, and
//                 the function `const AssetTable& NAME()`.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_output(const fs::path& p, const std::string& content) {
  // Always rewritten: the build compares time stamps, so an output left older
  // than its inputs would make every build run the tool again.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string brotli(const std::string& data) {
  // Quality 11 for everything but the largest files, which would take long.
  int quality = data.size() > (2u << 20) ? 9 : BROTLI_MAX_QUALITY;
  std::size_t out_size = BrotliEncoderMaxCompressedSize(data.size());
  if (out_size == 0) out_size = data.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(quality, 22, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

std::string csp_hash(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The contents of the page's inline script elements (those without "src").
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    auto tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = low.substr(pos, tag_end - pos);
    auto close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool external = tag.find(" src=") != std::string::npos ||
                    tag.find("\tsrc=") != std::string::npos ||
                    tag.find("\nsrc=") != std::string::npos;
    if (!external) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 1;
  }
  return scripts;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  fs::path out_dir;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--name" && i + 1 < argc)
      name = argv[++i];
    else if (a == "--out-dir" && i + 1 < argc)
      out_dir = argv[++i];
    else
      inputs.emplace_back(a);
  }
  if (name.empty() || out_dir.empty() || inputs.empty()) {
    std::cerr << "usage: embed_assets --name NAME --out-dir DIR INPUT_DIR...\n";
    return 2;
  }
  try {
    std::map<std::string, fs::path> files;  // key -> source, sorted by key
    for (const auto& dir : inputs) {
      if (!fs::is_directory(dir)) throw std::runtime_error("not a folder: " + dir.string());
      for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        auto rel = fs::relative(e.path(), dir).generic_string();
        files["/" + rel] = e.path();
      }
    }
    if (files.find("/index.html") == files.end())
      throw std::runtime_error("the front end has no index.html");

    std::string blob;
    std::ostringstream table, page_hashes, script_hashes;
    std::size_t page_count = 0;
    std::size_t script_count = 0;
    for (const auto& [key, source] : files) {
      std::string data = read_file(source);
      std::string packed = brotli(data);
      table << "    {" << cpp_string(key) << ", " << blob.size() << "u, " << packed.size() << "u, "
            << data.size() << "u},\n";
      blob += packed;
      if (key.size() > 3 && key.substr(key.size() - 3) == ".js") {
        script_hashes << "    " << cpp_string(csp_hash(data)) << ",\n";
        ++script_count;
      }
      if (key.size() > 5 && key.substr(key.size() - 5) == ".html") {
        for (const auto& script : inline_scripts(data)) {
          page_hashes << "    {" << cpp_string(key) << ", " << cpp_string(csp_hash(script))
                      << "},\n";
          ++page_count;
        }
      }
    }
    fs::create_directories(out_dir);
    auto bin = out_dir / (name + ".bin");
    write_output(bin, blob);

    std::ostringstream asm_src;
    asm_src << "    .section .rodata\n    .global " << name << "_blob\n    .type " << name
            << "_blob, @object\n"
            << "    .balign 16\n"
            << name << "_blob:\n    .incbin \"" << fs::absolute(bin).string() << "\"\n"
            << "    .byte 0\n    .size " << name << "_blob, .-" << name << "_blob\n"
            << "    .section .note.GNU-stack,\"\",@progbits\n";
    write_output(out_dir / (name + ".S"), asm_src.str());

    std::ostringstream cpp;
    cpp << "// Generated by tools/embed_assets; do not edit.\n"
        << "#include \"platform/assets/asset_table.hpp\"\n\n"
        << "extern \"C\" const unsigned char " << name << "_blob[];\n\n"
        << "namespace {\n"
        << "using ferrovane::platform::assets::AssetEntry;\n"
        << "using ferrovane::platform::assets::InlineScriptHash;\n"
        << "const AssetEntry kEntries[] = {\n"
        << table.str() << "};\n"
        << "const char* const kScriptHashes[] = {\n"
        << script_hashes.str() << "    nullptr,\n};\n"
        << "const InlineScriptHash kPageHashes[] = {\n"
        << page_hashes.str() << "    {nullptr, nullptr},\n};\n"
        << "}  // namespace\n\n"
        << "namespace ferrovane::platform::assets {\n"
        << "const AssetTable& " << name << "() {\n"
        << "  static const AssetTable table{" << name << "_blob, kEntries, " << files.size()
        << "u, kScriptHashes, " << script_count << "u, kPageHashes, " << page_count << "u};\n"
        << "  return table;\n}\n"
        << "}  // namespace ferrovane::platform::assets\n";
    write_output(out_dir / (name + ".cpp"), cpp.str());
    std::cout << "embed_assets: " << files.size() << " files, " << blob.size() << " bytes stored\n";
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
