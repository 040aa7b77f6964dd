// The program's one window: its controls, their handlers and what a run needs of the window.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "scrape/ports.h"
#include "scrape/types.h"

class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

namespace pelmora {

class ClickLabel;
class FileDropEdit;

// What the window's handlers use besides the window itself.
struct WindowLinks {
  WorkbookOps& workbook;
  BrowserOps& browser;
  WorkbookOpener& opener;
  BrowserLauncher& launcher;
  Sound& sound;
};

struct WindowSettings {
  RunSettings run;
  std::u16string makerPageUrl;
  std::u16string makerStoreUrl;
  // Where the window remembers what the user set (the pace) from one start to the next; empty:
  // the user's own settings file.
  std::u16string settingsFile;
  // The users' guide that the help key opens.
  std::u16string guideFile{};
};

// The fixed values of the shipped program.
WindowSettings ShippedWindowSettings();

// The file command's chooser: the full path chosen, or an empty text when the user cancelled.
using FileChooser = std::function<QString(QWidget* parent)>;

class MainWindow : public QWidget, public RunWindow {
  Q_OBJECT
 public:
  MainWindow(WindowLinks links, WindowSettings settings, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Replaces the open dialog, e.g. in tests.
  void SetFileChooser(FileChooser chooser);

  // Where a run's browser window of this size is to stand so that this window stays in sight
  // (app/placement.h); none while this window is not shown.
  std::optional<QRect> PlaceBrowserWindow(const QSize& size) const;
  // A run's browser window has come to the front at box: where it overlaps this window, this
  // window comes back over it, without taking the keyboard from whoever has it.
  void ComeBackOver(const QRect& box);

  const RunState& State() const { return state_; }
  bool RunActive() const { return runActive_; }

  std::u16string WorkbookPathText() override;
  std::u16string FirstRowText() override;
  std::u16string LastRowText() override;
  std::u16string PaceText() override;
  void SetFirstRowText(const std::u16string& text) override;
  void SetTitleProgress(const std::u16string& text) override;
  void SetStatus(const std::u16string& text) override;
  // Once closing was asked during a run, shows nothing and answers Cancel.
  bool ShowMessage(const std::u16string& text, MessageButtons buttons) override;
  void ProcessEvents() override;
  // Stop and closing the window end the wait at once.
  void WaitPassingEvents(std::chrono::milliseconds span) override;
  std::chrono::steady_clock::time_point Now() override;

 protected:
  // During a run: asks the run to stop and closes once it has ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void StartRun(ScrapeMode mode);
  void StopRun();
  void ChooseWorkbook();
  void TakeDroppedFile(const QString& path);
  void OpenMakerPage();
  void OpenUsersGuide();
  void SetLinkColour(const QColor& colour);
  // Raises this window where the run's browser window, as last seen, overlaps it.
  void RaiseOverBrowser();

  WindowLinks links_;
  WindowSettings settings_;
  FileChooser chooser_;
  RunState state_;
  bool runActive_ = false;
  bool closeAsked_ = false;
  std::unique_ptr<QSettings> remembered_;
  QEventLoop* wait_ = nullptr;       // the run's wait in progress
  std::optional<QRect> browserBox_;  // where a run's browser window last came to the front

  QPushButton* soldButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QLineEdit* firstRowEdit_ = nullptr;
  FileDropEdit* workbookPathEdit_ = nullptr;
  QPushButton* chooseFileButton_ = nullptr;
  QPushButton* listingButton_ = nullptr;
  QLineEdit* lastRowEdit_ = nullptr;
  QLabel* fileCaption_ = nullptr;
  ClickLabel* makerLink_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QLabel* lastRowCaption_ = nullptr;
  QLabel* firstRowCaption_ = nullptr;
  QLabel* paceCaption_ = nullptr;
  QLineEdit* paceEdit_ = nullptr;
  QLabel* secondsCaption_ = nullptr;
};

}  // namespace pelmora
