#include "midi_commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/midi/midi_library.h"
#include "platform/text/string_list.h"

namespace sorvin::tools {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private folder for the MIDI path file, removed at the end.
class HandOverFolder {
 public:
  HandOverFolder() {
    std::string pattern = (fs::temp_directory_path() / "sorvin-audio-midi-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~HandOverFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  fs::path path_file() const { return path_ / "SorvinM4MidiFile.txt"; }

 private:
  fs::path path_;
};

// The window's length text for a MIDI song: the milliseconds as a time of day, "nn:ss".
std::string length_text(int32_t ms) {
  const int64_t seconds = ms < 0 ? 0 : ms / 1000;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace

void print_midi_devices(std::ostream& out) {
  HandOverFolder folder;
  auto library = midi::make_fluid_midi_library(folder.path_file().string());
  library->CreateForm();
  const int32_t last = library->GetNumDevs();
  library->ResetDevNr();
  for (int32_t i = 0; i <= last; ++i) out << "midi " << i << ' ' << library->GetDevName() << '\n';
  library->DestroyForm();
}

int midi_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--no-play")) {
    err << "usage: sorvin-audio midi FILE [--no-play]\n";
    return 1;
  }
  const bool play = args.size() == 1;
  HandOverFolder folder;
  StringList hand_over;
  hand_over.Add(fs::absolute(args[0]).string());
  hand_over.SaveToFile(folder.path_file().string());

  // As the window loads a song: a fresh player, device 0 chosen, the file handed over, 100 ms, the answer.
  auto library = midi::make_fluid_midi_library(folder.path_file().string());
  library->CreateForm();
  library->ResetDevNr();
  library->SetMPlayDev();
  library->ResetDevNr();
  library->LoadMidiFile();
  std::this_thread::sleep_for(101ms);
  if (library->Executed() != midi::kMidiLoadedText) {
    err << midi::kMidiErrorText << '\n' << library->failure_reason() << '\n';
    return 1;
  }
  const int32_t length = library->GetLength();
  out << "length=" << length_text(length) << '\n' << "length_ms=" << length << '\n';
  for (int32_t i = 0; i < library->GetRows(); ++i) {
    library->GetLyricsRow();
    out << "row=" << library->SendRowText() << '\n';
  }
  if (!play) return 0;

  library->PlayMidiFile();
  int32_t sung = 0;
  // Polled every 10 ms until the song has ended; bounded by its length and a margin.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(length) + 30s;
  for (;;) {
    const int32_t now_sung = library->PlayedLngd();
    const int32_t position = library->MPosition();
    if (now_sung != sung) {
      sung = now_sung;
      out << "sung=" << sung << " at=" << position << '\n' << std::flush;
    }
    if (position >= library->MPositionMax()) break;
    if (std::chrono::steady_clock::now() > limit) {
      err << "sorvin-audio: the song did not end in time\n";
      return 1;
    }
    std::this_thread::sleep_for(10ms);
  }
  library->StopMidiFile();
  library->DestroyForm();
  return 0;
}

}  // namespace sorvin::tools
