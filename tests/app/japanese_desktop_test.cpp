// The window on a Japanese desktop (LANG=ja_JP.UTF-8, the test app_window_ja): Qt's own texts
// in Japanese, the chooser's file types in their order, Tab in the order of the work, and the
// empty path box with its hint.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QRegularExpression>

#include "app/translations.h"
#include "app/workbook_choice.h"
#include "app_test.h"
#include "scrape/messages.h"

namespace pelmora::apptest {

namespace {

QFileDialog* OpenFileDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// The texts of the dialog's own making that the user sees: its title, labels, buttons, their
// tips and the column heads. Folder and file names and the file types (ours) are left out.
QStringList DialogTexts(QFileDialog* dialog) {
  QStringList texts{dialog->windowTitle()};
  for (QWidget* widget : dialog->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(dialog)) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (!widget->toolTip().isEmpty()) texts << widget->toolTip();
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
      for (int c = 0; c < view->model()->columnCount(); ++c) {
        const QVariant head = view->model()->headerData(c, Qt::Horizontal);
        if (head.typeId() == QMetaType::QString) texts << head.toString();
      }
    }
  }
  texts.removeAll(QString());
  return texts;
}

// The darkest pixel of a grab: typed text is drawn darker than a greyed hint.
int Darkest(const QImage& image) {
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  }
  return darkest;
}

}  // namespace

class JapaneseDesktopTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void qtSpeaksJapanese();
  void chooser();
  void tabOrder();
  void emptyPathBox();
};

void JapaneseDesktopTest::initTestCase() {
  // The ctest app_window_ja fails on this skip; elsewhere it is expected.
  if (QLocale().name() != QStringLiteral("ja_JP")) QSKIP("not a Japanese desktop");
}

// Qt's translation was installed at start, so its standard buttons speak Japanese.
void JapaneseDesktopTest::qtSpeaksJapanese() {
  QDialogButtonBox box(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
  QCOMPARE(box.button(QDialogButtonBox::Open)->text(), QStringLiteral("開く"));
  QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
  QVERIFY(LoadQtTranslations(*QCoreApplication::instance()).endsWith("/qtbase_ja.qm"));
}

// The real chooser: every kind first and selected, each kind after it; all of its own texts in
// Japanese (no Latin letter left once the accelerator marks are taken out).
void JapaneseDesktopTest::chooser() {
  QStringList filters, texts;
  QString selected, openText;
  QTimer::singleShot(0, [&] {
    if (!QTest::qWaitFor([] { return OpenFileDialog() != nullptr; }, 5000)) return;
    QFileDialog* dialog = OpenFileDialog();
    filters = dialog->nameFilters();
    selected = dialog->selectedNameFilter();
    texts = DialogTexts(dialog);
    if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
      if (QPushButton* open = buttons->button(QDialogButtonBox::Open)) openText = open->text();
    }
    dialog->reject();
  });
  QWidget parent;
  QCOMPARE(ChooseWorkbookFile(&parent), QString());

  QCOMPARE(filters, QStringList({QStringLiteral("表計算ファイル (*.xlsx *.xls *.ods *.csv)"),
                                 QStringLiteral("Excelファイル (*.xls)"),
                                 QStringLiteral("CSVファイル (*.CSV)"),
                                 QStringLiteral("Excel/OpenDocumentファイル (*.xlsx *.ods)")}));
  QCOMPARE(selected, filters.value(0));
  QCOMPARE(openText, QStringLiteral("開く(&O)"));
  QVERIFY(texts.size() > 5);
  QVERIFY(texts.contains(QStringLiteral("ファイルの種類:")));
  const QRegularExpression accelerator(QStringLiteral("\\(&[A-Z]\\)|&"));
  const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
  for (QString text : texts) {
    QVERIFY2(!text.remove(accelerator).contains(latin), qPrintable(text));
  }
}

void JapaneseDesktopTest::tabOrder() {
  Rig rig;
  QVERIFY(rig.Show());
  QCOMPARE(FocusCycle(rig), ExpectedFocusCycle(rig));
}

// The path box starts empty under a greyed hint; a run with it empty still says that no
// workbook is named and contacts nothing; a path typed in replaces the hint.
void JapaneseDesktopTest::emptyPathBox() {
  Rig rig;
  QVERIFY(rig.Show());
  QLineEdit* box = rig.Edit("TextFile");
  QCOMPARE(box->text(), QString());
  QCOMPARE(box->placeholderText(), QStringLiteral("ファイルを指定してください"));
  const QImage hint = box->grab().toImage();
  box->setText(QStringLiteral("ファイルを指定してください"));
  const QImage typed = box->grab().toImage();
  QVERIFY2(Darkest(hint) > Darkest(typed) + 40,
           qPrintable(QStringLiteral("%1 / %2").arg(Darkest(hint)).arg(Darkest(typed))));
  box->clear();

  MessageAnswerer answerer;
  QTest::mouseClick(rig.Button("startbutton"), Qt::LeftButton);
  QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("excelファイルを指定してください｡")});
  QCOMPARE(rig.workbook.attaches, 0);
  QVERIFY(rig.browser.attachedUrls.empty());
}

}  // namespace pelmora::apptest

using pelmora::apptest::JapaneseDesktopTest;
PELMORA_APP_TEST(JapaneseDesktopTest);

#include "japanese_desktop_test.moc"
