// The test site's answers that go away when the search comes again: they count the searches of
// each keyword (internal to the site).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::testsite {

// What the site does with one search of a keyword that carries one of these marks.
struct PassingAnswer {
  // The keyword's marks ask for a page in place of results: "[http429][blocked]", "[http503]" or
  // "[verify]", given to the page builder as the keyword; empty for the keyword's own results.
  std::string pageAs;
  int retryAfterSeconds = -1;  // a Retry-After header; -1: none
  bool cut = false;            // the connection is closed before any answer
  bool login = false;          // the search is redirected to the site's login page
};

// The answer to the n-th search (from 1) of the keyword; nothing when it carries no such mark.
// robotCleared: the test has answered the run's prompt of a robot check.
std::optional<PassingAnswer> PassingAnswerOf(std::string_view keyword, int search,
                                             bool robotCleared);

}  // namespace pelmora::testsite
