#include "ui/qt/detail/list_box_widget.h"

#include <QMouseEvent>

#include <algorithm>

namespace sorvin::ui::detail {

ListBoxWidget::ListBoxWidget(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    // Keyboard moves (arrows, Home, End, type-ahead) choose a row as a click does.
    if (!quiet_ && on_user_select) on_user_select(row);
  });
}

void ListBoxWidget::rebuild(const std::vector<std::string>& rows) {
  clear();
  shown_.clear();
  append_rows(rows);
}

// Each item gets its colour before it joins the list: an item of a list that changes looks for its row,
// from the end, on every change.
void ListBoxWidget::append_rows(const std::vector<std::string>& rows) {
  for (std::size_t row = shown_.size(); row < rows.size(); ++row) {
    auto* added = new QListWidgetItem(QString::fromStdString(rows[row]));
    added->setForeground(color_);
    addItem(added);
    shown_.push_back(rows[row]);
  }
}

bool ListBoxWidget::remove_one_row(const std::vector<std::string>& rows) {
  if (rows.size() + 1 != shown_.size()) return false;
  const auto differs = std::mismatch(rows.begin(), rows.end(), shown_.begin());
  if (!std::equal(differs.first, rows.end(), differs.second + 1)) return false;
  delete takeItem(static_cast<int>(differs.first - rows.begin()));
  shown_.erase(differs.second);
  return true;
}

void ListBoxWidget::show_rows(const std::vector<std::string>& rows, std::uint64_t rewritten, const QColor& color,
                              int current_row) {
  quiet_ = true;
  if (color != color_) {
    color_ = color;
    rebuild(rows);
  } else if (rows.size() >= shown_.size() &&
             (rewritten == shown_rewritten_ || std::equal(shown_.begin(), shown_.end(), rows.begin()))) {
    append_rows(rows);
  } else if (!remove_one_row(rows)) {
    rebuild(rows);
  }
  shown_rewritten_ = rewritten;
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

void ListBoxWidget::show_selected_rows(const std::vector<int>& rows, int current) {
  quiet_ = true;
  if (current >= 0 && current < count()) {
    selectionModel()->setCurrentIndex(model()->index(current, 0), QItemSelectionModel::NoUpdate);
  }
  clearSelection();
  for (int row : rows) {
    if (row >= 0 && row < count()) item(row)->setSelected(true);
  }
  quiet_ = false;
}

void ListBoxWidget::mousePressEvent(QMouseEvent* event) {
  quiet_ = true;
  QListWidget::mousePressEvent(event);
  quiet_ = false;
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && on_user_select_rows && selectionMode() == QAbstractItemView::ExtendedSelection &&
      (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
    std::vector<int> rows;
    for (const QModelIndex& selected : selectionModel()->selectedIndexes()) rows.push_back(selected.row());
    std::sort(rows.begin(), rows.end());
    // The model counts its ItemIndex row as selected: a row just Ctrl-clicked off must not become it.
    int focused = index.row();
    if (!std::binary_search(rows.begin(), rows.end(), focused)) focused = rows.empty() ? -1 : rows.front();
    on_user_select_rows(rows, focused);
    return;
  }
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
