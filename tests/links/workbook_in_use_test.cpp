// A named file that is in use elsewhere, on a real headless office: open in the office as text
// with the user's unsaved edits, or locked by another office, another machine or a crash. The
// run and the file command each end with a message that names the file and what to do; nothing
// of the user's is closed, and no lock is passed over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "common/utf.h"
#include "links/workbook.h"
#include "scrape/messages.h"
#include "tests/support/office.h"

namespace pelmora {
namespace {

const std::filesystem::path kData = PELMORA_WORKBOOK_DATA;

std::u16string PathText(const std::filesystem::path& path) { return Utf8ToUtf16(path.string()); }

// A folder has none.
std::string Contents(const std::filesystem::path& file) {
  if (std::filesystem::is_directory(file)) return "(folder)";
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ThisHost() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// The two ways a user names a workbook, and what each message ends with.
struct Entry {
  const char* label;
  bool run;
  std::u16string then;
};
const Entry kEntries[] = {
    {"run", true, u"もう一度取得ボタンを押してください。"},
    {"file command", false, u"もう一度ファイルを指定してください。"},
};

// The box that the entry's way shows for the failure, its lines joined where the catalogue broke
// a long one after a comma.
std::u16string BoxOf(const Entry& entry, const LinkError& failure) {
  std::u16string box =
      entry.run ? messages::RunFailed(failure) : messages::ChosenFileFailed(failure);
  for (size_t at = box.find(u"、\n"); at != std::u16string::npos; at = box.find(u"、\n", at)) {
    box.erase(at + 1, 1);
  }
  return box;
}

class InUseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite_ = std::make_unique<testing::SuiteOffice>("inuse"); }
  static void TearDownTestSuite() { suite_.reset(); }

  void SetUp() override {
    for (const std::filesystem::path& file : probe_.OpenDocuments()) probe_.Close(file);
  }

  static const std::filesystem::path& Folder() { return suite_->folder.path(); }

  // A workbook of the suite's folder, made from the keyword CSV.
  std::filesystem::path MakeBook(const std::string& name) {
    const std::filesystem::path csv = Folder() / (name + ".source.csv");
    std::filesystem::copy_file(kData / "keywords_utf8.csv", csv);
    const std::filesystem::path book = Folder() / name;
    probe_.MakeWorkbook(csv, book, u"calc8", 2, 5, u"=1");
    return book;
  }

  // The whole failure of naming path the entry's way; a failure of the test when there is none.
  LinkError FailureOf(const Entry& entry, const std::filesystem::path& path) {
    try {
      if (entry.run) {
        RunState state;
        state.filePath = PathText(path);
        link_.AttachWorkbook(state);
      } else {
        link_.OpenChosenWorkbook(PathText(path));
      }
    } catch (const LinkError& e) {
      return e;
    }
    ADD_FAILURE() << "no LinkError";
    return LinkError(LinkFailure::Unexpected);
  }

  static inline std::unique_ptr<testing::SuiteOffice> suite_;
  testing::OfficeProbe probe_{suite_->office.settings().pipeName};
  testing::RecordingLabel label_;
  WorkbookLink link_{suite_->office.settings(), label_};
};

// The user has the CSV open as text in the office's word processor and typed into it: the office
// hands that document back to a load of the file, and it is never closed.
TEST_F(InUseTest, AFileOpenAsTextKeepsTheUsersEditsAndIsNamed) {
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(entry.label);
    const std::filesystem::path csv =
        Folder() / (std::string("memo-") + (entry.run ? "run" : "choice") + ".csv");
    std::filesystem::copy_file(kData / "keywords_utf8.csv", csv);
    const testing::FileStamp saved = testing::StampOf(csv);
    probe_.OpenAsText(csv);
    probe_.Type(csv, u"まだ保存していないメモ");
    const std::u16string typed = probe_.Text(csv);
    ASSERT_TRUE(probe_.IsModified(csv));

    const LinkError failure = FailureOf(entry, csv);
    EXPECT_EQ(failure.failure(), LinkFailure::FileOpenAsOtherKind);
    EXPECT_EQ(BoxOf(entry, failure),
              u"ファイル「" + PathText(csv.filename()) +
                  u"」は表計算ソフトで文書として開かれています。\n場所：" +
                  PathText(csv.parent_path()) + u"\nその文書を閉じてから、" + entry.then);

    ASSERT_THAT(probe_.OpenDocuments(), ::testing::ElementsAre(csv))
        << "the user's document closed";
    EXPECT_EQ(probe_.Text(csv), typed);
    EXPECT_TRUE(probe_.IsModified(csv));
    EXPECT_TRUE(probe_.OpenFiles().empty()) << "opened as a workbook beside it";
    EXPECT_EQ(testing::StampOf(csv), saved);
    probe_.Close(csv);
  }
}

// What keeps a workbook locked, made for the case; undone when the returned object goes.
struct Locker {
  virtual ~Locker() = default;
};

// Another office of the same user, with a profile of its own, that opens the book; ended with a
// crash when asked, which leaves its lock file behind.
struct OtherOffice : Locker {
  OtherOffice(const std::filesystem::path& book, bool crash)
      : office(testing::HeadlessSettings(book.parent_path(), "other")) {
    testing::OfficeProbe(office.settings().pipeName).Open(book);
    if (crash) {
      kill(office.Pid(), SIGKILL);
      office.Stop();
    }
  }
  testing::TestOffice office;
};

struct LockCase {
  const char* label;
  std::function<std::unique_ptr<Locker>(const std::filesystem::path& book)> lock;
  // The message's first sentence after the book's name, and the path on its own line: the
  // book's, else its lock file's.
  std::u16string says;
  bool namesLockFile;
  std::u16string todo;
};

std::unique_ptr<Locker> WriteLock(const std::filesystem::path& book, const std::string& content) {
  std::ofstream(book.parent_path() / (".~lock." + book.filename().string() + "#"), std::ios::binary)
      << content;
  return nullptr;
}

const std::u16string kInUse = u"」はほかの人またはほかのプログラムが開いています。";
const std::u16string kCloseThere = u"そちらで閉じてから、";
const std::u16string kDeleteLock = u"このロックファイルを削除してから、";

// A locked workbook is never opened read-only or past its lock: the message names the lock and
// tells a live one from one that a crash left.
TEST_F(InUseTest, ALockedWorkbookNamesItsLock) {
  const LockCase cases[] = {
      {"open in another office",
       [](const std::filesystem::path& book) {
         return std::make_unique<OtherOffice>(book, /*crash=*/false);
       },
       kInUse, false, kCloseThere},
      {"a lock of another machine",
       [](const std::filesystem::path& book) {
         return WriteLock(book,
                          ",someone,other-machine,04.01.2027 20:00,"
                          "file:///home/someone/.config/libreoffice/4;");
       },
       kInUse, false, kCloseThere},
      // Its office cannot be seen from here: never taken for a crash's.
      {"a lock of another user on this machine",
       [](const std::filesystem::path& book) {
         return WriteLock(book, ",someone-else," + ThisHost() +
                                    ",04.01.2027 20:00,file:///home/someone-else/.config/"
                                    "libreoffice/4;");
       },
       kInUse, false, kCloseThere},
      {"left by an office that crashed",
       [](const std::filesystem::path& book) {
         return std::make_unique<OtherOffice>(book, /*crash=*/true);
       },
       u"」に、異常終了で残ったロックファイルがあります。",
       true, kDeleteLock},
      {"a lock file that is no lock",
       [](const std::filesystem::path& book) { return WriteLock(book, "garbage"); },
       u"」のロックファイルが壊れているため開けません。", true, kDeleteLock},
      {"a folder where the lock file goes",
       [](const std::filesystem::path& book) -> std::unique_ptr<Locker> {
         std::filesystem::create_directory(book.parent_path() /
                                           (".~lock." + book.filename().string() + "#"));
         return nullptr;
       },
       u"」のロックファイルを作れないため開けません。", true,
       u"フォルダーの権限を確かめてから、"},
  };
  int n = 0;
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::filesystem::path book = MakeBook("locked-" + std::to_string(n++) + ".ods");
    const std::filesystem::path lockFile =
        book.parent_path() / (".~lock." + book.filename().string() + "#");
    const std::unique_ptr<Locker> locker = c.lock(book);
    ASSERT_TRUE(std::filesystem::exists(lockFile)) << "no lock made";
    const std::string lockBefore = Contents(lockFile);
    const testing::FileStamp bookBefore = testing::StampOf(book);
    for (const Entry& entry : kEntries) {
      SCOPED_TRACE(entry.label);
      const LinkError failure = FailureOf(entry, book);
      EXPECT_EQ(BoxOf(entry, failure),
                u"ブック「" + PathText(book.filename()) + c.says + u"\n" +
                    (c.namesLockFile ? u"ロックファイル：" + PathText(lockFile)
                                     : u"場所：" + PathText(book.parent_path())) +
                    u"\n" + c.todo + entry.then);
      EXPECT_TRUE(probe_.OpenDocuments().empty()) << "opened past its lock";
    }
    EXPECT_EQ(Contents(lockFile), lockBefore) << "the lock was touched";
    EXPECT_EQ(testing::StampOf(book), bookBefore);
  }
}

}  // namespace
}  // namespace pelmora
