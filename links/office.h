// The office's steps that the workbook link takes, as one interface: find the running office,
// start one, open or bind a workbook, its first sheet, select it, show the office, and its cells.
// It follows the object model that a workbook program offers over COM as well (the application,
// its workbooks, Open, the worksheets, Cells), so that another office is another implementation.
// links/uno/ implements it for LibreOffice.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "scrape/types.h"

namespace pelmora {

// What went wrong in the office; the workbook link puts it into the user's words.
enum class OfficeFailure {
  NoWorksheet,      // a handle that is no worksheet of an open workbook
  WorkbookClosed,   // the user closed the document
  SheetRemoved,     // the user deleted the worksheet
  NotResponding,    // a call did not come back within its limit and the connection was cut
  OfficeEnded,      // the connection went down under a call
  NoOffice,         // no office to work in
  OutOfRange,       // a cell outside the sheet
  NotRegularFile,   // the workbook's path names a folder, a FIFO, a device
  NotFound,         // the workbook's path names nothing
  NotReadable,      // the workbook's file may not be read
  NotSpreadsheet,   // the workbook's file is of no kind that the office opens as a spreadsheet
  OpenAsOtherKind,  // the office has the file open already, as a document of another kind
  LockedByOther,    // another user, machine or office has the workbook open
  StaleLock,        // a lock file that an office left behind when it crashed
  BrokenLock,       // a lock file that the office cannot read
  LockNotMade,      // no lock file can be made beside the workbook
  Failed,           // the office refused or failed a call otherwise
};

class OfficeError : public std::runtime_error {
 public:
  OfficeError(OfficeFailure failure, const char* what)
      : std::runtime_error(what), failure_(failure) {}
  OfficeFailure failure() const { return failure_; }

 private:
  OfficeFailure failure_;
};

enum class OfficeLookup {
  Found,
  NoOffice,  // none runs: one may be started
  Unusable,  // one runs that cannot be used (not the user's, frozen): starting another won't help
};

// Every step throws OfficeError; a handle of another implementation, or none, is a failure too.
class Office {
 public:
  virtual ~Office() = default;
  // The running office; unusable tells why when it is Unusable.
  virtual OfficeLookup Find(std::shared_ptr<SpreadsheetApp>& app, OfficeFailure& unusable) = 0;
  // A new office, once it answers; null when none came.
  virtual std::shared_ptr<SpreadsheetApp> Start() = 0;
  // The file opened as a workbook.
  virtual std::shared_ptr<Workbook> Open(const std::shared_ptr<SpreadsheetApp>& app,
                                         const std::u16string& path) = 0;
  // The open workbook of that file, else the file opened.
  virtual std::shared_ptr<Workbook> Bind(const std::shared_ptr<SpreadsheetApp>& app,
                                         const std::u16string& path) = 0;
  virtual std::shared_ptr<Worksheet> FirstSheet(const std::shared_ptr<Workbook>& book) = 0;
  virtual void Select(const std::shared_ptr<Worksheet>& sheet) = 0;
  // The office in front, with the workbook's window when the workbook lives in it.
  virtual void Show(const std::shared_ptr<SpreadsheetApp>& app,
                    const std::shared_ptr<Workbook>& book) = 0;
  virtual CellValue ReadCell(const std::shared_ptr<Worksheet>& sheet, int32_t row, int32_t col) = 0;
  virtual void WriteCell(const std::shared_ptr<Worksheet>& sheet, int32_t row, int32_t col,
                         const CellValue& value) = 0;
};

}  // namespace pelmora
