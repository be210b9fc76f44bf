/*
 * Implements vorbis-encode and vorbis-decode over the Ogg chain components, with ToolMainThread
 * running component posts and holding the first reported error. Encoding pushes WAV blocks from a
 * source pin through the Vorbis compressor, an optional rechunker and the Ogg logger, checking for
 * errors after each block. Decoding takes the stream's own format from the Ogg Vorbis reader, then
 * pumps packets from the Ogg player through an optional rechunker and the decompressor into a wave
 * logger until the player closes. Both print counts on out, or one error line on err.
 */
#include "vorbis_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "audio/chain/binary_rechunker.h"
#include "audio/chain/ogg_logger.h"
#include "audio/chain/ogg_player.h"
#include "audio/chain/vorbis_channel_order.h"
#include "audio/chain/vorbis_compressor.h"
#include "audio/chain/vorbis_decompressor.h"
#include "audio/chain/wave_logger.h"
#include "audio/codecs/vorbis_in.h"
#include "audio/wave/wave_in.h"
#include "band_options.h"
#include "chain_commands.h"
#include "platform/exec/handler_boundary.h"
#include "platform/exec/main_executor.h"
#include "platform/pack/pins.h"

namespace sorvin::chain_tool {
namespace {

// A main thread for the components' posts and thread errors; the first error shown fails the command.
class ToolMainThread {
 public:
  // The sink keeps only the first error; later ones are dropped.
  ToolMainThread() {
    install_main_executor(&executor_);
    set_error_sink([this](const std::string& text) {
      if (error_.empty()) error_ = text;
    });
  }
  ~ToolMainThread() {
    // Queued work runs before the sink and executor are removed.
    executor_.run_pending();
    set_error_sink({});
    install_main_executor(nullptr);
  }
  void run_pending() { executor_.run_pending(); }
  // Throws the first error shown so far.
  void check() {
    executor_.run_pending();
    // Queued posts run first, so errors they report are seen by this check.
    if (!error_.empty()) throw std::runtime_error(error_);
  }

 private:
  LoopExecutor executor_;
  std::string error_;
};

// The Ogg player's text for a file it cannot open, with the system's reason after it.
void require_openable(const std::string& file) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; the descriptor is closed at once, since only
  // the failure matters.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // errno is saved before the message is built, since building it may change errno.
    const int error = errno;
    throw std::runtime_error("Can't open file : " + file + " . " + std::strerror(error));
  }
  ::close(fd);
}

long long positive(const std::string& text, const char* what) {
  // Rejects 0 and negatives, so sizes and rates are at least 1.
  const long long value = parse_integer(text, what);
  if (value < 1) throw std::invalid_argument(std::string("invalid ") + what + ": " + text);
  return value;
}

}  // namespace

int run_vorbis_encode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    std::vector<std::string> files;
    double quality = 0.1;
    std::vector<std::pair<std::string, std::string>> comments;
    // serial -1 means none is forced; chunk 0 means no rechunker.
    long long serial = -1, buffer_frames = 1024, chunk = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const bool has_value = i + 1 < args.size();
      if (args[i] == "--quality" && has_value) {
        quality = parse_number(args[++i], "quality");
      } else if (args[i] == "--comment" && has_value) {
        const std::string item = args[++i];
        const auto equals = item.find('=');
        // equals == 0 rejects an empty name; the text may be empty, as in "TITLE=".
        if (equals == std::string::npos || equals == 0) throw std::invalid_argument("expected NAME=TEXT: " + item);
        comments.emplace_back(item.substr(0, equals), item.substr(equals + 1));
      } else if (args[i] == "--serial" && has_value) {
        serial = parse_integer(args[++i], "serial");
        // Range-checked here, before the cast to int below.
        if (serial < 0 || serial > 999999) throw std::invalid_argument("serial must be 0 to 999999: " + args[i]);
      } else if (args[i] == "--buffer" && has_value) {
        buffer_frames = positive(args[++i], "buffer size");
      } else if (args[i] == "--chunk" && has_value) {
        chunk = positive(args[++i], "chunk size");
      } else if (!args[i].empty() && args[i][0] == '-') {
        throw std::invalid_argument("unknown option " + args[i]);
      } else {
        files.push_back(args[i]);
      }
    }
    if (files.size() != 2) throw std::invalid_argument("usage: sorvin-chain vorbis-encode IN.wav OUT.ogg [options]");

    ToolMainThread main_thread;
    TWaveIn reader;
    reader.FileName(files[0]);
    if (!reader.Valid()) throw std::runtime_error("Invalid file format: " + files[0]);
    const TSigWaveFormatExtensible format = MakeWaveFormat(
        reader.SampleRate(), static_cast<std::uint16_t>(reader.BitsPerSample()), static_cast<std::uint16_t>(reader.Channels()));

    TAudioSourcePin source(nullptr);
    TSigVorbisCompressor compressor;
    TSigOggLogger logger;
    compressor.Quality(quality);
    for (const auto& [name, text] : comments) {
      TSigOggCommentItem& item = compressor.Comments().AddItem();
      item.Name(name);
      item.Text(text);
    }
    // Without --serial the logger chooses its own serial.
    if (serial >= 0) logger.ForcedSerial(static_cast<int>(serial));
    logger.FileName(files[1]);
    Connect(source, compressor.InputPin());
    std::unique_ptr<TSigBinaryRechunker> rechunker;
    // With --chunk the compressed stream passes through a rechunker of that size before the
    // logger; the unique_ptr keeps it alive and connected until the function returns.
    if (chunk > 0) {
      rechunker = std::make_unique<TSigBinaryRechunker>(static_cast<std::size_t>(chunk));
      Connect(compressor.OutputPin(), rechunker->InputPin());
      Connect(rechunker->OutputPin(), logger.InputPin());
    } else {
      Connect(compressor.OutputPin(), logger.InputPin());
    }

    reader.Init();
    source.StartWave(format);
    const std::size_t block = format.nBlockAlign;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(buffer_frames) * block);
    long long frames = 0;
    bool eof = false;
    while (!eof) {
      const std::uint32_t got = reader.FillBuffer(buffer.data(), static_cast<std::uint32_t>(buffer.size()), eof);
      if (got == 0) break;
      source.SendData(TSigAudioBuffer(TSigBufferFormat::FromWave(format), buffer.data(), got));
      frames += got / block;
      // An error posted by a component thread stops the loop after the block in which it surfaced.
      main_thread.check();
    }
    reader.Flush();
    // The window's end of an Ogg recording: the compressor disabled, the mixer stopped, the writer closed.
    compressor.Enabled(false);
    source.Stop();
    logger.Close();
    // A final check catches errors reported while closing.
    main_thread.check();
    out << "frames=" << frames << "\n";
    return 0;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return kExitFailure;
  }
}

int run_vorbis_decode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    std::vector<std::string> files;
    // rate and channels 0 mean the stream's own values are used.
    long long rate = 0, channels = 0, buffer_frames = 4096, chunk = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const bool has_value = i + 1 < args.size();
      if (args[i] == "--rate" && has_value) {
        rate = positive(args[++i], "rate");
      } else if (args[i] == "--channels" && has_value) {
        channels = positive(args[++i], "channel count");
        // At most 32 channels, the count passed to vorbis_speaker_mask below.
        if (channels > 32) throw std::invalid_argument("invalid channel count: " + args[i]);
      } else if (args[i] == "--buffer" && has_value) {
        buffer_frames = positive(args[++i], "buffer size");
      } else if (args[i] == "--chunk" && has_value) {
        chunk = positive(args[++i], "chunk size");
      } else if (!args[i].empty() && args[i][0] == '-') {
        throw std::invalid_argument("unknown option " + args[i]);
      } else {
        files.push_back(args[i]);
      }
    }
    if (files.size() != 2) throw std::invalid_argument("usage: sorvin-chain vorbis-decode IN.ogg OUT.wav [options]");

    // Checked first so an unopenable file fails with the system's reason rather than a format
    // message.
    require_openable(files[0]);
    {  // The stream's own format, from the Ogg Vorbis reader.
      TVorbisIn reader;
      reader.FileName(files[0]);
      if (!reader.Valid()) throw std::runtime_error("Invalid file format: " + files[0]);
      // Only values not given on the command line come from the stream.
      if (rate == 0) rate = reader.SampleRate();
      if (channels == 0) channels = reader.Channels();
    }
    TSigAudioFormat format;
    format.SampleRate = static_cast<std::uint32_t>(rate);
    format.Channels = static_cast<std::uint16_t>(channels);
    format.Bits = 16;
    format.ChannelMask = vorbis_speaker_mask(static_cast<int>(channels));
    format.BufferSize = static_cast<std::uint32_t>(buffer_frames);

    ToolMainThread main_thread;
    TSigOggPlayer player;
    TSigVorbisDecompressor decompressor;
    TSigWaveLogger logger;
    // The player is disabled and the decompressor has no internal clock; the loop below moves data
    // by calling Pump.
    player.Enabled(false);
    player.BufferSize(2048);
    decompressor.InternalClock(false);
    decompressor.AudioFormat(format);
    logger.FileName(files[1]);
    std::unique_ptr<TSigBinaryRechunker> rechunker;
    if (chunk > 0) {
      rechunker = std::make_unique<TSigBinaryRechunker>(static_cast<std::size_t>(chunk));
      Connect(player.OutputPin(), rechunker->InputPin());
      Connect(rechunker->OutputPin(), decompressor.InputPin());
    } else {
      Connect(player.OutputPin(), decompressor.InputPin());
    }
    Connect(decompressor.OutputPin(), logger.InputPin());

    player.FileName(files[0]);
    player.Start();
    // A file the player could not open fails here with the player's text.
    if (!player.Opened()) throw std::runtime_error("Can't open file : " + files[0] + " .");
    const std::int64_t packets = player.Length();
    std::string vendor;
    std::vector<std::string> comments;
    // Every step brings at least one packet while the file lasts, so the bound is never what ends a file.
    for (std::int64_t step = 0; player.Opened() && step < 4 * packets + 16; ++step) {
      decompressor.Pump();
      main_thread.run_pending();
      // Vendor and comments are taken once, on the first step where the decompressor reports a
      // vendor.
      if (vendor.empty() && !decompressor.Vendor().empty()) {
        vendor = decompressor.Vendor();
        for (int i = 0; i < decompressor.CommentCount(); ++i) comments.push_back(decompressor.Comments(i));
      }
    }
    // Closing order: player, then its queued posts, then the logger, then a final error check.
    player.Close();
    main_thread.run_pending();
    logger.Close();
    main_thread.check();
    out << "packets=" << packets << "\n";
    out << "vendor=" << vendor << "\n";
    for (const std::string& comment : comments) out << "comment=" << comment << "\n";
    return 0;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace sorvin::chain_tool
