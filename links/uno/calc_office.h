// The office's steps (links/office.h) on a LibreOffice Calc reached over its UNO pipe: the office
// found on the pipe or started on it, its documents, sheets and cells, every call under the
// watchdog's limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>

#include "common/child_process.h"
#include "links/office.h"
#include "links/uno/office_process.h"
#include "links/uno/watchdog.h"

namespace pelmora::uno {

class OfficeConnection;

class CalcOffice : public Office {
 public:
  // callLimit: the longest wait for any one call, past which the connection is dropped;
  // startLimit: how long a started office may take until it accepts the connection.
  CalcOffice(OfficeStart start, std::chrono::milliseconds callLimit,
             std::chrono::milliseconds startLimit);
  // Reaps the launcher if it has ended, and never signals it.
  ~CalcOffice() override;

  OfficeLookup Find(std::shared_ptr<SpreadsheetApp>& app, OfficeFailure& unusable) override;
  std::shared_ptr<SpreadsheetApp> Start() override;
  std::shared_ptr<Workbook> Open(const std::shared_ptr<SpreadsheetApp>& app,
                                 const std::u16string& path) override;
  std::shared_ptr<Workbook> Bind(const std::shared_ptr<SpreadsheetApp>& app,
                                 const std::u16string& path) override;
  std::shared_ptr<Worksheet> FirstSheet(const std::shared_ptr<Workbook>& book) override;
  void Select(const std::shared_ptr<Worksheet>& sheet) override;
  void Show(const std::shared_ptr<SpreadsheetApp>& app,
            const std::shared_ptr<Workbook>& book) override;
  CellValue ReadCell(const std::shared_ptr<Worksheet>& sheet, int32_t row, int32_t col) override;
  void WriteCell(const std::shared_ptr<Worksheet>& sheet, int32_t row, int32_t col,
                 const CellValue& value) override;

  // The soffice launcher that this office spawned most recently until it has been reaped, else
  // -1.
  pid_t LauncherPid() const;

 private:
  template <class F>
  auto Call(OfficeConnection& connection, F&& fn);
  // The launcher ends at once when it hands the request to an office that runs already; only an
  // unsuccessful end means that no office will come.
  bool LauncherFailed();
  void ReapLauncher() { launcher_.Poll(); }

  OfficeStart start_;
  std::chrono::milliseconds callLimit_;
  std::chrono::milliseconds startLimit_;
  Watchdog watchdog_;
  // The connection that the last lookup found or made; kept while it works so that handles of
  // one run stay valid for the next.
  std::shared_ptr<OfficeConnection> current_;
  ChildProcess launcher_;
};

}  // namespace pelmora::uno
