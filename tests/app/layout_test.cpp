// The window as it opens: controls, layout, texts, tooltips, focus, look; nothing done at start.
#include <QFontInfo>
#include <QImage>
#include <QSet>

#include "app/look.h"
#include "app_test.h"

namespace pelmora::apptest {

// Compares a freshly built window with fixed expectations, from single controls to the painted
// pixels. The table checks each control by itself, and the other slots check what depends on
// several at once: stacking, the Tab cycle and the drawing. The tests that need focus or painting
// show the window first, and the last one makes sure that showing it sets nothing in motion.
class LayoutTest : public QObject {
  Q_OBJECT
 private slots:
  void controls_data();
  void controls();
  void window();
  void stacking();
  void focusOrder();
  void drawing();
  void nothingAtStart();
};

void LayoutTest::controls_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QRect>("box");  // pixels: twips / 15
  QTest::addColumn<QString>("tip");
  QTest::addColumn<int>("align");  // horizontal alignment of the text
  const QString none;
  const int left = Qt::AlignLeft, right = Qt::AlignRight;
  QTest::newRow("startbutton2") << "QPushButton" << QStringLiteral("落札データ取得")
                                << QRect(240, 24, 97, 41) << none << 0;
  QTest::newRow("CommandStop") << "QPushButton" << QStringLiteral("停止") << QRect(344, 24, 73, 41)
                               << QStringLiteral("データ取得を停止します") << 0;
  QTest::newRow("TextKaisi") << "QLineEdit"
                             << "2" << QRect(264, 168, 81, 19) << none << right;
  QTest::newRow("TextFile") << "QLineEdit"
                            << "" << QRect(80, 88, 337, 18)
                            << QStringLiteral("ここにドラッグ＆ドロップ可能") << left;
  QTest::newRow("Commandopen") << "QPushButton" << QStringLiteral("ファイルを指定")
                               << QRect(8, 24, 113, 41)
                               << QStringLiteral("Excelファイルを指定してください") << 0;
  QTest::newRow("startbutton") << "QPushButton" << QStringLiteral("出品中データ取得")
                               << QRect(128, 24, 105, 41) << QStringLiteral("データ取得開始") << 0;
  QTest::newRow("TextSaishu") << "QLineEdit"
                              << "11" << QRect(264, 200, 81, 21) << none << right;
  QTest::newRow("Label7") << "QLabel" << QStringLiteral("Excelﾌｧｲﾙ:") << QRect(16, 88, 65, 17)
                          << none << left;
  QTest::newRow("Label6") << "QLabel"
                          << "Quorvane" << QRect(296, 280, 73, 17) << "http://127.0.0.1:9/store"
                          << left;
  QTest::newRow("Line2") << "QWidget" << none << QRect(8, 272, 409, 1) << none << 0;
  QTest::newRow("Line1") << "QWidget" << none << QRect(8, 136, 409, 1) << none << 0;
  QTest::newRow("Shape2") << "QWidget" << none << QRect(208, 160, 145, 65) << none << 0;
  // Across the window: the progress and the time left take more room than a row number.
  QTest::newRow("Label1") << "QLabel" << none << QRect(16, 240, 400, 25) << none << left;
  QTest::newRow("Label8") << "QLabel" << QStringLiteral("待ち時間：") << QRect(16, 168, 73, 25)
                          << none << left;
  QTest::newRow("TextWait") << "QLineEdit"
                            << "0" << QRect(88, 168, 49, 19) << QStringLiteral("行と行の間に待つ秒数")
                            << right;
  QTest::newRow("Label9") << "QLabel" << QStringLiteral("秒") << QRect(142, 168, 25, 25) << none
                          << left;
  QTest::newRow("Label3") << "QLabel" << QStringLiteral("最終行：") << QRect(216, 200, 65, 25)
                          << none << left;
  QTest::newRow("Label2") << "QLabel" << QStringLiteral("開始行：") << QRect(216, 168, 65, 25)
                          << none << left;
}

void LayoutTest::controls() {
  QFETCH(QString, kind);
  QFETCH(QString, text);
  QFETCH(QRect, box);
  QFETCH(QString, tip);
  QFETCH(int, align);
  Rig rig;
  QWidget* control = rig.Find(QTest::currentDataTag());
  QVERIFY(control->inherits(kind.toLatin1().constData()));
  QCOMPARE(control->geometry(), box);
  QCOMPARE(control->toolTip(), tip);
  QVERIFY(control->isEnabled());
  if (control->objectName() == "Label6") {
    QCOMPARE(control->cursor().shape(), Qt::WhatsThisCursor);
  } else if (!control->inherits("QLineEdit")) {
    QCOMPARE(control->cursor().shape(), Qt::ArrowCursor);
  }
  const int horizontal = Qt::AlignHorizontal_Mask;
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    QCOMPARE(button->text(), text);
    QVERIFY(!button->isDefault() && !button->autoDefault());
    QVERIFY(!button->text().contains('&'));
    QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    QCOMPARE(edit->text(), text);
    QCOMPARE(int(edit->alignment() & horizontal), align);
    QCOMPARE(edit->maxLength(), QLineEdit().maxLength());  // no limit of its own
    QVERIFY(!edit->isReadOnly());
    QCOMPARE(edit->acceptDrops(), control->objectName() == "TextFile");
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    QCOMPARE(label->text(), text);
    QCOMPARE(int(label->alignment() & horizontal), align);
    // The link is reached by Tab as well; a click never moves the focus to it.
    QCOMPARE(label->focusPolicy(), control->objectName() == "Label6" ? Qt::TabFocus : Qt::NoFocus);
  } else {
    QCOMPARE(control->focusPolicy(), Qt::NoFocus);
    QVERIFY(control->testAttribute(Qt::WA_TransparentForMouseEvents));
  }
}

void LayoutTest::window() {
  Rig rig;
  MainWindow& w = rig.window;
  QCOMPARE(w.objectName(), QStringLiteral("ヤフオク"));
  QCOMPARE(w.windowTitle(), QStringLiteral("Pelmora"));
  QCOMPARE(w.minimumSize(), QSize(428, 347));
  QCOMPARE(w.maximumSize(), QSize(428, 347));
  QVERIFY(rig.Show());
  QCOMPARE(w.size(), QSize(428, 347));
  // Eighteen controls, every one named.
  QSet<QString> names;
  for (QWidget* child : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    names << child->objectName();
  }
  QCOMPARE(names.size(), 18);
  QVERIFY(!names.contains(QString()));

  // The Japanese UI font, as resolved on this machine; the link blue.
  QCOMPARE(w.font().families().value(0), QStringLiteral("Noto Sans CJK JP"));
  QCOMPARE(w.font().pointSize(), 9);
  for (const char* name : {"Label2", "startbutton", "TextFile"}) {
    QCOMPARE(QFontInfo(rig.Find(name)->font()).family(), QStringLiteral("Noto Sans CJK JP"));
  }
  QCOMPARE(rig.Label("Label6")->palette().color(QPalette::WindowText), QColor(0, 0, 255));

  // Its own icon: 32 x 32, at most 256 colours, and a picture rather than a flat tile.
  QVERIFY(w.windowIcon().availableSizes().contains(QSize(32, 32)));
  const QImage icon = PelmoraIconImage();
  QCOMPARE(icon.size(), QSize(32, 32));
  QSet<QRgb> colours;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) colours << icon.pixel(x, y);
  }
  QVERIFY2(colours.size() > 3 && colours.size() <= 256,
           qPrintable(QString::number(colours.size())));
}

// Where a text box overlaps a label, the box is on top and takes the click.
void LayoutTest::stacking() {
  Rig rig;
  QCOMPARE(rig.window.childAt(80, 95), rig.Find("TextFile"));     // Label7 ends at 80
  QCOMPARE(rig.window.childAt(270, 175), rig.Find("TextKaisi"));  // Label2 reaches to 280
  QCOMPARE(rig.window.childAt(270, 210), rig.Find("TextSaishu"));
  QCOMPARE(rig.window.childAt(220, 175), rig.Find("Label2"));  // inside the outline
  QCOMPARE(rig.window.childAt(300, 285), rig.Find("Label6"));
  QCOMPARE(rig.window.childAt(90, 175), rig.Find("TextWait"));  // Label8 reaches to 89
}

void LayoutTest::focusOrder() {
  Rig rig;
  QVERIFY(rig.Show());
  QCOMPARE(QApplication::focusWidget(), rig.Find("Commandopen"));
  QCOMPARE(FocusCycle(rig), ExpectedFocusCycle(rig));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  QCOMPARE(QApplication::focusWidget(), rig.Find("Label6"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  QCOMPARE(QApplication::focusWidget(), rig.Find("CommandStop"));
}

// The lines and the outline are drawn in their system colours, one pixel wide; the picture is
// kept for the documentation.
void LayoutTest::drawing() {
  Rig rig;
  QVERIFY(rig.Show());
  const QImage shot = rig.window.grab().toImage();
  // The platform's name is part of the file name, so runs on different platforms keep separate
  // pictures.
  const QString file =
      QStringLiteral(PELMORA_SHOT_DIR "/window-%1.png").arg(QGuiApplication::platformName());
  QVERIFY(shot.save(file));
  // Holds at a device pixel ratio of 1, which the pixel positions below rely on as well; a scaled
  // screen would give a larger picture.
  QCOMPARE(QImage(file).size(), QSize(428, 347));

  const QPalette palette = rig.window.palette();
  const QRgb dark = palette.color(QPalette::Dark).rgb();
  const QRgb shadow = palette.color(QPalette::Shadow).rgb();
  const QRgb background = palette.color(QPalette::Window).rgb();
  // If either colour equalled the background, the checks below could not tell a drawn line from a
  // missing one.
  QVERIFY(dark != background && shadow != background);
  const auto at = [&](int x, int y) { return shot.pixel(x, y); };
  for (int y : {136, 272}) {
    // The lines start at x 8 and are 409 wide, so 416 is their last pixel; 7 and 417 lie just
    // outside.
    for (int x : {8, 200, 416}) QCOMPARE(at(x, y), dark);
    QVERIFY(at(8, y - 1) != dark && at(8, y + 1) != dark);
    QVERIFY(at(7, y) != dark && at(417, y) != dark);
  }
  // The outline's far edges are at 208 + 145 - 1 = 352 and 160 + 65 - 1 = 224. Besides the four
  // corners, one point on the top edge and one on the left edge are sampled.
  for (QPoint corner : {QPoint(208, 160), QPoint(352, 160), QPoint(208, 224), QPoint(352, 224),
                        QPoint(280, 160), QPoint(208, 190)}) {
    QCOMPARE(at(corner.x(), corner.y()), shadow);
  }
  QCOMPARE(at(209, 161), background);  // no fill
  QVERIFY(at(353, 190) != shadow && at(280, 225) != shadow);
}

void LayoutTest::nothingAtStart() {
  Rig rig;
  QVERIFY(rig.Show());
  QCoreApplication::processEvents();
  QCOMPARE(rig.workbook.attaches, 0);
  QVERIFY(rig.browser.attachedUrls.empty());
  QVERIFY(rig.opener.paths.empty());
  QVERIFY(rig.launcher.launches.empty());
  QVERIFY(rig.sound.played.empty());
  QVERIFY(rig.Label("Label1")->text().isEmpty());
  const RunState& state = rig.window.State();
  QVERIFY(state.filePath.empty() && state.pageHtml.empty());
  QVERIFY(!state.office && !state.workbook && !state.worksheet && !state.browser);
  QCOMPARE(state.currentRow, 0);
  QVERIFY(!state.keepRunning);
  QVERIFY(!rig.window.RunActive());
}

}  // namespace pelmora::apptest

using pelmora::apptest::LayoutTest;
// Registers a factory during static initialisation, before any QApplication exists; the test
// object itself is created only when the factory is called.
PELMORA_APP_TEST(LayoutTest);

#include "layout_test.moc"
