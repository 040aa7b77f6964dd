// Helpers shared by the window's tests: the registry of test classes, the fakes of the file
// command's and the maker link's links, a window wired to fakes, and a message box answerer.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QDateTime>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_window.h"
#include "tests/scrape/fakes.h"

namespace pelmora::apptest {

// Each test class registers itself; main runs them all in one QApplication.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<TestFactory>& Registry();
struct Register {
  explicit Register(TestFactory factory) { Registry().push_back(std::move(factory)); }
};
#define PELMORA_APP_TEST(Class)                               \
  static const ::pelmora::apptest::Register kRegister##Class( \
      [] { return std::make_unique<Class>(); })

inline QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

class FakeOpener : public WorkbookOpener {
 public:
  std::vector<std::u16string> paths;
  bool fail = false;
  // The opening fails for a file that another program has open.
  bool inUse = false;
  void OpenChosenWorkbook(const std::u16string& path) override {
    paths.push_back(path);
    if (inUse) throw LinkError(LinkFailure::FileInUse, path);
    if (fail) throw LinkError(LinkFailure::NoOffice);
  }
};

class FakeMakerTab : public BrowserWindow {};

class FakeLauncher : public BrowserLauncher {
 public:
  struct Launch {
    std::u16string url;
    int width, height;
  };
  std::vector<Launch> launches;
  std::vector<std::shared_ptr<BrowserWindow>> spun;  // the handle of every wait, in order
  bool failLaunch = false;
  bool failSpin = false;
  std::function<void()> during;  // runs inside both calls, to look at the window

  std::shared_ptr<BrowserWindow> LaunchBrowser(const std::u16string& url, int width,
                                               int height) override {
    launches.push_back({url, width, height});
    if (during) during();
    if (failLaunch) throw LinkError(LinkFailure::BrowserNotStarted);
    return std::make_shared<FakeMakerTab>();
  }
  void SpinUntilLoaded(const std::shared_ptr<BrowserWindow>& browser) override {
    spun.push_back(browser);
    if (during) during();
    // Past a few reads it gives in, so that a window retrying every failed read fails the test
    // instead of hanging it.
    if ((failSpin || !browser) && spun.size() < 5) {
      throw LinkError(LinkFailure::WindowClosed);
    }
  }
};

// settingsFile: where the window remembers the pace, never the user's own.
inline WindowSettings TestSettings(const QString& settingsFile) {
  return {{u"http://127.0.0.1:9/top", u"http://127.0.0.1:9/advanced", u"/tmp/pelmora-done.oga"},
          u"http://127.0.0.1:9/maker",
          u"http://127.0.0.1:9/store",
          settingsFile.toStdU16String(),
          u"/usr/share/doc/pelmora-test/README.ja.html"};
}

// A window wired to fakes whose every result page reports no results, so a listing row gets
// 0, 0, 0 and a sold row 0, 0, 0, 0. Column 1 holds "kwN" in rows 1 to 20.
struct Rig {
  fakes::FakeWorkbook workbook;
  fakes::FakeBrowser browser;
  fakes::FakeSound sound;
  FakeOpener opener;
  FakeLauncher launcher;
  QTemporaryDir settingsDir;
  MainWindow window{{workbook, browser, opener, launcher, sound},
                    TestSettings(settingsDir.filePath(QStringLiteral("pelmora.ini")))};

  Rig() {
    for (int32_t row = 1; row <= 20; ++row) {
      workbook.cells[{row, 1}] = CellValue::Text(u"kw" + NumberText(row));
    }
    browser.page = [](const std::u16string&, int) {
      return std::u16string(u"<p>見つかりませんでした</p>");
    };
  }
  template <typename T = QWidget>
  T* Find(const char* name) {
    T* control = window.findChild<T*>(QString::fromUtf8(name));
    if (!control) qFatal("no control %s", name);
    return control;
  }
  QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
  QLabel* Label(const char* name) { return Find<QLabel>(name); }
  // Shows the window and waits, bounded, until it has the focus.
  bool Show() {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
  }
  // Sets the row range and a workbook path, then clicks a run button; returns after the run.
  void Run(const char* button, const QString& first, const QString& last) {
    Edit("TextFile")->setText(QStringLiteral("/data/keywords.xls"));
    Edit("TextKaisi")->setText(first);
    Edit("TextSaishu")->setText(last);
    QTest::mouseClick(Button(button), Qt::LeftButton);
  }
  std::vector<std::u16string> Keywords() const {
    std::vector<std::u16string> keywords;
    for (const auto& s : browser.submissions) keywords.push_back(s.keyword);
    return keywords;
  }
};

// Tab's round from Commandopen in the order of the work: the file, its rows, the pace box where
// the window has one, the runs, Stop and the maker link, and back.
inline QStringList ExpectedFocusCycle(Rig& rig) {
  QStringList order = {"TextFile", "TextKaisi", "TextSaishu"};
  if (rig.window.findChild<QWidget*>(QStringLiteral("TextWait"))) order << "TextWait";
  order << "startbutton"
        << "startbutton2"
        << "CommandStop"
        << "Label6"
        << "Commandopen";
  return order;
}

// The controls that Tab reaches from Commandopen, as many as ExpectedFocusCycle names.
inline QStringList FocusCycle(Rig& rig) {
  rig.Find("Commandopen")->setFocus();
  QStringList seen;
  for (qsizetype i = 0; i < ExpectedFocusCycle(rig).size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    seen << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "(none)");
  }
  return seen;
}

enum class Answer { Ok, Cancel, Escape, CloseBox };

struct SeenBox {
  QString title;
  QString text;
  QStringList buttons;  // captions, in the box's order
  bool buttonIcons = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::WindowModality modality = Qt::NonModal;
  Qt::TextFormat format = Qt::AutoText;
};

// Answers every message box that appears while it lives: the queued answers in order, then OK.
// It polls from a timer, which runs inside the boxes' own event loops.
class MessageAnswerer : public QObject {
 public:
  explicit MessageAnswerer(std::deque<Answer> answers = {}) : answers_(std::move(answers)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(5);
  }
  std::vector<SeenBox> seen;
  std::function<void(QMessageBox*)> onBox;  // runs before the answer

  QStringList Texts() const {
    QStringList texts;
    for (const auto& box : seen) texts << box.text;
    return texts;
  }

 private:
  void Poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible()) continue;
      if (box->property("answered").toBool()) {
        // A click that a window manager's screen took while the box was still being mapped is
        // lost: the same button is pressed once more, directly.
        if (box->property("answeredAt").toLongLong() + 1000 < QDateTime::currentMSecsSinceEpoch()) {
          for (QAbstractButton* button : box->buttons()) {
            if (button->text() == box->property("answeredWith").toString()) button->click();
          }
          box->setProperty("answeredAt", QDateTime::currentMSecsSinceEpoch());
        }
        continue;
      }
      box->setProperty("answered", true);
      box->setProperty("answeredAt", QDateTime::currentMSecsSinceEpoch());
      SeenBox s{box->windowTitle(),    box->text(),      {}, false, box->icon(),
                box->windowModality(), box->textFormat()};
      for (QAbstractButton* button : box->buttons()) {
        s.buttons << button->text();
        s.buttonIcons = s.buttonIcons || !button->icon().isNull();
      }
      seen.push_back(s);
      if (onBox) onBox(box);
      const Answer answer = answers_.empty() ? Answer::Ok : answers_.front();
      if (!answers_.empty()) answers_.pop_front();
      Reply(box, answer);
    }
  }
  static void Reply(QMessageBox* box, Answer answer) {
    const QString caption =
        answer == Answer::Ok ? QStringLiteral("OK") : QStringLiteral("キャンセル");
    box->setProperty("answeredWith", caption);
    switch (answer) {
      case Answer::Ok:
      case Answer::Cancel:
        for (QAbstractButton* button : box->buttons()) {
          if (button->text() == caption) return QTest::mouseClick(button, Qt::LeftButton);
        }
        box->done(-1);  // no such button: end the box anyway, the test then fails on its checks
        return;
      case Answer::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        return;
      case Answer::CloseBox:
        box->close();
        return;
    }
  }

  std::deque<Answer> answers_;
  QTimer timer_;
};

}  // namespace pelmora::apptest

Q_DECLARE_METATYPE(pelmora::apptest::Answer)
