// Where a run's browser window goes so that it leaves Pelmora's window in sight.
#pragma once

#include <QRect>
#include <QSize>

namespace pelmora {

// The box for a browser window of size beside the window whose frame is frame, on the screen's
// free area screen: to the right of the frame, else to its left, wherever the whole width fits
// with a small gap; else at the screen's edge on the side with more room, where it overlaps the
// frame least. Its top is the frame's, moved up as far as the screen needs.
QRect BesideBox(const QRect& frame, const QRect& screen, const QSize& size);

}  // namespace pelmora
