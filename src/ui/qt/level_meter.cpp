/*
 * Draws a segmented level bar. set_level stores a value and a maximum and repaints only when
 * either changes. paintEvent turns their ratio into a count of lit segments out of 24 and colours
 * each lit segment by where its centre falls among the weighted ranges. set_ranges accepts only a
 * non-empty list, so ranges_ is never empty and segment_color can read its front and back.
 */
#include "ui/qt/level_meter.h"

#include <QPainter>

#include <algorithm>

namespace sorvin::ui {
namespace {

// The bar is always split into 24 pieces, so a longer widget gets longer segments rather than more
// of them.
constexpr int kSegments = 24;
const QColor kUnlit(0xe6, 0xe9, 0xee);

}  // namespace

LevelMeter::LevelMeter(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent),
      orientation_(orientation),
      ranges_{{QColor(0x3c, 0xc7, 0x5a), 3.0}, {QColor(0xf2, 0xc1, 0x2e), 1.5}, {QColor(0xe5, 0x48, 0x3f), 1.5}} {
  if (orientation_ == Qt::Vertical) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

void LevelMeter::set_level(double value, double maximum) {
  // Exact comparison skips the repaint when the same reading arrives again.
  if (value == value_ && maximum == maximum_) return;
  value_ = value;
  maximum_ = maximum;
  update();
}

void LevelMeter::set_ranges(std::vector<Range> ranges) {
  if (!ranges.empty()) ranges_ = std::move(ranges);
  update();
}

// Cumulative normalised weights set the colour bounds. The defaults 3, 1.5 and 1.5 (total 6) give
// bounds 0.5, 0.75 and 1.0, so position 0.6 is yellow. Negative weights count as zero.
QColor LevelMeter::segment_color(double position) const {
  double total = 0;
  for (const Range& range : ranges_) total += std::max(range.weight, 0.0);
  if (total <= 0) return ranges_.front().color;
  double upper = 0;
  for (const Range& range : ranges_) {
    upper += std::max(range.weight, 0.0) / total;
    if (position < upper) return range.color;
  }
  return ranges_.back().color;
}

QSize LevelMeter::sizeHint() const { return orientation_ == Qt::Vertical ? QSize(10, 120) : QSize(120, 10); }
QSize LevelMeter::minimumSizeHint() const { return orientation_ == Qt::Vertical ? QSize(6, 40) : QSize(40, 6); }

void LevelMeter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double fraction = maximum_ <= 0 ? 0.0 : std::clamp(value_ / maximum_, 0.0, 1.0);
  // Rounds to the nearest segment: 53 of 100 gives 12.72 + 0.5, which lights 13 segments.
  const int lit = static_cast<int>(fraction * kSegments + 0.5);
  const double gap = 1.5;
  const bool vertical = orientation_ == Qt::Vertical;
  const double length = vertical ? height() : width();
  // The 23 gaps of 1.5 px are taken off first; a 120 px meter gives (120 - 34.5) / 24 ≈ 3.56 px
  // per segment.
  const double segment_length = (length - gap * (kSegments - 1)) / kSegments;
  painter.setPen(Qt::NoPen);
  for (int segment = 0; segment < kSegments; ++segment) {
    const double from_start = segment * (segment_length + gap);
    painter.setBrush(segment < lit ? segment_color((segment + 0.5) / kSegments) : kUnlit);
    // Vertical meters fill from the bottom, with segment 0 at the lower edge.
    const QRectF box = vertical ? QRectF(0, length - from_start - segment_length, width(), segment_length)
                                : QRectF(from_start, 0, segment_length, height());
    painter.drawRoundedRect(box, 1.5, 1.5);
  }
}

}  // namespace sorvin::ui
