#include "scrape/ports.h"

#include "common/utf.h"

namespace pelmora {

LinkError::LinkError(std::u16string cause, bool passing)
    : std::runtime_error(Utf16ToUtf8(cause)), cause_(std::move(cause)), passing_(passing) {}

}  // namespace pelmora
