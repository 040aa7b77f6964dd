// The workbook link: the workbook operations of a run and the file command, on a live LibreOffice
// Calc that Pelmora reaches through UNO over a per-user pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "scrape/ports.h"
#include "scrape/types.h"

namespace pelmora {

struct WorkbookSettings {
  // Empty: "soffice" looked up on PATH.
  std::string sofficePath;
  // The office's UNO pipe; letters, digits, '.', '_' and '-' only. The program: "pelmora-" + uid.
  std::string pipeName;
  // Empty: the user's own profile. Tests give a throw-away one.
  std::filesystem::path profileDir;
  // Tests: no windows at all.
  bool headless = false;
  // Longest wait for any one step in the office; past it the connection is dropped.
  std::chrono::milliseconds callLimit{20000};
  // How long a started office may take until it accepts the connection.
  std::chrono::milliseconds startLimit{60000};
};

// The pipe name of the shipped program: "pelmora-" followed by the user's id.
std::string DefaultPipeName();

class WorkbookLink : public WorkbookOps, public WorkbookOpener {
 public:
  WorkbookLink(WorkbookSettings settings, StatusLabel& status);
  // Never closes a workbook or quits the office.
  ~WorkbookLink() override;
  WorkbookLink(const WorkbookLink&) = delete;
  WorkbookLink& operator=(const WorkbookLink&) = delete;

  void AttachWorkbook(RunState& state) override;
  // Also throws LinkError, once the office runs, when path names no regular file (a folder, a
  // FIFO, a device), which is never opened.
  void OpenChosenWorkbook(const std::u16string& path) override;
  CellValue GetCell(const std::shared_ptr<Worksheet>& worksheet, int32_t row, int32_t col) override;
  void SetCell(const std::shared_ptr<Worksheet>& worksheet, int32_t row, int32_t col,
               const CellValue& value) override;

  // The process that this link spawned for the office most recently (the soffice launcher) until
  // it has been reaped, else -1. For tests.
  pid_t LauncherPid() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmora
