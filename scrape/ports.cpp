/*
 * Builds the text and fields that a LinkError carries, and gives the optional browser steps
 * defaults, so that a link overrides just those it can do.
 */
#include "scrape/ports.h"

#include "common/utf.h"

namespace pelmora {

namespace {
// For logs and test output: the failure's number and its subject.
std::string WhatOf(const char* kind, int number, const std::u16string& subject) {
  // The number is the enumerator's position, so reordering the enum changes it:
  // LinkFailure::BrowserExited gives "link failure 2".
  std::string what = std::string(kind) + " " + std::to_string(number);
  if (!subject.empty()) what += ": " + Utf16ToUtf8(subject);
  return what;
}
}  // namespace

LinkError::LinkError(LinkFailure failure, bool passing)
    : std::runtime_error(WhatOf("link failure", static_cast<int>(failure), u"")),
      failure_(failure),
      passing_(passing) {}

// The base class is initialised first, so what() has its copy of subject before the move empties
// it. passing_ stays false: RowWithRetries rethrows such a failure without a retry.
LinkError::LinkError(LinkFailure failure, std::u16string subject, std::u16string detail)
    : std::runtime_error(WhatOf("link failure", static_cast<int>(failure), subject)),
      failure_(failure),
      subject_(std::move(subject)),
      detail_(std::move(detail)) {}

LinkError::LinkError(NetCause cause, std::u16string subject, bool passing)
    : std::runtime_error(WhatOf("network cause", static_cast<int>(cause), subject)),
      failure_(LinkFailure::Network),
      netCause_(cause),
      subject_(std::move(subject)),
      passing_(passing) {}

void BrowserOps::BringToFront(const std::shared_ptr<BrowserWindow>&) {}

void BrowserOps::GetPageHtmlInto(const std::shared_ptr<BrowserWindow>& browser,
                                 PageMarkup& markup) {
  // If the fetch throws, markup keeps its old content.
  markup = GetPageHtml(browser);
}

// On false, WorkRow leaves fromStartPage_ as it was.
bool BrowserOps::RenewWindow(RunState&) { return false; }

void BrowserOps::LeaveWindow(const std::shared_ptr<BrowserWindow>&) {}

}  // namespace pelmora
