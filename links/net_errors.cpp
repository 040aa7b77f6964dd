#include "links/net_errors.h"

#include "common/utf.h"

namespace pelmora {

namespace {

constexpr char16_t kCannotReach[] = u"サイトに接続できませんでした：";

struct Known {
  std::string_view name;  // without "net::ERR_"; a trailing * takes every name it begins
  const char16_t* reason;
  bool passing;
};

constexpr Known kKnown[] = {
    {"INTERNET_DISCONNECTED", u"ネットワークにつながっていません", true},
    {"NETWORK_CHANGED", u"ネットワークが切り替わりました", true},
    {"NETWORK_ACCESS_DENIED", u"このパソコンの設定で通信が止められています", false},
    {"NAME_NOT_RESOLVED", u"アドレスが見つかりません", true},
    {"NAME_RESOLUTION_FAILED", u"アドレスが見つかりません", true},
    {"CONNECTION_REFUSED", u"接続を拒否されました", false},
    {"CONNECTION_RESET", u"接続がリセットされました", true},
    {"CONNECTION_CLOSED", u"応答がないまま接続が切れました", true},
    {"EMPTY_RESPONSE", u"応答がないまま接続が切れました", true},
    {"SOCKET_NOT_CONNECTED", u"応答がないまま接続が切れました", true},
    {"CONNECTION_ABORTED", u"接続が途中で切れました", true},
    {"CONTENT_LENGTH_MISMATCH", u"接続が途中で切れました", true},
    {"INCOMPLETE_CHUNKED_ENCODING", u"接続が途中で切れました", true},
    {"CONNECTION_TIMED_OUT", u"応答がありません", true},
    {"TIMED_OUT", u"応答がありません", true},
    {"CONNECTION_FAILED", u"接続に失敗しました", true},
    {"ADDRESS_UNREACHABLE", u"ネットワークの経路がありません", true},
    {"PROXY_*", u"プロキシに接続できません", false},
    {"TUNNEL_CONNECTION_FAILED", u"プロキシに接続できません", false},
    {"CERT_*", u"証明書を確認できません", false},
    {"SSL_*", u"暗号化した通信を始められません", false},
    {"BAD_SSL_CLIENT_AUTH_CERT", u"暗号化した通信を始められません", false},
    {"BLOCKED_BY_*", u"ブラウザの設定で接続が止められています", false},
};

}  // namespace

NetFailure NetFailureOf(std::string_view name) {
  if (name.starts_with("net::")) name.remove_prefix(5);
  if (name.starts_with("ERR_")) name.remove_prefix(4);
  for (const Known& known : kKnown) {
    const bool prefix = known.name.ends_with('*');
    const std::string_view stem = prefix ? known.name.substr(0, known.name.size() - 1) : known.name;
    if (prefix ? name.starts_with(stem) : name == stem) {
      return {std::u16string(kCannotReach) + known.reason, known.passing};
    }
  }
  // Told as the browser names it, for whoever helps the user.
  return {std::u16string(kCannotReach) + u"ERR_" + Utf8ToUtf16(name), false};
}

}  // namespace pelmora
