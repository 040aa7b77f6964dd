#include "app/workbook_choice.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

namespace pelmora {

QStringList WorkbookFilters() {
  return {QStringLiteral("表計算ファイル (*.xlsx *.xls *.ods *.csv)"),
          QStringLiteral("Excelファイル (*.xls)"), QStringLiteral("CSVファイル (*.CSV)"),
          QStringLiteral("Excel/OpenDocumentファイル (*.xlsx *.ods)")};
}

QString ChooseWorkbookFile(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Patterns match regardless of letter case ("*.CSV" finds "list.csv"): a desktop's native
  // dialog may match them case by case, Qt's own is told not to. The texts shown stay as given.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  const QStringList filters = WorkbookFilters();
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.first());
  // The detail view's kinds and dates shown whole (the Japanese ones are wider than Qt's fixed
  // columns), the names taking the rest.
  dialog.resize(dialog.sizeHint().expandedTo(QSize(780, 460)));
  if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    details->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : QDir::toNativeSeparators(files.first());
}

bool DropOffersFiles(const QMimeData* data) { return data && data->hasUrls(); }

std::optional<QString> FirstDroppedFile(const QMimeData* data) {
  if (!DropOffersFiles(data)) return std::nullopt;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) return QDir::toNativeSeparators(url.toLocalFile());
  }
  return std::nullopt;
}

}  // namespace pelmora
