// Keys on a focused button: Enter presses it, as on Windows, and so does Space.
#include <QDesktopServices>
#include <QSignalSpy>
#include <QUrl>

#include "app_test.h"

namespace pelmora::apptest {
struct KeyPress {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};
}  // namespace pelmora::apptest
Q_DECLARE_METATYPE(pelmora::apptest::KeyPress)

namespace pelmora::apptest {

namespace {

// The main keyboard's Enter, the keypad's and Space.
const KeyPress kReturn{Qt::Key_Return, Qt::NoModifier};
const KeyPress kKeypadEnter{Qt::Key_Enter, Qt::KeypadModifier};
const KeyPress kSpace{Qt::Key_Space, Qt::NoModifier};

// Sends the key to whatever has the focus, as the keyboard does.
void PressOnFocus(const KeyPress& press) {
  QWidget* focus = QApplication::focusWidget();
  QVERIFY(focus);
  QTest::keyClick(focus, press.key, press.modifiers);
}

// Takes what the window hands to the desktop's opener.
class Opener : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened << url; }
};

}  // namespace

class KeysTest : public QObject {
  Q_OBJECT
 private slots:
  void windowButtons_data();
  void windowButtons();
  void heldEnterPressesOnce();
  void boxButtons_data();
  void boxButtons();
  void helpKeyOpensTheGuide();
};

void KeysTest::windowButtons_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<KeyPress>("press");
  for (const char* control :
       {"Commandopen", "startbutton", "startbutton2", "CommandStop", "Label6"}) {
    for (const auto& [name, press] :
         {std::pair{"Enter", kReturn}, std::pair{"keypad Enter", kKeypadEnter},
          std::pair{"Space", kSpace}}) {
      QTest::addRow("%s, %s", control, name) << QString::fromUtf8(control) << press;
    }
  }
}

// Each control of the window that Tab brings the focus to and that is pressed: its push buttons
// and the maker link.
void KeysTest::windowButtons() {
  QFETCH(QString, control);
  QFETCH(KeyPress, press);
  Rig rig;
  int chosen = 0;
  rig.window.SetFileChooser([&](QWidget*) {
    ++chosen;
    return QString();
  });
  QVERIFY(rig.Show());
  MessageAnswerer answerer;  // a run with no workbook named says so in a box
  QWidget* target = rig.Find(control.toUtf8().constData());
  target->setFocus();
  QVERIFY(target->hasFocus());
  QSignalSpy clicked(target, SIGNAL(clicked()));
  PressOnFocus(press);
  QCOMPARE(clicked.count(), 1);
  // What the press did, as the user sees it.
  if (control == "Commandopen") QCOMPARE(chosen, 1);
  if (control.startsWith("startbutton")) QCOMPARE(answerer.seen.size(), size_t(1));
  if (control == "Label6") QCOMPARE(rig.launcher.launches.size(), size_t(1));
}

// A held key repeats its press: the button is pressed for the first one only, as Space presses it
// once however long it is held.
void KeysTest::heldEnterPressesOnce() {
  Rig rig;
  int chosen = 0;
  rig.window.SetFileChooser([&](QWidget*) {
    ++chosen;
    return QString();
  });
  QVERIFY(rig.Show());
  QPushButton* open = rig.Button("Commandopen");
  open->setFocus();
  QTest::sendKeyEvent(QTest::Press, open, Qt::Key_Return, QString(), Qt::NoModifier);
  for (int i = 0; i < 3; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                     /*autorep=*/true);
    QApplication::sendEvent(open, &repeat);
  }
  QTest::sendKeyEvent(QTest::Release, open, Qt::Key_Return, QString(), Qt::NoModifier);
  QCOMPARE(chosen, 1);
}

void KeysTest::boxButtons_data() {
  QTest::addColumn<QString>("focused");
  QTest::addColumn<KeyPress>("press");
  QTest::addColumn<bool>("result");
  const QString ok = QStringLiteral("OK"), cancel = QStringLiteral("キャンセル");
  QTest::newRow("OK, Enter") << ok << kReturn << true;
  QTest::newRow("OK, Space") << ok << kSpace << true;
  QTest::newRow("キャンセル, Enter") << cancel << kReturn << false;
  QTest::newRow("キャンセル, keypad Enter") << cancel << kKeypadEnter << false;
  QTest::newRow("キャンセル, Space") << cancel << kSpace << false;
}

// In a box the focused button is the one Enter presses, not always the default OK.
void KeysTest::boxButtons() {
  QFETCH(QString, focused);
  QFETCH(KeyPress, press);
  QFETCH(bool, result);
  Rig rig;
  QVERIFY(rig.Show());
  bool pressed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible() || pressed || !QTest::qWaitForWindowActive(box)) continue;
      pressed = true;
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == focused) button->setFocus();
      }
      QCOMPARE(QApplication::focusWidget()->property("text").toString(), focused);
      PressOnFocus(press);
      // A box that the key left open is closed, so that the test goes on and fails.
      QTimer::singleShot(500, box, [box] {
        if (box->isVisible()) box->done(-1);
      });
    }
  });
  poll.start(5);
  const bool answered = rig.window.ShowMessage(u"テスト", MessageButtons::OkCancel);
  QVERIFY(pressed);
  QCOMPARE(answered, result);
}

// F1, wherever the focus is in the window, hands the users' guide to the desktop's opener.
void KeysTest::helpKeyOpensTheGuide() {
  Rig rig;
  QVERIFY(rig.Show());
  Opener opener;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "Open");
  const QUrl guide =
      QUrl::fromLocalFile(QStringLiteral("/usr/share/doc/pelmora-test/README.ja.html"));
  for (const char* control : {"TextKaisi", "startbutton", "Label6"}) {
    rig.Find(control)->setFocus();
    PressOnFocus({Qt::Key_F1, Qt::NoModifier});
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  QCOMPARE(opener.opened, QList<QUrl>({guide, guide, guide}));
  QCOMPARE(rig.browser.attachedUrls.size(), size_t(0));  // no run started
}

PELMORA_APP_TEST(KeysTest);

}  // namespace pelmora::apptest

#include "keys_test.moc"
