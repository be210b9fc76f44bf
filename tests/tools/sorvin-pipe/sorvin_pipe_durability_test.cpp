// What reaches the disk: a disk that reports a failed write only at the close (close_error_preload.cpp)
// fails the conversion into every format, with the writer's own text and the reason, and the file the user
// had stays as it was; a WAV append that fails (at the close, at a bad block half-way, on a full disk) puts
// the file back byte for byte, or says it could not and has it mended by the next append, and an Ogg append
// cuts the file back to its old end; and every
// writer, and the image build, has the finished file's data synced before it is renamed over the target
// and the folder synced after the rename, as a log of those calls (sync_log_preload.cpp) shows. The
// recorders of the signal chain (through sorvin-chain), which write their target in place, sync it at the
// end and fail the same way.
#include <cstdint>
#include <iostream>
#include <sstream>

#include "sorvin_pipe_fixture.h"
#include "support/small_disk.h"

namespace {

using namespace sorvin_pipe_test;
using sorvin::testing::SmallDisk;

const std::string kIsoTool = SORVIN_BINARY_DIR "/tools/sorvin-iso/sorvin-iso";
const std::string kChainTool = SORVIN_BINARY_DIR "/tools/sorvin-chain/sorvin-chain";

struct Format {
  const char* extension;
  std::vector<std::string> settings;  // --set NAME=VALUE for the run
  const char* failing_file;           // the name whose close fails
  std::string message;                // what the run says then, before the newline; %s: the target
};

std::string with_target(std::string message, const std::string& target) {
  const std::size_t at = message.find("%s");
  if (at != std::string::npos) message.replace(at, 2, target);
  return message;
}

const std::vector<Format>& formats() {
  static const std::vector<Format> rows = {
      {".wav", {}, "out.wav", "Error writing wave file (Input/output error)"},
      {".tta", {}, "out.tta", "Unable to compress block to TrueAudio-file! Error: \"Input/output error\""},
      {".ogg", {}, "out.ogg", "Error writing ogg file (Input/output error)"},
      {".flac", {}, "out.flac", "Failed to encode data. (Input/output error)"},
      {".ape", {}, "out.ape", "MACDll error: I/O write error (Input/output error)"},
      {".mpc", {}, "out.mpc", "Musepack encoding failed: \"%s\" cannot be written (Input/output error)"},
      {".wv", {}, "out.wv", "Wavpack packing failed (error: \"Input/output error\")"},
      {".wv", {"HybridMode=true", "Bitrate=256"}, "out.wvc", "Wavpack packing failed (error: \"Input/output error\")"},
      {".wma", {}, "out.wma", "Windows Media output error: Input/output error"},
  };
  return rows;
}

class PipeDurability : public SorvinPipe {
 protected:
  // sorvin-pipe convert IN OUT with the row's settings, LD_PRELOAD and the environment given.
  Result convert(const std::string& in, const std::string& out, const std::vector<std::string>& settings,
                 const std::string& environment) {
    std::string line = "env " + environment + " " + quote(kTool) + " convert " + quote(in) + " " + quote(out);
    for (const std::string& setting : settings) line += " --set " + quote(setting);
    return shell(line);
  }
  bool part_folder_left() {
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().rfind(".sorvin-part-", 0) == 0) return true;
    return false;
  }
  std::vector<std::string> log_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The log shows `target` written as a part file that was synced, renamed over the target, and then the
  // target's folder synced; "" when it does, else what is missing.
  std::string synced_around_rename(const std::vector<std::string>& lines, const std::string& target) {
    const std::string name = fs::path(target).filename().string();
    const std::string folder = fs::path(target).parent_path().string();
    std::size_t rename = lines.size();
    std::string part;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.rfind("rename ", 0) == 0 && line.size() > target.size() &&
          line.compare(line.size() - target.size() - 1, std::string::npos, " " + target) == 0) {
        rename = i;
        part = line.substr(7, line.size() - 7 - target.size() - 1);
      }
    }
    if (rename == lines.size()) return "no rename onto the target";
    if (fs::path(part).filename() != name || fs::path(part).parent_path().parent_path() != folder)
      return "renamed from " + part + ", not from a part folder beside the target";
    bool data = false;
    for (std::size_t i = 0; i < rename; ++i) data = data || lines[i] == "sync " + part;
    if (!data) return "the part file was not synced before the rename";
    for (std::size_t i = rename + 1; i < lines.size(); ++i)
      if (lines[i] == "sync " + folder) return "";
    return "the folder was not synced after the rename";
  }
};

TEST_F(PipeDurability, ACloseThatFailsFailsTheJobWithTheWritersTextAndKeepsTheTarget) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 1.0);
  for (const Format& row : formats()) {
    const std::string out = path(std::string("out") + row.extension);
    SCOPED_TRACE(row.failing_file);
    std::ofstream(out, std::ios::binary | std::ios::trunc) << "precious";
    const Result result = convert(in, out, row.settings,
                                  "LD_PRELOAD=" SORVIN_CLOSE_ERROR_PRELOAD " SORVIN_CLOSE_ERROR_FILE=/" +
                                      std::string(row.failing_file));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, with_target(row.message, out) + "\n");
    EXPECT_EQ(read_file(out), "precious");
    EXPECT_FALSE(fs::exists(path("out.wvc")));
    EXPECT_FALSE(part_folder_left());
    fs::remove(out);
  }
}

// An append changes the user's file itself. The album has a LIST chunk behind its audio, which the append
// takes off while the audio grows; put back, the file is the one the user had, as sox and Python read it.
TEST_F(PipeDurability, AFailedAppendPutsTheFileBackAsItWasOrSaysItCouldNot) {
  const std::string runtime = "XDG_RUNTIME_DIR=" + path("run") + " ";
  fs::create_directories(path("run"));
  fs::create_directories(path("small"));
  const SmallDisk disk(path("small"), "256k");
  const std::string in = make_wav("in.wav", 2, 16, 44100, 2.0);
  const std::string tiny = make_wav("tiny.wav", 2, 16, 44100, 0.01);
  const std::string list = std::string("LIST\x12\0\0\0INFOISFT\x05\0\0\0sorvn\0", 26);
  const std::string io_error = "Error writing wave file (Input/output error). ";
  const std::string put_back = "The file was put back as it was before the append.";
  const std::int64_t audio_end = 44 + 22050 * 4;  // of a PCM album of 0.5 s
  const struct {
    const char* label;
    std::string album;
    const char* encoding;  // of the album, as sox takes it
    std::string environment;
    std::string message;  // before the newline
    bool left_for_mend;
  } rows[] = {
      {"the close fails (IMA ADPCM: the fact count too)", path("ima.wav"), "-e ima-adpcm",
       "LD_PRELOAD=" SORVIN_CLOSE_ERROR_PRELOAD " SORVIN_CLOSE_ERROR_FILE=/ima.wav", io_error + put_back, false},
      {"a bad block half-way", path("album.wav"), "-b 16 -e signed-integer",
       "LD_PRELOAD=" SORVIN_BAD_BLOCK_PRELOAD " SORVIN_BAD_BLOCK_FILE=/album.wav SORVIN_BAD_BLOCK_AT=" +
           std::to_string(audio_end + 100'000),
       io_error + put_back, false},
      {"a full disk", path("small/album.wav"), "-b 16 -e signed-integer", "",
       "Error writing wave file (No space left on device). " + put_back, false},
      {"a bad block where the chunk goes back", path("album.wav"), "-b 16 -e signed-integer",
       "LD_PRELOAD=" SORVIN_BAD_BLOCK_PRELOAD " SORVIN_BAD_BLOCK_FILE=/album.wav SORVIN_BAD_BLOCK_AT=" +
           std::to_string(audio_end + 10),
       io_error + "The file could not be put back as it was before the append: Input/output error", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.album.find("/small/") != std::string::npos && !disk.mounted()) {
      std::cout << "skipped: " << disk.why_not() << "\n";
      continue;
    }
    const Result made = shell("sox -n -r 44100 -c 2 " + std::string(row.encoding) + " " + quote(row.album) +
                              " synth 0.5 sine 440 gain -3");
    ASSERT_EQ(made.status, 0) << made.err;
    std::string start = read_file(row.album) + list;
    const auto riff = static_cast<std::uint32_t>(start.size() - 8);
    for (int i = 0; i < 4; ++i) start[4 + i] = static_cast<char>(riff >> (8 * i));
    std::ofstream(row.album, std::ios::binary | std::ios::trunc) << start;
    const std::string frames = soxi("-s", row.album);

    const Result failed = convert(in, row.album, {"FileMode=foAppend"}, runtime + row.environment);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, row.message + "\n");
    if (!row.left_for_mend) {
      EXPECT_TRUE(read_file(row.album) == start) << "the file is not as it was";
      EXPECT_EQ(soxi("-s", row.album), frames);
      if (row.encoding != std::string("-e ima-adpcm")) {
        EXPECT_EQ(python_frames(row.album), frames);
      }
    }
    // Put back, the file needs no mend; left changed, the next append mends it first, its chunk behind it.
    const Result next = convert(tiny, row.album, {"FileMode=foAppend"}, runtime);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, row.left_for_mend ? row.album + ": an earlier append did not finish; its header now counts "
                                                        "all its audio (22050 samples)\n"
                                          : "");
    if (row.left_for_mend) {
      EXPECT_EQ(python_frames(row.album), "22491");
      EXPECT_EQ(soxi("-s", row.album), "22491");
      const std::string bytes = read_file(row.album);
      EXPECT_EQ(bytes.substr(bytes.size() - list.size()), list);
    }
    fs::remove(row.album);
  }
  if (!disk.mounted()) GTEST_SKIP() << "a full disk: " << disk.why_not();
}

// An Ogg append adds a chained stream at the end of the user's file; failed half-way, the file is cut back
// to its old end. Put back, a later append works and the chained file decodes whole with ffmpeg and oggdec.
// (The album has several pages: libvorbisfile skips a first link whose audio fits in one page.)
TEST_F(PipeDurability, AFailedOggAppendCutsTheFileBackToItsOldEnd) {
  fs::create_directories(path("small"));
  const SmallDisk disk(path("small"), "64k");
  const std::string in = make_wav("in.wav", 2, 16, 44100, 4.0);
  const std::string tiny = make_wav("tiny.wav", 2, 16, 44100, 0.1);
  const std::string put_back = "The file was put back as it was before the append.";
  const struct {
    const char* label;
    std::string album;
    std::string environment;
    std::string message;  // before the newline
  } rows[] = {
      {"the close fails", path("album.ogg"),
       "LD_PRELOAD=" SORVIN_CLOSE_ERROR_PRELOAD " SORVIN_CLOSE_ERROR_FILE=/album.ogg",
       "Error writing ogg file (Input/output error). " + put_back},
      // The new stream's headers take about 4 KB; the bad block, 6000 bytes past the old end (set below), is
      // among its audio pages.
      {"a bad block half-way", path("album.ogg"),
       "LD_PRELOAD=" SORVIN_BAD_BLOCK_PRELOAD " SORVIN_BAD_BLOCK_FILE=/album.ogg SORVIN_BAD_BLOCK_AT=",
       "Error writing ogg file (Input/output error). " + put_back},
      {"a full disk", path("small/album.ogg"), "", "Error writing ogg file (No space left on device). " + put_back},
  };
  const auto frames = [this](const std::string& command) {
    const Result decoded = shell(command);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    return decoded.out.size() / 4;
  };
  const auto oggdec_frames = [&](const std::string& file) { return frames("oggdec -Q -R -o - " + quote(file)); };
  // ffmpeg keeps the padding of each link's last block (up to 2048 frames), so its length is checked loosely.
  const auto ffmpeg_frames = [&](const std::string& file) {
    return frames("ffmpeg -v error -xerror -i " + quote(file) + " -f s16le -ac 2 -");
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const bool full_disk = row.album.find("/small/") != std::string::npos;
    if (full_disk && !disk.mounted()) {
      std::cout << "skipped: " << disk.why_not() << "\n";
      continue;
    }
    const Result made = shell("sox -n -r 44100 -c 2 " + quote(row.album) + " synth 1 pinknoise gain -3");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string start = read_file(row.album);
    const std::size_t old_frames = oggdec_frames(row.album);
    const std::size_t old_ffmpeg_frames = ffmpeg_frames(row.album);
    std::string environment = row.environment;
    if (environment.find("SORVIN_BAD_BLOCK_AT=") != std::string::npos)
      environment += std::to_string(start.size() + 6000);
    const std::string filler = path("small/filler");
    if (full_disk) {  // 8 KiB left: room for the new stream's headers, not for its audio
      (void)shell("dd if=/dev/zero bs=4k count=256 of=" + quote(filler));
      ASSERT_EQ(shell("truncate -s -8K " + quote(filler)).status, 0);
    }

    const Result failed = convert(in, row.album, {"FileMode=foAppend"}, environment);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, row.message + "\n");
    EXPECT_TRUE(read_file(row.album) == start) << "the file is not as it was";

    if (full_disk) fs::remove(filler);
    const Result next = convert(tiny, row.album, {"FileMode=foAppend"}, "");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(oggdec_frames(row.album), old_frames + 4410);
    const std::size_t added = ffmpeg_frames(row.album) - old_ffmpeg_frames;
    EXPECT_TRUE(added >= 4410 && added < 4410 + 2048) << added << " frames added as ffmpeg decodes it";
    fs::remove(row.album);
  }
  if (!disk.mounted()) GTEST_SKIP() << "a full disk: " << disk.why_not();
}

TEST_F(PipeDurability, EveryFinishedFileIsSyncedBeforeItsRenameAndItsFolderAfter) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 1.0);
  const std::string log = path("sync.log");
  const std::string environment = "LD_PRELOAD=" SORVIN_SYNC_LOG_PRELOAD " SORVIN_SYNC_LOG=" + quote(log);
  for (const Format& row : formats()) {
    const std::string out = path(std::string("out") + row.extension);
    SCOPED_TRACE(out + (row.settings.empty() ? "" : " " + row.settings.front()));
    fs::remove(log);
    std::ofstream(out, std::ios::binary | std::ios::trunc) << "precious";
    const Result result = convert(in, out, row.settings, environment);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = log_lines(log);
    EXPECT_EQ(synced_around_rename(lines, out), "") << read_file(log);
    if (!row.settings.empty() && row.settings.front() == "HybridMode=true")
      EXPECT_EQ(synced_around_rename(lines, path("out.wvc")), "") << read_file(log);
    fs::remove(out);
    fs::remove(path("out.wvc"));
  }
  for (const std::string album : {make_wav("album.wav", 2, 16, 44100, 0.5), path("album.ogg")}) {
    SCOPED_TRACE("an append, in place: " + album);
    if (!fs::exists(album)) ASSERT_EQ(shell("sox -n -r 44100 -c 2 " + quote(album) + " synth 0.5 sine 440").status, 0);
    fs::remove(log);
    const Result result = convert(in, album, {"FileMode=foAppend"}, environment);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = log_lines(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "sync " + album), lines.end()) << read_file(log);
  }
  {
    SCOPED_TRACE("an image build");
    fs::remove(log);
    const std::string image = path("disc.iso");
    std::ofstream(image, std::ios::binary) << "precious";
    const Result result = shell("env " + environment + " " + quote(kIsoTool) + " build " + quote(image) + " " + quote(in));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(synced_around_rename(log_lines(log), image), "") << read_file(log);
  }
}

// sorvin-chain's eq writes through the WAV recorder, its vorbis-encode through the Ogg recorder.
TEST_F(PipeDurability, TheRecordersSyncTheirFileAndFailWhenItsCloseFails) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 1.0);
  const std::string log = path("sync.log");
  const struct {
    const char* command;
    const char* name;
    const char* message;  // before the newline; %s: the target
  } rows[] = {{"eq", "out.wav", "Can't write file : %s . - 5 - 5 (Input/output error)"},
              {"vorbis-encode", "out.ogg", "Can't write file : %s . (Input/output error)"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string out = path(row.name);
    const std::string run = quote(kChainTool) + " " + row.command + " " + quote(in) + " " + quote(out);
    const Result failed = shell("env LD_PRELOAD=" SORVIN_CLOSE_ERROR_PRELOAD " SORVIN_CLOSE_ERROR_FILE=/" +
                                std::string(row.name) + " " + run);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, with_target(row.message, out) + "\n");
    fs::remove(log);
    const Result synced = shell("env LD_PRELOAD=" SORVIN_SYNC_LOG_PRELOAD " SORVIN_SYNC_LOG=" + quote(log) + " " + run);
    ASSERT_EQ(synced.status, 0) << synced.err;
    const std::vector<std::string> lines = log_lines(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "sync " + out), lines.end()) << read_file(log);
  }
}

}  // namespace
