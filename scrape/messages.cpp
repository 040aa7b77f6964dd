/*
 * Builds the Japanese failure texts of a run around a row number, a marker or a cause; SiteRefused
 * passes its refusal through RowFailed, so a change to that wording alters both.
 */
#include "scrape/messages.h"

#include "scrape/types.h"

namespace pelmora {

namespace messages {

std::u16string UnreadablePage(int row, const std::u16string& marker) {
  return NumberText(row) + u"行目のページから数値を読み取れませんでした（「" + marker +
         u"」が見つかりません）。";
}

std::u16string RowFailed(int row, const std::u16string& cause) {
  return NumberText(row) + u"行目で処理を中断しました（" + cause + u"）。";
}

std::u16string SiteRefused(int row, const std::u16string& refusal) {
  return RowFailed(row, u"サイトが検索に応じませんでした：" + refusal);
}

std::u16string RunFailed(const std::u16string& cause) {
  return u"処理を中断しました（" + cause + u"）。";
}

}  // namespace messages
}  // namespace pelmora
