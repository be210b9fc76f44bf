/*
 * Builds one Qt widget for a model control and binds the two in both directions through the
 * BindingSet. create_control_widget picks a make_* function by the control's kind. Each one
 * connects the widget's user signals to the control's user_* calls and registers a callback that
 * updates the widget for each Change the control reports. Model-driven updates run under
 * QSignalBlocker, so they never come back as user input. After a user call, several widgets are
 * set back to what the model kept. Every lambda captures the control by reference, so the control
 * must outlive its widget.
 */
#include "ui/qt/control_widgets.h"

#include "platform/forms/buttons.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/text_controls.h"
#include "platform/forms/value_controls.h"
#include "ui/qt/control_glyphs.h"
#include "ui/qt/detail/list_box_widget.h"
#include "ui/qt/level_meter.h"
#include "ui/qt/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>
#include <utility>

namespace sorvin::ui {
namespace {

using forms::Change;

QString text_of(const std::string& text) { return QString::fromStdString(text); }

// Converts each string in order. Reserving first avoids regrowth for long item lists.
QStringList rows_of(const std::vector<std::string>& items) {
  QStringList rows;
  rows.reserve(static_cast<qsizetype>(items.size()));
  for (const std::string& item : items) rows << text_of(item);
  return rows;
}

// Sets both palette roles (WindowText for labels, Text for editors) and a one-rule style sheet.
// The style sheet replaces any sheet set directly on this widget before.
void set_text_color(QWidget* widget, forms::Color color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color_from_model(color));
  palette.setColor(QPalette::Text, color_from_model(color));
  widget->setPalette(palette);
  // A style sheet rule of the theme would override the palette when the widget is polished.
  widget->setStyleSheet(QStringLiteral("color: %1;").arg(color_from_model(color).name()));
}

// The selection mode and the multi-row callback are fixed here from MultiSelect as it is at
// creation, so a later change to MultiSelect does not alter the widget's selection behaviour.
QWidget* make_list_box(forms::ListBox& list, QWidget* parent, BindingSet& bindings) {
  auto* widget = new detail::ListBoxWidget(parent);
  widget->on_user_select = [&list](int row) { list.user_select(row); };
  widget->on_user_double_click = [&list] { list.user_double_click(); };
  if (list.MultiSelect) {
    widget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    widget->on_user_select_rows = [&list](const std::vector<int>& rows, int focused) {
      list.user_select_rows(rows, focused);
    };
  }
  bindings.bind(
      list, widget,
      [widget, &list](Change what) {
        if (what == Change::Items || what == Change::Color) {
          // Item and colour changes both go through show_rows, which itself decides whether to
          // append, remove one row or rebuild. RowsRewritten lets it tell an append-only change
          // from a rewrite.
          widget->show_rows(list.Items(), list.RowsRewritten(), color_from_model(list.FontColor()), list.ItemIndex());
        } else if (what == Change::ItemIndex && list.MultiSelect) {
          // A multi-select list redraws its whole selection on an index change, while a
          // single-select list only moves its current row.
          widget->show_selected_rows(list.SelectedRows(), list.ItemIndex());
        } else if (what == Change::ItemIndex) {
          widget->show_current_row(list.ItemIndex());
        }
      },
      {Change::Items});
  return widget;
}

QWidget* make_combo_box(forms::ComboBox& combo, QWidget* parent, BindingSet& bindings) {
  auto* widget = new QComboBox(parent);
  widget->setFocusPolicy(Qt::StrongFocus);
  // activated is sent only for a user's choice, never for setCurrentIndex. After the model gets
  // the choice, the widget is set to the model's ItemIndex with signals blocked, so an index the
  // model refused or changed is what shows.
  QObject::connect(widget, &QComboBox::activated, widget, [&combo, widget](int index) {
    combo.user_select(index);
    const QSignalBlocker quiet(widget);
    widget->setCurrentIndex(combo.ItemIndex());
  });
  bindings.bind(
      combo, widget,
      [widget, &combo](Change what) {
        const QSignalBlocker quiet(widget);
        if (what == Change::Items) {
          // Clearing the items moves the current index, so the index is set again after the new
          // items are added.
          widget->clear();
          widget->addItems(rows_of(combo.Items()));
          widget->setCurrentIndex(combo.ItemIndex());
        } else if (what == Change::ItemIndex) {
          widget->setCurrentIndex(combo.ItemIndex());
        } else if (what == Change::Color) {
          set_text_color(widget, combo.FontColor());
        }
      },
      {Change::Items});
  return widget;
}

// The standard colours a colour box offers, in the VCL's order.
const std::vector<std::pair<const char*, forms::Color>>& standard_colors() {
  static const std::vector<std::pair<const char*, forms::Color>> colors = {
      {"Black", 0x000000}, {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
      {"Navy", 0x800000},  {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
      {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},   {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
      {"Blue", 0xFF0000},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF},
  };
  return colors;
}

QIcon swatch(forms::Color color) {
  // A 14 by 14 pixel icon: a rounded square filled with the colour, outlined in a fixed grey on a
  // transparent background.
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(0x9a, 0xa1, 0xac));
  painter.setBrush(color_from_model(color));
  // The rectangle starts half a pixel in and is 13 pixels wide, so the one-pixel outline stays
  // within the pixmap.
  painter.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 3, 3);
  return QIcon(pixmap);
}

QWidget* make_color_box(forms::ColorBox& box, QWidget* parent, BindingSet& bindings) {
  auto* widget = new QComboBox(parent);
  // Each entry's colour is stored as the item's data, so a model colour can later be found with
  // findData.
  for (const auto& [name, color] : standard_colors()) widget->addItem(swatch(color), name, color);
  QObject::connect(widget, &QComboBox::activated, widget, [&box, widget](int index) {
    box.user_select(static_cast<forms::Color>(widget->itemData(index).toInt()));
  });
  bindings.bind(
      box, widget,
      [widget, &box](Change what) {
        // Only colour changes matter here. A colour not yet in the list is appended as a Custom
        // item. A later request for the same colour finds that item, so only each new distinct
        // colour adds a row.
        if (what != Change::Color) return;
        const QSignalBlocker quiet(widget);
        int index = widget->findData(box.Selected());
        if (index < 0) {
          widget->addItem(swatch(box.Selected()), QStringLiteral("Custom"), box.Selected());
          index = widget->count() - 1;
        }
        widget->setCurrentIndex(index);
      },
      {Change::Color});
  return widget;
}

QWidget* make_track_bar(forms::TrackBar& bar, QWidget* parent, BindingSet& bindings) {
  const bool vertical = bar.orientation() == forms::Orientation::Vertical;
  auto* widget = new QSlider(vertical ? Qt::Vertical : Qt::Horizontal, parent);
  // A vertical track bar has its minimum at the top; Up moves towards it.
  widget->setInvertedAppearance(vertical);
  widget->setInvertedControls(vertical);
  widget->setFocusPolicy(Qt::StrongFocus);
  // valueChanged here comes only from the user (drag, keys, wheel), since model updates are
  // blocked. The model may clamp or refuse the value, so the slider is moved back to Position when
  // they differ, with signals blocked so user_set_position is not called again.
  QObject::connect(widget, &QSlider::valueChanged, widget, [&bar, widget](int value) {
    bar.user_set_position(value);
    if (bar.Position() != widget->value()) {
      const QSignalBlocker quiet(widget);
      widget->setValue(bar.Position());
    }
  });
  bindings.bind(
      bar, widget,
      [widget, &bar](Change what) {
        const QSignalBlocker quiet(widget);
        if (what == Change::Range) {
          widget->setRange(bar.Min(), bar.Max());
          // The page step is a tenth of the span, at least 1. For example, a 0..100 bar pages by
          // 10, and a 0..5 bar pages by 1 because 5/10 truncates to 0. The value is set after the
          // range because setRange may clamp it.
          const int span = bar.Max() - bar.Min();
          widget->setPageStep(std::max(1, span / 10));
          widget->setValue(bar.Position());
        } else if (what == Change::Position) {
          widget->setValue(bar.Position());
        }
      },
      {Change::Range});
  return widget;
}

QWidget* make_progress_bar(forms::ProgressBar& bar, QWidget* parent, BindingSet& bindings) {
  auto* widget = new QProgressBar(parent);
  widget->setTextVisible(false);
  bindings.bind(
      bar, widget,
      [widget, &bar](Change what) {
        if (what == Change::Color) {
          // The theme's style sheet draws the chunk, so the bar colour goes there too.
          widget->setStyleSheet(bar.BarColor() == forms::ProgressBar::clDefault
                                    ? QString()
                                    : QStringLiteral("QProgressBar::chunk { background: %1; border-radius: 4px; }")
                                          .arg(color_from_model(bar.BarColor()).name()));
          return;
        }
        if (what != Change::Range && what != Change::Position) return;
        // An empty range would turn Qt's bar into a busy indicator.
        if (bar.Max() > bar.Min()) {
          widget->setRange(bar.Min(), bar.Max());
          widget->setValue(bar.Position());
        } else {
          // Max equal to or below Min, for example 0..0, shows an empty bar with range 0..1 and
          // value 0.
          widget->setRange(0, 1);
          widget->setValue(0);
        }
      },
      {Change::Range});
  return widget;
}

QWidget* make_gauge(forms::Gauge& gauge, QWidget* parent, BindingSet& bindings) {
  auto* widget = new LevelMeter(
      gauge.orientation() == forms::Orientation::Vertical ? Qt::Vertical : Qt::Horizontal, parent);
  bindings.bind(
      gauge, widget,
      [widget, &gauge](Change what) {
        if (what == Change::Color) {
          std::vector<LevelMeter::Range> ranges;
          // Each colour range is passed on as its display colour with its weight. Value and
          // MaxValue go to the meter on both Position and Range changes.
          for (const auto& range : gauge.ColorRanges()) ranges.push_back({display_color(range.color), range.weight});
          widget->set_ranges(std::move(ranges));
        } else if (what == Change::Position || what == Change::Range) {
          widget->set_level(gauge.Value(), gauge.MaxValue());
        }
      },
      {Change::Color, Change::Range});
  return widget;
}

QWidget* make_speed_button(forms::SpeedButton& button, QWidget* parent, BindingSet& bindings) {
  auto* widget = new QToolButton(parent);
  // Speed buttons never take the keyboard focus.
  widget->setFocusPolicy(Qt::NoFocus);
  // The icon is chosen once from the control's name and drawn in the ink colour current at
  // creation.
  const Glyph glyph = glyph_for_control(button.Name());
  if (glyph != Glyph::None) widget->setIcon(make_glyph_icon(glyph, ink_color()));
  widget->setIconSize(QSize(20, 20));
  QObject::connect(widget, &QToolButton::clicked, widget, [&button, widget] {
    // clicked arrives after Qt's own toggle, so the checked state is reset from the model's Down.
    // The model, not Qt, decides whether the button stays pressed.
    button.user_click();
    widget->setChecked(button.Down());
  });
  bindings.bind(
      button, widget,
      [widget, &button](Change what) {
        if (what == Change::Caption) {
          // A button without a caption takes its label from the glyph table. For example,
          // SpBtnBurn with an empty caption shows "Burn files" beside its icon, while SpBtnPlay,
          // whose table label is empty, shows only its icon. A button with no icon falls through
          // to text only.
          std::string label = button.Caption().empty() ? label_for_control(button.Name()) : button.Caption();
          widget->setText(text_of(label));
          widget->setToolButtonStyle(label.empty() || widget->icon().isNull() ? Qt::ToolButtonIconOnly
                                                                               : Qt::ToolButtonTextBesideIcon);
          if (widget->icon().isNull()) widget->setToolButtonStyle(Qt::ToolButtonTextOnly);
        } else if (what == Change::Down) {
          // Only a grouped button, or one the model holds down, is checkable. A plain button that
          // is not down stays a normal push button.
          widget->setCheckable(button.GroupIndex() != 0 || button.Down());
          widget->setChecked(button.Down());
        }
      },
      {Change::Caption, Change::Down});
  return widget;
}

QWidget* make_button(forms::Button& button, QWidget* parent, BindingSet& bindings) {
  auto* widget = new QPushButton(parent);
  // Auto-default off keeps a focused push button from becoming the dialog's default button for
  // Enter.
  widget->setAutoDefault(false);
  QObject::connect(widget, &QPushButton::clicked, widget, [&button] { button.user_click(); });
  bindings.bind(
      button, widget,
      [widget, &button](Change what) {
        if (what == Change::Caption) widget->setText(text_of(button.Caption()));
      },
      {Change::Caption});
  return widget;
}

QWidget* make_check_box(forms::CheckBox& box, QWidget* parent, BindingSet& bindings) {
  auto* widget = new QCheckBox(parent);
  QObject::connect(widget, &QCheckBox::clicked, widget, [&box, widget] {
    // Qt has already toggled the box when clicked arrives, so after the model's click handling the
    // box is set to the model's Checked.
    box.user_click();
    const QSignalBlocker quiet(widget);
    widget->setChecked(box.Checked());
  });
  bindings.bind(
      box, widget,
      [widget, &box](Change what) {
        const QSignalBlocker quiet(widget);
        if (what == Change::Caption) widget->setText(text_of(box.Caption()));
        if (what == Change::Checked) widget->setChecked(box.Checked());
      },
      {Change::Caption, Change::Checked});
  return widget;
}

QWidget* make_edit(forms::Edit& edit, QWidget* parent, BindingSet& bindings) {
  auto* widget = new QLineEdit(parent);
  // textEdited, unlike textChanged, is not sent by setText, so text written by the model never
  // reaches user_set_text.
  QObject::connect(widget, &QLineEdit::textEdited, widget,
                   [&edit](const QString& text) { edit.user_set_text(text.toStdString()); });
  bindings.bind(
      edit, widget,
      [widget, &edit](Change what) {
        if (what != Change::Caption) return;
        const QString text = text_of(edit.Text());
        // Comparing first avoids resetting the text, and with it the cursor, when the model
        // reports back exactly what the user just typed.
        if (widget->text() != text) {
          const QSignalBlocker quiet(widget);
          widget->setText(text);
        }
      },
      {Change::Caption});
  return widget;
}

// The model's selection counts two characters per line break, the widget's text one: the widget's own
// selection shows it, so assistive tools read the highlighted lyrics through the text interface.
void show_memo_selection(QPlainTextEdit* widget, const forms::Memo& memo) {
  QTextCursor cursor(widget->document());
  // Both ends go through PlainTextPosition, which maps model offsets to widget offsets. Per the
  // rule above, a model offset just past two line breaks maps two characters lower.
  cursor.setPosition(memo.PlainTextPosition(memo.SelStart()));
  cursor.setPosition(memo.PlainTextPosition(memo.SelStart() + memo.SelLength()), QTextCursor::KeepAnchor);
  widget->setTextCursor(cursor);
  // Scrolls the view so the selected lyrics are on screen.
  widget->ensureCursorVisible();
}

QWidget* make_memo(forms::Memo& memo, QWidget* parent, BindingSet& bindings) {
  auto* widget = new QPlainTextEdit(parent);
  widget->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  bindings.bind(
      memo, widget,
      [widget, &memo](Change what) {
        const QSignalBlocker quiet(widget);
        switch (what) {
          case Change::Lines: {
            QStringList lines;
            for (const std::string& line : memo.Lines()) lines << text_of(line);
            widget->setPlainText(lines.join('\n'));
            // setPlainText resets the cursor, so the model's selection is shown again straight
            // after.
            show_memo_selection(widget, memo);
            break;
          }
          case Change::Selection: show_memo_selection(widget, memo); break;
          case Change::ReadOnly: widget->setReadOnly(memo.ReadOnly()); break;
          case Change::Color: set_text_color(widget, memo.FontColor()); break;
          case Change::Font: {
            QFont font = widget->font();
            if (!memo.FontName().empty()) {
              const QString family = text_of(memo.FontName());
              if (QFontDatabase::hasFamily(family)) {
                font.setFamily(family);
              } else {
                // A script face is rarely installed here: a serif italic keeps the lyrics' hand-written feel.
                font.setFamily(QStringLiteral("DejaVu Serif"));
                font.setItalic(true);
              }
            }
            // A size of zero or less keeps the widget's current point size.
            if (memo.FontSize() > 0) font.setPointSize(memo.FontSize());
            widget->setFont(font);
            break;
          }
          default: break;
        }
        // Applied after every change this callback receives, so the policy follows
        // VerticalScrollBar whenever any memo change is reported.
        widget->setVerticalScrollBarPolicy(memo.VerticalScrollBar() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
      },
      {Change::Lines, Change::ReadOnly, Change::Color, Change::Font, Change::Selection});
  return widget;
}

// Works for any control with Caption and FontColor; it is used for labels and for panels without
// children. Plain text format keeps a caption containing markup from being shown as rich text.
template <class TextControl>
QWidget* make_text_label(TextControl& control, QWidget* parent, BindingSet& bindings) {
  auto* widget = new QLabel(parent);
  widget->setTextFormat(Qt::PlainText);
  bindings.bind(
      control, widget,
      [widget, &control](Change what) {
        if (what == Change::Caption) widget->setText(text_of(control.Caption()));
        if (what == Change::Color) set_text_color(widget, control.FontColor());
      },
      {Change::Caption, Change::Color});
  return widget;
}

QWidget* make_container(forms::Panel& panel, QWidget* parent, BindingSet& bindings) {
  // A container shows no state of its own; its children get widgets of their own.
  auto* widget = new QFrame(parent);
  bindings.bind(panel, widget, {});
  return widget;
}

}  // namespace

bool is_container_panel(const forms::Control& control) {
  // A panel counts as a container only while it has children. The test is made when its widget is
  // created, so a panel that gains children later keeps its label widget.
  return control.Kind() == forms::ControlKind::Panel && !control.Children().empty();
}

QWidget* create_control_widget(forms::Control& control, QWidget* parent, BindingSet& bindings) {
  using forms::ControlKind;
  // Forms and menus get no widget here. A kind not listed in the switch also reaches the final
  // nullptr.
  switch (control.Kind()) {
    case ControlKind::Form:
    case ControlKind::MainMenu:
    case ControlKind::MenuItem: return nullptr;
    case ControlKind::Panel: {
      auto& panel = static_cast<forms::Panel&>(control);
      return is_container_panel(panel) ? make_container(panel, parent, bindings)
                                       : make_text_label(panel, parent, bindings);
    }
    case ControlKind::Label: return make_text_label(static_cast<forms::Label&>(control), parent, bindings);
    case ControlKind::ListBox: return make_list_box(static_cast<forms::ListBox&>(control), parent, bindings);
    case ControlKind::ComboBox: return make_combo_box(static_cast<forms::ComboBox&>(control), parent, bindings);
    case ControlKind::TrackBar: return make_track_bar(static_cast<forms::TrackBar&>(control), parent, bindings);
    case ControlKind::SpeedButton:
      return make_speed_button(static_cast<forms::SpeedButton&>(control), parent, bindings);
    case ControlKind::Button: return make_button(static_cast<forms::Button&>(control), parent, bindings);
    case ControlKind::CheckBox: return make_check_box(static_cast<forms::CheckBox&>(control), parent, bindings);
    case ControlKind::Edit: return make_edit(static_cast<forms::Edit&>(control), parent, bindings);
    case ControlKind::Memo: return make_memo(static_cast<forms::Memo&>(control), parent, bindings);
    case ControlKind::ProgressBar:
      return make_progress_bar(static_cast<forms::ProgressBar&>(control), parent, bindings);
    case ControlKind::Gauge: return make_gauge(static_cast<forms::Gauge&>(control), parent, bindings);
    case ControlKind::ColorBox: return make_color_box(static_cast<forms::ColorBox&>(control), parent, bindings);
  }
  return nullptr;
}

}  // namespace sorvin::ui
