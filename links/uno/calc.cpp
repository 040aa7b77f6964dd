#include "links/uno/calc.h"

#include <algorithm>
#include <atomic>
#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/LockFileCorruptRequest.hpp>
#include <com/sun/star/document/LockFileIgnoreRequest.hpp>
#include <com/sun/star/document/LockedDocumentRequest.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/OwnLockOnDocumentRequest.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <optional>
#include <rtl/ref.hxx>
#include <system_error>

#include "common/utf.h"
#include "links/uno/files.h"
#include "links/uno/locks.h"
#include "links/uno/office_process.h"

namespace pelmora::uno {

namespace {

using css::uno::Any;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

css::beans::PropertyValue Property(const char16_t* name, Any value) {
  css::beans::PropertyValue property;
  property.Name = ToOUString(name);
  property.Value = std::move(value);
  return property;
}

Reference<css::frame::XController> ControllerOf(const Book& book) {
  Reference<css::frame::XModel> model(book, UNO_QUERY_THROW);
  Reference<css::frame::XController> controller = model->getCurrentController();
  if (!controller.is())
    throw OfficeError(OfficeFailure::WorkbookClosed, "document has no controller");
  return controller;
}

::rtl::OUString NameOf(const Sheet& sheet) {
  return Reference<css::container::XNamed>(sheet, UNO_QUERY_THROW)->getName();
}

// Throws unless the document is still open and the sheet still the one first seen. Once deleted,
// a sheet's object carries on as another sheet of the document, under that sheet's name; sheets
// are told apart by their names alone, so a renamed sheet counts as gone too. A closed
// document's sheets have no name (or fail), so the name is asked first, one call to the office
// for every cell of a run, and the document only when it differs: closed, or the sheet gone.
void CheckSheet(const Book& book, const Sheet& sheet, std::u16string_view name) {
  if (!book.is() || !sheet.is()) throw OfficeError(OfficeFailure::NoWorksheet, "no sheet");
  ::rtl::OUString named;
  try {
    named = NameOf(sheet);
  } catch (const css::uno::RuntimeException&) {
    ControllerOf(book);
    throw;
  }
  if (ToU16(named) == name) return;
  ControllerOf(book);
  throw OfficeError(OfficeFailure::SheetRemoved, "sheet deleted or renamed");
}

Reference<css::table::XCell> CellOf(const Book& book, const SeenSheet& sheet, int32_t row,
                                    int32_t col) {
  if (row < 1 || col < 1) throw OfficeError(OfficeFailure::OutOfRange, "cell before A1");
  CheckSheet(book, sheet.sheet, sheet.name);
  return sheet.sheet->getCellByPosition(col - 1, row - 1);
}

std::u16string TextOf(const Reference<css::table::XCell>& cell) {
  return ToU16(Reference<css::text::XText>(cell, UNO_QUERY_THROW)->getString());
}

// The question about a lock that the office asked during a load, if any.
enum class LockQuestion { None, Locked, LockCorrupt, LockNotMade };

// Answers every question the office would put to the user while it loads (which filter, a
// broken file to repair, a password, a locked file) with Abort: the load then fails, and no
// dialog of the office's own ever stands in front of the user or holds up the run. Never opens a
// locked file read-only or past its lock; notes the lock question so the user hears why.
class NoQuestions : public ::cppu::WeakImplHelper1<css::task::XInteractionHandler> {
 public:
  void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override {
    if (!request.is()) return;
    Note(request->getRequest());
    const Sequence<Reference<css::task::XInteractionContinuation>> choices =
        request->getContinuations();
    for (const Reference<css::task::XInteractionContinuation>& choice : choices) {
      Reference<css::task::XInteractionAbort> abort(choice, UNO_QUERY);
      if (abort.is()) return abort->select();
    }
  }

  LockQuestion Asked() const { return asked_.load(); }

 private:
  // The first lock question counts: the load's own failure is asked about after it.
  void Note(const Any& question) {
    if (asked_.load() != LockQuestion::None) return;
    css::document::LockedDocumentRequest locked;
    css::document::OwnLockOnDocumentRequest ownLock;
    css::document::LockFileCorruptRequest corrupt;
    css::document::LockFileIgnoreRequest noLockFile;
    // Another user's or machine's lock; or this user's on this machine, of an office of another
    // profile, running or crashed (a lock of its own profile the office takes over unasked).
    if ((question >>= locked) || (question >>= ownLock)) {
      asked_ = LockQuestion::Locked;
    } else if (question >>= corrupt) {
      asked_ = LockQuestion::LockCorrupt;
    } else if (question >>= noLockFile) {
      asked_ = LockQuestion::LockNotMade;
    }
  }

  std::atomic<LockQuestion> asked_{LockQuestion::None};
};

// Why a load failed: the lock it met, else a file that the office would not load as a workbook.
OfficeError LoadFailure(LockQuestion asked, const std::filesystem::path& path) {
  switch (asked) {
    case LockQuestion::Locked: {
      // The office writes no process id: a lock is stale when no office of its profile runs.
      const std::optional<LockOwner> owner = ReadLockFile(LockFileOf(path));
      if (owner && IsStaleLock(*owner))
        return OfficeError(OfficeFailure::StaleLock, "stale lock file");
      return OfficeError(OfficeFailure::LockedByOther, "locked by another office");
    }
    case LockQuestion::LockCorrupt:
      return OfficeError(OfficeFailure::BrokenLock, "lock file corrupt");
    case LockQuestion::LockNotMade:
      return OfficeError(OfficeFailure::LockNotMade, "no lock file can be made");
    case LockQuestion::None:
      break;
  }
  return OfficeError(OfficeFailure::NotSpreadsheet, "the office could not load the file");
}

// The office's open documents, of any kind.
std::vector<Reference<css::lang::XComponent>> OpenComponents(OfficeConnection& connection) {
  std::vector<Reference<css::lang::XComponent>> open;
  Reference<css::container::XEnumerationAccess> components = connection.desktop->getComponents();
  if (!components.is()) return open;
  Reference<css::container::XEnumeration> each = components->createEnumeration();
  while (each.is() && each->hasMoreElements()) {
    Reference<css::lang::XComponent> component(each->nextElement(), UNO_QUERY);
    if (component.is()) open.push_back(component);
  }
  return open;
}

bool IsDocumentOf(const Reference<css::lang::XComponent>& component,
                  const std::filesystem::path& path) {
  Reference<css::frame::XModel> model(component, UNO_QUERY);
  if (!model.is()) return false;
  std::filesystem::path open = PathOfFileUrl(Utf16ToUtf8(ToU16(model->getURL())));
  std::error_code error;
  return !open.empty() && std::filesystem::equivalent(open, path, error);
}

::rtl::OUString ValueOf(const Sequence<css::beans::PropertyValue>& properties,
                        const char* name) {
  ::rtl::OUString value;
  for (const css::beans::PropertyValue& p : properties) {
    if (p.Name.equalsAscii(name)) p.Value >>= value;
  }
  return value;
}

// The office's own look at the file's content (not its name alone): true when the filter that it
// would load the file with makes a spreadsheet.
bool OfficeTakesAsSpreadsheet(OfficeConnection& connection, const ::rtl::OUString& url) {
  Reference<css::lang::XMultiComponentFactory> factory = connection.context->getServiceManager();
  Reference<css::document::XTypeDetection> detection(
      factory->createInstanceWithContext("com.sun.star.document.TypeDetection",
                                         connection.context),
      UNO_QUERY_THROW);
  css::beans::PropertyValue urlProperty = Property(u"URL", Any(url));
  Sequence<css::beans::PropertyValue> descriptor(&urlProperty, 1);
  const ::rtl::OUString type = detection->queryTypeByDescriptor(descriptor, true);
  if (type.isEmpty()) return false;
  ::rtl::OUString filter = ValueOf(descriptor, "FilterName");
  if (filter.isEmpty()) {
    Sequence<css::beans::PropertyValue> typeProperties;
    Reference<css::container::XNameAccess>(detection, UNO_QUERY_THROW)->getByName(type) >>=
        typeProperties;
    filter = ValueOf(typeProperties, "PreferredFilter");
  }
  if (filter.isEmpty()) return false;
  Reference<css::container::XNameAccess> filters(
      factory->createInstanceWithContext("com.sun.star.document.FilterFactory", connection.context),
      UNO_QUERY_THROW);
  if (!filters->hasByName(filter)) return false;
  Sequence<css::beans::PropertyValue> filterProperties;
  filters->getByName(filter) >>= filterProperties;
  return ValueOf(filterProperties, "DocumentService") == "com.sun.star.sheet.SpreadsheetDocument";
}

// The dot stays in the result: "Data.CSV" gives ".csv", a name without an extension gives an empty
// string. The lambda takes unsigned char because std::tolower is undefined for negative values
// other than EOF.
std::string LowerExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

std::vector<Book> OpenBooks(OfficeConnection& connection) {
  std::vector<Book> books;
  Reference<css::container::XEnumerationAccess> components = connection.desktop->getComponents();
  if (!components.is()) return books;
  Reference<css::container::XEnumeration> each = components->createEnumeration();
  while (each.is() && each->hasMoreElements()) {
    Book book(each->nextElement(), UNO_QUERY);
    if (book.is()) books.push_back(book);
  }
  return books;
}

Book ActiveBook(OfficeConnection& connection) {
  Book current(connection.desktop->getCurrentComponent(), UNO_QUERY);
  if (current.is()) return current;
  std::vector<Book> books = OpenBooks(connection);
  return books.size() == 1 ? books.front() : Book();
}

Book FindOpenBook(OfficeConnection& connection, const std::filesystem::path& path) {
  for (const Book& book : OpenBooks(connection)) {
    if (IsDocumentOf(Reference<css::lang::XComponent>(book, UNO_QUERY), path)) return book;
  }
  return Book();
}

Book OpenBook(OfficeConnection& connection, const std::filesystem::path& path) {
  std::filesystem::path absolute = std::filesystem::absolute(path);
  std::vector<css::beans::PropertyValue> args{
      Property(u"Hidden", Any(false)),
      Property(u"MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
  };
  switch (CheckWorkbookFile(absolute)) {
    case FileCheck::Fine:
      break;
    case FileCheck::NotFound:
      throw OfficeError(OfficeFailure::NotFound, "no such file");
    case FileCheck::NotReadable:
      throw OfficeError(OfficeFailure::NotReadable, "file not readable");
    case FileCheck::NotRegular:
      // A FIFO or a device would block the office, or Pelmora itself, for good.
      throw OfficeError(OfficeFailure::NotRegularFile, "no regular file");
  }
  const ::rtl::OUString url = ::rtl::OUString::createFromAscii(FileUrl(absolute).c_str());
  if (LowerExtension(absolute) == ".csv") {
    std::optional<std::string> options = CsvFilterOptionsOf(absolute);
    if (!options) throw OfficeError(OfficeFailure::NotRegularFile, "no regular file");
    args.push_back(Property(u"FilterName", Any(::rtl::OUString("Text - txt - csv (StarCalc)"))));
    args.push_back(
        Property(u"FilterOptions", Any(::rtl::OUString::createFromAscii(options->c_str()))));
  } else if (!OfficeTakesAsSpreadsheet(connection, url)) {
    // Else the office would open a text as a text document, or ask which filter to use.
    throw OfficeError(OfficeFailure::NotSpreadsheet, "not a spreadsheet");
  }
  // The office hands back the document that it has open already, whatever its kind: one open as
  // text (Writer) may hold the user's unsaved work and is never Pelmora's to close.
  const std::vector<Reference<css::lang::XComponent>> before = OpenComponents(connection);
  for (const Reference<css::lang::XComponent>& open : before) {
    if (!IsDocumentOf(open, absolute)) continue;
    Book book(open, UNO_QUERY);
    if (book.is()) return book;
    throw OfficeError(OfficeFailure::OpenAsOtherKind, "open as a document of another kind");
  }
  rtl::Reference<NoQuestions> questions(new NoQuestions);
  args.push_back(Property(u"InteractionHandler",
                          Any(Reference<css::task::XInteractionHandler>(questions.get()))));
  Reference<css::frame::XComponentLoader> loader(connection.desktop, UNO_QUERY_THROW);
  Reference<css::lang::XComponent> component;
  try {
    component = loader->loadComponentFromURL(
        url, "_default", 0,
        Sequence<css::beans::PropertyValue>(args.data(), static_cast<sal_Int32>(args.size())));
  } catch (const css::io::IOException&) {
    throw LoadFailure(questions->Asked(), absolute);
  } catch (const css::lang::IllegalArgumentException&) {
    throw LoadFailure(questions->Asked(), absolute);
  }
  Book book(component, UNO_QUERY);
  if (!book.is()) {
    if (!component.is()) throw LoadFailure(questions->Asked(), absolute);
    const bool loadedNow = std::none_of(
        before.begin(), before.end(),
        [&](const Reference<css::lang::XComponent>& open) { return open == component; });
    if (!loadedNow)
      throw OfficeError(OfficeFailure::OpenAsOtherKind, "open as a document of another kind");
    // Loaded as some other kind of document by this load: closed again, the user never meant it.
    Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
    if (closeable.is()) closeable->close(true);
    throw OfficeError(OfficeFailure::NotSpreadsheet, "not a spreadsheet document");
  }
  return book;
}

SeenSheet SeenSheetAt(const Book& book, sal_Int32 index) {
  Sheet sheet = SheetAt(book, index);
  return {sheet, ToU16(NameOf(sheet))};
}

Sheet SheetAt(const Book& book, sal_Int32 index) {
  if (!book.is()) throw OfficeError(OfficeFailure::NoWorksheet, "no document");
  ControllerOf(book);
  Reference<css::sheet::XSpreadsheets> sheets = book->getSheets();
  if (!sheets.is()) throw OfficeError(OfficeFailure::WorkbookClosed, "document has no sheets");
  Reference<css::container::XIndexAccess> indexed(sheets, UNO_QUERY_THROW);
  try {
    return Sheet(indexed->getByIndex(index), UNO_QUERY_THROW);
  } catch (const css::lang::IndexOutOfBoundsException&) {
    throw OfficeError(OfficeFailure::NoWorksheet, "no such sheet");
  }
}

void SelectSheet(const Book& book, const SeenSheet& sheet) {
  // Must come first: the object of a deleted sheet may stand for another one, which would then be
  // activated.
  CheckSheet(book, sheet.sheet, sheet.name);
  Reference<css::sheet::XSpreadsheetView> view(ControllerOf(book), UNO_QUERY_THROW);
  view->setActiveSheet(sheet.sheet);
}

void ShowOffice(OfficeConnection& connection, const Book& book) {
  Reference<css::frame::XFrame> frame;
  if (book.is()) {
    try {
      frame = ControllerOf(book)->getFrame();
    } catch (const OfficeError&) {
      // A workbook closed since; the office is shown all the same.
    } catch (const css::lang::DisposedException&) {
    }
  }
  if (!frame.is()) frame = connection.desktop->getCurrentFrame();
  if (!frame.is()) return;
  Reference<css::awt::XWindow> window = frame->getContainerWindow();
  if (window.is()) {
    window->setVisible(true);
    Reference<css::awt::XTopWindow> top(window, UNO_QUERY);
    if (top.is()) top->toFront();
  }
  frame->activate();
}

CellValue ReadCell(const Book& book, const SeenSheet& sheet, int32_t row, int32_t col) {
  Reference<css::table::XCell> cell = CellOf(book, sheet, row, col);
  switch (cell->getType()) {
    case css::table::CellContentType_EMPTY:
      return CellValue::Empty();
    case css::table::CellContentType_VALUE:
      return CellValue::Number(cell->getValue());
    case css::table::CellContentType_TEXT:
      return CellValue::Text(TextOf(cell));
    case css::table::CellContentType_FORMULA: {
      Reference<css::beans::XPropertySet> properties(cell, UNO_QUERY_THROW);
      sal_Int32 result = 0;
      properties->getPropertyValue("FormulaResultType2") >>= result;
      if (result == css::sheet::FormulaResult::VALUE) return CellValue::Number(cell->getValue());
      // Text results and errors alike come as the text that the cell shows.
      return CellValue::Text(TextOf(cell));
    }
    default:
      throw OfficeError(OfficeFailure::Failed, "cell of unknown type");
  }
}

void WriteCell(const Book& book, const SeenSheet& sheet, int32_t row, int32_t col,
               const CellValue& value) {
  Reference<css::table::XCell> cell = CellOf(book, sheet, row, col);
  // The typed form, not the value as passed, decides between number, text and clearing.
  CellValue typed = value.AsTyped();
  if (typed.isNumber()) {
    cell->setValue(typed.number());
  } else if (typed.isText()) {
    // setString stores the characters as they are: "=1+1" stays text and does not become a
    // formula.
    Reference<css::text::XText>(cell, UNO_QUERY_THROW)->setString(ToOUString(typed.text()));
  } else {
    using namespace css::sheet::CellFlags;
    // Clears only the contents; formatting and notes stay. Dates have a flag of their own beside
    // VALUE, so both are needed.
    Reference<css::sheet::XSheetOperation>(cell, UNO_QUERY_THROW)
        ->clearContents(VALUE | DATETIME | STRING | FORMULA);
  }
}

}  // namespace pelmora::uno
