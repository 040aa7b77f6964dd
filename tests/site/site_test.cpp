// The local test site: its result pages read right with the real readers, also as the browser
// re-serialises them; the special keywords give what they promise; searches are recorded.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scrape/current.h"
#include "scrape/readers.h"
#include "scrape/refusals.h"
#include "common/utf.h"
#include "tests/site/printers.h"
#include "tests/site/test_site.h"

namespace pelmora::testsite {
namespace {

using Clock = std::chrono::steady_clock;

// Gives a new client at each call, so fetches share no kept connection. The 10 s read timeout
// leaves room for the [slow] page, which waits 3 s.
httplib::Client ClientOf(const TestSite& site) {
  httplib::Client client("127.0.0.1", site.Port());
  client.set_connection_timeout(2);
  client.set_read_timeout(10);
  // Targets go out byte for byte, as a browser's form submission sends them ('+' for space).
  client.set_url_encode(false);
  return client;
}

// Gets a page and checks its status without ending the test: on another status the body still
// comes back, and without any answer the result is empty and the test is marked failed.
std::string Fetch(const TestSite& site, const std::string& target, int status = 200) {
  httplib::Client client = ClientOf(site);
  const httplib::Result result = client.Get(target);
  if (!result) {
    ADD_FAILURE() << target << ": " << httplib::to_string(result.error());
    return {};
  }
  EXPECT_EQ(result->status, status) << target;
  return result->body;
}

// Builds a target with one field, encoding the keyword byte by byte: 時 is E6 99 82 in UTF-8 and
// goes out as %E6%99%82, a space as %20. Path and field are put in as they are.
std::string Query(std::string_view path, std::string_view field, std::string_view keyword) {
  std::string target(path);
  target += '?';
  target += field;
  target += '=';
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The bytes are taken as unsigned: isalnum is not defined for negative values, and a negative c
  // >> 4 would index before kHex.
  for (unsigned char c : keyword) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      target += static_cast<char>(c);
    } else {
      target += '%';
      target += kHex[c >> 4];
      target += kHex[c & 15];
    }
  }
  return target;
}

std::string ListingTarget(std::string_view keyword) {
  return Query("/search/search", "p", keyword);
}
std::string SoldTarget(std::string_view keyword) {
  return Query("/closedsearch/closedsearch", "va", keyword);
}

// --- The page as the browser gives it back (document.documentElement.outerHTML) -----------

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00A0 gives 0xC0 | 2 and 0x80 | 0x20, the bytes C2 A0 that Escape looks for.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+6642 (時) gives E6 from its top four bits, then 99 and 82 from six bits each.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes in a single pass, so what a reference yields is not decoded again: "&amp;lt;" becomes
// "&lt;" and not "<". Named references are limited to the six in the table; numeric ones may be
// decimal or hexadecimal.
std::string DecodeReferences(std::string_view text) {
  static constexpr std::pair<std::string_view, uint32_t> kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // The next semicolon may lie far off and belong to something else; the text up to it then
    // matches no name and the ampersand is kept as plain text.
    const size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (semi == std::string_view::npos) {
      out += text[i++];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    uint32_t cp = 0;
    bool known = false;
    if (name.size() > 1 && name[0] == '#') {
      // "&#39;" is read in base 10 from after the #, "&#x3000;" in base 16 from after the x.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      cp = static_cast<uint32_t>(
          std::stoul(std::string(name.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
      known = true;
    }
    for (const auto& [n, c] : kNamed) {
      if (name == n) cp = c, known = true;
    }
    if (!known) {
      // Just the ampersand is copied, so a real reference before that semicolon is still found: in
      // "& &lt;" the first ampersand stays and the second starts a decoded "<".
      out += text[i++];
      continue;
    }
    AppendUtf8(out, cp);
    i = semi + 1;
  }
  return out;
}

enum class AttributeAngles { Kept, Escaped };  // older and newer browsers

// Writes text as a browser's serialiser does. A double quote is escaped in attributes alone, since
// in text it ends nothing; angle brackets are escaped in text in either mode and in attributes as
// the mode says.
std::string Escape(std::string_view text, bool attribute, AttributeAngles angles) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool angle = c == '<' || c == '>';
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"' && attribute) {
      out += "&quot;";
    } else if (angle && (!attribute || angles == AttributeAngles::Escaped)) {
      // The byte C2 also leads other characters, such as C2 A9 for ©, so the second byte is
      // checked before both are taken as a no-break space.
      out += c == '<' ? "&lt;" : "&gt;";
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Enough of an HTML parser and serialiser for the site's own well-formed pages: references in
// text and attribute values are decoded and written back the browser's way, comments and the
// text of scripts and styles stay as they are, and the doctype is gone.
std::string Reserialise(std::string_view html, AttributeAngles angles) {
  std::string out;
  // Starting at the html tag leaves the doctype out. Without such a tag the position is npos, the
  // loop does not run and the result is empty.
  size_t i = html.find("<html");
  // Each round takes one piece, be it a comment, an end tag, a start tag with its attributes or a
  // run of text, and moves i to just behind it.
  while (i < html.size()) {
    if (html.substr(i, 4) == "<!--") {
      // The 3 takes in the closing "-->". A comment must have its end on the page, because the sum
      // would wrap round on npos.
      const size_t end = html.find("-->", i) + 3;
      out += html.substr(i, end - i);
      i = end;
    } else if (html[i] == '<' && i + 1 < html.size() && html[i + 1] == '/') {
      const size_t end = html.find('>', i) + 1;
      out += html.substr(i, end - i);
      i = end;
    } else if (html[i] == '<' && i + 1 < html.size() && std::isalpha(html[i + 1])) {
      size_t j = i + 1;
      while (std::isalnum(html[j])) ++j;
      const std::string name(html.substr(i + 1, j - i - 1));
      out += '<' + name;
      while (true) {
        while (html[j] == ' ' || html[j] == '\n') ++j;
        if (html[j] == '>') break;
        // A name also ends at a space or at ">", so an attribute without a value is taken too and
        // written back as name="", the way browsers serialise it.
        const size_t nameEnd = html.find_first_of("= >", j);
        out += ' ';
        out += html.substr(j, nameEnd - j);
        std::string value;
        j = nameEnd;
        if (html[j] == '=') {
          // j + 2 steps over the equals sign and the opening quote, so values must stand in double
          // quotes with no space around the equals sign.
          const size_t close = html.find('"', j + 2);
          // Decoding first and escaping afterwards gives one form whatever the source used: &#39;
          // and a plain ' both come out as '.
          value = DecodeReferences(html.substr(j + 2, close - j - 2));
          j = close + 1;
        }
        out += "=\"" + Escape(value, true, angles) + '"';
      }
      out += '>';
      i = j + 1;
      // References mean nothing inside these two elements, so their content is copied raw up to
      // the end tag, which the next round copies like any other.
      if (name == "script" || name == "style") {
        const size_t end = html.find("</" + name, i);
        out += html.substr(i, end - i);
        i = end;
      }
    } else {
      // The last run of text has no "<" after it; min turns the npos into the page's end.
      const size_t end = std::min(html.find('<', i), html.size());
      out += Escape(DecodeReferences(html.substr(i, end - i)), false, angles);
      i = end;
    }
  }
  return out;
}

// --- Reading the pages --------------------------------------------------------------------

// Pages with results of the current layout are told apart from every other page, which the marker
// rules read as before.
PageLayout LayoutOf(std::string_view keyword) {
  // The mark may stand anywhere in the keyword, so "[current] [none] 時計" counts as the current
  // layout too.
  return keyword.find("[current]") != std::string_view::npos ? PageLayout::Current
                                                             : PageLayout::Original;
}

// Puts figures into one comparable list. A missing figure becomes "(none)", so it shows in the
// failure message and keeps the others in their places.
std::vector<std::string> Texts(std::initializer_list<std::optional<std::u16string>> figures) {
  std::vector<std::string> texts;
  for (const auto& figure : figures) texts.push_back(figure ? Utf16ToUtf8(*figure) : "(none)");
  return texts;
}

// Checks one form of a listing page against what the keyword promises. Either the reader gives the
// expected figures, or it throws for the very marker that is expected to be missing; an empty
// missingMarker means that the page must be readable.
void CheckListing(std::string_view html, std::string_view keyword, const std::string& form) {
  SCOPED_TRACE("listing page, " + form);
  const ListingExpect expected = ExpectedListing(keyword);
  const std::u16string page = Utf8ToUtf16(html);
  try {
    const ListingFigures figures = ReadListingPage(page, Utf8ToUtf16(keyword));
    EXPECT_TRUE(expected.missingMarker.empty()) << "the page was read";
    EXPECT_EQ(figures, expected.figures);
    if (!figures.count.isNumber()) {
      EXPECT_EQ(ListingLayoutOf(page), LayoutOf(keyword));
    }
  } catch (const MarkerMissing& e) {
    // When the page should have been readable the expected marker is empty, so the failure message
    // shows which marker the reader missed.
    EXPECT_EQ(Utf16ToUtf8(e.marker()), Utf16ToUtf8(expected.missingMarker));
  }
}

// The sold counterpart of CheckListing. Beyond the plain figures it checks the highest price, the
// row made from figures and page, and the layout; all of them read the same page, so a
// disagreement points at one reader.
void CheckSold(std::string_view html, std::string_view keyword, const std::string& form) {
  SCOPED_TRACE("sold page, " + form);
  const SoldExpect expected = ExpectedSold(keyword);
  const std::u16string page = Utf8ToUtf16(html);
  try {
    const SoldFigures figures = ReadSoldPage(page);
    EXPECT_TRUE(expected.missingMarker.empty()) << "the page was read";
    EXPECT_EQ(figures, expected.figures);
    // The highest price, the layout and the market block are looked at just for pages with
    // results; the row is compared for pages without results too.
    if (!figures.noResults) {
      EXPECT_EQ(CellValue::Text(ReadSoldHighest(page)), expected.highest);
    }
    EXPECT_EQ(SoldRow(figures, page), expected.row);
    if (!figures.noResults) {
      EXPECT_EQ(SoldLayoutOf(page), LayoutOf(keyword));
    }
    if (!figures.noResults && LayoutOf(keyword) == PageLayout::Current) {
      // The market block states what the embedded page data states.
      const MarketFigures market = ReadMarketBlock(page);
      const SoldRowFigures& row = expected.row;
      // All four figures are compared as one list, so a mismatch prints them together and shows a
      // swapped pair at a glance.
      EXPECT_EQ(
          Texts({market.count, market.lowest, market.average, market.highest}),
          Texts({row.count.text(), row.lowest.text(), row.average.text(), row.highest.text()}));
    }
  } catch (const MarkerMissing& e) {
    EXPECT_EQ(Utf16ToUtf8(e.marker()), Utf16ToUtf8(expected.missingMarker));
  }
}

// Ordinary words, text that would be markup if left unescaped, combining characters and emoji,
// then the special marks. Some are themselves texts that readers look for, such as 約 or
// 見つかりませんでした, so that a keyword shown on its page cannot be taken for a figure or for the
// no-results notice. A keyword added here is read on both kinds of page, in both layouts and in
// three forms: twelve readings.
constexpr const char* kKeywords[] = {
    "時計",
    "遊戯王 PSA 初期",
    "1234",
    "",
    "say \"hi\"",
    "Levi's 501",
    "</script><script>alert(1)</script>",
    "a & b < c > d",
    "&amp; &lt;",
    "x<y\"z",
    "\"><img src=x onerror=alert(1)>",
    "😀 絵文字 🎉",
    "cafe\u0301 e\u0301",  // combining acute accents
    "no\u00a0break",
    "予約 時計",
    "約束",
    "約束 & <x>",
    "見つかりませんでした",
    "過去120日間に落札された商品",
    "Product__priceValue u-textRed",
    "すべて >出品者 即決 円 件 最安 平均 最高",
    "[none] 時計",
    "[nofield] 時計",
    "[blocked] 時計",
    "[newlayout] 時計",
    "[newlayout] 予約",
    "[slow] 時計",
    "[redirect] 時計",
    "[reload][confirm] 時計",
    "[restless][alert][beforeunload] 時計",
    // Variants of the current layout (the original pages ignore them).
    "[hidden] 時計",
    "[nbsp] 時計",
    "[nbspchar] 時計",
    "[ideospace] 時計",
    "[thinspace] 時計",
    "[renametab] 時計",
    "[renamelabel] 時計",
    "[renamekey] 時計",
    "[renamekey][nbsp] 時計",
    "[notfoundtitle] 時計",
    "[notfounddata] 時計",
    "[notfoundtitle][notfounddata][hidden][ideospace] 時計",
    // Pages that a row must not take for no results.
    "[notfound404] 時計",
    "[framedverify] 時計",
    "[unreadablecount] 時計",
    "[http404][none] 時計",
};

// Fetches each keyword's two pages once and reads them as served, then in both serialised forms.
// The expected figures are worked out from the keyword alone, so the same expectation holds for
// the three forms.
TEST(TestSite, ReadersAgreeWithTheExpectedFiguresAsServedAndAsReserialised) {
  TestSite site;
  site.SetResultDelay(std::chrono::milliseconds(1));
  std::vector<std::string> keywords(std::begin(kKeywords), std::end(kKeywords));
  // Every keyword on the pages of the current layout too.
  for (const char* keyword : kKeywords) keywords.push_back(std::string("[current] ") + keyword);
  for (const std::string& keyword : keywords) {
    const std::string_view kw = keyword;
    SCOPED_TRACE("keyword " + keyword);
    // The status depends on the keyword's marks, as with [http404], so it is asked for rather than
    // taken to be 200.
    const std::string listing = Fetch(site, ListingTarget(kw), ResultStatus(kw));
    const std::string sold = Fetch(site, SoldTarget(kw), ResultStatus(kw));
    for (const std::string& page : {listing, sold}) {
      // Valid UTF-8, and the keyword's markup never becomes markup of the page.
      EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(page)), page);
      // Keywords with a character that could open or close markup must not appear raw; x<y"z may
      // stand on the page in escaped form alone. Other keywords may appear as they are.
      if (kw.find_first_of("<\"'") != std::string_view::npos) {
        EXPECT_EQ(page.find(kw), std::string::npos);
      }
    }
    CheckListing(listing, kw, "as served");
    CheckSold(sold, kw, "as served");
    for (AttributeAngles angles : {AttributeAngles::Kept, AttributeAngles::Escaped}) {
      const std::string form = angles == AttributeAngles::Kept
                                   ? "re-serialised, < > kept in attributes"
                                   : "re-serialised, < > escaped in attributes";
      CheckListing(Reserialise(listing, angles), kw, form);
      CheckSold(Reserialise(sold, angles), kw, form);
    }
  }
}

// Checks the helper itself, on which the re-serialised readings rest. The sample shows the doctype
// dropped, &#39; turned into a plain quote mark, &quot; kept in an attribute but plain in text,
// and the script and the comment left untouched.
TEST(TestSite, TheReserialisingShowsTheBrowsersForms) {
  const std::string page =
      "<!DOCTYPE html>\n<html><body><p title=\"a&amp;&lt;b&gt;&quot;&#39;\">x&quot;&lt;y&#39;"
      "&nbsp;</p><script>a<b</script><!-- &amp; --></body></html>";
  EXPECT_EQ(Reserialise(page, AttributeAngles::Kept),
            "<html><body><p title=\"a&amp;<b>&quot;'\">x\"&lt;y'&nbsp;</p><script>a<b</script>"
            "<!-- &amp; --></body></html>");
  EXPECT_EQ(Reserialise(page, AttributeAngles::Escaped),
            "<html><body><p title=\"a&amp;&lt;b&gt;&quot;'\">x\"&lt;y'&nbsp;</p>"
            "<script>a<b</script><!-- &amp; --></body></html>");
}

// --- Forms --------------------------------------------------------------------------------

size_t Count(std::string_view text, std::string_view part) {
  // The search goes on one byte after each match, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(TestSite, EveryPageCarriesTheSearchFieldOfItsKind) {
  TestSite site({.pageBytes = 50 * 1024});
  struct Case {
    std::string target;
    const char* field;   // nullptr: no search field at all
    const char* action;  // where the form goes
    int status = 200;
  };
  // The base address ends in a slash; stepping back by one keeps that slash, which makes the rest
  // a target that starts with "/".
  const std::string advanced = site.SoldSearchUrl().substr(site.BaseUrl().size() - 1);
  const Case cases[] = {
      {"/", "p", "/search/search"},
      {advanced, "va", "/closedsearch/closedsearch"},
      {ListingTarget("時計"), "p", "/search/search"},
      {SoldTarget("時計"), "p", "/closedsearch/closedsearch"},
      {Query("/closedsearch/closedsearch", "p", "時計"), "p", "/closedsearch/closedsearch"},
      {ListingTarget("[none]"), "p", "/search/search"},
      {SoldTarget("[none]"), "p", "/closedsearch/closedsearch"},
      {ListingTarget("[nofield] 時計"), nullptr, nullptr},
      {SoldTarget("[nofield] 時計"), nullptr, nullptr},
      {ListingTarget("[current] 時計"), "p", "/search/search"},
      {SoldTarget("[current] 時計"), "p", "/closedsearch/closedsearch"},
      {ListingTarget("[current][none]"), "p", "/search/search", 404},
      {SoldTarget("[current][none]"), "p", "/closedsearch/closedsearch", 404},
      {SoldTarget("[current][nofield] 時計"), nullptr, nullptr},
      {ListingTarget("[blocked]"), nullptr, nullptr},
      {SoldTarget("[blocked]"), nullptr, nullptr},
      {ListingTarget("[verify]"), nullptr, nullptr},
      {SoldTarget("[region]"), nullptr, nullptr},
      {ListingTarget("[http503]"), nullptr, nullptr, 503},
      {SoldTarget("[http429][blocked]"), nullptr, nullptr, 429},
      // The page for a moved address keeps the header's box, from which a later row is searched.
      {ListingTarget("[notfound404]"), "p", "/search/search", 404},
      {SoldTarget("[notfound404]"), "p", "/closedsearch/closedsearch", 404},
      {ListingTarget("[framedverify]"), nullptr, nullptr},
      {SoldTarget("[framedverify]"), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string page = Fetch(site, c.target, c.status);
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    // Both names are counted whatever the kind, so a second field of the other name is caught. The
    // leading space keeps attributes that merely end in name, such as data-name, out of the count.
    const size_t fields = Count(page, " name=\"p\"") + Count(page, " name=\"va\"");
    if (c.field == nullptr) {
      EXPECT_EQ(fields, 0u);
      continue;
    }
    EXPECT_EQ(fields, 1u);
    // Together with the total of one this proves that the single field is a text input of the
    // expected name.
    EXPECT_EQ(Count(page, std::string("<input type=\"text\" name=\"") + c.field + '"'), 1u);
    EXPECT_NE(page.find(std::string(" action=\"") + c.action +
                        "\" method=\"get\" accept-charset=\"UTF-8\">"),
              std::string::npos);
  }
  EXPECT_NE(Fetch(site, "/maker").find("<body>"), std::string::npos);
  EXPECT_NE(Fetch(site, "/other").find("<body>"), std::string::npos);
}

// Looks at the raw markup instead of going through the readers, so a page that lost its special
// content is noticed even where a reader would still give the expected outcome.
TEST(TestSite, SpecialPagesHoldWhatTheirKeywordAsks) {
  TestSite site({.pageBytes = 50 * 1024});
  // The no-results pages come with 200 in the original layout and with 404 in the current one.
  const std::string none[] = {Fetch(site, ListingTarget("[none]")),
                              Fetch(site, SoldTarget("[none]")),
                              Fetch(site, ListingTarget("[current][none]"), 404),
                              Fetch(site, SoldTarget("[current][none]"), 404)};
  for (const std::string& page : none)
    EXPECT_NE(page.find("見つかりませんでした"), std::string::npos);
  const std::string ordinary[] = {Fetch(site, ListingTarget("時計")),
                                  Fetch(site, SoldTarget("時計"))};
  for (const std::string& page : ordinary) {
    EXPECT_EQ(page.find("見つかりませんでした"), std::string::npos);
    EXPECT_EQ(page.find("<!-- -->円"), std::string::npos);
  }
  for (const char* refusal : {"[blocked]", "[verify]", "[region]", "[http503]"}) {
    SCOPED_TRACE(refusal);
    // These pages must hold none of the texts that the marker rules search for; a single 円 or 件
    // could otherwise be read as part of a figure.
    const int status = ResultStatus(refusal);
    const std::string page = Fetch(site, ListingTarget(refusal), status);
    for (const char* marker :
         {"約", "すべて", ">出品者", "Product__priceValue u-textRed", "円", "即決",
          "見つかりませんでした", "過去120日間に落札された商品", "件", "最安", "平均", "最高"}) {
      EXPECT_EQ(page.find(marker), std::string::npos) << marker;
    }
    // A refusal does not depend on the kind of search: both kinds get the same bytes.
    EXPECT_EQ(Fetch(site, SoldTarget(refusal), status), page);
  }
  const std::string newSold = Fetch(site, SoldTarget("[newlayout]"));
  EXPECT_EQ(newSold.find("過去120日間に落札された商品"), std::string::npos);
  EXPECT_GE(Count(newSold, "<!-- -->円"), 3u);
  EXPECT_GE(Count(Fetch(site, ListingTarget("[newlayout]")), "<!-- -->円"), 1u);

  // The moved address's words; the robot check inside the frame, without results; a count of
  // 1.2万 and the no-results element before the items.
  for (const std::string& target : {ListingTarget("[notfound404]"), SoldTarget("[notfound404]")}) {
    EXPECT_NE(Fetch(site, target, 404).find("お探しのページが見つかりませんでした"),
              std::string::npos);
  }
  for (const std::string& target :
       {ListingTarget("[framedverify]"), SoldTarget("[framedverify]")}) {
    // The page has the current layout's outer frame and its data script, yet none of its result
    // parts, so the frame alone must not be taken for results or for no results.
    const std::string page = Fetch(site, target);
    for (const char* part : {"<div id=\"__next\">", "class=\"gv-", "class=\"sc-",
                             "<script id=\"__NEXT_DATA__\"", "ロボットではない"}) {
      EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    for (const char* part : {"class=\"Tab__", "class=\"Product__", "class=\"Empty", "searchError",
                             "日間の落札相場", "totalResultsAvailable"}) {
      EXPECT_EQ(page.find(part), std::string::npos) << part;
    }
  }
  const std::string unreadable = Fetch(site, ListingTarget("[current][unreadablecount]"));
  EXPECT_NE(unreadable.find("<span class=\"Tab__subText\">1.2万件</span>"), std::string::npos);
  EXPECT_LT(unreadable.find("<div class=\"Empty\">"), unreadable.find("Products__items"));
  const std::string unreadableSold = Fetch(site, SoldTarget("[current][unreadablecount]"));
  EXPECT_NE(unreadableSold.find("\"totalResultsAvailable\":\"1.2\\u4e07\""), std::string::npos);
  EXPECT_NE(unreadableSold.find(">1.2万<span"), std::string::npos);
  EXPECT_LT(unreadableSold.find("id=\"searchError\""), unreadableSold.find("落札</span>"));
}

// What the run makes of each page that the site may serve in place of results, as the browser
// gets it: the status and the markup together.
TEST(TestSite, PagesInPlaceOfResultsReadAsTheRefusalTheyAre) {
  TestSite site({.pageBytes = 50 * 1024});
  struct Case {
    const char* keyword;
    int status;
    std::optional<Refusal> refusal;  // none: a page of results (or of a changed layout)
  };
  // A refusal pairs the kind read from the page, if there is one, with the status. The status part
  // is 0 for pages that came with 200: [blocked] gives the access limit with 0, [http429][blocked]
  // the same kind with 429, and [http429] no kind with 429.
  const Case cases[] = {
      {"[blocked] 時計", 200, Refusal{refusals::kAccessLimit, 0}},
      {"[verify] 時計", 200, Refusal{refusals::kVerification, 0}},
      {"[region] 時計", 200, Refusal{refusals::kRegionBlock, 0}},
      {"[http403] 時計", 403, Refusal{std::nullopt, 403}},
      {"[http429] 時計", 429, Refusal{std::nullopt, 429}},
      {"[http500] 時計", 500, Refusal{std::nullopt, 500}},
      {"[http503] 時計", 503, Refusal{std::nullopt, 503}},
      {"[http429][blocked] 時計", 429, Refusal{refusals::kAccessLimit, 429}},
      {"[http403][region] 時計", 403, Refusal{refusals::kRegionBlock, 403}},
      // A 404 that is no page of results is refused; the site's no-results pages are not.
      {"[http404] 時計", 404, Refusal{std::nullopt, 404}},
      {"[notfound404] 時計", 404, Refusal{std::nullopt, 404}},
      {"[http404][none] 時計", 404, Refusal{std::nullopt, 404}},
      {"[none] 時計", 200, std::nullopt},
      {"[current][none] 時計", 404, std::nullopt},
      {"[framedverify] 時計", 200, Refusal{refusals::kVerification, 0}},
      {"[framedverify][http403] 時計", 403, Refusal{refusals::kVerification, 403}},
      {"[current][unreadablecount] 時計", 200, std::nullopt},
      {"時計", 200, std::nullopt},
      {"[current] 時計", 200, std::nullopt},
      {"[newlayout] 時計", 200, std::nullopt},
      {"[current][renametab] 時計", 200, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    // Compares the table with the status that the site's own rule gives; Fetch below then checks
    // the status that was really sent.
    EXPECT_EQ(ResultStatus(c.keyword), c.status);
    for (const std::string& target : {ListingTarget(c.keyword), SoldTarget(c.keyword)}) {
      const std::u16string page = Utf8ToUtf16(Fetch(site, target, c.status));
      EXPECT_EQ(RefusalOf(page, c.status), c.refusal) << target;
    }
  }
}

// What makes today's pages worth reading: the cases that the older layout's rules read wrong
// stand on them, over a few dozen keywords.
TEST(TestSite, CurrentPagesHoldTheCasesThatTheOlderRulesMisread) {
  TestSite site({.pageBytes = 50 * 1024});
  // Counts how often each case turns up over the forty keywords. The checks at the end demand at
  // least one of each, because the checks inside the loop would prove little if a case did not
  // occur.
  int buyNowOnFirst = 0, buyNowLater = 0, noBuyNow = 0, split = 0, unsplit = 0, longPrice = 0;
  int longSold = 0, longCount = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string keyword = "[current] 商品 " + std::to_string(i);
    SCOPED_TRACE(keyword);
    const std::string listing = Fetch(site, ListingTarget(keyword));
    // The first item reaches from its tag to the next item's tag. The slice needs that second tag,
    // hence the ASSERT that ends the test without it.
    const size_t firstItem = listing.find("<li class=\"Product\">");
    const size_t secondItem = listing.find("<li class=\"Product\">", firstItem + 1);
    ASSERT_NE(secondItem, std::string::npos);
    const bool onFirst =
        listing.substr(firstItem, secondItem - firstItem).find(">即決<") != std::string::npos;
    // The search starts at the first item, so the words above the items do not count as an offer.
    const bool any = listing.find(">即決<", firstItem) != std::string::npos;
    // Each listing adds to exactly one of three counters: an offer on the first item, one on later
    // items alone, or none.
    buyNowOnFirst += onFirst;
    buyNowLater += any && !onFirst;
    noBuyNow += !any;
    // The expected buy-now cell is a number exactly when no item on the page carries the label.
    EXPECT_EQ(ExpectedListing(keyword).figures.buyNow.isNumber(), !any);
    (listing.find("<!-- -->円") != std::string::npos ? split : unsplit) += 1;
    longPrice += ExpectedListing(keyword).figures.price.text().size() >= 7;
    if (any) {
      // The 50 code units that begin with the first 即決 after the first price hold no 円.
      const std::u16string page = Utf8ToUtf16(listing);
      // Follows the older rule's own path: from the first price to the next 即決, then a window of
      // 50 code units, in which that rule would find no price.
      const size_t price = page.find(u"Product__priceValue u-textRed");
      const size_t buyNow = page.find(u"即決", price);
      EXPECT_EQ(page.substr(buyNow, 50).find(u'円'), std::u16string::npos);
    }

    const std::string sold = Fetch(site, SoldTarget(keyword));
    EXPECT_EQ(sold.find("過去120日間に落札された商品"), std::string::npos);
    EXPECT_NE(sold.find("<script id=\"__NEXT_DATA__\" type=\"application/json\">"),
              std::string::npos);
    EXPECT_NE(sold.find("日間の落札相場"), std::string::npos);
    const SoldExpect expected = ExpectedSold(keyword);
    // Long figures are counted by characters, separators included, to make sure that wide values
    // occur among the pages.
    longSold += expected.row.highest.text().size() >= 7;
    longCount += expected.row.count.text().size() >= 5;
  }
  // The figures follow from the keywords, so a change to how the site derives them can empty one
  // of these counters; other keywords or more of them would then be needed.
  EXPECT_GT(buyNowOnFirst, 0);
  EXPECT_GT(buyNowLater, 0);
  EXPECT_GT(noBuyNow, 0);
  EXPECT_GT(split, 0);
  EXPECT_GT(unsplit, 0);
  EXPECT_GT(longPrice, 0);
  EXPECT_GT(longSold, 0);
  EXPECT_GT(longCount, 0);
}

// --- Pages that never finish or end short --------------------------------------------------

struct Partial {
  httplib::Error error = httplib::Error::Success;
  // What had arrived when the transfer ended, whether it ended well or not.
  std::string body;
  size_t announced = 0;  // Content-Length, when sent
};

// Gets a page that may not come to its end. A plain Get gives back no response once reading fails,
// so the body is gathered piece by piece as it arrives, and the error is kept beside it.
Partial FetchPartial(const TestSite& site, const std::string& target,
                     std::chrono::milliseconds readTimeout) {
  httplib::Client client = ClientOf(site);
  client.set_read_timeout(readTimeout);
  Partial p;
  const httplib::Result result = client.Get(
      target,
      [&p](const httplib::Response& res) {
        // This handler runs before the body, so the announced length is known even when the
        // transfer breaks off later.
        if (res.has_header("Content-Length")) {
          p.announced = std::stoul(res.get_header_value("Content-Length"));
        }
        // Returning false here or in the next handler would cancel the request.
        return true;
      },
      [&p](const char* data, size_t length) {
        p.body.append(data, length);
        return true;
      });
  p.error = result.error();
  return p;
}

// A [hang] page is given up by the 300 ms read timeout, while a [drop] page breaks off from the
// site's side. Both must have sent a real piece of the page before that, and the readers must find
// no figure in it.
TEST(TestSite, HangingAndDroppedPagesEndShortAndHoldNoFigure) {
  TestSite site;
  for (const char* keyword : {"[hang] 時計", "[drop] 時計"}) {
    SCOPED_TRACE(keyword);
    const Partial listing =
        FetchPartial(site, ListingTarget(keyword), std::chrono::milliseconds(300));
    const Partial sold = FetchPartial(site, SoldTarget(keyword), std::chrono::milliseconds(300));
    for (const Partial* p : {&listing, &sold}) {
      EXPECT_NE(p->error, httplib::Error::Success);
      EXPECT_GT(p->body.size(), 1000u);
      EXPECT_EQ(p->body.find("</html>"), std::string::npos);
    }
    if (std::string_view(keyword).starts_with("[drop]")) {
      // The site announces more than it sends, which is how a client can tell a dropped page from
      // a short one.
      EXPECT_GT(listing.announced, listing.body.size());
    }
    CheckListing(listing.body, keyword, "the part that arrived");
    CheckSold(sold.body, keyword, "the part that arrived");
  }
}

TEST(TestSite, StoppingCutsHangingSlowAndIdleConnectionsPromptly) {
  // Held by pointer so that the test can destroy the site at a chosen moment and time it.
  auto site = std::make_unique<TestSite>(SiteOptions{.pageBytes = 50 * 1024});
  // An idle keep-alive connection, a page that never ends and one that waits 3 s.
  httplib::Client idle = ClientOf(*site);
  idle.set_keep_alive(true);
  ASSERT_TRUE(idle.Get("/"));
  const Partial hanging =
      FetchPartial(*site, ListingTarget("[hang]"), std::chrono::milliseconds(300));
  EXPECT_EQ(hanging.error, httplib::Error::Read);
  // The task runs on a thread of its own with a 30 s timeout, so within this test nothing but the
  // site's stop should end the request.
  auto hangingAgain = std::async(std::launch::async, [&site, target = SoldTarget("[hang]")] {
    return FetchPartial(*site, target, std::chrono::seconds(30));
  });
  auto slow = std::async(std::launch::async, [&site, target = ListingTarget("[slow]")] {
    return FetchPartial(*site, target, std::chrono::seconds(30));
  });
  // Waits until the requests have reached the site: three searches, of which the two hanging pages
  // count as served and the slow one does not yet. The start page is no search.
  const auto until = Clock::now() + std::chrono::seconds(5);
  while ((site->Searches().size() < 3 || site->ResultPagesServed() < 2) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(site->Searches().size(), 3u);
  ASSERT_EQ(site->ResultPagesServed(), 2) << "the slow page was sent at once";

  const auto start = Clock::now();
  // The tasks use the site just for the port when they make their clients. Their searches are
  // recorded by now, so that is over and the site may go while they still read.
  site.reset();
  const auto stopped = Clock::now() - start;
  // Read timeouts (5 s), keep-alive (2 s) and the slow page (3 s) would all show here.
  EXPECT_LT(stopped, std::chrono::milliseconds(1500));
  // Both requests must have been cut: the hanging one ends with an error, the slow one without the
  // end of its page.
  EXPECT_NE(hangingAgain.get().error, httplib::Error::Success);
  EXPECT_EQ(slow.get().body.find("</html>"), std::string::npos);
}

TEST(TestSite, AbandonedHangingPagesDoNotUseUpTheServer) {
  TestSite site({.pageBytes = 50 * 1024});
  // More abandoned hanging pages than the server has threads; the site must still answer.
  for (int i = 0; i < 40; ++i) {
    // The client leaves after 20 ms while the site still holds the page open; a server thread that
    // stayed with it would be lost to later requests.
    FetchPartial(site, ListingTarget("[hang]"), std::chrono::milliseconds(20));
  }
  httplib::Client client = ClientOf(site);
  // Bounds the wait for a free thread, so a server that is used up shows as a failure and not as a
  // stuck test.
  client.set_read_timeout(std::chrono::seconds(5));
  const httplib::Result top = client.Get("/");
  ASSERT_TRUE(top) << httplib::to_string(top.error());
  EXPECT_EQ(top->status, 200);
}

// --- Delays, searches, sizes, address ------------------------------------------------------

TEST(TestSite, ResultDelayHoldsBackEveryResultPageButNotTheSearchRecord) {
  // Polls the record while the page is held back on another thread: the search has to be recorded
  // at once, but the page may count as served after the delay alone.
  TestSite site({.pageBytes = 50 * 1024});
  const auto delay = std::chrono::milliseconds(400);
  site.SetResultDelay(delay);
  for (const std::string& target : {ListingTarget("時計"), SoldTarget("[slow] 時計")}) {
    SCOPED_TRACE(target);
    const size_t before = site.Searches().size();
    const int served = site.ResultPagesServed();
    const auto start = Clock::now();
    // The task refers to the loop's target; that is sound because the future from std::async, at
    // the latest in its destructor, waits for the task within the same round.
    auto page = std::async(std::launch::async, [&site, &target] { return Fetch(site, target); });
    const auto until = start + std::chrono::seconds(5);
    while (site.Searches().size() == before && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(site.Searches().size(), before + 1);
    // The counter is read before the clock. If the clock then still shows less than the delay, the
    // reading surely fell inside it; on a slow machine the check is skipped instead of failing
    // wrongly.
    const int servedMeanwhile = site.ResultPagesServed();
    if (Clock::now() - start < delay) {
      EXPECT_EQ(servedMeanwhile, served);
    }
    EXPECT_NE(page.get().find("</html>"), std::string::npos);
    // The start was taken before the request went out, so the whole delay must lie in between.
    EXPECT_GE(Clock::now() - start, delay);
    EXPECT_EQ(site.ResultPagesServed(), served + 1);
  }
}

TEST(TestSite, SearchesRecordPathFieldAndKeywordBytesInOrder) {
  TestSite site({.pageBytes = 50 * 1024});
  struct Case {
    std::string target;
    TestSite::Received received;
  };
  // Shows the decoding and the choice of field. A plus becomes a space and %2B a plus; a percent
  // sign without digits stays, as in "off%". On the sold path va is taken when p is there too,
  // while on the listing path va is no search field and the record stays empty. The bytes FF FE
  // are recorded as they came.
  const Case cases[] = {
      {"/search/search?p=a+b%2Bc%20d", {"/search/search", "p", "a b+c d"}},
      {ListingTarget("😀 \"x\" & <y>"), {"/search/search", "p", "😀 \"x\" & <y>"}},
      {SoldTarget("時計"), {"/closedsearch/closedsearch", "va", "時計"}},
      {"/closedsearch/closedsearch?p=%E9%87%A3&auccat=0",
       {"/closedsearch/closedsearch", "p", "釣"}},
      {"/closedsearch/closedsearch?va=%E6%9C%AC&p=x", {"/closedsearch/closedsearch", "va", "本"}},
      {"/search/search?p=%FF%FE", {"/search/search", "p", "\xFF\xFE"}},
      {"/search/search?ei=UTF-8&px=1&p=100%25+off%", {"/search/search", "p", "100% off%"}},
      {"/search/search?va=x", {"/search/search", "", ""}},
  };
  for (const Case& c : cases) {
    const std::string page = Fetch(site, c.target);
    // Holds for the FF FE keyword as well: invalid bytes in the record must not reach the page.
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(page)), page) << "not valid UTF-8: " << c.target;
  }
  const std::vector<TestSite::Received> got = site.Searches();
  // The loop below indexes both lists together, so a different length has to end the test here.
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].target);
    EXPECT_EQ(got[i].path, cases[i].received.path);
    EXPECT_EQ(got[i].field, cases[i].received.field);
    EXPECT_EQ(got[i].keyword, cases[i].received.keyword);
  }
  Fetch(site, "/");
  Fetch(site, "/other");
  // Neither the start page nor the other page adds a search, and the next check shows the same for
  // the served result pages.
  EXPECT_EQ(site.Searches().size(), std::size(cases));
  EXPECT_EQ(site.ResultPagesServed(), static_cast<int>(std::size(cases)));
}

TEST(TestSite, ResultPagesAreAboutTheAskedSize) {
  // Started without options, so the first round checks that the default size is about 800 KB; the
  // second changes it on the running site.
  TestSite site;
  for (size_t asked : {size_t{800 * 1024}, size_t{50 * 1024}}) {
    if (asked != 800 * 1024) site.SetPageBytes(asked);
    for (const std::string& target :
         {ListingTarget("時計"), SoldTarget("時計"), ListingTarget("[current] 時計"),
          SoldTarget("[current] 時計")}) {
      SCOPED_TRACE(target + " asked " + std::to_string(asked));
      const size_t size = Fetch(site, target).size();
      // For 819200 bytes asked the page may have 778240 to 860160.
      EXPECT_GE(size, asked * 95 / 100);
      EXPECT_LE(size, asked * 105 / 100);
    }
  }
}

TEST(TestSite, ListensOnTheLoopbackAddressOnly) {
  TestSite site({.pageBytes = 50 * 1024});
  EXPECT_EQ(site.BaseUrl(), "http://127.0.0.1:" + std::to_string(site.Port()) + "/");
  EXPECT_EQ(site.ListingSiteUrl(), site.BaseUrl());
  EXPECT_EQ(site.SoldSearchUrl(),
            site.BaseUrl() + "search/advanced?p=&ei=UTF-8&auccat=0&slider=0&tab=cl");
  // Bound to any address, the port would answer on every loopback address too.
  httplib::Client other("127.0.0.2", site.Port());
  other.set_connection_timeout(1);
  EXPECT_FALSE(other.Get("/"));
  // Shows that the site was up, so the refusal just before was due to the address and not to a
  // site that had stopped.
  EXPECT_TRUE(ClientOf(site).Get("/"));
}

}  // namespace
}  // namespace pelmora::testsite

namespace pelmora::testsite {
namespace {

// Answers that pass: each keyword's searches are counted on their own, in both kinds; the last
// answer of each is the keyword's results.
TEST(TestSite, PassingAnswersGoAwayWhenTheSearchComesAgain) {
  // One keyword with the answers to its searches in turn. The number of statuses is also the
  // number of searches made, and the last one must bring the results.
  struct Case {
    const char* keyword;
    std::vector<int> statuses;  // of the searches in turn; 0: cut off before any answer
    const char* retryAfter;     // of the first answer
  } cases[] = {
      {"[retryafter] 時計", {429, 200}, "1"},
      {"[busytwice] 時計", {503, 503, 200}, ""},
      {"[cut] 時計", {0, 0, 200}, ""},
      {"[robotcheck] 時計", {200, 200}, ""},
  };
  for (const bool sold : {false, true}) {
    // A new site for each kind starts with fresh counts and with robot checks not cleared, which
    // the first kind's round has changed.
    TestSite site;  // robot checks not cleared yet
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.keyword) + (sold ? ", sold" : ", listing"));
      // Another keyword between the searches counts for itself only.
      const std::string keyword = std::string(c.keyword) + (sold ? " s" : " l");
      for (size_t i = 0; i < c.statuses.size(); ++i) {
        // A new client for each search, so a connection that the site cut is not used again.
        httplib::Client client = ClientOf(site);
        // If the site kept one count for all keywords, this search would use up a passing answer
        // and the statuses below would come too early.
        ASSERT_TRUE(client.Get(ListingTarget("間の検索")));
        const auto res = client.Get(sold ? SoldTarget(keyword) : ListingTarget(keyword));
        if (c.statuses[i] == 0) {
          EXPECT_FALSE(res) << i;
          continue;
        }
        ASSERT_TRUE(res) << i;
        EXPECT_EQ(res->status, c.statuses[i]) << i;
        if (i == 0) {
          // A missing header reads as an empty string, so "" in the table means that no
          // Retry-After was sent.
          EXPECT_EQ(res->get_header_value("Retry-After"), c.retryAfter);
        }
        const bool last = i + 1 == c.statuses.size();
        if (std::string_view(c.keyword).starts_with("[robotcheck]")) {
          // Both answers come with 200 here, so the page's text has to tell the check from the
          // results.
          EXPECT_EQ(RefusalSignOf(Utf8ToUtf16(res->body)),
                    last ? std::nullopt : std::optional<refusals::Kind>(refusals::kVerification));
          // The check does not pass by counting: the second search gets the results because it is
          // cleared here, after the first answer.
          if (i == 0) site.ClearRobotChecks();
        }
        if (last) {
          if (sold) {
            CheckSold(res->body, keyword, "after the passing answers");
          } else {
            CheckListing(res->body, keyword, "after the passing answers");
          }
        } else if (c.statuses[i] != 200) {
          // The passing 429 and 503 answers must also read as refusals, since otherwise they could
          // be taken for changed result pages.
          EXPECT_TRUE(RefusalOf(Utf8ToUtf16(res->body), c.statuses[i]).has_value()) << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pelmora::testsite
