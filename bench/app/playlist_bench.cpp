// Loading a playlist of 1,000 / 10,000 / 50,000 entries the way the window does: the ".slist" file read
// and checked, its rows made, and each entry appended to the four lists of the playlist, the shown one
// drawn by the Qt view's list widget. The time per entry must stay flat (the complexity line reports it).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/file_lines.h"
#include "platform/forms/list_controls.h"
#include "platform/text/string_list.h"
#include "ui/qt/binding_set.h"
#include "ui/qt/control_widgets.h"

namespace {

using sorvin::StringList;
using sorvin::forms::ListBox;

std::string playlist_of(int entries) {
  const std::string file = std::filesystem::temp_directory_path().string() + "/sorvin-playlist-bench-" +
                           std::to_string(::getpid()) + "-" + std::to_string(entries) + ".slist";
  StringList lines;
  for (int i = 0; i < entries; ++i) lines.Add("/home/user/Music/Album " + std::to_string(i / 12) + "/" +
                                              std::to_string(i % 12 + 1) + " - Song " + std::to_string(i) + ".wav");
  for (int i = 0; i < entries; ++i) lines.Add("None");
  lines.SaveToFile(file);
  return file;
}

void BM_LoadPlaylist(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string file = playlist_of(entries);
  for (auto _ : state) {
    QWidget window;
    sorvin::ui::BindingSet bindings;
    ListBox files("LBoxFiles", nullptr), paths("LBoxShortCut", nullptr), drives("LBoxCDdrive", nullptr),
        tracks("LBoxCDTracknr", nullptr);
    sorvin::ui::create_control_widget(files, &window, bindings);
    StringList lines;
    lines.LoadFromFile(file, sorvin::app::kPlaylistFileLimits);
    if (!sorvin::app::valid_playlist_lines(lines.lines())) state.SkipWithError("the playlist is refused");
    for (sorvin::app::PlaylistRow& row : sorvin::app::playlist_rows(lines.lines())) {
      paths.Add(std::move(row.path));
      drives.Add(std::move(row.drive));
      tracks.Add(std::move(row.track));
      files.Add(std::move(row.display));
    }
    benchmark::DoNotOptimize(files.Count());
  }
  std::filesystem::remove(file);
  state.SetComplexityN(entries);
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadPlaylist)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
