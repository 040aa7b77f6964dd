#include "links/uno/watchdog.h"

namespace pelmora::uno {

Watchdog::Watchdog() : thread_([this] { Watch(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Watchdog::Arm(std::chrono::milliseconds limit, std::function<void()> cancel) {
  bool wakeWatcher;
  {
    std::lock_guard lock(mutex_);
    deadline_ = Clock::now() + limit;
    cancel_ = std::move(cancel);
    armed_ = true;
    fired_ = false;
    // A watcher that wakes before this deadline anyway sees the new one then; waking it on every
    // call would cost two context switches per office call.
    wakeWatcher = nextWake_ > deadline_;
  }
  if (wakeWatcher) wake_.notify_all();
}

bool Watchdog::Disarm() {
  std::unique_lock lock(mutex_);
  cancelled_.wait(lock, [this] { return !cancelling_; });
  armed_ = false;
  cancel_ = nullptr;
  return fired_;
}

void Watchdog::Watch() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!armed_) {
      nextWake_ = Clock::time_point::max();
      wake_.wait(lock);
      continue;
    }
    if (Clock::now() < deadline_) {
      nextWake_ = deadline_;
      wake_.wait_until(lock, deadline_);
      continue;
    }
    std::function<void()> cancel = std::move(cancel_);
    cancel_ = nullptr;
    armed_ = false;
    fired_ = true;
    cancelling_ = true;
    lock.unlock();
    if (cancel) cancel();
    lock.lock();
    cancelling_ = false;
    cancelled_.notify_all();
  }
}

}  // namespace pelmora::uno
