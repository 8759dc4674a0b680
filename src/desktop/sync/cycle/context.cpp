/*
 * Implements the shared context's small locked operations: a wake signal that stores at most one
 * notification, and two error texts that are handed out as copies, so no caller reads them outside
 * the mutex.
 */
#include "desktop/sync/cycle/context.hpp"

namespace ferrovane::desktop::sync {

void WakeSignal::notify() {
  {
    std::lock_guard lock(mutex_);
    stored_ = true;
  }
  // A waiter arriving between the unlock and this call finds stored_ already true and returns
  // without sleeping.
  cv_.notify_one();
}

bool WakeSignal::wait_until(SteadyTime deadline) {
  std::unique_lock lock(mutex_);
  // The predicate filters out spurious wake-ups, and a notification found at the deadline still
  // counts.
  if (!cv_.wait_until(lock, deadline, [this] { return stored_; })) return false;
  stored_ = false;
  return true;
}

bool WakeSignal::consume() {
  std::lock_guard lock(mutex_);
  const bool was = stored_;
  stored_ = false;
  return was;
}

void SyncContext::set_last_error_text(std::optional<std::string> text) {
  std::lock_guard lock(text_mutex_);
  last_error_text_ = std::move(text);
}

std::optional<std::string> SyncContext::last_error_text() {
  std::lock_guard lock(text_mutex_);
  return last_error_text_;
}

void SyncContext::set_reconcile_error(std::optional<std::string> text) {
  std::lock_guard lock(text_mutex_);
  reconcile_error_ = std::move(text);
}

std::optional<std::string> SyncContext::reconcile_error() {
  std::lock_guard lock(text_mutex_);
  return reconcile_error_;
}

void emit_quietly(const SyncContext& ctx, std::string_view event, const nlohmann::json& payload) {
  try {
    if (ctx.emit) ctx.emit(event, payload);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a front end that cannot hear is no failure
  }
}

}  // namespace ferrovane::desktop::sync
