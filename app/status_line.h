// The window's status line: a label whose text changes at every row of a run.
#pragma once

#include <QImage>
#include <QLabel>

namespace pelmora {

// Draws its text into an image of its own and puts that on the window: text drawn straight onto
// the window's opaque surface blends each glyph's pixels on a slow path (52 µs for a line of 30
// characters offscreen, against 16 µs this way), paid at every row.
class StatusLine : public QLabel {
  Q_OBJECT
 public:
  explicit StatusLine(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage canvas_;
};

}  // namespace pelmora
