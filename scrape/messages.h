// The texts a run shows, byte for byte.
#pragma once

#include <string>

namespace pelmora::messages {

inline constexpr char16_t kNoWorkbook[] = u"excelファイルを指定してください｡";
inline constexpr char16_t kReady[] = u"準備ができたらOKを押してください。キャンセルで終了します。";
inline constexpr char16_t kCancelled[] = u"キャンセルしました";
inline constexpr char16_t kCompleted[] = u"完了しました。";
inline constexpr char16_t kStartingExcel[] = u"Excelファイルを起動中・・・";
inline constexpr char16_t kStartingBrowser[] = u"ブラウザを起動中・・・";

// "BOXには1以上の整数を、半角または全角の数字で入力してください。" for 開始行 or 最終行.
std::u16string BadRowBox(const std::u16string& box);
inline constexpr char16_t kRowBoxStart[] = u"開始行";
inline constexpr char16_t kRowBoxFinal[] = u"最終行";
inline constexpr char16_t kBadWait[] =
    u"待ち時間には0以上の整数（秒）を、半角または全角の数字で入力してください。";
// The first row lies after the last one.
std::u16string StartAfterFinal(int start, int final);
// The prompt of a robot check in the run's browser window at row N.
std::u16string RobotCheck(int row);

// The status line while a run works row N, n rows written of total, the time left when there
// is an estimate: "N行目（n/total行、残り約M:SS）".
std::u16string WorkingRow(int row, long long done, long long total, long long secondsLeft);
// The status line while the pace holds the run before row N.
std::u16string PaceWait(int row, long long seconds, long long done, long long total);
// The status line while row N waits to be searched again after a passing refusal.
std::u16string RetryWait(int row, long long seconds, const std::u16string& refusal, int retry,
                         int retries);
// The status line while row N waits on the user at a robot check.
std::u16string RobotWait(int row);
// The prompt, and the status line, when the site sent its login page for row N.
std::u16string LoginCheck(int row);
std::u16string LoginWait(int row);
// The box when the site asked for a longer wait before row N is searched again than a run sits
// through: when to try again.
std::u16string WaitTooLong(int row, long long seconds);
// The window title's progress: "n/total行".
std::u16string TitleProgress(long long done, long long total);
// The status line once a run ended: completed, ended at a row, or at a row of no keyword.
std::u16string Completed(long long rows, long long seconds);
std::u16string EndedAt(int row);
std::u16string EmptyKeywordAt(int row);
// "M:SS", or "H:MM:SS" from an hour on.
std::u16string Duration(long long seconds);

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
