/*
 * Implements the file player: a reader is picked from the file's extension and content, Open
 * stores the file's format and length, and Start sends the stream start. After that, each pump
 * operation from downstream reaches OutputDispatch through the output pin, and PumpLocked decodes
 * one block, sends its whole frames and, at the file's end, records damage and sends the end stop.
 * FPlayMutex makes main-thread calls and pulls take turns, and every *Locked method expects the
 * caller to hold it. Handlers are copied under ReadLock and posted to the main thread.
 */
#include "audio/chain/file_player.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "audio/pipeline/audio_content.h"
#include "audio/wave/wave_in.h"
#include "platform/pack/pack_exceptions.h"
#include "platform/text/file_name_parts.h"

namespace sorvin {

namespace {

// The factory is shared by every player in the process, so it is read and replaced only under this
// mutex.
std::mutex g_factory_mutex;  // guards g_factory
TFileReaderFactory g_factory;

// Takes the text from the last dot, dot included, and lower-cases it. For example, "Song.WAV"
// gives ".wav", and "dir.v2/track" gives an empty string because its dot comes before the last
// slash.
std::string lower_extension(const std::string& name) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// WAV extensions never reach the factory. Any other extension gets nullptr when no factory is
// registered or the factory does not know it.
std::unique_ptr<TAudioFileIn> make_reader(const std::string& extension) {
  if (extension == ".wav" || extension == ".wave") return std::make_unique<TWaveIn>();
  std::lock_guard lock(g_factory_mutex);
  return g_factory ? g_factory(extension) : nullptr;
}

}  // namespace

void TSigDSAudioPlayer::RegisterReaders(TFileReaderFactory factory) {
  std::lock_guard lock(g_factory_mutex);
  g_factory = std::move(factory);
}

TSigDSAudioPlayer::TSigDSAudioPlayer() {
  FOutputPin.OnNotify = [this](TPinOperation& op) { return OutputDispatch(op); };
}

TSigDSAudioPlayer::~TSigDSAudioPlayer() {
  {
    std::lock_guard lock(FPlayMutex);
    CloseLocked();
  }
  FOutputPin.DisconnectAll();
}

void TSigDSAudioPlayer::OnProgress(TPackProgressEvent handler) {
  auto lock = WriteLock();
  FOnProgress = std::move(handler);
}

void TSigDSAudioPlayer::OnStop(TNotifyEvent handler) {
  auto lock = WriteLock();
  FOnStop = std::move(handler);
}

void TSigDSAudioPlayer::FileName(const std::string& value) {
  std::lock_guard lock(FPlayMutex);
  // An unchanged name keeps the open file and its position.
  if (!Change(FFileName, value)) return;
  CloseLocked();
  // The length kept after Close is the closed file's; a new name has none until it opens.
  FSamplesCount = 0;
  FRate = 0;
}

void TSigDSAudioPlayer::Enabled(bool value) {
  std::lock_guard lock(FPlayMutex);
  if (!Change(FEnabled, value)) return;
  // This sends a plain stop but leaves the reader open, so a later Start resumes from FPosition.
  if (!value) StopLocked(true);
}

bool TSigDSAudioPlayer::Open() {
  std::lock_guard lock(FPlayMutex);
  // An open file is not reopened, and its position stays as it is.
  if (FReader) return true;
  const std::string name = FileName();
  if (name.empty()) return false;
  // Read by what the file holds where its first bytes tell (a WAV file named .m4a is a WAV file).
  auto reader = make_reader(played_extension(lower_extension(name), audio_content_of_file(name)));
  if (!reader) return false;
  reader->FileName(name);
  if (!reader->Valid()) return false;
  try {
    const unsigned bits = reader->BitsPerSample(), channels = reader->Channels(), rate = reader->SampleRate();
    // A zero format field refuses the file before FReader is set, so the player stays closed.
    if (bits == 0 || channels == 0 || rate == 0) return false;
    FFormat = MakeWaveFormat(rate, static_cast<std::uint16_t>(bits), static_cast<std::uint16_t>(channels));
    FSamplesCount = reader->TotalSamples();
    FRate = rate;
    reader->Init();
  } catch (const std::exception&) {
    return false;
  }
  std::error_code failed;
  // -1 marks a size that could not be read. ReadFailureText compares against this value later.
  FOpenedBytes = static_cast<std::int64_t>(std::filesystem::file_size(name, failed));
  if (failed) FOpenedBytes = -1;
  FOpenedTime = std::filesystem::last_write_time(name, failed);
  FReader = std::move(reader);
  FOpened = true;
  FPosition = 0;
  FEnded = false;
  // Damage and Note from the previous file survive Close and are cleared only here.
  FDamage.clear();
  FNote.clear();
  return true;
}

void TSigDSAudioPlayer::Start() {
  Enabled(true);
  std::lock_guard lock(FPlayMutex);
  // Start does nothing without a reader, and a second Start does not send a second stream start.
  if (!FReader || FStarted) return;
  FStarted = true;
  FEnded = false;
  FOutputPin.StartWave(FFormat);
}

bool TSigDSAudioPlayer::Opened() const {
  std::lock_guard lock(FPlayMutex);
  return FReader != nullptr && FStarted;
}

bool TSigDSAudioPlayer::PlayedToEnd() const {
  std::lock_guard lock(FPlayMutex);
  return FReader != nullptr && FEnded;
}

// PumpLocked passes false because it has already sent the end stop, and a plain stop after it
// would be a second stop.
void TSigDSAudioPlayer::StopLocked(bool send_stop) {
  if (!FStarted) return;
  FStarted = false;
  if (send_stop) FOutputPin.Stop(false);
  TNotifyEvent handler;
  {
    auto lock = ReadLock();
    handler = FOnStop;
  }
  // The copy of the handler runs later on the main thread, so a handler replaced in the meantime
  // does not affect this call.
  if (handler) post_to_main([this, handler] { handler(this); });
}

void TSigDSAudioPlayer::CloseLocked() {
  StopLocked(true);
  if (FReader) {
    try {
      FReader->Flush();
    } catch (const std::exception&) {
      // Closing: a reader that fails to flush is freed all the same.
    }
    FReader.reset();
  }
  FOpened = false;
}

void TSigDSAudioPlayer::Close() {
  std::lock_guard lock(FPlayMutex);
  CloseLocked();
}

// Pause does not take FPlayMutex: PumpLocked checks Paused() on each pull, and from the next pull
// on it sends nothing.
void TSigDSAudioPlayer::Pause() { Change(FPaused, true); }
void TSigDSAudioPlayer::Resume() { Change(FPaused, false); }

std::int64_t TSigDSAudioPlayer::CurrentSample() const {
  std::lock_guard lock(FPlayMutex);
  return FPosition;
}

void TSigDSAudioPlayer::CurrentSample(std::int64_t frame) {
  std::lock_guard lock(FPlayMutex);
  // The frame is clamped before any other check. For example, 500000 with SamplesCount 441000
  // becomes 441000. Only a streamed reader can seek, and a failed seek leaves the position as it
  // was.
  frame = std::clamp<std::int64_t>(frame, 0, FSamplesCount);
  if (!FReader) return;
  auto* streamed = dynamic_cast<TAudioStreamedInput*>(FReader.get());
  if (streamed == nullptr || !streamed->Seek(frame)) return;
  FPosition = frame;
  // Clearing FEnded lets pulls read again after the file has played to its end, once Start is
  // called.
  FEnded = false;
}

std::int64_t TSigDSAudioPlayer::SamplesCount() const {
  std::lock_guard lock(FPlayMutex);
  return FSamplesCount;
}

std::uint32_t TSigDSAudioPlayer::SampleRate() const {
  std::lock_guard lock(FPlayMutex);
  return FRate;
}

std::int64_t TSigDSAudioPlayer::DurationTime() const {
  std::lock_guard lock(FPlayMutex);
  // With 441000 frames at 44100 Hz this gives 441000 × 10^7 / 44100 = 100,000,000, which is 10 s
  // in 100-ns units.
  return FRate == 0 ? 0 : FSamplesCount * 10000000 / FRate;
}

std::string TSigDSAudioPlayer::Damage() const {
  std::lock_guard lock(FPlayMutex);
  return FDamage;
}

std::string TSigDSAudioPlayer::Note() const {
  std::lock_guard lock(FPlayMutex);
  return FNote;
}

std::int64_t TSigDSAudioPlayer::DSCurrentTime() const {
  std::lock_guard lock(FPlayMutex);
  return FRate == 0 ? 0 : FPosition * 10000000 / FRate;
}

void TSigDSAudioPlayer::DSCurrentTime(std::int64_t value) {
  std::int64_t frame;
  {
    std::lock_guard lock(FPlayMutex);
    // This is the inverse of DSCurrentTime: 50,000,000 (5 s) at 44100 Hz gives frame 220500.
    frame = FRate == 0 ? 0 : value * FRate / 10000000;
  }
  CurrentSample(frame);
}

bool TSigDSAudioPlayer::PumpLocked() {
  if (!FReader || !FStarted || FEnded || Paused() || !Enabled()) return false;
  const std::size_t block = FFormat.nBlockAlign;
  // The buffer holds BlockFrames whole frames. For example, 4096 frames × 4 bytes (16-bit stereo)
  // is 16384 bytes.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(BlockFrames()) * block);
  bool eof = false;
  std::uint32_t got = 0;
  std::string read_failure;
  try {
    got = FReader->FillBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), eof);
  } catch (const std::exception& error) {
    // The file cannot be read on (cut or overwritten on disk while it plays, or a medium error): what was
    // delivered stands and the stream ends here, once. Raised on every pull, the error would be asked for
    // again and again by the output while nothing more ever comes.
    read_failure = error.what();
    got = 0;
  }
  // A partial frame at the end is dropped. For example, 16383 bytes with frames of 4 bytes gives
  // 16380 bytes, which is 4095 frames.
  const std::uint32_t whole = static_cast<std::uint32_t>(got / block * block);
  if (whole > 0) {
    FPosition += whole / block;
    FOutputPin.SendData(TSigAudioBuffer(TSigBufferFormat::FromWave(FFormat), bytes.data(), whole));
  }
  // A read that yields no whole frame ends the stream even without eof, so a reader that stops
  // delivering cannot keep the stream open.
  const bool ended = eof || whole == 0;
  // The file's real length is what was delivered, so the last progress reaches SamplesCount exactly.
  if (ended) {
    const std::string failure = read_failure.empty() ? std::string() : ReadFailureText(read_failure);
    FSamplesCount = FPosition;
    FDamage = FReader->Damage();
    FNote = FReader->FileNote();
    // Damage recorded by the reader takes precedence over the read-failure text.
    if (FDamage.empty()) FDamage = failure;
  }
  TPackProgressEvent progress;
  {
    auto lock = ReadLock();
    progress = FOnProgress;
  }
  if (progress) {
    // The values are taken now, so the posted handler reports this block even if later pulls have
    // moved on.
    const std::int64_t end = FSamplesCount, current = FPosition;
    post_to_main([this, progress, end, current] { progress(this, 0, end, current); });
  }
  if (ended) {
    FEnded = true;
    // The end stop goes out first. FEnded then makes the check at the top return false for every
    // later pull.
    FOutputPin.Stop(true);
    StopLocked(false);
  }
  return whole > 0;
}

// "Stream read error: song.wav could not be read on after sample 88200 of 441000; the file changed on disk
// while it played (it held 1764044 bytes, it now holds 1000)".
std::string TSigDSAudioPlayer::ReadFailureText(const std::string& error) const {
  const std::string name = FileName();
  std::string text = error + ": " + ExtractFileName(name) + " could not be read on after sample " +
                     std::to_string(FPosition) + " of " + std::to_string(FSamplesCount);
  std::error_code failed;
  const auto now = std::filesystem::file_size(name, failed);
  if (failed) return text + "; the file is gone from the disk";
  // The file counts as changed when either its size or its write time differs from the values
  // recorded at Open.
  if (static_cast<std::int64_t>(now) != FOpenedBytes || std::filesystem::last_write_time(name, failed) != FOpenedTime) {
    text += "; the file changed on disk while it played (it held " + std::to_string(FOpenedBytes) +
            " bytes, it now holds " + std::to_string(now) + ")";
  }
  return text;
}

bool TSigDSAudioPlayer::OutputDispatch(TPinOperation& op) {
  // Only pump operations are answered, under the play lock, and any other operation returns false.
  if (op.Is<TPinMasterPumpOperation>()) {
    std::lock_guard lock(FPlayMutex);
    return PumpLocked();
  }
  return false;
}

}  // namespace sorvin
