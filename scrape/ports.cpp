/*
 * Carries a failure cause as UTF-8 for what() and as UTF-16 for cause().
 */
#include "scrape/ports.h"

#include "common/utf.h"

namespace pelmora {

LinkError::LinkError(std::u16string cause)
    : std::runtime_error(Utf16ToUtf8(cause)), cause_(std::move(cause)) {}

}  // namespace pelmora
