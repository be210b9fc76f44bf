// midi_library.h: the MIDI playback library of the window: 22 operations under their names, and the one
// implementation, a General MIDI synthesizer (FluidSynth with the TimGM6mb sound font) that renders into
// the sound layer's "default" device, with lyrics and positions from our own reading of the MIDI file.
//
// Units: GetLength, MPosition and MPositionMax are milliseconds of song time (MPosition reaches
// MPositionMax at the end); PlayedLngd counts the characters of the lyric rows joined by CR LF up to the
// last character sung; the volume goes in steps 0 to 20 (20 at creation; step s plays at s/20 of the
// synthesizer's default gain).
// Threads: every operation is called on the main thread; playing runs on the library's own thread
// (time-critical where the system allows it, as the player's output), which a stop or DestroyForm joins.
// No operation waits on that thread or on the sound device: pause and resume act on the device at once,
// and the position is the thread's last measure run on by the clock.
// Failures never raise: a file that cannot be read makes Executed answer "Unknown midi file error."; a
// synthesizer library or sound font that is missing makes GetNumDevs -1, and one that is there but fails
// when a song is loaded (the synthesizer and its font load with the song) makes Executed answer the same
// error; a sound device that fails ends the song (MPosition jumps to MPositionMax). failure_reason says
// why in each case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sorvin::midi {

constexpr const char* kMidiDeviceName = "General MIDI synthesizer";
constexpr const char* kMidiLoadedText = "Yes";
constexpr const char* kMidiErrorText = "Unknown midi file error.";
constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// The sound font's name in the program's data folder: the installation's link to the system's General MIDI
// font, or a font shipped with the program.
constexpr const char* kDataFolderSoundFont = "General-MIDI.sf2";
constexpr int32_t kMaxVolumeStep = 20;

class MidiLibrary {
 public:
  virtual ~MidiLibrary();
  virtual void CreateForm() = 0;
  virtual void DestroyForm() = 0;
  // n: the device list has n + 1 names; negative: none.
  virtual int32_t GetNumDevs() = 0;
  virtual std::string GetDevName() = 0;  // the next name since ResetDevNr
  virtual void SetMPlayDev() = 0;        // the chosen device moves on by one
  virtual void ResetDevNr() = 0;
  virtual void LoadMidiFile() = 0;       // the file named in the MIDI path file
  virtual std::string Executed() = 0;
  virtual int32_t GetLength() = 0;
  virtual std::string MidiFileName() = 0;
  virtual void PlayMidiFile() = 0;  // play, or resume after a pause
  virtual void PauseMidiFile() = 0;
  virtual void StopMidiFile() = 0;
  virtual int32_t MPosition() = 0;
  virtual int32_t MPositionMax() = 0;
  virtual int32_t PlayedLngd() = 0;
  virtual int32_t GetRows() = 0;
  virtual void GetLyricsRow() = 0;          // the next row becomes current
  virtual std::string SendRowText() = 0;    // the current row ("" before the first and after the last)
  virtual int32_t GetMPlayVol() = 0;
  virtual void IncreaseVol() = 0;
  virtual void DecreaseVol() = 0;

  // Where LoadMidiFile finds the path (the window's temporary folder is known only once it starts).
  virtual void set_midi_path_file(const std::string& path) = 0;
  // Why the last LoadMidiFile failed, or why the song then stopped on its own (a sound device that failed),
  // in words for the user after "Unknown midi file error."; "" while nothing failed.
  virtual std::string failure_reason() = 0;
};

// The sound font of a program whose data folder (ending in "/") is `data_folder`: its kDataFolderSoundFont when
// that names a file (a link to a missing font does not), else kDefaultSoundFont.
std::string sound_font_in(const std::string& data_folder);

// midi_path_file: the one-line text file LoadMidiFile reads the MIDI file's path from.
std::unique_ptr<MidiLibrary> make_fluid_midi_library(std::string midi_path_file,
                                                     std::string sound_font = kDefaultSoundFont);

}  // namespace sorvin::midi
