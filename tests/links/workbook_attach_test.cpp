// AttachWorkbook and OpenChosenWorkbook on a real headless office: started by the link when none
// runs, or found running with another workbook active, with none open, or with the named one
// open; and files that are no workbook, refused without a dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <thread>

#include "common/utf.h"
#include "links/uno/files.h"
#include "links/uno/office_process.h"
#include "links/workbook.h"
#include "scrape/messages.h"
#include "tests/support/office.h"

namespace pelmora {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

const std::filesystem::path kData = PELMORA_WORKBOOK_DATA;

std::u16string PathText(const std::filesystem::path& path) { return Utf8ToUtf16(path.string()); }

// Books made once per suite in a folder of its own: a.xlsx and b.xlsx, each saved with its second
// sheet active, so that selecting sheet 1 shows. Each test has a probe into the suite's office and
// a link of its own to it, with the label that the link reports to.
class AttachTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = std::make_unique<testing::SuiteOffice>("attach");
    testing::OfficeProbe probe(suite_->office.settings().pipeName);
    for (const char* name : {"a", "b"}) {
      std::filesystem::path csv = suite_->folder.path() / (std::string(name) + ".csv");
      std::filesystem::copy_file(kData / "keywords_utf8.csv", csv);
      probe.MakeWorkbook(csv, suite_->folder.path() / (std::string(name) + ".xlsx"),
                         u"Calc MS Excel 2007 XML", 2, 5,
                         Utf8ToUtf16(std::string("=\"") + name + "\""));
    }
  }
  static void TearDownTestSuite() { suite_.reset(); }

  void SetUp() override {
    // Each test begins with nothing open in the shared office.
    testing::OfficeProbe probe(suite_->office.settings().pipeName);
    for (const std::filesystem::path& file : probe.OpenFiles()) probe.Close(file);
  }

  // Made at its first use, so that a test that looks only afterwards has the link connect first.
  testing::OfficeProbe& probe() {
    if (!probe_) {
      probe_ = std::make_unique<testing::OfficeProbe>(suite_->office.settings().pipeName);
    }
    return *probe_;
  }

  // Opens the files in this order, as the user would; the last one is current, and each shows its
  // second sheet as saved.
  void OpenInOrder(std::initializer_list<std::filesystem::path> files) {
    for (const std::filesystem::path& file : files) {
      probe().Open(file);
      ASSERT_EQ(probe().ActiveSheet(file), 1);
    }
    ASSERT_EQ(probe().CurrentFile(), *(files.end() - 1));
  }

  // A run's attach through the test's link, with path as the run's workbook.
  RunState Attach(const std::filesystem::path& path) {
    RunState state;
    state.filePath = PathText(path);
    link_.AttachWorkbook(state);
    return state;
  }

  // Where a test may put workbooks of its own.
  static std::filesystem::path Copy(const char* name, const std::string& as) {
    std::filesystem::path target = suite_->folder.path() / as;
    std::filesystem::copy_file(suite_->folder.path() / name, target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
  }

  static inline std::unique_ptr<testing::SuiteOffice> suite_;
  std::unique_ptr<testing::OfficeProbe> probe_;
  testing::RecordingLabel label_;
  WorkbookLink link_{suite_->office.settings(), label_};
};

TEST_F(AttachTest, NoOfficeRunningStartsOneOpensThePathAndSelectsSheetOne) {
  std::filesystem::path file = Copy("a.xlsx", "start.xlsx");
  testing::FileStamp before = testing::StampOf(file);
  WorkbookSettings settings = testing::HeadlessSettings(suite_->folder.path(), "start");
  testing::RecordingLabel label;
  // The label must show its text before the office exists, and clear once it is shown.
  std::vector<uno::PipeState> pipeAtLabel;
  label.onSet = [&](const std::u16string&) {
    pipeAtLabel.push_back(uno::CheckPipeSocket(uno::PipeSocketPath(settings.pipeName)));
  };
  WorkbookLink link(settings, label);
  testing::LinkOfficeGuard guard(link, settings.pipeName);

  RunState state;
  state.filePath = PathText(file);
  link.AttachWorkbook(state);
  guard.Track();

  EXPECT_THAT(label.texts, ElementsAre(messages::kStartingExcel, u""));
  EXPECT_THAT(pipeAtLabel, ElementsAre(uno::PipeState::Missing, uno::PipeState::Ours));
  ASSERT_NE(state.office, nullptr);
  ASSERT_NE(state.workbook, nullptr);
  ASSERT_NE(state.worksheet, nullptr);
  EXPECT_GT(testing::OfficePidOf(link), 0);
  EXPECT_EQ(link.GetCell(state.worksheet, 2, 1), CellValue::Text(u"ニンテンドースイッチ 本体"));
  EXPECT_EQ(link.GetCell(state.worksheet, 2, 5), CellValue::Text(u"a"));

  testing::OfficeProbe probe(settings.pipeName);
  EXPECT_THAT(probe.OpenFiles(), ElementsAre(file));
  EXPECT_EQ(probe.ActiveSheet(file), 0);
  EXPECT_EQ(testing::StampOf(file), before);
}

// A path that names nothing, or a file that cannot be read, ends the attach before any office
// is started: the cause names the file, and the previous run's handles are let go.
TEST_F(AttachTest, NoOfficeRunningAndAPathThatCannotBeOpened) {
  WorkbookSettings settings = testing::HeadlessSettings(suite_->folder.path(), "nofile");
  testing::RecordingLabel label;
  WorkbookLink link(settings, label);
  testing::LinkOfficeGuard guard(link, settings.pipeName);
  const std::filesystem::path missing = suite_->folder.path() / "missing.xls";
  const std::filesystem::path locked = Copy("a.xlsx", "locked.xlsx");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const std::filesystem::path folder = suite_->folder.path() / "a folder.xlsx";
  std::filesystem::create_directory(folder);
  struct Case {
    std::filesystem::path path;
    LinkFailure failure;
  } cases[] = {
      {missing, LinkFailure::FileNotFound},
      {suite_->folder.path() / "nofolder" / "a.xlsx", LinkFailure::FileNotFound},
      {locked, LinkFailure::FileNotReadable},
      // Told apart from a FIFO or a device, for the user knows what a folder is.
      {folder, LinkFailure::FileIsFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    if (c.path == locked && geteuid() == 0) {
      std::cout << "[ SKIPPED  ] an unreadable file: root reads every file\n";
      continue;
    }
    RunState state;
    state.filePath = PathText(c.path);
    class EarlierSheet : public Worksheet {};
    auto earlier = std::make_shared<EarlierSheet>();
    state.worksheet = earlier;
    try {
      link.AttachWorkbook(state);
      ADD_FAILURE() << "no LinkError";
    } catch (const LinkError& e) {
      EXPECT_EQ(e.failure(), c.failure);
      EXPECT_EQ(e.subject(), PathText(c.path));
    }
    EXPECT_TRUE(label.texts.empty());
    EXPECT_EQ(state.office, nullptr);
    EXPECT_EQ(state.worksheet, nullptr);
    EXPECT_EQ(uno::CheckPipeSocket(uno::PipeSocketPath(settings.pipeName)),
              uno::PipeState::Missing);
  }
}

// Files that the office would open as something else, or only after asking which filter to use:
// refused with the cause, quickly (a dialog of the office's would hold the call up to the
// watchdog's limit), nothing left open.
TEST_F(AttachTest, AFileThatIsNoSpreadsheetIsRefusedWithoutADialog) {
  const std::string text = "これは表ではありません。\nただのメモです。\n";
  const std::pair<const char*, std::string> files[] = {
      {"notes.txt", text},
      {"disguised.xlsx", text},  // a name that promises a workbook
      {"random.xls", std::string("\x01\x02\x03\xff\xfe binary \x00\x07 data", 30)},
  };
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = suite_->folder.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    std::optional<LinkError> cause;
    const auto start = std::chrono::steady_clock::now();
    {
      testing::HangGuard hang(std::chrono::seconds(15), std::string("AttachWorkbook of ") + name);
      try {
        Attach(path);
        ADD_FAILURE() << "no LinkError";
      } catch (const LinkError& e) {
        cause = e;
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause->failure(), LinkFailure::FileNotSpreadsheet);
    EXPECT_EQ(cause->subject(), PathText(path));
    EXPECT_TRUE(probe().OpenFiles().empty());
    EXPECT_NE(probe().CurrentFile(), path) << "opened as a document of another kind";
  }
}

// The active workbook is never the run's unless the box names it: the named one is opened
// beside it.
TEST_F(AttachTest, RunningOfficeOpensTheNamedWorkbookAndLeavesTheActiveOneAlone) {
  std::filesystem::path active = Copy("b.xlsx", "active.xlsx");
  std::filesystem::path named = Copy("a.xlsx", "named.xlsx");
  OpenInOrder({active});
  RunState state = Attach(named);

  EXPECT_TRUE(label_.texts.empty());
  ASSERT_NE(state.worksheet, nullptr);
  EXPECT_EQ(link_.GetCell(state.worksheet, 2, 5), CellValue::Text(u"a"));
  EXPECT_THAT(probe().OpenFiles(), UnorderedElementsAre(active, named));
  EXPECT_EQ(probe().ActiveSheet(named), 0);
  EXPECT_EQ(probe().ActiveSheet(active), 1) << "the active workbook is not touched";
  EXPECT_EQ(testing::OfficePidOf(link_), -1) << "no office of its own started";
}

// Two open, the box naming the one behind, however its path is written: that one is taken, not
// opened twice.
TEST_F(AttachTest, OfTwoOpenWorkbooksTheNamedOneIsTaken) {
  std::filesystem::path first = Copy("a.xlsx", "first.xlsx");
  std::filesystem::path second = Copy("b.xlsx", "second.xlsx");
  std::filesystem::create_directories(suite_->folder.path() / "sub");
  std::filesystem::path link = suite_->folder.path() / "first-link.xlsx";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(first, link);
  std::filesystem::path relative = std::filesystem::relative(first);
  for (const std::filesystem::path& spelled :
       {first, suite_->folder.path() / "." / "sub" / ".." / "first.xlsx", link, relative}) {
    SCOPED_TRACE(spelled.string());
    SetUp();
    OpenInOrder({first, second});
    RunState state = Attach(spelled);

    ASSERT_NE(state.worksheet, nullptr);
    EXPECT_EQ(link_.GetCell(state.worksheet, 2, 5), CellValue::Text(u"a"));
    EXPECT_THAT(probe().OpenFiles(), UnorderedElementsAre(first, second));
    EXPECT_EQ(probe().ActiveSheet(first), 0);
    EXPECT_EQ(probe().ActiveSheet(second), 1) << "the other workbook is not touched";
  }
}

TEST_F(AttachTest, WorkbookOpenedHiddenIsShown) {
  std::filesystem::path hidden = Copy("a.xlsx", "hidden.xlsx");
  probe().Open(hidden, /*hidden=*/true);
  ASSERT_FALSE(probe().IsShown(hidden));
  RunState state = Attach(hidden);

  ASSERT_NE(state.worksheet, nullptr);
  EXPECT_EQ(link_.GetCell(state.worksheet, 2, 5), CellValue::Text(u"a"));
  EXPECT_TRUE(probe().IsShown(hidden));
  EXPECT_EQ(probe().ActiveSheet(hidden), 0);
}

TEST_F(AttachTest, RunningOfficeWithNothingOpenOpensTheNamedWorkbook) {
  class EarlierBook : public Workbook {};
  class EarlierSheet : public Worksheet {};
  auto earlierSheet = std::make_shared<EarlierSheet>();
  const std::filesystem::path named = Copy("a.xlsx", "nothing-open.xlsx");
  RunState state;
  state.filePath = PathText(named);
  state.workbook = std::make_shared<EarlierBook>();
  state.worksheet = earlierSheet;
  link_.AttachWorkbook(state);

  EXPECT_TRUE(label_.texts.empty());
  EXPECT_NE(state.office, nullptr);
  ASSERT_NE(state.worksheet, earlierSheet);
  EXPECT_EQ(link_.GetCell(state.worksheet, 2, 5), CellValue::Text(u"a"));
  EXPECT_THAT(probe().OpenFiles(), ElementsAre(named));
}

TEST_F(AttachTest, ChosenWorkbookIsBoundThroughItsPathNotReopenedAndBecomesActive) {
  std::filesystem::path other = Copy("a.xlsx", "other.xlsx");
  std::filesystem::path chosen = Copy("b.xlsx", "chosen.xlsx");
  OpenInOrder({chosen, other});
  // Another spelling of the same file still binds to the open workbook.
  std::filesystem::path spelled = suite_->folder.path() / "." / "sub" / ".." / "chosen.xlsx";
  std::filesystem::create_directories(suite_->folder.path() / "sub");
  link_.OpenChosenWorkbook(PathText(spelled));

  EXPECT_TRUE(label_.texts.empty());
  EXPECT_THAT(probe().OpenFiles(), UnorderedElementsAre(chosen, other));
  EXPECT_EQ(probe().ActiveSheet(chosen), 0);
  EXPECT_EQ(probe().CurrentFile(), chosen);

  // A run naming the other one still takes that other one, though the chosen one is current.
  RunState state = Attach(other);
  ASSERT_NE(state.worksheet, nullptr);
  EXPECT_EQ(link_.GetCell(state.worksheet, 2, 5), CellValue::Text(u"a"));
}

TEST_F(AttachTest, ChosenWorkbookNotOpenYetIsOpenedInTheRunningOffice) {
  std::filesystem::path other = Copy("a.xlsx", "open-other.xlsx");
  std::filesystem::path chosen = Copy("b.xlsx", "open-chosen.xlsx");
  OpenInOrder({other});
  link_.OpenChosenWorkbook(PathText(chosen));

  EXPECT_TRUE(label_.texts.empty());
  EXPECT_THAT(probe().OpenFiles(), UnorderedElementsAre(chosen, other));
  EXPECT_EQ(probe().ActiveSheet(chosen), 0);
  EXPECT_EQ(probe().CurrentFile(), chosen);
}

TEST_F(AttachTest, ChosenWorkbookWithNoOfficeRunningStartsOne) {
  std::filesystem::path chosen = Copy("a.xlsx", "cold.xlsx");
  WorkbookSettings settings = testing::HeadlessSettings(suite_->folder.path(), "cold");
  testing::RecordingLabel label;
  WorkbookLink link(settings, label);
  testing::LinkOfficeGuard guard(link, settings.pipeName);
  link.OpenChosenWorkbook(PathText(chosen));
  guard.Track();

  EXPECT_THAT(label.texts, ElementsAre(messages::kStartingExcel, u""));
  testing::OfficeProbe probe(settings.pipeName);
  EXPECT_THAT(probe.OpenFiles(), ElementsAre(chosen));
  EXPECT_EQ(probe.ActiveSheet(chosen), 0);
}

// Things that are no regular file but may carry a workbook's name.
struct NotAFile {
  const char* name;
  void (*make)(const std::filesystem::path&);
};
void MakeFifo(const std::filesystem::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }
void MakeZero(const std::filesystem::path& path) {
  std::filesystem::create_symlink("/dev/zero", path);
}
const NotAFile kNotFiles[] = {
    {"fifo.csv", MakeFifo}, {"zero.csv", MakeZero}, {"fifo.xls", MakeFifo}};
// The failure and subject of a refusal of path as no regular file.
std::pair<LinkFailure, std::u16string> NotRegular(const std::filesystem::path& path) {
  return {LinkFailure::FileNotRegular, PathText(path)};
}
std::pair<LinkFailure, std::u16string> Told(const LinkError& e) { return {e.failure(), e.subject()}; }

// Chosen as the workbook, none of them is ever read (a FIFO would block for good, a device feed
// the reader without end): the file command hears why at once, and the office opens nothing.
TEST_F(AttachTest, ChosenPathThatIsNoRegularFileIsRefusedAtOnce) {
  testing::OfficeProbe probe(suite_->office.settings().pipeName);
  for (const NotAFile& c : kNotFiles) {
    SCOPED_TRACE(c.name);
    std::filesystem::path path = suite_->folder.path() / c.name;
    c.make(path);
    testing::RecordingLabel label;
    WorkbookLink link(suite_->office.settings(), label);
    std::pair<LinkFailure, std::u16string> cause{LinkFailure::Unexpected, u""};
    {
      testing::HangGuard hang(std::chrono::seconds(10), "OpenChosenWorkbook of " + path.string());
      try {
        link.OpenChosenWorkbook(PathText(path));
      } catch (const LinkError& e) {
        cause = Told(e);
      }
    }
    EXPECT_EQ(cause, NotRegular(path));
    EXPECT_TRUE(label.texts.empty());
    EXPECT_TRUE(probe.OpenFiles().empty());
  }
}

// A run whose path names a FIFO while no office runs: refused at once with the cause, before
// any office is started.
TEST_F(AttachTest, RunNamingAFifoIsRefusedBeforeAnyOfficeStarts) {
  std::filesystem::path fifo = suite_->folder.path() / "run.csv";
  MakeFifo(fifo);
  WorkbookSettings settings = testing::HeadlessSettings(suite_->folder.path(), "fifo");
  testing::RecordingLabel label;
  WorkbookLink link(settings, label);
  testing::LinkOfficeGuard guard(link, settings.pipeName);
  RunState state;
  state.filePath = PathText(fifo);
  {
    testing::HangGuard hang(std::chrono::seconds(10), "AttachWorkbook", [&] { guard.Track(); });
    try {
      link.AttachWorkbook(state);
      ADD_FAILURE() << "no LinkError";
    } catch (const LinkError& e) {
      EXPECT_EQ(Told(e), NotRegular(fifo));
    }
  }
  EXPECT_TRUE(label.texts.empty());
  EXPECT_EQ(state.office, nullptr);
  EXPECT_EQ(state.worksheet, nullptr);
  EXPECT_EQ(uno::CheckPipeSocket(uno::PipeSocketPath(settings.pipeName)), uno::PipeState::Missing);
}

// The umask of a process, from its status in /proc; -1 when it shows none.
int UmaskOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Umask:", 0) == 0) return std::stoi(line.substr(6), nullptr, 8);
  }
  return -1;
}

// Users whose umask opens new files to everyone, or keeps them from others: the office that the
// link starts runs under the user's umask with no write for group and others. Its pipe is closed
// to other accounts from the moment the socket exists, before any chmod of the link's, and the
// files it saves get the user's usual modes, not private ones.
TEST_F(AttachTest, OfficeStartedTakesTheUsersUmaskWithNoWriteForOthers) {
  for (const mode_t usersUmask : {mode_t{0}, mode_t{027}}) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(usersUmask));
    SCOPED_TRACE(std::string("umask ") + octal);
    const std::string tag = std::string("umask") + octal;
    std::filesystem::path file = Copy("a.xlsx", tag + ".xlsx");
    WorkbookSettings settings = testing::HeadlessSettings(suite_->folder.path(), tag);
    testing::RecordingLabel label;
    WorkbookLink link(settings, label);
    testing::LinkOfficeGuard guard(link, settings.pipeName);
    const std::filesystem::path socket = uno::PipeSocketPath(settings.pipeName);

    // Looks at the socket as soon as it appears, while the link waits for the office.
    std::atomic<bool> done{false};
    std::atomic<int> firstMode{-1};
    std::thread watcher([&] {
      while (!done) {
        struct stat st {};
        if (lstat(socket.c_str(), &st) == 0) {
          firstMode = static_cast<int>(st.st_mode & 0777);
          return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const mode_t testsUmask = umask(usersUmask);
    RunState state;
    state.filePath = PathText(file);
    link.AttachWorkbook(state);
    EXPECT_EQ(umask(testsUmask), usersUmask) << "the link left its own umask behind";
    guard.Track();
    done = true;
    watcher.join();

    ASSERT_NE(state.worksheet, nullptr);
    EXPECT_EQ(link.GetCell(state.worksheet, 2, 5), CellValue::Text(u"a"));
    ASSERT_GT(testing::OfficePidOf(link), 0);
    EXPECT_EQ(UmaskOf(testing::OfficePidOf(link)), static_cast<int>(usersUmask | 022));
    ASSERT_NE(firstMode, -1) << "the socket never appeared";
    // Connecting takes write permission.
    EXPECT_EQ(firstMode & 022, 0) << "mode when it appeared: " << std::oct << firstMode;
    struct stat st {};
    ASSERT_EQ(lstat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << (st.st_mode & 0777);

    // A workbook that the user saves from that office.
    std::filesystem::path csv = suite_->folder.path() / (tag + ".csv");
    std::filesystem::path saved = suite_->folder.path() / (tag + "-saved.ods");
    std::filesystem::copy_file(kData / "keywords_utf8.csv", csv);
    testing::OfficeProbe(settings.pipeName).MakeWorkbook(csv, saved, u"calc8", 2, 5, u"=1");
    ASSERT_EQ(stat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~(usersUmask | 022)) << std::oct << (st.st_mode & 0777);
  }
}

// The soffice.bin processes that run with the profile.
std::vector<pid_t> OfficesOfProfile(const std::filesystem::path& profile) {
  std::vector<pid_t> offices;
  std::string url = "-env:UserInstallation=" + uno::FileUrl(profile);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string program = cmdline.substr(0, cmdline.find('\0'));
    if (program.size() >= 11 && program.compare(program.size() - 11, 11, "soffice.bin") == 0 &&
        cmdline.find(url + '\0') != std::string::npos) {
      offices.push_back(std::stoi(name));
    }
  }
  return offices;
}

// The user's office runs without accepting on the link's pipe (it accepts on another one only so
// that the test knows when it is up): starting soffice once more hands the pipe to it, and the
// link works in that office.
TEST(AttachHandOverTest, OfficeRunningWithoutThePipeTakesItFromTheSecondStart) {
  testing::TempFolder folder("handover");
  WorkbookSettings settings = testing::HeadlessSettings(folder.path(), "handover");
  testing::RecordingLabel label;
  WorkbookLink link(settings, label);
  // Declared before the user's office, so that it removes the link's pipe after that has ended.
  testing::LinkOfficeGuard guard(link, settings.pipeName);
  WorkbookSettings usersSettings = settings;
  usersSettings.pipeName += "-users";
  testing::TestOffice users(usersSettings);
  ASSERT_EQ(uno::CheckPipeSocket(uno::PipeSocketPath(settings.pipeName)), uno::PipeState::Missing);
  std::filesystem::path file = folder.path() / "keywords.csv";
  std::filesystem::copy_file(kData / "keywords_utf8.csv", file);

  RunState state;
  state.filePath = PathText(file);
  link.AttachWorkbook(state);
  guard.Track();

  EXPECT_THAT(label.texts, ElementsAre(messages::kStartingExcel, u""));
  ASSERT_NE(state.worksheet, nullptr);
  EXPECT_EQ(link.GetCell(state.worksheet, 2, 1), CellValue::Text(u"ニンテンドースイッチ 本体"));
  EXPECT_THAT(OfficesOfProfile(settings.profileDir), ElementsAre(users.Pid()));
}

}  // namespace
}  // namespace pelmora
