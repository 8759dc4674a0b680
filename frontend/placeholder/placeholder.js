// Stand-in for the application page until the real front end is built: it
// runs the start-up sequence (wait for the back end, close the splash) and
// shows the build information.
(function () {
  var api = window.__FERROVANE__;
  var status = document.getElementById("status");
  if (!api) {
    status.textContent = "The desktop bridge is not available.";
    return;
  }
  api.event.listen("app-init-error", function (event) {
    status.setAttribute("data-error", "true");
    status.textContent = "Failed to start. " + (event.payload == null ? "" : String(event.payload));
  });
  api
    .invoke("await_app_ready")
    .then(function () {
      return api.invoke("close_splashscreen");
    })
    .then(function () {
      return api.invoke("app_get_build_info");
    })
    .then(function (info) {
      document.getElementById("channel").textContent = info.channel;
      document.getElementById("api").textContent = info.apiBaseUrl;
      if (status.getAttribute("data-error") !== "true") status.textContent = "Ready.";
      document.documentElement.setAttribute("data-ready", "true");
    })
    .catch(function (err) {
      status.setAttribute("data-error", "true");
      status.textContent = typeof err === "string" ? err : (err && err.message) || String(err);
    });
})();
