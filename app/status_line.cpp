/*
 * Paints the label's text through an image kept between paints, which is made anew only when the
 * label's size or the screen's pixel ratio changes.
 */
#include "app/status_line.h"

#include <QPainter>

namespace pelmora {

StatusLine::StatusLine(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
}

void StatusLine::paintEvent(QPaintEvent*) {
  const QRect room = contentsRect();
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = room.size() * ratio;
  if (canvas_.size() != pixels || canvas_.devicePixelRatio() != ratio) {
    canvas_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas_.setDevicePixelRatio(ratio);
  }
  // The kept image still holds the last text, which would show through the new one.
  canvas_.fill(Qt::transparent);
  {
    // This painter must end before the image is drawn below, hence the block.
    QPainter text(&canvas_);
    text.setFont(font());
    text.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                foregroundRole()));
    text.drawText(QRect(QPoint(0, 0), room.size()), static_cast<int>(alignment()), this->text());
  }
  QPainter(this).drawImage(room.topLeft(), canvas_);
}

}  // namespace pelmora
