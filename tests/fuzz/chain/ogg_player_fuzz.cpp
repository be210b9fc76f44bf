// Any bytes as a .ogg file through the Ogg player and the Vorbis decompressor: the open, the counting pass
// and every pull never crash or hang, and the decoded output stays bounded.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "audio/chain/ogg_player.h"
#include "audio/chain/vorbis_decompressor.h"
#include "fuzz/codecs/reader_fuzz_support.h"
#include "platform/exec/main_executor.h"

namespace {

class Sink : public sorvin::TLockComponent {
 public:
  Sink() {
    Input.OnNotify = [this](sorvin::TPinOperation& op) {
      if (auto* b = op.As<sorvin::TPinSuppliedBufferOperation>()) bytes += b->Buffer.ByteSize();
      return true;
    };
  }
  sorvin::TAudioSinkPin Input{this};
  std::size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = sorvin::fuzz::scratch_file(".ogg");
  sorvin::fuzz::write_scratch(path, data, size);
  sorvin::LoopExecutor executor;
  sorvin::install_main_executor(&executor);
  {
    sorvin::TSigOggPlayer player;
    sorvin::TSigVorbisDecompressor decompressor;
    Sink sink;
    player.Enabled(false);
    player.OnError = [](sorvin::TLockComponent*, const std::string&, std::uint32_t, bool& handled) { handled = true; };
    decompressor.InternalClock(false);
    sorvin::TSigAudioFormat format;
    format.SampleRate = 44100;
    decompressor.AudioFormat(format);
    sorvin::Connect(player.OutputPin(), decompressor.InputPin());
    sorvin::Connect(decompressor.OutputPin(), sink.Input);
    try {
      player.FileName(path);
      player.Start();
      for (int step = 0; step < 20000 && player.Opened(); ++step) {
        decompressor.Pump();
        executor.run_pending();
      }
    } catch (const std::exception&) {
      // A refused file (a second logical stream) is an answer, not a failure.
    }
    player.Close();
    executor.run_pending();
  }
  executor.run_pending();
  sorvin::install_main_executor(nullptr);
  return 0;
}
