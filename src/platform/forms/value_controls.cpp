/*
 * Range-bounded controls: each setter clamps the value into its range, and a range change
 * re-clamps the current value. Only TrackBar fires OnChange, from any position change.
 * user_set_position ignores a disabled bar and wraps the change in run_user_event. ProgressBar and
 * Gauge report changes without events.
 */
#include "platform/forms/value_controls.h"

#include <algorithm>

#include "platform/exec/handler_boundary.h"
#include "platform/forms/user_event.h"

namespace sorvin::forms {

// max below min is raised to min, then the position is clamped; for example min 10, max 5,
// position 20 gives range 10..10 and position 10.
TrackBar::TrackBar(std::string name, Control* parent, Orientation orientation, int min, int max, int position)
    : Control(ControlKind::TrackBar, std::move(name), parent),
      orientation_(orientation),
      min_(min),
      max_(std::max(min, max)),
      position_(std::clamp(position, min_, max_)) {}

// An unchanged range returns early. Otherwise the position is re-clamped; for example position 80
// with a new range 0..50 becomes 50 and fires OnChange.
void TrackBar::SetRange(int min, int max) {
  max = std::max(min, max);
  if (min == min_ && max == max_) {
    return;
  }
  min_ = min;
  max_ = max;
  changed(Change::Range);
  SetPosition(position_);
}

void TrackBar::SetPosition(int position) {
  position = std::clamp(position, min_, max_);
  if (position == position_) {
    return;
  }
  position_ = position;
  changed(Change::Position);
  // Unlike the other controls, OnChange fires here for changes made from code too, but only when
  // the clamped position really moves.
  if (OnChange) {
    OnChange(*this);
  }
}

void TrackBar::user_set_position(int position) {
  if (!Enabled()) {
    return;
  }
  run_user_event([&] { SetPosition(position); });
}

// Reports Range on every call, even an unchanged one, then re-clamps the position without any
// event.
void ProgressBar::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  changed(Change::Range);
  SetPosition(position_);
}

void ProgressBar::SetPosition(int position) {
  position = std::clamp(position, min_, max_);
  if (position != position_) {
    position_ = position;
    changed(Change::Position);
  }
}

void ProgressBar::SetBarColor(Color color) {
  if (color != bar_color_) {
    bar_color_ = color;
    changed(Change::Color);
  }
}

Gauge::Gauge(std::string name, Control* parent, Orientation orientation)
    : Control(ControlKind::Gauge, std::move(name), parent), orientation_(orientation) {}

void Gauge::SetMaxValue(double max_value) {
  // A negative maximum becomes 0, which then pins the value to 0.
  max_value_ = std::max(0.0, max_value);
  changed(Change::Range);
  SetValue(value_);
}

void Gauge::SetValue(double value) {
  value = std::clamp(value, 0.0, max_value_);
  if (value != value_) {
    value_ = value;
    changed(Change::Position);
  }
}

// Ranges are stored as given and Color is reported on every call.
void Gauge::SetColorRanges(std::vector<ColorRange> ranges) {
  ranges_ = std::move(ranges);
  changed(Change::Color);
}

}  // namespace sorvin::forms
