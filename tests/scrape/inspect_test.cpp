// pelmora-inspect as a user runs it: files in, one JSON line and an exit code out.
#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#else
#include <sys/wait.h>
#endif
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/system_text.h"
#include "common/utf.h"
#include "tests/support/temp_folder.h"
#ifdef _WIN32
#include "common/child_process.h"
#include "common/win/wide.h"
#endif

namespace {

using pelmora::PathFromUtf8;
using pelmora::PathToUtf8;
using pelmora::testing::TempFolder;

// What one run left behind. The code is the program's own exit code, or -1 when there is none: the
// run could not be started, did not exit normally, or on Windows outlasted the polling. The texts
// are raw bytes, so the tests compare UTF-8 and the closing newline exactly.
struct Result {
  int code;
  std::string out, err;
};

// A word of the command line, as the shell that runs it takes one.
std::string Quoted(const std::string& word) {
#ifdef _WIN32
  return "\"" + word + "\"";
#else
  // Single quotes make the shell take everything literally, spaces and dollar signs included; only
  // a single quote inside the word would end it early.
  return "'" + word + "'";
#endif
}

#ifdef _WIN32
// The program as Windows finds it: a path of the drive that Wine or Windows shows it under.
std::string InspectProgram() {
  return PathToUtf8(std::filesystem::absolute(PathFromUtf8(PELMORA_INSPECT)).make_preferred());
}

HANDLE NewOutputFile(const std::filesystem::path& path) {
  // TRUE marks the handle inheritable; a child process cannot use a handle of its parent's that is
  // not.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // CREATE_NEW fails when the file exists, so each run must bring names not used before. Sharing
  // for reading lets ReadAll open the file even while another handle to it is still open.
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     CREATE_NEW, 0, nullptr);
}

// Started with a command line in UTF-16 (the child process's own), so that no text passes the
// ANSI code page on its way to the program; the words split as the program's runtime splits its
// command line. The output goes to a file, as a shell's redirection would send it.
int RunInspect(const std::string& args, const std::filesystem::path& outPath,
               const std::filesystem::path& errPath) {
  int count = 0;
  // The leading "inspect" stands where a command line holds the program's name, which is split by
  // rules of its own. The loop below starts at 1 to drop it, so empty args still mean a run
  // without arguments.
  LPWSTR* words = CommandLineToArgvW(pelmora::WideFromUtf8("inspect " + args).c_str(), &count);
  pelmora::ChildStart start;
  start.program = InspectProgram();
  for (int i = 1; i < count; ++i) start.args.push_back(pelmora::Utf8FromWide(words[i]));
  // The array and its strings are one block, so it is freed only after the last word has been
  // copied.
  LocalFree(words);
  HANDLE out = NewOutputFile(outPath);
  HANDLE err = NewOutputFile(errPath);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) return -1;
  start.standardOutput = out;
  start.standardError = err;
  pelmora::ChildProcess child = pelmora::ChildProcess::Spawn(start);
  // These handles must stay open until Spawn has returned, since the child is started with them;
  // after that this process has no more use for its own.
  CloseHandle(out);
  CloseHandle(err);
  std::optional<int> code;
  // Poll gives no value while the child runs. The limit is 60,000 / 5 = 12,000 polls; it counts
  // the sleeps asked for, not the time passed, so a hung program holds the test for a minute or
  // somewhat more and then yields -1.
  for (int waited = 0; !code && waited < 60'000; waited += 5) {
    code = child.Poll();
    if (!code) Sleep(5);
  }
  return code.value_or(-1);
}
#else
FILE* StartCommand(const std::string& command) { return popen(command.c_str(), "r"); }
int EndCommand(FILE* pipe) {
  // pclose waits for the command to end and returns a wait status, not an exit code: exit code 3
  // has to be unpacked from it, and an end by a signal has none.
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// Each test gets a fresh fixture and so a folder of its own. Write puts a page there and returns
// its path already quoted, to be joined into the args of Inspect, which runs the program to its
// end before reading what it wrote.
class InspectTest : public ::testing::Test {
 protected:
  // Runs pelmora-inspect with args; `redirect` may send its output elsewhere.
  Result Inspect(const std::string& args, const std::string& redirect = "") {
#ifdef _WIN32
    EXPECT_EQ(redirect, "") << "no shell to redirect the output on Windows";
    // Files of each run's own: the last run's may still be let go of.
    const std::string run = std::to_string(++runs_);
    const std::filesystem::path errPath = dir_ / ("stderr" + run);
    const std::filesystem::path outPath = dir_ / ("stdout" + run);
    const int code = RunInspect(args, outPath, errPath);
    const std::string out = ReadAll(outPath);
#else
    // One name serves every run here, because the shell empties the file at each "2>".
    const std::filesystem::path errPath = dir_ / "stderr";
    // A redirect takes standard output away from the pipe, so the result's out is then empty,
    // while the error text still reaches its file.
    const std::string command =
        Quoted(PELMORA_INSPECT) + " " + args + " " + redirect + " 2>" + Quoted(PathToUtf8(errPath));
    FILE* pipe = StartCommand(command);
    if (!pipe) return {-1, "", ""};
    std::string out;
    // The pipe is drained to its end before EndCommand waits; waiting first could hang on a
    // program blocked by a full pipe.
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    const int code = EndCommand(pipe);
#endif
    return {code, out, ReadAll(errPath)};
  }
  // A file that cannot be opened reads as empty text, the same as an empty file.
  static std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Write(const std::string& name, const std::string& utf8) {
    const auto path = dir_ / PathFromUtf8(name);
    // The stream is a temporary, closed at the end of this statement, so the page is complete on
    // disk before the program is run. Binary mode keeps line breaks as given.
    std::ofstream(path, std::ios::binary) << utf8;
    return Quoted(PathToUtf8(path));
  }
  // Must stay declared above dir_, whose initializer calls folder_.path(); members are initialized
  // in the order of declaration.
  TempFolder folder_{"inspect"};
  int runs_ = 0;
  const std::filesystem::path& dir_ = folder_.path();
};

TEST_F(InspectTest, ListingFiguresAsJson) {
  const auto page = Write("l.html",
                          "時計 約1,234件 すべて >出品者 <i class='Product__priceValue "
                          "u-textRed'>2,980円 即決 3,500円");
  EXPECT_EQ(Inspect("listing " + page + " 時計").out,
            "{\"count\": \"1234\", \"price\": \"2980\", \"buyNow\": \"3500\", \"layout\": "
            "\"original\"}\n");
  // Two kinds of nothing: a price written as "-円" comes out as an empty string, while a page
  // without 即決 gives the bare number 0.
  const auto noBuyNow =
      Write("n.html", "約7件 すべて >出品者 <i class='Product__priceValue u-textRed'>-円");
  const Result r = Inspect("listing " + noBuyNow + " zz");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "{\"count\": \"7\", \"price\": \"\", \"buyNow\": 0, \"layout\": \"original\"}\n");
}

TEST_F(InspectTest, SoldFiguresWithAndWithoutASecondPage) {
  const std::string head = "過去120日間に落札された商品 1,234件 最安 >1,000円 平均 >12,345円 最高 >";
  const auto first = Write("s1.html", head + "123,456円");
  // Only the highest differs between the pages. 99 is below the first page's 123,456, so the
  // expected 99 shows that the second page's figure replaces the first's rather than the larger
  // one winning.
  const auto second = Write("s2.html", head + "99円");
  EXPECT_EQ(Inspect("sold " + first).out,
            "{\"noResults\": false, \"count\": \"1234\", \"lowest\": \"1000\", \"average\": "
            "\"12345\", \"highest\": \"123456\", \"layout\": \"original\"}\n");
  EXPECT_EQ(Inspect("sold " + first + " " + second).out,
            "{\"noResults\": false, \"count\": \"1234\", \"lowest\": \"1000\", \"average\": "
            "\"12345\", \"highest\": \"99\", \"layout\": \"original\"}\n");
  EXPECT_EQ(Inspect("sold " + Write("e.html", "見つかりませんでした")).out,
            "{\"noResults\": true, \"count\": 0, \"lowest\": 0, \"average\": 0, \"highest\": 0, "
            "\"layout\": \"original\"}\n");
}

TEST_F(InspectTest, MissingMarkerExitsThree) {
  const Result r = Inspect("sold " + Write("m.html", "<html>new layout</html>"));
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out,
            "{\"missingMarker\": \"過去120日間に落札された商品\", \"layout\": \"original\"}\n");
  // The first page has the marker reported here, so the report can only come from the second,
  // which is read because a second page was given.
  const Result second =
      Inspect("sold " + Write("ok.html", "過去120日間に落札された商品 1件 最安 >1円 平均 >2円") +
              " " + Write("bad.html", "blocked"));
  EXPECT_EQ(second.code, 3);
  EXPECT_EQ(second.out,
            "{\"missingMarker\": \"過去120日間に落札された商品\", \"layout\": \"original\"}\n");
}

TEST_F(InspectTest, PagesOfTheCurrentLayoutAndTheLayoutNamed) {
  const auto listing = Write(
      "c.html",
      "<ul><li class=\"Tab__item Tab__item--current\"><span class=\"Tab__subText\">1,234件</span>"
      "</li></ul><span class=\"Product__price\"><span class=\"Product__label\">現在</span>"
      "<span class=\"Product__priceValue u-textRed\">2,980<!-- -->円</span></span>"
      "<span class=\"Product__price\"><span class=\"Product__label\">即決</span>\n      "
      "<span class=\"Product__priceValue\">30,000<!-- -->円</span></span>");
  EXPECT_EQ(Inspect("listing " + listing + " 時計").out,
            "{\"count\": \"1234\", \"price\": \"2980\", \"buyNow\": \"30000\", \"layout\": "
            "\"current\"}\n");
  // Cut off just before the value of maxPrice, so that each page below can end it differently: two
  // numbers, of which the second page's is expected, and a null, which counts as a missing marker
  // named by its key.
  const std::string data =
      "<script id=\"__NEXT_DATA__\" type=\"application/json\">"
      "{\"totalResultsAvailable\":833,\"statistics\":{\"minPrice\":343,"
      "\"avgPrice\":27651,\"maxPrice\":";
  const auto first = Write("d1.html", data + "1600000}}</script>");
  const auto second = Write("d2.html", data + "1700000}}</script>");
  EXPECT_EQ(Inspect("sold " + first + " " + second).out,
            "{\"noResults\": false, \"count\": \"833\", \"lowest\": \"343\", \"average\": "
            "\"27651\", \"highest\": \"1700000\", \"layout\": \"current\"}\n");
  const Result missing = Inspect("sold " + Write("d3.html", data + "null}}</script>"));
  EXPECT_EQ(missing.code, 3);
  EXPECT_EQ(missing.out, "{\"missingMarker\": \"maxPrice\", \"layout\": \"current\"}\n");
}

TEST_F(InspectTest, PagesThatCannotBeReadExitTwoBeforeAnyReading) {
  std::filesystem::create_directory(dir_ / "folder");
  std::vector<std::string> pages = {Quoted(PathToUtf8(dir_ / "folder"))};
#ifndef _WIN32
  // Readable to every user, root included, yet every read of it fails.
  pages.push_back("/proc/self/mem");
#endif
  for (const std::string& page : pages) {
    const Result r = Inspect("sold " + page);
    EXPECT_EQ(r.code, 2) << page;
    EXPECT_EQ(r.out, "") << page;
    EXPECT_NE(r.err.find("cannot read"), std::string::npos) << page << ": " << r.err;
  }
  // Beyond what a text position can count: refused from its size, without reading a byte of it.
  const std::filesystem::path huge = dir_ / "huge.html";
  std::ofstream(huge).close();
  // 2^31 + 1 is 2,147,483,649, two more than a signed 32-bit position can hold. The shift is done
  // in uintmax_t because it would overflow an int. Resizing sets the length without writing the
  // content.
  std::filesystem::resize_file(huge, (uintmax_t{1} << 31) + 1);
  const Result r = Inspect("listing " + Quoted(PathToUtf8(huge)) + " k");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("too large"), std::string::npos) << r.err;
}

TEST_F(InspectTest, AResultThatCannotBeWrittenFails) {
#ifdef _WIN32
  // The skip returns from the test, so the redirects below are never tried on Windows, where
  // Inspect expects none.
  GTEST_SKIP() << "Windows has no device that refuses every write, as /dev/full does";
#endif
  const auto page = Write("w.html", "見つかりませんでした");
  const Result full = Inspect("sold " + page, ">/dev/full");
  EXPECT_EQ(full.code, 1);
  EXPECT_NE(full.err.find("cannot write"), std::string::npos) << full.err;
  // The same page and another redirect succeed, which pins the failure above on the refused write,
  // not on redirecting as such.
  EXPECT_EQ(Inspect("sold " + page, ">/dev/null").code, 0);
}

// A user's pages are saved under Japanese names: the name reaches the program whole, and comes
// back whole in the message about a page that is not there.
TEST_F(InspectTest, PagesOfJapaneseNames) {
  const auto page = Write("腕時計の検索.html", "見つかりませんでした");
  const Result r = Inspect("sold " + page);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"noResults\": true, \"count\": 0, \"lowest\": 0, \"average\": 0, \"highest\": 0, "
            "\"layout\": \"original\"}\n");
  const Result absent =
      Inspect("listing " + Quoted(PathToUtf8(dir_ / PathFromUtf8("無い頁.html"))) + " 時計");
  EXPECT_EQ(absent.code, 2);
  EXPECT_NE(absent.err.find("cannot read " + PathToUtf8(dir_ / PathFromUtf8("無い頁.html"))),
            std::string::npos)
      << absent.err;
}

TEST_F(InspectTest, BadUsageAndUnreadableFilesExitTwo) {
  // This page has no marker, so reading it for sold figures would exit with 3. The last case below
  // expects 2, which shows that a second page that cannot be opened is reported ahead of anything
  // wrong in the first.
  const auto page = Write("p.html", "x");
  const std::vector<std::string> cases = {
      "", "listing", "listing " + page, "sold", "other " + page, "sold " + page + " a b",
      "listing /nonexistent/page.html k", "sold " + page + " /nonexistent/second.html"};
  for (const std::string& args : cases) {
    const Result r = Inspect(args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

}  // namespace
