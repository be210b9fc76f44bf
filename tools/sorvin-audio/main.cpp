// sorvin-audio: the program's sound layer and CD-track output from the command line.
//   sorvin-audio devices
//       one line per device: "play N NAME", then "ds N NAME" (the CD-track output's list), "record N NAME"
//       and "midi N NAME", N from 0
//   sorvin-audio play-cd 'X:\TrackNN.cda' [--device N] [--volume V] [--latency MS] [--speed F]
//       plays the track to its end through TDSAudioOut fed by TCDIn (N in the "ds" list, default 0; V in
//       hundredths of a dB; latency default 600 ms, calibrated as in the window), then prints underruns=N and
//       latency=MS
// Exit status 0 at the end; otherwise the component's message on standard error and status 1.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "audio/cd/ds_audio_out.h"
#include "cd_track_input.h"
#include "midi_commands.h"
#include "platform/audio/sound_system.h"
#include "platform/exec/main_executor.h"

namespace {

using namespace sorvin;

int usage() {
  std::cerr << "usage: sorvin-audio devices\n"
               "       sorvin-audio play-cd 'X:\\TrackNN.cda' [--device N] [--volume V] [--latency MS] [--speed F]\n"
               "       sorvin-audio midi FILE [--no-play]\n";
  return 1;
}

std::optional<long> parse_long(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') return std::nullopt;
  return value;
}

int devices() {
  audio::SoundSystem& sound = audio::sound_system();
  const auto play = sound.playback_devices();
  for (std::size_t i = 0; i < play.size(); ++i) std::cout << "play " << i << ' ' << play[i].name << '\n';
  TDSAudioOut out;
  for (int i = 0; i < out.DeviceCount(); ++i) std::cout << "ds " << i << ' ' << out.GetDeviceName(i) << '\n';
  const auto record = sound.capture_devices();
  for (std::size_t i = 0; i < record.size(); ++i) std::cout << "record " << i << ' ' << record[i].name << '\n';
  tools::print_midi_devices(std::cout);
  return 0;
}

int play_cd(const std::vector<std::string>& args) {
  if (args.empty() || !pipe::is_cd_track_name(args[0])) return usage();
  long device = 0, volume = 0, latency = 600;
  double speed = 1.0;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    const std::string& option = args[i];
    const std::string& value = args[i + 1];
    if (option == "--speed") {
      char* end = nullptr;
      speed = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || speed <= 0) return usage();
      continue;
    }
    const auto number = parse_long(value);
    if (!number) return usage();
    if (option == "--device") device = *number;
    else if (option == "--volume") volume = *number;
    else if (option == "--latency" && *number > 0) latency = *number;
    else return usage();
  }
  auto input = pipe::open_cd_track(args[0], std::cerr);
  if (!input) return 1;

  LoopExecutor executor;
  install_main_executor(&executor);
  int status = 0;
  {
    TDSAudioOut out;
    out.SetDeviceNumber(static_cast<std::int32_t>(device));
    out.Calibrate(true);
    out.SetLatency(static_cast<std::uint32_t>(latency));
    out.SpeedFactor(static_cast<float>(speed));
    out.SetVolume(static_cast<std::int32_t>(volume));
    bool done = false;
    out.SetOnDone([&](TAudioOutput&) { done = true; });
    out.SetInput(input.get());
    // The track's length at the speed, plus the ring and a margin: a bound, not a pace. Read before the
    // run: the reader belongs to the worker from then on.
    const auto limit = std::chrono::seconds(static_cast<long>(input->TotalTime() / speed) + 60);
    try {
      out.Run();
      if (!executor.run_until([&] { return done; }, limit)) {
        std::cerr << "sorvin-audio: the playback did not end in time\n";
        out.Stop(false);
        status = 1;
      } else if (!out.ExceptionMessage().empty()) {
        std::cerr << out.ExceptionMessage() << '\n';
        status = 1;
      } else {
        std::cout << "underruns=" << out.Underruns() << '\n' << "latency=" << out.Latency() << '\n';
      }
    } catch (const std::exception& error) {
      std::cerr << error.what() << '\n';
      status = 1;
    }
    out.SetInput(nullptr);
  }
  install_main_executor(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "devices" && args.empty()) return devices();
    if (command == "play-cd") return play_cd(args);
    if (command == "midi") return tools::midi_command(args, std::cout, std::cerr);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return usage();
}
