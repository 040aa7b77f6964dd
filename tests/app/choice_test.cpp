// Naming the workbook: the file command with its open dialog, and file drops on TextFile.
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include "app/workbook_choice.h"
#include "app_test.h"
#include "scrape/messages.h"
#include "tests/support/temp_folder.h"

namespace pelmora::apptest {

namespace {

// The window hands the test no pointer to a dialog it opens, so this searches the top-level
// widgets instead. A dialog that is not visible yet is passed over, which lets callers poll until
// there is one they can operate; null means none is shown.
QFileDialog* OpenDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// The enabled entries the dialog lists for its current folder and file type.
QStringList Listed(QFileDialog* dialog) {
  QStringList names;
  auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
  // A dialog without the view or its model yields an empty list, which the comparison with the
  // expected names reports as a mismatch instead of a crash.
  if (!view || !view->model()) return names;
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < view->model()->rowCount(root); ++row) {
    const QModelIndex index = view->model()->index(row, 0, root);
    if (index.flags() & Qt::ItemIsEnabled) names << index.data().toString();
  }
  // Sorting removes the dependence on the view's own order. Strings compare by code unit, capitals
  // before small letters, so the expected lists have to be written in that order.
  names.sort();
  return names;
}

// enterAccepted combines the enter and move events. The drop is kept apart because a drag can be
// taken and its drop still refused: a lone web address gives true, then false.
struct DropResult {
  bool enterAccepted;
  bool dropAccepted;
};

// Plays a whole drag with the left button held: enter, move, then drop, in the order a real one
// arrives. The events only point to the data, which stays the caller's and has to outlive the
// call.
DropResult Drop(QWidget* target, QMimeData* data) {
  const QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
  // Each event's flag is cleared before sending, so an accepted event afterwards was accepted by
  // its handling and not by a default.
  enter.setAccepted(false);
  QCoreApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
  move.setAccepted(false);
  QCoreApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton,
                  Qt::NoModifier);
  drop.setAccepted(false);
  QCoreApplication::sendEvent(target, &drop);
  return {enter.isAccepted() && move.isAccepted(), drop.isAccepted()};
}

}  // namespace

// Covers the ways a path gets into TextFile. The file command is tested with a substituted chooser
// for its outcomes and with the real dialog for its lifetime, the dialog function is tested alone,
// and drops are sent as events. The slots ending in _data supply the rows for the slot of the same
// name, and each test builds its own Rig, so no state passes between them.
class ChoiceTest : public QObject {
  Q_OBJECT
 private slots:
  void fileCommand_data();
  void fileCommand();
  void newDialogPerClick();
  void openDialog_data();
  void openDialog();
  void drops_data();
  void drops();
  void rowBoxesRefuseDrops();
  void runUsesEditedText();
};

void ChoiceTest::fileCommand_data() {
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<bool>("chooserThrows");
  QTest::addColumn<bool>("openerFails");
  QTest::addColumn<bool>("inUse");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QStringList>("messages");
  const QString path = QStringLiteral("/home/user/キーワード 一覧.xls");
  QTest::newRow("cancelled") << QString() << false << false << false << "/before.xls"
                             << QStringList{};
  QTest::newRow("dialog failed") << path << true << false << false << "/before.xls"
                                 << QStringList{};
  QTest::newRow("chosen") << path << false << false << false << path << QStringList{};
  QTest::newRow("no office at the end")
      << path << false << true << false << path
      << QStringList{Q(messages::ChosenFileFailed(LinkError(LinkFailure::NoOffice)))};
  // A file in use says to choose again once it is closed there.
  const QString inUse = Q(messages::ChosenFileFailed(LinkError(LinkFailure::FileInUse, path.toStdU16String())));
  QVERIFY(inUse.endsWith(QStringLiteral("そちらで閉じてから、もう一度ファイルを指定してください。")));
  QTest::newRow("in use") << path << false << false << true << path << QStringList{inUse};
}

// Cancelling changes nothing; a chosen path is opened at once and then shown, also when the
// opening passes a failure back, whose cause the user is then told; the run state is left alone.
void ChoiceTest::fileCommand() {
  QFETCH(QString, chosen);
  QFETCH(bool, chooserThrows);
  QFETCH(bool, openerFails);
  QFETCH(bool, inUse);
  QFETCH(QString, shown);
  QFETCH(QStringList, messages);
  Rig rig;
  QVERIFY(rig.Show());
  rig.Edit("TextFile")->setText("/before.xls");
  rig.window.SetStatus(u"7");
  QWidget* parent = nullptr;
  rig.window.SetFileChooser([&](QWidget* p) {
    parent = p;
    if (chooserThrows) throw std::runtime_error("no dialog");
    return chosen;
  });
  rig.opener.fail = openerFails;
  rig.opener.inUse = inUse;
  MessageAnswerer answerer;
  QTest::mouseClick(rig.Button("Commandopen"), Qt::LeftButton);

  QCOMPARE(parent, &rig.window);
  QCOMPARE(rig.Edit("TextFile")->text(), shown);
  const bool opened = !chosen.isEmpty() && !chooserThrows;
  QCOMPARE(rig.opener.paths, opened ? std::vector<std::u16string>{chosen.toStdU16String()}
                                    : std::vector<std::u16string>{});
  QCOMPARE(rig.Label("Label1")->text(), QStringLiteral("7"));
  QCOMPARE(answerer.Texts(), messages);
  QVERIFY(rig.window.State().filePath.empty());
  QCOMPARE(rig.workbook.attaches, 0);
}

// Two clicks, two dialogs: nothing of the first one is kept.
void ChoiceTest::newDialogPerClick() {
  Rig rig;
  QVERIFY(rig.Show());
  QList<QPointer<QFileDialog>> dialogs;
  bool earlierGone = true;
  for (int click = 0; click < 2; ++click) {
    QTimer::singleShot(0, [&] {
      if (!QTest::qWaitFor([] { return OpenDialog() != nullptr; }, 5000)) return;
      for (const auto& earlier : dialogs) earlierGone = earlierGone && earlier.isNull();
      dialogs << OpenDialog();
      dialogs.back()->reject();
    });
    QTest::mouseClick(rig.Button("Commandopen"), Qt::LeftButton);
  }
  QCOMPARE(dialogs.size(), 2);
  QVERIFY(earlierGone);
  QVERIFY(dialogs.back().isNull());
  QCOMPARE(rig.Edit("TextFile")->text(), QString());
  QVERIFY(rig.opener.paths.empty());
}

void ChoiceTest::openDialog_data() {
  QTest::addColumn<int>("filter");
  QTest::addColumn<QStringList>("listed");
  QTest::addColumn<QString>("pick");  // empty: cancel
  const QStringList every = {"a.xls", "b.XLS", "c.Xls", "d.csv", "e.CSV", "g.xlsx",
                             "h.ODS", "i.ods", "j.XLSX", "sub"};
  QTest::newRow("every kind, any case") << 0 << every << "j.XLSX";
  QTest::newRow("xls, any case") << 1 << QStringList{"a.xls", "b.XLS", "c.Xls", "sub"} << "b.XLS";
  QTest::newRow("CSV, any case") << 2 << QStringList{"d.csv", "e.CSV", "sub"} << "d.csv";
  QTest::newRow("xlsx and ods, any case")
      << 3 << QStringList{"g.xlsx", "h.ODS", "i.ods", "j.XLSX", "sub"} << "h.ODS";
  QTest::newRow("cancelled") << 0 << every << QString();
}

// The real dialog: every kind at once first, selected, then each kind alone; each matches names
// in any letter case; the chosen full path comes back, nothing when cancelled.
void ChoiceTest::openDialog() {
  QFETCH(int, filter);
  QFETCH(QStringList, listed);
  QFETCH(QString, pick);
  const pelmora::testing::TempFolder folder("choice");
  const QString dir = QString::fromStdString(folder.path().string());
  for (const char* name : {"a.xls", "b.XLS", "c.Xls", "d.csv", "e.CSV", "f.txt", "g.xlsx", "h.ODS",
                           "i.ods", "j.XLSX", "k.odt"}) {
    QFile file(QDir(dir).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  QVERIFY(QDir(dir).mkdir("sub"));

  QStringList filters, seen;
  QString selectedFilter;
  bool modal = false;
  QTimer::singleShot(0, [&] {
    if (!QTest::qWaitFor([] { return OpenDialog() != nullptr; }, 5000)) return;
    QFileDialog* dialog = OpenDialog();
    filters = dialog->nameFilters();
    selectedFilter = dialog->selectedNameFilter();
    modal = dialog->isModal();
    dialog->setDirectory(dir);
    if (filter != 0) dialog->selectNameFilter(filters.value(filter));
    // The folder is read in the background; the check below reports a mismatch.
    static_cast<void>(QTest::qWaitFor([&] { return Listed(dialog) == listed; }, 5000));
    seen = Listed(dialog);
    if (!pick.isEmpty()) {
      // As the user does: the name typed, then Open.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      if (name && buttons && buttons->button(QDialogButtonBox::Open)) {
        name->clear();
        QTest::keyClicks(name, pick);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
      }
    }
    if (dialog->isVisible()) dialog->reject();  // never left open
  });
  QWidget parent;
  const QString path = ChooseWorkbookFile(&parent);

  QCOMPARE(filters, QStringList({QStringLiteral("表計算ファイル (*.xlsx *.xls *.ods *.csv)"),
                                 QStringLiteral("Excelファイル (*.xls)"),
                                 QStringLiteral("CSVファイル (*.CSV)"),
                                 QStringLiteral("Excel/OpenDocumentファイル (*.xlsx *.ods)")}));
  QCOMPARE(selectedFilter, filters.value(0));
  QVERIFY(modal);
  QCOMPARE(seen, listed);
  QCOMPARE(path, pick.isEmpty() ? QString() : QDir(dir).filePath(pick));
}

// accepted and shown can differ: the lone web address is taken as a drag, yet its drop changes
// nothing.
void ChoiceTest::drops_data() {
  QTest::addColumn<QList<QUrl>>("urls");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("accepted");  // the drag is taken
  QTest::addColumn<QString>("shown");  // empty: nothing changes
  // The space and the Japanese letters are percent-encoded in a URL's encoded form, so the box
  // shows this name only if the URL is turned back into a local path.
  const QString file = QStringLiteral("/home/user/キーワード 一覧.xls");
  const QUrl fileUrl = QUrl::fromLocalFile(file);
  QTest::newRow("one file") << QList<QUrl>{fileUrl} << QString() << true << file;
  QTest::newRow("three files, the first taken")
      << QList<QUrl>{fileUrl, QUrl::fromLocalFile("/b.csv"), QUrl::fromLocalFile("/c.xls")}
      << QString() << true << file;
  QTest::newRow("a folder") << QList<QUrl>{QUrl::fromLocalFile("/home/user/data")} << QString()
                            << true << "/home/user/data";
  QTest::newRow("files with their text")
      << QList<QUrl>{fileUrl} << fileUrl.toString() << true << file;
  QTest::newRow("a web address before the file")
      << QList<QUrl>{QUrl("https://example.org/a.xls"), fileUrl} << QString() << true << file;
  QTest::newRow("only a web address")
      << QList<QUrl>{QUrl("https://example.org/a.xls")} << QString() << true << QString();
  QTest::newRow("selected text") << QList<QUrl>{} << "/etc/passwd" << false << QString();
}

// A drop of files puts the first one into the box and into the run state and contacts
// nothing; anything else is refused and inserts no text.
void ChoiceTest::drops() {
  QFETCH(QList<QUrl>, urls);
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  QFETCH(QString, shown);
  Rig rig;
  QVERIFY(rig.Show());
  rig.window.SetStatus(u"7");
  QLineEdit* box = rig.Edit("TextFile");
  QMimeData data;
  if (!urls.isEmpty()) data.setUrls(urls);
  if (!text.isNull()) data.setText(text);
  const DropResult result = Drop(box, &data);

  QCOMPARE(result.enterAccepted, accepted);
  QCOMPARE(result.dropAccepted, !shown.isEmpty());
  QCOMPARE(box->text(), shown);
  QCOMPARE(Q(rig.window.State().filePath), shown);
  QVERIFY(rig.opener.paths.empty());
  QCOMPARE(rig.workbook.attaches, 0);
  QCOMPARE(rig.Label("Label1")->text(), QStringLiteral("7"));
}

// A QLineEdit takes drops by default, so the row boxes need it switched off or dragged text could
// land in a row number.
void ChoiceTest::rowBoxesRefuseDrops() {
  Rig rig;
  for (const char* name : {"TextKaisi", "TextSaishu"}) {
    QVERIFY2(!rig.Edit(name)->acceptDrops(), name);
  }
  QVERIFY(rig.Edit("TextFile")->acceptDrops());
}

// After a drop the user edits the box: the run takes the edited text.
void ChoiceTest::runUsesEditedText() {
  Rig rig;
  QVERIFY(rig.Show());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/dropped.xls")});
  Drop(rig.Edit("TextFile"), &data);
  QCOMPARE(rig.window.State().filePath, u"/dropped.xls");
  rig.Edit("TextFile")->setText("/edited.xls");
  // The run's first box is cancelled, so the run goes no further than that; the single text
  // counted below confirms that no second box followed.
  MessageAnswerer answerer({Answer::Cancel});
  QTest::mouseClick(rig.Button("startbutton"), Qt::LeftButton);
  // The path from the drop has been replaced by the box's text, even though the run was cancelled.
  QCOMPARE(rig.window.State().filePath, u"/edited.xls");
  QCOMPARE(answerer.Texts().size(), 1);
}

}  // namespace pelmora::apptest

using pelmora::apptest::ChoiceTest;
// The macro pastes its argument into a variable name, where a qualified name would not compile;
// hence the using declaration before it.
PELMORA_APP_TEST(ChoiceTest);

#include "choice_test.moc"
