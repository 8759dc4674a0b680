/*
 * Wraps libqpdf's reading from and writing to memory, so that callers share one set of reader and
 * writer settings.
 */
#include "platform/printing/pdf_memory.hpp"

// The library's smart pointers are the standard ones.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>

namespace ferrovane::platform::printing {

void read_pdf(QPDF& doc, const std::string& name, const std::string& bytes) {
  doc.setSuppressWarnings(true);
  doc.processMemoryFile(name.c_str(), bytes.data(), bytes.size());
}

std::string write_pdf(QPDF& doc) {
  QPDFWriter writer(doc);
  writer.setOutputMemory();
  writer.setDeterministicID(true);
  writer.write();
  // The buffer exists only after write(), and getBuffer() hands over its ownership; the string
  // below is a copy that outlives it.
  const std::unique_ptr<Buffer> bytes(writer.getBuffer());
  return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
}

}  // namespace ferrovane::platform::printing
