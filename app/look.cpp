#include "app/look.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringList>

namespace pelmora {

QFont JapaneseUiFont() {
  QFont font;
  // Linux first, then the Windows and macOS Japanese UI fonts.
  font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Yu Gothic UI"),
                    QStringLiteral("Meiryo UI"), QStringLiteral("MS UI Gothic"),
                    QStringLiteral("Hiragino Sans"), QStringLiteral("Hiragino Kaku Gothic ProN")});
  font.setPointSize(9);
  return font;
}

QImage PelmoraIconImage() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // An orange tile with a rising bar chart under a magnifier: figures looked up.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 120, 0));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setBrush(QColor(255, 236, 200));
    p.drawRect(QRectF(5, 19, 4, 8));
    p.drawRect(QRectF(11, 15, 4, 12));
    p.drawRect(QRectF(17, 10, 4, 17));
    QPen lens(Qt::white, 3);
    p.setPen(lens);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(19, 12), 7, 7);
    lens.setCapStyle(Qt::RoundCap);
    lens.setWidth(4);
    p.setPen(lens);
    p.drawLine(QPointF(24, 17), QPointF(28, 22));
  }
  // Palette of at most 256 entries, kept in a full-colour image for the icon engine.
  return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
      .convertToFormat(QImage::Format_ARGB32);
}

QIcon PelmoraIcon() { return QIcon(QPixmap::fromImage(PelmoraIconImage())); }

}  // namespace pelmora
