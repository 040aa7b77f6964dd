/*
 * Turns the position 0 of a failed search into a MarkerMissing that carries the marker's text.
 */
#include "scrape/readers.h"

namespace pelmora {

MarkerMissing::MarkerMissing(std::u16string marker)
    : std::runtime_error("page marker missing"), marker_(std::move(marker)) {}

int32_t RequireMarker(int32_t position, const char16_t* marker) {
  if (position == 0) throw MarkerMissing(marker);
  return position;
}

}  // namespace pelmora
