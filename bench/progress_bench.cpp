// What the progress line costs a row: the status line and the title as a run sets them at each
// row's start, beside the bare row number that the line showed before. The window is the real
// one, shown (offscreen unless a display is set), each label painted at once as in a run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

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

Window& TheWindow() {
  static Window* window = new Window;
  return *window;
}

// Before: the row's number alone.
void RowNumber(benchmark::State& state) {
  MainWindow& w = TheWindow().window;
  int row = 2;
  for (auto _ : state) {
    w.SetLabel1(NumberText(row));
    if (++row > 10001) row = 2;
  }
}
BENCHMARK(RowNumber);

// Now: the row, the rows done of all, the time left, and the title.
void ProgressLine(benchmark::State& state) {
  MainWindow& w = TheWindow().window;
  int row = 2;
  for (auto _ : state) {
    const long long done = row - 2;
    w.SetTitleProgress(messages::TitleProgress(done, 10000));
    w.SetLabel1(messages::WorkingRow(row, done, 10000, done == 0 ? -1 : 3 * (10000 - done)));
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

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication app(argc, argv);
  // --shot=FILE: a picture of the window with the longest lines a run shows, to look at.
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (!arg.startsWith(QStringLiteral("--shot="))) continue;
    MainWindow& w = TheWindow().window;
    w.SetTitleProgress(messages::TitleProgress(4321, 10000));
    w.SetLabel1(messages::RetryWait(12345, 120, messages::ShortCause(Refusal{refusals::kAccessLimit, 429}), 3, 3));
    QCoreApplication::processEvents();
    w.grab().save(arg.mid(7));
    w.SetLabel1(messages::WorkingRow(12345, 4321, 10000, 3600 * 12 + 34 * 60 + 56));
    QCoreApplication::processEvents();
    w.grab().save(arg.mid(7).replace(QStringLiteral(".png"), QStringLiteral("-2.png")));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
