// Qt's own texts (the file chooser, the standard buttons) in the user's language.
#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace pelmora {

// Where Qt's translations are looked for: the folder this Qt was built to read them from.
QString QtTranslationsFolder();

// Installs Qt's translation for the locale in app; the file loaded, or an empty text when there
// is none (English needs none; another language without one warns on the log, naming the
// folder, since its dialogs then speak English). The category "pelmora.translations" logs the
// file loaded at the info level.
QString LoadQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale());

}  // namespace pelmora
