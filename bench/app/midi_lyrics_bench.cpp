// Loading the lyrics of a karaoke file the way the window does: the MIDI library loads the file named in its
// hand-over file, the window takes its rows one by one into the lyrics memo, and the Qt view lays the memo
// out. Songs of one lyric event of 1 MiB (one emoji in every 400 bytes) and of 40,000 one-letter syllables
// without a row break: each must load well under a second, and the time must grow with the lyric's length,
// not its square (the complexity line of the 1 MiB rows reports it).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/forms/text_controls.h"
#include "platform/midi/midi_library.h"
#include "ui/qt/binding_set.h"
#include "ui/qt/control_widgets.h"

namespace {

namespace fs = std::filesystem;

std::string vlq(uint32_t value) {
  std::string bytes(1, static_cast<char>(value & 0x7F));
  while (value >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  return bytes;
}

// A format-0 file: one note, then each syllable as a lyric event 10 ticks after the one before.
std::string song_of(const std::vector<std::string>& syllables) {
  std::string track = std::string("\x00\x90\x3C\x64", 4);
  for (const std::string& syllable : syllables)
    track += vlq(10) + "\xFF\x05" + vlq(static_cast<uint32_t>(syllable.size())) + syllable;
  track += std::string("\x60\x80\x3C\x00\x00\xFF\x2F\x00", 8);
  std::string file = std::string("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14) + "MTrk";
  const auto length = static_cast<uint32_t>(track.size());
  for (int shift : {24, 16, 8, 0}) file += static_cast<char>((length >> shift) & 0xFF);
  return file + track;
}

class Song {
 public:
  explicit Song(const std::vector<std::string>& syllables) {
    dir_ = fs::temp_directory_path() / ("sorvin-lyrics-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "song.kar", std::ios::binary) << song_of(syllables);
    std::ofstream(path_file(), std::ios::binary) << (dir_ / "song.kar").string() << "\r\n";
  }
  ~Song() { fs::remove_all(dir_); }
  std::string path_file() const { return (dir_ / "SorvinM4MidiFile.txt").string(); }

 private:
  fs::path dir_;
};

void load_lyrics(benchmark::State& state, const std::vector<std::string>& syllables) {
  const Song song(syllables);
  auto library = sorvin::midi::make_fluid_midi_library(song.path_file());
  library->CreateForm();
  library->LoadMidiFile();  // the synthesizer and its sound font are made once, at the first song
  for (auto _ : state) {
    QWidget window;
    sorvin::ui::BindingSet bindings;
    sorvin::forms::Memo memo("MemoKar", nullptr);
    sorvin::ui::create_control_widget(memo, &window, bindings);
    window.resize(400, 300);
    window.show();
    library->LoadMidiFile();
    if (library->Executed() != sorvin::midi::kMidiLoadedText) state.SkipWithError(library->failure_reason().c_str());
    std::vector<std::string> rows;
    for (int32_t i = 0; i < library->GetRows(); ++i) {
      library->GetLyricsRow();
      rows.push_back(library->SendRowText());
    }
    memo.SetLines(std::move(rows));
    QApplication::processEvents();  // laid out and drawn
    benchmark::DoNotOptimize(memo.TextLength());
  }
  state.SetComplexityN(static_cast<int64_t>(state.range(0)));
}

void BM_OneLongLyric(benchmark::State& state) {
  std::string lyric;
  while (lyric.size() < static_cast<std::size_t>(state.range(0)))
    lyric += lyric.size() % 400 == 0 ? "\xF0\x9F\x8E\xB5" : "abcd";
  load_lyrics(state, {lyric});
}
BENCHMARK(BM_OneLongLyric)->Arg(128 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Complexity();

void BM_OneLetterSyllables(benchmark::State& state) {
  std::vector<std::string> syllables;
  for (int64_t i = 0; i < state.range(0); ++i) syllables.emplace_back(1, static_cast<char>('a' + i % 26));
  load_lyrics(state, syllables);
}
BENCHMARK(BM_OneLetterSyllables)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
