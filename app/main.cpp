// Pelmora: the window composed with the real workbook, browser and sound links.
#include <signal.h>

#include <QApplication>

#include "app/canberra_sound.h"
#include "app/front_door.h"
#include "app/guide.h"
#include "app/in_sight.h"
#include "app/link_relay.h"
#include "app/look.h"
#include "app/main_window.h"
#include "app/translations.h"
#include "links/browser.h"
#include "links/profile.h"
#include "links/workbook.h"
#include "scrape/settings.h"

int main(int argc, char** argv) {
  // A write to a pipe whose reader died (the browser's, the office's) must fail with EPIPE, not
  // end Pelmora.
  signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  app.setFont(pelmora::JapaneseUiFont());  // the message boxes and the open dialog too
  app.setWindowIcon(pelmora::PelmoraIcon());
  pelmora::LoadQtTranslations(app);

  // The menu entry's action: the users' guide in the desktop's browser, and nothing else.
  if (app.arguments().contains(QStringLiteral("--guide"))) {
    return pelmora::OpenGuide(pelmora::ShippedGuideFile()) ? 0 : 1;
  }

  // Started again (the menu entry clicked twice): the running window comes to the front.
  pelmora::FrontDoor door(pelmora::DefaultDoorFolder());
  if (door.HandOver()) return 0;

  // The links take the window's status label and event pass when they are built, the window
  // takes the links: the relay stands in for the window until it exists.
  pelmora::LinkRelay relay;
  pelmora::MainWindow* shown = nullptr;

  pelmora::BrowserSettings browserSettings;
  browserSettings.profileDir = pelmora::DefaultProfileDir();
  browserSettings.pageLoadLimit = pelmora::settings::kPageLoadLimit;
  browserSettings.neighbour = pelmora::KeepInSight([&shown] { return shown; });
  pelmora::BrowserLink browser(browserSettings, relay, relay);

  pelmora::WorkbookSettings workbookSettings;
  workbookSettings.pipeName = pelmora::DefaultPipeName();
  workbookSettings.callLimit = pelmora::settings::kOfficeCallLimit;
  pelmora::WorkbookLink workbook(workbookSettings, relay);

  pelmora::CanberraSound sound;
  int status = 0;
  {
    pelmora::MainWindow window({workbook, browser, workbook, browser, sound},
                               pelmora::ShippedWindowSettings());
    relay.Attach(&window);
    shown = &window;
    QObject::connect(&door, &pelmora::FrontDoor::showAsked, &window, [&window] {
      window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
      window.show();
      window.raise();
      window.activateWindow();
    });
    window.show();
    status = app.exec();
    // The links outlive the window; nothing they do while shutting down may reach it.
    relay.Attach(nullptr);
    shown = nullptr;
  }
  return status;
}
