// Shared types of a run: the window's run record, cell values and the figures the readers give.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace pelmora {

// What a worksheet cell holds or receives.
class CellValue {
 public:
  CellValue() = default;
  static CellValue Empty() { return CellValue(); }
  static CellValue Text(std::u16string text) { return CellValue(Store(std::move(text))); }
  static CellValue Number(double number) { return CellValue(Store(number)); }

  bool isEmpty() const { return std::holds_alternative<std::monostate>(value_); }
  bool isText() const { return std::holds_alternative<std::u16string>(value_); }
  bool isNumber() const { return std::holds_alternative<double>(value_); }
  const std::u16string& text() const { return std::get<std::u16string>(value_); }
  double number() const { return std::get<double>(value_); }

  // The text form a run submits as keyword: empty for an empty cell, a number's decimal text.
  std::u16string TextForm() const;
  // What a cell holds once this value is put into it as if typed: digit text of 1 to 15 digits
  // becomes its number (up to 15 digits a double holds it exactly), the empty text leaves the
  // cell empty; anything else stays as it is.
  CellValue AsTyped() const;

  friend bool operator==(const CellValue&, const CellValue&) = default;

 private:
  using Store = std::variant<std::monostate, std::u16string, double>;
  explicit CellValue(Store value) : value_(std::move(value)) {}
  Store value_;
};

// Decimal text of a number: whole numbers without a decimal point, others in the shortest form
// that reads back to the same double.
std::u16string NumberText(double number);

enum class ScrapeMode { Listing, Sold };

// The kind of page that a run's window stands at: one whose form searches items on sale, or
// sold ones.
enum class PageKind { Listing, Sold };

// Opaque handles to objects living in the spreadsheet application or the browser. The links
// derive their own types from these; dropping a handle never closes what it refers to.
class SpreadsheetApp {
 public:
  virtual ~SpreadsheetApp() = default;
};
class Workbook {
 public:
  virtual ~Workbook() = default;
};
class Worksheet {
 public:
  virtual ~Worksheet() = default;
};
class BrowserWindow {
 public:
  virtual ~BrowserWindow() = default;
};

struct RunState {
  std::u16string filePath;
  std::shared_ptr<SpreadsheetApp> office;
  std::shared_ptr<Workbook> workbook;
  std::shared_ptr<Worksheet> worksheet;
  std::shared_ptr<BrowserWindow> browser;
  int32_t currentRow = 0;
  std::u16string pageHtml;
  int32_t pageStatus = 0;  // the HTTP status that pageHtml's document came with
  bool keepRunning = false;
};

// A page as the browser shows it: the markup, and the HTTP status its document came with (0 when
// the browser told none).
struct PageMarkup {
  std::u16string html;
  int32_t httpStatus = 0;
  // The delay that the response's Retry-After header asked for, in seconds; -1 when it sent none
  // or none that reads as a delay.
  int32_t retryAfterSeconds = -1;
  // The markup of the page's frames from its own host, one after another; empty when it has
  // none. Only told for a refusal shown in such a frame: no figure is read from it.
  std::u16string frameHtml{};
};

struct ListingFigures {
  CellValue count;
  CellValue price;
  CellValue buyNow;
  friend bool operator==(const ListingFigures&, const ListingFigures&) = default;
};

struct SoldFigures {
  bool noResults = false;
  CellValue count;
  CellValue lowest;
  CellValue average;
  friend bool operator==(const SoldFigures&, const SoldFigures&) = default;
};

// A closed search page read once for both of a sold row's readings: its figures, and its
// highest price where the same reading already holds it (none where it is to be read apart).
struct SoldPageReading {
  SoldFigures figures;
  std::optional<std::u16string> highest;
};

}  // namespace pelmora
