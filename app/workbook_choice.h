// Naming the workbook: the open dialog of the file command and the file list of a drop.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QMimeData;
class QWidget;

namespace pelmora {

// The dialog's file types: every kind a run takes, then each kind alone; the first is selected
// when it opens, so that no workbook stays out of sight.
QStringList WorkbookFilters();

// A new open dialog, shown modally; the full path chosen, or an empty text when cancelled.
QString ChooseWorkbookFile(QWidget* parent);

// True when the drag carries a list of files (file URLs), whatever else it carries.
bool DropOffersFiles(const QMimeData* data);

// The path of the first local file or folder of the dropped list; nothing for a drop without
// one.
std::optional<QString> FirstDroppedFile(const QMimeData* data);

}  // namespace pelmora
