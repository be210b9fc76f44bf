/*
 * Implements the item list shared by list boxes and combo boxes, plus the list box's
 * multi-selection marks and the user gestures of both. items_ and marks_ stay the same length, and
 * item_index_ is -1 or a valid row. Every edit fires Items before any ItemIndex change it causes,
 * so a listener re-reads the rows first. rows_rewritten_ grows on edits that replace or shift
 * existing rows but not on Add, which only appends. User gestures return early on a disabled
 * control and run their handlers through run_user_event.
 */
#include "platform/forms/list_controls.h"

#include <algorithm>

#include "platform/exec/handler_boundary.h"
#include "platform/forms/user_event.h"

namespace sorvin::forms {

// Throws EListError for any index outside 0 to Count()-1, so every index fails on an empty list.
void ItemListControl::check_index(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
}

const std::string& ItemListControl::Item(int index) const {
  check_index(index);
  return items_[static_cast<std::size_t>(index)];
}

void ItemListControl::SetItem(int index, std::string text) {
  check_index(index);
  items_[static_cast<std::size_t>(index)] = std::move(text);
  ++rows_rewritten_;
  changed(Change::Items);
}

void ItemListControl::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  ++rows_rewritten_;
  // Replacing the list drops every mark and the selection.
  marks_.assign(items_.size(), false);
  const bool had_selection = item_index_ != -1;
  item_index_ = -1;
  changed(Change::Items);
  if (had_selection) {
    changed(Change::ItemIndex);
  }
}

int ItemListControl::Add(std::string text) {
  items_.push_back(std::move(text));
  marks_.push_back(false);
  changed(Change::Items);
  return Count() - 1;
}

void ItemListControl::Insert(int index, std::string text) {
  // Count() itself is allowed and appends at the end.
  if (index < 0 || index > Count()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  items_.insert(items_.begin() + index, std::move(text));
  marks_.insert(marks_.begin() + index, false);
  ++rows_rewritten_;
  // A selection at or after the insert point shifts down: selection 2 with an insert at 1 becomes
  // 3, while no selection (-1) never moves.
  const bool moves = item_index_ >= index;
  if (moves) {
    ++item_index_;
  }
  changed(Change::Items);
  if (moves) {
    changed(Change::ItemIndex);
  }
}

void ItemListControl::Delete(int index) {
  check_index(index);
  items_.erase(items_.begin() + index);
  marks_.erase(marks_.begin() + index);
  ++rows_rewritten_;
  bool moves = false;
  // Deleting the selected row clears the selection; a later selection shifts up, so selection 5
  // becomes 4 after row 2 is deleted.
  if (item_index_ == index) {
    item_index_ = -1;
    moves = true;
  } else if (item_index_ > index) {
    --item_index_;
    moves = true;
  }
  changed(Change::Items);
  if (moves) {
    changed(Change::ItemIndex);
  }
}

void ItemListControl::Clear() {
  // With nothing to clear, no notification fires.
  if (items_.empty() && item_index_ == -1) {
    return;
  }
  items_.clear();
  marks_.clear();
  ++rows_rewritten_;
  const bool had_selection = item_index_ != -1;
  item_index_ = -1;
  changed(Change::Items);
  if (had_selection) {
    changed(Change::ItemIndex);
  }
}

int ItemListControl::IndexOf(const std::string& text) const {
  const auto found = std::find(items_.begin(), items_.end(), text);
  return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void ItemListControl::SetItemIndex(int index) {
  // Out-of-range values, such as 7 on a five-row list, mean no selection rather than an error.
  if (index < 0 || index >= Count()) {
    index = -1;
  }
  if (index != item_index_) {
    item_index_ = index;
    changed(Change::ItemIndex);
  }
}

void ItemListControl::SetFontColor(Color color) {
  if (font_color_ != color) {
    font_color_ = color;
    changed(Change::Color);
  }
}

bool ListBox::Selected(int index) const {
  check_index(index);
  // The current ItemIndex row always counts as selected; marks count only with MultiSelect.
  return index == ItemIndex() || (MultiSelect && marks_[static_cast<std::size_t>(index)]);
}

void ListBox::SetSelected(int index, bool selected) {
  check_index(index);
  if (MultiSelect && marks_[static_cast<std::size_t>(index)] != selected) {
    marks_[static_cast<std::size_t>(index)] = selected;
    changed(Change::ItemIndex);
  }
}

std::vector<int> ListBox::SelectedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < Count(); ++i) {
    if (Selected(i)) rows.push_back(i);
  }
  return rows;
}

void ListBox::user_select_rows(const std::vector<int>& rows, int focused) {
  if (!Enabled()) {
    return;
  }
  run_user_event([&] {
    // The gesture gives the full new set of rows, so old marks are cleared first; out-of-range
    // rows are skipped.
    marks_.assign(marks_.size(), false);
    for (int row : rows) {
      if (MultiSelect && row >= 0 && row < Count()) marks_[static_cast<std::size_t>(row)] = true;
    }
    SetItemIndex(focused);
    // Notifies again even when SetItemIndex saw no change, so listeners hear the new marks.
    changed(Change::ItemIndex);
    if (OnClick) {
      OnClick(*this);
    }
  });
}

void ListBox::user_select(int index) {
  if (!Enabled()) {
    return;
  }
  run_user_event([&] {
    marks_.assign(marks_.size(), false);  // a plain click selects that row alone
    SetItemIndex(index);
    if (OnClick) {
      OnClick(*this);
    }
  });
}

void ListBox::user_double_click() {
  if (!Enabled()) {
    return;
  }
  run_user_event([&] {
    if (OnDblClick) {
      OnDblClick(*this);
    }
  });
}

// Empty when nothing is selected.
std::string ComboBox::Text() const { return ItemIndex() < 0 ? std::string() : Item(ItemIndex()); }

void ComboBox::user_select(int index) {
  if (!Enabled()) {
    return;
  }
  run_user_event([&] {
    SetItemIndex(index);
    if (OnChange) {
      OnChange(*this);
    }
  });
}

}  // namespace sorvin::forms
