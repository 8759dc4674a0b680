#include "platform/shell/bridge_script.hpp"

namespace ferrovane::platform::shell {
namespace {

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
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value); else p.reject(value);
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
  var internal = { answer: answer, dispatch: dispatch };
)JS";

constexpr std::string_view kWebkit = R"JS(
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ferrovane;
  if (handler) {
    send = function (m) { handler.postMessage(JSON.stringify(m)); };
    flush();
  }
  Object.defineProperty(window, "__FERROVANE_INTERNAL__", { value: Object.freeze(internal), writable: false, configurable: false });
})();
)JS";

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

std::string bridge_script(BridgeTransport transport) {
  std::string s(kCommon);
  s += transport == BridgeTransport::webkit_message ? kWebkit : kWebsocket;
  return s;
}

}  // namespace ferrovane::platform::shell
