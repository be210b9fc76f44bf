#include "audio/wave/wave_repair.h"

#include <algorithm>

#include "audio/pipeline/audio_file_stream.h"
#include "audio/wave/riff_chunks.h"
#include "audio/wave/wave_headers.h"
#include "audio/wave/wave_stream_source.h"

namespace sorvin {

namespace {

constexpr std::int64_t kRiffLimit = 0xFFFFFFFFll;
// Chunks looked through behind the audio before the bytes there are taken for audio.
constexpr int kMaxChunksBehind = 4096;

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes the 32-bit field at offset unless it holds the value already; true when it was written.
bool set_field(TAudioFileStream& stream, std::int64_t offset, std::uint32_t value) {
  std::uint8_t now[4] = {0, 0, 0, 0};
  stream.Seek(offset, SeekOrigin::soBeginning);
  stream.ReadBuffer(now, 4);
  std::uint8_t field[4];
  put32(field, value);
  if (std::equal(field, field + 4, now)) return false;
  stream.Seek(offset, SeekOrigin::soBeginning);
  stream.WriteBuffer(field, 4);
  return true;
}

std::string read_at(TAudioFileStream& stream, std::int64_t offset, std::size_t bytes) {
  std::string text(bytes, '\0');
  stream.Seek(offset, SeekOrigin::soBeginning);
  if (bytes > 0) stream.ReadBuffer(text.data(), bytes);
  return text;
}

// True when the bytes from `from` to `end` are whole RIFF chunks (a four-character id, a size, the body
// and its pad byte, which the last one may lack): chunks behind the audio, not audio.
bool chunks_fill(TAudioFileStream& stream, std::int64_t from, std::int64_t end) {
  if (from >= end) return false;
  for (int chunk = 0; chunk < kMaxChunksBehind; ++chunk) {
    if (end - from < 8) return false;
    const std::string head = read_at(stream, from, 8);
    if (!std::all_of(head.begin(), head.begin() + 4, [](char c) { return c >= 0x20 && c <= 0x7E; })) return false;
    std::uint32_t body = 0;
    for (int i = 0; i < 4; ++i) body |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(head[4 + i])) << (8 * i);
    from += 8 + static_cast<std::int64_t>(body);
    if (from == end) return true;
    from += body & 1;
    if (from >= end) return from == end;
  }
  return false;
}

}  // namespace

WaveRepair repair_wave_sizes(const std::string& path, const std::string& trailing) {
  WaveRepair result;
  TAudioFileStream stream(path, fmOpenReadWrite | fmShareExclusive);
  // The RIFF size is written at its place in a file that begins with its RIFF header, as the writers'
  // files do; one with other bytes before it is left as it is.
  if (stream.Size() < 12) return result;
  const std::string riff = read_at(stream, 0, 12);
  if (riff.compare(0, 4, "RIFF") != 0 || riff.compare(8, 4, "WAVE") != 0) return result;
  stream.Seek(0, SeekOrigin::soBeginning);
  AudioStreamByteSource source(stream);
  const WaveHeader header = scan_wave_header(source, WaveScanPurpose::Read);
  const bool ima = header.type == wtDVIADPCM && header.has_fact && header.samples_per_block > 0;
  if (header.type != wtPCM && header.type != wtExtPCM && !ima) return result;
  if (header.block_align == 0 || header.data_offset < 0 || header.data_size_offset < 0) return result;
  result.is_wave = true;
  result.sample_rate = header.sample_rate;
  const std::int64_t size = stream.Size();
  const auto chunks = static_cast<std::int64_t>(trailing.size());
  const std::string pad_and_chunks = std::string(1, '\0') + trailing;  // the pad byte is there after odd audio

  // Whether the header's data size is the writer's own, and the bytes behind it are no audio: the chunks
  // an append puts back once it has written its sizes (all, or the first part when it was killed while
  // writing them), or chunks the file had all along.
  const std::int64_t declared = header.data_size;
  const std::int64_t declared_end = header.data_offset + declared;
  bool declared_holds = declared % header.block_align == 0 && declared_end <= size;
  if (declared_holds && chunks > 0) {
    const std::int64_t behind = size - declared_end;
    const std::size_t skip = declared % 2 == 0 ? 1 : 0;
    declared_holds = behind <= chunks + 1 - static_cast<std::int64_t>(skip) &&
                     pad_and_chunks.compare(skip, static_cast<std::size_t>(behind),
                                            read_at(stream, declared_end, static_cast<std::size_t>(behind))) == 0;
  } else if (declared_holds) {
    // Only the pad byte of an odd data size (a file this mend made whole), or whole chunks
    declared_holds = (declared % 2 == 1 && size == declared_end + 1) || chunks_fill(stream, declared_end + declared % 2, size);
  }

  std::int64_t data_bytes = declared;
  if (!declared_holds) {
    data_bytes = std::max<std::int64_t>(0, size - header.data_offset);
    data_bytes = std::min(data_bytes, kRiffLimit - (header.data_offset - 8) - 1 - chunks);
    data_bytes -= data_bytes % header.block_align;
  }
  const std::int64_t units = data_bytes / header.block_align;
  // A fact count the writer wrote with its data size is kept (the last block may be partly filled).
  result.frames = !ima ? units : declared_holds ? header.fact_frames : units * header.samples_per_block;
  const std::int64_t audio_end = header.data_offset + data_bytes;
  const std::int64_t padded_end = audio_end + (data_bytes & 1);
  std::int64_t end = padded_end;
  if (chunks > 0) {
    // The chunks an append took off go back behind the audio.
    end = padded_end + chunks;
    const std::string wanted = pad_and_chunks.substr(data_bytes % 2 == 0 ? 1 : 0);
    if (size != end || read_at(stream, audio_end, wanted.size()) != wanted) {
      stream.SetSize(audio_end);
      stream.Seek(0, SeekOrigin::soEnd);
      stream.WriteBuffer(wanted.data(), wanted.size());
      result.changed = true;
    }
  } else if (declared_holds) {
    end = size;  // the file's own chunks behind the audio stay
  } else if (size > end) {
    stream.SetSize(end);
    result.changed = true;
  } else if (size < end) {
    // An odd data size needs its pad byte behind it.
    stream.Seek(0, SeekOrigin::soEnd);
    const std::uint8_t pad = 0;
    stream.WriteBuffer(&pad, 1);
    result.changed = true;
  }
  if (header.data_size != static_cast<std::uint64_t>(data_bytes)) {
    set_field(stream, header.data_size_offset, static_cast<std::uint32_t>(data_bytes));
    result.changed = true;
  }
  if (ima && !declared_holds && set_field(stream, header.fact_value_offset, static_cast<std::uint32_t>(result.frames))) {
    result.changed = true;
  }
  if (set_field(stream, kRiffSizeOffset, static_cast<std::uint32_t>(end - 8))) result.changed = true;
  stream.Flush();
  return result;
}

}  // namespace sorvin
