#include "links/workbook.h"

#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "common/utf.h"
#include "links/uno/calc.h"
#include "links/uno/files.h"
#include "links/uno/locks.h"
#include "links/uno/office_connection.h"
#include "links/uno/office_process.h"
#include "links/uno/watchdog.h"
#include "scrape/messages.h"

namespace pelmora {

namespace {

using uno::CalcWorkbook;
using uno::CalcWorksheet;
using uno::OfficeApp;
using uno::OfficeConnection;
using uno::OfficeFailure;

// The link's failures; the catalogue (scrape/messages.h) words them.
constexpr LinkFailure kNoWorksheet = LinkFailure::NoSheet;
constexpr LinkFailure kWorkbookClosed = LinkFailure::WorkbookClosed;
constexpr LinkFailure kSheetRemoved = LinkFailure::SheetRemoved;
constexpr LinkFailure kNotResponding = LinkFailure::OfficeNoAnswer;
constexpr LinkFailure kOfficeEnded = LinkFailure::OfficeEnded;
constexpr LinkFailure kNoOffice = LinkFailure::NoOffice;
constexpr LinkFailure kOutOfRange = LinkFailure::RowOutOfRange;
constexpr LinkFailure kOfficeFailed = LinkFailure::OfficeFailed;
constexpr LinkFailure kNotRegularFile = LinkFailure::FileNotRegular;

LinkFailure CauseOf(const uno::OfficeError& error) {
  switch (error.failure()) {
    case OfficeFailure::NoWorksheet:
      return kNoWorksheet;
    case OfficeFailure::WorkbookClosed:
      return kWorkbookClosed;
    case OfficeFailure::SheetRemoved:
      return kSheetRemoved;
    case OfficeFailure::NotResponding:
      return kNotResponding;
    case OfficeFailure::OfficeEnded:
      return kOfficeEnded;
    case OfficeFailure::NoOffice:
      return kNoOffice;
    case OfficeFailure::OutOfRange:
      return kOutOfRange;
    case OfficeFailure::NotRegularFile:
      return kNotRegularFile;
    case OfficeFailure::NotFound:
    case OfficeFailure::NotReadable:
    case OfficeFailure::NotSpreadsheet:
    case OfficeFailure::OpenAsOtherKind:
    case OfficeFailure::LockedByOther:
    case OfficeFailure::StaleLock:
    case OfficeFailure::BrokenLock:
    case OfficeFailure::LockNotMade:
    case OfficeFailure::Failed:
      break;
  }
  return kOfficeFailed;
}

// Runs one operation, turning what the office layer throws into the link's failure.
template <class Operation>
auto Guard(Operation&& operation) {
  try {
    return operation();
  } catch (const uno::OfficeError& e) {
    throw LinkError(CauseOf(e));
  }
}

enum class Lookup { Found, NoOffice, Unusable };

// One step of skipping mode: its failure is passed over without a word.
template <class F>
void Skipping(F&& step) {
  try {
    step();
  } catch (...) {
  }
}

std::filesystem::path PathOfText(const std::u16string& text) {
  return std::filesystem::absolute(std::filesystem::path(Utf16ToUtf8(text)));
}

// Why the named file cannot be had as a workbook, with the path as the user wrote it (and the
// lock file's where a lock is the cause); nothing for a failure of another kind.
std::optional<LinkError> FileErrorOf(OfficeFailure failure, const std::u16string& path) {
  const auto lock = [&] { return Utf8ToUtf16(uno::LockFileOf(PathOfText(path)).string()); };
  switch (failure) {
    case OfficeFailure::NotFound:
      return LinkError(LinkFailure::FileNotFound, path);
    case OfficeFailure::NotReadable:
      return LinkError(LinkFailure::FileNotReadable, path);
    case OfficeFailure::NotRegularFile: {
      std::error_code error;
      const bool folder = std::filesystem::is_directory(PathOfText(path), error);
      return LinkError(folder ? LinkFailure::FileIsFolder : LinkFailure::FileNotRegular, path);
    }
    case OfficeFailure::NotSpreadsheet:
      return LinkError(LinkFailure::FileNotSpreadsheet, path);
    case OfficeFailure::OpenAsOtherKind:
      return LinkError(LinkFailure::FileOpenAsOtherKind, path);
    case OfficeFailure::LockedByOther:
      return LinkError(LinkFailure::FileInUse, path);
    case OfficeFailure::StaleLock:
      return LinkError(LinkFailure::FileStaleLock, path, lock());
    case OfficeFailure::BrokenLock:
      return LinkError(LinkFailure::FileBrokenLock, path, lock());
    case OfficeFailure::LockNotMade:
      return LinkError(LinkFailure::FileLockNotMade, path, lock());
    default:
      return std::nullopt;
  }
}

// A step of skipping mode that opens a path; the refusal when it failed because of the file
// itself (see FileErrorOf), else nothing.
template <class F>
std::optional<LinkError> SkippingRefused(F&& step, const std::u16string& path) {
  try {
    step();
  } catch (const uno::OfficeError& e) {
    return FileErrorOf(e.failure(), path);
  } catch (...) {
  }
  return std::nullopt;
}

uno::OfficeStart OfficeStartOf(const WorkbookSettings& settings) {
  return {settings.sofficePath, settings.pipeName, settings.profileDir, settings.headless};
}

}  // namespace

std::string DefaultPipeName() { return "pelmora-" + std::to_string(getuid()); }

struct WorkbookLink::Impl {
  Impl(WorkbookSettings s, StatusLabel& l) : settings(std::move(s)), label1(l) {}

  WorkbookSettings settings;
  StatusLabel& label1;
  uno::Watchdog watchdog;
  // The connection that the last lookup found or made; kept while it works so that handles of
  // one run stay valid for the next.
  std::shared_ptr<OfficeConnection> current;
  // The soffice launcher that this link spawned last, until it is reaped.
  ChildProcess launcher;

  template <class F>
  auto Call(OfficeConnection& connection, F&& fn) {
    return uno::Guarded(connection, watchdog, settings.callLimit, std::forward<F>(fn));
  }

  // "find running": a connection to the pipe. Unusable covers a pipe that is not ours and an
  // office that does not answer; starting another office would not help there. unusable: which
  // of the two.
  Lookup FindRunning(std::shared_ptr<OfficeApp>& app, OfficeFailure* unusable = nullptr) {
    ReapLauncher();
    if (current && current->Alive()) {
      try {
        Call(*current, [&] { current->desktop->getCurrentFrame(); });
        app = std::make_shared<OfficeApp>(current);
        return Lookup::Found;
      } catch (const uno::OfficeError&) {
        if (current->TimedOut()) {
          if (unusable) *unusable = OfficeFailure::NotResponding;
          return Lookup::Unusable;
        }
      }
    }
    uno::ConnectFailure why;
    std::shared_ptr<OfficeConnection> connection =
        OfficeConnection::Open(settings.pipeName, watchdog, settings.callLimit, why);
    if (!connection) {
      if (unusable) {
        *unusable = why == uno::ConnectFailure::NotResponding ? OfficeFailure::NotResponding
                                                              : OfficeFailure::Failed;
      }
      return why == uno::ConnectFailure::NoOffice ? Lookup::NoOffice : Lookup::Unusable;
    }
    current = connection;
    app = std::make_shared<OfficeApp>(connection);
    return Lookup::Found;
  }

  // "start": a new office on the pipe, connected once it accepts or failed at the start limit.
  std::shared_ptr<OfficeApp> Start() {
    ReapLauncher();
    ChildProcess spawned = uno::LaunchOffice(OfficeStartOf(settings));
    if (!spawned.running()) return nullptr;
    launcher = std::move(spawned);
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + settings.startLimit;
    std::filesystem::path socket = uno::PipeSocketPath(settings.pipeName);
    bool launcherFailed = false;
    while (Clock::now() < deadline) {
      uno::PipeState state = uno::CheckPipeSocket(socket);
      if (state == uno::PipeState::Refused) return nullptr;
      if (state == uno::PipeState::Ours) {
        uno::CloseToOthers(socket);
        // A starting office may take its time to answer; it is not frozen.
        auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        uno::ConnectFailure why;
        std::shared_ptr<OfficeConnection> connection = OfficeConnection::Open(
            settings.pipeName, watchdog, std::max(remaining, std::chrono::milliseconds(1)), why);
        if (connection) {
          current = connection;
          return std::make_shared<OfficeApp>(connection);
        }
        if (why == uno::ConnectFailure::Refused) return nullptr;
      } else if (launcherFailed) {
        return nullptr;
      }
      launcherFailed = launcherFailed || LauncherFailed();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
  }

  // The launcher ends at once when it hands the request to an office that runs already; only an
  // unsuccessful end means that no office will come.
  bool LauncherFailed() {
    const std::optional<int> status = launcher.Poll();
    return status && !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }

  void ReapLauncher() { launcher.Poll(); }

  void SetLabel(const std::u16string& text) {
    Skipping([&] { label1.SetStatus(text); });
  }

  std::shared_ptr<CalcWorkbook> Open(const std::shared_ptr<SpreadsheetApp>& appHandle,
                                     const std::u16string& path) {
    auto app = std::dynamic_pointer_cast<OfficeApp>(appHandle);
    if (!app) throw uno::OfficeError(OfficeFailure::NoOffice, "no office");
    std::filesystem::path file = PathOfText(path);
    uno::Book book = Call(*app->connection, [&] { return uno::OpenBook(*app->connection, file); });
    return std::make_shared<CalcWorkbook>(app->connection, book);
  }

  // "bind path": the open workbook of that file, else the file opened.
  std::shared_ptr<CalcWorkbook> Bind(const std::shared_ptr<OfficeApp>& app,
                                     const std::u16string& path) {
    if (!app) throw uno::OfficeError(OfficeFailure::NoOffice, "no office");
    std::filesystem::path file = PathOfText(path);
    uno::Book book = Call(*app->connection, [&] {
      uno::Book open = uno::FindOpenBook(*app->connection, file);
      return open.is() ? open : uno::OpenBook(*app->connection, file);
    });
    return std::make_shared<CalcWorkbook>(app->connection, book);
  }

  std::shared_ptr<CalcWorksheet> FirstSheet(const std::shared_ptr<Workbook>& bookHandle) {
    auto book = std::dynamic_pointer_cast<CalcWorkbook>(bookHandle);
    if (!book) throw uno::OfficeError(OfficeFailure::NoWorksheet, "no worksheet handle");
    uno::SeenSheet first =
        Call(*book->connection, [&] { return uno::SeenSheetAt(*book->book, 0); });
    return std::make_shared<CalcWorksheet>(book->connection, book->book, first);
  }

  void Select(const std::shared_ptr<Worksheet>& sheetHandle) {
    auto sheet = std::dynamic_pointer_cast<CalcWorksheet>(sheetHandle);
    if (!sheet) throw uno::OfficeError(OfficeFailure::NoWorksheet, "no worksheet handle");
    Call(*sheet->connection, [&] { uno::SelectSheet(*sheet->book, sheet->Seen()); });
  }

  // "show": the window of the workbook just settled when it lives in this office.
  void Show(const std::shared_ptr<SpreadsheetApp>& appHandle,
            const std::shared_ptr<Workbook>& bookHandle) {
    auto app = std::dynamic_pointer_cast<OfficeApp>(appHandle);
    if (!app) throw uno::OfficeError(OfficeFailure::NoOffice, "no office");
    auto book = std::dynamic_pointer_cast<CalcWorkbook>(bookHandle);
    uno::Book shown = book && book->connection == app->connection ? *book->book : uno::Book();
    Call(*app->connection, [&] { uno::ShowOffice(*app->connection, shown); });
  }

  // No sheet after a failed attach is met with why that attach bound none.
  std::shared_ptr<CalcWorksheet> SheetOf(const std::shared_ptr<Worksheet>& handle) {
    auto sheet = std::dynamic_pointer_cast<CalcWorksheet>(handle);
    if (!sheet && !handle && unbound) throw *unbound;
    if (!sheet) throw uno::OfficeError(OfficeFailure::NoWorksheet, "no worksheet handle");
    return sheet;
  }

  // The first failure of the last attach's office steps; kept while it bound no sheet.
  std::optional<uno::OfficeError> unbound;
  void NoteUnbound(const uno::OfficeError& error) {
    if (!unbound) unbound = error;
  }

  template <class Operation>
  auto CellCall(Operation&& operation) {
    return Guard(std::forward<Operation>(operation));
  }
};

WorkbookLink::WorkbookLink(WorkbookSettings settings, StatusLabel& label1) {
  impl_ = std::make_unique<Impl>(std::move(settings), label1);
}

// The launcher is reaped with it if it has ended, and never signalled.
WorkbookLink::~WorkbookLink() = default;

void WorkbookLink::AttachWorkbook(RunState& state) {
  Impl& impl = *impl_;
  // A failed attach binds nothing: the run would otherwise write into the previous run's
  // workbook.
  state.office = nullptr;
  state.workbook = nullptr;
  state.worksheet = nullptr;
  // The file first: a run that cannot have the named workbook ends before any office starts.
  const std::optional<LinkError> refusal = [&]() -> std::optional<LinkError> {
    switch (uno::CheckWorkbookFile(PathOfText(state.filePath))) {
      case uno::FileCheck::Fine:
        return std::nullopt;
      case uno::FileCheck::NotFound:
        return FileErrorOf(OfficeFailure::NotFound, state.filePath);
      case uno::FileCheck::NotReadable:
        return FileErrorOf(OfficeFailure::NotReadable, state.filePath);
      case uno::FileCheck::NotRegular:
        return FileErrorOf(OfficeFailure::NotRegularFile, state.filePath);
    }
    return std::nullopt;
  }();
  if (refusal) throw *refusal;

  impl.unbound.reset();
  std::optional<LinkError> opened;
  std::shared_ptr<Workbook> workbook;
  std::shared_ptr<Worksheet> worksheet;
  try {
    std::shared_ptr<OfficeApp> found;
    OfficeFailure unusable = OfficeFailure::Failed;
    Lookup lookup = impl.FindRunning(found, &unusable);
    state.office = found;
    if (lookup == Lookup::Unusable) impl.NoteUnbound(uno::OfficeError(unusable, "office unusable"));
    if (lookup == Lookup::NoOffice) {
      impl.SetLabel(messages::kStartingExcel);
      Skipping([&] {
        if (auto started = impl.Start()) state.office = started;
      });
    }
    // Never the active workbook: the one the box names, open already or opened now.
    try {
      workbook = impl.Bind(std::dynamic_pointer_cast<OfficeApp>(state.office), state.filePath);
    } catch (const uno::OfficeError& e) {
      opened = FileErrorOf(e.failure(), state.filePath);
      impl.NoteUnbound(e);
    }
    try {
      worksheet = impl.FirstSheet(workbook);
    } catch (const uno::OfficeError& e) {
      impl.NoteUnbound(e);
    }
    Skipping([&] { impl.Select(worksheet); });
    Skipping([&] { impl.Show(state.office, workbook); });
    if (lookup == Lookup::NoOffice) impl.SetLabel(u"");
  } catch (...) {
    // Any other failing step shows up at the run's first cell.
  }
  if (opened) throw *opened;
  // Bound only together: a workbook without its sheet is no workbook to write into.
  if (worksheet) {
    state.workbook = workbook;
    state.worksheet = worksheet;
    impl.unbound.reset();
  }
}

void WorkbookLink::OpenChosenWorkbook(const std::u16string& path) {
  Impl& impl = *impl_;
  std::optional<LinkError> refused;
  {
    std::shared_ptr<OfficeApp> app;
    std::shared_ptr<CalcWorkbook> book;
    std::shared_ptr<CalcWorksheet> sheet;
    Lookup lookup = Lookup::Unusable;
    Skipping([&] { lookup = impl.FindRunning(app); });
    if (lookup == Lookup::NoOffice) {
      impl.SetLabel(messages::kStartingExcel);
      Skipping([&] { app = impl.Start(); });
      refused = SkippingRefused([&] { book = impl.Open(app, path); }, path);
      Skipping([&] { sheet = impl.FirstSheet(book); });
      Skipping([&] { impl.Select(sheet); });
      Skipping([&] { impl.Show(app, book); });
      impl.SetLabel(u"");
    } else {
      refused = SkippingRefused([&] { book = impl.Bind(app, path); }, path);
      Skipping([&] { sheet = impl.FirstSheet(book); });
      Skipping([&] { impl.Select(sheet); });
      Skipping([&] { impl.Show(app, book); });
    }
  }
  std::shared_ptr<OfficeApp> again;
  if (impl.FindRunning(again) != Lookup::Found) throw LinkError(kNoOffice);
  // The office runs, but the file command should not leave the user guessing why nothing opened.
  if (refused) throw *refused;
}

CellValue WorkbookLink::GetCell(const std::shared_ptr<Worksheet>& worksheet, int32_t row,
                                int32_t col) {
  return impl_->CellCall([&] {
    std::shared_ptr<CalcWorksheet> sheet = impl_->SheetOf(worksheet);
    return impl_->Call(*sheet->connection,
                       [&] { return uno::ReadCell(*sheet->book, sheet->Seen(), row, col); });
  });
}

void WorkbookLink::SetCell(const std::shared_ptr<Worksheet>& worksheet, int32_t row, int32_t col,
                           const CellValue& value) {
  impl_->CellCall([&] {
    std::shared_ptr<CalcWorksheet> sheet = impl_->SheetOf(worksheet);
    impl_->Call(*sheet->connection,
                [&] { uno::WriteCell(*sheet->book, sheet->Seen(), row, col, value); });
  });
}

pid_t WorkbookLink::LauncherPid() const {
  return impl_->launcher.running() ? impl_->launcher.pid() : -1;
}

}  // namespace pelmora
