/*
 * Plays a sound file through one libcanberra context, created at the first play, reused by later
 * ones and destroyed with the object.
 */
#include "app/canberra_sound.h"

#include <canberra.h>

#include "common/utf.h"

namespace pelmora {

CanberraSound::~CanberraSound() {
  if (context_) ca_context_destroy(context_);
}

void CanberraSound::PlayAsync(const std::u16string& file) {
  if (!context_) {
    if (ca_context_create(&context_) != CA_SUCCESS) {
      // Null again, so the next call retries.
      context_ = nullptr;
      return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Pelmora", nullptr);
  }
  const std::string path = Utf16ToUtf8(file);
  ca_context_play(context_, 0, CA_PROP_MEDIA_FILENAME, path.c_str(), nullptr);
}

}  // namespace pelmora
