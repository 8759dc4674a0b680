#pragma once
// The readiness signal `AppReady`: a cell with one writer (the bootstrap task)
// and any number of readers. The writer sets the flag at most once; releasing
// the writer (when the bootstrap task ends, whatever its outcome) closes the
// cell. A reader's wait ends when the flag is true or the cell is closed.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ferrovane::desktop::shell {

namespace detail {
struct ReadyCell {
  std::mutex mutex;
  bool flag = false;
  bool closed = false;
  std::uint64_t changes = 0;
  std::vector<std::function<void()>> waiters;
};
}  // namespace detail

class ReadyWriter {
 public:
  explicit ReadyWriter(std::shared_ptr<detail::ReadyCell> cell) : cell_(std::move(cell)) {}
  ReadyWriter(ReadyWriter&&) noexcept = default;
  ReadyWriter& operator=(ReadyWriter&&) noexcept = default;
  ~ReadyWriter() { release(); }

  // Sets the flag and wakes every waiting reader.
  void set();
  // Closes the cell and wakes every waiting reader; later calls do nothing.
  void release();

 private:
  std::shared_ptr<detail::ReadyCell> cell_;
};

class AppReady {
 public:
  explicit AppReady(std::shared_ptr<detail::ReadyCell> cell) : cell_(std::move(cell)) {}
  // Calls `done` once: at once when the flag is set or the cell closed,
  // otherwise from the thread that sets or closes it.
  void wait(std::function<void()> done) const;
  bool is_set() const;

 private:
  std::shared_ptr<detail::ReadyCell> cell_;
};

std::pair<ReadyWriter, std::shared_ptr<AppReady>> make_ready_signal();

}  // namespace ferrovane::desktop::shell
