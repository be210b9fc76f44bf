// midi_song.h: our reader of Standard MIDI Files (formats 0 and 1, running status, tempo map) and .kar
// karaoke files: the channel events on a millisecond time line, the song's length, and the lyric rows with
// the moments their characters are sung.
// Pure functions over bytes: any thread. A file it cannot read raises MidiFileError, whose text says what is
// wrong and where, in words to follow "cannot be played: " ("zero time division", "unexpected end of data at
// byte 120").
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sorvin::midi {

class MidiFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MidiEvent {
  double time_ms = 0;
  uint8_t status = 0;  // channel message status (0x80..0xEF), or 0xF0 for a system-exclusive message
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  std::vector<uint8_t> sysex;  // 0xF0 only: the bytes after F0
};

// After this syllable, `characters` of the rows joined by CR LF have been sung, counted in UTF-16 code units
// as the window's text controls count positions (a character outside the Basic Multilingual Plane is two).
struct SungMark {
  int characters = 0;
  double time_ms = 0;
};

struct MidiSong {
  std::vector<MidiEvent> events;  // in playing order
  double length_ms = 0;           // the end of the longest track
  std::vector<std::string> rows;  // UTF-8, none empty
  std::vector<SungMark> sung;     // in time order, characters never decreasing

  // Characters sung at `time_ms` (0 before the first syllable), in the units of SungMark.
  int sung_at(double time_ms) const;
};

MidiSong read_midi_song(std::string_view bytes);

// A lyric row holds at most this many UTF-16 code units; the rest of a longer one goes on in the next row.
constexpr int64_t kMaxRowUnits = 2048;

// The lyric rules on their own, for syllables in time order: text events ("@K" in one of them makes the
// text events not starting with "@" the syllables) or else the lyric events; "/" or "\" before a syllable
// and CR or LF inside it break rows, and so does a row reaching kMaxRowUnits; empty rows are dropped; UTF-8
// when all of it is valid, else Windows-1252. Linear in the length of the text.
struct TimedText {
  std::string bytes;
  double time_ms = 0;
  bool is_lyric = false;  // meta type 5 (lyric) rather than 1 (text)
};
void build_lyrics(const std::vector<TimedText>& texts, MidiSong& song);

}  // namespace sorvin::midi
