// The texts a run shows, byte for byte.
#pragma once

#include <string>

namespace pelmora::messages {

inline constexpr char16_t kNoWorkbook[] = u"excelファイルを指定してください｡";
inline constexpr char16_t kReady[] = u"準備ができたらOKを押してください。キャンセルで終了します。";
inline constexpr char16_t kCancelled[] = u"キャンセルしました";
inline constexpr char16_t kCompleted[] = u"完了しました。";
inline constexpr char16_t kBadRows[] = u"開始行と最終行には1以上の整数を入力してください。";
inline constexpr char16_t kStartingExcel[] = u"Excelファイルを起動中・・・";
inline constexpr char16_t kStartingBrowser[] = u"ブラウザを起動中・・・";

// What the user can do when a page lacks what a reader needs: the site may have changed.
inline constexpr char16_t kUnreadableAdvice[] =
    u"ヤフオクのページの作りが変わった可能性があります。Pelmoraのブラウザに表示されているページを"
    u"保存して（Ctrl+S）、開発元にお知らせください。";

// "N行目のページから数値を読み取れませんでした（「MARKER」が見つかりません）。" and the advice.
std::u16string UnreadablePage(int row, const std::u16string& marker);
// "N行目で処理を中断しました（CAUSE）。" A cause may go on, after its first "。", with what the
// user can do; that part follows the parenthesis: "N行目で処理を中断しました（WHAT）。TODO。"
std::u16string RowFailed(int row, const std::u16string& cause);
// "N行目で処理を中断しました（サイトが検索に応じませんでした：REFUSAL）。"
std::u16string SiteRefused(int row, const std::u16string& refusal);
// "処理を中断しました（CAUSE）。", for a failure before the first row; a cause's advice as above.
std::u16string RunFailed(const std::u16string& cause);

}  // namespace pelmora::messages
