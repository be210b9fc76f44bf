/*
 * Runs a modal open or save dialog built from a FileDialogRequest. It embeds Qt's non-native file
 * dialog in a frame and, when opening with CD tracks supplied, adds a side list of those tracks.
 * That list is visible only while the selected filter includes *.cda. Either the chooser's own
 * accept or the track list's Open fills the result, and finish records it once and closes the
 * frame. run_file_dialog runs the frame with exec and returns files only when accepted, along with
 * the chosen filter counted from 1.
 */
#include "ui/qt/file_dialogs.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace sorvin::ui {
namespace {

// Keeps empty parts, so "a;;b" gives three parts and "" gives one empty part. Callers skip or
// ignore them.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

// Compares whole patterns without regard to case: "*.CDA" counts, but "*.cda*" does not.
bool admits_cd_tracks(const forms::FileFilter& filter) {
  for (const std::string& pattern : split(filter.patterns, ';')) {
    std::string lower = pattern;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "*.cda") return true;
  }
  return false;
}

// Item role holding a track's entry string. Header rows lack it, which is how they are told apart
// from tracks.
constexpr int kEntryRole = Qt::UserRole + 1;

// The dialog frame: Qt's file dialog embedded as a widget, with the CD track list beside it.
class SorvinFileDialog final : public QDialog {
 public:
  SorvinFileDialog(QWidget* parent, const FileDialogRequest& request) : QDialog(parent), request_(request) {
    setObjectName(QStringLiteral("SorvinFileDialog"));
    // An empty title becomes "Open" or "Save As", depending on the kind.
    setWindowTitle(QString::fromStdString(request.title.empty()
                                              ? (request.kind == FileDialogKind::Open ? "Open" : "Save As")
                                              : request.title));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    files_ = new QFileDialog(this);
    files_->setObjectName(QStringLiteral("SorvinFileChooser"));
    // The Qt::Widget flag makes the chooser a child widget inside this frame instead of a window
    // of its own.
    files_->setWindowFlags(Qt::Widget);
    files_->setOption(QFileDialog::DontUseNativeDialog);
    // Most handlers ask their own replace question; only a dialog that asks for it confirms here.
    files_->setOption(QFileDialog::DontConfirmOverwrite, !request.overwrite_prompt);
    if (request.kind == FileDialogKind::Open) {
      files_->setAcceptMode(QFileDialog::AcceptOpen);
      files_->setFileMode(request.multi_select ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    } else {
      files_->setAcceptMode(QFileDialog::AcceptSave);
      files_->setFileMode(QFileDialog::AnyFile);
      if (!request.default_ext.empty()) files_->setDefaultSuffix(QString::fromStdString(request.default_ext));
    }
    for (const forms::FileFilter& filter : request.filters) name_filters_ << qt_name_filter(filter);
    if (!name_filters_.isEmpty()) {
      files_->setNameFilters(name_filters_);
      // filter_index counts from 1. A value of 0 or one past the list selects the first filter;
      // for example, 3 with two filters picks the first.
      const int index = request.filter_index >= 1 && request.filter_index <= name_filters_.size()
                            ? request.filter_index - 1
                            : 0;
      files_->selectNameFilter(name_filters_[index]);
    }
    QString folder = QString::fromStdString(request.initial_dir);
    // A missing or empty starting folder falls back to the home folder.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    files_->setDirectory(folder);
    if (!request.file_name.empty()) files_->selectFile(QString::fromStdString(request.file_name));
    layout->addWidget(files_, 1);

    if (request.kind == FileDialogKind::Open && !request.cd_tracks.empty()) build_cd_panel(layout);

    // The embedded chooser sends filesSelected on Open or Save and rejected on Cancel, and both
    // end the outer frame through finish.
    connect(files_, &QFileDialog::filesSelected, this, [this](const QStringList& chosen) {
      for (const QString& file : chosen) result_.files.push_back(file.toStdString());
      finish(true);
    });
    connect(files_, &QFileDialog::rejected, this, [this] { finish(false); });
    connect(files_, &QFileDialog::filterSelected, this, [this](const QString&) { update_cd_panel(); });
    update_cd_panel();
    resize(request.cd_tracks.empty() ? QSize(760, 480) : QSize(960, 480));
  }

  FileDialogResult result() const { return result_; }

 private:
  void build_cd_panel(QHBoxLayout* layout) {
    cd_panel_ = new QWidget(this);
    cd_panel_->setObjectName(QStringLiteral("CdTrackPanel"));
    auto* column = new QVBoxLayout(cd_panel_);
    column->addWidget(new QLabel(QStringLiteral("Audio CD tracks"), cd_panel_));
    cd_tracks_ = new QListWidget(cd_panel_);
    cd_tracks_->setObjectName(QStringLiteral("CdTrackList"));
    cd_tracks_->setSelectionMode(request_.multi_select ? QAbstractItemView::ExtendedSelection
                                                       : QAbstractItemView::SingleSelection);
    // Entries are grouped under one header per drive letter, taken from each entry's first
    // character. A header is added whenever that character changes, so entries must arrive grouped
    // by drive to get one header each. Headers are enabled but not selectable.
    char drive = 0;
    for (const std::string& entry : request_.cd_tracks) {
      if (entry.empty()) continue;
      if (entry[0] != drive) {
        drive = entry[0];
        auto* header = new QListWidgetItem(QStringLiteral("Audio CD (%1:)").arg(QChar(drive)), cd_tracks_);
        header->setFlags(Qt::ItemIsEnabled);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
      }
      auto* item = new QListWidgetItem(QStringLiteral("    ") + QString::fromStdString(entry), cd_tracks_);
      item->setData(kEntryRole, QString::fromStdString(entry));
    }
    column->addWidget(cd_tracks_, 1);
    auto* open = new QPushButton(QStringLiteral("Open tracks"), cd_panel_);
    open->setObjectName(QStringLiteral("CdTrackOpen"));
    open->setEnabled(false);
    column->addWidget(open);
    connect(cd_tracks_, &QListWidget::itemSelectionChanged, open,
            [this, open] { open->setEnabled(!cd_tracks_->selectedItems().isEmpty()); });
    connect(cd_tracks_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
      if (item->data(kEntryRole).isValid()) accept_cd_tracks();
    });
    connect(open, &QPushButton::clicked, this, [this] { accept_cd_tracks(); });
    cd_panel_->setFixedWidth(220);
    layout->addWidget(cd_panel_);
  }

  int current_filter_index() const {
    const int index = static_cast<int>(name_filters_.indexOf(files_->selectedNameFilter()));
    // Returns the 1-based index of the selected filter, or 1 if the chooser reports a filter that
    // is not in the list.
    return index < 0 ? 1 : index + 1;
  }

  void update_cd_panel() {
    if (cd_panel_ == nullptr) return;
    const int index = current_filter_index() - 1;
    // The filter index is bounds-checked against the request's filters before it is used.
    const bool admits = index >= 0 && index < static_cast<int>(request_.filters.size()) &&
                        admits_cd_tracks(request_.filters[index]);
    cd_panel_->setVisible(admits);
  }

  void accept_cd_tracks() {
    // Rows in list order, which is drive then track order, as the shell lists a CD folder.
    for (int row = 0; row < cd_tracks_->count(); ++row) {
      const QListWidgetItem* item = cd_tracks_->item(row);
      if (item->isSelected() && item->data(kEntryRole).isValid()) {
        result_.files.push_back(item->data(kEntryRole).toString().toStdString());
      }
    }
    // If only headers are selected, no file is collected and the dialog stays open.
    if (!result_.files.empty()) finish(true);
  }

  void finish(bool accepted) {
    // The first call wins, so later signals from the chooser or the track list cannot overwrite
    // the result. Acceptance also needs at least one file.
    if (done_) return;
    done_ = true;
    result_.accepted = accepted && !result_.files.empty();
    result_.filter_index = current_filter_index();
    if (result_.accepted) accept(); else reject();
  }

  FileDialogRequest request_;
  QFileDialog* files_ = nullptr;
  QStringList name_filters_;
  QWidget* cd_panel_ = nullptr;
  QListWidget* cd_tracks_ = nullptr;
  FileDialogResult result_;
  bool done_ = false;
};

}  // namespace

// Builds Qt's filter text: name "Audio" with patterns "*.mp3;*.wav" gives "Audio (*.mp3 *.wav)".
// Empty patterns are dropped, and if none remain the pattern is "*".
QString qt_name_filter(const forms::FileFilter& filter) {
  QStringList patterns;
  for (const std::string& pattern : split(filter.patterns, ';')) {
    if (!pattern.empty()) patterns << QString::fromStdString(pattern);
  }
  if (patterns.isEmpty()) patterns << QStringLiteral("*");
  return QString::fromStdString(filter.name) + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
}

FileDialogResult run_file_dialog(QWidget* parent, const FileDialogRequest& request) {
  SorvinFileDialog dialog(parent, request);
  dialog.exec();
  FileDialogResult result = dialog.result();
  // Files are dropped unless the dialog was accepted, so a rejected result always has an empty
  // list.
  if (!result.accepted) result.files.clear();
  return result;
}

}  // namespace sorvin::ui
