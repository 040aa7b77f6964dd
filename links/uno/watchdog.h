// A second thread that cuts a call short: when a guarded call has not come back within its limit,
// the watchdog runs the call's cancel action (disposing the connection), so that the blocked call
// returns with an exception instead of hanging the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pelmora::uno {

class Watchdog {
 public:
  Watchdog();
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // One guarded call at a time. cancel runs on the watchdog's thread once limit has passed.
  void Arm(std::chrono::milliseconds limit, std::function<void()> cancel);
  // Ends the guard, waiting for a cancel action under way; true when the cancel ran.
  bool Disarm();

 private:
  using Clock = std::chrono::steady_clock;
  void Watch();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable cancelled_;
  bool stop_ = false;
  bool armed_ = false;
  bool fired_ = false;
  bool cancelling_ = false;
  Clock::time_point deadline_;
  // When the watching thread wakes next on its own; max while it waits without a deadline.
  Clock::time_point nextWake_ = Clock::time_point::max();
  std::function<void()> cancel_;
  std::thread thread_;
};

// Arms a watchdog for the life of a scope.
class WatchdogGuard {
 public:
  WatchdogGuard(Watchdog& watchdog, std::chrono::milliseconds limit, std::function<void()> cancel)
      : watchdog_(watchdog) {
    watchdog_.Arm(limit, std::move(cancel));
  }
  ~WatchdogGuard() {
    if (!done_) watchdog_.Disarm();
  }
  WatchdogGuard(const WatchdogGuard&) = delete;
  WatchdogGuard& operator=(const WatchdogGuard&) = delete;
  // Ends the guard early; true when the limit passed and the cancel ran.
  bool End() {
    done_ = true;
    return watchdog_.Disarm();
  }

 private:
  Watchdog& watchdog_;
  bool done_ = false;
};

}  // namespace pelmora::uno
