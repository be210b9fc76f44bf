/*
 * Implements the eq and taps commands over a source pin feeding a graphic equaliser. eq reads a
 * WAV file block by block and pushes each block through the equaliser into a wave logger that
 * writes the output file, applying scheduled band changes between blocks. taps builds the same
 * equaliser, starts a 16-bit stereo stream at the given rate and prints the filter's taps. Both
 * report any failure as one line on err and return kExitFailure.
 */
#include "chain_commands.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "audio/chain/graphic_equalizer.h"
#include "audio/chain/wave_logger.h"
#include "audio/wave/wave_in.h"
#include "band_options.h"
#include "platform/pack/pins.h"

namespace sorvin::chain_tool {

namespace {

// A scheduled --change: before the first buffer that starts at or after frame, the band at hz
// moves to position; done keeps it from being applied twice.
struct Change {
  long long frame;
  double hz;
  int position;
  bool done = false;
};

Change parse_change(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("expected FRAME:HZ=POSITION: " + text);
  // Value-initialised so done is false and the numbers are zero until set.
  Change c{};
  c.frame = parse_integer(text.substr(0, colon), "change frame");
  auto [hz, position] = parse_band_position(text.substr(colon + 1));
  c.hz = hz;
  c.position = position;
  return c;
}

}  // namespace

int run_eq(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    BandOptions bands;
    std::vector<std::string> files;
    std::vector<Change> changes;
    // Frames per read; the byte buffer is this times the block alignment.
    long long buffer_frames = 2048;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (take_band_option(args, i, bands)) continue;
      // The i + 1 check means a trailing --buffer with no value falls through to the
      // unknown-option branch.
      if (args[i] == "--buffer" && i + 1 < args.size()) {
        buffer_frames = parse_integer(args[++i], "buffer size");
        if (buffer_frames < 1) throw std::invalid_argument("invalid buffer size: " + args[i]);
      } else if (args[i] == "--change" && i + 1 < args.size()) {
        changes.push_back(parse_change(args[++i]));
      } else if (!args[i].empty() && args[i][0] == '-') {
        throw std::invalid_argument("unknown option " + args[i]);
      } else {
        files.push_back(args[i]);
      }
    }
    // Anything not starting with '-' is a file, so exactly two must appear, in any position among
    // the options.
    if (files.size() != 2) throw std::invalid_argument("usage: sorvin-chain eq IN.wav OUT.wav [options]");

    TWaveIn reader;
    reader.FileName(files[0]);
    if (!reader.Valid()) throw std::runtime_error("Invalid file format: " + files[0]);
    const auto format = MakeWaveFormat(reader.SampleRate(), static_cast<std::uint16_t>(reader.BitsPerSample()),
                                       static_cast<std::uint16_t>(reader.Channels()));
    TAudioSourcePin source(nullptr);
    TSigGraphicEqualizer eq;
    TSigWaveLogger logger;
    // apply checks the --band positions against the bands; the --change bands are checked
    // separately below because they act later.
    apply(bands, eq);
    // A change naming no band fails before anything is written.
    for (const Change& c : changes)
      if (std::none_of(bands.frequencies.begin(), bands.frequencies.end(), [&](double f) { return f == c.hz; }))
        throw std::invalid_argument("no band at " + std::to_string(c.hz) + " Hz");
    Connect(source, eq.InputPin());
    Connect(eq.OutputPin(), logger.InputPin());
    logger.FileName(files[1]);

    reader.Init();
    source.StartWave(format);
    const std::size_t block = format.nBlockAlign;
    // 2048 frames of 16-bit stereo (block 4) make an 8192-byte buffer.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(buffer_frames) * block);
    long long frames = 0;
    bool eof = false;
    while (!eof) {
      const std::uint32_t got = reader.FillBuffer(buffer.data(), static_cast<std::uint32_t>(buffer.size()), eof);
      if (got == 0) break;
      // Changes act at buffer boundaries: with 2048-frame buffers a change at frame 3000 applies
      // before the buffer starting at frame 4096.
      for (Change& c : changes)
        if (!c.done && frames >= c.frame) {
          set_position(eq, c.hz, c.position);
          c.done = true;
        }
      source.SendData(TSigAudioBuffer(TSigBufferFormat::FromWave(format), buffer.data(), got));
      // Whole frames from the bytes read; this is also the start frame of the next buffer for the
      // change check.
      frames += got / block;
    }
    reader.Flush();
    source.Stop();
    out << "frames=" << frames << "\n";
    return 0;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return kExitFailure;
  }
}

int run_taps(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    BandOptions bands;
    double rate = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (take_band_option(args, i, bands)) continue;
      if (args[i] == "--rate" && i + 1 < args.size())
        rate = parse_number(args[++i], "rate");
      else
        throw std::invalid_argument("unknown option " + args[i]);
    }
    // rate starts at -1, so a missing --rate fails here; the upper bound keeps the cast to
    // uint32_t in range.
    if (rate <= 0 || rate > 4294967295.0) throw std::invalid_argument("usage: sorvin-chain taps --rate R [options]");
    TAudioSourcePin source(nullptr);
    TSigGraphicEqualizer eq;
    apply(bands, eq);
    Connect(source, eq.InputPin());
    // The taps are read only after the stream is started at the chosen rate; bits and channels are
    // fixed, not taken from options.
    source.StartWave(MakeWaveFormat(static_cast<std::uint32_t>(rate), 16, 2));
    char line[64];
    for (std::size_t i = 0; i < eq.TapsCount(); ++i) {
      // %.17g prints each double with enough digits to read back the same value.
      std::snprintf(line, sizeof line, "%.17g\n", eq.Taps(i));
      out << line;
    }
    source.Stop();
    return 0;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace sorvin::chain_tool
