// The texts a run shows, byte for byte.
#pragma once

#include <string>

namespace pelmora::messages {

// TextFile's first text, which a run takes as "no workbook named".
inline constexpr char16_t kNoWorkbookPath[] = u"C:\\";
inline constexpr char16_t kNoWorkbook[] = u"excelファイルを指定してください｡";
inline constexpr char16_t kReady[] = u"準備ができたらOKを押してください。キャンセルで終了します。";
inline constexpr char16_t kCancelled[] = u"キャンセルしました";
inline constexpr char16_t kCompleted[] = u"完了しました。";
inline constexpr char16_t kBadRows[] = u"開始行と最終行には1以上の整数を入力してください。";
inline constexpr char16_t kStartingExcel[] = u"Excelファイルを起動中・・・";
inline constexpr char16_t kStartingBrowser[] = u"IEを起動中・・・";

// "N行目のページから数値を読み取れませんでした（「MARKER」が見つかりません）。"
std::u16string UnreadablePage(int row, const std::u16string& marker);
// "N行目で処理を中断しました（CAUSE）。"
std::u16string RowFailed(int row, const std::u16string& cause);
// "N行目で処理を中断しました（サイトが検索に応じませんでした：REFUSAL）。"
std::u16string SiteRefused(int row, const std::u16string& refusal);
// "処理を中断しました（CAUSE）。", for a failure before the first row.
std::u16string RunFailed(const std::u16string& cause);

}  // namespace pelmora::messages
