#include "platform/midi/midi_song.h"

#include <algorithm>
#include <iterator>

#include "platform/text/encoding.h"

namespace sorvin::midi {

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note, until the first tempo event

class Reader {
 public:
  Reader(std::string_view bytes, std::size_t begin, std::size_t end) : bytes_(bytes), pos_(begin), end_(end) {}
  bool at_end() const { return pos_ >= end_; }
  std::size_t pos() const { return pos_; }
  uint8_t byte() {
    if (pos_ >= end_) fail("unexpected end of data");
    return static_cast<uint8_t>(bytes_[pos_++]);
  }
  uint8_t data_byte() {
    const uint8_t value = byte();
    if (value & 0x80) {
      --pos_;
      fail("data byte out of range");
    }
    return value;
  }
  // A variable-length quantity: at most four bytes.
  uint32_t vlq() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = byte();
      value = (value << 7) | (b & 0x7F);
      if (!(b & 0x80)) return value;
    }
    fail("variable-length number longer than four bytes");
  }
  std::string_view take(uint32_t count) {
    if (count > end_ - pos_) fail("length " + std::to_string(count) + " runs past the end of the track");
    const std::string_view part = bytes_.substr(pos_, count);
    pos_ += count;
    return part;
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw MidiFileError(what + " at byte " + std::to_string(pos_));
  }

 private:
  std::string_view bytes_;
  std::size_t pos_;
  std::size_t end_;
};

uint32_t be32(std::string_view bytes, std::size_t at) {
  return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) | (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}
uint16_t be16(std::string_view bytes, std::size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]));
}

enum class Kind { Channel, SysEx, Tempo, Text, Lyric, EndOfTrack, Other };

struct TickEvent {
  uint64_t tick = 0;
  Kind kind = Kind::Other;
  uint32_t tempo = 0;
  MidiEvent event;
  std::string text;
};

int data_bytes(uint8_t status) {
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    default: return 2;
  }
}

void read_track(std::string_view bytes, std::size_t begin, std::size_t end, std::vector<TickEvent>& out) {
  Reader in(bytes, begin, end);
  uint64_t tick = 0;
  uint8_t running = 0;
  while (!in.at_end()) {
    tick += in.vlq();
    TickEvent item;
    item.tick = tick;
    uint8_t status = in.byte();
    if (status < 0x80) {
      if (running == 0) in.fail("running status without a status before it");
      item.kind = Kind::Channel;
      item.event.status = running;
      item.event.data1 = status;
      if (data_bytes(running) == 2) item.event.data2 = in.data_byte();
      out.push_back(std::move(item));
      continue;
    }
    if (status < 0xF0) {
      running = status;
      item.kind = Kind::Channel;
      item.event.status = status;
      item.event.data1 = in.data_byte();
      if (data_bytes(status) == 2) item.event.data2 = in.data_byte();
      out.push_back(std::move(item));
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      const std::string_view data = in.take(in.vlq());
      // An F0 message goes to the synthesizer; an F7 escape carries raw bytes we do not send.
      if (status == 0xF0) {
        item.kind = Kind::SysEx;
        item.event.status = 0xF0;
        item.event.sysex.assign(data.begin(), data.end());
        if (!item.event.sysex.empty() && item.event.sysex.back() == 0xF7) item.event.sysex.pop_back();
        out.push_back(std::move(item));
      }
      continue;
    }
    if (status != 0xFF) in.fail("system message not allowed in a file");
    const uint8_t type = in.data_byte();
    const std::string_view data = in.take(in.vlq());
    switch (type) {
      case 0x51:
        if (data.size() < 3) in.fail("short tempo event");
        item.kind = Kind::Tempo;
        item.tempo = (uint32_t{static_cast<uint8_t>(data[0])} << 16) | (uint32_t{static_cast<uint8_t>(data[1])} << 8) |
                     uint32_t{static_cast<uint8_t>(data[2])};
        break;
      case 0x01: item.kind = Kind::Text; item.text = data; break;
      case 0x05: item.kind = Kind::Lyric; item.text = data; break;
      case 0x2F: item.kind = Kind::EndOfTrack; break;
      default: item.kind = Kind::Other; break;
    }
    out.push_back(std::move(item));
    if (type == 0x2F) break;  // anything after the end of the track is not part of it
  }
  // The track's end counts for the length even when its end event is missing.
  if (out.empty() || out.back().kind != Kind::EndOfTrack) {
    TickEvent last;
    last.tick = tick;
    last.kind = Kind::EndOfTrack;
    out.push_back(std::move(last));
  }
}

struct Prefix {
  std::size_t bytes = 0;
  int64_t units = 0;  // its UTF-16 code units
};

// The longest start of UTF-8 `text` that takes at most `units` UTF-16 code units, never cutting a character.
Prefix prefix_within(std::string_view text, int64_t units) {
  Prefix prefix;
  while (prefix.bytes < text.size()) {
    const auto lead = static_cast<unsigned char>(text[prefix.bytes]);
    const int cost = lead >= 0xF0 ? 2 : 1;  // outside the basic plane: a surrogate pair
    if (prefix.units + cost > units) break;
    prefix.units += cost;
    prefix.bytes = std::min(text.size(), prefix.bytes + (lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1));
  }
  return prefix;
}

}  // namespace

int MidiSong::sung_at(double time_ms) const {
  const auto after = std::upper_bound(sung.begin(), sung.end(), time_ms,
                                      [](double time, const SungMark& mark) { return time < mark.time_ms; });
  return after == sung.begin() ? 0 : std::prev(after)->characters;
}

void build_lyrics(const std::vector<TimedText>& texts, MidiSong& song) {
  const bool karaoke = std::any_of(texts.begin(), texts.end(),
                                   [](const TimedText& t) { return !t.is_lyric && t.bytes.rfind("@K", 0) == 0; });
  std::vector<const TimedText*> syllables;
  for (const TimedText& t : texts) {
    if (karaoke ? (!t.is_lyric && (t.bytes.empty() || t.bytes[0] != '@')) : t.is_lyric) syllables.push_back(&t);
  }
  bool all_utf8 = true;
  for (const TimedText* s : syllables) all_utf8 = all_utf8 && is_valid_utf8(s->bytes);

  // Positions are the window's memo positions: UTF-16 code units of the rows joined by CR LF. Each piece of
  // text is counted once as it joins its row, so a long row costs no more than its length.
  song.rows.clear();
  song.sung.clear();
  std::string row;
  int64_t joined_before_row = 0;  // units of the kept rows before this one, with their CR LF
  int64_t row_units = 0;
  const auto break_row = [&] {
    if (row.empty()) return;
    joined_before_row += row_units + 2;
    song.rows.push_back(std::move(row));
    row.clear();
    row_units = 0;
  };
  // A row longer than kMaxRowUnits goes on in a new row: text drawn with no break in it at all costs the
  // window's text view far more than its length (seconds for 100 KiB, minutes for 1 MiB).
  const auto append = [&](std::string_view piece) {
    while (!piece.empty()) {
      const Prefix take = prefix_within(piece, kMaxRowUnits - row_units);
      if (take.bytes == 0) {
        break_row();
        continue;
      }
      row += piece.substr(0, take.bytes);
      row_units += take.units;
      piece.remove_prefix(take.bytes);
    }
  };
  for (const TimedText* s : syllables) {
    const std::string text = all_utf8 ? s->bytes : windows1252_to_utf8(s->bytes);
    std::string_view rest(text);
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) {
      break_row();
      rest.remove_prefix(1);
    }
    int64_t last_sung = -1;  // the joined position after this syllable's last character
    while (!rest.empty()) {
      const std::size_t line_end = std::min(rest.find_first_of("\r\n"), rest.size());
      if (line_end > 0) {
        append(rest.substr(0, line_end));
        last_sung = joined_before_row + row_units;
      }
      if (line_end < rest.size()) {
        break_row();
        rest.remove_prefix(line_end + 1);
      } else {
        rest = {};
      }
    }
    if (last_sung >= 0) song.sung.push_back({static_cast<int>(std::min<int64_t>(last_sung, INT32_MAX)), s->time_ms});
  }
  break_row();
}

MidiSong read_midi_song(std::string_view bytes) {
  if (bytes.size() < 14 || bytes.substr(0, 4) != "MThd") throw MidiFileError("no MIDI header (MThd) at its start");
  const uint32_t header_length = be32(bytes, 4);
  if (header_length < 6 || header_length > bytes.size() - 8) throw MidiFileError("bad header length " + std::to_string(header_length));
  const uint16_t format = be16(bytes, 8);
  const uint16_t tracks = be16(bytes, 10);
  const uint16_t division = be16(bytes, 12);
  if (format > 1) throw MidiFileError("format " + std::to_string(format) + " is not played");
  if (division == 0) throw MidiFileError("zero time division");

  std::vector<std::vector<TickEvent>> per_track;
  std::size_t pos = 8 + header_length;
  while (per_track.size() < tracks && pos + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(pos, 4);
    const uint32_t length = be32(bytes, pos + 4);
    if (length > bytes.size() - pos - 8)
      throw MidiFileError("the chunk at byte " + std::to_string(pos) + " is cut short: it claims " + std::to_string(length) +
                          " bytes, " + std::to_string(bytes.size() - pos - 8) + " are there");
    if (id == "MTrk") {
      per_track.emplace_back();
      read_track(bytes, pos + 8, pos + 8 + length, per_track.back());
    }
    pos += 8 + length;
  }
  if (per_track.size() < tracks) throw MidiFileError(std::to_string(tracks) + " tracks announced, " +
                                                     std::to_string(per_track.size()) + " found");
  if (per_track.empty()) throw MidiFileError("no tracks");

  // Merged by tick; at equal ticks the earlier track first, then the order within the track.
  std::vector<const TickEvent*> merged;
  for (const auto& track : per_track)
    for (const TickEvent& e : track) merged.push_back(&e);
  std::stable_sort(merged.begin(), merged.end(),
                   [](const TickEvent* a, const TickEvent* b) { return a->tick < b->tick; });

  // Milliseconds per tick: from the tempo for metrical time, fixed for SMPTE time code.
  const bool smpte = (division & 0x8000) != 0;
  double smpte_ms_per_tick = 0;
  if (smpte) {
    const int frames = -static_cast<int8_t>(division >> 8);
    const int per_frame = division & 0xFF;
    if (frames <= 0 || per_frame == 0) throw MidiFileError("bad SMPTE time division");
    smpte_ms_per_tick = 1000.0 / ((frames == 29 ? 29.97 : frames) * per_frame);
  }
  uint32_t tempo = kDefaultTempo;
  uint64_t last_tick = 0;
  double now_ms = 0;
  MidiSong song;
  std::vector<TimedText> texts;
  for (const TickEvent* e : merged) {
    const double ms_per_tick = smpte ? smpte_ms_per_tick : tempo / 1000.0 / division;
    now_ms += static_cast<double>(e->tick - last_tick) * ms_per_tick;
    last_tick = e->tick;
    switch (e->kind) {
      case Kind::Channel:
      case Kind::SysEx: {
        MidiEvent event = e->event;
        event.time_ms = now_ms;
        song.events.push_back(std::move(event));
        break;
      }
      case Kind::Tempo: tempo = e->tempo; break;
      case Kind::Text: texts.push_back({e->text, now_ms, false}); break;
      case Kind::Lyric: texts.push_back({e->text, now_ms, true}); break;
      default: break;
    }
    song.length_ms = std::max(song.length_ms, now_ms);
  }
  build_lyrics(texts, song);
  return song;
}

}  // namespace sorvin::midi
