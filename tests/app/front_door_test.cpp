// Started twice: the second start hands over to the first, whose window is asked to show; a
// socket left by an ended start is taken over; folders open to others are never used.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <chrono>
#include <future>

#include "app/front_door.h"
#include "app_test.h"
#include "tests/support/temp_folder.h"

namespace pelmora::apptest {

namespace {

// Another start of the program: its own door, on a thread of its own, as a second process
// would knock while the first one's thread goes on with its events.
std::future<bool> StartAgain(const QString& folder) {
  return std::async(std::launch::async, [folder] { return FrontDoor(folder).HandOver(); });
}

// Waits for it, passing events meanwhile so the first start can answer.
bool Outcome(std::future<bool>& second) {
  static_cast<void>(QTest::qWaitFor(
      [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      10000));
  return second.get();
}

// A socket file that nobody listens at, as a start that crashed leaves it.
bool LeaveDeadSocket(const QString& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  if (fd < 0 || size_t(name.size()) >= sizeof(address.sun_path)) return false;
  memcpy(address.sun_path, name.constData(), size_t(name.size()));
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return bound && QFileInfo::exists(path);
}

}  // namespace

class FrontDoorTest : public QObject {
  Q_OBJECT
 private slots:
  void secondStartHandsOver();
  void deadSocketTakenOver();
  void refusedFolders_data();
  void refusedFolders();
};

// The first start keeps the door; each later one is answered and ends, and the first is asked to
// show its window each time; once the first has ended, the next start keeps the door itself.
void FrontDoorTest::secondStartHandsOver() {
  const pelmora::testing::TempFolder folder("door");
  const QString dir = QString::fromStdString(folder.path().string());
  {
    FrontDoor first(dir);
    QSignalSpy asked(&first, &FrontDoor::showAsked);
    QVERIFY(!first.HandOver());
    for (int start = 1; start <= 2; ++start) {
      const auto began = std::chrono::steady_clock::now();
      std::future<bool> second = StartAgain(dir);
      QVERIFY(Outcome(second));
      QCOMPARE(asked.count(), start);
      // Answered, not left to its time-out.
      QVERIFY(std::chrono::steady_clock::now() - began < std::chrono::seconds(2));
    }
    // Only this user may knock.
    QCOMPARE(QFileInfo(first.SocketPath()).permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
  }
  FrontDoor next(dir);
  QVERIFY(!next.HandOver());
  std::future<bool> later = StartAgain(dir);
  QVERIFY(Outcome(later));
}

void FrontDoorTest::deadSocketTakenOver() {
  const pelmora::testing::TempFolder folder("door");
  const QString dir = QString::fromStdString(folder.path().string());
  FrontDoor first(dir);
  QVERIFY(LeaveDeadSocket(first.SocketPath()));
  QSignalSpy asked(&first, &FrontDoor::showAsked);
  QVERIFY(!first.HandOver());
  std::future<bool> second = StartAgain(dir);
  QVERIFY(Outcome(second));
  QCOMPARE(asked.count(), 1);
}

void FrontDoorTest::refusedFolders_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("open to the group") << "0750";
  QTest::newRow("open to all") << "0777";
  QTest::newRow("a link to the user's own folder") << "link";
  QTest::newRow("missing") << "missing";
  QTest::newRow("none") << "";
}

// A folder that others can reach, or that a link stands in for, is never knocked at or listened
// in: the start keeps its own window.
void FrontDoorTest::refusedFolders() {
  QFETCH(QString, kind);
  const pelmora::testing::TempFolder folder("door");
  const QString base = QString::fromStdString(folder.path().string());
  QString dir = QDir(base).filePath("door");
  if (kind == "0750" || kind == "0777") {
    QVERIFY(QDir(base).mkdir("door"));
    QVERIFY(chmod(QFile::encodeName(dir).constData(), kind.toUInt(nullptr, 8)) == 0);
  } else if (kind == "link") {
    QVERIFY(QDir(base).mkdir("own"));
    QVERIFY(QFile::link(QDir(base).filePath("own"), dir));
  } else if (kind.isEmpty()) {
    dir.clear();
  }
  FrontDoor first(dir);
  QVERIFY(first.SocketPath().isEmpty());
  QVERIFY(!first.HandOver());
  std::future<bool> second = StartAgain(dir);
  QVERIFY(!Outcome(second));
  if (!dir.isEmpty() && QFileInfo(dir).isDir()) {
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList());
  }
}

}  // namespace pelmora::apptest

using pelmora::apptest::FrontDoorTest;
PELMORA_APP_TEST(FrontDoorTest);

#include "front_door_test.moc"
