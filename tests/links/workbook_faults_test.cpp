// What the workbook link does when the user closes the workbook, the office ends or freezes: each
// a LinkError with its cause, within the office call limit; a later attach recovers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "links/workbook.h"
#include "scrape/messages.h"
#include "common/utf.h"
#include "tests/support/office.h"

namespace pelmora {
namespace {

using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kData = PELMORA_WORKBOOK_DATA;

std::u16string PathText(const std::filesystem::path& path) { return Utf8ToUtf16(path.string()); }

// The failure of the LinkError that op throws; fails the test when it throws none.
template <class F>
std::optional<LinkFailure> CauseOf(F&& op) {
  try {
    op();
  } catch (const LinkError& e) {
    return e.failure();
  }
  ADD_FAILURE() << "no LinkError";
  return std::nullopt;
}

// Each test has an office of its own, started by the test or by the link: every fault here ends
// or spoils the office.
class FaultsTest : public ::testing::Test {
 protected:
  FaultsTest() : folder_("faults") {
    file_ = folder_.path() / "keywords.csv";
    std::filesystem::copy_file(kData / "keywords_utf8.csv", file_);
  }

  // A link attached to a test office with the workbook open. The link starts its own offices
  // with sofficePath.
  void AttachToOffice(std::chrono::milliseconds callLimit, const std::string& sofficePath = {}) {
    WorkbookSettings settings = testing::HeadlessSettings(folder_.path(), "fault");
    settings.callLimit = callLimit;
    office_ = std::make_unique<testing::TestOffice>(settings);
    settings.sofficePath = sofficePath;
    testing::OfficeProbe(settings.pipeName).Open(file_);
    link_ = std::make_unique<WorkbookLink>(settings, label_);
    state_.filePath = PathText(file_);
    link_->AttachWorkbook(state_);
    ASSERT_NE(state_.worksheet, nullptr);
    ASSERT_EQ(link_->GetCell(state_.worksheet, 2, 2), CellValue::Number(12));
  }

  testing::TempFolder folder_;
  std::filesystem::path file_;
  testing::RecordingLabel label_;
  std::unique_ptr<testing::TestOffice> office_;
  std::unique_ptr<WorkbookLink> link_;
  RunState state_;
};

TEST_F(FaultsTest, WorkbookClosedByTheUserFailsReadsAndWrites) {
  AttachToOffice(std::chrono::seconds(30));
  testing::OfficeProbe probe(office_->settings().pipeName);
  probe.Close(file_);

  EXPECT_EQ(CauseOf([&] { link_->GetCell(state_.worksheet, 2, 1); }),
            LinkFailure::WorkbookClosed);
  EXPECT_EQ(CauseOf([&] { link_->SetCell(state_.worksheet, 2, 2, CellValue::Text(u"99")); }),
            LinkFailure::WorkbookClosed);
  // Opening it again gives a new workbook; the old handle stays closed and wrote nothing.
  probe.Open(file_);
  EXPECT_EQ(probe.Cell(file_, 0, 2, 2), CellValue::Number(12));
  EXPECT_EQ(CauseOf([&] { link_->GetCell(state_.worksheet, 2, 1); }),
            LinkFailure::WorkbookClosed);
}

TEST_F(FaultsTest, FrozenOfficeFailsWithinTheCallLimitAndRecoversOnceItRunsAgain) {
  constexpr std::chrono::milliseconds kLimit{1500};
  AttachToOffice(kLimit);
  pid_t office = office_->Pid();
  ASSERT_GT(office, 0);
  ASSERT_EQ(kill(office, SIGSTOP), 0);

  Clock::time_point start = Clock::now();
  EXPECT_EQ(CauseOf([&] { link_->GetCell(state_.worksheet, 2, 1); }),
            LinkFailure::OfficeNoAnswer);
  EXPECT_LT(Clock::now() - start, kLimit + std::chrono::seconds(3));
  // The connection is dropped: the next call fails at once instead of waiting again.
  start = Clock::now();
  EXPECT_EQ(CauseOf([&] { link_->SetCell(state_.worksheet, 2, 2, CellValue::Number(0)); }),
            LinkFailure::OfficeNoAnswer);
  EXPECT_LT(Clock::now() - start, kLimit);

  // An attach on the frozen office returns within the limit, starts no second office and binds
  // nothing.
  label_.texts.clear();
  auto earlierSheet = state_.worksheet;
  start = Clock::now();
  link_->AttachWorkbook(state_);
  EXPECT_LT(Clock::now() - start, kLimit + std::chrono::seconds(3));
  EXPECT_TRUE(label_.texts.empty());
  EXPECT_EQ(link_->LauncherPid(), -1);
  EXPECT_EQ(state_.worksheet, nullptr);

  // Once the office runs again, the next attach connects anew, old handles and all.
  ASSERT_EQ(kill(office, SIGCONT), 0);
  link_->AttachWorkbook(state_);
  ASSERT_NE(state_.worksheet, earlierSheet);
  EXPECT_EQ(link_->GetCell(state_.worksheet, 2, 2), CellValue::Number(12));
  link_->SetCell(state_.worksheet, 2, 3, CellValue::Text(u"777"));
  EXPECT_EQ(testing::OfficeProbe(office_->settings().pipeName).Cell(file_, 0, 2, 3),
            CellValue::Number(777));
}

// An attach that cannot bind the named workbook for a cause other than the file leaves nothing
// bound, never the previous run's workbook: the run then fails at its first cell, with why.
struct FailedAttach {
  const char* label;
  // What keeps the attach from binding, done to the office that the previous run used.
  void (*spoil)(testing::TestOffice& office);
  // Where the link would start a new office.
  bool officeCanStart;
  LinkFailure cause;
};

void PrintTo(const FailedAttach& c, std::ostream* out) { *out << c.label; }

void FreezeOffice(testing::TestOffice& office) { ASSERT_EQ(kill(office.Pid(), SIGSTOP), 0); }
void CrashOffice(testing::TestOffice& office) {
  ASSERT_EQ(kill(office.Pid(), SIGKILL), 0);
  office.Stop();
}

class FailedAttachTest : public FaultsTest, public ::testing::WithParamInterface<FailedAttach> {};

TEST_P(FailedAttachTest, LeavesNoWorkbookBound) {
  const FailedAttach& c = GetParam();
  AttachToOffice(std::chrono::milliseconds(1500),
                 c.officeCanStart ? "" : (folder_.path() / "no-such-soffice").string());
  c.spoil(*office_);

  link_->AttachWorkbook(state_);
  EXPECT_EQ(state_.office, nullptr);
  EXPECT_EQ(state_.workbook, nullptr);
  EXPECT_EQ(state_.worksheet, nullptr);
  EXPECT_EQ(CauseOf([&] { link_->SetCell(state_.worksheet, 2, 2, CellValue::Number(99)); }),
            c.cause);
  EXPECT_EQ(CauseOf([&] { link_->GetCell(state_.worksheet, 2, 1); }), c.cause);
}

INSTANTIATE_TEST_SUITE_P(Causes, FailedAttachTest,
                         ::testing::Values(FailedAttach{"FrozenOffice", FreezeOffice, true,
                                                        LinkFailure::OfficeNoAnswer},
                                           FailedAttach{"EndedOfficeAndNoneStarts", CrashOffice,
                                                        false, LinkFailure::NoOffice}),
                         [](const ::testing::TestParamInfo<FailedAttach>& info) {
                           return info.param.label;
                         });

// The office ends under the link, by the user quitting it or by a crash; the next attach starts
// a new one with the run's file.
class OfficeEndTest : public FaultsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OfficeEndTest, EndedOfficeFailsCellsAndTheNextAttachStartsANewOne) {
  bool crash = GetParam();
  AttachToOffice(std::chrono::seconds(30));
  pid_t first = office_->Pid();
  if (crash) {
    ASSERT_EQ(kill(first, SIGKILL), 0);
  } else {
    testing::OfficeProbe(office_->settings().pipeName).Terminate();
  }
  // Waits for the end (and only then sends its own signals).
  office_->Stop();

  EXPECT_EQ(CauseOf([&] { link_->GetCell(state_.worksheet, 2, 1); }),
            LinkFailure::OfficeEnded);
  EXPECT_EQ(CauseOf([&] { link_->SetCell(state_.worksheet, 2, 2, CellValue::Number(1)); }),
            LinkFailure::OfficeEnded);

  testing::LinkOfficeGuard guard(*link_, office_->settings().pipeName);
  label_.texts.clear();
  auto earlierSheet = state_.worksheet;
  link_->AttachWorkbook(state_);
  guard.Track();
  EXPECT_THAT(label_.texts, ElementsAre(messages::kStartingExcel, u""));
  ASSERT_NE(state_.worksheet, earlierSheet);
  EXPECT_GT(testing::OfficePidOf(*link_), 0);
  EXPECT_NE(testing::OfficePidOf(*link_), first);
  EXPECT_EQ(link_->GetCell(state_.worksheet, 3, 1), CellValue::Text(u"ソニー ウォークマン①"));
}

INSTANTIATE_TEST_SUITE_P(QuitOrCrash, OfficeEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Crashed" : "Quit";
                         });

}  // namespace
}  // namespace pelmora
