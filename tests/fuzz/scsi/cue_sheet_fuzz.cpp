// The cue sheet of a virtual drive is a text file the user writes or an editor saves: the one reader of it
// must answer a layout or a CueSheetError for any bytes, and a layout it answers must hold together
// (tracks in order inside the image file, each of at least one sector).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/scsi/cue_sheet.h"

namespace {

// A folder with a small image file, made at the first input and removed at exit.
class ImageFolder {
 public:
  ImageFolder()
      : path_(std::filesystem::temp_directory_path() / ("sorvin-cue-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
    std::ofstream(path_ / "disc.bin", std::ios::binary) << std::string(2352 * 300, '\0');
  }
  ~ImageFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& image_folder() {
  static const ImageFolder folder;
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const sorvin::scsi::CueSheet sheet = sorvin::scsi::parse_cue_sheet(text, image_folder());
    if (sheet.tracks.empty()) __builtin_trap();
    std::uint32_t next = 0;
    for (const auto& track : sheet.tracks) {
      if (track.start_lba < next || track.length_sectors == 0) __builtin_trap();
      next = track.start_lba + track.length_sectors;
    }
    if (next != sheet.leadout_lba) __builtin_trap();
  } catch (const sorvin::scsi::CueSheetError&) {
  }
  return 0;
}
