/*
 * Records PCM frames into a RIFF WAVE file written with pwrite at explicit offsets. BeginAudio
 * opens or creates the file, which sets FDataOffset, FDataSizeOffset and FLoggedSamples, then
 * derives the byte limit and the start position for the file mode. RenderAudio writes whole frames
 * at FCurrentAudioSample, rewrites the header's size fields at most once per kHeaderInterval while
 * they are stale, and posts progress to the main thread. EndAudio pads, finalises the header,
 * syncs and closes. Every failure goes through Error, which throws unless an OnError handler marks
 * it handled.
 */
#include "audio/chain/wave_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/wave/riff_chunks.h"
#include "platform/exec/tick_clock.h"
#include "platform/fs/file_utils.h"
#include "platform/pack/pack_exceptions.h"

namespace sorvin {

namespace {

// The largest RIFF size field; the whole file is at most this + 8 bytes.
constexpr std::uint64_t kRiffLimit = 0xFFFFFFFFull;
// Header sizes are rewritten at least this often (ms) while recording.
constexpr std::uint32_t kHeaderInterval = 1000;

// Replaces each "%s" with the name and copies every other character, so "Can't open file : %s ."
// with "a.wav" gives "Can't open file : a.wav .".
std::string format_text(const char* pattern, const std::string& name) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += name;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Reads an open file for the header scan (pread: the descriptor's offset is not used).
class FdByteSource final : public WaveByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {
    struct stat st {};
    // The size is read once here; it is 0 if fstat fails, and seek clamps to it.
    size_ = fstat(fd, &st) == 0 ? st.st_size : 0;
  }
  std::size_t read(std::uint8_t* buffer, std::size_t count) override {
    std::size_t done = 0;
    while (done < count) {
      // Interrupted reads are retried; end of file or an error stops early with a short count.
      const ssize_t n = pread(fd_, buffer + done, count - done, position_ + static_cast<std::int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    position_ += static_cast<std::int64_t>(done);
    return done;
  }
  std::int64_t position() const override { return position_; }
  std::int64_t size() const override { return size_; }
  void seek(std::int64_t offset) override { position_ = std::clamp<std::int64_t>(offset, 0, size_); }

 private:
  int fd_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};

// Writes all bytes at offset; returns the bytes written (fewer only on failure, errno set).
std::size_t write_at(int fd, const std::uint8_t* data, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = pwrite(fd, data + done, count - done, offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero-byte write is reported as ENOSPC so the caller always finds an error code in errno.
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void put32(std::uint8_t* p, std::uint32_t v) {
  // Little-endian: 0x12345678 becomes the bytes 78 56 34 12.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Picks the short PCM fmt chunk only for 44100/22050/11025/8000 Hz, 8 or 16 bits, and stereo with
// mask 3 or mono with mask 1 or 3. Anything else, such as 48000 Hz stereo, gets the extensible
// form.
bool is_standard(const TSigWaveFormatExtensible& f) {
  const bool rate = f.nSamplesPerSec == 44100 || f.nSamplesPerSec == 22050 || f.nSamplesPerSec == 11025 ||
                    f.nSamplesPerSec == 8000;
  const bool bits = f.wBitsPerSample == 8 || f.wBitsPerSample == 16;
  const bool layout = (f.nChannels == 2 && f.dwChannelMask == 3) ||
                      (f.nChannels == 1 && (f.dwChannelMask == 1 || f.dwChannelMask == 3));
  return rate && bits && layout;
}

// A chunk ID counts only if all four bytes are printable ASCII.
bool looks_like_chunk_id(const std::uint8_t* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

}  // namespace

TSigWaveLogger::TSigWaveLogger() = default;

TSigWaveLogger::~TSigWaveLogger() {
  // Close can throw through Error; the message is posted instead, because an exception leaving a
  // destructor would terminate.
  try {
    Close();
  } catch (const std::exception& e) {
    post_thread_error(e.what());
  }
}

void TSigWaveLogger::OnError(TDspErrorEvent handler) {
  auto lock = WriteLock();
  FOnError = std::move(handler);
}

void TSigWaveLogger::OnProgress(TDspSignalProgressEvent handler) {
  auto lock = WriteLock();
  FOnProgress = std::move(handler);
}

std::int64_t TSigWaveLogger::CurrentTime() const {
  auto lock = ReadLock();
  // 100-ns units: sample 44100 at 44100 Hz gives 10000000. The result is 0 before a rate is known.
  return FSampleRate == 0 ? 0 : FCurrentAudioSample * 10000000 / FSampleRate;
}

void TSigWaveLogger::CurrentTime(std::int64_t value) {
  auto lock = WriteLock();
  if (FSampleRate == 0) return;
  // Truncates to whole frames, so 5000000 at 44100 Hz gives 22050. It is ignored before a rate is
  // known.
  FCurrentAudioSample = value * FSampleRate / 10000000;
}

std::int64_t TSigWaveLogger::DurationTime() const {
  auto lock = ReadLock();
  return FSampleRate == 0 ? 0 : FLoggedSamples * 10000000 / FSampleRate;
}

void TSigWaveLogger::Error(const std::string& message, std::uint32_t code, const std::string& reason) {
  // The handler is copied under the lock and called without it. Callers only see a false return
  // when the handler marked the error handled.
  TDspErrorEvent handler;
  {
    auto lock = ReadLock();
    handler = FOnError;
  }
  bool handled = false;
  if (handler) handler(this, message, code, handled);
  if (!handled) throw EDspException(FormatDspError(message, code, reason));
}

bool TSigWaveLogger::OpenExisting(const TSigWaveFormatExtensible& format) {
  const std::string name = FileName();
  // Closes the descriptor if one is open and reports the failure. Code 0 means the file is
  // readable but does not match.
  auto refuse = [&](int fd, std::uint32_t code) {
    if (fd >= 0) ::close(fd);
    Error(format_text("Can't open stream : %s .", name), code);
    return false;
  };
  const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return refuse(-1, static_cast<std::uint32_t>(errno));
  FdByteSource source(fd);
  WaveHeader header;
  try {
    header = scan_wave_header(source, WaveScanPurpose::Read);
  } catch (const std::exception&) {
    return refuse(fd, EIO);
  }
  const bool pcm = header.type == wtPCM || header.type == wtExtPCM;
  if (!pcm || header.channels != format.nChannels || header.sample_rate != format.nSamplesPerSec ||
      header.bits_per_sample != format.wBitsPerSample || header.block_align != format.nBlockAlign ||
      header.data_size_offset < 0 || header.data_offset < 0)
    return refuse(fd, 0);
  // The data length is limited to the bytes the file really holds: a header claiming 1000 bytes
  // with 600 present gives 600.
  const std::int64_t present = std::max<std::int64_t>(0, source.size() - header.data_offset);
  const std::int64_t data_bytes = std::min<std::int64_t>(header.data_size, present);
  // Chunks behind the samples (LIST, id3 ...) would be overwritten as the recording grows: refused.
  const std::int64_t end = header.data_offset + header.data_size + (header.data_size & 1);
  // Looks for another chunk header only where a full 8 bytes fit behind the padded data end.
  if (end + 8 <= source.size()) {
    std::uint8_t id[4];
    source.seek(end);
    if (source.read(id, 4) == 4 && looks_like_chunk_id(id)) return refuse(fd, 0);
  }
  FFile = fd;
  FDataOffset = header.data_offset;
  FDataSizeOffset = header.data_size_offset;
  // Whole frames only: 601 bytes with a block align of 4 gives 150 frames.
  FLoggedSamples = data_bytes / format.nBlockAlign;
  return true;
}

bool TSigWaveLogger::CreateFile(const TSigWaveFormatExtensible& format) {
  // An open file is kept. An empty name fails without an error. Modes other than fmTruncate reuse
  // an existing file.
  if (FFile >= 0) return true;
  const std::string name = FileName();
  if (name.empty()) return false;
  FLoggedSamples = 0;
  const TSigLoggerFileMode mode = FFileMode;
  struct stat st {};
  const bool exists = ::stat(name.c_str(), &st) == 0;
  if (mode != fmTruncate && exists) return OpenExisting(format);
  if (mode == fmTruncate && exists) ::unlink(name.c_str());
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    Error(format_text("Can't open file : %s .", name), static_cast<std::uint32_t>(error),
          CreateFailureReason(name, error));
    return false;
  }
  std::vector<std::uint8_t> header;
  auto add = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    header.insert(header.end(), b, b + n);
  };
  std::uint8_t size_field[4] = {0, 0, 0, 0};
  // The RIFF size stays 0 here and is patched below, once the header length is known.
  add("RIFF", 4);
  add(size_field, 4);
  add("WAVE", 4);
  add("fmt ", 4);
  if (is_standard(format)) {
    const auto fmt = format.pcm_bytes();
    put32(size_field, static_cast<std::uint32_t>(fmt.size()));
    add(size_field, 4);
    add(fmt.data(), fmt.size());
  } else {
    const auto fmt = format.to_bytes();
    put32(size_field, static_cast<std::uint32_t>(fmt.size()));
    add(size_field, 4);
    add(fmt.data(), fmt.size());
  }
  add("data", 4);
  // Recorded before the data size field, with FDataOffset after it. With a 16-byte fmt chunk, the
  // size field sits at 40, samples start at 44 and the RIFF size is 36.
  FDataSizeOffset = static_cast<std::int64_t>(header.size());
  put32(size_field, 0);
  add(size_field, 4);
  FDataOffset = static_cast<std::int64_t>(header.size());
  put32(header.data() + 4, static_cast<std::uint32_t>(FDataOffset - 8));
  // A short header write closes and removes the new file.
  if (write_at(fd, header.data(), header.size(), 0) != header.size()) {
    const int code = errno;
    ::close(fd);
    ::unlink(name.c_str());
    Error(format_text("Can't write file : %s .", name), static_cast<std::uint32_t>(code), std::strerror(code));
    return false;
  }
  FFile = fd;
  return true;
}

bool TSigWaveLogger::BeginAudio(const TSigWaveFormatExtensible& format) {
  auto lock = WriteLock();
  FAudioSampleSize = format.nBlockAlign;
  // A zero block align is refused before any file is touched, because every frame count divides by
  // it.
  if (FAudioSampleSize == 0) return false;
  if (!CreateFile(format)) return false;
  LoggerStreamStart();
  FSampleRate = format.nSamplesPerSec;
  // No compressor can be opened here: a compression item is tried and refused, and PCM is written, as
  // when the item's format is not accepted.
  const std::uint64_t room = kRiffLimit + 8 - static_cast<std::uint64_t>(FDataOffset) - 1;  // 1: pad byte
  // With samples at 44 the room is 4294967258 bytes, rounded down to whole frames (4294967256 for
  // 4-byte frames). The RIFF size field can then never overflow.
  FMaxDataBytes = std::min<std::uint64_t>(room, kRiffLimit) / FAudioSampleSize * FAudioSampleSize;
  FLastHeaderTick = tick_clock().GetTickCount();
  FHeaderDirty = false;
  FWrittenFrames = 0;
  // Runs after CreateFile has set FLoggedSamples, which the append mode needs.
  AdjustSampleData();
  return true;
}

void TSigWaveLogger::AdjustSampleData() {
  auto lock = WriteLock();
  // Truncate starts at 0 and append at the end of the existing samples. Override keeps the
  // position set through CurrentTime, clamped at 0, and writes over the samples from there.
  switch (FFileMode) {
    case fmTruncate:
      FCurrentAudioSample = 0;
      break;
    case fmAppend:
      FCurrentAudioSample = FLoggedSamples;
      break;
    case fmOverride:
      if (FCurrentAudioSample < 0) FCurrentAudioSample = 0;
      break;
  }
}

bool TSigWaveLogger::UpdateHeader() {
  const std::uint64_t data_bytes = static_cast<std::uint64_t>(FLoggedSamples) * FAudioSampleSize;
  std::uint8_t field[4];
  put32(field, static_cast<std::uint32_t>(data_bytes));
  if (write_at(FFile, field, 4, FDataSizeOffset) != 4) return false;
  // The RIFF size is the header minus 8 plus the data plus its pad byte: samples at 44 with 1001
  // data bytes give 36 + 1001 + 1 = 1038.
  put32(field, static_cast<std::uint32_t>(static_cast<std::uint64_t>(FDataOffset) - 8 + data_bytes + (data_bytes & 1)));
  if (write_at(FFile, field, 4, 4) != 4) return false;
  FLastHeaderTick = tick_clock().GetTickCount();
  FHeaderDirty = false;
  return true;
}

int TSigWaveLogger::CloseFile() {
  if (FFile < 0) return 0;
  const int result = ::close(FFile);
  FFile = -1;
  // An EINTR close counts as success. The descriptor is forgotten whether or not the close
  // succeeds.
  return result == 0 || errno == EINTR ? 0 : errno;
}

void TSigWaveLogger::WriteFailed(int error_code) {
  const std::string name = CurrentFileName().empty() ? FileName() : CurrentFileName();
  if (FFile >= 0) {
    // Cut anything behind the last whole frame, then make the sizes say what the file holds.
    const std::uint64_t data_bytes = static_cast<std::uint64_t>(FLoggedSamples) * FAudioSampleSize;
    struct stat st {};
    if (fstat(FFile, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > FDataOffset + data_bytes)
      (void)ftruncate(FFile, static_cast<off_t>(FDataOffset + data_bytes));
    (void)UpdateHeader();
    CloseFile();
  }
  LoggerStreamStop();
  Error(format_text("Can't write file : %s .", name), static_cast<std::uint32_t>(error_code), std::strerror(error_code));
}

bool TSigWaveLogger::RenderAudio(const TSigAudioBuffer& buffer) {
  auto lock = WriteLock();
  // Every path returns true; failures are reported through WriteFailed and Error instead.
  if (FFile < 0 || FAudioSampleSize == 0) return true;
  std::uint64_t frames = buffer.ByteSize() / FAudioSampleSize;
  if (frames > 0) {
    const std::uint64_t at = static_cast<std::uint64_t>(FCurrentAudioSample) * FAudioSampleSize;
    bool limit = false;
    if (at + frames * FAudioSampleSize > FMaxDataBytes) {
      // Clipped to the limit. At 8 bytes below it with 4-byte frames, 5 frames become 2, and the
      // recording then ends with EFBIG.
      frames = at >= FMaxDataBytes ? 0 : (FMaxDataBytes - at) / FAudioSampleSize;
      limit = true;
    }
    const std::size_t bytes = static_cast<std::size_t>(frames * FAudioSampleSize);
    const std::size_t written = write_at(FFile, buffer.Data(), bytes, FDataOffset + static_cast<std::int64_t>(at));
    // Captured straight after the write, before later calls can change errno.
    const int code = errno;
    FCurrentAudioSample += static_cast<std::int64_t>(written / FAudioSampleSize);
    FWrittenFrames += static_cast<std::int64_t>(written / FAudioSampleSize);
    // FLoggedSamples keeps the furthest end reached, so an override write inside the file never
    // shortens it.
    FLoggedSamples = std::max(FLoggedSamples, FCurrentAudioSample);
    FHeaderDirty = true;
    if (written != bytes) {
      WriteFailed(code);
      return true;
    }
    if (limit) {
      WriteFailed(EFBIG);
      return true;
    }
  } else if (buffer.ByteSize() == 0) {
    return true;
  }
  // The size fields are rewritten only when stale and at least kHeaderInterval ms after the last
  // rewrite.
  if (FHeaderDirty && tick_clock().GetTickCount() - FLastHeaderTick >= kHeaderInterval) {
    if (!UpdateHeader()) {
      WriteFailed(errno);
      return true;
    }
  }
  ReportPosition();
  return true;
}

void TSigWaveLogger::ReportPosition() {
  auto lock = WriteLock();
  if (!FOnProgress) return;
  const std::int64_t count = FLoggedSamples, current = FCurrentAudioSample;
  // The handler and both counts are copied, so the main-thread call does not read the logger's
  // fields later.
  post_to_main([this, handler = FOnProgress, count, current] { handler(this, count, current); });
}

void TSigWaveLogger::EndAudio() {
  auto lock = WriteLock();
  // The stream stops even when no file is open.
  LoggerStreamStop();
  if (FFile < 0) return;
  const std::uint64_t data_bytes = static_cast<std::uint64_t>(FLoggedSamples) * FAudioSampleSize;
  const std::string name = FileName();
  bool ok = true;
  int code = 0;
  // The pad byte is written only for an odd data length, and the first failure's code is kept for
  // the report.
  if (data_bytes & 1) {
    // The RIFF pad byte behind an odd-sized data chunk (counted in the RIFF size by UpdateHeader).
    const std::uint8_t pad = 0;
    ok = write_at(FFile, &pad, 1, FDataOffset + static_cast<std::int64_t>(data_bytes)) == 1;
    code = errno;
  }
  if (ok && !UpdateHeader()) {
    ok = false;
    code = errno;
  }
  // The recording is the user's file itself: it is on the disk before it counts as finished, and a disk
  // that reports a failed write only at the sync or the close fails it.
  if (ok && ::fdatasync(FFile) != 0) {
    ok = false;
    code = errno;
  }
  // The close always happens, and its error counts only when nothing failed earlier.
  const int closed = CloseFile();
  if (ok && closed != 0) {
    ok = false;
    code = closed;
  }
  if (!ok) Error(format_text("Can't write file : %s .", name), static_cast<std::uint32_t>(code), std::strerror(code));
}

}  // namespace sorvin
