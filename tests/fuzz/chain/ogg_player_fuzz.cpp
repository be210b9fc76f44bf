// Any bytes as a .ogg file through the Ogg player and the Vorbis decompressor: the open, the counting pass
// and every pull never crash or hang. One chain serves the whole run, file after file, as the window's does;
// the file lives in memory (see memory_file.h).
#include <cstddef>
#include <cstdint>
#include <exception>

#include "audio/chain/ogg_player.h"
#include "audio/chain/vorbis_decompressor.h"
#include "fuzz/memory_file.h"
#include "platform/exec/main_executor.h"

namespace {

class Sink : public sorvin::TLockComponent {
 public:
  Sink() {
    Input.OnNotify = [](sorvin::TPinOperation&) { return true; };
  }
  sorvin::TAudioSinkPin Input{this};
};

// The player and decoder of the window's Ogg route, clocked by hand. Made after the executor, so it goes
// first at the end of the run.
struct OggChain {
  explicit OggChain(sorvin::LoopExecutor& main_thread) : executor(main_thread) {
    sorvin::install_main_executor(&executor);
    player.Enabled(false);
    player.OnError = [](sorvin::TLockComponent*, const std::string&, std::uint32_t, bool& handled) { handled = true; };
    decompressor.InternalClock(false);
    sorvin::TSigAudioFormat format;
    format.SampleRate = 44100;
    decompressor.AudioFormat(format);
    sorvin::Connect(player.OutputPin(), decompressor.InputPin());
    sorvin::Connect(decompressor.OutputPin(), sink.Input);
  }
  sorvin::LoopExecutor& executor;
  sorvin::TSigOggPlayer player;
  sorvin::TSigVorbisDecompressor decompressor;
  Sink sink;
};

OggChain& chain() {
  static sorvin::LoopExecutor executor;
  static OggChain chain(executor);
  return chain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OggChain& c = chain();
  try {
    c.player.FileName(sorvin::fuzz::memory_file(data, size));
    c.player.Start();
    for (int step = 0; step < 20000 && c.player.Opened(); ++step) {
      c.decompressor.Pump();
      c.executor.run_pending();
    }
  } catch (const std::exception&) {
    // A refused file (a second logical stream) is an answer, not a failure.
  }
  c.player.Close();
  c.player.FileName("");
  c.executor.run_pending();
  return 0;
}
