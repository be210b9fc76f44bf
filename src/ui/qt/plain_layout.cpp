// The arrangement of the small forms (properties, About, the abort notice): the controls in model order,
// a caption label and the input it names side by side, the push buttons in a row at the bottom right.
#include "ui/qt/form_layout.h"

#include "ui/qt/glyphs.h"
#include "ui/qt/theme.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace sorvin::ui {
namespace {

bool is_input(forms::ControlKind kind) {
  using forms::ControlKind;
  return kind == ControlKind::ComboBox || kind == ControlKind::Edit || kind == ControlKind::ListBox ||
         kind == ControlKind::TrackBar || kind == ControlKind::ColorBox || kind == ControlKind::CheckBox;
}

bool is_push_button(forms::ControlKind kind) {
  return kind == forms::ControlKind::Button || kind == forms::ControlKind::SpeedButton;
}

void arrange_children(FormLayout& layout, forms::Control& container, QBoxLayout* column, QHBoxLayout* buttons) {
  const std::vector<forms::Control*>& children = container.Children();
  QFormLayout* rows = nullptr;
  for (std::size_t i = 0; i < children.size(); ++i) {
    forms::Control& child = *children[i];
    const std::string within = container.Kind() == forms::ControlKind::Form ? std::string() : container.Name();
    if (is_push_button(child.Kind())) {
      if (QWidget* button = layout.add(buttons, child.Name(), within)) {
        button->setMinimumWidth(84);
        // A speed button on a small form is its only button: draw it as a push button.
        if (child.Kind() == forms::ControlKind::SpeedButton) button->setProperty("role", QStringLiteral("push"));
      }
      continue;
    }
    const bool labels_next = child.Kind() == forms::ControlKind::Label && i + 1 < children.size() &&
                             is_input(children[i + 1]->Kind());
    if (labels_next || is_input(child.Kind())) {
      if (rows == nullptr) {
        rows = new QFormLayout;
        rows->setHorizontalSpacing(14);
        rows->setVerticalSpacing(8);
        rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        column->addLayout(rows);
      }
      if (labels_next) {
        QWidget* label = layout.take(child.Name(), within);
        QWidget* input = layout.take(children[i + 1]->Name(), within);
        if (label != nullptr && input != nullptr) {
          input->setMinimumWidth(260);
          rows->addRow(label, input);
        }
        ++i;
      } else if (QWidget* input = layout.take(child.Name(), within)) {
        input->setMinimumWidth(260);
        rows->addRow(input);
      }
      continue;
    }
    rows = nullptr;
    QWidget* widget = layout.take(child.Name(), within);
    if (widget == nullptr) continue;
    column->addWidget(widget);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setWordWrap(true);
      label->setMinimumWidth(340);
      // The first line of a text-only form is its headline (the About box's program and version).
      if (column->count() == 1) label->setProperty("role", QStringLiteral("headline"));
    }
    if (!child.Children().empty() && child.Kind() == forms::ControlKind::Panel) {
      auto* inner = new QVBoxLayout(widget);
      inner->setContentsMargins(0, 0, 0, 0);
      arrange_children(layout, child, inner, buttons);
    }
  }
}

}  // namespace

void arrange_plain_form(FormLayout& layout, QBoxLayout* top) {
  top->setContentsMargins(20, 18, 20, 16);
  top->setSpacing(10);
  auto* body = new QHBoxLayout;
  body->setSpacing(18);
  // The About box shows the program's picture beside its text.
  if (layout.form().Name().find("About") != std::string::npos) {
    auto* picture = new QLabel(layout.root());
    picture->setObjectName(QStringLiteral("ProgramIcon"));
    picture->setPixmap(make_glyph_icon(Glyph::Program, accent_color()).pixmap(64, 64));
    picture->setAlignment(Qt::AlignTop);
    body->addWidget(picture);
  }
  auto* column = new QVBoxLayout;
  column->setSpacing(10);
  body->addLayout(column, 1);
  top->addLayout(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  arrange_children(layout, layout.form(), column, buttons);
  top->addSpacing(6);
  top->addLayout(buttons);
}

}  // namespace sorvin::ui
