// The window's font and icon.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>

namespace pelmora {

// A Japanese UI font at 9 pt: without a pinned family fontconfig may pick Chinese glyph forms.
QFont JapaneseUiFont();

// The program's own 32 x 32 picture in at most 256 colours, drawn here.
QImage PelmoraIconImage();
QIcon PelmoraIcon();

}  // namespace pelmora
