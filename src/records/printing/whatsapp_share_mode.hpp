// How a document was handed to WhatsApp; the whole reply body is its text.
#pragma once

#include "records/record.hpp"

namespace ferrovane::records::printing {

enum class WhatsappShareMode { Direct, ClipboardFallback };

}  // namespace ferrovane::records::printing

namespace ferrovane::records {

template <>
inline constexpr auto describe_enum<printing::WhatsappShareMode> =
    enumeration<printing::WhatsappShareMode>({{"direct", "Direct"},
                                              {"clipboard_fallback", "ClipboardFallback"}});

}  // namespace ferrovane::records
