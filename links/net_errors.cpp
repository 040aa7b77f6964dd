#include "links/net_errors.h"

#include "common/utf.h"

namespace pelmora {

namespace {

constexpr char16_t kCannotReach[] = u"サイトに接続できませんでした：";

// What the user can do, after the cause.
constexpr char16_t kCheckNetwork[] = u"ネットワークの接続を確かめてから、再実行してください";
constexpr char16_t kWaitAWhile[] = u"しばらく待ってから、再実行してください";
constexpr char16_t kCheckClock[] =
    u"パソコンの日付と時刻が正しいか確かめてから、再実行してください";
constexpr char16_t kCheckProxy[] = u"プロキシの設定を確かめてから、再実行してください";
constexpr char16_t kCheckSecurity[] =
    u"セキュリティソフトやネットワークの設定を確かめてから、再実行してください";

struct Known {
  std::string_view name;  // without "net::ERR_"; a trailing * takes every name it begins
  const char16_t* reason;
  bool passing;
  const char16_t* advice;
};

constexpr Known kKnown[] = {
    {"INTERNET_DISCONNECTED", u"ネットワークにつながっていません", true, kCheckNetwork},
    {"NETWORK_CHANGED", u"ネットワークが切り替わりました", true, kCheckNetwork},
    {"NETWORK_ACCESS_DENIED", u"このパソコンの設定で通信が止められています", false, kCheckSecurity},
    {"NAME_NOT_RESOLVED", u"アドレスが見つかりません", true, kCheckNetwork},
    {"NAME_RESOLUTION_FAILED", u"アドレスが見つかりません", true, kCheckNetwork},
    {"CONNECTION_REFUSED", u"接続を拒否されました", false, kWaitAWhile},
    {"CONNECTION_RESET", u"接続がリセットされました", true, kWaitAWhile},
    {"CONNECTION_CLOSED", u"応答がないまま接続が切れました", true, kWaitAWhile},
    {"EMPTY_RESPONSE", u"応答がないまま接続が切れました", true, kWaitAWhile},
    {"SOCKET_NOT_CONNECTED", u"応答がないまま接続が切れました", true, kWaitAWhile},
    {"CONNECTION_ABORTED", u"接続が途中で切れました", true, kWaitAWhile},
    {"CONTENT_LENGTH_MISMATCH", u"接続が途中で切れました", true, kWaitAWhile},
    {"INCOMPLETE_CHUNKED_ENCODING", u"接続が途中で切れました", true, kWaitAWhile},
    {"CONNECTION_TIMED_OUT", u"応答がありません", true, kCheckNetwork},
    {"TIMED_OUT", u"応答がありません", true, kCheckNetwork},
    {"CONNECTION_FAILED", u"接続に失敗しました", true, kCheckNetwork},
    {"ADDRESS_UNREACHABLE", u"ネットワークの経路がありません", true, kCheckNetwork},
    {"PROXY_*", u"プロキシに接続できません", false, kCheckProxy},
    {"TUNNEL_CONNECTION_FAILED", u"プロキシに接続できません", false, kCheckProxy},
    {"CERT_*", u"証明書を確認できません", false, kCheckClock},
    {"SSL_*", u"暗号化した通信を始められません", false, kCheckSecurity},
    {"BAD_SSL_CLIENT_AUTH_CERT", u"暗号化した通信を始められません", false, kCheckSecurity},
    {"BLOCKED_BY_*", u"ブラウザの設定で接続が止められています", false, kCheckSecurity},
};

}  // namespace

NetFailure NetFailureOf(std::string_view name) {
  if (name.starts_with("net::")) name.remove_prefix(5);
  if (name.starts_with("ERR_")) name.remove_prefix(4);
  for (const Known& known : kKnown) {
    const bool prefix = known.name.ends_with('*');
    const std::string_view stem = prefix ? known.name.substr(0, known.name.size() - 1) : known.name;
    if (prefix ? name.starts_with(stem) : name == stem) {
      return {std::u16string(kCannotReach) + known.reason + u"。" + known.advice, known.passing};
    }
  }
  // Told as the browser names it, for whoever helps the user.
  return {std::u16string(kCannotReach) + u"ERR_" + Utf8ToUtf16(name) + u"。" + kCheckNetwork,
          false};
}

}  // namespace pelmora
