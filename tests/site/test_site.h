// A local auction site for tests: an HTTP server on 127.0.0.1 that serves a top page, an
// advanced (sold) search page and result pages built in the shape of the real site's, with
// figures that follow from the keyword so that tests know in advance what the readers give.
//
// Pages:
//   /                               top page, search form (GET /search/search, field "p")
//   /search/advanced?...            advanced page, form searching sold items (field "va",
//                                   GET /closedsearch/closedsearch)
//   /search/search?p=KW             listing result page; its form searches listings again ("p")
//   /closedsearch/closedsearch?va=KW or ?p=KW
//                                   sold result page; its form searches sold items again ("p")
//   /maker, /other                  small plain pages
// With SiteOptions::subresources, result pages also load thumbnails, style sheets, a slow script
// and an ad frame from hosts under .test (tests/site/subresources.h).
//
// Texts anywhere in a keyword select a special result page:
//   [none]       the no-results page ("見つかりませんでした"); every figure is the number 0
//   [slow]       the page comes after the delay set by SetResultDelay, 3 s when none is set
//   [hang]       headers and the first part of the page are sent, then nothing until the site
//                stops (at most 10 minutes): the page never finishes loading
//   [drop]       the connection is closed after the first part of the page (Content-Length
//                announces the whole page)
//   [nofield]    a normal result page without any search field
//   [none]       ... comes with HTTP 404 with [current], as the real site sends its no-results
//                pages today; the original layout's comes with 200 (a 404 that bears none of
//                the current layout's own elements is no page of results)
//   [blocked]    an access-limit page (status 200) that holds none of the readers' markers
//   [verify]     a page asking the visitor to show it is no robot (200), no marker either
//   [region]     a page telling that the visitor's region cannot use the site (200)
//   [httpNNN]    the result page comes with HTTP status NNN (3 digits): a small error page of
//                the site, or the page of [blocked], [verify], [region] or [none] when asked
//                with it
//   [newlayout]  the site's newer layout: numbers split from 円 by comments; the sold page has
//                no "過去120日間に落札された商品" heading, the listing page's buy-it-now price
//                stands beyond the 50 code units that begin with 即決
//   [current]    the site's current layout, read by the readers' rules for it: the listing
//                page's tab hit counts and item price blocks (label and value elements), the
//                closed search's market block and embedded page data (with [none] its
//                no-results pages); wins over [newlayout]
// With [current] only, variants of that layout:
//   [hidden]     copies of the tab, the price blocks, the market block and the page data with
//                other figures (11, 22, 33, 44) inside noscript and template, before the real ones;
//                the tab's also in an element of display:none
//   [nbsp] [nbspchar] [ideospace] [thinspace]
//                figures split from 件 and 円 by &nbsp;, U+00A0, U+3000 or U+2009 U+202F
//   [renametab]  the current tab's class renamed (Tab__item--active): "Tab__item--current"
//                is missing
//   [renamelabel]  the price blocks' label class renamed: "Product__label" is missing
//   [renamekey]  the page data's "statistics" key renamed: the market block states the figures
//   [notfoundtitle]  "見つかりませんでした" in the first item's title
//   [notfounddata]   "見つかりませんでした" in a message catalogue of the page's data
//   [redirect]   150 ms after its load the page replaces itself with its own address and &n=1
//                (once: that copy stays)
//   [reload]     100 ms after its load the page reloads itself, and so does every copy
//   [restless]   the page reloads itself every 100 ms from the moment it is parsed: with a
//                result delay longer than that, no navigation from it ever arrives
//   [alert]      an alert while the page is parsed, which holds back its load
//   [confirm]    a confirm 200 ms after its load
//   [beforeunload]  the page asks before it is left (browsers ask only once the user has
//                interacted with it)
//   [onload]     the page's load handler adds an element to it
//   [noshow]     capture handlers keep the page show and ready state events from every other
//                handler
//   [fills]      the page arrives showing the figures of another keyword ([interim] in place of
//                [fills]); after its load a zero-delay timer, a promise job, the next
//                animation frame and a zero-delay timer that it queues put its own in place
//   [refresh]    the page arrives showing the figures of another keyword ([interim] in place of
//                [refresh]) and a refresh of 0 s takes it to its own address with &n=1 added,
//                which gives the keyword's own page
//   [backatload]  a zero-delay timer at the page's load steps back in the history
//   [backwhileparsing]  an inline script steps back in the history while the page is parsed
//   [cleartimers]  the page's load handler clears every timer it can count (clearTimeout);
//                [clearintervals] does it in a zero-delay timer after the load (clearInterval);
//                [clearevery1ms] does it every millisecond from the moment the page is parsed
//   [emptybody]  with [httpNNN]: the status comes with an empty body
//   [bigpicture] the page holds a picture whose address is 70 KB long
//   [download]   the result page comes as a file to save (Content-Disposition: attachment)
//   [framedcheck]  a robot check inside a frame of the site's own host (/challenge/inner); the
//                page around it bears no sign of it
// Pages that a row must not take for no results (in place of results unless said otherwise):
//   [notfound404]  the site's page for an address that is no more (「お探しのページが
//                見つかりませんでした」), HTTP 404 (or [httpNNN]'s), keeping the header's search
//                form (field "p", the result page's action) from which a later row is searched;
//                the original rules alone would read its words as no results
//   [framedverify] a robot check inside the current layout's frame (the __next root, gv- and sc-
//   class
//                names, page data of no search), status 200 or [httpNNN]'s, no search field
//   [unreadablecount]  with [current], a page of results whose count is 「1.2万」 (the listing's
//                current tab, the sold page's data total and market count) and whose layout's
//                no-results element (Empty, searchError) stands before the items
// Answers that pass, counted per keyword (its searches from the site's start on):
//   [retryafter] the first search gets the access-limit page with HTTP 429 and Retry-After: 1,
//                the next ones the keyword's results
//   [busytwice]  the first two searches get HTTP 503, the next ones results
//   [http503]    (above) is the 503 for good
//   [robotcheck] the page of [verify] until ClearRobotChecks after its first search, then results
//   [login]      the search is redirected to the site's login page (/login) until
//                ClearRobotChecks after its first search, then results
//   [cut]        the first two searches are cut off before any answer (the connection closed),
//                the next ones get results
// The first part sent by [hang] and [drop] holds no figure marker. [slow] combines with every
// other; [hang], [drop], [blocked], [verify], [region], [framedverify], [notfound404], [httpNNN]
// and [none] win over the rest in that order. None of the pages served in place of results but
// [notfound404] holds a search field.
//
// A keyword equal to 約 alone cannot be read right on any listing page (the count's own 約 is
// taken for the keyword), and a keyword that is a piece of the page's own markup that first
// occurs after the count may shift the count window; such keywords are not for tests.
//
// A category: a search whose query has auccat=N (N not 0; the last one counts) gets other figures
// on the original layout's pages (ExpectedListing/ExpectedSold with the category), and the
// result page's form carries it on as a hidden field. The start pages carry the category of
// their own address in their form the same way: "/?auccat=7", or the advanced page's address
// with "&auccat=7" added.
//
// The [verify] page shows a picture (/challenge/picture.svg) and a frame from another host
// (http://localhost:PORT/challenge/frame), both counted as they are asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scrape/readers.h"
#include "scrape/types.h"

namespace pelmora::testsite {

// The name of every thread of the site's server.
inline constexpr char kSiteThreadName[] = "pelmora-site";

struct SiteOptions {
  size_t pageBytes = 800 * 1024;  // approximate size of result pages
  int port = 0;                   // 0: a free port chosen by the system
  bool subresources = false;      // result pages load thumbnails, styles, a script, an ad frame
};

class TestSite {
 public:
  // Listens on 127.0.0.1 and returns once connections are accepted; throws std::runtime_error
  // when the port cannot be bound.
  explicit TestSite(SiteOptions options = {});
  // Stops; pending slow or hanging responses are cut off within about 100 ms.
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  int Port() const;
  std::string BaseUrl() const;         // "http://127.0.0.1:PORT/"
  std::string ListingSiteUrl() const;  // BaseUrl()
  std::string SoldSearchUrl() const;   // the advanced search page
  std::string MakerPageUrl() const;
  std::string OtherPageUrl() const;  // another page of the site: only a listing run matches it

  struct Received {
    std::string path;     // "/search/search" or "/closedsearch/closedsearch"
    std::string field;    // "p" or "va"; empty when the query had neither
    std::string keyword;  // the decoded bytes, exactly as received
    std::string category = {};  // empty when none
  };
  // Every search received, in order of arrival (recorded before any delay).
  std::vector<Received> Searches() const;

  void SetResultDelay(std::chrono::milliseconds delay);  // before every result page; 0 = none
  void SetPageBytes(size_t pageBytes);
  int ResultPagesServed() const;  // result pages whose sending began
  // The user has cleared the robot check, or logged in, in the browser: [robotcheck] and [login]
  // keywords searched so far get results from now on.
  void ClearRobotChecks();

  // How the start pages (the top page and the advanced page) answer their next loads, one each
  // in turn; once these are used up, as usual.
  enum class StartAnswer {
    Usual,
    Hang,     // the first part of the page, then nothing until the site stops
    Verify,   // the robot check of [verify]
    Limited,  // the access-limit page of [blocked], status 200
  };
  void SetStartAnswers(std::vector<StartAnswer> answers);
  int StartPagesServed() const;
  // The robot check's picture and frame, as often as they were asked for.
  struct ChallengeLoads {
    int pictures = 0;
    int frames = 0;
  };
  ChallengeLoads Challenges() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What the readers give on the result page of a keyword. missingMarker, when not empty, is the
// marker that the reader reports missing instead (MarkerMissing::marker()), and the figures
// are then left empty.
struct ListingExpect {
  ListingFigures figures;  // ReadListingPage(page, keyword)
  std::u16string missingMarker;
};
struct SoldExpect {
  SoldFigures figures;  // ReadSoldPage(page)
  // ReadSoldHighest(page) as digit text; the number 0 on a no-results page, which is what
  // the sold row step writes into its column 8 there.
  CellValue highest;
  // SoldRow(figures, page): the four figures that the sold row step writes into columns 5 to 8.
  SoldRowFigures row;
  std::u16string missingMarker;
};
ListingExpect ExpectedListing(std::string_view keywordUtf8, std::string_view category = {});
// The HTTP status that the keyword's result page comes with.
int ResultStatus(std::string_view keywordUtf8);

// A form field as the search form sends it (application/x-www-form-urlencoded, UTF-8).
std::string FormEncode(std::string_view text);
SoldExpect ExpectedSold(std::string_view keywordUtf8, std::string_view category = {});

}  // namespace pelmora::testsite
