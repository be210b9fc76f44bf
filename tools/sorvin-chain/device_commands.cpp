/*
 * Runs the play and record commands on the real playback and recording chains, with a MainLoop
 * standing in for the window's main thread. Each command parses its options, builds a chain,
 * installs callbacks that set flags or print lines, and starts the device. It then runs the loop
 * until an end condition, a posted error, or a timeout of the media length plus 30 s. play sends
 * .ogg files through play_ogg and other files through the chain's file player; record stops once
 * the wave logger has written the wanted frame count.
 */
#include "device_commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "audio/chain/signal_chains.h"
#include "audio/codecs/vorbis_in.h"
#include "band_options.h"
#include "chain_commands.h"
#include "platform/exec/handler_boundary.h"
#include "platform/exec/main_executor.h"

namespace sorvin::chain_tool {

namespace {

using namespace std::chrono_literals;

// The tool's main thread: a loop executor, and the first error a pack thread posted.
struct MainLoop {
  // Installing the executor makes work posted by component threads queue on loop; the sink keeps
  // only the first error text.
  MainLoop() {
    install_main_executor(&loop);
    set_error_sink([this](const std::string& text) {
      if (!error) error = text;
    });
  }
  ~MainLoop() {
    // Queued work runs while the executor and sink are still installed; both are then cleared so
    // nothing later refers to this object.
    loop.run_pending();
    set_error_sink({});
    install_main_executor(nullptr);
  }
  // Runs posted work until done() or an error; throws the error's text; false on timeout.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // The error is part of the stop condition, so a posted error ends the wait at once and is
    // rethrown even when done() was also true.
    const bool ok = loop.run_until([&] { return error.has_value() || done(); }, timeout);
    if (error) throw std::runtime_error(*error);
    return ok;
  }
  LoopExecutor loop;
  std::optional<std::string> error;
};

const std::string& value_of(const std::vector<std::string>& args, std::size_t& i) {
  if (i + 1 >= args.size()) throw std::invalid_argument("missing value for " + args[i]);
  return args[++i];
}

template <class Device>
std::string device_name(long long index) {
  // index is checked against the current device list, so 0 is the first listed device; negative
  // values and values past the end throw.
  const auto devices = Device::Devices();
  if (index < 0 || index >= static_cast<long long>(devices.size()))
    throw std::invalid_argument("no device " + std::to_string(index));
  return devices[static_cast<std::size_t>(index)].name;
}

bool is_ogg(const std::string& file) {
  // Searching for the last '.' or '/' means a dot in a directory name, as in "a.b/song", is not
  // taken for an extension.
  const auto dot = file.find_last_of("./");
  if (dot == std::string::npos || file[dot] != '.') return false;
  std::string extension = file.substr(dot);
  // Lowercased so ".OGG" also takes the Ogg route.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".ogg";
}

// The window's Ogg route: SigOggPlayer1 -> SigVorbisDecompressor1 -> SigOggSwitch -> SigAudioMixer input 1.
// Positions count packets; the length comes from the Ogg Vorbis reader, as the window shows it.
void play_ogg(TSigPlaybackChain& chain, const std::string& file, MainLoop& main, bool& ended, std::ostream& out) {
  std::int64_t duration = 0;
  {
    TVorbisIn reader;
    reader.FileName(file);
    if (!reader.Valid() || reader.SampleRate() == 0) throw std::runtime_error("Can't open file : " + file + " .");
    // Samples over rate in 100-ns units: 441000 samples at 44100 Hz give 10 s, 100000000. The
    // reader is scoped so it is gone before the player opens the file.
    duration = reader.TotalSamples() * 10000000 / reader.SampleRate();
  }
  TSigOggPlayer& player = chain.SigOggPlayer1;
  std::int64_t current = 0;
  // current is captured by reference and read only after the wait returns.
  player.OnProgress = [&current](TLockComponent*, std::int64_t, std::int64_t, std::int64_t position) {
    current = position;
  };
  player.FileName(file);
  if (!player.Open()) throw std::runtime_error("Can't open file : " + file + " .");
  // samples is the player's length, in packets on this route, while duration comes from the reader
  // above.
  out << "samples=" << player.Length() << "\n";
  out << "duration=" << duration << "\n";
  // Enables the Ogg branch into mixer input 1, whose volume the caller has already set.
  chain.SigOggSwitch.Enabled(true);
  player.Start();
  // duration / 10000 turns 100-ns units into milliseconds, plus a 30 s margin.
  const auto timeout = std::chrono::milliseconds(duration / 10000) + 30s;
  if (!main.run_until([&] { return ended; }, std::chrono::duration_cast<std::chrono::milliseconds>(timeout)))
    throw std::runtime_error("Playback did not end in time.");
  out << "current=" << current << "\n";
  chain.SigAudioMixer.Stop();
  chain.SigAudioOut.Close();
  player.Close();
}

}  // namespace

int run_play(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    BandOptions bands;
    std::string file;
    // Optional so that an absent option is distinct from device 0 or sample 0.
    std::optional<long long> device, start_sample;
    double volume = 1.0;
    bool meter = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (take_band_option(args, i, bands)) continue;
      const std::string& a = args[i];
      if (a == "--device")
        device = parse_integer(value_of(args, i), "device");
      else if (a == "--volume")
        volume = parse_number(value_of(args, i), "volume");
      else if (a == "--start-sample")
        start_sample = parse_integer(value_of(args, i), "start sample");
      else if (a == "--meter")
        meter = true;
      else if (!a.empty() && a[0] == '-')
        throw std::invalid_argument("unknown option " + a);
      else if (file.empty())
        file = a;
      else
        throw std::invalid_argument("usage: sorvin-chain play FILE [options]");
    }
    if (file.empty()) throw std::invalid_argument("usage: sorvin-chain play FILE [options]");

    MainLoop main;
    TSigPlaybackChain chain;
    apply(bands, chain.SigGraphicEQ);
    if (device) chain.SigAudioOut.DeviceName(device_name<TSigAudioOut>(*device));
    // Mixer input 0 gets the volume for the file-player route; the Ogg route also sets input 1
    // below.
    chain.SigAudioMixer.Channels().Items(0).Coefficient(volume);
    if (meter)
      chain.SigPPMPlayMeter.OnValueChange([&out](TLockComponent*, int channel, double value, double minimum, double maximum) {
        char line[128];
        std::snprintf(line, sizeof line, "meter %d %.3f %.0f %.0f\n", channel, value, minimum, maximum);
        out << line;
      });
    bool ended = false;
    // This callback is the only place ended is set; both routes' waits poll it.
    chain.SigAudioOut.OnEndOfStream([&](TLockComponent*) { ended = true; });
    // Opened before the route is chosen, so both routes share the open output.
    chain.SigAudioOut.Open();

    if (is_ogg(file)) {
      // Rejected rather than ignored, because the Ogg route has no start position.
      if (start_sample) throw std::invalid_argument("--start-sample: an Ogg file plays from its start");
      chain.SigAudioMixer.Channels().Items(1).Coefficient(volume);
      play_ogg(chain, file, main, ended, out);
      return 0;
    }

    TSigDSAudioPlayer& player = chain.SigDSAudioPlayer;
    player.FileName(file);
    if (!player.Open()) throw std::runtime_error("Can't open file : " + file + " .");
    out << "samples=" << player.SamplesCount() << "\n";
    out << "duration=" << player.DurationTime() << "\n";
    // The reader moves before the start: once started, the time-critical output pulls at once, and what it
    // pulled from frame 0 would sound before the jump.
    if (start_sample) player.CurrentSample(*start_sample);
    player.Start();
    // DurationTime is treated as 100-ns units, so / 10000 gives milliseconds; the timeout is the
    // length plus 30 s.
    const auto timeout = std::chrono::milliseconds(player.DurationTime() / 10000) + 30s;
    if (!main.run_until([&] { return ended; }, std::chrono::duration_cast<std::chrono::milliseconds>(timeout)))
      throw std::runtime_error("Playback did not end in time.");
    out << "current=" << player.CurrentSample() << "\n";
    chain.SigAudioMixer.Stop();
    chain.SigAudioOut.Close();
    player.Close();
    return 0;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return kExitFailure;
  }
}

int run_record(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    std::string file;
    double seconds = -1;
    // Defaults: 44100 Hz, 16 bits, stereo, 1024-frame buffers.
    long long rate = 44100, bits = 16, channels = 2, buffer = 1024;
    std::optional<long long> device, start_sample;
    TSigLoggerFileMode mode = fmTruncate;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--seconds")
        seconds = parse_number(value_of(args, i), "seconds");
      else if (a == "--rate")
        rate = parse_integer(value_of(args, i), "rate");
      else if (a == "--bits")
        bits = parse_integer(value_of(args, i), "bits");
      else if (a == "--channels")
        channels = parse_integer(value_of(args, i), "channels");
      else if (a == "--buffer")
        buffer = parse_integer(value_of(args, i), "buffer size");
      else if (a == "--device")
        device = parse_integer(value_of(args, i), "device");
      else if (a == "--start-sample")
        start_sample = parse_integer(value_of(args, i), "start sample");
      else if (a == "--mode") {
        const std::string& m = value_of(args, i);
        if (m == "truncate")
          mode = fmTruncate;
        else if (m == "append")
          mode = fmAppend;
        else if (m == "override")
          mode = fmOverride;
        else
          throw std::invalid_argument("unknown mode: " + m);
      } else if (!a.empty() && a[0] == '-')
        throw std::invalid_argument("unknown option " + a);
      else if (file.empty())
        file = a;
      else
        throw std::invalid_argument("usage: sorvin-chain record OUT.wav --seconds S [options]");
    }
    // seconds starts at -1, so --seconds is required; 0 is allowed and needs zero frames.
    if (file.empty() || seconds < 0) throw std::invalid_argument("usage: sorvin-chain record OUT.wav --seconds S [options]");
    // 1 << 20 caps the buffer at 1048576 frames.
    if (rate < 1 || rate > 768000 || channels < 1 || channels > 8 || buffer < 16 || buffer > 1 << 20)
      throw std::invalid_argument("invalid record format");

    MainLoop main;
    TSigRecordingChain chain;
    TSigAudioIn& in = chain.SigAudioIn;
    if (device) in.DeviceName(device_name<TSigAudioIn>(*device));
    in.SampleRate(static_cast<std::uint32_t>(rate));
    in.Bits(static_cast<std::uint16_t>(bits));
    in.Channels(static_cast<std::uint16_t>(channels));
    in.BufferSize(static_cast<std::uint32_t>(buffer));
    // The record mixer gets the same rate, channels, bits and buffer size as the input.
    chain.SigAudioRecMixer.AudioFormat({static_cast<std::uint32_t>(rate), static_cast<std::uint16_t>(channels),
                                        static_cast<std::uint16_t>(bits), 0, static_cast<std::uint32_t>(buffer)});
    TSigWaveLogger& logger = chain.SigWaveLogger;
    logger.FileName(file);
    logger.FileMode(mode);
    // The start sample is placed on the logger before it is enabled.
    if (start_sample) logger.CurrentSample(*start_sample);
    logger.OnProgress([](TLockComponent*, std::int64_t, std::int64_t) {});  // wakes the loop per buffer
    logger.Enabled(true);

    // Rounded up: 0.5 s at 44100 Hz wants 22050 frames, and 0.00001 s still wants 1.
    const auto wanted = static_cast<std::int64_t>(std::ceil(seconds * static_cast<double>(rate)));
    in.Start();
    auto written = [&] { return logger.WrittenFrames(); };
    const auto timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000)) + 30s;
    // The wait also stops if the input stops running; a short count is then reported below as an
    // early end.
    const bool done = main.run_until([&] { return written() >= wanted || !in.Running(); },
                                     std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
    in.Enabled(false);  // joins the capture: nothing is written after this
    const std::int64_t frames = written();
    logger.Close();
    // A timeout or a short count fails the command only after the logger has been closed.
    if (!done || frames < wanted) throw std::runtime_error("Recording ended early.");
    out << "frames=" << frames << "\n";
    return 0;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace sorvin::chain_tool
