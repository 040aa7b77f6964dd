// The pages of the local test site, built as UTF-8 markup (internal to the site).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora::testsite {

enum class ResultKind { Listing, Sold };

// What the special keyword texts in a keyword ask of its result page.
struct PageRequest {
  bool none = false;
  bool slow = false;
  bool hang = false;
  bool nofield = false;
  // Pages served in place of results.
  bool blocked = false;  // an access-limit page
  bool verify = false;   // a check that the visitor is a person
  bool region = false;   // a block of the visitor's region
  int status = 0;        // [httpNNN]: the page comes with status NNN; 0 when not asked
  bool newLayout = false;
  bool current = false;  // wins over newLayout
  bool drop = false;
  // The page's own doings after it has come.
  bool redirect = false;
  bool reload = false;
  bool restless = false;
  bool alert = false;
  bool confirm = false;
  bool beforeUnload = false;
  bool onLoad = false;  // its load handler adds to the page
  // The page show and ready state events reach none of the others' handlers.
  bool noShow = false;
  // The page comes showing another keyword's figures and puts its own in place after its load,
  // through a zero-delay timer, a promise job, the next animation frame and a zero-delay timer
  // that it queues.
  bool fillsAtLoad = false;
  // The page comes showing another keyword's figures, and a refresh of 0 s takes it on to an
  // address that gives the keyword's own page.
  bool refresh = false;
  // Pages that do what no result page should.
  bool backAtLoad = false;        // steps back in the history in a zero-delay timer at its load
  bool backWhileParsing = false;  // ... in an inline script, while it is parsed
  // Clears every timer it can count: 1 at its load, 2 in a zero-delay timer after its load (with
  // clearInterval), 3 every millisecond from the moment it is parsed.
  int clearsTimers = 0;
  bool emptyBody = false;   // with [httpNNN]: the status with nothing in the body
  bool bigPicture = false;  // a picture whose address is 70 KB long
  bool download = false;    // the answer is sent as a file to save (Content-Disposition)
  // Variants of the current layout (with [current] only).
  bool hiddenCopies = false;  // copies of the figures' blocks in noscript and template first
  bool nbsp = false;          // figures and units split by &nbsp;
  bool nbspChar = false;      // ... by U+00A0 as it is
  bool ideoSpace = false;     // ... by U+3000
  bool thinSpace = false;     // ... by U+2009 and U+202F
  bool renameTab = false;     // the current tab's class renamed
  bool renameLabel = false;   // the price label's class renamed
  bool renameKey = false;     // the embedded data's statistics key renamed
  bool notFoundTitle = false;  // "見つかりませんでした" in the first item's title
  bool notFoundData = false;   // ... in a message catalogue of the page's data
  // Pages that tell a row's search from no results (see test_site.h).
  bool notFound404 = false;      // the site's page for an address that is no more, with 404
  bool unreadableCount =
      false;                  // the current layout: a count of 1.2万 beside the no-results element
  bool framedVerify = false;  // a robot check inside the current layout's frame
  bool framedCheck = false;      // a robot check inside a frame of the site's own host
  // The search's category (its auccat field; none for "0"): it changes the figures of the
  // original layout's pages, and their forms carry it on.
  std::string category{};
};
PageRequest RequestOf(std::string_view keywordUtf8);

struct ResultPage {
  std::string html;
  // Bytes that a [hang] or [drop] page sends before it stops; they hold no figure of the page.
  size_t cutAt = 0;
  int status = 200;
  bool attachment = false;  // sent as a file to save
};
// refreshTo: the address a [refresh] page goes on to; empty for the page at that address.
ResultPage BuildResultPage(ResultKind kind, std::string_view keywordUtf8, size_t pageBytes,
                           std::string_view refreshTo = {}, std::string_view category = {});

// The category that a query asks for: its last auccat value but "0"; empty for none.
std::string CategoryOf(std::string_view query);

// The start pages; a category makes their form carry it.
std::string TopPage(std::string_view category = {});
std::string AdvancedSearchPage(std::string_view category = {});
// A robot check as the site shows one: a picture and a frame of another host to clear it in.
std::string VerifyPage();
// The robot check's picture, and its frame's page.
std::string ChallengePicture();
std::string ChallengeFrame();
// The site's login page.
std::string LoginPage();
std::string MakerPage();
std::string OtherPage();
std::string MissingPage();

// Markup-safe forms of outside text: & < > " ' and no-break space become character references.
std::string EscapeHtml(std::string_view utf8);

}  // namespace pelmora::testsite
