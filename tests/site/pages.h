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
  bool blocked = false;
  bool newLayout = false;
  bool today = false;  // wins over newLayout
  bool drop = false;
  // The page's own doings after it has come.
  bool redirect = false;
  bool reload = false;
  bool restless = false;
  bool alert = false;
  bool confirm = false;
  bool beforeUnload = false;
  bool onLoad = false;  // its load handler adds to the page
  bool noShow = false;  // the page show event reaches none of the others' handlers
};
PageRequest RequestOf(std::string_view keywordUtf8);

struct ResultPage {
  std::string html;
  // Bytes that a [hang] or [drop] page sends before it stops; they hold no figure of the page.
  size_t cutAt = 0;
};
ResultPage BuildResultPage(ResultKind kind, std::string_view keywordUtf8, size_t pageBytes);

std::string TopPage();
std::string AdvancedSearchPage();
std::string MakerPage();
std::string OtherPage();
std::string MissingPage();

// Markup-safe forms of outside text: & < > " ' and no-break space become character references.
std::string EscapeHtml(std::string_view utf8);

}  // namespace pelmora::testsite
