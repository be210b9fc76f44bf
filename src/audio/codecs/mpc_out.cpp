#include "audio/codecs/mpc_out.h"

#include <cstdio>
#include <cstring>

#include "audio/codecs/mpc_stream_header.h"
#include "audio/tags/apev2_tags.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/property_value.h"
#include "platform/fs/part_file.h"
#include "platform/media/child_process.h"

namespace sorvin {
namespace {

// The rates the Musepack format defines (SV7 and SV8 sampling frequency tables).
constexpr unsigned kMusepackRates[] = {32000, 37800, 44100, 48000};
constexpr double kLowestQuality = 0, kHighestQuality = 10;  // mpcenc's quality scale
constexpr std::uint32_t kBlockBytes = 64 * 1024;
// Enough of the stream's start to hold its "MPCK" and stream header packet.
constexpr std::size_t kStreamHeadBytes = 64;

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::string first_line_of(const std::string& messages) {
  std::string text;
  // mpcenc's last "ERROR:" line says why; fall back to all of its text, trimmed.
  const std::size_t error = messages.rfind("ERROR");
  text = error != std::string::npos ? messages.substr(error) : messages;
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The file could not take what mpcenc wrote (a full disk): its name and the system's words.
class MusepackWriteError : public EAudioException {
 public:
  using EAudioException::EAudioException;
};

}  // namespace

TMPCOut::TMPCOut() = default;

TMPCOut::~TMPCOut() { prepare_destruction(); }

bool TMPCOut::set_property(const std::string& name, const std::string& value) {
  if (name == "Quality") {
    Quality(static_cast<float>(property_real_within(name, value, kLowestQuality, kHighestQuality)));
    return true;
  }
  return TAudioTaggedFileOut::set_property(name, value);
}

std::vector<std::string> TMPCOut::encoder_arguments() const {
  char quality[32];
  std::snprintf(quality, sizeof quality, "%.2f", static_cast<double>(FQuality));
  std::vector<std::string> args = {"mpcenc", "--silent", "--overwrite", "--quality", quality};
  if (!FAPEv2Tags->Empty()) {
    const TAPEv2Tags& tags = *FAPEv2Tags;
    const std::pair<const char*, std::string> items[] = {
        {"Artist", tags.Artist()}, {"Album", tags.Album()},         {"Title", tags.Title()},
        {"Year", tags.Year()},     {"Genre", tags.Genre()},         {"Copyright", tags.Copyright()},
        {"Composer", tags.Composer()}, {"Track", tags.Track()}};
    for (const auto& [key, value] : items) {
      if (value.empty()) continue;
      args.push_back("--tag");
      args.push_back(std::string(key) + "=" + value);
    }
  }
  // PCM on standard input, the Musepack stream on standard output.
  args.push_back("-");
  args.push_back("-");
  return args;
}

std::vector<std::uint8_t> TMPCOut::wave_header(std::int64_t data_bytes) const {
  const std::uint32_t block_align = channels_ * (bits_ / 8);
  const std::uint32_t data =
      data_bytes < 0 || data_bytes > 0xFFFFFFFFll - 36 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data_bytes);
  std::vector<std::uint8_t> h;
  h.reserve(44);
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  put_le(h, data == 0xFFFFFFFFu ? 0xFFFFFFFFu : data + 36, 4);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(h, 16, 4);
  put_le(h, 1, 2);  // WAVE_FORMAT_PCM: mpcenc reads the plain format record only
  put_le(h, channels_, 2);
  put_le(h, rate_, 4);
  put_le(h, rate_ * block_align, 4);
  put_le(h, block_align, 2);
  put_le(h, bits_, 2);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put_le(h, data, 4);
  return h;
}

void TMPCOut::Prepare() {
  if (!HasTarget()) throw EAudioException("File name is not assigned.");
  EndOfInput = false;
  frames_fed_ = 0;
  TAudioInput& input = *FInput.load();
  input.Init();
  channels_ = input.Channels();
  bits_ = input.BitsPerSample();
  rate_ = input.SampleRate();
  // The rate is compared exactly (a rate that merely shares its thousands with a Musepack rate, such as
  // 44,000 Hz, cannot be encoded), and before the file is created, so a refused input leaves no file.
  bool rate_ok = false;
  for (unsigned rate : kMusepackRates) rate_ok = rate_ok || rate == rate_;
  if (!rate_ok) {
    EndOfInput = true;
    throw EAudioException("Unsupported sample rate.");
  }
  // mpcenc keeps only the first two channels of a wider input: refused rather than silently cut down.
  std::string reason;
  if (channels_ < 1 || channels_ > 2)
    reason = "Musepack takes 1 or 2 channels, not " + std::to_string(channels_);
  else if (bits_ % 8 != 0 || bits_ < 8 || bits_ > 32)
    reason = "Musepack takes 8, 16, 24 or 32 bits per sample, not " + std::to_string(bits_);
  else if (!(FQuality >= kLowestQuality && FQuality <= kHighestQuality))  // not a number too
    reason = setting_out_of_range("Quality", range_words(kLowestQuality, kHighestQuality), number_words(FQuality));
  if (!reason.empty()) {
    EndOfInput = true;
    throw EAudioException("Failed to initialize encoder: " + reason);
  }
  const std::int64_t size = input.Size();
  // mpcenc reads an empty data chunk as one of unknown length and announces a length it never writes.
  if (size == 0) {
    EndOfInput = true;
    throw EAudioException("Failed to initialize encoder: the input holds no samples");
  }
  try {
    encoder = std::make_unique<media::ChildProcess>(media::ChildProcess::start(
        encoder_arguments(), [this](const std::uint8_t* data, std::size_t count) { write_stream(data, count); }));
  } catch (const media::ChildProcessError& error) {
    EndOfInput = true;
    throw EAudioException(std::string("Musepack encoder could not be started: ") + error.what());
  }
  CreateOwnStream();
  const std::vector<std::uint8_t> header = wave_header(size);
  try {
    encoder->write_input(header.data(), header.size());
  } catch (const media::ChildProcessError&) {
    EndOfInput = true;
    throw EAudioException("Musepack encoding failed: " + first_line_of(encoder->messages()));
  }
  block_.resize(kBlockBytes - kBlockBytes % (channels_ * (bits_ / 8)));
}

bool TMPCOut::DoOutput(bool Abort) {
  if (!CanOutput) return true;
  if (Abort) EndOfInput = true;
  if (EndOfInput || !encoder) return false;
  bool eof = false;
  const std::uint32_t filled = FInput.load()->FillBuffer(block_.data(), static_cast<std::uint32_t>(block_.size()), eof);
  try {
    if (filled > 0) encoder->write_input(block_.data(), filled);
  } catch (const media::ChildProcessError& error) {
    EndOfInput = true;
    const std::string messages = first_line_of(encoder->messages());
    throw EAudioException("Musepack encoding failed: " + (messages.empty() ? std::string(error.what()) : messages));
  }
  frames_fed_ += filled / (channels_ * (bits_ / 8));
  if (eof) EndOfInput = true;
  return true;
}

void TMPCOut::write_stream(const std::uint8_t* data, std::size_t count) {
  try {
    FStream->WriteBuffer(data, count);
  } catch (const std::exception& error) {
    throw MusepackWriteError("Musepack encoding failed: \"" + part_target_name(FWideFileName) +
                             "\" cannot be written (" + error.what() + ")");
  }
}

std::string TMPCOut::finish_encoder() {
  try {
    const int status = encoder->finish();
    if (status != 0) {
      const std::string messages = first_line_of(encoder->messages());
      return "Musepack encoding failed: " +
             (messages.empty() ? "mpcenc ended with status " + std::to_string(status) : messages);
    }
  } catch (const MusepackWriteError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("Musepack encoding failed: ") + e.what();
  }
  // mpcenc wrote the header before the stream: through a pipe it cannot go back to say how long the
  // stream really is when the input ended before the length the WAV header announced.
  std::vector<std::uint8_t> head(kStreamHeadBytes);
  FStream->Seek(0, SeekOrigin::soBeginning);
  head.resize(FStream->Read(head.data(), head.size()));
  const auto announced = sv8_sample_count(head);
  if (!announced) return "Musepack encoding failed: mpcenc wrote no stream header";
  if (*announced != frames_fed_) {
    if (!set_sv8_sample_count(head, frames_fed_)) return "Musepack encoding failed: the stream's length cannot be set";
    FStream->Seek(0, SeekOrigin::soBeginning);
    FStream->WriteBuffer(head.data(), head.size());
  }
  FStream->Seek(0, SeekOrigin::soEnd);
  return {};
}

std::string TMPCOut::WriteFailureMessage(const std::string& reason) const {
  return "Musepack encoding failed: \"" + part_target_name(FWideFileName) + "\" cannot be written (" + reason + ")";
}

void TMPCOut::Done() {
  std::string error;
  if (encoder) {
    // The end of the input and a stop end the stream in order; after an error the file is not kept.
    if (ExceptionMessage().empty()) {
      try {
        error = finish_encoder();
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    encoder.reset();  // kills a child that is still running
  }
  try {
    if (TAudioInput* input = FInput.load()) input->Flush();
  } catch (const std::exception& e) {
    if (error.empty()) error = e.what();
  }
  CloseOwnStream();
  if (!error.empty()) throw EAudioException(error);
}

}  // namespace sorvin
