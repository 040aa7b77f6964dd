#include "scrape/messages.h"

#include "scrape/types.h"

namespace pelmora {

namespace messages {

namespace {

// "LEAD（WHAT）。TODO。" from a cause "WHAT" or "WHAT。TODO".
std::u16string Stopped(const std::u16string& lead, const std::u16string& cause) {
  const size_t end = cause.find(u'。');
  if (end == std::u16string::npos) return lead + u"（" + cause + u"）。";
  std::u16string advice = cause.substr(end + 1);
  if (!advice.empty() && advice.back() != u'。') advice += u'。';
  return lead + u"（" + cause.substr(0, end) + u"）。" + advice;
}

}  // namespace

std::u16string UnreadablePage(int row, const std::u16string& marker) {
  return NumberText(row) + u"行目のページから数値を読み取れませんでした（「" + marker +
         u"」が見つかりません）。" + kUnreadableAdvice;
}

std::u16string RowFailed(int row, const std::u16string& cause) {
  return Stopped(NumberText(row) + u"行目で処理を中断しました", cause);
}

std::u16string SiteRefused(int row, const std::u16string& refusal) {
  return RowFailed(row, u"サイトが検索に応じませんでした：" + refusal);
}

std::u16string RunFailed(const std::u16string& cause) { return Stopped(u"処理を中断しました", cause); }

}  // namespace messages
}  // namespace pelmora
