#include "tests/site/passing.h"

namespace pelmora::testsite {

namespace {
bool Has(std::string_view keyword, std::string_view mark) {
  return keyword.find(mark) != std::string_view::npos;
}
}  // namespace

std::optional<PassingAnswer> PassingAnswerOf(std::string_view keyword, int search,
                                             bool robotCleared) {
  PassingAnswer answer;
  if (Has(keyword, "[retryafter]")) {
    if (search == 1) answer = {"[http429][blocked]", 1, false};
  } else if (Has(keyword, "[busytwice]")) {
    if (search <= 2) answer = {"[http503]", -1, false};
  } else if (Has(keyword, "[robotcheck]")) {
    if (!robotCleared) answer = {"[verify]", -1, false};
  } else if (Has(keyword, "[login]")) {
    if (!robotCleared) answer.login = true;
  } else if (Has(keyword, "[cut]")) {
    // Twice: the browser may send a search once more by itself when a kept connection closed.
    if (search <= 2) answer = {"", -1, true};
  } else {
    return std::nullopt;
  }
  return answer;
}

}  // namespace pelmora::testsite
