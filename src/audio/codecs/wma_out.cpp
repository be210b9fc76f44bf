/*
 * Writes the input's PCM to Windows Media audio through the media writer, either into a file
 * stream or, when FUseNetwork is set, to a network writer. Prepare checks the configuration on a
 * throwaway writer first, then opens the real target, sizes the transfer buffer and writes the
 * tags. DoOutput then moves one buffer per round from the input to the writer, and Done finishes
 * or abandons the writer. The failed_ and created_ flags carry state from Prepare to Done so that
 * a failed run's created file is removed. Error reports from the writer may arrive on any thread
 * and are picked up at the worker's next round.
 */
#include "audio/codecs/wma_out.h"

#include <cstdio>

#include "audio/codecs/media_stream_adapter.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/property_value.h"
#include "audio/tags/id3v2_tags.h"

namespace sorvin {

TWMAOut::TWMAOut() { media::lwma_enumerate_codecs(FCodecs); }

TWMAOut::~TWMAOut() { prepare_destruction(); }

std::string TWMAOut::GetCodecName(std::uint16_t Index) const { return Index < FCodecs.size() ? FCodecs[Index] : std::string(); }

// FFormats is reused on every call, so the returned reference changes with the next call; an index
// beyond the codecs gives an empty list.
const std::vector<std::string>& TWMAOut::GetFormats(std::uint16_t Index) {
  FFormats.clear();
  if (Index < FCodecs.size()) media::lwma_enumerate_codec_formats(Index, FVBR || FLossless, FFormats);
  return FFormats;
}

std::uint16_t TWMAOut::GetFormatsCount(std::uint16_t Index) { return static_cast<std::uint16_t>(GetFormats(Index).size()); }

// Enumerates the codec's formats again on each call; an out-of-range format index gives an empty
// string.
std::string TWMAOut::GetFormatDesc(std::uint16_t CodecIndex, std::uint16_t FormatIndex) {
  const std::vector<std::string>& formats = GetFormats(CodecIndex);
  return FormatIndex < formats.size() ? formats[FormatIndex] : std::string();
}

bool TWMAOut::set_property(const std::string& name, const std::string& value) {
  auto number = [&](std::int64_t low, std::int64_t high) { return property_int_within(name, value, low, high); };
  if (name == "DesiredBitrate") {
    FBitrate = static_cast<std::uint32_t>(number(0, 0xFFFFFFFF));
  } else if (name == "Lossless") {
    FLossless = property_bool(name, value);
  } else if (name == "VBR") {
    FVBR = property_bool(name, value);
  } else if (name == "VBRQuality") {
    FVBRQuality = static_cast<std::uint8_t>(number(0, 255));
  } else {
    return TAudioTaggedFileOut::set_property(name, value);
  }
  return true;
}

// The reason is stored under the mutex before the flag is raised, so a worker that sees ErrorFlag
// finds the matching text in output_error.
void TWMAOut::CallOnError(std::uint32_t, const std::string& text) {
  {
    std::lock_guard lock(error_mutex_);
    error_reason_ = text;
  }
  ErrorFlag = true;
}

std::string TWMAOut::output_error() const {
  std::lock_guard lock(error_mutex_);
  return "Windows Media output error: " + error_reason_;
}

std::string TWMAOut::SettingsNote() const {
  std::lock_guard lock(error_mutex_);
  return rate_note_;
}

void TWMAOut::Prepare() {
  failed_ = false;
  created_ = false;
  {
    std::lock_guard lock(error_mutex_);
    rate_note_.clear();
  }
  // Cleared before the writer starts, not after: an error status the start itself gets must not be lost.
  ErrorFlag = false;
  if (!FUseNetwork && FWideFileName.empty() && !FStreamAssigned) throw EAudioException("File name is not assigned.");
  TAudioInput& input = *FInput.load();
  input.Init();
  const std::uint32_t channels = input.Channels();
  const std::uint32_t bits = input.BitsPerSample();
  const std::uint32_t rate = input.SampleRate();
  try {
    // The configuration is chosen before the file exists, so a request no format answers leaves no file.
    media::wma_writer chosen;
    media::MemoryMediaSource probe;
    media::lwma_writer_init(chosen, probe, this);
    if (FCodecIndex >= 0)
      media::lwma_writer_set_audio_properties2(chosen, channels, bits, rate, FVBR || FLossless, FCodecIndex, FFormatIndex);
    else if (FVBR)
      media::lwma_writer_set_audio_properties(chosen, channels, bits, rate, FLossless, true, FVBRQuality);
    else
      media::lwma_writer_set_audio_properties(chosen, channels, bits, rate, FLossless, false, static_cast<std::int32_t>(FBitrate));
    media::lwma_writer_free(chosen, false);
    if (FUseNetwork) {
      media::lwma_network_writer_init(Writer, static_cast<std::uint16_t>(FPort), FMaxClients, this,
                                      [this] { CallOnConnected(); }, [this] { CallOnDisconnected(); });
    } else {
      try {
        CreateOwnStream();
      } catch (const std::exception& failure) {
        throw EAudioException(std::string("Cannot create file ") + failure.what());
      }
      // Only a file this run created by name is marked for removal; a caller-assigned stream is
      // never deleted.
      created_ = !FStreamAssigned;
      adapter_ = std::make_unique<TAudioStream>(*FStream);
      media::lwma_writer_init(Writer, *adapter_, this,
                              [this](std::uint32_t status, const std::string& text) { CallOnError(status, text); });
    }
    if (FCodecIndex >= 0)
      media::lwma_writer_set_audio_properties2(Writer, channels, bits, rate, FVBR || FLossless, FCodecIndex, FFormatIndex);
    else if (FVBR)
      media::lwma_writer_set_audio_properties(Writer, channels, bits, rate, FLossless, true, FVBRQuality);
    else
      media::lwma_writer_set_audio_properties(Writer, channels, bits, rate, FLossless, false, static_cast<std::int32_t>(FBitrate));
    // An EncodedSampleRate of zero is taken as no change, so the note is written only for an
    // actual resample.
    if (Writer.EncodedSampleRate != 0 && Writer.EncodedSampleRate != rate) {
      std::lock_guard lock(error_mutex_);
      rate_note_ = "The input's " + std::to_string(rate) + " Hz is written at " + std::to_string(Writer.EncodedSampleRate) +
                   " Hz, the nearest rate of the WMA formats (" + media::lwma_rate_range() + ")";
    }
    // channels * bits * rate / 100 equals 80 ms of audio; for example, 2 channels of 16-bit audio
    // at 44100 Hz give 1411200 / 100 = 14112 bytes.
    BufSize = channels * bits * rate / 100;
    // Rounds down to whole frames, so 14112 % 4 = 0 stays as it is; 24-bit audio counts 3 bytes a
    // sample, and max(1, ...) keeps the modulus nonzero for zero channels or bits.
    BufSize -= BufSize % std::max<std::uint32_t>(1, channels * ((bits + 7) / 8));
    Buf.assign(BufSize, 0);
    const TId3v2Tags& tags = *FId3v2Tags;
    media::lwma_writer_set_tag(Writer, "Author", tags.Artist());
    media::lwma_writer_set_tag(Writer, "WM/AlbumTitle", tags.Album());
    media::lwma_writer_set_tag(Writer, "WM/Genre", tags.Genre());
    media::lwma_writer_set_tag(Writer, "WM/Year", tags.Year());
    media::lwma_writer_set_tag(Writer, "WM/Track", tags.Track());
    media::lwma_writer_set_tag(Writer, "Title", tags.Title());
    media::lwma_writer_set_tag(Writer, "Copyright", tags.Comment());
    media::lwma_writer_begin(Writer);
  } catch (const EAudioException&) {
    failed_ = true;
    throw;
  } catch (const std::exception& failure) {
    failed_ = true;
    throw EAudioException(failure.what());
  }
  EndOfStream = false;
}

bool TWMAOut::DoOutput(bool Abort) {
  // A writer error reported since the last round stops the run before any more data is read.
  if (ErrorFlag) {
    failed_ = true;
    throw EAudioException(output_error());
  }
  // While output is held back, the round succeeds without reading, keeping the run alive.
  if (!CanOutput) return true;
  if (Abort || EndOfStream) return false;
  try {
    // FillBuffer sets EndOfStream, and the last, possibly short, block of n bytes is still
    // written; the next round then returns false.
    const std::uint32_t n = FInput.load()->FillBuffer(Buf.data(), BufSize, EndOfStream);
    media::lwma_writer_write(Writer, Buf.data(), n);
  } catch (const EAudioException&) {
    failed_ = true;
    throw;
  } catch (const std::exception& failure) {
    failed_ = true;
    throw EAudioException(failure.what());
  }
  return true;
}

std::string TWMAOut::WriteFailureMessage(const std::string& reason) const {
  return "Windows Media output error: " + reason;
}

// Each step runs even when an earlier one failed, and the first error message is the one raised at
// the end.
void TWMAOut::Done() {
  std::string error;
  try {
    if (TAudioInput* input = FInput.load()) input->Flush();
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  try {
    // The writer is finished normally only for a run that has not failed.
    media::lwma_writer_free(Writer, !failed_);
  } catch (const std::exception& failure) {
    if (error.empty()) error = failure.what();
  }
  // The end of the file (the last packets, the index, the header's sizes) can meet the error status too.
  if (ErrorFlag && !failed_) {
    failed_ = true;
    if (error.empty()) error = output_error();
  }
  adapter_.reset();
  Buf.clear();
  Buf.shrink_to_fit();
  CloseOwnStream();
  // A file whose run failed is not a playable file: it is not left behind looking like one.
  if ((failed_ || !error.empty()) && created_) std::remove(FWideFileName.c_str());
  created_ = false;
  if (!error.empty()) throw EAudioException(error);
}

}  // namespace sorvin
