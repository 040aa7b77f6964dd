// The catalogue of the user's texts: every box keeps one pattern, and README.ja.md lists every
// box and status line as the catalogue writes it.
#include "scrape/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "common/utf.h"

namespace pelmora {
namespace {

// The row that README.ja.md writes as N.
constexpr int kRowN = 9999;

std::vector<LinkFailure> EveryFailure() {
  std::vector<LinkFailure> all;
  for (int i = 0; i < kLinkFailureCount; ++i) all.push_back(static_cast<LinkFailure>(i));
  return all;
}

std::vector<NetCause> EveryNetCause() {
  std::vector<NetCause> all;
  for (int i = 0; i < kNetCauseCount; ++i) all.push_back(static_cast<NetCause>(i));
  return all;
}

bool IsFile(LinkFailure f) {
  return f == LinkFailure::FileNotFound || f == LinkFailure::FileNotReadable ||
         f == LinkFailure::FileIsFolder || f == LinkFailure::FileNotRegular ||
         f == LinkFailure::FileNotSpreadsheet || f == LinkFailure::FileOpenAsOtherKind ||
         f == LinkFailure::FileInUse || f == LinkFailure::FileStaleLock ||
         f == LinkFailure::FileBrokenLock || f == LinkFailure::FileLockNotMade;
}

// A file failure that names the lock file beside the workbook in place of its folder.
bool NamesLock(LinkFailure f) {
  return f == LinkFailure::FileStaleLock || f == LinkFailure::FileBrokenLock ||
         f == LinkFailure::FileLockNotMade;
}

// The error of a kind as a link throws it: a file failure names a file (and its lock file), a
// load names its cause.
LinkError ErrorOf(LinkFailure f, const std::u16string& path = u"/home/user/ヤフオク/相場表.xlsx") {
  if (IsFile(f)) {
    const size_t slash = path.rfind(u'/');
    const std::u16string folder = slash == std::u16string::npos ? u"" : path.substr(0, slash + 1);
    return LinkError(f, path,
                     NamesLock(f) ? folder + u".~lock." + path.substr(folder.size()) + u"#" : u"");
  }
  if (f == LinkFailure::Network) return LinkError(NetCause::Other, u"ERR_…", false);
  return LinkError(f);
}

std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t begin = 0;
  while (true) {
    const size_t end = text.find(u'\n', begin);
    lines.push_back(text.substr(begin, end == std::u16string::npos ? end : end - begin));
    if (end == std::u16string::npos) return lines;
    begin = end + 1;
  }
}

std::u16string Replaced(std::u16string text, const std::u16string& from, const std::u16string& to) {
  for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Every box that ends a run or refuses to start one, for every failure kind.
std::vector<std::u16string> EveryBox() {
  std::vector<std::u16string> boxes;
  for (LinkFailure f : EveryFailure()) {
    boxes.push_back(messages::RowFailed(3, ErrorOf(f)));
    boxes.push_back(messages::RunFailed(ErrorOf(f)));
    boxes.push_back(messages::ChosenFileFailed(ErrorOf(f)));
  }
  for (NetCause c : EveryNetCause()) {
    boxes.push_back(messages::RowFailed(3, LinkError(c, u"ERR_X", true)));
  }
  for (const Refusal& r : {Refusal{std::nullopt, 503}, Refusal{std::nullopt, 404},
                           Refusal{refusals::kAccessLimit, 429}, Refusal{refusals::kAccessLimit, 0},
                           Refusal{refusals::kRegionBlock, 403}, Refusal{refusals::kVerification, 0}}) {
    boxes.push_back(messages::SiteRefused(3, r));
  }
  boxes.push_back(messages::UnreadablePage(3, u"約"));
  boxes.push_back(messages::BadRowBox(messages::kRowBoxStart, u"2行目"));
  boxes.push_back(messages::BadRowBox(messages::kRowBoxFinal, u""));
  boxes.push_back(messages::BadWait(u"abc"));
  boxes.push_back(messages::StartAfterFinal(12, 11));
  boxes.push_back(messages::RobotCheck(3));
  boxes.push_back(messages::LoginCheck(3));
  boxes.push_back(messages::WaitTooLong(3, 999999999));
  return boxes;
}

// What happened first, what to do after; lines broken by hand; the user's words only.
TEST(Messages, EveryBoxKeepsThePattern) {
  const std::u16string inside[] = {u"HTTP",         u"処理を中断しました（", u"通常のファイル",
                                   u"ワークシート", u"ワークブック",         u"「p」",
                                   u"「va」",       u"：HTTP",               u"0:0"};
  // Lines that hold a path or a name as a label's value, and so end without 「。」.
  const std::u16string labels[] = {u"場所：", u"原因：", u"見つからなかった目印：",
                                   u"ロックファイル："};
  for (const std::u16string& box : EveryBox()) {
    SCOPED_TRACE(Utf16ToUtf8(box));
    for (const std::u16string& word : inside) EXPECT_EQ(box.find(word), box.npos) << Utf16ToUtf8(word);
    int depth = 0;
    for (char16_t c : box) {
      depth += c == u'（' ? 1 : c == u'）' ? -1 : 0;
      EXPECT_LE(depth, 1) << "parentheses inside parentheses";
    }
    EXPECT_EQ(depth, 0);
    // The first line is what happened: never a request.
    const std::vector<std::u16string> lines = Lines(box);
    EXPECT_EQ(lines.front().find(u"てください"), std::u16string::npos);
    for (const std::u16string& line : lines) {
      const bool labelled = std::any_of(std::begin(labels), std::end(labels),
                                        [&](const std::u16string& l) { return line.starts_with(l); });
      EXPECT_TRUE(labelled || line.ends_with(u"。") || line.ends_with(u"、")) << Utf16ToUtf8(line);
      // A sentence to a line: a second one would be broken wherever Qt likes.
      const size_t stop = line.find(u'。');
      EXPECT_TRUE(stop == line.npos || stop + 1 == line.size()) << Utf16ToUtf8(line);
    }
  }
  // A run that ended at a row says to go on from it, as 開始行 now holds it; one that never
  // started says to press the button again.
  for (LinkFailure f : EveryFailure()) {
    SCOPED_TRACE(static_cast<int>(f));
    if (IsFile(f)) continue;
    // Going on from a row past the sheet's end cannot help: the last row is to be mended.
    if (f == LinkFailure::RowOutOfRange) continue;
    const std::u16string row = messages::RowFailed(3, ErrorOf(f));
    EXPECT_NE(row.find(u"3行目から再実行"), row.npos);
    EXPECT_NE(messages::RunFailed(ErrorOf(f)).find(u"もう一度取得ボタンを押してください。"),
              std::u16string::npos);
  }
  // The file's own name in the first sentence, its folder on a line of its own.
  for (LinkFailure f : EveryFailure()) {
    if (!IsFile(f)) continue;
    const std::vector<std::u16string> lines = Lines(messages::RunFailed(ErrorOf(f)));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(u"「相場表.xlsx」"), std::u16string::npos) << Utf16ToUtf8(lines[0]);
    EXPECT_EQ(lines[1], NamesLock(f) ? u"ロックファイル：/home/user/ヤフオク/.~lock.相場表.xlsx#"
                                     : u"場所：/home/user/ヤフオク");
  }
  // A folder is named as the folder it is; a bare name has no folder line.
  EXPECT_EQ(messages::RunFailed(LinkError(LinkFailure::FileIsFolder, u"/home/user/ヤフオク/")),
            u"「ヤフオク」はフォルダーです。\n場所：/home/user\n"
            u"「ファイルを指定」で、ブックのファイルを選んでください。");
  EXPECT_EQ(messages::RunFailed(LinkError(LinkFailure::FileNotFound, u"相場表.xlsx")),
            u"ファイル「相場表.xlsx」が見つかりません。\n「ファイルを指定」で選び直してください。");
}

// README.ja.md's tables of messages, first column: "<br>" for a line break, N for the row.
struct Guide {
  std::set<std::u16string> messages;               // boxes and status lines
  std::set<std::pair<std::u16string, std::u16string>> netCauses;  // 原因, どうすればよいか
};

std::vector<std::u16string> Cells(const std::u16string& row) {
  std::vector<std::u16string> cells;
  size_t begin = 1;
  for (size_t bar = row.find(u'|', begin); bar != std::u16string::npos; bar = row.find(u'|', begin)) {
    std::u16string cell = row.substr(begin, bar - begin);
    while (!cell.empty() && cell.front() == u' ') cell.erase(0, 1);
    while (!cell.empty() && cell.back() == u' ') cell.pop_back();
    cells.push_back(Replaced(cell, u"<br>", u"\n"));
    begin = bar + 1;
  }
  return cells;
}

Guide ReadGuide() {
  std::ifstream in(std::filesystem::path(PELMORA_SOURCE_DIR) / "README.ja.md");
  std::stringstream text;
  text << in.rdbuf();
  Guide guide;
  bool inSection = false;
  std::u16string head;
  for (const std::u16string& line : Lines(Utf8ToUtf16(text.str()))) {
    if (line.starts_with(u"## ")) inSection = line == u"## メッセージと対処";
    if (!inSection || !line.starts_with(u"|")) {
      head.clear();
      continue;
    }
    const std::vector<std::u16string> cells = Cells(line);
    if (head.empty()) {
      head = cells.front();
      continue;
    }
    if (cells.front().starts_with(u"---")) continue;
    if (head == u"メッセージ" || head == u"表示") guide.messages.insert(cells.front());
    if (head == u"原因" && cells.size() >= 2) guide.netCauses.insert({cells[0], cells[1]});
  }
  return guide;
}

std::string Listed(const std::set<std::u16string>& texts) {
  std::string out;
  for (const std::u16string& t : texts) out += "\n  | " + Utf16ToUtf8(Replaced(t, u"\n", u"<br>")) + " |";
  return out;
}

// One table over the catalogue: what the users' guide must list, as the user meets it.
TEST(Messages, TheUsersGuideListsEveryTextAsTheCatalogueWritesIt) {
  using namespace messages;
  const std::u16string someFile = u"…/…", typed = u"…";
  std::vector<std::u16string> texts = {
      kNoWorkbook, kReady, kCompleted, kCancelled,
      BadRowBox(kRowBoxStart, typed), BadRowBox(kRowBoxStart, u""), BadRowBox(kRowBoxFinal, typed),
      BadWait(typed), StartAfterFinal(12, 11), RobotCheck(kRowN),
      ChosenFileFailed(LinkError(LinkFailure::NoOffice)),
      SiteRefused(kRowN, {std::nullopt, 503}), SiteRefused(kRowN, {refusals::kAccessLimit, 0}),
      SiteRefused(kRowN, {refusals::kRegionBlock, 0}), UnreadablePage(kRowN, typed),
      RunFailed(LinkError(LinkFailure::BrowserNotFound)),
      RunFailed(LinkError(LinkFailure::BrowserNotStarted)),
      // The status line.
      kStartingExcel, kStartingBrowser, WorkingRow(2, 0, 10, -1), WorkingRow(5, 3, 10, 270),
      PaceWait(5, 5, 4, 10), RetryWait(14, 104, ShortCause(LinkError(LinkFailure::LoadTimedOut)), 1, 3),
      RobotWait(kRowN), Completed(10, 151), EndedAt(7), EmptyKeywordAt(5),
      // A login in place of results; a wait longer than a run sits through.
      LoginCheck(kRowN), LoginWait(kRowN), WaitTooLong(kRowN, 3 * 3600)};
  for (LinkFailure f : EveryFailure()) {
    texts.push_back(RowFailed(kRowN, ErrorOf(f, someFile)));
  }
  std::set<std::u16string> catalogue;
  for (const std::u16string& t : texts) catalogue.insert(Replaced(t, NumberText(kRowN), u"N"));

  const Guide guide = ReadGuide();
  ASSERT_FALSE(guide.messages.empty()) << "no tables of messages in README.ja.md";
  std::set<std::u16string> missing, stale;
  std::set_difference(catalogue.begin(), catalogue.end(), guide.messages.begin(),
                      guide.messages.end(), std::inserter(missing, missing.end()));
  std::set_difference(guide.messages.begin(), guide.messages.end(), catalogue.begin(),
                      catalogue.end(), std::inserter(stale, stale.end()));
  EXPECT_TRUE(missing.empty()) << "README.ja.md lacks:" << Listed(missing);
  EXPECT_TRUE(stale.empty()) << "README.ja.md lists what no text reads:" << Listed(stale);

  // The causes of a failed connection: the second line of their box, and what to do after it.
  std::set<std::pair<std::u16string, std::u16string>> causes;
  for (NetCause c : EveryNetCause()) {
    if (c == NetCause::Other) continue;  // in the table of messages
    const std::vector<std::u16string> lines =
        Lines(Replaced(RowFailed(kRowN, LinkError(c, u"ERR_…", true)), NumberText(kRowN), u"N"));
    ASSERT_GE(lines.size(), 3u);
    std::u16string todo = lines[2];
    for (size_t i = 3; i < lines.size(); ++i) todo += u"\n" + lines[i];
    causes.insert({lines[1].substr(std::u16string(u"原因：").size()), todo});
  }
  EXPECT_EQ(guide.netCauses, causes);
  if (guide.netCauses != causes) {
    std::string out;
    for (const auto& [cause, todo] : causes) {
      out += "\n  | " + Utf16ToUtf8(cause) + " | " + Utf16ToUtf8(Replaced(todo, u"\n", u"<br>")) + " |";
    }
    ADD_FAILURE() << "the causes as the catalogue writes them:" << out;
  }
}

}  // namespace
}  // namespace pelmora
