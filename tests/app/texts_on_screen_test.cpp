// The catalogue's texts on a Japanese desktop (the test app_window_ja): the status line's longest
// forms fit its label, and a box breaks its lines only where the text does, since Qt breaks
// Japanese at any character once a line is too long for the box.
#include <QFontMetrics>

#include "app_test.h"
#include "scrape/messages.h"

namespace pelmora::apptest {

namespace {

// The last row of a sheet: no row number, nor count of rows, is longer.
constexpr int kLastRow = 1048576;

std::vector<std::u16string> ShortCauses() {
  std::vector<std::u16string> causes;
  for (int i = 0; i < kLinkFailureCount; ++i) {
    causes.push_back(messages::ShortCause(LinkError(static_cast<LinkFailure>(i))));
  }
  for (int i = 0; i < kNetCauseCount; ++i) {
    causes.push_back(messages::ShortCause(LinkError(static_cast<NetCause>(i), u"ERR_X", true)));
  }
  for (const Refusal& r : {Refusal{std::nullopt, 503}, Refusal{std::nullopt, 429},
                           Refusal{std::nullopt, 404}, Refusal{refusals::kAccessLimit, 0},
                           Refusal{refusals::kRegionBlock, 0}, Refusal{refusals::kVerification, 0}}) {
    causes.push_back(messages::ShortCause(r));
  }
  return causes;
}

// Spans whose texts are the longest of their kind: under a minute, an hour, a thousand hours.
constexpr long long kSpans[] = {59, 59 * 60 + 59, 999 * 3600 + 59 * 60};

// Every form of the status line, each part at its longest.
std::vector<std::u16string> StatusLines() {
  using namespace messages;
  std::vector<std::u16string> lines = {kStartingExcel, kStartingBrowser, RobotWait(kLastRow),
                                       EndedAt(kLastRow), EmptyKeywordAt(kLastRow),
                                       WorkingRow(kLastRow, kLastRow - 1, kLastRow, -1)};
  for (long long span : kSpans) {
    lines.push_back(WorkingRow(kLastRow, kLastRow - 1, kLastRow, span));
    lines.push_back(PaceWait(kLastRow, span, kLastRow - 1, kLastRow));
    lines.push_back(Completed(kLastRow, span));
    for (const std::u16string& cause : ShortCauses()) {
      lines.push_back(RetryWait(kLastRow, span, cause, 3, 3));
    }
  }
  return lines;
}

// Every box that ends a run or refuses to start one, at its longest row.
std::vector<std::u16string> Boxes() {
  using namespace messages;
  const std::u16string path = u"/home/user/ヤフオク/相場表.xlsx";
  std::vector<std::u16string> boxes = {kNoWorkbook, kReady, kCompleted, kCancelled,
                                       BadRowBox(kRowBoxStart, u"1234567890123456789"),
                                       BadRowBox(kRowBoxFinal, u""), BadWait(u"一二三四五六七八九十一二三四五六七"),
                                       StartAfterFinal(kLastRow, kLastRow - 1), RobotCheck(kLastRow),
                                       UnreadablePage(kLastRow, u"過去120日間に落札された商品")};
  for (int i = 0; i < kLinkFailureCount; ++i) {
    const auto f = static_cast<LinkFailure>(i);
    const LinkError error = f == LinkFailure::Network ? LinkError(NetCause::Other, u"ERR_INVALID_RESPONSE", false)
                                                      : LinkError(f, path);
    boxes.push_back(RowFailed(kLastRow, error));
    boxes.push_back(RunFailed(error));
    boxes.push_back(ChosenFileFailed(error));
  }
  for (int i = 0; i < kNetCauseCount; ++i) {
    boxes.push_back(RowFailed(kLastRow, LinkError(static_cast<NetCause>(i), u"ERR_X", true)));
  }
  for (const Refusal& r : {Refusal{std::nullopt, 503}, Refusal{refusals::kAccessLimit, 429},
                           Refusal{refusals::kRegionBlock, 0}, Refusal{refusals::kVerification, 0}}) {
    boxes.push_back(SiteRefused(kLastRow, r));
  }
  return boxes;
}

}  // namespace

class TextsOnScreenTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void statusLineFitsItsLabel();
  void boxesBreakOnlyWhereTheTextDoes();
};

void TextsOnScreenTest::initTestCase() {
  // The ctest app_window_ja fails on this skip; elsewhere it is expected.
  if (QLocale().name() != QStringLiteral("ja_JP")) QSKIP("not a Japanese desktop");
}

// Measured in the label's own font: a line past its width is cut off mid-word.
void TextsOnScreenTest::statusLineFitsItsLabel() {
  Rig rig;
  QVERIFY(rig.Show());
  QLabel* label = rig.Label("Label1");
  const QFontMetrics metrics(label->font());
  const int room = label->contentsRect().width();
  int widest = 0;
  QString longest;
  QStringList over;
  for (const std::u16string& line : StatusLines()) {
    rig.window.SetStatus(line);
    const int width = metrics.horizontalAdvance(label->text());
    if (width > widest) widest = width, longest = label->text();
    if (width > room) over << QStringLiteral("%1: %2 px").arg(label->text()).arg(width);
  }
  qInfo("widest status line: %s, %d px of %d", qPrintable(longest), widest, room);
  QVERIFY2(over.isEmpty(), qPrintable(over.join(QStringLiteral("\n"))));
}

// Shown as a run shows it: a box whose every line fits is laid out without wrapping at all.
void TextsOnScreenTest::boxesBreakOnlyWhereTheTextDoes() {
  Rig rig;
  QVERIFY(rig.Show());
  MessageAnswerer answerer;
  QStringList wrapped;
  answerer.onBox = [&](QMessageBox* box) {
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label || label->wordWrap()) {
      QString widths;
      for (const QString& line : box->text().split(u'\n')) {
        widths += QStringLiteral("\n  %1 px: %2").arg(label->fontMetrics().horizontalAdvance(line)).arg(line);
      }
      wrapped << widths;
    }
  };
  for (const std::u16string& text : Boxes()) {
    rig.window.ShowMessage(text, MessageButtons::Ok);
  }
  QCOMPARE(answerer.seen.size(), Boxes().size());
  QVERIFY2(wrapped.isEmpty(), qPrintable(wrapped.join(QStringLiteral("\n---\n"))));
}

}  // namespace pelmora::apptest

using pelmora::apptest::TextsOnScreenTest;
PELMORA_APP_TEST(TextsOnScreenTest);

#include "texts_on_screen_test.moc"
