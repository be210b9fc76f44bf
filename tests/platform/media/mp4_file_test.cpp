// The MP4 box reader: sample tables checked against ffprobe's packet list of files ffmpeg makes, and boxes
// with lying sizes and counts, which must never read out of bounds, hang or allocate beyond the file.
#include "platform/media/mp4_file.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace sorvin::media {
namespace {

// Runs argv (no shell) under `timeout 120`; its standard output, "" when it failed.
std::string run(std::vector<std::string> args) {
  args.insert(args.begin(), {"timeout", "120"});
  char name[] = "/tmp/sorvin-mp4-test-XXXXXX";
  const int fd = mkstemp(name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  std::ifstream in(name);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(name);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("sorvin-mp4-" + std::to_string(getpid()) + "-" + name)).string();
}

// An MP4 file made by ffmpeg of `seconds` of a 5 fps video track and then a 44.1 kHz mono AAC track, with
// the extra output options; false when ffmpeg fails.
bool make_video_and_audio(const std::string& path, int seconds, const std::vector<std::string>& options) {
  const std::string duration = std::to_string(seconds);
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=32x32:rate=5:duration=" + duration, "-f", "lavfi", "-i",
                                   "sine=frequency=440:duration=" + duration + ":sample_rate=44100", "-c:v", "mpeg4",
                                   "-c:a", "aac"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-f", "mp4", path, "-progress", "-"});
  return !run(args).empty();
}

TEST(Mp4File, SampleTableMatchesFfprobesPacketList) {
  const std::string m4a = temp_path("a.m4a");
  // A video track first, so the audio track is the second one.
  ASSERT_TRUE(make_video_and_audio(m4a, 1, {"-metadata", "title=Tune", "-metadata", "track=3/10"}));
  const auto bytes = read_file(m4a);
  std::filesystem::remove(m4a);
  MemoryMp4Source source(bytes.data(), bytes.size());
  auto file = Mp4File::open_read(source);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->total_tracks(), 2);
  EXPECT_EQ(file->track_type(0), Mp4TrackType::Video);
  EXPECT_EQ(file->track_type(1), Mp4TrackType::Audio);
  EXPECT_EQ(file->sample_entry_type(1), "mp4a");
  EXPECT_EQ(file->sample_rate(1), 44100u);
  EXPECT_EQ(file->channel_count(1), 2u);  // ffmpeg writes the entry's template value 2 for mono too
  EXPECT_EQ(file->time_scale(1), 44100u);
  ASSERT_GE(file->decoder_config(1).size(), 2u);  // LC, 44.1 kHz, mono: 0x12 0x08 (+ an SBR sync extension)
  EXPECT_EQ(file->decoder_config(1)[0], 0x12);
  EXPECT_EQ(file->decoder_config(1)[1], 0x08);
  EXPECT_EQ(file->meta("title"), "Tune");
  EXPECT_EQ(file->meta_track(), 3);
  EXPECT_EQ(file->meta_total_tracks(), 10);

  // ffprobe's packets of the audio stream: position and size of every AAC frame.
  std::vector<std::uint8_t> scratch;
  std::ofstream(temp_path("b.m4a"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
  std::istringstream packets(run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                  "packet=pos,size,duration", "-of", "csv=p=0", temp_path("b.m4a")}));
  std::filesystem::remove(temp_path("b.m4a"));
  std::string line;
  std::int32_t sample = 0;
  while (std::getline(packets, line)) {
    if (line.empty()) continue;
    long long duration = 0, size = 0, pos = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lld,%lld,%lld", &duration, &size, &pos), 3) << line;
    EXPECT_EQ(file->sample_offset(1, sample), pos) << sample;
    EXPECT_EQ(file->sample_size(1, sample), size) << sample;
    EXPECT_EQ(file->sample_duration(1, sample), duration) << sample;
    ASSERT_TRUE(file->read_sample(1, sample, scratch));
    EXPECT_EQ(scratch.size(), static_cast<std::size_t>(size));
    ++sample;
  }
  EXPECT_GT(sample, 40);
  EXPECT_EQ(file->num_samples(1), sample);
  EXPECT_FALSE(file->read_sample(1, sample, scratch));
  EXPECT_EQ(file->sample_size(1, -1), -1);
  EXPECT_EQ(file->num_samples(7), 0);
}

// Fragmented files in the three forms ffmpeg writes (moof with an explicit base offset, with the moof as
// the base, and DASH segments behind sidx boxes), a video and an audio track in each moof: every audio
// sample lies where ffprobe finds its packet and lasts until the next one's time stamp (the last one until
// the stream's end, as the last trun says it: ffprobe's packet list gives it the default duration).
TEST(Mp4File, FragmentSampleTablesMatchFfprobesPacketList) {
  for (const char* flags : {"frag_keyframe+empty_moov", "frag_keyframe+empty_moov+default_base_moof", "dash"}) {
    SCOPED_TRACE(flags);
    const std::string m4a = temp_path("fragmented.m4a");
    ASSERT_TRUE(make_video_and_audio(m4a, 2, {"-movflags", flags, "-frag_duration", "500000"}));
    std::istringstream packets(run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                    "packet=pts,duration,size,pos", "-of", "csv=p=0", m4a}));
    const long long end = std::atoll(run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                          "stream=duration_ts", "-of", "csv=p=0", m4a})
                                         .c_str());
    const auto bytes = read_file(m4a);
    std::filesystem::remove(m4a);
    MemoryMp4Source source(bytes.data(), bytes.size());
    auto file = Mp4File::open_read(source);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->total_tracks(), 2);
    ASSERT_EQ(file->track_type(1), Mp4TrackType::Audio);
    std::vector<long long> times;
    std::string line;
    std::int32_t sample = 0;
    std::vector<std::uint8_t> scratch;
    while (std::getline(packets, line)) {
      if (line.empty()) continue;
      long long pts = 0, duration = 0, size = 0, pos = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "%lld,%lld,%lld,%lld", &pts, &duration, &size, &pos), 4) << line;
      EXPECT_EQ(file->sample_offset(1, sample), pos) << sample;
      EXPECT_EQ(file->sample_size(1, sample), size) << sample;
      ASSERT_TRUE(file->read_sample(1, sample, scratch));
      times.push_back(pts);
      ++sample;
    }
    times.push_back(end);
    for (std::int32_t i = 0; i < sample; ++i) EXPECT_EQ(file->sample_duration(1, i), times[i + 1] - times[i]) << i;
    EXPECT_GT(sample, 80);  // 2 s of 1,024-sample frames, in several fragments
    EXPECT_EQ(file->num_samples(1), sample);
    EXPECT_EQ(static_cast<long long>(file->track_duration(1)), end);
    EXPECT_EQ(file->num_samples(0), 10);  // the video frames
    EXPECT_EQ(file->sample_offset(1, sample), -1);
    EXPECT_TRUE(file->sample_gaps(1).empty());
    EXPECT_FALSE(file->fragments_cut());
  }
}

// ---- hand-made files ---------------------------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

void be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

Bytes box(const char* type, const Bytes& payload, std::int64_t lie = -1) {
  Bytes out;
  be32(out, lie >= 0 ? static_cast<std::uint32_t>(lie) : static_cast<std::uint32_t>(payload.size() + 8));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes full(std::initializer_list<std::uint32_t> words) {
  Bytes out(4, 0);  // version and flags
  for (std::uint32_t w : words) be32(out, w);
  return out;
}

struct Lies {
  std::int64_t stsz_count = 3;
  std::int64_t stco_count = 1;
  std::uint32_t per_chunk = 3;
  std::uint32_t fixed_size = 0;
  std::int64_t stbl_size = -1;
  std::uint32_t chunk_offset = 8;
};

// One audio track of three samples (sizes 4, 5, 6) in one chunk at the start of an mdat.
Bytes make_file(const Lies& lies) {
  Bytes stsz = full({lies.fixed_size, static_cast<std::uint32_t>(lies.stsz_count), 4, 5, 6});
  Bytes stco = full({static_cast<std::uint32_t>(lies.stco_count), lies.chunk_offset});
  Bytes stsc = full({1, 1, lies.per_chunk, 1});
  Bytes stts = full({1, 3, 1024});
  Bytes stbl_payload = cat({box("stsz", stsz), box("stco", stco), box("stsc", stsc), box("stts", stts)});
  Bytes stbl = box("stbl", stbl_payload, lies.stbl_size);
  Bytes hdlr = full({0, 0x736F756E, 0, 0, 0});
  Bytes mdhd = full({0, 0, 44100, 3072});
  Bytes trak = box("trak", box("mdia", cat({box("mdhd", mdhd), box("hdlr", hdlr), box("minf", stbl)})));
  Bytes mdat = box("mdat", Bytes(15, 0xAB));
  return cat({mdat, box("moov", trak)});
}

TEST(Mp4File, ReadsAHandMadeSampleTable) {
  const Bytes bytes = make_file({});
  MemoryMp4Source source(bytes.data(), bytes.size());
  auto file = Mp4File::open_read(source);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->total_tracks(), 1);
  EXPECT_EQ(file->num_samples(0), 3);
  EXPECT_EQ(file->sample_offset(0, 0), 8);
  EXPECT_EQ(file->sample_offset(0, 2), 17);
  EXPECT_EQ(file->track_duration(0), 3072u);
}

// Each row lies about one size or count; the reader must refuse the table or keep within the file.
TEST(Mp4File, LyingSizesAndCountsStayWithinTheFile) {
  struct Row {
    const char* name;
    Lies lies;
  };
  const Row rows[] = {
      {"stsz count far beyond its entries", {.stsz_count = 0x7FFFFFFF}},
      {"stco count far beyond its entries", {.stco_count = 0x40000000}},
      {"samples per chunk huge", {.per_chunk = 0xFFFFFFFFu}},
      {"fixed sample size times count beyond the file", {.stsz_count = 0x7FFFFFFF, .fixed_size = 4096}},
      {"fixed size sample count within reason", {.stsz_count = 100000, .fixed_size = 1}},
      {"box larger than its parent", {.stbl_size = 0x7FFFFFF0}},
      {"box smaller than its header", {.stbl_size = 3}},
      {"size 0: to the end of the parent", {.stbl_size = 0}},
      {"chunk beyond the file", {.chunk_offset = 0xFFFFFFF0u}},
  };
  for (const Row& row : rows) {
    const Bytes bytes = make_file(row.lies);
    MemoryMp4Source source(bytes.data(), bytes.size());
    auto file = Mp4File::open_read(source);
    if (!file) continue;
    std::vector<std::uint8_t> sample;
    for (int track = 0; track < file->total_tracks(); ++track) {
      const std::int32_t count = file->num_samples(track);
      EXPECT_LE(static_cast<std::uint64_t>(count), bytes.size()) << row.name;
      for (std::int32_t i = 0; i < std::min(count, 1000); ++i) {
        if (file->read_sample(track, i, sample)) {
          const std::int64_t offset = file->sample_offset(track, i);
          EXPECT_LE(static_cast<std::uint64_t>(offset) + sample.size(), bytes.size()) << row.name;
        }
      }
    }
  }
  // Not MP4 at all, a truncated header, a 64-bit size beyond the file.
  Bytes riff = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E'};
  Bytes large = {0, 0, 0, 1, 'm', 'o', 'o', 'v', 0xFF, 0, 0, 0, 0, 0, 0, 0};
  Bytes cut = make_file({});
  cut.resize(cut.size() - 9);  // the movie box runs past the end
  for (const Bytes& bytes : {riff, Bytes{0, 0, 0}, large, cut}) {
    MemoryMp4Source source(bytes.data(), bytes.size());
    EXPECT_FALSE(Mp4File::open_read(source));
  }
}

// ---- hand-made fragmented files ----------------------------------------------------------------------

constexpr std::uint32_t kSamplesPerFragment = 5;
constexpr std::uint32_t kFragmentSampleSize = 4;

struct FragmentLies {
  std::uint32_t track_id = 1;        // the traf's track
  std::uint32_t count = kSamplesPerFragment;
  std::uint32_t run_flags = 0x000001;  // data offset present; 0x200 adds per-sample sizes
  std::int64_t data_offset = -1;     // -1: right
  std::uint32_t default_size = kFragmentSampleSize;
  bool tfhd = true;
};

Bytes be64(std::uint64_t v) {
  Bytes out;
  be32(out, static_cast<std::uint32_t>(v >> 32));
  be32(out, static_cast<std::uint32_t>(v));
  return out;
}

// A moof + mdat pair of one fragment of track 1 (the moof is the base of its data offset).
Bytes fragment(std::uint64_t decode_time, std::uint8_t fill, const FragmentLies& lies = {}) {
  Bytes tfhd = full({lies.track_id, 1024, lies.default_size});
  tfhd[1] = 0x02;  // default-base-is-moof
  tfhd[3] = 0x18;  // default duration and size
  Bytes tfdt = {1, 0, 0, 0};
  const Bytes time = be64(decode_time);
  tfdt.insert(tfdt.end(), time.begin(), time.end());
  Bytes trun = full({lies.count, 0});
  trun[2] = static_cast<std::uint8_t>(lies.run_flags >> 8);
  trun[3] = static_cast<std::uint8_t>(lies.run_flags);
  if (lies.run_flags & 0x200)
    for (std::uint32_t i = 0; i < kSamplesPerFragment; ++i) be32(trun, kFragmentSampleSize);
  Bytes traf = box("traf", cat({lies.tfhd ? box("tfhd", tfhd) : Bytes{}, box("tfdt", tfdt), box("trun", trun)}));
  Bytes moof = box("moof", cat({box("mfhd", full({1})), traf}));
  // The data offset (trun byte 16 of its payload... found from the end of the moof) points behind the mdat header.
  const std::uint32_t offset =
      lies.data_offset >= 0 ? static_cast<std::uint32_t>(lies.data_offset) : static_cast<std::uint32_t>(moof.size() + 8);
  const std::size_t field = moof.size() - (trun.size() - 8);  // the trun's data offset field
  for (int i = 0; i < 4; ++i) moof[field + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
  return cat({moof, box("mdat", Bytes(kSamplesPerFragment * kFragmentSampleSize, fill))});
}

// An empty movie box of one audio track (ID 1) announcing fragments.
Bytes fragmented_movie() {
  Bytes tkhd = full({0, 0, 1, 0, 0});
  Bytes stbl = box("stbl", cat({box("stsz", full({0, 0})), box("stco", full({0})), box("stsc", full({0})),
                                box("stts", full({0}))}));
  Bytes trak = box("trak", cat({box("tkhd", tkhd), box("mdia", cat({box("mdhd", full({0, 0, 44100, 0})),
                                                                   box("hdlr", full({0, 0x736F756E, 0, 0, 0})),
                                                                   box("minf", stbl)}))}));
  Bytes mvex = box("mvex", box("trex", full({1, 1, 0, 0, 0})));
  return cat({box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 2, 0}), box("moov", cat({trak, mvex}))});
}

// The fragment index of moof boxes at `offsets` (track 1), with its mfro.
Bytes fragment_index(const std::vector<std::uint64_t>& offsets, std::uint32_t lie_count = 0) {
  Bytes tfra = full({1, 0, lie_count != 0 ? lie_count : static_cast<std::uint32_t>(offsets.size())});
  tfra[0] = 1;  // version 1: 64-bit time and offset
  for (const std::uint64_t offset : offsets) {
    const Bytes time = be64(0), moof = be64(offset);
    tfra.insert(tfra.end(), time.begin(), time.end());
    tfra.insert(tfra.end(), moof.begin(), moof.end());
    tfra.insert(tfra.end(), {1, 1, 1});
  }
  Bytes mfra = box("tfra", tfra);
  const std::uint32_t size = static_cast<std::uint32_t>(8 + mfra.size() + 16);
  return box("mfra", cat({mfra, box("mfro", full({size}))}));
}

struct FragmentedFile {
  Bytes bytes;
  std::vector<std::uint64_t> moofs;
};

// The movie and three fragments of five samples each (decode times 0, 5,120, 10,240), and the index.
FragmentedFile three_fragments(const FragmentLies& second = {}, bool index = true) {
  FragmentedFile file{fragmented_movie(), {}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    file.moofs.push_back(file.bytes.size());
    const Bytes f = fragment(i * kSamplesPerFragment * 1024, static_cast<std::uint8_t>(0xA0 + i), i == 1 ? second : FragmentLies{});
    file.bytes.insert(file.bytes.end(), f.begin(), f.end());
  }
  if (index) {
    const Bytes mfra = fragment_index(file.moofs);
    file.bytes.insert(file.bytes.end(), mfra.begin(), mfra.end());
  }
  return file;
}

void put_be32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

TEST(Mp4File, HandMadeFragmentsAddTheirSamplesAndTheirDurations) {
  const FragmentedFile file = three_fragments({.run_flags = 0x201});  // the second gives each sample's size
  MemoryMp4Source source(file.bytes.data(), file.bytes.size());
  auto mp4 = Mp4File::open_read(source);
  ASSERT_TRUE(mp4);
  ASSERT_EQ(mp4->num_samples(0), 15);
  EXPECT_EQ(mp4->track_duration(0), 15u * 1024);
  std::vector<std::uint8_t> sample;
  for (std::int32_t i = 0; i < 15; ++i) {
    ASSERT_TRUE(mp4->read_sample(0, i, sample)) << i;
    EXPECT_EQ(sample, Bytes(kFragmentSampleSize, static_cast<std::uint8_t>(0xA0 + i / 5))) << i;
    EXPECT_EQ(mp4->sample_duration(0, i), 1024) << i;
  }
  EXPECT_TRUE(mp4->sample_gaps(0).empty());
  EXPECT_FALSE(mp4->fragments_cut());
}

// A fragment lost (cut out of the file, damaged, or behind a broken box size) leaves a gap before the next
// one, where its decode time shows it; the fragment index bridges a broken box; a file that breaks off
// inside a box had more to follow.
TEST(Mp4File, LostFragmentsAreGapsAndTheIndexBridgesABrokenBox) {
  struct Row {
    const char* name;
    Bytes bytes;
    std::int32_t samples;
    std::vector<std::int32_t> gaps;
    bool cut;
  };
  const FragmentedFile whole = three_fragments();
  const std::size_t second = whole.moofs[1], third = whole.moofs[2];
  Bytes removed(whole.bytes.begin(), whole.bytes.begin() + static_cast<std::ptrdiff_t>(second));
  removed.insert(removed.end(), whole.bytes.begin() + static_cast<std::ptrdiff_t>(third), whole.bytes.end());
  Bytes broken_moof = whole.bytes;
  put_be32(broken_moof, second, 3);
  Bytes broken_mdat = whole.bytes;
  put_be32(broken_mdat, third - 28, 0x7FFFFFF0);  // the second fragment's mdat (20 bytes of samples)
  const FragmentedFile unindexed = three_fragments({}, false);
  Bytes broken_unindexed = unindexed.bytes;
  put_be32(broken_unindexed, third - 28, 0x7FFFFFF0);
  const Row rows[] = {
      {"whole", whole.bytes, 15, {}, false},
      {"second fragment cut out", removed, 10, {5}, false},
      {"second moof's size broken, index present", broken_moof, 10, {5}, false},
      {"second mdat's size broken, index present", broken_mdat, 15, {}, false},
      {"second mdat's size broken, no index", broken_unindexed, 10, {}, true},
      {"cut inside the third moof", Bytes(unindexed.bytes.begin(), unindexed.bytes.begin() + static_cast<std::ptrdiff_t>(third + 20)), 10, {}, true},
      {"second traf of another track", three_fragments({.track_id = 7}).bytes, 10, {5}, false},
      {"second traf without tfhd", three_fragments({.tfhd = false}).bytes, 10, {5}, false},
      {"second trun's data offset before the file", three_fragments({.data_offset = 0x80000000}).bytes, 10, {5}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryMp4Source source(row.bytes.data(), row.bytes.size());
    auto mp4 = Mp4File::open_read(source);
    ASSERT_TRUE(mp4);
    EXPECT_EQ(mp4->num_samples(0), row.samples);
    EXPECT_EQ(mp4->sample_gaps(0), row.gaps);
    EXPECT_EQ(mp4->fragments_cut(), row.cut);
    std::vector<std::uint8_t> sample;
    for (std::int32_t i = 0; i < mp4->num_samples(0); ++i) EXPECT_TRUE(mp4->read_sample(0, i, sample)) << i;
  }
}

// Fragments that lie about their counts, sizes and offsets, and an index that lies: never more samples than
// the file has bytes, never a read outside it.
TEST(Mp4File, LyingFragmentsStayWithinTheFile) {
  struct Row {
    const char* name;
    Bytes bytes;
  };
  FragmentedFile lying_index = three_fragments({}, false);
  const Bytes index = fragment_index({0, 1, 7, lying_index.moofs[1] + 1, 0xFFFFFFFFFFFFull}, 0x10000000);
  Bytes broken = lying_index.bytes;
  put_be32(broken, lying_index.moofs[1], 3);
  broken.insert(broken.end(), index.begin(), index.end());
  const Row rows[] = {
      {"trun count 0x7FFFFFFF without per-sample fields", three_fragments({.count = 0x7FFFFFFF}).bytes},
      {"trun count 0x7FFFFFFF with per-sample sizes", three_fragments({.count = 0x7FFFFFFF, .run_flags = 0x201}).bytes},
      {"default size 0xFFFFFFFF", three_fragments({.default_size = 0xFFFFFFFFu}).bytes},
      {"data offset far beyond the file", three_fragments({.data_offset = 0x7FFFFFFF}).bytes},
      {"zero-size samples", three_fragments({.count = 0x00FFFFFF, .default_size = 0}).bytes},
      {"an index that lies", broken},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryMp4Source source(row.bytes.data(), row.bytes.size());
    auto mp4 = Mp4File::open_read(source);
    ASSERT_TRUE(mp4);
    const std::int32_t count = mp4->num_samples(0);
    EXPECT_LE(static_cast<std::uint64_t>(count), row.bytes.size());
    std::vector<std::uint8_t> sample;
    for (std::int32_t i = 0; i < std::min(count, 1000); ++i) {
      if (mp4->read_sample(0, i, sample))
        EXPECT_LE(static_cast<std::uint64_t>(mp4->sample_offset(0, i)) + sample.size(), row.bytes.size());
    }
  }
}

}  // namespace
}  // namespace sorvin::media
