// The catalogue of every text a user meets: the boxes, the prompts and the status line. The links
// report neutral failure kinds (LinkFailure, NetCause, Refusal); only this file puts them into
// words, so that one pattern holds for all: what happened first, then what to do, then the row
// to go on from. A box's lines are broken by hand after each 「。」 and around a path, since Qt
// breaks Japanese at any character.
#pragma once

#include <string>

#include "scrape/ports.h"
#include "scrape/refusals.h"

namespace pelmora::messages {

// Kept byte for byte.
inline constexpr char16_t kNoWorkbook[] = u"excelファイルを指定してください｡";
inline constexpr char16_t kReady[] = u"準備ができたらOKを押してください。キャンセルで終了します。";
inline constexpr char16_t kCancelled[] = u"キャンセルしました";
inline constexpr char16_t kCompleted[] = u"完了しました。";
inline constexpr char16_t kStartingExcel[] = u"Excelファイルを起動中・・・";
inline constexpr char16_t kStartingBrowser[] = u"ブラウザを起動中・・・";
// The path box's greyed hint while it is empty.
inline constexpr char16_t kFileHint[] = u"ファイルを指定してください";

// The boxes that refuse what the user typed, repeating it.
inline constexpr char16_t kRowBoxStart[] = u"開始行";
inline constexpr char16_t kRowBoxFinal[] = u"最終行";
// box: kRowBoxStart or kRowBoxFinal.
std::u16string BadRowBox(const std::u16string& box, const std::u16string& typed);
std::u16string BadWait(const std::u16string& typed);
// The first row lies after the last one.
std::u16string StartAfterFinal(int start, int final);
// The prompt of a robot check in the run's browser window at row N.
std::u16string RobotCheck(int row);

// The boxes that end a run at row N, which the next run starts from.
std::u16string RowFailed(int row, const LinkError& error);
std::u16string SiteRefused(int row, const Refusal& refusal);
// marker: what the page lacks, on a line of its own for the user's report to the developer.
std::u16string UnreadablePage(int row, const std::u16string& marker);
// The box of a failure before the first row.
std::u16string RunFailed(const LinkError& error);
// The file command's box when the chosen file did not open.
std::u16string ChosenFileFailed(const LinkError& error);

// The short cause that the retry line names.
std::u16string ShortCause(const LinkError& error);
std::u16string ShortCause(const Refusal& refusal);

// The status line while a run works row N, n rows written of total, the time left when there
// is an estimate (secondsLeft < 0: none yet).
std::u16string WorkingRow(int row, long long done, long long total, long long secondsLeft);
// The status line while the pace holds the run before row N.
std::u16string PaceWait(int row, long long seconds, long long done, long long total);
// The status line while row N waits to be searched again; cause: a ShortCause.
std::u16string RetryWait(int row, long long seconds, const std::u16string& cause, int retry,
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
// A span as it is read aloud: "9秒", "4分30秒", "1時間2分".
std::u16string Duration(long long seconds);

}  // namespace pelmora::messages
