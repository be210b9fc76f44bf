// value_controls.h: track bar, progress bar and level gauge models.
// VCL rules: setting a track bar's Position (from code or by the user) clamps it into Min..Max and fires
// OnChange only when the value really changed; the same holds when a new Min/Max moves the position.
// Progress bars and gauges have no events. Threads: main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace sorvin::forms {

enum class Orientation { Horizontal, Vertical };

class TrackBar final : public Control {
 public:
  TrackBar(std::string name, Control* parent, Orientation orientation, int min, int max, int position);

  Orientation orientation() const { return orientation_; }
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetRange(int min, int max);
  void SetMin(int min) { SetRange(min, max_ < min ? min : max_); }
  void SetMax(int max) { SetRange(min_ > max ? max : min_, max); }
  void SetPosition(int position);  // clamps; OnChange when changed (runs in the caller's handler)

  NotifyEvent OnChange;

  // The user dragged the bar or used its keys (inside the handler boundary).
  void user_set_position(int position);

 private:
  Orientation orientation_;
  int min_;
  int max_;
  int position_;
};

class ProgressBar final : public Control {
 public:
  ProgressBar(std::string name, Control* parent) : Control(ControlKind::ProgressBar, std::move(name), parent) {}
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetRange(int min, int max);
  void SetPosition(int position);  // clamped into Min..Max
  // Colour of the filled part (VCL BarColor); clDefault: the style's own.
  static constexpr Color clDefault = 0x20000000;
  Color BarColor() const { return bar_color_; }
  void SetBarColor(Color color);

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  Color bar_color_ = clDefault;
};

// Block level gauge of the audio pack: Value out of MaxValue, coloured in three ranges (parts of the
// whole, from the bottom: e.g. lime 3, yellow 1.5, red 1.5).
class Gauge final : public Control {
 public:
  struct ColorRange {
    Color color;
    double weight;
  };
  Gauge(std::string name, Control* parent, Orientation orientation = Orientation::Vertical);

  Orientation orientation() const { return orientation_; }
  double MaxValue() const { return max_value_; }
  double Value() const { return value_; }
  void SetMaxValue(double max_value);
  void SetValue(double value);  // clamped into 0..MaxValue
  const std::vector<ColorRange>& ColorRanges() const { return ranges_; }
  void SetColorRanges(std::vector<ColorRange> ranges);

 private:
  Orientation orientation_;
  double max_value_ = 100.0;
  double value_ = 0.0;
  std::vector<ColorRange> ranges_;
};

}  // namespace sorvin::forms
