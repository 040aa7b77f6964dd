#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTimer>

#include "app/controls.h"
#include "app/guide.h"
#include "app/look.h"
#include "app/placement.h"
#include "app/status_line.h"
#include "app/workbook_choice.h"
#include "scrape/messages.h"
#include "scrape/run.h"
#include "scrape/settings.h"

namespace pelmora {

namespace {

const QColor kLinkIdle(0, 0, 255);
const QString kTitle = QStringLiteral("Pelmora");
const QString kPaceKey = QStringLiteral("run/paceSeconds");
const QColor kLinkBusy(255, 128, 0);
// The browser asks the desktop for the front itself, and that request may reach the window
// manager after this window's own: it is made once more a little later.
constexpr std::chrono::milliseconds kRaiseAgain{300};

// Layout values are in twips, 15 to a pixel at 96 dots per inch.
constexpr int Px(int twips) { return twips / 15; }
// Each value is divided on its own: Box(3600, 360, 1455, 615) becomes x 240, y 24, width 97,
// height 41. The division drops remainders, so a value that is no multiple of 15 loses a part of a
// pixel.
constexpr QRect Box(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}
// A horizontal line, both end points drawn.
constexpr QRect HorizontalLine(int x1, int x2, int y) {
  // The + 1 takes in the end point: 120 to 6240 twips is pixel 8 to pixel 416, which is 409 pixels
  // wide.
  return QRect(Px(x1), Px(y), Px(x2) - Px(x1) + 1, 1);
}

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, const QRect& box,
                    const QString& tip) {
  auto* button = new EnterButton(caption, parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setGeometry(box);
  button->setToolTip(tip);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

// Each mode's run button; a new mode wants one of its own beside them.
QPushButton* RunButton(QWidget* parent, ScrapeMode mode) {
  switch (mode) {
    case ScrapeMode::Listing:
      return Button(parent, "startbutton", QStringLiteral("出品中データ取得"),
                    Box(1920, 360, 1575, 615), QStringLiteral("データ取得開始"));
    case ScrapeMode::Sold:
      return Button(parent, "startbutton2", QStringLiteral("落札データ取得"),
                    Box(3600, 360, 1455, 615), QString());
  }
  return nullptr;
}

template <typename Label>
Label* MakeLabel(QWidget* parent, const char* name, const QString& caption, const QRect& box) {
  auto* label = new Label(caption, parent);
  label->setObjectName(QString::fromUtf8(name));
  label->setGeometry(box);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

template <typename Edit>
Edit* MakeEdit(QWidget* parent, const char* name, const QString& text, const QRect& box,
               Qt::Alignment alignment, bool acceptsDrops) {
  auto* edit = new Edit(text, parent);
  edit->setObjectName(QString::fromUtf8(name));
  edit->setGeometry(box);
  edit->setAlignment(alignment);
  // QLineEdit takes drops by default. False keeps dropped text out of the two row boxes; true lets
  // the handlers of FileDropEdit see the drag.
  edit->setAcceptDrops(acceptsDrops);
  return edit;
}

DrawnShape* Shape(QWidget* parent, const char* name, QPalette::ColorRole role, const QRect& box) {
  auto* shape = new DrawnShape(role, parent);
  shape->setObjectName(QString::fromUtf8(name));
  shape->setGeometry(box);
  return shape;
}

}  // namespace

WindowSettings ShippedWindowSettings() {
  return {{settings::kListingSiteUrl, settings::kSoldSearchUrl, settings::kCompletionSound},
          settings::kMakerPageUrl,
          settings::kMakerStoreUrl,
          u"",
          ShippedGuideFile().toStdU16String()};
}

MainWindow::MainWindow(WindowLinks links, WindowSettings settings, QWidget* parent)
    : QWidget(parent), links_(links), settings_(std::move(settings)), chooser_(ChooseWorkbookFile) {
  setObjectName(QStringLiteral("ヤフオク"));
  setWindowTitle(kTitle);
  remembered_ = settings_.settingsFile.empty()
                    ? std::make_unique<QSettings>(QStringLiteral("Pelmora"), QStringLiteral("Pelmora"))
                    : std::make_unique<QSettings>(Q(settings_.settingsFile), QSettings::IniFormat);
  setWindowIcon(PelmoraIcon());
  setFont(JapaneseUiFont());
  setFixedSize(Px(6420), Px(5205));
  BuildControls();
  paceEdit_->setText(remembered_->value(kPaceKey, QStringLiteral("0")).toString());
  connect(paceEdit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { remembered_->setValue(kPaceKey, text); });
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
  // Created in the window's own order of controls.
  soldButton_ = RunButton(this, ScrapeMode::Sold);
  stopButton_ = Button(this, "CommandStop", QStringLiteral("停止"), Box(5160, 360, 1095, 615),
                       QStringLiteral("データ取得を停止します"));
  firstRowEdit_ = MakeEdit<QLineEdit>(this, "TextKaisi", QStringLiteral("2"),
                                      Box(3960, 2520, 1215, 285), Qt::AlignRight, false);
  // Empty until a workbook is named: a path of another platform would name nothing here.
  workbookPathEdit_ = MakeEdit<FileDropEdit>(this, "TextFile", QString(),
                                             Box(1200, 1320, 5055, 270), Qt::AlignLeft, true);
  workbookPathEdit_->setPlaceholderText(Q(messages::kFileHint));
  workbookPathEdit_->setToolTip(QStringLiteral("ここにドラッグ＆ドロップ可能"));
  chooseFileButton_ =
      Button(this, "Commandopen", QStringLiteral("ファイルを指定"), Box(120, 360, 1695, 615),
             QStringLiteral("Excelファイルを指定してください"));
  listingButton_ = RunButton(this, ScrapeMode::Listing);
  lastRowEdit_ = MakeEdit<QLineEdit>(this, "TextSaishu", QStringLiteral("11"),
                                     Box(3960, 3000, 1215, 315), Qt::AlignRight, false);
  fileCaption_ =
      MakeLabel<QLabel>(this, "Label7", QStringLiteral("Excelﾌｧｲﾙ:"), Box(240, 1320, 975, 255));
  makerLink_ =
      MakeLabel<ClickLabel>(this, "Label6", QStringLiteral("Quorvane"), Box(4440, 4200, 1095, 255));
  makerLink_->setCursor(Qt::WhatsThisCursor);
  makerLink_->setToolTip(Q(settings_.makerStoreUrl));
  SetLinkColour(kLinkIdle);
  DrawnShape* line2 = Shape(this, "Line2", QPalette::Dark, HorizontalLine(120, 6240, 4080));
  DrawnShape* line1 = Shape(this, "Line1", QPalette::Dark, HorizontalLine(120, 6240, 2040));
  DrawnShape* shape2 = Shape(this, "Shape2", QPalette::Shadow, Box(3120, 2400, 2175, 975));
  // The status line spans the window: it carries the row, the progress and the time left.
  statusLine_ = MakeLabel<StatusLine>(this, "Label1", QString(), Box(240, 3600, 6000, 375));
  lastRowCaption_ =
      MakeLabel<QLabel>(this, "Label3", QStringLiteral("最終行："), Box(3240, 3000, 975, 375));
  firstRowCaption_ =
      MakeLabel<QLabel>(this, "Label2", QStringLiteral("開始行："), Box(3240, 2520, 975, 375));
  // The pace, on the row of 開始行, in the free half of the window.
  paceCaption_ =
      MakeLabel<QLabel>(this, "Label8", QStringLiteral("待ち時間："), Box(240, 2520, 1095, 375));
  paceEdit_ = MakeEdit<QLineEdit>(this, "TextWait", QStringLiteral("0"), Box(1320, 2520, 735, 285),
                                  Qt::AlignRight, false);
  paceEdit_->setToolTip(QStringLiteral("行と行の間に待つ秒数"));
  secondsCaption_ =
      MakeLabel<QLabel>(this, "Label9", QStringLiteral("秒"), Box(2130, 2520, 375, 375));

  // Lines and the outline lie under everything; text boxes lie above the labels they overlap.
  for (QWidget* drawn : {static_cast<QWidget*>(shape2), static_cast<QWidget*>(line1),
                         static_cast<QWidget*>(line2)}) {
    drawn->lower();
  }
  for (QWidget* edit :
       {static_cast<QWidget*>(workbookPathEdit_), static_cast<QWidget*>(firstRowEdit_),
        static_cast<QWidget*>(lastRowEdit_), static_cast<QWidget*>(paceEdit_)}) {
    edit->raise();
  }

  // Tab follows the work: the file, its rows and the pace, then the runs, Stop and the link.
  QWidget* previous = nullptr;
  for (const char* name : {"Commandopen", "TextFile", "TextKaisi", "TextSaishu", "TextWait",
                           "startbutton", "startbutton2", "CommandStop", "Label6"}) {
    QWidget* control = findChild<QWidget*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly);
    if (!control) continue;
    if (previous) QWidget::setTabOrder(previous, control);
    previous = control;
  }
  chooseFileButton_->setFocus();

  connect(listingButton_, &QPushButton::clicked, this, [this] { StartRun(ScrapeMode::Listing); });
  connect(soldButton_, &QPushButton::clicked, this, [this] { StartRun(ScrapeMode::Sold); });
  connect(stopButton_, &QPushButton::clicked, this, [this] { StopRun(); });
  connect(chooseFileButton_, &QPushButton::clicked, this, [this] { ChooseWorkbook(); });
  connect(workbookPathEdit_, &FileDropEdit::fileDropped, this,
          [this](const QString& path) { TakeDroppedFile(path); });
  connect(makerLink_, &ClickLabel::clicked, this, [this] { OpenMakerPage(); });
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { OpenUsersGuide(); });
}

void MainWindow::SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

std::optional<QRect> MainWindow::PlaceBrowserWindow(const QSize& size) const {
  const QScreen* shownOn = screen();
  if (!isVisible() || !shownOn) return std::nullopt;
  return BesideBox(frameGeometry(), shownOn->availableGeometry(), size);
}

void MainWindow::ComeBackOver(const QRect& box) {
  browserBox_ = box;
  RaiseOverBrowser();
  QTimer::singleShot(kRaiseAgain, this, [this] { RaiseOverBrowser(); });
}

void MainWindow::RaiseOverBrowser() {
  if (!browserBox_ || !isVisible() || isMinimized()) return;
  // raise() restacks the window alone; activating it would take the keyboard.
  if (frameGeometry().intersects(*browserBox_)) raise();
}

std::u16string MainWindow::WorkbookPathText() { return workbookPathEdit_->text().toStdU16String(); }
std::u16string MainWindow::FirstRowText() { return firstRowEdit_->text().toStdU16String(); }
std::u16string MainWindow::LastRowText() { return lastRowEdit_->text().toStdU16String(); }

std::u16string MainWindow::PaceText() { return paceEdit_->text().toStdU16String(); }
void MainWindow::SetFirstRowText(const std::u16string& text) { firstRowEdit_->setText(Q(text)); }

void MainWindow::SetTitleProgress(const std::u16string& text) {
  // Progress first: a taskbar cuts a long title at its end.
  setWindowTitle(text.empty() ? kTitle : Q(text) + QStringLiteral(" - ") + kTitle);
}

void MainWindow::SetStatus(const std::u16string& text) {
  statusLine_->setText(Q(text));
  // Painted now: the callers often keep the thread without passing over events.
  statusLine_->repaint();
}

// Blocks in exec(), which runs its own event loop, until the user answers. True means OK was the
// button clicked.
bool MainWindow::ShowMessage(const std::u16string& text, MessageButtons buttons) {
  if (closeAsked_) return false;
  QMessageBox box(this);
  box.setWindowTitle(QStringLiteral("Pelmora"));
  box.setIcon(QMessageBox::NoIcon);
  // Keeps Qt from guessing the format, which could read a text with angle brackets as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(Q(text));
  box.setFont(font());
  box.setWindowModality(Qt::ApplicationModal);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  ok->setIcon(QIcon());
  box.setDefaultButton(ok);
  if (buttons == MessageButtons::OkCancel) {
    QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    cancel->setIcon(QIcon());
    box.setEscapeButton(cancel);  // Esc and closing the box answer Cancel
  } else {
    // With OK alone, Esc counts as OK too, so the result is true either way.
    box.setEscapeButton(ok);
  }
  box.exec();
  return box.clickedButton() == ok;
}

// Takes user input as well as paints, so a click on the stop button or a close request is handled
// inside this call, while the run that made it is still on the stack.
void MainWindow::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void MainWindow::WaitPassingEvents(std::chrono::milliseconds span) {
  if (!state_.keepRunning || span.count() <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  QEventLoop* outer = wait_;
  wait_ = &loop;
  loop.exec();
  wait_ = outer;
}

std::chrono::steady_clock::time_point MainWindow::Now() { return std::chrono::steady_clock::now(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  if (runActive_) {
    // The run notices at its next row; the window closes when it has ended.
    closeAsked_ = true;
    StopRun();
    event->ignore();
    return;
  }
  event->accept();
}

void MainWindow::StartRun(ScrapeMode mode) {
  // A second run on the same state would take over the first one's rows and handles.
  if (runActive_) return;
  runActive_ = true;
  listingButton_->setEnabled(false);
  soldButton_->setEnabled(false);
  RunLinks links{*this, links_.workbook, links_.browser, links_.sound, settings_.run};
  RunScrape(state_, mode, links);
  // However the run ended, the status line tells how: in sight, over the run's browser window.
  RaiseOverBrowser();
  listingButton_->setEnabled(true);
  soldButton_->setEnabled(true);
  runActive_ = false;
  if (closeAsked_) {
    closeAsked_ = false;
    close();
  }
}

void MainWindow::StopRun() {
  state_.keepRunning = false;
  if (wait_) wait_->quit();
}

void MainWindow::ChooseWorkbook() {
  QString path;
  try {
    path = chooser_(this);
  } catch (const std::exception&) {
    // A dialog that cannot be shown counts as cancelled.
  }
  if (path.isEmpty()) return;
  std::optional<LinkError> failure;
  try {
    links_.opener.OpenChosenWorkbook(path.toStdU16String());
  } catch (const LinkError& e) {
    failure = e;
  } catch (const std::exception&) {
    // Nothing to tell beyond what the next run meets.
  }
  // Shown all the same: with no spreadsheet application running at the end, the next run starts
  // one and opens the path.
  workbookPathEdit_->setText(path);
  // Why nothing opened: no spreadsheet application at the end, or a file that cannot be had as a
  // workbook.
  if (failure) ShowMessage(messages::ChosenFileFailed(*failure), MessageButtons::Ok);
}

void MainWindow::TakeDroppedFile(const QString& path) {
  state_.filePath = path.toStdU16String();
  workbookPathEdit_->setText(path);
}

void MainWindow::OpenMakerPage() {
  SetLinkColour(kLinkBusy);
  SetStatus(messages::kStartingBrowser);
  std::shared_ptr<BrowserWindow> browser;
  try {
    browser = links_.launcher.LaunchBrowser(settings_.makerPageUrl, settings::kMakerBrowserWidth,
                                            settings::kMakerBrowserHeight);
  } catch (const std::exception&) {
    // Skipped: the wait below fails at once on the missing window.
  }
  try {
    links_.launcher.SpinUntilLoaded(browser);
  } catch (const std::exception&) {
    // A failed read ends the wait: retrying a closed or never-created window would never end.
  }
  SetLinkColour(kLinkIdle);
  SetStatus(u"");
}

void MainWindow::OpenUsersGuide() {
  // The desktop's opener runs on its own: nothing here waits for the browser it starts.
  OpenGuide(Q(settings_.guideFile));
}

void MainWindow::SetLinkColour(const QColor& colour) {
  QPalette palette = makerLink_->palette();
  palette.setColor(QPalette::WindowText, colour);
  makerLink_->setPalette(palette);
  makerLink_->repaint();
}

}  // namespace pelmora
