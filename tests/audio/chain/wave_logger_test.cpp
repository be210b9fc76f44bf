// The WAV recorder: formats and sizes read back with soxi, sox and a chunk parse; the file modes; the
// refusals that leave a file as it was; failed writes, the 4 GiB limit and the once-a-second header.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/chain/wave_logger.h"
#include "chain_test_support.h"
#include "support/wav_fixtures.h"
#include "platform/exec/handler_boundary.h"
#include "platform/exec/main_executor.h"
#include "platform/exec/tick_clock.h"
#include "platform/pack/pack_exceptions.h"
#include "platform/pack/pack_threads.h"
#include "platform/pack/pins.h"

namespace sorvin {
namespace {

using chain_test::run;
using chain_test::run_capture;

// Connects a source pin to the logger's input and collects every reported error text and code. The
// handler sets `handled`, so failures are recorded here rather than raised; the tests that expect
// an `EDspException` build their own source and logger without a handler.
struct Rig {
  Rig() {
    Connect(source, logger.InputPin());
    logger.OnError([this](TLockComponent*, const std::string& text, std::uint32_t code, bool& handled) {
      errors.push_back(text);
      codes.push_back(code);
      handled = true;
    });
  }
  // Starting the wave is when the logger opens its file. The later test that expects an exception
  // from `StartWave` shows that an open failure surfaces here, not at the first send. A `mask` of
  // 0 is passed through to `MakeWaveFormat` unchanged.
  void start(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels, std::uint32_t mask = 0) {
    format = MakeWaveFormat(rate, bits, channels, mask);
    source.StartWave(format);
  }
  // `frames` frames of a counting pattern, so every byte is known.
  std::vector<std::uint8_t> send(std::size_t frames, std::uint8_t seed = 1) {
    // Whole frames only: for example, 1001 frames of 16-bit stereo (`nBlockAlign` 4) give 4004
    // bytes.
    std::vector<std::uint8_t> bytes(frames * format.nBlockAlign);
    // The pattern wraps modulo 256. A different `seed` per call makes consecutive parts differ, so
    // misordered or dropped parts would show in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    source.SendData(TSigAudioBuffer(TSigBufferFormat::FromWave(format), bytes.data(), bytes.size()));
    return bytes;
  }
  TAudioSourcePin source{nullptr};
  TSigWaveLogger logger;
  TSigWaveFormatExtensible format;
  std::vector<std::string> errors;
  std::vector<std::uint32_t> codes;
};

// The chunk layout as a plain parse sees it: "riff=<size> file=<size> fmt=<size> tag=<tag> data=<size>
// offset=<data offset>".
std::string chunks(const std::string& path) {
  // Reads the RIFF size from bytes 4 to 8 and walks the chunks after the 12-byte RIFF header. It
  // skips unknown chunks together with their pad byte, records the `fmt ` size and tag, and stops
  // at `data` with the offset just past its header.
  const std::string script =
      "import struct,sys,os\n"
      "f=open(sys.argv[1],'rb'); riff,=struct.unpack('<4sI4s',f.read(12))[1:2]\n"
      "out={'riff':riff,'file':os.path.getsize(sys.argv[1])}\n"
      "while True:\n"
      "  h=f.read(8)\n"
      "  if len(h)<8: break\n"
      "  cid,size=struct.unpack('<4sI',h)\n"
      "  if cid==b'fmt ':\n"
      "    body=f.read(size); out['fmt']=size; out['tag']=struct.unpack('<H',body[:2])[0]\n"
      "  elif cid==b'data':\n"
      "    out['data']=size; out['offset']=f.tell(); break\n"
      "  else: f.seek(size+(size&1),1)\n"
      "print(' '.join('%s=%d'%(k,out[k]) for k in ['riff','file','fmt','tag','data','offset'] if k in out))\n";
  chain_test::write_text(path + ".py", script);
  int status = 0;
  // The exit status is ignored: a failing parse prints less or nothing, and the string comparison
  // then fails.
  std::string out = run_capture("/usr/bin/python3 " + path + ".py " + path, status);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string soxi(const std::string& option, const std::string& path) {
  int status = 0;
  std::string out = run_capture("soxi " + option + " " + path, status);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // A nonzero exit from soxi becomes "error", so an unreadable file never matches an expected
  // number.
  return status == 0 ? out : "error";
}

TEST(WaveLogger, FormatsAndSizesReadBackWithSoxAndAChunkParse) {
  chain_test::TempDir dir;
  struct Case {
    std::uint32_t rate;
    std::uint16_t bits, channels;
    std::uint32_t mask;
    int fmt_size, tag;
  };
  // Each case pairs a format with the `fmt ` chunk size and tag the file must carry: 18 with tag
  // 1, or 40 with tag 0xFFFE.
  const Case cases[] = {
      {44100, 16, 2, 3, 18, 1},     {48000, 16, 2, 3, 40, 0xFFFE}, {44100, 24, 2, 3, 40, 0xFFFE},
      {44100, 16, 6, 0x3F, 40, 0xFFFE}, {8000, 8, 1, 1, 18, 1},     {22050, 8, 1, 3, 18, 1},
      {11025, 16, 1, 4, 40, 0xFFFE}, {96000, 32, 4, 0x33, 40, 0xFFFE},
  };
  for (const Case& c : cases) {
    Rig rig;
    const std::string path = dir.file("f" + std::to_string(c.rate) + "_" + std::to_string(c.bits) + "_" +
                                      std::to_string(c.channels) + "_" + std::to_string(c.mask) + ".wav");
    rig.logger.FileName(path);
    rig.start(c.rate, c.bits, c.channels, c.mask);
    std::vector<std::uint8_t> sent;
    // Three sends of 1001 frames with seeds 0, 1 and 2, which is 3003 frames in all; that total is
    // what `SamplesCount` and `soxi -s` must report.
    for (int i = 0; i < 3; ++i) {
      auto part = rig.send(1001, static_cast<std::uint8_t>(i));
      sent.insert(sent.end(), part.begin(), part.end());
    }
    EXPECT_EQ(rig.logger.SamplesCount(), 3003);
    rig.source.Stop();
    ASSERT_TRUE(rig.errors.empty()) << rig.errors[0];
    // RIFF header 12, plus `fmt ` header 8, plus its body, plus `data` header 8. For example, an
    // 18-byte `fmt ` puts the data at 46, and a 40-byte one at 68.
    const std::size_t offset = 12 + 8 + c.fmt_size + 8;
    // An odd data size needs one pad byte. For 8000 Hz 8-bit mono, 3003 bytes gives pad 1, so the
    // file is 46 + 3003 + 1 = 3050 bytes and the RIFF size is 3042.
    const std::size_t pad = sent.size() & 1;
    std::ostringstream expected;
    expected << "riff=" << offset - 8 + sent.size() + pad << " file=" << offset + sent.size() + pad
             << " fmt=" << c.fmt_size << " tag=" << c.tag << " data=" << sent.size() << " offset=" << offset;
    EXPECT_EQ(chunks(path), expected.str()) << path;
    EXPECT_EQ(soxi("-r", path), std::to_string(c.rate)) << path;
    EXPECT_EQ(soxi("-c", path), std::to_string(c.channels)) << path;
    EXPECT_EQ(soxi("-b", path), std::to_string(c.bits)) << path;
    EXPECT_EQ(soxi("-s", path), "3003") << path;
    const std::string raw = path + ".raw";
    // `-D` turns off dither so sox copies the samples unchanged; 8-bit WAV is unsigned, and wider
    // samples are signed little-endian. The raw output must then equal the sent bytes exactly.
    ASSERT_EQ(run("sox -D " + path + " -t raw -e " + std::string(c.bits == 8 ? "unsigned" : "signed") + " -b " +
                  std::to_string(c.bits) + " -L " + raw),
              0);
    EXPECT_EQ(chain_test::read_file(raw), sent) << path;
  }
}

// A sox-made 16-bit stereo 44.1 kHz file of `seconds`.
std::string make_existing(chain_test::TempDir& dir, const std::string& name, int seconds, int bits = 16) {
  const std::string path = dir.file(name);
  EXPECT_EQ(testing::sox_synth(path, "-r 44100 -c 2 -b " + std::to_string(bits), std::to_string(seconds) + " sine 440"),
            0);
  return path;
}

TEST(WaveLogger, TruncateAppendAndOverride) {
  chain_test::TempDir dir;
  {
    Rig rig;
    // In the default mode the 10-second file is replaced: two sends of 44100 frames leave 88200
    // frames.
    const std::string path = make_existing(dir, "t.wav", 10);
    rig.logger.FileName(path);
    rig.start(44100, 16, 2);
    for (int i = 0; i < 2; ++i) rig.send(44100);
    rig.source.Stop();
    EXPECT_EQ(soxi("-s", path), "88200");
  }
  {
    Rig rig;
    const std::string path = make_existing(dir, "a.wav", 10);
    rig.logger.FileName(path);
    rig.logger.FileMode(fmAppend);
    rig.start(44100, 16, 2);
    // Append opens at the existing length, 10 s at 44100 Hz, with the position at its end.
    EXPECT_EQ(rig.logger.SamplesCount(), 441000);
    EXPECT_EQ(rig.logger.CurrentSample(), 441000);
    rig.send(88200);
    EXPECT_EQ(rig.logger.SamplesCount(), 441000 + 88200);
    rig.source.Stop();
    // 441000 existing frames plus 88200 appended give 529200.
    EXPECT_EQ(soxi("-s", path), "529200");
    EXPECT_TRUE(rig.errors.empty());
  }
  {
    Rig rig;
    const std::string path = make_existing(dir, "o.wav", 10);
    const auto before = chain_test::read_file(path);
    rig.logger.FileName(path);
    rig.logger.FileMode(fmOverride);
    // Override with the position at 0 writes over the existing samples in place.
    rig.logger.CurrentSample(0);
    rig.start(44100, 16, 2);
    const auto sent = rig.send(1024);
    EXPECT_EQ(rig.logger.SamplesCount(), 441000);  // the existing length until the position passes it
    EXPECT_EQ(rig.logger.CurrentSample(), 1024);
    rig.source.Stop();
    const auto after = chain_test::read_file(path);
    ASSERT_EQ(after.size(), before.size());
    // The data starts where the sox file's 441000 four-byte frames begin, counted back from the
    // end of the file.
    const std::size_t offset = before.size() - 441000 * 4;
    // The first 4096 bytes are the sent ones; every byte after them must be untouched.
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), after.begin() + static_cast<std::ptrdiff_t>(offset)));
    EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(offset + sent.size()), after.end(),
                           before.begin() + static_cast<std::ptrdiff_t>(offset + sent.size())));
  }
}

TEST(WaveLogger, PositionsAndTimes) {
  chain_test::TempDir dir;
  Rig rig;
  rig.logger.FileName(dir.file("p.wav"));
  rig.start(44100, 16, 2);
  // 4096 bytes of 4-byte frames give 1024 frames.
  rig.source.SendData(TSigAudioBuffer(TSigBufferFormat::FromWave(rig.format), std::vector<std::uint8_t>(4096).data(), 4096));
  EXPECT_EQ(rig.logger.CurrentSample(), 1024);
  // Times are in units where 10,000,000 is one second, so this moves the position to sample 44100.
  // `DurationTime` still follows the 1024 frames written: 1024 × 10^7 / 44100 = 232199 in integer
  // division.
  rig.logger.CurrentTime(10000000);
  EXPECT_EQ(rig.logger.CurrentSample(), 44100);
  EXPECT_EQ(rig.logger.DurationTime(), 1024LL * 10000000 / 44100);
}

TEST(WaveLogger, RefusesAnotherFormatOrAnUnwritableFileAndLeavesItAsItWas) {
  chain_test::TempDir dir;
  // An 8-bit file cannot take 16-bit data in append or override mode.
  const std::string other = make_existing(dir, "eight.wav", 1, 8);
  const std::string locked = make_existing(dir, "locked.wav", 1);
  ::chmod(locked.c_str(), 0444);
  const std::string garbage = dir.file("garbage.wav");
  chain_test::write_text(garbage, "this is not a wave file at all, just text");
  for (TSigLoggerFileMode mode : {fmAppend, fmOverride}) {
    for (const std::string& path : {other, locked, garbage}) {
      if (path == locked && ::geteuid() == 0) continue;  // root writes anyway
      const auto before = chain_test::read_file(path);
      Rig rig;
      rig.logger.FileName(path);
      rig.logger.FileMode(mode);
      rig.start(44100, 16, 2);
      rig.send(1000);
      rig.source.Stop();
      // Exactly one error per attempt, and the file's bytes must stay as they were.
      ASSERT_EQ(rig.errors.size(), 1u) << path;
      EXPECT_EQ(rig.errors[0], "Can't open stream : " + path + " .");
      EXPECT_EQ(chain_test::read_file(path), before) << path;
    }
  }
  // Unhandled, the error is raised with its codes.
  TAudioSourcePin source(nullptr);
  TSigWaveLogger logger;
  Connect(source, logger.InputPin());
  logger.FileName(other);
  logger.FileMode(fmAppend);
  // With no handler, the open failure throws out of `StartWave`; the text carries the code twice,
  // here 0 and 0.
  try {
    source.StartWave(MakeWaveFormat(44100, 16, 2));
    FAIL() << "no exception";
  } catch (const EDspException& e) {
    EXPECT_EQ(std::string(e.what()), "Can't open stream : " + other + " . - 0 - 0");
  }
}

TEST(WaveLogger, AFailedWriteStopsTheRecordingWithAMatchingHeader) {
  chain_test::TempDir dir;
  const std::string path = dir.file("full.wav");
  Rig rig;
  rig.logger.FileName(path);
  rig.start(44100, 16, 2);
  rig.send(1000);
  // Ignoring SIGXFSZ makes a write past the size limit fail with EFBIG instead of ending the test
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 10000 + 2;  // within a frame: the partial frame is cut again
  // The first send already wrote 46 + 4000 bytes. Under this limit only 10002 − 4046 = 5956 bytes
  // of the next 20000 can be written.
  setrlimit(RLIMIT_FSIZE, &small);
  rig.send(5000);
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_EQ(rig.errors.size(), 1u);
  EXPECT_EQ(rig.errors[0], "Can't write file : " + path + " .");
  // The reported code is the errno of the failed write.
  EXPECT_EQ(rig.codes[0], static_cast<std::uint32_t>(EFBIG));
  rig.send(100);  // stopped: nothing more is written
  rig.source.Stop();
  const std::size_t frames = (10002 - 46) / 4;  // behind the 46-byte header: 18-byte "fmt "
  // 10002 − 46 = 9956 data bytes, or 2489 frames: the RIFF size is 38 + 9956 = 9994 and the file
  // is 10002 bytes.
  EXPECT_EQ(chunks(path), "riff=" + std::to_string(38 + frames * 4) + " file=" + std::to_string(46 + frames * 4) +
                              " fmt=18 tag=1 data=" + std::to_string(frames * 4) + " offset=46");
  EXPECT_EQ(soxi("-s", path), std::to_string(frames));

  // Unhandled, the raised text says why in words after the codes.
  TAudioSourcePin source(nullptr);
  TSigWaveLogger logger;
  Connect(source, logger.InputPin());
  const std::string second = dir.file("second.wav");
  logger.FileName(second);
  const TSigWaveFormatExtensible format = MakeWaveFormat(44100, 16, 2);
  source.StartWave(format);
  std::vector<std::uint8_t> bytes(5000 * 4, 1);
  // The new file starts empty, so this 20000-byte send runs into the same 10002-byte limit.
  setrlimit(RLIMIT_FSIZE, &small);
  try {
    source.SendData(TSigAudioBuffer(TSigBufferFormat::FromWave(format), bytes.data(), bytes.size()));
    ADD_FAILURE() << "no exception";
  } catch (const EDspException& e) {
    // The code appears in decimal and in hex (27 is 0x1b, EFBIG), followed by the system's
    // wording.
    EXPECT_EQ(std::string(e.what()), "Can't write file : " + second + " . - 27 - 1b (File too large)");
  }
  setrlimit(RLIMIT_FSIZE, &old);
}

TEST(WaveLogger, TheFourGibLimitWritesTheFramesThatFitAndNeverWraps) {
  chain_test::TempDir dir;
  const std::string path = dir.file("big.wav");
  // A sparse PCM file whose data chunk ends 1,000 frames short of the limit.
  const std::uint64_t data = (0xFFFFFFFFull - 36 - 1) / 4 * 4 - 4000;
  testing::write_text(path, testing::pcm_wav_header(static_cast<std::uint32_t>(data)));
  // Extends the file with zeros up to the header plus the stated data, without writing them.
  std::filesystem::resize_file(path, 44 + data);
  Rig rig;
  rig.logger.FileName(path);
  rig.logger.FileMode(fmAppend);
  rig.start(44100, 16, 2);
  // 600 frames are 2400 of the 4000 bytes left.
  rig.send(600);
  EXPECT_TRUE(rig.errors.empty());
  rig.send(600);  // 400 fit
  ASSERT_EQ(rig.errors.size(), 1u);
  EXPECT_EQ(rig.errors[0], "Can't write file : " + path + " .");
  rig.source.Stop();
  // The data chunk ends exactly at the 4294967256-byte limit: the earlier bytes plus 600 and 400
  // frames.
  const std::uint64_t total = data + 4000;
  EXPECT_EQ(chunks(path), "riff=" + std::to_string(36 + total) + " file=" + std::to_string(44 + total) +
                              " fmt=16 tag=1 data=" + std::to_string(total) + " offset=44");
  EXPECT_LE(36 + total, 0xFFFFFFFFull);
}

TEST(WaveLogger, HeaderSizesAreUpdatedAtLeastOnceASecond) {
  // The clock moves only when the test advances it, so header rewrites depend only on the
  // `advance` calls.
  VirtualTickClock clock(5000);
  install_tick_clock(&clock);
  chain_test::TempDir dir;
  const std::string path = dir.file("live.wav");
  {
    Rig rig;
    rig.logger.FileName(path);
    rig.start(44100, 16, 2);
    rig.send(44100);
    clock.advance(500);
    rig.send(44100);
    // 500 ticks after the start, the header still states no data.
    EXPECT_EQ(soxi("-s", path), "0");  // not yet a second since the start
    clock.advance(500);
    rig.send(1000);
    // After 1000 ticks, the send that crosses the second rewrites the sizes including its own
    // frames: 44100 + 44100 + 1000 = 89200.
    EXPECT_EQ(soxi("-s", path), "89200");  // readable while still open, as a killed program leaves it
    clock.advance(999);
    rig.send(1000);
    // 999 ticks since the last rewrite is still under a second, so the header keeps 89200.
    EXPECT_EQ(soxi("-s", path), "89200");
    rig.source.Stop();
    // Stop writes the final sizes: 89200 + 1000.
    EXPECT_EQ(soxi("-s", path), "90200");
  }
  install_tick_clock(nullptr);
}

TEST(WaveLogger, AnUnhandledErrorOnARecordingThreadReachesTheUserNamingAMissingFolder) {
  LoopExecutor loop;
  // The loop executor stands in for the main thread; the error text is expected only after its
  // pending work runs.
  install_main_executor(&loop);
  chain_test::TempDir dir;
  const std::string path = dir.file("missing-folder/x.wav");
  std::string shown;
  set_error_sink([&](const std::string& text) { shown = text; });
  {
    TAudioSourcePin source(nullptr);
    TSigWaveLogger logger;
    Connect(source, logger.InputPin());
    logger.FileName(path);
    TPackJobThread thread;
    // The start runs on the job thread with no error handler, so the open failure is unhandled
    // there.
    thread.Post([&] { source.StartWave(MakeWaveFormat(44100, 16, 2)); });
    ASSERT_TRUE(thread.WaitIdle(5000));
  }
  // Runs the work posted to the main executor, which is where the error sink receives the text.
  loop.run_pending();
  set_error_sink({});
  install_main_executor(nullptr);
  // Errno 2 in decimal and hex, followed by a note naming the folder that does not exist.
  EXPECT_EQ(shown, "Can't open file : " + path + " . - 2 - 2 (the folder \"" + dir.file("missing-folder") +
                       "\" does not exist)");
}

}  // namespace
}  // namespace sorvin
