// list_box_widget.h: the QListWidget drawn for a list box. It reports the user's row choices (mouse press
// on a row, also on the row already chosen, and keyboard moves) and double clicks through callbacks, and
// stays silent while the model sets its rows. GUI thread only.
#pragma once

#include <QListWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorvin::ui::detail {

class ListBoxWidget final : public QListWidget {
 public:
  explicit ListBoxWidget(QWidget* parent);

  std::function<void(int row)> on_user_select;
  // Multi-selection lists (extended selection): a Ctrl or Shift press reports every selected row and the
  // row pressed.
  std::function<void(const std::vector<int>& rows, int focused)> on_user_select_rows;
  std::function<void()> on_user_double_click;

  // Shows these rows and the current row without reporting anything. `rewritten` is the model's count of
  // changes other than appends: while it stays what it was, only the rows past those shown are added, so
  // filling a long playlist entry by entry costs each entry once. Otherwise one row removed is applied as
  // such, and anything else rebuilds the list.
  void show_rows(const std::vector<std::string>& rows, std::uint64_t rewritten, const QColor& color,
                 int current_row);
  void show_current_row(int row);
  // Multi-selection lists: shows exactly these rows selected, `current` the current row.
  void show_selected_rows(const std::vector<int>& rows, int current);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void rebuild(const std::vector<std::string>& rows);
  void append_rows(const std::vector<std::string>& rows);  // the rows past those shown
  bool remove_one_row(const std::vector<std::string>& rows);  // false unless `rows` is shown_ less one row

  bool quiet_ = false;  // set while the model or a mouse press moves the current row
  std::vector<std::string> shown_;  // the rows as last shown
  std::uint64_t shown_rewritten_ = 0;  // the model's count of rewrites when they were shown
  QColor color_;
};

}  // namespace sorvin::ui::detail
