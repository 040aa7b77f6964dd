// Pages of the site's current layout, as the real browser serialises them for a row: the
// variants that the readers once misread, run as rows on the local test site.
#include <gtest/gtest.h>

#include <string>

#include "common/utf.h"
#include "scrape/readers.h"
#include "tests/links/live_link.h"
#include "tests/scrape/missing_marker.h"
#include "tests/site/pages.h"
#include "tests/site/test_site.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testlinks::LiveLink;
using testsite::TestSite;

class CurrentPagesInBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new TestSite({.pageBytes = 200 * 1024});
    live_ = new LiveLink(20s);
  }
  static void TearDownTestSuite() {
    delete live_;
    delete site_;
  }
  static TestSite* site_;
  static LiveLink* live_;
};
TestSite* CurrentPagesInBrowser::site_ = nullptr;
LiveLink* CurrentPagesInBrowser::live_ = nullptr;

// Each keyword's page through the browser: the figures the test site states, or the element
// it names as missing. Rows one after another in one window, as a run makes them.
constexpr const char* kVariants[] = {
    "[current] 腕時計",
    "[current][hidden] 腕時計",
    "[current][nbsp] 腕時計",
    "[current][nbspchar] 腕時計",
    "[current][ideospace] 腕時計",
    "[current][thinspace] 腕時計",
    "[current][renametab] 腕時計",
    "[current][renamelabel] 腕時計",
    "[current][renamekey] 腕時計",
    "[current][renamekey][nbspchar] 腕時計",
    "[current][renamekey][hidden][ideospace] 腕時計",
    "[current][notfoundtitle] 腕時計",
    "[current][notfounddata] 腕時計",
    "[current][none] 腕時計",
};

TEST_F(CurrentPagesInBrowser, ListingRowsReadWhatAPersonSees) {
  RunState state;
  live_->link.AttachBrowser(state, {Utf8ToUtf16(site_->ListingSiteUrl()), PageKind::Listing});
  for (const char* keyword : kVariants) {
    SCOPED_TRACE(keyword);
    const std::u16string html = live_->Row(state.browser, u"p", keyword);
    const testsite::ListingExpect expected = testsite::ExpectedListing(keyword);
    EXPECT_EQ(ListingLayoutOf(html), PageLayout::Current);
    // The hidden copies reach the reader: it is the reader that passes them over.
    if (testsite::RequestOf(keyword).hiddenCopies) {
      EXPECT_NE(html.find(u"<noscript><ul class=\"Tab__items\">"), std::u16string::npos);
      EXPECT_NE(html.find(u"<template><ul class=\"Tab__items\">"), std::u16string::npos);
    }
    if (expected.missingMarker.empty()) {
      EXPECT_EQ(ReadListingPage(html, Utf8ToUtf16(keyword)), expected.figures);
    } else {
      EXPECT_EQ(MissingMarkerOf([&] { ReadListingPage(html, Utf8ToUtf16(keyword)); }),
                expected.missingMarker);
    }
  }
}

TEST_F(CurrentPagesInBrowser, SoldRowsReadWhatAPersonSees) {
  RunState state;
  live_->link.AttachBrowser(state, {Utf8ToUtf16(site_->SoldSearchUrl()), PageKind::Sold});
  bool firstRow = true;
  for (const char* keyword : kVariants) {
    SCOPED_TRACE(keyword);
    const std::u16string html = live_->Row(state.browser, firstRow ? u"va" : u"p", keyword);
    firstRow = false;
    const testsite::SoldExpect expected = testsite::ExpectedSold(keyword);
    EXPECT_EQ(SoldLayoutOf(html), PageLayout::Current);
    if (testsite::RequestOf(keyword).hiddenCopies) {
      EXPECT_NE(html.find(u"\"totalResultsAvailable\":44"), std::u16string::npos);
    }
    ASSERT_TRUE(expected.missingMarker.empty()) << "no sold variant lacks an element";
    const SoldFigures figures = ReadSoldPage(html);
    EXPECT_EQ(figures, expected.figures);
    // The sold step's second fetch, with no wait in between.
    EXPECT_EQ(SoldRow(figures, live_->link.GetPageHtml(state.browser).html), expected.row);
  }
}

}  // namespace
}  // namespace pelmora
