#include "scrape/ports.h"

#include "common/utf.h"

namespace pelmora {

LinkError::LinkError(std::u16string cause, bool passing)
    : std::runtime_error(Utf16ToUtf8(cause)), cause_(std::move(cause)), passing_(passing) {}

LinkError LinkError::Whole(std::u16string message) {
  LinkError error(std::move(message));
  error.whole_ = true;
  return error;
}

void BrowserOps::BringToFront(const std::shared_ptr<BrowserWindow>&) {}

bool BrowserOps::RenewWindow(RunState&) { return false; }

void BrowserOps::LeaveWindow(const std::shared_ptr<BrowserWindow>&) {}

}  // namespace pelmora
