// file_dialogs.h: the open and save dialogs of the program: Qt's own file dialog (the same on every desktop)
// with the filters, filter index, multi-select and proposed name of the model's dialog, and, for an open
// dialog whose current filter admits "*.cda", a side list of the audio-CD tracks of the optical drives.
// Picking tracks there returns them as "X:\TrackNN.cda" entries, the names the handlers expect.
// GUI thread only; run_file_dialog is modal (nested event loop, timers keep ticking).
#pragma once

#include "platform/forms/dialogs.h"

#include <QWidget>

#include <string>
#include <vector>

namespace sorvin::ui {

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  std::string title;
  std::vector<forms::FileFilter> filters;
  int filter_index = 1;      // 1-based; out of range selects the first filter
  std::string file_name;     // proposed name (may include a folder)
  std::string initial_dir;
  std::string default_ext;   // without the dot; added by the save dialog to a name without one
  bool multi_select = false;
  bool overwrite_prompt = false;
  std::vector<std::string> cd_tracks;  // "X:\TrackNN.cda" entries in drive, then track order
};

struct FileDialogResult {
  bool accepted = false;
  std::vector<std::string> files;  // in the order chosen; the first is the dialog's file name
  int filter_index = 1;            // 1-based index of the filter in use when the dialog closed
};

FileDialogResult run_file_dialog(QWidget* parent, const FileDialogRequest& request);

// The Qt name filter of a model filter: "AudioFiles (*.wav *.flac)".
QString qt_name_filter(const forms::FileFilter& filter);

}  // namespace sorvin::ui
