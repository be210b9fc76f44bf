// glyphs.h: the button pictures of the window, drawn as vector shapes at run time.
// No image files ship with the program, so every glyph scales cleanly to any screen density.
// GUI thread only (QPixmap painting). Never fails; an unknown glyph draws nothing.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>

namespace sorvin::ui {

enum class Glyph {
  None,
  Previous, Play, Next, Pause, Stop, Record,
  Open, Save, CloseFile, CloseAll, Random,
  Convert, Lyrics, Burner, Properties, Quit,
  Reset, Burn, BurnImage, AddFiles, Clear, BuildImage,
  QuickErase, FullErase, Eject, CloseTray, Abort,
  Info, TestWrite, Verify, SaveText, About,
  Program,  // the program's own picture (window icon, About box); drawn in its own colours
};

// An icon painted in `color` (grey when disabled), at each size when it is first shown.
QIcon make_glyph_icon(Glyph glyph, const QColor& color);

// Paints `glyph` into the square `box` (device-independent pixels) with the given ink.
void paint_glyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& ink);

}  // namespace sorvin::ui
