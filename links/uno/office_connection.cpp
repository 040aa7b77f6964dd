/*
 * Connects the process to an office over a local pipe, reuses that connection while it works, and
 * sorts failed office calls into error kinds. Open looks for a live connection, checks the pipe's
 * socket, and only then lets MakeBridge and ReachOffice go from pipe to bridge to desktop. Two
 * threads meet here: the main thread makes the calls, while the watchdog's thread may run Cancel
 * to break one that blocks. They share the pipe and bridge references under mutex_, and two atomic
 * flags that Alive reads.
 */
#include "links/uno/office_connection.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <map>
#include <rtl/bootstrap.hxx>

#include "links/uno/files.h"
#include "links/uno/office_process.h"

namespace pelmora::uno {

namespace {

using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// Tells the connection when the bridge goes down, whoever brought it down.
class BridgeListener : public ::cppu::WeakImplHelper1<css::lang::XEventListener> {
 public:
  // The listener shares only the flag, not the connection, so a bridge that still holds its
  // listener neither keeps the connection alive nor writes into a destroyed one.
  explicit BridgeListener(std::shared_ptr<std::atomic<bool>> down) : down_(std::move(down)) {}
  void SAL_CALL disposing(const css::lang::EventObject&) override { *down_ = true; }

 private:
  std::shared_ptr<std::atomic<bool>> down_;
};

::rtl::OUString OfficeFileUrl(const char* relative) {
  std::filesystem::path path(PELMORA_OFFICE_PROGRAM);
  // Appending an empty name would end the path in a slash, so "" leaves the folder as it is.
  if (*relative != '\0') path /= relative;
  std::string url = FileUrl(path);
  // ASCII is enough: FileUrl has percent-encoded each byte outside it.
  return ::rtl::OUString::createFromAscii(url.c_str());
}

// Whether the pipe may be connected to: a name that cannot change the connect string, and a
// socket that this user owns. None when it may.
ConnectFailure CheckPipe(const std::string& pipeName) {
  // This comes first because the name goes into both the socket's path and the connect string,
  // where a "," or ";" would start something new.
  if (!IsSafePipeName(pipeName)) return ConnectFailure::Refused;
  switch (CheckPipeSocket(PipeSocketPath(pipeName))) {
    case PipeState::Missing:
      return ConnectFailure::NoOffice;
    case PipeState::Refused:
      return ConnectFailure::Refused;
    case PipeState::Ours:
      break;
  }
  return ConnectFailure::None;
}

// True when the office still answers a trivial call within the limit.
bool OfficeAnswers(OfficeConnection& connection, Watchdog& watchdog,
                   std::chrono::milliseconds limit) {
  if (!connection.Alive()) return false;
  std::shared_ptr<OfficeConnection> keep = connection.shared_from_this();
  // The callback owns the connection, so it cannot be destroyed while the watchdog may still
  // cancel it.
  WatchdogGuard guard(watchdog, limit, [keep] { keep->Cancel(); });
  try {
    connection.context->getServiceManager();
  } catch (...) {
    guard.End();
    return false;
  }
  return !guard.End() && connection.Alive();
}

}  // namespace

// The bootstrap variables must be set before the context is made, since that is when they are
// read. If making it throws, the static stays uninitialised and the next call tries again.
Reference<css::uno::XComponentContext> LocalContext() {
  // Never destroyed: UNO's own libraries tear down in an order of their own at exit.
  static auto* context = [] {
    ::rtl::Bootstrap::set("URE_INTERNAL_LIB_DIR", OfficeFileUrl(""));
    ::rtl::Bootstrap::set("UNO_TYPES",
                          OfficeFileUrl("types.rdb") + " " + OfficeFileUrl("types/offapi.rdb"));
    ::rtl::Bootstrap::set("UNO_SERVICES", OfficeFileUrl("services.rdb"));
    return new Reference<css::uno::XComponentContext>(
        ::cppu::defaultBootstrap_InitialComponentContext());
  }();
  return *context;
}

OfficeConnection::OfficeConnection() : bridgeDown_(std::make_shared<std::atomic<bool>>(false)) {}

OfficeConnection::~OfficeConnection() { Dispose(); }

std::shared_ptr<OfficeConnection> OfficeConnection::Open(const std::string& pipeName,
                                                         Watchdog& watchdog,
                                                         std::chrono::milliseconds limit,
                                                         ConnectFailure& why) {
  // Main thread only, as every workbook operation.
  static std::map<std::string, std::vector<std::weak_ptr<OfficeConnection>>> byPipe;
  std::vector<std::weak_ptr<OfficeConnection>>& made = byPipe[pipeName];
  if (std::shared_ptr<OfficeConnection> live = FindLive(made)) {
    why = ConnectFailure::None;
    return live;
  }
  why = CheckPipe(pipeName);
  if (why != ConnectFailure::None) return nullptr;
  std::shared_ptr<OfficeConnection> connection(new OfficeConnection());
  // Listed before the bridge is made, and only weakly: the callers own the connection, and the
  // entry of a failed attempt expires for FindLive to erase.
  made.push_back(connection);
  try {
    why = connection->MakeBridge(pipeName, watchdog, limit);
  } catch (...) {
    // Reached when the local context, connector or bridge factory cannot be made, as MakeBridge
    // creates those outside its own try.
    why = ConnectFailure::Other;
  }
  return why == ConnectFailure::None ? connection : nullptr;
}

std::shared_ptr<OfficeConnection> OfficeConnection::FindLive(
    std::vector<std::weak_ptr<OfficeConnection>>& made) {
  // Expired entries are erased, and those down but still held by a caller drop their proxies and
  // stay listed. With [expired, down, live], the first goes, the second is released and the third
  // is returned.
  for (auto it = made.begin(); it != made.end();) {
    std::shared_ptr<OfficeConnection> earlier = it->lock();
    if (earlier && earlier->Alive()) return earlier;
    if (earlier) earlier->ReleaseProxies();
    it = earlier ? it + 1 : made.erase(it);
  }
  return nullptr;
}

ConnectFailure OfficeConnection::MakeBridge(const std::string& pipeName, Watchdog& watchdog,
                                            std::chrono::milliseconds limit) {
  const Reference<css::uno::XComponentContext> local = LocalContext();
  const Reference<css::connection::XConnector> connector =
      css::connection::Connector::create(local);
  const Reference<css::bridge::XBridgeFactory2> bridges = css::bridge::BridgeFactory::create(local);

  std::shared_ptr<OfficeConnection> self = shared_from_this();
  // Armed only now, so the limit covers the calls in ReachOffice and not the local set-up above.
  WatchdogGuard guard(watchdog, limit, [self] { self->Cancel(); });
  try {
    ReachOffice(connector, bridges, pipeName);
  } catch (const css::connection::NoConnectException&) {
    guard.End();
    return ConnectFailure::NoOffice;
  } catch (...) {
    const bool cut = guard.End();
    return cut || timedOut_ ? ConnectFailure::NotResponding : ConnectFailure::Other;
  }
  // ReachOffice may return normally just as the limit strikes or the bridge falls, so success
  // needs both checks.
  return guard.End() || !Alive() ? ConnectFailure::NotResponding : ConnectFailure::None;
}

void OfficeConnection::ReachOffice(const Reference<css::connection::XConnector>& connector,
                                   const Reference<css::bridge::XBridgeFactory2>& bridges,
                                   const std::string& pipeName) {
  Reference<css::connection::XConnection> pipe =
      connector->connect("pipe,name=" + ::rtl::OUString::createFromAscii(pipeName.c_str()));
  {
    // From here Cancel can close the pipe, which is its only hold on a createBridge that blocks.
    std::lock_guard lock(mutex_);
    pipe_ = pipe;
  }
  Reference<css::bridge::XBridge> bridge =
      bridges->createBridge(::rtl::OUString(), "urp", pipe, nullptr);
  // Added before the bridge is published to Cancel, so that a dispose from there also sets the
  // down flag.
  Reference<css::lang::XComponent>(bridge, UNO_QUERY_THROW)
      ->addEventListener(new BridgeListener(bridgeDown_));
  {
    std::lock_guard lock(mutex_);
    bridge_ = bridge;
  }
  // A Cancel that ran before bridge_ was set could not dispose the bridge; without this check the
  // calls below would run on after the limit.
  if (timedOut_) throw css::uno::RuntimeException("cut by the watchdog");
  // The name must match the one that OfficeArguments puts in the office's --accept option.
  context.set(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
  desktop = css::frame::Desktop::create(context);
}

void OfficeConnection::ReleaseProxies() {
  for (const std::function<void()>& release : releasers_) release();
  releasers_.clear();
  desktop.clear();
  context.clear();
}

void OfficeConnection::Cancel() {
  // Set before the bridge falls, so that the blocked call, failing because of it, is already seen
  // as timed out and not as an ended office.
  timedOut_ = true;
  Dispose();
}

void OfficeConnection::Dispose() {
  Reference<css::bridge::XBridge> bridge;
  Reference<css::connection::XConnection> pipe;
  {
    // The lock covers only the handover; dispose and close run outside it, so a slow one does not
    // hold up the other thread.
    std::lock_guard lock(mutex_);
    bridge = std::move(bridge_);
    pipe = std::move(pipe_);
  }
  try {
    if (bridge.is()) {
      Reference<css::lang::XComponent>(bridge, UNO_QUERY_THROW)->dispose();
    } else if (pipe.is()) {
      pipe->close();
    }
  } catch (...) {
    // A bridge that is down already has nothing left to release.
  }
}

OfficeError ErrorOfCurrentFailure(OfficeConnection& connection, Watchdog& watchdog,
                                  std::chrono::milliseconds limit, bool cutByWatchdog) {
  // Asked first, because a cut call usually surfaces as a DisposedException and would pass for a
  // closed workbook.
  if (cutByWatchdog || connection.TimedOut()) {
    return OfficeError(OfficeFailure::NotResponding, "cut by the watchdog");
  }
  bool disposed = false;
  try {
    // Rethrows the exception that the caller is handling, to sort it by type. A bad index returns
    // at once, without the further call to the office that the other failures need.
    throw;
  } catch (const css::lang::IndexOutOfBoundsException&) {
    return OfficeError(OfficeFailure::OutOfRange, "index out of bounds");
  } catch (const css::lang::DisposedException&) {
    disposed = true;
  } catch (...) {
  }
  // A disposed object in an office that still answers is the user's closed workbook.
  if (!OfficeAnswers(connection, watchdog, limit)) {
    return connection.TimedOut()
               ? OfficeError(OfficeFailure::NotResponding, "office does not answer")
               : OfficeError(OfficeFailure::OfficeEnded, "office gone");
  }
  return disposed ? OfficeError(OfficeFailure::WorkbookClosed, "document disposed")
                  : OfficeError(OfficeFailure::Failed, "office call failed");
}

}  // namespace pelmora::uno
