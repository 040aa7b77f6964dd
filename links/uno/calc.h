// The office steps of the workbook link on Calc's API, and the handles that a run keeps. Each step
// is a few calls into the office; callers run it under Guarded.
#pragma once

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "links/uno/office_connection.h"
#include "scrape/types.h"

namespace pelmora::uno {

using Book = Reference<css::sheet::XSpreadsheetDocument>;
using Sheet = Reference<css::sheet::XSpreadsheet>;

class OfficeApp : public SpreadsheetApp {
 public:
  explicit OfficeApp(std::shared_ptr<OfficeConnection> c) : connection(std::move(c)) {}
  std::shared_ptr<OfficeConnection> connection;
};

using HeldBook = std::shared_ptr<Book>;

// A sheet with the name it had when it was first seen.
struct SeenSheet {
  Sheet sheet;
  std::u16string name;
};

class CalcWorkbook : public Workbook {
 public:
  CalcWorkbook(std::shared_ptr<OfficeConnection> c, const Book& b)
      : connection(std::move(c)), book(connection->Hold(b)) {}
  std::shared_ptr<OfficeConnection> connection;
  HeldBook book;
};

// The sheet that the attach chose, wherever the user moves it or puts others in front of it; with
// its document, which every call checks first, so that a closed document fails instead of
// swallowing writes.
class CalcWorksheet : public Worksheet {
 public:
  CalcWorksheet(std::shared_ptr<OfficeConnection> c, HeldBook b, const SeenSheet& s)
      : connection(std::move(c)),
        book(std::move(b)),
        sheet(connection->Hold(s.sheet)),
        name(s.name) {}
  std::shared_ptr<OfficeConnection> connection;
  HeldBook book;
  std::shared_ptr<Sheet> sheet;
  std::u16string name;
  SeenSheet Seen() const { return {*sheet, name}; }
};

// The spreadsheet documents open in the office, in the desktop's order.
std::vector<Book> OpenBooks(OfficeConnection& connection);
// The current component when it is a spreadsheet, else the only open spreadsheet, else none.
Book ActiveBook(OfficeConnection& connection);
// The open spreadsheet whose file is the file at path (both paths resolved), or none.
Book FindOpenBook(OfficeConnection& connection, const std::filesystem::path& path);
// Opens the file as it stands: no macros run, no dialog of the office's own (every question it
// would ask is answered with Abort); CSV by comma, quote, UTF-8 or (when the file is no valid
// UTF-8) Shift_JIS, fields never evaluated. The spreadsheet of that file that is open already is
// taken as it is. Throws when no workbook is had: NotFound, NotReadable, NotRegularFile for
// anything but a regular file, NotSpreadsheet for a file that the office would not load as a
// spreadsheet or fails to load, OpenAsOtherKind for one that it has open as another kind of
// document (left open as it is), LockedByOther, StaleLock, BrokenLock or LockNotMade for a lock
// that kept it from loading. Closes only a document that its own load made.
Book OpenBook(OfficeConnection& connection, const std::filesystem::path& path);

// The sheet at index of a document that is still open; throws OfficeError or UNO exceptions.
Sheet SheetAt(const Book& book, sal_Int32 index);
SeenSheet SeenSheetAt(const Book& book, sal_Int32 index);
// Makes the sheet of the document the one the user sees. This and the cell calls fail with
// SheetRemoved once the sheet is no longer the one seen.
void SelectSheet(const Book& book, const SeenSheet& sheet);
// Brings the document's window (with no open document, the office's current one) to the user.
void ShowOffice(OfficeConnection& connection, const Book& book);

// One cell, row and col counted from 1; a formula gives its result.
CellValue ReadCell(const Book& book, const SeenSheet& sheet, int32_t row, int32_t col);
// The value goes in as typed (CellValue::AsTyped): digit text as its number, the empty text
// emptying the cell.
void WriteCell(const Book& book, const SeenSheet& sheet, int32_t row, int32_t col,
               const CellValue& value);

}  // namespace pelmora::uno
