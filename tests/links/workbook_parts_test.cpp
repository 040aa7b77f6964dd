// The workbook link's parts that need no office: file URLs, the pipe check, the CSV choices,
// handles that are no worksheet, and an office that cannot be started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "common/utf.h"
#include "links/uno/files.h"
#include "links/uno/office_process.h"
#include "links/workbook.h"
#include "scrape/messages.h"
#include "tests/support/office.h"

namespace pelmora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(WorkbookPartsTest, FileUrlsRoundTripAndEscapeWhatWouldChangeTheUrl) {
  struct Case {
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"/tmp/book.xls", "file:///tmp/book.xls"},
      {"/tmp/a b/100%.csv", "file:///tmp/a%20b/100%25.csv"},
      {"/tmp/x#y?z;w", "file:///tmp/x%23y%3Fz%3Bw"},
      {"/tmp/キーワード.csv", "file:///tmp/%E3%82%AD%E3%83%BC%E3%83%AF%E3%83%BC%E3%83%89.csv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uno::FileUrl(c.path), c.url) << c.path;
    EXPECT_EQ(uno::PathOfFileUrl(c.url), c.path) << c.url;
  }
  EXPECT_EQ(uno::PathOfFileUrl("file://localhost/tmp/a%20b"), "/tmp/a b");
  for (const char* notAFile :
       {"private:factory/scalc", "", "file://server/share/x", "file:///a%2"}) {
    EXPECT_EQ(uno::PathOfFileUrl(notAFile), "") << notAFile;
  }
}

TEST(WorkbookPartsTest, PipeNamesThatCouldChangeTheAcceptStringAreRefused) {
  EXPECT_TRUE(uno::IsSafePipeName(DefaultPipeName()));
  EXPECT_EQ(DefaultPipeName(), "pelmora-" + std::to_string(getuid()));
  for (const char* bad : {"", "a;urp;x", "a,host=1", "a b", "a/b", "名前"}) {
    EXPECT_FALSE(uno::IsSafePipeName(bad)) << bad;
  }
}

TEST(WorkbookPartsTest, OnlyASocketOfOurOwnCountsAsThePipe) {
  testing::TempFolder folder("parts");
  std::filesystem::path missing = folder.path() / "missing";
  std::filesystem::path regular = folder.path() / "regular";
  std::filesystem::path socketPath = folder.path() / "socket";
  std::filesystem::path link = folder.path() / "link";
  std::ofstream(regular) << "x";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_symlink(socketPath, link);

  EXPECT_EQ(uno::CheckPipeSocket(missing), uno::PipeState::Missing);
  EXPECT_EQ(uno::CheckPipeSocket(regular), uno::PipeState::Refused);
  EXPECT_EQ(uno::CheckPipeSocket(link), uno::PipeState::Refused);
  EXPECT_EQ(uno::CheckPipeSocket(socketPath), uno::PipeState::Ours);
  if (getuid() == 0) {
    // Root can hand the socket to another user and see it refused.
    ASSERT_EQ(chown(socketPath.c_str(), 65534, 65534), 0);
    EXPECT_EQ(uno::CheckPipeSocket(socketPath), uno::PipeState::Refused);
    ASSERT_EQ(chown(socketPath.c_str(), 0, 0), 0);
  }
  ASSERT_TRUE(uno::CloseToOthers(socketPath));
  struct stat st {};
  ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  close(fd);
}

TEST(WorkbookPartsTest, PipeSocketIsWhereTheOfficeCreatesIt) {
  EXPECT_EQ(uno::PipeSocketPath("pelmora-7"),
            "/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_pelmora-7");
}

TEST(WorkbookPartsTest, OfficeCommandLine) {
  uno::OfficeStart start;
  start.pipeName = "pelmora-1000";
  EXPECT_THAT(uno::OfficeArguments(start),
              ElementsAre("--accept=pipe,name=pelmora-1000;urp;StarOffice.ComponentContext",
                          "--norestore"));
  start.headless = true;
  start.profileDir = "/tmp/a profile";
  EXPECT_THAT(uno::OfficeArguments(start),
              ElementsAre("-env:UserInstallation=file:///tmp/a%20profile",
                          "--accept=pipe,name=pelmora-1000;urp;StarOffice.ComponentContext",
                          "--norestore", "--headless", "--invisible", "--nologo", "--nodefault"));
}

// A CSV is read as UTF-8 only when all of it is UTF-8; anything else is taken for Shift_JIS. Text
// that comes in pieces may end a piece inside a character.
TEST(WorkbookPartsTest, CsvEncodingFollowsStrictUtf8) {
  struct Case {
    std::string bytes;
    bool utf8;
    bool utf8AsPrefix;
  };
  const Case cases[] = {
      {"", true, true},
      {"keyword,1\n", true, true},
      {"\xEF\xBB\xBF\xE3\x82\xAD\xE3\x83\xBC,1", true, true},  // BOM, then "キー"
      {"\xF0\x9F\x93\xB7", true, true},                        // U+1F4F7
      {"\x83\x4C\x81\x5B", false, false},                      // "キー" in Shift_JIS
      {"\xC0\xAF", false, false},                              // overlong "/"
      {"\xED\xA0\x80", false, false},                          // a surrogate
      {"\xF4\x90\x80\x80", false, false},                      // past U+10FFFF
      {"a\xE3\x82", false, true},                              // cut short
      {"a\xF0\x9F\x93", false, true},                          // cut short
      {"a\xE3\x82x", false, false},                            // broken off inside
      // Past runs of ASCII that are checked eight bytes at a time.
      {std::string(13, 'a') + "\xE3\x81\x82" + std::string(9, 'b'), true, true},
      {std::string(1000, 'a') + "\x83\x4C", false, false},
      {std::string(1001, 'a') + "\xFF", false, false},
      {std::string(16, 'a') + "\xE3\x81", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(IsValidUtf8(c.bytes), c.utf8);
    EXPECT_EQ(IsValidUtf8(c.bytes, /*mayEndCut=*/true), c.utf8AsPrefix);
    EXPECT_THAT(uno::CsvFilterOptions(c.bytes),
                ::testing::StartsWith(c.utf8 ? "44,34,76," : "44,34,64,"));
    // The same bytes in two pieces split at every place, and a byte at a time.
    for (size_t at = 0; at <= c.bytes.size(); ++at) {
      Utf8Check check;
      check.Add(std::string_view(c.bytes).substr(0, at));
      EXPECT_EQ(check.Add(std::string_view(c.bytes).substr(at)), c.utf8AsPrefix)
          << "split at " << at;
      EXPECT_EQ(check.Whole(), c.utf8) << "split at " << at;
    }
    Utf8Check bytewise;
    bool soFar = true;
    for (char byte : c.bytes) soFar = bytewise.Add(std::string_view(&byte, 1));
    EXPECT_EQ(soFar, c.utf8AsPrefix);
    EXPECT_EQ(bytewise.Whole(), c.utf8);
  }
}

// Once the text is no UTF-8 it stays so, whatever valid pieces follow.
TEST(WorkbookPartsTest, Utf8CheckStaysRefusedAfterABadByte) {
  Utf8Check check;
  EXPECT_TRUE(check.Add("a\xE3"));
  EXPECT_FALSE(check.Add("x"));
  EXPECT_FALSE(check.Add("plain"));
  EXPECT_FALSE(check.Whole());
}

// Only a regular file is read to choose a CSV's encoding, all of it, a piece at a time: a FIFO or
// a device is never waited on, and a file whose first megabytes are ASCII is still judged by its
// later bytes.
TEST(WorkbookPartsTest, CsvEncodingIsJudgedOnAllOfARegularFileOnly) {
  testing::TempFolder folder("csvstart");
  const std::filesystem::path dir = folder.path();
  const std::string ascii(uno::kCsvPieceBytes, 'a');
  // "あ" is three bytes, and the first piece ends inside one of them.
  static_assert(uno::kCsvPieceBytes % 3 != 0);
  std::string longUtf8;
  while (longUtf8.size() < uno::kCsvPieceBytes + 100) longUtf8 += "\xE3\x81\x82";
  struct Made {
    const char* name;
    std::string bytes;
  };
  const Made made[] = {
      {"long.csv", longUtf8},
      {"sjis.csv", "\x83\x4C\x81\x5B,1\n"},
      {"empty.csv", ""},
      {"late_sjis.csv", ascii + ascii + "\n\x83\x4C\x81\x5B,1\n"},
      {"last_byte_bad.csv", ascii + ascii + "\xFF"},
      {"ends_cut.csv", ascii + "\xE3\x81"},
      {"split_1_2.csv", ascii.substr(1) + "\xE3\x81\x82"},
      {"split_2_1.csv", ascii.substr(2) + "\xE3\x81\x82"},
      {"split_4_0.csv", ascii.substr(4) + "\xF0\x9F\x93\xB7" + ascii},
      {"split_broken.csv", ascii.substr(1) + "\xE3x"},
  };
  for (const Made& m : made) std::ofstream(dir / m.name, std::ios::binary) << m.bytes;
  // Tens of megabytes of NULs (valid UTF-8) with Shift_JIS at the end, held in no memory.
  {
    std::ofstream sparse(dir / "sparse.csv", std::ios::binary);
    sparse.seekp(64 << 20);
    sparse << "\x83\x4C\x81\x5B,1\n";
  }
  std::filesystem::create_symlink(dir / "long.csv", dir / "link.csv");
  ASSERT_EQ(mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.csv");
  std::filesystem::create_directory(dir / "folder.csv");

  struct Case {
    const char* name;
    bool refused;
    const char* options;  // how they begin
  };
  const Case cases[] = {
      {"long.csv", false, "44,34,76,"},
      {"link.csv", false, "44,34,76,"},
      {"sjis.csv", false, "44,34,64,"},
      {"empty.csv", false, "44,34,76,"},
      {"late_sjis.csv", false, "44,34,64,"},
      {"last_byte_bad.csv", false, "44,34,64,"},
      {"ends_cut.csv", false, "44,34,64,"},
      {"split_1_2.csv", false, "44,34,76,"},
      {"split_2_1.csv", false, "44,34,76,"},
      {"split_4_0.csv", false, "44,34,76,"},
      {"split_broken.csv", false, "44,34,64,"},
      {"sparse.csv", false, "44,34,64,"},
      {"fifo.csv", true, nullptr},
      {"zero.csv", true, nullptr},
      {"folder.csv", true, nullptr},
  };
  testing::HangGuard hang(std::chrono::seconds(10), "reading the CSVs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(uno::IsNoRegularFile(dir / c.name), c.refused);
    std::optional<std::string> options = uno::CsvFilterOptionsOf(dir / c.name);
    ASSERT_EQ(options.has_value(), !c.refused);
    if (options) {
      EXPECT_THAT(*options, ::testing::StartsWith(c.options));
    }
  }
  EXPECT_FALSE(uno::IsNoRegularFile(dir / "missing.csv")) << "left to the office to report";
}

TEST(WorkbookPartsTest, UnusableWorksheetHandlesFailWithACause) {
  class OtherSheet : public Worksheet {};
  testing::RecordingLabel label;
  WorkbookSettings settings;
  settings.pipeName = "pelmora-never-started";
  WorkbookLink link(settings, label);
  for (const std::shared_ptr<Worksheet>& sheet :
       {std::shared_ptr<Worksheet>(), std::shared_ptr<Worksheet>(std::make_shared<OtherSheet>())}) {
    try {
      link.GetCell(sheet, 1, 1);
      ADD_FAILURE() << "GetCell did not fail";
    } catch (const LinkError& e) {
      EXPECT_EQ(e.failure(), LinkFailure::NoSheet);
    }
    try {
      link.SetCell(sheet, 1, 1, CellValue::Number(0));
      ADD_FAILURE() << "SetCell did not fail";
    } catch (const LinkError& e) {
      EXPECT_EQ(e.failure(), LinkFailure::NoSheet);
    }
  }
  EXPECT_TRUE(label.texts.empty());
}

// An office that cannot be started: the label still returns to the empty text, no handle is left
// bound, and the file command hears that no office runs.
TEST(WorkbookPartsTest, AnOfficeThatCannotStartBindsNothingAndClearsTheLabel) {
  testing::TempFolder folder("nostart");
  WorkbookSettings settings = testing::HeadlessSettings(folder.path(), "nostart");
  settings.sofficePath = (folder.path() / "no-such-soffice").string();
  testing::RecordingLabel label;
  WorkbookLink link(settings, label);

  // A file that is there: only the office is missing.
  const std::filesystem::path file = folder.path() / "keywords.xls";
  std::ofstream(file) << "kw\n";
  RunState state;
  state.filePath = Utf8ToUtf16(file.string());
  class EarlierSheet : public Worksheet {};
  auto earlier = std::make_shared<EarlierSheet>();
  state.worksheet = earlier;
  link.AttachWorkbook(state);
  EXPECT_THAT(label.texts, ElementsAre(messages::kStartingExcel, u""));
  EXPECT_EQ(state.office, nullptr);
  EXPECT_EQ(state.workbook, nullptr);
  EXPECT_EQ(state.worksheet, nullptr);

  label.texts.clear();
  try {
    link.OpenChosenWorkbook(Utf8ToUtf16(file.string()));
    ADD_FAILURE() << "OpenChosenWorkbook did not fail";
  } catch (const LinkError& e) {
    EXPECT_EQ(e.failure(), LinkFailure::NoOffice);
  }
  EXPECT_THAT(label.texts, ElementsAre(messages::kStartingExcel, u""));
}

}  // namespace
}  // namespace pelmora
