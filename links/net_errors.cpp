/*
 * Turns a browser's load error name into a LinkError by stripping its prefixes and scanning a
 * constant table from the top, where the first matching row gives the cause and the passing flag.
 */
#include "links/net_errors.h"

#include "common/utf.h"

namespace pelmora {

namespace {

struct Known {
  std::string_view name;  // without "net::ERR_"; a trailing * takes every name it begins
  NetCause cause;
  bool passing;
};

// TUNNEL_CONNECTION_FAILED and BAD_SSL_CLIENT_AUTH_CERT need rows of their own, since a starred
// row matches only at the start of a name.
constexpr Known kKnown[] = {
    {"INTERNET_DISCONNECTED", NetCause::Offline, true},
    {"NETWORK_CHANGED", NetCause::NetworkChanged, true},
    {"NETWORK_ACCESS_DENIED", NetCause::AccessDenied, false},
    {"NAME_NOT_RESOLVED", NetCause::NameNotResolved, true},
    {"NAME_RESOLUTION_FAILED", NetCause::NameNotResolved, true},
    {"CONNECTION_REFUSED", NetCause::Refused, false},
    {"CONNECTION_RESET", NetCause::Reset, true},
    {"CONNECTION_CLOSED", NetCause::ClosedEarly, true},
    {"EMPTY_RESPONSE", NetCause::ClosedEarly, true},
    {"SOCKET_NOT_CONNECTED", NetCause::ClosedEarly, true},
    {"CONNECTION_ABORTED", NetCause::BrokeOff, true},
    {"CONTENT_LENGTH_MISMATCH", NetCause::BrokeOff, true},
    {"INCOMPLETE_CHUNKED_ENCODING", NetCause::BrokeOff, true},
    {"CONNECTION_TIMED_OUT", NetCause::TimedOut, true},
    {"TIMED_OUT", NetCause::TimedOut, true},
    {"CONNECTION_FAILED", NetCause::ConnectFailed, true},
    {"ADDRESS_UNREACHABLE", NetCause::Unreachable, true},
    {"PROXY_*", NetCause::Proxy, false},
    {"TUNNEL_CONNECTION_FAILED", NetCause::Proxy, false},
    {"CERT_*", NetCause::Certificate, false},
    {"SSL_*", NetCause::Secure, false},
    {"BAD_SSL_CLIENT_AUTH_CERT", NetCause::Secure, false},
    {"BLOCKED_BY_*", NetCause::Blocked, false},
};

}  // namespace

LinkError NetFailureOf(std::string_view name) {
  // Each prefix goes only if present, so net::ERR_CERT_DATE_INVALID and CERT_DATE_INVALID both
  // reach the table as CERT_DATE_INVALID.
  if (name.starts_with("net::")) name.remove_prefix(5);
  if (name.starts_with("ERR_")) name.remove_prefix(4);
  for (const Known& known : kKnown) {
    const bool prefix = known.name.ends_with('*');
    // CERT_* is cut to CERT_, with which CERT_DATE_INVALID starts; without a star the whole name
    // must be equal.
    const std::string_view stem = prefix ? known.name.substr(0, known.name.size() - 1) : known.name;
    if (prefix ? name.starts_with(stem) : name == stem) {
      // The subject carries the full name, not the row's stem, with ERR_ put back.
      return LinkError(known.cause, u"ERR_" + Utf8ToUtf16(name), known.passing);
    }
  }
  // Told as the browser names it, for whoever helps the user.
  return LinkError(NetCause::Other, u"ERR_" + Utf8ToUtf16(name), false);
}

}  // namespace pelmora
