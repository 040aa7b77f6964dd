// The users' guide as a web page (README.ja.md made into HTML when Pelmora is built), opened in
// the desktop's browser by the help key and by the menu entry's action.
#pragma once

#include <QString>

namespace pelmora {

// Where the guide stands beside the program: share/doc/pelmora under the folder above the
// program's own, as installed (/usr/bin/pelmora, /usr/share/doc/pelmora) and as built.
QString ShippedGuideFile();

// Hands the file to the desktop's opener; false when none took it.
bool OpenGuide(const QString& file);

}  // namespace pelmora
