/*
 * Computes a position from the given rectangles alone: first the left edge from the room on either
 * side, then the top, both held to the screen.
 */
#include "app/placement.h"

#include <algorithm>

namespace pelmora {

namespace {
constexpr int kGap = 8;
}

QRect BesideBox(const QRect& frame, const QRect& screen, const QSize& size) {
  // QRect's right() is the last column inside, so these are the free widths in pixels.
  const int roomRight = screen.x() + screen.width() - (frame.x() + frame.width());
  const int roomLeft = frame.x() - screen.x();
  int left = 0;
  if (roomRight >= size.width() + kGap) {
    left = frame.x() + frame.width() + kGap;
  } else if (roomLeft >= size.width() + kGap) {
    left = frame.x() - kGap - size.width();
  } else if (roomRight >= roomLeft) {
    left = screen.x() + screen.width() - size.width();
  } else {
    left = screen.x();
  }
  // A width beyond the screen's would start left of it: on a screen from 0, 1920 - 2000 gives -80,
  // raised to 0.
  left = std::max(left, screen.x());
  const int lowestTop = screen.y() + screen.height() - size.height();
  // The outer max wins when size is taller than the screen, so the top edge stays in view.
  const int top = std::max(screen.y(), std::min(frame.y(), lowestTop));
  return QRect(QPoint(left, top), size);
}

}  // namespace pelmora
