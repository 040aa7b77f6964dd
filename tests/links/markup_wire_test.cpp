// A page's markup read from a real headless Chromium over both wires of its pipe: the binary wire
// must give exactly what the JSON wire gives, also for texts that the page makes up itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "links/cdp/connection.h"
#include "links/cdp/page.h"
#include "links/cdp/process.h"
#include "tests/site/test_site.h"

namespace pelmora::cdp {
namespace {

using namespace std::chrono_literals;

class Browser {
 public:
  Browser(Wire wire, const std::filesystem::path& profile) {
    std::vector<std::string> args = {
        wire == Wire::Cbor ? "--remote-debugging-pipe=cbor" : "--remote-debugging-pipe",
        "--user-data-dir=" + profile.string(),
        "--no-first-run",
        "--headless",
        "--disable-gpu",
        "about:blank"};
    if (geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
    process_ = BrowserProcess::Start(FindProgram("chromium"), args);
    connection_ = std::make_shared<Connection>(process_->TakeTransport(), 10s, wire);
    std::string target;
    for (int i = 0; i < 200 && target.empty(); ++i) {
      for (const TargetInfo& t : PageTargets(*connection_, Clock::now() + 20s)) target = t.targetId;
      if (target.empty()) connection_->Pump(20ms);
    }
    page_ = Page::Attach(connection_, target, Clock::now() + 20s);
  }
  ~Browser() {
    page_.reset();
    connection_->Close();
    process_->WaitExit(5s);
  }

  void Load(const std::string& url) {
    bool loaded = false;
    const int listener = connection_->Listen([&](const Event& e) {
      if (e.sessionId == page_->sessionId() && e.method == "Page.loadEventFired") loaded = true;
    });
    connection_->Forget(page_->StartNavigate(url));
    const auto deadline = Clock::now() + 30s;
    while (!loaded && Clock::now() < deadline && connection_->Pump(20ms)) {
    }
    connection_->Unlisten(listener);
    ASSERT_TRUE(loaded) << url;
  }
  void Run(const std::string& script) {
    ScriptValue(page_->Call("Runtime.evaluate", {{"expression", script}}, Clock::now() + 20s));
  }
  std::u16string Markup() {
    const TextResult reply = connection_->CallForText(
        "Runtime.evaluate",
        {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}},
        page_->sessionId(), Clock::now() + 20s, {"result", "value"});
    ScriptValue(reply.result);
    return reply.text.value_or(u"(no text)");
  }

 private:
  std::unique_ptr<BrowserProcess> process_;
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<Page> page_;
};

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
      Browser browser(wire, profiles / (wire == Wire::Json ? "json" : "cbor"));
      browser.Load(url);
      browser.Run(script);
      markup[k++] = browser.Markup();
    }
    EXPECT_GT(markup[0].size(), 700'000u);
    EXPECT_TRUE(markup[0] == markup[1]) << markup[0].size() << " and " << markup[1].size()
                                        << " code units";
    // The odd texts are there, each lone surrogate as U+FFFD, the pair kept; the halves that
    // neighbouring text nodes end and begin with meet as pairs in the markup.
    EXPECT_NE(markup[1].find(u"\uFFFDx\uFFFD\U0001F600\uFFFD"), std::u16string::npos);
    EXPECT_NE(markup[1].find(u"</p>\uFFFD0\U000100001\U00010000"), std::u16string::npos);
    EXPECT_NE(markup[1].find(u"\U000100001999\uFFFD"), std::u16string::npos);
  }
  std::error_code ec;
  std::filesystem::remove_all(profiles, ec);
}

}  // namespace
}  // namespace pelmora::cdp
