// One URP connection to the office over its pipe, and the guard that every office call runs under:
// a watchdog limit, and every UNO failure turned into an OfficeError that says what went wrong.
#pragma once

#include <atomic>
#include <chrono>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/bridge/XBridgeFactory2.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/connection/XConnector.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IndexOutOfBoundsException.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "links/office.h"
#include "links/uno/watchdog.h"

namespace pelmora::uno {

namespace css = ::com::sun::star;
using css::uno::Reference;

// The process's own component context: the URE's types, the office's API types and the URE's
// services only, enough for a connector and a bridge. Made once.
Reference<css::uno::XComponentContext> LocalContext();

// NoOffice: no socket, or nothing listening on it. Refused: the socket is not this user's.
enum class ConnectFailure { None, NoOffice, Refused, NotResponding, Other };

// The process's one connection to the office on a pipe. One it is: a second bridge from the same
// process to the same office is handed the first one's proxies and closes itself as unused.
class OfficeConnection : public std::enable_shared_from_this<OfficeConnection> {
 public:
  // The live connection to the pipe, made when there is none, under the watchdog with the given
  // limit; nullptr and why on failure. Connects only to a socket that the user owns.
  static std::shared_ptr<OfficeConnection> Open(const std::string& pipeName, Watchdog& watchdog,
                                                std::chrono::milliseconds limit,
                                                ConnectFailure& why);
  ~OfficeConnection();
  OfficeConnection(const OfficeConnection&) = delete;
  OfficeConnection& operator=(const OfficeConnection&) = delete;

  // False once the bridge is down: the office ended, or the watchdog cut the connection.
  bool Alive() const { return !*bridgeDown_ && !timedOut_; }
  bool TimedOut() const { return timedOut_; }
  // Drops the connection; called from the watchdog's thread while a call may be blocked.
  void Cancel();

  // A reference into the office that this connection drops once it is down: proxies left in the
  // process would otherwise be handed to the next bridge to the same office.
  template <class T>
  std::shared_ptr<Reference<T>> Hold(const Reference<T>& reference) {
    auto held = std::make_shared<Reference<T>>(reference);
    releasers_.push_back([weak = std::weak_ptr<Reference<T>>(held)] {
      if (auto alive = weak.lock()) alive->clear();
    });
    return held;
  }

  Reference<css::uno::XComponentContext> context;
  Reference<css::frame::XDesktop2> desktop;

 private:
  OfficeConnection();
  // Open's steps beside the pipe's check. The connection made to the pipe earlier that still
  // works, if any; those that are down let go of their proxies.
  static std::shared_ptr<OfficeConnection> FindLive(
      std::vector<std::weak_ptr<OfficeConnection>>& made);
  // The bridge over the pipe to the office's desktop, under the watchdog; None once made.
  ConnectFailure MakeBridge(const std::string& pipeName, Watchdog& watchdog,
                            std::chrono::milliseconds limit);
  // MakeBridge's calls into the office; throws what they throw.
  void ReachOffice(const Reference<css::connection::XConnector>& connector,
                   const Reference<css::bridge::XBridgeFactory2>& bridges,
                   const std::string& pipeName);
  void Dispose();
  // Main thread only, once the connection is down.
  void ReleaseProxies();

  std::mutex mutex_;
  Reference<css::connection::XConnection> pipe_;
  Reference<css::bridge::XBridge> bridge_;
  std::shared_ptr<std::atomic<bool>> bridgeDown_;
  std::atomic<bool> timedOut_{false};
  std::vector<std::function<void()>> releasers_;
};

// The OfficeError for a failure that came out of an office call; inside a catch block only.
OfficeError ErrorOfCurrentFailure(OfficeConnection& connection, Watchdog& watchdog,
                                  std::chrono::milliseconds limit, bool cutByWatchdog);

// Runs fn, which calls into the office over connection, under the watchdog. Any failure leaves as
// OfficeError.
template <class F>
auto Guarded(OfficeConnection& connection, Watchdog& watchdog, std::chrono::milliseconds limit,
             F&& fn) -> decltype(fn()) {
  if (!connection.Alive()) {
    if (connection.TimedOut())
      throw OfficeError(OfficeFailure::NotResponding, "connection cut earlier");
    throw OfficeError(OfficeFailure::OfficeEnded, "connection down");
  }
  std::shared_ptr<OfficeConnection> keep = connection.shared_from_this();
  WatchdogGuard guard(watchdog, limit, [keep] { keep->Cancel(); });
  try {
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      guard.End();
    } else {
      auto result = fn();
      guard.End();
      return result;
    }
  } catch (const OfficeError&) {
    guard.End();
    throw;
  } catch (...) {
    bool cut = guard.End();
    throw ErrorOfCurrentFailure(connection, watchdog, limit, cut);
  }
}

// Text between Pelmora and the office.
// Both are UTF-16; the SDK spells its code unit as a plain 16-bit integer.
inline ::rtl::OUString ToOUString(std::u16string_view text) {
  return ::rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.data()),
                         static_cast<sal_Int32>(text.size()));
}
inline std::u16string ToU16(const ::rtl::OUString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.getStr()),
                        static_cast<size_t>(text.getLength()));
}

}  // namespace pelmora::uno
