// What the progress line costs a row: the status line and the title as a run sets them at each
// row's start, beside the bare row number that the line showed before. The window is the real
// one, shown (offscreen unless a display is set), each label painted at once as in a run.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>
#include <cstdlib>
#include <algorithm>
#include <functional>

#include "app/main_window.h"
#include "scrape/messages.h"
#include "tests/app/app_test.h"

namespace {

using namespace pelmora;

struct Window {
  fakes::FakeWorkbook workbook;
  fakes::FakeBrowser browser;
  fakes::FakeSound sound;
  apptest::FakeOpener opener;
  apptest::FakeLauncher launcher;
  QTemporaryDir settingsDir;
  MainWindow window{{workbook, browser, opener, launcher, sound},
                    apptest::TestSettings(settingsDir.filePath(QStringLiteral("bench.ini")))};
  Window() {
    window.show();
    QCoreApplication::processEvents();
  }
};

// Each mode's name in the pictures' files and its run button; a new mode's are named here by
// the compiler.
struct ModeShots {
  const char* name;
  const char* button;
};
ModeShots ShotsOf(ScrapeMode mode) {
  switch (mode) {
    case ScrapeMode::Listing:
      return {"listing", "startbutton"};
    case ScrapeMode::Sold:
      return {"sold", "startbutton2"};
  }
  return {"", ""};
}

Window& TheWindow() {
  static Window* window = new Window;
  return *window;
}

// Before: the row's number alone.
void RowNumber(benchmark::State& state) {
  MainWindow& w = TheWindow().window;
  int row = 2;
  for (auto _ : state) {
    w.SetStatus(NumberText(row));
    if (++row > 10001) row = 2;
  }
}
BENCHMARK(RowNumber);

// The line as it read before it said durations and rows done of all ("4行目（3/10行、残り約0:30）"),
// built here as it was, to paint beside today's in the same run.
std::u16string OldWorkingRow(int row, long long done, long long total, long long secondsLeft) {
  auto two = [](long long n) { return (n < 10 ? u"0" : u"") + NumberText(static_cast<double>(n)); };
  std::u16string line = NumberText(row) + u"行目（" + NumberText(static_cast<double>(done)) + u"/" +
                        NumberText(static_cast<double>(total)) + u"行";
  if (secondsLeft >= 0) {
    const long long h = secondsLeft / 3600, m = secondsLeft / 60 % 60, s = secondsLeft % 60;
    line += u"、残り約" + (h > 0 ? NumberText(static_cast<double>(h)) + u":" + two(m)
                                 : NumberText(static_cast<double>(m))) +
            u":" + two(s);
  }
  return line + u"）";
}

void OldProgressLine(benchmark::State& state) {
  MainWindow& w = TheWindow().window;
  int row = 2;
  for (auto _ : state) {
    const long long done = row - 2;
    w.SetTitleProgress(messages::TitleProgress(done, 10000));
    w.SetStatus(OldWorkingRow(row, done, 10000, done == 0 ? -1 : 3 * (10000 - done)));
    if (++row > 10001) row = 2;
  }
}
BENCHMARK(OldProgressLine);

// Now: the row, the rows done of all, the time left, and the title.
void ProgressLine(benchmark::State& state) {
  MainWindow& w = TheWindow().window;
  int row = 2;
  for (auto _ : state) {
    const long long done = row - 2;
    w.SetTitleProgress(messages::TitleProgress(done, 10000));
    w.SetStatus(messages::WorkingRow(row, done, 10000, done == 0 ? -1 : 3 * (10000 - done)));
    if (++row > 10001) row = 2;
  }
}
BENCHMARK(ProgressLine);

// The texts alone, without the window.
void ProgressTexts(benchmark::State& state) {
  int row = 2;
  for (auto _ : state) {
    const long long done = row - 2;
    benchmark::DoNotOptimize(messages::TitleProgress(done, 10000));
    benchmark::DoNotOptimize(messages::WorkingRow(row, done, 10000, 3 * (10000 - done)));
    if (++row > 10001) row = 2;
  }
}
BENCHMARK(ProgressTexts);

// --shots=DIR: every status line and box that runs of both modes show, each picture made as the
// run shows it, and every other box of the catalogue; DIR/README.md lists them with their texts.
class Shots : public QObject {
 public:
  explicit Shots(const QString& dir) : dir_(dir) {
    QDir().mkpath(dir_);
    connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    poll_.start(10);
  }

  void Runs() {
    for (const ScrapeMode mode : {ScrapeMode::Listing, ScrapeMode::Sold}) {
      const auto [name, button] = ShotsOf(mode);
      // A run that waits its pace, meets a busy site and a robot check, and completes.
      Run(name, button, u"1", [](Rig& rig) {
        rig.browser.status = [&rig](const std::u16string& k) {
          return k == u"kw3" && rig.browser.SearchesOf(k) == 1 ? 503 : 200;
        };
        rig.browser.page = [&rig](const std::u16string& k, int) {
          return std::u16string(k == u"kw4" && rig.browser.SearchesOf(k) == 1
                                    ? u"<p>ロボットではないことを確認してください</p>"
                                    : u"<p>見つかりませんでした</p>");
        };
      });
      // One whose window's page crashes at row 3; one that meets an empty keyword; one stopped
      // during the pace.
      Run(name, button, u"0", [](Rig& rig) {
        rig.browser.fail = [&rig](const char* step) {
          if (std::string(step) == "html" && rig.browser.submissions.back().keyword == u"kw3") {
            throw LinkError(LinkFailure::PageCrashed);
          }
        };
      });
      Run(name, button, u"0", [](Rig& rig) { rig.workbook.cells.erase({4, 1}); });
      stopInPace_ = true;
      Run(name, button, u"2", [](Rig&) {});
      stopInPace_ = false;
    }
  }

  // Every other box, as the window shows it.
  void Boxes() {
    using namespace messages;
    const std::u16string path = u"/home/user/ヤフオク/相場表.xlsx";
    Rig rig(TheWindow());
    // Before the first row only the file and the browser's start can fail.
    const LinkFailure beforeRows[] = {LinkFailure::BrowserNotFound, LinkFailure::BrowserNotStarted,
                                      LinkFailure::BrowserExited, LinkFailure::BrowserNoAnswer,
                                      LinkFailure::LoadTimedOut, LinkFailure::Unexpected};
    for (int i = 0; i < kLinkFailureCount; ++i) {
      const auto f = static_cast<LinkFailure>(i);
      if (f == LinkFailure::FileIsFolder) continue;  // below, with a folder's path
      const bool namesLock = f == LinkFailure::FileStaleLock ||
                             f == LinkFailure::FileBrokenLock || f == LinkFailure::FileLockNotMade;
      const LinkError error =
          f == LinkFailure::Network
              ? LinkError(NetCause::Other, u"ERR_INVALID_RESPONSE", false)
              : LinkError(f, path, namesLock ? u"/home/user/ヤフオク/.~lock.相場表.xlsx#" : u"");
      Box(rig, RowFailed(8, error));
      if (std::find(std::begin(beforeRows), std::end(beforeRows), f) != std::end(beforeRows)) {
        Box(rig, RunFailed(error));
      }
    }
    Box(rig, ChosenFileFailed(LinkError(LinkFailure::NoOffice)));
    Box(rig, RunFailed(LinkError(LinkFailure::FileIsFolder, u"/home/user/ヤフオク")));
    for (int i = 0; i < kNetCauseCount - 1; ++i) {
      Box(rig, RowFailed(8, LinkError(static_cast<NetCause>(i), u"ERR_X", true)));
    }
    for (const Refusal& r : {Refusal{std::nullopt, 503}, Refusal{refusals::kAccessLimit, 429},
                             Refusal{refusals::kRegionBlock, 0}}) {
      Box(rig, SiteRefused(10, r));
    }
    Box(rig, UnreadablePage(8, u"Tab__subText"));
    Box(rig, kNoWorkbook);
    Box(rig, BadRowBox(kRowBoxStart, u"2行目"));
    Box(rig, BadRowBox(kRowBoxFinal, u""));
    Box(rig, BadWait(u"abc"));
    Box(rig, StartAfterFinal(12, 11));
    Box(rig, RobotCheck(8), MessageButtons::OkCancel);
    Box(rig, LoginCheck(8), MessageButtons::OkCancel);
    Box(rig, WaitTooLong(8, 3 * 3600));
    Line("links", LoginWait(8), u"");
    // The links' own lines, which the fakes do not show, and the longest forms of a run's.
    for (const char16_t* line : {kStartingExcel, kStartingBrowser}) Line("links", line, u"");
    constexpr int kLast = 1048576;
    Line("longest", WorkingRow(kLast, kLast - 1, kLast, 59 * 60 + 59), u"");
    Line("longest", PaceWait(kLast, 59 * 60 + 59, kLast - 1, kLast), u"");
    Line("longest", RetryWait(kLast, 59 * 60 + 59, ShortCause(LinkError(LinkFailure::LoadTimedOut)), 3, 3), u"");
    Line("longest", Completed(kLast, 999 * 3600), u"");
  }

  void Index() {
    QFile index(dir_ + QStringLiteral("/README.md"));
    if (!index.open(QIODevice::WriteOnly | QIODevice::Text)) return;
    QTextStream out(&index);
    out << "# Pelmora's boxes and status lines\n\nMade by `build/bench/progress_bench --shots=DIR` "
           "under `LANG=ja_JP.UTF-8`.\n\n| picture | text |\n|---|---|\n";
    for (const auto& [file, text] : made_) {
      QString shown = text;
      shown.replace(u'\n', QStringLiteral("<br>")).replace(u'|', QStringLiteral("\\|"));
      out << "| [" << file << "](" << file << ") | " << shown << " |\n";
    }
  }

 private:
  struct Rig {
    explicit Rig(Window& w) : window(w.window), workbook(w.workbook), browser(w.browser) {}
    MainWindow& window;
    fakes::FakeWorkbook& workbook;
    fakes::FakeBrowser& browser;
  };

  void Run(const char* mode, const char* button, const char16_t* pace,
           const std::function<void(Rig&)>& script) {
    Window& w = TheWindow();
    w.workbook = fakes::FakeWorkbook();
    w.browser = fakes::FakeBrowser();
    for (int32_t row = 1; row <= 20; ++row) {
      w.workbook.cells[{row, 1}] = CellValue::Text(u"kw" + NumberText(row));
    }
    w.browser.page = [](const std::u16string&, int) {
      return std::u16string(u"<p>見つかりませんでした</p>");
    };
    Rig rig(w);
    script(rig);
    auto* label = w.window.findChild<QLabel*>(QStringLiteral("Label1"));
    w.window.findChild<QLineEdit*>(QStringLiteral("TextFile"))
        ->setText(QStringLiteral("/home/user/ヤフオク/相場表.xlsx"));
    w.window.findChild<QLineEdit*>(QStringLiteral("TextKaisi"))->setText(QStringLiteral("2"));
    w.window.findChild<QLineEdit*>(QStringLiteral("TextSaishu"))->setText(QStringLiteral("5"));
    w.window.findChild<QLineEdit*>(QStringLiteral("TextWait"))->setText(QString::fromStdU16String(pace));
    // Each line as the run paints it, its title beside it; pictured once the run is over.
    std::vector<std::pair<QString, QString>> lines;
    LineSpy spy([&] {
      if (lines.empty() || lines.back().first != label->text()) {
        lines.push_back({label->text(), w.window.windowTitle()});
        if (stopInPace_ && label->text().contains(QStringLiteral("の検索まであと"))) {
          QTimer::singleShot(0, [&w] {
            w.window.findChild<QPushButton*>(QStringLiteral("CommandStop"))->click();
          });
        }
      }
    });
    label->installEventFilter(&spy);
    w.window.findChild<QPushButton*>(QString::fromUtf8(button))->click();
    label->removeEventFilter(&spy);
    for (const auto& [text, title] : lines) {
      if (!text.isEmpty()) Line(mode, text.toStdU16String(), title.toStdU16String());
    }
  }

  // The window with this status line and title; once for each text and mode.
  void Line(const char* mode, const std::u16string& text, const std::u16string& title) {
    // One picture to a form of the line: a countdown's seconds make no other.
    const QString key =
        QString::fromUtf8(mode) + QString::fromStdU16String(text).remove(QRegularExpression(QStringLiteral("[0-9]")));
    if (seen_.contains(key)) return;
    seen_ << key;
    MainWindow& w = TheWindow().window;
    w.SetStatus(text);
    w.setWindowTitle(QString::fromStdU16String(title));
    QCoreApplication::processEvents();
    const QString file = QStringLiteral("status-%1-%2.png").arg(QString::fromUtf8(mode)).arg(++lines_, 2, 10, QChar(u'0'));
    Save(w.grab(), file);
    made_.push_back({file, QString::fromStdU16String(text) +
                               (title.empty() ? QString()
                                              : QStringLiteral("（タイトル：%1）").arg(QString::fromStdU16String(title)))});
    w.SetTitleProgress(u"");
  }

  void Box(Rig& rig, const std::u16string& text, MessageButtons buttons = MessageButtons::Ok) {
    rig.window.ShowMessage(text, buttons);
  }

  // In 256 colours: grey text on a plain ground needs no more, and the pictures stay small.
  void Save(const QPixmap& shot, const QString& file) {
    shot.toImage().convertToFormat(QImage::Format_Indexed8, Qt::AvoidDither).save(dir_ + u'/' + file);
  }

  // Pictures each box the first time it shows, then answers OK.
  void Poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible() || box->property("shot").toBool()) continue;
      box->setProperty("shot", true);
      if (!seen_.contains(box->text())) {
        seen_ << box->text();
        const QString file = QStringLiteral("box-%1.png").arg(++boxes_, 2, 10, QChar(u'0'));
        Save(box->grab(), file);
        made_.push_back({file, box->text()});
      }
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("OK")) {
          QTimer::singleShot(0, button, &QAbstractButton::click);
          break;
        }
      }
    }
  }

  class LineSpy : public QObject {
   public:
    explicit LineSpy(std::function<void()> seen) : seen_(std::move(seen)) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) seen_();
      return false;
    }

   private:
    std::function<void()> seen_;
  };

  QString dir_;
  QTimer poll_;
  QStringList seen_;
  std::vector<std::pair<QString, QString>> made_;
  int lines_ = 0, boxes_ = 0;
  bool stopInPace_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication app(argc, argv);
  // --shot=FILE: a picture of the window with the longest lines a run shows, to look at.
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith(QStringLiteral("--shots="))) {
      Shots shots(arg.mid(8));
      shots.Runs();
      shots.Boxes();
      shots.Index();
      return 0;
    }
    if (!arg.startsWith(QStringLiteral("--shot="))) continue;
    MainWindow& w = TheWindow().window;
    w.SetTitleProgress(messages::TitleProgress(4321, 10000));
    w.SetStatus(messages::RetryWait(
        12345, 120, messages::ShortCause(Refusal{refusals::kAccessLimit, 429}), 3, 3));
    QCoreApplication::processEvents();
    w.grab().save(arg.mid(7));
    w.SetStatus(messages::WorkingRow(12345, 4321, 10000, 3600 * 12 + 34 * 60 + 56));
    QCoreApplication::processEvents();
    w.grab().save(arg.mid(7).replace(QStringLiteral(".png"), QStringLiteral("-2.png")));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
