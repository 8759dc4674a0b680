/*
 * Writer and readers share one cell, whose mutex guards the flags and the queue of waiting
 * callbacks.
 */
#include "desktop/shell/app_ready.hpp"

namespace ferrovane::desktop::shell {
namespace {

// Callbacks run after unlocking, so one may call wait or is_set on the same cell without deadlock.
void wake(detail::ReadyCell& cell, std::unique_lock<std::mutex>& lock) {
  auto waiters = std::move(cell.waiters);
  cell.waiters.clear();
  lock.unlock();
  for (auto& w : waiters) w();
}

}  // namespace

void ReadyWriter::set() {
  if (!cell_) return;
  std::unique_lock lock(cell_->mutex);
  if (cell_->flag) return;
  cell_->flag = true;
  ++cell_->changes;
  wake(*cell_, lock);
}

void ReadyWriter::release() {
  if (!cell_) return;
  // Emptying cell_ makes a later set or release return early.
  auto cell = std::move(cell_);
  std::unique_lock lock(cell->mutex);
  cell->closed = true;
  wake(*cell, lock);
}

void AppReady::wait(std::function<void()> done) const {
  std::unique_lock lock(cell_->mutex);
  // Checked under the queue's lock, so no callback is queued after the last wake-up.
  if (cell_->flag || cell_->closed) {
    lock.unlock();
    done();
    return;
  }
  cell_->waiters.push_back(std::move(done));
}

bool AppReady::is_set() const {
  std::lock_guard lock(cell_->mutex);
  return cell_->flag;
}

std::pair<ReadyWriter, std::shared_ptr<AppReady>> make_ready_signal() {
  auto cell = std::make_shared<detail::ReadyCell>();
  return {ReadyWriter(cell), std::make_shared<AppReady>(cell)};
}

}  // namespace ferrovane::desktop::shell
