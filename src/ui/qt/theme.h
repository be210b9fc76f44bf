// theme.h: the look of the window: Qt's Fusion style with a light palette, a blue accent and a style sheet
// for the panels ("cards"), transport buttons, sliders and lists. Also the mapping of the model's colour
// values (0x00BBGGRR) to Qt colours.
// GUI thread only; apply_theme() once, after the QApplication is made and before windows are built;
// apply_style_sheet() once, best after the main window is built and before it is shown: Qt matches an
// application's style sheet against each widget as it is created and again when it is first shown, so a
// sheet set before the widgets exist costs the start the first of those matches for every widget.
#pragma once

#include <QApplication>
#include <QColor>

#include <cstdint>

namespace sorvin::ui {

void apply_theme(QApplication& application);
void apply_style_sheet(QApplication& application);

// The accent and text colours the glyphs and widgets share.
QColor accent_color();
QColor ink_color();
QColor muted_ink_color();

// A model colour value (0x00BBGGRR); system colours (high byte set) give the normal text colour.
QColor color_from_model(std::int32_t value);
// The colour a level gauge segment is drawn in for a model colour: lime, yellow and red in softer tones.
QColor display_color(std::int32_t value);

}  // namespace sorvin::ui
