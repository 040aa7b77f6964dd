// The window stays in sight through a run and at its end: the real window, a real Chromium on the
// screen, a real office and the local site, on an X server whose window manager stacks the
// windows as a desktop does. Whatever the run's browser window does (it opens, comes forward for
// a robot check, is renewed), the status line and 停止 are never covered for long, and the window
// that comes back takes no keyboard. Pictures of each moment land in PELMORA_SHOT_DIR.
#include "tests/e2e/sight.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>
#include <chrono>
#include <functional>
#include <set>

#include "scrape/messages.h"
#include "tests/e2e/program.h"

namespace pelmora::e2e {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the browser may stand over the status line before the window comes back over it: the
// browser's own request for the front may reach the window manager after the window's.
constexpr milliseconds kGrace{1500};
constexpr milliseconds kLookEvery{40};

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

QRect OnScreen(const QWidget* widget) {
  return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// A picture of the whole screen, in few colours so that it stays small.
void Shot(const char* name) {
  QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  image = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  image.save(QStringLiteral(PELMORA_SHOT_DIR "/") + QString::fromUtf8(name) +
             QStringLiteral(".png"));
}

ProgramOptions OnScreenOptions(int searchesPerWindow = BrowserSettings{}.searchesPerWindow) {
  ProgramOptions options;
  options.pageBytes = 40 * 1024;
  options.browserOnScreen = true;
  options.searchesPerWindow = searchesPerWindow;
  return options;
}

// Looks, from inside the run's passes over window events, whether the status line and 停止 are
// in sight, and keeps the longest time they were not.
class Watch {
 public:
  Watch(Program& program, sight::Screen& screen) : program_(program), screen_(screen) {}

  std::function<void()> afterRenewal;  // once, a little after a fresh browser window came

  void Look(bool now = false) {
    const Clock::time_point at = Clock::now();
    if (!now && at - lastLook_ < kLookEvery) return;
    lastLook_ = at;
    MainWindow& window = *program_.window;
    const std::vector<sight::ScreenWindow> stack = screen_.Stack();
    const std::vector<std::string> covering =
        sight::Covering(stack, xcb_window_t(window.winId()),
                        {OnScreen(window.findChild<QWidget*>(QStringLiteral("Label1"))),
                         OnScreen(window.findChild<QWidget*>(QStringLiteral("CommandStop")))});
    if (covering.empty()) {
      coveredSince_.reset();
    } else {
      if (!coveredSince_) coveredSince_ = at;
      longestCovered =
          std::max(longestCovered, std::chrono::duration_cast<milliseconds>(at - *coveredSince_));
      lastCovering = covering.front();
    }
    for (const sight::ScreenWindow& other : stack) {
      if (other.pid == getpid() || !other.viewable) continue;
      if (browserWindows.insert(other.id).second && browserWindows.size() > 1) renewedAt_ = at;
      if (other.box.intersects(window.frameGeometry())) overlapSeen = true;
    }
    if (const xcb_window_t focus = screen_.Focus(); focus != focus_) {
      focus_ = focus;
      const QLabel* status = window.findChild<QLabel*>(QStringLiteral("Label1"));
      focusTrail += std::to_string(focus) + (focus == xcb_window_t(window.winId()) ? " (ours)" : "") +
                    " at 「" + (status ? status->text().toStdString() : std::string()) + "」; ";
    }
    if (renewedAt_ && afterRenewal && at - *renewedAt_ > milliseconds(800)) {
      std::exchange(afterRenewal, nullptr)();
    }
  }

  // The status line and 停止 in sight now.
  bool InSight() {
    Look(true);
    return !coveredSince_;
  }

  milliseconds longestCovered{0};
  std::string lastCovering;
  std::set<xcb_window_t> browserWindows;  // the browser's windows seen on the screen
  bool overlapSeen = false;               // one of them overlapped the program's window
  std::string focusTrail;                 // who had the keyboard, as it changed hands

 private:
  Program& program_;
  sight::Screen& screen_;
  Clock::time_point lastLook_{};
  std::optional<Clock::time_point> coveredSince_;
  std::optional<Clock::time_point> renewedAt_;
  xcb_window_t focus_ = XCB_NONE;
};

class InSightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
      GTEST_SKIP() << "needs an X server: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    }
    if (!screen.Managed()) {
      GTEST_SKIP() << "no window manager stacks the windows: install openbox "
                      "(scripts/install-deps does)";
    }
  }

  // The program's window shown and managed, at the window manager's place or at a given one.
  void ShowWindow(Program& program, std::optional<QPoint> at = std::nullopt) {
    MainWindow& window = *program.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (at) window.move(*at);
    QTest::qWait(300);
  }

  // Near the screen's left edge, where a user who works beside the browser puts it.
  static QPoint Left() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    return QPoint(screen.x() + 40, screen.y() + 80);
  }

  // Centred on the screen, as window managers place a new window: on a 1280-pixel screen no side
  // leaves room for a run's browser window.
  static QPoint Centre(const Program& program) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize frame = program.window->frameGeometry().size();
    return QPoint(screen.x() + (screen.width() - frame.width()) / 2,
                  screen.y() + (screen.height() - frame.height()) / 2);
  }

  sight::Screen screen;
};

// A run that opens a window of its own puts it beside the program's window where the screen has
// room.
TEST_F(InSightTest, TheRunsOwnWindowStandsBeside) {
  Program program(OnScreenOptions());
  const auto book = program.MakeWorkbook({{"腕時計 1", "腕時計 2", "腕時計 3"}}, "own");
  ShowWindow(program, Left());
  Watch watch(program, screen);
  program.onBox = [&](QMessageBox* box) {
    if (box->text() != Q(messages::kReady)) return;
    QTest::qWait(700);
    EXPECT_TRUE(watch.InSight()) << watch.lastCovering;
    Shot("run-own-window");
  };
  const RunOutcome outcome = program.Run("startbutton", book, 1, 3, [&] { watch.Look(); });
  EXPECT_EQ(outcome.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
  EXPECT_EQ(watch.browserWindows.size(), 1u);
  EXPECT_FALSE(watch.overlapSeen) << "the screen has room beside the window";
  EXPECT_EQ(watch.longestCovered, milliseconds(0)) << watch.lastCovering;
}

// The browser comes forward for the user to clear a robot check, beside the window: the status
// line and the box both stay in sight, and the run goes on once the check is cleared.
TEST_F(InSightTest, ARobotCheckLeavesTheWindowInSight) {
  Program program(OnScreenOptions());
  const auto book =
      program.MakeWorkbook({{"腕時計 1", "[robotcheck] 腕時計 2", "腕時計 3"}}, "robot");
  ShowWindow(program, Left());
  Watch watch(program, screen);
  program.onBox = [&](QMessageBox* box) {
    if (box->text() != Q(messages::RobotCheck(2))) return;
    QTest::qWait(700);
    EXPECT_TRUE(watch.InSight()) << watch.lastCovering;
    Shot("robot-check");
    program.site.ClearRobotChecks();
  };
  const RunOutcome outcome = program.Run("startbutton", book, 1, 3, [&] { watch.Look(); });
  EXPECT_EQ(outcome.messages, QStringList({Q(messages::kReady), Q(messages::RobotCheck(2)),
                                           Q(messages::kCompleted)}));
  EXPECT_FALSE(watch.overlapSeen);
  EXPECT_EQ(watch.longestCovered, milliseconds(0)) << watch.lastCovering;
}

// A renewed window stands where the old one stood, beside the window.
TEST_F(InSightTest, ARenewedWindowStandsBeside) {
  Program program(OnScreenOptions(2));
  const auto book = program.MakeWorkbook(
      {{"腕時計 1", "腕時計 2", "腕時計 3", "腕時計 4", "腕時計 5"}}, "renewed");
  ShowWindow(program, Left());
  program.window->findChild<QLineEdit*>(QStringLiteral("TextWait"))->setText("1");
  Watch watch(program, screen);
  bool shot = false;
  watch.afterRenewal = [&] {
    EXPECT_TRUE(watch.InSight()) << watch.lastCovering;
    Shot("renewed-window");
    shot = true;
  };
  const RunOutcome outcome = program.Run("startbutton", book, 1, 5, [&] { watch.Look(); });
  EXPECT_EQ(outcome.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
  EXPECT_GE(watch.browserWindows.size(), 2u) << "no window was renewed";
  EXPECT_TRUE(shot);
  EXPECT_FALSE(watch.overlapSeen);
  EXPECT_EQ(watch.longestCovered, milliseconds(0)) << watch.lastCovering;
}

// A run that ends without a box, at an empty keyword: the status line that says so is in sight.
TEST_F(InSightTest, TheEndOfARunIsInSight) {
  Program program(OnScreenOptions());
  const auto book = program.MakeWorkbook({{"腕時計 1", "腕時計 2", ""}}, "end");
  ShowWindow(program, Left());
  Watch watch(program, screen);
  const RunOutcome outcome = program.Run("startbutton", book, 1, 3, [&] { watch.Look(); });
  EXPECT_EQ(outcome.messages, QStringList({Q(messages::kReady)}));
  QTest::qWait(800);
  EXPECT_TRUE(watch.InSight()) << watch.lastCovering;
  EXPECT_EQ(program.window->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
            Q(messages::EmptyKeywordAt(3)));
  Shot("run-ended");
  EXPECT_EQ(watch.longestCovered, milliseconds(0)) << watch.lastCovering;
}

// Centred on a 1280-pixel screen, the window leaves no side room enough for the browser's: the
// browser overlaps it, and the window comes back over it each time the browser has had its turn
// (the first window, the robot check once cleared, the renewed window, the end), briefly.
TEST_F(InSightTest, WithoutRoomBesideTheWindowComesBack) {
  Program program(OnScreenOptions(2));
  const auto book = program.MakeWorkbook(
      {{"腕時計 1", "[robotcheck] 腕時計 2", "腕時計 3", "腕時計 4", "腕時計 5", ""}}, "centred");
  ShowWindow(program, Centre(program));
  Watch watch(program, screen);
  program.onBox = [&](QMessageBox* box) {
    if (box->text() != Q(messages::RobotCheck(2))) return;
    QTest::qWait(700);
    Shot("centred-robot-check");
    program.site.ClearRobotChecks();
  };
  const RunOutcome outcome = program.Run("startbutton", book, 1, 6, [&] { watch.Look(); });
  EXPECT_EQ(outcome.messages, QStringList({Q(messages::kReady), Q(messages::RobotCheck(2))}));
  QTest::qWait(800);
  EXPECT_TRUE(watch.overlapSeen) << "the browser found room beside a centred window";
  EXPECT_GE(watch.browserWindows.size(), 2u) << "no window was renewed";
  EXPECT_TRUE(watch.InSight()) << watch.lastCovering;
  Shot("centred-run-ended");
  EXPECT_LE(watch.longestCovered, kGrace) << watch.lastCovering;
}

// Coming back over the browser leaves the keyboard where it was: with the browser, which took it
// when the run went back to it after the robot check.
TEST_F(InSightTest, ComingBackTakesNoKeyboard) {
  Program program(OnScreenOptions());
  const auto book = program.MakeWorkbook({{"[robotcheck] 腕時計 1", "腕時計 2", ""}}, "keyboard");
  ShowWindow(program, Centre(program));
  Watch watch(program, screen);
  bool browserHadKeyboard = false;
  program.onBox = [&](QMessageBox* box) {
    if (box->text() != Q(messages::RobotCheck(1))) return;
    program.site.ClearRobotChecks();
    // The user clears the check in the browser, which has the keyboard when OK is pressed (the
    // answerer's press does not take it); whether the window manager let the browser's own bid
    // for it win over the box's is timing, not Pelmora's doing.
    xcb_window_t browser = XCB_NONE;  // the topmost of another process's
    for (const sight::ScreenWindow& other : screen.Stack()) {
      if (other.pid != getpid() && other.viewable) browser = other.id;
    }
    const bool given = browser != XCB_NONE && screen.GiveFocus(browser);
    // Seen by Qt too before OK is pressed: a box that Qt still holds active would hand its parent
    // the keyboard as it closes. The answerer's second press, due a second after its first, is
    // put off meanwhile, however long the window manager took.
    box->setProperty("answeredAt", QDateTime::currentMSecsSinceEpoch());
    browserHadKeyboard = given && QTest::qWaitFor([&] { return !box->isActiveWindow(); }, 900);
  };
  const RunOutcome outcome = program.Run("startbutton", book, 1, 3, [&] { watch.Look(); });
  EXPECT_EQ(outcome.messages, QStringList({Q(messages::kReady), Q(messages::RobotCheck(1))}));
  EXPECT_TRUE(browserHadKeyboard);
  QTest::qWait(800);
  EXPECT_TRUE(watch.overlapSeen);
  EXPECT_TRUE(watch.InSight()) << watch.lastCovering;
  EXPECT_NE(screen.Focus(), xcb_window_t(program.window->winId())) << watch.focusTrail;
  EXPECT_FALSE(program.window->isActiveWindow());
}

}  // namespace

}  // namespace pelmora::e2e
