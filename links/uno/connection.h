// One URP connection to the office over its pipe, and the guard that every office call runs under:
// a watchdog limit, and every UNO failure turned into a LinkError with a short cause.
#pragma once

#include <atomic>
#include <chrono>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IndexOutOfBoundsException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "links/uno/watchdog.h"
#include "scrape/ports.h"

namespace pelmora::uno {

namespace css = ::com::sun::star;
using css::uno::Reference;

// Causes that the workbook operations report.
inline constexpr char16_t kNoWorksheet[] = u"ワークシートに接続されていません";
inline constexpr char16_t kWorkbookClosed[] = u"ワークブックが閉じられました";
inline constexpr char16_t kNotResponding[] = u"表計算ソフトが応答しません";
inline constexpr char16_t kOfficeEnded[] = u"表計算ソフトが終了しました";
inline constexpr char16_t kNoOffice[] = u"表計算ソフトが起動していません";
inline constexpr char16_t kOutOfRange[] = u"セルの位置がワークシートの範囲外です";
inline constexpr char16_t kOfficeFailed[] = u"表計算ソフトの操作に失敗しました";

// The process's own component context: the URE's types, the office's API types and the URE's
// services only, enough for a connector and a bridge. Made once.
Reference<css::uno::XComponentContext> LocalContext();

// NoOffice: no socket, or nothing listening on it. Refused: the socket is not this user's.
enum class ConnectFailure { None, NoOffice, Refused, NotResponding, Other };

// The process's one connection to the office on a pipe. One it is: a second bridge from the same
// process to the same office is handed the first one's proxies and closes itself as unused.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // The live connection to the pipe, made when there is none, under the watchdog with the given
  // limit; nullptr and why on failure. Connects only to a socket that the user owns.
  static std::shared_ptr<Connection> Open(const std::string& pipeName, Watchdog& watchdog,
                                          std::chrono::milliseconds limit, ConnectFailure& why);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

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
  Reference<css::lang::XMultiComponentFactory> services;
  Reference<css::frame::XDesktop> desktop;

 private:
  Connection();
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

// The cause for a failure that came out of an office call; inside a catch block only.
std::u16string CauseOfCurrentFailure(Connection& connection, Watchdog& watchdog,
                                     std::chrono::milliseconds limit, bool cutByWatchdog);

// Runs fn, which calls into the office over connection, under the watchdog. Any failure leaves as
// LinkError.
template <class F>
auto Guarded(Connection& connection, Watchdog& watchdog, std::chrono::milliseconds limit, F&& fn)
    -> decltype(fn()) {
  if (!connection.Alive()) {
    throw LinkError(connection.TimedOut() ? kNotResponding : kOfficeEnded);
  }
  std::shared_ptr<Connection> keep = connection.shared_from_this();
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
  } catch (const LinkError&) {
    guard.End();
    throw;
  } catch (...) {
    bool cut = guard.End();
    throw LinkError(CauseOfCurrentFailure(connection, watchdog, limit, cut));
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
