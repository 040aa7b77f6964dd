// The maker link, the completion sound and the relay that lets the links reach the window.
#include <chrono>
#include <future>
#include <thread>

#include "app/canberra_sound.h"
#include "app/link_relay.h"
#include "app_test.h"
#include "scrape/messages.h"
#include "scrape/settings.h"

namespace pelmora::apptest {

class MakerLinkTest : public QObject {
  Q_OBJECT
 private slots:
  void makerLink_data();
  void makerLink();
  void eachActivationANewWindow();
  void soundNeverBlocks();
  void relay();
};

void MakerLinkTest::makerLink_data() {
  QTest::addColumn<bool>("failLaunch");
  QTest::addColumn<bool>("failSpin");
  QTest::newRow("page loads") << false << false;
  QTest::newRow("browser cannot start") << true << false;
  QTest::newRow("read fails while waiting") << false << true;
}

// Orange with "ブラウザを起動中・・・" from the click until the page is complete, then blue with an
// empty status label; a failing step is skipped and a failed read ends the wait.
void MakerLinkTest::makerLink() {
  QFETCH(bool, failLaunch);
  QFETCH(bool, failSpin);
  Rig rig;
  QVERIFY(rig.Show());
  rig.launcher.failLaunch = failLaunch;
  rig.launcher.failSpin = failSpin;
  QLabel* link = rig.Label("Label6");
  QLabel* status = rig.Label("Label1");
  rig.window.SetStatus(u"11");  // a run's last row, replaced
  std::vector<QColor> colours;
  QStringList texts;
  rig.launcher.during = [&] {
    colours.push_back(link->palette().color(QPalette::WindowText));
    texts << status->text();
  };
  MessageAnswerer answerer;
  QTest::mouseClick(link, Qt::LeftButton);

  QCOMPARE(rig.launcher.launches.size(), size_t(1));
  QCOMPARE(rig.launcher.launches[0].url, u"http://127.0.0.1:9/maker");
  QCOMPARE(rig.launcher.launches[0].width, 900);
  QCOMPARE(rig.launcher.launches[0].height, 950);
  QCOMPARE(rig.launcher.spun.size(), size_t(1));  // never retried
  QCOMPARE(rig.launcher.spun[0] == nullptr, failLaunch);
  QCOMPARE(colours, std::vector<QColor>(2, QColor(255, 128, 0)));
  QCOMPARE(texts, QStringList(2, Q(messages::kStartingBrowser)));
  QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  QCOMPARE(status->text(), QString());
  QCOMPARE(link->text(), QStringLiteral("Quorvane"));
  QVERIFY(answerer.seen.empty());
  QVERIFY(!rig.window.State().browser);  // the handle is not kept
  QVERIFY(rig.browser.attachedUrls.empty());
}

// A click, or Space or Enter once Tab has brought the focus to the link; each opens a window of
// its own. Other keys do nothing.
void MakerLinkTest::eachActivationANewWindow() {
  Rig rig;
  QVERIFY(rig.Show());
  QLabel* link = rig.Label("Label6");
  QTest::mouseClick(link, Qt::LeftButton);
  QVERIFY(!link->hasFocus());
  rig.Button("CommandStop")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QVERIFY(link->hasFocus());
  QTest::keyClick(link, Qt::Key_A);
  QCOMPARE(rig.launcher.launches.size(), size_t(1));
  QTest::keyClick(link, Qt::Key_Space);
  QTest::keyClick(link, Qt::Key_Return);
  QCOMPARE(rig.launcher.launches.size(), size_t(3));
  QCOMPARE(rig.launcher.spun.size(), size_t(3));
  QVERIFY(rig.launcher.spun[0] && rig.launcher.spun[1] && rig.launcher.spun[2] &&
          rig.launcher.spun[0] != rig.launcher.spun[1] &&
          rig.launcher.spun[1] != rig.launcher.spun[2]);
}

// The sound is handed over and the call returns, also with no sound device or server, a file
// that does not exist, and the context dropped while playing.
void MakerLinkTest::soundNeverBlocks() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> returned = done->get_future();
  std::thread([done] {
    {
      CanberraSound sound;
      sound.PlayAsync(settings::kCompletionSound);
      sound.PlayAsync(u"/nonexistent/キャンセル.oga");
      sound.PlayAsync(u"");
      sound.PlayAsync(settings::kCompletionSound);
    }
    done->set_value();
  }).detach();
  QVERIFY2(returned.wait_for(std::chrono::seconds(20)) == std::future_status::ready,
           "PlayAsync blocked");
}

void MakerLinkTest::relay() {
  Rig rig;
  LinkRelay relay;
  relay.SetStatus(u"lost");  // no window yet: dropped
  relay.ProcessEvents();
  QCOMPARE(rig.Label("Label1")->text(), QString());
  relay.Attach(&rig.window);
  bool delivered = false;
  QTimer::singleShot(0, [&] { delivered = true; });
  relay.ProcessEvents();
  QVERIFY(delivered);
  relay.SetStatus(u"Excelファイルを起動中・・・");
  QCOMPARE(rig.Label("Label1")->text(), QStringLiteral("Excelファイルを起動中・・・"));
  relay.Attach(nullptr);
  relay.SetStatus(u"after");
  QCOMPARE(rig.Label("Label1")->text(), QStringLiteral("Excelファイルを起動中・・・"));
}

}  // namespace pelmora::apptest

using pelmora::apptest::MakerLinkTest;
PELMORA_APP_TEST(MakerLinkTest);

#include "maker_link_test.moc"
