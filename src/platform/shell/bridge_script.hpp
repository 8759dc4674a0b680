#pragma once
// The script every page of the application gets before its own scripts: the
// global object `window.__FERROVANE__` with
//   invoke(name, args)            -> Promise of the command's result; rejects
//                                    with the error record or text;
//   event.listen(name, handler)   -> Promise of an unlisten function; the
//                                    handler receives {event, payload};
//   event.once(name, handler), event.emit(name, payload).
// The transport differs per back end and is filled in by `bridge_script`.
#include <string>
#include <string_view>

namespace ferrovane::platform::shell {

enum class BridgeTransport {
  webkit_message,  // window.webkit.messageHandlers.ferrovane
  websocket,       // the loopback bridge's WebSocket
};

std::string bridge_script(BridgeTransport transport);

// `text` as a script's string literal in single quotes, whatever bytes it
// holds (a piece of a reply handed to the page by a script of its own).
std::string script_string(std::string_view text);

}  // namespace ferrovane::platform::shell
