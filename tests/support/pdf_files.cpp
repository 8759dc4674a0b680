/*
 * Assembles PDF text with a correct cross-reference table, and runs shell commands for their
 * output.
 */
#include "support/pdf_files.hpp"

#include <sys/wait.h>

#include <cstdio>

namespace ferrovane::testing {

std::string pdf_of_objects(const std::vector<std::string>& objects) {
  std::vector<std::size_t> offsets;
  std::string out = "%PDF-1.4\n";
  for (const auto& body : objects) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  }
  // The table counts entry 0, the head of the free list, as well: three objects give "0 4" and
  // /Size 4.
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t at : offsets) {
    char line[21];
    // The format wants entries of exactly 20 bytes; the 21st here is the terminator. The first
    // object is at 0000000009, after the 9-byte header.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::pair<bool, std::string> tool_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {false, {}};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, out};
}

}  // namespace ferrovane::testing
