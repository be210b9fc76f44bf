// list_box_widget.h: the QListWidget drawn for a list box. It reports the user's row choices (mouse press
// on a row, also on the row already chosen, and keyboard moves) and double clicks through callbacks, and
// stays silent while the model sets its rows. GUI thread only.
#pragma once

#include <QListWidget>

#include <functional>

namespace sorvin::ui::detail {

class ListBoxWidget final : public QListWidget {
 public:
  explicit ListBoxWidget(QWidget* parent);

  std::function<void(int row)> on_user_select;
  std::function<void()> on_user_double_click;

  // Replaces the rows and the current row without reporting anything.
  void show_rows(const QStringList& rows, const QColor& color, int current_row);
  void show_current_row(int row);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool quiet_ = false;  // set while the model or a mouse press moves the current row
};

}  // namespace sorvin::ui::detail
