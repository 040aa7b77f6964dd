#include "links/workbook.h"

#include <unistd.h>

#include <optional>

#include "common/utf.h"
#include "links/office.h"
#include "links/uno/calc_office.h"
#include "links/uno/files.h"
#include "links/uno/locks.h"
#include "scrape/messages.h"

namespace pelmora {

namespace {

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

LinkFailure CauseOf(const OfficeError& error) {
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
  } catch (const OfficeError& e) {
    throw LinkError(CauseOf(e));
  }
}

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

uno::OfficeStart OfficeStartOf(const WorkbookSettings& settings) {
  return {settings.sofficePath, settings.pipeName, settings.profileDir, settings.headless};
}

// The office's steps that settle a workbook for the user, each one passed over when it fails:
// the workbook (the file opened, or bound: the open one of that file, else opened), its first
// sheet, that sheet selected, and the office shown with it. What failed is kept for the caller.
struct Settled {
  std::shared_ptr<Workbook> workbook;
  std::shared_ptr<Worksheet> worksheet;
  std::optional<OfficeError> workbookFailed;
  std::optional<OfficeError> worksheetFailed;
};

enum class Take { Open, Bind };

Settled Settle(Office& office, const std::shared_ptr<SpreadsheetApp>& app,
               const std::u16string& path, Take take) {
  Settled s;
  try {
    s.workbook = take == Take::Open ? office.Open(app, path) : office.Bind(app, path);
  } catch (const OfficeError& e) {
    s.workbookFailed = e;
  } catch (...) {
  }
  try {
    s.worksheet = office.FirstSheet(s.workbook);
  } catch (const OfficeError& e) {
    s.worksheetFailed = e;
  } catch (...) {
  }
  Skipping([&] { office.Select(s.worksheet); });
  Skipping([&] { office.Show(app, s.workbook); });
  return s;
}

}  // namespace

std::string DefaultPipeName() { return "pelmora-" + std::to_string(getuid()); }

struct WorkbookLink::Impl {
  Impl(const WorkbookSettings& s, StatusLabel& l)
      : calc(OfficeStartOf(s), s.callLimit, s.startLimit), status(l) {}

  uno::CalcOffice calc;
  Office& office = calc;
  StatusLabel& status;

  void SetStatus(const std::u16string& text) {
    Skipping([&] { status.SetStatus(text); });
  }

  // No sheet after a failed attach is met with why that attach bound none.
  const std::shared_ptr<Worksheet>& SheetOf(const std::shared_ptr<Worksheet>& handle) {
    if (!handle && unbound) throw *unbound;
    return handle;
  }

  // The first failure of the last attach's office steps; kept while it bound no sheet.
  std::optional<OfficeError> unbound;
  void NoteUnbound(const std::optional<OfficeError>& error) {
    if (error && !unbound) unbound = error;
  }
};

WorkbookLink::WorkbookLink(WorkbookSettings settings, StatusLabel& status) {
  impl_ = std::make_unique<Impl>(settings, status);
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
  Settled settled;
  try {
    std::shared_ptr<SpreadsheetApp> found;
    OfficeFailure unusable = OfficeFailure::Failed;
    const OfficeLookup lookup = impl.office.Find(found, unusable);
    state.office = found;
    if (lookup == OfficeLookup::Unusable)
      impl.NoteUnbound(OfficeError(unusable, "office unusable"));
    if (lookup == OfficeLookup::NoOffice) {
      impl.SetStatus(messages::kStartingExcel);
      Skipping([&] {
        if (auto started = impl.office.Start()) state.office = started;
      });
    }
    // Never the active workbook: the one the box names, open already or opened now.
    settled = Settle(impl.office, state.office, state.filePath, Take::Bind);
    if (settled.workbookFailed) {
      opened = FileErrorOf(settled.workbookFailed->failure(), state.filePath);
    }
    impl.NoteUnbound(settled.workbookFailed);
    impl.NoteUnbound(settled.worksheetFailed);
    if (lookup == OfficeLookup::NoOffice) impl.SetStatus(u"");
  } catch (...) {
    // Any other failing step shows up at the run's first cell.
  }
  if (opened) throw *opened;
  // Bound only together: a workbook without its sheet is no workbook to write into.
  if (settled.worksheet) {
    state.workbook = settled.workbook;
    state.worksheet = settled.worksheet;
    impl.unbound.reset();
  }
}

void WorkbookLink::OpenChosenWorkbook(const std::u16string& path) {
  Impl& impl = *impl_;
  std::optional<LinkError> refused;
  {
    std::shared_ptr<SpreadsheetApp> app;
    OfficeFailure unusable = OfficeFailure::Failed;
    OfficeLookup lookup = OfficeLookup::Unusable;
    Skipping([&] { lookup = impl.office.Find(app, unusable); });
    // A fresh office has no workbook open: the file is opened.
    Take take = Take::Bind;
    if (lookup == OfficeLookup::NoOffice) {
      impl.SetStatus(messages::kStartingExcel);
      Skipping([&] { app = impl.office.Start(); });
      take = Take::Open;
    }
    const Settled settled = Settle(impl.office, app, path, take);
    if (settled.workbookFailed) refused = FileErrorOf(settled.workbookFailed->failure(), path);
    if (lookup == OfficeLookup::NoOffice) impl.SetStatus(u"");
  }
  std::shared_ptr<SpreadsheetApp> again;
  OfficeFailure unusable = OfficeFailure::Failed;
  if (impl.office.Find(again, unusable) != OfficeLookup::Found) throw LinkError(kNoOffice);
  // The office runs, but the file command should not leave the user guessing why nothing opened.
  if (refused) throw *refused;
}

CellValue WorkbookLink::GetCell(const std::shared_ptr<Worksheet>& worksheet, int32_t row,
                                int32_t col) {
  return Guard([&] { return impl_->office.ReadCell(impl_->SheetOf(worksheet), row, col); });
}

void WorkbookLink::SetCell(const std::shared_ptr<Worksheet>& worksheet, int32_t row, int32_t col,
                           const CellValue& value) {
  Guard([&] { impl_->office.WriteCell(impl_->SheetOf(worksheet), row, col, value); });
}

pid_t WorkbookLink::LauncherPid() const { return impl_->calc.LauncherPid(); }

}  // namespace pelmora
