/*
 * Builds, reuses and tears down the URP bridge to an office, and sorts what a failed call means.
 * Open first looks for a live connection to the pipe; otherwise it checks the socket, connects,
 * and fetches the office's context, services and desktop in that order. The opening thread shares
 * pipe_ and bridge_ with the watchdog's thread, which may cut the connection meanwhile, so mutex_
 * covers their handover and two atomic flags tell how the connection ended.
 */
#include "links/uno/connection.h"

#include <com/sun/star/bridge/XBridgeFactory.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnector.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <map>
#include <rtl/bootstrap.hxx>

#include "links/uno/files.h"
#include "links/uno/process.h"

namespace pelmora::uno {

namespace {

using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// Tells the connection when the bridge goes down, whoever brought it down.
class BridgeListener : public ::cppu::WeakImplHelper1<css::lang::XEventListener> {
 public:
  // Shares just the flag: with a strong pointer to the Connection the bridge would keep it alive,
  // and its destructor, which disposes the bridge, would not run.
  explicit BridgeListener(std::shared_ptr<std::atomic<bool>> down) : down_(std::move(down)) {}
  void SAL_CALL disposing(const css::lang::EventObject&) override { *down_ = true; }

 private:
  std::shared_ptr<std::atomic<bool>> down_;
};

::rtl::OUString OfficeFileUrl(const char* relative) {
  std::filesystem::path path(PELMORA_OFFICE_PROGRAM);
  if (*relative != '\0') path /= relative;
  std::string url = FileUrl(path);
  return ::rtl::OUString::createFromAscii(url.c_str());
}

// True when the office still answers a trivial call within the limit.
bool OfficeAnswers(Connection& connection, Watchdog& watchdog, std::chrono::milliseconds limit) {
  if (!connection.Alive()) return false;
  std::shared_ptr<Connection> keep = connection.shared_from_this();
  WatchdogGuard guard(watchdog, limit, [keep] { keep->Cancel(); });
  try {
    connection.context->getServiceManager();
  } catch (...) {
    guard.End();
    return false;
  }
  // End reports whether the watchdog fired. If it did, the connection was cancelled too, so
  // TimedOut holds afterwards and the caller can tell a silent office from an ended one.
  return !guard.End() && connection.Alive();
}

}  // namespace

Reference<css::uno::XComponentContext> LocalContext() {
  // Never destroyed: UNO's own libraries tear down in an order of their own at exit.
  static auto* context = [] {
    ::rtl::Bootstrap::set("URE_INTERNAL_LIB_DIR", OfficeFileUrl(""));
    ::rtl::Bootstrap::set("UNO_TYPES",
                          OfficeFileUrl("types.rdb") + " " + OfficeFileUrl("types/offapi.rdb"));
    ::rtl::Bootstrap::set("UNO_SERVICES", OfficeFileUrl("services.rdb"));
    // Building the context reads the variables set above, so they come first. If it throws, the
    // static stays unset and the next call tries again.
    return new Reference<css::uno::XComponentContext>(
        ::cppu::defaultBootstrap_InitialComponentContext());
  }();
  return *context;
}

Connection::Connection() : bridgeDown_(std::make_shared<std::atomic<bool>>(false)) {}

Connection::~Connection() { Dispose(); }

std::shared_ptr<Connection> Connection::Open(const std::string& pipeName, Watchdog& watchdog,
                                             std::chrono::milliseconds limit, ConnectFailure& why) {
  // Main thread only, as every workbook operation.
  static std::map<std::string, std::vector<std::weak_ptr<Connection>>> byPipe;
  std::vector<std::weak_ptr<Connection>>& made = byPipe[pipeName];
  for (auto it = made.begin(); it != made.end();) {
    std::shared_ptr<Connection> earlier = it->lock();
    if (earlier && earlier->Alive()) {
      why = ConnectFailure::None;
      return earlier;
    }
    // A dead connection may still be held by old handles. It has to drop its proxies before a new
    // bridge is made, and it stays listed until its last owner is gone; then the entry is erased.
    if (earlier) earlier->ReleaseProxies();
    it = earlier ? it + 1 : made.erase(it);
  }
  if (!IsSafePipeName(pipeName)) {
    why = ConnectFailure::Refused;
    return nullptr;
  }
  switch (CheckPipeSocket(PipeSocketPath(pipeName))) {
    case PipeState::Missing:
      why = ConnectFailure::NoOffice;
      return nullptr;
    case PipeState::Refused:
      why = ConnectFailure::Refused;
      return nullptr;
    case PipeState::Ours:
      break;
  }
  why = ConnectFailure::Other;
  std::shared_ptr<Connection> connection(new Connection());
  made.push_back(connection);
  try {
    Reference<css::uno::XComponentContext> local = LocalContext();
    Reference<css::lang::XMultiComponentFactory> localServices = local->getServiceManager();
    Reference<css::connection::XConnector> connector(
        localServices->createInstanceWithContext("com.sun.star.connection.Connector", local),
        UNO_QUERY_THROW);
    Reference<css::bridge::XBridgeFactory> bridges(
        localServices->createInstanceWithContext("com.sun.star.bridge.BridgeFactory", local),
        UNO_QUERY_THROW);

    WatchdogGuard guard(watchdog, limit, [connection] { connection->Cancel(); });
    try {
      Reference<css::connection::XConnection> pipe =
          connector->connect("pipe,name=" + ::rtl::OUString::createFromAscii(pipeName.c_str()));
      {
        std::lock_guard lock(connection->mutex_);
        connection->pipe_ = pipe;
      }
      Reference<css::bridge::XBridge> bridge =
          bridges->createBridge(::rtl::OUString(), "urp", pipe, nullptr);
      Reference<css::lang::XComponent>(bridge, UNO_QUERY_THROW)
          ->addEventListener(new BridgeListener(connection->bridgeDown_));
      {
        std::lock_guard lock(connection->mutex_);
        connection->bridge_ = bridge;
      }
      // Cancel sets the flag before it takes the lock. So either it finds bridge_ stored and
      // disposes it, or it came too early and this check sees the flag; without the check the
      // calls below could block with nothing left to cut them.
      if (connection->timedOut_) throw css::uno::RuntimeException("cut by the watchdog");
      connection->context.set(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
      connection->services = connection->context->getServiceManager();
      connection->desktop.set(connection->services->createInstanceWithContext(
                                  "com.sun.star.frame.Desktop", connection->context),
                              UNO_QUERY_THROW);
    } catch (const css::connection::NoConnectException&) {
      guard.End();
      why = ConnectFailure::NoOffice;
      return nullptr;
    } catch (...) {
      bool cut = guard.End();
      why = cut || connection->timedOut_ ? ConnectFailure::NotResponding : ConnectFailure::Other;
      return nullptr;
    }
    if (guard.End() || !connection->Alive()) {
      why = ConnectFailure::NotResponding;
      return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
  why = ConnectFailure::None;
  return connection;
}

void Connection::ReleaseProxies() {
  // Clears the references inside the handles that still exist; their shared pointers stay valid
  // but lead to empty references.
  for (const std::function<void()>& release : releasers_) release();
  releasers_.clear();
  desktop.clear();
  services.clear();
  context.clear();
}

void Connection::Cancel() {
  // Set first, because disposing wakes the blocked call with an exception, and its handler reads
  // the flag to report a timeout.
  timedOut_ = true;
  Dispose();
}

void Connection::Dispose() {
  Reference<css::bridge::XBridge> bridge;
  Reference<css::connection::XConnection> pipe;
  {
    // The lock covers just the taking. Disposing can block or call back, and must not hold up the
    // thread that stores these members.
    std::lock_guard lock(mutex_);
    bridge = std::move(bridge_);
    pipe = std::move(pipe_);
  }
  try {
    if (bridge.is()) {
      Reference<css::lang::XComponent>(bridge, UNO_QUERY_THROW)->dispose();
    } else if (pipe.is()) {
      // The pipe stands alone when the cut falls after connecting but before the bridge is stored.
      pipe->close();
    }
  } catch (...) {
    // A bridge that is down already has nothing left to release.
  }
}

Error ErrorOfCurrentFailure(Connection& connection, Watchdog& watchdog,
                            std::chrono::milliseconds limit, bool cutByWatchdog) {
  if (cutByWatchdog || connection.TimedOut()) {
    return Error(Failure::NotResponding, "cut by the watchdog");
  }
  bool disposed = false;
  try {
    // Rethrows the exception being handled to sort it by type; with none being handled, this would
    // end the process.
    throw;
  } catch (const css::lang::IndexOutOfBoundsException&) {
    return Error(Failure::OutOfRange, "index out of bounds");
  } catch (const css::lang::DisposedException&) {
    // Not decisive yet: a closed document and a dead bridge both raise this, and the probe below
    // tells them apart.
    disposed = true;
  } catch (...) {
  }
  // A disposed object in an office that still answers is the user's closed workbook.
  if (!OfficeAnswers(connection, watchdog, limit)) {
    // The probe has a limit of its own, and can itself run into it: with a limit of 5 s, a call
    // that fails after 4 s may take about 9 s to be reported.
    return connection.TimedOut() ? Error(Failure::NotResponding, "office does not answer")
                                 : Error(Failure::OfficeEnded, "office gone");
  }
  return disposed ? Error(Failure::WorkbookClosed, "document disposed")
                  : Error(Failure::Failed, "office call failed");
}

}  // namespace pelmora::uno
