// GetCell and SetCell on a real headless office: what each kind of cell reads as, what each value
// written becomes, and that nothing reaches the file on disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "links/workbook.h"
#include "common/utf.h"
#include "tests/support/office.h"

namespace pelmora {
namespace {

const std::filesystem::path kData = PELMORA_WORKBOOK_DATA;

class CellsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = std::make_unique<testing::SuiteOffice>("cells");
    std::filesystem::path csv = suite_->folder.path() / "source.csv";
    std::filesystem::copy_file(kData / "keywords_utf8.csv", csv);
    testing::OfficeProbe(suite_->office.settings().pipeName)
        .MakeWorkbook(csv, suite_->folder.path() / "cells.xlsx", u"Calc MS Excel 2007 XML", 6, 2,
                      u"=B2*2");
  }
  static void TearDownTestSuite() { suite_.reset(); }

  // A fresh copy of the workbook, opened and attached as a run would.
  void SetUp() override {
    static int copies = 0;
    file_ = suite_->folder.path() / ("cells-" + std::to_string(copies++) + ".xlsx");
    std::filesystem::copy_file(suite_->folder.path() / "cells.xlsx", file_);
    before_ = testing::StampOf(file_);
    link_ = std::make_unique<WorkbookLink>(suite_->office.settings(), label_);
    link_->OpenChosenWorkbook(Utf8ToUtf16(file_.string()));
    state_.filePath = Utf8ToUtf16(file_.string());
    link_->AttachWorkbook(state_);
    ASSERT_NE(state_.worksheet, nullptr);
  }

  void TearDown() override {
    EXPECT_EQ(testing::StampOf(file_), before_) << "the workbook file was written";
    probe().Close(file_);
  }

  testing::OfficeProbe& probe() {
    if (!probe_)
      probe_ = std::make_unique<testing::OfficeProbe>(suite_->office.settings().pipeName);
    return *probe_;
  }

  static inline std::unique_ptr<testing::SuiteOffice> suite_;
  std::filesystem::path file_;
  testing::FileStamp before_;
  testing::RecordingLabel label_;
  std::unique_ptr<WorkbookLink> link_;
  std::unique_ptr<testing::OfficeProbe> probe_;
  RunState state_;
};

TEST_F(CellsTest, ReadsGiveEmptyTextNumberAndTheResultOfAFormula) {
  probe().SetFormula(file_, 0, 7, 1, u"=A3&\"!\"");
  probe().SetFormula(file_, 0, 7, 2, u"=1/0");
  probe().SetFormula(file_, 0, 7, 3, u"=B3+0.25");
  struct Case {
    int32_t row;
    int32_t col;
    CellValue value;
  };
  const Case cases[] = {
      {2, 1, CellValue::Text(u"ニンテンドースイッチ 本体")},
      {4, 1, CellValue::Text(u"カメラ,レンズ")},
      {2, 2, CellValue::Number(12)},
      {2, 3, CellValue::Number(15800)},
      {3, 4, CellValue::Empty()},
      {100, 8, CellValue::Empty()},
      {6, 2, CellValue::Number(24)},
      {7, 1, CellValue::Text(u"ソニー ウォークマン①!")},
      {7, 2, CellValue::Text(u"#DIV/0!")},
      {7, 3, CellValue::Number(3.25)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(link_->GetCell(state_.worksheet, c.row, c.col), c.value)
        << "row " << c.row << " col " << c.col;
  }
}

TEST_F(CellsTest, WrittenValuesReadBackAsTheSheetHoldsThem) {
  struct Case {
    CellValue written;
    CellValue held;
  };
  const Case cases[] = {
      {CellValue::Text(u"15800"), CellValue::Number(15800)},
      {CellValue::Text(u"0123"), CellValue::Number(123)},
      {CellValue::Text(u"999999999999999"), CellValue::Number(999999999999999)},
      {CellValue::Text(u"1234567890123456"), CellValue::Text(u"1234567890123456")},
      {CellValue::Text(u""), CellValue::Empty()},
      {CellValue::Number(0), CellValue::Number(0)},
      {CellValue::Number(1.5), CellValue::Number(1.5)},
      {CellValue::Text(u"=1+1"), CellValue::Text(u"=1+1")},
      {CellValue::Text(u"１２３"), CellValue::Text(u"１２３")},
      {CellValue::Text(u"12 3"), CellValue::Text(u"12 3")},
      {CellValue::Empty(), CellValue::Empty()},
  };
  int32_t row = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(row));
    // Over a cell that holds something, so that emptying shows.
    link_->SetCell(state_.worksheet, row, 2, CellValue::Text(u"前"));
    link_->SetCell(state_.worksheet, row, 2, c.written);
    EXPECT_EQ(link_->GetCell(state_.worksheet, row, 2), c.held);
    EXPECT_EQ(probe().Cell(file_, 0, row, 2), c.held) << "seen from another connection";
    ++row;
  }
  // The row's other cells are left alone.
  EXPECT_EQ(link_->GetCell(state_.worksheet, 20, 1), CellValue::Empty());
  EXPECT_EQ(link_->GetCell(state_.worksheet, 20, 3), CellValue::Empty());
}

TEST_F(CellsTest, CellsOutsideTheSheetFailWithACause) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const std::pair<int32_t, int32_t> outside[] = {{0, 1},       {1, 0},      {-5, 1},
                                                 {1048577, 1}, {1, 100000}, {kMax, kMax}};
  for (auto [row, col] : outside) {
    SCOPED_TRACE("row " + std::to_string(row) + " col " + std::to_string(col));
    try {
      link_->GetCell(state_.worksheet, row, col);
      ADD_FAILURE() << "GetCell did not fail";
    } catch (const LinkError& e) {
      EXPECT_EQ(e.failure(), LinkFailure::RowOutOfRange);
    }
    try {
      link_->SetCell(state_.worksheet, row, col, CellValue::Number(1));
      ADD_FAILURE() << "SetCell did not fail";
    } catch (const LinkError& e) {
      EXPECT_EQ(e.failure(), LinkFailure::RowOutOfRange);
    }
  }
  // The link still works afterwards.
  EXPECT_EQ(link_->GetCell(state_.worksheet, 2, 2), CellValue::Number(12));
}

// The worksheet is sheet 1 whichever sheet the user looks at meanwhile.
TEST_F(CellsTest, CellsGoToSheetOneWhileTheUserLooksAtAnother) {
  probe().ShowSheet(file_, 1);
  link_->SetCell(state_.worksheet, 30, 1, CellValue::Text(u"42"));
  EXPECT_EQ(probe().Cell(file_, 0, 30, 1), CellValue::Number(42));
  EXPECT_EQ(probe().Cell(file_, 1, 30, 1), CellValue::Empty());
}

// The worksheet is the sheet that the attach chose: sheets that the user inserts or moves in front
// of it during a run take none of its reads and writes.
TEST_F(CellsTest, CellsStayOnTheAttachedSheetWhenOthersComeInFront) {
  probe().InsertSheet(file_, 0, u"挿入");
  link_->SetCell(state_.worksheet, 30, 2, CellValue::Text(u"42"));
  EXPECT_EQ(link_->GetCell(state_.worksheet, 2, 1), CellValue::Text(u"ニンテンドースイッチ 本体"));
  EXPECT_EQ(probe().Cell(file_, 1, 30, 2), CellValue::Number(42));
  EXPECT_EQ(probe().Cell(file_, 0, 30, 2), CellValue::Empty());

  // The workbook's own second sheet, now the third, moved to the front.
  probe().MoveSheet(file_, 2, 0);
  link_->SetCell(state_.worksheet, 31, 2, CellValue::Text(u"43"));
  EXPECT_EQ(link_->GetCell(state_.worksheet, 31, 2), CellValue::Number(43));
  EXPECT_EQ(probe().Cell(file_, 2, 31, 2), CellValue::Number(43));
  for (int other : {0, 1}) EXPECT_EQ(probe().Cell(file_, other, 31, 2), CellValue::Empty());
}

// The attached sheet deleted by the user: no other sheet takes its place.
TEST_F(CellsTest, AttachedSheetDeletedByTheUserFailsReadsAndWrites) {
  probe().RemoveSheet(file_, 0);
  for (auto op : {std::function<void()>([&] { link_->GetCell(state_.worksheet, 2, 1); }),
                  std::function<void()>(
                      [&] { link_->SetCell(state_.worksheet, 2, 5, CellValue::Number(7)); })}) {
    try {
      op();
      ADD_FAILURE() << "no LinkError";
    } catch (const LinkError& e) {
      EXPECT_EQ(e.failure(), LinkFailure::SheetRemoved);
    }
  }
  EXPECT_EQ(probe().Cell(file_, 0, 2, 5), CellValue::Empty());
}

}  // namespace
}  // namespace pelmora
