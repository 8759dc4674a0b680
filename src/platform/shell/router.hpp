#pragma once
// The path of one call from a window: plug-in commands are checked against the
// access table and answered by the shell; everything else goes to the
// application's dispatcher.
#include "platform/shell/app_context.hpp"
#include "platform/shell/shell.hpp"

namespace ferrovane::platform::shell {

// What answers the updater plug-in's calls ("plugin:updater|check" and
// "plugin:updater|download_and_install"); each answers `reply` later, from
// work it runs off the calling thread.
class UpdaterService {
 public:
  virtual ~UpdaterService() = default;
  virtual void check(Reply reply) = 0;
  virtual void download_and_install(Reply reply) = 0;
};

class Router {
 public:
  Router(Shell& shell, const AppContext& context, std::shared_ptr<Dispatcher> dispatcher)
      : shell_(shell), context_(context), dispatcher_(std::move(dispatcher)) {}

  void route(Invocation call, Reply reply);
  // route() with a last catch: whatever escapes answers INTERNAL (when the
  // call is not answered yet) and is logged; nothing reaches the caller.
  void route_guarded(Invocation call, Reply reply) noexcept;
  void set_dispatcher(std::shared_ptr<Dispatcher> dispatcher);
  // Asked of the dispatcher; never for a plug-in command.
  bool reads_text_args(std::string_view command);
  std::optional<MessageLimit> message_limit(std::string_view command);
  // Without one, the updater's calls are refused as not available.
  void set_updater(std::shared_ptr<UpdaterService> updater);

 private:
  void plugin(const Invocation& call, const Reply& reply);

  Shell& shell_;
  const AppContext& context_;
  std::mutex mutex_;
  std::shared_ptr<Dispatcher> dispatcher_;
  std::shared_ptr<UpdaterService> updater_;
};

std::string not_found_text(std::string_view command);

// Logs a call that failed outside any command and answers it
// {"code": "INTERNAL", "message": "An unexpected error occurred."}.
void internal_failure(std::string_view command, const Reply& reply, std::string_view what) noexcept;

}  // namespace ferrovane::platform::shell
