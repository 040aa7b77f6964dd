// Where a run's browser window goes beside the program's window.
#include "app/placement.h"

#include "app_test.h"

namespace pelmora::apptest {

class PlacementTest : public QObject {
  Q_OBJECT
 private slots:
  void besideBox_data();
  void besideBox();
};

void PlacementTest::besideBox_data() {
  QTest::addColumn<QRect>("frame");
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<QRect>("box");
  const QSize browser(700, 550);
  const QRect laptop(0, 0, 1280, 800);
  QTest::newRow("room to the right")
      << QRect(40, 80, 430, 370) << laptop << QRect(QPoint(478, 80), browser);
  QTest::newRow("room to the left only")
      << QRect(800, 80, 430, 370) << laptop << QRect(QPoint(92, 80), browser);
  QTest::newRow("just room to the right")
      << QRect(0, 0, 572, 370) << laptop << QRect(QPoint(580, 0), browser);
  // Centred: neither side has 708 pixels; at the edge of the wider side, overlapping least.
  QTest::newRow("centred") << QRect(425, 215, 430, 370) << laptop
                           << QRect(QPoint(580, 215), browser);
  QTest::newRow("left of centre") << QRect(400, 215, 430, 370) << laptop
                                  << QRect(QPoint(580, 215), browser);
  QTest::newRow("right of centre")
      << QRect(460, 215, 430, 370) << laptop << QRect(QPoint(0, 215), browser);
  QTest::newRow("low on the screen: moved up")
      << QRect(40, 600, 430, 370) << laptop << QRect(QPoint(478, 250), browser);
  QTest::newRow("above the screen's top: moved down")
      << QRect(40, -30, 430, 370) << laptop << QRect(QPoint(478, 0), browser);
  // A second screen to the right of a first one, with a panel at its top.
  QTest::newRow("second screen") << QRect(1960, 400, 430, 370) << QRect(1920, 32, 1280, 1000)
                                 << QRect(QPoint(2398, 400), browser);
  QTest::newRow("screen smaller than the browser")
      << QRect(0, 0, 430, 370) << QRect(0, 0, 640, 480) << QRect(QPoint(0, 0), browser);
}

void PlacementTest::besideBox() {
  QFETCH(QRect, frame);
  QFETCH(QRect, screen);
  QFETCH(QRect, box);
  QCOMPARE(BesideBox(frame, screen, QSize(700, 550)), box);
}

PELMORA_APP_TEST(PlacementTest);

}  // namespace pelmora::apptest

#include "placement_test.moc"
