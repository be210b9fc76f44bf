// sorvin-pipe and the folders it writes in: a temporary folder it cannot use (a planted link, another
// user's folder, a full one) refuses the job, naming the folder and why; a target folder on a read-only or
// full disk is named; a WAV append that is killed part way is mended by the next append, the chunks behind
// its audio kept, and sox and Python's wave module agree on what the file then holds.
#include <sys/stat.h>

#include "sorvin_pipe_fixture.h"
#include "support/killed_run.h"
#include "support/small_disk.h"

namespace {

using namespace sorvin_pipe_test;
using sorvin::testing::DiskAccess;
using sorvin::testing::SmallDisk;

class PipeFolders : public SorvinPipe {
 protected:
  void SetUp() override {
    SorvinPipe::SetUp();
    fs::create_directories(runtime());
  }
  fs::path runtime() const { return dir / "run"; }
  std::string temp() const { return (runtime() / "sorvin").string(); }
  std::string environment() const { return "XDG_RUNTIME_DIR=" + runtime().string(); }
  // sorvin-pipe with this test's own private temporary folder.
  Result pipe_here(const std::vector<std::string>& args) {
    std::string line = "env " + quote(environment()) + " " + quote(kTool);
    for (const auto& arg : args) line += " " + quote(arg);
    return shell(line);
  }
  bool part_folder_left(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.path().filename().string().rfind(".sorvin-part-", 0) == 0) return true;
    return false;
  }
};

TEST_F(PipeFolders, AnUnusableTemporaryFolderRefusesTheJobSayingWhy) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 0.5);
  const std::string out = path("out/song.flac");
  fs::create_directories(path("out"));
  const std::string named = "The temporary folder \"" + temp() + "\"";
  struct Case {
    const char* label;
    std::function<std::string()> plant;  // the reason shown, or empty when the machine does not allow it
  };
  std::unique_ptr<SmallDisk> disk;
  const Case cases[] = {
      {"a planted link",
       [&] {
         fs::create_directory_symlink(dir, temp());
         return named + " is a symbolic link, which Sorvin does not follow.";
       }},
      {"another user's folder",
       [&] {
         fs::create_directory(temp());
         return ::chown(temp().c_str(), 65534, 65534) == 0 ? named + " belongs to another user (user id 65534)."
                                                           : std::string();
       }},
      {"a full temporary folder",
       [&] {
         fs::create_directory(temp());
         disk = std::make_unique<SmallDisk>(temp(), "16k");
         if (!disk->mounted()) return std::string();
         std::ofstream filler(temp() + "/filler", std::ios::binary);
         for (int i = 0; i < 16 && filler.good(); ++i) filler << std::string(4096, 'x') << std::flush;
         return "Cannot write into the temporary folder \"" + temp() + "/\": No space left on device";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    disk.reset();
    fs::remove_all(temp());
    const std::string reason = c.plant();
    if (reason.empty()) {
      std::cout << "[ SKIPPED  ] " << c.label << ": this machine does not allow it (not root)\n";
      continue;
    }
    const Result result = pipe_here({"convert", in, out});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(part_folder_left(path("out")));
  }
  disk.reset();
}

// A target folder on a read-only disk, and the Musepack writer on a full one: the message names the
// folder or the file, then says why in the system's words.
TEST_F(PipeFolders, AReadOnlyOrFullTargetDiskIsNamed) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 0.5);
  const Result noise = shell("sox -n -r 44100 -c 2 -b 16 " + quote(path("noise.wav")) + " synth 30 whitenoise");
  ASSERT_EQ(noise.status, 0) << noise.err;
  fs::create_directories(path("ro"));
  fs::create_directories(path("small"));
  const SmallDisk read_only(path("ro"), "64k", DiskAccess::ReadOnly);
  if (!read_only.mounted()) GTEST_SKIP() << read_only.why_not();
  const SmallDisk full(path("small"), "256k");
  ASSERT_TRUE(full.mounted()) << full.why_not();
  const struct {
    std::string input, output, message;
  } rows[] = {
      {in, path("ro/song.flac"), "Cannot write into the folder \"" + path("ro") + "\": Read-only file system"},
      {path("noise.wav"), path("small/noise.mpc"),
       "Musepack encoding failed: \"" + path("small/noise.mpc") + "\" cannot be written (No space left on device)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.output);
    const Result result = pipe_here({"convert", row.input, row.output});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, row.message + "\n");
    EXPECT_TRUE(fs::is_empty(fs::path(row.output).parent_path()));
  }
}

// Killed while it appends (on a slow disk, so the kill lands part way), an append leaves audio its header
// does not count, and the chunks behind the old audio (a LIST chunk) off the file; the next append first
// makes the header count the whole frames and puts the chunks back behind them, then adds its own audio.
TEST_F(PipeFolders, AKilledWavAppendIsMendedByTheNextAppend) {
  const std::string base = make_wav("base.wav", 2, 16, 44100, 2.0);
  const std::string more = make_wav("more.wav", 2, 16, 44100, 10.0);
  const std::string album = path("album.wav");
  const std::string list = std::string("LIST\x12\0\0\0INFOISFT\x05\0\0\0sorvn\0", 26);
  for (const std::string& chunks : {std::string(), list}) {
    SCOPED_TRACE(chunks.empty() ? "audio only" : "a LIST chunk behind the audio");
    std::string start = read_file(base) + chunks;
    const std::uint32_t riff = static_cast<std::uint32_t>(start.size() - 8);
    for (int i = 0; i < 4; ++i) start[4 + i] = static_cast<char>(riff >> (8 * i));
    std::ofstream(album, std::ios::binary | std::ios::trunc) << start;
    const sorvin::testing::KilledRun run = sorvin::testing::run_and_kill_when_grown(
        {kTool, "convert", more, album, "--set", "FileMode=foAppend"},
        {environment(), "LD_PRELOAD=" SORVIN_SLOW_READ_PRELOAD, "SORVIN_SLOW_READ_FILE=/more.wav",
         "SORVIN_SLOW_READ_MS=5"},
        album, static_cast<std::int64_t>(start.size()) + 600'000);
    ASSERT_TRUE(run.killed) << run.output;
    const std::uintmax_t killed_size = fs::file_size(album);
    ASSERT_EQ(soxi("-s", album), "88200") << "the header still counts only the old audio";

    const Result appended = pipe_here({"convert", more, album, "--set", "FileMode=foAppend"});
    ASSERT_EQ(appended.status, 0) << appended.err;
    EXPECT_EQ(appended.err, album + ": an earlier append did not finish; its header now counts all its audio (" +
                                std::to_string((killed_size - 44) / 4) + " samples)\n");
    const std::uintmax_t frames = (killed_size - 44) / 4 + 441000;
    EXPECT_EQ(fs::file_size(album), 44 + frames * 4 + chunks.size());
    EXPECT_EQ(soxi("-s", album), std::to_string(frames));
    EXPECT_EQ(python_frames(album), std::to_string(frames));
    const std::string bytes = read_file(album);
    const std::string old_audio = read_file(base).substr(44);
    const std::string new_audio = read_file(more).substr(44);
    EXPECT_TRUE(bytes.compare(44, old_audio.size(), old_audio) == 0) << "the old audio stays as it was";
    EXPECT_TRUE(bytes.compare(bytes.size() - chunks.size() - new_audio.size(), new_audio.size(), new_audio) == 0);
    EXPECT_EQ(bytes.substr(bytes.size() - chunks.size()), chunks) << "the chunks stay behind the audio";
    // Mended once: a further append says nothing of it.
    const Result again = pipe_here({"convert", base, album, "--set", "FileMode=foAppend"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
  }
}

}  // namespace
