// The TrueAudio reader past its header: the first bytes choose the format (channels, bits, rate, length),
// the rest is shared out as the frames' bit streams, and the driver writes the header, the seek table and
// every CRC around them, so each input reaches the Rice decoder, the adaptive filter and the predictor of
// every frame (a frame with a wrong CRC would only ever be refused). Nothing may crash, hang or deliver
// more than the reader's Size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/codecs/tta_in.h"
#include "fuzz/reader_fuzz_support.h"
#include "platform/media/crc32.h"
#include "platform/media/tta_codec.h"

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_crc(std::vector<std::uint8_t>& out, std::size_t from) {
  put32(out, sorvin::media::crc32_ieee(out.data() + from, out.size() - from));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  constexpr std::uint16_t kBits[] = {8, 16, 24};
  // Rates and channel counts of real files (and a rate of 1, whose frames hold one sample): a frame of the
  // decoder's largest rate holds 8 million samples, which would only make each input slow.
  constexpr std::uint32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 1, 192000};
  const std::uint16_t channels = static_cast<std::uint16_t>(1 + data[0] % 6);
  const std::uint16_t bits = kBits[data[1] % 3];
  const std::uint32_t rate = kRates[data[2] % 8];
  const std::uint32_t frame_length = sorvin::media::tta_frame_length(rate);
  if (frame_length == 0) return 0;
  // Up to eight frames; the last may be short.
  const std::uint32_t length = static_cast<std::uint32_t>(
      (static_cast<std::uint64_t>(data[3] % 8) * frame_length + data[4] * frame_length / 256) % (8ull * frame_length));
  const std::uint32_t frames = (length + frame_length - 1) / frame_length;
  data += 5;
  size -= 5;

  std::vector<std::uint8_t> file = {'T', 'T', 'A', '1'};
  put16(file, 1);
  put16(file, channels);
  put16(file, bits);
  put32(file, rate);
  put32(file, length);
  put_crc(file, 0);
  const std::size_t table = file.size();
  std::vector<std::size_t> shares(frames);
  for (std::uint32_t i = 0; i < frames; ++i) shares[i] = size / frames + (i < size % frames ? 1 : 0);
  for (std::size_t share : shares) put32(file, static_cast<std::uint32_t>(share + 4));
  put_crc(file, table);
  for (std::size_t share : shares) {
    const std::size_t frame = file.size();
    file.insert(file.end(), data, data + share);
    data += share;
    put_crc(file, frame);
  }
  sorvin::fuzz::exercise(sorvin::fuzz::run_reader<sorvin::TTTAIn>(), sorvin::fuzz::memory_file(file.data(), file.size()));
  return 0;
}
