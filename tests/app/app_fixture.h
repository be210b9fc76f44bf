// app_fixture.h: a headless program for the window tests (support/headless_program.h) with fake device
// layers, a MIDI library of the test's choice and the settings file helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/form1_player.h"
#include "app/other_forms.h"
#include "app/program.h"
#include "platform/midi/midi_library.h"
#include "support/headless_program.h"

namespace sorvin::app::testing {

// Two play devices (DirectSound lists one more, its primary device), two recorders, drives D and E (two
// virtual drives with empty trays, so the burning engine lists the same drives).
class FakeDevices final : public DeviceLists {
 public:
  bool has_sound_layer() const override { return sound; }
  bool has_midi_layer() const override { return false; }
  bool has_drive_layer() const override { return drives; }
  std::vector<std::string> play_devices() const override { return sound ? play : std::vector<std::string>{}; }
  std::vector<std::string> directsound_devices() const override {
    return sound ? directsound : std::vector<std::string>{};
  }
  std::vector<std::string> record_devices() const override { return sound ? record : std::vector<std::string>{}; }
  std::vector<std::string> midi_devices() const override { return {}; }
  std::vector<char> optical_drive_letters() const override { return drives ? letters : std::vector<char>{}; }
  std::vector<std::string> burner_device_names() const override {
    return drives ? std::vector<std::string>{"D: SORVIN VIRTUAL", "E: SORVIN VIRTUAL"} : std::vector<std::string>{};
  }
  std::string sound_system_version() const override { return sound_version; }
  std::string play_device_problem() const override { return play_problem; }

  bool sound = true;
  bool drives = true;
  std::vector<std::string> play = {"Speakers", "Headphones"};
  std::vector<std::string> directsound = {"Primary Sound Driver", "Speakers", "Headphones"};
  std::vector<std::string> record = {"Microphone", "Line in"};
  std::vector<char> letters = {'D', 'E'};
  std::string sound_version = "1.2.8";
  std::string play_problem;
};

// A MIDI library that answers every call with "nothing there" (no devices, no song); the fakes below
// override what their tests look at.
class QuietMidiLibrary : public midi::MidiLibrary {
 public:
  void CreateForm() override {}
  void DestroyForm() override {}
  int32_t GetNumDevs() override { return -1; }
  std::string GetDevName() override { return {}; }
  void SetMPlayDev() override {}
  void ResetDevNr() override {}
  void LoadMidiFile() override {}
  std::string Executed() override { return midi::kMidiErrorText; }
  int32_t GetLength() override { return 0; }
  std::string MidiFileName() override { return {}; }
  void PlayMidiFile() override {}
  void PauseMidiFile() override {}
  void StopMidiFile() override {}
  int32_t MPosition() override { return 0; }
  int32_t MPositionMax() override { return 0; }
  int32_t PlayedLngd() override { return 0; }
  int32_t GetRows() override { return 0; }
  void GetLyricsRow() override {}
  std::string SendRowText() override { return {}; }
  int32_t GetMPlayVol() override { return midi::kMaxVolumeStep; }
  void IncreaseVol() override {}
  void DecreaseVol() override {}
  void set_midi_path_file(const std::string&) override {}
  std::string failure_reason() override { return {}; }
};

// A MIDI library of `devices` devices that logs the device calls ("CreateForm", "SetMPlayDev", ...).
class FakeMidiLibrary final : public QuietMidiLibrary {
 public:
  std::vector<std::string> devices = {"Synth A", "Synth B", "Synth C"};
  std::vector<std::string> calls;
  std::string path_file;

  void CreateForm() override { calls.push_back("CreateForm"); }
  void DestroyForm() override { calls.push_back("DestroyForm"); }
  int32_t GetNumDevs() override { return static_cast<int32_t>(devices.size()) - 1; }
  std::string GetDevName() override {
    return next_name_ < devices.size() ? devices[next_name_++] : std::string();
  }
  void SetMPlayDev() override { calls.push_back("SetMPlayDev"); }
  void ResetDevNr() override {
    calls.push_back("ResetDevNr");
    next_name_ = 0;
  }
  int32_t MPosition() override { return position; }
  int32_t MPositionMax() override { return position_max; }
  int32_t PlayedLngd() override { return played; }
  int32_t GetRows() override { return static_cast<int32_t>(rows.size()); }
  void GetLyricsRow() override { ++next_row_; }
  std::string SendRowText() override {
    return next_row_ >= 1 && next_row_ <= rows.size() ? rows[next_row_ - 1] : std::string();
  }
  // The song's lyric rows, position and sung count as the lyrics timers read them.
  std::vector<std::string> rows;
  int32_t position = 0, position_max = 0, played = 0;
  void set_midi_path_file(const std::string& path) override { path_file = path; }

 private:
  std::size_t next_name_ = 0;
  std::size_t next_row_ = 0;
};

class AppFixture : public HeadlessProgram {
 public:
  AppFixture();
  ~AppFixture() override;

  // Creates the windows (FormCreate) with these command-line arguments after the program name.
  void create(std::vector<std::string> arguments = {}, const Program::MainWindowMade& main_window_made = {});
  // create() then FormShow.
  void start(std::vector<std::string> arguments = {});

  // Writes bytes to a file below the test folder (folders created) and returns its path.
  std::string write_file(const std::string& name, const std::string& bytes) const { return write_text(name, bytes); }
  static std::string read_file(const std::string& path);
  std::string settings_file() const;
  void write_settings(const std::vector<std::string>& lines) const;  // CR LF, UTF-8
  // Lines of a valid settings file that differs from every default.
  static std::vector<std::string> sample_settings();

  // The four playlist lists have one length and one selection.
  void expect_lists_aligned();
  std::vector<std::string> playlist_names() { return window().LBoxFiles.Items(); }

  FakeDevices devices_;
  FakeMidiLibrary* midi_ = nullptr;  // set before create() to give the window a MIDI library
  midi::MidiLibrary* midi_library_ = nullptr;  // any other MIDI library; wins over midi_
  std::function<bool(const std::string&)> library_present_;  // empty: the dynamic loader decides
  std::string data_folder_;  // the installed data files' folder (ending in "/"); empty: the test program's own
};

}  // namespace sorvin::app::testing
