// The program's picture: a score card with a green, a flag, a ball and a quill. The about box
// shows it as a 64 x 56, 16-colour bitmap; the desktop icons are the same drawing, square and
// smooth, at the usual icon sizes.
#pragma once

#include <QImage>
#include <QSize>

namespace ui {

// The size of the about box's bitmap.
inline constexpr QSize kProgramPictureSize{64, 56};

// The 64 x 56 bitmap in the 16 colours of the classic palette (an indexed image).
QImage ProgramBitmap();

// The picture centred in a transparent square of `side` pixels, drawn smooth.
QImage ProgramIcon(int side);

} // namespace ui
