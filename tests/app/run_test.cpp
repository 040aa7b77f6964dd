// Runs from the window: the run buttons, the message boxes, Stop, a second run refused while one
// is active, and closing the window during a run.
#include <QElapsedTimer>

#include "app_test.h"
#include "scrape/messages.h"

namespace pelmora::apptest {

namespace {

const QString kReady = Q(messages::kReady);
const QString kCancelled = Q(messages::kCancelled);
const QString kCompleted = Q(messages::kCompleted);

std::vector<std::u16string> Kw(int first, int last) {
  std::vector<std::u16string> keywords;
  for (int row = first; row <= last; ++row) keywords.push_back(u"kw" + NumberText(row));
  return keywords;
}

// The window's own event pass from inside a browser wait, as the real waits do; a click posted
// before it arrives there.
void ClickDuringPass(Rig& rig, const char* button) {
  QPushButton* target = rig.Button(button);
  QTimer::singleShot(0, target, [target] { QTest::mouseClick(target, Qt::LeftButton); });
  rig.window.ProcessEvents();
}

}  // namespace

class RunTest : public QObject {
  Q_OBJECT
 private slots:
  void messageBoxes_data();
  void messageBoxes();
  void runButtons_data();
  void runButtons();
  void stopDuringRun_data();
  void stopDuringRun();
  void secondRunRefused_data();
  void secondRunRefused();
  void closeDuringRun_data();
  void closeDuringRun();
  void closeBeforeRows();
  void closeWithoutRun();
  void progressInTheTitle();
  void stopDuringThePace();
  void paceRemembered();
};

void RunTest::messageBoxes_data() {
  QTest::addColumn<bool>("okCancel");
  QTest::addColumn<Answer>("answer");
  QTest::addColumn<bool>("result");
  QTest::newRow("ok box, OK") << false << Answer::Ok << true;
  QTest::newRow("ok-cancel box, OK") << true << Answer::Ok << true;
  QTest::newRow("ok-cancel box, Cancel") << true << Answer::Cancel << false;
  QTest::newRow("ok-cancel box, Esc") << true << Answer::Escape << false;
  QTest::newRow("ok-cancel box, closed") << true << Answer::CloseBox << false;
}

void RunTest::messageBoxes() {
  QFETCH(bool, okCancel);
  QFETCH(Answer, answer);
  QFETCH(bool, result);
  Rig rig;
  QVERIFY(rig.Show());
  MessageAnswerer answerer({answer});
  // Markup-like text is shown as it stands.
  const std::u16string text = u"<b>3行目</b>で処理を中断しました（A & B）。";
  QCOMPARE(rig.window.ShowMessage(text, okCancel ? MessageButtons::OkCancel : MessageButtons::Ok),
           result);
  QCOMPARE(answerer.seen.size(), size_t(1));
  const SeenBox& box = answerer.seen.front();
  QCOMPARE(box.title, QStringLiteral("Pelmora"));
  QCOMPARE(box.text, Q(text));
  QCOMPARE(box.format, Qt::PlainText);
  QCOMPARE(box.icon, QMessageBox::NoIcon);
  QCOMPARE(box.modality, Qt::ApplicationModal);
  QVERIFY(!box.buttonIcons);
  QCOMPARE(box.buttons,
           okCancel ? QStringList({"OK", QStringLiteral("キャンセル")}) : QStringList({"OK"}));
}

void RunTest::runButtons_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("siteUrl");
  QTest::addColumn<QStringList>("fields");
  QTest::addColumn<int>("firstColumn");
  QTest::addColumn<int>("lastColumn");
  QTest::newRow("startbutton") << "startbutton"
                               << "http://127.0.0.1:9/top" << QStringList{"p", "p", "p"} << 2 << 4;
  QTest::newRow("startbutton2") << "startbutton2"
                                << "http://127.0.0.1:9/advanced" << QStringList{"va", "p", "p"} << 5
                                << 8;
}

// A click works the typed rows in the button's mode with the window's state, and the window
// adds nothing of its own; a Stop click before the run changes nothing.
void RunTest::runButtons() {
  QFETCH(QString, button);
  QFETCH(QString, siteUrl);
  QFETCH(QStringList, fields);
  QFETCH(int, firstColumn);
  QFETCH(int, lastColumn);
  Rig rig;
  QVERIFY(rig.Show());
  MessageAnswerer answerer;
  QTest::mouseClick(rig.Button("CommandStop"), Qt::LeftButton);
  rig.Run(button.toLatin1().constData(), "3", "5");

  QCOMPARE(answerer.Texts(), QStringList({kReady, kCompleted}));
  QCOMPARE(answerer.seen[0].buttons.size(), 2);
  QCOMPARE(rig.browser.attachedUrls, std::vector<std::u16string>{siteUrl.toStdU16String()});
  QCOMPARE(rig.Keywords(), Kw(3, 5));
  QStringList seenFields;
  for (const auto& s : rig.browser.submissions) seenFields << Q(s.fieldName);
  QCOMPARE(seenFields, fields);
  for (int row = 1; row <= 6; ++row) {
    for (int col = 2; col <= 8; ++col) {
      const bool written = row >= 3 && row <= 5 && col >= firstColumn && col <= lastColumn;
      QCOMPARE(rig.workbook.At(row, col), written ? CellValue::Number(0) : CellValue());
    }
  }
  QCOMPARE(rig.sound.played, std::vector<std::u16string>{u"/tmp/pelmora-done.oga"});
  QCOMPARE(rig.window.State().filePath, u"/data/keywords.xls");
  QVERIFY2(rig.Label("Label1")->text().startsWith(QStringLiteral("3行を取得しました（所要時間")),
           qPrintable(rig.Label("Label1")->text()));
  QCOMPARE(rig.window.windowTitle(), QStringLiteral("Pelmora"));
  QCOMPARE(rig.Edit("TextKaisi")->text(), QStringLiteral("3"));  // completed: left as it was
  QVERIFY(!rig.window.State().browser);
  QVERIFY(rig.Button("startbutton")->isEnabled() && rig.Button("startbutton2")->isEnabled());
  QVERIFY(!rig.window.RunActive());
}

void RunTest::stopDuringRun_data() {
  QTest::addColumn<int>("stopAtWait");  // 1-based count of browser waits
  QTest::addColumn<int>("lastWorked");
  QTest::addColumn<QStringList>("messages");
  QTest::newRow("during the second row") << 2 << 3 << QStringList{kReady, kCancelled};
  QTest::newRow("during the first row") << 1 << 2 << QStringList{kReady, kCancelled};
  QTest::newRow("during the last row") << 5 << 6 << QStringList{kReady, kCompleted};
}

// Stop clicked while a row's page loads: that row is finished and written, the run ends at the
// start of the next one.
void RunTest::stopDuringRun() {
  QFETCH(int, stopAtWait);
  QFETCH(int, lastWorked);
  QFETCH(QStringList, messages);
  Rig rig;
  QVERIFY(rig.Show());
  MessageAnswerer answerer;
  int waits = 0;
  rig.browser.duringWait = [&] {
    if (++waits == stopAtWait) ClickDuringPass(rig, "CommandStop");
  };
  rig.Run("startbutton", "2", "6");

  QCOMPARE(answerer.Texts(), messages);
  QCOMPARE(rig.Keywords(), Kw(2, lastWorked));
  for (int row = 2; row <= 6; ++row) {
    QCOMPARE(rig.workbook.At(row, 2), row <= lastWorked ? CellValue::Number(0) : CellValue());
  }
  const bool completed = lastWorked == 6;
  QCOMPARE(rig.sound.played.size(), size_t(completed ? 1 : 0));
  if (completed) {
    QVERIFY(rig.Label("Label1")->text().startsWith(QStringLiteral("5行を取得しました")));
  } else {
    QCOMPARE(rig.Label("Label1")->text(), Q(messages::EndedAt(lastWorked + 1)));
  }
  // The next run carries on at the first row not written.
  QCOMPARE(rig.Edit("TextKaisi")->text(), QString::number(completed ? 2 : lastWorked + 1));
}

void RunTest::secondRunRefused_data() {
  QTest::addColumn<QString>("textFile");
  QTest::addColumn<QString>("lastRow");
  QTest::addColumn<Answer>("ready");
  QTest::addColumn<bool>("failSubmit");
  QTest::addColumn<QStringList>("messages");
  const QString path = "/data/keywords.xls";
  QTest::newRow("completed") << path << "4" << Answer::Ok << false
                             << QStringList{kReady, kCompleted};
  QTest::newRow("no workbook named")
      << "" << "4" << Answer::Ok << false << QStringList{Q(messages::kNoWorkbook)};
  QTest::newRow("cancelled at the prompt")
      << path << "4" << Answer::Cancel << false << QStringList{kReady};
  QTest::newRow("rows unreadable")
      << path << "x" << Answer::Ok << false
      << QStringList{Q(messages::BadRowBox(messages::kRowBoxFinal, u"x"))};
  QTest::newRow("empty keyword") << path << "30" << Answer::Ok << false << QStringList{kReady};
  QTest::newRow("browser failure")
      << path << "4" << Answer::Ok << true
      << QStringList{kReady, Q(messages::RowFailed(2, LinkError(LinkFailure::BrowserNoAnswer)))};
}

// While a run is active both run buttons are disabled, so clicks on them start nothing; every
// other control stays usable; both come back however the run ends.
void RunTest::secondRunRefused() {
  QFETCH(QString, textFile);
  QFETCH(QString, lastRow);
  QFETCH(Answer, ready);
  QFETCH(bool, failSubmit);
  QFETCH(QStringList, messages);
  Rig rig;
  QVERIFY(rig.Show());
  MessageAnswerer answerer({ready});
  if (failSubmit) {
    rig.browser.fail = [](const char* step) {
      if (std::string(step) == "submit") throw LinkError(LinkFailure::BrowserNoAnswer);
    };
  }
  int looks = 0;
  const auto look = [&] {
    ++looks;
    QVERIFY(rig.window.RunActive());
    QVERIFY(!rig.Button("startbutton")->isEnabled());
    QVERIFY(!rig.Button("startbutton2")->isEnabled());
    for (const char* name :
         {"CommandStop", "Commandopen", "TextFile", "TextKaisi", "TextSaishu", "Label6"}) {
      QVERIFY2(rig.Find(name)->isEnabled(), name);
    }
  };
  bool clicked = false;
  rig.browser.duringWait = [&] {
    look();
    if (clicked) return;  // once: a nested run must not nest again
    clicked = true;
    ClickDuringPass(rig, "startbutton2");
    ClickDuringPass(rig, "startbutton");
  };
  answerer.onBox = [&](QMessageBox*) { look(); };
  QTest::mouseClick(rig.Button("CommandStop"), Qt::LeftButton);
  rig.Edit("TextFile")->setText(textFile);
  rig.Edit("TextSaishu")->setText(lastRow);
  QTest::mouseClick(rig.Button("startbutton"), Qt::LeftButton);

  QCOMPARE(answerer.Texts(), messages);
  QVERIFY(looks > 0);
  QVERIFY(rig.browser.attachedUrls.size() <= 1);
  // The boxes are read before the workbook is attached.
  QCOMPARE(rig.workbook.attaches, textFile.isEmpty() || lastRow == "x" ? 0 : 1);
  QVERIFY(rig.Button("startbutton")->isEnabled() && rig.Button("startbutton2")->isEnabled());
  QVERIFY(!rig.window.RunActive());
}

void RunTest::closeDuringRun_data() {
  QTest::addColumn<int>("closeAtWait");
  QTest::addColumn<int>("lastWorked");
  QTest::addColumn<int>("sounds");
  QTest::newRow("during the second row") << 2 << 3 << 0;
  QTest::newRow("during the last row") << 3 << 4 << 1;
}

// Closing asks the run to stop: the row being worked is finished, no further message is shown,
// and the window closes once the run has ended.
void RunTest::closeDuringRun() {
  QFETCH(int, closeAtWait);
  QFETCH(int, lastWorked);
  QFETCH(int, sounds);
  Rig rig;
  QVERIFY(rig.Show());
  MessageAnswerer answerer;
  int waits = 0;
  bool openAfterClose = false;
  rig.browser.duringWait = [&] {
    if (++waits != closeAtWait) return;
    QTimer::singleShot(0, &rig.window, [&] { rig.window.close(); });
    rig.window.ProcessEvents();
    openAfterClose = rig.window.isVisible();
  };
  rig.Run("startbutton", "2", "4");

  QVERIFY(openAfterClose);
  QVERIFY(!rig.window.isVisible());
  QCOMPARE(answerer.Texts(), QStringList{kReady});
  QCOMPARE(rig.Keywords(), Kw(2, lastWorked));
  QCOMPARE(rig.workbook.At(lastWorked, 2), CellValue::Number(0));
  QCOMPARE(rig.workbook.At(lastWorked + 1, 2), CellValue());
  QCOMPARE(rig.sound.played.size(), size_t(sounds));

  // Shown again, the window is its usual self.
  QVERIFY(rig.Show());
  QCOMPARE(rig.window.ShowMessage(u"x", MessageButtons::OkCancel), true);
  QCOMPARE(answerer.Texts().size(), 2);
}

// Closing asked before the row loop (a link passing over events while it attaches): the ready
// prompt counts as cancelled, so no row is worked and nothing is shown.
void RunTest::closeBeforeRows() {
  Rig rig;
  QVERIFY(rig.Show());
  MessageAnswerer answerer;
  rig.browser.fail = [&](const char* step) {
    if (std::string(step) != "attach") return;
    QTimer::singleShot(0, &rig.window, [&] { rig.window.close(); });
    rig.window.ProcessEvents();
  };
  rig.Run("startbutton2", "2", "4");
  QVERIFY(!rig.window.isVisible());
  QVERIFY(answerer.seen.empty());
  QCOMPARE(rig.browser.attachedUrls.size(), size_t(1));
  QVERIFY(rig.browser.submissions.empty());
  QVERIFY(rig.sound.played.empty());
}

void RunTest::closeWithoutRun() {
  Rig rig;
  QVERIFY(rig.Show());
  QVERIFY(rig.window.close());
  QVERIFY(!rig.window.isVisible());
}

// The title carries the progress while the run works, for the taskbar, and comes back after.
void RunTest::progressInTheTitle() {
  Rig rig;
  QVERIFY(rig.Show());
  MessageAnswerer answerer;
  QStringList titles, lines;
  rig.browser.duringWait = [&] {
    titles << rig.window.windowTitle();
    lines << rig.Label("Label1")->text();
  };
  rig.Run("startbutton", "2", "4");
  QCOMPARE(titles, QStringList({"0/3行 - Pelmora", "1/3行 - Pelmora", "2/3行 - Pelmora"}));
  QCOMPARE(lines.value(0), QStringLiteral("2行目を取得中（3行中0行完了）"));
  QVERIFY2(lines.value(2).startsWith(QStringLiteral("4行目を取得中（3行中2行完了・残り約")),
           qPrintable(lines.value(2)));
  QCOMPARE(rig.window.windowTitle(), QStringLiteral("Pelmora"));
}

// Stop during a long pace ends the run at once, not when the pace is over; the countdown stands
// in the status line meanwhile.
void RunTest::stopDuringThePace() {
  Rig rig;
  QVERIFY(rig.Show());
  MessageAnswerer answerer;
  rig.Edit("TextWait")->setText(QStringLiteral("３０"));
  QString countdown;
  QTimer stopper;
  stopper.setSingleShot(true);
  connect(&stopper, &QTimer::timeout, &rig.window, [&] {
    countdown = rig.Label("Label1")->text();
    QTest::mouseClick(rig.Button("CommandStop"), Qt::LeftButton);
  });
  rig.browser.duringWait = [&] { stopper.start(300); };
  QElapsedTimer clock;
  clock.start();
  rig.Run("startbutton", "2", "4");
  QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
  QCOMPARE(countdown, QStringLiteral("3行目の検索まであと30秒（3行中1行完了）"));
  QCOMPARE(rig.Keywords(), Kw(2, 2));
  QCOMPARE(answerer.Texts(), QStringList({kReady, kCancelled}));
  QCOMPARE(rig.Edit("TextKaisi")->text(), QStringLiteral("3"));
  QCOMPARE(rig.Label("Label1")->text(), Q(messages::EndedAt(3)));
}

void RunTest::paceRemembered() {
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("pelmora.ini"));
  fakes::FakeWorkbook workbook;
  fakes::FakeBrowser browser;
  fakes::FakeSound sound;
  FakeOpener opener;
  FakeLauncher launcher;
  {
    MainWindow first({workbook, browser, opener, launcher, sound}, TestSettings(ini));
    QCOMPARE(first.findChild<QLineEdit*>("TextWait")->text(), QStringLiteral("0"));
    first.findChild<QLineEdit*>("TextWait")->setText(QStringLiteral("12"));
  }
  MainWindow second({workbook, browser, opener, launcher, sound}, TestSettings(ini));
  QCOMPARE(second.findChild<QLineEdit*>("TextWait")->text(), QStringLiteral("12"));
}

}  // namespace pelmora::apptest

using pelmora::apptest::RunTest;
PELMORA_APP_TEST(RunTest);

#include "run_test.moc"
