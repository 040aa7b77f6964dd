// The program's one window: its controls, their handlers and what a run needs of the window.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "scrape/ports.h"
#include "scrape/types.h"

class QLabel;
class QLineEdit;
class QPushButton;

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

  const RunState& State() const { return state_; }
  bool RunActive() const { return runActive_; }

  std::u16string TextFile() override;
  std::u16string TextKaisi() override;
  std::u16string TextSaishu() override;
  void SetLabel1(const std::u16string& text) override;
  // Once closing was asked during a run, shows nothing and answers Cancel.
  bool ShowMessage(const std::u16string& text, MessageButtons buttons) override;
  void ProcessEvents() override;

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
  void SetLinkColour(const QColor& colour);

  WindowLinks links_;
  WindowSettings settings_;
  FileChooser chooser_;
  RunState state_;
  bool runActive_ = false;
  bool closeAsked_ = false;

  QPushButton* startbutton2_ = nullptr;
  QPushButton* commandStop_ = nullptr;
  QLineEdit* textKaisi_ = nullptr;
  FileDropEdit* textFile_ = nullptr;
  QPushButton* commandopen_ = nullptr;
  QPushButton* startbutton_ = nullptr;
  QLineEdit* textSaishu_ = nullptr;
  QLabel* label7_ = nullptr;
  ClickLabel* label6_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label3_ = nullptr;
  QLabel* label2_ = nullptr;
};

}  // namespace pelmora
