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

TEST(Mp4File, SampleTableMatchesFfprobesPacketList) {
  const std::string m4a = temp_path("a.m4a");
  // A video track first, so the audio track is the second one.
  ASSERT_FALSE(run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=1", "-f",
                    "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-c:v", "mpeg4", "-c:a", "aac",
                    "-metadata", "title=Tune", "-metadata", "track=3/10", "-f", "mp4", m4a, "-progress", "-"})
                   .empty());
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

}  // namespace
}  // namespace sorvin::media
