/*
 * Builds the guide's path from the program's own folder and hands a path to the desktop as a file
 * URL.
 */
#include "app/guide.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace pelmora {

QString ShippedGuideFile() {
  // The ".." is folded as text; whether the file exists isn't checked.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/../share/doc/pelmora/README.ja.html"));
}

bool OpenGuide(const QString& file) { return QDesktopServices::openUrl(QUrl::fromLocalFile(file)); }

}  // namespace pelmora
