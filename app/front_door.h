// One Pelmora per user: a second start brings the running window to the front and ends, since
// two windows would share one browser profile and one office.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace pelmora {

class FrontDoor : public QObject {
  Q_OBJECT
 public:
  // folder: where the door's socket lives; it must be the user's own, closed to everyone else
  // (the runtime folder). The door does nothing in any other folder.
  explicit FrontDoor(QString folder, QObject* parent = nullptr);

  // True when another start of Pelmora runs and was asked to show its window: this start ends.
  // Otherwise this start becomes the one that later starts ask.
  bool HandOver();

  // The socket's path; empty while the folder is refused.
  QString SocketPath() const;

 signals:
  void showAsked();

 private:
  void Answer();

  QString folder_;
  bool folderOk_ = false;
  QLocalServer server_;
};

// The folder the shipped program uses: the user's runtime folder.
QString DefaultDoorFolder();

}  // namespace pelmora
