#include "app/front_door.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace pelmora {

namespace {

Q_LOGGING_CATEGORY(lcDoor, "pelmora.door", QtWarningMsg)

constexpr char kShow[] = "show\n";
constexpr char kShown[] = "shown\n";
constexpr int kConnectWait = 1000;  // ms
constexpr int kAnswerWait = 3000;   // ms; a window in a run answers at its next event pass
constexpr int kLockWait = 5000;     // ms

// A folder only this user can enter: owned by them, a real folder, no rights for others.
bool OwnClosedFolder(const QString& folder) {
  struct stat st {};
  if (folder.isEmpty() || lstat(QFile::encodeName(folder).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

FrontDoor::FrontDoor(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), folderOk_(OwnClosedFolder(folder_)) {
  if (!folderOk_) {
    qCWarning(lcDoor, "%s is not a folder of this user's alone: a second start opens a window "
                      "of its own",
              qUtf8Printable(folder_));
  }
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] { Answer(); });
}

QString FrontDoor::SocketPath() const {
  return folderOk_ ? QDir(folder_).filePath(QStringLiteral("pelmora-window")) : QString();
}

bool FrontDoor::HandOver() {
  if (!folderOk_) return false;
  const QString path = SocketPath();
  // Two starts at once: the first to hold the lock listens, the other then finds it.
  QLockFile lock(QDir(folder_).filePath(QStringLiteral("pelmora-window.lock")));
  if (!lock.tryLock(kLockWait)) qCWarning(lcDoor, "the start lock stays taken; going on");

  QLocalSocket socket;
  socket.connectToServer(path);
  if (socket.waitForConnected(kConnectWait)) {
    socket.write(kShow);
    socket.waitForBytesWritten(kConnectWait);
    // Handed over even without an answer: the window is there, only busy.
    if (!socket.waitForReadyRead(kAnswerWait)) qCInfo(lcDoor, "the running window did not answer");
    return true;
  }
  // Nobody answers: what is left is a socket of an ended start.
  QLocalServer::removeServer(path);
  if (!server_.listen(path)) {
    qCWarning(lcDoor, "cannot listen at %s: %s", qUtf8Printable(path),
              qUtf8Printable(server_.errorString()));
  }
  return false;
}

void FrontDoor::Answer() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) return;
      const QByteArray line = socket->readLine(64);
      if (line == kShow) {
        socket->write(kShown);
        emit showAsked();
      }
      socket->disconnectFromServer();
    });
  }
}

QString DefaultDoorFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

}  // namespace pelmora
