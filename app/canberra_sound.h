// The completion sound through libcanberra.
#pragma once

#include <string>

#include "scrape/ports.h"

struct ca_context;

namespace pelmora {

class CanberraSound : public Sound {
 public:
  CanberraSound() = default;
  ~CanberraSound() override;
  CanberraSound(const CanberraSound&) = delete;
  CanberraSound& operator=(const CanberraSound&) = delete;

  // Hands the file to libcanberra, which plays it on its own; with no sound device or server the
  // call fails quietly.
  void PlayAsync(const std::u16string& file) override;

 private:
  ca_context* context_ = nullptr;  // kept, as destroying it cuts the sound short
};

}  // namespace pelmora
