// The decode route: an entry the file player cannot open is decoded by its reader through WaveOutPConv
// into the entry's decoded play file, which the file player then plays (WaveOutPConvDone). At most one
// decoded play file exists: the one of OldSelected.
#include <filesystem>
#include <system_error>

#include "app/form1_player.h"
#include "app/playback_route.h"
#include "app/window_components.h"
#include "platform/exec/handler_boundary.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/screen.h"
#include "platform/text/file_name_parts.h"

namespace sorvin::app {

using namespace sorvin::forms;

void TForm1Player::bind_decode_events() {
  if (decode_events_bound_) return;
  auto& writer = Components().Decode().WaveOutPConv;
  writer.SetOnProgress([this](TAudioOutput& sender) { run_handler([&] { WaveOutPConvProgress(sender); }); });
  writer.SetOnDone([this](TAudioOutput& sender) { run_handler([&] { WaveOutPConvDone(sender); }); });
  decode_events_bound_ = true;
}

void TForm1Player::play_decode_entry() {
  auto& decode = Components().Decode();
  TAudioFileIn* reader = decode.reader_for(sExt);
  FIn = reader;
  if (reader == nullptr) {
    decode.WaveOutPConv.SetInput(nullptr);
    start_failed("Invalid file format." + entry_content_reason());
    return;
  }
  reader->FileName(sFileName);
  std::string reason;
  try {
    Panel3.SetCaption(file_length_text(reader->Valid(), reader->TotalTime()));
  } catch (const std::exception& refused) {
    // A header field outside what can be played (a channel count, a rate) is named after the text.
    reason = std::string(" (") + refused.what() + ")";
  }
  if (!reader->Valid()) {
    start_failed("Invalid file format." + (reason.empty() ? entry_content_reason() : reason));
    return;
  }
  const std::string decoded = DecodedPlayFileName(sTempDir, Selected);
  if (decoded.empty()) {
    // The entry plays from its decoded copy, which is written into the temporary folder.
    start_failed(temp_refusal() + " The file \"" + ExtractFileName(sFileName) +
                 "\" is decoded there to be played, so it cannot be played now.");
    return;
  }
  bind_decode_events();
  decode.WaveOutPConv.FileName(decoded);
  decode.WaveOutPConv.SetInput(reader);
  screen().SetCursor(Cursor::HourGlass);
  set_playing_buttons();
  wait_ticks(100);
  decode.WaveOutPConv.Run();
  decode_pending_ = true;  // its done event comes on this thread, after this handler
}

void TForm1Player::abandon_decode() {
  auto& decode = Components().Decode();
  decode_pending_ = false;
  decode.WaveOutPConv.Stop(false);  // waits; no done event follows
  for (int i = 0; i < TDecodeRouteComponents::kDecodeReaderCount; ++i) decode.decode_readers()[i]->FileName("");
  if (FIn != nullptr) FIn->Reset();
  DeleteFileIfExists(DecodedPlayFileName(sTempDir, Selected));
  if (OldSelected == Selected) OldSelected = -1;  // its file was being written anew
  ProgressBar.SetPosition(0);
  screen().SetCursor(Cursor::Default);
}

void TForm1Player::WaveOutPConvProgress(TAudioOutput& Sender) {
  const int progress = Sender.Progress();
  ProgressBar.SetPosition(progress >= 96 ? 100 : progress);
}

void TForm1Player::WaveOutPConvDone(TAudioOutput&) {
  guarded_start([this] { decode_done(); });
}

void TForm1Player::decode_done() {
  // The done event of a decode that was abandoned (a Next while it ran) or stopped.
  if (!decode_pending_) return;
  decode_pending_ = false;
  auto& components = Components();
  auto& decode = components.Decode();
  auto& chain = components.Playback;
  // A reader that met damage decoded what it could: that is played, and the damage told once it has
  // played. Any other failure (a read error, a full disk) leaves a decoded file that is not the entry.
  const std::string failure = decode.WaveOutPConv.ExceptionMessage();
  const std::string damage = FIn != nullptr ? FIn->Damage() : std::string();
  // 1.
  decode.WaveOutPConv.Stop(false);
  for (int i = 0; i < TDecodeRouteComponents::kDecodeReaderCount; ++i) decode.decode_readers()[i]->FileName("");
  if (FIn != nullptr) FIn->Reset();
  screen().SetCursor(Cursor::Default);
  if (!failure.empty() && failure != damage) {
    ProgressBar.SetPosition(0);
    DeleteFileIfExists(DecodedPlayFileName(sTempDir, Selected));
    start_failed(failure);
    return;
  }
  entry_damage_ = damage;
  // 2. Only one decoded play file is kept.
  if (Selected != OldSelected && OldSelected >= 0) DeleteFileIfExists(DecodedPlayFileName(sTempDir, OldSelected));
  // 3.
  chain.SigDSAudioPlayer.FileName("");
  chain.SigOggPlayer1.FileName("");
  chain.SigDSAudioPlayer.Enabled(false);
  chain.SigOggPlayer1.Enabled(false);
  chain.SigAudioSwitch.Enabled(false);
  chain.SigOggSwitch.Enabled(false);
  wait_ticks(50);
  // 4.
  const std::string decoded = DecodedPlayFileName(sTempDir, Selected);
  std::error_code error;
  if (!std::filesystem::is_regular_file(decoded, error)) {
    ProgressBar.SetPosition(0);
    start_failed("The file \"" + ExtractFileName(sFileName) + "\" could not be found!");
    return;
  }
  // 5.
  NextOrPrev = true;
  OldSelected = Selected;
  chain.SigDSAudioPlayer.FileName(decoded);
  chain.SigDSAudioPlayer.Open();
  chain.SigDSAudioPlayer.DSCurrentTime(0);
  chain.SigDSAudioPlayer.Start();
  // 6.
  AttachAudioLyrics(sFileName, chain.SigDSAudioPlayer.SamplesCount());
  // 7.
  set_playing_buttons();
  clear_route_flags();
  if (!PlayAKar) show_route_panels(false);
  ProgressBar.SetPosition(0);
  // 8.
  if (chain.SigDSAudioPlayer.FileName() != decoded) {
    Progress = false;
    chain.SigDSAudioPlayer.Close();
    start_failed("Unknown audio error");
    return;
  }
  wait_ticks(200);
  chain.SigDSAudioPlayer.DSCurrentTime(0);
  start_lyrics_timer();
  show_file_name(LBoxFiles.Item(Selected));
  APlay = true;
  unmute_file_player();
  if (file_player_started()) {
    NextOrPrev = false;
    return;
  }
  wait_ticks(100);
  if (file_player_started()) {
    NextOrPrev = false;
    return;
  }
  cursor_reset();
  chain.SigDSAudioPlayer.Enabled(false);
  chain.SigOggPlayer1.Enabled(false);
  ProgressBar.SetPosition(0);
  start_failed("Unknown audio error");
}

}  // namespace sorvin::app
