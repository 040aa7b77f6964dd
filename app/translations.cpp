/*
 * Finds and installs Qt's own translation at run time, handing back the loaded file's path so that
 * the caller can tell success from an empty result.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

namespace pelmora {

namespace {
Q_LOGGING_CATEGORY(lcTranslations, "pelmora.translations", QtWarningMsg)
}  // namespace

QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QString LoadQtTranslations(QCoreApplication& app, const QLocale& locale) {
  // The application, as parent, owns the translator: installing does not take ownership, and the
  // texts are needed for as long as it stays installed.
  auto* translator = new QTranslator(&app);
  // qtbase holds the widgets' texts; the locale's languages are tried in the user's order.
  if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QtTranslationsFolder()) &&
      QCoreApplication::installTranslator(translator)) {
    qCInfo(lcTranslations, "loaded %s", qUtf8Printable(translator->filePath()));
    return translator->filePath();
  }
  // Reached when either loading or installing failed; without this the unused translator would
  // stay until the application ends.
  delete translator;
  if (locale.language() != QLocale::English && locale.language() != QLocale::C) {
    qCWarning(lcTranslations, "no Qt translation for %s in %s: dialogs stay in English",
              qUtf8Printable(locale.name()), qUtf8Printable(QtTranslationsFolder()));
  }
  return {};
}

}  // namespace pelmora
