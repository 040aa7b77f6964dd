// Result pages with subresources: the readers give what they give without them, and the site
// serves each subresource after its delay.
#include "tests/site/subresources.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>

#include "scrape/readers.h"
#include "common/utf.h"
#include "tests/site/pages.h"
#include "tests/site/test_site.h"

namespace pelmora::testsite {
namespace {

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Subresources, LeaveEveryFigureAsItWas) {
  const char* keywords[] = {"腕時計 セイコー 17", "ポケモンカード 旧裏 3", "約 1",
                            "[none] x",           "[newlayout] y",         "\"<&>'"};
  for (const char* keyword : keywords) {
    const std::u16string k16 = Utf8ToUtf16(keyword);
    ResultPage listing = BuildResultPage(ResultKind::Listing, keyword, 200 * 1024);
    ResultPage sold = BuildResultPage(ResultKind::Sold, keyword, 200 * 1024);
    // Copied before the next calls, which edit the pages in place.
    const std::string plainListing = listing.html, plainSold = sold.html;
    AddSubresources(listing.html, keyword);
    AddSubresources(sold.html, keyword);
    EXPECT_EQ(ReadListingPage(Utf8ToUtf16(listing.html), k16),
              ReadListingPage(Utf8ToUtf16(plainListing), k16))
        << keyword;
    // The comparison above would also pass if both readings were wrong in the same way; this one
    // ties them to the expected figures.
    EXPECT_EQ(ReadListingPage(Utf8ToUtf16(listing.html), k16), ExpectedListing(keyword).figures);
    const SoldExpect expected = ExpectedSold(keyword);
    // With a missing marker expected, the sold figures are not compared, but the counts below
    // still apply to that page.
    if (expected.missingMarker.empty()) {
      EXPECT_EQ(ReadSoldPage(Utf8ToUtf16(sold.html)), expected.figures) << keyword;
      EXPECT_EQ(ReadSoldPage(Utf8ToUtf16(sold.html)), ReadSoldPage(Utf8ToUtf16(plainSold)));
    }
    // A [none] page has no item images to turn into thumbnails, yet still gets the styles, script
    // and frame.
    const bool items = std::string_view(keyword).find("[none]") == std::string_view::npos;
    for (const std::string* html : {&listing.html, &sold.html}) {
      EXPECT_EQ(Count(*html, ".pelmora-cdn.test/thumb/"), items ? size_t{kThumbnails} : 0u);
      EXPECT_EQ(Count(*html, "rel=\"stylesheet\""), 2u);
      EXPECT_EQ(Count(*html, "tags.pelmora-analytics.test/tag.js"), 1u);
      EXPECT_EQ(Count(*html, "ads.pelmora-ads.test/ads/frame.html"), 1u);
    }
  }
  // Each search shows other items: other thumbnails.
  std::string a = BuildResultPage(ResultKind::Listing, "a", 100 * 1024).html;
  std::string b = BuildResultPage(ResultKind::Listing, "b", 100 * 1024).html;
  AddSubresources(a, "a");
  AddSubresources(b, "b");
  const size_t at = a.find("/thumb/");
  // The 30 characters are "/thumb/", the 16 digits of the keyword's hash, a slash and six more, so
  // equal hashes could be noticed here. Had the first page no thumbnail, substr would throw and
  // fail the test.
  EXPECT_EQ(b.find(a.substr(at, 30)), std::string::npos);
}

TEST(Subresources, ComeAfterTheirDelaysAndOnlyFromASiteThatServesThem) {
  TestSite site({.pageBytes = 100 * 1024, .subresources = true});
  httplib::Client client("127.0.0.1", site.Port());
  struct Case {
    std::string target;
    std::string type;
    // Repeats the delays of subresources.cpp, which are private to that file, so both must change
    // together. For the thumbnail it is the lower end of the range, 20 ms.
    int atLeastMs;
    std::string cache;
  };
  const Case cases[] = {
      {"/thumb/0123/a7.jpg", "image/bmp", 20, "public, max-age=86400"},
      {"/css/site.css", "text/css", 40, "public, max-age=86400"},
      {"/tag.js", "text/javascript", 350, "no-store"},
      {"/ads/frame.html", "text/html; charset=utf-8", 120, "no-store"},
      {"/ads/banner.bmp", "image/bmp", 150, "no-store"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const httplib::Result r = client.Get(c.target);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Stops the test here, since the checks below read through r, which holds no response after a
    // failed request.
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, 200) << c.target;
    EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.target;
    EXPECT_EQ(r->get_header_value("Cache-Control"), c.cache) << c.target;
    EXPECT_GE(ms.count(), c.atLeastMs) << c.target;
    // A second of slack for a busy machine: the script may take from 350 to just under 1350 ms.
    EXPECT_LT(ms.count(), c.atLeastMs + 1000) << c.target;
  }
  // The BMP header of 54 bytes plus 96 x 96 pixels of three bytes, 27702 in all.
  EXPECT_EQ(client.Get("/thumb/0123/a7.jpg")->body.size(), 54u + 96 * 96 * 3);
  EXPECT_NE(client.Get("/search/search?p=x")->body.find("pelmora-cdn.test/thumb/"),
            std::string::npos);
  EXPECT_EQ(HostResolverRules(site.Port()), "MAP *.test 127.0.0.1:" + std::to_string(site.Port()));

  // The same site without the option: the script's path has no handler, and result pages keep
  // their plain markup.
  TestSite plain({.pageBytes = 100 * 1024});
  httplib::Client plainClient("127.0.0.1", plain.Port());
  EXPECT_EQ(plainClient.Get("/tag.js")->status, 404);
  // Each added address has a host ending in .test followed by a slash, so one search rules out all
  // of them.
  EXPECT_EQ(plainClient.Get("/search/search?p=x")->body.find(".test/"), std::string::npos);
}

}  // namespace
}  // namespace pelmora::testsite
