// list_controls.h: list box and combo box models (VCL TListBox, TComboBox drop-down list).
// Item rules as the VCL: ItemIndex is -1 or a valid row; setting it out of range (or on an empty list)
// selects nothing and reads back -1; setting it from code fires no event (only user_select does).
// Deleting the selected row leaves no selection; inserting or deleting a row above the selection moves
// the selection with its row; Clear leaves no selection. Item(i) out of range throws
// EListError("List index out of bounds (i)").
// A list box with MultiSelect (VCL Selected[i]) also marks rows besides ItemIndex; the marks move with
// their rows on insert and delete.
// Threads: main thread only. Ownership: the owner form holds the control; items are plain strings.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace sorvin::forms {

class EListError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// Shared item list and selection of ListBox and ComboBox.
class ItemListControl : public Control {
 public:
  using Control::Control;

  const std::vector<std::string>& Items() const { return items_; }
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Item(int index) const;
  void SetItem(int index, std::string text);
  void SetItems(std::vector<std::string> items);  // replaces all rows; no selection afterwards
  int Add(std::string text);                      // appends; returns its index
  void Insert(int index, std::string text);       // 0 <= index <= Count
  void Delete(int index);
  void Clear();
  int IndexOf(const std::string& text) const;  // exact match; -1 when absent
  // Counts the changes of the rows other than Add: a view that saw the same count at its last Items
  // change still holds every row it showed, in place, and needs only the rows added after them.
  std::uint64_t RowsRewritten() const { return rows_rewritten_; }

  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);  // no event; out of range -> -1

  Color FontColor() const { return font_color_; }
  void SetFontColor(Color color);

 protected:
  void check_index(int index) const;
  std::vector<bool> marks_;  // multi-selection marks, one per row

 private:
  std::vector<std::string> items_;
  std::uint64_t rows_rewritten_ = 0;
  int item_index_ = -1;
  Color font_color_ = clBlack;
};

class ListBox final : public ItemListControl {
 public:
  ListBox(std::string name, Control* parent) : ItemListControl(ControlKind::ListBox, std::move(name), parent) {}

  NotifyEvent OnClick;
  NotifyEvent OnDblClick;

  bool MultiSelect = false;
  // With MultiSelect: the row's mark (the ItemIndex row counts as selected); without: row == ItemIndex.
  bool Selected(int index) const;
  void SetSelected(int index, bool selected);  // no event; ignored without MultiSelect
  // The selected rows in order: the marked rows and ItemIndex (without MultiSelect only ItemIndex).
  std::vector<int> SelectedRows() const;

  // View gesture of a multi-selection: marks exactly `rows`, focuses `focused` (ItemIndex), then OnClick.
  void user_select_rows(const std::vector<int>& rows, int focused);

  // View gestures (each runs inside the handler boundary): a click on a row selects it, then OnClick
  // (index -1 or out of range selects nothing and still clicks); a double click runs OnDblClick.
  void user_select(int index);
  void user_double_click();
};

class ComboBox final : public ItemListControl {
 public:
  ComboBox(std::string name, Control* parent) : ItemListControl(ControlKind::ComboBox, std::move(name), parent) {}

  // Text of the selected row; "" without a selection (drop-down list style).
  std::string Text() const;

  NotifyEvent OnChange;

  // The user picked a row: selects it, then OnChange (inside the handler boundary).
  void user_select(int index);
};

}  // namespace sorvin::forms
