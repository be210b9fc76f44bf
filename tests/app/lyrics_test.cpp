// The lyrics window: the counts line, attaching a lyrics data file (header, length, text and sync
// lines), the audio highlight with its sync offset and correction, the MIDI highlight from the sung
// count, the memo selection units and the panel commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "app/lyrics_data_file.h"
#include "app/window_components.h"
#include "app_fixture.h"
#include "platform/text/file_name_parts.h"
#include "support/wav_fixtures.h"

namespace sorvin::app::testing {
namespace {

// Each case gives a line, the five fields expected from it and the text returned as left over. A
// field is taken only when a "/" follows it, so "2/7/9/44100/3" leaves AddIndex at "0" and returns
// "3". A field that is never reached stays "0", while a field that is reached but empty, as in
// "//x/", comes out as "".
TEST(LyricsCountsLine, TakesAFieldOnlyWhenASeparatorFollowsIt) {
  struct Case {
    const char* line;
    LyricsCounts expected;
    const char* left;
  };
  const Case cases[] = {
      {"2/7/9/44100/3/", {"2", "7", "9", "44100", "3"}, ""},
      {"2/7/9/44100/3", {"2", "7", "9", "44100", "0"}, "3"},      // no "/" after AddIndex
      {"2/7/9/44100", {"2", "7", "9", "0", "0"}, "44100"},        // no "/" after SampCount
      {"2/7/9/44100/3/8/tail", {"2", "7", "9", "44100", "3"}, "tail"},  // a sixth field goes nowhere
      {"//x/", {"", "", "x", "0", "0"}, ""},
      {"no separator", {"0", "0", "0", "0", "0"}, "no separator"},
      {"", {"0", "0", "0", "0", "0"}, ""},
  };
  for (const Case& c : cases) {
    LyricsCounts counts;
    // The count passed is the line's own length. A line of n characters holds at most n
    // separators, so here the count never stops the reading before the separators and the five
    // fields do.
    const std::string left = GetNums(c.line, "/", std::string(c.line).size(), counts);
    EXPECT_EQ(counts.TxtCount, c.expected.TxtCount) << c.line;
    EXPECT_EQ(counts.WCount, c.expected.WCount) << c.line;
    EXPECT_EQ(counts.TotCount, c.expected.TotCount) << c.line;
    EXPECT_EQ(counts.SampCount, c.expected.SampCount) << c.line;
    EXPECT_EQ(counts.AddIndex, c.expected.AddIndex) << c.line;
    EXPECT_EQ(left, c.left) << c.line;
  }
  LyricsCounts counts;
  // A count of 2 takes only "1" and "2". TotCount stays "0" and "3/" is returned even though a
  // separator follows the 3.
  EXPECT_EQ(GetNums("1/2/3/", "/", 2, counts), "3/") << "the count limits the fields taken";
  EXPECT_EQ(counts.WCount, "2");
  EXPECT_EQ(counts.TotCount, "0");
}

// The data file's name is the audio name with the extension's dot turned into "_", then ".skar". A
// dot in a folder name is not taken as the extension, and a name with no extension ends in "_".
TEST(LyricsDataFileName, SitsBesideTheAudioFile) {
  EXPECT_EQ(LyricsDataFile("/m/song.flac"), "/m/song_flac.skar");
  EXPECT_EQ(LyricsDataFile("/m/a.b/song.mp3"), "/m/a.b/song_mp3.skar");
  EXPECT_EQ(LyricsDataFile("/m/song"), "/m/song_.skar");
}

class Lyrics : public AppFixture {
 public:
  // The settings are written before start(), so the window comes up with the sample settings,
  // including the sync offset that later tests set back to 0.
  void SetUp() override {
    write_settings(sample_settings());
    start();
  }
  // A lyrics data file beside music/song.wav; returns the audio path.
  std::string song_with(const std::vector<std::string>& lines) {
    // Every line, the last included, ends in CR LF. The file is named as LyricsDataFile names it
    // for music/song.wav, and only the .skar file is written: the audio path need not exist.
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    write_file("music/song_wav.skar", text);
    return path("music/song.wav");
  }
  // Header, counts for `samples`, two text lines and `sync` as the sync lines.
  static std::vector<std::string> data(const std::string& counts, std::vector<std::string> sync) {
    std::vector<std::string> lines = {"Audio lyrics data file", counts, "Hello world", "again"};
    lines.insert(lines.end(), sync.begin(), sync.end());
    return lines;
  }
};

// A file that is not used is named with the reason, in the words of the line it found wrong.
TEST_F(Lyrics, AttachChecksTheWholeFile) {
  // This is the smallest sync part accepted: one position, its piece and a final single line.
  const std::vector<std::string> three = {"1000", "Hello", "5000"};
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* refusal;  // nullptr: attached
  };
  // Each case changes one thing in an otherwise valid file, so each refusal text is tied to the
  // line or field it names.
  const std::vector<Case> cases = {
      {"plain", data("2/0/0/44100/0/", three), nullptr},
      {"second header", [&] {
         auto lines = data("2/0/0/44100/0/", three);
         // A word in front of the header is still accepted, while the all-lowercase header below
         // is refused, so the match depends on the case of "Audio".
         lines[0] = "Zondrevalkis audio lyrics data file";
         return lines;
       }(), nullptr},
      {"foreign header", [&] {
         auto lines = data("2/0/0/44100/0/", three);
         lines[0] = "audio lyrics data file";
         return lines;
       }(), "Its first line is not \"Audio lyrics data file\"."},
      {"header and two lines", {"Audio lyrics data file", "2/0/0/44100/0/", "Hello"},
       "It holds 2 lines after its header; a lyrics data file has at least 3."},
      {"one sample more", data("2/0/0/44101/0/", three),
       "It was made for audio 44101 long; this audio file is 44100 long (in the player's units)."},
      {"one sample less", data("2/0/0/44099/0/", three),
       "It was made for audio 44099 long; this audio file is 44100 long (in the player's units)."},
      {"no separator after SampCount", data("2/0/0/44100", three),
       "Line 2 gives no length of the audio: its fourth field is not followed by \"/\"."},
      {"no separator after AddIndex", data("2/0/0/44100/0", three), nullptr},
      {"SampCount not a number", data("2/0/0/44k/0/", three),
       "Line 2 gives the length of the audio as \"44k\", which is no whole number."},
      {"TxtCount beyond the file", data("9/0/0/44100/0/", three),
       "Line 2 counts 9 text lines, but only 5 lines follow it."},
      {"TxtCount negative", data("-1/0/0/44100/0/", three), "Line 2 counts -1 text lines."},
      {"TxtCount not a number", data("two/0/0/44100/0/", three),
       "Line 2 should begin with the number of text lines, but it begins with \"two\"."},
      {"only two sync lines", data("2/0/0/44100/0/", {"1000", "Hello"}),
       "It holds 2 sync lines after its text; at least 3 are needed."},
      {"a position that is not an integer", data("2/0/0/44100/0/", {"1000", "Hello", "1.5e3", "world", "9"}),
       "Line 7 should be a position, but it is \"1.5e3\"."},
      {"final single line not a number", data("2/0/0/44100/0/", {"1000", "Hello", "end"}), nullptr},
  };
  // One window serves every case, so the state each case checks is set back before that case runs.
  auto& w = window();
  for (const Case& c : cases) {
    const bool attached = c.refusal == nullptr;
    // Each panel is set to the opposite of what a successful attach leaves. A case then passes
    // only if the attach itself changed it.
    w.PlayAKar = false;
    w.MemoKar.ClearLines();
    w.LBoxAddData.Clear();
    w.PanelKar.SetVisible(false);
    w.PanelEQBurner.SetVisible(true);
    dialogs_.clear_log();
    // 44100 is the length the counts line's SampCount must equal exactly: 44101 and 44099 are both
    // refused.
    w.AttachAudioLyrics(song_with(c.lines), 44100);
    // A refusal is a single message naming the data file without its folder, followed by the
    // reason.
    EXPECT_EQ(dialogs_.texts(), attached ? std::vector<std::string>{}
                                         : std::vector<std::string>{std::string("The lyrics file \"song_wav.skar\" "
                                                                                "was not used. ") +
                                                                    c.refusal})
        << c.name;
    EXPECT_EQ(w.PlayAKar, attached) << c.name;
    EXPECT_EQ(w.PanelKar.Visible(), attached) << c.name;
    EXPECT_EQ(w.PanelEQBurner.Visible(), !attached) << c.name;
    if (attached) {
      EXPECT_EQ(w.MemoKar.Lines(), (std::vector<std::string>{"Hello world", "again"})) << c.name;
      // The sync lines reach LBoxAddData unchanged, the final single line included, even when that
      // line is not a number.
      EXPECT_EQ(w.LBoxAddData.Items(), (std::vector<std::string>(c.lines.begin() + 4, c.lines.end()))) << c.name;
      EXPECT_EQ(w.iTxtCount, 2) << c.name;
      EXPECT_TRUE(w.PanelSync.Visible()) << c.name;
      EXPECT_FALSE(w.SpBtnViewBurner.Visible()) << c.name;
      EXPECT_FALSE(w.MenuViewBurner.Enabled()) << c.name;
      EXPECT_EQ(w.MemoKar.SelStart(), 0) << c.name;
      EXPECT_EQ(w.MemoKar.SelLength(), 0) << c.name;
    } else {
      // A refused file leaves the list and the memo empty and puts SampCount back to "0", whatever
      // the earlier case left.
      EXPECT_EQ(w.LBoxAddData.Count(), 0) << c.name;
      EXPECT_TRUE(w.MemoKar.Lines().empty()) << c.name;
      EXPECT_EQ(w.sSampCount, "0") << c.name;
      EXPECT_EQ(w.iTxtCount, 0) << c.name;
    }
  }
  // The streamed message is built only when the check fails, that is, only when errors_ has an
  // entry to read.
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Whatever bytes lie beside the song, the file that is not used is named once with the reason, and the song
// plays without lyrics; the same file again (a list on repeat) is not named a second time.
TEST_F(Lyrics, AFileThatCannotBeUsedIsNamedOnceWithTheReason) {
  // The generator starts from a fixed seed, so the 5000 bytes are the same on every run. Each byte
  // is the high byte of the state.
  std::string noise(5000, '\0');
  std::uint32_t state = 12345;
  for (char& byte : noise) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"empty", [&](const std::string& file) { write_file(file, ""); }, "The file is empty."},
      {"the header alone", [&](const std::string& file) { write_file(file, "Audio lyrics data file\r\n"); },
       "It holds 0 lines after its header; a lyrics data file has at least 3."},
      {"5 kB of random bytes", [&](const std::string& file) { write_file(file, noise); },
       "Its first line is not \"Audio lyrics data file\"."},
      {"17 MB", [&](const std::string& file) { std::filesystem::resize_file(write_file(file, ""), 17 << 20); },
       "It is larger than 16777216 bytes."},
      {"a line of 1 MiB",
       [&](const std::string& file) {
         write_file(file, "Audio lyrics data file\r\n1/0/0/44100/0/\r\n" + std::string(1 << 20, 'a') + "\r\n");
       },
       "Line 3 is longer than 65536 bytes."},
      {"a named pipe", [&](const std::string& file) { ASSERT_EQ(::mkfifo(path(file).c_str(), 0600), 0); },
       "It is a named pipe (FIFO), not a regular file."},
  };
  auto& w = window();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index gives each case its own song and data file. The only repeat is then the
    // second attach inside the loop below.
    const std::string song = std::string("music/") + std::to_string(&c - cases.data()) + ".wav";
    const std::string skar = std::string("music/") + std::to_string(&c - cases.data()) + "_wav.skar";
    c.make(skar);
    dialogs_.clear_log();
    // Attaching the same file twice must still leave exactly one message in the log.
    for (int start = 0; start < 2; ++start) w.AttachAudioLyrics(path(song), 44100);
    EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{"The lyrics file \"" + ExtractFileName(skar) +
                                                         "\" was not used. " + c.refusal});
    EXPECT_FALSE(w.PlayAKar);
    EXPECT_FALSE(w.PanelKar.Visible());
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Lyrics, MissingFileLeavesEverythingAsItWas) {
  auto& w = window();
  // A value left from before shows that no counts are reset when no data file lies beside the
  // song.
  w.sSampCount = "7";
  w.AttachAudioLyrics(path("music/none.wav"), 44100);
  EXPECT_EQ(w.sSampCount, "7");
  EXPECT_FALSE(w.PlayAKar);
  EXPECT_FALSE(w.PanelKar.Visible());
}

TEST_F(Lyrics, MidiRowsFillTheMemoWithoutTheSyncBar) {
  // No MIDI library: no rows, the equaliser and burner panel stays.
  auto& w = window();
  // The stale line shows the memo is emptied even when no rows come back.
  w.MemoKar.SetLines({"stale"});
  w.GetMidiLyrics();
  EXPECT_TRUE(w.MemoKar.Lines().empty());
  EXPECT_FALSE(w.PanelKar.Visible());
  EXPECT_TRUE(w.PanelEQBurner.Visible());
}


// One tick of the audio highlight at an Ogg position (packet index).
struct Tick {
  // The packet index. run() passes packet x 1000 to the highlight, the unit of the sync positions.
  std::int64_t packet;
  int sel_start, sel_length;
};

class AudioHighlight : public Lyrics {
 public:
  // Attaches `sync` to the two-line text "Hello world" / "again" of an Ogg entry of 100 packets.
  void attach(std::vector<std::string> sync) {
    auto& w = window();
    write_file("music/song_ogg.skar", [&] {
      // SampCount 100000 equals the 1000 x iOggSampCnt passed to the attach below, so the file is
      // accepted.
      std::string text = "Audio lyrics data file\r\n2/0/0/100000/0/\r\nHello world\r\nagain\r\n";
      for (const auto& line : sync) text += line + "\r\n";
      return text;
    }());
    // The extension and packet count are set before the attach: the attach's length and the Ogg
    // timing below both depend on them.
    w.sExt = ".ogg";
    w.iOggSampCnt = 100;
    w.AttachAudioLyrics(path("music/song.ogg"), 1000 * w.iOggSampCnt);
    ASSERT_TRUE(w.PlayAKar);
    w.iPlayedTxt = 0;  // as the route does when it starts the timer
    w.iCorr = 0;
    w.TrackBarASync.SetPosition(0);  // the settings file has an offset
    // The timer is switched on so that a test can see the end of the lyrics switch it off.
    w.TimerAKar.SetEnabled(true);
  }
  void run(const std::vector<Tick>& ticks) {
    auto& w = window();
    for (const Tick& t : ticks) {
      // iWavPos must keep the position passed, without the Ogg lead that is added only for the
      // comparison.
      w.highlight_audio_lyrics(t.packet * 1000);  // the packet heard now
      EXPECT_EQ(w.MemoKar.SelStart(), t.sel_start) << "packet " << t.packet;
      EXPECT_EQ(w.MemoKar.SelLength(), t.sel_length) << "packet " << t.packet;
      EXPECT_EQ(w.iWavPos, t.packet * 1000) << "packet " << t.packet;
    }
  }
};

// Ogg positions are packets x 1000 + 20000: the piece at 30000 is passed at packet 11, not 10.
TEST_F(AudioHighlight, PiecesFollowOneAnotherThroughTheText) {
  // The third piece starts with two characters for the line break, as the memo counts it.
  attach({"30000", "Hello", "40000", " world", "50000", "  again", "end"});
  // The comparison is strict: packet 10 gives 10000 + 20000 = 30000, not past 30000, while packet
  // 11 gives 31000 and selects "Hello" (0, 5). Packet 21 gives 41000 and selects " world" at 5,
  // length 6. Packet 31 gives 51000 and selects "  again" at 11, length 7.
  run({{0, 0, 0}, {10, 0, 0}, {11, 0, 5}, {12, 0, 5}, {21, 5, 6}, {31, 11, 7}});
  auto& w = window();
  // 18 = 5 + 6 + 7, the summed lengths of the three pieces that were passed.
  EXPECT_EQ(w.iPlayedTxt, 18);
  EXPECT_EQ(w.MemoKar.PlainTextPosition(11), 11);
  // The memo counts the line break as two characters and the plain text counts it as one, so memo
  // position 18 is plain position 17. Position 11 lies before the break and is the same in both.
  EXPECT_EQ(w.MemoKar.PlainTextPosition(18), 17) << "the view selects the line break and \"again\"";
  // The final single line is left: the next tick ends the lyrics.
  w.TimerAKarTimer(w.TimerAKar);
  EXPECT_FALSE(w.TimerAKar.Enabled());
  EXPECT_FALSE(w.PlayAKar);
  EXPECT_TRUE(w.MemoKar.Lines().empty());
  EXPECT_EQ(w.LBoxAddData.Count(), 0);
  EXPECT_EQ(w.iPlayedTxt, 0);
}

TEST_F(AudioHighlight, SyncOffsetAndCorrectionMoveEveryPieceEarlier) {
  struct Case {
    int offset;
    std::int32_t correction;
    std::int64_t first_packet_that_highlights;
  };
  // Every case reaches 31000 first at its packet: 10000 + 20000 + 1000, 12000 + 20000 - 1000, 9000
  // + 20000 + 2000 and 61000 + 20000 - 50000. So offset and correction are both added to the
  // position heard.
  const Case cases[] = {{0, 0, 11}, {1000, 0, 10}, {-1000, 0, 12}, {0, 2000, 9}, {-50000, 0, 61}};
  auto& w = window();
  for (const Case& c : cases) {
    // Re-attaching resets the offset, correction and sung count, so each case starts from the
    // first piece.
    attach({"30000", "Hello", "end"});
    w.TrackBarASync.SetPosition(c.offset);
    w.iCorr = c.correction;
    // One packet early must not highlight and the packet itself must, which pins the exact
    // threshold of each case.
    w.highlight_audio_lyrics((c.first_packet_that_highlights - 1) * 1000);
    EXPECT_EQ(w.MemoKar.SelLength(), 0) << c.offset << " " << c.correction;
    w.highlight_audio_lyrics(c.first_packet_that_highlights * 1000);
    EXPECT_EQ(w.MemoKar.SelLength(), 5) << c.offset << " " << c.correction;
  }
  // The bar is left at -50000 by the last case, and -50000 div 500 = -100.
  EXPECT_EQ(w.TrackBarASync.Hint(), "-100") << "the bar's hint is its position div 500";

  // The arrow keys move the offset by 1000 (besides the bar's own step, which the view applies).
  w.TrackBarASync.SetPosition(0);
  w.user_key_down(&w.TrackBarASync, forms::VK_RIGHT, 0);
  EXPECT_EQ(w.TrackBarASync.Position(), 1000);
  w.user_key_down(&w.TrackBarASync, forms::VK_LEFT, 0);
  w.user_key_down(&w.TrackBarASync, forms::VK_LEFT, 0);
  EXPECT_EQ(w.TrackBarASync.Position(), -1000);
  // -1000 div 500 = -2.
  EXPECT_EQ(w.TrackBarASync.Hint(), "-2");
}

TEST_F(AudioHighlight, AfterTheLastPairOfAFileWithoutAFinalLineNothingMoves) {
  attach({"30000", "Hello", "40000", " world"});
  // Packets 31 and 90 are past the last position but change nothing. The selection stays on "
  // world" and the sung count stays at 5 + 6 = 11.
  run({{11, 0, 5}, {21, 5, 6}, {31, 5, 6}, {90, 5, 6}});
  auto& w = window();
  EXPECT_EQ(w.iPlayedTxt, 11);
  EXPECT_TRUE(w.PlayAKar) << "the lyrics stay until the entry ends";
  EXPECT_EQ(w.MemoKar.Lines().size(), 2u);
}

TEST_F(AudioHighlight, ABadPositionLineShowsNoErrorAtAnyTick) {
  auto& w = window();
  write_file("music/song_ogg.skar",
             "Audio lyrics data file\r\n2/0/0/100000/0/\r\nHello world\r\nagain\r\n30000\r\nHello\r\nsoon\r\nworld\r\n9\r\n");
  w.sExt = ".ogg";
  w.AttachAudioLyrics(path("music/song.ogg"), 100000);
  EXPECT_FALSE(w.PlayAKar);
  w.TimerAKar.SetEnabled(true);  // as a route would, had it attached
  // One timer tick with nothing attached must turn the timer off without raising an error.
  timers_.advance(100);
  EXPECT_FALSE(w.TimerAKar.Enabled());
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A file played by the file player is followed by its current sample (no Ogg lead of 20000).
TEST_F(Lyrics, FilePlayerEntriesFollowTheCurrentSample) {
  // 8000 frames of mono 16-bit silence at 8000 Hz.
  const std::string wav = write_file("music/song.wav", sorvin::testing::pcm_wav(std::string(8000 * 2, '\0'), 1, 8000));
  auto& w = window();
  auto& player = w.Components().Playback.SigDSAudioPlayer;
  player.FileName(wav);
  ASSERT_TRUE(player.Open());
  // 8000 frames, equal to the SampCount of "2/0/0/8000/0/" below, so the attach accepts the file.
  ASSERT_EQ(player.SamplesCount(), 8000);
  song_with(data("2/0/0/8000/0/", {"4000", "Hello", "6000", " world", "end"}));
  w.sExt = ".wav";
  w.AttachAudioLyrics(wav, player.SamplesCount());
  ASSERT_TRUE(w.PlayAKar);
  w.TrackBarASync.SetPosition(0);
  w.iPlayedTxt = 0;
  // The comparison is again strict and has no lead: 4000 selects nothing, 4001 selects "Hello"
  // (length 5), 5990 keeps it, and 6001 moves to " world" (length 6).
  for (const auto& [sample, length] : std::vector<std::pair<std::int64_t, int>>{{4000, 0}, {4001, 5}, {5990, 5}, {6001, 6}}) {
    player.CurrentSample(sample);
    // Each tick reads the player's current sample and keeps it in iWavPos.
    w.TimerAKarTimer(w.TimerAKar);
    EXPECT_EQ(w.MemoKar.SelLength(), length) << sample;
    EXPECT_EQ(w.iWavPos, sample);
  }
  player.Close();
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

class MidiLyrics : public AppFixture {
 public:
  void SetUp() override {
    // The fake library is set before start() so that the window uses it.
    midi_ = &library_;
    write_settings(sample_settings());
    start();
  }
  FakeMidiLibrary library_;
};

TEST_F(MidiLyrics, HighlightCoversWhatWasSungSinceTheLastTick) {
  auto& w = window();
  library_.rows = {"Hel", "lo you"};
  // Each library row becomes one memo line.
  w.GetMidiLyrics();
  EXPECT_EQ(w.MemoKar.Lines(), (std::vector<std::string>{"Hel", "lo you"}));
  EXPECT_TRUE(w.PanelKar.Visible());
  EXPECT_FALSE(w.PanelSync.Visible());
  EXPECT_FALSE(w.PanelEQBurner.Visible());
  EXPECT_FALSE(w.MenuViewBurner.Enabled());

  struct Step {
    std::int32_t played;
    int sel_start, sel_length;
  };
  // The sung count is a memo position: "Hel" CR LF "lo you".
  const Step steps[] = {{0, 0, 0}, {2, 0, 2}, {2, 0, 2}, {5, 2, 3}, {7, 5, 2}, {11, 7, 4}};
  library_.position_max = 60000;
  // Starting at 0 makes the first highlight begin at the start of the memo.
  w.iOldMLng = 0;
  for (const Step& s : steps) {
    library_.played = s.played;
    w.TimerMKarTimer(w.TimerMKar);
    EXPECT_EQ(w.MemoKar.SelStart(), s.sel_start) << s.played;
    EXPECT_EQ(w.MemoKar.SelLength(), s.sel_length) << s.played;
  }
  EXPECT_EQ(w.iOldMLng, 11);
}

TEST_F(MidiLyrics, PositionBarAndTheEndOfTheTrackChange) {
  auto& w = window();
  library_.position_max = 60000;
  struct Step {
    std::int32_t position;
    bool next_or_prev;
  };
  // Positions up to 10 leave the track change running, and 11 ends it.
  const Step steps[] = {{0, true}, {10, true}, {11, false}};
  for (const Step& s : steps) {
    // The flag is set again before each step, so each step shows what that single tick does to it.
    w.NextOrPrev = true;
    library_.position = s.position;
    w.TimerMKarTimer(w.TimerMKar);
    EXPECT_EQ(w.NextOrPrev, s.next_or_prev) << s.position;
    EXPECT_EQ(w.TrackBarPos.Max(), 60000);
    EXPECT_EQ(w.TrackBarPos.Position(), s.position);
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(MidiLyrics, PanelSwitchShowsTheSyncBarOnlyWithoutAMidiSong) {
  auto& w = window();
  for (const bool midi_playing : {true, false}) {
    // With a MIDI song the sync bar stays hidden. Closing the panel brings back the sync bar and
    // the equaliser and burner panel in both states.
    w.MPlayCreated = midi_playing;
    w.PanelEQBurner.SetVisible(true);
    w.SpBtnViewTxt.user_click();
    EXPECT_TRUE(w.PanelKar.Visible());
    EXPECT_EQ(w.PanelSync.Visible(), !midi_playing);
    EXPECT_FALSE(w.PanelEQBurner.Visible());
    EXPECT_FALSE(w.SpBtnViewBurner.Visible());
    w.SpBtnViewTxt.user_click();
    EXPECT_FALSE(w.PanelKar.Visible());
    EXPECT_TRUE(w.PanelSync.Visible());
    EXPECT_TRUE(w.PanelEQBurner.Visible());
    EXPECT_TRUE(w.MenuViewBurner.Enabled());
  }
  w.MPlayCreated = false;
}

TEST_F(Lyrics, SaveTextAsksBeforeReplacing) {
  auto& w = window();
  w.MemoKar.SetLines({"Hello world", "again"});
  // The chosen name has no extension, and ".txt" is added to it. Each memo line is written
  // followed by CR LF.
  dialogs_.choose({path("words")});
  w.SpBtnSaveATxt.user_click();
  EXPECT_EQ(read_file(path("words.txt")), "Hello world\r\nagain\r\n");
  w.MemoKar.SetLines({"other"});
  for (const auto answer : {forms::ModalResult::No, forms::ModalResult::Cancel}) {
    // The first queued answer goes to the save dialog, the second to the replace question.
    dialogs_.choose({path("words.txt")});
    dialogs_.answer(answer);
    w.SpBtnSaveATxt.user_click();
    EXPECT_EQ(read_file(path("words.txt")), "Hello world\r\nagain\r\n");
    // The question names the file, as its sibling questions do, not the whole path.
    EXPECT_EQ(dialogs_.texts().back(), "File name already exists! Do you want to replace existing file \" words.txt \"?");
  }
  dialogs_.choose({path("words.txt")});
  dialogs_.answer(forms::ModalResult::Yes);
  w.SpBtnSaveATxt.user_click();
  // Only Yes replaces the file; No and Cancel both keep the earlier text.
  EXPECT_EQ(read_file(path("words.txt")), "other\r\n");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// After a song has ended its text is gone from the panel: saving then says so and keeps the file there.
TEST_F(Lyrics, SavingAnEmptyPanelWritesNothing) {
  auto& w = window();
  const std::string words = write_file("words.txt", "kept\r\n");
  w.MemoKar.SetLines({"Hello world"});
  w.LBoxAddData.Clear();
  // The timer tick with no sync lines left clears the memo, as at the end of a song.
  w.TimerAKarTimer(w.TimerAKar);  // no sync lines left: the lyrics are over
  ASSERT_TRUE(w.MemoKar.Lines().empty());
  dialogs_.choose({words});
  dialogs_.answer(forms::ModalResult::Yes);
  w.SpBtnSaveATxt.user_click();
  EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{"The lyrics panel shows no text, so there is nothing to save."});
  // The dialog answer and the question answer queued above are both still waiting, so neither was
  // used.
  EXPECT_EQ(dialogs_.pending_answers(), 2u) << "neither the save dialog nor the question was shown";
  EXPECT_EQ(read_file(words), "kept\r\n");
}

TEST_F(Lyrics, FontColourAndSizeFollowTheirBoxes) {
  auto& w = window();
  EXPECT_EQ(w.MemoKar.FontColor(), 255) << "from the settings file";
  // The font colour and size start from the settings file, and each box's choice then sets them.
  EXPECT_EQ(w.MemoKar.FontSize(), 10) << "index 3 of the settings file";
  w.ColorBoxATxt.user_select(forms::clTeal);
  EXPECT_EQ(w.MemoKar.FontColor(), forms::clTeal);
  // Size list index 9 gives 20.
  w.ComboBoxATxt.user_select(9);
  EXPECT_EQ(w.MemoKar.FontSize(), 20);
}

}  // namespace
}  // namespace sorvin::app::testing
