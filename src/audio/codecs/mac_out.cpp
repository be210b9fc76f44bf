/*
 * Writes Monkey's Audio files through TAPECompress. Prepare checks the file name and mode,
 * initialises the input and starts the encoder on the file. Each DoOutput call then hands the
 * encoder one block of whole samples taken from the input. Done finishes the encoder, appends a
 * non-empty APEv2 tag, flushes the input and raises the first error it collected. created_ records
 * whether Start succeeded, so Done only deletes a file this run made.
 */
#include "audio/codecs/mac_out.h"

#include <cstdio>
#include <limits>

#include "audio/codecs/mac_library.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/property_value.h"
#include "audio/tags/apev2_tags.h"
#include "audio/tags/audio_file_tag_stream.h"

namespace sorvin {

TMACOut::TMACOut() = default;

TMACOut::~TMACOut() { prepare_destruction(); }

namespace {

constexpr const char* kLevelRange = "1000, 2000, 3000, 4000 or 5000";

// Only the five multiples of 1000 from 1000 to 5000 pass: 3500 fails the modulo test and 6000
// fails the range.
bool known_level(std::int64_t level) { return level >= 1000 && level <= 5000 && level % 1000 == 0; }

// What any level other than those five is stored as.
constexpr std::int32_t kDefaultLevel = 2000;

}  // namespace

void TMACOut::SetCompressionLevel(std::int64_t Value) {
  // The raw value is kept so SettingsNote can report the mapping; 3500 leaves asked_level_ at 3500
  // and FCompressionLevel at 2000.
  asked_level_ = Value;
  FCompressionLevel = known_level(Value) ? static_cast<std::int32_t>(Value) : kDefaultLevel;
}

std::string TMACOut::SettingsNote() const {
  if (asked_level_ == FCompressionLevel) return "";
  return "CompressionLevel " + std::to_string(asked_level_) + " is stored as " + std::to_string(FCompressionLevel) +
         " (Monkey's Audio levels are " + kLevelRange + ")";
}

bool TMACOut::set_property(const std::string& name, const std::string& value) {
  if (name == "CompressionLevel") {
    SetCompressionLevel(property_int64(name, value));
  } else if (name == "MaxAudioBytes") {
    // The range check lets the cast to int32 lose nothing; -1 makes Prepare take the expected
    // length from the input's Size.
    MaxAudioBytes(static_cast<std::int32_t>(
        property_int_within(name, value, -1, std::numeric_limits<std::int32_t>::max(), "-1 (unknown) to 2147483647")));
  } else {
    return TAudioTaggedFileOut::set_property(name, value);
  }
  return true;
}

void TMACOut::Prepare() {
  created_ = false;
  if (FWideFileName.empty()) throw EAudioException("File name is not assigned.");
  if (FFileMode == TFileOutputMode::foAppend)
    throw EAudioException("Error starting APECompress.\r\nA Monkey's Audio file cannot be appended to");
  // Init runs before the try, so the catch only resets an input that was initialised.
  TAudioInput& input = *FInput.load();
  input.Init();
  EndOfStream = false;
  try {
    const std::uint32_t channels = input.Channels();
    const std::uint32_t bits = input.BitsPerSample();
    const std::uint32_t rate = input.SampleRate();
    // Bytes per sample frame: stereo at 16 bits gives 2 * 2 = 4.
    sample_size_ = channels * (bits / 8);
    APECompress = std::make_unique<TAPECompress>();
    // The expected length only reserves the seek table; the real one is written at the end.
    const std::int64_t expected = FMaxAudioBytes >= 0 ? FMaxAudioBytes : input.Size();
    const int result = APECompress->Start(FWideFileName, rate, static_cast<std::uint16_t>(bits), static_cast<std::uint16_t>(channels),
                                          expected, FCompressionLevel);
    if (result != 0) {
      const std::string reason = APECompress->LastReason();
      // The encoder is dropped before the throw, so Done finds no APECompress and calls neither
      // Finish nor Close.
      APECompress.reset();
      throw EAudioException("Error starting APECompress.\r\n" + macErrorExplanation(result) + (reason.empty() ? "" : " (" + reason + ")"));
    }
    created_ = true;
  } catch (...) {
    input.Reset();
    throw;
  }
  if (!buf) buf = std::make_unique<std::array<std::uint8_t, 65536>>();
}

bool TMACOut::DoOutput(bool Abort) {
  if (!CanOutput) return true;
  if (Abort || EndOfStream || !APECompress) return false;
  // Rounds 65536 down to whole sample frames so AddData never gets a partial one: 24-bit stereo (6
  // bytes) gives 65532.
  const std::uint32_t block = 65536 - 65536 % sample_size_;
  std::uint32_t held = 0;
  std::uint32_t last = 0;
  // CopyData may return less than asked, so reading repeats until the block is full or a call
  // returns 0. A 0 marks the end of the stream, yet the bytes already held are still encoded.
  do {
    last = FInput.load()->CopyData(buf->data() + held, block - held);
    held += last;
  } while (last > 0 && held < block);
  if (last == 0) EndOfStream = true;
  if (held == 0) return true;
  const int result = APECompress->AddData(buf->data(), held);
  if (result != 0) {
    const std::string reason = APECompress->LastReason();
    throw EAudioException("APECompress.UnlockBuffer Error: " + std::to_string(result) + (reason.empty() ? "" : " (" + reason + ")"));
  }
  return true;
}

std::string TMACOut::WriteFailureMessage(const std::string& reason) const {
  return "MACDll error: " + macErrorExplanation(1001) + " (" + reason + ")";
}

void TMACOut::Done() {
  std::string error;
  bool empty = false;
  if (APECompress) {
    const int result = APECompress->Finish();
    if (result != 0) {
      error = "MACDll error: " + macErrorExplanation(result);
      if (!APECompress->LastReason().empty()) error += " (" + APECompress->LastReason() + ")";
    }
    // A Finish that succeeded with no blocks means the input had no samples; no tag is written
    // then.
    empty = result == 0 && APECompress->Blocks() == 0;
    if (error.empty() && !empty && !FAPEv2Tags->Empty()) {
      // The tag goes onto the finished file; a tag that cannot be written is an error, not a success.
      AudioFileTagStream tags(*APECompress->Stream());
      if (!WriteApe2Tags(tags, *FAPEv2Tags)) error = "MACDll error: " + macErrorExplanation(1001) + " (the APEv2 tag could not be written)";
    }
    // A failed Close goes to note_close_failure and does not replace an earlier error.
    if (const std::string unclosed = APECompress->Close(); !unclosed.empty()) note_close_failure(unclosed);
    APECompress.reset();
  }
  try {
    // The input is flushed even after an encoder error; its own failure is reported only when
    // nothing failed before it.
    if (TAudioInput* input = FInput.load()) input->Flush();
  } catch (const std::exception& failure) {
    if (error.empty()) error = failure.what();
  }
  if (empty && error.empty()) {
    // Monkey's Audio has no empty stream (readers refuse a file without frames): none is left behind.
    if (created_) std::remove(FWideFileName.c_str());
    error = "Error starting APECompress.\r\n" + macErrorExplanation(1008);
  }
  // Cleared so that a later Done cannot delete the file again.
  created_ = false;
  if (!error.empty()) throw EAudioException(error);
}

}  // namespace sorvin
