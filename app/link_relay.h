// Lets the links take the window's status label and event pass before the window exists: the
// links are built first, then the window with them, then the relay is pointed at the window.
#pragma once

#include <string>

#include "scrape/ports.h"

namespace pelmora {

class LinkRelay : public StatusLabel, public EventPump {
 public:
  // nullptr detaches: writes are then dropped and event passes do nothing.
  void Attach(RunWindow* window) { window_ = window; }

  void SetStatus(const std::u16string& text) override {
    if (window_) window_->SetStatus(text);
  }
  void ProcessEvents() override {
    if (window_) window_->ProcessEvents();
  }

 private:
  RunWindow* window_ = nullptr;
};

}  // namespace pelmora
