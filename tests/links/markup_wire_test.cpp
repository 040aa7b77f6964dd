// A page's markup read from a real headless Chromium over both wires of its pipe: the binary wire
// must give exactly what the JSON wire gives, also for texts that the page makes up itself.
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "links/cdp/markup.h"
#include "scrape/readers.h"
#include "common/utf.h"
#include "tests/links/pipe_browser.h"
#include "tests/site/test_site.h"
#include "tests/support/temp_folder.h"

namespace pelmora::cdp {
namespace {

using namespace std::chrono_literals;


// The markup as a reply's text on the connection's wire.
std::u16string Markup(PipeBrowser& browser) {
  const TextResult reply = browser.connection().CallForText(
      "Runtime.evaluate",
      {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}},
      browser.page().sessionId(), Clock::now() + 20s, {"result", "value"});
  ScriptValue(reply.result);
  return reply.text.value_or(u"(no text)");
}

TEST(MarkupWires, BothWiresGiveTheSameMarkup) {
  const testing::TempFolder folder("wires");
  const std::filesystem::path& profiles = folder.path();
  {
    testsite::TestSite site;
    const std::string url = site.BaseUrl() + "closedsearch/closedsearch?va=%E6%97%A5%E6%9C%AC";
    // Texts no site serves as UTF-8 but a script can make: lone surrogates in either order,
    // pairs, NUL, noncharacters; in text, in an attribute, in a comment.
    const std::string script = R"js(
      const odd = '\uD800x\uDC00\uD83D\uDE00\uDBFF\0\uFFFE\uFFFF&<>"\u3042';
      const p = document.createElement('p');
      p.setAttribute('data-odd', odd);
      p.append(odd, document.createComment(odd));
      document.body.append(p);
      for (let i = 0; i < 2000; ++i) document.body.append('\uDC00' + i + '\uD800');
    )js";
    std::u16string markup[2];
    int k = 0;
    for (const Wire wire : {Wire::Json, Wire::Cbor}) {
      PipeBrowser browser(wire, profiles / (wire == Wire::Json ? "json" : "cbor"),
                          {"--no-first-run", "--headless", "--disable-gpu"});
      ASSERT_TRUE(browser.Load(url, 30s));
      ScriptValue(
          browser.page().Call("Runtime.evaluate", {{"expression", script}}, Clock::now() + 20s));
      markup[k++] = Markup(browser);
    }
    EXPECT_GT(markup[0].size(), 700'000u);
    EXPECT_TRUE(markup[0] == markup[1])
        << markup[0].size() << " and " << markup[1].size() << " code units";
    // The odd texts are there, each lone surrogate as U+FFFD, the pair kept; the halves that
    // neighbouring text nodes end and begin with meet as pairs in the markup.
    EXPECT_NE(markup[1].find(u"\uFFFDx\uFFFD\U0001F600\uFFFD"), std::u16string::npos);
    EXPECT_NE(markup[1].find(u"</p>\uFFFD0\U000100001\U00010000"), std::u16string::npos);
    EXPECT_NE(markup[1].find(u"\U000100001999\uFFFD"), std::u16string::npos);
  }
}

// A headless browser on a profile of its own, and the test site.
class MarkupReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testing::TempFolder>("reader");
    profile_ = folder_->path();
    site_ = std::make_unique<testsite::TestSite>();
    browser_ = std::make_unique<PipeBrowser>(
        Wire::Cbor, profile_,
        std::vector<std::string>{"--no-first-run", "--headless", "--disable-gpu"});
  }
  void TearDown() override {
    browser_.reset();
    site_.reset();
    folder_.reset();
  }
  static Clock::time_point Soon() { return Clock::now() + 20s; }
  void Run(const std::string& script) {
    ScriptValue(browser_->page().Call("Runtime.evaluate", {{"expression", script}}, Soon()));
  }

  std::unique_ptr<testing::TempFolder> folder_;
  std::filesystem::path profile_;
  std::unique_ptr<testsite::TestSite> site_;
  std::unique_ptr<PipeBrowser> browser_;
};

// Every read gives the document as it is at that moment, whatever the page does in between.
TEST_F(MarkupReaderTest, EveryReadIsTheDocumentAsItIsNow) {
  PipeBrowser& browser = *browser_;
  Page& page = browser.page();
  MarkupReader reader;
  ASSERT_TRUE(browser.Load(site_->BaseUrl() + "search/search?p=one", 30s));
  const std::u16string first = reader.Read(page, Soon()).markup.value();
  EXPECT_TRUE(first == Markup(browser));
  EXPECT_TRUE(reader.Read(page, Soon()).markup.value() == first);  // unchanged: the same again

  Run("document.body.append('\u3042 added')");
  const std::u16string changed = reader.Read(page, Soon()).markup.value();
  EXPECT_NE(changed.find(u"あ added"), std::u16string::npos);
  EXPECT_TRUE(changed == Markup(browser));

  // A read whose reply never arrives leaves the page holding markup we never got; a change
  // made before it must still show in the next read.
  Run("document.body.append('lost')");
  EXPECT_THROW(reader.Read(page, Clock::now()), BrowserError);
  const std::u16string afterLoss = reader.Read(page, Soon()).markup.value();
  EXPECT_NE(afterLoss.find(u"あ addedlost</body>"), std::u16string::npos);

  // The page's own world cannot bend what we read.
  Run("Object.defineProperty(Element.prototype, 'outerHTML', {get() { return 'fake'; }})");
  EXPECT_EQ(Markup(browser), u"fake");
  EXPECT_TRUE(reader.Read(page, Soon()).markup.value() == afterLoss);

  // Another document: read afresh in a world of its own.
  ASSERT_TRUE(browser.Load(site_->BaseUrl() + "search/search?p=two", 30s));
  const std::u16string other = reader.Read(page, Soon()).markup.value();
  EXPECT_NE(other.find(u"two"), std::u16string::npos);
  EXPECT_TRUE(other == Markup(browser));
}

// A read made as soon as the load event has come gives the page as its load handlers' queued
// tasks left it, also where the page keeps its events from everybody else.
TEST_F(MarkupReaderTest, ReadIsOfThePageOnceItsLoadHandlersTasksHaveRun) {
  PipeBrowser& browser = *browser_;
  Page& page = browser.page();
  MarkupReader reader;
  for (const std::string keyword : {"[fills] 読み込み後", "[fills][noshow] 読み込み後",
                                    "[onload][noshow] 読み込み後"}) {
    SCOPED_TRACE(keyword);
    const std::string before = page.loaderId();
    browser.connection().Forget(page.StartNavigate(site_->BaseUrl() + "search/search?p=" +
                                                   testsite::FormEncode(keyword)));
    const auto deadline = Soon();
    while (!(page.loaderId() != before && page.loaded()) && Clock::now() < deadline) {
      browser.connection().Pump(5ms);
    }
    ASSERT_TRUE(page.loaded());
    const std::u16string markup = reader.Read(page, Soon()).markup.value();
    EXPECT_EQ(ReadListingPage(markup, Utf8ToUtf16(keyword)),
              testsite::ExpectedListing(keyword).figures);
    EXPECT_TRUE(markup == Markup(browser));
  }
}

}  // namespace
}  // namespace pelmora::cdp
