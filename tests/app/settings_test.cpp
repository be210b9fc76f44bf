// The settings file: a valid file is applied in its order (with the waits) and written back unchanged
// at close; damaged files take the defaults path; the reader's rules for device indexes, cache and label.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/file_lines.h"
#include "app/window_components.h"
#include "app_fixture.h"
#include "support/small_disk.h"
#include "burner/engine/disc_burner.h"
#include "burner/engine/utf16_text.h"
#include "platform/text/string_list.h"

namespace sorvin::app::testing {
namespace {

using forms::Change;
using forms::Control;

class Settings : public AppFixture {};

TEST_F(Settings, ValidFileIsAppliedInOrderAndWrittenBackByteIdenticalAtClose) {
  write_settings(sample_settings());
  const std::string original = read_file(settings_file());
  create();
  auto& w = window();
  std::vector<std::pair<std::string, std::uint32_t>> seen;
  std::vector<forms::Subscription> subscriptions;
  for (Control* control : std::initializer_list<Control*>{
           &w.CBoxPlay, &w.CBoxPlay2, &w.CBoxCD, &w.CBoxBurnDrive, &w.CBoxRec, &w.CBoxSRate, &w.CBoxBits,
           &w.CBoxBuffer, &w.TrackBarVol, &w.MenuRepeatPlay, &w.SpBtnRandom, &w.TrackBarRecVol, &w.CBoxFormat,
           &w.CBoxCache, &w.PanelEQ, &w.TrackBar1, &w.TrackBar10, &w.TrackBarASync, &w.ColorBoxATxt,
           &w.ComboBoxATxt}) {
    subscriptions.push_back(control->subscribe([&](Control& changed, Change) {
      if (seen.empty() || seen.back().first != changed.Name()) seen.emplace_back(changed.Name(), clock_.GetTickCount());
    }));
  }
  const std::uint32_t start = clock_.GetTickCount();
  program().start();
  std::vector<std::string> order;
  for (const auto& [name, tick] : seen) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"CBoxPlay", "CBoxPlay2", "CBoxCD", "CBoxBurnDrive", "CBoxRec",
                                             "CBoxSRate", "CBoxBits", "CBoxBuffer", "TrackBarVol", "MenuRepeatPlay",
                                             "SpBtnRandom", "TrackBarRecVol", "CBoxFormat", "CBoxCache", "PanelEQ",
                                             "TrackBar1", "TrackBar10", "TrackBarASync", "ColorBoxATxt",
                                             "ComboBoxATxt"}));
  ASSERT_EQ(seen.size(), order.size());
  EXPECT_EQ(seen[5].second - start, 51u);   // a 50 ms wait before the sample rate,
  EXPECT_EQ(seen[6].second - start, 102u);  // the sample size
  EXPECT_EQ(seen[7].second - start, 153u);  // and the buffer
  EXPECT_EQ(seen[13].second - start, 254u);  // the format change waits 100 ms

  EXPECT_FALSE(w.ChooseProp);
  EXPECT_EQ(w.CBoxPlay2.ItemIndex(), 2);  // DirectSound lists one device more
  EXPECT_EQ(w.CBoxBurnDrive.ItemIndex(), 1);
  EXPECT_TRUE(w.RepeatPlay);
  EXPECT_EQ(w.iSampleRate, 48000);
  EXPECT_EQ(w.iBits, 24);
  EXPECT_EQ(w.iBufSize, 512);
  EXPECT_EQ(w.sRipExt, ".flac");
  EXPECT_EQ(w.SaveRecDlg.FilterIndex, 4);
  EXPECT_EQ(w.OpenDlg.FilterIndex, 2);
  EXPECT_EQ(w.OpenDlgAddFile.FilterIndex, 2);
  EXPECT_EQ(burner::utf16_to_utf8(w.Burner->VolumeIDW()), "MyDisc");
  EXPECT_EQ(w.Burner->VolumeID(), "MyDisc");  // the wide label sets both
  EXPECT_EQ(w.CacheSize, 256);
  EXPECT_EQ(w.Burner->CacheSize(), 256u);
  EXPECT_FALSE(w.PanelBurner.Visible());

  std::filesystem::remove(settings_file());
  w.SpBtnClose.user_click();
  EXPECT_EQ(process_ends_, 1);
  EXPECT_EQ(read_file(settings_file()), original);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A full disk at close: the user is told why in words, the old settings file stays whole, and the
// program still closes.
TEST_F(Settings, AFullDiskAtCloseSaysWhyKeepsTheOldFileAndTheProgramCloses) {
  const std::string folder = (root_ / "public/SVRegistration").string();
  std::filesystem::create_directories(folder);
  const sorvin::testing::SmallDisk disk(folder, "4k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  write_settings(sample_settings());  // its one page fills the disk
  const std::string original = read_file(settings_file());
  start();
  window().TrackBarVol.SetPosition(1234);  // a change to save
  window().SpBtnClose.user_click();
  EXPECT_EQ(process_ends_, 1);
  EXPECT_EQ(read_file(settings_file()), original);
  ASSERT_FALSE(dialogs_.texts().empty());
  EXPECT_EQ(dialogs_.texts().back(), "Cannot create file \"" + settings_file() + "\". No space left on device");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Settings, DamagedFilesAreDeletedAndTheDefaultsApplied) {
  struct Case {
    const char* name;
    std::function<void(AppFixture&)> make;
  };
  auto lines_with = [](std::function<void(std::vector<std::string>&)> edit) {
    return [edit](AppFixture& fixture) {
      auto lines = AppFixture::sample_settings();
      edit(lines);
      fixture.write_settings(lines);
    };
  };
  const std::vector<Case> cases = {
      {"33 lines", lines_with([](auto& lines) { lines.pop_back(); })},
      {"35 lines", lines_with([](auto& lines) { lines.push_back("0"); })},
      {"other first line", lines_with([](auto& lines) { lines[0] = "Sorvin3PropFile"; })},
      {"non-numeric volume", lines_with([](auto& lines) { lines[4] = "loud"; })},
      {"non-numeric buffer", lines_with([](auto& lines) { lines[31] = "1.5"; })},
      {"binary", [](AppFixture& f) {
         std::string bytes;
         for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919) & 0xFF);
         f.write_file("public/SVRegistration/Sorvin4Properties", bytes);
       }},
      {"unreadable", [](AppFixture& f) {
         std::filesystem::create_directories(f.settings_file());
       }},
      // Neither may hold the start: a FIFO nobody writes to, and a link to a device without end.
      {"a FIFO", [](AppFixture& f) { ASSERT_EQ(::mkfifo(f.settings_file().c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](AppFixture& f) { std::filesystem::create_symlink("/dev/zero", f.settings_file()); }},
      {"a line far too long", lines_with([](auto& lines) { lines[11] = std::string(100'000, 'x'); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(*this);
    start();
    auto& w = window();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(settings_file())));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/zero")) << "only the name goes, never what it points to";
    EXPECT_TRUE(w.ChooseProp);
    EXPECT_EQ(burner::utf16_to_utf8(w.Burner->VolumeIDW()), "SorvinDisc");
    EXPECT_EQ(w.CacheSize, 128);
    EXPECT_EQ(w.iSampleRate, 44100);
    EXPECT_EQ(w.TrackBarVol.Position(), 2000);
    EXPECT_EQ(w.sRipExt, ".wav");
    EXPECT_TRUE(w.PanelBurner.Visible());
    EXPECT_TRUE(errors_.empty());
    // The first-run step asks for the audio properties at the first tick.
    dialogs_.clear_log();
    dialogs_.answer(forms::ModalResult::No);  // the demo question afterwards
    timers_.advance(500);
    ASSERT_FALSE(dialogs_.texts().empty());
    EXPECT_EQ(dialogs_.texts().front(), "Please select audio properties for the program.");
    program_.reset();
  }
}

TEST_F(Settings, ReaderRulesForDevicesCacheAndLabel) {
  auto lines = sample_settings();
  lines[1] = "-1";  // a negative index on a machine with devices selects device 0
  lines[2] = "7";   // a drive that is gone: ignored, and the drive handler does not run
  lines[3] = "2";   // at the count: ignored
  lines[11] = "";
  lines[12] = "100";
  write_settings(lines);
  start();
  auto& w = window();
  EXPECT_EQ(w.CBoxPlay.ItemIndex(), 0);
  EXPECT_EQ(w.CBoxPlay2.ItemIndex(), 1);
  EXPECT_EQ(w.CBoxCD.ItemIndex(), 0);
  EXPECT_EQ(w.CBoxBurnDrive.ItemIndex(), 2);  // still the image entry
  EXPECT_EQ(w.CBoxRec.ItemIndex(), 0);
  EXPECT_EQ(w.CBoxCache.ItemIndex(), 1);
  EXPECT_EQ(w.CacheSize, 128);
  EXPECT_EQ(burner::utf16_to_utf8(w.Burner->VolumeIDW()), "SorvinDisc");
  EXPECT_FALSE(w.ChooseProp);
}

// The CD route's output takes the play device's DirectSound index only when the DirectSound list has one
// device more (its primary device) or the same count; with any other count it keeps its device.
TEST_F(Settings, PlayDeviceMovesTheCdOutputOnlyWhenTheListsLineUp) {
  struct Case {
    std::vector<std::string> play, directsound;
    std::int32_t device_number;
  } cases[] = {
      {{"Speakers", "Headphones"}, {"Primary Sound Driver", "Speakers", "Headphones"}, 2},
      {{"Speakers", "Headphones"}, {"Speakers", "Headphones"}, 1},
      {{"Speakers", "Headphones"}, {"Primary Sound Driver", "Speakers", "Headphones", "HDMI"}, 7},
      {{"Speakers", "Headphones", "HDMI"}, {"Speakers", "Headphones"}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.play.size()) + " play devices, " + std::to_string(c.directsound.size()) +
                 " DirectSound devices");
    devices_.play = c.play;
    devices_.directsound = c.directsound;
    write_settings(sample_settings());
    start();
    auto& w = window();
    TDSAudioOut& cd_output = w.Components().CdRoute().DSAudioOut;
    cd_output.SetDeviceNumber(7);
    w.CBoxPlay.SetItemIndex(1);
    w.CBoxPlayChange(w.CBoxPlay);
    EXPECT_EQ(cd_output.DeviceNumber(), c.device_number);
    program_.reset();
  }
}

TEST_F(Settings, Utf16FileIsWrittenBackInUtf16) {
  auto lines = sample_settings();
  lines[11] = "Musik \xC3\xA4\xE2\x82\xAC";  // "Musik ä€"
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  const std::string bytes = encode_text_bytes(text, TextEncoding::Utf16LE);
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  write_file("public/SVRegistration/Sorvin4Properties", bytes);
  start();
  EXPECT_EQ(burner::utf16_to_utf8(window().Burner->VolumeIDW()), lines[11]);
  window().WritePropFile();
  EXPECT_EQ(read_file(settings_file()), bytes);
}

TEST_F(Settings, WithoutDeviceLayersTheProgramStartsAndKeepsRunning) {
  devices_.sound = false;
  devices_.drives = false;
  start();
  auto& w = window();
  EXPECT_TRUE(w.Visible());
  EXPECT_TRUE(w.Form1Ready);
  EXPECT_EQ(w.CBoxPlay.Count(), 0);
  EXPECT_EQ(w.CBoxBurnDrive.Items(), (std::vector<std::string>{"Save as ISO Image."}));
  dialogs_.answer(forms::ModalResult::No);
  timers_.advance(2000);
  EXPECT_EQ(process_ends_, 0);
  EXPECT_FALSE(w.TimerMess.Enabled());
  w.WritePropFile();
  StringList written;
  written.LoadFromFile(settings_file(), kSettingsFileLimits);
  ASSERT_EQ(written.Count(), 34);
  EXPECT_EQ(written[1], "-1");
  EXPECT_EQ(written[11], "SorvinDisc");
  EXPECT_EQ(written[12], "128");
  EXPECT_EQ(written[13], "Burner");
  EXPECT_EQ(written[27], "8388608");  // navy
  EXPECT_EQ(written[28], "6");
  EXPECT_EQ(written[29], "1");
}

}  // namespace
}  // namespace sorvin::app::testing
