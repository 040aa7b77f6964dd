// The kinds of workbook file a user chooses: .xls, .xlsx, .ods and .csv in UTF-8 or Shift_JIS
// (also Shift_JIS only after a first megabyte of ASCII), opened by the link in a real headless
// office with their Japanese keywords intact and nothing saved.
#include <gtest/gtest.h>

#include <fstream>

#include "links/workbook.h"
#include "common/utf.h"
#include "tests/support/office.h"

namespace pelmora {
namespace {

const std::filesystem::path kData = PELMORA_WORKBOOK_DATA;

struct FileCase {
  const char* label;
  const char* name;
  // The data file it is copied from, or made from with the filter.
  const char* source;
  const char16_t* filter;
  // ASCII rows put before a CSV's own, enough to fill more than its first megabyte.
  int asciiRows = 0;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class FilesTest : public ::testing::TestWithParam<FileCase> {
 protected:
  static void SetUpTestSuite() { suite_ = std::make_unique<testing::SuiteOffice>("files"); }
  static void TearDownTestSuite() { suite_.reset(); }

  static inline std::unique_ptr<testing::SuiteOffice> suite_;
};

TEST_P(FilesTest, ChosenFileOpensWithItsKeywordsAndStaysUnsaved) {
  const FileCase& c = GetParam();
  std::filesystem::path file = suite_->folder.path() / c.name;
  testing::OfficeProbe probe(suite_->office.settings().pipeName);
  if (c.asciiRows > 0) {
    std::ofstream out(file, std::ios::binary);
    for (int row = 0; row < c.asciiRows; ++row) {
      out << "ascii" << row << ',' << std::string(1000, 'a') << '\n';
    }
    std::ifstream in(kData / c.source, std::ios::binary);
    out << in.rdbuf();
  } else if (c.filter == nullptr) {
    std::filesystem::copy_file(kData / c.source, file);
  } else {
    std::filesystem::path csv = suite_->folder.path() / (std::string(c.name) + ".source.csv");
    std::filesystem::copy_file(kData / c.source, csv);
    probe.MakeWorkbook(csv, file, c.filter, 6, 2, u"=B2*2");
  }
  testing::FileStamp before = testing::StampOf(file);

  testing::RecordingLabel label;
  WorkbookLink link(suite_->office.settings(), label);
  link.OpenChosenWorkbook(Utf8ToUtf16(file.string()));
  RunState state;
  state.filePath = Utf8ToUtf16(file.string());
  link.AttachWorkbook(state);
  ASSERT_NE(state.worksheet, nullptr);

  const int r = c.asciiRows;  // the CSV's own rows come after
  EXPECT_EQ(link.GetCell(state.worksheet, r + 1, 1), CellValue::Text(u"キーワード"));
  EXPECT_EQ(link.GetCell(state.worksheet, r + 2, 1), CellValue::Text(u"ニンテンドースイッチ 本体"));
  EXPECT_EQ(link.GetCell(state.worksheet, r + 3, 1), CellValue::Text(u"ソニー ウォークマン①"));
  EXPECT_EQ(link.GetCell(state.worksheet, r + 4, 1), CellValue::Text(u"カメラ,レンズ"));
  EXPECT_EQ(link.GetCell(state.worksheet, r + 2, 2), CellValue::Number(12));
  EXPECT_EQ(link.GetCell(state.worksheet, r + 3, 4), CellValue::Empty());
  // Fields stay as written: no formula evaluated, no date made of "1/2".
  EXPECT_EQ(link.GetCell(state.worksheet, r + 5, 1), CellValue::Text(u"=1+1"));
  EXPECT_EQ(link.GetCell(state.worksheet, r + 5, 2), CellValue::Text(u"1/2"));
  link.SetCell(state.worksheet, r + 2, 5, CellValue::Text(u"8"));
  EXPECT_EQ(link.GetCell(state.worksheet, r + 2, 5), CellValue::Number(8));

  EXPECT_EQ(testing::StampOf(file), before);
  probe.Close(file);
}

const FileCase kFiles[] = {
    {"Utf8Csv", "utf8.csv", "keywords_utf8.csv", nullptr},
    {"ShiftJisCsv", "sjis.csv", "keywords_sjis.csv", nullptr},
    {"ShiftJisCsvAfterAnAsciiMegabyte", "late_sjis.csv", "keywords_sjis.csv", nullptr, 1100},
    {"JapaneseNamedCsv", "キーワード一覧.CSV", "keywords_sjis.csv", nullptr},
    {"Xls", "book.xls", "keywords_utf8.csv", u"MS Excel 97"},
    {"Xlsx", "book.xlsx", "keywords_utf8.csv", u"Calc MS Excel 2007 XML"},
    {"Ods", "book.ods", "keywords_utf8.csv", u"calc8"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, FilesTest, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace pelmora
