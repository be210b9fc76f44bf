// level_meter.h: the level bar drawn for a gauge control: a column (or row) of segments coloured by ranges
// taken from the bottom, each range a share of the whole (e.g. lime 3, yellow 1.5, red 1.5).
// GUI thread only. Values outside 0..maximum are clamped when drawn; a maximum of 0 or less draws empty.
#pragma once

#include <QColor>
#include <QWidget>

#include <vector>

namespace sorvin::ui {

class LevelMeter final : public QWidget {
  Q_OBJECT

 public:
  struct Range {
    QColor color;
    double weight;
  };

  explicit LevelMeter(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

  void set_level(double value, double maximum);
  // Empty ranges draw every lit segment in the first colour of the default lime/yellow/red scale.
  void set_ranges(std::vector<Range> ranges);
  double value() const { return value_; }
  double maximum() const { return maximum_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor segment_color(double position) const;

  Qt::Orientation orientation_;
  double value_ = 0;
  double maximum_ = 100;
  std::vector<Range> ranges_;
};

}  // namespace sorvin::ui
