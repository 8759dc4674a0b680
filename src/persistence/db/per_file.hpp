#pragma once
// One shared object per database file, for as long as anyone holds it: the
// file's write gate, its checkpointer. Paths that name the same file (a
// relative one, one through a link) find the same object.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace ferrovane::persistence::db {

template <class T>
class PerFile {
 public:
  // The object of the file at `path`, made by `make()` when nobody holds one.
  template <class Make>
  std::shared_ptr<T> get(const std::filesystem::path& path, Make&& make) {
    const std::string key = key_of(path);
    std::lock_guard lock(mutex_);
    for (auto it = held_.begin(); it != held_.end();)
      it = it->second.expired() ? held_.erase(it) : std::next(it);
    auto& slot = held_[key];
    auto object = slot.lock();
    if (!object) {
      object = std::forward<Make>(make)();
      slot = object;
    }
    return object;
  }

 private:
  static std::string key_of(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal().string() : canonical.string();
  }

  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<T>> held_;
};

}  // namespace ferrovane::persistence::db
