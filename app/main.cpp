// Pelmora: the window composed with the real workbook, browser and sound links.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <string>

#include "app/canberra_sound.h"
#include "app/link_relay.h"
#include "app/look.h"
#include "app/main_window.h"
#include "links/browser.h"
#include "links/workbook.h"
#include "scrape/settings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setFont(pelmora::JapaneseUiFont());
  app.setWindowIcon(pelmora::PelmoraIcon());

  // The links take the window's status label and event pass at construction, the window takes
  // the links: the relay stands in for the window until it exists.
  pelmora::LinkRelay relay;

  pelmora::BrowserSettings browserSettings;
  browserSettings.profileDir =
      QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
          .filePath(QStringLiteral("pelmora/chromium"))
          .toStdString();
  browserSettings.pageLoadLimit = pelmora::settings::kPageLoadLimit;
  pelmora::BrowserLink browser(browserSettings, relay, relay);

  pelmora::WorkbookSettings workbookSettings;
  workbookSettings.pipeName = "pelmora-" + std::to_string(getuid());
  workbookSettings.callLimit = pelmora::settings::kOfficeCallLimit;
  pelmora::WorkbookLink workbook(workbookSettings, relay);

  pelmora::CanberraSound sound;
  int status = 0;
  {
    pelmora::MainWindow window({workbook, browser, workbook, browser, sound},
                               pelmora::ShippedWindowSettings());
    relay.Attach(&window);
    window.show();
    status = app.exec();
    relay.Attach(nullptr);
  }
  return status;
}
