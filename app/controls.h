// The few control kinds the window needs beyond Qt's own: the drop box, the clickable link
// label and the drawn lines and outline.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QMimeData;

namespace pelmora {

// A one-line box that takes file drops and nothing else: a drop inserts no text by itself.
class FileDropEdit : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;

 signals:
  void fileDropped(const QString& path);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

// A push button that Enter presses as Space does, as on Windows: on the key's press, once while
// it is held. Qt presses a button with Enter only in a dialog, and then its default one.
class EnterButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A label that reports a click: a press and a release of the left button over it, or Space or
// Enter while it has the focus, which Tab gives it and a focus frame shows.
class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ClickLabel(const QString& text, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool pressed_ = false;
};

// A one-pixel outline filling the widget's rectangle in a system colour; one pixel high it is a
// line. It takes no input, so it never hides the controls around it from the mouse.
class DrawnShape : public QWidget {
  Q_OBJECT
 public:
  DrawnShape(QPalette::ColorRole role, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPalette::ColorRole role_;
};

}  // namespace pelmora
