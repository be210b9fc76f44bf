// The recording half of the Ogg chain: PCM through TSigVorbisCompressor into TSigOggLogger. The files pass
// ogginfo and keep their tail (drained at the stop or when the encoder is disabled, ending with an EOS
// page); a framed stream cut anywhere between the two gives the same file; errors reach the user.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/chain/binary_rechunker.h"
#include "audio/chain/framed_ogg_packet.h"
#include "audio/chain/ogg_logger.h"
#include "audio/chain/ogg_recording_note.h"
#include "audio/chain/vorbis_compressor.h"
#include "ogg_test_support.h"
#include "platform/exec/handler_boundary.h"
#include "platform/exec/main_executor.h"

namespace sorvin {
namespace {

using namespace ogg_test;

// Sends a stream start, the PCM of a WAV file in buffers of `frames` frames, and (optionally) a stop.
class PcmSource : public TLockComponent {
 public:
  TAudioSourcePin Output{this};
  void play(const std::vector<std::uint8_t>& pcm, const TSigWaveFormatExtensible& format, std::size_t frames,
            bool stop = true, std::size_t limit_bytes = SIZE_MAX) {
    Output.StartWave(format);
    const TSigBufferFormat buffer_format = TSigBufferFormat::FromWave(format);
    const std::size_t chunk = frames * buffer_format.BlockAlign();
    const std::size_t total = std::min(limit_bytes, pcm.size());
    for (std::size_t at = 0; at < total; at += chunk) {
      Output.SendData(TSigAudioBuffer(buffer_format, pcm.data() + at, std::min(chunk, total - at)));
    }
    if (stop) Output.Stop();
  }
};

// Collects the framed records on a binary pin.
class RecordSink : public TLockComponent {
 public:
  RecordSink() {
    Input.OnNotify = [this](TPinOperation& op) {
      if (auto* b = op.As<TPinSuppliedBufferOperation>()) buffers.push_back(b->Buffer);
      if (op.Is<TPinStartSampleRateOperation>()) ++rate_starts;
      if (op.Is<TPinStopOperation>()) ++stops;
      return true;
    };
  }
  TBinarySinkPin Input{this};
  std::vector<TSigAudioBuffer> buffers;
  int rate_starts = 0, stops = 0;
};

class OggRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    wav_ = dir_.file("in.wav");
    make_sine_wav(wav_, 16, 2, 2.0, 44100, 330.0);
    pcm_ = codec_test::sox_raw(wav_, 16, dir_.file("raw"));
    format_ = MakeWaveFormat(44100, 16, 2);
  }
  // One recording into `target`, the framed stream re-cut into `chunk` bytes when non-zero.
  void record(const std::string& target, std::size_t chunk = 0, double quality = 0.3) {
    PcmSource source;
    TSigVorbisCompressor compressor;
    TSigOggLogger logger;
    compressor.Quality(quality);
    logger.ForcedSerial(4242);
    logger.FileName(target);
    Connect(source.Output, compressor.InputPin());
    std::unique_ptr<TSigBinaryRechunker> rechunker;
    if (chunk > 0) {
      rechunker = std::make_unique<TSigBinaryRechunker>(chunk);
      Connect(compressor.OutputPin(), rechunker->InputPin());
      Connect(rechunker->OutputPin(), logger.InputPin());
    } else {
      Connect(compressor.OutputPin(), logger.InputPin());
    }
    source.play(pcm_, format_, 1024);
  }
  void expect_clean(const std::string& ogg, std::int64_t frames) {
    const codec_test::ToolResult info = run_tool({"ogginfo", ogg});
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_EQ(info.output.find("WARNING"), std::string::npos) << info.output;
    ASSERT_TRUE(tool_ok({"oggdec", "-Q", "-o", dir_.file("dec.wav"), ogg}));
    EXPECT_EQ(sample_count(dir_.file("dec.wav")), frames);
    const std::vector<PageInfo> pages = walk_pages(read_file(ogg));
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back().flags & 4, 4) << "no EOS page";
    EXPECT_EQ(pages.back().granule, frames);
  }

  TempDir dir_;
  std::string wav_;
  std::vector<std::uint8_t> pcm_;
  TSigWaveFormatExtensible format_;
};

TEST_F(OggRecording, RecordingKeepsItsTailAndEndsWithAnEosPage) {
  const std::string ogg = dir_.file("rec.ogg");
  record(ogg);
  expect_clean(ogg, static_cast<std::int64_t>(pcm_.size() / 4));
  EXPECT_EQ(walk_pages(read_file(ogg)).front().serial, 4242u);
}

// At the window's quality a quiet tone fills libogg's 4 KiB pages only every second or more: the writer
// puts each half second out, so a program killed while it records loses no more than that.
TEST_F(OggRecording, AudioReachesTheFileAtLeastEveryHalfSecond) {
  const std::string ogg = dir_.file("rec.ogg");
  record(ogg, 0, TSigVorbisCompressor().Quality());
  const std::vector<PageInfo> pages = walk_pages(read_file(ogg));
  std::int64_t previous = 0;
  int audio_pages = 0;
  for (const PageInfo& page : pages) {
    if (page.granule <= 0) continue;  // the header pages, a page that ends no packet
    EXPECT_LE(page.granule - previous, 44100 / 2 + 2048) << "page at byte " << page.offset;
    previous = page.granule;
    ++audio_pages;
  }
  EXPECT_GE(audio_pages, 4);
  expect_clean(ogg, static_cast<std::int64_t>(pcm_.size() / 4));
}

// What a recorder killed part way leaves (the file cut inside a page or between pages, no end-of-stream
// page) is mended: cut behind its last whole page, which gets the flag; ogginfo finds nothing to warn of
// and oggdec decodes every frame of the pages kept. A whole file and a WAV file are left as they are.
TEST_F(OggRecording, AKilledRecordingIsEndedAtItsLastWholePage) {
  const std::string whole = dir_.file("whole.ogg");
  record(whole);
  const std::vector<std::uint8_t> bytes = read_file(whole);
  const std::vector<PageInfo> pages = walk_pages(bytes);
  ASSERT_GE(pages.size(), 5u);
  const PageInfo& last = pages.back();
  const PageInfo& before = pages[pages.size() - 2];
  const struct {
    const char* label;
    std::size_t cut;  // bytes kept of the whole file
  } rows[] = {{"cut inside the last page's body", last.offset + 40},
              {"cut inside the last page's header", last.offset + 9},
              {"cut between two pages", last.offset}};
  const std::string ogg = dir_.file("killed.ogg");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    codec_test::write_file(ogg, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(row.cut)));
    EXPECT_NE(run_tool({"ogginfo", ogg}).output.find("WARNING"), std::string::npos) << "the damage shows";
    const OggRepair repair = repair_ogg_end(ogg);
    EXPECT_TRUE(repair.is_ogg);
    EXPECT_TRUE(repair.changed);
    EXPECT_EQ(repair.sample_rate, 44100u);
    EXPECT_EQ(repair.samples, before.granule);
    EXPECT_EQ(std::filesystem::file_size(ogg), last.offset);
    expect_clean(ogg, before.granule);
  }
  const OggRepair untouched = repair_ogg_end(whole);
  EXPECT_TRUE(untouched.is_ogg);
  EXPECT_FALSE(untouched.changed);
  EXPECT_EQ(read_file(whole), bytes);
  EXPECT_FALSE(repair_ogg_end(wav_).is_ogg);
}

TEST_F(OggRecording, StreamCutAnywhereGivesTheSameFile) {
  const std::string whole = dir_.file("whole.ogg");
  record(whole);
  const std::vector<std::uint8_t> expected = read_file(whole);
  for (std::size_t chunk : {1u, 7u, 28u, 29u, 4096u}) {
    const std::string cut = dir_.file("cut.ogg");
    record(cut, chunk);
    EXPECT_EQ(read_file(cut), expected) << "chunk " << chunk;
  }
}

TEST_F(OggRecording, FirstThreeRecordsCarryTheHeaders) {
  PcmSource source;
  TSigVorbisCompressor compressor;
  RecordSink sink;
  Connect(source.Output, compressor.InputPin());
  Connect(compressor.OutputPin(), sink.Input);
  source.play(pcm_, format_, 1024);
  ASSERT_GT(sink.buffers.size(), 4u);
  EXPECT_EQ(sink.rate_starts, 1);
  EXPECT_EQ(sink.stops, 1);
  for (std::size_t i = 0; i < sink.buffers.size(); ++i) {
    const TSigAudioBuffer& record = sink.buffers[i];
    ASSERT_GE(record.ByteSize(), kFramedPacketHeaderBytes);
    const FramedPacketHeader header = decode_framed_header(record.Data());
    EXPECT_EQ(record.ByteSize(), kFramedPacketHeaderBytes + static_cast<std::size_t>(header.bytes)) << i;
    EXPECT_EQ(header.packetno, static_cast<std::int64_t>(i));
    EXPECT_EQ(header.b_o_s != 0, i == 0) << i;
    EXPECT_EQ(header.e_o_s != 0, i + 1 == sink.buffers.size()) << i;
    if (i < 3) {
      // Vorbis header packets begin with their type (1, 3, 5) and "vorbis".
      EXPECT_EQ(record.Data()[kFramedPacketHeaderBytes], 2 * i + 1) << i;
      EXPECT_EQ(header.granulepos, 0) << i;
    }
  }
}

TEST_F(OggRecording, DisabledCompressorSendsOnlyTheRateStart) {
  PcmSource source;
  TSigVorbisCompressor compressor;
  RecordSink sink;
  compressor.Enabled(false);
  Connect(source.Output, compressor.InputPin());
  Connect(compressor.OutputPin(), sink.Input);
  source.play(pcm_, format_, 1024);
  EXPECT_TRUE(sink.buffers.empty());
  EXPECT_EQ(sink.rate_starts, 1);
}

TEST_F(OggRecording, DisablingWhileEncodingDrainsTheEncoder) {
  // The window ends an Ogg recording by disabling the compressor, then stopping the mixer, then closing the
  // writer: the file still ends on an EOS page holding all the audio encoded.
  const std::string ogg = dir_.file("rec.ogg");
  PcmSource source;
  TSigVorbisCompressor compressor;
  TSigOggLogger logger;
  logger.FileName(ogg);
  Connect(source.Output, compressor.InputPin());
  Connect(compressor.OutputPin(), logger.InputPin());
  const std::size_t half = pcm_.size() / 2;
  source.play(pcm_, format_, 1024, false, half);
  compressor.Enabled(false);
  const TSigBufferFormat buffer_format = TSigBufferFormat::FromWave(format_);
  source.Output.SendData(TSigAudioBuffer(buffer_format, pcm_.data() + half, 4096));
  EXPECT_FALSE(compressor.Encoding());
  source.Output.Stop();
  logger.Close();
  expect_clean(ogg, static_cast<std::int64_t>(half / 4));
}

TEST_F(OggRecording, NewFileNameContinuesIntoAFileWithItsOwnHeaders) {
  // Without a main thread the restart runs in the delivering loop; with one (the window) on the main thread.
  for (const bool main_thread : {false, true}) {
    SCOPED_TRACE(main_thread ? "restart on the main thread" : "restart in the delivering loop");
    LoopExecutor executor;
    if (main_thread) install_main_executor(&executor);
    struct Restore {
      bool installed;
      ~Restore() {
        if (installed) install_main_executor(nullptr);
      }
    } restore{main_thread};
    const std::string first = dir_.file("first.ogg"), second = dir_.file("second.ogg");
    {
      PcmSource source;
      TSigVorbisCompressor compressor;
      TSigOggLogger logger;
      logger.FileName(first);
      Connect(source.Output, compressor.InputPin());
      Connect(compressor.OutputPin(), logger.InputPin());
      const std::size_t half = pcm_.size() / 2;
      source.play(pcm_, format_, 1024, false, half);
      logger.FileName(second);
      const TSigBufferFormat buffer_format = TSigBufferFormat::FromWave(format_);
      for (std::size_t at = half; at < pcm_.size(); at += 4096) {
        source.Output.SendData(
            TSigAudioBuffer(buffer_format, pcm_.data() + at, std::min<std::size_t>(4096, pcm_.size() - at)));
        executor.run_pending();
      }
      source.Output.Stop();
      executor.run_pending();
      EXPECT_EQ(run_tool({"ogginfo", second}).status, 0);
      EXPECT_TRUE(tool_ok({"oggdec", "-Q", "-o", dir_.file("dec.wav"), second}));
      const std::int64_t second_frames = sample_count(dir_.file("dec.wav"));
      EXPECT_GT(second_frames, 0);
      // The first file ends like any other (drained, an EOS page, clean for ogginfo) and no frame is lost
      // between the two: the old encoder took the buffers up to the restart, the new one the rest.
      const std::vector<PageInfo> pages = walk_pages(read_file(first));
      ASSERT_FALSE(pages.empty());
      const std::int64_t first_frames = pages.back().granule;
      expect_clean(first, first_frames);
      EXPECT_GE(first_frames, static_cast<std::int64_t>(half / 4));
      EXPECT_EQ(first_frames + second_frames, static_cast<std::int64_t>(pcm_.size() / 4));
      EXPECT_NE(pages.front().serial, 0xFFFFFFFFu);
    }
  }
}

TEST_F(OggRecording, ErrorsReachTheUserAndEndTheFile) {
  LoopExecutor executor;
  install_main_executor(&executor);
  std::vector<std::string> shown;
  set_error_sink([&](const std::string& text) { shown.push_back(text); });
  struct Restore {
    ~Restore() {
      set_error_sink({});
      install_main_executor(nullptr);
    }
  } restore;

  {  // A file that cannot be created.
    PcmSource source;
    TSigVorbisCompressor compressor;
    TSigOggLogger logger;
    logger.FileName("/nonexistent-folder/rec.ogg");
    Connect(source.Output, compressor.InputPin());
    Connect(compressor.OutputPin(), logger.InputPin());
    source.play(pcm_, format_, 1024, true, 16384);
    executor.run_pending();
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "Cannot create /nonexistent-folder/rec.ogg. (the folder \"/nonexistent-folder\" does not exist)");
  shown.clear();

  {  // A failing write (a full disk).
    PcmSource source;
    TSigVorbisCompressor compressor;
    TSigOggLogger logger;
    logger.FileName("/dev/full");
    Connect(source.Output, compressor.InputPin());
    Connect(compressor.OutputPin(), logger.InputPin());
    source.play(pcm_, format_, 1024);
    executor.run_pending();
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.front(), "Can't write file : /dev/full . (No space left on device)");
  shown.clear();

  {  // A format libvorbis refuses (a rate far beyond what it can encode).
    PcmSource source;
    TSigVorbisCompressor compressor;
    RecordSink sink;
    Connect(source.Output, compressor.InputPin());
    Connect(compressor.OutputPin(), sink.Input);
    source.play(std::vector<std::uint8_t>(4096), MakeWaveFormat(1000000, 16, 2), 256);
    executor.run_pending();
    EXPECT_TRUE(sink.buffers.empty());
    EXPECT_GE(sink.stops, 1);
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown.front().find("refused"), std::string::npos) << shown.front();
}

}  // namespace
}  // namespace sorvin
