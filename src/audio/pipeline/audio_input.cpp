/*
 * Implements the pipeline's input side in three layers. TAudioInput runs every delivery under
 * DataCS and keeps the first damage and the first note of a run, plus a count of clipped samples.
 * TAudioStreamedInput adds a borrowed or owned file stream, caps delivery at FSize (the window's
 * length in bytes), and rewinds when looping. TAudioFileIn adds the file name and turns
 * StartSample and EndSample into FSize in InitInternal; its property queries open the file under
 * OpenCS. A run is Init, then GetData until an empty chunk, then Flush, which closes the file and
 * resets the window to the whole file.
 */
#include "audio/pipeline/audio_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_output.h"
#include "audio/pipeline/pcm_limits.h"
#include "audio/pipeline/property_value.h"
#include "platform/text/file_name_parts.h"

namespace sorvin {
namespace {

// The line on `samples` clipped float samples of `subject` ("The input", or a file's name).
std::string clipped_line(const std::string& subject, std::int64_t samples) {
  return subject + " has " + std::to_string(samples) +
         " float samples beyond full scale (above 1.0 or below -1.0): they were clipped to full scale";
}

}  // namespace

// ---- TAudioInput -------------------------------------------------------------------------------

TAudioInput::TAudioInput() = default;
// Every attached output is told through InputGone, so none keeps a pointer to this input.
TAudioInput::~TAudioInput() { ReleaseOutputs(); }

void TAudioInput::ReleaseOutputs() {
  // The list is taken out under the lock and the calls run outside it; a detach_output made from
  // InputGone then finds nothing to remove.
  std::vector<TAudioOutput*> outputs;
  {
    std::lock_guard lock(outputs_mutex_);
    outputs.swap(outputs_);
  }
  for (TAudioOutput* output : outputs) output->InputGone(*this);
}

void TAudioInput::attach_output(TAudioOutput& output) {
  std::lock_guard lock(outputs_mutex_);
  // A second attach of the same output is ignored, so each output is told at most once.
  if (std::find(outputs_.begin(), outputs_.end(), &output) == outputs_.end()) outputs_.push_back(&output);
}

void TAudioInput::detach_output(TAudioOutput& output) {
  std::lock_guard lock(outputs_mutex_);
  outputs_.erase(std::remove(outputs_.begin(), outputs_.end(), &output), outputs_.end());
}

void TAudioInput::Init() {
  std::lock_guard lock(DataCS);
  // The end mark, the damage and note records, and the clip count are cleared before InitInternal,
  // so a new run never reports an old run's records.
  _EndOfStream = false;
  {
    std::lock_guard damage_lock(damage_mutex_);
    damage_.clear();
    note_.clear();
  }
  clipped_ = 0;
  // Any failure marks the stream ended. A std::exception of another class is rethrown as
  // EAudioException with its text, and anything else passes through unchanged.
  try {
    InitInternal();
  } catch (const std::exception& error) {
    // Any failure ends the stream; the caller sees it as the pipeline's exception with the same text.
    _EndOfStream = true;
    if (dynamic_cast<const EAudioException*>(&error) != nullptr) throw;
    throw EAudioException(error.what());
  } catch (...) {
    _EndOfStream = true;
    throw;
  }
}

void TAudioInput::Flush() {
  std::lock_guard lock(DataCS);
  FlushInternal();
}

void TAudioInput::GetData(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  std::lock_guard lock(DataCS);
  GetDataInternal(Buffer, Bytes);
}

std::uint32_t TAudioInput::TransferData(TAudioFileStream&, std::uint32_t) { return 0; }

// A single GetData call, so fewer bytes than BufferSize may come back; 0 when the input has no
// data.
std::uint32_t TAudioInput::CopyData(void* Buffer, std::uint32_t BufferSize) {
  std::uint8_t* data = nullptr;
  std::uint32_t bytes = BufferSize;
  GetData(data, bytes);
  if (data == nullptr) return 0;
  std::memcpy(Buffer, data, bytes);
  return bytes;
}

// Loops GetData until the buffer is full or an empty chunk comes; each call takes DataCS on its
// own. For example, with BufferSize 4096 and chunks of 1500 bytes, the calls give 1500, 1500 and
// 1096 bytes, and EOF_ stays false.
std::uint32_t TAudioInput::FillBuffer(void* Buffer, std::uint32_t BufferSize, bool& EOF_) {
  auto* target = static_cast<std::uint8_t*>(Buffer);
  std::uint32_t filled = 0;
  EOF_ = false;
  while (filled < BufferSize) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = BufferSize - filled;
    GetData(data, bytes);
    if (data == nullptr || bytes == 0) {
      EOF_ = true;
      break;
    }
    std::memcpy(target + filled, data, bytes);
    filled += bytes;
  }
  return filled;
}

// Holds DataCS for the whole loop and calls GetDataInternal directly. This bypasses a streamed
// input's window cap and loop, so FPosition is advanced here by the bytes filled. A null buffer
// returns 0 with EOF_ false.
std::uint32_t TAudioInput::FillBufferUnprotected(void* Buffer, std::uint32_t BufferSize, bool& EOF_) {
  EOF_ = false;
  if (Buffer == nullptr) return 0;
  auto* target = static_cast<std::uint8_t*>(Buffer);
  std::uint32_t filled = 0;
  std::lock_guard lock(DataCS);
  while (filled < BufferSize) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = BufferSize - filled;
    GetDataInternal(data, bytes);
    if (data == nullptr || bytes == 0) {
      EOF_ = true;
      break;
    }
    std::memcpy(target + filled, data, bytes);
    filled += bytes;
  }
  FPosition += filled;
  return filled;
}

void TAudioInput::Reset() {
  // Busy is cleared even when the flush fails.
  try {
    Flush();
  } catch (const std::exception&) {
    // A reset must always bring the input to rest; a failing flush leaves nothing to report.
  }
  Busy = false;
}

bool TAudioInput::set_property(const std::string&, const std::string&) { return false; }

std::string TAudioInput::Damage() const {
  std::lock_guard lock(damage_mutex_);
  return damage_;
}

void TAudioInput::RecordDamage(const std::string& text) {
  std::lock_guard lock(damage_mutex_);
  // The first damage of a run wins; later texts are dropped until Init clears it.
  if (damage_.empty()) damage_ = text;
}

std::string TAudioInput::FileNote() const {
  std::lock_guard lock(damage_mutex_);
  return note_;
}

std::string TAudioInput::Note() const {
  const std::string note = FileNote();
  const std::int64_t clipped = clipped_;
  // The clip line follows the file's note on its own line; with no clipped samples the note alone
  // is returned.
  if (clipped == 0) return note;
  const std::string clip = ClippedText(clipped);
  return note.empty() ? clip : note + "\n" + clip;
}

std::string TAudioInput::ClippedText(std::int64_t samples) const { return clipped_line("The input", samples); }

void TAudioInput::CountClipped(std::int64_t samples) {
  // Counts of zero or less are ignored.
  if (samples > 0) clipped_ += samples;
}

void TAudioInput::RecordNote(const std::string& text) {
  std::lock_guard lock(damage_mutex_);
  if (note_.empty()) note_ = text;
}

// BufStart and BufEnd are 1-based inclusive indexes into buffer, and BufEnd < BufStart means
// empty. Bytes is cut to whole frames, then to what is left. Example: FSampleSize 4, Bytes 10,
// BufStart 5, BufEnd 16 gives Bytes 8, Buffer = buffer + 4 and BufStart 13.
void TAudioInput::TakeFromBuffer(std::uint8_t* buffer, std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (BufEnd < BufStart) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  if (FSampleSize > 1) Bytes -= Bytes % FSampleSize;
  Bytes = std::min(Bytes, BufEnd - BufStart + 1);
  Buffer = buffer + (BufStart - 1);
  BufStart += Bytes;
}

// ---- TAudioStreamedInput -----------------------------------------------------------------------

TAudioStreamedInput::TAudioStreamedInput() { FSeekable = true; }
TAudioStreamedInput::~TAudioStreamedInput() = default;

void TAudioStreamedInput::SetStream(TAudioFileStream* aStream) {
  // An assigned stream drops any owned one; nullptr lets the next OpenOwnStream open the file
  // itself.
  FStream = aStream;
  FStreamAssigned = aStream != nullptr;
  if (FStreamAssigned) own_stream_.reset();
}

void TAudioStreamedInput::OpenOwnStream(const std::string& file_name) {
  if (FStreamAssigned) return;
  own_stream_ = std::make_unique<TAudioFileStream>(file_name, kReaderOpenMode);
  FStream = own_stream_.get();
}

void TAudioStreamedInput::CloseOwnStream() {
  // A borrowed stream stays open; it is only rewound, when seekable, so it can be read again.
  if (FStreamAssigned) {
    if (FStream != nullptr && FSeekable) FStream->Seek(0, SeekOrigin::soBeginning);
    return;
  }
  ReleaseOwnStream();
}

void TAudioStreamedInput::ReleaseOwnStream() {
  if (FStreamAssigned) return;
  own_stream_.reset();
  FStream = nullptr;
}

void TAudioStreamedInput::GetData(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  std::lock_guard lock(DataCS);
  // Once the stream has ended, every call returns null and 0 bytes until Init or a seek.
  if (_EndOfStream) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  const std::uint32_t requested = Bytes;
  // The end test of one delivered chunk: a known size caps the delivery (a reader may decode past the
  // window's end), and an empty chunk ends the stream.
  auto read_chunk = [&] {
    Bytes = requested;
    try {
      GetDataInternal(Buffer, Bytes);
    } catch (const EAudioDamage& damage) {
      RecordDamage(damage.what());
      Buffer = nullptr;
    }
    if (Buffer == nullptr) Bytes = 0;
    if (Bytes > 0) {
      const std::int64_t size = FSize;
      std::int64_t position = FPosition + Bytes;
      // Example: FSize 1000, FPosition 900 and a 256-byte chunk give position 1156, so Bytes
      // becomes 100, FPosition 1000, and the stream ends.
      if (size > 0 && position >= size) {
        _EndOfStream = true;
        if (position > size) {
          Bytes -= static_cast<std::uint32_t>(position - size);
          position = size;
        }
      }
      FPosition = position;
    } else {
      _EndOfStream = true;
    }
  };
  read_chunk();
  // A chunk that ended the stream while looping triggers a rewind. Its bytes are still delivered,
  // and the next call reads from the window's start. If the chunk was empty, one more chunk is
  // read from the start, so the caller never sees an empty chunk in the middle of a loop.
  if (_EndOfStream && FLoop) {
    const bool carried_bytes = Bytes > 0;
    _EndOfStream = false;
    rewind_for_loop();
    if (!carried_bytes) read_chunk();
  }
}

std::uint32_t TAudioStreamedInput::TransferData(TAudioFileStream& target, std::uint32_t Bytes) {
  std::lock_guard lock(DataCS);
  // A loop's rewind and the end mark are GetData's business.
  if (_EndOfStream || FLoop || !Busy) return 0;
  // Example: FSampleSize 4, Bytes 1002, FSize 5000 and FPosition 4600 move at most 400 bytes. A
  // return of 0 tells the caller to use GetData; the base TransferDataInternal always returns 0.
  if (FSampleSize > 1) Bytes -= Bytes % FSampleSize;
  const std::int64_t size = FSize;
  const std::int64_t position = FPosition;
  if (size > 0) Bytes = static_cast<std::uint32_t>(std::clamp<std::int64_t>(size - position, 0, Bytes));
  if (Bytes == 0) return 0;
  const std::uint32_t moved = TransferDataInternal(target, Bytes);
  if (moved == 0) return 0;
  FPosition = position + moved;
  if (size > 0 && position + moved >= size) _EndOfStream = true;
  return moved;
}

std::uint32_t TAudioStreamedInput::TransferDataInternal(TAudioFileStream&, std::uint32_t) { return 0; }

// A seekable reader goes back to the window's start. Otherwise Flush clears the window, so start
// and end are saved, restored, and Init opens the file anew; Init also clears the damage and note
// records. FPosition counts from the window's start.
void TAudioStreamedInput::rewind_for_loop() {
  if (FSeekable) {
    std::int64_t target = FStartSample;
    SeekInternal(target);
  } else {
    const std::int64_t start = FStartSample;
    const std::int64_t end = FEndSample;
    Flush();
    FStartSample = start;
    FEndSample = end;
    Init();
  }
  FPosition = 0;
}

bool TAudioStreamedInput::Seek(std::int64_t SampleNum) {
  if (!FSeekable) return false;
  // SampleNum counts from the window's start; a total of 0 does not limit it.
  if (FTotalSamples != 0 && SampleNum > FTotalSamples) return false;
  std::lock_guard lock(DataCS);
  if (Busy) {
    std::int64_t target = SampleNum + FStartSample;
    bool result;
    try {
      // SeekInternal may move target to where it really landed, and FPosition is computed from
      // that. A thrown error gives false.
      result = SeekInternal(target);
    } catch (const std::exception&) {
      return false;
    }
    FPosition = (target - FStartSample) * FSampleSize;
    // A seek after the last byte moves back into the stream: reading goes on from there.
    if (result) _EndOfStream = false;
    return result;
  }
  // While idle, the seek sets the start of the next run and clears its end.
  FStartSample = SampleNum;
  FPosition = SampleNum * FSampleSize;
  FEndSample = -1;
  return true;
}

bool TAudioStreamedInput::set_property(const std::string& name, const std::string& value) {
  if (name == "StartSample") {
    StartSample(property_int64(name, value));
  } else if (name == "EndSample") {
    EndSample(property_int64(name, value));
  } else if (name == "Loop") {
    Loop(property_bool(name, value));
  } else {
    return TAudioInput::set_property(name, value);
  }
  return true;
}

// ---- TAudioFileIn ------------------------------------------------------------------------------

TAudioFileIn::TAudioFileIn() = default;
// A derived reader closes its file in its own destructor (CloseFile is its override).
TAudioFileIn::~TAudioFileIn() = default;

void TAudioFileIn::FileName(const std::string& name) {
  // The current file is closed first, so the next open reads the new name. The texts built below
  // use the wide name.
  CloseFile();
  FFileName = name;
  FWideFileName = name;
}

void TAudioFileIn::WideFileName(const std::string& name) {
  CloseFile();
  FFileName.clear();
  FWideFileName = name;
}

std::string TAudioFileIn::ClippedText(std::int64_t samples) const {
  return clipped_line(ExtractFileName(FWideFileName), samples);
}

std::string TAudioFileIn::DamagedAtText(std::int64_t frame) const {
  return ExtractFileName(FWideFileName) + " is damaged at sample " + std::to_string(frame);
}

std::string TAudioFileIn::EndsEarlyText(std::int64_t delivered_frames, std::int64_t total_frames) const {
  return ExtractFileName(FWideFileName) + " ends early: " + std::to_string(delivered_frames) + " of " +
         std::to_string(total_frames) + " samples";
}

std::string TAudioFileIn::StartPastEndText(std::int64_t start, std::int64_t total_frames) const {
  return "The start sample " + std::to_string(start) + " lies at or past the end of " + ExtractFileName(FWideFileName) +
         ", which has " + std::to_string(total_frames) + " samples";
}

void TAudioFileIn::RecordEarlyEnd(std::int64_t total_frames) {
  if (FSampleSize == 0 || total_frames <= 0) return;
  // Example: start 0, FSize 4000, FSampleSize 4 and total 1200 give a window end of 1000. At
  // FPosition 3200, 800 frames were delivered, which is below 1000, so the damage "ends early: 800
  // of 1200 samples" is recorded.
  const std::int64_t delivered = FStartSample + FPosition / FSampleSize;
  const std::int64_t size = FSize;
  const std::int64_t window_end = size > 0 ? FStartSample + size / FSampleSize : total_frames;
  if (delivered < std::min(window_end, total_frames)) RecordDamage(EndsEarlyText(delivered, total_frames));
}

bool TAudioFileIn::Valid() {
  if (!HasSource()) return FValid;
  std::lock_guard lock(OpenCS);
  try {
    OpenFile();
  } catch (const std::exception&) {
    FValid = false;
  }
  if (FValid) return true;
  // An invalid file is closed when it was opened, else the own stream is released, so a file that
  // cannot be read is not kept open.
  if (FOpened != 0) {
    try {
      CloseFile();
    } catch (const std::exception&) {
      // Closing an unreadable file has nothing to report beyond "not valid".
    }
  } else {
    ReleaseOwnStream();
  }
  return false;
}

std::string TAudioFileIn::ForeseenDamage() {
  if (!HasSource()) return {};
  std::lock_guard lock(OpenCS);
  try {
    OpenFile();
    return FValid ? ForeseenDamageInternal() : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

bool TAudioFileIn::SetStartTime(unsigned Minutes, unsigned Seconds) {
  if (!FSeekable) return false;
  OpenFile();
  // Example: 1:30 at 44100 Hz gives sample 3969000.
  const std::int64_t sample = (static_cast<std::int64_t>(Minutes) * 60 + Seconds) * FSR;
  // The window is measured against the file's length, which the open alone does not compute. A start at
  // the end would be an empty window, which Init refuses.
  if (sample >= GetTotalSamples()) return false;
  FStartSample = sample;
  return true;
}

bool TAudioFileIn::SetEndTime(unsigned Minutes, unsigned Seconds) {
  if (!FSeekable) return false;
  OpenFile();
  const std::int64_t sample = (static_cast<std::int64_t>(Minutes) * 60 + Seconds) * FSR;
  // Unlike the start, an end equal to the total is accepted; InitInternal then treats it as the
  // file's end.
  if (sample > GetTotalSamples()) return false;
  FEndSample = sample;
  return true;
}

void TAudioFileIn::Reset() {
  TAudioInput::Reset();
  std::lock_guard lock(OpenCS);
  FOpened = 0;
}

void TAudioFileIn::_Jump(int Offs) {
  const std::int64_t size = FSize;
  if (!FSeekable || size == 0) return;
  // Offs is in thousandths of the whole length. Example: FPosition 500000, FSize 1000000 and Offs
  // 100 give 0.6, so the seek goes to 60% of FTotalSamples.
  double fraction = static_cast<double>(FPosition.load()) / static_cast<double>(size) + Offs / 1000.0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  Seek(static_cast<std::int64_t>(std::nearbyint(static_cast<double>(FTotalSamples) * fraction)));
}

void TAudioFileIn::SetStream(TAudioFileStream* aStream) {
  CloseFile();
  TAudioStreamedInput::SetStream(aStream);
}

unsigned TAudioFileIn::GetBPS() {
  std::lock_guard lock(OpenCS);  // the worker's Init may be opening the file at the same time
  OpenFile();
  return FBPS;
}

unsigned TAudioFileIn::GetCh() {
  std::lock_guard lock(OpenCS);  // the worker's Init may be opening the file at the same time
  OpenFile();
  return FChan;
}

unsigned TAudioFileIn::GetSR() {
  std::lock_guard lock(OpenCS);  // the worker's Init may be opening the file at the same time
  OpenFile();
  return FSR;
}

std::uint32_t TAudioFileIn::GetTotalTime() {
  std::lock_guard lock(OpenCS);
  OpenFile();
  // Example: 44100 Hz, 2 channels and 16 bits give 176400 bytes per second; an FSize of 17640000
  // gives 100 s.
  const std::int64_t bytes_per_second =
      static_cast<std::int64_t>(SampleRate()) * Channels() * (BitsPerSample() / 8);
  if (bytes_per_second == 0) return 0;
  return RoundedSeconds(static_cast<double>(FSize.load()) / static_cast<double>(bytes_per_second));
}

std::int64_t TAudioFileIn::GetTotalSamples() {
  std::lock_guard lock(OpenCS);
  OpenFile();
  const std::int64_t size = FSize;
  const std::int64_t frame_bytes = static_cast<std::int64_t>(Channels()) * BitsPerSample() / 8;
  // A file without samples holds zero of them; only an unknown size (-1) is unknown.
  FTotalSamples = (size >= 0 && frame_bytes > 0) ? size / frame_bytes : -1;
  return FTotalSamples;
}

void TAudioFileIn::InitInternal() {
  // A second Init while a run is busy is refused.
  if (Busy) throw EAudioException("The component is Busy");
  if (!HasSource()) throw EAudioException("The file name is not assigned");
  Busy = true;
  FPosition = 0;
  OpenFile();
  const std::uint32_t frame_bytes = FChan * FBPS / 8;
  if (FValid && frame_bytes > 0 && FSR > 0) {
    FSampleSize = static_cast<std::uint16_t>(frame_bytes);
    const std::int64_t size = FSize;
    FTotalSamples = size / FSampleSize;
    FTime = static_cast<std::uint32_t>(
        std::min<std::int64_t>(FTotalSamples / FSR, std::numeric_limits<std::uint32_t>::max()));
    // A window that starts at or past the end holds nothing: an empty delivery would pass for the file's
    // audio, and a reader that cannot seek there would deliver the whole file instead.
    if (FStartSample > 0 && size >= 0 && FStartSample >= FTotalSamples)
      throw EAudioException(StartPastEndText(FStartSample, FTotalSamples));
    // Seek(0) runs while Busy, so it moves to sample FStartSample; FPosition then counts from the
    // window's start.
    if (FStartSample > 0) {
      Seek(0);
      FPosition = 0;
    }
    // Empties the buffer: BufEnd below BufStart.
    BufStart = 1;
    BufEnd = 0;
    if (FStartSample == 0 && FEndSample == -1) return;
    if (size < 0) {
      // Unknown length: the window's end still holds (the file's own end may come first); without one,
      // the reader's end does.
      if (FEndSample >= 0) {
        FTotalSamples = std::max<std::int64_t>(0, FEndSample - FStartSample + 1);
        FSize = FTotalSamples * FSampleSize;
      }
      return;
    }
    // An end at or past the file's end means the file's end. Example: total 1000, start 100, end
    // 299 and 4-byte frames give 200 samples and FSize 800.
    if (FEndSample >= FTotalSamples) FEndSample = -1;
    const std::int64_t last = FEndSample == -1 ? FTotalSamples - 1 : FEndSample;
    FTotalSamples = std::max<std::int64_t>(0, last - FStartSample + 1);
    FSize = FTotalSamples * FSampleSize;
    return;
  }
  // Not a file of this format (or one whose format fields are zero): deliver nothing, raise nothing.
  FSampleSize = 8;
  FSR = 8000;
  FBPS = 8;
  FChan = 1;
  FTotalSamples = 0;
  FSize = 0;
  FTime = 0;
  BufStart = 1;
  BufEnd = 0;
}

void TAudioFileIn::FlushInternal() {
  // Closes the file, resets the window to the whole file and clears Busy. The next run therefore
  // starts at sample 0 unless a start is set again.
  CloseFile();
  FStartSample = 0;
  FEndSample = -1;
  Busy = false;
}

}  // namespace sorvin
