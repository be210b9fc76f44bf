// sorvin-drive: a command-line look at the optical drives through the program's own components.
//   sorvin-drive list           one line per drive in registry order: index, letter, physical|virtual,
//                               and the burning engine's device name
//   sorvin-drive info INDEX     what the engine reads of the drive and its disc (file_system: whether the
//                               last session holds a whole file system)
//   sorvin-drive tracks INDEX   the CD component's tracks: number, first sector, length in sectors, audio|data
//   sorvin-drive erase | verify | read INDEX ...   the disc jobs (disc_jobs.cpp)
// Virtual drives are the sub-folders of $SORVIN_VIRTUAL_DRIVES. Exit status 0 on success, 1 with a one-line
// message on standard error otherwise.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "audio/pipeline/audio_exception.h"
#include "audio/cd/cd_player.h"
#include "burner/engine/disc_burner.h"
#include "disc_jobs.h"
#include "medium_names.h"
#include "platform/drives/cd_audio_disc.h"
#include "platform/drives/drive_registry.h"

namespace {

using sorvin::burner::TDiscBurner;

int usage() {
  std::cerr << "usage: sorvin-drive list | info INDEX | tracks INDEX | erase INDEX [--full] | verify INDEX "
               "[--no-joliet] [--udf] [--multisession] PATH... | read INDEX OUT.iso\n";
  return 1;
}

bool parse_index(const std::string& text, std::size_t count, std::uint8_t& index) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || static_cast<std::size_t>(value) >= count) {
    std::cerr << "sorvin-drive: no drive with index " << text << " (" << count << " drives)\n";
    return false;
  }
  index = static_cast<std::uint8_t>(value);
  return true;
}

int list(TDiscBurner& burner) {
  auto& registry = sorvin::drives::drive_registry();
  for (std::uint16_t i = 0; i < burner.DeviceCount(); ++i) {
    const auto& drive = registry.drive(i);
    std::cout << i << ' ' << drive.letter << ' '
              << (drive.kind == sorvin::drives::DriveKind::Physical ? "physical" : "virtual") << ' '
              << burner.GetDeviceName(static_cast<std::uint8_t>(i)) << '\n';
  }
  return 0;
}

// The file system of the disc's last session: none (no session), complete, incomplete (a burn that failed or
// was stopped left it), missing (no volume descriptor), unknown (the session cannot be read).
const char* last_session_file_system(TDiscBurner& burner) {
  using sorvin::burner::SessionFileSystem;
  const std::int32_t sessions = burner.SessionsOnDisc();
  if (sessions <= 0) return "none";
  switch (burner.CheckSessionFileSystem(static_cast<std::uint32_t>(sessions)).state) {
    case SessionFileSystem::Complete: return "complete";
    case SessionFileSystem::Incomplete: return "incomplete";
    case SessionFileSystem::Missing: return "missing";
    case SessionFileSystem::Unknown: break;
  }
  return "unknown";
}

int info(TDiscBurner& burner, std::uint8_t index) {
  if (!burner.SelectDevice(index)) {
    // A virtual drive whose cue sheet is wrong cannot be opened at all; the sheet's reader says why.
    const std::string problem =
        sorvin::drives::CdAudioDisc::cue_sheet_problem(sorvin::drives::drive_registry().cd_audio_source(index));
    std::cerr << "sorvin-drive: drive " << int{index} << " does not answer: "
              << (problem.empty() ? burner.ErrorString() : problem) << '\n';
    return 1;
  }
  std::cout << "medium=" << sorvin::tools::medium_name(burner.DiscIs()) << '\n';
  std::cout << "sessions=" << burner.SessionsOnDisc() << '\n';
  std::cout << "interrupted=" << (burner.LastSessionInterrupted() ? 1 : 0) << '\n';
  std::cout << "file_system=" << last_session_file_system(burner) << '\n';
  std::cout << "writable=" << (burner.Writable() ? 1 : 0) << '\n';
  std::cout << "erasable=" << (burner.Erasable() ? 1 : 0) << '\n';
  std::cout << "free_blocks=" << burner.FreeBlocksOnDisc() << '\n';
  std::cout << "burner=" << (burner.DeviceIsBurner() ? 1 : 0) << '\n';
  std::cout << "device_max_read_speed=" << burner.DeviceMaxReadSpeed() << '\n';
  std::cout << "device_max_write_speed=" << burner.DeviceMaxWriteSpeed() << '\n';
  std::cout << "max_write_speed=" << burner.MaxWriteSpeed() << '\n';
  std::cout << "write_speed=" << burner.WriteSpeed() << '\n';
  std::cout << "read_speed=" << burner.ReadSpeed() << '\n';
  for (const auto& [id, name] : sorvin::tools::capability_names())
    std::cout << "can." << name << '=' << (burner.DeviceCan(id) ? 1 : 0) << '\n';
  sorvin::tools::print_session_lines(burner);
  return 0;
}

int tracks(std::uint8_t index) {
  sorvin::TCDPlayer player;
  player.CurrentDrive(index);
  const int count = player.TracksCount();
  if (count <= 0) {
    const std::string problem =
        sorvin::drives::CdAudioDisc::cue_sheet_problem(sorvin::drives::drive_registry().cd_audio_source(index));
    std::cerr << "sorvin-drive: no audio disc in drive " << int{index} << (problem.empty() ? "" : ": " + problem)
              << '\n';
    return 1;
  }
  for (int t = 1; t <= count; ++t) {
    const auto track = player.Tracks(t);
    std::cout << t << ' ' << sorvin::MSF2Frames(player.GetTrackStart(t)) << ' ' << sorvin::MSF2Frames(track.TrackLength)
              << ' ' << (track.TrackType == sorvin::TTrackType::ttAudio ? "audio" : "data") << '\n';
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  try {
    if ((command == "erase" || command == "verify") && argc >= 3) {
      // These run their own engine, with a window for its done events.
      std::uint8_t index = 0;
      if (!parse_index(argv[2], sorvin::drives::drive_registry().count(), index)) return 1;
      const std::vector<std::string> rest(argv + 3, argv + argc);
      return command == "erase" ? sorvin::tools::erase_command(index, rest) : sorvin::tools::verify_command(index, rest);
    }
    TDiscBurner burner(nullptr);
    burner.InitializeASPI(false, "", "");
    if (command == "list" && argc == 2) return list(burner);
    std::uint8_t index = 0;
    if (argc < 3) return usage();
    if (!parse_index(argv[2], burner.DeviceCount(), index)) return 1;
    const std::vector<std::string> rest(argv + 3, argv + argc);
    if (command == "read") return sorvin::tools::read_command(burner, index, rest);
    if (argc != 3) return usage();
    if (command == "info") return info(burner, index);
    if (command == "tracks") return tracks(index);
    return usage();
  } catch (const std::exception& e) {
    std::cerr << "sorvin-drive: " << e.what() << '\n';
    return 1;
  }
}
