/*
 * Sets the application's look and converts the model's colour values to Qt colours. apply_theme()
 * installs the Fusion style, a palette built from the shared accent and ink colours, and the
 * default font. apply_style_sheet() then layers the sheet over it. Gauges and widgets call
 * display_color and color_from_model to turn model values into QColor.
 */
#include "ui/qt/theme.h"

#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace sorvin::ui {
namespace {

// Most rules select widgets by a "role" dynamic property or an object name such as CardTitle, so
// they apply only to widgets that set them. QPushButton appears twice; Qt merges both blocks. The
// sheet's accent matches accent_color().
const char* const kStyleSheet = R"(
QMainWindow, QDialog { background: #eef1f5; }
QMenuBar { background: #ffffff; border-bottom: 1px solid #d9dee6; padding: 2px 4px; }
QMenuBar::item { padding: 4px 10px; border-radius: 4px; }
QMenuBar::item:selected { background: #e3ebfb; color: #1d4fc4; }
QMenu { background: #ffffff; border: 1px solid #cfd5de; padding: 4px; }
QMenu::item { padding: 5px 28px 5px 24px; border-radius: 4px; }
QMenu::item:selected { background: #2f6fed; color: #ffffff; }
QMenu::item:disabled { color: #a9afb9; }
QMenu::separator { height: 1px; background: #e1e5eb; margin: 4px 8px; }

QFrame[role="card"] { background: #ffffff; border: 1px solid #dde2ea; border-radius: 10px; }
QLabel#CardTitle { color: #7a8493; font-size: 10px; font-weight: 700; letter-spacing: 1px; }
QLabel[role="bar-caption"] { color: #5d6776; }

QLabel[role="now-playing"] { font-size: 15px; font-weight: 600; }
QLabel[role="length"] { color: #4f5968; }
QLabel[role="status"] { color: #4f5968; background: #f4f6f9; border: 1px solid #e1e5eb;
                        border-radius: 5px; padding: 3px 8px; }

QToolButton { border: 1px solid transparent; border-radius: 8px; padding: 4px; background: transparent; }
QToolButton:hover { background: #eef3fd; border-color: #d4e0fa; }
QToolButton:pressed { background: #dbe6fb; }
QToolButton:checked { background: #dbe6fb; border-color: #9fbaf4; }
QToolButton:disabled { background: transparent; border-color: transparent; }
QToolButton[role="transport"] { background: #f3f5f8; border: 1px solid #e0e4ea; border-radius: 20px; }
QToolButton[role="transport"]:hover { background: #e9effc; border-color: #c9d8f8; }
QToolButton[role="transport"]:checked { background: #dbe6fb; border-color: #7fa3f0; }
QToolButton[role="primary"] { background: #2f6fed; border: 1px solid #2a63d6; border-radius: 24px; }
QToolButton[role="primary"]:hover { background: #3b7bf7; }
QToolButton[role="primary"]:checked { background: #1d4fc4; border-color: #173f9e; }
QToolButton[role="text"] { padding: 4px 10px; }
QToolButton[role="push"] { background: #ffffff; border: 1px solid #cfd5de; border-radius: 6px; padding: 5px 16px; }
QToolButton[role="push"]:hover { border-color: #9fbaf4; background: #f5f8fe; }
QLabel[role="headline"] { font-size: 14px; font-weight: 700; }

QListWidget { background: #ffffff; border: 1px solid #dde2ea; border-radius: 6px; padding: 2px;
              selection-background-color: #2f6fed; selection-color: #ffffff; outline: 0; }
QListWidget::item { padding: 4px 6px; border-radius: 4px; }
QListWidget::item:hover { background: #f0f4fc; }
QListWidget::item:selected { background: #2f6fed; color: #ffffff; }
QListWidget[role="messages"] { background: #fbfbfc; font-family: "DejaVu Sans Mono"; font-size: 11px; }

QComboBox { min-height: 22px; }
QComboBox QAbstractItemView { selection-background-color: #2f6fed; selection-color: #ffffff; }

QSlider::groove:horizontal { height: 6px; background: #e1e6ee; border-radius: 3px; }
QSlider::sub-page:horizontal { background: #2f6fed; border-radius: 3px; }
QSlider::handle:horizontal { background: #ffffff; border: 2px solid #2f6fed; width: 12px; height: 12px;
                             margin: -5px 0; border-radius: 8px; }
QSlider::groove:vertical { width: 6px; background: #e1e6ee; border-radius: 3px; }
QSlider::add-page:vertical { background: #2f6fed; border-radius: 3px; }
QSlider::handle:vertical { background: #ffffff; border: 2px solid #2f6fed; width: 12px; height: 12px;
                           margin: 0 -5px; border-radius: 8px; }
QSlider::handle:disabled { border-color: #b4b8bf; }

QProgressBar { background: #e8ecf2; border: none; border-radius: 4px; height: 8px; text-align: center;
               color: transparent; }
QProgressBar::chunk { background: #2f6fed; border-radius: 4px; }
QProgressBar[role="labelled"] { height: 16px; color: #2b3340; }

QPlainTextEdit { background: #fffdf8; border: 1px solid #e4dfd3; border-radius: 8px; padding: 6px; }
QLineEdit { background: #ffffff; border: 1px solid #cfd5de; border-radius: 6px; padding: 3px 6px; }
QPushButton { background: #ffffff; border: 1px solid #cfd5de; border-radius: 6px; padding: 5px 16px; }
QPushButton:hover { border-color: #9fbaf4; background: #f5f8fe; }
QPushButton:default { background: #2f6fed; color: #ffffff; border-color: #2a63d6; }
QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }
QPushButton { min-width: 64px; }
QToolTip { background: #2b3340; color: #ffffff; border: none; padding: 4px 6px; }
)";

}  // namespace

// The palette's Highlight colour uses this, so selections in widgets the sheet does not cover
// still match the accent.
QColor accent_color() { return QColor(0x2f, 0x6f, 0xed); }
QColor ink_color() { return QColor(0x2b, 0x33, 0x40); }
QColor muted_ink_color() { return QColor(0x5d, 0x67, 0x76); }

// Only the three exact values listed are replaced; every other value, including system colours,
// goes through color_from_model.
QColor display_color(std::int32_t value) {
  // The pure primaries of the level scale glare on a light window; draw softer tones of the same hues.
  switch (value) {
    case 0x00FF00: return QColor(0x3c, 0xc7, 0x5a);
    case 0x00FFFF: return QColor(0xf2, 0xc1, 0x2e);
    case 0x0000FF: return QColor(0xe5, 0x48, 0x3f);
    default: return color_from_model(value);
  }
}

QColor color_from_model(std::int32_t value) {
  // A non-zero high byte marks a system colour and yields the ink colour. For example, 0x80000005
  // has 0x80 there.
  if ((static_cast<std::uint32_t>(value) & 0xFF000000u) != 0) return ink_color();
  // The low byte is red and the third byte blue. For example, 0x00336699 gives R 0x99, G 0x66, B
  // 0x33. The high byte is zero here, so value is non-negative and the shifts are plain.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void apply_theme(QApplication& application) {
  // Fusion draws from the application palette, so the palette below takes effect on every
  // platform.
  application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0xee, 0xf1, 0xf5));
  palette.setColor(QPalette::WindowText, ink_color());
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor(0xf6, 0xf8, 0xfb));
  palette.setColor(QPalette::Text, ink_color());
  palette.setColor(QPalette::Button, QColor(0xf6, 0xf7, 0xf9));
  palette.setColor(QPalette::ButtonText, ink_color());
  palette.setColor(QPalette::Highlight, accent_color());
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, ink_color());
  palette.setColor(QPalette::ToolTipText, Qt::white);
  // Disabled text, window text and button text share one grey, matching the sheet's disabled menu
  // items.
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa9, 0xaf, 0xb9));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa9, 0xaf, 0xb9));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa9, 0xaf, 0xb9));
  application.setPalette(palette);
  // The font is set application-wide, so widgets created later inherit it unless a sheet rule
  // overrides it, as the messages list does.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(9.5);
  application.setFont(font);
}

// Each call replaces the whole application sheet; the sheet is decoded as UTF-8.
void apply_style_sheet(QApplication& application) { application.setStyleSheet(QString::fromUtf8(kStyleSheet)); }

}  // namespace sorvin::ui
