#include "audio/wave/wave_repair.h"

#include <algorithm>

#include "audio/pipeline/audio_file_stream.h"
#include "audio/wave/riff_chunks.h"
#include "audio/wave/wave_headers.h"
#include "audio/wave/wave_stream_source.h"

namespace sorvin {

namespace {

constexpr std::int64_t kRiffLimit = 0xFFFFFFFFll;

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

}  // namespace

WaveRepair repair_wave_sizes(const std::string& path) {
  WaveRepair result;
  TAudioFileStream stream(path, fmOpenReadWrite | fmShareExclusive);
  AudioStreamByteSource source(stream);
  const WaveHeader header = scan_wave_header(source, WaveScanPurpose::Read);
  const bool ima = header.type == wtDVIADPCM && header.has_fact && header.samples_per_block > 0;
  if (header.type != wtPCM && header.type != wtExtPCM && !ima) return result;
  if (header.block_align == 0 || header.data_offset < 0 || header.data_size_offset < 0) return result;
  result.is_wave = true;
  result.sample_rate = header.sample_rate;
  const std::int64_t size = stream.Size();
  std::int64_t data_bytes = std::max<std::int64_t>(0, size - header.data_offset);
  data_bytes = std::min(data_bytes, kRiffLimit - (header.data_offset - 8) - 1);
  data_bytes -= data_bytes % header.block_align;
  const std::int64_t units = data_bytes / header.block_align;
  result.frames = ima ? units * header.samples_per_block : units;
  const std::int64_t end = header.data_offset + data_bytes + (data_bytes & 1);
  if (size > end) {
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
  if (ima && set_field(stream, header.fact_value_offset, static_cast<std::uint32_t>(result.frames))) {
    result.changed = true;
  }
  if (set_field(stream, kRiffSizeOffset, static_cast<std::uint32_t>(end - 8))) result.changed = true;
  stream.Flush();
  return result;
}

}  // namespace sorvin
