/*
 * Drives the office through handles: the app handle carries a connection, a workbook handle adds
 * the document, and a sheet handle adds the sheet with its name as first seen. Find or Start must
 * come first, since the later steps take their connection from the handle they are given and not
 * from current_. Both of them keep the connection they made in current_, and the office work
 * itself runs inside Call.
 */
#include "links/uno/calc_office.h"

#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "common/utf.h"
#include "links/uno/calc.h"
#include "links/uno/office_connection.h"

namespace pelmora::uno {

namespace {

std::filesystem::path PathOfText(const std::u16string& text) {
  // Relative text is completed from the process's current directory, so "a.ods" in /data becomes
  // /data/a.ods; the file need not exist at this point.
  return std::filesystem::absolute(std::filesystem::path(Utf16ToUtf8(text)));
}

std::shared_ptr<OfficeApp> AppOf(const std::shared_ptr<SpreadsheetApp>& handle) {
  auto app = std::dynamic_pointer_cast<OfficeApp>(handle);
  if (!app) throw OfficeError(OfficeFailure::NoOffice, "no office");
  return app;
}

std::shared_ptr<CalcWorkbook> BookOf(const std::shared_ptr<Workbook>& handle) {
  auto book = std::dynamic_pointer_cast<CalcWorkbook>(handle);
  if (!book) throw OfficeError(OfficeFailure::NoWorksheet, "no worksheet handle");
  return book;
}

std::shared_ptr<CalcWorksheet> SheetOf(const std::shared_ptr<Worksheet>& handle) {
  auto sheet = std::dynamic_pointer_cast<CalcWorksheet>(handle);
  if (!sheet) throw OfficeError(OfficeFailure::NoWorksheet, "no worksheet handle");
  return sheet;
}

}  // namespace

CalcOffice::CalcOffice(OfficeStart start, std::chrono::milliseconds callLimit,
                       std::chrono::milliseconds startLimit)
    : start_(std::move(start)), callLimit_(callLimit), startLimit_(startLimit) {}

CalcOffice::~CalcOffice() = default;

template <class F>
auto CalcOffice::Call(OfficeConnection& connection, F&& fn) {
  // The return type is deduced, so this definition has to stand above its first use. The limit is
  // passed once for the whole of fn, however many office calls fn makes.
  return Guarded(connection, watchdog_, callLimit_, std::forward<F>(fn));
}

OfficeLookup CalcOffice::Find(std::shared_ptr<SpreadsheetApp>& app, OfficeFailure& unusable) {
  ReapLauncher();
  if (current_ && current_->Alive()) {
    try {
      Call(*current_, [&] { current_->desktop->getCurrentFrame(); });
      app = std::make_shared<OfficeApp>(current_);
      return OfficeLookup::Found;
    } catch (const OfficeError&) {
      // A timeout ends the lookup here, since a new attempt could wait another whole limit for the
      // same office. Any other failure falls through to Open below.
      if (current_->TimedOut()) {
        unusable = OfficeFailure::NotResponding;
        return OfficeLookup::Unusable;
      }
    }
  }
  ConnectFailure why;
  std::shared_ptr<OfficeConnection> connection =
      OfficeConnection::Open(start_.pipeName, watchdog_, callLimit_, why);
  if (!connection) {
    // Set for NoOffice too, where it reads Failed, so the returned value has to be looked at
    // first.
    unusable =
        why == ConnectFailure::NotResponding ? OfficeFailure::NotResponding : OfficeFailure::Failed;
    return why == ConnectFailure::NoOffice ? OfficeLookup::NoOffice : OfficeLookup::Unusable;
  }
  current_ = connection;
  app = std::make_shared<OfficeApp>(connection);
  return OfficeLookup::Found;
}

std::shared_ptr<SpreadsheetApp> CalcOffice::Start() {
  ReapLauncher();
  ChildProcess spawned = LaunchOffice(start_);
  if (!spawned.running()) return nullptr;
  launcher_ = std::move(spawned);
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + startLimit_;
  std::filesystem::path socket = PipeSocketPath(start_.pipeName);
  // Remembers a failed launcher for one more look at the socket: the failure is noted at the end
  // of a round, and the next round gives up only if the socket is still not there.
  bool launcherFailed = false;
  while (Clock::now() < deadline) {
    PipeState state = CheckPipeSocket(socket);
    if (state == PipeState::Refused) return nullptr;
    if (state == PipeState::Ours) {
      CloseToOthers(socket);
      // A starting office may take its time to answer; it is not frozen.
      auto remaining =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      ConnectFailure why;
      // The attempt may use all the time that is left. With 0.4 ms left the cast truncates to 0,
      // and the maximum lifts that, or a negative rest, to 1 ms.
      std::shared_ptr<OfficeConnection> connection = OfficeConnection::Open(
          start_.pipeName, watchdog_, std::max(remaining, std::chrono::milliseconds(1)), why);
      if (connection) {
        current_ = connection;
        return std::make_shared<OfficeApp>(connection);
      }
      if (why == ConnectFailure::Refused) return nullptr;
    } else if (launcherFailed) {
      return nullptr;
    }
    launcherFailed = launcherFailed || LauncherFailed();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

bool CalcOffice::LauncherFailed() {
  const std::optional<int> status = launcher_.Poll();
  // Without a status the answer is false, as it is for exit code 0; exit code 1 or an end by a
  // signal gives true.
  return status && !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

pid_t CalcOffice::LauncherPid() const { return launcher_.running() ? launcher_.pid() : -1; }

std::shared_ptr<Workbook> CalcOffice::Open(const std::shared_ptr<SpreadsheetApp>& handle,
                                           const std::u16string& path) {
  const auto app = AppOf(handle);
  const std::filesystem::path file = PathOfText(path);
  Book book = Call(*app->connection, [&] { return OpenBook(*app->connection, file); });
  return std::make_shared<CalcWorkbook>(app->connection, book);
}

std::shared_ptr<Workbook> CalcOffice::Bind(const std::shared_ptr<SpreadsheetApp>& handle,
                                           const std::u16string& path) {
  const auto app = AppOf(handle);
  const std::filesystem::path file = PathOfText(path);
  Book book = Call(*app->connection, [&] {
    Book open = FindOpenBook(*app->connection, file);
    return open.is() ? open : OpenBook(*app->connection, file);
  });
  return std::make_shared<CalcWorkbook>(app->connection, book);
}

std::shared_ptr<Worksheet> CalcOffice::FirstSheet(const std::shared_ptr<Workbook>& handle) {
  const auto book = BookOf(handle);
  // Index 0 is the sheet in front at this moment. The new handle keeps that sheet and its name,
  // and shares the workbook handle's held document instead of holding a second reference.
  SeenSheet first = Call(*book->connection, [&] { return SeenSheetAt(*book->book, 0); });
  return std::make_shared<CalcWorksheet>(book->connection, book->book, first);
}

void CalcOffice::Select(const std::shared_ptr<Worksheet>& handle) {
  const auto sheet = SheetOf(handle);
  Call(*sheet->connection, [&] { SelectSheet(*sheet->book, sheet->Seen()); });
}

void CalcOffice::Show(const std::shared_ptr<SpreadsheetApp>& appHandle,
                      const std::shared_ptr<Workbook>& bookHandle) {
  const auto app = AppOf(appHandle);
  auto book = std::dynamic_pointer_cast<CalcWorkbook>(bookHandle);
  // A missing workbook is no error here, unlike in BookOf. It, or one from another connection,
  // becomes an empty Book, with which ShowOffice falls back to the office's current document.
  Book shown = book && book->connection == app->connection ? *book->book : Book();
  Call(*app->connection, [&] { ShowOffice(*app->connection, shown); });
}

CellValue CalcOffice::ReadCell(const std::shared_ptr<Worksheet>& handle, int32_t row, int32_t col) {
  const auto sheet = SheetOf(handle);
  // The uno:: prefix reaches the free function; the bare name would find this member again.
  return Call(*sheet->connection,
              [&] { return uno::ReadCell(*sheet->book, sheet->Seen(), row, col); });
}

void CalcOffice::WriteCell(const std::shared_ptr<Worksheet>& handle, int32_t row, int32_t col,
                           const CellValue& value) {
  const auto sheet = SheetOf(handle);
  Call(*sheet->connection, [&] { uno::WriteCell(*sheet->book, sheet->Seen(), row, col, value); });
}

}  // namespace pelmora::uno
