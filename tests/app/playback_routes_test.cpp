// The window's playback routes on the fake sound devices (virtual clock): the route of an entry, the
// silent length probe, what each route shows and plays, the decode route's WAV against the reference
// decoders, the CD route's drive checks, the random pick, and the start failures that must leave the
// transport usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "app/playback_route.h"
#include "app/window_components.h"
#include "audio/chain/ogg_packet_file.h"
#include "playing_window.h"
#include "platform/drives/drive_registry.h"
#include "platform/forms/cd_tracks.h"
#include "platform/forms/key_state.h"
#include "platform/midi/midi_test_song.h"
#include "support/current_folder.h"

namespace sorvin::app::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PlaybackRouteTable, ByDriveFieldThenExtension) {
  struct Case {
    const char* drive;
    const char* extension;
    PlaybackRoute route;
  };
  const Case cases[] = {
      {"None", ".wav", PlaybackRoute::DirectShow}, {"None", ".wave", PlaybackRoute::DirectShow},
      {"None", ".wma", PlaybackRoute::DirectShow}, {"None", ".mp3", PlaybackRoute::DirectShow},
      {"None", ".ogg", PlaybackRoute::Ogg},        {"None", ".tta", PlaybackRoute::Decode},
      {"None", ".flac", PlaybackRoute::Decode},    {"None", ".ape", PlaybackRoute::Decode},
      {"None", ".mpc", PlaybackRoute::Decode},     {"None", ".wv", PlaybackRoute::Decode},
      {"None", ".m4a", PlaybackRoute::Decode},     {"None", ".mp4", PlaybackRoute::Decode},
      {"None", ".aac", PlaybackRoute::Decode},     {"None", ".mid", PlaybackRoute::Midi},
      {"None", ".midi", PlaybackRoute::Midi},      {"None", ".kar", PlaybackRoute::Midi},
      {"None", ".cda", PlaybackRoute::Unknown},    {"None", ".txt", PlaybackRoute::Unknown},
      {"None", "", PlaybackRoute::Unknown},        {"None", ".WAV", PlaybackRoute::Unknown},  // callers lower it
      {"0", ".cda", PlaybackRoute::Cd},            {"1", ".wav", PlaybackRoute::Cd},
      {"0", ".ogg", PlaybackRoute::Cd},            {"none", ".wav", PlaybackRoute::Cd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(playback_route(c.drive, c.extension), c.route) << c.drive << " " << c.extension;
  }
}

TEST(PlaybackRouteTable, LengthTexts) {
  EXPECT_EQ(file_length_text(0), " Length: 0:00");
  EXPECT_EQ(file_length_text(9), " Length: 0:09");
  EXPECT_EQ(file_length_text(187), " Length: 3:07");
  EXPECT_EQ(file_length_text(3600), " Length: 60:00");
  EXPECT_EQ(midi_length_text(187999), " Length: 03:07");
  EXPECT_EQ(midi_length_text(3600000 + 61000), " Length: 01:01");  // minutes within the hour
}

// A MIDI library whose answers the test sets; it logs the calls that start and stop a song.
class ScriptedMidi final : public QuietMidiLibrary {
 public:
  std::vector<std::string> log;
  std::string executed = "Yes";
  std::string failure;  // failure_reason()
  std::int32_t position = 0;
  bool load_throws = false;
  std::string path_file;

  void CreateForm() override { log.push_back("CreateForm"); }
  void DestroyForm() override { log.push_back("DestroyForm"); }
  int32_t GetNumDevs() override { return 0; }
  std::string GetDevName() override { return "Synth"; }
  void LoadMidiFile() override {
    log.push_back("LoadMidiFile");
    if (load_throws) throw std::runtime_error("The MIDI device stopped answering.");
  }
  std::string Executed() override { return executed; }
  int32_t GetLength() override { return 187000; }
  std::string MidiFileName() override {
    std::ifstream in(path_file);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  void PlayMidiFile() override { log.push_back("PlayMidiFile"); }
  void PauseMidiFile() override { log.push_back("PauseMidiFile"); }
  void StopMidiFile() override { log.push_back("StopMidiFile"); }
  int32_t MPosition() override { return position; }
  int32_t MPositionMax() override { return 100000; }
  void set_midi_path_file(const std::string& path) override { path_file = path; }
  std::string failure_reason() override { return failure; }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of the "data" chunk of a RIFF WAVE file; empty when it has none.
std::string wav_data(const std::string& path) {
  const std::string bytes = slurp(path);
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = size * 256 + static_cast<unsigned char>(bytes[at + 4 + i]);
    if (id == "data") return bytes.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return {};
}

bool all_silent(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}


// ---- Ogg files of an exact packet count ----

std::uint32_t ogg_crc(const std::string& page) {
  std::uint32_t crc = 0;
  for (unsigned char byte : page) {
    crc ^= static_cast<std::uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

struct OggPacket {
  std::string bytes;
  std::int64_t granule = -1;
};

// The packets of a one-stream Ogg file, each with the granule of the page it ends on.
std::vector<OggPacket> ogg_packets(const std::string& file) {
  std::vector<OggPacket> packets;
  std::string current;
  std::size_t at = 0;
  while (at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0) {
    std::int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = granule * 256 + static_cast<unsigned char>(file[at + 6 + i]);
    const int segments = static_cast<unsigned char>(file[at + 26]);
    std::size_t data = at + 27 + segments;
    for (int i = 0; i < segments; ++i) {
      const int lacing = static_cast<unsigned char>(file[at + 27 + i]);
      current.append(file, data, lacing);
      data += lacing;
      if (lacing < 255) packets.push_back({std::move(current), granule}), current.clear();
    }
    at = data;
  }
  return packets;
}

void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One packet per page: the first `count` packets of `packets`, the last page marked as the end.
std::string ogg_file(const std::vector<OggPacket>& packets, std::size_t count) {
  std::string out;
  for (std::size_t n = 0; n < count; ++n) {
    const std::string& bytes = packets[n].bytes;
    std::string page = "OggS";
    page.push_back('\0');
    page.push_back(static_cast<char>((n == 0 ? 2 : 0) | (n + 1 == count ? 4 : 0)));
    put_le(page, static_cast<std::uint64_t>(n < 3 ? 0 : packets[n].granule), 8);
    put_le(page, 0x5EED, 4);
    put_le(page, n, 4);
    put_le(page, 0, 4);
    std::string lacing(bytes.size() / 255, '\xFF');
    lacing.push_back(static_cast<char>(bytes.size() % 255));
    page.push_back(static_cast<char>(lacing.size()));
    page += lacing + bytes;
    const std::uint32_t crc = ogg_crc(page);
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    out += page;
  }
  return out;
}

class PlaybackRoutes : public PlayingWindow {
 public:
  std::string noise_wav(const std::string& name, double seconds = 1.0) {
    const std::string file = path("music/" + name);
    fs::create_directories(fs::path(file).parent_path());
    EXPECT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + file + " synth " + std::to_string(seconds) + " whitenoise gain -3"), 0);
    return file;
  }
  void click_row(int row) { w().LBoxFiles.user_select(row); }
  std::string decoded_file(int index) const { return TForm1Player::DecodedPlayFileName(window_temp(), index); }
  std::string window_temp() const { return program_->Form1Player().sTempDir; }

  // Drive D holds a disc of a data track and two audio tracks of noise.
  void insert_disc() {
    const fs::path drive = root_ / "drives/0-D";
    fs::create_directories(root_ / "none");
    std::string bin(2352 * 150, '\x11');
    for (int i = 0; i < 2; ++i) {
      for (int s = 0; s < 588 * 75 * 2; ++s) bin.append({static_cast<char>(s * 7 + i), static_cast<char>(s * 13)});
    }
    std::ofstream(drive / "disc.bin", std::ios::binary) << bin;
    std::ofstream(drive / "disc.cue") << "FILE \"disc.bin\" BINARY\n"
                                         "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                         "TRACK 02 AUDIO\nINDEX 01 00:02:00\n"
                                         "TRACK 03 AUDIO\nINDEX 01 00:03:00\n";
    drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "drives"});
  }
};

TEST_F(PlaybackRoutes, ShowingAWavProbesSilentlyAndPlayMakesItHeard) {
  begin();
  add_entry(noise_wav("a.wav", 2.0));
  clear_played();
  click_row(0);
  EXPECT_EQ(w().Panel3.Caption(), " Length: 0:02");
  EXPECT_EQ(w().Panel1.Caption(), " FileName: a.wav");
  auto& chain = w().Components().Playback;
  EXPECT_EQ(chain.SigDSAudioPlayer.FileName(), "");  // the probe closed it again
  run_until([] { return false; }, 300ms);
  EXPECT_TRUE(all_silent(played()));
  EXPECT_TRUE(errors_.empty()) << errors_.front();

  play();
  EXPECT_TRUE(w().APlay);
  EXPECT_FALSE(w().NextOrPrev);
  EXPECT_TRUE(w().SpBtnPlay.Down());
  EXPECT_TRUE(w().PanelEQ.Visible());
  EXPECT_TRUE(run_until([&] { return !all_silent(played()); }));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(PlaybackRoutes, AnEntryOfNoKnownRouteShowsItsNameOnlyAndDoesNotStart) {
  begin();
  const std::string flac = path("music/a.flac");
  fs::create_directories(path("music"));
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + flac + " synth 1 sine 440"), 0);
  add_entry(flac);
  add_entry(write_file("music/notes.xyz", "not audio"));
  click_row(0);
  EXPECT_EQ(w().Panel3.Caption(), " Length: 0:01");
  ASSERT_NE(w().FIn, nullptr);
  click_row(1);
  EXPECT_EQ(w().Panel1.Caption(), " FileName: notes.xyz");
  EXPECT_EQ(w().Panel3.Caption(), " Length: ");
  EXPECT_EQ(w().FIn, nullptr);  // the previous entry's reader is not kept
  EXPECT_EQ(w().Components().Decode().WaveOutPConv.Input(), nullptr);
  play();
  EXPECT_EQ(last_text(), "Invalid file format. The file \"notes.xyz\" holds no audio of a kind Sorvin knows.");
  EXPECT_FALSE(w().NextOrPrev);
  EXPECT_TRUE(w().SpBtnStop.Down());
  EXPECT_FALSE(w().SpBtnPlay.Down());
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// An entry its player or reader cannot open has no length: while its error box is up the panel does not
// show the previous entry's. A raw ADTS stream's length comes from its frames. A broken Ogg file is named
// in its box, not raised as the Ogg reader's own error.
TEST_F(PlaybackRoutes, TheLengthPanelShowsTheEntrysOwnLength) {
  begin();
  add_entry(noise_wav("a.wav", 2.0));
  const std::string adts = path("music/tone.aac");
  ASSERT_EQ(run("ffmpeg -y -f lavfi -i sine=f=440:d=4 -c:a aac -f adts " + adts), 0);
  add_entry(adts);
  add_entry(write_file("music/empty.mp3", ""));
  add_entry(write_file("music/broken.flac", "fLaC but not a stream"));
  add_entry(write_file("music/broken.ogg", "OggS but not a stream"));
  click_row(1);
  EXPECT_EQ(w().Panel3.Caption(), " Length: 0:04");
  std::vector<std::string> length_while_shown;
  dialogs_.on_message = [&](const std::string&) { length_while_shown.push_back(w().Panel3.Caption()); };
  for (int row : {2, 3, 4}) {
    SCOPED_TRACE(row);
    click_row(0);
    EXPECT_EQ(w().Panel3.Caption(), " Length: 0:02");
    click_row(row);
    EXPECT_EQ(w().Panel3.Caption(), " Length: ");
    click_row(0);
    length_while_shown.clear();
    w().LBoxFiles.SetItemIndex(row);
    play();
    ASSERT_EQ(length_while_shown.size(), 1u) << last_text();
    EXPECT_EQ(length_while_shown[0], " Length: ") << last_text();
    EXPECT_TRUE(w().SpBtnStop.Down());
  }
}

TEST_F(PlaybackRoutes, MissingEntryFileIsReportedAndResets) {
  begin();
  add_entry(path("music/gone.wav"));
  click_row(0);
  EXPECT_EQ(last_text(), "The file \"gone.wav\" could not be found!");
  EXPECT_EQ(w().Panel3.Caption(), " Length: ");
  play();
  EXPECT_EQ(last_text(), "The file \"gone.wav\" could not be found!");
  EXPECT_FALSE(w().NextOrPrev);
  EXPECT_TRUE(w().SpBtnStop.Down());
}

// Decoded by our reader into the decoded play file, which must hold the reference decoder's PCM.
TEST_F(PlaybackRoutes, DecodeRouteWritesTheReferenceDecodersPcmAndKeepsOneDecodedFile) {
  begin();
  fs::create_directories(path("music"));
  const std::string source = path("music/source.wav");
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + source + " synth 1.5 sine 440 sine 660 gain -6"), 0);
  struct Case {
    std::string name, encode, reference;
    int tolerance = 0;  // largest sample difference allowed: 0 for the lossless formats
    std::size_t edge_bytes = 0;  // not compared at either end (two AAC decoders' first and last frames)
  };
  const std::string ref = path("ref.raw");
  const std::vector<Case> cases = {
      {"a.flac", "flac -s -f -o {out} {in}", "flac -s -d -f --force-raw-format --endian=little --sign=signed -o " + ref + " {out}"},
      {"b.wv", "wavpack -q -y {in} -o {out}", "wvunpack -q -y --raw {out} -o " + ref},
      {"c.mpc", "mpcenc --silent --overwrite {in} {out}", "mpcdec {out} " + path("ref.wav") + " && sox " + path("ref.wav") + " -t raw " + ref, 1},
      // ffmpeg's decode ends where the file's edit list ends it.
      {"d.m4a", "ffmpeg -y -i {in} -c:a aac -b:a 128k {out}",
       "sh " SORVIN_SOURCE_DIR "/tests/support/edit_list_decode.sh {out} " + ref, 16, 4096 * 4},
  };
  const auto fill = [](std::string text, const std::string& in, const std::string& out) {
    for (std::string key : {"{in}", "{out}"}) {
      for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), key == "{in}" ? in : out);
    }
    return text;
  };
  for (const Case& c : cases) {
    const std::string file = path("music/" + c.name);
    ASSERT_EQ(run(fill(c.encode, source, file)), 0) << c.name;
    add_entry(file);
  }
  for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (i == 0) {
      w().LBoxFiles.SetItemIndex(i);
      play();
    } else {
      // The next entry starts as after the end of a track: the route reset, then the start.
      w().RouteReset();
      w().Selected = i;
      w().NextOrPrev = true;
      w().PlaySelected();
    }
    ASSERT_TRUE(run_until([&] { return w().APlay && !w().NextOrPrev; })) << last_text();
    const std::string decoded = decoded_file(i);
    ASSERT_TRUE(fs::exists(decoded));
    EXPECT_EQ(w().OldSelected, i);
    EXPECT_EQ(w().Components().Playback.SigDSAudioPlayer.FileName(), decoded);
    if (i > 0) {
      EXPECT_FALSE(fs::exists(decoded_file(i - 1)));  // only one decoded file is kept
    }
    const std::string file = path("music/" + cases[i].name);
    ASSERT_EQ(run(fill(cases[i].reference, source, file)), 0);
    const std::string expected = slurp(ref), got = wav_data(decoded);
    EXPECT_EQ(got.size(), expected.size());
    int worst = 0;
    std::size_t first_diff = got.size();
    const std::size_t length = std::min(got.size(), expected.size());
    for (std::size_t at = cases[i].edge_bytes; at + 1 + cases[i].edge_bytes < length; at += 2) {
      const int a = static_cast<std::int16_t>(static_cast<unsigned char>(got[at]) | (static_cast<unsigned char>(got[at + 1]) << 8));
      const int b = static_cast<std::int16_t>(static_cast<unsigned char>(expected[at]) | (static_cast<unsigned char>(expected[at + 1]) << 8));
      if (a != b && first_diff == got.size()) first_diff = at;
      worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, cases[i].tolerance) << "first difference at byte " << first_diff;
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A FLAC entry with 4,000 bytes overwritten in its middle plays on past the damage to its end, as far as
// libFLAC's resynchronisation recovers it, and the user is told once, when it has played; a WavPack entry
// (whose reader stops at damage) plays up to the damage, and a cut WAV on the file player's route plays
// what it holds, each told the same way; so is a WAV played whole despite its wrong header.
TEST_F(PlaybackRoutes, ADamagedEntryPlaysToItsEndAndTheUserIsToldOnce) {
  begin();
  fs::create_directories(path("music"));
  const std::string source = path("music/source.wav");
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + source + " synth 8 sine 440 sine 660 gain -6"), 0);
  const std::string flac = path("music/damaged.flac");
  ASSERT_EQ(run("flac -s -f -o " + flac + " " + source), 0);
  std::string bytes = slurp(flac);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2),
            bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2 + 4000), '\x5A');
  std::ofstream(flac, std::ios::binary | std::ios::trunc) << bytes;
  // A reader that stops at damage (WavPack) is played up to it, the same way.
  const std::string wv = path("music/damaged.wv");
  ASSERT_EQ(run("wavpack -q -y " + source + " -o " + wv), 0);
  std::string wv_bytes = slurp(wv);
  std::fill(wv_bytes.begin() + static_cast<std::ptrdiff_t>(wv_bytes.size() / 2),
            wv_bytes.begin() + static_cast<std::ptrdiff_t>(wv_bytes.size() / 2 + 4000), '\0');
  std::ofstream(wv, std::ios::binary | std::ios::trunc) << wv_bytes;
  const std::string wav = path("music/cut.wav");
  std::string wav_bytes = slurp(source);
  wav_bytes.resize(wav_bytes.size() / 2);
  std::ofstream(wav, std::ios::binary) << wav_bytes;
  // A header a recorder left unfixed (data size 0) is no damage: every frame plays, and it is told the same way.
  const std::string unfixed = path("music/unfixed.wav");
  std::string unfixed_bytes = slurp(source);
  std::fill(unfixed_bytes.begin() + 40, unfixed_bytes.begin() + 44, '\0');
  std::ofstream(unfixed, std::ios::binary) << unfixed_bytes;
  struct Row {
    std::string entry;
    std::string told;  // the start of the message
    std::int64_t least_frames;  // what must be heard at least
  };
  const Row rows[] = {{flac, "Sinc lost or corrupt data: damaged.flac is damaged at sample ", 7 * 44100},
                      {wv, "WavPack stream is damaged at sample ", 3 * 44100},
                      {wav, "cut.wav ends early: 176394 of 352800 samples", 176394},
                      {unfixed, "unfixed.wav has a wrong header: its data chunk says 0 samples, the file holds 352800",
                       352800}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].told);
    for (auto* list : {&w().LBoxFiles, &w().LBoxShortCut, &w().LBoxCDdrive, &w().LBoxCDTracknr}) list->Clear();
    add_entry(rows[i].entry);
    dialogs_.clear_log();
    clear_played();
    w().LBoxFiles.SetItemIndex(0);
    play();
    ASSERT_TRUE(run_until([&] { return w().APlay && !w().NextOrPrev; })) << last_text();
    EXPECT_TRUE(dialogs_.texts().empty()) << "told before the entry has played";
    EXPECT_GE(w().Components().Playback.SigDSAudioPlayer.SamplesCount(), rows[i].least_frames);
    // The entry ends by itself; the list has no further entry to play at the end, so playback stops.
    ASSERT_TRUE(run_until([&] { return !w().APlay; }, 60s));
    std::int64_t heard = 0;
    for (auto* sink : sinks_) {
      if (sink->opens() > 0) heard += static_cast<std::int64_t>(sink->played().size()) / sink->format().bytes_per_frame();
    }
    EXPECT_GE(heard, rows[i].least_frames);
    const auto texts = dialogs_.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(rows[i].told, 0), 0u) << texts[0];
    w().SpBtnStop.user_click();
  }
  // A header field outside what can be played is named after the refusal's text.
  bytes = slurp(flac);
  bytes[18] = bytes[19] = '\xFF';  // STREAMINFO's rate: 1,048,575 Hz
  bytes[20] = static_cast<char>(bytes[20] | 0xF0);
  std::ofstream(flac, std::ios::binary | std::ios::trunc) << bytes;
  for (auto* list : {&w().LBoxFiles, &w().LBoxShortCut, &w().LBoxCDdrive, &w().LBoxCDTracknr}) list->Clear();
  add_entry(flac);
  w().LBoxFiles.SetItemIndex(0);
  play();
  EXPECT_EQ(last_text(), "Invalid file format. (the sample rate 1048575 Hz is outside 1 to 768000 Hz)");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A playing WAV cut or overwritten on disk ends where it can no longer be read: one message names it and
// what happened, no read error is raised again and again, and the next entry plays.
TEST_F(PlaybackRoutes, AnEntryCutOrOverwrittenWhileItPlaysIsToldOnceAndTheNextOnePlays) {
  const RealTimeSound real_time;  // the entry still plays when its file changes
  begin();
  struct Row {
    const char* name;
    std::function<void(const std::string&)> change;
  };
  const Row rows[] = {{"cut", [](const std::string& file) { fs::resize_file(file, 1000); }},
                      {"overwritten", [](const std::string& file) {
                         std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(20000, '\x33');
                       }}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    w().SpBtnStop.user_click();
    w().CloseAllFiles();
    const std::string first = noise_wav(std::string(row.name) + ".wav", 30.0), next = noise_wav("next.wav", 0.3);
    add_entry(first);
    add_entry(next);
    dialogs_.clear_log();
    w().LBoxFiles.SetItemIndex(0);
    play();
    auto& player = w().Components().Playback.SigDSAudioPlayer;
    ASSERT_EQ(player.FileName(), first);
    {
      const auto held = player.HoldPulls();  // the file changes between two reads of the player
      row.change(first);
    }
    bool next_played = false;
    ASSERT_TRUE(run_until([&] {
      next_played = next_played || (player.FileName() == next && w().APlay);
      return w().Selected == 1 && w().SpBtnStop.Down();
    })) << "the list did not end; entry " << w().Selected << " plays " << player.FileName() << " at sample "
        << player.CurrentSample() << " of " << player.SamplesCount() << (player.Opened() ? "" : ", not open")
        << "; told: " << ::testing::PrintToString(dialogs_.texts());
    EXPECT_TRUE(next_played);
    const auto texts = dialogs_.texts();
    ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0].rfind("Stream read error: " + std::string(row.name) + ".wav could not be read on after sample ", 0),
              0u)
        << texts[0];
    EXPECT_NE(texts[0].find(" of 1323000; the file changed on disk while it played (it held 5292044 bytes, it now holds " +
                            std::to_string(fs::file_size(first)) + ")"),
              std::string::npos)
        << texts[0];
    EXPECT_TRUE(errors_.empty()) << errors_.size() << " errors, the first: " << errors_.front();
  }
}

// The player's events reach the window after the output has pulled the frames they tell of: on a busy
// machine an entry started as the one before it ended (that one's stop event still queued) may be delivered
// whole before the window sees either. That late stop must not rewind the entry that has played out: its
// end is still seen, and the list goes on (here it ends).
TEST_F(PlaybackRoutes, AStopOfTheEntryBeforeArrivingOnceTheNextHasPlayedOutLeavesItsEnd) {
  begin();
  add_entry(noise_wav("next.wav", 1.0));
  w().LBoxFiles.SetItemIndex(0);
  play();
  ASSERT_TRUE(w().APlay && !w().NextOrPrev) << last_text();
  auto& player = w().Components().Playback.SigDSAudioPlayer;
  // The main thread runs nothing now: the output plays the entry whole (its device keeps the test's clock).
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!player.PlayedToEnd() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(player.PlayedToEnd());
  w().SigDSAudioPlayerStop(&player);  // the first entry's stop, late
  EXPECT_TRUE(run_until([&] { return w().SpBtnStop.Down(); }, 5s))
      << "position " << player.CurrentSample() << " of " << player.SamplesCount();
  EXPECT_TRUE(dialogs_.texts().empty()) << last_text();
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A file whose bytes are not what its name says is played by what it holds (Ogg Vorbis named .mp3 on the Ogg
// route, FLAC named .wav through the decode route, WAV named .m4a on the file player); one that holds audio
// of a kind without a reader here, or no audio, is named with what it holds.
TEST_F(PlaybackRoutes, AFileIsPlayedByWhatItHoldsNotByItsName) {
  begin();
  fs::create_directories(path("music"));
  const std::string source = path("music/source.wav");
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + source + " synth 3 sine 440 gain -6"), 0);
  const std::string ogg = path("music/ogg.mp3"), flac = path("music/flac.wav"), wav = path("music/wav.m4a"),
                    opus = path("music/opus.ogg"), text = path("music/text.mp3");
  ASSERT_EQ(run("oggenc -Q -o " + ogg + " " + source), 0);
  ASSERT_EQ(run("flac -s -f -o " + flac + " " + source), 0);
  fs::copy_file(source, wav);
  ASSERT_EQ(run("ffmpeg -y -i " + source + " -c:a libopus -f ogg " + opus), 0);
  write_file("music/text.mp3", "These are not the bytes of any audio file.\n");
  auto& chain = w().Components().Playback;
  struct Row {
    std::string entry;
    std::function<bool()> on_its_route;  // nullptr: refused with `told`
    std::string told;
  };
  const Row rows[] = {
      {ogg, [&] { return chain.SigOggPlayer1.FileName() == ogg; }, ""},
      {flac, [&] { return chain.SigDSAudioPlayer.FileName() == decoded_file(0); }, ""},
      {wav, [&] { return chain.SigDSAudioPlayer.FileName() == wav; }, ""},
      {opus, nullptr, "Invalid file format. The file \"opus.ogg\" holds Ogg Opus audio, which Sorvin cannot play."},
      {text, nullptr, "Unknown audio error. The file \"text.mp3\" holds no audio of a kind Sorvin knows."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    w().SpBtnStop.user_click();
    w().CloseAllFiles();
    add_entry(row.entry);
    dialogs_.clear_log();
    clear_played();
    w().LBoxFiles.SetItemIndex(0);
    play();
    if (!row.on_its_route) {
      EXPECT_EQ(last_text(), row.told);
      EXPECT_TRUE(w().SpBtnStop.Down());
      continue;
    }
    ASSERT_TRUE(run_until([&] { return w().APlay && !w().NextOrPrev && row.on_its_route(); })) << last_text();
    EXPECT_TRUE(run_until([&] { return !all_silent(played()); }));
    EXPECT_TRUE(dialogs_.texts().empty()) << last_text();
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Open tray while a CD track plays stops the track and opens the tray; its rows leave the playlist.
TEST_F(PlaybackRoutes, OpenTrayWhileACdTrackPlaysStopsItAndOpensTheTray) {
  const RealTimeSound real_time;  // the main thread sees the track playing before it has played out
  insert_disc();
  begin();
  add_entry("D:\\Track02.cda", "0", "02");
  add_entry(noise_wav("a.wav"));
  add_entry("D:\\Track03.cda", "0", "03");
  w().LBoxFiles.SetItemIndex(0);
  play();
  ASSERT_TRUE(run_until([&] { return w().CDPlay && !w().NextOrPrev; })) << last_text();
  w().SpBtnOpenDrive.user_click();
  EXPECT_FALSE(w().CDPlay);
  EXPECT_TRUE(w().SpBtnStop.Down());
  EXPECT_EQ(w().Components().CdRoute().DSAudioOut.Status(), TOutputStatus::tosIdle);
  EXPECT_EQ(w().LBoxFiles.Items(), std::vector<std::string>{"a.wav"});
  ASSERT_GT(w().LBoxMessages.Count(), 0);
  EXPECT_EQ(w().LBoxMessages.Item(w().LBoxMessages.Count() - 1), "The disc tray is ejected.");
  EXPECT_TRUE(drives::drive_registry().cd_audio_source(0).empty()) << "the open tray holds no disc";
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Ten Next presses (the button and the media key) while decoded entries are being prepared all count: each
// pressed before the decode of the entry being started has been taken up (the window's events held), the
// player ends on the tenth entry after the first, and only that entry's decoded file is left. (The presses
// 150 ms apart in real time are the window test's: on the virtual clock an entry plays out at once.)
TEST_F(PlaybackRoutes, NextPressesWhileDecodedEntriesArePreparedAllCount) {
  begin();
  fs::create_directories(path("music"));
  const std::string source = path("music/source.wav");
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + source + " synth 20 sine 440 gain -6"), 0);
  for (int i = 0; i < 12; ++i) {
    const std::string flac = path("music/e" + std::to_string(i) + ".flac");
    ASSERT_EQ(run("flac -s -f -o " + flac + " " + source), 0);
    add_entry(flac);
  }
  w().LBoxFiles.SetItemIndex(0);
  play();
  for (int press = 0; press < 10; ++press) {
    ASSERT_TRUE(w().NextOrPrev) << "the entry's decode is still to be taken up";
    if (press % 2 == 0) {
      w().SpBtnNext.user_click();
    } else {
      w().user_key_down(&w().LBoxFiles, forms::VK_MEDIA_NEXT_TRACK, 0);  // the media key, the same
    }
  }
  EXPECT_EQ(w().Selected, 10);
  ASSERT_TRUE(run_until([&] { return w().APlay && !w().NextOrPrev; })) << last_text();
  EXPECT_EQ(w().Selected, 10);
  EXPECT_EQ(w().Components().Playback.SigDSAudioPlayer.FileName(), decoded_file(10));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(fs::exists(decoded_file(i)), i == 10) << i;
  EXPECT_TRUE(dialogs_.texts().empty()) << last_text();
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// An entry of more samples than 32 bits count, in the form of the decode route's own file for a long entry
// (a WAV whose sizes say "to the end of the file"): its length is shown, it plays to its end, and the
// position bar counts it in steps within its range.
TEST_F(PlaybackRoutes, AnEntryPastFourGibPlaysToItsEndWithThePositionBarInRange) {
  const RealTimeSound real_time;  // the main thread sees the last half second play
  begin();
  fs::create_directories(path("music"));
  std::string header = "RIFF\xFF\xFF\xFF\xFFWAVEfmt ";
  put_le(header, 16, 4);
  put_le(header, 1, 2);
  put_le(header, 1, 2);
  put_le(header, 192000, 4);
  put_le(header, 384000, 4);
  put_le(header, 2, 2);
  put_le(header, 16, 2);
  header += "data\xFF\xFF\xFF\xFF";
  const std::string wav = write_file("music/long.wav", header);
  fs::resize_file(wav, header.size() + 4'608'000'000ull);  // sparse: 3 h 20 min of silence
  add_entry(wav);
  w().LBoxFiles.SetItemIndex(0);
  play();
  auto& player = w().Components().Playback.SigDSAudioPlayer;
  ASSERT_TRUE(w().APlay);
  EXPECT_EQ(w().Panel3.Caption(), " Length: 200:00");
  ASSERT_EQ(player.SamplesCount(), 2'304'000'000);
  player.CurrentSample(player.SamplesCount() - 96000);  // its last half second
  bool bar_in_range = true, bar_moved = false;
  ASSERT_TRUE(run_until([&] {
    const auto max = w().TrackBarPos.Max(), at = w().TrackBarPos.Position();
    if (w().APlay && max != 100) {
      bar_moved = true;
      bar_in_range = bar_in_range && max == 1'152'000'000 && at >= 0 && at <= max;
    }
    return w().SpBtnStop.Down();
  })) << last_text();
  EXPECT_TRUE(bar_moved);
  EXPECT_TRUE(bar_in_range);
  EXPECT_TRUE(dialogs_.texts().empty()) << last_text();
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(PlaybackRoutes, CdEntryChecksDriveDiscAndTrack) {
  insert_disc();
  begin();
  struct Case {
    const char* path;
    const char* drive;
    const char* track;
    const char* message;  // nullptr: plays
  };
  const Case cases[] = {
      {"D:\\Track02.cda", "2", "02", "CD drive not exists, unable to load CD file."},  // drive index = count
      {"D:\\Track02.cda", "1", "02", "The CD drive is empty, unable to load CD file."},
      {"D:\\Track01.cda", "0", "01", "Invalid CD-file format."},
      {"D:\\Track02.cda", "0", "02", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive + std::string(" ") + c.track);
    w().SpBtnStop.user_click();
    w().CloseAllFiles();
    add_entry(c.path, c.drive, c.track);
    const std::size_t shown = dialogs_.texts().size();
    w().LBoxFiles.SetItemIndex(0);
    play();
    if (c.message != nullptr) {
      ASSERT_EQ(dialogs_.texts().size(), shown + 1);
      EXPECT_EQ(last_text(), c.message);
      EXPECT_FALSE(w().CDPlay);
      EXPECT_FALSE(w().NextOrPrev);
      EXPECT_TRUE(w().SpBtnStop.Down());
      continue;
    }
    EXPECT_EQ(dialogs_.texts().size(), shown);
    EXPECT_TRUE(w().CDPlay);
    EXPECT_TRUE(w().PanelBurner.Visible());
    auto& cd = w().Components().CdRoute();
    EXPECT_EQ(cd.CDIn1.StartTrack(), 2);
    EXPECT_EQ(w().Panel3.Caption(), " Length: 0:01");
    EXPECT_EQ(cd.DSAudioOut.Status(), TOutputStatus::tosPlaying);
    EXPECT_TRUE(run_until([&] { return !all_silent(played()); }));
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// The Ogg player's end position decides: 99 packets is too short and skipped, 100 plays.
TEST_F(PlaybackRoutes, OggEntryOf99PacketsIsSkippedAnd100Plays) {
  begin();
  fs::create_directories(path("music"));
  const std::string source = path("music/long.wav"), encoded = path("music/long.ogg");
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + source + " synth 6 sine 500 gain -6"), 0);
  ASSERT_EQ(run("oggenc -Q -o " + encoded + " " + source), 0);
  const auto packets = ogg_packets(slurp(encoded));
  ASSERT_GT(packets.size(), 130u);
  // What the player reports as the end for a file of n packets.
  const auto end_position = [&](std::size_t n) {
    const std::string file = write_file("music/probe.ogg", ogg_file(packets, n));
    TSigOggPlayer player;
    player.FileName(file);
    EXPECT_TRUE(player.Open());
    const std::int64_t end = player.StopSample();
    player.Close();
    return end;
  };
  const std::int64_t offset = end_position(120) - 120;
  for (const std::int64_t reported : {std::int64_t{99}, std::int64_t{100}}) {
    SCOPED_TRACE(reported);
    const std::size_t n = static_cast<std::size_t>(reported - offset);
    ASSERT_EQ(end_position(n), reported);
    w().SpBtnStop.user_click();
    w().CloseAllFiles();
    add_entry(write_file("music/e" + std::to_string(reported) + ".ogg", ogg_file(packets, n)));
    w().LBoxFiles.SetItemIndex(0);
    play();
    auto& ogg = w().Components().Playback.SigOggPlayer1;
    if (reported < 100) {
      EXPECT_FALSE(w().APlay);
      EXPECT_EQ(ogg.FileName(), "");
    } else {
      EXPECT_TRUE(w().APlay);
      EXPECT_FALSE(w().NextOrPrev);
      EXPECT_EQ(ogg.FileName(), path("music/e100.ogg"));
      EXPECT_TRUE(w().Components().Playback.SigOggSwitch.Enabled());
    }
  }
}

// Most of a second of decoded audio lies between the Ogg player and the device, and the player cannot
// seek back to it: Pause holds that audio, so Play goes on with the very frame after the last one heard.
// The audio heard with a pause is the audio heard without one (the silent frames the mixer pads with left
// out). With lyrics attached Play takes the position back in packets. (The file player's files play out at
// once on the virtual clock, too fast to pause inside.)
TEST_F(PlaybackRoutes, OggPlayAfterPauseGoesOnFromTheLastFrameHeard) {
  begin();
  fs::create_directories(path("music"));
  const std::string source = path("music/sweep.wav"), encoded = path("music/sweep.ogg");
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + source + " synth 6 sine 300-3000 gain -6"), 0);
  ASSERT_EQ(run("oggenc -Q -o " + encoded + " " + source), 0);
  auto& chain = w().Components().Playback;
  add_entry(encoded);
  const std::int64_t packets = OggPacketFile::open(vorbis_chain(), encoded, 4096)->length();
  write_file("music/sweep_ogg.skar", "Audio lyrics data file\r\n1/0/0/" + std::to_string(1000 * (packets - 1)) +
                                          "/0/\r\nla la la\r\n150000\r\nla\r\n200000\r\n la\r\nend\r\n");
  // The frames heard that are not silent, each as its two samples.
  const auto sounding = [&] {
    const auto bytes = played();
    std::vector<std::uint32_t> frames;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      std::uint32_t frame = 0;
      std::memcpy(&frame, bytes.data() + i, 4);
      if (frame != 0) frames.push_back(frame);
    }
    return frames;
  };
  const auto left = [](std::uint32_t frame) { return static_cast<double>(static_cast<std::int16_t>(frame & 0xFFFF)); };
  const auto play_through = [&](bool pause) {
    w().SpBtnStop.user_click();
    clear_played();
    w().LBoxFiles.SetItemIndex(0);
    play();
    EXPECT_TRUE(w().APlay);
    if (pause) {
      // Past the 98 packets the player reports as position 0, also for the lyrics' position heard.
      EXPECT_TRUE(run_until([&] { return w().iOggCurSamp > 200; }));
      w().TimerAKarTimer(w().TimerAKar);  // the lyrics' tick (the window's timers do not run here)
      w().SpBtnPause.user_click();
      EXPECT_TRUE(w().SpBtnPause.Down());
      EXPECT_TRUE(chain.SigAudioOut.Paused());
      const std::size_t heard = played().size();
      run_until([] { return false; }, 500ms);
      EXPECT_EQ(played().size(), heard) << "silent while paused";
      play();
      EXPECT_TRUE(w().APlay);
      EXPECT_FALSE(chain.SigAudioOut.Paused());
      EXPECT_TRUE(w().PlayAKar);
      EXPECT_GT(w().iOggCurSamp, 100) << "a packet";
      EXPECT_LT(w().iOggCurSamp, w().iOggSampCnt) << "a packet, not the lyrics' packet x 1000";
    }
    EXPECT_TRUE(run_until([&] { return w().SpBtnStop.Down(); }, 60s));
    return sounding();
  };
  const auto straight = play_through(false);
  const auto paused = play_through(true);
  ASSERT_GT(straight.size(), 44100u * 4);
  ASSERT_GT(paused.size(), 44100u * 4);
  // Where the runs part (the mixer may pad a resumed input with a few silent frames, which the equaliser
  // smooths), the paused run goes on with the straight run's audio, found within 50 ms of the same place
  // and no more than 10 ms from it.
  const std::size_t common = std::min(straight.size(), paused.size());
  const std::size_t parted = static_cast<std::size_t>(
      std::mismatch(straight.begin(), straight.begin() + static_cast<std::ptrdiff_t>(common), paused.begin()).first -
      straight.begin());
  constexpr std::ptrdiff_t kSearch = 2205, kSpan = 2048;
  // Both runs start with the file's first frame (none is lost while the entry starts) and agree up to the
  // pause, well past the first second.
  ASSERT_GT(parted, 44100u) << "the runs differ from frame " << parted;
  if (parted + kSearch + kSpan < common) {
    double best = 1e300;
    std::ptrdiff_t best_offset = 0;
    for (std::ptrdiff_t offset = -kSearch; offset <= kSearch; ++offset) {
      double error = 0;
      for (std::ptrdiff_t i = 0; i < kSpan; ++i)
        error += std::abs(left(straight[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(parted) + offset + i)]) -
                          left(paused[parted + static_cast<std::size_t>(i)]));
      if (error < best) {
        best = error;
        best_offset = offset;
      }
    }
    EXPECT_LT(best / kSpan, 500.0) << "after the pause at frame " << parted << " the sound does not go on where it stopped";
    EXPECT_LE(std::abs(best_offset), 441) << "frames skipped or repeated at the pause";
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(PlaybackRoutes, RandomPickRedrawsARepeatOnceAndKeepsTheSecondDraw) {
  begin();
  for (int i = 0; i < 3; ++i) add_entry(path("x" + std::to_string(i) + ".wav"));
  w().seed_random(12345);
  std::map<int, int> picks;
  const int draws = 9000;
  for (int i = 0; i < draws; ++i) {
    w().RndmSong = 0;
    w().RandomGen();
    EXPECT_EQ(w().RndmSong, w().Selected);
    ++picks[w().Selected];
  }
  // Entry 0 comes back only when both draws give it: 1/9, against 1/3 without the redraw and never with
  // a redraw until it differs.
  EXPECT_NEAR(picks[0] / double(draws), 1.0 / 9, 0.02);
  EXPECT_NEAR(picks[1] / double(draws), 4.0 / 9, 0.03);
  EXPECT_EQ(w().RandomItems, 3);
}

class MidiRoutes : public PlaybackRoutes {
 public:
  void SetUp() override {
    PlaybackRoutes::SetUp();
    midi_library_ = &library_;
  }
  ScriptedMidi library_;
};


// A song the library loads but that never gets going must not leave the start latch set.
TEST_F(MidiRoutes, SongWhosePositionHasNotPassedTenAfterTwoSecondsIsAFailure) {
  struct Case {
    std::int32_t position;
    bool plays;
  };
  for (const Case c : {Case{0, false}, Case{10, false}, Case{11, true}}) {
    SCOPED_TRACE(c.position);
    program_.reset();
    library_.log.clear();
    library_.position = c.position;
    begin();
    add_entry(write_file("music/song.mid", "MThd"));
    w().LBoxFiles.SetItemIndex(0);
    const std::size_t shown = dialogs_.texts().size();
    play();
    EXPECT_TRUE(w().MPlayCreated);
    EXPECT_TRUE(w().NextOrPrev);
    EXPECT_EQ(w().Panel3.Caption(), " Length: 03:07");
    timers_.advance(1990);
    if (!c.plays) {
      EXPECT_TRUE(w().NextOrPrev);  // not yet two seconds
    }
    timers_.advance(20);
    EXPECT_FALSE(w().NextOrPrev);
    EXPECT_EQ(w().MPlayCreated, c.plays);
    if (c.plays) {
      EXPECT_EQ(dialogs_.texts().size(), shown);
      EXPECT_TRUE(w().SpBtnPlay.Down());
    } else {
      ASSERT_EQ(dialogs_.texts().size(), shown + 1);
      EXPECT_EQ(last_text(), "Unknown midi file error.\nThe song had not begun to play two seconds after Play.");
      EXPECT_EQ(library_.log.back(), "StopMidiFile");
      EXPECT_TRUE(w().SpBtnStop.Down());
    }
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Every failure of a MIDI entry shows the route's text with the reason on the line after it: the library's
// own when it gives one (a start that never got going, a sound device that cut the song short), else the
// window's. A song the device cut short stops the list there instead of going on to the next entry.
TEST_F(MidiRoutes, EveryFailureSaysWhy) {
  struct Case {
    const char* name;
    std::string executed, failure;
    std::int32_t position;
    bool fails_while_playing;
    std::string reason;
  };
  const Case cases[] = {
      {"a load the library refused", "Unknown midi file error.", "The file \"x.mid\" cannot be played: no tracks.",
       0, false, "The file \"x.mid\" cannot be played: no tracks."},
      {"a refusal without a reason", "Unknown midi file error.", "", 0, false, "The MIDI library did not say why."},
      {"a start that never got going", "Yes", "The sound device stopped playing.", 0, false,
       "The sound device stopped playing."},
      {"a device that cut the song short", "Yes", "", 11, true, "The sound device stopped playing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.reset();
    library_.log.clear();
    library_.executed = c.executed;
    library_.failure = c.failure;
    library_.position = c.position;
    begin();
    add_entry(write_file("music/song.mid", "MThd"));
    add_entry(write_file("music/next.mid", "MThd"));
    w().LBoxFiles.SetItemIndex(0);
    const std::size_t shown = dialogs_.texts().size();
    play();
    timers_.advance(2010);
    if (c.fails_while_playing) {
      EXPECT_EQ(dialogs_.texts().size(), shown);
      EXPECT_TRUE(w().MPlayCreated);
      library_.failure = c.reason;
      library_.position = 100000;  // a failed song is at its end
      timers_.advance(300);
    }
    ASSERT_EQ(dialogs_.texts().size(), shown + 1);
    EXPECT_EQ(last_text(), "Unknown midi file error.\n" + c.reason);
    EXPECT_FALSE(w().MPlayCreated);
    EXPECT_TRUE(w().SpBtnStop.Down());
    EXPECT_EQ(std::count(library_.log.begin(), library_.log.end(), "LoadMidiFile"), 1);  // the next not tried
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// The reader's reasons reach the window through the real library (a load only: no sound is made).
TEST_F(PlaybackRoutes, AMidiFileTheReaderRefusesIsNamedWithItsReason) {
  auto library = midi::make_fluid_midi_library("");
  midi_library_ = library.get();
  std::string song = sorvin::midi::test::organ_chord(2);
  const struct {
    std::string bytes, reason;
  } rows[] = {
      {std::string(song).replace(12, 2, std::string(2, '\0')), "zero time division."},
      {song.substr(0, song.size() - 5), "the chunk at byte 14 is cut short: it claims " +
                                            std::to_string(song.size() - 22) + " bytes, " +
                                            std::to_string(song.size() - 27) + " are there."},
  };
  begin();
  for (int i = 0; i < 2; ++i) add_entry(write_file("music/song" + std::to_string(i) + ".mid", rows[i].bytes));
  for (int i = 0; i < 2; ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.reason);
    const std::string file = path("music/song" + std::to_string(i) + ".mid");
    w().LBoxFiles.SetItemIndex(i);
    play();
    EXPECT_EQ(last_text(), "Unknown midi file error.\nThe file \"" + file + "\" cannot be played: " + row.reason);
    EXPECT_FALSE(w().MPlayCreated);
  }
  program_.reset();  // it borrows the library
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(MidiRoutes, AnExceptionInAStartClearsTheLatchSoStopWorks) {
  library_.load_throws = true;
  begin();
  add_entry(write_file("music/song.mid", "MThd"));
  w().LBoxFiles.SetItemIndex(0);
  play();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "The MIDI device stopped answering.");
  EXPECT_FALSE(w().NextOrPrev);
  EXPECT_FALSE(w().MPlayCreated);
  w().SpBtnStop.user_click();  // not refused as during a track change
  EXPECT_TRUE(w().SpBtnStop.Down());
  EXPECT_FALSE(w().SpBtnPlay.Down());
  library_.load_throws = false;
  play();
  EXPECT_TRUE(w().MPlayCreated);
  EXPECT_EQ(errors_.size(), 1u);
}

// Random Play while an entry plays: whatever plays stops before the drawn entry starts, so no two
// routes sound at once and the player of the previous one holds nothing.
TEST_F(MidiRoutes, RandomPlayWhileAnEntryPlaysStopsTheWholeRouteFirst) {
  insert_disc();
  library_.position = 11;
  begin();
  add_entry("D:\\Track02.cda", "0", "02");
  add_entry(noise_wav("a.wav", 3.0));
  add_entry(write_file("music/song.mid", "MThd"));
  w().SpBtnRandom.SetDown(true);
  w().seed_random(7);
  std::map<int, int> started;
  auto& cd = w().Components().CdRoute();
  auto& chain = w().Components().Playback;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // The running route's first progress has ended the track change.
    w().NextOrPrev = false;
    const std::size_t shown = dialogs_.texts().size();
    play();
    ASSERT_EQ(dialogs_.texts().size(), shown) << last_text();
    ++started[w().Selected];
    const int playing = int(w().CDPlay) + int(w().APlay) + int(w().MPlayCreated);
    EXPECT_EQ(playing, 1);
    // A running CD output is the window's CD track. (The other way round does not hold at every look: on
    // the virtual clock the output may have played the whole track out before its done event arrives.)
    if (cd.DSAudioOut.Status() != TOutputStatus::tosIdle) EXPECT_TRUE(w().CDPlay);
    EXPECT_EQ(w().APlay, !chain.SigDSAudioPlayer.FileName().empty());
    // Every song started was stopped before the next one started.
    int loaded = 0;
    for (const std::string& call : library_.log) {
      if (call == "LoadMidiFile") ++loaded;
      if (call == "StopMidiFile") --loaded;
    }
    EXPECT_EQ(loaded, w().MPlayCreated ? 1 : 0);
    timers_.advance(2100);
  }
  EXPECT_EQ(started.size(), 3u);  // each route came up at least once
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Without a usable temporary folder (a link planted in its place) an entry that plays through a file
// there, its decoded copy or the MIDI path hand-over, is refused saying which folder and why; no file is
// made in the current folder, and the user's own files of those names there are left alone by the routes,
// Stop and the shut-down.
TEST_F(MidiRoutes, WithoutATemporaryFolderAnEntryNeedingItIsRefusedAndTheCurrentFolderIsLeftAlone) {
  const sorvin::testing::CurrentFolder here(path("here"), sorvin::testing::kTemporaryNames);
  const auto before = here.contents();
  const std::string temp = path("runtime/sorvin");
  fs::create_directories(path("music"));
  fs::create_directory_symlink(path("music"), temp);
  begin();
  const std::string reason = "The temporary folder \"" + temp + "\" is a symbolic link, which Sorvin does not follow.";
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + path("music/a.flac") + " synth 1 sine 440"), 0);
  add_entry(path("music/a.flac"));
  add_entry(write_file("music/song.mid", "MThd"));
  const struct {
    int row;
    std::string text;
  } rows[] = {
      {0, reason + " The file \"a.flac\" is decoded there to be played, so it cannot be played now."},
      {1, "Unknown midi file error.\n" + reason +
              " The song is handed to the MIDI library through a file there, so it cannot be played now."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    click_row(row.row);  // showing the entry needs no file either
    play();
    EXPECT_EQ(last_text(), row.text);
    EXPECT_FALSE(w().NextOrPrev);
    EXPECT_FALSE(w().APlay || w().MPlayCreated);
    EXPECT_TRUE(w().SpBtnStop.Down());
  }
  EXPECT_EQ(std::count(library_.log.begin(), library_.log.end(), "LoadMidiFile"), 0);
  w().SpBtnStop.user_click();
  w().SpBtnClose.user_click();
  EXPECT_EQ(process_ends_, 1);
  EXPECT_EQ(here.contents(), before);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace sorvin::app::testing
