// Whole runs whose rows are searched again: a retry, a check the user clears, a fresh window. Each
// goes back to where the run's first search started, so a category that the user set in the
// run's window stays; a start page that fails or is refused on the way counts as the row's.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <string>
#include <vector>

#include "common/utf.h"
#include "scrape/messages.h"
#include "tests/e2e/program.h"

namespace pelmora::e2e {
namespace {

using namespace std::chrono_literals;
using StartAnswer = testsite::TestSite::StartAnswer;

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

ProgramOptions SmallPages() {
  ProgramOptions options;
  options.pageBytes = 50 * 1024;
  return options;
}

// A run's searches of these keywords, each with the category it carried.
std::vector<std::string> CategoriesOf(const Program& program,
                                      const std::vector<std::string>& keywords) {
  std::vector<std::string> categories;
  for (const auto& search : program.site.Searches()) {
    if (std::find(keywords.begin(), keywords.end(), search.keyword) != keywords.end()) {
      categories.push_back(search.category);
    }
  }
  return categories;
}

TEST(Recoveries, APreparedCategoryStaysThroughRetriesChecksAndFreshWindows) {
  ProgramOptions options = SmallPages();
  options.searchesPerWindow = 2;
  Program program(options);
  const std::vector<std::string> shapes = {"腕時計", "[busytwice]懐中時計", "[robotcheck]置時計",
                                           "掛時計", "[login]目覚まし時計", "砂時計"};
  SheetPlan plan;
  for (const char* suffix : {" L", " S"}) {
    for (const std::string& shape : shapes) plan.keywords.push_back(shape + suffix);
  }
  const auto book = program.MakeWorkbook(plan, "prepared");
  for (const ScrapeMode mode : {ScrapeMode::Listing, ScrapeMode::Sold}) {
    SCOPED_TRACE(ModeName(mode));
    const int first = mode == ScrapeMode::Listing ? 1 : 7, last = first + 5;
    // The user set a category in the page the run's window stands at.
    const std::string prepared = mode == ScrapeMode::Listing
                                     ? program.site.ListingSiteUrl() + "?auccat=7"
                                     : program.site.SoldSearchUrl() + "&auccat=7";
    program.browser->SpinUntilLoaded(program.browser->LaunchBrowser(
        Utf8ToUtf16(prepared), settings::kRunBrowserWidth, settings::kRunBrowserHeight));
    const int startPages = program.site.StartPagesServed();
    std::vector<testsite::TestSite::ChallengeLoads> atCheck;
    program.onBox = [&](QMessageBox* box) {
      if (box->text().contains("ロボット確認")) atCheck.push_back(program.site.Challenges());
      if (box->text().contains("ロボット確認") || box->text().contains("ログイン")) {
        program.site.ClearRobotChecks();
      }
    };
    const auto before = program.site.Challenges();
    const RunOutcome run = program.Run(RunButton(mode), book, first, last);
    program.onBox = nullptr;
    EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::RobotCheck(first + 2)),
                                         Q(messages::LoginCheck(first + 4)),
                                         Q(messages::kCompleted)}));
    const std::vector<RowCells> rows = program.Rows(book, first, last);
    for (int row = first; row <= last; ++row) {
      EXPECT_EQ(rows[row - first], ExpectedRow(mode, plan.keywords[row - 1], "7")) << "row " << row;
    }
    const std::vector<std::string> keywords(plan.keywords.begin() + first - 1,
                                            plan.keywords.begin() + last);
    const std::vector<std::string> categories = CategoriesOf(program, keywords);
    EXPECT_GE(categories.size(), 10u);  // six rows, two retries, a check and a login
    EXPECT_EQ(categories, std::vector<std::string>(categories.size(), "7"));
    // Four returns to the start page and three fresh windows.
    EXPECT_EQ(program.site.StartPagesServed() - startPages, 7);
    // The check was shown whole before its prompt: its picture and another host's frame.
    ASSERT_EQ(atCheck.size(), 1u);
    EXPECT_GT(atCheck[0].pictures, before.pictures);
    EXPECT_GT(atCheck[0].frames, before.frames);
  }
}

// A retry's start page that times out, comes refused or asks for a check: the row uses up its
// retries there as its search would, and the run completes. A check inside a frame of the
// site's own host is one for the user too.
TEST(Recoveries, AStartPageThatFailsOrIsRefusedOnTheWayBack) {
  ProgramOptions options = SmallPages();
  options.pageLoadLimit = 3s;
  Program program(options);
  const SheetPlan plan{{"[retryafter]時計 L", "後の行 L", "[retryafter]時計 S", "後の行 S",
                        "[framedcheck]枠"}};
  const auto book = program.MakeWorkbook(plan, "start");
  for (const ScrapeMode mode : {ScrapeMode::Listing, ScrapeMode::Sold}) {
    SCOPED_TRACE(ModeName(mode));
    const int first = mode == ScrapeMode::Listing ? 1 : 3;
    const int startPages = program.site.StartPagesServed();
    program.onBox = [&](QMessageBox* box) {
      // Once the run stands at its start page: the row's retries find these.
      if (box->text() == Q(messages::kReady)) {
        program.site.SetStartAnswers({StartAnswer::Hang, StartAnswer::Limited, StartAnswer::Verify});
      }
    };
    const RunOutcome run = program.Run(RunButton(mode), book, first, first + 1);
    program.onBox = nullptr;
    EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::RobotCheck(first)),
                                         Q(messages::kCompleted)}));
    const std::vector<RowCells> rows = program.Rows(book, first, first + 1);
    EXPECT_EQ(rows[0], ExpectedRow(mode, plan.keywords[first - 1]));
    EXPECT_EQ(rows[1], ExpectedRow(mode, plan.keywords[first]));
    EXPECT_GE(program.site.StartPagesServed() - startPages, 4);
  }
  program.answers = {apptest::Answer::Ok, apptest::Answer::Cancel};
  const RunOutcome framed = program.Run("startbutton", book, 5, 5);
  EXPECT_EQ(framed.messages, QStringList({Q(messages::kReady), Q(messages::RobotCheck(5))}));
  EXPECT_EQ(program.Rows(book, 5, 5)[0], UntouchedRow());
  EXPECT_EQ(program.window->findChild<QLabel*>("Label1")->text(), Q(messages::EndedAt(5)));
}

}  // namespace
}  // namespace pelmora::e2e
