// The arrangement of the main window: a player card on top (toolbar, now-playing line, seek bar, transport,
// playlist with the volume and level meters beside it) and below it one fixed-height area holding the
// equaliser / burner card and the lyrics card, of which the program shows one at a time.
#include "ui/qt/form_layout.h"

#include "platform/forms/control.h"
#include "ui/qt/glyphs.h"
#include "ui/qt/theme.h"

#include <QAbstractButton>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariant>

#include <initializer_list>

namespace sorvin::ui {
namespace {

// One fixed height for the lower area, so whichever card it shows gets the same space.
constexpr int kBottomAreaHeight = 268;
// One width for every panel the lower area switches between, so the window keeps its size.
constexpr int kContentWidth = 1000;
// Pixel sizes: transport buttons, the larger Play button, and toolbar buttons.
constexpr int kTransportSize = 40;
constexpr int kPrimarySize = 48;
constexpr int kToolSize = 34;

// Null widgets are skipped, so callers can pass a take() or add() result directly.
void set_role(QWidget* widget, const char* role) {
  if (widget == nullptr) return;
  widget->setProperty("role", QString::fromLatin1(role));
}

// Returns the frame's existing box layout if there is one, so arranging a frame twice reuses it;
// otherwise installs a new zero-margin layout on the frame.
QBoxLayout* box_of(QWidget* frame, Qt::Orientation orientation, int spacing = 6) {
  if (auto* existing = qobject_cast<QBoxLayout*>(frame->layout())) return existing;
  auto* layout = orientation == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(frame))
                                               : static_cast<QBoxLayout*>(new QVBoxLayout(frame));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QLabel* caption_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("CardTitle"));
  return label;
}

// The gain scale beside the equaliser bars, in the steps the bars' hints give: a bar's top is +18 dB, its
// start position (30 of 0..40) 0 dB. Drawn to line up with the handle centres of a bar of the same height.
class EqualizerScale final : public QWidget {
 public:
  explicit EqualizerScale(QWidget* parent) : QWidget(parent) { setFixedWidth(48); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(muted_ink_color());
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() - 1);
    painter.setFont(small);
    constexpr int kHandleRadius = 8;
    // Handle centres stay one radius away from each edge. For a 200 px widget the span is 184, so
    // +18 dB is drawn at y 8 and 0 dB at 8 + 0.75 × 184 = 146.
    const double span = height() - 2.0 * kHandleRadius;
    for (const auto& [fraction, text] : {std::pair{0.0, "+18 dB"}, std::pair{0.75, "0 dB"}}) {
      const double y = kHandleRadius + fraction * span;
      // Each text sits in a 16 px box centred on its y, right-aligned 4 px short of the widget's
      // edge.
      painter.drawText(QRectF(0, y - 8, width() - 4, 16), Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(text));
    }
  }
};

// Moves the main form's widgets into Qt layouts by looking up model controls by name through
// FormLayout. Any control that take() does not return is skipped instead of placed.
class PlayerArrangement {
 public:
  explicit PlayerArrangement(FormLayout& layout) : layout_(layout) {}

  void arrange(QBoxLayout* top) {
    top->setContentsMargins(12, 10, 12, 12);
    top->setSpacing(10);
    // The content width plus the 12 px left and right margins set above.
    layout_.root()->setFixedWidth(kContentWidth + 24);
    if (QWidget* player = layout_.take("PanelPlayer")) {
      set_role(player, "card");
      top->addWidget(player);
      arrange_player(player);
    }
    auto* bottom = new QWidget(layout_.root());
    bottom->setObjectName(QStringLiteral("LowerArea"));
    bottom->setFixedHeight(kBottomAreaHeight);
    auto* bottom_layout = box_of(bottom, Qt::Vertical, 10);
    top->addWidget(bottom);
    if (QWidget* eq_burner = layout_.take("PanelEQBurner")) {
      set_role(eq_burner, "card");
      bottom_layout->addWidget(eq_burner);
      auto* inner = box_of(eq_burner, Qt::Vertical, 0);
      inner->setContentsMargins(12, 10, 12, 10);
      // The equaliser and burner panels are looked up inside PanelEQBurner and stacked in the same
      // card.
      if (QWidget* eq = layout_.take("PanelEQ", "PanelEQBurner")) {
        inner->addWidget(eq);
        arrange_equalizer(eq);
      }
      if (QWidget* burner = layout_.take("PanelBurner", "PanelEQBurner")) {
        inner->addWidget(burner);
        arrange_burner(burner);
      }
    }
    if (QWidget* lyrics = layout_.take("PanelKar")) {
      set_role(lyrics, "card");
      bottom_layout->addWidget(lyrics);
      arrange_lyrics(lyrics);
    }
  }

 private:
  QWidget* add(QBoxLayout* into, const std::string& name, const std::string& within, int stretch = 0) {
    return layout_.add(into, name, within, stretch);
  }

  // Adds the buttons to `row`, inside their panel's frame when the model groups them in one.
  void button_group(QBoxLayout* row, const std::string& panel, std::initializer_list<const char*> buttons,
                    const std::string& within, int size, const char* role = nullptr) {
    // Without the grouping frame, the buttons go straight into the row.
    QBoxLayout* target = row;
    if (QWidget* frame = layout_.take(panel, within)) {
      row->addWidget(frame);
      target = box_of(frame, Qt::Horizontal, 4);
    }
    for (const char* name : buttons) {
      QWidget* button = add(target, name, within);
      if (button == nullptr) continue;
      // A size of 0 or less leaves the height to the style.
      if (size > 0) button->setFixedHeight(size);
      if (role != nullptr) set_role(button, role);
    }
  }

  void arrange_player(QWidget* player) {
    // Every control in this section is looked up as a child of PanelPlayer.
    const std::string in = "PanelPlayer";
    auto* column = box_of(player, Qt::Vertical, 8);
    column->setContentsMargins(14, 10, 14, 12);

    // Toolbar: playlist commands, then the tools, then Quit at the far end.
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(4);
    button_group(toolbar, "Panel7", {"SpBtnOpen", "SpBtnSaveList", "SpBtnCloseFile", "SpBtnCloseAll"}, in,
                 kToolSize);
    toolbar->addSpacing(14);
    for (const char* name : {"SpBtnRipFile", "SpBtnViewTxt", "SpBtnViewBurner", "SpBtnProp"}) {
      if (QWidget* button = add(toolbar, name, in)) button->setFixedHeight(kToolSize);
    }
    // The stretch pushes the format box and Quit to the far end of the toolbar.
    toolbar->addStretch(1);
    if (QWidget* format = add(toolbar, "CBoxFormat", in)) format->setMinimumWidth(300);
    toolbar->addSpacing(10);
    button_group(toolbar, "Panel6", {"SpBtnClose"}, in, kToolSize);
    column->addLayout(toolbar);

    // Now playing: file name and length.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // Only the name takes stretch, so the length keeps its natural width at the right.
    if (QWidget* name = add(header, "Panel1", in, 1)) set_role(name, "now-playing");
    if (QWidget* length = add(header, "Panel3", in)) set_role(length, "length");
    column->addLayout(header);

    add(column, "TrackBarPos", in);
    // A 4 px line under the seek bar.
    if (QWidget* progress = add(column, "ProgressBar", in)) progress->setFixedHeight(4);

    // Transport, centred, with the random switch at the side.
    auto* transport = new QHBoxLayout;
    transport->setSpacing(8);
    transport->addStretch(1);
    QBoxLayout* buttons = transport;
    if (QWidget* frame = layout_.take("Panel9", in)) {
      transport->addWidget(frame);
      buttons = box_of(frame, Qt::Horizontal, 8);
    }
    for (const char* name : {"SpBtnPrevious", "SpBtnPlay", "SpBtnNext", "SpBtnPause", "SpBtnStop", "SpBtnRec"}) {
      QWidget* button = add(buttons, name, in);
      if (button == nullptr) continue;
      // Play is the primary button at 48 px; the other transport buttons are 40 px.
      const bool primary = std::string(name) == "SpBtnPlay";
      const int size = primary ? kPrimarySize : kTransportSize;
      button->setFixedSize(size, size);
      set_role(button, primary ? "primary" : "transport");
    }
    // Play is found by object name anywhere under the root, and its icon is replaced with a white
    // Play glyph at 22 px.
    if (QWidget* play = layout_.root()->findChild<QWidget*>(QStringLiteral("SpBtnPlay"))) {
      if (auto* tool = qobject_cast<QAbstractButton*>(play)) {
        tool->setIcon(make_glyph_icon(Glyph::Play, Qt::white));
        tool->setIconSize(QSize(22, 22));
      }
    }
    transport->addSpacing(16);
    if (QWidget* random = add(transport, "SpBtnRandom", in)) {
      random->setFixedSize(kTransportSize, kTransportSize);
      set_role(random, "transport");
    }
    // Matching stretches on both sides centre the transport row.
    transport->addStretch(1);
    column->addLayout(transport);

    // Playlist with the volume bars and level meters beside it.
    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    // The playlist takes the spare width, with a minimum of 560 × 190.
    if (QWidget* list = add(body, "LBoxFiles", in, 1)) list->setMinimumSize(560, 190);
    body->addWidget(volume_column(QStringLiteral("PLAY"), "TrackBarVol", "PanelPlayMeter",
                                  {"GaugeAVol1", "GaugeAVol2"}, in));
    body->addWidget(volume_column(QStringLiteral("REC"), "TrackBarRecVol", "PanelRecMeter",
                                  {"GaugeRecVol1", "GaugeRecVol2"}, in));
    column->addLayout(body, 1);
  }

  // Builds a titled column with the volume bar and its gauges side by side; the gauges go inside
  // the meter panel's frame when take() returns it. The frame is named after the bar, e.g.
  // "TrackBarVolColumn".
  QWidget* volume_column(const QString& title, const std::string& bar, const std::string& meter_panel,
                         std::initializer_list<const char*> gauges, const std::string& within) {
    auto* column = new QFrame(layout_.root());
    column->setObjectName(QString::fromStdString(bar) + QStringLiteral("Column"));
    auto* layout = box_of(column, Qt::Vertical, 6);
    auto* title_label = caption_label(title, column);
    title_label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title_label);
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    add(row, bar, within);
    QBoxLayout* meters = row;
    if (QWidget* frame = layout_.take(meter_panel, within)) {
      row->addWidget(frame);
      meters = box_of(frame, Qt::Horizontal, 3);
    }
    // Gauges are placed left to right in the given order.
    for (const char* gauge : gauges) add(meters, gauge, within);
    layout->addLayout(row, 1);
    return column;
  }

  void arrange_equalizer(QWidget* eq) {
    const std::string in = "PanelEQ";
    auto* row = box_of(eq, Qt::Horizontal, 0);
    // The band captions: the panel's own labels when the model has them, in order, else ours.
    std::vector<QWidget*> model_labels;
    // The panel's Label children are taken in model order, and the i-th becomes band i's caption.
    if (forms::Control* panel = layout_.control(in)) {
      for (forms::Control* child : panel->Children()) {
        if (child->Kind() == forms::ControlKind::Label) {
          if (QWidget* label = layout_.take(child->Name(), in)) model_labels.push_back(label);
        }
      }
    }
    // Fallback captions for bands with no model label: with three model labels, bands 4 to 10 show
    // "250" through "16000Hz".
    static const char* const kBands[] = {"31,25", "62,5", "125", "250", "500", "1000", "2000", "4000", "8000",
                                         "16000Hz"};
    auto* title_column = new QVBoxLayout;
    title_column->addWidget(caption_label(QStringLiteral("EQUALIZER"), eq));
    title_column->addStretch(1);
    row->addLayout(title_column);
    row->addSpacing(12);
    // The scale column mirrors a band column: the scale over a caption-high gap.
    auto* scale_column = new QVBoxLayout;
    scale_column->setSpacing(4);
    scale_column->addWidget(new EqualizerScale(eq), 1);
    // A one-space label matches a band caption's height, so the scale is as tall as a bar and its
    // marks line up with the handles.
    auto* gap = new QLabel(QStringLiteral(" "), eq);
    scale_column->addWidget(gap);
    row->addLayout(scale_column);
    // TrackBar1 to TrackBar10, each column with stretch 1 so the bands share the width equally.
    for (int band = 0; band < 10; ++band) {
      auto* column = new QVBoxLayout;
      column->setSpacing(4);
      QWidget* bar = add(column, "TrackBar" + std::to_string(band + 1), in, 1);
      if (bar != nullptr) column->setAlignment(bar, Qt::AlignHCenter);
      QWidget* caption = band < static_cast<int>(model_labels.size()) ? model_labels[band]
                                                                       : new QLabel(kBands[band], eq);
      if (auto* label = qobject_cast<QLabel*>(caption)) label->setAlignment(Qt::AlignHCenter);
      column->addWidget(caption);
      row->addLayout(column, 1);
    }
    row->addSpacing(16);
    auto* side = new QVBoxLayout;
    // The stretch drops Reset to the bottom of its column.
    side->addStretch(1);
    if (QWidget* reset = add(side, "SpBtnReset", in)) reset->setFixedHeight(kToolSize);
    row->addLayout(side);
  }

  void arrange_burner(QWidget* burner) {
    const std::string in = "PanelBurner";
    auto* column = box_of(burner, Qt::Vertical, 8);
    auto* body = new QHBoxLayout;
    body->setSpacing(12);

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(caption_label(QStringLiteral("BURN LIST"), burner));
    add(left, "LBoxBurnList", in, 1);
    auto* list_buttons = new QHBoxLayout;
    // The list buttons are 30 px text buttons; the stretch after them keeps the group
    // left-aligned.
    button_group(list_buttons, "PanelISOBtns", {"SpBtnAddFiles", "SpBtnBurnCloseFile", "SpBtnClear", "SpBtnBuildISO"},
                 in, 30, "text");
    list_buttons->addStretch(1);
    left->addLayout(list_buttons);
    // Stretch 5 against the status side's 6 gives the burn list 5/11 of the width.
    body->addLayout(left, 5);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(caption_label(QStringLiteral("STATUS"), burner));
    if (QWidget* messages = add(right, "LBoxMessages", in, 1)) set_role(messages, "messages");
    auto* status = new QHBoxLayout;
    if (QWidget* executed = add(status, "PanelExecuted", in, 1)) set_role(executed, "status");
    if (QWidget* speed = add(status, "PanelSpeed", in, 1)) set_role(speed, "status");
    right->addLayout(status);
    auto* bars = new QGridLayout;
    bars->setHorizontalSpacing(8);
    bars->setVerticalSpacing(4);
    int bar_row = 0;
    // Each bar gets a caption in a grid row; bar_row advances only for a placed bar, so a missing
    // bar leaves no empty row.
    for (const auto& [name, caption] : {std::pair{"ProgressBurner", "Progress"}, std::pair{"ProgressCachePos", "Cache"},
                                        std::pair{"ProgressDevBuffPos", "Drive buffer"}}) {
      QWidget* bar = layout_.take(name, in);
      if (bar == nullptr) continue;
      bar->setFixedHeight(8);
      auto* label = new QLabel(QString::fromLatin1(caption), burner);
      label->setProperty("role", QStringLiteral("bar-caption"));
      bars->addWidget(label, bar_row, 0);
      bars->addWidget(bar, bar_row, 1);
      ++bar_row;
    }
    right->addLayout(bars);
    body->addLayout(right, 6);
    column->addLayout(body, 1);

    auto* commands = new QHBoxLayout;
    commands->setSpacing(6);
    button_group(commands, "PanelBurnBtns", {"SpBtnBurn", "SpBtnBurnISO", "SpBtnInfo", "SpBtnTestWrt", "SpBtnVerify"},
                 in, 30, "text");
    commands->addSpacing(10);
    button_group(commands, "PanelEraseBtns", {"SpBtnQuickErase", "SpBtnFullErase"}, in, 30, "text");
    commands->addSpacing(10);
    button_group(commands, "PanelEjectBtns", {"SpBtnOpenDrive", "SpBtnCloseDrive"}, in, 30, "text");
    // The stretch sets Abort apart at the right end.
    commands->addStretch(1);
    button_group(commands, "PanelAbort", {"SpBtnAbortBurn"}, in, 30, "text");
    column->addLayout(commands);
  }

  void arrange_lyrics(QWidget* lyrics) {
    const std::string in = "PanelKar";
    auto* row = box_of(lyrics, Qt::Horizontal, 12);
    row->setContentsMargins(12, 10, 12, 10);
    add(row, "MemoKar", in, 1);
    auto* side = new QVBoxLayout;
    side->setSpacing(8);
    side->addWidget(caption_label(QStringLiteral("LYRICS"), lyrics));
    auto* tools = new QHBoxLayout;
    if (QWidget* save = add(tools, "SpBtnSaveATxt", in)) save->setFixedHeight(kToolSize);
    add(tools, "ColorBoxATxt", in, 1);
    add(tools, "ComboBoxATxt", in);
    side->addLayout(tools);
    // With a PanelSync frame, each child of that panel is added in model order; without it, only
    // TrackBarASync is placed.
    if (QWidget* sync = layout_.take("PanelSync", in)) {
      side->addWidget(sync);
      auto* sync_column = box_of(sync, Qt::Vertical, 4);
      if (forms::Control* panel = layout_.control("PanelSync")) {
        for (forms::Control* child : panel->Children()) add(sync_column, child->Name(), "PanelSync");
      }
    } else {
      add(side, "TrackBarASync", in);
    }
    side->addStretch(1);
    // A fixed 280 px side column lets the lyrics memo take all the remaining width.
    auto* side_frame = new QWidget(lyrics);
    side_frame->setFixedWidth(280);
    side_frame->setLayout(side);
    row->addWidget(side_frame);
  }

  FormLayout& layout_;
};

}  // namespace

// The arrangement object exists only for this call and holds a reference to `layout`.
void arrange_player_form(FormLayout& layout, QBoxLayout* top) { PlayerArrangement(layout).arrange(top); }

}  // namespace sorvin::ui
