// pelmora-inspect as a user runs it: files in, one JSON line and an exit code out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Result {
  int code;
  std::string out;
};

Result Inspect(const std::string& args) {
  const std::string command = std::string(PELMORA_INSPECT) + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class InspectTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& utf8) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << utf8;
    return "'" + path.string() + "'";
  }
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pelmora-inspect-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(InspectTest, ListingFiguresAsJson) {
  const auto page = Write("l.html",
                          "時計 約1,234件 すべて >出品者 <i class='Product__priceValue "
                          "u-textRed'>2,980円 即決 3,500円");
  EXPECT_EQ(Inspect("listing " + page + " 時計").out,
            "{\"count\": \"1234\", \"price\": \"2980\", \"buyNow\": \"3500\"}\n");
  const auto noBuyNow = Write("n.html",
                              "約7件 すべて >出品者 <i class='Product__priceValue u-textRed'>-円");
  const Result r = Inspect("listing " + noBuyNow + " zz");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "{\"count\": \"7\", \"price\": \"\", \"buyNow\": 0}\n");
}

TEST_F(InspectTest, SoldFiguresWithAndWithoutASecondPage) {
  const std::string head = "過去120日間に落札された商品 1,234件 最安 >1,000円 平均 >12,345円 最高 >";
  const auto first = Write("s1.html", head + "123,456円");
  const auto second = Write("s2.html", head + "99円");
  EXPECT_EQ(Inspect("sold " + first).out,
            "{\"noResults\": false, \"count\": \"1234\", \"lowest\": \"1000\", \"average\": "
            "\"12345\", \"highest\": \"123456\"}\n");
  EXPECT_EQ(Inspect("sold " + first + " " + second).out,
            "{\"noResults\": false, \"count\": \"1234\", \"lowest\": \"1000\", \"average\": "
            "\"12345\", \"highest\": \"99\"}\n");
  EXPECT_EQ(Inspect("sold " + Write("e.html", "見つかりませんでした")).out,
            "{\"noResults\": true, \"count\": 0, \"lowest\": 0, \"average\": 0, \"highest\": 0}\n");
}

TEST_F(InspectTest, MissingMarkerExitsThree) {
  const Result r = Inspect("sold " + Write("m.html", "<html>new layout</html>"));
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "{\"missingMarker\": \"過去120日間に落札された商品\"}\n");
  const Result second =
      Inspect("sold " + Write("ok.html", "過去120日間に落札された商品 1件 最安 >1円 平均 >2円") +
              " " + Write("bad.html", "blocked"));
  EXPECT_EQ(second.code, 3);
  EXPECT_EQ(second.out, "{\"missingMarker\": \"過去120日間に落札された商品\"}\n");
}

TEST_F(InspectTest, BadUsageAndUnreadableFilesExitTwo) {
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
