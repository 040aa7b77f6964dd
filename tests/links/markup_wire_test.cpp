// A page's markup read from a real headless Chromium over both wires of its pipe: the binary wire
// must give exactly what the JSON wire gives, also for texts that the page makes up itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "links/cdp/markup.h"
#include "tests/links/pipe_browser.h"
#include "tests/site/test_site.h"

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
  char pattern[] = "/tmp/pelmora-wires-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path profiles = pattern;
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
  std::error_code ec;
  std::filesystem::remove_all(profiles, ec);
}

// Every read gives the document as it is at that moment, whatever the page does in between.
TEST(MarkupReader, EveryReadIsTheDocumentAsItIsNow) {
  char pattern[] = "/tmp/pelmora-reader-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path profile = pattern;
  {
    testsite::TestSite site;
    PipeBrowser browser(Wire::Cbor, profile, {"--no-first-run", "--headless", "--disable-gpu"});
    Page& page = browser.page();
    const auto run = [&](const std::string& script) {
      ScriptValue(page.Call("Runtime.evaluate", {{"expression", script}}, Clock::now() + 20s));
    };
    const auto soon = [] { return Clock::now() + 20s; };
    MarkupReader reader;
    ASSERT_TRUE(browser.Load(site.BaseUrl() + "search/search?p=one", 30s));
    const std::u16string first = reader.Read(page, soon()).value();
    EXPECT_TRUE(first == Markup(browser));
    EXPECT_TRUE(reader.Read(page, soon()).value() == first);  // unchanged: the same again

    run("document.body.append('\u3042 added')");
    const std::u16string changed = reader.Read(page, soon()).value();
    EXPECT_NE(changed.find(u"あ added"), std::u16string::npos);
    EXPECT_TRUE(changed == Markup(browser));

    // A read whose reply never arrives leaves the page holding markup we never got; a change
    // made before it must still show in the next read.
    run("document.body.append('lost')");
    EXPECT_THROW(reader.Read(page, Clock::now()), Error);
    const std::u16string afterLoss = reader.Read(page, soon()).value();
    EXPECT_NE(afterLoss.find(u"あ addedlost</body>"), std::u16string::npos);

    // The page's own world cannot bend what we read.
    run("Object.defineProperty(Element.prototype, 'outerHTML', {get() { return 'fake'; }})");
    EXPECT_EQ(Markup(browser), u"fake");
    EXPECT_TRUE(reader.Read(page, soon()).value() == afterLoss);

    // Another document: read afresh in a world of its own.
    ASSERT_TRUE(browser.Load(site.BaseUrl() + "search/search?p=two", 30s));
    const std::u16string other = reader.Read(page, soon()).value();
    EXPECT_NE(other.find(u"two"), std::u16string::npos);
    EXPECT_TRUE(other == Markup(browser));
  }
  std::error_code ec;
  std::filesystem::remove_all(profile, ec);
}

}  // namespace
}  // namespace pelmora::cdp
