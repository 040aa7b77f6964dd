/*
 * Turns raw Qt events into clicks and dropped paths, and paints a focus frame and plain outlines.
 * The drag handlers judge the mime data themselves and never call QLineEdit, which would insert
 * dropped text. Key handlers pass what they don't use to the base class, while a mouse click on
 * the label is pieced together from press and release through pressed_.
 */
#include "app/controls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "app/workbook_choice.h"

namespace pelmora {

void FileDropEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (DropOffersFiles(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void FileDropEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (DropOffersFiles(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void FileDropEdit::dropEvent(QDropEvent* event) {
  const std::optional<QString> path = FirstDroppedFile(event->mimeData());
  // The box's own text stays as it is either way; whoever receives the signal sets it.
  if (!path) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  emit fileDropped(*path);
}

void EnterButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    event->accept();
    // Repeats of a held key are accepted too, so they neither click again nor reach the parent.
    if (!event->isAutoRepeat()) click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

ClickLabel::ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setFocusPolicy(Qt::TabFocus);
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (!event->isAutoRepeat() &&
      (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
    event->accept();
    emit clicked();
    return;
  }
  QLabel::keyPressEvent(event);
}

void ClickLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter p(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.rect = contentsRect();
  option.backgroundColor = palette().color(QPalette::Window);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
  // Another button pressed while the left one is held clears this, so that left release is no
  // click.
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  // Emitted last, with pressed_ already reset, as a slot may run long or pass events.
  if (click) emit clicked();
}

DrawnShape::DrawnShape(QPalette::ColorRole role, QWidget* parent) : QWidget(parent), role_(role) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void DrawnShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor color = palette().color(role_);
  const int w = width(), h = height();
  p.fillRect(0, 0, w, 1, color);
  // At height 1, h - 1 is 0: this edge falls on the top one and a single line remains.
  p.fillRect(0, h - 1, w, 1, color);
  p.fillRect(0, 0, 1, h, color);
  p.fillRect(w - 1, 0, 1, h, color);
}

}  // namespace pelmora
