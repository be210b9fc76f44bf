/*
 * Draws the program's toolbar and menu pictures as vector shapes on a 24 x 24 grid, scaled to
 * whatever box they are given. paint_glyph scales the painter to the box and hands it to draw(),
 * which picks the shape by its Glyph value; render() paints one onto a transparent pixmap.
 * make_glyph_icon wraps a glyph in a QIcon whose engine paints on demand and keeps each pixmap it
 * renders, keyed by size and by whether the mode is Disabled, the only mode that changes the
 * colour.
 */
#include "ui/qt/glyphs.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <cmath>
#include <vector>

namespace sorvin::ui {
namespace {

// All shapes are drawn on a 24 x 24 design grid and scaled to the box.
constexpr double kGrid = 24.0;

QPolygonF triangle(QPointF a, QPointF b, QPointF c) { return QPolygonF{QList<QPointF>{a, b, c}}; }

// Round caps and joins keep line ends soft at small sizes; the brush is cleared so shapes drawn
// next are outlined, not filled.
void stroke_pen(QPainter& p, const QColor& ink, double width = 2.0) {
  QPen pen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
}

// Without a pen a filled shape keeps exactly its given outline instead of growing by half a stroke
// width.
void fill_only(QPainter& p, const QColor& ink) {
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
}

// A page whose top-right corner is folded: the slanted edge runs from (14, 3) to (19, 8), and the
// two lines draw the fold's inner edges.
void document(QPainter& p, const QColor& ink) {
  stroke_pen(p, ink, 1.8);
  QPainterPath page;
  page.moveTo(6, 3);
  page.lineTo(14, 3);
  page.lineTo(19, 8);
  page.lineTo(19, 21);
  page.lineTo(6, 21);
  page.closeSubpath();
  p.drawPath(page);
  p.drawLine(QPointF(14, 3), QPointF(14, 8));
  p.drawLine(QPointF(14, 8), QPointF(19, 8));
}

// An outer ring and a small centre hole, outlined; the centre and radius let glyphs shift the disc
// aside for a badge.
void disc(QPainter& p, const QColor& ink, QPointF centre = {12, 12}, double radius = 9) {
  stroke_pen(p, ink, 1.8);
  p.drawEllipse(centre, radius, radius);
  p.drawEllipse(centre, 2.2, 2.2);
}

// `half` is half the width of the cross in grid units, so each diagonal is 2 * half wide and high.
void cross(QPainter& p, const QColor& ink, QPointF centre, double half) {
  stroke_pen(p, ink, 2.0);
  p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
  p.drawLine(centre + QPointF(half, -half), centre + QPointF(-half, half));
}

void plus(QPainter& p, const QColor& ink, QPointF centre, double half) {
  stroke_pen(p, ink, 2.0);
  p.drawLine(centre + QPointF(-half, 0), centre + QPointF(half, 0));
  p.drawLine(centre + QPointF(0, -half), centre + QPointF(0, half));
}

// Coordinates are grid units. Pen and brush carry over from the previous shape, so each case sets
// its own before drawing.
void draw(QPainter& p, Glyph glyph, const QColor& ink) {
  switch (glyph) {
    case Glyph::None:
      return;
    case Glyph::Previous:
      fill_only(p, ink);
      // The bar is 2.6 units wide and the triangle points left from its tip at x 8.5, leaving a
      // gap of about 1.4 units after the bar.
      p.drawRoundedRect(QRectF(4.5, 5, 2.6, 14), 1, 1);
      p.drawPolygon(triangle({19.5, 5}, {19.5, 19}, {8.5, 12}));
      return;
    case Glyph::Play:
      fill_only(p, ink);
      p.drawPolygon(triangle({7, 4}, {7, 20}, {20, 12}));
      return;
    case Glyph::Next:
      fill_only(p, ink);
      p.drawPolygon(triangle({4.5, 5}, {4.5, 19}, {15.5, 12}));
      p.drawRoundedRect(QRectF(16.9, 5, 2.6, 14), 1, 1);
      return;
    case Glyph::Pause:
      fill_only(p, ink);
      p.drawRoundedRect(QRectF(6, 5, 4, 14), 1.2, 1.2);
      p.drawRoundedRect(QRectF(14, 5, 4, 14), 1.2, 1.2);
      return;
    case Glyph::Stop:
      fill_only(p, ink);
      p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
      return;
    case Glyph::Record:
      // A fixed colour that ignores `ink`, so this glyph keeps its red in the disabled mode too.
      fill_only(p, QColor(0xd9, 0x3a, 0x3a));
      p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
      return;
    case Glyph::Open: {
      stroke_pen(p, ink, 1.8);
      QPainterPath folder;
      folder.moveTo(3, 19);
      folder.lineTo(3, 6);
      folder.lineTo(9, 6);
      folder.lineTo(11, 8.5);
      folder.lineTo(19, 8.5);
      folder.lineTo(19, 11);
      p.drawPath(folder);
      QPainterPath front;
      front.moveTo(3, 19);
      front.lineTo(6.5, 11);
      front.lineTo(21.5, 11);
      front.lineTo(18, 19);
      front.closeSubpath();
      p.drawPath(front);
      return;
    }
    case Glyph::Save:
    case Glyph::SaveText: {
      stroke_pen(p, ink, 1.8);
      QPainterPath body;
      body.moveTo(4, 4);
      body.lineTo(17, 4);
      body.lineTo(20, 7);
      body.lineTo(20, 20);
      body.lineTo(4, 20);
      body.closeSubpath();
      p.drawPath(body);
      p.drawRect(QRectF(8, 4, 7, 5));
      if (glyph == Glyph::SaveText) {
        p.drawLine(QPointF(8, 14), QPointF(16, 14));
        p.drawLine(QPointF(8, 17), QPointF(14, 17));
      } else {
        p.drawRect(QRectF(7.5, 13, 9, 7));
      }
      return;
    }
    case Glyph::CloseFile:
      document(p, ink);
      stroke_pen(p, ink, 1.8);
      p.drawLine(QPointF(9.5, 14.5), QPointF(15.5, 14.5));
      return;
    case Glyph::CloseAll:
      stroke_pen(p, ink, 1.8);
      p.drawLine(QPointF(5, 7), QPointF(19, 7));
      p.drawLine(QPointF(9, 7), QPointF(9.8, 20));
      p.drawLine(QPointF(15, 7), QPointF(14.2, 20));
      p.drawLine(QPointF(9.8, 20), QPointF(14.2, 20));
      p.drawLine(QPointF(10, 4), QPointF(14, 4));
      p.drawLine(QPointF(10, 4), QPointF(10, 7));
      p.drawLine(QPointF(14, 4), QPointF(14, 7));
      return;
    case Glyph::Random: {
      stroke_pen(p, ink, 1.8);
      QPainterPath a;
      a.moveTo(3, 7);
      a.cubicTo(10, 7, 12, 17, 19, 17);
      p.drawPath(a);
      QPainterPath b;
      b.moveTo(3, 17);
      b.cubicTo(10, 17, 12, 7, 19, 7);
      p.drawPath(b);
      fill_only(p, ink);
      p.drawPolygon(triangle({18, 3.8}, {18, 10.2}, {22, 7}));
      p.drawPolygon(triangle({18, 13.8}, {18, 20.2}, {22, 17}));
      return;
    }
    case Glyph::Convert: {
      stroke_pen(p, ink, 1.8);
      QPainterPath top;
      top.moveTo(4, 10);
      // Qt's arc angles are in degrees, counter-clockwise on screen; starting at 180 (the left
      // point) with a sweep of -180 runs over the top to the right point (20, 10), where the
      // downward arrowhead below sits.
      top.arcTo(QRectF(4, 4, 16, 12), 180, -180);
      p.drawPath(top);
      QPainterPath bottom;
      bottom.moveTo(20, 14);
      // From the right point over the bottom to the left point (4, 14); the upward arrowhead sits
      // there.
      bottom.arcTo(QRectF(4, 8, 16, 12), 0, -180);
      p.drawPath(bottom);
      fill_only(p, ink);
      p.drawPolygon(triangle({16.5, 10}, {23.5, 10}, {20, 14}));
      p.drawPolygon(triangle({0.5, 14}, {7.5, 14}, {4, 10}));
      return;
    }
    case Glyph::Lyrics:
      stroke_pen(p, ink, 1.8);
      p.drawRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
      p.drawLine(QPointF(7, 17), QPointF(6, 21));
      p.drawLine(QPointF(6, 21), QPointF(11, 17));
      p.drawLine(QPointF(7, 9), QPointF(17, 9));
      p.drawLine(QPointF(7, 12.5), QPointF(14, 12.5));
      return;
    case Glyph::Burner:
      stroke_pen(p, ink, 2.0);
      // Three slider rails at x 6, 12 and 18; each knob rectangle below is 5 wide and centred on
      // one rail, for example 3.5 + 2.5 = 6.
      for (int i = 0; i < 3; ++i) {
        const double x = 6 + i * 6;
        p.drawLine(QPointF(x, 4), QPointF(x, 20));
      }
      fill_only(p, ink);
      p.drawRoundedRect(QRectF(3.5, 13, 5, 3), 1, 1);
      p.drawRoundedRect(QRectF(9.5, 7, 5, 3), 1, 1);
      p.drawRoundedRect(QRectF(15.5, 15, 5, 3), 1, 1);
      return;
    case Glyph::Properties: {
      stroke_pen(p, ink, 1.8);
      p.drawEllipse(QPointF(12, 12), 3, 3);
      // Eight teeth, one every 45 degrees, each running from radius 6 out to radius 9.
      for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4;
        p.drawLine(QPointF(12 + 6 * std::cos(angle), 12 + 6 * std::sin(angle)),
                   QPointF(12 + 9 * std::cos(angle), 12 + 9 * std::sin(angle)));
      }
      p.drawEllipse(QPointF(12, 12), 6, 6);
      return;
    }
    case Glyph::Quit: {
      stroke_pen(p, ink, 2.0);
      // drawArc takes sixteenths of a degree: starting at 120 and spanning 300 ends at 60, leaving
      // a 60 degree gap at the top, centred on 90, where the vertical line stands.
      p.drawArc(QRectF(4, 4.5, 16, 16), 120 * 16, 300 * 16);
      p.drawLine(QPointF(12, 3), QPointF(12, 11));
      return;
    }
    case Glyph::Reset: {
      stroke_pen(p, ink, 2.0);
      // Spans 270 degrees counter-clockwise from the top point (12, 4.5) to the right point,
      // leaving the top-right quarter open; the arrowhead sits at the top point, pointing right.
      p.drawArc(QRectF(4.5, 4.5, 15, 15), 90 * 16, 270 * 16);
      fill_only(p, ink);
      p.drawPolygon(triangle({12, 1.5}, {12, 7.5}, {16, 4.5}));
      return;
    }
    case Glyph::Burn:
      disc(p, ink);
      fill_only(p, QColor(0xe0, 0x6c, 0x2f));
      p.drawEllipse(QPointF(18.5, 18.5), 4, 4);
      return;
    case Glyph::BurnImage:
      disc(p, ink, {10.5, 12}, 8);
      fill_only(p, ink);
      p.drawPolygon(triangle({16, 13}, {23, 13}, {19.5, 18}));
      stroke_pen(p, ink, 2);
      p.drawLine(QPointF(19.5, 6), QPointF(19.5, 13));
      return;
    case Glyph::AddFiles:
      document(p, ink);
      plus(p, ink, {12.5, 14.5}, 3.5);
      return;
    case Glyph::Clear:
      stroke_pen(p, ink, 1.8);
      p.drawLine(QPointF(17, 3), QPointF(10, 13));
      p.drawRoundedRect(QRectF(4, 13, 11, 7), 1.5, 1.5);
      p.drawLine(QPointF(7.5, 16), QPointF(7.5, 20));
      p.drawLine(QPointF(11, 16), QPointF(11, 20));
      return;
    case Glyph::BuildImage:
      stroke_pen(p, ink, 1.8);
      p.drawRoundedRect(QRectF(3, 6, 18, 13), 2, 2);
      p.drawEllipse(QPointF(12, 12.5), 4, 4);
      fill_only(p, ink);
      p.drawEllipse(QPointF(12, 12.5), 1.2, 1.2);
      return;
    case Glyph::QuickErase:
    case Glyph::FullErase:
      disc(p, ink, {11, 11}, 8);
      stroke_pen(p, QColor(0xd9, 0x3a, 0x3a), 2.2);
      p.drawLine(QPointF(15, 21), QPointF(22, 21));
      if (glyph == Glyph::FullErase) p.drawLine(QPointF(15, 17.5), QPointF(22, 17.5));
      return;
    case Glyph::Eject:
      fill_only(p, ink);
      p.drawPolygon(triangle({12, 4}, {20, 13}, {4, 13}));
      p.drawRoundedRect(QRectF(4, 16, 16, 3), 1, 1);
      return;
    case Glyph::CloseTray:
      fill_only(p, ink);
      p.drawPolygon(triangle({4, 5}, {20, 5}, {12, 14}));
      p.drawRoundedRect(QRectF(4, 16, 16, 3), 1, 1);
      return;
    case Glyph::Abort:
      stroke_pen(p, QColor(0xd9, 0x3a, 0x3a), 2.0);
      p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
      cross(p, QColor(0xd9, 0x3a, 0x3a), {12, 12}, 3.8);
      return;
    case Glyph::Info:
    case Glyph::About:
      stroke_pen(p, ink, 1.8);
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 10.5), QPointF(12, 17));
      fill_only(p, ink);
      p.drawEllipse(QPointF(12, 7), 1.3, 1.3);
      return;
    case Glyph::TestWrite:
      disc(p, ink);
      stroke_pen(p, ink, 1.8);
      p.drawLine(QPointF(16, 20), QPointF(22, 14));
      return;
    case Glyph::Program: {
      // The gradient runs diagonally over the whole grid, from top-left to bottom-right.
      QLinearGradient background(QPointF(0, 0), QPointF(24, 24));
      background.setColorAt(0, QColor(0x4a, 0x86, 0xf7));
      background.setColorAt(1, QColor(0x1d, 0x4f, 0xc4));
      p.setPen(Qt::NoPen);
      p.setBrush(background);
      p.drawRoundedRect(QRectF(1, 1, 22, 22), 5.5, 5.5);
      // Nearly opaque white (alpha 235 of 255) lets a little of the gradient show through the
      // disc.
      stroke_pen(p, QColor(255, 255, 255, 235), 1.6);
      p.drawEllipse(QPointF(10.5, 12.5), 7, 7);
      p.setBrush(QColor(255, 255, 255, 235));
      p.drawEllipse(QPointF(10.5, 12.5), 1.6, 1.6);
      // A quaver over the disc's edge.
      fill_only(p, QColor(0xff, 0xb3, 0x47));
      p.drawEllipse(QPointF(16.2, 17.2), 2.3, 1.8);
      stroke_pen(p, QColor(0xff, 0xb3, 0x47), 1.5);
      p.drawLine(QPointF(18.2, 17), QPointF(18.2, 6));
      p.drawLine(QPointF(18.2, 6), QPointF(21, 8.5));
      return;
    }
    case Glyph::Verify:
      disc(p, ink, {11, 11}, 8);
      stroke_pen(p, QColor(0x2e, 0x9e, 0x5b), 2.4);
      p.drawLine(QPointF(14, 18), QPointF(17, 21));
      p.drawLine(QPointF(17, 21), QPointF(22.5, 14.5));
      return;
  }
}

// Filling with transparent first keeps everything outside the shape see-through.
QPixmap render(Glyph glyph, const QColor& ink, const QSize& size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paint_glyph(painter, glyph, QRectF(0, 0, size.width(), size.height()), ink);
  return pixmap;
}

// Draws a glyph when Qt first asks for it at a size and mode, and keeps that picture: only the pictures
// the window shows are ever painted (drawing every size and mode up front cost more than the rest of the
// window's set-up).
class GlyphIconEngine final : public QIconEngine {
 public:
  GlyphIconEngine(Glyph glyph, const QColor& color) : glyph_(glyph), color_(color) {}

  // Paints straight into the caller's rectangle; nothing is kept.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    paint_glyph(*painter, glyph_, QRectF(rect), ink(mode));
  }

  // Normal, Active and Selected share one cached picture per size, since only Disabled changes the
  // ink; the lookup is linear over the few sizes asked for, and the state is ignored.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    const bool disabled = mode == QIcon::Disabled;
    for (const Drawn& drawn : drawn_) {
      if (drawn.size == size && drawn.disabled == disabled) return drawn.pixmap;
    }
    drawn_.push_back({size, disabled, render(glyph_, ink(mode), size)});
    return drawn_.back().pixmap;
  }

  // The sizes a window manager is offered for the program's icon: multiples of 8 pixels, at which the
  // picture's straight edges fall on whole pixels (a gradient over a shape of many part-covered pixels is
  // painted by worker threads of the raster engine, which then stay for half a minute).
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return {QSize(16, 16), QSize(24, 24), QSize(48, 48)};
  }

  // The copy takes the pixmaps already rendered with it.
  QIconEngine* clone() const override { return new GlyphIconEngine(*this); }
  QString key() const override { return QStringLiteral("SorvinGlyph"); }

 private:
  struct Drawn {
    QSize size;
    bool disabled;
    QPixmap pixmap;
  };

  // Every mode other than Disabled draws in the colour given at construction.
  QColor ink(QIcon::Mode mode) const { return mode == QIcon::Disabled ? QColor(0xb4, 0xb8, 0xbf) : color_; }

  Glyph glyph_;
  QColor color_;
  std::vector<Drawn> drawn_;
};

}  // namespace

// save() and restore() leave the caller's painter as it was. Each axis is scaled on its own, so a
// box that is not square stretches the glyph; for a 48 x 48 box at (0, 0) both factors are 2, the
// grid point (12, 12) lands at (24, 24), and a 1.8 stroke becomes 3.6 pixels.
void paint_glyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& ink) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  painter.scale(box.width() / kGrid, box.height() / kGrid);
  draw(painter, glyph, ink);
  painter.restore();
}

// QIcon takes ownership of the engine.
QIcon make_glyph_icon(Glyph glyph, const QColor& color) { return QIcon(new GlyphIconEngine(glyph, color)); }

}  // namespace sorvin::ui
