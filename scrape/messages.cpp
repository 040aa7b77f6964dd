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

std::u16string BadRowBox(const std::u16string& box) {
  return box + u"には1以上の整数を、半角または全角の数字で入力してください。";
}

std::u16string StartAfterFinal(int start, int final) {
  return u"開始行（" + NumberText(start) + u"）が最終行（" + NumberText(final) +
         u"）より後になっています。開始行には最終行以下の行番号を入力してください。";
}

std::u16string RobotCheck(int row) {
  return NumberText(row) +
         u"行目の検索でロボット確認が表示されました。Pelmoraのブラウザで確認を済ませてから、"
         u"OKを押してください。キャンセルで終了します。";
}

std::u16string Duration(long long seconds) {
  if (seconds < 0) seconds = 0;
  auto two = [](long long n) { return (n < 10 ? u"0" : u"") + NumberText(static_cast<double>(n)); };
  const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h > 0) return NumberText(static_cast<double>(h)) + u":" + two(m) + u":" + two(s);
  return NumberText(static_cast<double>(m)) + u":" + two(s);
}

namespace {
std::u16string Count(long long n) { return NumberText(static_cast<double>(n)); }
}  // namespace

std::u16string TitleProgress(long long done, long long total) {
  return Count(done) + u"/" + Count(total) + u"行";
}

std::u16string WorkingRow(int row, long long done, long long total, long long secondsLeft) {
  std::u16string line = NumberText(row) + u"行目（" + TitleProgress(done, total);
  if (secondsLeft >= 0) line += u"、残り約" + Duration(secondsLeft);
  return line + u"）";
}

std::u16string PaceWait(int row, long long seconds, long long done, long long total) {
  return NumberText(row) + u"行目まであと" + Count(seconds) + u"秒（" +
         TitleProgress(done, total) + u"）";
}

std::u16string RetryWait(int row, long long seconds, const std::u16string& refusal, int retry,
                         int retries) {
  return NumberText(row) + u"行目の再検索まであと" + Count(seconds) + u"秒（" + refusal + u"、" +
         NumberText(retry) + u"/" + NumberText(retries) + u"回目）";
}

std::u16string RobotWait(int row) {
  return NumberText(row) + u"行目：ロボット確認が済むのを待っています";
}

std::u16string LoginCheck(int row) {
  return u"ヤフオクのログイン画面が表示されました。\nPelmoraのブラウザでログインしてから、OKを押して"
         u"ください。\nキャンセルを押すと、" +
         NumberText(row) + u"行目で中断します。";
}

std::u16string LoginWait(int row) { return NumberText(row) + u"行目：ログインを待っています"; }

namespace {
// A long span as a person says it, rounded up: "約3時間", "約1時間30分", "約2日".
std::u16string RoughSpan(long long seconds) {
  const long long minutes = (seconds + 59) / 60;
  if (minutes < 60) return u"約" + Count(minutes) + u"分";
  const long long hours = minutes / 60, rest = minutes % 60;
  if (hours < 48) {
    return u"約" + Count(hours) + u"時間" + (rest > 0 ? Count(rest) + u"分" : u"");
  }
  return u"約" + Count((hours + 23) / 24) + u"日";
}
}  // namespace

std::u16string WaitTooLong(int row, long long seconds) {
  const std::u16string span = RoughSpan(seconds);
  return u"ヤフオクから" + span + u"は検索しないよう求められたため、" + NumberText(row) +
         u"行目で中断しました。\n" + span.substr(1) + u"たってから、" + NumberText(row) +
         u"行目から再実行してください。";
}

std::u16string Completed(long long rows, long long seconds) {
  return Count(rows) + u"行を取得しました（" + Duration(seconds) + u"）";
}

std::u16string EndedAt(int row) { return NumberText(row) + u"行目で中断しました"; }

std::u16string EmptyKeywordAt(int row) {
  return NumberText(row) + u"行目のキーワードが空欄のため終了しました";
}

}  // namespace messages
}  // namespace pelmora
