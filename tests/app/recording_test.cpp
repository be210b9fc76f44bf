// Recording through the window's handlers on a fake capture device (virtual clock): arming, the start
// sequence of Play, closing WAV and converted recordings, the record dialog's filters, the refusals, and
// what happens to the recorded audio when its conversion fails. Results are read with soxi and ffprobe.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "app/window_components.h"
#include "app_fixture.h"
#include "support/small_disk.h"
#include "platform/audio/fake_sound_system.h"
#include "platform/exec/main_executor.h"
#include "support/command_output.h"

namespace sorvin::app::testing {
namespace {

namespace fs = std::filesystem;
using forms::ModalResult;
using namespace std::chrono_literals;

using sorvin::testing::capture_output;
std::string soxi(const std::string& option, const std::string& file) {
  return capture_output("soxi " + option + " '" + file + "'");
}
std::string probe(const std::string& entry, const std::string& file) {
  return capture_output("ffprobe -v error -select_streams a:0 -show_entries stream=" + entry +
                        " -of default=nw=1:nk=1 '" + file + "'");
}
// The length of what ffmpeg decodes from a file, in seconds.
double probed_seconds(const std::string& file) {
  const double rate = std::atof(probe("sample_rate", file).c_str());
  const std::string bytes = capture_output("ffmpeg -v error -i '" + file + "' -f s16le -ac 2 - | wc -c");
  return rate > 0 ? std::atof(bytes.c_str()) / (4 * rate) : 0;
}

// A 1 kHz tone in whatever format the recorder opens the device with.
void tone(std::uint8_t* out, std::size_t frames, std::uint64_t first, const audio::PcmFormat& f) {
  const int width = audio::bytes_per_sample(f.sample_format);
  for (std::size_t i = 0; i < frames; ++i) {
    const double x = std::sin(2 * M_PI * 1000.0 * static_cast<double>(first + i) / f.rate) * 0.4;
    for (int c = 0; c < f.channels; ++c) {
      std::int64_t v = static_cast<std::int64_t>(x * std::ldexp(1.0, 8 * width - 1));
      if (width == 1) v += 128;
      for (int b = 0; b < width; ++b) *out++ = static_cast<std::uint8_t>(v >> (8 * b));
    }
  }
}

class Recording : public AppFixture {
 public:
  void SetUp() override {
    install_main_executor(&loop_);
    sound_.add_playback_device("Speakers", "default");
    sound_.add_capture_device("Microphone", "mic").set_generator(tone);
    sound_.add_capture_device("Line in", "line").set_generator(tone);
    audio::install_sound_system(&sound_);
    write_settings(sample_settings());  // 48,000 Hz, 24 bits, buffer 512, rip format FLAC
    start();
    fs::create_directories(path("rec"));
  }
  void TearDown() override {
    program_.reset();
    audio::install_sound_system(nullptr);
    install_main_executor(nullptr);
  }
  TForm1Player& w() { return window(); }
  TSigRecordingChain& chain() { return w().Components().Recording; }
  // Chooses a target in the record dialog (filter = the format's position + 1) and clicks Record.
  void arm(const std::string& target, int filter) {
    dialogs_.choose({target}, filter);
    w().SpBtnRec.user_click();
  }
  // Lets the capture run until the WAV recorder has written `frames` frames into its file (the capture
  // runs as fast as it is read); for an Ogg target until its writer has written `frames` packets.
  void capture(std::int64_t frames, bool ogg = false) {
    const auto written = [&] {
      if (ogg) return chain().SigOggLogger.PacketsWritten() >= frames;
      return chain().SigWaveLogger.Begun() && chain().SigWaveLogger.WrittenFrames() >= frames;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!written() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100us);
    ASSERT_TRUE(written());
  }
  void wait_until_closed() { ASSERT_TRUE(loop_.run_until([this] { return !w().ClosingRec; }, 60s)); }
  std::vector<std::string> folder(const std::string& name) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path(name))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void expect_idle() {
    EXPECT_FALSE(w().WillRec);
    EXPECT_FALSE(w().Recording);
    EXPECT_FALSE(w().ClosingRec);
    EXPECT_FALSE(w().Progress);
    EXPECT_TRUE(w().sRecFileName.empty());
    EXPECT_EQ(w().sRExt, ".wav");
    EXPECT_FALSE(w().SpBtnRec.Down());
    EXPECT_EQ(w().Panel1.Caption().rfind(" FileName:", 0), 0u);
    EXPECT_TRUE(chain().SigWaveLogger.FileName().empty());
    EXPECT_TRUE(chain().SigOggLogger.FileName().empty());
    EXPECT_FALSE(fs::exists(w().RecordTempFile()));
  }

  LoopExecutor loop_;
  audio::FakeSoundSystem sound_;
};

TEST_F(Recording, ArmedWhileStoppedThenPlayOnAnEmptyPlaylistRecordsWavAtTheChosenRateAndBits) {
  const std::string target = path("rec/take.wav");
  arm(path("rec/take"), 1);
  EXPECT_TRUE(w().WillRec);
  EXPECT_FALSE(w().Recording);
  EXPECT_TRUE(w().SpBtnRec.Down());
  EXPECT_TRUE(w().MenuCloseRec.Enabled());
  EXPECT_EQ(w().sRecFileName, target);
  EXPECT_EQ(w().Panel1.Caption(), " Record: take.wav");
  EXPECT_EQ(w().Panel1.FontColor(), forms::clRed);
  EXPECT_FALSE(chain().SigAudioIn.Running());
  EXPECT_FALSE(fs::exists(target));

  // Play on an empty playlist starts the capture alone.
  ASSERT_EQ(w().PlaylistCount(), 0);
  w().SpBtnPlay.user_click();
  EXPECT_TRUE(w().Recording);
  EXPECT_TRUE(w().SpBtnPlay.Down());
  EXPECT_FALSE(w().SpBtnStop.Down());
  EXPECT_EQ(chain().SigAudioIn.DeviceName(), "Line in");  // the setting's record device
  capture(48000);
  w().MenuCloseRec.user_click();
  EXPECT_EQ(soxi("-r", target), "48000");
  EXPECT_EQ(soxi("-b", target), "24");
  EXPECT_GE(std::atoi(soxi("-s", target).c_str()), 48000);
  EXPECT_TRUE(w().SpBtnStop.Down()) << "nothing plays: the closing ends with Stop";
  // The menu entry stays enabled after a WAV close; using it again only clears the recording state.
  EXPECT_TRUE(w().MenuCloseRec.Enabled());
  const auto size = fs::file_size(target);
  w().MenuCloseRec.user_click();
  EXPECT_FALSE(w().MenuCloseRec.Enabled());
  expect_idle();
  EXPECT_EQ(fs::file_size(target), size);
  EXPECT_EQ(chain().SigAudioIn.SampleRate(), 48000u);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Every target but WAV and Ogg is captured into the temporary WAV at 44,100 Hz and 16 bits and converted
// when the recording is closed; an existing target confirmed with Yes is replaced.
TEST_F(Recording, ConvertedTargetsReplaceAnExistingFileAndLeaveNoTemporaryWav) {
  struct Case {
    int filter;
    const char* extension;
    const char* codec;
  };
  for (const Case c : {Case{4, ".flac", "flac"}, Case{2, ".tta", "tta"}, Case{5, ".ape", "ape"},
                       Case{6, ".mpc", "musepack8"}, Case{7, ".wv", "wavpack"}}) {
    SCOPED_TRACE(c.extension);
    const std::string target = path(std::string("rec/take") + c.extension);
    write_file(std::string("rec/take") + c.extension, "an older file");
    dialogs_.answer(ModalResult::Yes);
    arm(target, c.filter);
    ASSERT_TRUE(w().WillRec);
    EXPECT_EQ(chain().SigAudioIn.SampleRate(), 44100u);
    EXPECT_EQ(chain().SigAudioIn.Bits(), 16u);
    w().RecordingStartSequence(true);
    EXPECT_EQ(chain().SigWaveLogger.FileName(), w().RecordTempFile());
    capture(44100);
    w().MenuCloseRec.user_click();
    EXPECT_TRUE(w().ClosingRec) << "the conversion runs";
    wait_until_closed();
    EXPECT_EQ(probe("codec_name", target), c.codec) << dialogs_.texts().back();
    EXPECT_EQ(probe("sample_rate", target), "44100");
    EXPECT_GE(probed_seconds(target), 0.9);
    EXPECT_EQ(folder("rec"), std::vector<std::string>{std::string("take") + c.extension});
    expect_idle();
    EXPECT_FALSE(w().MenuCloseRec.Enabled());
    EXPECT_EQ(chain().SigAudioIn.SampleRate(), 48000u) << "the dialog's rate is back";
    fs::remove(target);
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Recording, OggIsWrittenWhileRecording) {
  const std::string target = path("rec/take.ogg");
  arm(target, 3);
  w().RecordingStartSequence(true);
  capture(100, true);
  w().MenuCloseRec.user_click();
  EXPECT_FALSE(w().ClosingRec);
  EXPECT_EQ(probe("codec_name", target), "vorbis");
  EXPECT_EQ(probe("sample_rate", target), "44100");
  EXPECT_GE(probed_seconds(target), 0.9);
  EXPECT_FALSE(chain().SigVorbisCompressor.Enabled());
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Recording, AnArmedRecordingThatNeverStartedLeavesNothing) {
  for (const auto& [filter, name] : {std::pair{1, "a.wav"}, std::pair{4, "a.flac"}}) {
    arm(path(std::string("rec/") + name), filter);
    ASSERT_TRUE(w().WillRec);
    w().MenuCloseRec.user_click();
    expect_idle();
    EXPECT_TRUE(w().SaveRecDlg.FileName.empty());
    EXPECT_TRUE(folder("rec").empty()) << name;
  }
}

// The record dialog's filter becomes the rip format, chosen or cancelled; the WMA filter is refused and
// changes nothing.
TEST_F(Recording, TheDialogsFilterSetsTheRipFormatExceptWma) {
  struct Case {
    int filter;
    bool choose;
    int format;  // the format combo afterwards (3 = FLAC, the setting)
    bool armed;
    std::string message;
  };
  const Case cases[] = {
      {6, true, 5, true, ""},
      {2, false, 1, false, ""},
      {8, true, 3, false, "Lossless WMA cannot be written on this system. Please choose another recording format."},
      {8, false, 3, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    w().CBoxFormat.SetItemIndex(3);
    w().CBoxFormatChange(w().CBoxFormat);
    dialogs_.clear_log();
    if (c.choose) {
      arm(path("rec/x"), c.filter);
    } else {
      dialogs_.cancel_file_dialog();  // the user picks the filter, then cancels
      w().SaveRecDlg.FilterIndex = c.filter;
      w().SpBtnRec.user_click();
    }
    EXPECT_EQ(w().CBoxFormat.ItemIndex(), c.format);
    EXPECT_EQ(w().SaveRecDlg.FilterIndex, c.format + 1);
    EXPECT_EQ(w().WillRec, c.armed);
    EXPECT_EQ(w().SpBtnRec.Down(), c.armed);
    const auto texts = dialogs_.texts();
    EXPECT_EQ(texts.empty() ? std::string() : texts.back(), c.message);
    if (c.armed) {
      EXPECT_EQ(w().sRecFileName, path("rec/x.mpc"));
      EXPECT_EQ(w().sRipExt, ".mpc");
      w().MenuCloseRec.user_click();
    }
    expect_idle();
  }
  EXPECT_TRUE(folder("rec").empty());
}

TEST_F(Recording, RefusalsKeepOrClearTheTarget) {
  // No record device: the message, nothing armed.
  w().CBoxRec.SetItemIndex(-1);
  w().SpBtnRec.user_click();
  EXPECT_EQ(dialogs_.texts().back(),
            "Audio record device could not be found. Please close the program, then open the \"Control Panel\" and "
            "set some record device to enabled.");
  expect_idle();
  w().CBoxRec.SetItemIndex(1);
  w().CBoxRecChange(w().CBoxRec);
  EXPECT_EQ(chain().SigAudioIn.DeviceName(), "Line in");

  // During a conversion run: busy, and with no target nothing stays armed.
  w().Ripping = true;
  w().SpBtnRec.user_click();
  EXPECT_EQ(dialogs_.texts().back(), "Sorvin is busy, please try again later.");
  expect_idle();
  w().Ripping = false;

  // While recording: refused, the recording goes on with its target.
  arm(path("rec/r.wav"), 1);
  w().RecordingStartSequence(true);
  w().SpBtnRec.user_click();
  EXPECT_EQ(dialogs_.texts().back(), "Recording in progress");
  EXPECT_TRUE(w().Recording);
  EXPECT_TRUE(w().SpBtnRec.Down());
  EXPECT_EQ(w().sRecFileName, path("rec/r.wav"));
  capture(1000);
  w().MenuCloseRec.user_click();
  EXPECT_EQ(soxi("-r", path("rec/r.wav")), "48000");

  // An existing target answered with No: nothing armed, the file untouched.
  write_file("rec/old.wav", "keep me");
  dialogs_.answer(ModalResult::No);
  arm(path("rec/old.wav"), 1);
  EXPECT_FALSE(w().WillRec);
  EXPECT_EQ(read_file(path("rec/old.wav")), "keep me");
  EXPECT_EQ(dialogs_.pending_answers(), 0u);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A full disk (a small tmpfs) while recording: the user is told why in words, and the file keeps what it
// holds with true sizes: data size = the whole frames behind its header, RIFF size = the file less 8.
TEST_F(Recording, AFullDiskStopsTheRecordingSayingWhyAndTheFileKeepsTrueSizes) {
  fs::create_directories(path("small"));
  const sorvin::testing::SmallDisk disk(path("small"), "256k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const std::string target = path("small/full.wav");
  arm(target, 1);
  w().SpBtnPlay.user_click();
  ASSERT_TRUE(loop_.run_until([this] { return !errors_.empty(); }, 60s)) << "the disk never filled";
  EXPECT_EQ(errors_.front(), "Can't write file : " + target + " . - 28 - 1c (No space left on device)");
  w().MenuCloseRec.user_click();
  const std::string bytes = read_file(target);
  const auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  const std::size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  const std::uint32_t data_bytes = le32(data + 4);
  EXPECT_GT(data_bytes, 100'000u);
  EXPECT_EQ(data_bytes % 6, 0u) << "whole frames of 24-bit stereo";
  EXPECT_EQ(data + 8 + data_bytes, bytes.size());
  EXPECT_EQ(le32(4), bytes.size() - 8);
  EXPECT_EQ(std::atoll(soxi("-s", target).c_str()), data_bytes / 6);
}

// A conversion that fails never costs the recording: it is moved beside the target as NAME.wav, with a
// number when that name is taken, and the user is told where it is.
TEST_F(Recording, AFailedConversionKeepsTheRecordingBesideTheTarget) {
  const std::string target = path("rec/take.flac");
  write_file("rec/take.wav", "the user's own file");
  fs::create_directories(target);  // a folder of the target's name: the converted file cannot take its place
  dialogs_.answer(ModalResult::Yes);
  arm(target, 4);
  w().RecordingStartSequence(true);
  capture(44100);
  w().MenuCloseRec.user_click();
  wait_until_closed();
  const std::string kept = path("rec/take (2).wav");
  const std::string text = dialogs_.texts().back();
  EXPECT_EQ(text.rfind("Sorvin was unable to save the recorded audio file.\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nThe recording was kept as \"" + kept + "\"."), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "the reason in between: " << text;
  EXPECT_NE(text.find("is not a regular file, so it was not replaced."), std::string::npos) << text;
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_EQ(read_file(path("rec/take.wav")), "the user's own file");
  EXPECT_EQ(soxi("-r", kept), "44100");
  EXPECT_GE(std::atoi(soxi("-s", kept).c_str()), 44100);
  expect_idle();
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A recording stopped while the capture is reading its next buffer: that buffer and all before it reach
// the file, for the recorder's WAV files and the Vorbis encoder's Ogg files alike.
TEST_F(Recording, AClosedRecordingHoldsEveryFrameCaptured) {
  for (const int filter : {1, 3}) {
    const std::string target = path(filter == 1 ? "rec/all.wav" : "rec/all.ogg");
    SCOPED_TRACE(target);
    arm(target, filter);
    w().RecordingStartSequence(true);
    capture(filter == 1 ? 48000 : 30, filter == 3);
    w().MenuCloseRec.user_click();
    wait_until_closed();
    EXPECT_EQ(soxi("-s", target), std::to_string(chain().SigAudioIn.FramesCaptured()));
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A target in a folder that is gone: the dialog takes it, the recording is made, and the message names
// the folder that is missing and where the recording is now. It cannot go beside its target, so it goes
// where a start puts the recordings it recovers (the RippedFiles folder; the temporary folder under that
// name when that folder cannot take it), never left as the temporary recording, which the next Record,
// Stop's re-arm and the shut-down delete. When even the temporary folder takes no new name (read-only), it
// stays as the temporary recording, nothing deletes it, and the next start recovers it.
TEST_F(Recording, AFailedConversionWhoseTargetFolderIsGoneKeepsTheRecordingWhereTheUserIsTold) {
  const std::string target = path("rec/gone/take.flac");
  const std::string temp = w().sTempDir;
  const std::string gone = "The folder \"" + path("rec/gone") + "\" does not exist.";
  struct Case {
    const char* label;
    bool ripped_files_blocked;  // a file where the RippedFiles folder would be
    bool temp_read_only;        // while the recording is closed and converted
    std::string reason;
    std::string kept_folder;    // where the recording is kept; empty: as the temporary recording
  };
  const Case cases[] = {
      {"into the RippedFiles folder", false, false, gone, path("public/Sorvin4/RippedFiles/")},
      {"into the temporary folder", true, false, gone, temp},
      {"as the temporary recording", true, true,
       "Cannot write into the temporary folder \"" + temp + "\": Read-only file system", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(path("public/Sorvin4/RippedFiles"));
    if (c.ripped_files_blocked) write_file("public/Sorvin4/RippedFiles", "in the way");
    arm(target, 4);
    w().RecordingStartSequence(true);
    capture(44100);
    std::unique_ptr<sorvin::testing::ReadOnlyFolder> read_only;
    if (c.temp_read_only) {
      read_only = std::make_unique<sorvin::testing::ReadOnlyFolder>(temp);
      if (!read_only->mounted()) {
        std::cout << "[ SKIPPED  ] " << c.label << ": " << read_only->why_not() << "\n";
        w().MenuCloseRec.user_click();
        wait_until_closed();
        continue;
      }
    }
    w().MenuCloseRec.user_click();
    wait_until_closed();
    read_only.reset();
    const std::string text = dialogs_.texts().back();
    const std::size_t from = text.find("kept as \"") + 9;
    const std::string kept = text.substr(from, text.find('"', from) - from);
    const std::string later = c.kept_folder.empty() ? " Sorvin moves it from there when it next starts." : "";
    EXPECT_EQ(text, "Sorvin was unable to save the recorded audio file.\n" + c.reason +
                        "\nThe recording was kept as \"" + kept + "\"." + later);
    if (c.kept_folder.empty()) {
      EXPECT_EQ(kept, w().RecordTempFile());
    } else {
      EXPECT_EQ(kept.rfind(c.kept_folder + "Recovered recording ", 0), 0u) << kept;
      EXPECT_EQ(fs::path(kept).extension(), ".wav");
    }
    const std::string frames = soxi("-s", kept);
    ASSERT_GE(std::atoi(frames.c_str()), 44100);

    // A following Record (into a converted format it is refused while the temporary recording is kept),
    // Stop's re-arm (the properties dialog's) and the shut-down leave it where it is.
    w().SpBtnPlay.SetDown(false);  // armed only, not started
    arm(path("rec/next.flac"), 4);
    if (c.kept_folder.empty()) {
      EXPECT_EQ(dialogs_.texts().back(), "\"" + kept + "\" holds a recording that could not be saved; Sorvin moves it "
                                         "from there when it next starts. A recording into this format is made there "
                                         "first, so it cannot be made now.");
      EXPECT_FALSE(w().WillRec);
    } else {
      EXPECT_TRUE(w().WillRec) << ::testing::PrintToString(dialogs_.texts());
    }
    arm(path("rec/next.wav"), 1);
    ASSERT_TRUE(w().WillRec) << ::testing::PrintToString(dialogs_.texts());
    w().SpBtnPlay.SetDown(true);
    w().PropOKStop = true;
    w().SpBtnStop.user_click();
    w().PropOKStop = false;
    w().TimerProp.SetEnabled(false);
    w().MenuCloseRec.user_click();
    EXPECT_EQ(soxi("-s", kept), frames);
    w().SpBtnClose.user_click();
    ASSERT_EQ(process_ends_, 1);
    EXPECT_EQ(soxi("-s", kept), frames);

    // The next start keeps it too; one left as the temporary recording is recovered, and the user told so.
    program_.reset();
    process_ends_ = 0;
    dialogs_.clear_log();
    start();
    if (c.kept_folder.empty()) {
      ASSERT_FALSE(dialogs_.texts().empty());
      const std::string told = dialogs_.texts().back();
      const std::string lead =
          "A recording Sorvin could not save was kept in its temporary folder. It was recovered: \"";
      ASSERT_EQ(told.rfind(lead, 0), 0u) << told;
      const std::string recovered = told.substr(lead.size(), told.size() - lead.size() - 2);  // less the closing '".'
      EXPECT_EQ(recovered.rfind(temp + "Recovered recording ", 0), 0u) << recovered;
      EXPECT_EQ(soxi("-s", recovered), frames);
      EXPECT_FALSE(fs::exists(kept));
    } else {
      EXPECT_EQ(soxi("-s", kept), frames);
    }
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Without a usable temporary folder a recording into a converted format, which is captured there first,
// is refused saying why; a WAV recording, written straight into its target, is still made.
TEST_F(Recording, WithoutATemporaryFolderOnlyTheRecordingsThatNeedItAreRefused) {
  program_.reset();
  const std::string temp = path("runtime/sorvin");
  fs::remove_all(temp);
  fs::create_directory_symlink(path("rec"), temp);
  start();
  const std::string reason = "The temporary folder \"" + temp + "\" is a symbolic link, which Sorvin does not follow.";
  EXPECT_EQ(dialogs_.texts().front(), "Error loading program file!\n" + reason);
  dialogs_.clear_log();
  arm(path("rec/take.flac"), 4);
  EXPECT_EQ(dialogs_.texts().back(), reason + " A recording into this format is made there first, so it cannot be "
                                                "made now.");
  EXPECT_FALSE(w().WillRec);
  EXPECT_TRUE(w().sRecFileName.empty());
  arm(path("rec/take.wav"), 1);
  w().RecordingStartSequence(true);
  capture(4800);
  w().MenuCloseRec.user_click();
  EXPECT_GE(std::atoi(soxi("-s", path("rec/take.wav")).c_str()), 4800);
  EXPECT_EQ(folder("rec"), std::vector<std::string>{"take.wav"});
}

TEST_F(Recording, AnUnreadableOrMissingTemporaryRecordingAtConversion) {
  struct Case {
    const char* temp;  // nullptr: no temporary file
    std::string message;
    const char* kept;
  };
  const Case cases[] = {
      {"not a wave file", "Sorvin was unable to save the recorded audio file.\nThe recorded audio could not be read.\n"
                          "The recording was kept as \"" + path("rec/b.wav") + "\".", "rec/b.wav"},
      {nullptr, "Sorvin was unable to save the recorded audio file.", nullptr},
  };
  for (const Case& c : cases) {
    if (c.temp != nullptr) write_file(fs::relative(w().RecordTempFile(), root_).string(), c.temp);
    w().SaveRecDlg.FileName = path("rec/b.flac");
    w().sRExt = ".flac";
    w().ClosingRec = true;
    w().RecConvertSave();
    EXPECT_EQ(dialogs_.texts().back(), c.message);
    expect_idle();
    EXPECT_EQ(folder("rec"), c.kept ? std::vector<std::string>{"b.wav"} : std::vector<std::string>{});
    if (c.kept) {
      EXPECT_EQ(read_file(path(c.kept)), c.temp);
      fs::remove(path(c.kept));
    }
  }
}

// Esc, and Quit with the tray ejected, take the orderly path while recording: a WAV recording gets its
// final sizes, a converted one is converted, and the program ends after it.
TEST_F(Recording, EscAndTheEjectedTrayDuringARecordingCloseInOrder) {
  struct Case {
    bool escape;  // else Quit with the tray ejected
    int filter;
    const char* name;
  };
  const Case cases[] = {{true, 1, "esc.wav"}, {true, 4, "esc.flac"}, {false, 4, "tray.flac"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (process_ends_ > 0) {
      program_.reset();
      process_ends_ = 0;
      start();
    }
    const std::string folder_name = std::string("rec/") + c.name + ".d";
    fs::create_directories(path(folder_name));
    const std::string target = path(folder_name + "/" + c.name);
    arm(target, c.filter);
    w().RecordingStartSequence(true);
    capture(44100);
    if (c.escape) {
      w().user_key_press(&w().LBoxFiles, 27);
    } else {
      w().LBoxMessages.Add("The disc tray is ejected.");
      w().SpBtnClose.user_click();
    }
    EXPECT_TRUE(w().WillCloseApp);
    ASSERT_TRUE(loop_.run_until([this] { return process_ends_ > 0; }, 60s));
    EXPECT_EQ(process_ends_, 1);
    EXPECT_EQ(folder(folder_name), std::vector<std::string>{c.name});
    EXPECT_GE(probed_seconds(target), 0.9);
    EXPECT_EQ(probe("sample_rate", target), c.filter == 1 ? "48000" : "44100");
    EXPECT_FALSE(fs::exists(w().RecordTempFile()));
    EXPECT_TRUE(fs::exists(settings_file()));
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace sorvin::app::testing
