// The Convert/Rip command through the window's handlers: real readers and writers on their workers, the
// events pumped on a loop executor, the dialogs scripted. Outputs are checked with ffmpeg, flac and
// wavpack where they can be.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "app/conversion_components.h"
#include "app/cd_track_source.h"
#include "app_fixture.h"
#include "wave_fixture.h"
#include "support/current_folder.h"
#include "support/small_disk.h"
#include "platform/drives/drive_registry.h"
#include "platform/exec/main_executor.h"
#include "platform/fs/file_stream.h"
#include "platform/text/file_name_parts.h"

namespace sorvin::app::testing {
namespace {

namespace fs = std::filesystem;
using forms::ModalResult;

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The PCM ffmpeg decodes from a file (16-bit stereo little-endian).
std::string decoded(const std::string& file) {
  const std::string raw = file + ".decoded.raw";
  if (run("ffmpeg -y -v error -i '" + file + "' -f s16le -ac 2 '" + raw + "'") != 0) return "(ffmpeg failed)";
  std::string bytes = AppFixture::read_file(raw);
  fs::remove(raw);
  return bytes;
}

class Conversion : public AppFixture {
 public:
  void SetUp() override {
    install_main_executor(&loop_);
    fs::create_directories(root_ / "desk");
    write_file("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + (root_ / "desk").string() + "\"\n");
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    write_settings(sample_settings());  // rip format FLAC
    start();
    ASSERT_EQ(window().sRipExt, ".flac");
  }
  void TearDown() override {
    program_.reset();
    install_main_executor(nullptr);
  }
  TForm1Player& w() { return window(); }
  std::string ripped(const std::string& name) { return (root_ / "public/Sorvin4/RippedFiles" / name).string(); }
  void set_format(int index) {
    w().CBoxFormat.SetItemIndex(index);
    w().CBoxFormatChange(w().CBoxFormat);
  }
  // The run ends: no writer runs and the run is past its last entry.
  void wait_for_run() {
    ASSERT_TRUE(loop_.run_until([this] { return !w().Ripping && !w().RipAgain; }, std::chrono::seconds(60)));
  }
  // Chooses the files (filter 1 audio, 2 playlists), answers No to "add more" and the given answers to
  // the replace questions, then waits for the run to end.
  void rip(std::vector<std::string> files, int filter = 1, std::vector<ModalResult> replace_answers = {}) {
    dialogs_.choose(std::move(files), filter);
    dialogs_.answer(ModalResult::No);  // no more files
    for (ModalResult answer : replace_answers) dialogs_.answer(answer);
    w().SpBtnRipFile.user_click();
    wait_for_run();
    EXPECT_EQ(dialogs_.pending_answers(), 0U);
  }
  std::vector<std::string> messages_after(const std::string& first) {
    const auto texts = dialogs_.texts();
    auto it = std::find(texts.begin(), texts.end(), first);
    return it == texts.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, texts.end());
  }
  std::string playlist(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return write_file(name, text);
  }

  LoopExecutor loop_;
  const std::string tone_ = pcm16(44100, 44100);  // 1 s
};

TEST_F(Conversion, WavIntoEachFormat) {
  const std::string source = write_file("music/tone.wav", wav_file(tone_));
  struct Case {
    int format;
    const char* extension;
    bool lossless;
  };
  const Case cases[] = {
      {0, ".wav", true},  {1, ".tta", true}, {2, ".ogg", false}, {3, ".flac", true},
      {4, ".ape", true},  {5, ".mpc", false}, {6, ".wv", true},  {7, ".wma", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    set_format(c.format);
    dialogs_.clear_log();
    rip({source});
    const std::string target = ripped(std::string("tone") + c.extension);
    EXPECT_EQ(dialogs_.texts().back(), "Ripping finished.");
    ASSERT_TRUE(fs::exists(target));
    const std::string pcm = decoded(target);
    if (c.lossless) {
      EXPECT_TRUE(pcm == tone_) << pcm.size() << " bytes decoded";
    } else {
      EXPECT_NEAR(static_cast<double>(pcm.size()), static_cast<double>(tone_.size()), 44100 * 4 * 0.1);
    }
  }
  EXPECT_FALSE(is_file_in_use(source)) << "the source is closed after its run";
  EXPECT_EQ(run("flac -t -s '" + ripped("tone.flac") + "'"), 0);
  EXPECT_EQ(run("wvunpack -q -v '" + ripped("tone.wv") + "'"), 0);
  // The WMA writer's stored 128 kbit/s, as ffprobe reads it.
  EXPECT_EQ(run("ffprobe -v error -select_streams a -show_entries stream=codec_name,bit_rate -of csv=p=0 '" +
                ripped("tone.wma") + "' | grep -q '^wmav2,128000$'"),
            0);
  // No part file stays behind.
  for (const auto& entry : fs::directory_iterator(ripped(""))) {
    EXPECT_EQ(entry.path().filename().string().rfind(".sorvin-part", 0), std::string::npos) << entry.path();
  }
  // The desktop link resolves to the folder.
  EXPECT_TRUE(fs::is_symlink(root_ / "desk/RippedFiles"));
  EXPECT_TRUE(fs::equivalent(root_ / "desk/RippedFiles", ripped("")));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// sorvin-pipe converts with the window's writer settings: its WAV files of more than two channels or more
// than 16 bits carry the extensible header with the channel mask, byte for byte as the window writes them.
TEST_F(Conversion, SorvinPipeWritesTheWindowsWavHeaders) {
  const std::string pipe_tool = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-pipe/sorvin-pipe";
  set_format(0);
  struct Case {
    const char* name;
    const char* sox_format;
    const char* layout;  // as ffprobe reads the channel mask
  };
  fs::create_directories(path("src"));
  for (const Case& c : {Case{"six", "-c 6 -b 16", "5.1"}, Case{"deep", "-c 2 -b 24", "stereo"}}) {
    SCOPED_TRACE(c.name);
    const std::string source = path(std::string("src/") + c.name + ".wav");
    ASSERT_EQ(run(std::string("sox -n -r 44100 ") + c.sox_format + " '" + source + "' synth 0.2 sine 440 gain -3"), 0);
    rip({source});
    const std::string by_window = ripped(std::string(c.name) + ".wav");
    const std::string by_pipe = path(std::string(c.name) + "-pipe.wav");
    ASSERT_EQ(run("'" + pipe_tool + "' convert '" + source + "' '" + by_pipe + "'"), 0);
    const std::string window_file = read_file(by_window), pipe_file = read_file(by_pipe);
    ASSERT_GE(window_file.size(), 68u);
    EXPECT_EQ(pipe_file.substr(0, 68), window_file.substr(0, 68));
    EXPECT_TRUE(pipe_file == window_file);
    for (const std::string& file : {by_window, by_pipe}) {
      EXPECT_EQ(run("ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 '" + file + "' | grep -qx '" +
                    c.layout + "'"),
                0)
          << file;
    }
  }
}

TEST_F(Conversion, EverySourceIntoFlac) {
  const std::string wav = write_file("src/s.wav", wav_file(tone_));
  ASSERT_EQ(run("ffmpeg -y -v error -i '" + wav + "' '" + path("src/s.flac") + "'"), 0);
  ASSERT_EQ(run("ffmpeg -y -v error -i '" + wav + "' -c:a wavpack '" + path("src/s.wv") + "'"), 0);
  ASSERT_EQ(run("ffmpeg -y -v error -i '" + wav + "' -c:a libvorbis '" + path("src/s.ogg") + "'"), 0);
  ASSERT_EQ(run("ffmpeg -y -v error -i '" + wav + "' -c:a aac '" + path("src/s.m4a") + "'"), 0);
  ASSERT_EQ(run("ffmpeg -y -v error -i '" + wav + "' -c:a aac -f adts '" + path("src/s.aac") + "'"), 0);
  ASSERT_EQ(run("mpcenc --silent '" + wav + "' '" + path("src/s.mpc") + "'"), 0);
  ASSERT_EQ(run("ffmpeg -y -v error -i '" + wav + "' -c:a tta '" + path("src/s.tta") + "'"), 0);
  ASSERT_EQ(run("ffmpeg -y -v error -i '" + wav + "' -c:a wmav2 -b:a 128k '" + path("src/s.wma") + "'"), 0);
  ASSERT_EQ(run("ffmpeg -y -v error -i '" + wav + "' -c:a libmp3lame -b:a 192k '" + path("src/s.mp3") + "'"), 0);
  // No tool here writes Monkey's Audio: our own writer makes the source (ffmpeg accepts it in WavIntoEachFormat).
  set_format(4);
  rip({wav});
  fs::rename(ripped("s.ape"), path("src/s.ape"));
  set_format(3);
  dialogs_.clear_log();
  fs::copy_file(wav, path("src/w.wave"));
  fs::copy_file(path("src/s.m4a"), path("src/m.mp4"));
  const struct {
    const char* name;
    bool lossless;
  } readable[] = {{"s.wav", true},  {"w.wave", true}, {"s.tta", true},  {"s.flac", true},
                  {"s.ape", true},  {"s.wv", true},   {"s.ogg", false}, {"s.mpc", false},
                  {"s.wma", false}, {"s.mp3", false}, {"s.m4a", false}, {"m.mp4", false}, {"s.aac", false}};

  // One run over a playlist of all of them; the targets differ in name (s.wav and s.flac would share one).
  std::vector<std::string> lines;
  std::vector<std::string> names;
  for (const auto& r : readable) names.push_back(r.name);
  for (const auto& name : names) {
    const std::string renamed = path("src/" + ChangeFileExt(name, "") + "_" + ExtractFileExt(name).substr(1) +
                                     ExtractFileExt(name));
    fs::rename(path("src/" + name), renamed);
    lines.push_back(renamed);
  }
  const std::size_t count = lines.size();
  for (std::size_t i = 0; i < count; ++i) lines.push_back("None");
  rip({playlist("all.slist", lines)}, 2);
  for (const auto& r : readable) {
    const std::string stem = ChangeFileExt(r.name, "") + "_" + ExtractFileExt(r.name).substr(1);
    SCOPED_TRACE(stem);
    const std::string target = ripped(stem + ".flac");
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(run("flac -t -s '" + target + "'"), 0);
    const std::string pcm = decoded(target);
    if (r.lossless) {
      EXPECT_TRUE(pcm == tone_) << pcm.size();
    } else {
      // Lossy decoders add a little at the ends (priming, frame padding).
      EXPECT_NEAR(static_cast<double>(pcm.size()), static_cast<double>(tone_.size()), 44100 * 4 * 0.1);
    }
  }
  EXPECT_EQ(dialogs_.texts().back(), "Ripping finished.");
}

TEST_F(Conversion, ReplaceQuestionsAndTargetNames) {
  const std::string a = write_file("one/a.b.wav", wav_file(tone_));
  const std::string b = write_file("one/b.wav", wav_file(tone_));
  const std::string c = write_file("one/c.wav", wav_file(tone_));
  const std::string b_target = write_file("public/Sorvin4/RippedFiles/b.flac", "the old b");
  // Three sources, No for the second: the first and the third are converted, the second stays.
  rip({a, b, c}, 1, {ModalResult::No});
  EXPECT_TRUE(fs::exists(ripped("a.b.flac")));  // a.b.wav becomes a.b.flac
  EXPECT_EQ(read_file(b_target), "the old b");
  EXPECT_TRUE(fs::exists(ripped("c.flac")));
  EXPECT_NE(std::find(dialogs_.texts().begin(), dialogs_.texts().end(),
                      "File name already exists! Do you want to replace existing file \" b.flac \"?"),
            dialogs_.texts().end());
  EXPECT_EQ(dialogs_.texts().back(), "Ripping finished.");

  // Yes overwrites; two sources of one name in different folders: the second asks about the first's target.
  const std::string b2 = write_file("two/b.wav", wav_file(pcm16(44100, 4410)));
  rip({b, b2}, 1, {ModalResult::Yes, ModalResult::Yes});
  EXPECT_EQ(decoded(b_target).size(), 4410U * 4);

  // A target in use is not replaced.
  FileStream held = FileStream::open(b_target, fmOpenReadWrite | fmShareExclusive);
  dialogs_.clear_log();
  rip({b}, 1, {ModalResult::Yes});
  EXPECT_EQ(messages_after("Do you want to add more files to the list?"),
            (std::vector<std::string>{
                "File name already exists! Do you want to replace existing file \" b.flac \"?",
                "The file is either read only file or it is used in another process. Sorvin can not replace this file.",
                "File in use, cannot overwrite fie.", "Ripping finished."}));
  EXPECT_EQ(decoded(b_target).size(), 4410U * 4);

  // Cancel in the question cancels the run.
  dialogs_.clear_log();
  rip({b}, 1, {ModalResult::Cancel});
  EXPECT_EQ(dialogs_.texts().back(), "Ripping cancelled.");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A full disk (a small tmpfs as the RippedFiles folder), for every format: the entry fails saying why in
// words, its part folder goes, the old target stays, and the next entry, which fits, is converted.
TEST_F(Conversion, AFullDiskFailsTheEntrySayingWhyAndTheRunGoesOn) {
  fs::create_directories(ripped(""));
  const sorvin::testing::SmallDisk disk(ripped(""), "256k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  std::string noise;  // 30 s that no format makes small enough for 256 KiB
  std::uint32_t state = 12345;
  for (int i = 0; i < 44100 * 4 * 30; ++i) noise += static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  const std::string big = write_file("m/big.wav", wav_file(noise));
  const std::string good = write_file("m/good.wav", wav_file(tone_));
  const char* extensions[] = {".wav", ".tta", ".ogg", ".flac", ".ape", ".mpc", ".wv", ".wma"};
  for (int format = 0; format < 8; ++format) {
    SCOPED_TRACE(extensions[format]);
    set_format(format);
    dialogs_.clear_log();
    const std::string old_target = ripped(std::string("big") + extensions[format]);
    { std::ofstream(old_target) << "keep me"; }
    rip({big, good}, 1, {ModalResult::Yes});
    EXPECT_EQ(read_file(old_target), "keep me");
    EXPECT_NE(decoded(ripped(std::string("good") + extensions[format])), "(ffmpeg failed)");
    const auto texts = dialogs_.texts();
    EXPECT_EQ(texts.back(), "Ripping finished. 1 file(s) could not be converted.");
    ASSERT_GE(texts.size(), 2U);
    const std::string& failure = texts[texts.size() - 2];
    EXPECT_EQ(failure.rfind("The file \"big.wav\" could not be converted: ", 0), 0U) << failure;
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
    for (const auto& entry : fs::directory_iterator(ripped(""))) {
      EXPECT_EQ(entry.path().filename().string().rfind(".sorvin-part", 0), std::string::npos) << entry.path();
    }
    fs::remove(old_target);
    fs::remove(ripped(std::string("good") + extensions[format]));
  }
}

// No temporary folder to record the job in (a link planted in its place, a full one): each entry is
// refused, saying which folder and why, and nothing is written beside the target.
TEST_F(Conversion, WithoutAUsableTemporaryFolderEachEntryIsRefusedSayingWhy) {
  const std::string source = write_file("m/tone.wav", wav_file(tone_));
  const std::string temp = path("runtime/sorvin");
  fs::create_directories(ripped(""));
  program_.reset();
  fs::remove_all(temp);
  fs::create_directory_symlink(path("m"), temp);
  start();
  rip({source});
  const auto texts = dialogs_.texts();
  ASSERT_GE(texts.size(), 2U);
  EXPECT_EQ(texts[texts.size() - 2], "The file \"tone.wav\" could not be converted: The temporary folder \"" + temp +
                                         "\" is a symbolic link, which Sorvin does not follow.");
  EXPECT_TRUE(fs::is_empty(ripped("")));

  program_.reset();
  fs::remove(temp);
  fs::create_directory(temp);
  const sorvin::testing::SmallDisk full(temp, "16k");
  if (!full.mounted()) GTEST_SKIP() << full.why_not();
  start();
  {
    std::ofstream filler(temp + "/filler", std::ios::binary);
    for (int i = 0; i < 16 && filler.good(); ++i) filler << std::string(4096, 'x') << std::flush;
  }
  dialogs_.clear_log();
  rip({source});
  ASSERT_GE(dialogs_.texts().size(), 2U);
  EXPECT_EQ(dialogs_.texts()[dialogs_.texts().size() - 2],
            "The file \"tone.wav\" could not be converted: Cannot write into the temporary folder \"" + temp +
                "/\": No space left on device");
  EXPECT_TRUE(fs::is_empty(ripped("")));
  program_.reset();
}

// With a playlist to set aside while it runs and no usable temporary folder, a conversion is refused
// before it starts, saying why: the playlist stays as it is, and the user's files of the set-aside names in
// the current folder are left alone.
TEST_F(Conversion, WithoutATemporaryFolderAPlaylistIsNotSetAsideAndNothingStarts) {
  const sorvin::testing::CurrentFolder here(path("here"), {"Sorvin4TempList.slist", "Sorvin4TempList.from"});
  const auto before = here.contents();
  const std::string source = write_file("m/tone.wav", wav_file(tone_));
  const std::string temp = path("runtime/sorvin");
  program_.reset();
  fs::remove_all(temp);
  fs::create_directory_symlink(path("m"), temp);
  start();
  w().LBoxFiles.Add("tone.wav");
  w().LBoxShortCut.Add(source);
  w().LBoxCDdrive.Add("None");
  w().LBoxCDTracknr.Add("0");
  dialogs_.clear_log();
  w().SpBtnRipFile.user_click();
  EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{"The temporary folder \"" + temp +
                                                       "\" is a symbolic link, which Sorvin does not follow. The "
                                                       "playlist is set aside there while files are converted, so "
                                                       "nothing can be converted now."});
  EXPECT_FALSE(w().Ripping);
  EXPECT_EQ(playlist_names(), std::vector<std::string>{"tone.wav"});
  EXPECT_EQ(here.contents(), before);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Links planted in the RippedFiles folder at every name a run could write (the target, and the part-file
// names of earlier versions) change nothing outside the run's own files: the target link is not replaced.
// A source its reader cannot read fails its entry: the target the user agreed to replace stays as it was.
TEST_F(Conversion, AnUnreadableSourceFailsItsEntryAndKeepsTheTarget) {
  const std::string bad = write_file("m/bad.flac", "fLaC, but no FLAC stream in it");
  const std::string old_target = write_file("public/Sorvin4/RippedFiles/bad.flac", "keep me");
  rip({bad}, 1, {ModalResult::Yes});
  EXPECT_EQ(read_file(old_target), "keep me");
  const auto texts = dialogs_.texts();
  ASSERT_GE(texts.size(), 2U);
  EXPECT_EQ(texts[texts.size() - 2], "The file \"bad.flac\" could not be converted: It is not a readable Flac file.");
  EXPECT_EQ(texts.back(), "Ripping finished. 1 file(s) could not be converted.");
}

TEST_F(Conversion, LinksPlantedAtEveryNameARunCouldUseChangeNothingOutsideIt) {
  const std::string victim = write_file("elsewhere/victim.txt", "somebody's file");
  const std::string source = write_file("m/planted.wav", wav_file(tone_));
  fs::create_directories(ripped(""));
  for (const std::string& name : std::vector<std::string>{"planted.flac", "planted.flac.part",
                                                          ".sorvin-part-" + std::to_string(::getpid()) + "-planted.flac"}) {
    fs::create_symlink(victim, ripped(name));
  }
  rip({source}, 1, {ModalResult::Yes});
  EXPECT_EQ(read_file(victim), "somebody's file");
  EXPECT_TRUE(fs::is_symlink(ripped("planted.flac")));
  const auto texts = dialogs_.texts();
  ASSERT_GE(texts.size(), 2U);
  EXPECT_NE(texts[texts.size() - 2].find("is not a regular file, so it was not replaced."), std::string::npos)
      << texts[texts.size() - 2];
  for (const auto& entry : fs::directory_iterator(ripped(""))) {
    EXPECT_TRUE(fs::is_symlink(entry.path())) << "nothing but the planted links: " << entry.path();
  }
}

// A source that turns out damaged while it is converted (here a WAV cut short) fails its entry with the
// reader's words; the old target stays as it was.
TEST_F(Conversion, ADamagedSourceKeepsTheOldTargetAndSaysWhere) {
  std::string cut = wav_file(tone_);
  cut.resize(44 + 1000 * 4);
  const std::string source = write_file("m/cut.wav", cut);
  const std::string old_target = write_file("public/Sorvin4/RippedFiles/cut.flac", "keep me");
  rip({source}, 1, {ModalResult::Yes});
  EXPECT_EQ(read_file(old_target), "keep me");
  const auto texts = dialogs_.texts();
  ASSERT_GE(texts.size(), 2U);
  EXPECT_EQ(texts[texts.size() - 2], "The file \"cut.wav\" could not be converted: cut.wav ends early: 1000 of 44100 samples");
}

// A WAV whose data chunk says 0 bytes, as a recorder that died leaves it: every frame behind the header is
// converted, and the user is told once that its header is wrong.
TEST_F(Conversion, ASourceWithAWrongDataSizeIsConvertedWholeAndTheHeaderIsTold) {
  std::string unfixed = wav_file(tone_);
  std::memset(unfixed.data() + 40, 0, 4);
  const std::string source = write_file("m/unfixed.wav", unfixed);
  rip({source});
  EXPECT_TRUE(decoded(ripped("unfixed.flac")) == tone_);
  const auto texts = dialogs_.texts();
  ASSERT_GE(texts.size(), 2U);
  EXPECT_EQ(texts[texts.size() - 2], "unfixed.wav has a wrong header: its data chunk says 0 samples, the file holds 44100");
  EXPECT_EQ(texts.back(), "Ripping finished.");
}

// A float WAV whose samples go beyond full scale is converted, clipped, and the user is told once how many
// samples were clipped, as sorvin-pipe says it.
TEST_F(Conversion, FloatInputBeyondFullScaleIsClippedAndTheCountIsTold) {
  std::string data;
  int beyond = 0;
  for (int i = 0; i < 2 * 4410; ++i) {
    const float value = static_cast<float>(1.5 * std::sin(i * 0.01));
    beyond += value > 1.0f || value < -1.0f ? 1 : 0;
    data.append(reinterpret_cast<const char*>(&value), 4);
  }
  std::string file = sorvin::testing::pcm_wav(data, 2, 44100, 32);
  file[20] = 3;  // IEEE float
  const std::string source = write_file("m/loud.wav", file);
  rip({source});
  EXPECT_EQ(run("flac -t -s '" + ripped("loud.flac") + "'"), 0);
  const auto texts = dialogs_.texts();
  ASSERT_GE(texts.size(), 2U);
  EXPECT_EQ(texts[texts.size() - 2], "loud.wav has " + std::to_string(beyond) +
                                         " float samples beyond full scale (above 1.0 or below -1.0): they were "
                                         "clipped to full scale");
  EXPECT_EQ(texts.back(), "Ripping finished.");
}

TEST_F(Conversion, AStoppedEntryIsAFinishedFileAndTheRunGoesOn) {
  const std::string pcm = pcm16(44100, 44100 * 30);
  const std::string longer = write_file("m/long.wav", wav_file(pcm));
  const std::string next = write_file("m/next.wav", wav_file(tone_));
  dialogs_.choose({longer, next}, 1);
  dialogs_.answer(ModalResult::No);
  w().SpBtnRipFile.user_click();
  ASSERT_TRUE(w().Ripping);
  EXPECT_TRUE(w().SpBtnPlay.Down());
  EXPECT_EQ(w().Panel1.Caption(), " Ripping Wave file to Flac file.");
  w().SpBtnRipFile.user_click();
  EXPECT_EQ(dialogs_.texts().back(), "Sorvin is busy, please try again later.");
  w().SpBtnStop.user_click();
  wait_for_run();
  EXPECT_EQ(dialogs_.texts().back(), "Ripping finished.");
  EXPECT_EQ(run("flac -t -s '" + ripped("long.flac") + "'"), 0);
  EXPECT_LE(decoded(ripped("long.flac")).size(), pcm.size());
  EXPECT_TRUE(decoded(ripped("next.flac")) == tone_);
}

TEST_F(Conversion, TheUsersPlaylistComesBackWithItsBinding) {
  const std::string a = write_file("m/a.wav", wav_file(tone_));
  const std::string mine = playlist("mine.slist", {a, "None"});
  w().sStrtFileName = mine;
  w().LoadStrtFile();
  const std::string extra = write_file("m/extra.wav", wav_file(tone_));
  dialogs_.choose({extra}, 1);
  w().SpBtnOpen.user_click();  // an unsaved edit
  ASSERT_TRUE(w().ListChange);
  w().SaveListDlg.FileName = mine;
  const auto before = w().LBoxShortCut.Items();

  const auto expect_restored = [&](const char* how) {
    SCOPED_TRACE(how);
    EXPECT_EQ(w().LBoxShortCut.Items(), before);
    EXPECT_EQ(w().sListName, mine);
    EXPECT_TRUE(w().ListOpened);
    EXPECT_TRUE(w().ListChange);
    EXPECT_EQ(w().SaveListDlg.FileName, mine);
    expect_lists_aligned();
  };
  rip({a});
  expect_restored("after a run");
  dialogs_.cancel_file_dialog();
  w().SpBtnRipFile.user_click();
  EXPECT_EQ(dialogs_.texts().back(), "Ripping cancelled.");
  expect_restored("after a cancelled choice");
  dialogs_.choose({path("m/gone.wav")}, 1);
  w().SpBtnRipFile.user_click();
  EXPECT_EQ(dialogs_.texts().back(), "The selected file could not be found. Ripping cancelled.");
  expect_restored("after a missing file");
  // A playlist with the drive line 11 cancels the run.
  dialogs_.choose({playlist("bad.slist", {a, "11"})}, 2);
  w().SpBtnRipFile.user_click();
  EXPECT_EQ(dialogs_.texts().back(), "Invalid playlist file.");
  expect_restored("after an invalid playlist");
  // The save then goes to the user's own file, never the temporary list.
  w().SpBtnSaveList.user_click();
  EXPECT_EQ(read_file(mine), a + "\r\n" + extra + "\r\nNone\r\nNone\r\n");

  // An empty playlist stays empty.
  w().SpBtnCloseAll.user_click();
  ASSERT_EQ(w().PlaylistCount(), 0);
  rip({a}, 1, {ModalResult::Yes});
  EXPECT_EQ(w().PlaylistCount(), 0);
  EXPECT_FALSE(w().ListOpened);
  EXPECT_FALSE(w().ListChange);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Conversion, ChoiceMessagesAndSkippedEntries) {
  const std::string a = write_file("m/a.wav", wav_file(tone_));
  // An unsupported file drops the rest of the choice, and the message names what it leaves out; with an
  // empty list the run ends.
  dialogs_.choose({write_file("m/n.txt", "x"), a}, 1);
  w().SpBtnRipFile.user_click();
  EXPECT_EQ(messages_after("Open the file you want to rip to another file format."),
            (std::vector<std::string>{
                "Invalid file format. Sorvin does not convert \".txt\" files. Not taken: \"n.txt\", \"a.wav\".",
                "Ripping finished."}));
  // A playlist brings an entry of no reader, a missing file, a MIDI file and a CD track of a drive this
  // computer lacks (drive line 7): each is passed over, and the last file is converted.
  dialogs_.clear_log();
  const std::string list = playlist("l.slist", {path("m/n.txt"), path("m/gone.wav"), write_file("m/s.mid", "MThd"),
                                                "D:\\Track01.cda", a, "None", "None", "None", "7", "None"});
  rip({list}, 2);
  EXPECT_EQ(messages_after("Do you want to add more files to the list?"),
            (std::vector<std::string>{"The file \"n.txt\" could not be converted: It is not an audio file that "
                                      "Sorvin can convert.",
                                      "The file \"gone.wav\" could not be found!",
                                      "The file \"Drive D - Track01\" could not be found!",
                                      "Ripping finished. 1 file(s) could not be converted."}));
  EXPECT_TRUE(fs::exists(ripped("a.flac")));
  // The shortcut: a link elsewhere is rewritten, a real folder of that name stays, no desktop no link.
  fs::remove(root_ / "desk/RippedFiles");
  fs::create_directory_symlink(root_ / "m", root_ / "desk/RippedFiles");
  rip({a}, 1, {ModalResult::Yes});
  EXPECT_TRUE(fs::equivalent(root_ / "desk/RippedFiles", ripped("")));
  fs::remove(root_ / "desk/RippedFiles");
  fs::create_directory(root_ / "desk/RippedFiles");
  rip({a}, 1, {ModalResult::Yes});
  EXPECT_FALSE(fs::is_symlink(root_ / "desk/RippedFiles"));
  fs::remove_all(root_ / "desk");
  rip({a}, 1, {ModalResult::Yes});
  EXPECT_FALSE(fs::exists(root_ / "desk"));
  EXPECT_EQ(dialogs_.texts().back(), "Ripping finished.");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// The open dialog offers every kind of file the source table takes; a raw AAC chosen among other files is
// converted with them.
TEST_F(Conversion, TheDialogOffersEveryKindTheSourceTableTakes) {
  const std::vector<forms::FileFilter>& filter = w().OpenDlgRip.Filter;
  ASSERT_FALSE(filter.empty());
  const std::string patterns = ";" + filter[0].patterns;
  for (const char* extension : {".cda", ".wav", ".wave", ".tta", ".ogg", ".flac", ".ape", ".mpc", ".wv", ".wma", ".mp3",
                                ".m4a", ".mp4", ".aac"}) {
    EXPECT_NE(rip_source(extension), nullptr) << extension;
    EXPECT_NE(patterns.find(std::string(";*") + extension + ";"), std::string::npos) << extension;
  }
  const std::string wav = write_file("m/a.wav", wav_file(tone_));
  ASSERT_EQ(run("ffmpeg -y -v error -i '" + wav + "' -c:a aac -f adts '" + path("m/b.aac") + "'"), 0);
  rip({wav, path("m/b.aac")});
  EXPECT_TRUE(fs::exists(ripped("a.flac")));
  EXPECT_TRUE(fs::exists(ripped("b.flac")));
  EXPECT_EQ(dialogs_.texts().back(), "Ripping finished.");
}

// A virtual drive whose first track is data and whose tracks 2 to 5 are audio: the disc goes into the
// fixture's first drive, D.
class CdConversion : public Conversion {
 public:
  void SetUp() override {
    const fs::path drive = root_ / "drives/0-D";
    fs::create_directories(drive);
    fs::create_directories(root_ / "none");
    for (int i = 0; i < 5; ++i) bin_ += i == 0 ? std::string(2352 * 150, '\x11') : pcm16(44100, 588 * 75 * 1);
    std::ofstream(drive / "disc.bin", std::ios::binary) << bin_;
    std::ofstream(drive / "disc.cue") << "FILE \"disc.bin\" BINARY\n"
                                         "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                         "TRACK 02 AUDIO\nINDEX 01 00:02:00\n"
                                         "TRACK 03 AUDIO\nINDEX 01 00:03:00\n"
                                         "TRACK 04 AUDIO\nINDEX 01 00:04:00\n"
                                         "TRACK 05 AUDIO\nINDEX 01 00:05:00\n";
    drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "drives"});
    forms::install_cd_track_source(&tracks_);
    devices_.letters = {'D'};
    Conversion::SetUp();
  }
  void TearDown() override {
    Conversion::TearDown();
    forms::install_cd_track_source(nullptr);
    drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "none"});
  }
  RegistryCdTracks tracks_;
  std::string bin_;
};

TEST_F(CdConversion, TrackFiveAfterADataTrackEqualsItsSliceOfTheBin) {
  set_format(0);
  // A data track drops the rest of the choice; the message names the files left out.
  dialogs_.choose({"D:\\Track01.cda", write_file("m/a.wav", wav_file(tone_))}, 1);
  w().SpBtnRipFile.user_click();
  EXPECT_EQ(messages_after("Open the file you want to rip to another file format."),
            (std::vector<std::string>{"Invalid CD-file format. Not taken: \"Track01.cda\", \"a.wav\".",
                                      "Ripping finished."}));
  rip({"D:\\Track05.cda"});
  EXPECT_EQ(w().PlaylistCount(), 0);
  const std::string target = ripped("Drive D - Track05.wav");
  ASSERT_TRUE(fs::exists(target));
  const std::string slice = bin_.substr(2352 * (150 + 3 * 75));
  EXPECT_TRUE(decoded(target) == slice) << decoded(target).size() << " vs " << slice.size();
  EXPECT_EQ(dialogs_.texts().back(), "Ripping finished.");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace sorvin::app::testing
