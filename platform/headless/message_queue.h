// The portable backend's window: a thread-safe queue of notifications.
//
// On this backend a WindowHandle is a MessageQueue*; the headless window layer
// and NotificationQueue each own one and hand out its address.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/platform.h"

namespace iw::headless {

class MessageQueue {
 public:
  void Post(const Notification& n) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      pending_.push_back(n);
    }
    arrived_.notify_one();
  }

  bool Poll(Notification& out) {
    std::lock_guard<std::mutex> guard(mutex_);
    return TakeLocked(out);
  }

  bool Wait(Notification& out, unsigned timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [this] { return !pending_.empty(); });
    return TakeLocked(out);
  }

  std::size_t Size() {
    std::lock_guard<std::mutex> guard(mutex_);
    return pending_.size();
  }

  WindowHandle handle() { return this; }
  static MessageQueue* FromHandle(WindowHandle w) { return static_cast<MessageQueue*>(w); }

 private:
  bool TakeLocked(Notification& out) {
    if (pending_.empty()) return false;
    out = pending_.front();
    pending_.pop_front();
    return true;
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Notification> pending_;
};

}  // namespace iw::headless
