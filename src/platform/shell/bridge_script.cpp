/*
 * Builds the script that gives a page its bridge to the shell, and quotes bytes as script
 * literals. bridge_script() joins the common part with one transport part; the common part opens a
 * function that the transport part closes, so neither runs alone. In the page, invoke() keeps a
 * promise under its id and posts the call, or queues it while no transport is up, and answer() or
 * finish() settles it by that id. Events go the other way, from dispatch() to the handlers that
 * listen() stored.
 */
#include "platform/shell/bridge_script.hpp"

namespace ferrovane::platform::shell {
namespace {

// The check at the top makes a second injection into the same page do nothing. answer() ignores an
// id that is no longer pending and drops the pieces held for it, so a failure in the middle of a
// long reply leaves nothing behind.
constexpr std::string_view kCommon = R"JS(
(function () {
  "use strict";
  if (window.__FERROVANE__) return;
  var pending = new Map();
  var listeners = new Map();
  var nextId = 1;
  var send = null;  // set by the transport below
  var queue = [];

  function post(message) {
    if (send) send(message); else queue.push(message);
  }
  function flush() {
    var q = queue; queue = [];
    q.forEach(function (m) { send(m); });
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      post({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
    });
  }
  function answer(id, ok, value) {
    parts.delete(id);
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value); else p.reject(value);
  }
  // A long reply comes as the pieces of its JSON text, then its last part;
  // the text is read once whole.
  var parts = new Map();
  function piece(id, text) {
    if (!pending.has(id)) return;
    var list = parts.get(id);
    if (!list) { list = []; parts.set(id, list); }
    list.push(text);
  }
  function finish(id, text) {
    var list = parts.get(id) || [];
    parts.delete(id);
    list.push(text);
    var joined = list.join("");
    list = null;
    var value;
    try { value = JSON.parse(joined); } catch (e) {
      answer(id, false, "The reply could not be read");
      return;
    }
    joined = null;
    answer(id, true, value);
  }
  function dispatch(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (h) {
      try { h({ event: event, payload: payload }); } catch (e) { console.error(e); }
    });
  }
  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    set.add(handler);
    return Promise.resolve(function () { set.delete(handler); });
  }
  function once(event, handler) {
    var wrapped = function (e) {
      var set = listeners.get(event);
      if (set) set.delete(wrapped);
      handler(e);
    };
    return listen(event, wrapped);
  }
  var api = {
    invoke: invoke,
    core: { invoke: invoke },
    event: {
      listen: listen,
      once: once,
      emit: function (event, payload) { return invoke("plugin:event|emit", { event: event, payload: payload }); }
    }
  };
  Object.defineProperty(window, "__FERROVANE__", { value: Object.freeze(api), writable: false, configurable: false });
  var internal = { answer: answer, piece: piece, finish: finish, dispatch: dispatch };
)JS";

// The internal object is put on the window here because the native side reaches the page by
// evaluating scripts that call it. Without the message handler, send stays null and calls stay in
// the queue.
constexpr std::string_view kWebkit = R"JS(
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ferrovane;
  if (handler) {
    send = function (m) { handler.postMessage(JSON.stringify(m)); };
    flush();
  }
  Object.defineProperty(window, "__FERROVANE_INTERNAL__", { value: Object.freeze(internal), writable: false, configurable: false });
})();
)JS";

// The socket's own callbacks reach answer() and dispatch() inside the closure, so this transport
// needs no internal object on the window. A close rejects the calls still pending, which would
// otherwise wait for a reply that cannot come.
constexpr std::string_view kWebsocket = R"JS(
  var label = location.pathname.replace(/\/$/, "") === "/splash.html" || location.pathname === "/splash"
    ? "splashscreen" : "main";
  var url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host +
    "/remote_ui_ws?window=" + encodeURIComponent(label);
  function connect() {
    var ws = new WebSocket(url);
    ws.onopen = function () { send = function (m) { ws.send(JSON.stringify(m)); }; flush(); };
    ws.onmessage = function (e) {
      var m;
      try { m = JSON.parse(e.data); } catch (err) { return; }
      if (m.type === "reply") answer(m.id, m.ok, m.value);
      else if (m.type === "event") dispatch(m.event, m.payload);
    };
    ws.onclose = function () {
      send = null;
      pending.forEach(function (p) { p.reject("The desktop bridge closed the connection"); });
      pending.clear();
    };
  }
  connect();
})();
)JS";

}  // namespace

// Copies plain runs in one append and writes an escape where a byte needs one: a'b with a newline
// after it becomes 'a\'b\n', quotes included. Bytes from 0x80 up pass unchanged apart from the two
// separators.
std::string script_string(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  out += '\'';
  std::size_t run = 0;  // the start of the bytes copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 end a line inside a literal for older script engines.
    const bool separator = c == 0xe2 && i + 2 < text.size() &&
                           static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) & 0xfe) == 0xa8;
    if (c >= 0x20 && c != '\\' && c != '\'' && c != 0x7f && !separator) continue;
    out.append(text.data() + run, i - run);
    if (separator) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      // A separator is three bytes long: two are skipped here and the third by the loop's own
      // step.
      i += 2;
    } else if (c == '\\' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      // Other control bytes and 0x7f end here: 0x1b gives \x1b, from 0x1b >> 4 = 1 and 0x1b & 15 =
      // 11, the digit b.
      out += "\\x";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '\'';
  return out;
}

std::string bridge_script(BridgeTransport transport) {
  std::string s(kCommon);
  s += transport == BridgeTransport::webkit_message ? kWebkit : kWebsocket;
  return s;
}

}  // namespace ferrovane::platform::shell
