// The browser link's neighbour that keeps the program's window in sight through a run: a run's
// new browser window stands beside the window, and the window comes back over one that has
// come to the front on top of it.
#pragma once

#include <QRect>
#include <QSize>
#include <functional>
#include <optional>

#include "app/main_window.h"
#include "links/browser.h"

namespace pelmora {

// window gives the program's window, or null before it exists and once it has gone.
inline WindowNeighbour KeepInSight(std::function<MainWindow*()> window) {
  WindowNeighbour neighbour;
  neighbour.placeRunWindow = [window](int width, int height) -> std::optional<ScreenBox> {
    MainWindow* shown = window();
    if (!shown) return std::nullopt;
    const std::optional<QRect> box = shown->PlaceBrowserWindow(QSize(width, height));
    if (!box) return std::nullopt;
    return ScreenBox{box->x(), box->y(), box->width(), box->height()};
  };
  neighbour.runWindowInFront = [window](const ScreenBox& bounds) {
    if (MainWindow* shown = window()) {
      shown->ComeBackOver(QRect(bounds.left, bounds.top, bounds.width, bounds.height));
    }
  };
  return neighbour;
}

}  // namespace pelmora
