#include "audio/cd/ds_audio_out.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "platform/text/number_rules.h"
#include "platform/text/number_text.h"

namespace sorvin {

namespace {

constexpr const char* kSection = "AudioOutput";
constexpr const char* kKey = "Latency";
constexpr std::uint32_t kDefaultLatency = 100;  // ms
constexpr std::uint32_t kMinLatency = 10;       // ms
constexpr std::uint32_t kCalibrationStep = 10;  // ms

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The INI lines, and where the key of the section is (npos when absent) and where the section ends.
struct IniPlace {
  std::vector<std::string> lines;
  std::size_t key_line = std::string::npos;
  std::size_t section_end = std::string::npos;  // line after the section's last line; npos: no section
};

IniPlace find_key(const std::string& file) {
  IniPlace place;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    place.lines.push_back(line);
  }
  bool inside = false;
  for (std::size_t i = 0; i < place.lines.size(); ++i) {
    const std::string line = trimmed(place.lines[i]);
    if (!line.empty() && line.front() == '[') {
      if (inside) break;
      inside = lower(line) == "[" + lower(kSection) + "]";
      if (inside) place.section_end = i + 1;
      continue;
    }
    if (!inside) continue;
    if (!line.empty()) place.section_end = i + 1;
    const auto equals = line.find('=');
    if (equals != std::string::npos && lower(trimmed(line.substr(0, equals))) == lower(kKey)) place.key_line = i;
  }
  return place;
}

std::uint32_t read_latency(const std::string& file) {
  const IniPlace place = find_key(file);
  if (place.key_line == std::string::npos) return kDefaultLatency;
  const std::string line = place.lines[place.key_line];
  try {
    const long value = std::stol(trimmed(line.substr(line.find('=') + 1)));
    return value < 0 ? kDefaultLatency : static_cast<std::uint32_t>(value);
  } catch (const std::exception&) {
    return kDefaultLatency;
  }
}

// Errors are ignored: the latency is only a starting point for the next run.
void write_latency(const std::string& file, std::uint32_t latency) {
  IniPlace place = find_key(file);
  const std::string entry = std::string(kKey) + "=" + std::to_string(latency);
  if (place.key_line != std::string::npos) {
    place.lines[place.key_line] = entry;
  } else if (place.section_end != std::string::npos) {
    place.lines.insert(place.lines.begin() + static_cast<std::ptrdiff_t>(place.section_end), entry);
  } else {
    place.lines.push_back("[" + std::string(kSection) + "]");
    place.lines.push_back(entry);
  }
  const std::string temporary = file + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string& line : place.lines) out << line << "\r\n";
    if (!out) return;
  }
  std::error_code ignored;
  std::filesystem::rename(temporary, file, ignored);
}

// A device that is gone cannot be created; one that is there but refuses the stream (busy, or not taking
// the format) fails at its buffer, with the device's error number in 8 hexadecimal digits. Either way the
// device's own words follow as the reason.
std::string open_failure_text(const audio::SoundError& error) {
  const int code = error.code();
  const std::string reason = " (" + std::string(error.what()) + ")";
  if (code == ENODEV || code == ENOENT) return "Failed to create DirectSound device" + reason;
  return "Failed to create DirectSound buffer " + IntToHex(static_cast<std::uint32_t>(code), 8) + reason;
}

}  // namespace

TDSAudioOut::TDSAudioOut(std::string ini_file) : FINIFile(std::move(ini_file)) {
  ThreadPriority(tpHighest);
  if (!FINIFile.empty()) FLatency = read_latency(FINIFile);
  Devices = audio::directsound_devices(audio::sound_system());
  FDeviceCount = static_cast<std::int32_t>(Devices.size());
}

TDSAudioOut::~TDSAudioOut() {
  prepare_destruction();
  if (!FINIFile.empty() && FCalibrate) write_latency(FINIFile, FLatency);
}

std::string TDSAudioOut::GetDeviceName(std::int32_t Number) const {
  if (Number < 0 || Number >= FDeviceCount) return {};
  return Devices[static_cast<std::size_t>(Number)].name;
}

void TDSAudioOut::SetLatency(std::uint32_t Value) {
  FLatency = Value;
  if (!Freed) latency_changed_ = true;
}

void TDSAudioOut::SetOnUnderrun(TGenericEvent handler) {
  std::lock_guard lock(handler_mutex_);
  FOnUnderrun = std::move(handler);
}

std::int32_t TDSAudioOut::GetVolume() {
  std::lock_guard lock(stream_mutex_);
  if (stream_) FVolume = stream_->volume();
  return FVolume;
}

void TDSAudioOut::SetVolume(std::int32_t Value) {
  Value = std::clamp(Value, audio::kVolumeSilent, audio::kVolumeFull);
  FVolume = Value;
  std::lock_guard lock(stream_mutex_);
  if (stream_) stream_->set_volume(Value);
}

void TDSAudioOut::Pause() {
  // The ring stops first, so the sound stops at once: the worker may be waiting in a write for half a
  // ring to come free, and the handshake waits for its round. The write returns at the pause and keeps
  // what it did not write for the round after Resume.
  bool stream_paused = false;
  if (!EndOfInput && Input() != nullptr && IsBusy()) {
    std::lock_guard lock(stream_mutex_);
    if (stream_) {
      stream_->pause();
      stream_paused = true;
    }
  }
  TAudioOutput::Pause();
  if (stream_paused && EndOfInput) {
    // The input ended during the handshake: as for a pause after the end, the ring plays out.
    {
      std::lock_guard lock(stream_mutex_);
      if (stream_) stream_->resume();
    }
    TAudioOutput::Resume();
  }
}

void TDSAudioOut::Resume() {
  if (EndOfInput) return;
  StartInput = true;
  {
    std::lock_guard lock(stream_mutex_);
    if (stream_) stream_->resume();
  }
  TAudioOutput::Resume();
}

void TDSAudioOut::Jump(std::int32_t Offs) {
  TAudioInput* input = Input();
  if (input == nullptr || Status() != TOutputStatus::tosPlaying) return;
  Pause();
  {
    std::lock_guard lock(stream_mutex_);
    if (stream_) stream_->drop();
  }
  pending_.clear();
  input->_Jump(Offs);
  Resume();
  StartInput = true;
}

void TDSAudioOut::Prepare() {
  const std::int32_t number = FDeviceNumber;
  if (number < 0 || number >= FDeviceCount) throw EAudioException("Invalid device number");
  TAudioInput* input = Input();
  input->Init();
  const unsigned channels = input->Channels();
  const unsigned bits = input->BitsPerSample();
  unsigned rate = input->SampleRate();
  const float speed = FSpeedFactor;
  if (speed != 1.0f) rate = static_cast<unsigned>(Round(static_cast<double>(speed) * rate));
  try {
    format_ = audio::PcmFormat{audio::sample_format_for_bits(static_cast<int>(bits)), static_cast<int>(channels),
                               static_cast<int>(rate)};
    audio::check_format(format_);
  } catch (const audio::SoundError& error) {
    throw EAudioException(error.what());
  }
  if (FLatency < kMinLatency) FLatency = kMinLatency;
  open_ring();
  StartInput = true;
  EndOfInput = false;
  FUnderruns = 0;
  latency_changed_ = false;
  pending_.clear();
  Freed = false;
}

void TDSAudioOut::open_ring() {
  FFramesInBuffer = static_cast<std::uint32_t>(uint64_t{FLatency} * static_cast<uint64_t>(format_.rate) / 2000) * 2;
  _BufSize = static_cast<std::uint32_t>(format_.bytes_per_frame()) * FFramesInBuffer;
  Buf.assign(_BufSize, audio::silence_byte(format_.sample_format));
  std::unique_ptr<audio::PlaybackStream> stream;
  try {
    stream = audio::sound_system().open_playback(Devices[static_cast<std::size_t>(FDeviceNumber.load())].pcm,
                                                 format_, std::max<std::uint32_t>(FFramesInBuffer / 2, 1));
  } catch (const audio::SoundError& error) {
    throw EAudioException(open_failure_text(error));
  }
  stream->set_volume(FVolume);
  seen_underruns_ = 0;
  std::lock_guard lock(stream_mutex_);
  stream_ = std::move(stream);
}

void TDSAudioOut::close_ring(bool play_out) {
  if (!stream_) return;
  if (play_out) stream_->drain();
  std::unique_ptr<audio::PlaybackStream> old;
  std::lock_guard lock(stream_mutex_);
  old = std::move(stream_);
}

bool TDSAudioOut::count_underruns() {
  const std::uint32_t now = stream_->underruns();
  const std::uint32_t fresh = now - seen_underruns_;
  seen_underruns_ = now;
  if (fresh == 0) return false;
  FUnderruns += fresh;
  TGenericEvent handler;
  {
    std::lock_guard lock(handler_mutex_);
    handler = FOnUnderrun;
  }
  if (handler)
    for (std::uint32_t i = 0; i < fresh; ++i) PostGenericEvent(*this, handler);
  return true;
}

std::uint32_t TDSAudioOut::read_input(std::uint32_t bytes) {
  bool end = false;
  const std::uint32_t got = Input()->FillBufferUnprotected(Buf.data(), std::min(bytes, _BufSize), end);
  if (end) EndOfInput = true;
  return got;
}

void TDSAudioOut::write_bytes(const std::uint8_t* data, std::uint32_t bytes) {
  const auto frame = static_cast<std::uint32_t>(format_.bytes_per_frame());
  const std::uint32_t frames = bytes / frame;
  const std::uint32_t written = stream_->write(data, frames);
  // Paused by the main thread in the middle of a write: the rest goes first in the next round.
  if (written < frames) pending_.assign(data + static_cast<std::size_t>(written) * frame, data + bytes);
}

bool TDSAudioOut::DoOutput(bool Abort) {
  if (!IsBusy()) return true;
  if (!CanOutput) return false;
  if (Abort) {
    close_ring(false);
    CanOutput = false;
    return false;
  }
  if (!pending_.empty()) {
    const std::vector<std::uint8_t> rest = std::move(pending_);
    pending_.clear();
    write_bytes(rest.data(), static_cast<std::uint32_t>(rest.size()));
    if (!pending_.empty()) return true;
  }
  // A new latency (calibration or the user): what was written plays out, then the new ring starts.
  // Not while paused: the drain would play what the pause holds.
  if (!EndOfInput && !stream_->paused() && latency_changed_.exchange(false)) {
    close_ring(true);
    open_ring();
    StartInput = true;
  }
  const auto frame = static_cast<std::uint32_t>(format_.bytes_per_frame());
  const std::uint32_t half = _BufSize / 2;
  if (StartInput) {
    std::uint32_t bytes = stream_->writable_frames() * frame;
    if (bytes == 0) bytes = half;
    write_bytes(Buf.data(), read_input(bytes));
    stream_->start();
    StartInput = false;
    count_underruns();
    return true;
  }
  if (EndOfInput) {
    // What the ring holds plays out; a pause that came meanwhile holds it until Resume.
    if (stream_->paused()) return true;
    stream_->drain();
    if (stream_->paused()) return true;
    CanOutput = false;
    close_ring(false);
    return false;
  }
  bool underran = false;
  for (int part = 0; part < 2 && !EndOfInput && pending_.empty(); ++part) {
    write_bytes(Buf.data(), read_input(half));
    underran = count_underruns() || underran;
  }
  if (underran && FCalibrate && FLatency < kMaxCalibratedLatency) {
    FLatency = std::min(FLatency + kCalibrationStep, kMaxCalibratedLatency);
    latency_changed_ = true;
  }
  return true;
}

void TDSAudioOut::Done() {
  close_ring(false);
  Buf.clear();
  Buf.shrink_to_fit();
  pending_.clear();
  Freed = true;
  if (TAudioInput* input = Input()) input->Flush();
}

}  // namespace sorvin
