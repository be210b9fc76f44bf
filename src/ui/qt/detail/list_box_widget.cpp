#include "ui/qt/detail/list_box_widget.h"

#include <QMouseEvent>

namespace sorvin::ui::detail {

ListBoxWidget::ListBoxWidget(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    // Keyboard moves (arrows, Home, End, type-ahead) choose a row as a click does.
    if (!quiet_ && on_user_select) on_user_select(row);
  });
}

void ListBoxWidget::show_rows(const QStringList& rows, const QColor& color, int current_row) {
  quiet_ = true;
  clear();
  addItems(rows);
  for (int row = 0; row < count(); ++row) item(row)->setForeground(color);
  if (current_row >= 0 && current_row < count()) {
    setCurrentRow(current_row);
  } else {
    setCurrentRow(-1);
    clearSelection();
  }
  quiet_ = false;
}

void ListBoxWidget::show_current_row(int row) {
  quiet_ = true;
  if (row >= 0 && row < count()) {
    setCurrentRow(row);
    scrollToItem(item(row));
  } else {
    setCurrentRow(-1);
    clearSelection();
  }
  quiet_ = false;
}

void ListBoxWidget::mousePressEvent(QMouseEvent* event) {
  quiet_ = true;
  QListWidget::mousePressEvent(event);
  quiet_ = false;
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  // A press on a row chooses it (again): the list's click event runs every time.
  if (index.isValid() && on_user_select) on_user_select(index.row());
}

void ListBoxWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  quiet_ = true;
  QListWidget::mouseDoubleClickEvent(event);
  quiet_ = false;
  if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() &&
      on_user_double_click) {
    on_user_double_click();
  }
}

}  // namespace sorvin::ui::detail
