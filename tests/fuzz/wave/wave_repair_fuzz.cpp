// Fuzz target: the mend of a WAV file a killed writer left (repair_wave_sizes), on a file of the input's
// bytes, with the chunks a killed append kept taken from the input's end (its last byte says how many).
// Nothing may crash, hang, or read or allocate beyond what the input holds; a mended file stays a file
// the mend leaves as it is.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "audio/pipeline/audio_exception.h"
#include "audio/wave/wave_repair.h"

namespace {

// The file each input is written into, removed when the process ends.
struct ScratchFile {
  ScratchFile() {
    char name[] = "/tmp/sorvin-wave-repair-fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    path = name;
  }
  ~ScratchFile() { ::unlink(path.c_str()); }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvin;
  const std::size_t kept = size == 0 ? 0 : std::min<std::size_t>(data[size - 1], size - 1);
  const std::string file(reinterpret_cast<const char*>(data), size - (size == 0 ? 0 : 1) - kept);
  const std::string chunks(reinterpret_cast<const char*>(data) + file.size(), kept);
  static const ScratchFile scratch;
  const std::string& path = scratch.path;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
  try {
    const WaveRepair first = repair_wave_sizes(path, chunks);
    if (first.is_wave && repair_wave_sizes(path, chunks).changed) std::abort();  // mended once
  } catch (const EAudioException&) {
    // A file the stream cannot open or write
  }
  return 0;
}
